/*
 * Reads and writes 16- and 32-bit values, floats and fixed-width text at byte offsets in a
 * QByteArray, lowest byte first.
 */
#pragma once
// Little-endian field access on byte arrays.
#include <QByteArray>
#include <cstring>

namespace unitsim {

inline void put16(QByteArray &b, int at, quint16 v)
{
    b[at] = char(v & 0xFF);
    b[at + 1] = char(v >> 8);
}

inline void put32(QByteArray &b, int at, quint32 v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = char((v >> (8 * i)) & 0xFF);
}

inline void putFloat(QByteArray &b, int at, float f)
{
    quint32 v = 0;
    // Copies the float's bit pattern unchanged, so put32 writes its raw bits.
    std::memcpy(&v, &f, 4);
    put32(b, at, v);
}

inline void putText(QByteArray &b, int at, const QByteArray &text, int width)
{
    // Zero-pads up to width and cuts longer text: "AB" at width 4 gives A, B, 0, 0.
    for (int i = 0; i < width; ++i)
        b[at + i] = i < text.size() ? text[i] : char(0);
}

inline quint16 get16(const QByteArray &b, int at)
{
    return quint16(quint8(b[at]) | (quint8(b[at + 1]) << 8));
}

inline quint32 get32(const QByteArray &b, int at)
{
    quint32 v = 0;
    // Shifts the bytes in from the highest down: bytes 01 02 00 00 give 0x0201.
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | quint8(b[at + i]);
    return v;
}

inline float getFloat(const QByteArray &b, int at)
{
    const quint32 v = get32(b, at);
    float f = 0;
    std::memcpy(&f, &v, 4);
    return f;
}

} // namespace unitsim
