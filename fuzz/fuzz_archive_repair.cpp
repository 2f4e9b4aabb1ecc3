// libFuzzer target of "Truncate and Repair": the four archive layouts cut back to
// their whole records. The first input byte chooses the layout (0 records of one
// length, 1 transient events, 2 VQM container, 3 flicker); then the bytes read
// (i32) and, for the container, the archive index (signed byte); the rest is the
// partial file. A refused file is left as it was; a repaired one is a cut of the
// input whose header fields describe what is left.
#include "FuzzSupport.h"

#include "sessions/ArchiveRepair.h"

#include <QtEndian>

using twfuzz::require;

namespace {

quint32 u32At(const QByteArray &b, qint64 at) { return qFromLittleEndian<quint32>(b.constData() + at); }

// The bytes outside [from, from + 8) are those of the input.
bool sameOutside(const QByteArray &out, const QByteArray &in, qint64 from)
{
    for (qint64 i = 0; i < out.size(); ++i)
        if ((i < from || i >= from + 8) && out[i] != in[i])
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    twfuzz::Prepare();
    if (size < 6)
        return 0;
    const int kind = data[0] % 4;
    const qint64 bytesRead = qint32(qFromLittleEndian<quint32>(data + 1));
    const int index = qint8(data[5]);
    const QByteArray in = twfuzz::Bytes(data + 6, size - 6);
    QByteArray out = in;
    bool repaired = false;
    switch (kind) {
    case 0: repaired = tw::RepairFixedRecordBytes(out, bytesRead); break;
    case 1: repaired = tw::RepairTransientBytes(out, bytesRead); break;
    case 2: repaired = tw::RepairContainerBytes(out, bytesRead, index); break;
    default: repaired = tw::RepairFlickerBytes(out, bytesRead); break;
    }
    if (!repaired) {
        require(out == in);
        return 0;
    }
    require(out.size() > 0 && out.size() <= in.size() && bytesRead >= 0 && bytesRead <= in.size());
    switch (kind) {
    case 0: {
        const quint32 length = qFromLittleEndian<quint16>(in.constData() + 1);
        require(length > 0 && out.size() % length == 0 && out.size() <= bytesRead && out == in.left(out.size()));
        break;
    }
    case 1:
        require(out.size() > 9 && u32At(out, 1) == quint32(out.size()) && u32At(out, 5) >= 1);
        require(sameOutside(out, in, 1) && out.size() < bytesRead);
        break;
    case 2: {
        const qint64 start = in.size() - bytesRead;
        require(index >= 0 && index < 14 && start >= 56 && u32At(out, 4 * index) == quint32(start));
        const qint64 field = start + (index == 7 ? 1 : 0);
        require(u32At(out, field) == quint32(out.size() - start) && u32At(out, field + 4) >= 1);
        // Only the table entry and the archive's two fields change.
        QByteArray table = out;
        table.replace(4 * index, 4, in.mid(4 * index, 4));
        require(sameOutside(table, in, field));
        break;
    }
    default:
        require(out.size() > 9 && u32At(out, 1) == quint32(out.size()) && u32At(out, 5) >= 1);
        require(sameOutside(out, in, 1) && out.size() <= bytesRead);
        break;
    }
    return 0;
}
