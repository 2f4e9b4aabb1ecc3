/*
 * Builds the PWH setup editor, a three-page form (system parameters, wattmeter, harmonics), and
 * moves a TPWHSetup record between `Setup` and its controls. SetDefaults or SetRecord fills
 * `Setup`, RecordToControls shows it, and ControlsToRecord checks both recorder intervals before
 * writing anything back; lists showing no choice keep the stored value through listPos. Each alarm
 * group shows one row at a time: `ShownWRow` and `ShownHRow` hold that row, StoreRow saves the
 * controls into it, and ShowRow loads another row. The constructor must build every page before
 * ConnectChangeTracking, and must clear `Modified` last, because filling the range lists marks the
 * setup changed.
 */
#include "setups/SetupPWHDlg.h"

#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/RadioGroup.h"
#include "platform/StringTable.h"
#include "setups/SetupForm.h"
#include "setups/SetupInterval.h"
#include "setups/SetupParse.h"
#include "setups/StringIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTabWidget>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>

namespace tw {

namespace {

using Pwh = TPWHSetup;
using namespace formkit;

// Recorder rates whose index is stored as the wattmeter normal rate. The alarm-condition list puts
// "Normal Rate" in front of these items, so its index k > 0 means kRates[k - 1].
const QStringList kRates = list({"20 ms", "100 ms", "500 ms", "1 second", "5 seconds", "10 seconds", "15 seconds",
                                 "30 seconds", "1 minute", "5 minutes", "10 minutes", "15 minutes", "30 minutes",
                                 "1 hour"});
// Recorder-enable choices, shared by the wattmeter and harmonic recorder pages.
const QStringList kRecEnable =
    list({"Disabled", "Enabled for Measurements", "Enabled for Alarms", "Enabled for Measurements and Alarms"});
// Recorder-mode choices, shared by both recorder pages.
const QStringList kRecMode =
    list({"Normal", "Triggered by Alarm Event", "Triggered by External Input 1", "Triggered by External Input 2"});
// Print-on-alarm choices, shared by the wattmeter and harmonic alarm pages.
const QStringList kPrintOnAlarm = list(
    {"No print on alarm", "Print on alarm start and stop", "Print on alarm start", "Print on alarm stop"});
// Output choices for the "Output OR" and "Output AND" lists of both alarm groups, so index 0 means
// no output.
const QStringList kOutputs = list({"None", "Digital output 1", "Digital output 2"});

// Fifteen per-second rate items, one for each count from 1 to 15. The first item is written out by
// hand and the loop adds counts 2 to 15.
QStringList harmonicSeconds()
{
    QStringList out{QStringLiteral("1 seconds")};
    for (int s = 2; s <= 15; ++s)
        out << QStringLiteral("%1 seconds").arg(s);
    return out;
}

// Harmonic normal-rate list: 11 named rates, then the 15 per-second items, then one empty item, 27
// items in all. Index 26 shows as a blank choice. RecordToControls uses only the record's low byte
// as the index.
QStringList harmonicRates()
{
    return list({"1 second", "5 seconds", "10 seconds", "15 seconds", "30 seconds", "1 minute", "5 minutes",
                 "10 minutes", "15 minutes", "30 minutes", "1 hour"})
        + harmonicSeconds() + QStringList{QString()};
}

// Harmonic alarm-condition list: "Normal Rate" and 10 named rates, then the 15 per-second items,
// 26 items in all.
QStringList harmonicAlarmRates()
{
    return list({"Normal Rate", "1 second", "5 seconds", "10 seconds", "15 seconds", "30 seconds", "1 minute",
                 "5 minutes", "10 minutes", "15 minutes", "30 minutes"})
        + harmonicSeconds();
}

// Harmonic measure list: three fixed items, then "Harmonic 2" at index 3 up to "Harmonic 50" at
// index 51, 52 items in all.
QStringList harmonicMeasures()
{
    QStringList out = list({"None", "Thd", "Harmonic 0 (DC)"});
    for (int n = 2; n <= 50; ++n)
        out << QStringLiteral("Harmonic %1").arg(n);
    return out;
}

// Turns a table of string views into list items, decoding each entry as Latin-1 with its explicit
// size, so the entries need no terminating null.
template <std::size_t N>
QStringList fromTable(const std::array<std::string_view, N> &table)
{
    QStringList out;
    for (std::string_view s : table)
        out << QString::fromLatin1(s.data(), qsizetype(s.size()));
    return out;
}

// The position a list stores. A list shows no choice when the stored value is
// none of its items: nobody chose then, and the value stays as it was stored.
quint16 listPos(const QComboBox *box, int stored)
{
    // Example: a list at index 2 gives 2 whatever was stored. A list at -1 (no choice) with 3
    // stored gives 3 back, so saving never turns an unknown stored code into -1.
    return quint16(box->currentIndex() >= 0 ? box->currentIndex() : stored);
}

// A double cut toward zero to a whole number in the range of T.
template <typename T>
T cut(double value)
{
    // Example for quint32: 2.9 gives 2, -5.0 is held at 0, and 1e12 is held at 4294967295. For
    // qint16, -25.7 gives -25. Truncating before clamping means the clamp compares whole numbers.
    const double t = std::trunc(value);
    const double lo = double(std::numeric_limits<T>::min()), hi = double(std::numeric_limits<T>::max());
    return static_cast<T>(std::clamp(t, lo, hi));
}

// Whole numbers are written through the program's Format with "%-d", the same way the other
// numeric fields are written.
QString fmtInt(int value) { return Format(QStringLiteral("%-d"), {value}); }

// The parse outcome is ignored here. Refusing bad text is the job of the exit checks wired in
// ConnectChangeTracking. The result is whatever ParseDouble leaves in a value that starts at 0.
double parseOrZero(const QString &text)
{
    double v = 0;
    ParseDouble(text, v);
    return v;
}

// Same as parseOrZero, for unsigned 16-bit words.
quint16 parseWordOrZero(const QString &text)
{
    quint16 v = 0;
    ParseWord(text, v);
    return v;
}

// True when `w` is `group` or any widget below it in the parent chain. A null `w` gives false,
// which FocusChanged relies on when focus comes from nowhere.
bool inside(const QWidget *w, const QWidget *group)
{
    for (; w; w = w->parentWidget())
        if (w == group)
            return true;
    return false;
}

} // namespace

// The family is the "Analyzer Model" list index (see CBoxModelChange). An unknown family gives an
// empty list, which leaves the range list with no choice.
QStringList PwhVoltageRanges(int family)
{
    switch (family) {
    case pfVesk: return list({"0-600 V", "0-1 V", "0-3 V"});
    case pfVesk2000:
    case pfPemba: return list({"0-600 V", "0-100 V"});
    default: return {};
    }
}

// Current-input ranges per family. Pemba has four items; the other two families have three.
QStringList PwhCurrentRanges(int family)
{
    switch (family) {
    case pfVesk:
    case pfVesk2000: return list({"0-5 A", "0-1 V", "0-3 V"});
    case pfPemba: return list({"0-5 A", "0-3 V", "Flex300 A", "Flex3000 A"});
    default: return {};
    }
}

// Auxiliary-input ranges per family, empty for an unknown family.
QStringList PwhAuxRanges(int family)
{
    switch (family) {
    case pfVesk:
    case pfVesk2000: return list({"0-1 V", "0-3 V"});
    case pfPemba: return list({"0-3 V", "Flex300 A", "Flex3000 A"});
    default: return {};
    }
}

// ---- The form ----------------------------------------------------------------------

namespace {

// Adds captioned rows to one widget. The constructor installs a new QFormLayout on that widget, so
// each widget gets at most one FormBuilder. Every control is parented to the page and named, so
// findChildren and the object names can reach it.
struct FormBuilder {
    QWidget *page;
    QFormLayout *form;

    // The layout is owned by the page once it is constructed on it.
    explicit FormBuilder(QWidget *p) : page(p), form(new QFormLayout(p)) {}

    // Items are added before the row, so a non-empty list starts on index 0.
    QComboBox *combo(const char *name, const QString &caption, const QStringList &items)
    {
        auto *b = new QComboBox(page);
        b->setObjectName(QString::fromLatin1(name));
        b->addItems(items);
        form->addRow(caption, b);
        return b;
    }
    QLineEdit *edit(const char *name, const QString &caption)
    {
        auto *e = new QLineEdit(page);
        e->setObjectName(QString::fromLatin1(name));
        form->addRow(caption, e);
        return e;
    }
    // An edit with its up-down beside it.
    QLineEdit *spin(const char *name, const char *upDownName, const QString &caption, int min, int max,
                    TUpDown *&upDown)
    {
        // The edit and its up-down sit in a margin-free row widget, so the form label belongs to
        // the row and not to the edit. FieldCaption climbs to the row to find it. The up-down is
        // returned through `upDown` and starts at `min`.
        auto *row = new QWidget(page);
        auto *h = new QHBoxLayout(row);
        h->setContentsMargins(0, 0, 0, 0);
        auto *e = new QLineEdit(row);
        e->setObjectName(QString::fromLatin1(name));
        upDown = new TUpDown(e, min, max, row);
        upDown->setObjectName(QString::fromLatin1(upDownName));
        upDown->Caption = caption;
        upDown->SetPosition(min);
        h->addWidget(e);
        h->addWidget(upDown);
        form->addRow(caption, row);
        return e;
    }
    QCheckBox *check(const char *name, const QString &caption)
    {
        // addRow with a single widget spans the whole row and gives it no label, so FieldCaption
        // finds no caption for a check box.
        auto *c = new QCheckBox(caption, page);
        c->setObjectName(QString::fromLatin1(name));
        form->addRow(c);
        return c;
    }
    // The group "Recorder Interval": "Recorder is always active" and the calendar.
    void interval(const char *groupName, const char *checkName, const char *calendarName, QCheckBox *&always,
                  TDateRangeEdit *&calendar);
};

// Builds a group box with its own FormBuilder: the check box row, then the date range spanning a
// row. The group box is added as one spanning row of this builder's form.
void FormBuilder::interval(const char *groupName, const char *checkName, const char *calendarName,
                           QCheckBox *&always, TDateRangeEdit *&calendar)
{
    auto *box = new QGroupBox(QStringLiteral("Recorder Interval"), page);
    box->setObjectName(QString::fromLatin1(groupName));
    FormBuilder i(box);
    always = i.check(checkName, QStringLiteral("Recorder is always active"));
    calendar = new TDateRangeEdit(box);
    calendar->setObjectName(QString::fromLatin1(calendarName));
    i.form->addRow(calendar);
    form->addRow(box);
}

} // namespace

// Creates the pages, fills the range lists for the first model, and only then connects change
// tracking.
TPWHSetupDlg::TPWHSetupDlg(QWidget *owner, TSetupFolders &folders) : TSetupEditor(owner, folders, mtPWH)
{
    setObjectName(QStringLiteral("PWHSetupDlg"));
    setWindowTitle(QStringLiteral("PWH Setup"));
    auto *box = new QVBoxLayout(this);
    Page = new QTabWidget(this);
    Page->setObjectName(QStringLiteral("Page"));
    box->addWidget(Page);
    box->addWidget(ButtonPanel());

    // The pages must all exist before ConnectChangeTracking, which looks up every combo box with
    // findChildren.
    BuildGeneralPage();
    BuildWattmeterPages();
    BuildHarmonicPages();

    // First pages and list choices; both alarm pages show their first row.
    Page->setCurrentIndex(0);
    // Inner pages start on their first tab, like the outer page control.
    PageControlW->setCurrentIndex(0);
    PageControlH->setCurrentIndex(0);
    // The model list is already at 0 after its items were added, so no index change fires. Its
    // signal is not yet connected either, so the range lists are filled by the explicit call.
    CBoxModel->setCurrentIndex(0);
    CBoxModelChange();
    // refill kept the range lists' previous position of -1 (they were empty), so they show no
    // choice until set to their first item here.
    CBoxVInput->setCurrentIndex(0);
    CBoxCInput->setCurrentIndex(0);
    CBoxAInput->setCurrentIndex(0);
    // Alarm number 1 is row 0 in both groups.
    ShownWRow = 0;
    ShownHRow = 0;

    ConnectChangeTracking();
    // CBoxModelChange has already called SetupChanged, so a freshly built editor would otherwise
    // start as modified.
    Modified = false;
}

TPWHSetupDlg::~TPWHSetupDlg() = default;

// The general page: model, synchronisation, input ranges, scale factors, alarm combination, aux
// mode and printout.
void TPWHSetupDlg::BuildGeneralPage()
{
    TabGeneral = tab(Page, "TabGeneral", QStringLiteral("&System Parameters"));
    FormBuilder f(TabGeneral);
    // This index is the family that CBoxModelChange passes to PwhVoltageRanges, PwhCurrentRanges
    // and PwhAuxRanges.
    CBoxModel = f.combo("CBoxModel", QStringLiteral("Analyzer Model"), list({"Vesk", "Vesk2000", "Pemba/Pip/RTU"}));
    CBoxSync = f.combo("CBoxSync", QStringLiteral("Sampling Synchronization"),
                       list({"Channel L1 Voltage", "Channel L1 Current", "Fixed 50 Hz", "Fixed 60 Hz",
                             "Power Supply Voltage", "DC Measure", "Aux. Channel"}));
    CBoxRTC = f.combo("CBoxRTC", QStringLiteral("Clock Synchronization"),
                      list({"Disabled", "Digital Input 1", "Digital Input 2"}));

    auto *inputs = group(TabGeneral, "GroupInputs", QStringLiteral("Inputs Selection"));
    FormBuilder g(inputs);
    // Created empty; CBoxModelChange fills these three lists for the chosen family.
    CBoxVInput = g.combo("CBoxVInput", QStringLiteral("Voltage"), {});
    CBoxCInput = g.combo("CBoxCInput", QStringLiteral("Current"), {});
    CBoxAInput = g.combo("CBoxAInput", QStringLiteral("Auxiliary"), {});
    f.form->addRow(inputs);

    auto *scales = group(TabGeneral, "GroupScales", QStringLiteral("Scale Factors"));
    FormBuilder s(scales);
    // Ratios are written with "%-8.3f" and read back as floats. Their exit check only requires the
    // text to parse.
    EditPT = s.edit("EditPT", QStringLiteral("PT Ratio"));
    EditCT = s.edit("EditCT", QStringLiteral("CT Ratio"));
    EditAux = s.edit("EditAux", QStringLiteral("Aux Ratio"));
    f.form->addRow(scales);

    // Its ItemIndex is saved as the alarm combination, with no choice saved as 0.
    RGAlarmComb = new TRadioGroup(QStringLiteral("Powermeter && Harmonic Alarms Combination"),
                                  list({"OR combined", "AND combined"}), TabGeneral);
    RGAlarmComb->setObjectName(QStringLiteral("RGAlarmComb"));
    f.form->addRow(RGAlarmComb);
    CBoxAIM = f.combo("CBoxAIM", QStringLiteral("Aux Input Mode"), list({"Current Channel", "Voltage Channel"}));
    CBoxPrintout = f.combo("CBoxPrintout", QStringLiteral("Printout"),
                           list({"Centronics Port", "Redirected to internal buffer"}));
}

// The wattmeter page holds an inner page control with five tabs: general, alarms, recorder, energy
// periods and timed prints.
void TPWHSetupDlg::BuildWattmeterPages()
{
    TabPowerMeter = tab(Page, "TabPowerMeter", QStringLiteral("&Wattmeter Settings"));
    auto *box = new QVBoxLayout(TabPowerMeter);
    PageControlW = new QTabWidget(TabPowerMeter);
    PageControlW->setObjectName(QStringLiteral("PageControlW"));
    box->addWidget(PageControlW);

    TabWGeneral = tab(PageControlW, "TabWGeneral", QStringLiteral("General"));
    {
        FormBuilder f(TabWGeneral);
        CBoxWM = f.combo("CBoxWM", QStringLiteral("Wiring Mode"), list({"3 Currents", "2 Currents"}));
        // Average time runs from 1 to 9999 on its up-down. It is checked on exit by
        // EditAvgTimeChange and by the up-down range check.
        EditAvgTime = f.spin("EditAvgTime", "UpDownAvgTime", QStringLiteral("Average Time (sec.)"), 1, 9999,
                             UpDownAvgTime);
        EditPFD = f.edit("EditPFD", QStringLiteral("Demanded PF"));
        CBoxPFM = f.combo("CBoxPFM", QStringLiteral("PF Mode"), list({"CosFi ", "Active/Reactive Powers Ratio"}));
        auto *ev = group(TabWGeneral, "GroupEvSync", QStringLiteral("Events Synchronization"));
        FormBuilder e(ev);
        CBoxEvSync = e.combo("CBoxEvSync", QString(),
                             list({"No Synchronization", "Synchronization every 1 minute",
                                   "Synchronization every 15 minutes", "Synchronization every 1 hour"}));
        f.form->addRow(ev);
        CheckBoxResetPeak = f.check("CheckBoxResetPeak", QStringLiteral("Reset peak values"));
        auto *pulses = group(TabWGeneral, "GroupPulses", QStringLiteral("Energy Digital Pulses"));
        FormBuilder p(pulses);
        EditKWh = p.edit("EditKWh", QStringLiteral("Pulses/KWh  "));
        EditKVARh = p.edit("EditKVARh", QStringLiteral("Pulses/KVArh  "));
        // Pulse integration time, 0 to 100 on its up-down.
        EditPulse = p.spin("EditPulse", "UpDownPulse", QStringLiteral("Pulse Integration Time (sec.)"), 0, 100,
                           UpDownPulse);
        CBoxEP = p.combo("CBoxEP", QStringLiteral("Counting"),
                         list({"Disabled", "Enabled for kWh", "Enabled for kVArh", "Enabled for kWh / kVArh"}));
        f.form->addRow(pulses);
    }

    TabWAlarm = tab(PageControlW, "TabWAlarm", QStringLiteral("Alarms"));
    {
        FormBuilder f(TabWAlarm);
        // Wattmeter alarm insensitiveness, 0 to 100 on its up-down. The record holds it as a
        // 32-bit value.
        EditInsens = f.spin("EditInsens", "UpDownInsens", QStringLiteral("Insensitiveness (msec.)"), 0, 100,
                            UpDownInsens);
        CheckBoxWAll = f.check("CheckBoxWAll", QStringLiteral("Alarm detection enabled"));
        CBoxPoA = f.combo("CBoxPoA", QStringLiteral("Prints on Alarm"), kPrintOnAlarm);
        // Everything in this box edits the row named by "Alarm No.". Focus leaving the box commits
        // that number (FocusChanged).
        GroupBox2 = group(TabWAlarm, "GroupBox2", QStringLiteral("Measures"));
        FormBuilder g(GroupBox2);
        // Alarm numbers 1 to 16 map to rows 0 to 15.
        EditWAlarmNo = g.spin("EditWAlarmNo", "UpDownAlarm", QStringLiteral("Alarm No."), 1, 16, UpDownAlarm);
        // The measure list comes from the PwhWattmeterMeasures table, so its indexes follow that
        // table's order.
        CBoxWAlarm = g.combo("CBoxWAlarm", QStringLiteral("Measure"), fromTable(PwhWattmeterMeasures));
        CBoxWMode = g.combo("CBoxWMode", QStringLiteral("Mode"),
                            list({"Disabled", "Minimum Threshold ", "Maximum Threshold",
                                  "Minimum Threshold on average", "Maximum Threshold on average"}));
        EditWThreshold = g.edit("EditWThreshold", QStringLiteral("Threshold"));
        CBoxWType = g.combo("CBoxWType", QStringLiteral("Type"), list({"Absolute Threshold", "Relative  Threshold"}));
        CBoxWOr = g.combo("CBoxWOr", QStringLiteral("Output OR"), kOutputs);
        CBoxWAnd = g.combo("CBoxWAnd", QStringLiteral("Output AND"), kOutputs);
        f.form->addRow(GroupBox2);
    }

    TabWRecorder = tab(PageControlW, "TabWRecorder", QStringLiteral("Recorder"));
    {
        FormBuilder f(TabWRecorder);
        CBoxWRecEn = f.combo("CBoxWRecEn", QStringLiteral("Recorder Enable"), kRecEnable);
        CBoxWRecMode = f.combo("CBoxWRecMode", QStringLiteral("Recorder Mode"), kRecMode);
        f.interval("GroupWInterval", "CheckBoxWRec", "ODWCalendar", CheckBoxWRec, ODWCalendar);
        // The pre-trigger time is saved truncated to a multiple of 10.
        EditPreTrg = f.edit("EditPreTrg", QStringLiteral("PreTrigger Time (ms)"));
        EditMinTime = f.edit("EditMinTime", QStringLiteral("Minimum Working Time after trigger (sec.)"));
        auto *rate = group(TabWRecorder, "GroupWRate", QStringLiteral("Recorder Rate"));
        FormBuilder r(rate);
        CBoxWRecRate = r.combo("CBoxWRecRate", QStringLiteral("Normal Rate "), kRates);
        // Index 0 means "use the normal rate". Index k means kRates[k - 1].
        CBoxWRecRateAll =
            r.combo("CBoxWRecRateAll", QStringLiteral("Alarm Condition Rate"), QStringList{"Normal Rate"} + kRates);
        f.form->addRow(rate);
        // This placeholder text is replaced by DCTreeWRecCheckClick with the count from the string
        // table.
        LabelRecSel = new QLabel(QStringLiteral("Measures  (selected  0/24)"), TabWRecorder);
        LabelRecSel->setObjectName(QStringLiteral("LabelRecSel"));
        DCTreeWRec = new TCheckTree(QStringLiteral("PopupMenuMTree"), QStringLiteral("UnselectallItem"), TabWRecorder);
        DCTreeWRec->setObjectName(QStringLiteral("DCTreeWRec"));
        // Tree node i stands for quantity code i + 1 (see SlotsToTree and TreeToSlots).
        DCTreeWRec->SetItems(fromTable(PwhQuantityCodes));
        f.form->addRow(LabelRecSel);
        f.form->addRow(DCTreeWRec);
    }

    TabWEnergyPer = tab(PageControlW, "TabWEnergyPer", QStringLiteral("Energy Periods"));
    {
        auto *grid = new QGridLayout(TabWEnergyPer);
        grid->addWidget(new QLabel(QStringLiteral("Start Hour:Minutes"), TabWEnergyPer), 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("Day of Week"), TabWEnergyPer), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Energy Period"), TabWEnergyPer), 0, 3);
        const QStringList days =
            list({"All", "Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"});
        const QStringList periods = list({"Period 1", "Period 2", "Period 3", "Period 4"});
        // Ten energy-interval rows. The arrays are indexed 0 to 9, while object names and captions
        // are numbered 1 to 10.
        for (int n = 0; n < 10; ++n) {
            grid->addWidget(new QLabel(QStringLiteral("Interval %1").arg(n + 1), TabWEnergyPer), n + 1, 0);
            auto *time = new QTimeEdit(TabWEnergyPer);
            time->setObjectName(QStringLiteral("DateTimePicker%1").arg(n + 1));
            time->setDisplayFormat(QStringLiteral("hh:mm"));
            auto *dow = new QComboBox(TabWEnergyPer);
            dow->setObjectName(QStringLiteral("CBoxDoW%1").arg(n + 1));
            dow->addItems(days);
            auto *ep = new QComboBox(TabWEnergyPer);
            ep->setObjectName(QStringLiteral("CBoxEP%1").arg(n + 1));
            ep->addItems(periods);
            DateTimePickers[std::size_t(n)] = time;
            CBoxDoW[std::size_t(n)] = dow;
            CBoxEPn[std::size_t(n)] = ep;
            grid->addWidget(time, n + 1, 1);
            grid->addWidget(dow, n + 1, 2);
            grid->addWidget(ep, n + 1, 3);
        }
    }

    TabWTimedPrint = tab(PageControlW, "TabWTimedPrint", QStringLiteral("Timed Prints"));
    {
        FormBuilder f(TabWTimedPrint);
        CheckBoxTP = f.check("CheckBoxTP", QStringLiteral("Timed Print Enabled"));
        // Print interval, 1 to 9999 on its up-down.
        EditTP = f.spin("EditTP", "UpDownTP", QStringLiteral("Print Interval (sec.) "), 1, 9999, UpDownTP);
        LabelTPSel = new QLabel(QStringLiteral("Measures  (selected 0/16)"), TabWTimedPrint);
        LabelTPSel->setObjectName(QStringLiteral("LabelTPSel"));
        DCTreeTP = new TCheckTree(QStringLiteral("PopupMenuTPTree"), QStringLiteral("UnselectAllTPItem"), TabWTimedPrint);
        DCTreeTP->setObjectName(QStringLiteral("DCTreeTP"));
        DCTreeTP->setToolTip(QStringLiteral("Click the checkbox to select/unselect the measure"));
        // The same code table as the recorder tree, so both trees use the same node-to-code
        // mapping.
        DCTreeTP->SetItems(fromTable(PwhQuantityCodes));
        f.form->addRow(LabelTPSel);
        f.form->addRow(DCTreeTP);
    }
}

// The harmonics page holds an inner page control with general, alarm and recorder tabs, laid out
// like the wattmeter ones.
void TPWHSetupDlg::BuildHarmonicPages()
{
    TabHarmonics = tab(Page, "TabHarmonics", QStringLiteral("&Harmonics Settings"));
    auto *box = new QVBoxLayout(TabHarmonics);
    PageControlH = new QTabWidget(TabHarmonics);
    PageControlH->setObjectName(QStringLiteral("PageControlH"));
    box->addWidget(PageControlH);

    TabSheet5 = tab(PageControlH, "TabSheet5", QStringLiteral("General"));
    {
        FormBuilder f(TabSheet5);
        CBoxHWiring = f.combo("CBoxHWiring", QStringLiteral("Voltage Mode"), list({"Phase to Neutral", "Phase to Phase"}));
        // The computation window runs from 1 to 150 periods.
        EditHW = f.spin("EditHW", "UpDownHW", QStringLiteral("Computation Window (periods)"), 1, 150, UpDownHW);
    }
    TabSheet6 = tab(PageControlH, "TabSheet6", QStringLiteral("Alarms"));
    {
        FormBuilder f(TabSheet6);
        CheckBoxHAll = f.check("CheckBoxHAll", QStringLiteral("Alarm detection enabled"));
        EditHInsens = f.spin("EditHInsens", "UpDownHInsens", QStringLiteral("Insensitiveness (sec.)"), 0, 100,
                             UpDownHInsens);
        CBoxHPoA = f.combo("CBoxHPoA", QStringLiteral("Prints on Alarm"), kPrintOnAlarm);
        // Same rule as GroupBox2: leaving this box commits the harmonic alarm number.
        GroupBox3 = group(TabSheet6, "GroupBox3", QStringLiteral("Measures"));
        FormBuilder g(GroupBox3);
        // Harmonic alarm numbers 1 to 16 map to rows 0 to 15.
        EditHAlarmNo = g.spin("EditHAlarmNo", "UpDownHAlarmNo", QStringLiteral("Alarm No."), 1, 16, UpDownHAlarmNo);
        CBoxHAlarm = g.combo("CBoxHAlarm", QStringLiteral("Measure"), harmonicMeasures());
        // In a harmonic row, the type list of the wattmeter row is replaced by the channel list
        // (CBoxHCh).
        CBoxHMode = g.combo("CBoxHMode", QStringLiteral("Mode"), list({"Disabled", "Enabled"}));
        EditHThreshold = g.edit("EditHThreshold", QStringLiteral("Threshold"));
        CBoxHCh = g.combo("CBoxHCh", QStringLiteral("Channel"),
                          list({"L1 Voltage", "L1 Current", "L2 Voltage", "L2 Current", "L3 Voltage", "L3 Current",
                                "Aux."}));
        CBoxHOr = g.combo("CBoxHOr", QStringLiteral("Output OR"), kOutputs);
        CBoxHAnd = g.combo("CBoxHAnd", QStringLiteral("Output AND"), kOutputs);
        f.form->addRow(GroupBox3);
    }
    TabSheet7 = tab(PageControlH, "TabSheet7", QStringLiteral("Recorder"));
    {
        FormBuilder f(TabSheet7);
        CBoxHRecEn = f.combo("CBoxHRecEn", QStringLiteral("Recorder Enable"), kRecEnable);
        CBoxHRecMode = f.combo("CBoxHRecMode", QStringLiteral("Recorder Mode"), kRecMode);
        f.interval("GroupHInterval", "CheckBoxHRec", "ODHCalendar", CheckBoxHRec, ODHCalendar);
        EditHMinTime = f.edit("EditHMinTime", QStringLiteral("Minimum Working Time after trigger (sec.)"));
        auto *measure = group(TabSheet7, "GroupHMeasure", QStringLiteral("Measure"));
        FormBuilder m(measure);
        // Max order runs from 1 to 50. Its edit and up-down are also wired to the harmonic
        // alarm-number handling.
        EditMaxOrder = m.spin("EditMaxOrder", "UpDownMaxOrder", QStringLiteral("Max. Order"), 1, 50, UpDownMaxOrder);
        CBoxHRecType = m.combo("CBoxHRecType", QStringLiteral("Type"),
                               list({"Even and Odd Orders", "Only Even", "Only Odd"}));
        CBoxWaveform = m.combo("CBoxWaveform", QStringLiteral("Waveform"), list({"Not Recorded", "Recorded"}));
        CBoxChannels = m.combo("CBoxChannels", QStringLiteral("Channels"),
                               list({"L1 Voltage/Current", "L1,L2,L3 Voltage/Current", "All (7 channels)"}));
        f.form->addRow(measure);
        auto *rate = group(TabSheet7, "GroupHRate", QStringLiteral("Recorder Rate"));
        FormBuilder r(rate);
        // See harmonicRates and harmonicAlarmRates for the item counts and offsets.
        CBoxHRecRate = r.combo("CBoxHRecRate", QStringLiteral("Normal Rate "), harmonicRates());
        CBoxHRecRateAll = r.combo("CBoxHRecRateAll", QStringLiteral("Alarm Condition Rate"), harmonicAlarmRates());
        f.form->addRow(rate);
    }
}

void TPWHSetupDlg::ConnectChangeTracking()
{
    // One handler shared by every control whose change alone marks the setup modified.
    const auto changed = [this] { SetupChanged(); };
    // This covers every combo box built so far, including the range lists and the alarm-row lists.
    // Row switches are kept from marking a change by ShowOnly in AlarmNoChange.
    for (QComboBox *b : findChildren<QComboBox *>())
        connect(b, &QComboBox::currentIndexChanged, this, changed);
    // Time edits of the ten energy intervals.
    for (QTimeEdit *t : DateTimePickers)
        connect(t, &QTimeEdit::timeChanged, this, changed);
    // Only these three check boxes are tracked here. The timed-print and recorder-interval boxes
    // call SetupChanged from their own handlers.
    for (QCheckBox *c : {CheckBoxResetPeak, CheckBoxWAll, CheckBoxHAll})
        connect(c, &QCheckBox::toggled, this, changed);
    connect(RGAlarmComb, &TRadioGroup::clicked, this, changed);
    // Plain edits that no check watches mark the setup changed at every change.
    for (QLineEdit *e : {EditPT, EditCT, EditAux, EditPFD, EditKWh, EditKVARh, EditPulse, EditPreTrg, EditMinTime,
                         EditWThreshold, EditHThreshold, EditHInsens, EditHMinTime})
        connect(e, &QLineEdit::textChanged, this, changed);
    // A date picked in either calendar marks the setup changed.
    connect(ODWCalendar, &TDateRangeEdit::Changed, this, changed);
    connect(ODHCalendar, &TDateRangeEdit::Changed, this, changed);
    // A calendar without a date opens on today, as the TRS and VQM ones do.
    for (TDateRangeEdit *calendar : {ODWCalendar, ODHCalendar})
        connect(calendar, &TDateRangeEdit::AboutToPopup, this,
                [calendar] { IntervalPopup(calendar, QDateTime::currentDateTime()); });

    // A new model refills the three range lists (CBoxModelChange).
    connect(CBoxModel, &QComboBox::currentIndexChanged, this, [this] { CBoxModelChange(); });
    connect(CheckBoxTP, &QCheckBox::toggled, this, [this] { CheckBoxTPClick(); });
    connect(CheckBoxWRec, &QCheckBox::toggled, this, [this] { CheckBoxWRecClick(); });
    connect(CheckBoxHRec, &QCheckBox::toggled, this, [this] { CheckBoxHRecClick(); });

    // Alarm rows.
    connect(EditWAlarmNo, &QLineEdit::textChanged, this, [this] { EditWAlarmNoChange(); });
    connect(EditHAlarmNo, &QLineEdit::textChanged, this, [this] { EditHAlarmNoChange(); });
    // A max-order change re-runs the harmonic alarm-number handling: it stores the row on show and
    // shows the row EditHAlarmNo names. It is also tracked as a setup change.
    connect(EditMaxOrder, &QLineEdit::textChanged, this, [this] { EditHAlarmNoChange(); });
    connect(EditMaxOrder, &QLineEdit::textChanged, this, changed);
    // The up-downs' OnChanging hooks answer with ThresholdAccepts on the threshold edit of their
    // own group.
    UpDownAlarm->OnChanging = [this] { return UpDownAlarmChanging(); };
    UpDownHAlarmNo->OnChanging = [this] { return UpDownHAlarmNoChanging(); };
    UpDownMaxOrder->OnChanging = [this] { return UpDownHAlarmNoChanging(); };
    // The signal comes from the whole application, so FocusChanged filters out other windows
    // itself.
    connect(qApp, &QApplication::focusChanged, this, &TPWHSetupDlg::FocusChanged);

    // Quantity trees.
    connect(DCTreeWRec, &TCheckTree::CheckClick, this, [this] {
        DCTreeWRecCheckClick();
        SetupChanged();
    });
    connect(DCTreeTP, &TCheckTree::CheckClick, this, [this] {
        DCTreeTPCheckClick();
        SetupChanged();
    });
    // Just before each context menu shows, its "unselect all" item is enabled only when something
    // is ticked.
    connect(DCTreeWRec->PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuMTreePopup(); });
    connect(DCTreeTP->PopupMenu, &QMenu::aboutToShow, this, [this] { PopupMenuTPTreePopup(); });
    connect(DCTreeWRec->UnselectAllItem, &QAction::triggered, this, [this] { UnselectallItemClick(); });
    connect(DCTreeTP->UnselectAllItem, &QAction::triggered, this, [this] { UnselectAllTPItemClick(); });
    // Leaving a tree is refused while more quantities are ticked than the record has slots.
    AddExitCheck(DCTreeWRec, [this] { return DCTreeWRecExit(); });
    AddExitCheck(DCTreeTP, [this] { return DCTreeTPExit(); });

    // Field checks.
    for (QLineEdit *e : {EditPT, EditCT, EditAux, EditWThreshold, EditHThreshold})
        AddExitCheck(e, [this, e] { return EditWThresholdExit(e); });
    AddExitCheck(EditAvgTime, [this] { return EditAvgTimeChange(EditAvgTime); });
    // On every edit of these fields, text that does not parse as a word pulls the focus back. Text
    // that parses marks the setup changed.
    for (QLineEdit *e : {EditInsens, EditHW, EditTP}) {
        connect(e, &QLineEdit::textChanged, this, [this, e] {
            if (!EditAvgTimeChange(e))
                e->setFocus(Qt::OtherFocusReason);
        });
    }
    // The same word check runs again when focus leaves EditInsens and EditHW.
    for (QLineEdit *e : {EditInsens, EditHW})
        AddExitCheck(e, [this, e] { return EditAvgTimeChange(e); });
    // Pre-trigger time: a whole number from 0 to 32767, with a message if refused.
    AddExitCheck(EditPreTrg, [this] { return EditPreTrgExit(); });
    // Minimum working times: 0 to 32767. The print interval and harmonic insensitiveness are only
    // parsed here (see EditMinTimeExit).
    for (QLineEdit *e : {EditMinTime, EditTP, EditHInsens, EditHMinTime})
        AddExitCheck(e, [this, e] { return EditMinTimeExit(e); });
    // Typed numbers outside an up-down's range (after the checks above; the alarm
    // numbers are brought into theirs as they change).
    for (TUpDown *u : {UpDownAvgTime, UpDownPulse, UpDownInsens, UpDownTP, UpDownHW, UpDownHInsens, UpDownMaxOrder})
        AddExitCheck(u->Associate(), [u] { return CheckUpDownRange(*u); });
    // Before a save, a used recorder interval must have both its dates (see CheckIntervalSides).
    AddIntervalCheck(ODWCalendar, CheckBoxWRec);
    AddIntervalCheck(ODHCalendar, CheckBoxHRec);
}

// Each time the dialog is activated it reopens on the general page.
void TPWHSetupDlg::FormActivate() { Page->setCurrentWidget(TabGeneral); }

// Defaults go into `Setup` only; the controls show them after RecordToControls.
void TPWHSetupDlg::SetDefaults() { Setup = TPWHSetup::Defaults(); }

// A record of another setup type leaves `Setup` unchanged.
void TPWHSetupDlg::SetRecord(const SetupRecord &record)
{
    if (const auto *pwh = std::get_if<TPWHSetup>(&record))
        Setup = *pwh;
}

QList<TSetupField> TPWHSetupDlg::Fields() const
{
    // Named byte spans of the record. The two recorder-interval entries each cover one span, from
    // the first byte of the start date to the last byte of the stop time, including anything
    // stored between them.
    QList<TSetupField> f{
        SetupField<Pwh::PtRatio>(QStringLiteral("PT Ratio")),
        SetupField<Pwh::CtRatio>(QStringLiteral("CT Ratio")),
        SetupField<Pwh::SamplingSync>(QStringLiteral("Sampling Synchronization")),
        SetupField<Pwh::Printout>(QStringLiteral("Printout")),
        SetupField<Pwh::WiringMode>(QStringLiteral("Wiring Mode")),
        SetupField<Pwh::AverageTime>(QStringLiteral("Average Time")),
        SetupField<Pwh::DemandedPowerFactor>(QStringLiteral("Demanded PF")),
        SetupField<Pwh::EventsSync>(QStringLiteral("Events Synchronization")),
        SetupField<Pwh::ResetPeaks>(QStringLiteral("Reset peak values")),
        SetupField<Pwh::WattAlarmInsensitiveness>(QStringLiteral("Wattmeter alarm insensitiveness")),
        SetupField<Pwh::WattAlarmEnabled>(QStringLiteral("Wattmeter alarm detection")),
        SetupField<Pwh::WattPrintOnAlarm>(QStringLiteral("Wattmeter prints on alarm")),
        SetupField<Pwh::WattRecorderEnable>(QStringLiteral("Wattmeter recorder enable")),
        SetupField<Pwh::WattRecorderMode>(QStringLiteral("Wattmeter recorder mode")),
        {Pwh::WattStartDate::offset, Pwh::WattStopTime::offset + Pwh::WattStopTime::size - Pwh::WattStartDate::offset,
         QStringLiteral("Wattmeter recorder interval")},
        SetupField<Pwh::WattRecorderRate>(QStringLiteral("Wattmeter normal rate")),
        SetupField<Pwh::PreTrigger>(QStringLiteral("PreTrigger Time")),
        SetupField<Pwh::MinWorkingTime>(QStringLiteral("Wattmeter minimum working time")),
        SetupField<Pwh::RecorderQuantities>(QStringLiteral("Wattmeter recorder quantities")),
        SetupField<Pwh::TimedPrintEnabled>(QStringLiteral("Timed Print Enabled")),
        SetupField<Pwh::PrintInterval>(QStringLiteral("Print Interval")),
        SetupField<Pwh::PrintQuantities>(QStringLiteral("Timed print quantities")),
        SetupField<Pwh::HarmVoltageMode>(QStringLiteral("Harmonics voltage mode")),
        SetupField<Pwh::HarmWindow>(QStringLiteral("Harmonics computation window")),
        SetupField<Pwh::HarmAlarmInsensitiveness>(QStringLiteral("Harmonic alarm insensitiveness")),
        SetupField<Pwh::HarmAlarmEnabled>(QStringLiteral("Harmonic alarm detection")),
        SetupField<Pwh::HarmPrintOnAlarm>(QStringLiteral("Harmonic prints on alarm")),
        SetupField<Pwh::HarmRecorderEnable>(QStringLiteral("Harmonic recorder enable")),
        SetupField<Pwh::HarmRecorderMode>(QStringLiteral("Harmonic recorder mode")),
        {Pwh::HarmStartDate::offset, Pwh::HarmStopTime::offset + Pwh::HarmStopTime::size - Pwh::HarmStartDate::offset,
         QStringLiteral("Harmonic recorder interval")},
        SetupField<Pwh::HarmRecorderRate>(QStringLiteral("Harmonic normal rate")),
        SetupField<Pwh::HarmMinWorkingTime>(QStringLiteral("Harmonic minimum working time")),
        SetupField<Pwh::MaxHarmonicOrder>(QStringLiteral("Max. harmonic order")),
        SetupField<Pwh::HarmWaveform>(QStringLiteral("Waveform")),
        SetupField<Pwh::HarmOrders>(QStringLiteral("Harmonic recorder type")),
        SetupField<Pwh::VoltageRange>(QStringLiteral("Voltage range")),
        SetupField<Pwh::CurrentRange>(QStringLiteral("Current range")),
        SetupField<Pwh::ClockSync>(QStringLiteral("Clock Synchronization")),
        SetupField<Pwh::PulsesPerKWh>(QStringLiteral("Pulses/KWh")),
        SetupField<Pwh::PulsesPerKVArh>(QStringLiteral("Pulses/KVArh")),
        SetupField<Pwh::PulseIntegrationTime>(QStringLiteral("Pulse integration time")),
        SetupField<Pwh::PulseCounting>(QStringLiteral("Counting")),
        SetupField<Pwh::AlarmCombination>(QStringLiteral("Alarm combination")),
        SetupField<Pwh::WattAlarmRate>(QStringLiteral("Wattmeter alarm condition rate")),
        SetupField<Pwh::HarmAlarmRate>(QStringLiteral("Harmonic alarm condition rate")),
        SetupField<Pwh::PowerFactorMode>(QStringLiteral("PF Mode")),
        SetupField<Pwh::AuxRange>(QStringLiteral("Auxiliary range")),
        SetupField<Pwh::AuxMode>(QStringLiteral("Aux Input Mode")),
        SetupField<Pwh::AuxRatio>(QStringLiteral("Aux Ratio")),
        SetupField<Pwh::HarmRecorderChannels>(QStringLiteral("Harmonic recorder channels")),
        SetupField<Pwh::ModelFamily>(QStringLiteral("Analyzer Model")),
    };
    // The three arrays (alarm rows and energy intervals) are added after the single fields, under
    // these name prefixes.
    AddSetupFields<Pwh::WattAlarms>(f, QStringLiteral("Wattmeter alarm"));
    AddSetupFields<Pwh::EnergyIntervals>(f, QStringLiteral("Energy period"));
    AddSetupFields<Pwh::HarmAlarms>(f, QStringLiteral("Harmonic alarm"));
    return f;
}

// ---- Range lists -------------------------------------------------------------------

void TPWHSetupDlg::CBoxModelChange()
{
    // The positions are read before clear(), which would reset them to -1.
    const int v = CBoxVInput->currentIndex(), c = CBoxCInput->currentIndex(), a = CBoxAInput->currentIndex();
    const int family = CBoxModel->currentIndex();
    // Example: switching from Pemba with current range "Flex3000 A" (position 3) to Vesk, whose
    // list has 3 items, gives 3 >= 3, so position 1, "0-1 V". Position -1 stays -1 (no choice),
    // and an empty list is set to -1.
    const auto refill = [](QComboBox *box, const QStringList &items, int position) {
        box->clear();
        box->addItems(items);
        // A position beyond the new list takes its second item.
        if (position >= box->count())
            position = 1;
        box->setCurrentIndex(box->count() ? position : -1);
    };
    refill(CBoxVInput, PwhVoltageRanges(family), v);
    refill(CBoxCInput, PwhCurrentRanges(family), c);
    refill(CBoxAInput, PwhAuxRanges(family), a);
    // Clearing and refilling also emit the tracked index changes; this call marks the change even
    // when the lists emit none.
    SetupChanged();
}

// ---- Record and controls -----------------------------------------------------------

template <typename Slots>
void TPWHSetupDlg::SlotsToTree(TCheckTree *tree)
{
    // Codes 1 to Count() tick node code - 1. A code of 0 (empty slot) or a code beyond the tree is
    // skipped, and a repeated code ticks the same node once. This only ticks nodes, so callers
    // clear the tree first.
    for (std::size_t i = 0; i < Slots::count; ++i) {
        const quint16 code = Setup.get<Slots>(i);
        if (code >= 1 && code <= tree->Count())
            tree->SetChecked(code - 1, true);
    }
}

template <typename Slots>
void TPWHSetupDlg::TreeToSlots(TCheckTree *tree)
{
    // Every slot is zeroed first, so slots past the last ticked node read as empty.
    for (std::size_t i = 0; i < Slots::count; ++i)
        Setup.set<Slots>(i, 0);
    std::size_t slot = 0;
    // Ticked nodes fill the slots in tree order as code node + 1. Example with 3 slots and nodes
    // 0, 4, 7 and 9 ticked: the slots become {1, 5, 8}, then the last slot is overwritten with 10,
    // giving {1, 5, 10}. The tree exit checks refuse such overflow before a save.
    for (int node = 0; node < tree->Count(); ++node) {
        if (!tree->IsChecked(node))
            continue;
        // Past the last slot, further nodes overwrite it.
        Setup.set<Slots>(std::min(slot, Slots::count - 1), quint16(node + 1));
        ++slot;
    }
}

// Writes every record field into its control. Filled sections are then read straight back where
// the controls normalise them (alarm rows).
void TPWHSetupDlg::RecordToControls()
{
    const TPWHSetup &s = Setup;
    // 1-3: general page; the range lists are refilled for the family.
    CBoxModel->setCurrentIndex(s.get<Pwh::ModelFamily>());
    CBoxSync->setCurrentIndex(s.get<Pwh::SamplingSync>());
    CBoxRTC->setCurrentIndex(s.get<Pwh::ClockSync>());
    CBoxVInput->setCurrentIndex(s.get<Pwh::VoltageRange>());
    CBoxCInput->setCurrentIndex(s.get<Pwh::CurrentRange>());
    CBoxAInput->setCurrentIndex(s.get<Pwh::AuxRange>());
    CBoxAIM->setCurrentIndex(s.get<Pwh::AuxMode>());
    CBoxPrintout->setCurrentIndex(s.get<Pwh::Printout>());
    RGAlarmComb->SetItemIndex(s.get<Pwh::AlarmCombination>());
    EditPT->setText(fmt("%-8.3f", s.get<Pwh::PtRatio>()));
    EditCT->setText(fmt("%-8.3f", s.get<Pwh::CtRatio>()));
    EditAux->setText(fmt("%-8.3f", s.get<Pwh::AuxRatio>()));
    // Run again so the lists match the family even when the model index did not change. refill
    // keeps each position set above, or moves one beyond the list to 1.
    CBoxModelChange();

    // 4: wattmeter, general.
    CBoxWM->setCurrentIndex(s.get<Pwh::WiringMode>());
    // The edit gets the text and the up-down its position. Both are set, because SetPosition alone
    // is not relied on to write the edit.
    EditAvgTime->setText(fmtInt(s.get<Pwh::AverageTime>()));
    UpDownAvgTime->SetPosition(s.get<Pwh::AverageTime>());
    EditPFD->setText(fmt("%-5.2f", s.get<Pwh::DemandedPowerFactor>()));
    CBoxPFM->setCurrentIndex(s.get<Pwh::PowerFactorMode>());
    CBoxEvSync->setCurrentIndex(s.get<Pwh::EventsSync>());
    CheckBoxResetPeak->setChecked(s.get<Pwh::ResetPeaks>() != 0);
    EditKWh->setText(fmt("%-5.2f", s.get<Pwh::PulsesPerKWh>()));
    EditKVARh->setText(fmt("%-5.2f", s.get<Pwh::PulsesPerKVArh>()));
    CBoxEP->setCurrentIndex(s.get<Pwh::PulseCounting>());
    EditPulse->setText(fmtInt(s.get<Pwh::PulseIntegrationTime>()));
    UpDownPulse->SetPosition(s.get<Pwh::PulseIntegrationTime>());

    // 5: wattmeter alarms. Row 1 is shown from the record, then stored.
    EditInsens->setText(fmtInt(int(s.get<Pwh::WattAlarmInsensitiveness>())));
    // The up-down gets only the low 16 bits of the 32-bit value: 70000 gives 70000 & 0xFFFF =
    // 4464, while the edit shows 70000.
    UpDownInsens->SetPosition(int(s.get<Pwh::WattAlarmInsensitiveness>() & 0xFFFF));
    // Row 0 is shown, then stored straight back, so the row takes the controls' view. A threshold
    // of 1.234 is shown with "%-8.2f" as 1.23 and stored back as 1.23. List codes outside their
    // items are kept by listPos.
    ShownWRow = 0;
    ShowRow<Pwh::WattAlarms>(WGroup());
    StoreRow<Pwh::WattAlarms>(WGroup());
    // Alarm number 1 on the up-down, matching row 0.
    UpDownAlarm->SetPosition(1);
    CBoxPoA->setCurrentIndex(s.get<Pwh::WattPrintOnAlarm>());
    CheckBoxWAll->setChecked(s.get<Pwh::WattAlarmEnabled>() != 0);

    // 6: energy periods.
    for (std::size_t n = 0; n < 10; ++n) {
        const TPWHEnergyInterval e = s.get<Pwh::EnergyIntervals>(n);
        // The energy interval's hour and minute become a time of day. Its day-of-week and period
        // codes are list indexes.
        DateTimePickers[n]->setTime(QTime(e.startHour, e.startMinute));
        CBoxDoW[n]->setCurrentIndex(e.dayOfWeek);
        CBoxEPn[n]->setCurrentIndex(e.period);
    }

    // 7: timed prints.
    CheckBoxTP->setChecked(s.get<Pwh::TimedPrintEnabled>() != 0);
    EditTP->setText(fmtInt(s.get<Pwh::PrintInterval>()));
    UpDownTP->SetPosition(s.get<Pwh::PrintInterval>());
    // The timed-print tree is usable only while timed prints are enabled.
    DCTreeTP->setEnabled(CheckBoxTP->isChecked());
    // SlotsToTree only ticks nodes, so earlier ticks are cleared first.
    DCTreeTP->UncheckAll();
    SlotsToTree<Pwh::PrintQuantities>(DCTreeTP);
    // Refreshes the "selected" label for the ticks just made.
    DCTreeTPCheckClick();

    // 8: wattmeter recorder.
    CBoxWRecEn->setCurrentIndex(s.get<Pwh::WattRecorderEnable>());
    CBoxWRecMode->setCurrentIndex(s.get<Pwh::WattRecorderMode>());
    // Only the low byte of the stored rate indexes the list.
    CBoxWRecRate->setCurrentIndex(s.get<Pwh::WattRecorderRate>() & 0xFF);
    CBoxWRecRateAll->setCurrentIndex(s.get<Pwh::WattAlarmRate>());
    // Shown truncated toward zero to a multiple of 10: 157 gives 150 and -15 gives -10.
    EditPreTrg->setText(fmtInt(s.get<Pwh::PreTrigger>() / 10 * 10));
    EditMinTime->setText(fmtInt(s.get<Pwh::MinWorkingTime>()));
    DCTreeWRec->UncheckAll();
    SlotsToTree<Pwh::RecorderQuantities>(DCTreeWRec);
    DCTreeWRecCheckClick();
    // A start day of 255 or an invalid date or time ticks "always active" and leaves the calendar
    // empty and disabled.
    IntervalToControls<Pwh::WattStartDate, Pwh::WattStartTime, Pwh::WattStopDate, Pwh::WattStopTime>(Setup, CheckBoxWRec, ODWCalendar);

    // 9: harmonics, general.
    CBoxHWiring->setCurrentIndex(s.get<Pwh::HarmVoltageMode>());
    EditHW->setText(fmtInt(s.get<Pwh::HarmWindow>()));
    UpDownHW->SetPosition(s.get<Pwh::HarmWindow>());

    // 10: harmonic alarms and recorder.
    ShownHRow = 0;
    ShowRow<Pwh::HarmAlarms>(HGroup());
    StoreRow<Pwh::HarmAlarms>(HGroup());
    UpDownHAlarmNo->SetPosition(1);
    EditHInsens->setText(fmtInt(int(s.get<Pwh::HarmAlarmInsensitiveness>())));
    // Low 16 bits for the up-down, as with the wattmeter insensitiveness.
    UpDownHInsens->SetPosition(int(s.get<Pwh::HarmAlarmInsensitiveness>() & 0xFFFF));
    CBoxHPoA->setCurrentIndex(s.get<Pwh::HarmPrintOnAlarm>());
    CheckBoxHAll->setChecked(s.get<Pwh::HarmAlarmEnabled>() != 0);
    EditMaxOrder->setText(fmtInt(s.get<Pwh::MaxHarmonicOrder>()));
    UpDownMaxOrder->SetPosition(s.get<Pwh::MaxHarmonicOrder>());
    CBoxHRecType->setCurrentIndex(s.get<Pwh::HarmOrders>());
    CBoxWaveform->setCurrentIndex(s.get<Pwh::HarmWaveform>());
    CBoxChannels->setCurrentIndex(s.get<Pwh::HarmRecorderChannels>());
    CBoxHRecEn->setCurrentIndex(s.get<Pwh::HarmRecorderEnable>());
    CBoxHRecMode->setCurrentIndex(s.get<Pwh::HarmRecorderMode>());
    // Only the low byte indexes the harmonic rate list (27 items).
    CBoxHRecRate->setCurrentIndex(s.get<Pwh::HarmRecorderRate>() & 0xFF);
    CBoxHRecRateAll->setCurrentIndex(s.get<Pwh::HarmAlarmRate>());
    EditHMinTime->setText(fmtInt(s.get<Pwh::HarmMinWorkingTime>()));
    IntervalToControls<Pwh::HarmStartDate, Pwh::HarmStartTime, Pwh::HarmStopDate, Pwh::HarmStopTime>(Setup, CheckBoxHRec, ODHCalendar);
}

// Returns false, with the record untouched, when a recorder interval in use lacks a side.
// Otherwise it writes every control and then both rows on show.
bool TPWHSetupDlg::ControlsToRecord()
{
    // Checked before any field is written, so a refusal leaves `Setup` unchanged. A wattmeter
    // refusal skips the harmonic check.
    if (!CheckIntervalSides(CheckBoxWRec, ODWCalendar) || !CheckIntervalSides(CheckBoxHRec, ODHCalendar))
        return false;
    TPWHSetup &s = Setup;
    // 1.
    s.set<Pwh::ModelFamily>(quint8(listPos(CBoxModel, s.get<Pwh::ModelFamily>())));
    s.set<Pwh::SamplingSync>(listPos(CBoxSync, s.get<Pwh::SamplingSync>()));
    s.set<Pwh::ClockSync>(listPos(CBoxRTC, s.get<Pwh::ClockSync>()));
    s.set<Pwh::VoltageRange>(listPos(CBoxVInput, s.get<Pwh::VoltageRange>()));
    s.set<Pwh::CurrentRange>(listPos(CBoxCInput, s.get<Pwh::CurrentRange>()));
    s.set<Pwh::AuxRange>(listPos(CBoxAInput, s.get<Pwh::AuxRange>()));
    s.set<Pwh::AuxMode>(listPos(CBoxAIM, s.get<Pwh::AuxMode>()));
    s.set<Pwh::Printout>(listPos(CBoxPrintout, s.get<Pwh::Printout>()));
    // A radio group with no choice (-1) saves 0.
    s.set<Pwh::AlarmCombination>(quint16(std::max(0, RGAlarmComb->ItemIndex())));
    // 2.
    s.set<Pwh::PtRatio>(float(parseOrZero(EditPT->text())));
    s.set<Pwh::CtRatio>(float(parseOrZero(EditCT->text())));
    s.set<Pwh::AuxRatio>(float(parseOrZero(EditAux->text())));
    s.set<Pwh::WiringMode>(listPos(CBoxWM, s.get<Pwh::WiringMode>()));
    // The parsed unsigned word is stored as a signed 16-bit value, so words above 32767 would come
    // out negative. The up-down range check keeps average time within 1 to 9999.
    s.set<Pwh::AverageTime>(qint16(parseWordOrZero(EditAvgTime->text())));
    s.set<Pwh::DemandedPowerFactor>(float(parseOrZero(EditPFD->text())));
    s.set<Pwh::PowerFactorMode>(listPos(CBoxPFM, s.get<Pwh::PowerFactorMode>()));
    s.set<Pwh::EventsSync>(listPos(CBoxEvSync, s.get<Pwh::EventsSync>()));
    s.set<Pwh::ResetPeaks>(CheckBoxResetPeak->isChecked() ? 1 : 0);
    s.set<Pwh::PulsesPerKWh>(float(parseOrZero(EditKWh->text())));
    s.set<Pwh::PulsesPerKVArh>(float(parseOrZero(EditKVARh->text())));
    s.set<Pwh::PulseCounting>(listPos(CBoxEP, s.get<Pwh::PulseCounting>()));
    s.set<Pwh::PulseIntegrationTime>(qint16(parseWordOrZero(EditPulse->text())));
    // Cut to a whole 32-bit unsigned number: "12.9" gives 12 and "-3" gives 0.
    s.set<Pwh::WattAlarmInsensitiveness>(cut<quint32>(parseOrZero(EditInsens->text())));
    s.set<Pwh::WattPrintOnAlarm>(listPos(CBoxPoA, s.get<Pwh::WattPrintOnAlarm>()));
    s.set<Pwh::WattAlarmEnabled>(CheckBoxWAll->isChecked() ? 1 : 0);
    // 3.
    for (std::size_t n = 0; n < 10; ++n) {
        const QTime t = DateTimePickers[n]->time();
        const TPWHEnergyInterval stored = s.get<Pwh::EnergyIntervals>(n);
        s.set<Pwh::EnergyIntervals>(n, TPWHEnergyInterval{quint16(t.hour()), quint16(t.minute()),
                                                        listPos(CBoxDoW[n], stored.dayOfWeek),
                                                        listPos(CBoxEPn[n], stored.period)});
    }
    // 4.
    s.set<Pwh::TimedPrintEnabled>(CheckBoxTP->isChecked() ? 1 : 0);
    s.set<Pwh::PrintInterval>(qint16(parseWordOrZero(EditTP->text())));
    // Keeps the tree's enabled state in line with the check box at save time, as RecordToControls
    // does.
    DCTreeTP->setEnabled(CheckBoxTP->isChecked());
    // Rebuilds the print quantity slots from the ticked nodes (see TreeToSlots).
    TreeToSlots<Pwh::PrintQuantities>(DCTreeTP);
    // 5.
    s.set<Pwh::WattRecorderEnable>(listPos(CBoxWRecEn, s.get<Pwh::WattRecorderEnable>()));
    s.set<Pwh::WattRecorderMode>(listPos(CBoxWRecMode, s.get<Pwh::WattRecorderMode>()));
    // Saves the full list index, while RecordToControls reads back only the low byte.
    s.set<Pwh::WattRecorderRate>(listPos(CBoxWRecRate, s.get<Pwh::WattRecorderRate>()));
    s.set<Pwh::WattAlarmRate>(listPos(CBoxWRecRateAll, s.get<Pwh::WattAlarmRate>()));
    // Cut to qint16, then truncated toward zero to a multiple of 10: "-25" gives -20, and "99999"
    // is clamped to 32767 and gives 32760.
    const qint16 preTrigger = cut<qint16>(parseOrZero(EditPreTrg->text()));
    s.set<Pwh::PreTrigger>(qint16(preTrigger / 10 * 10));
    s.set<Pwh::MinWorkingTime>(qint16(parseWordOrZero(EditMinTime->text())));
    TreeToSlots<Pwh::RecorderQuantities>(DCTreeWRec);
    // 6.
    ControlsToInterval<Pwh::WattStartDate, Pwh::WattStartTime, Pwh::WattStopDate, Pwh::WattStopTime>(Setup, CheckBoxWRec, ODWCalendar);
    // 7.
    s.set<Pwh::HarmVoltageMode>(listPos(CBoxHWiring, s.get<Pwh::HarmVoltageMode>()));
    // Stored as a signed word, like the other parsed word fields.
    s.set<Pwh::HarmWindow>(qint16(parseWordOrZero(EditHW->text())));
    // Whole and non-negative, like the wattmeter insensitiveness.
    s.set<Pwh::HarmAlarmInsensitiveness>(cut<quint32>(parseOrZero(EditHInsens->text())));
    s.set<Pwh::HarmPrintOnAlarm>(listPos(CBoxHPoA, s.get<Pwh::HarmPrintOnAlarm>()));
    s.set<Pwh::HarmAlarmEnabled>(CheckBoxHAll->isChecked() ? 1 : 0);
    // Max order is stored from its edit. Its up-down keeps it within 1 to 50 on exit.
    s.set<Pwh::MaxHarmonicOrder>(qint16(parseWordOrZero(EditMaxOrder->text())));
    s.set<Pwh::HarmOrders>(listPos(CBoxHRecType, s.get<Pwh::HarmOrders>()));
    s.set<Pwh::HarmWaveform>(listPos(CBoxWaveform, s.get<Pwh::HarmWaveform>()));
    s.set<Pwh::HarmRecorderChannels>(listPos(CBoxChannels, s.get<Pwh::HarmRecorderChannels>()));
    s.set<Pwh::HarmRecorderEnable>(listPos(CBoxHRecEn, s.get<Pwh::HarmRecorderEnable>()));
    s.set<Pwh::HarmRecorderMode>(listPos(CBoxHRecMode, s.get<Pwh::HarmRecorderMode>()));
    // As with the wattmeter rate, the full index is saved.
    s.set<Pwh::HarmRecorderRate>(listPos(CBoxHRecRate, s.get<Pwh::HarmRecorderRate>()));
    s.set<Pwh::HarmAlarmRate>(listPos(CBoxHRecRateAll, s.get<Pwh::HarmAlarmRate>()));
    s.set<Pwh::HarmMinWorkingTime>(qint16(parseWordOrZero(EditHMinTime->text())));
    // 8.
    ControlsToInterval<Pwh::HarmStartDate, Pwh::HarmStartTime, Pwh::HarmStopDate, Pwh::HarmStopTime>(Setup, CheckBoxHRec, ODHCalendar);
    // The rows on show, however the save was reached.
    StoreRow<Pwh::WattAlarms>(WGroup());
    StoreRow<Pwh::HarmAlarms>(HGroup());
    return true;
}

// ---- Alarm rows --------------------------------------------------------------------

TPWHSetupDlg::TAlarmGroup TPWHSetupDlg::WGroup()
{
    // Bundles the wattmeter row controls with a pointer to `ShownWRow`, so the shared row
    // templates read and move this dialog's own shown-row index.
    return {CBoxWAlarm, CBoxWMode, CBoxWType, EditWThreshold, CBoxWOr, CBoxWAnd, EditWAlarmNo, UpDownAlarm, &ShownWRow};
}

TPWHSetupDlg::TAlarmGroup TPWHSetupDlg::HGroup()
{
    // The harmonic bundle: its third list is the channel, where the wattmeter bundle's third list
    // is the type.
    return {CBoxHAlarm, CBoxHMode, CBoxHCh, EditHThreshold, CBoxHOr, CBoxHAnd, EditHAlarmNo, UpDownHAlarmNo, &ShownHRow};
}

template <typename Rows>
void TPWHSetupDlg::StoreRow(const TAlarmGroup &g)
{
    // Starts from the stored row, so any list showing no choice keeps its stored code. Unparsable
    // threshold text stores 0.
    TPWHAlarmRow row = Setup.get<Rows>(std::size_t(*g.Shown));
    row.measure = listPos(g.Measure, row.measure);
    row.mode = listPos(g.Mode, row.mode);
    row.typeOrChannel = listPos(g.TypeOrChannel, row.typeOrChannel);
    row.threshold = float(parseOrZero(g.Threshold->text()));
    row.outputOr = listPos(g.OutputOr, row.outputOr);
    row.outputAnd = listPos(g.OutputAnd, row.outputAnd);
    Setup.set<Rows>(std::size_t(*g.Shown), row);
}

template <typename Rows>
void TPWHSetupDlg::ShowRow(const TAlarmGroup &g)
{
    // Loads the row `*g.Shown` into the controls; the threshold is shown with two decimals.
    const TPWHAlarmRow row = Setup.get<Rows>(std::size_t(*g.Shown));
    g.Measure->setCurrentIndex(row.measure);
    g.Mode->setCurrentIndex(row.mode);
    g.TypeOrChannel->setCurrentIndex(row.typeOrChannel);
    g.Threshold->setText(fmt("%-8.2f", row.threshold));
    g.OutputOr->setCurrentIndex(row.outputOr);
    g.OutputAnd->setCurrentIndex(row.outputAnd);
}

template <typename Rows>
void TPWHSetupDlg::ChangeRow(const TAlarmGroup &g)
{
    // Saves the controls into the row still on show before the index moves; swapping these two
    // steps would write them into the newly chosen row.
    StoreRow<Rows>(g);
    *g.Shown = std::clamp(int(TextToInt32(g.Number->text()).value_or(1)), 1, 16) - 1;
    ShowRow<Rows>(g);
}

template <typename Rows>
void TPWHSetupDlg::AlarmNoChange(const TAlarmGroup &g)
{
    // Set while SetPosition rewrites the number edit, whose textChanged would otherwise re-enter
    // here.
    if (rowChanging_)
        return;
    quint16 n = 0;
    // Text that is no word leaves the row unchanged and takes the focus back.
    if (!ParseWord(g.Number->text(), n)) {
        g.Number->setFocus(Qt::OtherFocusReason);
        return;
    }
    // Read as signed, so "65535" becomes -1 and falls below the range.
    const int number = qint16(n);
    if (number < 1 || number > 16) {
        // Brought into the range; the edit is rewritten without a second round.
        rowChanging_ = true;
        // Per the comment above, SetPosition brings the number into range and the edit text is
        // rewritten. ChangeRow also clamps to 1 to 16.
        g.UpDown->SetPosition(number);
        rowChanging_ = false;
    }
    // Another row shown is no change of the setup.
    ShowOnly([&] { ChangeRow<Rows>(g); });
}

// True when the threshold parses. Otherwise its page is brought to the front and the edit takes
// the focus.
bool TPWHSetupDlg::ThresholdAccepts(QLineEdit *threshold)
{
    double v = 0;
    if (ParseDouble(threshold->text(), v))
        return true;
    BringToFront(threshold);
    threshold->setFocus(Qt::OtherFocusReason);
    return false;
}

// Switch the row on show to the number typed in the group, with no number checks.
void TPWHSetupDlg::ChangeWAlarmRow() { ChangeRow<Pwh::WattAlarms>(WGroup()); }
void TPWHSetupDlg::ChangeHAlarmRow() { ChangeRow<Pwh::HarmAlarms>(HGroup()); }
// Full alarm-number handling for each group (AlarmNoChange).
void TPWHSetupDlg::EditWAlarmNoChange() { AlarmNoChange<Pwh::WattAlarms>(WGroup()); }
void TPWHSetupDlg::EditHAlarmNoChange() { AlarmNoChange<Pwh::HarmAlarms>(HGroup()); }
// Each up-down is answered from its own group's threshold.
bool TPWHSetupDlg::UpDownAlarmChanging() { return ThresholdAccepts(EditWThreshold); }
bool TPWHSetupDlg::UpDownHAlarmNoChanging() { return ThresholdAccepts(EditHThreshold); }

// Focus moving to another window, or to none, is ignored. Otherwise leaving either alarm box for a
// widget outside it commits that group's alarm number.
void TPWHSetupDlg::FocusChanged(QWidget *old, QWidget *now)
{
    if (!now || now->window() != this)
        return;
    if (inside(old, GroupBox2) && !inside(now, GroupBox2))
        EditWAlarmNoChange();
    if (inside(old, GroupBox3) && !inside(now, GroupBox3))
        EditHAlarmNoChange();
}

// ---- Quantity trees ----------------------------------------------------------------

void TPWHSetupDlg::DCTreeWRecCheckClick()
{
    // The label count comes from the string table format with the number of ticked nodes.
    LabelRecSel->setText(Format(IDS_PWH_REC_SELECTED, {DCTreeWRec->CheckedCount()}));
}

void TPWHSetupDlg::DCTreeTPCheckClick()
{
    LabelTPSel->setText(Format(IDS_PWH_TP_SELECTED, {DCTreeTP->CheckedCount()}));
}

bool TPWHSetupDlg::DCTreeWRecExit()
{
    // Leaving is allowed while no more quantities are ticked than the record has recorder slots,
    // so TreeToSlots never overwrites its last slot.
    if (DCTreeWRec->CheckedCount() <= int(Pwh::RecorderQuantities::count))
        return true;
    ShowError(LoadStr(IDS_PWH_TOO_MANY));
    return false;
}

bool TPWHSetupDlg::DCTreeTPExit()
{
    // The same rule for the timed-print slots.
    if (DCTreeTP->CheckedCount() <= int(Pwh::PrintQuantities::count))
        return true;
    ShowError(LoadStr(IDS_PWH_TOO_MANY));
    return false;
}

// "Unselect all" is enabled only when at least one node is ticked.
void TPWHSetupDlg::PopupMenuMTreePopup() { DCTreeWRec->UnselectAllItem->setEnabled(DCTreeWRec->CheckedCount() > 0); }
void TPWHSetupDlg::PopupMenuTPTreePopup() { DCTreeTP->UnselectAllItem->setEnabled(DCTreeTP->CheckedCount() > 0); }

void TPWHSetupDlg::UnselectallItemClick()
{
    // Clears every tick and refreshes the count label. This menu path does not call SetupChanged.
    DCTreeWRec->UncheckAll();
    DCTreeWRecCheckClick();
}

void TPWHSetupDlg::UnselectAllTPItemClick()
{
    DCTreeTP->UncheckAll();
    DCTreeTPCheckClick();
}

void TPWHSetupDlg::CheckBoxTPClick()
{
    // Enables or disables the tree to match the check box, then marks the setup changed.
    DCTreeTP->setEnabled(CheckBoxTP->isChecked());
    SetupChanged();
}

void TPWHSetupDlg::CheckBoxWRecClick()
{
    // Only enables or disables the calendar; its dates stay. A ticked box still saves both day
    // bytes as 255 (ControlsToInterval).
    ODWCalendar->setEnabled(!CheckBoxWRec->isChecked());
    SetupChanged();
}

void TPWHSetupDlg::CheckBoxHRecClick()
{
    ODHCalendar->setEnabled(!CheckBoxHRec->isChecked());
    SetupChanged();
}

// ---- Field checks ------------------------------------------------------------------

bool TPWHSetupDlg::EditWThresholdExit(QLineEdit *sender)
{
    // Parse-only check with no message, used for thresholds and the three ratios.
    double v = 0;
    return ParseDouble(sender->text(), v);
}

// Serves both as an exit check and as a text-change handler. It marks the setup changed only when
// the text parses as a word.
bool TPWHSetupDlg::EditAvgTimeChange(QLineEdit *sender)
{
    quint16 v = 0;
    if (!ParseWord(sender->text(), v))
        return false;
    SetupChanged();
    return true;
}

namespace {

// The caption a form row shows in front of the field (or of the row holding it).
QString FieldCaption(QWidget *field)
{
    // Climbs from the field until some ancestor's parent has a QFormLayout with a label for it.
    // For a spin edit this finds the label of its row widget. A check box or a spanning group row
    // has no label, so the search may end empty.
    for (QWidget *w = field; w && w->parentWidget(); w = w->parentWidget())
        if (auto *form = qobject_cast<QFormLayout *>(w->parentWidget()->layout()))
            if (auto *label = qobject_cast<QLabel *>(form->labelForField(w)))
                return label->text();
    return {};
}

// A whole number of seconds (or milliseconds) the unit keeps in a signed word;
// what is refused says why.
bool CheckSignedWord(QLineEdit *field, int min)
{
    // Example: "40000" parses as a word but exceeds 32767, so CheckWholeRange refuses it with the
    // field's caption. Text that does not parse is refused before CheckWholeRange runs, so that
    // function's message is not shown for it.
    quint16 v = 0;
    return ParseWord(field->text(), v)
           && CheckWholeRange(field->text(), FieldCaption(field), min, std::numeric_limits<qint16>::max());
}

} // namespace

// Pre-trigger accepts 0 to 32767, before its save-time cut to a multiple of 10.
bool TPWHSetupDlg::EditPreTrgExit() { return CheckSignedWord(EditPreTrg, 0); }

// Parse-only for the print interval and harmonic insensitiveness. Every other sender must lie in 0
// to 32767.
bool TPWHSetupDlg::EditMinTimeExit(QLineEdit *sender)
{
    // The print interval and the harmonic insensitiveness are held to their
    // up-downs' ranges by the check that follows. No minimum working time (0, a
    // new wattmeter setup's own value) is a setting the unit takes.
    if (sender == EditTP || sender == EditHInsens) {
        quint16 v = 0;
        return ParseWord(sender->text(), v);
    }
    return CheckSignedWord(sender, 0);
}

} // namespace tw
