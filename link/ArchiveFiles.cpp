#include "link/ArchiveFiles.h"

#include "model/SiteRecords.h"
#include "model/MainSite.h"
#include "model/ReadingReport.h"
#include "model/Utils.h"
#include "link/GestReadArchives.h"
#include "link/StringIds.h"
#include "link/UnitLock.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/FilePaths.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <vector>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

bool ReadU32(QIODevice &f, quint32 &value)
{
    uchar b[4];
    if (f.read(reinterpret_cast<char *>(b), 4) != 4)
        return false;
    value = qFromLittleEndian<quint32>(b);
    return true;
}

QByteArray HeaderBytes(const std::array<quint32, kArchiveCount> &header)
{
    QByteArray out(kContainerHeaderSize, '\0');
    for (int i = 0; i < kArchiveCount; ++i)
        qToLittleEndian<quint32>(header[size_t(i)], out.data() + 4 * i);
    return out;
}

bool ReadHeader(QIODevice &f, std::array<quint32, kArchiveCount> &header)
{
    for (auto &h : header)
        if (!ReadU32(f, h))
            return false;
    return true;
}

void FileError(TRArchiveDescr &d, const QString &text)
{
    d.FileFailed = 1;
    d.ArchiveCaption = text;
}

// The offset of an archive's size field from its start.
qint64 SizeFieldOffset(int archive) { return archive == kWaveformsArchive ? 1 : 0; }

// `name` with `suffix` before the extension of its file part.
QString withSuffix(const QString &name, const QString &suffix)
{
    const qsizetype slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= slash + 1)
        return name + suffix;
    return name.left(dot) + suffix + name.mid(dot);
}

// The inode change time of a stat record, in nanoseconds.
qint64 ChangeTime(const struct stat &st) { return qint64(st.st_ctim.tv_sec) * 1000000000 + st.st_ctim.tv_nsec; }

bool pathTaken(const QString &path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The final path of archive `position`: its name in the record, or, when a file
// holds that name already, the name with the first free "_2", "_3" ... before its
// extension, which the record then names (every position of that name: a VQM
// container stands for all its archives).
QString freeArchiveName(TRArchiveDescr &d, int position)
{
    TRecovDescr &rec = *d.Reading;
    const QString name = rec.ArchiveFiles.value(position);
    if (!pathTaken(d.TargetFolder + name))
        return d.TargetFolder + name;
    QString free;
    for (int n = 2; free.isEmpty() || pathTaken(d.TargetFolder + free); ++n)
        free = withSuffix(name, QLatin1Char('_') + QString::number(n));
    for (QString &other : rec.ArchiveFiles)
        if (other == name)
            other = free;
    return d.TargetFolder + free;
}

} // namespace

QString ArchiveFileExtension(int moduleType, int archive)
{
    static const char *const pwh[] = {".wms", ".wal", ".hms", ".hal"};
    static const char *const trs[] = {".tms", ".wms"};
    switch (moduleType) {
    case mtPWH:
        return archive >= 0 && archive < 4 ? QLatin1String(pwh[archive]) : QString();
    case mtTRS:
        return archive >= 0 && archive < 2 ? QLatin1String(trs[archive]) : QString();
    case mtVQM:
        return archive >= 0 && archive < kArchiveCount ? QStringLiteral(".rpy") : QString();
    case mtFLK:
        return archive == 0 ? QStringLiteral(".fms") : QString();
    default:
        return QString();
    }
}

bool OpenArchiveFile(TRArchiveDescr &d)
{
    TRecovDescr &rec = *d.Reading;
    const int cur = d.CurrentArchive;
    const bool vqm = rec.ModuleType == mtVQM;
    const bool empty = static_cast<qint32>(d.RecordCounts[size_t(cur)]) < 1;

    d.ArchiveStream = std::make_unique<QFile>(d.TempFileName);
    QFile &f = *d.ArchiveStream;
    const bool resumed = d.Resume && QFile::exists(d.TempFileName);
    bool opened;
    if (vqm || resumed)
        opened = OpenRegularFileToWrite(f, QIODevice::ReadWrite | QIODevice::ExistingOnly);
    else
        opened = OpenRegularFileToWrite(f, QIODevice::ReadWrite | QIODevice::Truncate);
    if (!opened) {
        FileError(d, Format(IDS_ARC_FILE_OPEN, {d.TempFileName, f.errorString()}));
        d.ArchiveStream.reset();
        return false;
    }

    if (d.Resume) {
        // What was written but not counted is dropped (also when no byte of the
        // archive was counted yet); a file that lacks counted bytes cannot be
        // continued, so the archive starts again.
        qint64 counted = rec.BytesRead;
        qint64 floor = 0;
        if (vqm) {
            counted = kContainerHeaderSize;
            for (int i = 0; i < kArchiveCount; ++i)
                if (rec.ReadArchive[size_t(i)])
                    counted += static_cast<quint32>(rec.ContainerBytes[size_t(i)]);
            floor = kContainerHeaderSize + rec.BytesRead;
        }
        if (f.size() > counted && counted >= floor)
            f.resize(counted);
        if (f.size() < floor || (!vqm && f.size() < rec.BytesRead)) {
            d.BytesDone -= std::min<quint64>(d.BytesDone, static_cast<quint32>(rec.BytesRead));
            if (vqm) {
                rec.ContainerBytes[size_t(cur)] = 0;
                f.resize(std::max(f.size(), kContainerHeaderSize));
            } else {
                f.resize(0);
            }
            rec.BytesRead = 0;
            rec.BlocksRead = 0;
        }
    }

    rec.ArchiveSize = static_cast<qint32>(d.ArchiveSizes[size_t(cur)]);
    f.seek(f.size());
    // The archive starts where the bytes it already has begin. An archive the unit
    // emptied after a part of it was read keeps those bytes, and their start.
    if (vqm)
        d.ContainerHeader[size_t(cur)] =
            empty && rec.BytesRead == 0 ? 0u : static_cast<quint32>(f.size()) - static_cast<quint32>(rec.BytesRead);

    const QString label = rec.ModuleType == mtFLK ? LoadStr(IDS_ARC_FLK_0) : ArchiveLabel(rec.ModuleType, cur);
    d.ArchiveCaption = LoadStr(IDS_ARC_READING) + label + LoadStr(IDS_ARC_READING_END);
    return !empty;
}

bool CloseArchiveFile(TRArchiveDescr &d)
{
    TRecovDescr &rec = *d.Reading;
    const int cur = d.CurrentArchive;
    // Open only at the archive's own close: the close after an archive secured
    // before its erase finds its file under the final name already.
    const bool archiveOpen = d.ArchiveStream != nullptr;
    if (d.ArchiveStream) {
        d.ArchiveStream->close();
        d.ArchiveStream.reset();
    }
    if (rec.ModuleType == mtVQM)
        return true;

    if (rec.BytesRead == 0) {
        // Nothing of this archive came in (the unit gave it empty): no file, and
        // an older file of the same name is left alone. The archive is done with
        // no file, so the record (and the report) names none for it.
        QFile::remove(d.TempFileName);
        if (archiveOpen && cur >= 0 && cur < rec.ArchiveFiles.size())
            rec.ArchiveFiles[cur].clear();
        return true;
    }
    // A name another reading took meanwhile is left to it: the archive takes the
    // next free one, and the record (so the report) names it.
    const QString finalName = freeArchiveName(d, cur);
    QString error;
    if (!QFile::rename(d.TempFileName, finalName))
        error = Format(IDS_ARC_FILE_RENAME, {d.TempFileName, finalName, d.TempFileName});
    if (error.isEmpty())
        return true;
    FileError(d, error);
    // The bytes stay in the temporary file; a resumed reading reads the archive
    // again from its start.
    d.BytesDone -= std::min<quint64>(d.BytesDone, static_cast<quint32>(rec.BytesRead));
    rec.BytesRead = 0;
    rec.BlocksRead = 0;
    return false;
}

bool SecureArchiveBeforeErase(TRArchiveDescr &d, const std::function<bool(QString &error)> &beforeRename)
{
    TRecovDescr &rec = *d.Reading;
    const int cur = d.CurrentArchive;
    d.SecuredFile.clear();
    d.SecuredSize = -1;
    if (cur < 0 || cur >= d.ArchiveCount || d.ArchiveSkipped[size_t(cur)])
        return true;
    const bool vqm = rec.ModuleType == mtVQM;
    if (d.ArchiveStream && d.ArchiveStream->isOpen()) {
        QFile &f = *d.ArchiveStream;
        if (vqm && d.ContainerHeader[size_t(cur)] != 0 && !WriteContainerHeader(d))
            return false;
        if (!f.flush() || ::fsync(f.handle()) != 0) {
            FileError(d, Format(IDS_ARC_FILE_WRITE, {d.TempFileName, f.errorString().isEmpty()
                                                                        ? QString::fromLocal8Bit(std::strerror(errno))
                                                                        : f.errorString()}));
            return false;
        }
        // The file written, as it is now: it must hold every byte counted (the
        // container: the archive ends it) and still be the one of its name.
        struct stat written {};
        const qint64 expected = vqm ? qint64(d.ContainerHeader[size_t(cur)]) + rec.BytesRead : rec.BytesRead;
        if (rec.BytesRead > 0) {
            if (::fstat(f.handle(), &written) != 0 || written.st_size != expected) {
                FileError(d, Format(IDS_ARC_FILE_GONE, {d.TempFileName, ArchiveLabel(rec.ModuleType, cur)}));
                return false;
            }
            d.SecuredFile = d.TempFileName;
            d.SecuredDevice = quint64(written.st_dev);
            d.SecuredInode = quint64(written.st_ino);
            d.SecuredSize = qint64(written.st_size);
            d.SecuredChange = ChangeTime(written);
            if (!SecuredArchiveInPlace(d))
                return false;
        }
    }
    if (!vqm) {
        const bool kept = rec.BytesRead > 0;
        if (kept && beforeRename) {
            // The record names the file as it will be called before anything on
            // the disk does; the rename below finds the name still free.
            freeArchiveName(d, cur);
            QString error;
            if (!beforeRename(error)) {
                d.ArchiveCaption = error;
                return false;
            }
        }
        if (!CloseArchiveFile(d))
            return false;
        SyncFolder(d.TargetFolder);
        // Under its final name now, which changed its inode's change time.
        if (kept && d.SecuredSize >= 0) {
            d.SecuredFile = d.TargetFolder + rec.ArchiveFiles.value(cur);
            struct stat renamed {};
            const QByteArray path = QFile::encodeName(d.SecuredFile);
            if (::stat(path.constData(), &renamed) == 0 && quint64(renamed.st_ino) == d.SecuredInode)
                d.SecuredChange = ChangeTime(renamed);
            if (!SecuredArchiveInPlace(d))
                return false;
        }
    }
    rec.ArchiveDone[size_t(cur)] = 1;
    rec.BytesRead = 0;
    rec.BlocksRead = 0;
    return true;
}

bool SecuredArchiveInPlace(TRArchiveDescr &d)
{
    const int cur = d.CurrentArchive;
    if (d.SecuredSize < 0 || cur < 0 || cur >= d.ArchiveCount || d.ArchiveSkipped[size_t(cur)])
        return true;
    struct stat now {};
    const QByteArray path = QFile::encodeName(d.SecuredFile);
    // The change time tells a file made anew under the name, even on the inode
    // number the archive's file had.
    if (::stat(path.constData(), &now) == 0 && quint64(now.st_dev) == d.SecuredDevice
        && quint64(now.st_ino) == d.SecuredInode && qint64(now.st_size) == d.SecuredSize
        && ChangeTime(now) == d.SecuredChange)
        return true;
    FileError(d, Format(IDS_ARC_FILE_GONE, {d.SecuredFile, ArchiveLabel(d.Reading->ModuleType, cur)}));
    return false;
}

bool FinishContainer(TRArchiveDescr &d, int lastArchive)
{
    TRecovDescr &rec = *d.Reading;
    // A reading continued in its finished container has its name already.
    if (QDir::cleanPath(d.TempFileName) != QDir::cleanPath(ChangeFileExt(rec.ReportFile, QStringLiteral(".tmp"))))
        return true;
    int position = lastArchive;
    QString name = rec.ArchiveFiles.value(lastArchive);
    for (int i = 0; name.isEmpty() && i < rec.ArchiveFiles.size(); ++i) {
        name = rec.ArchiveFiles.at(i);
        position = i;
    }
    QString finalName;
    if (name.isEmpty())
        finalName = d.TargetFolder + QFileInfo(ChangeFileExt(rec.ReportFile, QStringLiteral(".rpy"))).fileName();
    else
        finalName = freeArchiveName(d, position);
    if (QFileInfo::exists(finalName)) {
        FileError(d, Format(IDS_ARC_FILE_EXISTS, {d.TempFileName, finalName, d.TempFileName}));
        return false;
    }
    if (!QFile::rename(d.TempFileName, finalName)) {
        FileError(d, Format(IDS_ARC_FILE_RENAME, {d.TempFileName, finalName, d.TempFileName}));
        return false;
    }
    return true;
}

QString FindReadingContainer(const TRecovDescr &reading)
{
    const QString temp = ChangeFileExt(reading.ReportFile, QStringLiteral(".tmp"));
    if (QFileInfo(temp).isFile())
        return temp;
    const QString folder = ExtractFilePath(reading.ReportFile);
    for (int i = 0; i < kArchiveCount; ++i) {
        const QString name = reading.ArchiveFiles.value(i);
        if (!reading.ArchiveDone[size_t(i)] || name.isEmpty() || name.contains(QLatin1Char('/'))
            || name == QLatin1String(".") || name == QLatin1String(".."))
            continue;
        if (QFileInfo(folder + name).isFile())
            return folder + name;
    }
    return QString();
}

bool PrepareVqmContainer(TRArchiveDescr &d)
{
    d.ContainerHeader.fill(0);
    const TRecovDescr &rec = *d.Reading;
    if (d.Resume) {
        bool holds = rec.BytesRead > 0;
        for (int i = 0; i < kArchiveCount; ++i)
            holds = holds || rec.ArchiveDone[size_t(i)];
        const QString container = FindReadingContainer(rec);
        if (container.isEmpty() && holds) {
            // A new container would hold none of what the reading read, and its
            // report would name it in place of the real one.
            FileError(d, Format(IDS_ARC_CONTAINER_MISSING, {rec.ReportFile, d.TempFileName}));
            return false;
        }
        if (!container.isEmpty()) {
            d.TempFileName = container;
            QFile f(container);
            QString why;
            if (OpenRegularFile(f, &why) && ReadHeader(f, d.ContainerHeader))
                return true;
            d.ContainerHeader.fill(0);
            FileError(d, Format(IDS_ARC_FILE_OPEN, {container, f.isOpen() ? f.errorString() : why}));
            return false;
        }
    }
    QFile f(d.TempFileName);
    if (OpenRegularFileToWrite(f, QIODevice::WriteOnly | QIODevice::Truncate) && f.write(HeaderBytes(d.ContainerHeader)) == kContainerHeaderSize
        && f.flush())
        return true;
    FileError(d, Format(IDS_ARC_FILE_WRITE, {d.TempFileName, f.errorString()}));
    return false;
}

bool WriteContainerHeader(TRArchiveDescr &d)
{
    if (!d.ArchiveStream || !d.ArchiveStream->isOpen())
        return false;
    QFile &f = *d.ArchiveStream;
    const int cur = d.CurrentArchive;
    bool ok = f.seek(0) && f.write(HeaderBytes(d.ContainerHeader)) == kContainerHeaderSize;
    const qint64 field = qint64(d.ContainerHeader[size_t(cur)]) + SizeFieldOffset(cur);
    // The two fields are rewritten only inside the archive's own bytes.
    if (ok && field + 8 <= f.size()) {
        uchar b[8];
        qToLittleEndian<quint32>(d.ArchiveSizes[size_t(cur)], b);
        qToLittleEndian<quint32>(d.RecordCounts[size_t(cur)], b + 4);
        ok = f.seek(field) && f.write(reinterpret_cast<const char *>(b), 8) == 8;
    }
    ok = ok && f.flush() && f.seek(f.size());
    if (!ok)
        FileError(d, Format(IDS_ARC_FILE_WRITE, {d.TempFileName, f.errorString()}));
    return ok;
}

quint32 EventsArchiveMask(const QString &containerFile)
{
    QFile f(containerFile);
    quint32 size = 0;
    quint32 count = 0;
    if (!OpenRegularFile(f) || !f.seek(kContainerHeaderSize) || !ReadU32(f, size) || !ReadU32(f, count))
        return 0xFFFFFFFFu;
    quint32 mask = 0;
    uchar rec[kEventRecordSize];
    while (count > 0 && mask != kAllFilteredArchives) {
        --count;
        if (f.read(reinterpret_cast<char *>(rec), kEventRecordSize) != kEventRecordSize)
            return 0xFFFFFFFFu;
        if (qFromLittleEndian<quint16>(rec) == 16)
            continue;
        const quint16 code = qFromLittleEndian<quint16>(rec + 22);
        if (code < 3)
            mask |= 1u << 0;
        else if (code == 3)
            mask |= 1u << 1;
        else if (code == 4)
            mask |= 1u << 2;
        else if (code <= 7)
            mask |= 1u << 3;
        else if (code <= 87)
            mask |= 1u << 4;
        else if (code <= 155)
            mask |= 1u << 6;
        else if (code <= 280)
            mask |= 1u << 8;
    }
    return mask;
}

bool CompactArchiveFile(const QString &fileName, const TRArchiveDescr &d, QString *error)
{
    const QString rpy = ChangeFileExt(fileName, QStringLiteral(".rpy"));
    QFile in(rpy);
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    if (QString why; !OpenRegularFile(in, &why))
        return fail(Format(IDS_ARC_FILE_OPEN, {rpy, why}));
    const qint64 size = in.size();
    const TRecovDescr *rec = d.Reading;
    for (int i = 0; i < kArchiveCount; ++i) {
        const qint64 bytes = rec ? static_cast<quint32>(rec->ContainerBytes[size_t(i)]) : 0;
        const qint64 start = d.ContainerHeader[size_t(i)];
        if (bytes != 0 && (start < kContainerHeaderSize || start + bytes > size))
            return fail(Format(IDS_ARC_CONTAINER_BAD, {rpy}));
    }

    // The offsets are known before a byte is copied: the table is written first.
    std::array<quint32, kArchiveCount> header{};
    qint64 at = kContainerHeaderSize;
    for (int i = 0; i < kArchiveCount && rec; ++i) {
        const qint64 bytes = static_cast<quint32>(rec->ContainerBytes[size_t(i)]);
        if (bytes == 0)
            continue;
        header[size_t(i)] = static_cast<quint32>(at);
        at += bytes;
    }
    TSaveFile out(rpy, TFileAccess::Shared);
    out.Write(HeaderBytes(header));
    for (int i = 0; i < kArchiveCount && rec; ++i) {
        const qint64 bytes = static_cast<quint32>(rec->ContainerBytes[size_t(i)]);
        if (bytes != 0)
            out.Copy(in, d.ContainerHeader[size_t(i)], bytes);
    }
    in.close();
    if (!out.Commit())
        return fail(Format(IDS_ARC_FILE_WRITE, {rpy, out.ErrorText()}));
    return true;
}

bool CompactSessionArchiveFile(const QString &finalName, TRecovDescr &record, QString *error,
                               const TBeforeCompaction &beforeWrite)
{
    auto fail = [&](const QString &text) {
        if (error)
            *error = text;
        return false;
    };
    const QString tmp = ChangeFileExt(record.ReportFile, QStringLiteral(".tmp"));
    QFile in(tmp);
    if (QString why; !OpenRegularFile(in, &why))
        return fail(Format(IDS_ARC_FILE_OPEN, {tmp, why}));
    const qint64 size = in.size();
    std::array<quint32, kArchiveCount> old{};
    if (size < kContainerHeaderSize || !ReadHeader(in, old))
        return fail(Format(IDS_ARC_CONTAINER_BAD, {tmp}));
    // The container as a reading starts it, before its first block: nothing to
    // move, and nothing wrong with it.
    if (size == kContainerHeaderSize && std::all_of(old.begin(), old.end(), [](quint32 v) { return v == 0; })) {
        if (error)
            error->clear();
        return false;
    }

    // Every start and every size field must lie inside the file before any byte
    // is moved.
    struct Part {
        int archive;
        qint64 start;
        qint64 length;
    };
    std::vector<Part> parts;
    int highest = -1;
    for (int i = 0; i < kArchiveCount; ++i) {
        const qint64 start = old[size_t(i)];
        if (start == 0)
            continue;
        quint32 length = 0;
        if (start < kContainerHeaderSize || start + SizeFieldOffset(i) + 8 > size || !in.seek(start + SizeFieldOffset(i))
            || !ReadU32(in, length) || start + qint64(length) > size)
            return fail(Format(IDS_ARC_CONTAINER_BAD, {tmp}));
        parts.push_back({i, start, length});
        if (highest < 0 || start > parts[size_t(highest)].start)
            highest = int(parts.size()) - 1;
    }
    if (parts.empty())
        return fail(Format(IDS_ARC_CONTAINER_BAD, {tmp}));
    const qint64 restFrom = parts[size_t(highest)].start + parts[size_t(highest)].length;

    const QString target = ChangeFileExt(finalName, QStringLiteral(".rpy"));
    if (QFileInfo::exists(target))
        return fail(Format(IDS_ARC_FILE_EXISTS, {tmp, target, tmp}));
    if (beforeWrite) {
        TArchiveFlags moved{};
        for (const Part &p : parts)
            moved[size_t(p.archive)] = 1;
        QString reason;
        if (!beforeWrite(moved, reason))
            return fail(reason);
    }

    // The complete archives go into the new container (a name no file has: a file
    // that takes it meanwhile is never replaced)...
    std::array<quint32, kArchiveCount> header{};
    qint64 at = kContainerHeaderSize;
    for (const Part &p : parts) {
        header[size_t(p.archive)] = static_cast<quint32>(at);
        at += p.length;
    }
    TSaveFile swp(target, TFileAccess::Shared);
    swp.Write(HeaderBytes(header));
    for (const Part &p : parts)
        swp.Copy(in, p.start, p.length);
    // ...and what came of the next archive stays in the temporary file.
    TSaveFile rest(tmp, TFileAccess::Shared);
    rest.Write(QByteArray(kContainerHeaderSize, '\0'));
    if (restFrom < size)
        rest.Copy(in, restFrom, size - restFrom);
    in.close();
    if (!swp.Commit(TFileSync::Now, TFileTarget::New))
        return fail(Format(IDS_ARC_FILE_WRITE, {target, swp.ErrorText()}));
    if (!rest.Commit()) {
        QFile::remove(target);
        return fail(Format(IDS_ARC_FILE_WRITE, {tmp, rest.ErrorText()}));
    }
    SyncFolder(QFileInfo(target).absolutePath());
    for (const Part &p : parts) {
        record.ArchiveDone[size_t(p.archive)] = 1;
        record.ReadArchive[size_t(p.archive)] = 0;
    }
    return true;
}

QString BlockTraceFileName(int instance, bool previous)
{
    return GetProgramDocumentsFolder() + (previous ? QStringLiteral("GETDB_P") : QStringLiteral("GETDB_C"))
        + QStringLiteral("_S") + QString::number(instance) + QStringLiteral(".TXT");
}

QString BlockTraceNode(const TRecovDescr *record)
{
    if (!record)
        return LoadStr(IDS_ARC_TRACE_UNDEFINED);
    return record->NodeName + QStringLiteral(" (") + record->SerialNumber + QLatin1Char(')');
}

void WriteBlockTrace(int instance, const QString &line)
{
    const QString current = BlockTraceFileName(instance, false);
    QDir().mkpath(QFileInfo(current).absolutePath());
    QFile f(current);
    if (!OpenRegularFileToWrite(f, QIODevice::Append))
        return;
    f.write(toAnsi(Format(IDS_ARC_TRACE_TIME, {DateTimeToStr(Now())}) + line));
    const qint64 size = f.size();
    f.close();
    if (size > kTraceFileLimit) {
        const QString previous = BlockTraceFileName(instance, true);
        QFile::remove(previous);
        QFile::rename(current, previous);
    }
}

namespace {

bool readingNamesTaken(const TRecovDescr &r, const TSiteDatabase *db)
{
    const QString folder = ExtractFilePath(r.ReportFile);
    QStringList paths{r.ReportFile, ChangeFileExt(r.ReportFile, QStringLiteral(".tmp"))};
    for (const QString &name : r.ArchiveFiles)
        if (!name.isEmpty())
            paths << folder + name;
    for (const QString &path : paths)
        if (pathTaken(path))
            return true;
    // A reading in progress keeps its names, whatever is on the disk yet.
    if (ReadingInProgress(r.ReportFile))
        return true;
    if (db)
        for (int i = 0; i < db->RecoveryCount(); ++i)
            if (db->Recoveries()[i]->ReportFile.compare(r.ReportFile, Qt::CaseInsensitive) == 0)
                return true;
    return false;
}

} // namespace

bool MakeReadingNamesUnique(TRecovDescr &reading, const TSiteDatabase *db)
{
    if (!readingNamesTaken(reading, db))
        return false;
    for (int n = 2;; ++n) {
        const QString suffix = QLatin1Char('_') + QString::number(n);
        TRecovDescr candidate = reading;
        candidate.ReportFile = withSuffix(reading.ReportFile, suffix);
        for (QString &name : candidate.ArchiveFiles)
            if (!name.isEmpty())
                name = withSuffix(name, suffix);
        if (!readingNamesTaken(candidate, db)) {
            reading.ReportFile = candidate.ReportFile;
            reading.ArchiveFiles = candidate.ArchiveFiles;
            return true;
        }
    }
}

bool ClaimReadingNames(TRecovDescr &reading, const TSiteDatabase *db)
{
    const TRecovDescr first = reading;
    for (int n = 1;; ++n) {
        TRecovDescr candidate = first;
        if (n > 1) {
            const QString suffix = QLatin1Char('_') + QString::number(n);
            candidate.ReportFile = withSuffix(first.ReportFile, suffix);
            for (QString &name : candidate.ArchiveFiles)
                if (!name.isEmpty())
                    name = withSuffix(name, suffix);
        }
        if (readingNamesTaken(candidate, db))
            continue;
        // The report's name is the claim of the whole set: made only when no
        // file has it, by one copy of the program only, however many look at once.
        const QByteArray path = QFile::encodeName(candidate.ReportFile);
        int fd;
        do {
            fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        } while (fd < 0 && errno == EINTR);
        if (fd < 0 && errno == EEXIST)
            continue; // another reading made it after the look
        reading.ReportFile = candidate.ReportFile;
        reading.ArchiveFiles = candidate.ArchiveFiles;
        if (fd < 0)
            return false; // no file can be made there: the reading's first write says why
        ::close(fd);
        return true;
    }
}

void ReleaseReadingClaim(const QString &reportFile)
{
    const QFileInfo info(reportFile);
    if (info.isFile() && !info.isSymLink() && info.size() == 0)
        QFile::remove(reportFile);
}

bool BuildPartialContainer(TSiteDatabase &db, const QString &name, QString &report, QString *error,
                           TRecovDescr *container)
{
    report.clear();
    if (db.RecoveryCount() == 0)
        return false;
    const QString temp = ChangeFileExt(name, QStringLiteral(".tmp"));
    const QString qvl = ChangeFileExt(name, QStringLiteral(".qvl"));
    int index = -1;
    for (int i = 0; i < db.RecoveryCount(); ++i)
        if (db.Recoveries()[i]->ReportFile.compare(qvl, Qt::CaseInsensitive) == 0) {
            if (db.FindRecovery(db.Recoveries()[i]->ReportFile, index) && QFileInfo::exists(temp))
                break;
            index = -1;
        }
    if (index < 0)
        return false;
    TRecovDescr &rec = *db.Recoveries()[index];
    // Only a VQM reading keeps its archives in one container; the partial file of
    // another module is one archive, left as it is for the recovery run.
    if (rec.ModuleType != mtVQM)
        return false;
    const QString own = ChangeFileExt(rec.ReportFile, QStringLiteral(".tmp"));
    if (!QFileInfo::exists(own))
        return false;
    // The partial container is a reading of its own, named like the entry's
    // reading with the first free suffix.
    TRecovDescr part = rec;
    ClaimReadingNames(part, &db);
    const QString target = ExtractFilePath(part.ReportFile)
        + QFileInfo(ChangeFileExt(part.ReportFile, QStringLiteral(".rpy"))).fileName();
    // Its report, naming the archives that will move as read, is on the disk
    // before a byte moves: a container that no report names is never left.
    bool reportWritten = false;
    const auto writeReport = [&](const TArchiveFlags &moved, QString &reason) {
        for (int i = 0; i < kArchiveCount; ++i) {
            const bool in = moved[size_t(i)] != 0;
            part.ReadArchive[size_t(i)] = in ? 1 : 0;
            part.ArchiveDone[size_t(i)] = in ? 1 : 0;
            if (i < part.ArchiveFiles.size())
                part.ArchiveFiles[i] = in ? QFileInfo(target).fileName() : QString();
            if (!in)
                part.ContainerBytes[size_t(i)] = 0;
        }
        part.BlocksRead = 0;
        part.BytesRead = 0;
        part.ArchiveSize = 0;
        reportWritten = WriteReadingReport(part, &reason);
        return reportWritten;
    };
    if (!CompactSessionArchiveFile(target, rec, error, writeReport)) {
        // Nothing moved: the report of the container that was not made goes.
        if (reportWritten)
            QFile::remove(part.ReportFile);
        else
            ReleaseReadingClaim(part.ReportFile);
        return false;
    }
    // The entry's own report no longer names the archives that left it.
    WriteReadingReport(rec);
    report = part.ReportFile;
    if (container)
        *container = part;
    return true;
}

} // namespace tw
