/*
 * Converts between Windows-1252 bytes and QString, one UTF-16 unit per byte. Bytes below 0x80 and
 * from 0xA0 to 0xFF equal their code point, and the 0x80..0x9F range goes through kHigh in both
 * directions. The field helpers bound a conversion by a NUL or a capacity. BlankControls flattens
 * control characters to blanks.
 */
#include "platform/AnsiText.h"

#include <cstring>

namespace tw {
namespace {

// Unicode code points of the bytes 0x80..0x9F in Windows-1252; the undefined ones
// (0x81, 0x8D, 0x8F, 0x90, 0x9D) keep their C1 control code point.
constexpr char16_t kHigh[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// This is the inverse of kHigh. Code points that equal their byte pass straight through, and the
// rest are found by a linear search of the 32 entries. Anything else, for example U+4E2D, becomes
// '?'.
char toByte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return static_cast<char>(c);
    for (int i = 0; i < 32; ++i)
        if (kHigh[i] == c)
            return static_cast<char>(0x80 + i);
    return '?';
}

} // namespace

QString fromAnsi(const char *data, qsizetype size)
{
    QString out;
    // The string is sized once and written through data(), so its length always equals size.
    out.resize(size);
    QChar *dst = out.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        dst[i] = (b >= 0x80 && b < 0xA0) ? QChar(kHigh[b - 0x80]) : QChar(char16_t(b));
    }
    return out;
}

QByteArray toAnsi(const QString &text)
{
    QByteArray out;
    // A character outside the Basic Multilingual Plane is two surrogate units, and each becomes
    // its own '?' byte.
    out.resize(text.size());
    for (qsizetype i = 0; i < text.size(); ++i)
        out[i] = toByte(text.at(i).unicode());
    return out;
}

QString fromAnsiField(const char *field, qsizetype capacity)
{
    // The search is bounded by capacity, so a field with no NUL is read whole: an 8-byte field
    // holding ABCDEFGH gives 8 characters.
    const void *nul = std::memchr(field, 0, static_cast<size_t>(capacity));
    const qsizetype len = nul ? static_cast<const char *>(nul) - field : capacity;
    return fromAnsi(field, len);
}

void toAnsiField(const QString &text, char *field, qsizetype capacity)
{
    if (capacity <= 0)
        return;
    // The whole field is zeroed first, so no earlier content survives past the new text.
    // capacity-1 keeps at least one NUL: a 10-byte text in an 8-byte field keeps its first 7
    // bytes.
    std::memset(field, 0, static_cast<size_t>(capacity));
    const QByteArray bytes = toAnsi(text);
    const qsizetype n = std::min(bytes.size(), capacity - 1);
    std::memcpy(field, bytes.constData(), static_cast<size_t>(n));
}

QString BlankControls(const QString &text)
{
    QString out = text;
    for (QChar &c : out) {
        // Other_Control covers C0, DEL and C1; the two separator categories add U+2028 and U+2029.
        // The length never changes, since each one becomes exactly one blank.
        const QChar::Category kind = c.category();
        if (kind == QChar::Other_Control || kind == QChar::Separator_Line || kind == QChar::Separator_Paragraph)
            c = QLatin1Char(' ');
    }
    return out;
}

} // namespace tw
