#include "core/Main.h"

#include "panel/CommHost.h"
#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "core/PageRecovery.h"
#include "sessions/RecoveryLists.h"
#include "link/ArchiveFiles.h"
#include "platform/FilePaths.h"

#include "core/About.h"
#include "model/HostNames.h"
#include "model/KzbFiles.h"
#include "core/InstanceWindows.h"
#include "model/Launch.h"
#include "core/PageScheduler.h"
#include "core/PageSessions.h"
#include "core/PageSites.h"
#include "model/ConnectionSummary.h"
#include "core/Preferences.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "link/StringIds.h"
#include "sessions/StringIds.h"
#include "platform/StringIds.h"
#include "link/VeskComm.h"
#include "platform/Dialer.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "platform/SpinRange.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>
#include <exception>
#include <tuple>

namespace tw {

namespace {
// Shows the hourglass for the life of the object.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
};

int firstSelectedRowImage(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> rows = list->selectedItems();
    return rows.isEmpty() ? -1 : rows.first()->data(0, kImageIndexRole).toInt();
}

std::optional<QString> firstSelectedCaption(const QTreeWidget *list)
{
    const QList<QTreeWidgetItem *> rows = list->selectedItems();
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first()->text(0);
}

// Where the settings keep the marks of the unlisted temporary files already named
// in the scheduler log (one a line).
} // namespace

TMainForm::TMainForm(const QStringList &arguments, QWidget *parent)
    : QMainWindow(parent), arguments_(arguments)
{
    setObjectName(QStringLiteral("MainForm"));
    Link.Owner = this;
    // A digit that would put a spin box's number out of its range is refused
    // with a word, in every window of the program.
    TSpinRangeHints::Install();
    BuildLayout();
    FormCreate();
}

TMainForm::~TMainForm()
{
    if (!closed_)
        FormClose();
}

// --- Start-up ------------------------------------------------------------------------

void TMainForm::FormCreate()
{
    creating_ = true;
    formCreateSteps();
    creating_ = false;
    // The tray step that fell due while the window was being made runs now, so
    // that its page and clock are not undone by the steps after it.
    if (trayStepDue_ && !startRefused_) {
        trayStepDue_ = false;
        TimerTrayTimer();
    }
}

void TMainForm::formCreateSteps()
{
    // 1. Hidden while it is set up (a new window is not shown yet).
    hide();
    // 2.
    ProgramFolder = GetProgramDocumentsFolder();
    // The loader's Session IDs, shared by the copies on this home.
    SetKzbSessionIdFile(ProgramFolder + QStringLiteral("kzbids.dat"));
    SetupFolder = ProgramFolder + QStringLiteral("Setup");
    SetupFolders = {SetupFolder, SetupFolder, SetupFolder};
    // 3.
    SchedulerPage->State.InstanceStartPending = true;
    // 4. A failure shows later, where a file is written. The documents folder
    // itself may be missing on a fresh account, so the whole path is made.
    for (const QString &folder : {ProgramFolder, ProgramFolder + QStringLiteral("Archives"),
                                  ProgramFolder + QStringLiteral("SchedulerLog"), SetupFolder})
        if (!folder.isEmpty() && !QDir(folder).exists())
            QDir().mkpath(folder);
    // 5.
    SchedulerPage->LogDate = Date();
    // 6.
    OpenSetupDlgTitle = LoadStr(IDS_SETUP_DIALOG_TITLE);
    OpenSetupDlgFilter = LoadStr(IDS_SETUP_DIALOG_FILTER);
    // 7.
    InstanceNumber = AttachInstanceTable();
    if (InstanceNumber == kInstanceTableFull || InstanceNumber == 0) {
        startRefused_ = true;
        InstanceNumber = 0;
        return;
    }
    Link.InstanceNumber = InstanceNumber;
    SiteDb.SetProgramFolder(ProgramFolder);
    SiteDb.SetInstanceNumber(InstanceNumber);
    // The settings come before the site files: old lines take their loader
    // defaults from KzbLoaderPath.
    LoadSystemSettings();
    LoadPreferences();
    SiteDb.SetKzbLoaderPath(Settings.KzbLoaderPath);
    // The loader's job files go into its folder: on a fresh account it is made
    // here, like the documents folders (an old path of another system is left).
    if (QDir::isAbsolutePath(Settings.KzbLoaderPath) && !QDir(Settings.KzbLoaderPath).exists())
        QDir().mkpath(Settings.KzbLoaderPath);
    // 8.
    SiteDb.LoadSitesFile();
    SitesPage->BuildGroupTree();
    SiteDb.LoadSessionsFile();
    SessionsPage->FillSessionList();
    Recovery->LoadRecoveryFile();
    Recovery->LoadKzbRecoveryFile();
    Recovery->FillRecoveryList();
    Recovery->FillLoaderRecoveryList();
    // A refused key file leaves the stored passwords unread (they are written
    // back as they were read): say so now, and that a new one cannot be saved.
    if (const QString problem = SecretKeyProblem(); !problem.isEmpty())
        ShowError(Format(IDS_SECRET_KEY_NOT_USED_RUN, {problem}));
    // 9.
    Link.OnLine = false;
    Link.LinkViaModem = false;
    Link.QuickConnected = false;
    // 10.
    InitComPortList();
    InitModemList();
    InitRasEntryList();
    // 11.
    std::fill(std::begin(Link.TxBuffer), std::end(Link.TxBuffer), quint8(0));
    std::fill(std::begin(Link.RxBuffer), std::end(Link.RxBuffer), quint8(0));
    Link.UnitStatus.Clear();
    Link.PrevUnitStatus.Fill(0xFF); // the first status read differs in every byte
    Link.UnitTexts.Clear();
    Link.FullSerialNumber.clear();
    Link.UnitOptions.Clear();
    std::fill(std::begin(Link.UnitMeasures), std::end(Link.UnitMeasures), 0.0f);
    // 12.
    CommState.DisplayRefreshPending = false;
    Comm->SetReadTimers(false);
    TimerBusy = false;
    // 13. (the loader hand-off belongs to the session engine)
    // 14. (the settings were read before the site files)
    // 15.
    TSchedulerState &scheduler = SchedulerPage->State;
    scheduler.SchedulerMinute = 0xFFFF;
    scheduler.RebuildSchedule = false;
    scheduler.CountdownShown = false;
    scheduler.StartDueNow = false;
    scheduler.ScheduleRefreshPending = false;
    // 16.
    SchedulerPage->LoadSchedulerLogs();
    CreateSessionEngine();
    LogSetAsideLines();
    // 17.
    TimerRunSession->stop();
    SchedulerPage->TimerScheduler->stop();
    // 18.
    DCOutBar->setCurrentIndex(0);
    SiteButtonIndex = -1;
    CommState.ActiveModuleIndex = -1;
    // 19.
    Notebook->setCurrentIndex(pgSite);
    Notebook->repaint();
    SelectNavigationButton(VertListViewSite, 0, false);
    // 20.
    if (QTreeWidget *tree = SitesPage->TreeGroups(); tree->topLevelItemCount() > 0)
        tree->setCurrentItem(tree->topLevelItem(0));
    // 21.
    ComputerName = GetLocalHostName();
    if (ComputerName.isEmpty())
        QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    // 22.
    if (InstanceNumber != 0 && !ComputerName.isEmpty())
        StatusPanels[3]->setText(Format(IDS_STATUS_INSTANCE, {InstanceNumber, ComputerName}));
    // 23.
    if (SchedulerPage->PageControlScheduler->count() > 0)
        SchedulerPage->PageControlScheduler->setCurrentIndex(0);
    // 24.
    scheduler.AlertQueue.clear();
    // 25. (the alert path checks the senders from the first record on)
    SchedulerPage->CreateScheduler();
    ServerSocket->SetPort(AlertPortBase() + InstanceNumber);
    if (!ServerSocket->Open())
        ShowError(Format(IDS_ALERT_SERVER_ERROR, {ServerSocket->Port(), ServerSocket->errorText()}));
    // 26.
    scheduler.AlertNodeName.clear();
    scheduler.AlertSessionPending = false;
    // A dial-up connection a killed copy left up (its dialer went on without it)
    // is ended before anything dials again.
    if (const QString ended = tw::TDialer::EndLeftDialer(DialerRecordFile()); !ended.isEmpty())
        AddSchedulerLog(ended, false, Settings.ColorErrLog, false, false);
    if (Dialer)
        Dialer->SetRecordFile(DialerRecordFile());
    // The runs and alerts the last run of the program left due or queued.
    SchedulerPage->Scheduler().QueueFile =
        ProgramFolder + Format(QStringLiteral("schedule_S%d.dat"), {InstanceNumber});
    SchedulerPage->TakeUpSavedQueue();
    // The loaders a window waits for or gave up on go into the queue as well: the
    // start after a kill ends those still running.
    tw::SetLoadersLeftHandler([this] { SchedulerPage->Scheduler().SaveQueue(); });
    // A hand-off settled there may have added to the loader list, and taken its
    // reading off the recovery list.
    Recovery->FillLoaderRecoveryList();
    Recovery->FillRecoveryList();
    // The other copies reach this window through its socket (Window > Cascade).
    InstanceLink->Listen();
    // What of the settings file is not taken as written, once the start has read it.
    for (const QString &note : SettingsFileNotes())
        AddSchedulerLog(note, false, Settings.ColorErrLog, false, false);
    // 27. A further copy opens beside the first, offset by its number, not
    // maximised over it: each copy's window and countdown stay in reach.
    if (InstanceNumber > 1) {
        PlaceFurtherCopy();
        showNormal();
        // Once framed by the window manager the frame is known: placed again.
        QTimer::singleShot(0, this, [this] { PlaceFurtherCopy(); });
    } else {
        showMaximized();
    }
    FormActivate();
}

QRect FurtherCopyPlace(const QRect &area, int instance)
{
    constexpr int kSteps = 5;
    const QSize size(area.width() * 4 / 5, area.height() * 4 / 5);
    const int k = (std::max(instance, 1) - 1) % kSteps;
    const QPoint step((area.width() - size.width()) / (kSteps - 1), (area.height() - size.height()) / (kSteps - 1));
    return QRect(area.topLeft() + step * k, size);
}

void TMainForm::PlaceFurtherCopy()
{
    if (isMaximized() || isMinimized() || HiddenInTray)
        return;
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (screen)
        PlaceWholeOnScreen(FurtherCopyPlace(screen->availableGeometry(), InstanceNumber));
}

void TMainForm::InitComPortList()
{
    Link.ComPortList.clear();
    Link.LinkPort = 0;
    VeskComm_InitPortTable(Link);
    VeskComm_EnumPorts(Link.ComPortList);
}

void TMainForm::InitModemList()
{
    ModemLineList.clear();
    ModemCount = 0;
    Link.TapiAvailable = LinkInitTapi();
    ModemCount = int(ModemLineList.size());
}

void TMainForm::InitRasEntryList()
{
    RasEntryList.clear();
    // Without a dialer configured (the usual case of a program that never dials
    // up) dial-up is not offered, and nothing is said; a dialer that is configured
    // but cannot run is reported.
    Link.RasAvailable = LinkLoadRasApi();
    if (!Link.RasAvailable && Dialer && !Dialer->Program().isEmpty())
        ShowInfo(Format(LoadStr(IDS_LINK_RAS_UNABLE_TO_LOAD), {Dialer->Program()}));
}

void TMainForm::FormActivate()
{
    const QString title = LoadStr(IDS_PROGRAM_NAME) + QStringLiteral(" #") + QString::number(InstanceNumber);
    setWindowTitle(title);
    QGuiApplication::setApplicationDisplayName(title);
    // The two tool bars take the control bar's width through its layout (a fixed
    // width here would keep the window from ever getting narrower).
    Comm->Page()->PanelImages->setVisible(Comm->Page()->DCPanelComSetupParam->height() >= 300);
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    LargeScreen = screen && ScreenWantsLargeLayout(screen->size().width(), screen->size().height());
    SetLargeLayout(LargeScreen);
    Comm->Page()->CBoxDisplay->setChecked(Settings.ReverseColors);
    UpdateStatusBar();
    activating_ = true;
    UpdateControls();
    activating_ = false;
    // New Session follows the page through UpdateControls (the sessions page, in
    // instance 1 only); an activation on another page leaves it off.
    FormResize();
    if (isVisible() && !HiddenInTray) {
        raise();
        activateWindow();
    }
}

void TMainForm::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !closed_)
        FormActivate();
}

void TMainForm::TimerTrayTimer()
{
    // 1. It runs once.
    TimerTray->stop();
    if (creating_) {
        trayStepDue_ = true;
        return;
    }
    // 2.
    if (Settings.Hide)
        ItemHideTrayClick();
    // 3.
    if (Settings.StartMode || (Settings.ActivateInstances && InstanceNumber != 1)) {
        SiteButtonIndex = pgScheduler;
        SetHeader(LoadStr(IDS_SCHEDULER_CAPTION), kSchedulerImage);
        Notebook->setCurrentIndex(pgScheduler);
        Notebook->repaint();
        SchedulerPage->State.SchedulerMinute = 0xFFFF;
        // The program starts on the page: what fell due while it was starting runs.
        SchedulerPage->Scheduler().ClockRunsFromStart();
        SchedulerPage->ReportMissedRuns();
        SchedulerPage->BuildScheduledList();
        SchedulerPage->UpdateCountdown();
        SelectNavigationButton(VertListViewSite, pgScheduler, false);
        SchedulerPage->TimerScheduler->start();
        Comm->SetReadTimers(false);
        UpdateStatusBar();
        UpdateControls();
    }
    // 4. "-H" in any case, as often as it is given.
    for (int i = 1; i < arguments_.size(); ++i) {
        if (arguments_[i].toUpper() == QLatin1String("-H")) {
            Settings.Hide = true;
            ItemHideTrayClick();
        }
    }
}

// --- Shut-down -------------------------------------------------------------------------

template <typename Step>
void TMainForm::ShutdownStep(const char *name, Step step)
{
    QString error;
    try {
        step(error);
    } catch (...) {
        error = CurrentExceptionText();
    }
    if (!error.isEmpty())
        qWarning().noquote() << Format(IDS_SHUTDOWN_STEP_FAILED, {QString::fromLatin1(name), error});
}

void TMainForm::FormClose()
{
    if (closed_)
        return;
    closed_ = true;
    // A copy that was refused at start-up has loaded nothing: it saves nothing.
    if (startRefused_)
        return;
    // 1.
    BusyCursor busy;
    repaint();
    // Each step on its own: a failure is logged and the rest still runs, so the
    // files and settings are always saved and the instance number always freed.
    ShutdownStep("SetReadTimers", [this](QString &) { Comm->SetReadTimers(false); });
    ShutdownStep("CloseLine", [this](QString &) { CloseLine(); });
    ShutdownStep("ShutdownTapi", [this](QString &) {
        if (Link.TapiAvailable)
            LinkShutdownTapi();
    });
    ShutdownStep("FreePortTable", [this](QString &) { VeskComm_FreePortTable(Link); });
    ShutdownStep("CloseDialUpAndSocket", [this](QString &) { CloseDialUpAndSocket(); });
    ShutdownStep("UnloadRasApi", [this](QString &) { LinkUnloadRasApi(); });
    // A loader that a session or a loader recovery stopped waiting for is not left
    // running: its entry is on the loader recovery list.
    ShutdownStep("EndGivenUpLoaders", [](QString &) {
        tw::EndGivenUpLoaders();
        tw::SetLoadersLeftHandler({});
    });
    ShutdownStep("FreeLists", [this](QString &) {
        Link.ComPortList.clear();
        ModemLineList.clear();
        RasEntryList.clear();
    });
    ShutdownStep("FreeBuffers", [this](QString &) {
        Link.UnitStatus.Clear();
        Link.UnitTexts.Clear();
        Link.FullSerialNumber.clear();
        Link.UnitOptions.Clear();
    });
    ShutdownStep("SaveSitesFile", [this](QString &error) {
        if (!SiteDb.SaveSitesFile(&error) && error.isEmpty())
            error = SiteDb.SitesFileName();
    });
    ShutdownStep("SaveSessionsFile", [this](QString &error) {
        if (!SiteDb.SaveSessionsFile(&error) && error.isEmpty())
            error = SiteDb.SessionsFileName();
    });
    ShutdownStep("SaveRecoveryFile", [this](QString &error) {
        if (!SiteDb.SaveRecoveryFile(&error) && error.isEmpty())
            error = SiteDb.RecoveryFileName();
    });
    ShutdownStep("FreeTables", [this](QString &) {
        SiteDb.Groups().Clear();
        SiteDb.Nodes().Clear();
        SiteDb.Sessions().Clear();
        SiteDb.Recoveries().Clear();
        SiteDb.KzbRecoveries().Clear();
    });
    ShutdownStep("SaveSystemSettings", [this](QString &error) {
        Settings.ReverseColors = Comm->Page()->CBoxDisplay->isChecked();
        if (!Settings.SaveSystemSettings(&error)) {
            // The operator learns that this run's settings are not kept.
            if (!error.isEmpty())
                ShowError(error);
            else
                error = QStringLiteral("a settings key could not be written");
        }
    });
    ShutdownStep("ReleaseInstance", [this](QString &) {
        delete InstanceLink;
        InstanceLink = nullptr;
        Instances.Release();
    });
    ShutdownStep("FreeAlertQueue", [this](QString &) {
        ServerSocket->Close();
        // The scheduler's queue stays on the disk as it stands, for the next start;
        // nothing after this writes it.
        SchedulerPage->Scheduler().SaveQueue();
        SchedulerPage->Scheduler().QueueFile.clear();
        SchedulerPage->State.AlertQueue.clear();
    });
    if (TrayIcon)
        TrayIcon->hide();
}

void TMainForm::closeEvent(QCloseEvent *event)
{
    // The close box stops the line without asking; nothing is freed under a step,
    // a wait or a box on the stack, and a running session ends in order first.
    if (!closed_ && !startRefused_ && ((SessionRunning() && closeStage_ < 2) || WorkOnStack())) {
        event->ignore();
        CloseInOrder();
        return;
    }
    FormClose();
    event->accept();
    QMainWindow::closeEvent(event);
    if (QuitOnClose)
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
}

// --- State and controls ----------------------------------------------------------------

TControlState TMainForm::ControlState() const
{
    const TCommPage *p = Comm->Page();
    TControlState s;
    s.onLine = Link.OnLine;
    s.page = Notebook->currentIndex();
    s.instanceNumber = InstanceNumber;
    s.backCompatibility = Settings.BackCompatibility;
    s.linkMode = Link.LinkMode;
    s.featureBits = Link.UnitOptions.FeatureBits;
    s.nodeRowSelected = firstSelectedRowImage(SitesPage->ListNodes()) == kNodeRowImage;
    s.recoverySelected = Recovery->SelectedRecoveryCount();
    s.kzbRecoverySelected = Recovery->SelectedLoaderRecoveryCount();
    s.schedulerRowSelected = !SchedulerPage->ListScheduler->selectedItems().isEmpty();
    const QList<QListWidgetItem *> comm = VertListViewComm->selectedItems();
    s.commFirstButtonSelected = !comm.isEmpty() && VertListViewComm->row(comm.first()) == 0;
    for (int i = 0; i < 4; ++i)
        s.pwhChecked[i] = tw::ArchiveBoxSelected(p->ArchivePages[tw::mtPWH].Rows[i].Box);
    for (int i = 0; i < 2; ++i)
        s.trsChecked[i] = tw::ArchiveBoxSelected(p->ArchivePages[tw::mtTRS].Rows[i].Box);
    for (int i = 0; i < 10; ++i)
        s.vqmChecked[i] = tw::ArchiveBoxSelected(p->ArchivePages[tw::mtVQM].Rows[i].Box);
    s.flkChecked = tw::ArchiveBoxSelected(p->ArchivePages[tw::mtFLK].Rows[0].Box);
    return s;
}

void TMainForm::ApplyControlEnables(const TControlEnables &e)
{
    const TCommPage *p = Comm->Page();
    BtnNew->setEnabled(e.BtnNew);
    BtnNewSession->setEnabled(e.BtnNewSession);
    BtnConnect->setEnabled(e.BtnConnect);
    BtnQuick->setEnabled(e.BtnQuick);
    BtnDisconnect->setEnabled(e.BtnDisconnect);
    BtnRecovery->setEnabled(e.BtnRecovery);
    BtnScheduleNow->setEnabled(e.BtnScheduleNow);
    for (QPushButton *w : {p->BtnSetTime, p->BtnReceiveParam, p->BtnSendParam, p->BtnReadSetup, p->BtnSendSetup})
        w->setEnabled(e.UnitCommands);
    p->BtnReboot->setEnabled(e.BtnReboot);
    p->BtnReinit->setEnabled(e.BtnReboot);
    if (e.applyCommPage) {
        p->BtnSetTCPIP->setEnabled(e.BtnSetTCPIP);
        Comm->Calibration().RefreshAccess(e.BtnCalibrPassword, activating_);
    }
    for (QWidget *w : std::initializer_list<QWidget *>{p->SpeedBtnEnter, p->SpeedBtnEsc, p->SpeedBtnLeft,
                                                        p->SpeedBtnRight, p->SpeedBtnUp, p->SpeedBtnDown,
                                                        p->SpeedBtnSetup, p->SpeedBtnDigit, p->LabelDigit,
                                                        p->BtnRefresh, p->CBoxAuto})
        w->setEnabled(e.Keypad);
    p->ArchivePages[tw::mtPWH].BtnRead->setEnabled(e.ReadPwh);
    p->ArchivePages[tw::mtPWH].BtnReset->setEnabled(e.ReadPwh);
    p->ArchivePages[tw::mtTRS].BtnRead->setEnabled(e.ReadTrs);
    p->ArchivePages[tw::mtTRS].BtnReset->setEnabled(e.ReadTrs);
    p->ArchivePages[tw::mtVQM].BtnRead->setEnabled(e.ReadVqm);
    p->ArchivePages[tw::mtVQM].BtnReset->setEnabled(e.ReadVqm);
    p->ArchivePages[tw::mtFLK].BtnRead->setEnabled(e.ReadFlk);
    p->ArchivePages[tw::mtFLK].BtnReset->setEnabled(e.ReadFlk);
    p->BtnGSMTrend->setEnabled(e.BtnGSMTrend);
    p->BtnGPSTrend->setEnabled(e.BtnGPSTrend);
    p->BtnReadCLI->setEnabled(e.BtnReadCLI);
    if (e.hideGsmGps) {
        Comm->ShowGsmPanel(false);
        Comm->ClearGpsTexts();
    }
}

void TMainForm::UpdateControls() { ApplyControlEnables(ComputeControlEnables(ControlState())); }

TStatusState TMainForm::StatusState() const
{
    TStatusState s;
    s.onLine = Link.OnLine;
    s.quickConnected = Link.QuickConnected;
    s.page = Notebook->currentIndex();
    if (Link.QuickConnected)
        s.quickSummary = FormatConnectionSummary(Settings.QuickConnect, Settings.QuickConnectTcp);
    if (firstSelectedRowImage(SitesPage->ListNodes()) == kNodeRowImage)
        s.selectedNodeRow = firstSelectedCaption(SitesPage->ListNodes());
    s.selectedSession = firstSelectedCaption(SessionsPage->ListSessions);
    if (Link.CurrentNode) {
        const TNodeDescr *node = &*Link.CurrentNode;
        s.currentNodeName = node->Name;
        s.currentNodeSummary = FormatConnectionSummary(node->Com, node->Ras);
    }
    s.selectedRecoveryKey = Recovery->SelectedRecoveryKey();
    s.nodeSummary = [this](const QString &name) -> std::optional<QString> {
        int index = 0;
        if (!SiteDb.FindNode(name, index))
            return std::nullopt;
        const TNodeDescr *node = SiteDb.Nodes()[index];
        return FormatConnectionSummary(node->Com, node->Ras);
    };
    if (s.page == pgRecoveryKZB) {
        // The loader list is keyed by its "File name" column.
        s.selectedRecoveryKey = Recovery->SelectedLoaderRecoveryKey();
        s.recoveryInfo = [this](const QString &key) -> std::optional<std::pair<QString, QString>> {
            int index = 0;
            if (!SiteDb.FindKzbRecovery(key, index))
                return std::nullopt;
            const TRecovKZBDescr *entry = SiteDb.KzbRecoveries()[index];
            return std::make_pair(entry->NodeName, tw::LoadStr(IDS_REC_DATABASE_NAME) + entry->Database);
        };
        return s;
    }
    s.recoveryInfo = [this](const QString &key) -> std::optional<std::pair<QString, QString>> {
        int index = 0;
        if (!SiteDb.FindRecovery(key, index))
            return std::nullopt;
        const TRecovDescr *entry = SiteDb.Recoveries()[index];
        return std::make_pair(entry->NodeName, FormatConnectionSummary(entry->Com, entry->Ras));
    };
    return s;
}

void TMainForm::UpdateStatusBar()
{
    const TStatusTexts t = ComputeStatusTexts(StatusState());
    StatusPanels[0]->setText(t.panel0);
    StatusPanels[1]->setText(t.panel1);
    StatusPanels[2]->setText(t.panel2);
}

void TMainForm::FormResize()
{
    Comm->Page()->PanelImages->setVisible(Comm->Page()->DCPanelComSetupParam->height() >= 300);
    if (const auto large = ResizeLayoutSwitch(width(), height(), LargeScreen)) {
        LargeScreen = *large;
        SetLargeLayout(LargeScreen);
        CommState.DisplayRefreshPending = true;
    }
}

void TMainForm::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    if (ToolBarButtons) // not while the window is being built
        FormResize();
}

// --- Settings ----------------------------------------------------------------------------

void TMainForm::LoadSystemSettings() { Settings.LoadSystemSettings(ProgramFolder); }

void TMainForm::LoadPreferences()
{
    Settings.LoadPreferences();
    ItemStartHiddenTray->setChecked(Settings.Hide);
}

void TMainForm::SaveSystemSettings()
{
    QString error;
    if (!Settings.SaveSystemSettings(&error) && !error.isEmpty())
        ShowError(error);
}

void TMainForm::SavePreferences()
{
    QString error;
    if (!Settings.SavePreferences(&error) && !error.isEmpty())
        ShowError(error);
}

void TMainForm::SetLanguage(int index)
{
    TAppSettings::WriteLanguage(index, QCoreApplication::applicationFilePath());
    ShowInfo(LoadStr(IDS_LANGUAGE_RESTART));
}

void TMainForm::ItemFilePreferenceClick()
{
    // 1. Another copy may have changed them.
    LoadPreferences();
    // 2.
    TPreferenceForm dlg(this);
    dlg.Detailed = Settings.Detailed;
    dlg.BackCompatibility = Settings.BackCompatibility;
    dlg.StartMode = Settings.StartMode;
    dlg.ActivateInstances = Settings.ActivateInstances;
    dlg.Hide = Settings.Hide;
    dlg.SyncKZBLoader = Settings.SyncKZBLoader;
    dlg.MaxLogfile = Settings.MaxLogfile;
    dlg.LogPageTab = Settings.LogPageTab;
    dlg.TimeOutKZBLoader = Settings.TimeOutKZBLoader;
    dlg.CheckDuplicates = Settings.CheckDuplicates;
    dlg.ModemAuto = Settings.ModemAuto;
    dlg.ColorErrLog = Settings.ColorErrLog;
    dlg.InstanceNumber = InstanceNumber;
    dlg.LocaleID = Settings.LocaleID;
    ExecModal(&dlg);
    // 3.
    if (dlg.Result != 1)
        return;
    BusyCursor busy;
    repaint();
    Settings.Detailed = dlg.Detailed;
    Settings.BackCompatibility = dlg.BackCompatibility;
    Settings.StartMode = dlg.StartMode;
    Settings.ActivateInstances = dlg.ActivateInstances;
    Settings.Hide = dlg.Hide;
    Settings.SyncKZBLoader = dlg.SyncKZBLoader;
    Settings.MaxLogfile = dlg.MaxLogfile;
    Settings.LogPageTab = dlg.LogPageTab;
    Settings.TimeOutKZBLoader = dlg.TimeOutKZBLoader;
    Settings.CheckDuplicates = dlg.CheckDuplicates;
    Settings.ModemAuto = dlg.ModemAuto;
    Settings.ColorErrLog = dlg.ColorErrLog;
    const bool languageChanged = dlg.LocaleID != Settings.LocaleID;
    if (languageChanged)
        Settings.LocaleID = dlg.LocaleID;
    SavePreferences();
    if (languageChanged)
        SetLanguage(Settings.LocaleID);
    ItemStartHiddenTray->setChecked(Settings.Hide);
    SchedulerPage->LoadSchedulerLogs();
    UpdateControls();
    if (Settings.BackCompatibility) {
        Comm->ShowGsmPanel(false);
        Comm->ClearGpsTexts();
    }
}

// --- Instances ---------------------------------------------------------------------------

int TMainForm::AttachInstanceTable()
{
    const int n = Instances.Attach();
    for (const TInstanceTable::TSetAside &lock : Instances.SetAside())
        ShowWarning(lock.Aside.isEmpty()
                        ? Format(IDS_INSTANCE_LOCK_SKIPPED, {lock.Number, QDir::toNativeSeparators(lock.Lock)})
                        : Format(IDS_INSTANCE_LOCK_SET_ASIDE, {lock.Number, QDir::toNativeSeparators(lock.Lock),
                                                               QDir::toNativeSeparators(lock.Aside)}));
    if (n == kInstanceTableFull) {
        ShowError(Format(IDS_INSTANCE_TABLE_FULL, {kOverflowInstance}));
        return n;
    }
    // A copy without a number would share the files of copy 0 with nobody and
    // read units another copy reads: it does not start.
    if (n == 0)
        ShowError(Format(IDS_INSTANCE_NO_NUMBER, {QDir::toNativeSeparators(Instances.folder()), Instances.errorText()}));
    return n;
}

int TMainForm::CountRunningInstances()
{
    const int n = Instances.CountRunning();
    if (n == 0)
        ShowError(Format(IDS_INSTANCE_MAP_ERROR, {QDir::toNativeSeparators(Instances.folder())}));
    return n;
}

void TMainForm::CascadeInstanceWindows()
{
    // The free area of the screen: panels and docks are left uncovered.
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect desktop = screen ? screen->availableGeometry() : QRect(0, 0, 1024, 768);
    if (InstanceLink)
        InstanceLink->Cascade(InstanceNumber, this, desktop);
}

void TMainForm::PlaceWholeOnScreen(const QRect &frame)
{
    const QScreen *screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : frame;
    // The frame's share of each side (none before the window manager framed it).
    const QMargins margins(geometry().left() - frameGeometry().left(), geometry().top() - frameGeometry().top(),
                           frameGeometry().right() - geometry().right(),
                           frameGeometry().bottom() - geometry().bottom());
    const QSize room = area.size().shrunkBy(margins);
    const QSize size = frame.size().shrunkBy(margins).expandedTo(minimumSizeHint()).boundedTo(room);
    QRect place(frame.topLeft(), size.grownBy(margins));
    place.moveRight(std::min(place.right(), area.right()));
    place.moveBottom(std::min(place.bottom(), area.bottom()));
    place.moveLeft(std::max(place.left(), area.left()));
    place.moveTop(std::max(place.top(), area.top()));
    setGeometry(QRect(place.topLeft() + QPoint(margins.left(), margins.top()), size));
}

// --- Navigation ----------------------------------------------------------------------------

void TMainForm::SelectNavigationButton(QListWidget *list, int index, bool notify)
{
    if (!notify) {
        const QSignalBlocker block(list);
        list->setCurrentRow(index);
        return;
    }
    list->setCurrentRow(index);
    if (list == VertListViewSite)
        VertListViewSiteButtonClick(index);
    else if (list == VertListViewRecovery)
        VertListViewRecoveryButtonClick(index);
    else if (list == VertListViewComm)
        Comm->VertListViewCommButtonClick(index);
}

void TMainForm::ShowSitePage(int index)
{
    SiteButtonIndex = index;
    if (QListWidgetItem *item = VertListViewSite->item(index))
        SetHeader(item->text(), item->data(kImageIndexRole).toInt());
    Notebook->setCurrentIndex(index);
    Notebook->repaint();
    if (index == pgScheduler)
        SchedulerPage->TimerScheduler->start();
    else
        SchedulerPage->TimerScheduler->stop();
    Comm->SetReadTimers(false);
    UpdateStatusBar();
    UpdateControls();
}

void TMainForm::SetHeader(const QString &caption, int imageIndex)
{
    DCOutHeader->setText(caption);
    DCOutHeaderImage->setPixmap(ToolbarImage(imageIndex).pixmap(24, 24));
}

// --- Menus -----------------------------------------------------------------------------------

void TMainForm::MenuFileBtnMouseDown()
{
    const int page = Notebook->currentIndex();
    ItemFileNewGroup->setEnabled(page == pgSite);
    ItemFileNewNode->setEnabled(page == pgSite);
    ItemFileNewSession->setEnabled(page == pgSession);
}

void TMainForm::PopupMenuFilePopup() { ItemFileVendrix->setEnabled(true); }

void TMainForm::ItemFileExitClick()
{
    // Asked as any command that stops the session; the session then ends in order
    // and the window closes once the step on the stack has returned (closeEvent).
    if (SessionRunning() && !SessionEngine->ConfirmStopRunningSession())
        return;
    close();
}

void TMainForm::ItemFileVendrixClick()
{
    // One empty argument, as the converter expects.
    QString error;
    if (!StartProgram(ProgramExecutableFolder() + kConverterProgramName, {QString()}, QString(), &error))
        ShowError(error);
}

void TMainForm::PopupBtnNewPopup()
{
    ItemNewGroup->setEnabled(InstanceNumber == 1);
    ItemNewNode->setEnabled(InstanceNumber == 1);
}

void TMainForm::MenuTransferBtnMouseDown()
{
    ItemTransferConnect->setEnabled(BtnConnect->isEnabled());
    ItemTransferQuick->setEnabled(BtnQuick->isEnabled());
    ItemTransferDisconnect->setEnabled(BtnDisconnect->isEnabled());
}

void TMainForm::PopupMenuViewPopup() { ItemViewSiteList->setChecked(SitesPage->DCPanelSitesList->isVisible()); }

void TMainForm::ItemAboutClick()
{
    TAboutDlg dlg(this);
    ExecModal(&dlg);
}

void TMainForm::BtnSetupMouseDown()
{
    ItemSetupPWH->setVisible(true);
    ItemSetupTRS->setVisible(true);
    ItemSetupFLK->setVisible(true);
}

// --- Tray ---------------------------------------------------------------------------------------

void TMainForm::SetTrayImage(int index)
{
    if (TrayIcon && index >= 0 && index < ImageListIcons.size())
        TrayIcon->setIcon(ImageListIcons[index]);
}

void TMainForm::PopupMenuTrayPopup()
{
    ItemOpenTray->setEnabled(HiddenInTray);
    ItemHideTray->setEnabled(!HiddenInTray && !Link.OnLine);
}

void TMainForm::ItemHideTrayClick()
{
    DCOutBar->setCurrentIndex(0);
    SelectNavigationButton(VertListViewSite, pgScheduler, true);
    HiddenInTray = true;
    if (QSystemTrayIcon::isSystemTrayAvailable()) {
        SetTrayImage(1);
        TrayIcon->show();
        hide();
    } else {
        // No tray to hide in: the window is minimised instead.
        showMinimized();
    }
}

void TMainForm::ItemOpenTrayClick()
{
    if (!HiddenInTray)
        return;
    HiddenInTray = false;
    SetTrayImage(0);
    TrayIcon->setToolTip(LoadStr(IDS_PROGRAM_NAME));
    TrayIcon->hide();
    QGuiApplication::setApplicationDisplayName(LoadStr(IDS_PROGRAM_NAME) + QStringLiteral(" #")
                                               + QString::number(InstanceNumber));
    showMaximized();
    raise();
    activateWindow();
    SchedulerPage->ScrollSchedulerLog();
}

// --- Recovery files ------------------------------------------------------------------------

void TMainForm::LogSetAsideLines()
{
    // A reading, hand-off, group, node or session whose line could not be taken as
    // written is not on the lists or the map: say where it is kept, so that it
    // does not vanish without a word.
    const std::tuple<TSiteFile, QString, int> files[] = {
        {TSiteFile::Sites, SiteDb.SitesFileName(), IDS_SITE_SET_ASIDE},
        {TSiteFile::Sessions, SiteDb.SessionsFileName(), IDS_SITE_SET_ASIDE},
        {TSiteFile::Recovery, SiteDb.RecoveryFileName(), IDS_RECOVERY_SET_ASIDE},
        {TSiteFile::KzbRecovery, SiteDb.KzbRecoveryFileName(), IDS_RECOVERY_SET_ASIDE}};
    for (const auto &[file, name, text] : files)
        if (const int lines = SiteDb.SetAsideLines(file); lines > 0)
            AddSchedulerLog(Format(LoadStr(text), {lines, name, name + QStringLiteral(".bak")}), false,
                            Settings.ColorErrLog, false, false);
    // Nor is a reading that a crash or a power cut stopped before it reached the
    // list: its temporary file is named at every start, until the operator
    // removes it or a reading takes it up (nothing of it was erased on the unit:
    // an erase comes only once the list names the reading).
    const QStringList unlisted =
        UnlistedReadingTempFiles(SiteDb, {SiteDb.ProgramFolder() + QStringLiteral("Archives")});
    for (const QString &temp : unlisted) {
        // The empty report a claim left beside it names nothing: given back.
        ReleaseReadingClaim(ChangeFileExt(temp, QStringLiteral(".qvl")));
        AddSchedulerLog(Format(LoadStr(IDS_RECOVERY_TEMP_UNLISTED), {temp}), false, Settings.ColorErrLog, false, false);
    }
}

} // namespace tw
