#include "link/ReadingRecovery.h"

#include "link/ArchiveFiles.h"
#include "link/GestReadArchives.h"
#include "link/StringIds.h"
#include "model/MainSite.h"
#include "model/ReadingReport.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "platform/FilePaths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace tw {

QString RecoveryStepText(TRecoveryStep step, const QString &report, const QString &reason)
{
    switch (step) {
    case TRecoveryStep::Done: break;
    case TRecoveryStep::TableFull: return LoadStr(IDS_STRUCTURE_FULL);
    case TRecoveryStep::ListNotSaved: return Format(LoadStr(IDS_LINK_RECOVERY_NOT_SAVED), {reason});
    case TRecoveryStep::ReportNotWritten: return Format(LoadStr(IDS_LINK_REPORT_NOT_WRITTEN), {report, reason});
    }
    return QString();
}

namespace {

// A file at `path` that is empty is no report, and is removed; a file with any
// byte in it is kept as it is, whatever it holds.
void removeEmptyFile(const QString &path)
{
    const QFileInfo info(path);
    if (info.isFile() && info.size() == 0)
        QFile::remove(path);
}

bool holdsData(const QString &path)
{
    const QFileInfo info(path);
    return info.isFile() && info.size() > 0;
}

QString fileKey(const QString &path) { return QDir::cleanPath(path).toLower(); }

// `file` claimed by `by`, unless something claimed it before (the first one kept).
void claim(QHash<QString, QString> &claimed, const QString &file, const QString &by)
{
    const QString key = fileKey(file);
    if (!claimed.contains(key))
        claimed.insert(key, by);
}

} // namespace

bool HoldsDoneArchives(const TRecovDescr &e)
{
    const QString folder = ExtractFilePath(e.ReportFile);
    bool done = false;
    for (int i = 0; i < kArchiveCount; ++i) {
        if (!e.ArchiveDone[size_t(i)])
            continue;
        done = true;
        const QString name = e.ArchiveFiles.value(i);
        if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && holdsData(folder + name))
            return true;
    }
    return done && e.ModuleType == mtVQM && holdsData(ChangeFileExt(e.ReportFile, QStringLiteral(".tmp")));
}

bool HoldsErasedArchives(const TRecovDescr &e) { return e.EraseAfterRead && HoldsDoneArchives(e); }

bool HoldsCutArchive(const TRecovDescr &e)
{
    return e.ArchiveCut && e.BytesRead > 0 && holdsData(ChangeFileExt(e.ReportFile, QStringLiteral(".tmp")));
}

int WholeArchiveBeforeErase(const TRecovDescr &e)
{
    if (!e.EraseAfterRead || e.ModuleType == mtVQM || e.BytesRead <= 0 || e.BytesRead != e.ArchiveSize)
        return -1;
    int cur = -1;
    for (int i = 0; i < kArchiveCount && cur < 0; ++i)
        if (e.ReadArchive[size_t(i)] && !e.ArchiveDone[size_t(i)])
            cur = i;
    if (cur < 0)
        return -1;
    const QString name = e.ArchiveFiles.value(cur);
    const QString named = name.isEmpty() ? QString() : ExtractFilePath(e.ReportFile) + name;
    const qint64 partial = QFileInfo(ChangeFileExt(e.ReportFile, QStringLiteral(".tmp"))).size();
    if (partial == e.BytesRead || (partial == 0 && !named.isEmpty() && QFileInfo(named).size() == e.BytesRead))
        return cur;
    return -1;
}

bool HoldsOnlyCopy(const TRecovDescr &e) { return HoldsErasedArchives(e) || HoldsCutArchive(e); }

bool HandOffAwaited(const QString &handOffAck) { return !handOffAck.isEmpty(); }

QString KeptEntryLine(const TRecovDescr &e)
{
    if (HandOffAwaited(e.HandOffAck))
        return Format(LoadStr(IDS_LINK_HANDOFF_RUNNING), {e.ReportFile, e.NodeName});
    return Format(LoadStr(HoldsCutArchive(e) ? IDS_LINK_ENTRY_CUT_KEPT : IDS_LINK_ENTRY_KEPT),
                  {e.ReportFile, e.NodeName});
}

QStringList RecoveryFiles(const TRecovDescr &e)
{
    QStringList files{e.ReportFile, ChangeFileExt(e.ReportFile, QStringLiteral(".tmp"))};
    const QString folder = ExtractFilePath(e.ReportFile);
    for (const QString &name : e.ArchiveFiles) {
        const QString file = name.mid(ExtractFilePath(name).size());
        if (file.isEmpty() || file == QLatin1String(".") || file == QLatin1String(".."))
            continue;
        files << folder + file;
    }
    return files;
}

// The files a report claims: itself and the archives it names, in its folder.
QStringList TClaimedFiles::reportClaims(const QString &report)
{
    const QString key = fileKey(report);
    auto at = reports_.constFind(key);
    if (at == reports_.cend()) {
        QStringList files{key};
        const QString folder = ExtractFilePath(report);
        // A reading in progress holds its partial file too.
        if (ReadingInProgress(report))
            files << fileKey(ChangeFileExt(report, QStringLiteral(".tmp")));
        for (const QString &name : ReadingReportFiles(report)) {
            const QString file = QFileInfo(name).fileName();
            if (!file.isEmpty() && file != QLatin1String(".") && file != QLatin1String(".."))
                files << fileKey(folder + file);
        }
        at = reports_.insert(key, files);
    }
    return at.value();
}

const QHash<QString, QStringList> &TClaimedFiles::folderClaims(const QString &folder)
{
    const QString key = fileKey(folder);
    auto at = folders_.find(key);
    if (at == folders_.end()) {
        QHash<QString, QStringList> claims;
        const QDir dir(folder);
        for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.qvl")}, QDir::Files | QDir::Hidden)) {
            const QString report = info.absoluteFilePath();
            for (const QString &file : reportClaims(report))
                claims[file] << report;
        }
        at = folders_.insert(key, claims);
    }
    return at.value();
}

QStringList TClaimedFiles::Besides(const TRecovDescr &e, bool listed, QString *claimant)
{
    QHash<QString, QString> claimed;
    for (const auto &other : db_.Recoveries())
        if (!listed || (other.get() != &e && other->ReportFile != e.ReportFile))
            for (const QString &file : RecoveryFiles(*other))
                claim(claimed, file, other->ReportFile);
    for (const auto &handedOff : db_.KzbRecoveries())
        if (!handedOff->ReportFile.isEmpty())
            for (const QString &file : reportClaims(handedOff->ReportFile))
                claim(claimed, file, handedOff->ReportFile);
    // Every other report of the folder: a reading handed off is on no list.
    const QString own = fileKey(e.ReportFile);
    const QHash<QString, QStringList> &reports = folderClaims(ExtractFilePath(e.ReportFile));
    // A reading in progress in a copy (this one too) keeps every file of it.
    const bool inProgress = ReadingInProgress(e.ReportFile);
    QStringList out;
    for (const QString &file : RecoveryFiles(e)) {
        const QString key = fileKey(file);
        const auto at = claimed.constFind(key);
        bool taken = at != claimed.cend() || inProgress;
        QString by = at != claimed.cend() ? at.value() : (inProgress ? e.ReportFile : QString());
        for (const QString &report : reports.value(key)) {
            if (taken)
                break;
            if (fileKey(report) != own) {
                by = report;
                taken = true;
            }
        }
        if (!taken)
            continue;
        if (claimant && out.isEmpty())
            *claimant = by;
        out << file;
    }
    return out;
}

void TClaimedFiles::DeleteFiles(const TRecovDescr &e)
{
    if (e.ReportFile.isEmpty())
        return;
    const QStringList spared = Besides(e);
    for (const QString &file : RecoveryFiles(e)) {
        if (!QFileInfo(file).isFile() || spared.contains(file) || !QFile::remove(file))
            continue;
        // A report gone claims nothing for the entries after it.
        const QString key = fileKey(file);
        const QStringList files = reports_.take(key);
        const auto folder = folders_.find(fileKey(ExtractFilePath(file)));
        if (folder == folders_.end())
            continue;
        for (const QString &claimedFile : files) {
            const auto at = folder->find(claimedFile);
            if (at != folder->end())
                at->removeIf([&key](const QString &report) { return fileKey(report) == key; });
        }
    }
}

QStringList FilesClaimedBesides(const TSiteDatabase &db, const TRecovDescr &e, bool listed, QString *claimant)
{
    return TClaimedFiles(db).Besides(e, listed, claimant);
}

QStringList TNodeEntries::Lines() const
{
    QStringList lines;
    for (const TRecovDescr &e : Dropped)
        lines << Format(LoadStr(IDS_LINK_ENTRY_DROPPED), {e.ReportFile, e.NodeName});
    for (const TRecovDescr &e : Kept)
        lines << KeptEntryLine(e);
    for (const TRecovDescr &e : NotHeld)
        lines << (HoldsCutArchive(e) ? KeptEntryLine(e) : Format(LoadStr(IDS_LINK_ENTRY_NOT_HELD), {e.ReportFile, e.NodeName}));
    return lines;
}

namespace {

// The archive a reading was in when it stopped: the first it reads and has not
// finished (a smart VQM reading takes its Events archive first); -1: none.
int currentArchive(const TRecovDescr &e)
{
    if (e.ModuleType == mtVQM && e.SmartMode && e.ReadArchive[kEventsArchive] && !e.ArchiveDone[kEventsArchive])
        return kEventsArchive;
    for (int i = 0; i < kArchiveCount; ++i)
        if (e.ReadArchive[size_t(i)] && !e.ArchiveDone[size_t(i)])
            return i;
    return -1;
}

// The archive sizes the unit's status gives for the entry's module.
std::array<quint32, kArchiveCount> unitArchiveSizes(const TRecovDescr &entry, const QByteArray &status)
{
    TRecovDescr copy = entry;
    TRArchiveDescr d;
    d.Reading = &copy;
    SetArchiveTable(d, status);
    std::array<quint32, kArchiveCount> sizes{};
    for (int i = 0; i < d.ArchiveCount && i < kArchiveCount; ++i)
        sizes[size_t(i)] = d.ArchiveSizes[size_t(i)];
    return sizes;
}

} // namespace

bool UnitHoldsReading(const TRecovDescr &e, const TUnitHoldings &unit)
{
    if (!SameReadingUnit(e, unit.SerialNumber, nullptr))
        return false;
    const std::array<quint32, kArchiveCount> sizes = unitArchiveSizes(e, unit.Status);
    const QString folder = ExtractFilePath(e.ReportFile);
    for (int i = 0; i < kArchiveCount; ++i) {
        if (!e.ReadArchive[size_t(i)] || !e.ArchiveDone[size_t(i)])
            continue;
        qint64 read = 0;
        if (e.ModuleType == mtVQM) {
            read = e.ContainerBytes[size_t(i)];
        } else {
            const QString name = e.ArchiveFiles.value(i);
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')))
                read = QFileInfo(folder + name).size();
        }
        if (read > 0 && qint64(sizes[size_t(i)]) < read)
            return false;
    }
    const int cur = currentArchive(e);
    return e.BytesRead <= 0 || cur < 0
        || qint64(sizes[size_t(cur)]) >= qint64(std::max(e.ArchiveSize, e.BytesRead));
}

TReadingRecovery::~TReadingRecovery() { releaseClaim(); }

void TReadingRecovery::releaseClaim()
{
    if (!claim_.isEmpty())
        ReleaseReadingClaim(claim_);
    claim_.clear();
}

void TReadingRecovery::hold()
{
    hold_.reset();
    if (record_)
        hold_ = std::make_unique<TReadingHold>(record_->ReportFile);
}

void TReadingRecovery::StartNew(std::unique_ptr<TRecovDescr> record)
{
    releaseClaim();
    hold_.reset();
    record_ = std::move(record);
    resumed_ = false;
    erased_ = {};
    if (record_ && ClaimReadingNames(*record_, &db_))
        claim_ = record_->ReportFile;
    hold();
}

bool TReadingRecovery::StartResume(const QString &key)
{
    Clear();
    int index = -1;
    if (!db_.FindRecovery(key, index))
        return false;
    record_ = std::make_unique<TRecovDescr>(*db_.Recoveries()[index]);
    resumed_ = true;
    hold();
    // What earlier runs read with erasing on may be gone from the unit.
    for (int i = 0; i < kArchiveCount; ++i)
        erased_[size_t(i)] = record_->EraseAfterRead && record_->ArchiveDone[size_t(i)] ? 1 : 0;
    return true;
}

void TReadingRecovery::Clear()
{
    releaseClaim();
    hold_.reset();
    record_.reset();
    partial_.reset();
    resumed_ = false;
    erased_ = {};
}

bool TReadingRecovery::Listed() const
{
    int index = -1;
    return record_ && db_.FindRecovery(record_->ReportFile, index);
}

bool TReadingRecovery::WriteReport(QString *reason, TFileSync sync)
{
    if (!record_)
        return false;
    QString error;
    if (WriteReadingReport(*record_, &error, sync))
        return true;
    // The writer leaves the old file as it was; an empty one there is no report.
    removeEmptyFile(record_->ReportFile);
    if (reason)
        *reason = error;
    return false;
}

void TReadingRecovery::noteNextArchiveSize(const TRArchiveDescr *d)
{
    // Nothing of the next archive is read yet: the size a later run compares
    // with the unit's is the one that archive has now, not the previous one's.
    if (!d || !record_ || record_->BytesRead != 0)
        return;
    const TRecovDescr &r = *record_;
    // The next run takes the archives in the order the reading does (a smart VQM
    // reading its Events archive first).
    if (r.ModuleType == mtVQM && r.SmartMode && !r.ArchiveDone[kEventsArchive]) {
        record_->ArchiveSize = qint32(d->ArchiveSizes[kEventsArchive]);
        return;
    }
    for (int i = 0; i < d->ArchiveCount && i < kArchiveCount; ++i)
        if (r.ReadArchive[size_t(i)] && !r.ArchiveDone[size_t(i)]) {
            record_->ArchiveSize = qint32(d->ArchiveSizes[size_t(i)]);
            return;
        }
    record_->ArchiveSize = 0;
}

TRecoveryStep TReadingRecovery::listWithReport(const TRArchiveDescr *d, QString &reason)
{
    if (!record_)
        return TRecoveryStep::Done;
    noteNextArchiveSize(d);
    // The report first: an entry on the list always finds its report.
    if (!WriteReport(&reason))
        return TRecoveryStep::ReportNotWritten;
    return Keep(nullptr, reason);
}

TRecoveryStep TReadingRecovery::ListBeforeFirstFile(QString &reason)
{
    if (!record_ || Listed())
        return TRecoveryStep::Done;
    return listWithReport(nullptr, reason);
}

TRecoveryStep TReadingRecovery::SecureBeforeErase(const TRArchiveDescr *d, QString &reason)
{
    const TRecoveryStep step = listWithReport(d, reason);
    // The erase is let go: from now on the unit may no longer hold the archive.
    if (step == TRecoveryStep::Done && d && d->CurrentArchive >= 0 && d->CurrentArchive < kArchiveCount)
        erased_[size_t(d->CurrentArchive)] = 1;
    return step;
}

TRecoveryStep TReadingRecovery::Keep(const TRArchiveDescr *d, QString &reason)
{
    if (!record_)
        return TRecoveryStep::Done;
    noteNextArchiveSize(d);
    if (!WriteBack() && !db_.Recoveries().Add(std::make_unique<TRecovDescr>(*record_)))
        return TRecoveryStep::TableFull;
    // The entry names the report now: its claim goes with the entry, also while
    // no report is written (another reading must not take the name).
    claim_.clear();
    return SaveList(reason) ? TRecoveryStep::Done : TRecoveryStep::ListNotSaved;
}

bool TReadingRecovery::KeepOnlyCopy(QString &error)
{
    QString reason;
    const TRecoveryStep step = Keep(nullptr, reason);
    error = RecoveryStepText(step, QString(), reason);
    return step == TRecoveryStep::Done;
}

bool TReadingRecovery::WriteBack()
{
    int index = -1;
    if (!record_ || !db_.FindRecovery(record_->ReportFile, index))
        return false;
    *db_.Recoveries()[index] = *record_;
    return true;
}

TRecoveryStep TReadingRecovery::Complete(QString &reason)
{
    int index = -1;
    if (!record_ || !db_.FindRecovery(record_->ReportFile, index))
        return TRecoveryStep::Done;
    db_.Recoveries().Delete(index);
    return SaveList(reason) ? TRecoveryStep::Done : TRecoveryStep::ListNotSaved;
}

QString TReadingRecovery::CompleteOrSay()
{
    QString reason;
    return RecoveryStepText(Complete(reason), QString(), reason);
}

bool TReadingRecovery::FinishRepaired(int archive, const QString &fileName, QString &reason)
{
    if (!record_ || archive < 0 || archive >= kArchiveCount)
        return false;
    const TRecovDescr before = *record_;
    record_->ArchiveDone[size_t(archive)] = 1;
    // Every position that named the archive's file names the finished one (a VQM
    // container stands for all its archives).
    if (archive < record_->ArchiveFiles.size()) {
        const QString old = record_->ArchiveFiles.at(archive);
        for (QString &name : record_->ArchiveFiles)
            if (!old.isEmpty() && name == old)
                name = fileName;
        record_->ArchiveFiles[archive] = fileName;
    }
    if (!WriteReport(&reason)) {
        *record_ = before;
        return false;
    }
    return true;
}

bool TReadingRecovery::SaveList(QString &reason) { return db_.SaveRecoveryFile(&reason, false); }

bool TReadingRecovery::ErasedOnUnit(int archive) const
{
    return archive >= 0 && archive < kArchiveCount && erased_[size_t(archive)];
}

bool TReadingRecovery::HoldsErasedArchives() const { return record_ && tw::HoldsErasedArchives(*record_); }

bool TReadingRecovery::Discard(const QString &folder, const QString &tempFile)
{
    if (!record_)
        return false;
    TRecovDescr &rec = *record_;
    bool kept = false;
    for (int i = 0; i < kArchiveCount; ++i)
        if (rec.ArchiveDone[size_t(i)] && erased_[size_t(i)])
            kept = true;
    // Nor does it hold the bytes read of an archive it cut since.
    const bool cut = HoldsCutArchive(rec);
    // One container holds every archive of a VQM reading: it stays whole, to be
    // continued as it stands.
    if ((kept || cut) && rec.ModuleType == mtVQM)
        return true;
    if (cut) {
        kept = true;
    } else {
        QFile::remove(tempFile);
        rec.BytesRead = 0;
        rec.BlocksRead = 0;
    }
    for (int i = 0; i < kArchiveCount; ++i) {
        if (!rec.ArchiveDone[size_t(i)] || erased_[size_t(i)])
            continue;
        // The report that follows names no deleted file as read.
        const QString name = rec.ArchiveFiles.value(i);
        if (!name.isEmpty())
            QFile::remove(folder + name);
        rec.ArchiveDone[size_t(i)] = 0;
    }
    return kept;
}

TNodeEntries TReadingRecovery::PurgeNodeEntries(const QStringList &nodeNames, const TUnitHoldings *unit)
{
    TNodeEntries result;
    for (int i = 0; i < db_.RecoveryCount();) {
        TRecovDescr &e = *db_.Recoveries()[i];
        if (!nodeNames.contains(e.NodeName) || ReadingInProgress(e.ReportFile)) {
            // Not the nodes', or being read now: left as it is.
            ++i;
        } else if (HoldsOnlyCopy(e) || HandOffAwaited(e.HandOffAck)) {
            // (A loader still at work on its files keeps them too.)
            result.Kept << e;
            ++i;
        } else if (HasReadingData(e) && !unit) {
            // Its files may be the only copy by now (the unit may have lost its
            // data by itself): only the unit tells.
            ++i;
        } else if (HasReadingData(e) && !UnitHoldsReading(e, *unit)) {
            // The archive it was reading is smaller on its unit now: the bytes
            // read of it are the only copy, and stay so.
            const int cur = currentArchive(e);
            if (e.BytesRead > 0 && cur >= 0 && SameReadingUnit(e, unit->SerialNumber, nullptr)
                && qint64(unitArchiveSizes(e, unit->Status)[size_t(cur)]) < qint64(std::max(e.ArchiveSize, e.BytesRead)))
                e.ArchiveCut = 1;
            result.NotHeld << e;
            ++i;
        } else {
            result.Dropped << e;
            db_.Recoveries().Delete(i);
        }
    }
    bool cutNoted = false;
    for (const TRecovDescr &e : std::as_const(result.NotHeld))
        cutNoted = cutNoted || e.ArchiveCut;
    if (cutNoted && result.Dropped.isEmpty())
        SaveList(result.SaveError);
    // Off the list for good (once the list says so on the disk): the files they
    // left go too, but for those another entry or reading claims.
    if (!result.Dropped.isEmpty() && SaveList(result.SaveError)) {
        TClaimedFiles claims(db_);
        for (const TRecovDescr &e : result.Dropped)
            claims.DeleteFiles(e);
    }
    return result;
}

QList<TRecovDescr> TReadingRecovery::NodeEntriesWithErasedArchives(const QStringList &nodeNames) const
{
    QList<TRecovDescr> kept;
    for (int i = 0; i < db_.RecoveryCount(); ++i) {
        const TRecovDescr &e = *db_.Recoveries()[i];
        if (nodeNames.contains(e.NodeName) && (tw::HoldsErasedArchives(e) || WholeArchiveBeforeErase(e) >= 0)
            && !ReadingInProgress(e.ReportFile))
            kept << e;
    }
    return kept;
}

bool TReadingRecovery::BuildPartial(QString &report, QString *error)
{
    partial_.reset();
    if (!record_)
        return false;
    auto container = std::make_unique<TRecovDescr>();
    if (!BuildPartialContainer(db_, record_->ReportFile, report, error, container.get()))
        return false;
    partial_ = std::move(container);
    int index = -1;
    if (db_.FindRecovery(record_->ReportFile, index))
        *record_ = *db_.Recoveries()[index];
    return true;
}

TRecoveryStep TReadingRecovery::KeepPartial(const QString &handOffAck, QString &reason)
{
    if (!partial_)
        return TRecoveryStep::Done;
    partial_->HandOffAck = handOffAck;
    int index = -1;
    if (db_.FindRecovery(partial_->ReportFile, index))
        db_.Recoveries()[index]->HandOffAck = handOffAck;
    else if (!db_.Recoveries().Add(std::make_unique<TRecovDescr>(*partial_)))
        return TRecoveryStep::TableFull;
    return SaveList(reason) ? TRecoveryStep::Done : TRecoveryStep::ListNotSaved;
}

TRecoveryFilesCheck CheckRecoveryFiles(TSiteDatabase &db, const QString &key)
{
    TRecoveryFilesCheck check;
    int index = -1;
    if (!db.FindRecovery(key, index))
        return check;
    check.Kept = true;
    const TRecovDescr entry = *db.Recoveries()[index];
    const QString temp = ChangeFileExt(entry.ReportFile, QStringLiteral(".tmp"));
    // A VQM reading goes on in its container, whatever its name now; an archive
    // read whole before its erase may be under its final name already.
    const bool held = QFileInfo(temp).isFile() || (entry.ModuleType == mtVQM && !FindReadingContainer(entry).isEmpty())
        || WholeArchiveBeforeErase(entry) >= 0;
    if (entry.BytesRead > 0 && !held)
        check.Missing << temp;
    if (!check.Missing.isEmpty()) {
        // What the run cannot do without; the entry goes only when no file of it
        // holds any of the reading.
        bool data = holdsData(temp);
        const QString folder = ExtractFilePath(entry.ReportFile);
        for (const QString &name : entry.ArchiveFiles)
            if (!name.isEmpty() && !name.contains(QLatin1Char('/')) && holdsData(folder + name))
                data = true;
        if (!data) {
            db.Recoveries().Delete(index);
            QString reason;
            db.SaveRecoveryFile(&reason, false);
            check.Kept = false;
        }
        return check;
    }
    if (!holdsData(entry.ReportFile)) {
        // The entry says all the report says: it is written again.
        QString reason;
        if (!WriteReadingReport(entry, &reason)) {
            removeEmptyFile(entry.ReportFile);
            check.Missing << entry.ReportFile;
            check.ReportError = reason;
            return check;
        }
        check.ReportRebuilt = true;
    }
    check.Usable = true;
    return check;
}

void DeleteRecoveryFiles(const TSiteDatabase &db, const TRecovDescr &e) { TClaimedFiles(db).DeleteFiles(e); }

} // namespace tw
