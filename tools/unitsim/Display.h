#pragma once
// The unit's 160 x 128 one-bit display and its keypad.
//
// Image: rows of 20 bytes, the most significant bit the leftmost dot; a clear bit
// is a lit dot, a set bit background. The image area is 2600 bytes; the picture
// is the first 128 rows (2560 bytes).
#include <QByteArray>
#include <QStringList>

namespace unitsim {

constexpr int kDisplayBytes = 2600;
constexpr int kDisplayRowBytes = 20;
constexpr int kDisplayRows = 128;

class DisplayState {
public:
    // A fixed picture instead of the drawn one (empty = draw the unit's screen).
    QByteArray givenImage;
    bool runLength = true; // the unit knows the run-length coded whole image

    // Key codes: 0x0D Enter, 0x1B Esc, 0x44 D, 0x55 U, 0x4C L, 0x52 R, 0x12 Setup,
    // 0x01 digit (parameter: the digit as a character).
    void pressKey(quint8 key, quint8 param);

    // The picture with the given text lines (at most 16 lines of 26 characters).
    QByteArray image(const QStringList &lines) const;

    QString lastKeyName() const { return lastKey_; }
    int keyCount() const { return keyCount_; }
    QString digits() const { return digits_; }

private:
    int cursorX_ = 0; // in cells of 8 x 8 dots, in the lower half of the screen
    int cursorY_ = 0;
    bool inverted_ = false;
    bool setupShown_ = false;
    int keyCount_ = 0;
    QString lastKey_;
    QString digits_;
};

// Run-length pairs (value, count) of an image; empty when the pairs would not fit
// in `maxBytes`.
QByteArray runLengthCode(const QByteArray &image, int maxBytes);

} // namespace unitsim
