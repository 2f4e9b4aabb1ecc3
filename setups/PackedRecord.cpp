/*
 * Bridges the byte fields of packed records to the ANSI text helpers, converting Byte pointers to
 * char pointers and widths to qsizetype.
 */
#include "setups/PackedRecord.h"

#include "platform/AnsiText.h"

namespace tw {

QString TextFromField(const Byte *field, std::size_t width)
{
    return fromAnsiField(reinterpret_cast<const char *>(field), static_cast<qsizetype>(width));
}

void TextToField(const QString &text, Byte *field, std::size_t width)
{
    toAnsiField(text, reinterpret_cast<char *>(field), static_cast<qsizetype>(width));
}

void TextToFullField(const QString &text, Byte *field, std::size_t width)
{
    // Zeroing first leaves NUL padding after short text. Text of the field's width or longer fills
    // the field with no terminator, and any extra bytes are dropped.
    std::memset(field, 0, width);
    const QByteArray bytes = toAnsi(text);
    const auto n = std::min<std::size_t>(width, static_cast<std::size_t>(bytes.size()));
    std::memcpy(field, bytes.constData(), n);
}

} // namespace tw
