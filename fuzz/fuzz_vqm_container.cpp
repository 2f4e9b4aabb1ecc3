// libFuzzer target of the VQM container (".rpy") and the checks made before its
// bytes are trusted. The first input byte chooses the step:
//   0  the events filter over the container's Events archive;
//   1  the compaction of a session reading's temporary container;
//   2  the compaction of a finished container: 14 start offsets and 14 archive
//      lengths (u32 each) precede the file;
//   3  the resume of a reading into the container: the archive (byte), its byte
//      count and record count, the bytes of each archive the record counts (u32
//      each) precede the file;
//   4  a whole reading from the unit's answers: options (byte: bit 0 the unit
//      echoes block and archive, bit 1 it takes a block size, bit 2 events-first
//      reading), the selected archives (u16), the status record (120 bytes), then
//      the block answers, each after its length (u16); the length 0xFFFF drops the
//      line, and the reading resumes from what its record holds.
// A refused file is left as it was; moved archives keep every byte; a resumed
// container is cut to what its record counts and its header stays inside it; a
// reading that ends leaves a container that passes the compaction's checks.
#include "FuzzSupport.h"

#include "link/ArchiveFiles.h"
#include "link/GestReadArchives.h"
#include "model/MainSite.h"
#include "model/SiteRecords.h"
#include "model/Utils.h"

#include <QFile>
#include <QtEndian>

#include <array>
#include <limits>
#include <memory>

using namespace tw;
using twfuzz::require;

namespace {

struct Input {
    const uint8_t *data;
    size_t size;

    quint32 u32()
    {
        quint32 v = 0;
        if (size >= 4) {
            v = qFromLittleEndian<quint32>(data);
            data += 4;
            size -= 4;
        } else {
            size = 0;
        }
        return v;
    }
    quint16 u16()
    {
        const quint8 low = u8();
        return quint16(low | u8() << 8);
    }
    QByteArray take(size_t count)
    {
        count = std::min(count, size);
        const QByteArray out = twfuzz::Bytes(data, count);
        data += count;
        size -= count;
        return out;
    }
    quint8 u8()
    {
        if (size == 0)
            return 0;
        --size;
        return *data++;
    }
    QByteArray rest() const { return twfuzz::Bytes(data, size); }
};

quint32 headerAt(const QByteArray &file, int archive)
{
    return qFromLittleEndian<quint32>(file.constData() + 4 * archive);
}

qint64 sizeFieldOffset(int archive) { return archive == kWaveformsArchive ? 1 : 0; }

void eventsMask(const QString &folder, Input in)
{
    const QString file = folder + QStringLiteral("events.tmp");
    require(twfuzz::WriteFile(file, in.rest()));
    const quint32 mask = EventsArchiveMask(file);
    require(mask == 0xFFFFFFFFu || (mask & ~kAllFilteredArchives) == 0);
}

void compactSession(const QString &folder, Input in)
{
    const QString tmp = folder + QStringLiteral("S.tmp");
    const QString target = folder + QStringLiteral("S_1.rpy");
    QFile::remove(target);
    const QByteArray file = in.rest();
    require(twfuzz::WriteFile(tmp, file));
    TRecovDescr record;
    record.ModuleType = mtVQM;
    record.ReportFile = folder + QStringLiteral("S.qvl");
    record.ReadArchive.fill(1);
    const TRecovDescr before = record;

    QString error;
    if (!CompactSessionArchiveFile(folder + QStringLiteral("S_1.tmp"), record, &error)) {
        require(!error.isEmpty() && twfuzz::ReadFile(tmp) == file && !QFile::exists(target));
        require(record.ArchiveDone == before.ArchiveDone && record.ReadArchive == before.ReadArchive);
        return;
    }
    const QByteArray out = twfuzz::ReadFile(target);
    require(out.size() >= kContainerHeaderSize);
    qint64 moved = kContainerHeaderSize;
    for (int i = 0; i < kArchiveCount; ++i) {
        const quint32 from = headerAt(file, i);
        const quint32 to = headerAt(out, i);
        require((from == 0) == (to == 0));
        require(record.ArchiveDone[size_t(i)] == (from != 0 ? 1 : 0));
        if (from == 0)
            continue;
        const qint64 length = qFromLittleEndian<quint32>(file.constData() + from + sizeFieldOffset(i));
        require(to + length <= out.size() && out.mid(to, length) == file.mid(from, length));
        moved += length;
    }
    require(out.size() == moved);
    const QByteArray rest = twfuzz::ReadFile(tmp);
    require(rest.size() >= kContainerHeaderSize && rest.left(kContainerHeaderSize) == QByteArray(56, '\0'));
    require(file.endsWith(rest.mid(kContainerHeaderSize)));
}

void compactFinished(const QString &folder, Input in)
{
    TRecovDescr record;
    record.ModuleType = mtVQM;
    TRArchiveDescr d;
    d.Reading = &record;
    for (quint32 &start : d.ContainerHeader)
        start = in.u32();
    for (qint32 &bytes : record.ContainerBytes)
        bytes = qint32(in.u32());
    const QString rpy = folder + QStringLiteral("F.rpy");
    const QByteArray file = in.rest();
    require(twfuzz::WriteFile(rpy, file));

    QString error;
    if (!CompactArchiveFile(folder + QStringLiteral("F.tmp"), d, &error)) {
        require(!error.isEmpty() && twfuzz::ReadFile(rpy) == file);
        return;
    }
    const QByteArray out = twfuzz::ReadFile(rpy);
    require(out.size() >= kContainerHeaderSize);
    qint64 moved = kContainerHeaderSize;
    for (int i = 0; i < kArchiveCount; ++i) {
        const qint64 length = quint32(record.ContainerBytes[size_t(i)]);
        const quint32 to = headerAt(out, i);
        if (length == 0) {
            require(to == 0);
            continue;
        }
        require(to + length <= out.size() && out.mid(to, length) == file.mid(d.ContainerHeader[size_t(i)], length));
        moved += length;
    }
    require(out.size() == moved);
}

void resume(const QString &folder, Input in)
{
    TRecovDescr record;
    record.ModuleType = mtVQM;
    record.ReportFile = folder + QStringLiteral("R.qvl");
    TRArchiveDescr d;
    d.Reading = &record;
    d.Resume = 1;
    d.TempFileName = folder + QStringLiteral("R.tmp");
    d.CurrentArchive = in.u8() % kArchiveCount;
    const size_t cur = size_t(d.CurrentArchive);
    // The counts of a record as a load leaves them: never negative.
    record.BytesRead = qint32(in.u32() & 0x7FFFFFFF);
    d.RecordCounts[cur] = in.u32();
    d.ArchiveSizes[cur] = in.u32();
    const quint16 selected = quint16(in.u8() | in.u8() << 8);
    for (int i = 0; i < kArchiveCount; ++i) {
        record.ReadArchive[size_t(i)] = (selected >> i) & 1;
        record.ContainerBytes[size_t(i)] = qint32(in.u32() & 0x7FFFFFFF);
    }
    require(twfuzz::WriteFile(d.TempFileName, in.rest()));

    if (!PrepareVqmContainer(d))
        return;
    OpenArchiveFile(d);
    if (d.FileFailed)
        return;
    require(d.ArchiveStream && d.ArchiveStream->isOpen());
    const qint64 size = d.ArchiveStream->size();
    require(size >= kContainerHeaderSize);
    require(record.BytesRead >= 0 && qint64(kContainerHeaderSize) + record.BytesRead <= size);
    require(d.ContainerHeader[cur] == 0 || (d.ContainerHeader[cur] >= kContainerHeaderSize && d.ContainerHeader[cur] <= size));
    WriteContainerHeader(d);
    require(d.ArchiveStream->size() == size);
    d.ArchiveStream.reset();
}

// One block answer into the reading, as the engine's read step takes it; true when
// the archive is complete. The data of a block the reading takes are added to the
// archive's part of `taken`, and those of a block it takes off again removed.
bool takeBlock(TRArchiveDescr &d, const QByteArray &answer, std::array<QByteArray, kArchiveCount> &taken)
{
    const size_t cur = size_t(d.CurrentArchive);
    d.RxBlock = answer.left(d.BlockAnswerMax);
    d.RxBlock.resize(kBlockBufferSize, '\0');
    d.Request.RxLen = int(std::min<qsizetype>(answer.size(), d.BlockAnswerMax));
    const qint32 before = d.Reading->ContainerBytes[cur];
    int badBlocks = 0;
    const bool complete = ProcessBlock(d, badBlocks);
    require(!d.FileFailed);
    const qint32 length = d.Reading->ContainerBytes[cur] - before;
    // A block set aside as a repeat takes the block filed last off the container's
    // end again: it is asked for anew.
    require(-qint64(length) <= taken[cur].size());
    if (length < 0)
        taken[cur].chop(-length);
    else if (length > 0)
        taken[cur] += d.RxBlock.mid(11, length);
    return complete;
}

// The record as the recovery file keeps it for the next attempt.
TRecovDescr throughRecoveryFile(const QString &folder, const TRecovDescr &record)
{
    TSiteDatabase db(folder, 1);
    require(db.ParseSiteRecord(TSiteDatabase::FormatRecoveryRecord(record), TSiteFile::Recovery)
                == TSiteDatabase::RecordStored
            && db.RecoveryCount() == 1);
    const TRecovDescr loaded = *db.Recoveries()[0];
    require(loaded.ReportFile == record.ReportFile && loaded.ModuleType == record.ModuleType
            && loaded.BytesRead == record.BytesRead && loaded.BlocksRead == record.BlocksRead
            && loaded.ReadArchive == record.ReadArchive && loaded.ArchiveDone == record.ArchiveDone
            && loaded.ReadIfEvents == record.ReadIfEvents && loaded.SmartMode == record.SmartMode
            && loaded.ContainerBytes == record.ContainerBytes);
    return loaded;
}

void reading(const QString &folder, Input in)
{
    TRecovDescr record;
    record.ModuleType = mtVQM;
    record.ReportFile = folder + QStringLiteral("V.qvl");
    const QString finalName = folder + QStringLiteral("V.rpy");
    QFile::remove(finalName);
    QFile::remove(folder + QStringLiteral("V.tmp"));
    const quint8 options = in.u8();
    const quint16 selected = in.u16();
    for (int i = 0; i < kArchiveCount; ++i) {
        record.ReadArchive[size_t(i)] = (selected >> i) & 1;
        record.ReadIfEvents[size_t(i)] = (selected >> i) & 1;
    }
    record.SmartMode = (options >> 2) & 1;
    const QByteArray status = in.take(kStatusSize);

    // The sizes of the status may add up to more than any disk: the reading is
    // what is tried here, not the free-space check.
    setFreeDiskSpaceOverride(std::numeric_limits<qint64>::max());
    auto start = [&](bool resume) {
        auto d = std::make_unique<TRArchiveDescr>();
        d->Settings.FeatureBits = ~quint64(0) & ~quint64(options & 1) & ~(quint64((options >> 1) & 1) << 9);
        d->Resume = resume;
        const bool ready = InitArchiveTransfer(*d, record, status);
        require(ready && !d->FileFailed);
        return d;
    };
    // The steps of the engine's reading, with the unit's answers from the input.
    std::array<QByteArray, kArchiveCount> taken;
    std::unique_ptr<TRArchiveDescr> d = start(false);
    for (;;) {
        const int cur = d->CurrentArchive;
        if (cur < d->ArchiveCount && d->ArchiveSkipped[size_t(cur)]) {
            record.ArchiveDone[size_t(cur)] = 1;
        } else if (cur < d->ArchiveCount && OpenArchiveFile(*d)) {
            BuildBlockRequest(*d);
            bool complete = false;
            while (!complete) {
                if (in.size < 2)
                    return; // the unit falls silent: the reading stays unfinished
                const quint16 length = in.u16();
                if (length == 0xFFFF)
                    break;
                complete = takeBlock(*d, in.take(length), taken);
            }
            if (!complete) {
                // The line dropped: the file is closed as it stands, and the
                // reading starts again from its record in the recovery file.
                d->ArchiveStream.reset();
                d.reset();
                record = throughRecoveryFile(folder, record);
                d = start(true);
                continue;
            }
        }
        require(!d->FileFailed);
        if (NextArchive(*d))
            break;
        require(!d->FileFailed);
    }

    // The container has its final name; the compaction finds it sound and keeps
    // every archive the reading took, byte for byte but for the size and record
    // count that the last block reported.
    require(QFile::exists(finalName));
    QString error;
    require(CompactArchiveFile(record.ReportFile, *d, &error));
    const QByteArray out = twfuzz::ReadFile(finalName);
    qint64 counted = kContainerHeaderSize;
    for (int i = 0; i < kArchiveCount; ++i) {
        const qint64 bytes = quint32(record.ContainerBytes[size_t(i)]);
        require(bytes == taken[size_t(i)].size());
        if (bytes == 0)
            continue;
        QByteArray archive = out.mid(headerAt(out, i), bytes);
        QByteArray expected = taken[size_t(i)];
        const qint64 fields = sizeFieldOffset(i);
        if (fields + 8 <= bytes) {
            archive.remove(fields, 8);
            expected.remove(fields, 8);
        }
        require(archive == expected);
        counted += bytes;
    }
    require(out.size() == counted);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = twfuzz::Prepare();
    if (size < 1)
        return 0;
    const Input in{data + 1, size - 1};
    switch (data[0] % 5) {
    case 0: eventsMask(folder, in); break;
    case 1: compactSession(folder, in); break;
    case 2: compactFinished(folder, in); break;
    case 3: resume(folder, in); break;
    default: reading(folder, in); break;
    }
    return 0;
}
