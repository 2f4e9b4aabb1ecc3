/*
 * The TRS setup editor builds six tab pages of controls, loads a TTRSSetup record into them and
 * reads them back, checking fields as the user leaves them. RecordToControls fills every control
 * from SetupRecord, and ControlsToRecord writes them back; ControlsToRecord stops with false at
 * the first failed check, and the fields written before that point stay in the record. The
 * Internal Triggers page shows only one of the record's trigger entries, the one CurrentTrigger
 * names. Before the combo switches to another trigger, StoreTrigger writes the shown entry back,
 * and ShowTrigger then loads the new one. The OR and AND groups are 18-bit words in which bit k is
 * shown by check box k. Change tracking is wired once, after every widget exists, and the editor
 * starts unmodified.
 */
#include "setups/SetupTRSDlg.h"

#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/RadioGroup.h"
#include "platform/StringTable.h"
#include "setups/SetupForm.h"
#include "setups/SetupInterval.h"
#include "setups/SetupParse.h"
#include "setups/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

using namespace formkit;
using Trs = TTRSSetup;

bool SecondsToHundredths(const QString &text, quint16 &hundredths)
{
    // The result of ParseDouble is not tested. When the text is no number, its message has been
    // shown and seconds stays 0, which turns into 0 hundredths below.
    double seconds = 0;
    ParseDouble(text, seconds);
    // The hundredths as decimal text of up to 15 significant digits, which must be
    // a whole number: 0.29 * 100 is 28.999999999999996 and reads "29".
    const QString asText = QString::number(seconds * 100.0, 'g', 15);
    // TextToInt32 takes no decimal point and no exponent. A fractional number of hundredths, or a
    // value that 'g' writes in exponent form, fails here.
    const auto whole = TextToInt32(asText);
    if (!whole) {
        ShowError(Format(IDS_NOT_VALID_INTEGER, {asText}));
        return false;
    }
    // Only the low 16 bits are kept. "700" seconds gives 70000 hundredths, which is stored as
    // 4464. "-0.01" gives -1, which becomes 0xFFFFFFFF and then 65535.
    hundredths = quint16(quint32(*whole) & 0xFFFF);
    return true;
}

// The order of these steps matters. BuildPages must run before the tooltips, the initial indexes
// and ConnectChangeTracking, because all of them dereference the widgets it creates.
TTRSSetupDlg::TTRSSetupDlg(QWidget *owner, TSetupFolders &folders) : TSetupEditor(owner, folders, mtTRS)
{
    setObjectName(QStringLiteral("TRSSetupDlg"));
    setWindowTitle(QStringLiteral("TRS Setup"));
    resize(500, 380);
    auto *box = new QVBoxLayout(this);
    Page = new QTabWidget(this);
    Page->setObjectName(QStringLiteral("Page"));
    box->addWidget(Page);
    box->addWidget(ButtonPanel());
    BuildPages();

    // The first trigger entry is the one shown until the combo changes.
    CurrentTrigger = 0;
    EditInsens->setToolTip(LoadStr(IDS_TRS_INSENS_RANGE));
    EditPreTrigger->setToolTip(LoadStr(IDS_TRS_PRETRIGGER_RANGE));
    EditPostTrigger->setToolTip(LoadStr(IDS_TRS_POSTTRIGGER_RANGE));
    // These indexes are set before ConnectChangeTracking runs, so they call no handler.
    CBVMode->setCurrentIndex(0);
    ComboTrgInt->setCurrentIndex(0);
    ConnectChangeTracking();
    // Nothing has changed yet. FormActivate enables Save only when Modified is set.
    Modified = false;
}

TTRSSetupDlg::~TTRSSetupDlg() = default;

// Each tab's object name and caption are set here, and every control is stored in its member.
// Control positions follow the layout calls, not the member order.
void TTRSSetupDlg::BuildPages()
{
    // The lambda installs a new vertical layout on the page and returns it, so the page's widgets
    // stack in the order they are added.
    const auto column = [](QWidget *page) {
        auto *v = new QVBoxLayout(page);
        return v;
    };

    TabGeneral = tab(Page, "TabGeneral", QStringLiteral("&General"));
    {
        auto *v = column(TabGeneral);
        RadioPrnType = radio(TabGeneral, "RadioPrnType", QStringLiteral("Printer Type"),
                             list({"ProPrinter 60 dpi", "ProPrinter 80 dpi", "PCL 75 dpi", "PCL 100 dpi"}));
        auto *trigger = group(TabGeneral, "GroupTrigger", QStringLiteral("Trigger"));
        CBoxTrg = check(trigger, "CBoxTrg", QStringLiteral("Global Trigger Enable"));
        (new QVBoxLayout(trigger))->addWidget(CBoxTrg);
        GBoxRec = radio(TabGeneral, "GBoxRec", QStringLiteral("Recorder"),
                        list({"Disabled", "Enabled for events", "Enabled for events and measures RMS"}));
        GBoxPer = radio(TabGeneral, "GBoxPer", QStringLiteral("RMS Observation Period "),
                        list({"1 min.", "5 min.", "10 min.", "15 min.", "30 min.", "1 hour"}));
        auto *mode = group(TabGeneral, "GroupVMode", QStringLiteral("Voltage Mode"));
        CBVMode = combo(mode, "CBVMode", list({"Phase to Neutral", "Phase to Phase"}));
        (new QVBoxLayout(mode))->addWidget(CBVMode);
        // These widgets are stacked top to bottom on the General page in this order.
        for (QWidget *w : std::initializer_list<QWidget *>{RadioPrnType, trigger, GBoxRec, GBoxPer, mode})
            v->addWidget(w);
    }

    TabInternalTrg = tab(Page, "TabInternalTrg", QStringLiteral("&Internal Triggers"));
    {
        auto *grid = new QGridLayout(TabInternalTrg);
        QStringList numbers;
        // Combo index n (0..15) shows trigger n+1 and is used directly as the index into the
        // record's Triggers entries.
        for (int n = 1; n <= 16; ++n)
            numbers << Format(IDS_TRS_TRIGGER_N, {n});
        grid->addWidget(new QLabel(QStringLiteral("Trigger Number"), TabInternalTrg), 0, 0);
        ComboTrgInt = combo(TabInternalTrg, "ComboTrgInt", numbers);
        grid->addWidget(ComboTrgInt, 0, 1);
        BtnClearAll = new QPushButton(QStringLiteral("Clear All"), TabInternalTrg);
        BtnClearAll->setObjectName(QStringLiteral("BtnClearAll"));
        BtnClearAll->setAutoDefault(false);
        grid->addWidget(BtnClearAll, 0, 2);
        // Index 0, "none", disables the trigger's channel, level, insensitiveness and output (see
        // RadioTypeClick).
        RadioType = radio(TabInternalTrg, "RadioType", QStringLiteral("Type"),
                          list({"none", "Max. RMS", "Min. RMS", "Max. Peak", "Smart 1", "Smart 2", "Smart 3",
                                "Smart 4", "Smart 5", "Periodic", "Cross RMS"}));
        RadioChannel = radio(TabInternalTrg, "RadioChannel", QStringLiteral("Channel"),
                             list({"L1 Voltage", "L1 Current", "L2 Voltage", "L2 Current", "L3 Voltage",
                                   "L3 Current", "Aux "}));
        // Type and Channel each span three grid rows in columns 0 and 1. Level, Insensitiveness
        // and Output sit beside them in column 2.
        grid->addWidget(RadioType, 1, 0, 3, 1);
        grid->addWidget(RadioChannel, 1, 1, 3, 1);
        auto *values = new QWidget(TabInternalTrg);
        auto *form = new QVBoxLayout(values);
        form->addWidget(new QLabel(QStringLiteral("Level"), values));
        EditLevel = edit(values, "EditLevel");
        form->addWidget(EditLevel);
        form->addWidget(new QLabel(QStringLiteral("Insensitiveness"), values));
        EditInsens = edit(values, "EditInsens");
        form->addWidget(EditInsens);
        form->addWidget(new QLabel(QStringLiteral("sec."), values));
        grid->addWidget(values, 1, 2);
        RadioOutput = radio(TabInternalTrg, "RadioOutput", QStringLiteral("Output"), list({"none", "Out 1", "Out 2"}));
        grid->addWidget(RadioOutput, 2, 2);
    }

    TabExternalTrg = tab(Page, "TabExternalTrg", QStringLiteral("&External Triggers"));
    RadioTrgExt = radio(TabExternalTrg, "RadioTrgExt", QStringLiteral("External Triggers"),
                        list({"Not defined", "Input 1", "Input 2", "Input 1 and Input 2"}));
    column(TabExternalTrg)->addWidget(RadioTrgExt);

    TabTrgMode = tab(Page, "TabTrgMode", QStringLiteral("Trigger &Mode"));
    RadioTrgMode = radio(TabTrgMode, "RadioTrgMode", QStringLiteral("Trigger is"), list({"Single", "Continuous"}));
    column(TabTrgMode)->addWidget(RadioTrgMode);

    TabTrgLogic = tab(Page, "TabTrgLogic", QStringLiteral("Trigger &Logic"));
    {
        auto *v = column(TabTrgLogic);
        // The lambda builds one mask group of 18 boxes. Boxes 0..15 are "Int. 1".."Int. 16" and
        // boxes 16..17 are "Ext. 1" and "Ext. 2". With prefix "OR", k=3 is named "CBoxORInt4" and
        // k=16 is named "CBoxORExt1".
        const auto maskGroup = [&](const char *groupName, const QString &caption, const char *prefix,
                                   std::array<QCheckBox *, 18> &boxes) {
            auto *g = group(TabTrgLogic, groupName, caption);
            auto *grid = new QGridLayout(g);
            for (int k = 0; k < 18; ++k) {
                const bool external = k >= 16;
                const QString name = QStringLiteral("CBox%1%2%3")
                                         .arg(QLatin1String(prefix), external ? QStringLiteral("Ext") : QStringLiteral("Int"))
                                         .arg(external ? k - 15 : k + 1);
                const QString text = external ? QStringLiteral("Ext. %1").arg(k - 15) : QStringLiteral("Int. %1").arg(k + 1);
                auto *c = new QCheckBox(text, g);
                c->setObjectName(name);
                boxes[std::size_t(k)] = c;
                // The grid has six columns, so the boxes fill three rows: k=16 lands at row 2,
                // column 4.
                grid->addWidget(c, k / 6, k % 6);
            }
            v->addWidget(g);
        };
        maskGroup("GroupOR", QStringLiteral("OR Group"), "OR", CBoxOR);
        maskGroup("GroupAND", QStringLiteral("AND Group"), "AND", CBoxAND);
        RadioGroups = radio(TabTrgLogic, "RadioGroups", QStringLiteral("Groups are"), list({"OR-Combined", "AND-Combined"}));
        v->addWidget(RadioGroups);
        BtnDefault = new QPushButton(QStringLiteral("Default"), TabTrgLogic);
        BtnDefault->setObjectName(QStringLiteral("BtnDefault"));
        BtnDefault->setAutoDefault(false);
        v->addWidget(BtnDefault);
    }

    TabRecorder = tab(Page, "TabRecorder", QStringLiteral("&Recorder"));
    {
        auto *v = column(TabRecorder);
        RadioRec = radio(TabRecorder, "RadioRec", QStringLiteral("Recording channels "),
                         list({"Threephase (L1,L2,L3)", "Monophase (L1)", "Voltages (V1,V2,V3)", "Currents  (I1,I2,I3)",
                               "Threephase (L1,L2,L3 + Aux )", "Voltages (V1,V2,V3  + Aux )",
                               "Currents  (I1,I2,I3  + Aux) "}));
        v->addWidget(RadioRec);
        auto *times = group(TabRecorder, "GroupTriggerTime", QStringLiteral("Trigger Time"));
        auto *grid = new QGridLayout(times);
        grid->addWidget(new QLabel(QStringLiteral("Pre-Trigger Time"), times), 0, 0);
        EditPreTrigger = edit(times, "EditPreTrigger");
        grid->addWidget(EditPreTrigger, 0, 1);
        grid->addWidget(new QLabel(QStringLiteral("sec."), times), 0, 2);
        grid->addWidget(new QLabel(QStringLiteral("Post-Trigger Time"), times), 1, 0);
        EditPostTrigger = edit(times, "EditPostTrigger");
        grid->addWidget(EditPostTrigger, 1, 1);
        grid->addWidget(new QLabel(QStringLiteral("sec."), times), 1, 2);
        v->addWidget(times);
        auto *interval = group(TabRecorder, "GroupInterval", QStringLiteral("Recorder Interval"));
        auto *iv = new QVBoxLayout(interval);
        CBoxStartStop = check(interval, "CBoxStartStop", QStringLiteral("Recorder is always active"));
        LabelCalendar = new QLabel(QStringLiteral("Recorder is active only during this interval "), interval);
        LabelCalendar->setObjectName(QStringLiteral("LabelCalendar"));
        // This range edit holds the recorder's start and stop. It is enabled or disabled through
        // CBoxStartStopClick.
        CalendarStartStop = new TDateRangeEdit(interval);
        CalendarStartStop->setObjectName(QStringLiteral("CalendarStartStop"));
        CalendarStartStop->setToolTip(QStringLiteral("press the button to select range"));
        iv->addWidget(CBoxStartStop);
        iv->addWidget(LabelCalendar);
        iv->addWidget(CalendarStartStop);
        v->addWidget(interval);
    }
}

void TTRSSetupDlg::ConnectChangeTracking()
{
    // Most controls report a change through this one lambda.
    const auto changed = [this] { SetupChanged(); };
    // Turning a page marks an opened file changed (its Close asks); a new setup
    // stays unchanged until one of its values is.
    connect(Page, &QTabWidget::currentChanged, this, [this] {
        if (!NewSetupFile)
            SetupChanged();
    });
    // RadioType is left out here because RadioTypeClick calls SetupChanged itself.
    for (TRadioGroup *g : {RadioPrnType, GBoxRec, GBoxPer, RadioChannel, RadioOutput, RadioTrgExt, RadioTrgMode,
                           RadioGroups, RadioRec})
        connect(g, &TRadioGroup::clicked, this, changed);
    connect(CBoxTrg, &QCheckBox::toggled, this, changed);
    // The loop runs over both arrays, so all 36 mask boxes mark the setup changed.
    for (auto *boxes : {&CBoxOR, &CBoxAND})
        for (QCheckBox *c : *boxes)
            connect(c, &QCheckBox::toggled, this, changed);
    for (QLineEdit *e : {EditLevel, EditInsens, EditPreTrigger, EditPostTrigger})
        connect(e, &QLineEdit::textChanged, this, changed);
    connect(CalendarStartStop, &TDateRangeEdit::Changed, this, changed);

    // RadioTypeClick updates the enabling and then marks the setup changed.
    connect(RadioType, &TRadioGroup::clicked, this, [this] { RadioTypeClick(); });
    // Choosing the trigger shown is no change of the setup.
    connect(ComboTrgInt, &QComboBox::currentIndexChanged, this, [this] { ShowOnly([this] { ComboTrgIntChange(); }); });
    // A voltage mode change goes only to CBVModeChange, which sets Modified without calling
    // SetupChanged.
    connect(CBVMode, &QComboBox::currentIndexChanged, this, [this] { CBVModeChange(); });
    connect(CBoxStartStop, &QCheckBox::toggled, this, [this] { CBoxStartStopClick(); });
    connect(BtnClearAll, &QPushButton::clicked, this, [this] { BtnClearAllClick(); });
    connect(BtnDefault, &QPushButton::clicked, this, [this] { BtnDefaultClick(); });
    connect(CalendarStartStop, &TDateRangeEdit::AboutToPopup, this, [this] { CalendarStartStopPopup(); });

    // Exit checks for the insensitiveness, the recorder interval and both trigger times. The
    // ranges they test are in the *Exit methods below.
    AddExitCheck(EditInsens, [this] { return EditInsensExit(); });
    AddIntervalCheck(CalendarStartStop, CBoxStartStop);
    AddExitCheck(EditPreTrigger, [this] { return EditPreTriggerExit(); });
    AddExitCheck(EditPostTrigger, [this] { return EditPostTriggerExit(); });
}

// FormActivate runs as the dialog is shown. It always starts on the General page.
void TTRSSetupDlg::FormActivate()
{
    // Bringing the first page forward is no change of the setup.
    const QSignalBlocker quiet(Page);
    Page->setCurrentWidget(TabGeneral);
    // Save stays disabled until the record has changed.
    BtnSave->setEnabled(Modified);
}

void TTRSSetupDlg::keyPressEvent(QKeyEvent *event)
{
    // F1 opens the setup window's help topic; every other key is passed to the base class.
    if (event->key() == Qt::Key_F1) {
        ShowHelpTopic(QStringLiteral("Setup_Window"));
        return;
    }
    TSetupEditor::keyPressEvent(event);
}

// Only the record is replaced here. The controls show it only after RecordToControls.
void TTRSSetupDlg::SetDefaults() { SetupRecord = TTRSSetup::Defaults(); }

// A record that holds another setup type leaves SetupRecord as it was.
void TTRSSetupDlg::SetRecord(const tw::SetupRecord &record)
{
    if (const auto *trs = std::get_if<TTRSSetup>(&record))
        SetupRecord = *trs;
}

// These are the named fields of the record, each a byte offset and a size.
QList<TSetupField> TTRSSetupDlg::Fields() const
{
    // The "Recorder Interval" entry covers everything from the first byte of StartTime to the last
    // byte of StopDate. That makes the interval's four parts one field.
    QList<TSetupField> f{
        SetupField<Trs::GlobalTriggerEnable>(QStringLiteral("Global Trigger Enable")),
        SetupField<Trs::TriggerMode>(QStringLiteral("Trigger is")),
        SetupField<Trs::ExternalTriggers>(QStringLiteral("External Triggers")),
        SetupField<Trs::OrMask>(QStringLiteral("OR Group")),
        SetupField<Trs::AndMask>(QStringLiteral("AND Group")),
        SetupField<Trs::GroupLogic>(QStringLiteral("Groups are")),
        SetupField<Trs::RecorderMode>(QStringLiteral("Recorder")),
        {Trs::StartTime::offset, Trs::StopDate::offset + Trs::StopDate::size - Trs::StartTime::offset,
         QStringLiteral("Recorder Interval")},
        SetupField<Trs::PreTrigger>(QStringLiteral("Pre-trigger")),
        SetupField<Trs::PostTrigger>(QStringLiteral("Post-trigger")),
        SetupField<Trs::RecordingChannels>(QStringLiteral("Recording channels")),
        SetupField<Trs::PrinterType>(QStringLiteral("Printer Type")),
        SetupField<Trs::RmsPeriod>(QStringLiteral("RMS period")),
        SetupField<Trs::VoltageMode>(QStringLiteral("Voltage Mode")),
    };
    // Adds the Triggers entries under the caption "Trigger".
    AddSetupFields<Trs::Triggers>(f, QStringLiteral("Trigger"));
    return f;
}

// ---- The shown trigger -------------------------------------------------------------

void TTRSSetupDlg::ShowTrigger()
{
    // The shown trigger is read by index, so CurrentTrigger must be in 0..15.
    const TTRSTrigger t = SetupRecord.get<Trs::Triggers>(std::size_t(CurrentTrigger));
    ShowChoice(RadioType, t.Type);
    ShowChoice(RadioChannel, t.Channel);
    // The level is shown left-justified with two decimals: 5 shows as "5.00  ".
    EditLevel->setText(fmt("%-6.2f", double(t.Level)));
    // Insensitiveness is stored in hundredths of a second and shown in seconds: 25 shows as
    // "0.25".
    EditInsens->setText(fmt("%-4.2f", t.Insensitiveness * 0.01));
    ShowChoice(RadioOutput, t.Output);
    // This applies the type's enabling of the other controls, and it also calls SetupChanged.
    RadioTypeClick();
}

bool TTRSSetupDlg::StoreTrigger()
{
    // The stored entry is read first, so any part of the trigger no control shows is written back
    // unchanged.
    TTRSTrigger t = SetupRecord.get<Trs::Triggers>(std::size_t(CurrentTrigger));
    t.Channel = qint16(RadioChannel->ItemIndex());
    t.Type = qint16(RadioType->ItemIndex());
    double level = 0;
    // A level that does not convert has shown its message and is stored as 0.
    ParseDouble(EditLevel->text(), level);
    t.Level = float(level);
    // If the insensitiveness is not a whole number of hundredths, the function returns before the
    // set call. None of this trigger's edits reach the record.
    if (!SecondsToHundredths(EditInsens->text(), t.Insensitiveness))
        return false;
    t.Output = qint16(RadioOutput->ItemIndex());
    SetupRecord.set<Trs::Triggers>(std::size_t(CurrentTrigger), t);
    return true;
}

void TTRSSetupDlg::RadioTypeClick()
{
    // Any index other than 0 ("none") counts as a trigger in use, including -1 when nothing is
    // selected.
    const bool on = RadioType->ItemIndex() != 0;
    for (QWidget *w : std::initializer_list<QWidget *>{RadioChannel, EditLevel, EditInsens, RadioOutput})
        w->setEnabled(on);
    SetupChanged();
}

void TTRSSetupDlg::ComboTrgIntChange()
{
    // CurrentTrigger still names the trigger the controls show, so that trigger is stored before
    // the index moves.
    if (!StoreTrigger()) {
        // The shown trigger stays, and the combo names it again.
        const QSignalBlocker quiet(ComboTrgInt);
        // Signals are blocked so that putting the old index back does not call this handler again.
        ComboTrgInt->setCurrentIndex(CurrentTrigger);
        return;
    }
    // The max guards against -1 when the combo has no selection.
    CurrentTrigger = std::max(0, ComboTrgInt->currentIndex());
    ShowTrigger();
}

// Every Triggers entry is replaced by a default-constructed TTRSTrigger, and the view returns to
// trigger 1.
void TTRSSetupDlg::BtnClearAllClick()
{
    for (std::size_t i = 0; i < Trs::Triggers::count; ++i)
        SetupRecord.set<Trs::Triggers>(i, TTRSTrigger{});
    CurrentTrigger = 0;
    {
        // Without the block, ComboTrgIntChange would run StoreTrigger and write the controls' old
        // values over the cleared entry 0.
        const QSignalBlocker quiet(ComboTrgInt);
        ComboTrgInt->setCurrentIndex(0);
    }
    ShowTrigger();
}

// ---- Masks -------------------------------------------------------------------------

void TTRSSetupDlg::ShowMasks()
{
    // Bit k of each mask checks box k. Bits 18 and above are not shown.
    const quint32 orMask = SetupRecord.get<Trs::OrMask>(), andMask = SetupRecord.get<Trs::AndMask>();
    for (std::size_t k = 0; k < 18; ++k) {
        CBoxOR[k]->setChecked(orMask & (1u << k));
        CBoxAND[k]->setChecked(andMask & (1u << k));
    }
}

void TTRSSetupDlg::BtnDefaultClick()
{
    // The Default button puts every trigger in the OR group, leaves the AND group empty and shows
    // both masks.
    SetupRecord.set<Trs::OrMask>(Trs::AllTriggersMask);
    SetupRecord.set<Trs::AndMask>(0);
    ShowMasks();
}

// ---- Record and controls -----------------------------------------------------------

void TTRSSetupDlg::RecordToControls()
{
    const TTRSSetup &s = SetupRecord;
    ShowChoice(RadioPrnType, s.get<Trs::PrinterType>());
    CBoxTrg->setChecked(s.get<Trs::GlobalTriggerEnable>() != 0);
    ShowChoice(GBoxRec, s.get<Trs::RecorderMode>());
    // An RMS period of 6 or more, which has no button, is shown as index 2 ("10 min.").
    GBoxPer->SetItemIndex(s.get<Trs::RmsPeriod>() < 6 ? s.get<Trs::RmsPeriod>() : 2);
    {
        // The signal is blocked so that ComboTrgIntChange does not run StoreTrigger and write the
        // controls' previous trigger into the newly loaded record.
        const QSignalBlocker quiet(ComboTrgInt);
        ComboTrgInt->setCurrentIndex(CurrentTrigger);
    }
    ShowTrigger();
    ShowChoice(RadioTrgExt, s.get<Trs::ExternalTriggers>());
    ShowChoice(RadioTrgMode, s.get<Trs::TriggerMode>());
    ShowMasks();
    ShowChoice(RadioGroups, s.get<Trs::GroupLogic>());
    // Trigger times are in hundredths of a second and shown in seconds with three decimals: 5
    // shows as "0.050".
    EditPreTrigger->setText(fmt("%5.3f", s.get<Trs::PreTrigger>() * 0.01));
    EditPostTrigger->setText(fmt("%5.3f", s.get<Trs::PostTrigger>() * 0.01));
    // A negative channel choice -n stands for choice n.
    const int channels = s.get<Trs::RecordingChannels>();
    // When saved, the shown non-negative index is stored (see ControlsToRecord).
    ShowChoice(RadioRec, channels < 0 ? -channels : channels);
    IntervalToControls<Trs::StartDate, Trs::StartTime, Trs::StopDate, Trs::StopTime>(s, CBoxStartStop, CalendarStartStop);
    // Applies the "always active" enabling to the interval controls, and also calls SetupChanged.
    CBoxStartStopClick();
    ShowChoice(CBVMode, s.get<Trs::VoltageMode>());
}

bool TTRSSetupDlg::ControlsToRecord()
{
    // The interval is checked first, so an invalid interval leaves the whole record unchanged.
    if (!CheckIntervalSides(CBoxStartStop, CalendarStartStop))
        return false;
    TTRSSetup &s = SetupRecord;
    s.set<Trs::PrinterType>(qint16(RadioPrnType->ItemIndex()));
    s.set<Trs::GlobalTriggerEnable>(CBoxTrg->isChecked() ? 1 : 0);
    s.set<Trs::RecorderMode>(qint16(GBoxRec->ItemIndex()));
    s.set<Trs::RmsPeriod>(quint16(GBoxPer->ItemIndex()));
    // Syncs CurrentTrigger with the combo before StoreTrigger writes that entry.
    CurrentTrigger = std::max(0, ComboTrgInt->currentIndex());
    if (!StoreTrigger())
        return false;
    s.set<Trs::ExternalTriggers>(qint16(RadioTrgExt->ItemIndex()));
    s.set<Trs::TriggerMode>(qint16(RadioTrgMode->ItemIndex()));
    quint32 orMask = 0, andMask = 0;
    for (std::size_t k = 0; k < 18; ++k) {
        if (CBoxOR[k]->isChecked())
            orMask |= 1u << k;
        if (CBoxAND[k]->isChecked())
            andMask |= 1u << k;
    }
    s.set<Trs::OrMask>(orMask);
    s.set<Trs::AndMask>(andMask);
    s.set<Trs::GroupLogic>(qint16(RadioGroups->ItemIndex()));
    quint16 pre = 0, post = 0;
    // Short-circuit evaluation: when the pre-trigger text fails, the post-trigger text is not
    // parsed and nothing further is stored.
    if (!SecondsToHundredths(EditPreTrigger->text(), pre) || !SecondsToHundredths(EditPostTrigger->text(), post))
        return false;
    s.set<Trs::PreTrigger>(qint16(pre));
    s.set<Trs::PostTrigger>(qint16(post));
    // A record that held a negative channel value now holds the index shown.
    s.set<Trs::RecordingChannels>(qint16(RadioRec->ItemIndex()));
    ControlsToInterval<Trs::StartDate, Trs::StartTime, Trs::StopDate, Trs::StopTime>(s, CBoxStartStop, CalendarStartStop);
    s.set<Trs::VoltageMode>(qint16(CBVMode->currentIndex()));
    return true;
}

// ---- Other handlers ----------------------------------------------------------------

bool TTRSSetupDlg::CheckSeconds(QLineEdit *edit, double min, double max, int messageId)
{
    // CheckSeconds tests a field's value in seconds against the closed range [min, max].
    double v = 0;
    // A text that does not convert has already shown its own message.
    if (!ParseDouble(edit->text(), v))
        return false;
    // Both bounds are inclusive, so 0.5 passes the pre-trigger check.
    if (v < min || v > max) {
        ShowError(LoadStr(messageId));
        return false;
    }
    return true;
}

// The insensitiveness range is 0 to 1 second, which is 0..100 hundredths once stored.
bool TTRSSetupDlg::EditInsensExit() { return CheckSeconds(EditInsens, 0, 1, IDS_TRS_INSENS_RANGE); }
// Pre-trigger must be 0.02..0.5 seconds, stored as 2..50 hundredths.
bool TTRSSetupDlg::EditPreTriggerExit() { return CheckSeconds(EditPreTrigger, 0.02, 0.5, IDS_TRS_PRETRIGGER_RANGE); }
// Post-trigger must be 0.05..10 seconds, stored as 5..1000 hundredths.
bool TTRSSetupDlg::EditPostTriggerExit() { return CheckSeconds(EditPostTrigger, 0.05, 10, IDS_TRS_POSTTRIGGER_RANGE); }

void TTRSSetupDlg::CBoxStartStopClick()
{
    // Applies the shared "always active" handling to the range edit and its label.
    AlwaysActiveClicked(CBoxStartStop, CalendarStartStop, LabelCalendar);
    SetupChanged();
}

// Opens the interval picker with the current date and time passed in.
void TTRSSetupDlg::CalendarStartStopPopup() { IntervalPopup(CalendarStartStop, QDateTime::currentDateTime()); }

void TTRSSetupDlg::CBVModeChange()
{
    // Marks the setup changed; the Save button follows at the next other change.
    Modified = true;
}

} // namespace tw
