/*
 * Edits one session description in a modal dialog: general fields and the node list at the top, a
 * scheduling area (Date, Time and Log pages) and an action area (Mode, Read, Send, Clock and Run
 * pages). Setup binds the dialog to a TSessionDescr, and the first showing loads its fields
 * through FormActivate; after that, each handler keeps enable states, smart marks and the OK
 * button in step. OK copies every field back into the session, and done then runs the close
 * checks. The free functions map module types to archive-box counts and captions, turn tri-state
 * box states into the ReadArchive, ReadIfEvents and SmartMode fields, and validate file and
 * program names. OkPressed is the shared flag: BtnOkClick sets it, and FormClose clears it and
 * runs the checks only when it was set.
 */
#include "sitemap/EditSession.h"

#include "model/Encrypt.h"
#include "model/MainSite.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/PlainText.h"
#include "platform/TimeOfDayEdit.h"
#include "sessions/Login.h"
#include "sitemap/AddNode.h"
#include "sitemap/SiteChecks.h"
#include "sitemap/StringIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTextEdit>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace tw {

namespace {
// Indexes into CBoxRead and into the session's archive arrays. The Waveforms box is enabled only
// while the Events box is fully checked (see CBoxReadClick).
constexpr int kEventsBox = 5;    // VQM "Events"
constexpr int kWaveformsBox = 7; // VQM "Waveforms"

// A function-local static, so the prompt installed through setMissingLoaderPrompt is shared by
// every dialog. While it is empty, FormClose reports a loader failure as an ordinary error.
TNewSessionDlg::MissingLoaderPrompt &LoaderPrompt()
{
    static TNewSessionDlg::MissingLoaderPrompt prompt;
    return prompt;
}

// Draws a filled 10-pixel circle, inset by one pixel, on a transparent 12x12 pixmap. It is used as
// a coloured status mark.
QPixmap Mark(const QColor &colour)
{
    QPixmap pixmap(12, 12);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setBrush(colour);
    painter.setPen(Qt::NoPen);
    painter.drawEllipse(1, 1, 10, 10);
    return pixmap;
}

// Wraps Mark in a fixed 14x14 label, so the layouts never stretch or squeeze the mark. The label
// can be found by its object name.
QLabel *MarkLabel(const QString &name, const QColor &colour, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setPixmap(Mark(colour));
    label->setFixedSize(14, 14);
    return label;
}

// Sets the Qt object name and returns the same pointer, so a widget can be created, named and
// stored in one expression.
template <typename W>
W *Named(W *widget, const char *name)
{
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// Each edit built here gets the field validator, plus a tooltip that follows its text on every
// change.
QLineEdit *FieldEdit(const char *name, QWidget *parent)
{
    auto *edit = Named(new QLineEdit(parent), name);
    edit->setValidator(new TFieldTextValidator(edit));
    // A long path is cut by the field, and a greyed field cannot be scrolled: its
    // tooltip holds the whole text.
    QObject::connect(edit, &QLineEdit::textChanged, edit,
                     [edit](const QString &text) { edit->setToolTip(PlainToolTip(text)); });
    return edit;
}

// Normalises separators and removes "." parts, ".." parts and a trailing slash, so that two
// spellings of one folder compare equal as strings. For example, "/opt/app/./logs/" and
// "/opt/app/logs" both become "/opt/app/logs".
QString CleanFolder(const QString &path) { return QDir::cleanPath(QDir::fromNativeSeparators(path)); }

// A radio change made by the program runs its handler as a user's click does; a
// radio that is already checked gets its handler run here.
void CheckRadio(QRadioButton *radio, const std::function<void()> &handler)
{
    // Either way the handler runs exactly once. The lambdas connected to toggled ignore the radio
    // that is switched off.
    if (radio->isChecked())
        handler();
    else
        radio->setChecked(true);
}

} // namespace

// --- Archive selection ----------------------------------------------------------------

int ArchiveBoxCount(int moduleType)
{
    // The number of archive boxes each module uses. An unknown module gives 0, and callers then
    // skip storing and relabelling.
    switch (moduleType) {
    case mtPWH: return 4;
    case mtTRS: return 2;
    case mtVQM: return 10;
    case mtFLK: return 1;
    default: return 0;
    }
}

QString ArchiveBoxCaption(int moduleType, int box)
{
    // An out-of-range box gets an empty caption. Each module's captions are consecutive string ids
    // counted from its _0 id, so VQM box 3 uses IDS_SES_ARC_VQM_0 + 3. The default case is reached
    // only for mtFLK, whose single box is 0.
    if (box < 0 || box >= ArchiveBoxCount(moduleType))
        return QString();
    switch (moduleType) {
    case mtPWH: return LoadStr(IDS_SES_ARC_PWH_0 + box);
    case mtTRS: return LoadStr(IDS_SES_ARC_TRS_0 + box);
    case mtVQM: return LoadStr(IDS_SES_ARC_VQM_0 + box);
    default: return LoadStr(IDS_SES_ARC_FLK_0);
    }
}

// Only boxes 0 to 4, 6 and 8 can be read "only if events occurred". Every other box, including
// Events (5) and Waveforms (7), is always read plainly.
bool IsSmartCapableBox(int box) { return (box >= 0 && box <= 4) || box == 6 || box == 8; }

void StoreArchiveBoxes(int moduleType, const TArchiveBoxStates &states, TSessionDescr &s)
{
    // Leaves the session untouched for an unknown module.
    const int count = ArchiveBoxCount(moduleType);
    if (count == 0)
        return;
    if (moduleType != mtVQM) {
        // Only the module's first count entries are written; the entries past count keep their
        // earlier values.
        for (int i = 0; i < count; ++i)
            s.ReadArchive[i] = states[i] == abChecked ? 1 : 0;
        // Only VQM sessions read selectively; the sessions file keeps no smart
        // flags for other modules either.
        s.ReadIfEvents.fill(0);
        s.SmartMode = 0;
        return;
    }
    // For VQM, Events and Waveforms must be fully checked to be read, while the other boxes are
    // read when checked or grayed. A grayed capable box also sets ReadIfEvents. For example, box 2
    // grayed gives ReadArchive[2]=1 and ReadIfEvents[2]=1, but Events grayed gives
    // ReadArchive[5]=0.
    for (int i = 0; i < kArchiveBoxCount; ++i) {
        if (i == kEventsBox || i == kWaveformsBox)
            s.ReadArchive[i] = states[i] == abChecked ? 1 : 0;
        else
            s.ReadArchive[i] = states[i] != abClear ? 1 : 0;
        if (IsSmartCapableBox(i))
            s.ReadIfEvents[i] = states[i] == abGrayed ? 1 : 0;
    }
    // SmartMode becomes 1 as soon as any ReadIfEvents flag is set. If no box is grayed, smart mode
    // is stored as off even when the check box was on.
    s.SmartMode = 0;
    for (quint8 flag : s.ReadIfEvents)
        if (flag)
            s.SmartMode = 1;
}

// True only when the file lies directly in the program's scheduler log folder and its name is the
// log prefix, at least one digit, "_", any text and ".log", ignoring case.
bool IsSchedulerLogFile(const QString &fileName, const QString &programFolder)
{
    const QFileInfo info(QDir::fromNativeSeparators(fileName));
    const QString logFolder = CleanFolder(programFolder + LoadStr(IDS_SES_SCHEDULER_LOG_FOLDER));
    // First compares the cleaned strings, then the canonical paths, so a link to the folder or
    // another spelling of it still counts as the same folder.
    if (CleanFolder(info.absolutePath()) != logFolder
        && QFileInfo(info.absolutePath()).canonicalFilePath() != QFileInfo(logFolder).canonicalFilePath())
        return false;
    // The static pattern is built once, on the first call, from the prefix string as it is at that
    // moment. With the prefix written as P, "P12_night.log" matches but "P_night.log" does not,
    // because the digits are required.
    static const QRegularExpression pattern(QStringLiteral("^%1\\d+_.*\\.log$").arg(LoadStr(IDS_SES_SCHEDULER_LOG_PREFIX)),
                                            QRegularExpression::CaseInsensitiveOption);
    return pattern.match(info.fileName()).hasMatch();
}

// Runs the checks in a fixed order and returns the first failure only, so one OK press reports one
// problem. The setup file is checked only when it is sent, and the log file only when it is
// enabled.
TCloseCheck CheckSessionAtClose(const TSessionDescr &s, const QStringList &logNames, const QString &programFolder)
{
    if (s.SendSetup && !IsValidFileName(s.SetupFile))
        return TCloseCheck::SetupFileInvalid;
    if (s.LogEnabled) {
        if (!IsValidFileName(s.LogFile))
            return TCloseCheck::LogFileInvalid;
        // A log file already named by another session in logNames is refused.
        if (!IsNameUnique(s.LogFile, logNames))
            return TCloseCheck::LogFileUsed;
        if (IsSchedulerLogFile(s.LogFile, programFolder))
            return TCloseCheck::LogFileReserved;
    }
    // A program must be both a valid file name and an executable file.
    const auto badProgram = [](const QString &name) { return !IsValidFileName(name) || !IsExecutableFile(name); };
    // An empty Run Before field is allowed and means no program.
    if (!s.RunBefore.isEmpty() && badProgram(s.RunBefore))
        return TCloseCheck::RunBeforeInvalid;
    // The program after a node runs only when the readings are not handed to the loader.
    if (!s.Kzb.InsertIntoKzb && !s.RunAfter.isEmpty() && badProgram(s.RunAfter))
        return TCloseCheck::RunAfterInvalid;
    // The loader program is checked whenever insertion is on, whatever the Run After field holds.
    if (s.Kzb.InsertIntoKzb && badProgram(s.Kzb.LoaderProgram))
        return TCloseCheck::LoaderInvalid;
    return TCloseCheck::Passed;
}

// --- The dialog -----------------------------------------------------------------------

void TNewSessionDlg::setMissingLoaderPrompt(MissingLoaderPrompt prompt) { LoaderPrompt() = std::move(prompt); }

// Only builds the widgets. The session is bound later by Setup, and until then the handlers that
// test Session return early.
TNewSessionDlg::TNewSessionDlg(QWidget *owner, const TSiteDatabase &db)
    : QDialog(owner)
    , db_(db)
{
    BuildForm();
}

TNewSessionDlg::~TNewSessionDlg() = default;

QWidget *TNewSessionDlg::BuildGeneralArea()
{
    auto *area = new QWidget(this);
    auto *grid = new QGridLayout(area);
    grid->setContentsMargins(0, 0, 0, 0);

    EditName = FieldEdit("EditName", area);
    // FormActivate may raise this limit to fit a longer stored name.
    EditName->setMaxLength(kSessionNameLength);
    EditDescr = FieldEdit("EditDescr", area);
    CSpinInstance = Named(new QSpinBox(area), "CSpinInstance");
    // QSpinBox clamps values set from the session into this range.
    CSpinInstance->setRange(1, 100);
    CSpinRetry = Named(new QSpinBox(area), "CSpinRetry");
    CSpinRetry->setRange(1, 100);
    CBoxActive = Named(new QCheckBox(QStringLiteral("Session Active"), area), "CBoxActive");
    ImageEnabled = MarkLabel(QStringLiteral("ImageEnabled"), QColor(0x20, 0xA0, 0x40), area);
    ImageDisabled = MarkLabel(QStringLiteral("ImageDisabled"), QColor(0xB0, 0x30, 0x30), area);

    grid->addWidget(new QLabel(QStringLiteral("Name"), area), 0, 0);
    grid->addWidget(EditName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("(max. 16 char)"), area), 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Description"), area), 1, 0);
    grid->addWidget(EditDescr, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Execute on instance"), area), 2, 0);
    grid->addWidget(CSpinInstance, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Connection retries"), area), 3, 0);
    grid->addWidget(CSpinRetry, 3, 1);
    auto *active = new QHBoxLayout;
    active->addWidget(CBoxActive);
    active->addWidget(ImageEnabled);
    active->addWidget(ImageDisabled);
    active->addStretch();
    grid->addLayout(active, 4, 0, 1, 3);

    auto *nodes = new QGroupBox(QStringLiteral("Nodes"), area);
    auto *nodesLayout = new QVBoxLayout(nodes);
    ListNodes = Named(new QListWidget(nodes), "ListNodes");
    // With sorting on, rows are ordered by TCaptionItem's comparison, by caption without regard to
    // ASCII case.
    ListNodes->setSortingEnabled(true);
    BtnAddNode = Named(new QPushButton(QStringLiteral("Attach/Detach &Nodes..."), nodes), "BtnAddNode");
    nodesLayout->addWidget(new QLabel(QStringLiteral("Selected"), nodes));
    nodesLayout->addWidget(ListNodes);
    nodesLayout->addWidget(BtnAddNode);
    grid->addWidget(nodes, 0, 3, 5, 1);

    // Connected after every widget exists, so no handler runs against a half-built form.
    connect(EditName, &QLineEdit::textChanged, this, [this] { EditNameChange(); });
    connect(CBoxActive, &QCheckBox::stateChanged, this, [this] { CBoxActiveClick(); });
    connect(BtnAddNode, &QPushButton::clicked, this, [this] { BtnAddNodeClick(); });
    return area;
}

QWidget *TNewSessionDlg::BuildSchedulingGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Scheduling "), this);
    auto *layout = new QVBoxLayout(group);
    PageControl1 = Named(new QTabWidget(group), "PageControl1");
    layout->addWidget(PageControl1);

    // Pages are created without a parent; addTab reparents them to the tab widget.
    TabDate = Named(new QWidget, "TabDate");
    auto *date = new QGridLayout(TabDate);
    RadioDate1 = Named(new QRadioButton(QStringLiteral("Connect Every Day"), TabDate), "RadioDate1");
    RadioDate2 = Named(new QRadioButton(QStringLiteral("Connect only on the following days of the week"), TabDate), "RadioDate2");
    RadioDate3 = Named(new QRadioButton(QStringLiteral("Connect on a specific day of the month"), TabDate), "RadioDate3");
    // The button group makes the three date radios exclusive.
    auto *dateGroup = new QButtonGroup(TabDate);
    for (QRadioButton *r : {RadioDate1, RadioDate2, RadioDate3})
        dateGroup->addButton(r);
    date->addWidget(RadioDate1, 0, 0, 1, 4);
    date->addWidget(RadioDate2, 1, 0, 1, 4);
    static const char *const dayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Fryday", "Saturday"};
    // The day boxes fill four columns: index i goes to row 2 + i/4, column i%4, so index 6 lands
    // at row 3, column 2. The object names run from CBoxDay1 to CBoxDay7, and index i is bit i of
    // the session's Days mask.
    for (int i = 0; i < 7; ++i) {
        CBoxDay[i] = new QCheckBox(QString::fromLatin1(dayNames[i]), TabDate);
        CBoxDay[i]->setObjectName(QStringLiteral("CBoxDay%1").arg(i + 1));
        date->addWidget(CBoxDay[i], 2 + i / 4, i % 4);
        connect(CBoxDay[i], &QCheckBox::stateChanged, this, [this] { UpdateOkButton(); });
    }
    date->addWidget(RadioDate3, 4, 0, 1, 4);
    CSpinDate = Named(new QSpinBox(TabDate), "CSpinDate");
    // 0 stands for the last day of the month, as the label says.
    CSpinDate->setRange(0, 31);
    date->addWidget(CSpinDate, 5, 0);
    date->addWidget(new QLabel(QStringLiteral("(0 = last day of the month)"), TabDate), 5, 1, 1, 3);
    PageControl1->addTab(TabDate, QStringLiteral("Date"));

    TabTime = Named(new QWidget, "TabTime");
    auto *time = new QGridLayout(TabTime);
    RadioTime1 = Named(new QRadioButton(QStringLiteral("Once a day at"), TabTime), "RadioTime1");
    RadioTime2 = Named(new QRadioButton(QStringLiteral("Every"), TabTime), "RadioTime2");
    auto *timeGroup = new QButtonGroup(TabTime);
    timeGroup->addButton(RadioTime1);
    timeGroup->addButton(RadioTime2);
    DateTimePicker = Named(new TTimeOfDayEdit(TabTime), "DateTimePicker");
    DateTimePicker->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    CSpinTime = Named(new QSpinBox(TabTime), "CSpinTime");
    // An interval of 1 to 23 hours; both the load and the store go through this range.
    CSpinTime->setRange(1, 23);
    CSpinTime->setValue(1);
    time->addWidget(RadioTime1, 0, 0);
    time->addWidget(DateTimePicker, 0, 1);
    time->addWidget(new QLabel(QStringLiteral("(seconds always 0)"), TabTime), 0, 2);
    time->addWidget(RadioTime2, 1, 0);
    time->addWidget(CSpinTime, 1, 1);
    time->addWidget(new QLabel(QStringLiteral("hours (starting at 00:00)"), TabTime), 1, 2);
    time->setRowStretch(2, 1);
    PageControl1->addTab(TabTime, QStringLiteral("Time"));

    TabLog = Named(new QWidget, "TabLog");
    auto *log = new QGridLayout(TabLog);
    CBoxLogFile = Named(new QCheckBox(QStringLiteral("Enable Log File"), TabLog), "CBoxLogFile");
    EditLogFile = FieldEdit("EditLogFile", TabLog);
    // These start disabled; CBoxLogFileClick enables them with the check box.
    EditLogFile->setEnabled(false);
    BtnLogFile = Named(new QPushButton(QStringLiteral("..."), TabLog), "BtnLogFile");
    BtnLogFile->setEnabled(false);
    RichEdit1 = Named(new QTextEdit(TabLog), "RichEdit1");
    RichEdit1->setReadOnly(true);
    RichEdit1->setPlainText(QStringLiteral("Maximum Log FileName size is 10001 lines corresponding to approx. 600 KB.\n\n"
                                           "Adding further lines causes deletion of the oldest."));
    log->addWidget(CBoxLogFile, 0, 0, 1, 3);
    log->addWidget(new QLabel(QStringLiteral("Log FileName"), TabLog), 1, 0);
    log->addWidget(EditLogFile, 1, 1);
    log->addWidget(BtnLogFile, 1, 2);
    log->addWidget(RichEdit1, 2, 0, 1, 3);
    PageControl1->addTab(TabLog, QStringLiteral("Log File"));

    // Only toggled(true) runs a handler, so each change runs it once, for the radio that was
    // turned on.
    for (QRadioButton *r : {RadioDate1, RadioDate2, RadioDate3})
        connect(r, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioDateClick(); });
    for (QRadioButton *r : {RadioTime1, RadioTime2})
        connect(r, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioTimeClick(); });
    connect(CBoxLogFile, &QCheckBox::stateChanged, this, [this] { CBoxLogFileClick(); });
    connect(EditLogFile, &QLineEdit::textChanged, this, [this] { EditLogFileChange(); });
    connect(BtnLogFile, &QPushButton::clicked, this, [this] { BtnLogFileClick(); });
    return group;
}

QWidget *TNewSessionDlg::BuildActionGroup()
{
    auto *group = new QGroupBox(QStringLiteral("Action "), this);
    auto *layout = new QVBoxLayout(group);
    PageControl2 = Named(new QTabWidget(group), "PageControl2");
    layout->addWidget(PageControl2);

    TabMode = Named(new QWidget, "TabMode");
    auto *mode = new QVBoxLayout(TabMode);
    mode->addWidget(new QLabel(QStringLiteral("Set unit to mode:"), TabMode));
    RadioPwh = Named(new QRadioButton(QStringLiteral("PowerMeter"), TabMode), "RadioPwh");
    RadioTrs = Named(new QRadioButton(QStringLiteral("Transient && Disturbance Analyzer"), TabMode), "RadioTrs");
    RadioVqm = Named(new QRadioButton(QStringLiteral("Voltage Quality Meter"), TabMode), "RadioVqm");
    RadioFlk = Named(new QRadioButton(QStringLiteral("Flicker Analyzer"), TabMode), "RadioFlk");
    auto *modeGroup = new QButtonGroup(TabMode);
    for (QRadioButton *r : {RadioPwh, RadioTrs, RadioVqm, RadioFlk}) {
        modeGroup->addButton(r);
        mode->addWidget(r);
    }
    mode->addStretch();
    PageControl2->addTab(TabMode, QStringLiteral("Mode"));

    TabRead = Named(new QWidget, "TabRead");
    auto *read = new QGridLayout(TabRead);
    read->addWidget(new QLabel(QStringLiteral("Get the following archive(s):"), TabRead), 0, 0, 1, 4);
    // The boxes sit in two columns of five: box i goes to row 1 + i%5, column (i/5)*2+1, and its
    // smart mark goes one column to the left. For example, box 7 lands at row 3, column 3, with
    // its mark at column 2. Only smart-capable boxes get a mark label.
    for (int i = 0; i < kArchiveBoxCount; ++i) {
        CBoxRead[i] = new QCheckBox(TabRead);
        CBoxRead[i]->setObjectName(QStringLiteral("CBoxRead%1").arg(i + 1));
        if (IsSmartCapableBox(i)) {
            SmartImage[i] = MarkLabel(QStringLiteral("SmartImage%1").arg(i + 1), QColor(0xE0, 0x90, 0x10), TabRead);
            SmartImage[i]->hide();
            read->addWidget(SmartImage[i], 1 + i % 5, (i / 5) * 2);
        }
        read->addWidget(CBoxRead[i], 1 + i % 5, (i / 5) * 2 + 1);
        connect(CBoxRead[i], &QCheckBox::stateChanged, this, [this] { CBoxReadClick(); });
    }
    CBoxErase = Named(new QCheckBox(QStringLiteral("&Erase after read"), TabRead), "CBoxErase");
    CBoxSmart = Named(new QCheckBox(QStringLiteral("Smart Mode"), TabRead), "CBoxSmart");
    CBoxSmart->setToolTip(QStringLiteral("Read an archive only if specific events occurred"));
    SmartImageOn = MarkLabel(QStringLiteral("SmartImageOn"), QColor(0xE0, 0x90, 0x10), TabRead);
    SmartImageOn->hide();
    read->addWidget(CBoxErase, 6, 1);
    read->addWidget(SmartImageOn, 6, 2);
    read->addWidget(CBoxSmart, 6, 3);
    // A right click on the Read page opens a menu that checks or clears every box of the current
    // module.
    PopupMenuReadArchives = Named(new QMenu(TabRead), "PopupMenuReadArchives");
    QAction *itemEnable = PopupMenuReadArchives->addAction(QStringLiteral("&Enable all archives"));
    itemEnable->setObjectName(QStringLiteral("ItemEnable"));
    QAction *itemDisable = PopupMenuReadArchives->addAction(QStringLiteral("&Disable all archives"));
    itemDisable->setObjectName(QStringLiteral("ItemDisable"));
    TabRead->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(TabRead, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenuReadArchives->popup(TabRead->mapToGlobal(at)); });
    connect(itemEnable, &QAction::triggered, this, [this] { ItemEnableClick(); });
    connect(itemDisable, &QAction::triggered, this, [this] { ItemDisableClick(); });
    PageControl2->addTab(TabRead, QStringLiteral("Read"));

    TabSend = Named(new QWidget, "TabSend");
    auto *send = new QGridLayout(TabSend);
    CBoxSetupFile = Named(new QCheckBox(QStringLiteral("Send Setup file (erase archives)"), TabSend), "CBoxSetupFile");
    EditSetupFile = FieldEdit("EditSetupFile", TabSend);
    BtnSetupFile = Named(new QPushButton(QStringLiteral("..."), TabSend), "BtnSetupFile");
    send->addWidget(CBoxSetupFile, 0, 0, 1, 2);
    send->addWidget(new QLabel(QStringLiteral("Setup filename:"), TabSend), 1, 0, 1, 2);
    send->addWidget(EditSetupFile, 2, 0);
    send->addWidget(BtnSetupFile, 2, 1);
    send->setRowStretch(3, 1);
    PageControl2->addTab(TabSend, QStringLiteral("Send"));

    TabClock = Named(new QWidget, "TabClock");
    auto *clock = new QVBoxLayout(TabClock);
    CBoxRTC = Named(new QCheckBox(QStringLiteral("Synchronize the node clock to the computer time "), TabClock), "CBoxRTC");
    clock->addWidget(CBoxRTC);
    clock->addStretch();
    PageControl2->addTab(TabClock, QStringLiteral("Clock"));

    TabRun = Named(new QWidget, "TabRun");
    auto *run = new QGridLayout(TabRun);
    EditBefore = FieldEdit("EditBefore", TabRun);
    BtnBefore = Named(new QPushButton(QStringLiteral("..."), TabRun), "BtnBefore");
    auto *after = new QGroupBox(QStringLiteral("Run After"), TabRun);
    auto *afterLayout = new QHBoxLayout(after);
    RadioRunAfter = Named(new QRadioButton(after), "RadioRunAfter");
    EditAfter = FieldEdit("EditAfter", after);
    BtnAfter = Named(new QPushButton(QStringLiteral("..."), after), "BtnAfter");
    afterLayout->addWidget(RadioRunAfter);
    afterLayout->addWidget(EditAfter);
    afterLayout->addWidget(BtnAfter);
    // RadioRunAfter sits inside the Run After group box and RadioRunKzb on the page itself.
    // Because their parents differ, only the button group below makes them exclusive.
    RadioRunKzb = Named(new QRadioButton(QStringLiteral("Insert data into KZB"), TabRun), "RadioRunKzb");
    auto *runGroup = new QButtonGroup(TabRun);
    runGroup->addButton(RadioRunAfter);
    runGroup->addButton(RadioRunKzb);
    BtnLogin = Named(new QPushButton(QStringLiteral("Server Login Params"), TabRun), "BtnLogin");
    // Enabled only by RadioRunKzbClick.
    BtnLogin->setEnabled(false);
    run->addWidget(new QLabel(QStringLiteral("Run before:"), TabRun), 0, 0);
    run->addWidget(EditBefore, 0, 1);
    run->addWidget(BtnBefore, 0, 2);
    run->addWidget(after, 1, 0, 1, 3);
    run->addWidget(RadioRunKzb, 2, 0, 1, 2);
    run->addWidget(BtnLogin, 2, 2);
    run->setRowStretch(3, 1);
    PageControl2->addTab(TabRun, QStringLiteral("Run"));

    connect(RadioPwh, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioPwhClick(); });
    connect(RadioTrs, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioTrsClick(); });
    connect(RadioVqm, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioVqmClick(); });
    connect(RadioFlk, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioFlkClick(); });
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { PageControl2Change(); });
    connect(CBoxSmart, &QCheckBox::stateChanged, this, [this] { CBoxSmartClick(); });
    connect(CBoxSetupFile, &QCheckBox::stateChanged, this, [this] { CBoxSetupFileClick(); });
    connect(EditSetupFile, &QLineEdit::textChanged, this, [this] { EditSetupFileChange(); });
    connect(BtnSetupFile, &QPushButton::clicked, this, [this] { BtnSetupFileClick(); });
    connect(BtnBefore, &QPushButton::clicked, this, [this] { BtnBeforeClick(); });
    connect(BtnAfter, &QPushButton::clicked, this, [this] { BtnAfterClick(); });
    connect(RadioRunAfter, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioRunAfterClick(); });
    connect(RadioRunKzb, &QRadioButton::toggled, this, [this](bool on) { if (on) RadioRunKzbClick(); });
    connect(BtnLogin, &QPushButton::clicked, this, [this] { BtnLoginClick(); });
    return group;
}

void TNewSessionDlg::BuildForm()
{
    setObjectName(QStringLiteral("NewSessionDlg"));
    // Sets how the title bar shows its buttons, before the layout is built.
    ShowCloseBoxOnly(this);
    resize(610, 470);

    BtnOk = Named(new QPushButton(QStringLiteral("&OK"), this), "BtnOk");
    BtnOk->setDefault(true);
    BtnCancel = Named(new QPushButton(QStringLiteral("&Cancel"), this), "BtnCancel");

    auto *main = new QVBoxLayout(this);
    main->addWidget(BuildGeneralArea());
    auto *groups = new QHBoxLayout;
    groups->addWidget(BuildSchedulingGroup());
    groups->addWidget(BuildActionGroup());
    main->addLayout(groups);
    // Narrower margins inside the two groups and their pages: the dialog fits an
    // 800-pixel screen.
    for (QTabWidget *pages : {PageControl1, PageControl2}) {
        pages->parentWidget()->layout()->setContentsMargins(6, 6, 6, 6);
        for (int i = 0; i < pages->count(); ++i)
            if (QLayout *page = pages->widget(i)->layout())
                page->setContentsMargins(6, 6, 6, 6);
    }
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    main->addLayout(buttons);

    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    // Cancel leaves OkPressed at 0, so FormClose lets the dialog close without any checks.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(2); });
}

// Must be called before the dialog is shown. It keeps the pointers it is given (not owned), and
// logNames may be null. AnyArchive is seeded from the stored flags. An instance other than 1 adds
// a read-only suffix to the caption, and UpdateOkButton then keeps OK disabled.
void TNewSessionDlg::Setup(TSessionDescr *session, bool isNew, const QStringList *logNames, int instance)
{
    Session = session;
    LogNames = logNames;
    isNew_ = isNew;
    QString caption = LoadStr(isNew ? IDS_SES_CAPTION_NEW : IDS_SES_CAPTION_EDIT);
    ModuleType = session->ModuleType;
    SetArchiveCaptions(ModuleType);
    AnyArchive = 0;
    for (quint8 flag : session->ReadArchive)
        if (flag)
            AnyArchive = 1;
    PageControl1->setCurrentIndex(0);
    PageControl2->setCurrentIndex(0);
    Instance = instance;
    if (instance != 1)
        caption += LoadStr(IDS_SES_READ_ONLY_SUFFIX);
    setWindowTitle(caption);
}

void TNewSessionDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A fixed-size dialog, at the size it is first shown with (laid out for its
    // texts): no window manager offers to maximise it.
    if (minimumSize() != maximumSize())
        setFixedSize(size().expandedTo(minimumSizeHint()));
    if (!loaded_)
        FormActivate();
}

// Returns at once without a session. Otherwise it loads once per dialog, since loaded_ is set
// before any field is filled. Handlers fired while filling re-evaluate OK along the way, and the
// last call settles it.
void TNewSessionDlg::FormActivate()
{
    if (!Session || loaded_)
        return;
    loaded_ = true;
    const TSessionDescr &s = *Session;
    OkPressed = 0;

    // A stored name may be longer than what may be typed (an in-place rename has
    // no limit): show it whole, so that OK does not cut it behind the operator's back.
    EditName->setMaxLength(qMax(kSessionNameLength, int(s.Name.size())));
    EditName->setText(s.Name);
    EditDescr->setText(s.Description);
    CBoxActive->setChecked(s.Active != 0);
    // setChecked emits no signal when the state does not change, so the marks are brought up to
    // date explicitly. The same holds for the log and setup handlers below.
    CBoxActiveClick();

    ListNodes->clear();
    for (const QString &name : s.NodeNames)
        ListNodes->addItem(new TCaptionItem(name));

    LoadSchedule();

    CBoxLogFile->setChecked(s.LogEnabled != 0);
    EditLogFile->setText(s.LogFile);
    CBoxLogFileClick();

    // The module radio is set before the archive selection, because ChooseModule relabels the
    // boxes and may clear smart mode. For a module other than VQM, it also forces Run After.
    switch (s.ModuleType) {
    case mtPWH: CheckRadio(RadioPwh, [this] { RadioPwhClick(); }); break;
    case mtTRS: CheckRadio(RadioTrs, [this] { RadioTrsClick(); }); break;
    case mtVQM: CheckRadio(RadioVqm, [this] { RadioVqmClick(); }); break;
    case mtFLK: CheckRadio(RadioFlk, [this] { RadioFlkClick(); }); break;
    default: break;
    }
    // Loaded after the module has relabelled and shown only its own boxes.
    LoadArchiveSelection();
    CBoxErase->setChecked(s.EraseAfterRead != 0);
    CBoxSetupFile->setChecked(s.SendSetup != 0);
    EditSetupFile->setText(s.SetupFile);
    CBoxSetupFileClick();
    EditBefore->setText(s.RunBefore);
    EditAfter->setText(s.RunAfter);
    // The loader takes only VQM readings; another module always runs its program.
    if (s.Kzb.InsertIntoKzb && ModuleType == mtVQM)
        CheckRadio(RadioRunKzb, [this] { RadioRunKzbClick(); });
    else
        CheckRadio(RadioRunAfter, [this] { RadioRunAfterClick(); });
    CBoxRTC->setChecked(s.SyncClock != 0);

    // Values outside 1 to 100 are clamped by the spin boxes.
    CSpinInstance->setValue(s.Instance);
    CSpinRetry->setValue(s.Retries);

    UpdateOkButton();
    // A name typed at once goes into its field.
    EditName->setFocus(Qt::OtherFocusReason);
    // Shown after loading, with the OK button already disabled.
    if (Instance != 1)
        ShowInfo(LoadStr(IDS_SES_READ_ONLY_NOTE));
}

// For DateKind 1, Days is a mask with bit i for CBoxDay[i]; for example, 34 (bits 1 and 5) checks
// CBoxDay[1] and CBoxDay[5]. For DateKind 2, Days is the day of the month. An unknown kind leaves
// the radios as they are.
void TNewSessionDlg::LoadSchedule()
{
    const TSessionDescr &s = *Session;
    switch (s.DateKind) {
    case 0: RadioDate1->setChecked(true); break;
    case 1:
        RadioDate2->setChecked(true);
        for (int i = 0; i < 7; ++i)
            CBoxDay[i]->setChecked((s.Days >> i) & 1);
        break;
    case 2:
        RadioDate3->setChecked(true);
        CSpinDate->setValue(s.Days);
        break;
    default: break;
    }
    // Called directly because a radio that is already checked emits no toggled signal.
    RadioDateClick();
    switch (s.EveryHours) {
    case 0:
        RadioTime1->setChecked(true);
        // The modulo keeps the QTime valid, so a stored Hour of 25 shows as 01. Seconds are always
        // 0.
        DateTimePicker->setTime(QTime(s.Hour % 24, s.Minute % 60, 0));
        break;
    case 1:
        RadioTime2->setChecked(true);
        // Here Hour holds the interval. A stored 0 is shown as 1 by the spin range.
        CSpinTime->setValue(s.Hour);
        break;
    default: break;
    }
    RadioTimeClick();
}

// The inverse of LoadSchedule. If no radio in a group is checked, that group's fields keep their
// stored values.
void TNewSessionDlg::StoreSchedule()
{
    TSessionDescr &s = *Session;
    if (RadioDate1->isChecked()) {
        // Every-day scheduling stores no days.
        s.DateKind = 0;
        s.Days = 0;
    } else if (RadioDate2->isChecked()) {
        s.DateKind = 1;
        s.Days = 0;
        for (int i = 0; i < 7; ++i)
            if (CBoxDay[i]->isChecked())
                s.Days |= 1 << i;
    } else if (RadioDate3->isChecked()) {
        s.DateKind = 2;
        s.Days = CSpinDate->value();
    }
    if (RadioTime1->isChecked()) {
        const QTime t = DateTimePicker->time();
        s.EveryHours = 0;
        s.Hour = static_cast<quint16>(t.hour());
        s.Minute = static_cast<quint16>(t.minute());
    } else if (RadioTime2->isChecked()) {
        s.EveryHours = 1;
        s.Hour = static_cast<quint16>(CSpinTime->value());
        // Interval runs start on the hour, so the minute is stored as 0.
        s.Minute = 0;
    }
}

// Writes every field into the session before done(1). FormClose validates the stored values, so a
// failed check leaves the session changed while the dialog stays open. NodeNames is not copied
// here, because the node dialog writes it itself.
void TNewSessionDlg::BtnOkClick()
{
    if (!Session)
        return;
    TSessionDescr &s = *Session;
    s.Name = EditName->text();
    s.Description = EditDescr->text();
    s.Active = CBoxActive->isChecked() ? 1 : 0;
    StoreSchedule();
    s.LogEnabled = CBoxLogFile->isChecked() ? 1 : 0;
    s.LogFile = EditLogFile->text();
    s.RunBefore = EditBefore->text();
    s.RunAfter = EditAfter->text();
    // The module of the radio chosen last, kept by ChooseModule.
    s.ModuleType = ModuleType;
    StoreArchiveSelection();
    s.EraseAfterRead = CBoxErase->isChecked() ? 1 : 0;
    s.SendSetup = CBoxSetupFile->isChecked() ? 1 : 0;
    s.SetupFile = EditSetupFile->text();
    s.Kzb.InsertIntoKzb = RadioRunKzb->isChecked() ? 1 : 0;
    s.SyncClock = CBoxRTC->isChecked() ? 1 : 0;
    s.Instance = CSpinInstance->value();
    s.Retries = CSpinRetry->value();
    OkPressed = 1;
    done(1);
}

// OK is enabled only when all of these hold: the instance is 1 and a name is typed; an enabled log
// or setup file has a name; KZB insertion has both a username and a password; there is at least
// one node; an archive is chosen; and a weekday schedule has a day.
void TNewSessionDlg::UpdateOkButton()
{
    if (!Session)
        return;
    bool anyDay = false;
    for (const QCheckBox *day : CBoxDay)
        anyDay = anyDay || day->isChecked();
    const bool ok = Instance == 1 && !EditName->text().isEmpty()
                    && !(CBoxLogFile->isChecked() && EditLogFile->text().isEmpty())
                    && !(CBoxSetupFile->isChecked() && EditSetupFile->text().isEmpty())
                    && !(RadioRunKzb->isChecked() && (Session->Kzb.Username.isEmpty() || Session->Kzb.Password.isEmpty()))
                    && ListNodes->count() > 0 && AnyArchive
                    && !(RadioDate2->isChecked() && !anyDay);
    BtnOk->setEnabled(ok);
}

// Every close, whether by OK, Cancel or reject, passes through FormClose and is dropped when
// FormClose refuses it.
void TNewSessionDlg::done(int result)
{
    if (!FormClose())
        return;
    QDialog::done(result);
}

// The Log page is in the scheduling tabs and every other page is in the action tabs, so the right
// tab widget is switched before the field gets focus.
void TNewSessionDlg::FailCheck(int messageId, QWidget *page, QWidget *focus)
{
    ShowError(LoadStr(messageId));
    if (page == TabLog)
        PageControl1->setCurrentWidget(page);
    else
        PageControl2->setCurrentWidget(page);
    focus->setFocus();
}

bool TNewSessionDlg::FormClose()
{
    // Only a close that OK started is checked.
    if (!OkPressed)
        return true;
    // Cleared before checking, so a later Cancel closes without checks, and OK must be pressed
    // again to retry.
    OkPressed = 0;
    static const QStringList noNames;
    // A null log-name list is checked as an empty one.
    switch (CheckSessionAtClose(*Session, LogNames ? *LogNames : noNames, db_.ProgramFolder())) {
    case TCloseCheck::Passed: return true;
    case TCloseCheck::SetupFileInvalid: FailCheck(IDS_SES_INVALID_FILENAME, TabSend, EditSetupFile); break;
    case TCloseCheck::LogFileInvalid: FailCheck(IDS_SES_INVALID_FILENAME, TabLog, EditLogFile); break;
    case TCloseCheck::LogFileUsed: FailCheck(IDS_SES_LOG_NAME_USED, TabLog, EditLogFile); break;
    case TCloseCheck::LogFileReserved: FailCheck(IDS_SES_LOG_NAME_INVALID, TabLog, EditLogFile); break;
    case TCloseCheck::RunBeforeInvalid: FailCheck(IDS_SES_INVALID_PROGRAM, TabRun, EditBefore); break;
    case TCloseCheck::RunAfterInvalid: FailCheck(IDS_SES_INVALID_PROGRAM, TabRun, EditAfter); break;
    case TCloseCheck::LoaderInvalid:
        // With a prompt installed, an accepted result (1) whose name has no field-breaking
        // characters replaces the loader path. The dialog still stays open, and the next OK checks
        // the new path.
        if (LoaderPrompt()) {
            QString loader = Session->Kzb.LoaderProgram;
            if (LoaderPrompt()(this, loader) == 1 && !HasFieldBreakingChars(loader))
                Session->Kzb.LoaderProgram = loader;
        } else {
            FailCheck(IDS_SES_INVALID_PROGRAM, TabRun, RadioRunKzb);
        }
        break;
    }
    return false;
}

void TNewSessionDlg::EditNameChange() { UpdateOkButton(); }

// Exactly one of the two marks is visible at a time.
void TNewSessionDlg::CBoxActiveClick()
{
    ImageEnabled->setVisible(CBoxActive->isChecked());
    ImageDisabled->setVisible(!CBoxActive->isChecked());
}

// The node dialog edits Session->NodeNames in place at its OK, so that change stays in the session
// even if this dialog is cancelled later. The list is rebuilt only after an accepted node dialog
// (1).
void TNewSessionDlg::BtnAddNodeClick()
{
    if (!Session)
        return;
    TAddNodeDlg dlg(this, db_);
    dlg.SetNodeList(&Session->NodeNames);
    if (ExecModal(&dlg) != 1)
        return;
    ListNodes->clear();
    for (const QString &name : Session->NodeNames)
        ListNodes->addItem(new TCaptionItem(name));
    UpdateOkButton();
}

// The day boxes work only with Date2 and the day-of-month spin only with Date3. OK is re-evaluated
// because Date2 with no day blocks it.
void TNewSessionDlg::RadioDateClick()
{
    for (QCheckBox *day : CBoxDay)
        day->setEnabled(RadioDate2->isChecked());
    CSpinDate->setEnabled(RadioDate3->isChecked());
    UpdateOkButton();
}

void TNewSessionDlg::RadioTimeClick()
{
    DateTimePicker->setEnabled(RadioTime1->isChecked());
    CSpinTime->setEnabled(RadioTime2->isChecked());
}

void TNewSessionDlg::CBoxLogFileClick()
{
    EditLogFile->setEnabled(CBoxLogFile->isChecked());
    BtnLogFile->setEnabled(CBoxLogFile->isChecked());
    UpdateOkButton();
}

void TNewSessionDlg::EditLogFileChange() { UpdateOkButton(); }

// An empty result (the file dialog was cancelled) keeps the field. A name with field-breaking
// characters is refused with an error and not written.
void TNewSessionDlg::Browse(QLineEdit *edit, int titleId, int filterId)
{
    const QString chosen = PromptOpenFile(this, LoadStr(titleId), edit->text(), LoadStr(filterId));
    if (chosen.isEmpty())
        return;
    if (HasFieldBreakingChars(chosen)) {
        ShowError(LoadStr(IDS_SES_FIELD_CHARS));
        return;
    }
    edit->setText(chosen);
    edit->selectAll();
}

void TNewSessionDlg::BtnLogFileClick() { Browse(EditLogFile, IDS_SES_LOG_TITLE, IDS_SES_LOG_FILTER); }

// --- Action pages ------------------------------------------------------------------------

void TNewSessionDlg::SetArchiveCaptions(int moduleType)
{
    const int count = ArchiveBoxCount(moduleType);
    if (count == 0)
        return;
    for (int i = 0; i < kArchiveBoxCount; ++i) {
        if (i < count)
            CBoxRead[i]->setText(ArchiveBoxCaption(moduleType, i));
        CBoxRead[i]->setHidden(i >= count);
    }
}

// Every module disables the smart check box here; CBoxReadClick then re-enables it only when
// Events is visible and fully checked. A module other than VQM is forced to Run After and loses
// smart mode.
void TNewSessionDlg::ChooseModule(int moduleType)
{
    ModuleType = moduleType;
    if (moduleType == mtVQM) {
        RadioRunKzb->setEnabled(true);
        CBoxSmart->setEnabled(false);
    } else {
        RadioRunAfter->setChecked(true);
        RadioRunKzb->setEnabled(false);
        SetSmartMode(false);
        CBoxSmart->setEnabled(false);
    }
    // The Read page shows the module's own boxes at once, so that the OK rule
    // counts only archives the module has.
    SetArchiveCaptions(moduleType);
    CBoxReadClick();
}

void TNewSessionDlg::RadioPwhClick() { ChooseModule(mtPWH); }
void TNewSessionDlg::RadioTrsClick() { ChooseModule(mtTRS); }
void TNewSessionDlg::RadioVqmClick() { ChooseModule(mtVQM); }
void TNewSessionDlg::RadioFlkClick() { ChooseModule(mtFLK); }

void TNewSessionDlg::PageControl2Change()
{
    // Relabels each time the Read page is entered.
    if (PageControl2->currentWidget() == TabRead)
        SetArchiveCaptions(ModuleType);
}

// A change of state emits stateChanged and so runs CBoxSmartClick.
void TNewSessionDlg::SetSmartMode(bool on) { CBoxSmart->setChecked(on); }

void TNewSessionDlg::CBoxReadClick()
{
    // Smart mode needs a visible and fully checked Events box.
    const bool events = !CBoxRead[kEventsBox]->isHidden() && CBoxRead[kEventsBox]->checkState() == Qt::Checked;
    CBoxRead[kWaveformsBox]->setEnabled(CBoxRead[kEventsBox]->checkState() == Qt::Checked);
    CBoxSmart->setEnabled(events);
    // Clearing smart mode turns grayed boxes back into checked ones through CBoxSmartClick.
    if (!events)
        SetSmartMode(false);
    // Only fully checked, visible boxes count. In smart mode Events itself is fully checked, so
    // grayed boxes alone never leave OK enabled.
    AnyArchive = 0;
    for (const QCheckBox *box : CBoxRead)
        if (!box->isHidden() && box->checkState() == Qt::Checked)
            AnyArchive = 1;
    UpdateOkButton();
    UpdateSmartMarks();
}

// Turning smart mode on makes the capable boxes tri-state and moves each checked one to grayed
// (read only if events occurred). Turning it off restores grayed boxes to checked before tri-state
// is removed. Unchecked boxes stay unchecked either way.
void TNewSessionDlg::CBoxSmartClick()
{
    const bool on = CBoxSmart->isChecked();
    SmartImageOn->setVisible(on);
    for (int i = 0; i < kArchiveBoxCount; ++i) {
        if (!IsSmartCapableBox(i))
            continue;
        QCheckBox *box = CBoxRead[i];
        if (on) {
            box->setTristate(true);
            if (box->checkState() == Qt::Checked)
                box->setCheckState(Qt::PartiallyChecked);
        } else {
            if (box->checkState() == Qt::PartiallyChecked)
                box->setCheckState(Qt::Checked);
            box->setTristate(false);
        }
    }
    UpdateSmartMarks();
}

// A capable box shows its mark only while smart mode is on and the box is grayed.
void TNewSessionDlg::UpdateSmartMarks()
{
    const bool on = CBoxSmart->isChecked();
    for (int i = 0; i < kArchiveBoxCount; ++i)
        if (SmartImage[i])
            SmartImage[i]->setVisible(on && CBoxRead[i]->checkState() == Qt::PartiallyChecked);
}

// Clears tri-state first, so the first pass sets plain checked or unchecked states from
// ReadArchive. For VQM, SetSmartMode(true) grays every checked capable box, and the second pass
// then restores the boxes whose ReadIfEvents flag is 0. For example, box 2 with ReadArchive 1 and
// ReadIfEvents 1 ends grayed, while box 3 with ReadIfEvents 0 ends checked.
void TNewSessionDlg::LoadArchiveSelection()
{
    const TSessionDescr &s = *Session;
    for (QCheckBox *box : CBoxRead)
        box->setTristate(false);
    const int count = ArchiveBoxCount(s.ModuleType);
    for (int i = 0; i < count; ++i)
        CBoxRead[i]->setCheckState(s.ReadArchive[i] ? Qt::Checked : Qt::Unchecked);
    if (s.ModuleType != mtVQM)
        return;
    if (s.SmartMode)
        SetSmartMode(true);
    for (int i = 0; i < kArchiveBoxCount; ++i) {
        if (!IsSmartCapableBox(i))
            continue;
        // A box is grayed only while smart mode is on (it needs the Events archive).
        if (s.ReadIfEvents[i] && CBoxSmart->isChecked())
            CBoxRead[i]->setCheckState(Qt::PartiallyChecked);
        else
            CBoxRead[i]->setCheckState(s.ReadArchive[i] ? Qt::Checked : Qt::Unchecked);
    }
    UpdateSmartMarks();
}

// Maps the Qt check states of all boxes, hidden ones included, to the ab* states used by
// StoreArchiveBoxes.
TArchiveBoxStates TNewSessionDlg::ArchiveBoxStates() const
{
    TArchiveBoxStates states{};
    for (int i = 0; i < kArchiveBoxCount; ++i) {
        switch (CBoxRead[i]->checkState()) {
        case Qt::Checked: states[i] = abChecked; break;
        case Qt::PartiallyChecked: states[i] = abGrayed; break;
        default: states[i] = abClear; break;
        }
    }
    return states;
}

void TNewSessionDlg::StoreArchiveSelection()
{
    if (Session)
        StoreArchiveBoxes(ModuleType, ArchiveBoxStates(), *Session);
}

// Checks every box of the module. For a VQM session whose stored SmartMode is on, it also turns
// smart mode on and grays every capable box. This follows the stored flag, not the current check
// box.
void TNewSessionDlg::ItemEnableClick()
{
    const int count = ArchiveBoxCount(ModuleType);
    for (int i = 0; i < count; ++i)
        CBoxRead[i]->setCheckState(Qt::Checked);
    if (ModuleType == mtVQM && Session && Session->SmartMode) {
        SetSmartMode(true);
        for (int i = 0; i < kArchiveBoxCount; ++i)
            if (IsSmartCapableBox(i))
                CBoxRead[i]->setCheckState(Qt::PartiallyChecked);
    }
    UpdateSmartMarks();
}

// Clearing Events this way also turns smart mode off, through CBoxReadClick.
void TNewSessionDlg::ItemDisableClick()
{
    const int count = ArchiveBoxCount(ModuleType);
    for (int i = 0; i < count; ++i)
        CBoxRead[i]->setCheckState(Qt::Unchecked);
    UpdateSmartMarks();
}

void TNewSessionDlg::CBoxSetupFileClick()
{
    // The field and its browse button work only while sending is on. OK is re-evaluated because an
    // enabled setup file needs a name.
    EditSetupFile->setEnabled(CBoxSetupFile->isChecked());
    BtnSetupFile->setEnabled(CBoxSetupFile->isChecked());
    UpdateOkButton();
}

void TNewSessionDlg::EditSetupFileChange() { UpdateOkButton(); }

void TNewSessionDlg::BtnSetupFileClick() { Browse(EditSetupFile, IDS_SES_SETUP_TITLE, IDS_SES_SETUP_FILTER); }
void TNewSessionDlg::BtnBeforeClick() { Browse(EditBefore, IDS_SES_PROGRAM_TITLE, IDS_SES_PROGRAM_FILTER); }
void TNewSessionDlg::BtnAfterClick() { Browse(EditAfter, IDS_SES_PROGRAM_TITLE, IDS_SES_PROGRAM_FILTER); }

// The Run After program field works only in this mode. The login button is only for KZB insertion.
void TNewSessionDlg::RadioRunAfterClick()
{
    EditAfter->setEnabled(true);
    BtnAfter->setEnabled(true);
    BtnLogin->setEnabled(false);
    UpdateOkButton();
}

// OK is re-evaluated because KZB insertion requires stored credentials.
void TNewSessionDlg::RadioRunKzbClick()
{
    EditAfter->setEnabled(false);
    BtnAfter->setEnabled(false);
    BtnLogin->setEnabled(true);
    UpdateOkButton();
}

void TNewSessionDlg::BtnLoginClick()
{
    if (!Session)
        return;
    // The prompt is given Session->Kzb. OK is re-evaluated afterwards because the username and
    // password held there gate it.
    RunKzbLoginPrompt(this, Session->Kzb);
    UpdateOkButton();
}

} // namespace tw
