#pragma once
// Small fixtures of the engine tests: status records, unit answers and readings.
#include "model/SiteRecords.h"
#include "model/Utils.h"
#include "link/GestReadArchives.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstring>

using namespace tw;

namespace enginetest {

inline void putU32(QByteArray &b, int offset, quint32 v) { qToLittleEndian<quint32>(v, b.data() + offset); }
inline quint32 getU32(const QByteArray &b, int offset) { return qFromLittleEndian<quint32>(b.constData() + offset); }

inline QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    putU32(b, 0, v);
    return b;
}
inline QByteArray u16(quint16 v)
{
    QByteArray b(2, '\0');
    qToLittleEndian<quint16>(v, b.data());
    return b;
}

// Status offsets of an archive's size (its record count follows 4 bytes later).
inline int sizeOffset(int module, int archive)
{
    static const int pwh[] = {19, 29, 39, 49};
    static const int trs[] = {25, 42};
    static const int vqm[] = {31, 39, 47, 55, 63, 71, 79, 95, 87, 111};
    switch (module) {
    case tw::mtPWH:
        return pwh[archive];
    case tw::mtTRS:
        return trs[archive];
    case tw::mtVQM:
        return vqm[archive];
    default:
        return 25;
    }
}

inline void setArchive(QByteArray &status, int module, int archive, quint32 size, quint32 count)
{
    putU32(status, sizeOffset(module, archive), size);
    putU32(status, sizeOffset(module, archive) + 4, count);
}

// The data of a VQM archive as a unit sends it: its size, its record count, then
// the records (one byte later for the Waveforms archive).
inline QByteArray vqmArchiveData(int archive, int records, int recordSize, char fill)
{
    const int lead = archive == tw::kWaveformsArchive ? 1 : 0;
    QByteArray body(records * recordSize, fill);
    QByteArray data = QByteArray(lead, 'w') + u32(0) + u32(quint32(records)) + body;
    putU32(data, lead, quint32(data.size()));
    return data;
}

// Events records: kind, ..., code at 22.
inline QByteArray eventRecord(quint16 kind, quint16 code)
{
    QByteArray r(tw::kEventRecordSize, '\0');
    qToLittleEndian<quint16>(kind, r.data());
    qToLittleEndian<quint16>(code, r.data() + 22);
    return r;
}

inline QByteArray eventsArchive(const QList<QPair<quint16, quint16>> &events)
{
    QByteArray body;
    for (const auto &e : events)
        body += eventRecord(e.first, e.second);
    QByteArray data = u32(0) + u32(quint32(events.size())) + body;
    putU32(data, 0, quint32(data.size()));
    return data;
}

// A VQM block answer.
inline QByteArray vqmAnswer(const QByteArray &data, quint32 size, quint32 count, quint32 block, qint16 archive)
{
    return QByteArray(1, '\x09') + u16(quint16(data.size())) + u32(size) + u32(count) + data + u32(block)
        + u16(quint16(archive));
}

// A PWH, TRS or FLK block answer.
inline QByteArray blockAnswer(quint8 code, const QByteArray &data)
{
    return QByteArray(1, char(code)) + u16(quint16(data.size())) + data;
}

// Puts an answer into the descriptor as if it had been received.
inline void receive(TRArchiveDescr &d, const QByteArray &answer)
{
    std::memcpy(d.RxBlock.data(), answer.constData(), size_t(answer.size()));
    d.Request.RxLen = int(answer.size());
}

inline QByteArray readFile(const QString &name)
{
    QFile f(name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(name);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// A reading record whose report lies in `folder`, with the archive files named as
// the session engine names them.
inline TRecovDescr reading(const QString &folder, int module, const QList<int> &archives)
{
    TRecovDescr r;
    r.ReportFile = folder + QStringLiteral("/N_240101_1200.qvl");
    r.NodeName = QStringLiteral("Node");
    r.SerialNumber = QStringLiteral("SN1");
    r.ModuleType = module;
    for (int a : archives)
        r.ReadArchive[size_t(a)] = 1;
    static const char *pwh[] = {".wms", ".wal", ".hms", ".hal"};
    static const char *trs[] = {".tms", ".wms"};
    const int count = tw::ArchivePositionCount(module);
    for (int i = 0; i < (module == tw::mtVQM ? tw::kArchiveCount : count); ++i) {
        QString ext = module == tw::mtPWH ? QString::fromLatin1(pwh[i])
            : module == tw::mtTRS         ? QString::fromLatin1(trs[i])
            : module == tw::mtVQM         ? QStringLiteral(".rpy")
                                          : QStringLiteral(".fms");
        const bool named = r.ReadArchive[size_t(i)] || module == tw::mtFLK;
        r.ArchiveFiles << (named ? QStringLiteral("N_240101_1200") + ext : QString());
    }
    return r;
}

// The container a VQM reading of these archives leaves, in reading order.
inline QByteArray expectedContainer(const QList<int> &order, const QMap<int, QByteArray> &archives)
{
    QByteArray out(56, '\0');
    for (int a : order) {
        if (archives.value(a).isEmpty())
            continue;
        putU32(out, 4 * a, quint32(out.size()));
        out += archives.value(a);
    }
    return out;
}

} // namespace enginetest
