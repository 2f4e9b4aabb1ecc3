#pragma once
// The remote display and keypad of the Display tab: the unit's 160 x 128 one-bit
// picture drawn into ImageDisplay, the refresh and colour choices, and the keys.
#include "link/UnitLink.h"

#include <QColor>
#include <QImage>
#include <QSize>

namespace tw {

class TCommPage;
class TUnitRequests;

// The two colours of the display: navy and cream.
QColor DisplayNavy();
QColor DisplayCream();
// Background: navy when reversed, else cream; the dots take the other colour.
QColor DisplayBackground(bool reverse);
QColor DisplayDots(bool reverse);

// Draws the picture (the first 2560 bytes of image: 128 rows of 20 bytes, most
// significant bit leftmost, a clear bit a lit dot) into an image of `size`: one
// pixel per dot below 300 x 200, else 2 x 2 squares; the background is filled over
// 320 x 256 (clipped to the image).
QImage RenderDisplayImage(const quint8 *image, QSize size, bool reverse);

// The keys: the key code and the parameter byte of the key request.
enum : quint8 {
    kKeyEnter = 0x0D,
    kKeyEsc = 0x1B,
    kKeyDown = 0x44,
    kKeyUp = 0x55,
    kKeyLeft = 0x4C,
    kKeyRight = 0x52,
    kKeySetup = 0x12,
    kKeyDigit = 0x01,
};

class TRemoteDisplay {
public:
    TRemoteDisplay(TUnitLink &link, TUnitRequests &requests, TCommPage &page, bool &displayRefreshPending);

    // Paints ImageDisplay from DisplayImage.
    void DrawDisplay();
    // Fills ImageDisplay with the background colour.
    void ClearDisplay();
    // What ImageDisplay shows.
    const QImage &Canvas() const { return canvas_; }

    void BtnRefreshClick();
    void CBoxDisplayClick();
    void PopupMenuDisplayPopup();
    void ItemAutoRefreshClick();
    void ItemReverseColorsClick();

    void SpeedBtnEnterClick() { SendKey(kKeyEnter, 0); }
    void SpeedBtnEscClick() { SendKey(kKeyEsc, 0); }
    void SpeedBtnDownClick() { SendKey(kKeyDown, 0); }
    void SpeedBtnUpClick() { SendKey(kKeyUp, 0); }
    void SpeedBtnLeftClick() { SendKey(kKeyLeft, 0); }
    void SpeedBtnRightClick() { SendKey(kKeyRight, 0); }
    void SpeedBtnSetupClick() { SendKey(kKeySetup, 0); }
    // Sends the digit of the number key's caption as a character.
    void SpeedBtnDigitClick();
    // Item `index` of PopupMenuDigit ("Key 1" ... "Key 9", "Key 0").
    void K1Click(int index);

private:
    // SendKeyAndReadDisplay, then the picture when it came.
    void SendKey(quint8 key, quint8 parameter);
    void Show();

    TUnitLink &link_;
    TUnitRequests &requests_;
    TCommPage &page_;
    bool &displayRefreshPending_;
    QImage canvas_;
};

} // namespace tw
