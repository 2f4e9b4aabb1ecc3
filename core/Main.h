#pragma once
// TMainForm: the program's main window and the object through which every part
// of the program reaches the running program.
//
// The window's work lives in plain classes it owns: the settings (TAppSettings),
// the instance table (TInstanceTable), the site database (TSiteDatabase), the
// alert server (TAlertServer) and the link between copies (TInstanceLink); the
// rest of the program reaches them here (SiteDb.Nodes(), Settings, ...).
//
// The pages of the notebook are objects of their own, each owning its widgets,
// menus and handlers (core/Page*.h: SitesPage, SessionsPage, SchedulerPage; the
// communication page Comm). The window creates them, the menus and the tool bar,
// and wires them. Its own controls are public members named like their
// objectName. Its methods are defined in core/Main*.cpp, one file per part of the
// window (MainLink, MainPanel, MainSessions, MainNavigation, MainRecovery,
// MainReading, MainSetups).
#include "model/AlertServer.h"
#include "model/AppSettings.h"
#include "model/InstanceTable.h"
#include "model/MainSite.h"
#include "core/MainState.h"
#include "model/Utils.h"
#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/UnitLink.h"
#include "panel/ArchivePanel.h"
#include "panel/LiveReading.h"
#include "sessions/SchedulerLog.h"
#include "sessions/Session.h"
#include "setups/SetupEditor.h"
#include "platform/DateTime.h"
#include "platform/Dialer.h"
#include "platform/HayesModem.h"

#include <array>
#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QMainWindow>
#include <QStringList>
#include <memory>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLCDNumber;
class QListWidget;
class QMenu;
class QPushButton;
class QSplitter;
class QStackedWidget;
class QStatusBar;
class QSystemTrayIcon;
class QTabWidget;
class QTableWidget;
class QTimer;
class QToolBar;
class QToolBox;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class QLineEdit;

namespace tw {

class TInstanceLink;
class TPageSessions;
class TPageSites;
class TCommHost;
class TCommPanel;
class TRecoveryHost;
class TRecoveryPages;
class TPageScheduler;
class TSchedulerPageHost;

// The item data role that holds a row's image index (group rows 1, node rows 2).
constexpr int kImageIndexRole = 0x0100 + 1; // Qt::UserRole + 1
// Images of the navigation buttons in the toolbar image list.
constexpr int kSitesMapImage = 0;
constexpr int kSessionsImage = 1;
constexpr int kSchedulerImage = 14;
constexpr int kModuleImageFirst = 3; // PowerMeter .. Flicker Analyzer: 3 .. 6
constexpr int kRecoveryCommImage = 16;
constexpr int kRecoveryKzbImage = 15;

// Where the window of copy `instance` (2 or more) opens: 0.8 x 0.8 of the
// screen's free area `area`, stepped from its top-left corner toward its
// bottom-right one by the copy's number (five places, then over again).
QRect FurtherCopyPlace(const QRect &area, int instance);

class TMainForm : public QMainWindow, public TLinkOwner {
    Q_OBJECT
public:
    // Builds the window and runs FormCreate. arguments: the command line (the
    // program's name first), read by the delayed start step.
    explicit TMainForm(const QStringList &arguments, QWidget *parent = nullptr);
    ~TMainForm() override;

    // True when start-up was refused (every instance number is taken): the entry
    // point ends the program.
    bool StartRefused() const { return startRefused_; }
    // Closing the window ends the program (off in tests that run the window
    // inside their own process).
    bool QuitOnClose = true;

    // --- Identity and folders ---------------------------------------------------
    int InstanceNumber = 0;
    QString ComputerName;
    QString ProgramFolder; // ends with "/"
    tw::TInstanceTable Instances;

    // --- Settings ----------------------------------------------------------------
    tw::TAppSettings Settings;

    // --- Site database ----------------------------------------------------------
    // The groups, nodes and sessions are reached through it (SiteDb.Nodes(), ...).
    TSiteDatabase SiteDb{QString(), 0};

    // --- The open line and the connected unit (the link layer's TUnitLink) -------
    TUnitLink Link;
    int ModemCount = 0;
    QStringList ModemLineList;
    QStringList RasEntryList;

    // The unit's recorder flags, decoded from the last status record by the page's
    // DecodeRecorderFlags.
    TRecorderFlags Recorder;

    // --- The communication page ---------------------------------------------------
    // The page and its logic (panel/CommPanel.h); its live reading has a step of
    // its own (CommState.ReadStep). Its controls are the page's (Comm->Page()).
    std::unique_ptr<TCommHost> CommHost;
    std::unique_ptr<TCommPanel> Comm;
    TLiveState CommState;

    // --- The tick guard ----------------------------------------------------------------
    // Shared by TimerRunSession and the live timers: a tick that finds it set
    // returns at once.
    bool TimerBusy = false;

    // --- Alerts ------------------------------------------------------------------------
    // The alert server; its records go to the scheduler page (AlertReceived).
    tw::TAlertServer *ServerSocket = nullptr;

    // --- Views ------------------------------------------------------------------
    bool LargeScreen = false;
    int SiteButtonIndex = -1;
    // The window is hidden in the tray (or minimised where there is no tray).
    bool HiddenInTray = false;

    // --- Controls -----------------------------------------------------------------
    QWidget *ControlBar = nullptr;
    QToolBar *ToolBarMenu = nullptr;
    QToolBar *ToolBarButtons = nullptr;
    QToolButton *MenuFileBtn = nullptr, *MenuTransferBtn = nullptr, *MenuViewBtn = nullptr,
                *MenuWindowBtn = nullptr, *MenuAboutBtn = nullptr;
    QToolButton *BtnNew = nullptr, *BtnNewSession = nullptr, *BtnConnect = nullptr, *BtnQuick = nullptr,
                *BtnDisconnect = nullptr, *BtnRecovery = nullptr, *BtnScheduleNow = nullptr,
                *BtnSetup = nullptr, *BtnExit = nullptr;
    QMenu *PopupMenuFile = nullptr, *PopupMenuTransfer = nullptr, *PopupMenuView = nullptr,
          *PopupMenuWindow = nullptr, *PopupMenuAbout = nullptr, *PopupBtnNew = nullptr,
          *PopupBtnSetup = nullptr, *PopupMenuTray = nullptr;
    QAction *ItemFileNew = nullptr, *ItemFileNewGroup = nullptr, *ItemFileNewNode = nullptr,
            *ItemFileNewSession = nullptr, *ItemFilePreference = nullptr, *ItemFileHideTray = nullptr,
            *ItemFileVendrix = nullptr, *ItemFileExit = nullptr;
    QAction *ItemTransferConnect = nullptr, *ItemTransferQuick = nullptr, *ItemTransferDisconnect = nullptr;
    QAction *ItemViewSiteList = nullptr, *ItemCascadeWindow = nullptr, *ItemAbout = nullptr;
    QAction *ItemNewGroup = nullptr, *ItemNewNode = nullptr;
    QAction *ItemSetupPWH = nullptr, *ItemSetupTRS = nullptr, *ItemSetupVQM = nullptr, *ItemSetupFLK = nullptr;
    QAction *ItemNewPWHSetup = nullptr, *ItemOpenPWHSetup = nullptr, *ItemNewTRSSetup = nullptr,
            *ItemOpenTRSSetup = nullptr, *ItemNewVQMSetup = nullptr, *ItemOpenVQMSetup = nullptr;
    QAction *ItemOpenTray = nullptr, *ItemHideTray = nullptr, *ItemStartHiddenTray = nullptr,
            *ItemAboutTray = nullptr, *ItemCloseTray = nullptr;

    QSplitter *DCSplitterPanel = nullptr;
    QToolBox *DCOutBar = nullptr;
    QWidget *BarGroupSite = nullptr, *BarGroupComm = nullptr, *BarGroupRecovery = nullptr;
    QListWidget *VertListViewSite = nullptr, *VertListViewComm = nullptr, *VertListViewRecovery = nullptr;
    QLabel *DCOutHeader = nullptr;
    QLabel *DCOutHeaderImage = nullptr;
    QStackedWidget *Notebook = nullptr;
    QStatusBar *StatusBar = nullptr;
    QLabel *StatusPanels[4] = {};

    // Page 0: the sites map with the node details (its widgets, menus and
    // handlers; a child of the window).
    tw::TPageSites *SitesPage = nullptr;
    // Page 1: sessions, and the nodes attached to the selected one (its widgets,
    // menu and handlers; a child of the window).
    tw::TPageSessions *SessionsPage = nullptr;
    // Page 2: the scheduler with its log pages, its clock and the events alerts (its
    // widgets, state and handlers; a child of the window).
    tw::TPageScheduler *SchedulerPage = nullptr;
    // Pages 4 and 5: the recovery lists (core/PageRecovery.h).
    std::unique_ptr<TRecoveryHost> RecoveryHost;
    std::unique_ptr<TRecoveryPages> Recovery;

    QTimer *TimerTray = nullptr;
    QTimer *TimerRunSession = nullptr;
    QTimer *TimerReadMeas = nullptr;
    QTimer *TimerReadDisplay = nullptr;
    QSystemTrayIcon *TrayIcon = nullptr;
    QList<QIcon> ImageListIcons; // 0 while shown, 1 while hidden
    QString OpenSetupDlgTitle, OpenSetupDlgFilter, SetupFolder;
    // The folders the setup open and save dialogs start in (OpenSetupDlg,
    // SaveSetupDlg); the setup editors move them.
    tw::TSetupFolders SetupFolders;


    // --- What the pages ask of the window (through their hosts) ---------------------
    void UpdateControls();
    void UpdateStatusBar();
    int CountRunningInstances();
    // Selects a button of a navigation list; with notify the list's handler runs.
    void SelectNavigationButton(QListWidget *list, int index, bool notify);
    void SetHeader(const QString &caption, int imageIndex);

    // --- The user's entries: activation, ticks, menus, buttons, navigation bar -------
    void FormActivate();
    void FormResize();
    void TimerTrayTimer();
    void TimerRunSessionTimer();
    void MenuFileBtnMouseDown();
    void PopupBtnNewPopup();
    void MenuTransferBtnMouseDown();
    void PopupMenuTrayPopup();
    // Shows a page of the site group (0 "PageSite", 1 "PageSession", 2
    // "PageScheduler"): SiteButtonIndex, header, notebook, the scheduler clock
    // exactly while page 2 is shown, live reading off, status bar and controls.
    void ShowSitePage(int index);
    void VertListViewSiteButtonClick(int index);
    bool ConfirmDisconnect(const QString &question);
    void BtnConnectClick();
    void BtnQuickClick();
    void BtnDisconnectClick();
    // The communication page's Receive and Send of the unit's setup.
    void BtnReadSetupClick();
    void BtnSendSetupClick();

    // --- Opening the line, modems, dial-up (core/MainLink.cpp) -----------------------
    // The modem and dial-up layers, their dialling modules and the line opener, to
    // which the commands below forward; the line's state stays in Link, which the
    // members above name.
    std::unique_ptr<tw::THayesModem> Modem;
    std::unique_ptr<tw::TDialer> Dialer;
    std::unique_ptr<TTapi> Tapi;
    std::unique_ptr<TSocketDial> SocketDial;
    std::unique_ptr<TLineWindow> LineWindow;
    std::unique_ptr<TLineOpener> Line;
    bool SessionTimerEnabled() const override;
    bool RunModeChangeDialog(const QString &caption, int mode) override;
    bool RunRestartDialog(const QString &caption, int mode, int kind) override;
    void RepaintPending() override;
    bool IsModemCallConnected() const override;
    bool IsRasConnected() const override;
    void CloseLine() override;
    // The full disconnect: live reading off, GSM, GPS and calibration controls
    // cleared, line closed, status bar and controls, the page cleared.
    void Disconnect() override;

    // --- Session engine (core/MainSessions.cpp) ------------------------------------
    // The engine runs the session; the window's timer, the scheduler page's abort
    // button and the log pages follow it (TSessionWindow). Created with the line
    // opener; every part that runs or stops a session reaches it here.
    std::unique_ptr<tw::TSchedulerLog> SchedulerLog;
    std::unique_ptr<tw::TSessionClock> SessionClock;
    std::unique_ptr<tw::TSessionWindow> SessionWindow;
    std::unique_ptr<tw::TSessionEngine> SessionEngine;
    // Starts the session of the scheduler page's first row, due at its
    // SessionDueTime.
    void StartSession();
    // A line of the scheduler log (text, in a colour, bold, also to the running
    // session's log file).
    void AddSchedulerLog(const QString &text, bool withArgs, int color, bool bold, bool toSessionFile);
    // Before a command that needs the line or changes or deletes a session, node,
    // group or recovery entry: true when no session runs, or when the user agreed
    // to stop it and it has ended. While a step is on the stack the stop is only
    // asked for, and the command is refused with a word (it is repeated once the
    // session has ended).
    bool ConfirmStopRunningSession();
    // A session runs (from its start to its end, whatever is on the stack).
    bool SessionRunning() const;
    // The window closes (in order or at once): no session starts any more.
    bool Closing() const { return closeStage_ > 0 || closed_; }
    // The close of the close box, File > Exit and SIGTERM: the waits end, a
    // running session is aborted and ends in order (its end line, its recovery
    // entry), and the window closes from the main loop once nothing is on the
    // stack. endSignal: a termination signal asked the program to end (the
    // session's abort lines say so).
    void CloseInOrder(bool endSignal = false);

    void CreateSessionEngine();

    // --- Opening the line and reading archives (core/MainReading.cpp) -------------------
    bool OpenLine(const TComDescr &com, const TRasDescr &ras);
    // Manual archive reading: reads the ticked archives (selected[i] != 0) of a
    // module type from the connected unit; false only when the reading failed or the
    // line was not restored after an abort (the caller then disconnects).
    // StartRecoveryReading continues the entry of the site database's recovery list
    // whose key (report) is `key` in the reading window.
    bool StartArchiveReading(int moduleType, const std::array<quint8, 14> &selected);
    void StartRecoveryReading(const QString &key);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // The window's own steps and handlers: nothing outside the window calls them.
    // One scheduler log line per data file whose load set lines aside.
    void LogSetAsideLines();
    // The toolbar image list (an index as the site views and header use it).
    static QIcon ToolbarImage(int index);
    void FormCreate();
    void formCreateSteps();
    void FormClose();
    void SetLargeLayout(bool large);
    // The tool bar and the left bar keep the width their buttons and captions need.
    void FitBarsToTheirContent();
    void LoadSystemSettings();
    void LoadPreferences();
    void SaveSystemSettings();
    void SavePreferences();
    void ItemFilePreferenceClick();
    void ItemFileExitClick();
    void ItemFileVendrixClick();
    void ItemAboutClick();
    void ItemOpenTrayClick();
    void ConnectSelectedNode();
    void CloseDialUpAndSocket();
    void VertListViewRecoveryButtonClick(int index);
    void InitComPortList();
    void InitModemList();
    void InitRasEntryList();
    tw::TControlState ControlState() const;
    tw::TStatusState StatusState() const;
    void SetLanguage(int index);
    int AttachInstanceTable();
    void CascadeInstanceWindows();
    // Places the window, its frame, at `frame` on the screen: no smaller than it
    // can be laid out, and moved and cut to the screen's free area so that it
    // lies whole on it.
    void PlaceWholeOnScreen(const QRect &frame);
    // A copy numbered 2 or more: its window at FurtherCopyPlace.
    void PlaceFurtherCopy();
    void ItemCascadeWindowClick() { CascadeInstanceWindows(); }
    void PopupMenuFilePopup();
    void PopupMenuViewPopup();
    void BtnSetupMouseDown();
    void NewPWHSetupClick() { RunNewSetup(tw::mtPWH); }
    void OpenPWHSetupClick() { RunOpenSetup(tw::mtPWH); }
    void NewTRSSetupClick() { RunNewSetup(tw::mtTRS); }
    void OpenTRSSetupClick() { RunOpenSetup(tw::mtTRS); }
    void NewVQMSetupClick() { RunNewSetup(tw::mtVQM); }
    void OpenVQMSetupClick() { RunOpenSetup(tw::mtVQM); }
    void ItemHideTrayClick();
    void CreateLineOpener();
    // Where this copy keeps the process of its running dial (TDialer::SetRecordFile).
    QString DialerRecordFile() const;
    void QuickConnectLine();
    // Ends at once every wait for the line, the modem or the dialer under way (as
    // the Abort buttons do); what waited sees it aborted.
    void AbortLineWaits();
    bool LinkInitTapi();
    void LinkShutdownTapi();
    bool LinkLoadRasApi();
    void LinkUnloadRasApi();
    // Something waits on the stack: a step of the session, a tick of the live
    // reading, a wait for the line or a modal box or dialog.
    bool WorkOnStack() const;
    // Creates the editor of the module, gives it a new setup (empty fileName) or
    // lets it open the file, shows it modally and frees it.
    void ShowSetupEditor(int moduleType, const QString &fileName);

    void BuildLayout();
    void BuildToolBars();
    void BuildMenus();
    void BuildNavigation();
    void BuildPages();
    void BuildCommPage(QWidget *page);
    // The sites page and its hooks; the navigation bar's logic.
    void BuildSitesPage();
    void BuildSiteNavigation();
    // The sessions page and its hooks.
    void BuildSessionsPage();
    // The scheduler page and what it asks of the window.
    void BuildSchedulerPage();
    std::unique_ptr<tw::TSchedulerPageHost> SchedulerPageHost;
    // What the communication page asks of this window (core/MainPanel.cpp).
    std::unique_ptr<TCommHost> NewCommHost();
    // What the recovery pages ask of this window (core/MainRecovery.cpp).
    std::unique_ptr<TRecoveryHost> NewRecoveryHost();
    void BuildTimersAndTray();
    void RunNewSetup(int moduleType);
    void RunOpenSetup(int moduleType);
    void SetTrayImage(int index);
    void ApplyControlEnables(const tw::TControlEnables &e);
    // Runs one shut-down step; a failure is logged and the next steps still run.
    template <typename Step>
    void ShutdownStep(const char *name, Step step);

    QStringList arguments_;
    bool startRefused_ = false;
    bool closed_ = false;
    // CloseInOrder: 1 under way, 2 the window may close now.
    int closeStage_ = 0;
    // FormActivate's refresh: a window coming back to the front (after any dialog)
    // leaves the calibration controls as they are.
    bool activating_ = false;
    // FormCreate runs; the tray step fell due meanwhile (a wait of the start-up ran
    // the event loop past its 2 s) and runs when FormCreate has ended.
    bool creating_ = false;
    bool trayStepDue_ = false;
    tw::TInstanceLink *InstanceLink = nullptr;
};

} // namespace tw
