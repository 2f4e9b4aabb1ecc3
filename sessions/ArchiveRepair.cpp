#include "sessions/ArchiveRepair.h"

#include "link/ArchiveFiles.h"
#include "link/ReadingRecovery.h"
#include "link/StringIds.h"
#include "model/KzbFiles.h"
#include "model/MainSite.h"
#include "model/StringIds.h"
#include "model/ReadingReport.h"
#include "model/Utils.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/FilePaths.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "sessions/SessionRecords.h"
#include "sessions/StringIds.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>

namespace tw {

namespace {

// Header of the transient and flicker files, and of the container's Waveforms.
constexpr qint64 kNineByteHeader = 9;
// Header of every other container archive: length and record count.
constexpr qint64 kEightByteHeader = 8;
constexpr qint64 kOffsetTableSize = kContainerHeaderSize;

quint32 u32At(const QByteArray &data, qint64 at)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar *>(data.constData() + at));
}

void putU32(QByteArray &data, qint64 at, quint32 value)
{
    qToLittleEndian<quint32>(value, reinterpret_cast<uchar *>(data.data() + at));
}

// Bytes read must lie within the file (and, for the container, behind its table).
bool bytesReadFit(const QByteArray &data, qint64 bytesRead, qint64 floor)
{
    return bytesRead >= 0 && bytesRead <= data.size() - floor;
}

// The repaired bytes of archive `k` of a reading of `moduleType`.
bool repairBytes(QByteArray &data, qint64 bytesRead, int moduleType, int k)
{
    switch (moduleType) {
    case mtPWH: return RepairFixedRecordBytes(data, bytesRead);
    case mtTRS: return k == 0 ? RepairTransientBytes(data, bytesRead) : RepairFixedRecordBytes(data, bytesRead);
    case mtVQM: return RepairContainerBytes(data, bytesRead, k);
    default: return RepairFlickerBytes(data, bytesRead);
    }
}

} // namespace

int CountWholeRecords(const QByteArray &data, qint64 &pos, qint64 bytesRead, qint64 base)
{
    int count = 0;
    qint64 p = pos;
    while (p + 4 <= data.size()) {
        const qint64 length = qint32(u32At(data, p));
        if (length <= 0 || p + length > data.size() || p + length >= base + bytesRead)
            break;
        ++count;
        p += length;
    }
    pos = p;
    return count;
}

bool RepairFixedRecordBytes(QByteArray &data, qint64 bytesRead)
{
    if (data.size() < 3 || !bytesReadFit(data, bytesRead, 0))
        return false;
    const qint64 length = qFromLittleEndian<quint16>(reinterpret_cast<const uchar *>(data.constData() + 1));
    if (length == 0)
        return false;
    const qint64 n = bytesRead / length;
    if (n <= 0)
        return false;
    data.truncate(n * length);
    return true;
}

bool RepairTransientBytes(QByteArray &data, qint64 bytesRead)
{
    if (data.size() < kNineByteHeader || !bytesReadFit(data, bytesRead, 0))
        return false;
    qint64 end = kNineByteHeader;
    const int n = CountWholeRecords(data, end, bytesRead, 0);
    if (n <= 0)
        return false;
    data.truncate(end);
    putU32(data, 1, quint32(end));
    putU32(data, 5, quint32(n));
    return true;
}

bool RepairContainerBytes(QByteArray &data, qint64 bytesRead, int archiveIndex)
{
    if (data.size() < kOffsetTableSize || archiveIndex < 0 || archiveIndex >= kArchiveCount
        || !bytesReadFit(data, bytesRead, kOffsetTableSize))
        return false;
    const qint64 start = data.size() - bytesRead;
    qint64 length = 0;
    qint64 n = 0;
    if (archiveIndex == kWaveformsArchive) {
        if (start + kNineByteHeader > data.size())
            return false;
        qint64 end = start + kNineByteHeader;
        n = CountWholeRecords(data, end, bytesRead, start);
        length = end - start;
    } else {
        if (start + kEightByteHeader > data.size())
            return false;
        const qint64 size = u32At(data, start);
        const qint64 records = u32At(data, start + 4);
        if (records == 0 || size < kEightByteHeader)
            return false;
        const qint64 recordSize = (size - kEightByteHeader) / records;
        if (recordSize == 0)
            return false;
        n = (bytesRead - kEightByteHeader) / recordSize;
        length = n * recordSize + kEightByteHeader;
    }
    if (n <= 0)
        return false;
    data.truncate(start + length);
    putU32(data, 4 * qint64(archiveIndex), quint32(start));
    const qint64 field = start + (archiveIndex == kWaveformsArchive ? 1 : 0);
    putU32(data, field, quint32(length));
    putU32(data, field + 4, quint32(n));
    return true;
}

bool CompleteContainerBytes(QByteArray &data, const TRecovDescr &entry)
{
    if (data.size() < kOffsetTableSize)
        return false;
    qint64 end = kOffsetTableSize;
    int held = 0;
    for (int i = 0; i < kArchiveCount; ++i) {
        const qint64 start = u32At(data, 4 * qint64(i));
        if (start == 0)
            continue;
        if (!entry.ReadArchive[size_t(i)] || !entry.ArchiveDone[size_t(i)]) {
            // Not finished (the archive being read, with no byte yet): not in the
            // container.
            putU32(data, 4 * qint64(i), 0);
            continue;
        }
        const qint64 field = start + (i == kWaveformsArchive ? 1 : 0);
        if (start < kOffsetTableSize || field + kEightByteHeader > data.size())
            return false;
        const qint64 length = u32At(data, field);
        if (length < kEightByteHeader || start + length > data.size())
            return false;
        end = std::max(end, start + length);
        ++held;
    }
    if (held == 0)
        return false;
    data.truncate(end);
    return true;
}

bool RepairFlickerBytes(QByteArray &data, qint64 bytesRead)
{
    if (data.size() < kNineByteHeader || !bytesReadFit(data, bytesRead, 0))
        return false;
    const qint64 size = u32At(data, 1);
    const qint64 records = u32At(data, 5);
    if (records == 0 || size < kNineByteHeader)
        return false;
    const qint64 recordSize = (size - kNineByteHeader) / records;
    if (recordSize == 0)
        return false;
    const qint64 n = (bytesRead - kNineByteHeader) / recordSize;
    if (n <= 0)
        return false;
    const qint64 length = n * recordSize + kNineByteHeader;
    data.truncate(length);
    putU32(data, 1, quint32(length));
    putU32(data, 5, quint32(n));
    return true;
}

namespace {

// The bytes of the partial file (none when it cannot be read).
QByteArray partialBytes(const QString &partial)
{
    QFile in(partial);
    return OpenRegularFile(in) ? in.readAll() : QByteArray();
}

// The archive written whole under its final name (a name no file has), the
// partial file left as it is; false, with the error shown, when it cannot be.
bool writeFinalArchive(const QString &finalName, const QString &partial, const QByteArray &data)
{
    TSaveFile out(finalName, TFileAccess::Shared);
    if (out.Write(data) && out.Commit(TFileSync::Now, TFileTarget::New))
        return true;
    ShowError(QFileInfo::exists(finalName) ? Format(IDS_ARC_FILE_EXISTS, {partial, finalName, partial})
                                           : Format(IDS_ARC_FILE_WRITE, {finalName, out.ErrorText()}));
    return false;
}

// The repaired reading ends with the archives it finished and `repaired` (the
// one cut back now, or -1): the others are no longer selected and their names go,
// so that its report names exactly the files there are, each as read.
void endWithFinishedArchives(TRecovDescr &record, int repaired)
{
    for (int i = 0; i < kArchiveCount; ++i) {
        if (i == repaired || record.ArchiveDone[size_t(i)])
            continue;
        record.ReadArchive[size_t(i)] = 0;
        if (i < record.ArchiveFiles.size())
            record.ArchiveFiles[i].clear();
    }
}

// A reading whose session hands its readings to the loader goes on the loader
// recovery list once repaired: with that list full nothing is repaired (the
// reading would be on no list), said in a box.
bool loaderListHasRoom(const TSiteDatabase &db, const TRecovDescr &entry)
{
    if (!entry.Kzb.InsertIntoKzb || !db.KzbRecoveries().IsFull())
        return true;
    ShowError(Format(IDS_REC_REPAIR_KZB_FULL, {LoadStr(IDS_STRUCTURE_FULL)}));
    return false;
}

// The repaired reading of `entry` (its report names what it holds now) on the
// loader recovery list, saved, when its session hands its readings to the loader;
// done before the entry leaves the recovery list, so that a list on the disk
// holds the reading at every moment. False when the loader list cannot take it
// or be saved (its new entry is taken back; `out.Line` says why).
bool listForLoader(TSiteDatabase &db, const TRecovDescr &entry, TRepairLoaderEntry &out)
{
    if (!entry.Kzb.InsertIntoKzb)
        return true;
    TKzbJobValues job = KzbJobValuesOfReading(entry, out.Instance, out.CheckDuplicates);
    // The job of the session that made the reading, as its own hand-off would have been.
    job.SessionName = entry.SessionName;
    int session = -1;
    if (!entry.SessionName.isEmpty() && db.FindSession(entry.SessionName, session))
        job.SessionDescription = db.Sessions()[session]->Description;
    QString error;
    if (!AddKzbRecoveryEntryForJob(db, job, Now(), LoadStr(IDS_REC_REPAIR_KZB_REASON), error)) {
        out.Line = Format(IDS_SES_KZB_ENTRY_FAILED, {error});
        return false;
    }
    if (!db.SaveKzbRecoveryFile(&error)) {
        db.KzbRecoveries().Delete(db.KzbRecoveries().Count() - 1);
        out.Line = Format(IDS_REC_REPAIR_KZB_NOT_SAVED, {error});
        return false;
    }
    out.Line = LoadStr(IDS_REC_REPAIR_KZB_ADDED);
    return true;
}

enum class TRepairEnd {
    Unchanged, // the entry, its report and its files as they were (said in a box)
    Done,      // the entry left the list, saved
    NotSaved,  // the entry left the list, but its file still names it (said in a box)
};

// The repaired reading ends: its report names `archive` as read in `finalName`
// (no name: only the archives it finished), the reading goes on the loader list
// when it is due there, and only then does its entry leave the list. A report or
// a loader list that cannot be written takes the new archive file back.
TRepairEnd endRepaired(TSiteDatabase &db, const TRecovDescr &entry, int archive, const QString &finalName,
                       TRepairLoaderEntry &out)
{
    const QString key = entry.ReportFile;
    TReadingRecovery owner(db);
    owner.StartResume(key);
    if (TRecovDescr *record = owner.Record())
        endWithFinishedArchives(*record, finalName.isEmpty() ? -1 : archive);
    QString reason;
    const bool written = finalName.isEmpty() ? owner.WriteReport(&reason)
                                             : owner.FinishRepaired(archive, QFileInfo(finalName).fileName(), reason);
    const bool listed = written && listForLoader(db, entry, out);
    if (!listed) {
        if (written && owner.Record()) {
            // The report as the entry on the list reads it.
            *owner.Record() = entry;
            owner.WriteReport();
        }
        if (!finalName.isEmpty())
            QFile::remove(finalName);
        ShowError(written ? out.Line : RecoveryStepText(TRecoveryStep::ReportNotWritten, key, reason));
        out.Line.clear();
        return TRepairEnd::Unchanged;
    }
    const TRecoveryStep step = owner.Complete(reason);
    if (step == TRecoveryStep::Done)
        return TRepairEnd::Done;
    ShowError(RecoveryStepText(step, key, reason));
    return TRepairEnd::NotSaved;
}

// Once the entry left the list, its partial file goes, unless it holds more than
// the entry counts as read (`counted` bytes): those bytes may be the only copy of
// them (an archive cut on the unit after the entry was saved), and the file
// stays as it is, said with the result.
void dropPartial(const QString &partial, qint64 counted, TRepairLoaderEntry &out)
{
    const qint64 size = QFileInfo(partial).size();
    if (size > counted)
        out.PartialKept = Format(IDS_REC_REPAIR_PARTIAL_KEPT, {partial, size, counted});
    else
        QFile::remove(partial);
}

// An entry whose current archive has no byte: it is completed with the archives
// it finished. Their files stay as they are (a VQM container is written whole
// under its final name, without the archive that has nothing), the report names
// them as read and the current archive as not read, and only then does the entry
// leave the list; the partial file goes last.
bool completeWithHeldArchives(TSiteDatabase &db, const TRecovDescr entry, TRepairLoaderEntry &out)
{
    const QString partial = ChangeFileExt(entry.ReportFile, QStringLiteral(".tmp"));
    if (!HoldsDoneArchives(entry)) {
        ShowError(LoadStr(IDS_REC_REPAIR_EMPTY));
        return false;
    }
    if (!loaderListHasRoom(db, entry))
        return false;
    int done = -1;
    for (int i = 0; i < kArchiveCount && done < 0; ++i)
        if (entry.ReadArchive[size_t(i)] && entry.ArchiveDone[size_t(i)])
            done = i;
    QString finalName;
    qint64 counted = 0; // of the partial file: no byte of the archive being read
    if (entry.ModuleType == mtVQM) {
        finalName = ChangeFileExt(partial, ArchiveFileExtension(mtVQM, 0));
        if (QFileInfo::exists(finalName)) {
            ShowError(Format(IDS_ARC_FILE_EXISTS, {partial, finalName, partial}));
            return false;
        }
        QByteArray data = partialBytes(partial);
        if (!CompleteContainerBytes(data, entry)) {
            ShowError(Format(IDS_ARC_CONTAINER_BAD, {partial}));
            return false;
        }
        counted = data.size();
        if (!writeFinalArchive(finalName, partial, data))
            return false;
    }
    const TRepairEnd end = endRepaired(db, entry, done, finalName, out);
    if (end == TRepairEnd::Unchanged)
        return false;
    dropPartial(partial, counted, out);
    SyncFolder(ExtractFilePath(partial));
    return end == TRepairEnd::Done;
}

} // namespace

bool RepairRecoveryArchive(TSiteDatabase &db, int index, TRepairLoaderEntry *loader)
{
    TRepairLoaderEntry defaults;
    TRepairLoaderEntry &out = loader ? *loader : defaults;
    out.Line.clear();
    out.PartialKept.clear();
    if (index < 0 || index >= db.RecoveryCount())
        return false;
    // A copy: the entry leaves the table on the way.
    const TRecovDescr entry = *db.Recoveries().At(index);
    if (entry.BytesRead == 0)
        return completeWithHeldArchives(db, entry, out);
    const QString key = entry.ReportFile;
    const QString partial = ChangeFileExt(key, QStringLiteral(".tmp"));
    if (!QFileInfo(partial).isFile())
        return false;
    int k = -1;
    for (int i = 0; i < kArchiveCount && k < 0; ++i)
        if (entry.ReadArchive[size_t(i)] && !entry.ArchiveDone[size_t(i)])
            k = i;
    const QString extension = ArchiveFileExtension(entry.ModuleType, k);
    if (extension.isEmpty()) {
        // No archive left unread, or one the module type does not have.
        ShowError(LoadStr(IDS_REC_REPAIR_TOO_SHORT));
        return false;
    }
    // The finished archive never replaces a file: refused before anything changes.
    const QString finalName = ChangeFileExt(partial, extension);
    if (QFileInfo::exists(finalName)) {
        ShowError(Format(IDS_ARC_FILE_EXISTS, {partial, finalName, partial}));
        return false;
    }
    QByteArray data = partialBytes(partial);
    // A container ends with the bytes of the archive being read: all of it counts.
    const qint64 counted = entry.ModuleType == mtVQM ? data.size() : qint64(entry.BytesRead);
    if (!repairBytes(data, entry.BytesRead, entry.ModuleType, k)) {
        ShowError(LoadStr(IDS_REC_REPAIR_TOO_SHORT));
        return false;
    }
    if (!loaderListHasRoom(db, entry))
        return false;
    // A disk that fills leaves the entry, its report and its partial file as they were.
    if (!writeFinalArchive(finalName, partial, data))
        return false;
    const TRepairEnd end = endRepaired(db, entry, k, finalName, out);
    if (end == TRepairEnd::Unchanged)
        return false;
    dropPartial(partial, counted, out);
    SyncFolder(ExtractFilePath(finalName));
    return end == TRepairEnd::Done;
}

} // namespace tw
