// The main window's layout: tool bars and menus, the navigation bar, the notebook
// with its six pages, the status bar, the timers and the tray icon; and the sizes
// of its small and large layouts.
#include "core/Main.h"

#include "core/AlertServer.h"
#include "core/InstanceWindows.h"
#include "core/StringIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using namespace tw;

namespace {
template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

QAction *action(QObject *parent, const char *name, const QString &text)
{
    auto *a = new QAction(text, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QTreeWidget *reportList(QWidget *parent, const char *name, const QStringList &columns, bool multi)
{
    auto *list = named(new QTreeWidget(parent), QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

QPushButton *pageButton(QWidget *parent, const char *name, const QString &text)
{
    return named(new QPushButton(text, parent), QString::fromLatin1(name));
}

QToolButton *keyButton(QWidget *parent, const char *name, const QString &text)
{
    auto *b = named(new QToolButton(parent), QString::fromLatin1(name));
    b->setText(text);
    b->setFixedSize(24, 24);
    return b;
}
} // namespace

QIcon TMainForm::ToolbarImage(int index)
{
    // Drawn, not loaded: a coloured disc with the image's number.
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor::fromHsv((index * 47) % 360, 160, 200));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
    p.setPen(Qt::white);
    QFont f = p.font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    p.drawText(pixmap.rect(), Qt::AlignCenter, QString::number(index));
    return QIcon(pixmap);
}

void TMainForm::BuildLayout()
{
    resize(1024, 720);
    auto *central = named(new QWidget(this), QStringLiteral("PanelMain"));
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    BuildMenus();
    BuildToolBars();
    layout->addWidget(ControlBar);

    DCSplitterPanel = named(new QSplitter(Qt::Horizontal, central), QStringLiteral("DCSplitterPanel"));
    layout->addWidget(DCSplitterPanel, 1);
    BuildNavigation();
    auto *right = named(new QWidget(DCSplitterPanel), QStringLiteral("DCHeaderPanel"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    DCOutHeaderImage = named(new QLabel(right), QStringLiteral("DCOutHeaderImage"));
    DCOutHeader = named(new QLabel(right), QStringLiteral("DCOutHeader"));
    QFont hf = DCOutHeader->font();
    hf.setPointSize(hf.pointSize() + 4);
    hf.setBold(true);
    DCOutHeader->setFont(hf);
    header->addWidget(DCOutHeaderImage);
    header->addWidget(DCOutHeader, 1);
    rightLayout->addLayout(header);
    Notebook = named(new QStackedWidget(right), QStringLiteral("Notebook"));
    rightLayout->addWidget(Notebook, 1);
    DCSplitterPanel->addWidget(DCOutBar);
    DCSplitterPanel->addWidget(right);
    DCSplitterPanel->setStretchFactor(1, 1);
    BuildPages();

    StatusBar = named(new QStatusBar(this), QStringLiteral("StatusBar"));
    const int widths[4] = {70, 200, 450, 50};
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = named(new QLabel(StatusBar), QStringLiteral("StatusPanel%1").arg(i));
        StatusPanels[i]->setMinimumWidth(widths[i]);
        StatusBar->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    setStatusBar(StatusBar);

    BuildTimersAndTray();
    ServerSocket = new TAlertServer(this);
    ServerSocket->setObjectName(QStringLiteral("ServerSocket"));
    connect(ServerSocket, &TAlertServer::recordReceived, this, &TMainForm::AlertReceived);

    TWindowControl control;
    control.isHidden = [this] { return HiddenInTray; };
    control.restore = [this] { showNormal(); };
    control.setGeometry = [this](const QRect &r) {
        showNormal();
        setGeometry(r);
        repaint();
    };
    control.raise = [this] {
        raise();
        activateWindow();
    };
    InstanceLink = new TInstanceLink(Instances, std::move(control), this);
}

void TMainForm::BuildMenus()
{
    PopupMenuFile = named(new QMenu(this), QStringLiteral("PopupMenuFile"));
    QMenu *newMenu = named(PopupMenuFile->addMenu(QStringLiteral("&New")), QStringLiteral("MenuFileNew"));
    ItemFileNew = newMenu->menuAction();
    ItemFileNew->setObjectName(QStringLiteral("ItemFileNew"));
    ItemFileNewGroup = action(this, "ItemFileNewGroup", QStringLiteral("&Group..."));
    ItemFileNewNode = action(this, "ItemFileNewNode", QStringLiteral("&Node..."));
    ItemFileNewSession = action(this, "ItemFileNewSession", QStringLiteral("&Session..."));
    newMenu->addActions({ItemFileNewGroup, ItemFileNewNode, ItemFileNewSession});
    PopupMenuFile->addSeparator();
    ItemFilePreference = action(this, "ItemFilePreference", QStringLiteral("&Preferences..."));
    ItemFileHideTray = action(this, "ItemFileHideTray", QStringLiteral("&Hide and run Scheduler"));
    PopupMenuFile->addActions({ItemFilePreference, ItemFileHideTray});
    PopupMenuFile->addSeparator();
    ItemFileVendrix = action(this, "ItemFileVendrix", QStringLiteral("&Archive file conversion (Vendrix)..."));
    PopupMenuFile->addAction(ItemFileVendrix);
    PopupMenuFile->addSeparator();
    ItemFileExit = action(this, "ItemFileExit", QStringLiteral("E&xit"));
    ItemFileExit->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
    PopupMenuFile->addAction(ItemFileExit);
    connect(PopupMenuFile, &QMenu::aboutToShow, this, [this] {
        MenuFileBtnMouseDown();
        PopupMenuFilePopup();
    });
    connect(ItemFileNewGroup, &QAction::triggered, this, &TMainForm::ItemFileNewGroupClick);
    connect(ItemFileNewNode, &QAction::triggered, this, &TMainForm::ItemFileNewNodeClick);
    connect(ItemFileNewSession, &QAction::triggered, this, &TMainForm::ItemFileNewSessionClick);
    connect(ItemFilePreference, &QAction::triggered, this, &TMainForm::ItemFilePreferenceClick);
    connect(ItemFileHideTray, &QAction::triggered, this, &TMainForm::ItemHideTrayClick);
    connect(ItemFileVendrix, &QAction::triggered, this, &TMainForm::ItemFileVendrixClick);
    connect(ItemFileExit, &QAction::triggered, this, &TMainForm::ItemFileExitClick);

    PopupMenuTransfer = named(new QMenu(this), QStringLiteral("PopupMenuTransfer"));
    ItemTransferConnect = action(this, "ItemTransferConnect", QStringLiteral("&Connect"));
    ItemTransferQuick = action(this, "ItemTransferQuick", QStringLiteral("&Quick Connect"));
    ItemTransferDisconnect = action(this, "ItemTransferDisconnect", QStringLiteral("&Disconnect"));
    PopupMenuTransfer->addActions({ItemTransferConnect, ItemTransferQuick, ItemTransferDisconnect});
    connect(PopupMenuTransfer, &QMenu::aboutToShow, this, &TMainForm::MenuTransferBtnMouseDown);
    connect(ItemTransferConnect, &QAction::triggered, this, &TMainForm::BtnConnectClick);
    connect(ItemTransferQuick, &QAction::triggered, this, &TMainForm::BtnQuickClick);
    connect(ItemTransferDisconnect, &QAction::triggered, this, &TMainForm::BtnDisconnectClick);

    PopupMenuView = named(new QMenu(this), QStringLiteral("PopupMenuView"));
    ItemViewSiteList = action(this, "ItemViewSiteList", QStringLiteral("&Sites List"));
    ItemViewSiteList->setCheckable(true);
    PopupMenuView->addAction(ItemViewSiteList);
    connect(PopupMenuView, &QMenu::aboutToShow, this, &TMainForm::PopupMenuViewPopup);
    connect(ItemViewSiteList, &QAction::triggered, this, &TMainForm::ItemViewSiteListClick);

    PopupMenuWindow = named(new QMenu(this), QStringLiteral("PopupMenuWindow"));
    ItemCascadeWindow = action(this, "ItemCascadeWindow", QStringLiteral("&Cascade"));
    PopupMenuWindow->addAction(ItemCascadeWindow);
    connect(PopupMenuWindow, &QMenu::aboutToShow, this, &TMainForm::PopupMenuViewPopup);
    connect(ItemCascadeWindow, &QAction::triggered, this, &TMainForm::ItemCascadeWindowClick);

    PopupMenuAbout = named(new QMenu(this), QStringLiteral("PopupMenuAbout"));
    ItemAbout = action(this, "ItemAbout", QStringLiteral("About &Tarnwell..."));
    PopupMenuAbout->addAction(ItemAbout);
    connect(ItemAbout, &QAction::triggered, this, &TMainForm::ItemAboutClick);

    PopupBtnNew = named(new QMenu(this), QStringLiteral("PopupBtnNew"));
    ItemNewGroup = action(this, "ItemNewGroup", QStringLiteral("New &Group..."));
    ItemNewNode = action(this, "ItemNewNode", QStringLiteral("New &Node..."));
    PopupBtnNew->addActions({ItemNewGroup, ItemNewNode});
    connect(PopupBtnNew, &QMenu::aboutToShow, this, &TMainForm::PopupBtnNewPopup);
    connect(ItemNewGroup, &QAction::triggered, this, &TMainForm::ItemFileNewGroupClick);
    connect(ItemNewNode, &QAction::triggered, this, &TMainForm::ItemFileNewNodeClick);

    PopupBtnSetup = named(new QMenu(this), QStringLiteral("PopupBtnSetup"));
    const auto setupMenu = [this](const char *name, const QString &text, QAction *&item, QAction *&newItem,
                                  const char *newName, QAction *&openItem, const char *openName) {
        QMenu *menu = named(PopupBtnSetup->addMenu(text), QString::fromLatin1(name).replace("Item", "Menu"));
        item = menu->menuAction();
        item->setObjectName(QString::fromLatin1(name));
        newItem = action(this, newName, QStringLiteral("New..."));
        openItem = action(this, openName, QStringLiteral("Open..."));
        menu->addActions({newItem, openItem});
    };
    setupMenu("ItemSetupPWH", QStringLiteral("PWH - Powermeter"), ItemSetupPWH, ItemNewPWHSetup,
              "ItemNewPWHSetup", ItemOpenPWHSetup, "ItemOpenPWHSetup");
    setupMenu("ItemSetupTRS", QStringLiteral("TRS - Transients Analyzer"), ItemSetupTRS, ItemNewTRSSetup,
              "ItemNewTRSSetup", ItemOpenTRSSetup, "ItemOpenTRSSetup");
    setupMenu("ItemSetupVQM", QStringLiteral("VQM - Voltage Quality Meter"), ItemSetupVQM, ItemNewVQMSetup,
              "ItemNewVQMSetup", ItemOpenVQMSetup, "ItemOpenVQMSetup");
    ItemSetupFLK = action(this, "ItemSetupFLK", QStringLiteral("FLK - Flicker Analyzer"));
    ItemSetupFLK->setEnabled(false);
    PopupBtnSetup->addAction(ItemSetupFLK);
    connect(PopupBtnSetup, &QMenu::aboutToShow, this, &TMainForm::BtnSetupMouseDown);
    connect(ItemNewPWHSetup, &QAction::triggered, this, &TMainForm::NewPWHSetupClick);
    connect(ItemOpenPWHSetup, &QAction::triggered, this, &TMainForm::OpenPWHSetupClick);
    connect(ItemNewTRSSetup, &QAction::triggered, this, &TMainForm::NewTRSSetupClick);
    connect(ItemOpenTRSSetup, &QAction::triggered, this, &TMainForm::OpenTRSSetupClick);
    connect(ItemNewVQMSetup, &QAction::triggered, this, &TMainForm::NewVQMSetupClick);
    connect(ItemOpenVQMSetup, &QAction::triggered, this, &TMainForm::OpenVQMSetupClick);

    PopupMenuTray = named(new QMenu(this), QStringLiteral("PopupMenuTray"));
    ItemOpenTray = action(this, "ItemOpenTray", QStringLiteral("&Open"));
    QFont bold = ItemOpenTray->font();
    bold.setBold(true); // the default item
    ItemOpenTray->setFont(bold);
    ItemHideTray = action(this, "ItemHideTray", QStringLiteral("&Hide and run Scheduler"));
    ItemStartHiddenTray = action(this, "ItemStartHiddenTray", QStringLiteral("&Start hidden in System Tray"));
    ItemStartHiddenTray->setCheckable(true);
    ItemStartHiddenTray->setEnabled(false); // it only shows the preference
    ItemAboutTray = action(this, "ItemAboutTray", QStringLiteral("&About"));
    ItemCloseTray = action(this, "ItemCloseTray", QStringLiteral("&Close Application"));
    PopupMenuTray->addActions({ItemOpenTray, ItemHideTray, ItemStartHiddenTray});
    PopupMenuTray->addSeparator();
    PopupMenuTray->addActions({ItemAboutTray, ItemCloseTray});
    connect(PopupMenuTray, &QMenu::aboutToShow, this, &TMainForm::PopupMenuTrayPopup);
    connect(ItemOpenTray, &QAction::triggered, this, &TMainForm::ItemOpenTrayClick);
    connect(ItemHideTray, &QAction::triggered, this, &TMainForm::ItemHideTrayClick);
    connect(ItemAboutTray, &QAction::triggered, this, &TMainForm::ItemAboutClick);
    connect(ItemCloseTray, &QAction::triggered, this, &TMainForm::ItemFileExitClick);
}

void TMainForm::BuildToolBars()
{
    ControlBar = named(new QWidget(this), QStringLiteral("ControlBar"));
    auto *bars = new QVBoxLayout(ControlBar);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);

    ToolBarMenu = named(new QToolBar(ControlBar), QStringLiteral("ToolBarMenu"));
    const auto menuButton = [this](const char *name, const QString &text, QMenu *menu) {
        auto *b = named(new QToolButton(ToolBarMenu), QString::fromLatin1(name));
        b->setText(text);
        b->setMenu(menu);
        b->setPopupMode(QToolButton::InstantPopup);
        b->setAutoRaise(true);
        ToolBarMenu->addWidget(b);
        return b;
    };
    MenuFileBtn = menuButton("MenuFileBtn", QStringLiteral("&File"), PopupMenuFile);
    MenuTransferBtn = menuButton("MenuTransferBtn", QStringLiteral("&Transfer"), PopupMenuTransfer);
    MenuViewBtn = menuButton("MenuViewBtn", QStringLiteral("&View"), PopupMenuView);
    MenuWindowBtn = menuButton("MenuWindowBtn", QStringLiteral("&Window"), PopupMenuWindow);
    MenuAboutBtn = menuButton("MenuAboutBtn", QStringLiteral("&About"), PopupMenuAbout);

    ToolBarButtons = named(new QToolBar(ControlBar), QStringLiteral("ToolBarButtons"));
    ToolBarButtons->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    int image = 20;
    const auto button = [this, &image](const char *name, const QString &text, const QString &hint) {
        auto *b = named(new QToolButton(ToolBarButtons), QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(ToolbarImage(image++));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        ToolBarButtons->addWidget(b);
        return b;
    };
    BtnNew = button("BtnNew", QStringLiteral("New"), QStringLiteral("Configure Sites Map"));
    BtnNew->setMenu(PopupBtnNew);
    BtnNew->setPopupMode(QToolButton::InstantPopup);
    BtnNewSession = button("BtnNewSession", QStringLiteral("New Session"),
                           QStringLiteral("Create a new Session (only at instance level = 1)"));
    BtnConnect = button("BtnConnect", QStringLiteral("Connect"), QStringLiteral("Connect to the selected unit"));
    BtnQuick = button("BtnQuick", QStringLiteral("Quick Connect"), QStringLiteral("Execute a quick connection"));
    BtnDisconnect = button("BtnDisconnect", QStringLiteral("Disconnect"), QStringLiteral("Disconnect"));
    BtnRecovery = button("BtnRecovery", QStringLiteral("Recovery"), QString());
    BtnScheduleNow = button("BtnScheduleNow", QStringLiteral("Schedule Now"),
                            QStringLiteral("Schedule a Session immediately"));
    BtnSetup = button("BtnSetup", QStringLiteral("Setup Analyzer"), QStringLiteral("Create or edit a setup file"));
    BtnSetup->setMenu(PopupBtnSetup);
    BtnSetup->setPopupMode(QToolButton::InstantPopup);
    BtnExit = button("BtnExit", QStringLiteral("Exit"), QStringLiteral("Quit the program"));
    connect(BtnNewSession, &QToolButton::clicked, this, &TMainForm::ItemFileNewSessionClick);
    connect(BtnConnect, &QToolButton::clicked, this, &TMainForm::BtnConnectClick);
    connect(BtnQuick, &QToolButton::clicked, this, &TMainForm::BtnQuickClick);
    connect(BtnDisconnect, &QToolButton::clicked, this, &TMainForm::BtnDisconnectClick);
    connect(BtnRecovery, &QToolButton::clicked, this, &TMainForm::BtnRecoveryClick);
    connect(BtnScheduleNow, &QToolButton::clicked, this, &TMainForm::BtnScheduleNowClick);
    connect(BtnExit, &QToolButton::clicked, this, &TMainForm::ItemFileExitClick);

    bars->addWidget(ToolBarMenu);
    bars->addWidget(ToolBarButtons);
}

void TMainForm::BuildNavigation()
{
    DCOutBar = named(new QToolBox(DCSplitterPanel), QStringLiteral("DCOutBar"));
    const auto group = [this](const char *groupName, const char *listName, const QString &caption, int tag,
                              const QList<std::pair<QString, int>> &buttons, QListWidget *&list) {
        auto *page = named(new QWidget(DCOutBar), QString::fromLatin1(groupName));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        list = named(new QListWidget(page), QString::fromLatin1(listName));
        list->setViewMode(QListView::IconMode);
        list->setFlow(QListView::TopToBottom);
        list->setWrapping(false);
        list->setMovement(QListView::Static);
        list->setIconSize(QSize(32, 32));
        list->setProperty("Tag", tag);
        for (const auto &[text, image] : buttons) {
            auto *item = new QListWidgetItem(ToolbarImage(image), text, list);
            item->setData(kImageIndexRole, image);
        }
        layout->addWidget(list);
        DCOutBar->addItem(page, caption);
        return page;
    };
    BarGroupSite = group("BarGroupSite", "VertListViewSite", QStringLiteral("Site Manager"), 1,
                         {{QStringLiteral("Sites Map"), kSitesMapImage},
                          {QStringLiteral("Sessions"), kSessionsImage},
                          {LoadStr(IDS_SCHEDULER_CAPTION), kSchedulerImage}},
                         VertListViewSite);
    BarGroupComm = group("BarGroupComm", "VertListViewComm", QStringLiteral("Communication Manager"), 2,
                         {{QStringLiteral("PowerMeter"), kModuleImageFirst},
                          {QStringLiteral("Transient Analyzer"), kModuleImageFirst + 1},
                          {QStringLiteral("Voltage Quality Meter"), kModuleImageFirst + 2},
                          {QStringLiteral("Flicker Analyzer"), kModuleImageFirst + 3}},
                         VertListViewComm);
    BarGroupRecovery = group("BarGroupRecovery", "VertListViewRecovery", QStringLiteral("Recovery List"), 3,
                             {{QStringLiteral("Communication"), kRecoveryCommImage},
                              {QStringLiteral("Transfer to KZB"), kRecoveryKzbImage}},
                             VertListViewRecovery);
    connect(VertListViewSite, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { VertListViewSiteButtonClick(VertListViewSite->row(item)); });
    connect(VertListViewComm, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { VertListViewCommButtonClick(VertListViewComm->row(item)); });
    connect(VertListViewRecovery, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { VertListViewRecoveryButtonClick(VertListViewRecovery->row(item)); });
}

void TMainForm::BuildPages()
{
    const auto selectionChanged = [this] {
        UpdateStatusBar();
        UpdateControls();
    };

    // 0: the sites map.
    auto *pageSite = named(new QWidget(Notebook), QStringLiteral("PageSite"));
    auto *siteLayout = new QVBoxLayout(pageSite);
    siteLayout->setContentsMargins(0, 0, 0, 0);
    SplitterSites = named(new QSplitter(Qt::Horizontal, pageSite), QStringLiteral("SplitterSites"));
    DCPanelSitesList = named(new QFrame(SplitterSites), QStringLiteral("DCPanelSitesList"));
    auto *sitesLayout = new QVBoxLayout(DCPanelSitesList);
    sitesLayout->setContentsMargins(0, 0, 0, 0);
    HPSitesList = named(new QLabel(QStringLiteral("Sites List"), DCPanelSitesList), QStringLiteral("HPSitesList"));
    TreeGroups = named(new QTreeWidget(DCPanelSitesList), QStringLiteral("TreeGroups"));
    TreeGroups->setHeaderHidden(true);
    TreeGroups->setIndentation(19);
    sitesLayout->addWidget(HPSitesList);
    sitesLayout->addWidget(TreeGroups, 1);
    ListNodes = reportList(SplitterSites, "ListNodes", {QStringLiteral("Name"), QStringLiteral("Description")}, false);
    ListNodes->setColumnWidth(0, 100);
    SplitterSites->addWidget(DCPanelSitesList);
    SplitterSites->addWidget(ListNodes);
    SplitterSites->setStretchFactor(1, 1);
    siteLayout->addWidget(SplitterSites);
    connect(ListNodes, &QTreeWidget::itemSelectionChanged, this, selectionChanged);

    // 1: sessions.
    auto *pageSession = named(new QWidget(Notebook), QStringLiteral("PageSession"));
    auto *sessionLayout = new QVBoxLayout(pageSession);
    ListSessions = reportList(pageSession, "ListSessions", {QStringLiteral("Name"), QStringLiteral("Description")},
                              false);
    sessionLayout->addWidget(ListSessions);
    connect(ListSessions, &QTreeWidget::itemSelectionChanged, this, selectionChanged);

    // 2: the scheduler.
    auto *pageScheduler = named(new QWidget(Notebook), QStringLiteral("PageScheduler"));
    auto *schedulerLayout = new QVBoxLayout(pageScheduler);
    ListScheduler = reportList(pageScheduler, "ListScheduler",
                               {QStringLiteral("Next run"), QStringLiteral("Session")}, false);
    PageControlScheduler = named(new QTabWidget(pageScheduler), QStringLiteral("PageControlScheduler"));
    schedulerLayout->addWidget(ListScheduler, 1);
    schedulerLayout->addWidget(PageControlScheduler, 2);
    connect(ListScheduler, &QTreeWidget::itemSelectionChanged, this, selectionChanged);

    // 3: the communication page.
    auto *pageComm = named(new QWidget(Notebook), QStringLiteral("PageComm"));
    BuildCommPage(pageComm);

    // 4 and 5: the recovery lists.
    auto *pageRecovery = named(new QWidget(Notebook), QStringLiteral("PageRecovery"));
    auto *recoveryLayout = new QVBoxLayout(pageRecovery);
    ListRecovery = reportList(pageRecovery, "ListRecovery",
                              {QStringLiteral("File name"), QStringLiteral("Name"), QStringLiteral("Description"),
                               QStringLiteral("Date and time"), QStringLiteral("Mode")},
                              true);
    recoveryLayout->addWidget(ListRecovery);
    connect(ListRecovery, &QTreeWidget::itemSelectionChanged, this, selectionChanged);
    auto *pageRecoveryKzb = named(new QWidget(Notebook), QStringLiteral("PageRecoveryKZB"));
    auto *kzbLayout = new QVBoxLayout(pageRecoveryKzb);
    ListRecoveryKZB = reportList(pageRecoveryKzb, "ListRecoveryKZB",
                                 {QStringLiteral("Name"), QStringLiteral("Description"),
                                  QStringLiteral("Date and time"), QStringLiteral("Error message"),
                                  QStringLiteral("File name"), QStringLiteral("Mode")},
                                 true);
    kzbLayout->addWidget(ListRecoveryKZB);
    connect(ListRecoveryKZB, &QTreeWidget::itemSelectionChanged, this, selectionChanged);

    for (QWidget *page : {pageSite, pageSession, pageScheduler, pageComm, pageRecovery, pageRecoveryKzb})
        Notebook->addWidget(page);
}

void TMainForm::BuildCommPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    PageControl = named(new QTabWidget(page), QStringLiteral("PageControl"));
    layout->addWidget(PageControl);

    // Measures.
    TabSheetGrid = named(new QWidget(PageControl), QStringLiteral("TabSheetGrid"));
    auto *gridLayout = new QHBoxLayout(TabSheetGrid);
    DCPanelComGrid = named(new QFrame(TabSheetGrid), QStringLiteral("DCPanelComGrid"));
    auto *gridPanel = new QVBoxLayout(DCPanelComGrid);
    HGrid = named(new QTableWidget(9, 6, DCPanelComGrid), QStringLiteral("HGrid"));
    HGrid->setHorizontalHeaderLabels({QString(), QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3"),
                                      QStringLiteral("AUX"), QStringLiteral("3PH")});
    gridPanel->addWidget(HGrid);
    gridLayout->addWidget(DCPanelComGrid);
    gridLayout->addStretch(1);
    PageControl->addTab(TabSheetGrid, QStringLiteral("Measures"));

    // Remote display and keypad: placed by SetLargeLayout.
    TabSheetDisplay = named(new QWidget(PageControl), QStringLiteral("TabSheetDisplay"));
    PanelDisplay = named(new QFrame(TabSheetDisplay), QStringLiteral("PanelDisplay"));
    PanelDisplay->setFrameShape(QFrame::Panel);
    PanelDisplay->setFrameShadow(QFrame::Sunken);
    ImageDisplay = named(new QLabel(PanelDisplay), QStringLiteral("ImageDisplay"));
    ImageDisplay->move(2, 2);
    SpeedBtnUp = keyButton(TabSheetDisplay, "SpeedBtnUp", QStringLiteral("^"));
    SpeedBtnDown = keyButton(TabSheetDisplay, "SpeedBtnDown", QStringLiteral("v"));
    SpeedBtnLeft = keyButton(TabSheetDisplay, "SpeedBtnLeft", QStringLiteral("<"));
    SpeedBtnRight = keyButton(TabSheetDisplay, "SpeedBtnRight", QStringLiteral(">"));
    SpeedBtnEnter = keyButton(TabSheetDisplay, "SpeedBtnEnter", QStringLiteral("Enter"));
    SpeedBtnEsc = keyButton(TabSheetDisplay, "SpeedBtnEsc", QStringLiteral("Esc"));
    SpeedBtnSetup = keyButton(TabSheetDisplay, "SpeedBtnSetup", QStringLiteral("Setup"));
    SpeedBtnDigit = keyButton(TabSheetDisplay, "SpeedBtnDigit", QStringLiteral("0-9"));
    for (QToolButton *b : {SpeedBtnEnter, SpeedBtnEsc, SpeedBtnSetup, SpeedBtnDigit})
        b->setFixedWidth(48);
    LabelDigit = named(new QLabel(QStringLiteral("0"), TabSheetDisplay), QStringLiteral("LabelDigit"));
    BtnRefresh = pageButton(TabSheetDisplay, "BtnRefresh", QStringLiteral("Refresh"));
    BtnRefresh->resize(75, 25);
    CBoxAuto = named(new QCheckBox(QStringLiteral("Auto"), TabSheetDisplay), QStringLiteral("CBoxAuto"));
    CBoxDisplay = named(new QCheckBox(QStringLiteral("Reverse &Colors"), TabSheetDisplay),
                        QStringLiteral("CBoxDisplay"));
    PageControl->addTab(TabSheetDisplay, QStringLiteral("Display"));

    // Archives.
    TabSheetArchives = named(new QWidget(PageControl), QStringLiteral("TabSheetArchives"));
    auto *archives = new QGridLayout(TabSheetArchives);
    const auto moduleColumn = [&](int column, const QString &caption, QCheckBox **boxes, int count,
                                  const char *prefix, QPushButton *&read, const char *readName,
                                  QPushButton *&reset, const char *resetName) {
        archives->addWidget(new QLabel(caption, TabSheetArchives), 0, column);
        for (int i = 0; i < count; ++i) {
            boxes[i] = named(new QCheckBox(QStringLiteral("%1").arg(i + 1), TabSheetArchives),
                             QString::fromLatin1(prefix) + QString::number(i + 1));
            archives->addWidget(boxes[i], i + 1, column);
        }
        read = pageButton(TabSheetArchives, readName, QStringLiteral("Read"));
        reset = pageButton(TabSheetArchives, resetName, QStringLiteral("Erase"));
        archives->addWidget(read, 11, column);
        archives->addWidget(reset, 12, column);
    };
    moduleColumn(0, QStringLiteral("PWH"), CBoxPwh, 4, "CBoxPwh", BtnReadPwh, "BtnReadPwh", BtnResetPwh,
                 "BtnResetPwh");
    moduleColumn(1, QStringLiteral("TRS"), CBoxTrs, 2, "CBoxTrs", BtnReadTrs, "BtnReadTrs", BtnResetTrs,
                 "BtnResetTrs");
    moduleColumn(2, QStringLiteral("VQM"), CBoxVqm, 10, "CBoxVqm", BtnReadVqm, "BtnReadVqm", BtnResetVqm,
                 "BtnResetVqm");
    moduleColumn(3, QStringLiteral("FLK"), &CBoxFlk1, 1, "CBoxFlk", BtnReadFlk, "BtnReadFlk", BtnResetFlk,
                 "BtnResetFlk");
    const auto checks = [this] { UpdateControls(); };
    for (QCheckBox *box : TabSheetArchives->findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, checks);
    PageControl->addTab(TabSheetArchives, QStringLiteral("Archives"));

    // Unit commands, parameters and calibration.
    TabSheetParams = named(new QWidget(PageControl), QStringLiteral("TabSheetParams"));
    auto *params = new QVBoxLayout(TabSheetParams);
    DCPanelComSetupParam = named(new QFrame(TabSheetParams), QStringLiteral("DCPanelComSetupParam"));
    auto *commands = new QGridLayout(DCPanelComSetupParam);
    int row = 0;
    for (auto [member, name, text] :
         std::initializer_list<std::tuple<QPushButton **, const char *, const char *>>{
             {&BtnSetTime, "BtnSetTime", "Set Time"},
             {&BtnReceiveParam, "BtnReceiveParam", "Receive Parameters"},
             {&BtnSendParam, "BtnSendParam", "Send Parameters"},
             {&BtnReadSetup, "BtnReadSetup", "Receive Setup"},
             {&BtnSendSetup, "BtnSendSetup", "Send Setup"},
             {&BtnReboot, "BtnReboot", "Reboot"},
             {&BtnReinit, "BtnReinit", "Reinit"},
             {&BtnSetTCPIP, "BtnSetTCPIP", "TCP/IP"},
             {&BtnGSMTrend, "BtnGSMTrend", "GSM Trend"},
             {&BtnGPSTrend, "BtnGPSTrend", "GPS Trend"},
             {&BtnReadCLI, "BtnReadCLI", "Caller Numbers"},
             {&BtnCalibrPassword, "BtnCalibrPassword", "Calibration"}}) {
        *member = pageButton(DCPanelComSetupParam, name, QString::fromLatin1(text));
        commands->addWidget(*member, row / 4, row % 4);
        ++row;
    }
    auto *calibration = named(new QFrame(DCPanelComSetupParam), QStringLiteral("PanelCalibration"));
    calibration->setMinimumHeight(48);
    lblCalibrGain = named(new QLabel(QStringLiteral("Gain"), calibration), QStringLiteral("lblCalibrGain"));
    lblCalibrGainVA = named(new QLabel(QStringLiteral("V/A"), calibration), QStringLiteral("lblCalibrGainVA"));
    EditCalibrGain = named(new QLineEdit(calibration), QStringLiteral("EditCalibrGain"));
    EditCalibrGain->resize(40, 21);
    BtnCalibrSend = pageButton(calibration, "BtnCalibrSend", QStringLiteral("Send"));
    // The captions above the gain field; the send button beside it.
    lblCalibrGain->move(0, 2);
    lblCalibrGainVA->move(0, 2);
    EditCalibrGain->move(0, 20);
    BtnCalibrSend->move(0, 18);
    commands->addWidget(calibration, row / 4 + 1, 0, 1, 4);
    PanelImages = named(new QFrame(DCPanelComSetupParam), QStringLiteral("PanelImages"));
    commands->addWidget(PanelImages, row / 4 + 2, 0, 1, 4);
    params->addWidget(DCPanelComSetupParam);
    params->addStretch(1);
    PageControl->addTab(TabSheetParams, QStringLiteral("Parameters"));

    LayoutCalibrationControls(false);
    SetLargeLayout(false);
}

void TMainForm::BuildTimersAndTray()
{
    const auto timer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        return t;
    };
    TimerTray = timer("TimerTray", 2000);
    TimerScheduler = timer("TimerScheduler", 1000);
    TimerRunSession = timer("TimerRunSession", 500);
    TimerReadMeas = timer("TimerReadMeas", 500);
    TimerReadDisplay = timer("TimerReadDisplay", 1000);
    connect(TimerTray, &QTimer::timeout, this, &TMainForm::TimerTrayTimer);
    connect(TimerScheduler, &QTimer::timeout, this, &TMainForm::TimerSchedulerTimer);
    connect(TimerRunSession, &QTimer::timeout, this, &TMainForm::TimerRunSessionTimer);
    connect(TimerReadMeas, &QTimer::timeout, this, &TMainForm::TimerReadMeasTimer);
    connect(TimerReadDisplay, &QTimer::timeout, this, &TMainForm::TimerReadDisplayTimer);
    TimerTray->start(); // on when the window is created

    ImageListIcons = {ToolbarImage(0), ToolbarImage(1)};
    TrayIcon = new QSystemTrayIcon(ImageListIcons[0], this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(LoadStr(IDS_PROGRAM_NAME));
    TrayIcon->setContextMenu(PopupMenuTray);
}

void TMainForm::SetLargeLayout(bool large)
{
    const QSize panel = large ? QSize(324, 260) : QSize(164, 132);
    const QSize image = large ? QSize(320, 256) : QSize(160, 128);
    PanelDisplay->setGeometry(4, 4, panel.width(), panel.height());
    ImageDisplay->resize(image);
    const int w = PanelDisplay->width();
    const int h = PanelDisplay->height();
    const int top = PanelDisplay->y();
    SpeedBtnUp->move(w + (large ? 28 : 36), top);
    SpeedBtnLeft->move(w + (large ? 4 : 12), top + 28);
    SpeedBtnRight->move(w + (large ? 52 : 60), top + 28);
    SpeedBtnDown->move(w + (large ? 28 : 36), top + 56);
    const int keys = w + (large ? 18 : 20);
    SpeedBtnEnter->move(keys, top + 88);
    SpeedBtnEsc->move(keys, top + 116);
    SpeedBtnSetup->move(keys, top + 144);
    SpeedBtnDigit->move(keys, top + 172);
    LabelDigit->move(w + (large ? 22 : 24), top + 200);

    const int gridWidth = large ? 410 : 260;
    DCPanelComGrid->setMinimumWidth(gridWidth);
    DCPanelComGrid->resize(gridWidth, DCPanelComGrid->height());
    HGrid->verticalHeader()->setDefaultSectionSize(large ? 30 : 20);
    HGrid->setRowHeight(0, large ? 40 : 26);
    HGrid->horizontalHeader()->setDefaultSectionSize(large ? 66 : 55);
    HGrid->setColumnWidth(0, large ? 40 : 30);
    QFont font = HGrid->font();
    font.setPointSize(large ? 10 : 8);
    HGrid->setFont(font);
    HGrid->horizontalHeader()->setFont(font);

    BtnRefresh->move(BtnRefresh->x(), h + 6);
    CBoxAuto->move(BtnRefresh->width() + 7, h + 4);
    CBoxDisplay->move(BtnRefresh->width() + 7, h + 22);
    ClearDisplay();
}

void TMainForm::LayoutCalibrationControls(bool large)
{
    BtnCalibrSend->setFixedWidth(large ? 100 : 62);
    BtnCalibrSend->move(large ? 200 : 180, BtnCalibrSend->y());
    BtnCalibrSend->setStyleSheet(QStringLiteral("padding-left: %1px;").arg(large ? 18 : 2));
    lblCalibrGain->move(large ? 100 : 92, lblCalibrGain->y());
    lblCalibrGainVA->move(large ? 148 : 138, lblCalibrGainVA->y());
    EditCalibrGain->move(large ? 100 : 90, EditCalibrGain->y());
}
