/*
 * Draws the unit's one-bit display picture from the link's DisplayImage into the Display tab's
 * ImageDisplay and turns keypad clicks into key requests. TRemoteDisplay keeps the last drawn
 * picture in canvas_, and Show puts it on the label. A key is redrawn only when
 * SendKeyAndReadDisplay succeeds, while Refresh just raises the shared pending flag for other code
 * to act on. CBoxDisplay picks the colours each time.
 */
#include "panel/RemoteDisplay.h"

#include "panel/CommPage.h"
#include "panel/UnitRequests.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QToolButton>

namespace tw {

namespace {

constexpr int kDisplayRows = 128;
constexpr int kRowBytes = 20;

} // namespace

QColor DisplayNavy() { return QColor(0x00, 0x00, 0x80); }
QColor DisplayCream() { return QColor(0xFB, 0xFC, 0xBC); }
QColor DisplayBackground(bool reverse) { return reverse ? DisplayNavy() : DisplayCream(); }
QColor DisplayDots(bool reverse) { return reverse ? DisplayCream() : DisplayNavy(); }

QImage RenderDisplayImage(const quint8 *image, QSize size, bool reverse)
{
    QImage out(size, QImage::Format_RGB32);
    const QRgb background = DisplayBackground(reverse).rgb();
    const QRgb dot = DisplayDots(reverse).rgb();
    out.fill(background); // the 320 x 256 fill, as far as the image reaches
    // Both sides must be small: 250 x 180 gives one pixel per dot, but 320 x 180 gives 2 x 2
    // squares, clipped.
    const bool small = size.width() < 300 && size.height() < 200;
    // Clips every write, so a picture larger than the image loses its right and bottom edges.
    const auto set = [&out](int x, int y, QRgb colour) {
        if (x >= 0 && y >= 0 && x < out.width() && y < out.height())
            out.setPixel(x, y, colour);
    };
    for (int r = 0; r < kDisplayRows; ++r) {
        for (int c = 0; c < kRowBytes; ++c) {
            // Reads 128 x 20 = 2560 bytes, so the caller's buffer must hold that many.
            const quint8 bits = image[r * kRowBytes + c];
            for (int b = 0; b < 8; ++b) {
                // A set bit is background. With mask 0x80 >> b, bit 7 is leftmost: byte 0x7F at c
                // = 0 lights only x = 0.
                if (bits & (0x80 >> b))
                    continue;
                if (small) {
                    set(8 * c + b, r, dot);
                } else {
                    // For example, c = 3 and b = 5 give x = 58, so the square covers x 58–59.
                    const int x = 16 * c + 2 * b;
                    const int y = 2 * r;
                    set(x, y, dot);
                    set(x + 1, y, dot);
                    set(x, y + 1, dot);
                    set(x + 1, y + 1, dot);
                }
            }
        }
    }
    return out;
}

TRemoteDisplay::TRemoteDisplay(TUnitLink &link, TUnitRequests &requests, TCommPage &page,
                               bool &displayRefreshPending)
    : link_(link), requests_(requests), page_(page), displayRefreshPending_(displayRefreshPending)
{
}

void TRemoteDisplay::Show()
{
    page_.ImageDisplay->setPixmap(QPixmap::fromImage(canvas_));
    // Paints at once rather than at the next event-loop pass.
    page_.ImageDisplay->repaint();
}

void TRemoteDisplay::DrawDisplay()
{
    canvas_ = RenderDisplayImage(link_.DisplayImage, page_.ImageDisplay->size(), page_.CBoxDisplay->isChecked());
    Show();
}

void TRemoteDisplay::ClearDisplay()
{
    canvas_ = QImage(page_.ImageDisplay->size(), QImage::Format_RGB32);
    canvas_.fill(DisplayBackground(page_.CBoxDisplay->isChecked()));
    Show();
}

void TRemoteDisplay::BtnRefreshClick() { displayRefreshPending_ = true; }

void TRemoteDisplay::CBoxDisplayClick()
{
    // Clears first, so an offline unit still shows the background in the new colours.
    ClearDisplay();
    if (link_.OnLine)
        DrawDisplay();
}

void TRemoteDisplay::PopupMenuDisplayPopup()
{
    for (QAction *item : {page_.ItemRefresh, page_.ItemAutoRefresh, page_.ItemReverseColors})
        item->setEnabled(link_.OnLine);
    page_.ItemAutoRefresh->setChecked(page_.CBoxAuto->isChecked());
    page_.ItemReverseColors->setChecked(page_.CBoxDisplay->isChecked());
}

void TRemoteDisplay::ItemAutoRefreshClick() { page_.CBoxAuto->setChecked(!page_.CBoxAuto->isChecked()); }

void TRemoteDisplay::ItemReverseColorsClick() { page_.CBoxDisplay->setChecked(!page_.CBoxDisplay->isChecked()); }

void TRemoteDisplay::SpeedBtnDigitClick()
{
    const int digit = page_.SpeedBtnDigit->text().toInt();
    // Wraps the caption's number into 0–9. A caption of -3 gives 7, and a non-number gives 0.
    SendKey(kKeyDigit, quint8('0' + (digit % 10 + 10) % 10));
}

void TRemoteDisplay::K1Click(int index)
{
    if (index < 0 || index >= 10)
        return;
    // Index 9 (Key 0) gives "0"; index 0 gives "1".
    page_.SpeedBtnDigit->setText(QString::number((index + 1) % 10));
}

void TRemoteDisplay::SendKey(quint8 key, quint8 parameter)
{
    if (requests_.SendKeyAndReadDisplay(key, parameter))
        DrawDisplay();
}

} // namespace tw
