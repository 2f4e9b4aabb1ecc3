/*
 * Provides the shared setup-record helpers: mapping a module type to its header text, testing and
 * writing a record's header field, the two checksum sums, and conversion between two- and
 * four-digit years. The functions keep no state and share only the SetupFileHeaders table.
 */
#include "setups/SetupCommon.h"

#include "model/Utils.h"

#include <algorithm>
#include <cstring>

namespace tw {

// The table is ordered PWH, TRS, FLK, VQM, which is why VQM maps to 3 and FLK to 2.
int SetupHeaderIndex(int moduleType)
{
    switch (moduleType) {
    case mtPWH:
        return 0;
    case mtTRS:
        return 1;
    case mtVQM:
        return 3;
    case mtFLK:
        return 2;
    default:
        return -1;
    }
}

std::string_view SetupFileHeader(int moduleType)
{
    const int index = SetupHeaderIndex(moduleType);
    return index < 0 ? std::string_view() : SetupFileHeaders[static_cast<std::size_t>(index)];
}

bool HasSetupHeader(const Byte *data, std::size_t size, int moduleType)
{
    const std::string_view header = SetupFileHeader(moduleType);
    if (header.empty())
        return false;
    // The search for a NUL stops at size, so a buffer without one is rejected without reading past
    // it.
    const void *nul = std::memchr(data, 0, size);
    if (!nul)
        return false;
    const auto length = static_cast<std::size_t>(static_cast<const Byte *>(nul) - data);
    return length == header.size() && std::memcmp(data, header.data(), length) == 0;
}

void StoreSetupHeader(Byte *record, std::size_t fieldWidth, int moduleType)
{
    const std::string_view header = SetupFileHeader(moduleType);
    Q_ASSERT(header.size() < fieldWidth);
    std::memset(record, 0, fieldWidth);
    // Copying at most fieldWidth - 1 bytes always leaves the field's last byte NUL.
    std::memcpy(record, header.data(), std::min(header.size(), fieldWidth - 1));
}

quint8 SetupChecksum(const Byte *data, std::size_t size)
{
    // The 16-bit sum may wrap, but only the low 8 bits are returned. Example: bytes 200 and 100
    // give 28 + 300 = 328, and 328 & 0xFF = 72.
    quint16 sum = 28;
    for (std::size_t i = 0; i < size; ++i)
        sum = static_cast<quint16>(sum + data[i]);
    return static_cast<quint8>(sum & 0xFF);
}

qint32 RecordChecksum(const Byte *data, std::size_t size)
{
    qint32 sum = 28;
    // Each byte counts as signed, so 0xFF adds -1. Example: bytes 0xFF and 0x01 give 28 - 1 + 1 =
    // 28.
    for (std::size_t i = 0; i < size; ++i)
        sum += static_cast<qint8>(data[i]);
    return sum;
}

quint16 FourDigitYear(quint16 stored)
{
    // Worked example: 94 gives 2094, 95 gives 1995, and 2024 is kept.
    if (stored < 95)
        return static_cast<quint16>(2000 + stored);
    if (stored < 100)
        return static_cast<quint16>(1900 + stored);
    return stored;
}

quint16 TwoDigitYear(quint16 year)
{
    // Worked example: 2024 is stored as 24, while 0xFFFF is kept as it is.
    return year <= 9999 ? static_cast<quint16>(year % 100) : year;
}

} // namespace tw
