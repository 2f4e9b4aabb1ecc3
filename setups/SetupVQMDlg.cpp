/*
 * The VQM setup editor builds twelve tab pages of controls over a TVQMSetup record and moves
 * values both ways. RecordToControls fills the controls, and ControlsToRecord rebuilds the record
 * from them. The harmonic limit and flag tables show one order at a time. OrderLim, OrderFlag,
 * OrderLimCurr and OrderFlagCurr name the shown entries, and the Step* methods store the shown
 * entry before moving to the next order. On the System Events page, four sub-pages of SMS check
 * boxes are kept level with the event rows by a deferred alignment pass. Context-menu presets
 * rewrite the record and reload the controls. The transients and SMS threshold sub-dialogs edit
 * parts of the record that no control shows. WaveFormVoltage and WaveFormCurrent carry the RTU
 * sample bits between SetRecord, the transients dialog and ControlsToRecord.
 */
#include "setups/SetupVQMDlg.h"

#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/IPEdit.h"
#include "platform/RadioGroup.h"
#include "platform/StringTable.h"
#include "setups/ExpHarm.h"
#include "setups/HarmonicOrders.h"
#include "setups/SMSThreshold.h"
#include "setups/SetupForm.h"
#include "setups/SetupInterval.h"
#include "setups/SetupParse.h"
#include "setups/SetupTransients.h"
#include "setups/StringIds.h"

#include <QAction>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QTimer>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <span>
#include <utility>

namespace tw {

using namespace formkit;
using R = TVQMSetup;

namespace {

// Puts the caption into the page's column right above the box it names (the
// page's one widget that is no check box).
void captionAbove(QLabel *caption, QWidget *page)
{
    // Only pages laid out as a box layout are handled; on any other page the caption is left where
    // it is.
    auto *column = qobject_cast<QBoxLayout *>(page->layout());
    if (!column)
        return;
    for (int i = 0; i < column->count(); ++i) {
        QWidget *w = column->itemAt(i)->widget();
        // On a phone page the spacer has no widget and the ten SMS boxes are check boxes, so the
        // caption goes just above the number edit. On the IP page it goes above EditIP.
        if (w && w != caption && !qobject_cast<QCheckBox *>(w)) {
            column->insertWidget(i, caption);
            return;
        }
    }
}

// Six observation periods; a period's index in this list is its stored value.
const QStringList kPeriods = list({"1 minute", "5 minutes", "10 minutes", "15 minutes", "30 minutes", "60 minutes"});
const QStringList kVoltageFlagCaptions = list({"Enable", "Min / Avg / Max", "Percentile 90%", "Percentile 95%",
                                               "Percentile 99%", "Density Curve"});

// Check boxes that show bits 0, 1, ... of a flag word.
template <std::size_t N>
void showBits(const std::array<QCheckBox *, N> &boxes, quint16 word)
{
    // Bit k sets box k; bits at N and above are not shown.
    for (std::size_t k = 0; k < N; ++k)
        boxes[k]->setChecked(word & (1u << k));
}

// The word with the bits its boxes show taken from them; the other bits stay.
template <std::size_t N>
quint16 takeBits(const std::array<QCheckBox *, N> &boxes, quint16 word)
{
    // Example: with N=3, word 0x00F0 and boxes checked, unchecked, checked, the result is 0x00F5.
    for (std::size_t k = 0; k < N; ++k) {
        const quint16 bit = quint16(1u << k);
        word = boxes[k]->isChecked() ? quint16(word | bit) : quint16(word & ~bit);
    }
    return word;
}

// Creates N boxes in layout order. Box k takes captions[k] (empty if missing) and is named prefix
// plus numbers[k], so a box's name number need not be k+1.
template <std::size_t N>
void makeBoxes(QWidget *parent, QLayout *layout, std::array<QCheckBox *, N> &boxes, const char *prefix,
               const std::array<int, N> &numbers, const QStringList &captions)
{
    for (std::size_t k = 0; k < N; ++k) {
        auto *c = new QCheckBox(captions.value(qsizetype(k)), parent);
        c->setObjectName(QStringLiteral("%1%2").arg(QLatin1String(prefix)).arg(numbers[k]));
        boxes[k] = c;
        layout->addWidget(c);
    }
}

// Returns {1, 2, ..., N}, the name numbers used when boxes are numbered in bit order.
template <std::size_t N>
std::array<int, N> oneToN()
{
    std::array<int, N> a{};
    for (std::size_t k = 0; k < N; ++k)
        a[k] = int(k) + 1;
    return a;
}

// Calls back when a watched widget is shown, moved or resized.
class TEventWatch : public QObject {
public:
    TEventWatch(QObject *parent, std::function<void()> onChange) : QObject(parent), onChange_(std::move(onChange)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type t = event->type();
        // LayoutRequest is included because a layout can move children without the watched widget
        // being resized.
        if (t == QEvent::Show || t == QEvent::Resize || t == QEvent::Move || t == QEvent::LayoutRequest)
            onChange_();
        // Returns the base result, so the event still reaches its widget.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onChange_;
};

QToolButton *arrow(QWidget *parent, const QString &name, Qt::ArrowType type)
{
    // A tool button that shows only an arrow, used for the harmonic order steppers.
    auto *b = new QToolButton(parent);
    b->setObjectName(name);
    b->setArrowType(type);
    return b;
}

// Shows a value with one decimal: 230 shows as "230.0" and 12.34 as "12.3".
QString floatText(float v) { return fmt("%3.1f", double(v)); }

float parsedFloat(const QLineEdit *edit)
{
    // A text that does not convert has shown ParseFloat's message and gives 0.
    float v = 0;
    ParseFloat(edit->text(), v);
    return v;
}

// Voltage harmonic tables: index 1 (the fundamental) is never shown; current
// tables: index 2.
constexpr int kVoltageSkip = 1, kCurrentSkip = 2;

} // namespace

TVQMSetupDlg::TVQMSetupDlg(QWidget *owner, TSetupFolders &folders) : TSetupEditor(owner, folders, mtVQM)
{
    setObjectName(QStringLiteral("VQMSetupDlg"));
    setWindowTitle(QStringLiteral("VQM Setup"));
    // The pages sit above the shared button panel from ButtonPanel.
    auto *box = new QVBoxLayout(this);
    PageControl = new QTabWidget(this);
    PageControl->setObjectName(QStringLiteral("PageControl"));
    box->addWidget(PageControl);
    box->addWidget(ButtonPanel());
    BuildPages();

    // Preset menu, opened by contextMenuEvent.
    PopupMenuVQMSetup = new QMenu(this);
    PopupMenuVQMSetup->setObjectName(QStringLiteral("PopupMenuVQMSetup"));
    // Each menu action applies its preset to the record and reloads the controls through
    // ApplyPreset.
    const auto item = [this](const char *name, const QString &text, VqmPreset preset) {
        QAction *a = PopupMenuVQMSetup->addAction(text);
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, [this, preset] { ApplyPreset(preset); });
        return a;
    };
    ItemVQMEnableMedium = item("ItemVQMEnableMedium", QStringLiteral("&Standard recorders (EN50160)"), VqmPreset::Standard);
    ItemVQMDisableAll = item("ItemVQMDisableAll", QStringLiteral("&Disable all recorders"), VqmPreset::DisableAll);
    ItemVQMEnableFull = item("ItemVQMEnableFull", QStringLiteral("&Full recording capability"), VqmPreset::Full);
    ItemVQMDefault = item("ItemVQMDefault", QStringLiteral("Default &values"), VqmPreset::Default);

    // Change tracking is wired after every page exists. The editor then starts unmodified.
    ConnectChangeTracking();
    Modified = false;
}

TVQMSetupDlg::~TVQMSetupDlg() = default;

void TVQMSetupDlg::BuildPages()
{
    // General page: nominal voltage, wiring, mode, printer, frequency, GPS and the analyzer model.
    TabGeneral = tab(PageControl, "TabGeneral", QStringLiteral("General"));
    {
        auto *f = new QFormLayout(TabGeneral);
        EditVNom = edit(TabGeneral, "EditVNom");
        EditVNom->setToolTip(QStringLiteral("from 0.0 to 500000 V"));
        f->addRow(QStringLiteral("Voltage Nominal Value"), EditVNom);
        GroupWiring = radio(TabGeneral, "GroupWiring", QStringLiteral("Wiring is"), list({"Three-phase", "Monophase"}));
        GroupPhase = radio(TabGeneral, "GroupPhase", QStringLiteral("Voltage Quality Meter Mode"),
                           list({"Phase-Phase", "Phase-Neutral"}));
        GroupPrinter = radio(TabGeneral, "GroupPrinter", QStringLiteral("Selected Printer"),
                             list({"ProPrinter 60 dpi ", "ProPrinter 80 dpi ", "PCL 75 dpi ", "PCL 100 dpi"}));
        GroupFrequency = radio(TabGeneral, "GroupFrequency", QStringLiteral("Nominal Frequency"), list({"50 Hz", "60 Hz"}));
        for (QWidget *w : std::initializer_list<QWidget *>{GroupWiring, GroupPhase, GroupPrinter, GroupFrequency})
            f->addRow(w);
        auto *gps = group(TabGeneral, "GroupGPS", QStringLiteral("GPS Time Synchro"));
        auto *gf = new QFormLayout(gps);
        CBoxGPSEnabled = check(gps, "CBoxGPSEnabled", QStringLiteral("Enabled"));
        // UTC offset in whole hours, -12..12.
        CSpinGPSOffset = spin(gps, "CSpinGPSOffset", -12, 12, true);
        gf->addRow(CBoxGPSEnabled);
        gf->addRow(QStringLiteral("UTC Offset (hour)"), CSpinGPSOffset);
        f->addRow(gps);
        auto *model = group(TabGeneral, "GroupModel", QStringLiteral("Analyzer Model "));
        // The RTU box enables the Transients box and the Advanced button on the Voltage page
        // (CBoxModelRTUClick).
        CBoxModelRTU = check(model, "CBoxModelRTU", QStringLiteral("Pemba RTU"));
        (new QVBoxLayout(model))->addWidget(CBoxModelRTU);
        f->addRow(model);
    }

    TabVoltage = tab(PageControl, "TabVoltage", QStringLiteral("Voltage"));
    {
        auto *f = new QFormLayout(TabVoltage);
        EditVLow = edit(TabVoltage, "EditVLow");
        EditVHigh = edit(TabVoltage, "EditVHigh");
        EditVDelta = edit(TabVoltage, "EditVDelta");
        for (QLineEdit *e : {EditVLow, EditVHigh})
            e->setToolTip(QStringLiteral("from 0 to 100%"));
        EditVDelta->setToolTip(QStringLiteral("from 0 to 10%"));
        f->addRow(QStringLiteral("Low Limit (%)"), EditVLow);
        f->addRow(QStringLiteral("High Limit (%)"), EditVHigh);
        f->addRow(QStringLiteral("Rapid Voltage Changes (%)"), EditVDelta);
        GroupVPeriod = radio(TabVoltage, "GroupVPeriod", QStringLiteral("Observation Period"), kPeriods);
        f->addRow(GroupVPeriod);
        auto *rec = group(TabVoltage, "GroupVRecorder", QStringLiteral("Recorder"));
        auto *rv = new QVBoxLayout(rec);
        // Nine voltage recorder boxes, bits 0..8: the six common captions, then under/over, rapid
        // changes and transients (bit 8).
        makeBoxes(rec, rv, CBoxV, "CBoxV", oneToN<9>(),
                  kVoltageFlagCaptions + list({"Under / Over Voltages", "Rapid Changes", "Transients"}));
        // Opens the transients sub-dialog; it is enabled only for the RTU model.
        BtnTransientsAdv = new QPushButton(QStringLiteral("&Advanced..."), rec);
        BtnTransientsAdv->setObjectName(QStringLiteral("BtnTransientsAdv"));
        BtnTransientsAdv->setAutoDefault(false);
        rv->addWidget(BtnTransientsAdv);
        f->addRow(rec);
        GroupVSamples = radio(TabVoltage, "GroupVSamples", QStringLiteral("Under / Over Voltage Samples "),
                              list({"No Waveform", "Start Waveform", "Start/Stop Waveforms"}));
        f->addRow(GroupVSamples);
    }

    // The lambda builds a page of limits, a period and seven recorder boxes. A null lowName leaves
    // out the low limit edit and leaves low untouched.
    const auto limitPage = [](QWidget *page, const char *lowName, QLineEdit *&low, const char *highName,
                                  QLineEdit *&high, const char *periodName, TRadioGroup *&period, const char *prefix,
                                  std::array<QCheckBox *, 7> &boxes, const char *overCaption) {
        auto *f = new QFormLayout(page);
        if (lowName) {
            low = edit(page, lowName);
            f->addRow(QStringLiteral("Low Limit (%)"), low);
        }
        high = edit(page, highName);
        f->addRow(QStringLiteral("High Limit (%)"), high);
        period = radio(page, periodName, QStringLiteral("Observation Period"), kPeriods);
        f->addRow(period);
        auto *rec = group(page, "GroupRecorder", QStringLiteral("Recorder"));
        auto *rv = new QVBoxLayout(rec);
        makeBoxes(rec, rv, boxes, prefix, oneToN<7>(), kVoltageFlagCaptions + QStringList{QString::fromLatin1(overCaption)});
        f->addRow(rec);
    };
    TabFrequency = tab(PageControl, "TabFrequency", QStringLiteral("Frequency"));
    limitPage(TabFrequency, "EditHzLow", EditHzLow, "EditHzHigh", EditHzHigh, "GroupHzPeriod", GroupHzPeriod, "CBoxHz",
              CBoxHz, "Under / Over Frequency");
    TabUnbalance = tab(PageControl, "TabUnbalance", QStringLiteral("Unbalance"));
    // Unused target for the missing low limit on the Unbalance page.
    QLineEdit *none = nullptr;
    limitPage(TabUnbalance, nullptr, none, "EditUnbHigh", EditUnbHigh, "GroupUnbPeriod", GroupUnbPeriod, "CBoxUnb",
              CBoxUnb, "Over Unbalance");

    // The order rows of the two harmonic pages: a read-only label and its arrows.
    const auto orderRow = [](QWidget *page, QFormLayout *f, const char *labelName, const QString &spinName,
                             QLineEdit *&label, QToolButton *&up, QToolButton *&down) {
        auto *row = new QWidget(page);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        label = edit(row, labelName);
        label->setReadOnly(true);
        up = arrow(row, spinName + QStringLiteral("Up"), Qt::UpArrow);
        down = arrow(row, spinName + QStringLiteral("Down"), Qt::DownArrow);
        h->addWidget(label);
        h->addWidget(up);
        h->addWidget(down);
        f->addRow(QStringLiteral("Order"), row);
    };
    // The lambda builds the Copy and Cancel buttons that apply the shown flags to several orders
    // (BtnLinkArm*Click).
    const auto armButtons = [](QWidget *page, QFormLayout *f, const char *linkName, const char *cancelName,
                               QToolButton *&link, QToolButton *&cancel) {
        link = new QToolButton(page);
        link->setObjectName(QString::fromLatin1(linkName));
        link->setText(QStringLiteral("Copy"));
        link->setToolTip(LoadStr(IDS_HARM_COPY_CAPTION));
        cancel = new QToolButton(page);
        cancel->setObjectName(QString::fromLatin1(cancelName));
        cancel->setText(QStringLiteral("Cancel"));
        cancel->setToolTip(LoadStr(IDS_HARM_CANCEL_CAPTION));
        f->addRow(link, cancel);
    };

    TabHarmonics = tab(PageControl, "TabHarmonics", QStringLiteral("Voltage Harmonics"));
    {
        auto *f = new QFormLayout(TabHarmonics);
        GroupHPeriod = radio(TabHarmonics, "GroupHPeriod", QStringLiteral("Observation Period"), kPeriods);
        GroupHMode = radio(TabHarmonics, "GroupHMode", QStringLiteral("Harmonic Estimation Mode"), list({"Average", "Peak"}));
        f->addRow(GroupHPeriod);
        f->addRow(GroupHMode);
        // The first order row selects which VoltageHarmonicLimits entry EditHHigh shows.
        orderRow(TabHarmonics, f, "EditOrderLim", QStringLiteral("SpinOrderLim"), EditOrderLim, SpinOrderLimUp,
                 SpinOrderLimDown);
        EditHHigh = edit(TabHarmonics, "EditHHigh");
        f->addRow(QStringLiteral("High Limit (%)"), EditHHigh);
        // The second order row selects which VoltageHarmonicFlags entry the recorder boxes show.
        orderRow(TabHarmonics, f, "EditOrderFlag", QStringLiteral("SpinOrderFlag"), EditOrderFlag, SpinOrderFlagUp,
                 SpinOrderFlagDown);
        auto *rec = group(TabHarmonics, "GroupHRecorder", QStringLiteral("Recorder"));
        auto *rv = new QVBoxLayout(rec);
        makeBoxes(rec, rv, CBoxH, "CBoxH", oneToN<7>(), kVoltageFlagCaptions + list({"Over Harmonic"}));
        f->addRow(rec);
        armButtons(TabHarmonics, f, "BtnLinkArm", "BtnCancelArm", BtnLinkArm, BtnCancelArm);
        CBoxHGlobal = check(TabHarmonics, "CBoxHGlobal", QStringLiteral("Global Enable"));
        f->addRow(CBoxHGlobal);
    }

    TabCurrHarmonics = tab(PageControl, "TabCurrHarmonics", QStringLiteral("Current Harmonics"));
    {
        auto *f = new QFormLayout(TabCurrHarmonics);
        GroupHiPeriod = radio(TabCurrHarmonics, "GroupHiPeriod", QStringLiteral("Observation Period"), kPeriods);
        f->addRow(GroupHiPeriod);
        EditHiSoglia = edit(TabCurrHarmonics, "EditHiSoglia");
        EditHiSoglia->setToolTip(QStringLiteral("from 0 to 10000"));
        f->addRow(QStringLiteral("High Limit (A)"), EditHiSoglia);
        orderRow(TabCurrHarmonics, f, "EditOrderLimCurr", QStringLiteral("SpinOrderLimHi"), EditOrderLimCurr,
                 SpinOrderLimHiUp, SpinOrderLimHiDown);
        EditHiHigh = edit(TabCurrHarmonics, "EditHiHigh");
        f->addRow(QStringLiteral("High Limit (%)"), EditHiHigh);
        orderRow(TabCurrHarmonics, f, "EditOrderFlagCurr", QStringLiteral("SpinOrderFlagHi"), EditOrderFlagCurr,
                 SpinOrderFlagHiUp, SpinOrderFlagHiDown);
        auto *rec = group(TabCurrHarmonics, "GroupHiRecorder", QStringLiteral("Recorder"));
        auto *rv = new QVBoxLayout(rec);
        // Only three recorder boxes here, so the current flag words use bits 0..2.
        makeBoxes(rec, rv, CBoxHi, "CBoxHi", oneToN<3>(), list({"Enable", "Min / Avg / Max", "Over Harmonic"}));
        f->addRow(rec);
        armButtons(TabCurrHarmonics, f, "BtnLinkArmCurr", "BtnCancelArmCurr", BtnLinkArmCurr, BtnCancelArmCurr);
        CBoxHiGlobal = check(TabCurrHarmonics, "CBoxHiGlobal", QStringLiteral("Global Enable"));
        f->addRow(CBoxHiGlobal);
    }

    TabInterHarmonics = tab(PageControl, "TabInterHarmonics", QStringLiteral("InterHarmonics"));
    {
        auto *f = new QFormLayout(TabInterHarmonics);
        CBoxInterHrm1 = check(TabInterHarmonics, "CBoxInterHrm1", QStringLiteral("Over InterHarmonic"));
        EditIHHigh = edit(TabInterHarmonics, "EditIHHigh");
        f->addRow(CBoxInterHrm1);
        f->addRow(QStringLiteral("High Limit (%) (unique for all orders)"), EditIHHigh);
    }

    TabFlicker = tab(PageControl, "TabFlicker", QStringLiteral("Flicker"));
    {
        auto *f = new QFormLayout(TabFlicker);
        EditFlkHigh = edit(TabFlicker, "EditFlkHigh");
        EditFlkHigh->setToolTip(QStringLiteral("from 0 to 100 p.u."));
        EditFlkPlt = edit(TabFlicker, "EditFlkPlt");
        EditFlkPlt->setToolTip(QStringLiteral("from 1 to 150"));
        f->addRow(QStringLiteral("High Limit (p.u.)"), EditFlkHigh);
        f->addRow(QStringLiteral("Observation Periods"), EditFlkPlt);
        GroupFlkPeriod = radio(TabFlicker, "GroupFlkPeriod", QStringLiteral("Observation Period"), kPeriods);
        f->addRow(GroupFlkPeriod);
        auto *rec = group(TabFlicker, "GroupFlkRecorder", QStringLiteral("Recorder"));
        auto *rv = new QVBoxLayout(rec);
        // Boxes in bit order 0..4, with the last two names swapped: "Percentiles" (bit 3) is
        // CBoxFlk5 and "Over Flicker Plt" (bit 4) is CBoxFlk4.
        makeBoxes(rec, rv, CBoxFlk, "CBoxFlk", std::array<int, 5>{1, 2, 3, 5, 4},
                  list({"Enable", "Pst / Plt", "CPF", "Percentiles", "Over Flicker Plt"}));
        f->addRow(rec);
    }

    // The "&&" shows as one literal ampersand in the tab caption.
    TabPower = tab(PageControl, "TabPower", QStringLiteral("Power && Current"));
    {
        auto *f = new QFormLayout(TabPower);
        GroupWCurrent = radio(TabPower, "GroupWCurrent", QStringLiteral("Current Wiring"), list({"3 currents", "2 currents"}));
        f->addRow(GroupWCurrent);
        EditWHighP = edit(TabPower, "EditWHighP");
        EditWHighQ = edit(TabPower, "EditWHighQ");
        EditWHighA = edit(TabPower, "EditWHighA");
        EditWHighC = edit(TabPower, "EditWHighC");
        f->addRow(QStringLiteral("Active Power (W)"), EditWHighP);
        f->addRow(QStringLiteral("Reactive Power (VAr)"), EditWHighQ);
        f->addRow(QStringLiteral("Apparent Power (VA)"), EditWHighA);
        f->addRow(QStringLiteral("Current (A)"), EditWHighC);
        for (QLineEdit *e : {EditWHighP, EditWHighQ, EditWHighA, EditWHighC})
            e->setToolTip(QStringLiteral("positive value only"));
        GroupWPeriod = radio(TabPower, "GroupWPeriod", QStringLiteral("Observation Period"), kPeriods);
        f->addRow(GroupWPeriod);
        auto *rec = group(TabPower, "GroupWRecorder", QStringLiteral("Recorder"));
        auto *rv = new QVBoxLayout(rec);
        makeBoxes(rec, rv, CBoxW, "CBoxW", oneToN<9>(),
                  list({"Enable", "Active Power Min/Avg/Max", "Reactive Power Min/Avg/Max", "Apparent Power Min/Avg/Max",
                        "Current Min/Avg/Max", "Over Active Powers", "Over Reactive Powers", "Over Apparent Powers",
                        "Over Currents"}));
        f->addRow(rec);
    }

    TabEnergy = tab(PageControl, "TabEnergy", QStringLiteral("Energy"));
    {
        auto *f = new QFormLayout(TabEnergy);
        GroupEnergyPeriod = radio(TabEnergy, "GroupEnergyPeriod", QStringLiteral("Observation Period"), kPeriods);
        CBoxEnergy1 = check(TabEnergy, "CBoxEnergy1", QStringLiteral("Enable"));
        f->addRow(GroupEnergyPeriod);
        f->addRow(CBoxEnergy1);
    }

    TabRecorder = tab(PageControl, "TabRecorder", QStringLiteral("Recorder Mode"));
    {
        auto *v = new QVBoxLayout(TabRecorder);
        CBoxStartStop = check(TabRecorder, "CBoxStartStop", QStringLiteral("Recorder is always enabled"));
        LabelCalendar = new QLabel(QStringLiteral("Recorder is enabled only during this interval "), TabRecorder);
        LabelCalendar->setObjectName(QStringLiteral("LabelCalendar"));
        CalendarStartStop = new TDateRangeEdit(TabRecorder);
        CalendarStartStop->setObjectName(QStringLiteral("CalendarStartStop"));
        RadioSmartSweep = radio(TabRecorder, "RadioSmartSweep", QStringLiteral("When memory is full "),
                                list({"Stop recorder", "Make smart clean sweep"}));
        for (QWidget *w : std::initializer_list<QWidget *>{CBoxStartStop, LabelCalendar, CalendarStartStop, RadioSmartSweep})
            v->addWidget(w);
    }

    // The System Events page has its own builder.
    BuildSystemPage();
}

void TVQMSetupDlg::BuildSystemPage()
{
    TabSystem = tab(PageControl, "TabSystem", QStringLiteral("System Events"));
    auto *grid = new QGridLayout(TabSystem);
    auto *rec = group(TabSystem, "GroupSRecorder", QStringLiteral("Recorder "));
    auto *rv = new QVBoxLayout(rec);
    // Event boxes by bit: "Global Enable", then the eight events.
    const std::array<int, 9> eventNumbers{1, 2, 9, 4, 5, 6, 7, 8, 3};
    makeBoxes(rec, rv, CBoxS, "CBoxS", eventNumbers,
              list({"Global Enable", "Clock calendar preset", "VQM reboot", "Setup change", "Archives erasing",
                    "Archives memory full", "Battery failure", "Over heating", "VQM reinit"}));
    // The Interruption and Events summary rows are labels only; they have SMS boxes but no event
    // box.
    auto *interruptionRow = new QLabel(QStringLiteral("Interruption"), rec);
    auto *summaryRow = new QLabel(QStringLiteral("Events summary"), rec);
    rv->addWidget(interruptionRow);
    rv->addWidget(summaryRow);
    rv->addStretch();
    grid->addWidget(rec, 0, 0);
    // The rows of the events; SMS box b of every target page sits level with row
    // b + 1 ("Global Enable" has none). All rows are of one height and spacing.
    std::array<QWidget *, 11> rows{};
    // rows[0..8] are the event boxes and rows[9] and rows[10] are the two labels. AlignSmsRows
    // uses rows[1].
    for (std::size_t r = 0; r < CBoxS.size(); ++r)
        rows[r] = CBoxS[r];
    rows[9] = interruptionRow;
    rows[10] = summaryRow;
    eventRows_ = rows;
    // One height for every row, the taller of a check box and a label, so that rows on both sides
    // step evenly.
    const int rowHeight = std::max(CBoxS[0]->sizeHint().height(), interruptionRow->sizeHint().height());
    // With no spacing, row r sits exactly r × rowHeight below row 0.
    rv->setSpacing(0);
    for (QWidget *w : rows)
        w->setFixedHeight(rowHeight);

    PageControlPhone = new QTabWidget(TabSystem);
    PageControlPhone->setObjectName(QStringLiteral("PageControlPhone"));
    const char *pageNames[4] = {"Phone1", "Phone2", "Phone3", "IPAddress"};
    const QStringList pageCaptions = list({"Phone 1", "Phone 2", "Phone 3", "IP Addr."});
    const char *suffixes[4] = {"", "_2", "_3", "_4"};
    // SMS box b on each page is named from smsNumbers[b] plus the page suffix: box 0 on the second
    // page is "CBoxSMS2_2".
    const std::array<int, 10> smsNumbers{2, 9, 4, 5, 6, 7, 8, 3, 10, 11};
    QWidget *pages[4] = {};
    for (int p = 0; p < 4; ++p) {
        QWidget *page = tab(PageControlPhone, pageNames[p], pageCaptions.at(p));
        pages[p] = page;
        auto *pv = new QVBoxLayout(page);
        pv->setSpacing(0);
        // Moves the boxes down to the first event row (AlignSmsRows).
        smsTop_[std::size_t(p)] = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
        pv->addItem(smsTop_[std::size_t(p)]);
        // Box b stands for event bit b+1 (CBoxSClick). Boxes 8 and 9 are the Interruption and
        // Events summary rows.
        for (std::size_t b = 0; b < 10; ++b) {
            auto *c = new QCheckBox(QStringLiteral("Send SMS"), page);
            c->setObjectName(QStringLiteral("CBoxSMS%1%2").arg(smsNumbers[b]).arg(QLatin1String(suffixes[p])));
            c->setFixedHeight(rowHeight);
            CBoxSMS[std::size_t(p)][b] = c;
            pv->addWidget(c);
        }
        // Half a row of space separates the boxes from the number or address field.
        pv->addSpacing(rowHeight / 2);
        if (p < 3) {
            auto *e = edit(page, p == 0 ? "EditPhoneNo" : p == 1 ? "EditPhoneNo_2" : "EditPhoneNo_3");
            e->setToolTip(QStringLiteral("numeric digits only (max. 24)"));
            // The record's fields: 31 characters for phone 1, 15 for the targets.
            e->setMaxLength(p == 0 ? 31 : 15);
            pv->addWidget(e);
            (p == 0 ? EditPhoneNo : p == 1 ? EditPhoneNo_2 : EditPhoneNo_3) = e;
        } else {
            EditIP = new TIPEdit(page);
            EditIP->setObjectName(QStringLiteral("EditIP"));
            pv->addWidget(EditIP);
        }
        pv->addStretch();
    }
    // The four sub-pages in tab order: three phone targets, then the server address.
    Phone1 = pages[0];
    Phone2 = pages[1];
    Phone3 = pages[2];
    IPAddress = pages[3];
    // Each caption sits right above the box it names, on the page shown
    // (PageControlPhoneChange moves the phone number's caption to its page).
    LabelPhoneNo = new QLabel(QStringLiteral("SMS Dial Phone No."), Phone1);
    LabelPhoneNo->setObjectName(QStringLiteral("LabelPhoneNo"));
    LabelServerIP = new QLabel(QStringLiteral("Server IP Address "), IPAddress);
    LabelServerIP->setObjectName(QStringLiteral("LabelServerIP"));
    // Phone 1 is shown first, so the server caption starts hidden.
    LabelServerIP->setVisible(false);
    for (auto [label, page] : {std::pair{LabelPhoneNo, Phone1}, std::pair{LabelServerIP, IPAddress}})
        captionAbove(label, page);
    grid->addWidget(PageControlPhone, 0, 1);

    auto *options = group(TabSystem, "GroupOptions", QStringLiteral("Options"));
    auto *of = new QFormLayout(options);
    CSpinInterrSec = spin(options, "CSpinInterrSec", 0, 600, true);
    CSpinInterrMsec = spin(options, "CSpinInterrMsec", 0, 999, true);
    CSpinInterrMsec->setSingleStep(10);
    auto *interruption = new QWidget(options);
    auto *ih = new QHBoxLayout(interruption);
    ih->setContentsMargins(0, 0, 0, 0);
    ih->addWidget(CSpinInterrSec);
    ih->addWidget(new QLabel(QStringLiteral("sec."), interruption));
    ih->addWidget(CSpinInterrMsec);
    ih->addWidget(new QLabel(QStringLiteral("msec."), interruption));
    of->addRow(QStringLiteral("Minimum duration interruption"), interruption);
    DataTimeSMS = new QTimeEdit(options);
    DataTimeSMS->setObjectName(QStringLiteral("DataTimeSMS"));
    DataTimeSMS->setDisplayFormat(QStringLiteral("HH:mm"));
    of->addRow(QStringLiteral("Send events summary SMS at time"), DataTimeSMS);
    BtnThresholds = new QPushButton(QStringLiteral("Thresholds..."), options);
    BtnThresholds->setObjectName(QStringLiteral("BtnThresholds"));
    BtnThresholds->setAutoDefault(false);
    of->addRow(BtnThresholds);
    grid->addWidget(options, 3, 0, 1, 2);

    // The pages' boxes follow the event rows wherever the layout puts them.
    auto *aligner = new TEventWatch(this, [this] { ScheduleSmsAlignment(); });
    for (QWidget *w : {static_cast<QWidget *>(TabSystem), static_cast<QWidget *>(rec),
                       static_cast<QWidget *>(PageControlPhone), pages[0], pages[1], pages[2], pages[3]})
        w->installEventFilter(aligner);
    connect(PageControlPhone, &QTabWidget::currentChanged, this, [this] { ScheduleSmsAlignment(); });
}

void TVQMSetupDlg::ScheduleSmsAlignment()
{
    // Collapses a burst of events into one pass at the next turn of the event loop.
    if (smsAlignPending_)
        return;
    smsAlignPending_ = true;
    QTimer::singleShot(0, this, [this] {
        // The flag is cleared before aligning, so the layout changes that AlignSmsRows causes can
        // schedule one more pass. That pass returns early once the rows match.
        smsAlignPending_ = false;
        AlignSmsRows();
    });
}

// Makes the first SMS box on the shown sub-page line up with event row 1. The spacer above the
// boxes is resized by the difference.
void TVQMSetupDlg::AlignSmsRows()
{
    // The pages share one layout: the shown one gives the offset for all.
    QWidget *page = PageControlPhone->currentWidget();
    const int p = PageControlPhone->currentIndex();
    // Nothing is measured while the System Events page is hidden.
    if (!page || p < 0 || p >= 4 || !TabSystem->isVisible())
        return;
    // The target is row 1 because SMS box 0 stands for event bit 1; "Global Enable" (row 0) has no
    // box.
    const int target = eventRows_[1]->mapTo(TabSystem, QPoint(0, 0)).y();
    const int now = CBoxSMS[std::size_t(p)][0]->mapTo(TabSystem, QPoint(0, 0)).y();
    // Example: spacer 0, target 40, box at 28 gives a new spacer height of 12. A negative result
    // is clamped to 0.
    const int height = std::max(0, smsTop_[std::size_t(p)]->geometry().height() + target - now);
    // Returns when the rows already match, or when the spacer already asks for this height and the
    // layout has not yet applied it. This stops repeated passes.
    if (now == target || height == smsTop_[std::size_t(p)]->sizeHint().height())
        return;
    // All four spacers get the same height, so switching sub-pages keeps the alignment.
    for (std::size_t q = 0; q < smsTop_.size(); ++q) {
        smsTop_[q]->changeSize(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed);
        if (QLayout *l = PageControlPhone->widget(int(q))->layout())
            l->invalidate();
    }
}

void TVQMSetupDlg::ConnectChangeTracking()
{
    const auto changed = [this] { SetupChanged(); };
    // Every writable line edit reports changes. Skipped are the read-only ones (order names,
    // volts), the byte fields inside the IP editor (it has its own changed signal) and the editors
    // inside spin boxes.
    for (QLineEdit *e : findChildren<QLineEdit *>()) {
        if (e->isReadOnly() || qobject_cast<TIPByteEdit *>(e) || qobject_cast<QSpinBox *>(e->parentWidget()) ||
            qobject_cast<QAbstractSpinBox *>(e->parentWidget()))
            continue;
        connect(e, &QLineEdit::textChanged, this, changed);
    }
    // GroupHiPeriod calls TSetupEditor::SetupChanged directly, which skips the UpdateSmsEnabling
    // that this class's override adds.
    for (TRadioGroup *g : findChildren<TRadioGroup *>())
        if (g != GroupHiPeriod)
            connect(g, &TRadioGroup::clicked, this, changed);
    connect(GroupHiPeriod, &TRadioGroup::clicked, this, [this] { TSetupEditor::SetupChanged(); });
    for (QCheckBox *c : findChildren<QCheckBox *>()) {
        // CBoxStartStop, CBoxModelRTU and the event boxes from bit 1 up have handlers that call
        // SetupChanged themselves. CBoxS[0], "Global Enable", uses the shared lambda.
        if (c == CBoxStartStop || c == CBoxModelRTU || std::find(CBoxS.begin() + 1, CBoxS.end(), c) != CBoxS.end())
            continue;
        connect(c, &QCheckBox::toggled, this, changed);
    }
    for (QSpinBox *s : {CSpinGPSOffset, CSpinInterrSec, CSpinInterrMsec})
        connect(s, &QSpinBox::valueChanged, this, changed);
    connect(CalendarStartStop, &TDateRangeEdit::Changed, this, changed);
    connect(DataTimeSMS, &QTimeEdit::timeChanged, this, changed);
    connect(EditIP, &TIPEdit::changed, this, changed);

    // Event box bit enables SMS box bit-1 on all four sub-pages.
    for (std::size_t bit = 1; bit < CBoxS.size(); ++bit)
        connect(CBoxS[bit], &QCheckBox::toggled, this, [this, bit] { CBoxSClick(int(bit)); });
    connect(CBoxStartStop, &QCheckBox::toggled, this, [this] { CBoxStartStopClick(); });
    connect(CalendarStartStop, &TDateRangeEdit::AboutToPopup, this, [this] { CalendarStartStopPopup(); });
    connect(CBoxModelRTU, &QCheckBox::toggled, this, [this] { CBoxModelRTUClick(); });
    connect(PageControlPhone, &QTabWidget::currentChanged, this, [this] { PageControlPhoneChange(); });
    connect(BtnTransientsAdv, &QPushButton::clicked, this, [this] { BtnTransientsAdvClick(); });
    connect(BtnThresholds, &QPushButton::clicked, this, [this] { BtnThresholdsClick(); });
    connect(BtnLinkArm, &QToolButton::clicked, this, [this] { BtnLinkArmClick(true); });
    connect(BtnCancelArm, &QToolButton::clicked, this, [this] { BtnLinkArmClick(false); });
    connect(BtnLinkArmCurr, &QToolButton::clicked, this, [this] { BtnLinkArmCurrClick(true); });
    connect(BtnCancelArmCurr, &QToolButton::clicked, this, [this] { BtnLinkArmCurrClick(false); });
    // The order arrows choose the harmonic shown: no change of the setup.
    const auto orderArrow = [this](QToolButton *arrow, void (TVQMSetupDlg::*step)(int), int delta) {
        connect(arrow, &QToolButton::clicked, this, [this, step, delta] { ShowOnly([=, this] { (this->*step)(delta); }); });
    };
    orderArrow(SpinOrderLimUp, &TVQMSetupDlg::SpinOrderLimClick, 1);
    orderArrow(SpinOrderLimDown, &TVQMSetupDlg::SpinOrderLimClick, -1);
    orderArrow(SpinOrderFlagUp, &TVQMSetupDlg::SpinOrderFlagClick, 1);
    orderArrow(SpinOrderFlagDown, &TVQMSetupDlg::SpinOrderFlagClick, -1);
    orderArrow(SpinOrderLimHiUp, &TVQMSetupDlg::SpinOrderLimHiClick, 1);
    orderArrow(SpinOrderLimHiDown, &TVQMSetupDlg::SpinOrderLimHiClick, -1);
    orderArrow(SpinOrderFlagHiUp, &TVQMSetupDlg::SpinOrderFlagHiClick, 1);
    orderArrow(SpinOrderFlagHiDown, &TVQMSetupDlg::SpinOrderFlagHiClick, -1);

    // Exit checks.
    AddExitCheck(EditVNom, [this] {
        // Exit check for the nominal voltage: it must be 0..500000.
        if (!CheckFloatRange(EditVNom, 0.0, 500000.0, IDS_VQM_NOMINAL_RANGE))
            return false;
        // The transients dialog shows volts from it.
        SetupRecord.set<R::NominalVoltage>(parsedFloat(EditVNom));
        return true;
    });
    for (QLineEdit *e : {EditVLow, EditVHigh})
        AddExitCheck(e, [this, e] { return CheckFloatRange(e, 0, 100, IDS_VQM_VOLTAGE_RANGE); });
    AddIntervalCheck(CalendarStartStop, CBoxStartStop);
    AddExitCheck(EditVDelta, [this] { return CheckFloatRange(EditVDelta, 0, 10, IDS_VQM_VDELTA_RANGE); });
    for (QLineEdit *e : {EditHzLow, EditHzHigh})
        AddExitCheck(e, [this, e] { return CheckFloatRange(e, 0, 100, IDS_VQM_FREQUENCY_RANGE); });
    AddExitCheck(EditUnbHigh, [this] { return CheckFloatRange(EditUnbHigh, 0, 100, IDS_VQM_UNBALANCE_RANGE); });
    AddExitCheck(EditHHigh, [this] { return EditHHighExit(); });
    AddExitCheck(EditIHHigh, [this] { return CheckFloatRange(EditIHHigh, 0, 100, IDS_VQM_HARMONIC_RANGE); });
    AddExitCheck(EditHiHigh, [this] { return EditHiHighExit(); });
    AddExitCheck(EditFlkHigh, [this] { return CheckFloatRange(EditFlkHigh, 0, 100, IDS_VQM_FLICKER_RANGE); });
    AddExitCheck(EditFlkPlt, [this] { return EditFlkPltExit(); });
    for (QLineEdit *e : {EditWHighP, EditWHighQ, EditWHighA, EditWHighC})
        AddExitCheck(e, [this, e] { return CheckFloatRange(e, 0, std::numeric_limits<double>::max(), IDS_VQM_POWER_RANGE); });
    AddExitCheck(EditHiSoglia, [this] { return CheckFloatRange(EditHiSoglia, 0, 1000, IDS_VQM_THRESHOLD_RANGE); });
    for (QLineEdit *e : {EditPhoneNo, EditPhoneNo_2, EditPhoneNo_3})
        AddExitCheck(e, [this, e] { return EditPhoneNoExit(e); });
    // Leaving any SMS box checks that its sub-page has a target.
    for (int p = 0; p < 4; ++p)
        for (QCheckBox *c : CBoxSMS[std::size_t(p)])
            AddExitCheck(c, [this, p] { return CBoxSMSExit(p); });
    // Leaving "Clock calendar preset" runs the same target check for Phone 1.
    AddExitCheck(CBoxS[1], [this] { return CBoxSMSExit(0); });
}

// ---- Frame -------------------------------------------------------------------------

void TVQMSetupDlg::FormActivate()
{
    // These calls are not signal-blocked, so they can call the tab change handlers.
    PageControl->setCurrentWidget(TabGeneral);
    PageControlPhone->setCurrentWidget(Phone1);
    // Called directly because no signal is sent when Phone 1 is already current.
    PageControlPhoneChange();
    // Save stays disabled until the record has changed.
    BtnSave->setEnabled(Modified);
}

// Any right-click that reaches the dialog opens the preset menu at the pointer.
void TVQMSetupDlg::contextMenuEvent(QContextMenuEvent *event) { PopupMenuVQMSetup->popup(event->globalPos()); }

// Only the record is replaced here. The controls show it only after RecordToControls.
void TVQMSetupDlg::SetDefaults() { SetupRecord = TVQMSetup::Defaults(); }

void TVQMSetupDlg::SetRecord(const tw::SetupRecord &record)
{
    // A record that holds another setup type leaves SetupRecord as it was.
    const auto *vqm = std::get_if<TVQMSetup>(&record);
    if (!vqm)
        return;
    SetupRecord = *vqm;
    // An RTU file keeps its transient sample choices when saved again.
    if (SetupRecord.isRtuModel()) {
        // Bit 0x2000 is the voltage sample choice and bit 0x1000 the current sample choice.
        // ControlsToRecord adds them back for an RTU record.
        WaveFormVoltage = SetupRecord.get<R::VoltageFlags>() & 0x2000;
        WaveFormCurrent = SetupRecord.get<R::VoltageFlags>() & 0x1000;
    }
}

QList<TSetupField> TVQMSetupDlg::Fields() const
{
    // Captions naming the page each field belongs to.
    const QString general = QStringLiteral("General"), voltage = QStringLiteral("Voltage"),
                  frequency = QStringLiteral("Frequency"), unbalance = QStringLiteral("Unbalance"),
                  harmonics = QStringLiteral("Voltage Harmonics"), currents = QStringLiteral("Current Harmonics"),
                  inter = QStringLiteral("InterHarmonics"), flicker = QStringLiteral("Flicker"),
                  power = QStringLiteral("Power & Current"), energy = QStringLiteral("Energy"),
                  recorder = QStringLiteral("Recorder Mode"), system = QStringLiteral("System Events");
    // Byte ranges of the record's fields, each with its page caption.
    QList<TSetupField> f{
        SetupField<R::NominalVoltage>(general),
        SetupField<R::Wiring>(general),
        SetupField<R::MeasuringMode>(general),
        SetupField<R::Printer>(general),
        SetupField<R::NominalFrequency>(general),
        SetupField<R::GpsSync>(general),
        SetupField<R::UtcOffset>(general),
        SetupField<R::AnalyzerModel>(general),
        SetupField<R::VoltageLowLimit>(voltage),
        SetupField<R::VoltageHighLimit>(voltage),
        SetupField<R::RapidChangeThreshold>(voltage),
        SetupField<R::VoltagePeriod>(voltage),
        SetupField<R::VoltageFlags>(voltage),
        SetupField<R::FrequencyLowLimit>(frequency),
        SetupField<R::FrequencyHighLimit>(frequency),
        SetupField<R::FrequencyPeriod>(frequency),
        SetupField<R::FrequencyFlags>(frequency),
        SetupField<R::UnbalanceHighLimit>(unbalance),
        SetupField<R::UnbalancePeriod>(unbalance),
        SetupField<R::UnbalanceFlags>(unbalance),
        SetupField<R::VoltageHarmonicPeriod>(harmonics),
        SetupField<R::HarmonicEstimation>(harmonics),
        SetupField<R::VoltageHarmonicEnable>(harmonics),
        SetupField<R::CurrentHarmonicPeriod>(currents),
        SetupField<R::CurrentHarmonicThreshold>(currents),
        SetupField<R::CurrentHarmonicEnable>(currents),
        SetupField<R::InterharmonicRecorder>(inter),
        SetupField<R::InterharmonicLimit>(inter),
        SetupField<R::FlickerHighLimit>(flicker),
        SetupField<R::PltWindow>(flicker),
        SetupField<R::FlickerPeriod>(flicker),
        SetupField<R::FlickerFlags>(flicker),
        SetupField<R::CurrentWiring>(power),
        SetupField<R::ActivePowerLimit>(power),
        SetupField<R::ReactivePowerLimit>(power),
        SetupField<R::ApparentPowerLimit>(power),
        SetupField<R::CurrentLimit>(power),
        SetupField<R::PowerPeriod>(power),
        SetupField<R::PowerFlags>(power),
        SetupField<R::EnergyPeriod>(energy),
        SetupField<R::EnergyEnable>(energy),
        {R::StartTime::offset, R::StopDate::offset + R::StopDate::size - R::StartTime::offset, recorder},
        SetupField<R::MemoryFullMode>(recorder),
        SetupField<R::SystemEventFlags>(system),
        SetupField<R::Phone1SmsFlags>(system),
        SetupField<R::Phone1Number>(system),
        SetupField<R::MinInterruption>(system),
        SetupField<R::SummaryHour>(system),
        SetupField<R::SummaryMinute>(system),
    };
    // The table fields (harmonic limits and flags, SMS targets) are added per entry.
    AddSetupFields<R::VoltageHarmonicLimits>(f, harmonics, false);
    AddSetupFields<R::VoltageHarmonicFlags>(f, harmonics, false);
    AddSetupFields<R::CurrentHarmonicLimits>(f, currents, false);
    AddSetupFields<R::CurrentHarmonicFlags>(f, currents, false);
    AddSetupFields<R::SmsTargets>(f, system, false);
    return f;
}

void TVQMSetupDlg::SetupChanged()
{
    // After the base handling, every change also recomputes the SMS-dependent enabling.
    TSetupEditor::SetupChanged();
    UpdateSmsEnabling();
}

void TVQMSetupDlg::UpdateSmsEnabling()
{
    // The interruption options depend on box 8 and the summary options on box 9, on any of the
    // four sub-pages.
    bool summary = false, interruption = false;
    for (const auto &page : CBoxSMS) {
        interruption = interruption || page[8]->isChecked();
        summary = summary || page[9]->isChecked();
    }
    BtnThresholds->setEnabled(summary);
    DataTimeSMS->setEnabled(summary);
    CSpinInterrSec->setEnabled(interruption);
    CSpinInterrMsec->setEnabled(interruption);
}

// Returns the target text of a sub-page: the phone number for 0..2, and the IP text for 3 or any
// other value.
QString TVQMSetupDlg::TargetText(int page) const
{
    switch (page) {
    case 0: return EditPhoneNo->text();
    case 1: return EditPhoneNo_2->text();
    case 2: return EditPhoneNo_3->text();
    default: return EditIP->Text();
    }
}

// ---- Record and controls -----------------------------------------------------------

quint16 TVQMSetupDlg::VoltageFlagWord(quint16 word) const { return takeBits(CBoxH, word); }
// Only bits 0..2 come from the boxes; all higher bits of the word are kept.
quint16 TVQMSetupDlg::CurrentFlagWord(quint16 word) const { return takeBits(CBoxHi, word); }

void TVQMSetupDlg::ShowVoltageFlags()
{
    // Shows the name of the order OrderFlag and that order's flag word.
    EditOrderFlag->setText(HarmonicOrderName(OrderFlag));
    showBits(CBoxH, SetupRecord.get<R::VoltageHarmonicFlags>(std::size_t(OrderFlag)));
}

void TVQMSetupDlg::ShowCurrentFlags()
{
    // Same as the voltage case for the current table, using the DC-aware order names.
    EditOrderFlagCurr->setText(HarmonicOrderNameDC(OrderFlagCurr));
    showBits(CBoxHi, SetupRecord.get<R::CurrentHarmonicFlags>(std::size_t(OrderFlagCurr)));
}

void TVQMSetupDlg::RecordToControls()
{
    const TVQMSetup &s = SetupRecord;
    // General; the model first, the Voltage page depends on it.
    CBoxModelRTU->setChecked(s.isRtuModel());
    // CBoxModelRTUClick unchecks and disables the Transients box for a non-RTU record, before its
    // bit is shown.
    CBoxModelRTUClick();
    EditVNom->setText(floatText(s.get<R::NominalVoltage>()));
    ShowChoice(GroupWiring, s.get<R::Wiring>());
    ShowChoice(GroupPhase, s.get<R::MeasuringMode>());
    ShowChoice(GroupPrinter, s.get<R::Printer>());
    ShowChoice(GroupFrequency, s.get<R::NominalFrequency>());
    CBoxGPSEnabled->setChecked(s.get<R::GpsSync>() != 0);
    CSpinGPSOffset->setValue(s.get<R::UtcOffset>());
    // Voltage.
    EditVLow->setText(floatText(s.get<R::VoltageLowLimit>()));
    EditVHigh->setText(floatText(s.get<R::VoltageHighLimit>()));
    // The rapid change threshold is shown with one decimal.
    EditVDelta->setText(fmt("%2.1f", double(s.get<R::RapidChangeThreshold>())));
    ShowChoice(GroupVPeriod, s.get<R::VoltagePeriod>());
    const quint16 vflags = s.get<R::VoltageFlags>();
    // Bits 0..7 come straight from the word. Bit 8 shows only for the RTU model.
    for (std::size_t k = 0; k < 8; ++k)
        CBoxV[k]->setChecked(vflags & (1u << k));
    CBoxV[8]->setChecked(s.isRtuModel() && (vflags & R::VoltageTransientsBit));
    GroupVSamples->SetItemIndex(int(s.waveform()));
    // Frequency, unbalance.
    EditHzLow->setText(floatText(s.get<R::FrequencyLowLimit>()));
    EditHzHigh->setText(floatText(s.get<R::FrequencyHighLimit>()));
    ShowChoice(GroupHzPeriod, s.get<R::FrequencyPeriod>());
    showBits(CBoxHz, s.get<R::FrequencyFlags>());
    EditUnbHigh->setText(floatText(s.get<R::UnbalanceHighLimit>()));
    ShowChoice(GroupUnbPeriod, s.get<R::UnbalancePeriod>());
    showBits(CBoxUnb, s.get<R::UnbalanceFlags>());
    // Voltage harmonics.
    ShowChoice(GroupHPeriod, s.get<R::VoltageHarmonicPeriod>());
    ShowChoice(GroupHMode, s.get<R::HarmonicEstimation>());
    // Only the shown order's limit is loaded; the arrows load the others.
    EditOrderLim->setText(HarmonicOrderName(OrderLim));
    EditHHigh->setText(floatText(s.get<R::VoltageHarmonicLimits>(std::size_t(OrderLim))));
    ShowVoltageFlags();
    CBoxHGlobal->setChecked(s.get<R::VoltageHarmonicEnable>() != 0);
    // Current harmonics.
    ShowChoice(GroupHiPeriod, s.get<R::CurrentHarmonicPeriod>());
    EditHiSoglia->setText(floatText(s.get<R::CurrentHarmonicThreshold>()));
    EditOrderLimCurr->setText(HarmonicOrderNameDC(OrderLimCurr));
    EditHiHigh->setText(floatText(s.get<R::CurrentHarmonicLimits>(std::size_t(OrderLimCurr))));
    ShowCurrentFlags();
    CBoxHiGlobal->setChecked(s.get<R::CurrentHarmonicEnable>() != 0);
    // Interharmonics, flicker.
    CBoxInterHrm1->setChecked(s.get<R::InterharmonicRecorder>() != 0);
    EditIHHigh->setText(floatText(s.get<R::InterharmonicLimit>()));
    EditFlkHigh->setText(floatText(s.get<R::FlickerHighLimit>()));
    // The Plt window is shown as an integer of width 3: 10 shows as " 10".
    EditFlkPlt->setText(Format(QStringLiteral("%3d"), {int(s.get<R::PltWindow>())}));
    ShowChoice(GroupFlkPeriod, s.get<R::FlickerPeriod>());
    showBits(CBoxFlk, s.get<R::FlickerFlags>());
    // Power and current, energy.
    ShowChoice(GroupWCurrent, s.get<R::CurrentWiring>());
    EditWHighP->setText(floatText(s.get<R::ActivePowerLimit>()));
    EditWHighQ->setText(floatText(s.get<R::ReactivePowerLimit>()));
    EditWHighA->setText(floatText(s.get<R::ApparentPowerLimit>()));
    EditWHighC->setText(floatText(s.get<R::CurrentLimit>()));
    ShowChoice(GroupWPeriod, s.get<R::PowerPeriod>());
    showBits(CBoxW, s.get<R::PowerFlags>());
    ShowChoice(GroupEnergyPeriod, s.get<R::EnergyPeriod>());
    CBoxEnergy1->setChecked(s.get<R::EnergyEnable>() != 0);
    // Recorder mode.
    IntervalToControls<R::StartDate, R::StartTime, R::StopDate, R::StopTime>(s, CBoxStartStop, CalendarStartStop);
    // Applies the "always enabled" enabling to the interval controls.
    CBoxStartStopClick();
    ShowChoice(RadioSmartSweep, s.get<R::MemoryFullMode>());
    // System events and targets.
    showBits(CBoxS, s.get<R::SystemEventFlags>());
    // Bit b+1 sets SMS box b; bit 0 of a target word is not shown.
    const auto smsBits = [](std::array<QCheckBox *, 10> &boxes, quint16 word) {
        for (std::size_t b = 0; b < 10; ++b)
            boxes[b]->setChecked(word & (1u << (b + 1)));
    };
    smsBits(CBoxSMS[0], s.get<R::Phone1SmsFlags>());
    for (std::size_t t = 0; t < 3; ++t)
        smsBits(CBoxSMS[t + 1], s.get<R::SmsTargets>(t).flags);
    // Enables each event's SMS boxes from its event box. Boxes 8 and 9 are not affected.
    for (std::size_t bit = 1; bit < CBoxS.size(); ++bit)
        CBoxSClick(int(bit));
    EditPhoneNo->setText(s.text<R::Phone1Number>());
    EditPhoneNo_2->setText(s.get<R::SmsTargets>(0).textValue());
    EditPhoneNo_3->setText(s.get<R::SmsTargets>(1).textValue());
    EditIP->SetText(s.get<R::SmsTargets>(2).textValue());
    const quint16 interruption = s.get<R::MinInterruption>();
    // Stored in hundredths of a second: 1234 shows as 12 s and 340 ms.
    CSpinInterrSec->setValue(interruption / 100);
    CSpinInterrMsec->setValue((interruption % 100) * 10);
    const QTime summary(s.get<R::SummaryHour>(), s.get<R::SummaryMinute>());
    // An hour or minute that does not make a valid time shows as 00:00.
    DataTimeSMS->setTime(summary.isValid() ? summary : QTime(0, 0));
    UpdateSmsEnabling();
}

bool TVQMSetupDlg::ControlsToRecord()
{
    // An invalid interval leaves the whole record unchanged.
    if (!CheckIntervalSides(CBoxStartStop, CalendarStartStop))
        return false;
    TVQMSetup &s = SetupRecord;
    // General.
    s.set<R::NominalVoltage>(parsedFloat(EditVNom));
    s.set<R::Wiring>(qint16(GroupWiring->ItemIndex()));
    s.set<R::MeasuringMode>(qint16(GroupPhase->ItemIndex()));
    s.set<R::Printer>(qint16(GroupPrinter->ItemIndex()));
    s.set<R::NominalFrequency>(qint16(GroupFrequency->ItemIndex()));
    s.set<R::GpsSync>(CBoxGPSEnabled->isChecked() ? 1 : 0);
    s.set<R::UtcOffset>(qint8(CSpinGPSOffset->value()));
    // The model is written first; isRtuModel below reads it.
    s.set<R::AnalyzerModel>(CBoxModelRTU->isChecked() ? R::RtuModel : 0);
    // Voltage: the recorder word is rebuilt whole.
    s.set<R::VoltageLowLimit>(parsedFloat(EditVLow));
    s.set<R::VoltageHighLimit>(parsedFloat(EditVHigh));
    s.set<R::RapidChangeThreshold>(parsedFloat(EditVDelta));
    s.set<R::VoltagePeriod>(qint16(GroupVPeriod->ItemIndex()));
    // The word is rebuilt from the nine boxes, so bits 9 and above start cleared, including 0x2000
    // and 0x1000.
    quint16 vflags = 0;
    for (std::size_t k = 0; k < 9; ++k)
        if (CBoxV[k]->isChecked())
            vflags |= quint16(1u << k);
    s.set<R::VoltageFlags>(vflags);
    const int samples = GroupVSamples->ItemIndex();
    s.setWaveform(samples < 0 ? vwNone : VqmWaveform(samples));
    // For the RTU model the sample bits kept in WaveFormVoltage and WaveFormCurrent are added
    // back.
    if (s.isRtuModel()) {
        quint16 f = s.get<R::VoltageFlags>();
        if (WaveFormVoltage)
            f |= 0x2000;
        if (WaveFormCurrent)
            f |= 0x1000;
        s.set<R::VoltageFlags>(f);
    }
    // Frequency, unbalance.
    s.set<R::FrequencyLowLimit>(parsedFloat(EditHzLow));
    s.set<R::FrequencyHighLimit>(parsedFloat(EditHzHigh));
    s.set<R::FrequencyPeriod>(qint16(GroupHzPeriod->ItemIndex()));
    // takeBits keeps the bits above the boxes; only the shown bits change.
    s.set<R::FrequencyFlags>(takeBits(CBoxHz, s.get<R::FrequencyFlags>()));
    s.set<R::UnbalanceHighLimit>(parsedFloat(EditUnbHigh));
    s.set<R::UnbalancePeriod>(qint16(GroupUnbPeriod->ItemIndex()));
    s.set<R::UnbalanceFlags>(takeBits(CBoxUnb, s.get<R::UnbalanceFlags>()));
    // Harmonics: only the entries shown.
    s.set<R::VoltageHarmonicPeriod>(qint16(GroupHPeriod->ItemIndex()));
    s.set<R::HarmonicEstimation>(qint16(GroupHMode->ItemIndex()));
    // Only the shown orders are written. Other orders were stored by StepLimit and StepFlag when
    // the arrows moved away from them.
    s.set<R::VoltageHarmonicLimits>(std::size_t(OrderLim), parsedFloat(EditHHigh));
    s.set<R::VoltageHarmonicFlags>(std::size_t(OrderFlag), VoltageFlagWord(s.get<R::VoltageHarmonicFlags>(std::size_t(OrderFlag))));
    s.set<R::VoltageHarmonicEnable>(CBoxHGlobal->isChecked() ? 1 : 0);
    s.set<R::CurrentHarmonicPeriod>(qint16(GroupHiPeriod->ItemIndex()));
    s.set<R::CurrentHarmonicThreshold>(parsedFloat(EditHiSoglia));
    s.set<R::CurrentHarmonicLimits>(std::size_t(OrderLimCurr), parsedFloat(EditHiHigh));
    s.set<R::CurrentHarmonicFlags>(std::size_t(OrderFlagCurr),
                                   CurrentFlagWord(s.get<R::CurrentHarmonicFlags>(std::size_t(OrderFlagCurr))));
    s.set<R::CurrentHarmonicEnable>(CBoxHiGlobal->isChecked() ? 1 : 0);
    // Interharmonics, flicker.
    s.set<R::InterharmonicRecorder>(CBoxInterHrm1->isChecked() ? 3 : 0);
    s.set<R::InterharmonicLimit>(parsedFloat(EditIHHigh));
    s.set<R::FlickerHighLimit>(parsedFloat(EditFlkHigh));
    quint16 plt = 0;
    // A text that does not convert stores 0. Values over 65535 keep only their low 16 bits.
    ParseWord(EditFlkPlt->text(), plt);
    s.set<R::PltWindow>(qint16(plt));
    s.set<R::FlickerPeriod>(qint16(GroupFlkPeriod->ItemIndex()));
    s.set<R::FlickerFlags>(takeBits(CBoxFlk, s.get<R::FlickerFlags>()));
    // Power and current, energy.
    s.set<R::CurrentWiring>(qint16(GroupWCurrent->ItemIndex()));
    s.set<R::ActivePowerLimit>(parsedFloat(EditWHighP));
    s.set<R::ReactivePowerLimit>(parsedFloat(EditWHighQ));
    s.set<R::ApparentPowerLimit>(parsedFloat(EditWHighA));
    s.set<R::CurrentLimit>(parsedFloat(EditWHighC));
    s.set<R::PowerPeriod>(qint16(GroupWPeriod->ItemIndex()));
    s.set<R::PowerFlags>(takeBits(CBoxW, s.get<R::PowerFlags>()));
    s.set<R::EnergyPeriod>(qint16(GroupEnergyPeriod->ItemIndex()));
    s.set<R::EnergyEnable>(CBoxEnergy1->isChecked() ? 1 : 0);
    // Recorder mode.
    ControlsToInterval<R::StartDate, R::StartTime, R::StopDate, R::StopTime>(s, CBoxStartStop, CalendarStartStop);
    s.set<R::MemoryFullMode>(quint8(RadioSmartSweep->ItemIndex()));
    // System events; the SMS words are rebuilt whole, bit 0 set with any other.
    s.set<R::SystemEventFlags>(takeBits(CBoxS, s.get<R::SystemEventFlags>()));
    const auto smsWord = [](const std::array<QCheckBox *, 10> &boxes) {
        quint16 w = 0;
        for (std::size_t b = 0; b < 10; ++b)
            if (boxes[b]->isChecked())
                w |= quint16(1u << (b + 1));
        // Example: boxes 0 and 8 give bits 1 and 9, 0x0202, and with bit 0 added 0x0203. No box
        // gives 0.
        return w ? quint16(w | 1) : w;
    };
    s.set<R::Phone1SmsFlags>(smsWord(CBoxSMS[0]));
    s.setText<R::Phone1Number>(EditPhoneNo->text());
    const quint32 server = EditIP->Value();
    const QString address = QStringLiteral("%1.%2.%3.%4")
                                .arg(server >> 24)
                                .arg((server >> 16) & 0xFF)
                                .arg((server >> 8) & 0xFF)
                                .arg(server & 0xFF);
    const QString targetTexts[3] = {EditPhoneNo_2->text(), EditPhoneNo_3->text(), address};
    for (std::size_t t = 0; t < 3; ++t) {
        // The stored target is read first, so its other fields are written back unchanged.
        TVQMSmsTarget target = s.get<R::SmsTargets>(t);
        target.flags = smsWord(CBoxSMS[t + 1]);
        // The server's address as the page shows it: the dotted text ("0.0.0.0"
        // when there is none, a blank part as 0).
        target.setTextValue(targetTexts[t]);
        s.set<R::SmsTargets>(t, target);
    }
    // 12 s and 345 ms give 1234 hundredths; the last millisecond digit is dropped.
    s.set<R::MinInterruption>(quint16(CSpinInterrSec->value() * 100 + CSpinInterrMsec->value() / 10));
    s.set<R::SummaryHour>(quint8(DataTimeSMS->time().hour()));
    s.set<R::SummaryMinute>(quint8(DataTimeSMS->time().minute()));
    return true;
}

// ---- Checks ------------------------------------------------------------------------

bool TVQMSetupDlg::CheckFloatRange(QLineEdit *edit, double min, double max, int messageId)
{
    float v = 0;
    // A text that does not convert has already shown its own message.
    if (!ParseFloat(edit->text(), v))
        return false;
    // The value is compared after it has been rounded to float, and both bounds are inclusive.
    if (double(v) < min || double(v) > max) {
        ShowError(LoadStr(messageId));
        return false;
    }
    return true;
}

bool TVQMSetupDlg::EditHHighExit()
{
    float v = 0;
    if (!ParseFloat(EditHHigh->text(), v))
        return false;
    // Stored even when the range message follows.
    SetupRecord.set<R::VoltageHarmonicLimits>(std::size_t(OrderLim), v);
    // The text is parsed again here for the range test.
    return CheckFloatRange(EditHHigh, 0, 100, IDS_VQM_HARMONIC_RANGE);
}

bool TVQMSetupDlg::EditHiHighExit()
{
    float v = 0;
    if (!ParseFloat(EditHiHigh->text(), v))
        return false;
    // The current limit is written at index OrderLimCurr before its range is tested.
    SetupRecord.set<R::CurrentHarmonicLimits>(std::size_t(OrderLimCurr), v);
    return CheckFloatRange(EditHiHigh, 0, 100, IDS_VQM_HARMONIC_RANGE);
}

bool TVQMSetupDlg::EditFlkPltExit()
{
    quint16 w = 0;
    if (!ParseWord(EditFlkPlt->text(), w))
        return false;
    // The 16-bit value, signed: 65537 is 1, 65535 is -1.
    const int v = qint16(w);
    // After the cast, 1..150 passes, so 65537 (kept as 1) passes and 65535 (-1) fails.
    if (v < 1 || v > 150) {
        ShowError(LoadStr(IDS_VQM_PLT_RANGE));
        return false;
    }
    return true;
}

bool TVQMSetupDlg::EditPhoneNoExit(QLineEdit *edit)
{
    const QString text = edit->text();
    // An empty number is allowed here; CBoxSMSExit asks for one only when an SMS box is checked.
    if (text.isEmpty())
        return true;
    // The limit counts characters, not digits.
    if (text.size() > 24) {
        ShowError(LoadStr(IDS_VQM_PHONE_TOO_LONG));
        return false;
    }
    // The text must convert as a number, so a sign, a decimal point or an exponent is accepted
    // along with the digits.
    if (!TextToDouble(text)) {
        ShowError(LoadStr(IDS_VQM_PHONE_DIGITS));
        return false;
    }
    return true;
}

bool TVQMSetupDlg::CBoxSMSExit(int page)
{
    bool any = false;
    for (const QCheckBox *c : CBoxSMS[std::size_t(page)])
        any = any || c->isChecked();
    // A sub-page with no SMS box checked needs no target.
    if (!any)
        return true;
    QWidget *field = nullptr;
    if (page == 3) {
        // "0.0.0.0", and fields left blank, are no address.
        const QString ip = EditIP->Text();
        if (!ip.isEmpty() && ip != QStringLiteral("0.0.0.0") && !ip.split(QLatin1Char('.')).contains(QString()))
            return true;
        ShowError(LoadStr(IDS_VQM_NO_SERVER_IP));
        // The focus goes to the IP editor's first byte field.
        field = EditIP->Field(0);
    } else {
        QLineEdit *number = page == 0 ? EditPhoneNo : page == 1 ? EditPhoneNo_2 : EditPhoneNo_3;
        if (!number->text().isEmpty())
            return true;
        ShowError(LoadStr(IDS_VQM_SMS_NO_PHONE));
        field = number;
    }
    // The focus goes to the target's number, its pages brought forward.
    BringToFront(field);
    field->setFocus(Qt::OtherFocusReason);
    return true;
}

// ---- Handlers ----------------------------------------------------------------------

void TVQMSetupDlg::CBoxSClick(int bit)
{
    // Event bit n pairs with SMS box n-1 on every sub-page.
    const bool on = CBoxS[std::size_t(bit)]->isChecked();
    for (auto &page : CBoxSMS)
        page[std::size_t(bit - 1)]->setEnabled(on);
    SetupChanged();
}

void TVQMSetupDlg::CBoxStartStopClick()
{
    AlwaysActiveClicked(CBoxStartStop, CalendarStartStop, LabelCalendar);
    SetupChanged();
}

void TVQMSetupDlg::CalendarStartStopPopup() { IntervalPopup(CalendarStartStop, QDateTime::currentDateTime()); }

void TVQMSetupDlg::PageControlPhoneChange()
{
    QWidget *page = PageControlPhone->currentWidget();
    const bool server = page == IPAddress;
    // There is only one phone caption. Moving to another phone sub-page takes it out of the old
    // page's layout and places it on the new one.
    if (!server && page && LabelPhoneNo->parentWidget() != page) {
        if (QLayout *from = LabelPhoneNo->parentWidget()->layout())
            from->removeWidget(LabelPhoneNo);
        // Reparenting hides a widget in Qt, so the setVisible below is needed.
        LabelPhoneNo->setParent(page);
        captionAbove(LabelPhoneNo, page);
    }
    LabelServerIP->setVisible(server);
    LabelPhoneNo->setVisible(!server);
}

void TVQMSetupDlg::CBoxModelRTUClick()
{
    const bool rtu = CBoxModelRTU->isChecked();
    // Only the RTU model may record transients (bit 8) or open the Advanced dialog.
    CBoxV[8]->setEnabled(rtu);
    BtnTransientsAdv->setEnabled(rtu);
    if (!rtu)
        CBoxV[8]->setChecked(false);
    SetupChanged();
}

void TVQMSetupDlg::ApplyPreset(VqmPreset preset)
{
    // The preset rewrites SetupRecord, and the controls are then reloaded from it.
    ApplyVqmPreset(SetupRecord, preset);
    RecordToControls();
    // A preset may change only entries no control shows.
    SetupChanged();
}

void TVQMSetupDlg::BtnTransientsAdvClick()
{
    TSetupTransientDlg dlg(this);
    // The dialog gets the threshold, peak choice, voltage flags and nominal voltage. Its members
    // come back unchanged when it is cancelled.
    dlg.Init(SetupRecord.get<R::TransientThreshold>(), SetupRecord.get<R::DisturbanceAmplitude>(),
             SetupRecord.get<R::VoltageFlags>(), SetupRecord.get<R::NominalVoltage>());
    dlg.FormActivate();
    ExecModal(&dlg);
    SetupRecord.set<R::TransientThreshold>(dlg.Threshold);
    SetupRecord.set<R::DisturbanceAmplitude>(dlg.Peak);
    WaveFormVoltage = dlg.VoltageWaveform;
    WaveFormCurrent = dlg.CurrentWaveform;
    // Bits 0x3000 are cleared and then set from the dialog: flags 0x0107 with only voltage samples
    // give 0x2107.
    quint16 f = SetupRecord.get<R::VoltageFlags>() & quint16(~0x3000);
    if (WaveFormVoltage)
        f |= 0x2000;
    if (WaveFormCurrent)
        f |= 0x1000;
    SetupRecord.set<R::VoltageFlags>(f);
    // A keyboard press reaches the button without the focus event of a click.
    SetupChanged();
}

void TVQMSetupDlg::BtnThresholdsClick()
{
    // The form edits SetupRecord through the pointer.
    TSMSThresholdForm form(this, &SetupRecord);
    form.FormActivate();
    // Only an accepted form marks the setup changed.
    if (ExecModal(&form) == QDialog::Accepted)
        SetupChanged();
}

void TVQMSetupDlg::BtnLinkArmClick(bool copy)
{
    THarmListDlg dlg(this);
    // The offered orders are 0 and 2..40, leaving out order 1.
    QVector<qint16> source{0};
    for (qint16 order = 2; order <= 40; ++order)
        source << order;
    dlg.Setup(source, {0}, copy ? THarmListDlg::CopyVoltage : THarmListDlg::CancelVoltage);
    if (ExecModal(&dlg) != QDialog::Accepted)
        return;
    SetupChanged();
    // Only the shown boxes' bits, taken from a zero word.
    const quint16 shown = VoltageFlagWord(0);
    for (qint16 k : dlg.GetResult()) {
        const std::size_t i = std::size_t(k);
        if (copy) {
            // Copy ORs the shown bits into every chosen order.
            SetupRecord.set<R::VoltageHarmonicFlags>(i, SetupRecord.get<R::VoltageHarmonicFlags>(i) | shown);
        } else {
            // Cancel clears a chosen order's whole word. If it is the shown order, its boxes are
            // cleared too.
            SetupRecord.set<R::VoltageHarmonicFlags>(i, 0);
            if (k == OrderFlag)
                for (QCheckBox *c : CBoxH)
                    c->setChecked(false);
        }
    }
}

void TVQMSetupDlg::BtnLinkArmCurrClick(bool copy)
{
    THarmListDlg dlg(this);
    QVector<qint16> source;
    // The offered orders are 0..26.
    for (qint16 order = 0; order <= 26; ++order)
        source << order;
    dlg.Setup(source, {0}, copy ? THarmListDlg::CopyCurrent : THarmListDlg::CancelCurrent);
    if (ExecModal(&dlg) != QDialog::Accepted)
        return;
    SetupChanged();
    const quint16 ticked = CurrentFlagWord(0);
    for (qint16 k : dlg.GetResult()) {
        const std::size_t i = std::size_t(k);
        const quint16 word = SetupRecord.get<R::CurrentHarmonicFlags>(i);
        // Copy sets the ticked bits; cancel clears the unticked ones.
        SetupRecord.set<R::CurrentHarmonicFlags>(i, copy ? quint16(word | ticked) : quint16(word & (ticked | ~0x7)));
    }
}

// ---- Order navigation --------------------------------------------------------------

void TVQMSetupDlg::StepLimit(bool voltage, int step)
{
    // A reference to the index member, so the step below changes the dialog's state.
    int &index = voltage ? OrderLim : OrderLimCurr;
    const int last = voltage ? 25 : 26;
    // The arrows stop at order 0 and at the last index: 25 for voltage, 26 for current.
    if ((step < 0 && index <= 0) || (step > 0 && index >= last))
        return;
    QLineEdit *limit = voltage ? EditHHigh : EditHiHigh;
    float v = 0;
    // The shown limit must convert and lie in 0..100 before the order can change. Otherwise focus
    // goes back to the limit edit.
    const bool ok = ParseFloat(limit->text(), v);
    if (ok && (v < 0.0f || v > 100.0f))
        ShowError(LoadStr(IDS_VQM_HARMONIC_RANGE));
    if (!ok || v < 0.0f || v > 100.0f) {
        BringToFront(limit);
        limit->setFocus(Qt::OtherFocusReason);
        return;
    }
    const int skip = voltage ? kVoltageSkip : kCurrentSkip;
    // The shown value is stored under the old index before it moves.
    if (voltage)
        SetupRecord.set<R::VoltageHarmonicLimits>(std::size_t(index), v);
    else
        SetupRecord.set<R::CurrentHarmonicLimits>(std::size_t(index), v);
    index += step;
    // The skipped order is passed over. Voltage: 0 up goes to 2, and 2 down goes to 0. Current: 1
    // up goes to 3.
    if (index == skip)
        index += step;
    if (voltage) {
        EditOrderLim->setText(HarmonicOrderName(index));
        EditHHigh->setText(floatText(SetupRecord.get<R::VoltageHarmonicLimits>(std::size_t(index))));
    } else {
        EditOrderLimCurr->setText(HarmonicOrderNameDC(index));
        EditHiHigh->setText(floatText(SetupRecord.get<R::CurrentHarmonicLimits>(std::size_t(index))));
    }
}

void TVQMSetupDlg::StepFlag(bool voltage, int step)
{
    int &index = voltage ? OrderFlag : OrderFlagCurr;
    // Flag tables run to index 40 for voltage and 26 for current.
    const int last = voltage ? 40 : 26;
    if ((step < 0 && index <= 0) || (step > 0 && index >= last))
        return;
    const int skip = voltage ? kVoltageSkip : kCurrentSkip;
    const std::size_t i = std::size_t(index);
    // The shown boxes are stored into the old entry before the index moves, keeping its other
    // bits.
    if (voltage)
        SetupRecord.set<R::VoltageHarmonicFlags>(i, VoltageFlagWord(SetupRecord.get<R::VoltageHarmonicFlags>(i)));
    else
        SetupRecord.set<R::CurrentHarmonicFlags>(i, CurrentFlagWord(SetupRecord.get<R::CurrentHarmonicFlags>(i)));
    index += step;
    // The same skip as for the limits: the fundamental's index is never shown.
    if (index == skip)
        index += step;
    if (voltage)
        ShowVoltageFlags();
    else
        ShowCurrentFlags();
}

// The arrow handlers pass +1 or -1 to StepLimit or StepFlag for the voltage or current table.
void TVQMSetupDlg::SpinOrderLimClick(int step) { StepLimit(true, step); }
void TVQMSetupDlg::SpinOrderFlagClick(int step) { StepFlag(true, step); }
void TVQMSetupDlg::SpinOrderLimHiClick(int step) { StepLimit(false, step); }
void TVQMSetupDlg::SpinOrderFlagHiClick(int step) { StepFlag(false, step); }

} // namespace tw
