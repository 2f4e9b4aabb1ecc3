/*
 * Draws the unit's screen into the one-bit image described in Display.h and keeps the keypad state
 * that shapes it. pressKey changes the cursor, inversion, setup flag and digit buffer. image reads
 * that state to draw text in the upper half and a frame with the cursor cell in the lower half,
 * unless a given image replaces the drawing. runLengthCode then packs any image into (value,
 * count) pairs within a byte limit.
 */
#include "Display.h"

#include <QHash>

namespace unitsim {
namespace {

// 5 x 7 glyphs, one byte per column, bit 0 the top row.
const QHash<QChar, std::array<quint8, 5>> &font()
{
    // drawText looks characters up here after upper-casing them, so only the characters listed
    // here are drawn; the table is built once, on the first call.
    static const QHash<QChar, std::array<quint8, 5>> glyphs{
        {QChar(' '), {0x00, 0x00, 0x00, 0x00, 0x00}}, {QChar('-'), {0x08, 0x08, 0x08, 0x08, 0x08}},
        {QChar('.'), {0x00, 0x60, 0x60, 0x00, 0x00}}, {QChar('/'), {0x20, 0x10, 0x08, 0x04, 0x02}},
        {QChar(':'), {0x00, 0x36, 0x36, 0x00, 0x00}}, {QChar('>'), {0x00, 0x41, 0x22, 0x14, 0x08}},
        {QChar('0'), {0x3E, 0x51, 0x49, 0x45, 0x3E}}, {QChar('1'), {0x00, 0x42, 0x7F, 0x40, 0x00}},
        {QChar('2'), {0x42, 0x61, 0x51, 0x49, 0x46}}, {QChar('3'), {0x21, 0x41, 0x45, 0x4B, 0x31}},
        {QChar('4'), {0x18, 0x14, 0x12, 0x7F, 0x10}}, {QChar('5'), {0x27, 0x45, 0x45, 0x45, 0x39}},
        {QChar('6'), {0x3C, 0x4A, 0x49, 0x49, 0x30}}, {QChar('7'), {0x01, 0x71, 0x09, 0x05, 0x03}},
        {QChar('8'), {0x36, 0x49, 0x49, 0x49, 0x36}}, {QChar('9'), {0x06, 0x49, 0x49, 0x29, 0x1E}},
        {QChar('A'), {0x7E, 0x11, 0x11, 0x11, 0x7E}}, {QChar('B'), {0x7F, 0x49, 0x49, 0x49, 0x36}},
        {QChar('C'), {0x3E, 0x41, 0x41, 0x41, 0x22}}, {QChar('D'), {0x7F, 0x41, 0x41, 0x22, 0x1C}},
        {QChar('E'), {0x7F, 0x49, 0x49, 0x49, 0x41}}, {QChar('F'), {0x7F, 0x09, 0x09, 0x01, 0x01}},
        {QChar('G'), {0x3E, 0x41, 0x41, 0x51, 0x32}}, {QChar('H'), {0x7F, 0x08, 0x08, 0x08, 0x7F}},
        {QChar('I'), {0x00, 0x41, 0x7F, 0x41, 0x00}}, {QChar('J'), {0x20, 0x40, 0x41, 0x3F, 0x01}},
        {QChar('K'), {0x7F, 0x08, 0x14, 0x22, 0x41}}, {QChar('L'), {0x7F, 0x40, 0x40, 0x40, 0x40}},
        {QChar('M'), {0x7F, 0x02, 0x04, 0x02, 0x7F}}, {QChar('N'), {0x7F, 0x04, 0x08, 0x10, 0x7F}},
        {QChar('O'), {0x3E, 0x41, 0x41, 0x41, 0x3E}}, {QChar('P'), {0x7F, 0x09, 0x09, 0x09, 0x06}},
        {QChar('Q'), {0x3E, 0x41, 0x51, 0x21, 0x5E}}, {QChar('R'), {0x7F, 0x09, 0x19, 0x29, 0x46}},
        {QChar('S'), {0x46, 0x49, 0x49, 0x49, 0x31}}, {QChar('T'), {0x01, 0x01, 0x7F, 0x01, 0x01}},
        {QChar('U'), {0x3F, 0x40, 0x40, 0x40, 0x3F}}, {QChar('V'), {0x1F, 0x20, 0x40, 0x20, 0x1F}},
        {QChar('W'), {0x7F, 0x20, 0x18, 0x20, 0x7F}}, {QChar('X'), {0x63, 0x14, 0x08, 0x14, 0x63}},
        {QChar('Y'), {0x03, 0x04, 0x78, 0x04, 0x03}}, {QChar('Z'), {0x61, 0x51, 0x49, 0x45, 0x43}},
    };
    return glyphs;
}

// Ignores dots outside the 160 x 128 picture. A lit dot clears its bit because a clear bit is a
// lit dot; e.g. x 13, y 2 gives byte 2 * 20 + 1 = 41 and mask 0x80 >> 5 = 0x04.
void setDot(QByteArray &img, int x, int y, bool lit)
{
    if (x < 0 || x >= kDisplayRowBytes * 8 || y < 0 || y >= kDisplayRows)
        return;
    const int index = y * kDisplayRowBytes + x / 8;
    const quint8 mask = quint8(0x80 >> (x % 8));
    if (lit)
        img[index] = char(quint8(img[index]) & ~mask);
    else
        img[index] = char(quint8(img[index]) | mask);
}

// Each character takes a 6-dot cell starting at x = 1 + 6 * i, so 26 characters end at x 155,
// inside the 160-dot row; text line n covers rows 8n to 8n + 6. A character without a glyph leaves
// its cell blank but still takes its place.
void drawText(QByteArray &img, int line, const QString &text)
{
    const auto &glyphs = font();
    const QString upper = text.toUpper();
    for (int i = 0; i < upper.size() && i < 26; ++i) {
        const auto it = glyphs.constFind(upper[i]);
        if (it == glyphs.constEnd())
            continue;
        for (int col = 0; col < 5; ++col)
            for (int row = 0; row < 7; ++row)
                if ((*it)[col] >> row & 1)
                    setDot(img, 1 + i * 6 + col, line * 8 + row, true);
    }
}

} // namespace

// Every key counts toward keyCount, known or not. Cursor moves clamp to columns 0..19 and rows
// 0..7, the cells that image draws in the lower half.
void DisplayState::pressKey(quint8 key, quint8 param)
{
    ++keyCount_;
    switch (key) {
    case 0x0D:
        lastKey_ = QStringLiteral("ENTER");
        inverted_ = !inverted_;
        break;
    case 0x1B:
        lastKey_ = QStringLiteral("ESC");
        cursorX_ = cursorY_ = 0;
        inverted_ = setupShown_ = false;
        digits_.clear();
        break;
    case 0x44:
        lastKey_ = QStringLiteral("DOWN");
        cursorY_ = qMin(cursorY_ + 1, 7);
        break;
    case 0x55:
        lastKey_ = QStringLiteral("UP");
        cursorY_ = qMax(cursorY_ - 1, 0);
        break;
    case 0x4C:
        lastKey_ = QStringLiteral("LEFT");
        cursorX_ = qMax(cursorX_ - 1, 0);
        break;
    case 0x52:
        lastKey_ = QStringLiteral("RIGHT");
        cursorX_ = qMin(cursorX_ + 1, 19);
        break;
    case 0x12:
        lastKey_ = QStringLiteral("SETUP");
        setupShown_ = !setupShown_;
        break;
    case 0x01:
        if (param >= '0' && param <= '9') {
            lastKey_ = QStringLiteral("DIGIT ") + QChar(param);
            // The buffer keeps the last 20 digits: when 20 are already held, the oldest is dropped
            // before the new one is appended.
            if (digits_.size() >= 20)
                digits_.remove(0, 1);
            digits_.append(QChar(param));
        } else {
            lastKey_ = QStringLiteral("DIGIT ?");
        }
        break;
    default:
        lastKey_ = QStringLiteral("KEY %1").arg(key);
        break;
    }
}

QByteArray DisplayState::image(const QStringList &lines) const
{
    QByteArray img;
    // A given image is cut or padded with background bytes 0xFF to the full 2600-byte area. It is
    // still inverted below when Enter has toggled inversion.
    if (!givenImage.isEmpty()) {
        img = givenImage.left(kDisplayBytes);
        if (img.size() < kDisplayBytes)
            img.append(QByteArray(kDisplayBytes - img.size(), char(0xFF)));
    } else {
        img = QByteArray(kDisplayBytes, char(0xFF));
        QStringList all = lines;
        // Only eight lines are drawn, so the setup text appears only when at most six lines are
        // passed; with six lines it lands on line index 7.
        if (setupShown_)
            all << QString() << QStringLiteral("SETUP MENU");
        for (int i = 0; i < all.size() && i < 8; ++i)
            drawText(img, i, all[i]);
        // A frame around the lower half and the cursor cell inside it.
        for (int x = 0; x < 160; ++x) {
            setDot(img, x, 64, true);
            setDot(img, x, 127, true);
        }
        for (int y = 64; y < 128; ++y) {
            setDot(img, 0, y, true);
            setDot(img, 159, y, true);
        }
        // The cursor block is 6 x 6 dots, one dot inside its 8 x 8 cell. At column 19, row 7 it
        // spans x 153..158 and y 121..126, which stays inside the frame.
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 6; ++x)
                setDot(img, 1 + cursorX_ * 8 + x, 65 + cursorY_ * 8 + y, true);
    }
    // Inversion covers only the 2560 picture bytes; the last 40 bytes of the area keep whatever
    // they held.
    if (inverted_)
        for (int i = 0; i < kDisplayRows * kDisplayRowBytes; ++i)
            img[i] = char(~quint8(img[i]));
    return img;
}

// A run stops at 255 so that its count fits in one byte: 300 equal bytes give (v, 255), (v, 45).
// The limit is checked after each pair, so work stops as soon as it is exceeded. An empty image
// also gives an empty result.
QByteArray runLengthCode(const QByteArray &image, int maxBytes)
{
    QByteArray pairs;
    int i = 0;
    while (i < image.size()) {
        const char value = image[i];
        int count = 1;
        while (i + count < image.size() && image[i + count] == value && count < 255)
            ++count;
        pairs.append(value);
        pairs.append(char(count));
        if (pairs.size() > maxBytes)
            return {};
        i += count;
    }
    return pairs;
}

} // namespace unitsim
