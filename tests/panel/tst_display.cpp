// The remote display: the picture drawn in both colour modes and both sizes, the
// decoding of display answers into it, the refresh and colour choices, the keys.
#include "TestMain.h"

#include "PanelRig.h"
#include "panel/CommPage.h"
#include "panel/RemoteDisplay.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QToolButton>

namespace {

// Every pixel of the image in one colour.
bool allOf(const QImage &image, const QColor &colour)
{
    // Stops at the first pixel of another colour. An image with no pixels counts as all of any
    // colour, because neither loop runs.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != colour)
                return false;
    return true;
}

// Counts only exact colour matches; each match adds 1 through the bool.
int countOf(const QImage &image, const QColor &colour)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == colour;
    return n;
}

// An image with one lit dot: row 5, byte 3, bit 2 (x = 26).
QByteArray oneDot()
{
    // Starts with every bit set, which is dark, so only the one cleared bit lights. A row is 20
    // bytes (160 dots over 8), so row 5, byte 3 is index 103. 0xDF clears the third bit from the
    // top, with bits read most significant first, giving x = 3 x 8 + 2 = 26.
    QByteArray image(kDisplayImageSize, char(0xFF));
    image[5 * 20 + 3] = char(0xDF);
    // The 40 bytes past the picture are never drawn.
    image.replace(2560, 40, QByteArray(40, '\0'));
    return image;
}

// The render functions take the image as unsigned bytes.
const quint8 *bytes(const QByteArray &a) { return reinterpret_cast<const quint8 *>(a.constData()); }

} // namespace

class TestDisplay : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row gives the output size and whether the colours are reversed. The 320 x 128 row is
    // wide but not tall.
    void render_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("reverse");
        QTest::newRow("160 x 128") << QSize(160, 128) << false;
        QTest::newRow("160 x 128 reversed") << QSize(160, 128) << true;
        QTest::newRow("320 x 256") << QSize(320, 256) << false;
        QTest::newRow("320 x 256 reversed") << QSize(320, 256) << true;
        QTest::newRow("wide only: squares") << QSize(320, 128) << false;
    }
    void render()
    {
        QFETCH(QSize, size);
        QFETCH(bool, reverse);
        // Reversing swaps the two colours exactly.
        const QColor background = reverse ? QColor(0x00, 0x00, 0x80) : QColor(0xFB, 0xFC, 0xBC);
        const QColor dots = reverse ? QColor(0xFB, 0xFC, 0xBC) : QColor(0x00, 0x00, 0x80);
        QCOMPARE(DisplayBackground(reverse), background);
        QCOMPARE(DisplayDots(reverse), dots);

        const QByteArray lit(kDisplayImageSize, '\0');
        const QByteArray dark(kDisplayImageSize, char(0xFF));
        // Scale 2 applies once either side reaches the large size. 320 x 128 has width 320, not
        // under 300, so it draws at scale 2 even though its height is small.
        const bool small = size.width() < 300 && size.height() < 200;
        const int scale = small ? 1 : 2;
        QImage image = RenderDisplayImage(bytes(lit), size, reverse);
        QCOMPARE(image.size(), size);
        // All bits clear: the picture area entirely lit.
        const QSize picture = QSize(160 * scale, 128 * scale).boundedTo(size);
        QCOMPARE(countOf(image.copy(QRect(QPoint(0, 0), picture)), dots), picture.width() * picture.height());
        // With every bit set nothing lights, and any area outside the picture is background too.
        QVERIFY(allOf(RenderDisplayImage(bytes(dark), size, reverse), background));

        image = RenderDisplayImage(bytes(oneDot()), size, reverse);
        // One image bit becomes a scale x scale square: one pixel at (26, 5) at scale 1, and four
        // pixels from (52, 10) at scale 2.
        QCOMPARE(countOf(image, dots), scale * scale);
        for (int dy = 0; dy < scale; ++dy)
            for (int dx = 0; dx < scale; ++dx)
                QCOMPARE(image.pixelColor(26 * scale + dx, 5 * scale + dy), dots);
    }

    // For each layout and colour mode, the same one-dot image must draw at the layout's size, show
    // on the page exactly as on the canvas, and clear to plain background.
    void drawAndClear()
    {
        PanelRig rig;
        rig.open();
        TCommPage &p = rig.page();
        // DisplayImage must hold at least kDisplayImageSize bytes for this copy.
        std::memcpy(rig.link.DisplayImage, oneDot().constData(), kDisplayImageSize);
        for (const bool large : {false, true}) {
            p.SetLargeLayout(large);
            for (const bool reverse : {false, true}) {
                p.CBoxDisplay->setChecked(reverse); // redraws while online
                rig.panel->DrawDisplay();
                const QImage &canvas = rig.panel->Display().Canvas();
                // The large layout doubles the canvas, so the single dot covers 2 x 2 = 4 pixels.
                QCOMPARE(canvas.size(), large ? QSize(320, 256) : QSize(160, 128));
                QCOMPARE(countOf(canvas, DisplayDots(reverse)), large ? 4 : 1);
                // The pixmap is turned back into an RGB32 image so the comparison checks pixels,
                // since QImage equality also requires equal formats.
                QCOMPARE(p.ImageDisplay->pixmap().toImage().convertToFormat(QImage::Format_RGB32), canvas);
                rig.panel->ClearDisplay();
                QVERIFY(allOf(rig.panel->Display().Canvas(), DisplayBackground(reverse)));
            }
        }
    }

    // The two layouts: the display's size, the keypad on its right in both, the
    // display's buttons under it, the measures grid's sizes and font (its titles
    // too) and the calibration row.
    void layoutTable()
    {
        PanelRig rig;
        TCommPage &p = rig.page();
        // The grid is built first, so it has rows and columns whose title fonts can be checked.
        rig.panel->BuildMeasuresGrid(2);
        // The font a title is drawn with: its own when it has one, else its header's.
        const auto titleFont = [&p](Qt::Orientation o, int section) {
            const QVariant own = p.HGrid->model()->headerData(section, o, Qt::FontRole);
            const QHeaderView *h = o == Qt::Horizontal ? p.HGrid->horizontalHeader() : p.HGrid->verticalHeader();
            return own.isValid() ? own.value<QFont>() : h->font();
        };
        for (const bool large : {false, true}) {
            p.SetLargeLayout(large);
            // The panel around the display is 4 px larger than the image in each direction.
            QCOMPARE(p.PanelDisplay->size(), large ? QSize(324, 260) : QSize(164, 132));
            QCOMPARE(p.ImageDisplay->size(), large ? QSize(320, 256) : QSize(160, 128));
            const int right = p.PanelDisplay->x() + p.PanelDisplay->width();
            const int top = p.PanelDisplay->y();
            const int below = top + p.PanelDisplay->height();
            // The arrow keys form a cross to the right of the display, with columns 24 px apart.
            // Left, Up and Down, and Right sit at 12, 36 and 60 in the small layout and at 4, 28
            // and 52 in the large one.
            QCOMPARE(p.SpeedBtnUp->x() - right, large ? 28 : 36);
            QCOMPARE(p.SpeedBtnDown->x() - right, large ? 28 : 36);
            QCOMPARE(p.SpeedBtnLeft->x() - right, large ? 4 : 12);
            QCOMPARE(p.SpeedBtnRight->x() - right, large ? 52 : 60);
            for (QWidget *k : {p.SpeedBtnEnter, p.SpeedBtnEsc, p.SpeedBtnSetup, p.SpeedBtnDigit})
                QCOMPARE(k->x() - right, large ? 18 : 20);
            QCOMPARE(p.LabelDigit->x() - right, large ? 22 : 24);
            // Up starts above the display's bottom, so the keypad sits beside the display rather
            // than under it.
            QVERIFY(p.SpeedBtnUp->y() < below);
            QCOMPARE(p.BtnRefresh->y() - below, 6);
            // The boxes beside Refresh where they keep off the keypad, else under it.
            if (p.CBoxAuto->x() > p.BtnRefresh->x()) {
                QCOMPARE(p.CBoxAuto->y() - below, 4);
                QCOMPARE(p.CBoxDisplay->y() - below, 22);
                // Measured from the display's left edge, the Auto box starts 7 px past the right
                // edge of Refresh.
                QCOMPARE(p.CBoxAuto->x() - p.PanelDisplay->x(), p.BtnRefresh->width() + 7);
            } else {
                QVERIFY(p.CBoxAuto->y() > p.BtnRefresh->y() + p.BtnRefresh->height());
                QVERIFY(p.CBoxDisplay->y() >= p.CBoxAuto->y() + p.CBoxAuto->height());
            }
            QCOMPARE(p.CBoxDisplay->x(), p.CBoxAuto->x());
            // Each box shows its text whole and runs under no key nor "Digits".
            for (QCheckBox *box : {p.CBoxAuto, p.CBoxDisplay}) {
                // Each box is at least its size hint wide, so its text is not cut.
                QVERIFY(box->width() >= box->sizeHint().width());
                for (QWidget *k : std::initializer_list<QWidget *>{p.LabelDigit, p.SpeedBtnDigit, p.SpeedBtnEnter,
                                                                   p.SpeedBtnEsc, p.SpeedBtnSetup, p.SpeedBtnLeft,
                                                                   p.SpeedBtnDown, p.BtnRefresh, p.PanelDisplay})
                    QVERIFY2(!box->geometry().intersects(k->geometry()),
                             qPrintable(box->objectName() + QStringLiteral(" over ") + k->objectName()));
            }
            // The large layout enlarges each grid measure checked here: minimum width, fonts, row
            // height, header height and column and header widths.
            QCOMPARE(p.TabSheetGrid->minimumWidth(), large ? 410 : 260);
            QCOMPARE(p.HGrid->font().pointSize(), large ? 10 : 8);
            QCOMPARE(p.HGrid->horizontalHeader()->font().pointSize(), large ? 10 : 8);
            QCOMPARE(p.HGrid->verticalHeader()->defaultSectionSize(), large ? 30 : 20);
            QCOMPARE(p.HGrid->horizontalHeader()->height(), large ? 40 : 26);
            QCOMPARE(p.HGrid->horizontalHeader()->defaultSectionSize(), large ? 66 : 55);
            QCOMPARE(p.HGrid->verticalHeader()->width(), large ? 40 : 30);
            // Hidden columns are skipped. Every shown title must be bold at the layout's point
            // size, whether its font comes from the title itself or from its header.
            for (int c = 0; c < p.HGrid->columnCount(); ++c) {
                if (p.HGrid->isColumnHidden(c))
                    continue;
                QCOMPARE(titleFont(Qt::Horizontal, c).pointSize(), large ? 10 : 8);
                QVERIFY(titleFont(Qt::Horizontal, c).bold());
            }
            QCOMPARE(p.HGrid->rowCount(), 10);
            for (int r = 0; r < p.HGrid->rowCount(); ++r) {
                QCOMPARE(titleFont(Qt::Vertical, r).pointSize(), large ? 10 : 8);
                QVERIFY(titleFont(Qt::Vertical, r).bold());
            }
            // The calibration row: the send button's width and the gain labels' and edit's
            // positions in each layout.
            QCOMPARE(p.BtnCalibrSend->width(), large ? 100 : 62);
            QVERIFY(p.BtnCalibrSend->x() >= (large ? 200 : 180));
            QCOMPARE(p.lblCalibrGain->x(), large ? 100 : 92);
            QCOMPARE(p.lblCalibrGainVA->x(), large ? 148 : 138);
            QCOMPARE(p.EditCalibrGain->x(), large ? 100 : 90);
        }
    }

    // Offline, the menu item still flips the box, but the redraw only clears, so the canvas is
    // background in the new colours and the dot is not drawn. Online, the same item flips the box
    // back and draws the dot in the reversed colours.
    void reverseColorsOfflineOnlyClears()
    {
        PanelRig rig;
        TCommPage &p = rig.page();
        std::memcpy(rig.link.DisplayImage, oneDot().constData(), kDisplayImageSize);
        p.CBoxDisplay->setChecked(true);
        p.ItemReverseColors->trigger(); // inverts the box, which redraws
        QVERIFY(!p.CBoxDisplay->isChecked());
        QVERIFY(allOf(rig.panel->Display().Canvas(), DisplayBackground(false)));
        rig.open();
        p.ItemReverseColors->trigger();
        QVERIFY(p.CBoxDisplay->isChecked());
        QCOMPARE(countOf(rig.panel->Display().Canvas(), DisplayDots(true)), 1);
    }

    // The popup's check marks follow the boxes even offline, where all three items are disabled.
    // Online they are enabled, the auto item clears the Auto box and the refresh item marks a
    // refresh pending.
    void popupMenu()
    {
        PanelRig rig;
        TCommPage &p = rig.page();
        p.CBoxAuto->setChecked(true);
        p.CBoxDisplay->setChecked(false);
        rig.panel->Display().PopupMenuDisplayPopup();
        for (QAction *a : {p.ItemRefresh, p.ItemAutoRefresh, p.ItemReverseColors})
            QVERIFY(!a->isEnabled());
        QVERIFY(p.ItemAutoRefresh->isChecked());
        QVERIFY(!p.ItemReverseColors->isChecked());
        rig.open();
        rig.panel->Display().PopupMenuDisplayPopup();
        for (QAction *a : {p.ItemRefresh, p.ItemAutoRefresh, p.ItemReverseColors})
            QVERIFY(a->isEnabled());
        p.ItemAutoRefresh->trigger();
        QVERIFY(!p.CBoxAuto->isChecked());
        p.ItemRefresh->trigger();
        QVERIFY(rig.panel->DisplayRefreshPending);
    }

    // Each row gives the unit's answers in order, the dots lit afterwards and the calls the unit
    // must see. A run-length answer holds 0x2d, then 0x10, then a two-byte length low byte first,
    // then (value, count) pairs.
    void decodeAndDraw_data()
    {
        // In the first row the length is 7. The pairs ff 64, 7f 01 and ff ff use six bytes, and
        // the seventh byte, 01, is dropped. 0x7f clears one bit, so one dot lights.
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<int>("lit"); // lit dots after drawing (160 x 128)
        QTest::addColumn<QStringList>("calls");
        // Runs: 100 bytes of 0xFF, one byte 0x7F (one lit dot), 255 bytes of 0xFF.
        QTest::newRow("run-length, odd length ignores its last byte")
            << QList<QByteArray>{QByteArray::fromHex("2d100700") + QByteArray::fromHex("ff647f01ffff01")}
            << 1 << QStringList{"SendKeyAndReadDisplay 0d 00", "ReadDisplayPage 16"};
        // Runs that would pass the 2600 bytes stop at the last that fits.
        QByteArray overflow = QByteArray::fromHex("2d10");
        // Eleven pairs of (0x00, 255) make 2805 bytes. Ten runs, 2550 bytes, fit in 2600, and the
        // eleventh is dropped whole rather than cut.
        QByteArray pairs;
        for (int i = 0; i < 11; ++i)
            pairs += QByteArray::fromHex("00ff"); // 11 x 255 = 2805 bytes of lit dots
        // The length byte is 22, the byte count of the pairs, followed by a zero high byte.
        overflow += char(pairs.size()) + QByteArray(1, '\0') + pairs;
        // 160 x 128 is not this row's dot count but a marker that sends decodeAndDraw to its
        // overflow checks.
        QTest::newRow("run-length overflow") << QList<QByteArray>{overflow} << 160 * 128 - 0
                                             << QStringList{"SendKeyAndReadDisplay 0d 00", "ReadDisplayPage 16"};
        // Two halves: the first lights row 0, the second row 127.
        QByteArray first = QByteArray::fromHex("2d00") + QByteArray(1300, char(0xFF));
        // Bytes 2 to 21 of the first half are image bytes 0 to 19, the 160 dots of row 0.
        first.replace(2, 20, QByteArray(20, '\0'));
        QByteArray second = QByteArray::fromHex("2d01") + QByteArray(1300, char(0xFF));
        // The second half starts at image byte 1300, so its data index 1240 is image byte 2540,
        // the start of row 127 (127 x 20). The two lit rows give 2 x 160 = 320 dots.
        second.replace(2 + 1260 - 20, 20, QByteArray(20, '\0')); // image bytes 2540..2559: row 127
        // The first answer is half 00, so after its read of page 16 the panel also reads page 1.
        QTest::newRow("two halves") << QList<QByteArray>{first, second} << 320
                                    << QStringList{"SendKeyAndReadDisplay 0d 00", "ReadDisplayPage 16",
                                                   "ReadDisplayPage 1"};
    }
    void decodeAndDraw()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(int, lit);
        QFETCH(QStringList, calls);
        PanelRig rig;
        rig.open();
        // Normal colours and an all-dark image, so only the bytes the answers write can light
        // dots.
        rig.page().CBoxDisplay->setChecked(false);
        std::memset(rig.link.DisplayImage, 0xFF, kDisplayImageSize);
        for (const QByteArray &a : answers)
            rig.unit->DisplayAnswers.push_back(a);
        // The calls made while opening are cleared, so only the key's calls are compared.
        rig.unit->Calls.clear();
        rig.panel->Display().SpeedBtnEnterClick();
        QCOMPARE(rig.unit->Calls, calls);
        // Byte 2549, the last of the ten runs, must be lit and byte 2550 must keep its 0xFF,
        // proving the eleventh run was not partly written.
        if (lit == 160 * 128) {
            // 2550 bytes lit (ten runs), the rest as it was.
            QCOMPARE(int(rig.link.DisplayImage[2549]), 0);
            QCOMPARE(int(rig.link.DisplayImage[2550]), 0xFF);
            QCOMPARE(countOf(rig.panel->Display().Canvas(), DisplayDots(false)), 2550 * 8);
        } else {
            QCOMPARE(countOf(rig.panel->Display().Canvas(), DisplayDots(false)), lit);
        }
    }

    // Each row gives a key's object name and the call it must make, with its two key bytes in hex.
    void keys_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("call");
        QTest::newRow("Enter") << "SpeedBtnEnter" << "SendKeyAndReadDisplay 0d 00";
        QTest::newRow("Esc") << "SpeedBtnEsc" << "SendKeyAndReadDisplay 1b 00";
        QTest::newRow("Down") << "SpeedBtnDown" << "SendKeyAndReadDisplay 44 00";
        QTest::newRow("Up") << "SpeedBtnUp" << "SendKeyAndReadDisplay 55 00";
        QTest::newRow("Left") << "SpeedBtnLeft" << "SendKeyAndReadDisplay 4c 00";
        QTest::newRow("Right") << "SpeedBtnRight" << "SendKeyAndReadDisplay 52 00";
        QTest::newRow("Setup") << "SpeedBtnSetup" << "SendKeyAndReadDisplay 12 00";
        QTest::newRow("Digit 1") << "SpeedBtnDigit" << "SendKeyAndReadDisplay 01 31";
    }
    void keys()
    {
        QFETCH(QString, button);
        QFETCH(QString, call);
        PanelRig rig;
        rig.open();
        rig.unit->DisplayAnswers.push_back(QByteArray::fromHex("2d1002000000")); // whole, nothing changed
        auto *key = rig.page().findChild<QToolButton *>(button);
        QVERIFY(key);
        key->setEnabled(true); // as while online
        rig.unit->Calls.clear();
        key->click();
        // Each key sends its bytes and then reads display page 16, and nothing more.
        QCOMPARE(rig.unit->Calls, (QStringList{call, "ReadDisplayPage 16"}));
        QCOMPARE(rig.messages.count(), 0);
        // The busy flag must be released once the key and its display read are done.
        QVERIFY(rig.timerBusy == false);
    }

    // Item i sets the digit (i + 1) mod 10, so items 0 to 8 give 1 to 9 and item 9 gives 0. Both
    // the button and the item show the digit, and a click sends 01 followed by the digit's
    // character code; for example, 7 sends 01 37.
    void digitKey()
    {
        PanelRig rig;
        rig.open();
        TCommPage &p = rig.page();
        p.SpeedBtnDigit->setEnabled(true);
        for (int i = 0; i < 10; ++i) {
            p.DigitItems[i]->trigger();
            const int digit = (i + 1) % 10;
            QCOMPARE(p.SpeedBtnDigit->text(), QString::number(digit));
            QCOMPARE(p.DigitItems[i]->text(), QStringLiteral("Key %1").arg(digit));
            rig.unit->Calls.clear();
            p.SpeedBtnDigit->click();
            // arg with width 2, base 16 and '0' fill gives the two hex digits of 0x30 + digit.
            QCOMPARE(rig.unit->Calls.value(0),
                     QStringLiteral("SendKeyAndReadDisplay 01 %1").arg(0x30 + digit, 2, 16, QLatin1Char('0')));
        }
    }

    // The image is all lit, so any redraw would put dots on the cleared canvas. A failed key must
    // show the unit's error, take the link offline and leave the canvas plain background.
    void failedKeyDoesNotRedraw()
    {
        PanelRig rig;
        rig.open();
        rig.page().CBoxDisplay->setChecked(false);
        rig.panel->ClearDisplay();
        std::memset(rig.link.DisplayImage, 0, kDisplayImageSize);
        rig.unit->failOn(QStringLiteral("SendKeyAndReadDisplay 55 00"), QStringLiteral("Receive timeout."));
        rig.panel->Display().SpeedBtnUpClick();
        QCOMPARE(rig.messages.texts(), QStringList{QStringLiteral("Receive timeout.")});
        QVERIFY(!rig.link.OnLine);
        QVERIFY(allOf(rig.panel->Display().Canvas(), DisplayBackground(false)));
    }
};

TW_TEST_MAIN(TestDisplay)
#include "tst_display.moc"

using namespace tw;
