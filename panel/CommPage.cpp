/*
 * Builds the communication page's widgets and gives each one an object name and its starting text
 * and state. The constructor calls the Build* helpers, which lay out the identity rows, the family
 * pictures, the measures grid with its calibration group, the unit's display and keypad, the
 * archive pages and the parameter strip, and store their widgets in members. Once they exist,
 * SetLargeLayout switches the page between a small and a large size: it sets the display size
 * first, then places the keypad and the calibration row by hand, then sizes the grid. TSteadyLabel
 * keeps the unit's texts from moving anything when they change, and the event filter turns a left
 * click on an archive caption into ArchiveLabelClicked.
 */
#include "panel/CommPage.h"
#include "platform/ElidedLabel.h"

#include <algorithm>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QHelpEvent>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

namespace {

// Sets the object name and hands back the same pointer, so that a widget can be created, named and
// stored in one expression; every widget on the page is named this way.
template <typename W>
W *named(W *widget, const QString &name)
{
    widget->setObjectName(name);
    return widget;
}

// A plain QLabel with a parent, object name and starting text.
QLabel *label(QWidget *parent, const QString &name, const QString &text)
{
    return named(new QLabel(text, parent), name);
}

// A label for the unit's texts whose size never follows its text, so that a
// text arriving or changing width moves nothing on the page: it asks for the width
// of a model text (and at least that of a shorter one); a text longer than the
// room it gets is cut with "..." and shown whole in its tooltip.
class TSteadyLabel : public QLabel {
public:
    // An empty shortModel falls back to model, so the minimum size hint then equals the size hint
    // and the label never gets narrower than its model. Plain text makes what is painted and
    // measured the literal string, with no rich-text markup.
    TSteadyLabel(QWidget *parent, const QString &model, const QString &shortModel)
        : QLabel(parent), model_(model), shortModel_(shortModel.isEmpty() ? model : shortModel)
    {
        setTextFormat(Qt::PlainText);
    }
    // The hint comes from the model text and not from the current text, so the layout's answer
    // does not change when a new text arrives.
    QSize sizeHint() const override { return sizeFor(model_); }
    // The layout may shrink the label down to the short model's width; any text wider than what it
    // gets is then drawn cut by paintEvent.
    QSize minimumSizeHint() const override { return sizeFor(shortModel_); }
    // True when ElidedText at the current text width gives back something other than the full
    // text, that is, when the painted text is cut.
    bool Elided() const { return ElidedText(font(), text(), textRect().width()) != text(); }

protected:
    // Replaces QLabel's own painting. It draws the text as ElidedText shortens it for textRect's
    // width, using the label's alignment, palette, enabled state and foreground role, so a long
    // text never pushes past the room the layout gave it.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        const QRect r = textRect();
        const QString shown = ElidedText(font(), text(), r.width());
        style()->drawItemText(&p, r, int(alignment()), palette(), isEnabled(), shown, foregroundRole());
    }
    // Only a tooltip event with no tooltip set on the label is handled here; any other event, or
    // an explicit tooltip, goes to QLabel. Returning true marks the tooltip as handled, so no
    // other tooltip handling runs for it.
    bool event(QEvent *e) override
    {
        if (e->type() != QEvent::ToolTip || !toolTip().isEmpty())
            return QLabel::event(e);
        // The whole text shows in a tooltip only while the painted text is cut; otherwise any
        // tooltip still showing is closed.
        if (Elided())
            QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }

private:
    // The width is the model's TextRoom plus the margin on both sides and the left and right
    // contents margins; the height is one font line plus the same vertical margins. For example,
    // with a TextRoom of 40 and all margins 0 the hint is 40 wide.
    QSize sizeFor(const QString &model) const
    {
        const QMargins m = contentsMargins();
        return {TextRoom(font(), model) + 2 * margin() + m.left() + m.right(),
                fontMetrics().height() + 2 * margin() + m.top() + m.bottom()};
    }
    // The contents rectangle inset by margin() on all sides. Both painting and Elided use it, so
    // the tooltip appears exactly when the painted text is cut.
    QRect textRect() const { return contentsRect().adjusted(margin(), margin(), -margin(), -margin()); }
    QString model_, shortModel_;
};

// Creates the steady label and only then sets its text; the size it asks for comes from model and
// shortModel, whatever the text is.
QLabel *steadyLabel(QWidget *parent, const QString &name, const QString &text, const QString &model,
                    const QString &shortModel = QString())
{
    auto *l = named(new TSteadyLabel(parent, model, shortModel), name);
    l->setText(text);
    return l;
}

// A named QPushButton with its caption.
QPushButton *button(QWidget *parent, const QString &name, const QString &text)
{
    return named(new QPushButton(text, parent), name);
}

// A small drawing of a unit: a case with a screen, grey or in colour.
QPixmap unitPicture(const QColor &body, bool wide)
{
    // Wide pictures are 72 by 48 and narrow ones 48 by 56.
    const QSize size = wide ? QSize(72, 48) : QSize(48, 56);
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(body.darker(160), 2));
    p.setBrush(body);
    // The case: a rounded rectangle inset by 2 px, drawn with a 2 px outline darker than the body.
    p.drawRoundedRect(QRectF(2, 2, size.width() - 4, size.height() - 4), 6, 6);
    p.setBrush(QColor(0x00, 0x00, 0x80));
    // The screen is inset by 8 px, and its height is half the picture's height minus 6. For a wide
    // picture that is a 56 by 18 rectangle at (8, 8).
    p.drawRect(QRectF(8, 8, size.width() - 16, size.height() / 2.0 - 6));
    return pixmap;
}

// colour picks the blue body and false picks the grey one; wide picks the 72 by 48 shape.
QLabel *picture(QWidget *parent, const QString &name, bool colour, bool wide)
{
    auto *l = named(new QLabel(parent), name);
    l->setPixmap(unitPicture(colour ? QColor(0x3C, 0x8C, 0xD2) : QColor(0xA0, 0xA0, 0xA0), wide));
    return l;
}

// The keypad: the arrows square, the named keys wider.
constexpr int kArrowKey = 24;
// Esc, Setup, Enter and the digit key get this width after key() has made them square.
constexpr int kTextKeyWidth = 56;

// Every key starts as a kArrowKey square with its caption and tooltip; BuildDisplayTab widens the
// keys that carry words.
QToolButton *key(QWidget *parent, const QString &name, const QString &text, const QString &hint)
{
    auto *b = named(new QToolButton(parent), name);
    b->setText(text);
    b->setToolTip(hint);
    b->setFixedSize(kArrowKey, kArrowKey);
    return b;
}

// n is the row's number, counted from 1. It selects the slot in TArchivePageWidgets::Rows and goes
// into the object names, while the row's place in its list decides the line it is shown on.
// indented gives the caption a 16 px indent.
struct RowSpec {
    int n;
    const char *caption;
    bool indented;
};

} // namespace

// The top grid has row 0 for the identity and the family pictures, row 1 for the tabs beside a
// side column (archives, then GSM and GPS), and row 2 for the parameter strip across both columns.
// Column 0 and row 1 take the extra room.
TCommPage::TCommPage(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("CommPage"));
    auto *top = new QGridLayout(this);
    top->addWidget(BuildIdentity(), 0, 0);
    top->addWidget(BuildModelPanel(), 0, 1);

    PageControl = named(new QTabWidget(this), QStringLiteral("PageControl"));
    // Tab 0 holds the measures grid with the calibration group, and tab 1 the unit's display and
    // keypad.
    PageControl->addTab(BuildGridTab(), QStringLiteral("Measures"));
    PageControl->addTab(BuildDisplayTab(), QStringLiteral("Display"));
    top->addWidget(PageControl, 1, 0);

    auto *side = new QVBoxLayout;
    side->addWidget(BuildArchivePanel());
    GroupGSM = named(new QGroupBox(QStringLiteral("GSM Signal Quality"), this), QStringLiteral("GroupGSM"));
    GroupGPS = named(new QGroupBox(QStringLiteral("GPS Info"), this), QStringLiteral("GroupGPS"));
    auto *gsm = new QGridLayout(GroupGSM);
    PrgBarGSM = named(new QProgressBar(GroupGSM), QStringLiteral("PrgBarGSM"));
    // The bar's range is 0 to 31 and it starts at 0 without its own text; the percentage has a
    // label of its own.
    PrgBarGSM->setRange(0, 31);
    PrgBarGSM->setValue(0);
    PrgBarGSM->setTextVisible(false);
    // The unit's texts sit in labels of a steady size: the column never moves.
    panelGSMmsg = steadyLabel(GroupGSM, QStringLiteral("panelGSMmsg"), QString(),
                              QStringLiteral("Signal quality not detectable."), QStringLiteral("Overflow error."));
    // The message is centred over the bar and stays hidden until there is one to show.
    panelGSMmsg->setAlignment(Qt::AlignCenter);
    panelGSMmsg->hide();
    lblGSMPercQuality =
        steadyLabel(GroupGSM, QStringLiteral("lblGSMPercQuality"), QStringLiteral("0%"), QStringLiteral("100%"));
    // Their room is kept while they are hidden: showing one moves nothing.
    for (QWidget *w : std::initializer_list<QWidget *>{lblGSMPercQuality, PrgBarGSM, panelGSMmsg}) {
        // Retaining the size while hidden keeps each widget's cell in the grid, so hiding or
        // showing the bar, message or percentage does not reflow the group.
        QSizePolicy keep = w->sizePolicy();
        keep.setRetainSizeWhenHidden(true);
        w->setSizePolicy(keep);
    }
    // The percentage starts hidden, next to an empty bar.
    lblGSMPercQuality->hide();
    panelGSMLow = label(GroupGSM, QStringLiteral("panelGSMLow"), QStringLiteral("Low"));
    panelGSMEnough = label(GroupGSM, QStringLiteral("panelGSMEnough"), QStringLiteral("Enough"));
    panelGSMGood = label(GroupGSM, QStringLiteral("panelGSMGood"), QStringLiteral("Good"));
    // The bar and the message take the same three columns of row 0; the percentage sits in column
    // 3 and the three quality words sit under the bar.
    gsm->addWidget(PrgBarGSM, 0, 0, 1, 3);
    gsm->addWidget(panelGSMmsg, 0, 0, 1, 3); // lies over the bar
    gsm->addWidget(lblGSMPercQuality, 0, 3);
    gsm->addWidget(panelGSMLow, 1, 0);
    gsm->addWidget(panelGSMEnough, 1, 1);
    gsm->addWidget(panelGSMGood, 1, 2);
    BtnGSMTrend = button(GroupGSM, QStringLiteral("BtnGSMTrend"), QStringLiteral("GSM profile"));
    // The trend button spans all four columns under the quality words.
    gsm->addWidget(BtnGSMTrend, 2, 0, 1, 4);
    auto *gps = new QVBoxLayout(GroupGPS);
    // Whole where the window leaves room for a position; in a narrow one cut.
    const QString gpsModel = QStringLiteral(" Position: 000\u00B000'00.0N - 000\u00B000'00.0E");
    // The short model is the least room a GPS line asks for; a longer position is then cut and
    // shown whole in its tooltip.
    const QString gpsShort = QStringLiteral(" Quality: No GPS (00 Sat.)");
    // All three GPS lines share the same models, so they ask for the same width and stay aligned.
    StaticTextGPSEnabled =
        steadyLabel(GroupGPS, QStringLiteral("StaticTextGPSEnabled"), QString(), gpsModel, gpsShort);
    StaticTextGPSQuality =
        steadyLabel(GroupGPS, QStringLiteral("StaticTextGPSQuality"), QString(), gpsModel, gpsShort);
    StaticTextGPSPos = steadyLabel(GroupGPS, QStringLiteral("StaticTextGPSPos"), QString(), gpsModel, gpsShort);
    for (QLabel *l : {StaticTextGPSEnabled, StaticTextGPSQuality, StaticTextGPSPos})
        gps->addWidget(l);
    BtnGPSTrend = button(GroupGPS, QStringLiteral("BtnGPSTrend"), QStringLiteral("GPS profile"));
    gps->addWidget(BtnGPSTrend);
    auto *boxes = new QHBoxLayout;
    boxes->addWidget(GroupGSM);
    boxes->addWidget(GroupGPS);
    // The GSM and GPS boxes sit side by side under the archives; the stretch after them keeps the
    // column at the top of its cell.
    side->addLayout(boxes);
    side->addStretch(1);
    top->addLayout(side, 1, 1);
    // The parameter strip spans both columns of row 2.
    top->addWidget(BuildParameters(), 2, 0, 1, 2);
    top->setColumnStretch(0, 1);
    top->setRowStretch(1, 1);

    // Runs after all the Build* calls, because it resizes and places widgets that they created
    // (display, keypad, calibration row, grid). The page starts in the small layout.
    SetLargeLayout(false);
}

// Six rows of a caption and a value label; the values start empty and can be selected with the
// mouse for copying.
QWidget *TCommPage::BuildIdentity()
{
    auto *box = named(new QGroupBox(this), QStringLiteral("PanelIdentity"));
    auto *g = new QGridLayout(box);
    // Writes the new value label into the member passed by reference, so each row both lays out
    // and stores its value.
    const auto row = [&](int r, const QString &name, const QString &caption, QLabel *&value, const QString &valueName) {
        g->addWidget(label(box, name, caption), r, 0);
        value = label(box, valueName, QString());
        value->setTextInteractionFlags(Qt::TextSelectableByMouse);
        g->addWidget(value, r, 1);
    };
    row(0, QStringLiteral("LabelMatr"), QStringLiteral("Serial number:"), LabelMatrVal, QStringLiteral("LabelMatrVal"));
    row(1, QStringLiteral("LabelCalDate"), QStringLiteral("Calibration date:"), LabelCalDateVal,
        QStringLiteral("LabelCalDateVal"));
    row(2, QStringLiteral("LabelCpu"), QStringLiteral("CPU firmware:"), LabelCpuVal, QStringLiteral("LabelCpuVal"));
    row(3, QStringLiteral("LabelDsp"), QStringLiteral("DSP firmware:"), LabelDspVal, QStringLiteral("LabelDspVal"));
    row(4, QStringLiteral("LabelDate"), QStringLiteral("Date:"), LabelDateVal, QStringLiteral("LabelDateVal"));
    row(5, QStringLiteral("LabelTime"), QStringLiteral("Time:"), LabelTimeVal, QStringLiteral("LabelTimeVal"));
    BtnSetTime = button(box, QStringLiteral("BtnSetTime"), QStringLiteral("Set &Time"));
    BtnSetTime->setEnabled(false);
    // Set Time spans the Date and Time rows in column 2 and starts disabled.
    g->addWidget(BtnSetTime, 4, 2, 2, 1);
    g->setColumnStretch(1, 1);
    return box;
}

QWidget *TCommPage::BuildGridTab()
{
    TabSheetGrid = named(new QWidget(this), QStringLiteral("TabSheetGrid"));
    auto *l = new QVBoxLayout(TabSheetGrid);
    HGrid = named(new QTableWidget(TabSheetGrid), QStringLiteral("HGrid"));
    // The grid is for reading only: no editing, no selection and no keyboard focus.
    HGrid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    HGrid->setSelectionMode(QAbstractItemView::NoSelection);
    HGrid->setFocusPolicy(Qt::NoFocus);
    l->addWidget(HGrid);
    // The calibration group sits under the grid on the same tab.
    l->addWidget(BuildCalibration(TabSheetGrid));
    return TabSheetGrid;
}

// The group has no layout: its children are placed at fixed positions. Their y values are set here
// and kept, while PlaceCalibration sets the x values for the current size.
QWidget *TCommPage::BuildCalibration(QWidget *parent)
{
    GroupCalibrGain = named(new QGroupBox(QStringLiteral("Gain Calibration"), parent), QStringLiteral("GroupCalibrGain"));
    // This height leaves room for the children down to the combo's bottom edge (36 + 22 = 58).
    GroupCalibrGain->setMinimumHeight(68);
    QGroupBox *g = GroupCalibrGain;
    BtnCalibrPassword = button(g, QStringLiteral("BtnCalibrPassword"), QStringLiteral("Pass&word..."));
    BtnCalibrPassword->setToolTip(QStringLiteral("Digit the password to set gain calibration "));
    // Only the disabled password button shows at first; every other child of the group is hidden
    // at the end of this method.
    BtnCalibrPassword->setEnabled(false);
    lblCalibrVolt = label(g, QStringLiteral("lblCalibrVolt"), QStringLiteral("Channel"));
    ComboCalibr = named(new QComboBox(g), QStringLiteral("ComboCalibr"));
    ComboCalibr->addItems({QStringLiteral("Voltage"), QStringLiteral("Current"), QStringLiteral("Aux")});
    lblCalibrGain = label(g, QStringLiteral("lblCalibrGain"), QStringLiteral("Ref."));
    EditCalibrGain = named(new QLineEdit(g), QStringLiteral("EditCalibrGain"));
    // As wide as the widest unit from the start: the first text shown is whole.
    lblCalibrGainVA = steadyLabel(g, QStringLiteral("lblCalibrGainVA"), QString(), QStringLiteral("Aac/dc"));
    // With no layout to size it, the unit label has to be resized to its hint by hand.
    lblCalibrGainVA->resize(lblCalibrGainVA->sizeHint());
    BtnCalibrSend = button(g, QStringLiteral("BtnCalibrSend"), QStringLiteral("Send"));
    BtnCalibrSend->setToolTip(QStringLiteral("Send gain calibration"));
    // The children given an x of 0 here wait for PlaceCalibration to move them to their column.
    BtnCalibrPassword->move(8, 30);
    lblCalibrVolt->move(8, 18);
    ComboCalibr->setGeometry(8, 36, 78, 22);
    lblCalibrGain->move(0, 18);
    lblCalibrGainVA->move(0, 40);
    EditCalibrGain->resize(40, 21);
    EditCalibrGain->move(0, 36);
    BtnCalibrSend->move(0, 34);
    for (QWidget *w : std::initializer_list<QWidget *>{lblCalibrVolt, ComboCalibr, lblCalibrGain, EditCalibrGain,
                                                       lblCalibrGainVA, BtnCalibrSend})
        w->hide();
    return GroupCalibrGain;
}

void TCommPage::PlaceCalibration()
{
    // Send is 100 px wide in the large layout and 62 px in the small one.
    BtnCalibrSend->setFixedWidth(large_ ? 100 : 62);
    lblCalibrGain->move(large_ ? 100 : 92, lblCalibrGain->y());
    lblCalibrGainVA->move(large_ ? 148 : 138, lblCalibrGainVA->y());
    // The font is the page's by now: the unit's room follows it ("Aac/dc" whole).
    lblCalibrGainVA->resize(lblCalibrGainVA->sizeHint());
    // Send after the unit, whatever the font makes of it.
    const int unitEnd = lblCalibrGainVA->x() + lblCalibrGainVA->sizeHint().width() + 4;
    BtnCalibrSend->move(std::max(large_ ? 200 : 180, unitEnd), BtnCalibrSend->y());
    // The left padding differs between the two layouts.
    BtnCalibrSend->setStyleSheet(QStringLiteral("padding-left: %1px;").arg(large_ ? 18 : 2));
    // The gain edit starts at x = 100 in the large layout and x = 90 in the small one.
    EditCalibrGain->move(large_ ? 100 : 90, EditCalibrGain->y());
}

QWidget *TCommPage::BuildDisplayTab()
{
    // The tab has no layout: PlaceKeys puts the display, keys, buttons and boxes at fixed places.
    TabSheetDisplay = named(new QWidget(this), QStringLiteral("TabSheetDisplay"));
    PanelDisplay = named(new QFrame(TabSheetDisplay), QStringLiteral("PanelDisplay"));
    PanelDisplay->setFrameShape(QFrame::Panel);
    PanelDisplay->setFrameShadow(QFrame::Sunken);
    ImageDisplay = named(new QLabel(PanelDisplay), QStringLiteral("ImageDisplay"));
    // The image sits 1 px inside the frame; SetLargeLayout sets the inset again for each size.
    ImageDisplay->move(1, 1);

    PopupMenuDisplay = named(new QMenu(this), QStringLiteral("PopupMenuDisplay"));
    ItemRefresh = PopupMenuDisplay->addAction(QStringLiteral("&Refresh"));
    ItemRefresh->setObjectName(QStringLiteral("ItemRefresh"));
    ItemAutoRefresh = PopupMenuDisplay->addAction(QStringLiteral("&Auto"));
    ItemAutoRefresh->setObjectName(QStringLiteral("ItemAutoRefresh"));
    ItemAutoRefresh->setCheckable(true);
    ItemReverseColors = PopupMenuDisplay->addAction(QStringLiteral("Reverse &Colors"));
    ItemReverseColors->setObjectName(QStringLiteral("ItemReverseColors"));
    ItemReverseColors->setCheckable(true);
    PanelDisplay->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click on the display opens Refresh, Auto and Reverse Colors at the mouse position.
    connect(PanelDisplay, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuDisplay->popup(PanelDisplay->mapToGlobal(pos)); });

    BtnRefresh = button(TabSheetDisplay, QStringLiteral("BtnRefresh"), QStringLiteral("Refres&h"));
    BtnRefresh->setToolTip(QStringLiteral("Read unit display"));
    CBoxAuto = named(new QCheckBox(QStringLiteral("A&uto"), TabSheetDisplay), QStringLiteral("CBoxAuto"));
    CBoxDisplay = named(new QCheckBox(QStringLiteral("Reverse &Colors"), TabSheetDisplay),
                        QStringLiteral("CBoxDisplay"));
    CBoxDisplay->setChecked(true);

    SpeedBtnUp = key(TabSheetDisplay, QStringLiteral("SpeedBtnUp"), QStringLiteral("\u2191"), QStringLiteral("Key Up arrow"));
    SpeedBtnLeft = key(TabSheetDisplay, QStringLiteral("SpeedBtnLeft"), QStringLiteral("\u2190"),
                       QStringLiteral("Key Left arrow"));
    SpeedBtnRight = key(TabSheetDisplay, QStringLiteral("SpeedBtnRight"), QStringLiteral("\u2192"),
                        QStringLiteral("Key Right arrow"));
    SpeedBtnDown = key(TabSheetDisplay, QStringLiteral("SpeedBtnDown"), QStringLiteral("\u2193"),
                       QStringLiteral("Key Down arrow"));
    SpeedBtnEsc = key(TabSheetDisplay, QStringLiteral("SpeedBtnEsc"), QStringLiteral("Esc"), QStringLiteral("Key Escape"));
    SpeedBtnSetup = key(TabSheetDisplay, QStringLiteral("SpeedBtnSetup"), QStringLiteral("Setup"),
                        QStringLiteral("Key Setup"));
    SpeedBtnEnter = key(TabSheetDisplay, QStringLiteral("SpeedBtnEnter"), QStringLiteral("Enter"),
                        QStringLiteral("Key Enter"));
    SpeedBtnDigit = key(TabSheetDisplay, QStringLiteral("SpeedBtnDigit"), QStringLiteral("1"),
                        QStringLiteral("Number key (right click to change number)"));
    // The four word keys get the wider size; the arrows stay square.
    for (QToolButton *b : {SpeedBtnEsc, SpeedBtnSetup, SpeedBtnEnter, SpeedBtnDigit})
        b->setFixedSize(kTextKeyWidth, kArrowKey);
    LabelDigit = label(TabSheetDisplay, QStringLiteral("LabelDigit"), QStringLiteral("Digits"));
    PopupMenuDigit = named(new QMenu(this), QStringLiteral("PopupMenuDigit"));
    // Item i is the key for digit (i + 1) % 10: i = 0 gives "Key 1" named K1, and i = 9 gives "Key
    // 0" named K0. The menu therefore lists 1 to 9 and then 0.
    for (int i = 0; i < 10; ++i) {
        DigitItems[i] = PopupMenuDigit->addAction(QStringLiteral("Key %1").arg((i + 1) % 10));
        DigitItems[i]->setObjectName(QStringLiteral("K%1").arg((i + 1) % 10));
    }
    // A right click on the digit key opens the digit menu instead of pressing the key.
    SpeedBtnDigit->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(SpeedBtnDigit, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuDigit->popup(SpeedBtnDigit->mapToGlobal(pos)); });

    // Refresh, Auto, every key and the Digits label start disabled; Reverse Colors and the display
    // are not in this list.
    for (QWidget *w : std::initializer_list<QWidget *>{BtnRefresh, CBoxAuto, SpeedBtnUp, SpeedBtnLeft, SpeedBtnRight,
                                                       SpeedBtnDown, SpeedBtnEsc, SpeedBtnSetup, SpeedBtnEnter,
                                                       SpeedBtnDigit, LabelDigit})
        w->setEnabled(false);
    return TabSheetDisplay;
}

// Three family panels side by side. Each has a bold, disabled caption over a grey frame that holds
// that family's pictures in a row.
QWidget *TCommPage::BuildModelPanel()
{
    PanelImages = named(new QFrame(this), QStringLiteral("PanelImages"));
    auto *row = new QHBoxLayout(PanelImages);
    // Writes the caption label and the grey frame into the members passed by reference, and
    // returns the panel frame.
    const auto panel = [&](const QString &name, QLabel *&caption, const QString &captionName, const QString &text,
                           QFrame *&white, const QString &whiteName) {
        auto *p = named(new QFrame(PanelImages), name);
        p->setFrameShape(QFrame::StyledPanel);
        auto *v = new QVBoxLayout(p);
        caption = label(p, captionName, text);
        caption->setAlignment(Qt::AlignCenter);
        QFont f = caption->font();
        f.setBold(true);
        caption->setFont(f);
        caption->setEnabled(false);
        caption->setAutoFillBackground(true);
        white = named(new QFrame(p), whiteName);
        white->setAutoFillBackground(true);
        QPalette pal = white->palette();
        // The caption gets the same grey palette as the frame, so the caption band and the picture
        // area look like one piece.
        pal.setColor(QPalette::Window, QColor(0xC0, 0xC0, 0xC0));
        white->setPalette(pal);
        caption->setPalette(pal);
        // The row layout is given no name here; place() reaches it again through white->layout().
        new QHBoxLayout(white);
        v->addWidget(caption);
        v->addWidget(white, 1);
        row->addWidget(p);
        return p;
    };
    PanelImage99 = panel(QStringLiteral("PanelImage99"), ProLabel1, QStringLiteral("ProLabel1"), QStringLiteral("Vesk"),
                         PanelWhite99, QStringLiteral("PanelWhite99"));
    PanelImagePemba = panel(QStringLiteral("PanelImagePemba"), ProLabel2, QStringLiteral("ProLabel2"),
                            QStringLiteral("Pemba"), PanelWhitePemba, QStringLiteral("PanelWhitePemba"));
    PanelImage2k = panel(QStringLiteral("PanelImage2k"), ProLabel3, QStringLiteral("ProLabel3"),
                         QStringLiteral("Vesk2000"), PanelWhite2k, QStringLiteral("PanelWhite2k"));
    // Works only on frames made by the panel lambda, because it relies on the layout created
    // there.
    const auto place = [](QFrame *white, std::initializer_list<QLabel *> pictures) {
        for (QLabel *p : pictures)
            white->layout()->addWidget(p);
    };
    Image99 = picture(PanelWhite99, QStringLiteral("Image99"), false, true);
    Image99Color = picture(PanelWhite99, QStringLiteral("Image99Color"), true, true);
    place(PanelWhite99, {Image99, Image99Color});
    ImagePemba = picture(PanelWhitePemba, QStringLiteral("ImagePemba"), false, false);
    ImagePembaColor = picture(PanelWhitePemba, QStringLiteral("ImagePembaColor"), true, false);
    ImagePembaIP = picture(PanelWhitePemba, QStringLiteral("ImagePembaIP"), false, false);
    ImagePembaIPColor = picture(PanelWhitePemba, QStringLiteral("ImagePembaIPColor"), true, false);
    ImagePembaA = picture(PanelWhitePemba, QStringLiteral("ImagePembaA"), false, false);
    ImagePembaAColor = picture(PanelWhitePemba, QStringLiteral("ImagePembaAColor"), true, false);
    ImageFieldUnit = picture(PanelWhitePemba, QStringLiteral("ImageFieldUnit"), false, true);
    ImageFieldUnitColor = picture(PanelWhitePemba, QStringLiteral("ImageFieldUnitColor"), true, true);
    place(PanelWhitePemba, {ImagePemba, ImagePembaColor, ImagePembaIP, ImagePembaIPColor, ImagePembaA, ImagePembaAColor,
                            ImageFieldUnit, ImageFieldUnitColor});
    Image2k = picture(PanelWhite2k, QStringLiteral("Image2k"), false, true);
    Image2kColor = picture(PanelWhite2k, QStringLiteral("Image2kColor"), true, true);
    place(PanelWhite2k, {Image2k, Image2kColor});
    // Of the pictures only the grey ones of the three families show at first.
    for (QLabel *p : {Image99Color, ImagePembaColor, ImagePembaIP, ImagePembaIPColor, ImagePembaA, ImagePembaAColor,
                      ImageFieldUnit, ImageFieldUnitColor, Image2kColor})
        p->setVisible(false);
    return PanelImages;
}

// A stacked widget with one page per archive family, in the order PWH, TRS, VQM, FLK, so page m is
// ArchivePages[m]. Each page is a grid with a header line, one line per archive row, a line of
// Read and Erase buttons, and a stretch line at the bottom.
QWidget *TCommPage::BuildArchivePanel()
{
    NotebookArchive = named(new QStackedWidget(this), QStringLiteral("NotebookArchive"));
    // Red where enabled; disabled boxes and buttons keep the style's grey, so that
    // Read and Erase show whether they can be used.
    QPalette red = NotebookArchive->palette();
    // Only the Active and Inactive groups are made red; the Disabled group keeps the style's
    // colours.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
            red.setColor(group, role, Qt::red);
    NotebookArchive->setPalette(red);
    PopupMenuArchives = named(new QMenu(this), QStringLiteral("PopupMenuArchives"));
    SetAllItem = PopupMenuArchives->addAction(QStringLiteral("&Select all archives"));
    SetAllItem->setObjectName(QStringLiteral("SetAllItem"));
    DeselectAllItem = PopupMenuArchives->addAction(QStringLiteral("&Deselect all archives"));
    DeselectAllItem->setObjectName(QStringLiteral("DeselectAllItem"));
    NotebookArchive->setContextMenuPolicy(Qt::CustomContextMenu);
    // A right click anywhere on the archive pages offers to select or deselect all archives.
    connect(NotebookArchive, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenuArchives->popup(NotebookArchive->mapToGlobal(pos)); });

    // words goes into the widget object names, pageNames names the pages, and titles gives each
    // page's heading.
    static const char *const words[4] = {"Pwh", "Trs", "Vqm", "Flk"};
    static const char *const pageNames[4] = {"PWH", "TRS", "VQM", "FLK"};
    static const char *const titles[4] = {"Powermeter Archives", "Transient Archives", "VQM Archives",
                                          "Flicker Archives"};
    // The rows per family, in the order they are shown. In the VQM list row 8 comes before row 7,
    // and "&&" shows as a single ampersand in the caption.
    static const std::initializer_list<RowSpec> rows[4] = {
        {{1, "Wattmeter Measures", false},
         {2, "Wattmeter Alarms", false},
         {3, "Harmonics Measures", false},
         {4, "Harmonics Alarms", false}},
        {{1, "Transient Events", false}, {2, "RMS Measures", false}},
        {{1, "Voltage Measures", false},
         {2, "Frequency Measures", false},
         {3, "Unbalance Measures", false},
         {4, "Voltage Harmonics", false},
         {5, "Flicker Measures", false},
         {6, "Events", false},
         {8, "Waveforms", true},
         {7, "Powers && Currents", false},
         {9, "Current Harmonics", false},
         {10, "Energy Measures", false}},
        {{1, "Flicker Measures", false}},
    };
    for (int m = 0; m < 4; ++m) {
        TArchivePageWidgets &pw = ArchivePages[m];
        const QString word = QString::fromLatin1(words[m]);
        pw.Page = named(new QWidget(NotebookArchive), QString::fromLatin1(pageNames[m]));
        auto *g = new QGridLayout(pw.Page);
        pw.Title = label(pw.Page, QStringLiteral("LabelTitle") + word, QString::fromLatin1(titles[m]));
        g->addWidget(pw.Title, 0, 0, 1, 2);
        g->addWidget(label(pw.Page, QStringLiteral("LabelRecords") + word, QStringLiteral("Records")), 0, 2);
        g->addWidget(label(pw.Page, QStringLiteral("LabelSize") + word, QStringLiteral("Size")), 0, 3);
        g->addWidget(label(pw.Page, QStringLiteral("LabelRecorder") + word, QStringLiteral("Recorder")), 0, 4);
        int line = 1;
        for (const RowSpec &spec : rows[m]) {
            TArchiveRowWidgets &r = pw.Rows[spec.n - 1];
            const QString n = QString::number(spec.n);
            r.Box = named(new QCheckBox(pw.Page), QStringLiteral("CBox") + word + n);
            r.Box->setEnabled(false);
            r.Caption = label(pw.Page, QStringLiteral("Label") + word + n, QString::fromLatin1(spec.caption));
            // The caption is the box's buddy. The event filter installed on it reports left clicks
            // on it as ArchiveLabelClicked.
            r.Caption->setBuddy(r.Box);
            r.Caption->installEventFilter(this);
            // Only Waveforms is indented, by 16 px.
            if (spec.indented)
                r.Caption->setIndent(16);
            // Counts and sizes of a steady width; no recorder state without a unit.
            r.Records = steadyLabel(pw.Page, QStringLiteral("LabelRec") + word + n, QStringLiteral("0"),
                                    QStringLiteral("00000000"));
            r.Size = steadyLabel(pw.Page, QStringLiteral("LabelSize") + word + n, QStringLiteral("0 Kb"),
                                 QStringLiteral("000.000 Mb"));
            r.Recorder = steadyLabel(pw.Page, QStringLiteral("LabelRecorder") + word + n, QString(),
                                     QStringLiteral("OFF"));
            // Counts and sizes line up on their right edge; the recorder state keeps the default
            // alignment.
            for (QLabel *l : {r.Records, r.Size})
                l->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
            g->addWidget(r.Box, line, 0);
            g->addWidget(r.Caption, line, 1);
            g->addWidget(r.Records, line, 2);
            g->addWidget(r.Size, line, 3);
            g->addWidget(r.Recorder, line, 4);
            ++line;
        }
        // RowCount equals the list's length: 4 for PWH, 2 for TRS, 10 for VQM and 1 for FLK.
        pw.RowCount = int(rows[m].size());
        pw.BtnRead = button(pw.Page, QStringLiteral("BtnRead") + word, QStringLiteral("&Read"));
        pw.BtnReset = button(pw.Page, QStringLiteral("BtnReset") + word, QStringLiteral("&Erase"));
        pw.BtnRead->setEnabled(false);
        pw.BtnReset->setEnabled(false);
        auto *buttons = new QHBoxLayout;
        buttons->addWidget(pw.BtnRead);
        buttons->addWidget(pw.BtnReset);
        buttons->addStretch(1);
        // The button line spans all five columns; the empty line under it takes the extra height
        // and keeps the rows at the top.
        g->addLayout(buttons, line, 0, 1, 5);
        g->setRowStretch(line + 1, 1);
        NotebookArchive->addWidget(pw.Page);
    }
    return NotebookArchive;
}

// A horizontal strip with the input ranges, scale factors, aux mode, parameter buttons, setup
// buttons and unit commands, followed by a stretch that keeps it to the left.
QWidget *TCommPage::BuildParameters()
{
    auto *frame = named(new QFrame(this), QStringLiteral("DCPanelComSetupParam"));
    DCPanelComSetupParam = frame;
    auto *h = new QHBoxLayout(frame);

    auto *inputs = named(new QGroupBox(QStringLiteral("Input Selection"), frame), QStringLiteral("GroupInputs"));
    auto *gi = new QGridLayout(inputs);
    ComboV = named(new QComboBox(inputs), QStringLiteral("ComboV"));
    ComboA = named(new QComboBox(inputs), QStringLiteral("ComboA"));
    ComboAux = named(new QComboBox(inputs), QStringLiteral("ComboAux"));
    // The ranges come with the unit: each box widens to its longest ("0-600 Vac/dc"),
    // and keeps that width also where the row has less room (a box's own least
    // width stays the one it had while it was empty).
    for (QComboBox *combo : {ComboV, ComboA, ComboAux}) {
        // With AdjustToContents the hint follows the longest item; each insertion then makes the
        // current hint the box's minimum width.
        combo->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        connect(combo->model(), &QAbstractItemModel::rowsInserted, combo,
                [combo] { combo->setMinimumWidth(combo->sizeHint().width()); });
    }
    gi->addWidget(new QLabel(QStringLiteral("Voltage"), inputs), 0, 0);
    gi->addWidget(ComboV, 0, 1);
    gi->addWidget(new QLabel(QStringLiteral("Current"), inputs), 1, 0);
    gi->addWidget(ComboA, 1, 1);
    gi->addWidget(new QLabel(QStringLiteral("Aux"), inputs), 2, 0);
    gi->addWidget(ComboAux, 2, 1);
    h->addWidget(inputs);

    auto *scale = named(new QGroupBox(QStringLiteral("Scale Factors"), frame), QStringLiteral("GroupScale"));
    auto *gs = new QGridLayout(scale);
    EditPt = named(new QLineEdit(scale), QStringLiteral("EditPt"));
    EditCt = named(new QLineEdit(scale), QStringLiteral("EditCt"));
    EditXt = named(new QLineEdit(scale), QStringLiteral("EditXt"));
    // Room for a ratio as the unit sends it ("3464.102"), also where the row is
    // narrow: a typed or received value reads whole.
    for (QLineEdit *edit : {EditPt, EditCt, EditXt}) {
        // The frame is counted on both sides of the edit.
        const int frame = 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
        // Room for "00000.000" plus 4 px and both frames, whatever the layout would otherwise give
        // the edit.
        edit->setMinimumWidth(TextRoom(edit->font(), QStringLiteral("00000.000")) + 4 + frame);
    }
    gs->addWidget(new QLabel(QStringLiteral("PT Ratio"), scale), 0, 0);
    gs->addWidget(EditPt, 0, 1);
    gs->addWidget(new QLabel(QStringLiteral("CT Ratio"), scale), 1, 0);
    gs->addWidget(EditCt, 1, 1);
    gs->addWidget(new QLabel(QStringLiteral("Aux Ratio"), scale), 2, 0);
    gs->addWidget(EditXt, 2, 1);
    h->addWidget(scale);

    RadioAuxMode = named(new QGroupBox(QStringLiteral("Aux Input Mode"), frame), QStringLiteral("RadioAuxMode"));
    auto *ra = new QVBoxLayout(RadioAuxMode);
    RadioAuxCurrent = named(new QRadioButton(QStringLiteral("Current"), RadioAuxMode), QStringLiteral("RadioAuxCurrent"));
    RadioAuxVoltage = named(new QRadioButton(QStringLiteral("Voltage"), RadioAuxMode), QStringLiteral("RadioAuxVoltage"));
    ra->addWidget(RadioAuxCurrent);
    ra->addWidget(RadioAuxVoltage);
    h->addWidget(RadioAuxMode);

    auto *params = new QVBoxLayout;
    BtnReceiveParam = button(frame, QStringLiteral("BtnReceiveParam"), QStringLiteral("Rece&ive"));
    BtnSendParam = button(frame, QStringLiteral("BtnSendParam"), QStringLiteral("Sen&d"));
    params->addWidget(BtnReceiveParam);
    params->addWidget(BtnSendParam);
    params->addStretch(1);
    h->addLayout(params);

    auto *setup = named(new QGroupBox(QStringLiteral("Setup"), frame), QStringLiteral("GroupSetup"));
    auto *gsu = new QVBoxLayout(setup);
    BtnReadSetup = button(setup, QStringLiteral("BtnReadSetup"), QStringLiteral("Recei&ve"));
    BtnSendSetup = button(setup, QStringLiteral("BtnSendSetup"), QStringLiteral("&Send"));
    gsu->addWidget(BtnReadSetup);
    gsu->addWidget(BtnSendSetup);
    h->addWidget(setup);

    auto *commands = new QGridLayout;
    BtnReinit = button(frame, QStringLiteral("BtnReinit"), QStringLiteral("Rei&nit"));
    BtnReboot = button(frame, QStringLiteral("BtnReboot"), QStringLiteral("Reb&oot"));
    BtnSetTCPIP = button(frame, QStringLiteral("BtnSetTCPIP"), QStringLiteral("TC&P/IP "));
    BtnReadCLI = button(frame, QStringLiteral("BtnReadCLI"), QStringLiteral("Caller numbers"));
    commands->addWidget(BtnReinit, 0, 0);
    commands->addWidget(BtnReboot, 0, 1);
    commands->addWidget(BtnSetTCPIP, 1, 0);
    commands->addWidget(BtnReadCLI, 1, 1);
    h->addLayout(commands);
    h->addStretch(1);

    // Every command and trend button starts disabled; the combos, edits and radio buttons are not
    // in this list.
    for (QWidget *w : std::initializer_list<QWidget *>{BtnReceiveParam, BtnSendParam, BtnReadSetup, BtnSendSetup,
                                                       BtnReinit, BtnReboot, BtnSetTCPIP, BtnReadCLI, BtnGSMTrend,
                                                       BtnGPSTrend})
        w->setEnabled(false);
    return frame;
}

// The result depends on PanelDisplay's size, so SetLargeLayout sets that first. For the small
// layout the display is 164 by 132 at (8, 8), so right = 172. Up lands at (208, 8), Left at (184,
// 32), Right at (232, 32) and Down at (208, 56); Enter, Esc and Setup follow at y = 88, 114 and
// 140, Digits at y = 168 and the digit key at y = 184.
void TCommPage::PlaceKeys()
{
    // In both layouts the display sits at the top left, the keypad on its right
    // (the arrows as a cross, Enter, Esc, Setup and the digit key under it) and
    // the display's own buttons under the display.
    const int px = 8, py = 8;
    PanelDisplay->move(px, py);
    const int right = px + PanelDisplay->width();
    const int dh = PanelDisplay->height();
    const int arrowsAt = large_ ? 28 : 36, leftAt = large_ ? 4 : 12, rightAt = large_ ? 52 : 60;
    const int keysAt = large_ ? 18 : 20, labelAt = large_ ? 22 : 24;
    SpeedBtnUp->move(right + arrowsAt, py);
    SpeedBtnLeft->move(right + leftAt, py + kArrowKey);
    SpeedBtnRight->move(right + rightAt, py + kArrowKey);
    SpeedBtnDown->move(right + arrowsAt, py + 2 * kArrowKey);
    // The word keys start 8 px under the arrow cross, which is three keys tall.
    int y = py + 3 * kArrowKey + 8;
    for (QToolButton *b : {SpeedBtnEnter, SpeedBtnEsc, SpeedBtnSetup}) {
        b->move(right + keysAt, y);
        y += kArrowKey + 2;
    }
    LabelDigit->move(right + labelAt, y + 2);
    y += 18;
    SpeedBtnDigit->move(right + keysAt, y);
    const int refreshWidth = BtnRefresh->sizeHint().width();
    // Refresh is fixed to its hint, so the width used in the test below is the width it shows
    // with.
    BtnRefresh->setFixedSize(refreshWidth, BtnRefresh->sizeHint().height());
    BtnRefresh->move(px, py + dh + 6);
    for (QCheckBox *box : {CBoxAuto, CBoxDisplay})
        box->resize(box->sizeHint());
    // The two boxes beside Refresh, unless they would run under the keypad
    // ("Digits" and the digit key) in the small layout: then under Refresh.
    const int boxesWidth = std::max(CBoxAuto->width(), CBoxDisplay->width());
    // The keypad's left edge is that of its leftmost widget, Left or the word keys; in the small
    // layout this is 172 + 12 = 184.
    const int keypadLeft = right + std::min(leftAt, keysAt);
    int bottom = 0;
    // The boxes go beside Refresh only if their right edge stays at least 4 px short of the
    // keypad; otherwise they are stacked under Refresh.
    if (px + refreshWidth + 7 + boxesWidth <= keypadLeft - 4) {
        CBoxAuto->move(px + refreshWidth + 7, py + dh + 4);
        CBoxDisplay->move(px + refreshWidth + 7, py + dh + 22);
        bottom = std::max(py + dh + 22 + CBoxDisplay->height(), y + kArrowKey);
    } else {
        const int under = py + dh + 6 + BtnRefresh->height() + 2;
        CBoxAuto->move(px, under);
        CBoxDisplay->move(px, under + CBoxAuto->height());
        bottom = std::max(CBoxDisplay->y() + CBoxDisplay->height(), y + kArrowKey);
    }
    // The tab has no layout, so its minimum size is set by hand: it reaches the right edge of the
    // word keys or of the boxes, whichever is further, plus 8 px, and the lower of the boxes and
    // the digit key, plus 8 px. In the small layout the keys end at 172 + 20 + 56 = 248.
    TabSheetDisplay->setMinimumSize(std::max(right + keysAt + kTextKeyWidth, CBoxDisplay->x() + boxesWidth) + 8,
                                    bottom + 8);
}

// large_ is stored first because PlaceKeys and PlaceCalibration read it. The display frame is 4 px
// larger than the image (324 by 260 against 320 by 256, or 164 by 132 against 160 by 128), and the
// image sits inset by 2 or 1 px.
void TCommPage::SetLargeLayout(bool large)
{
    large_ = large;
    PanelDisplay->setFixedSize(large ? QSize(324, 260) : QSize(164, 132));
    ImageDisplay->setFixedSize(large ? QSize(320, 256) : QSize(160, 128));
    ImageDisplay->move(large ? 2 : 1, large ? 2 : 1);
    PlaceKeys();
    PlaceCalibration();
    // The measures grid: its panel's width, row and column sizes (the title row
    // and the first column apart) and one font size for cells and titles.
    TabSheetGrid->setMinimumWidth(large ? 410 : 260);
    QFont font = HGrid->font();
    // Cells use 10 pt in the large layout and 8 pt in the small one.
    font.setPointSize(large ? 10 : 8);
    HGrid->setFont(font);
    // The titles are bold; no title item has a font of its own.
    font.setBold(true);
    HGrid->horizontalHeader()->setFont(font);
    HGrid->verticalHeader()->setFont(font);
    HGrid->verticalHeader()->setDefaultSectionSize(large ? 30 : 20);
    HGrid->horizontalHeader()->setFixedHeight(large ? 40 : 26);
    HGrid->horizontalHeader()->setDefaultSectionSize(large ? 66 : 55);
    HGrid->verticalHeader()->setFixedWidth(large ? 40 : 30);
    // Room for all five columns (L1, L2, L3, Aux, 3ph) beside the row titles: the
    // last one shows to its edge, with no scroll bar under it.
    HGrid->setMinimumWidth(HGrid->verticalHeader()->width() + 5 * HGrid->horizontalHeader()->defaultSectionSize()
                           + 2 * HGrid->frameWidth());
}

// Only the archive captions install this filter. A left-button release on one of them emits
// ArchiveLabelClicked with that label. The event is then handed to the base class and is not
// consumed, so the label still gets it.
bool TCommPage::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonRelease) {
        auto *me = static_cast<QMouseEvent *>(event);
        auto *l = qobject_cast<QLabel *>(watched);
        if (l && me->button() == Qt::LeftButton)
            Q_EMIT ArchiveLabelClicked(l);
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace tw
