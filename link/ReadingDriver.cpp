#include "link/ReadingDriver.h"

#include "link/ArchiveFiles.h"
#include "link/Read.h"
#include "link/StringIds.h"
#include "model/Utils.h"
#include "platform/RegularFile.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <algorithm>

namespace tw {

TReadingDriver::TReadingDriver(TReadingRecovery &recovery, TReadingStart start)
    : recovery_(recovery), start_(std::move(start)), descr_(std::make_unique<TRArchiveDescr>())
{
    TRArchiveDescr &d = *descr_;
    d.Reading = recovery_.Record();
    d.Resume = start_.Resume ? 1 : 0;
    d.CheckModemCall = start_.CheckModemCall ? 1 : 0;
    d.Line = start_.Line;
    d.Settings = start_.Settings;
    d.ReconnectSocket = start_.ReconnectSocket;
    TArchiveReader::TOptions options = start_.Options;
    options.BeforeErase = [this](QString &error) { return ListBeforeErase(error); };
    options.BeforeArchiveRename = [this](QString &error) { return ListBeforeRename(error); };
    options.KeepOnlyCopy = [this](QString &error) { return recovery_.KeepOnlyCopy(error); };
    reader_ = std::make_unique<TArchiveReader>(d, std::move(options));
}

TReadingDriver::~TReadingDriver() = default;

bool TReadingDriver::Begin(const QByteArray &status)
{
    TRecovDescr &rec = *recovery_.Record();
    if (!InitArchiveTransfer(*descr_, rec, status))
        return false;
    // A smart VQM reading resumed after its Events archive: the archives read only
    // on events that did not occur are left out, as in a reading that did not stop
    // (the archives read whatever the events stay in).
    if (rec.ModuleType == mtVQM && rec.SmartMode && rec.ReadArchive[kEventsArchive] && rec.ArchiveDone[kEventsArchive])
        SkipArchivesWithoutEvents(*descr_);
    return true;
}

TReadingDriver::TPhase TReadingDriver::phaseOfEngine() const
{
    switch (reader_->State()) {
    case TArchiveReader::stDisableRecorder: return phDisableRecorder;
    case TArchiveReader::stReadStatus: return phReadStatus;
    case TArchiveReader::stOpenArchive: return phOpenArchive;
    case TArchiveReader::stReadBlock: return phReadBlock;
    case TArchiveReader::stRetryBlock: return phRetryBlock;
    case TArchiveReader::stArchiveDone: return phArchiveDone;
    case TArchiveReader::stNextArchive: return phNextArchive;
    case TArchiveReader::stEnableRecorder: return phEnableRecorder;
    case TArchiveReader::stCompleted: return phFinish;
    case TArchiveReader::stFailed: return phFailed;
    }
    return phFailed;
}

TReadingDriver::TStop TReadingDriver::stopOf(TPhase phase)
{
    TStop stop;
    switch (phase) {
    case phDisableRecorder:
        stop.Kind = skRecorderOff;
        break;
    case phReadStatus:
        stop.Kind = skStatus;
        break;
    case phNextArchive:
        if (!descr_->FileFailed) {
            // The archive was read but not erased on the unit: the reading stops
            // after it. One for the loader stays on the list whatever was read:
            // its hand-off is not made from a reading that stopped.
            stop.Kind = skEraseFailed;
            stop.Unfinished = !reader_->AllDone() || start_.ForLoader;
            stop.DataWritten = true;
            break;
        }
        // A file that could not be completed: what was flushed stays resumable.
        AbortArchiveTransfer(*descr_);
        stop.Kind = skTransfer;
        stop.DataWritten = true;
        break;
    case phEnableRecorder:
        // Every archive is in its files, but the reading has not ended: it stays
        // on the recovery list, and its note switches the recorders on at the
        // next connection.
        stop.Kind = skRecorderOn;
        stop.DataWritten = true;
        break;
    default:
        stop.Kind = skTransfer;
        stop.DataWritten = true;
        break;
    }
    return stop;
}

void TReadingDriver::keepStopped(TStop &stop)
{
    if (!stop.DataWritten || !stop.Unfinished || !recovery_.Record())
        return;
    // The entry goes on the list also when its report cannot be written: a
    // recovery run writes the report again from the entry.
    QString reason;
    QString notKept;
    if (!recovery_.WriteReport(&reason))
        notKept = RecoveryStepText(TRecoveryStep::ReportNotWritten, recovery_.Record()->ReportFile, reason);
    const TRecoveryStep step = recovery_.Keep(descr_.get(), reason);
    stop.Kept = step == TRecoveryStep::Done;
    if (!stop.Kept)
        notKept = RecoveryStepText(step, QString(), reason);
    if (!notKept.isEmpty())
        descr_->ArchiveCaption += QLatin1Char(' ') + notKept;
    if (step != TRecoveryStep::TableFull && start_.ListChanged)
        start_.ListChanged();
}

TArchiveReader::TEvent TReadingDriver::engineStep(bool &eraseAsked)
{
    // The request the step makes last is in the request record: an erase step
    // that sent nothing leaves it cleared.
    TLinkRequest &request = descr_->Request;
    quint8 *const before = request.TxBuf;
    const bool erasing = phase_ == phArchiveDone;
    if (erasing)
        request.TxBuf = nullptr;
    stepping_ = true;
    const TArchiveReader::TEvent event = reader_->Step();
    stepping_ = false;
    eraseAsked = erasing && request.TxBuf && request.TxBuf[0] == rqEraseArchives;
    if (!request.TxBuf)
        request.TxBuf = before;
    return event;
}

TReadingDriver::TStep TReadingDriver::Step()
{
    TStep step;
    step.Phase = phase_;
    step.Archive = descr_->CurrentArchive;
    switch (phase_) {
    case phCheckResume:
    case phFinishResume:
    case phFinish:
    case phFailed:
        return step;
    default:
        break;
    }
    step.Event = engineStep(step.EraseAsked);
    if (step.Busy())
        return step;
    if (step.Event == TArchiveReader::evArchiveOpened)
        archiveOpened_ = true;
    if (step.Event == TArchiveReader::evFailed) {
        step.Stop = stopOf(phase_);
        phase_ = phFailed;
        keepStopped(step.Stop);
        return step;
    }
    // An abort that came during the step ended the reading after it: the
    // caller's abort tells the rest.
    if (phase_ == phDisableRecorder && start_.CheckResume)
        phase_ = phCheckResume;
    else if (reader_->State() == TArchiveReader::stOpenArchive && takeUpWholeArchive()) {
        // Told as an archive begun (its caption), whose end comes next.
        step.Event = TArchiveReader::evArchiveOpened;
        phase_ = phArchiveDone;
    } else
        phase_ = phaseOfEngine();
    return step;
}

bool TReadingDriver::takeUpWholeArchive()
{
    TRArchiveDescr &d = *descr_;
    const TRecovDescr *rec = recovery_.Record();
    const int cur = d.CurrentArchive;
    if (!start_.Resume || !rec || cur < 0 || cur >= d.ArchiveCount || WholeArchiveBeforeErase(*rec) != cur
        || d.ArchiveSizes[size_t(cur)] != quint32(rec->BytesRead))
        return false;
    // Under its final name already: it is the partial file again until the
    // archive's end gives it that name, as for an archive just read.
    const QString named = d.TargetFolder + rec->ArchiveFiles.value(cur);
    if (!QFileInfo::exists(d.TempFileName) && !QFile::rename(named, d.TempFileName))
        return false;
    d.ArchiveCaption = LoadStr(IDS_ARC_READING) + ArchiveLabel(rec->ModuleType, cur) + LoadStr(IDS_ARC_READING_END);
    reader_->SetState(TArchiveReader::stArchiveDone);
    return true;
}

TReadingDriver::TResumeCheck TReadingDriver::CheckResume()
{
    TResumeCheck check;
    if (!start_.Resume)
        return check;
    check.Resumed = true;
    TRArchiveDescr &d = *descr_;
    const int cur = d.CurrentArchive;
    const quint32 s = cur >= 0 && cur < kArchiveCount ? d.ArchiveSizes[size_t(cur)] : 0;
    const quint32 a = quint32(recovery_.Record()->ArchiveSize);
    check.UnitEmpty = s == 0;
    if (cur >= d.ArchiveCount) {
        // Every archive is read (the reading stopped after its last one): only its
        // end is left to do, the report and the hand-off.
        check.Verdict = rvGo;
    } else if (NoteResumedArchiveCut(d)) {
        // The rule the engine keeps for every resumed reading.
        check.Verdict = rvCutKept;
    } else if (s == a && s > 0) {
        check.Verdict = rvGo;
    } else if (s >= a) {
        check.Verdict = rvAsk;
    } else if (recovery_.HoldsErasedArchives()) {
        // Nothing of the archive was read, but archives read before it are only
        // in the entry's files now: the entry is not deleted.
        check.Verdict = rvErasedKept;
    } else {
        check.Verdict = rvChanged;
    }
    return check;
}

TReadingDriver::TStep TReadingDriver::ResumeChecked(bool go)
{
    TStep step;
    step.Phase = phCheckResume;
    step.Archive = descr_->CurrentArchive;
    if (go) {
        phase_ = phReadStatus;
    } else if (PartialDataKept() || recovery_.HoldsErasedArchives()) {
        // What was read is not dropped: the entry stays as it was, with its
        // partial file and the archives the unit erased.
        step.Stop.Kind = skResumeKept;
        step.Stop.DataWritten = true;
        phase_ = phFailed;
        keepStopped(step.Stop);
    } else {
        phase_ = phFinishResume;
    }
    return step;
}

bool TReadingDriver::PartialDataKept() const
{
    // Bytes of the interrupted archive counted by the entry are data read: a run
    // that cannot go on leaves them where they are.
    return start_.Resume && recovery_.Record() && PartialArchiveHeld(*descr_);
}

bool TReadingDriver::FinishResume()
{
    reader_->SetState(TArchiveReader::stEnableRecorder);
    phase_ = phEnableRecorder;
    TRArchiveDescr &d = *descr_;
    TRecovDescr &rec = *recovery_.Record();
    if (rec.ModuleType != mtVQM) {
        QFile::remove(d.TempFileName);
        for (int i = 0; i < d.CurrentArchive && i < kArchiveCount; ++i)
            if (rec.ArchiveDone[size_t(i)])
                return false;
        return true;
    }
    QFile f(d.TempFileName);
    if (!OpenRegularFileToWrite(f, QIODevice::ReadWrite | QIODevice::ExistingOnly))
        return true;
    const qint64 size = std::max<qint64>(0, f.size() - std::max(0, rec.BytesRead));
    f.resize(size);
    if (size > kContainerHeaderSize) {
        // The interrupted archive is cut off: its start offset goes with it.
        QByteArray header(kContainerHeaderSize, '\0');
        if (f.seek(0) && f.read(header.data(), kContainerHeaderSize) == kContainerHeaderSize) {
            for (int i = 0; i < kArchiveCount; ++i) {
                const quint32 start = qFromLittleEndian<quint32>(header.constData() + 4 * i);
                if (start >= size)
                    qToLittleEndian<quint32>(0, header.data() + 4 * i);
            }
            f.seek(0);
            f.write(header);
        }
        f.close();
        const QString target = d.TargetFolder + rec.ArchiveFiles.value(d.CurrentArchive);
        // An existing file is never replaced; the container then stays where it is.
        if (!QFileInfo::exists(target))
            QFile::rename(d.TempFileName, target);
        return false;
    }
    f.close();
    f.remove();
    return true;
}

bool TReadingDriver::ListBeforeErase(QString &error)
{
    if (!recovery_.Record())
        return true;
    QString reason;
    return listed(recovery_.SecureBeforeErase(descr_.get(), reason), reason, error);
}

bool TReadingDriver::ListBeforeRename(QString &error)
{
    if (!recovery_.Record() || recovery_.Listed())
        return true;
    QString reason;
    return listed(recovery_.ListBeforeFirstFile(reason), reason, error);
}

bool TReadingDriver::listed(TRecoveryStep step, const QString &reason, QString &error)
{
    if (step == TRecoveryStep::Done) {
        if (start_.ListChanged)
            start_.ListChanged();
        return true;
    }
    error = RecoveryStepText(step, recovery_.Record()->ReportFile, reason);
    return false;
}

bool TReadingDriver::Abort()
{
    const TArchiveReader::TState at = reader_->State();
    const bool finish = !stepping_ && (at == TArchiveReader::stArchiveDone || at == TArchiveReader::stNextArchive);
    if (finish)
        NextArchive(*descr_);
    reader_->Abort();
    if (!stepping_)
        phase_ = phFailed;
    return finish;
}

TReadingDriver::TRecorderRestore TReadingDriver::RestoreRecorders(bool aborted)
{
    TRecorderRestore restore;
    const QString caption = descr_->ArchiveCaption;
    restore.Requested = reader_->RecordersOff() && !reader_->EnableFailed();
    restore.Event = reader_->RestoreRecorders(aborted);
    if (restore.Event == TArchiveReader::evBusy)
        return restore;
    if (restore.Event == TArchiveReader::evFailed)
        restore.Error = descr_->ArchiveCaption;
    descr_->ArchiveCaption = caption;
    return restore;
}

TReadingDriver::TEnd TReadingDriver::End(bool stopped)
{
    TEnd end;
    const TRecovDescr *rec = recovery_.Record();
    if (!rec || phase_ != phFinish)
        return end;
    if (rec->SmartMode && !stopped) {
        end.Compacted = true;
        end.CompactFailed = !reader_->CompactContainer(&end.CompactError);
    }
    end.NothingRead = dropEmpty(stopped);
    return end;
}

bool TReadingDriver::dropEmpty(bool stopped)
{
    const TRecovDescr *rec = recovery_.Record();
    if (archiveOpened_ || stopped || recovery_.Resumed() || recovery_.Listed())
        return false;
    // A VQM container that holds its table only goes (any byte more is kept).
    const QString container = FindReadingContainer(*rec);
    if (!container.isEmpty() && rec->ModuleType != mtVQM)
        return false;
    if (!container.isEmpty()) {
        const QFileInfo info(container);
        if (!info.isFile() || info.isSymLink() || info.size() > kContainerHeaderSize || !QFile::remove(container))
            return false;
    }
    recovery_.GiveBackName();
    return true;
}

} // namespace tw
