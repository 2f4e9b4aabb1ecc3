// The main window's layout: tool bars and menus, the navigation bar, the notebook
// with its six pages, the status bar, the timers and the tray icon; and the sizes
// of its small and large layouts.
#include "core/Main.h"
#include "platform/Icons.h"

#include "panel/CommHost.h"
#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "core/PageRecovery.h"

#include "model/AlertServer.h"
#include "core/InstanceWindows.h"
#include "core/PageScheduler.h"
#include "core/PageSessions.h"
#include "core/PageSites.h"
#include "model/StringIds.h"
#include "platform/PlainText.h"

#include <algorithm>

#include <QApplication>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QTableWidget>
#include <QTimer>
#include <QStyle>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

namespace {
// Returns the very pointer it was given, typed as W, so a new widget can be created, named and
// stored in one expression.
template <typename W>
W *named(W *w, const QString &name)
{
    w->setObjectName(name);
    return w;
}

// The action is created with parent as its QObject parent, so it is deleted with that parent; name
// is read as Latin-1.
QAction *action(QObject *parent, const char *name, const QString &text)
{
    auto *a = new QAction(text, parent);
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

// A panel of the status bar: as wide as its text (at least its least width) while
// the window has room; narrower when it has not (so that the bar never holds the
// window wide), and then its tooltip shows the text whole.
class TStatusPanel : public QLabel {
public:
    // width is the panel's least preferred width. The Preferred policy lets the status bar's
    // layout shrink the panel below its hint, down to minimumSizeHint, when the window is narrow.
    TStatusPanel(QWidget *parent, int width) : QLabel(parent), width_(width)
    {
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    }
    // The wider of the least width and the text, at the text's height: with width_ 70, a 45-pixel
    // "OnLine" gives 70, and a 120-pixel message gives 120.
    QSize sizeHint() const override
    {
        const QSize text = QLabel::sizeHint();
        return QSize(qMax(width_, text.width()), text.height());
    }
    // Only 24 pixels wide at the least, so a long text cannot set a floor under the window's
    // width.
    QSize minimumSizeHint() const override { return QSize(24, QLabel::minimumSizeHint().height()); }

protected:
    // Handles the tooltip event itself. The text's natural width is compared with the width the
    // panel really got. Only a clipped text shows a tooltip, with the text passed through
    // PlainToolTip; otherwise any tooltip still up is hidden. Returning true keeps QLabel from
    // showing its own tooltip.
    bool event(QEvent *e) override
    {
        if (e->type() == QEvent::ToolTip) {
            if (QLabel::sizeHint().width() > width())
                QToolTip::showText(static_cast<QHelpEvent *>(e)->globalPos(), PlainToolTip(text()), this);
            else
                QToolTip::hideText();
            return true;
        }
        return QLabel::event(e);
    }

private:
    // Least preferred width from the constructor: 0 lets the panel follow its text alone.
    int width_;
};

} // namespace

// The module images are consecutive from kModuleImageFirst in the order PWH, TRS, VQM, FLK,
// matching the four buttons of the communication group. Any index not listed gives a null icon.
QIcon TMainForm::ToolbarImage(int index)
{
    // The navigation buttons' images by their index (the header shows the same).
    switch (index) {
    case kSitesMapImage: return AppIcon(TIcon::SitesMap);
    case kSessionsImage: return AppIcon(TIcon::Sessions);
    case kSchedulerImage: return AppIcon(TIcon::Scheduler);
    case kModuleImageFirst: return AppIcon(TIcon::ModulePwh);
    case kModuleImageFirst + 1: return AppIcon(TIcon::ModuleTrs);
    case kModuleImageFirst + 2: return AppIcon(TIcon::ModuleVqm);
    case kModuleImageFirst + 3: return AppIcon(TIcon::ModuleFlk);
    case kRecoveryCommImage: return AppIcon(TIcon::RecoveryComm);
    case kRecoveryKzbImage: return AppIcon(TIcon::RecoveryKzb);
    default: return QIcon();
    }
}

// The order of the calls matters. BuildMenus precedes BuildToolBars, whose buttons take the menus.
// BuildNavigation precedes SetHeader and FitBarsToTheirContent, which read its lists.
// BuildTimersAndTray precedes BuildPages, and the alert server is connected only after BuildPages
// has made SchedulerPage.
void TMainForm::BuildLayout()
{
    // Sets the starting size; width() below reads it for the splitter's sizes.
    resize(1024, 720);
    auto *central = named(new QWidget(this), QStringLiteral("PanelMain"));
    auto *layout = new QVBoxLayout(central);
    // No margins or spacing, so the bars, splitter and pages sit flush against each other and the
    // window's edges.
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    setCentralWidget(central);

    // BuildToolBars hands the popup menus to its buttons, so the menus must exist first.
    BuildMenus();
    BuildToolBars();
    // ControlBar is a plain widget at the top of the central layout, not a QMainWindow tool bar
    // area.
    layout->addWidget(ControlBar);

    // The splitter must exist before BuildNavigation, which makes DCOutBar with the splitter as
    // its parent.
    DCSplitterPanel = named(new QSplitter(Qt::Horizontal, central), QStringLiteral("DCSplitterPanel"));
    // Stretch 1: the splitter takes all the height left under the control bar.
    layout->addWidget(DCSplitterPanel, 1);
    BuildNavigation();
    // The right side holds the header row above the stacked pages.
    auto *right = named(new QWidget(DCSplitterPanel), QStringLiteral("DCHeaderPanel"));
    auto *rightLayout = new QVBoxLayout(right);
    rightLayout->setContentsMargins(0, 0, 0, 0);
    auto *header = new QHBoxLayout;
    DCOutHeaderImage = named(new QLabel(right), QStringLiteral("DCOutHeaderImage"));
    DCOutHeader = named(new QLabel(right), QStringLiteral("DCOutHeader"));
    QFont hf = DCOutHeader->font();
    // The header is four points larger than the default font and bold.
    hf.setPointSize(hf.pointSize() + 4);
    hf.setBold(true);
    DCOutHeader->setFont(hf);
    header->addWidget(DCOutHeaderImage);
    // Stretch 1 gives the header text all spare width, so the image keeps its own size at the
    // left.
    header->addWidget(DCOutHeader, 1);
    // The program opens on the sites map: the header names it from the start.
    SetHeader(VertListViewSite->item(pgSite)->text(), kSitesMapImage);
    rightLayout->addLayout(header);
    // The pages are added in BuildPages; the order of adding gives each its index.
    Notebook = named(new QStackedWidget(right), QStringLiteral("Notebook"));
    rightLayout->addWidget(Notebook, 1);
    DCSplitterPanel->addWidget(DCOutBar);
    DCSplitterPanel->addWidget(right);
    // Stretch on index 1 only: when the window is resized, the right side gains or loses the
    // width, and the left bar stays as it is.
    DCSplitterPanel->setStretchFactor(1, 1);
    // Must run after the navigation lists are filled and before setSizes, which reads the minimum
    // width it sets.
    FitBarsToTheirContent();
    // The left bar as narrow as its captions allow: the room goes to the pages
    // (at 800x600 the Sites List beside it needs it for its group names).
    DCSplitterPanel->setSizes({DCOutBar->minimumWidth(), width() - DCOutBar->minimumWidth()});
    // The timers first: the communication page drives the live timers.
    BuildTimersAndTray();
    // BuildPages needs Notebook, BtnRecovery from the tool bars and the timers from
    // BuildTimersAndTray.
    BuildPages();

    StatusBar = named(new QStatusBar(this), QStringLiteral("StatusBar"));
    // The line state keeps its width, so that "OnLine" and "OffLine" move nothing;
    // the others take their texts' widths, the last one the rest of the bar.
    const int widths[4] = {70, 0, 0, 0};
    // Four panels; only the last gets stretch 1, so it takes whatever width the first three leave.
    // Panel 0 keeps at least 70 pixels.
    for (int i = 0; i < 4; ++i) {
        StatusPanels[i] = named(new TStatusPanel(StatusBar, widths[i]), QStringLiteral("StatusPanel%1").arg(i));
        StatusBar->addWidget(StatusPanels[i], i == 3 ? 1 : 0);
    }
    setStatusBar(StatusBar);

    // Received records go straight to the scheduler page's AlertReceived. SchedulerPage exists
    // only after BuildPages, so this connection must come after it.
    ServerSocket = new TAlertServer(this);
    ServerSocket->setObjectName(QStringLiteral("ServerSocket"));
    connect(ServerSocket, &TAlertServer::recordReceived, SchedulerPage, &TPageScheduler::AlertReceived);

    // Callbacks through which TInstanceLink asks about and moves this window; each lambda captures
    // this.
    TWindowControl control;
    control.isHidden = [this] { return HiddenInTray; };
    control.restore = [this] { showNormal(); };
    // showNormal runs first so that a minimized or maximized window can take the given rectangle.
    // PlaceWholeOnScreen then places it, and repaint draws it at once rather than at the next
    // event loop pass.
    control.setGeometry = [this](const QRect &r) {
        showNormal();
        PlaceWholeOnScreen(r);
        repaint();
    };
    // raise only brings the window to the top of the stacking order; activateWindow also gives it
    // the keyboard focus.
    control.raise = [this] {
        raise();
        activateWindow();
    };
    InstanceLink = new TInstanceLink(Instances, std::move(control), this);
}

// The popup menus built here are shown by the tool buttons of BuildToolBars and by the tray icon.
// No menu bar is used. Each menu's aboutToShow runs a handler just before the menu opens, where
// its items can be brought up to date.
void TMainForm::BuildMenus()
{
    PopupMenuFile = named(new QMenu(this), QStringLiteral("PopupMenuFile"));
    // The New submenu's own action is kept as ItemFileNew and named apart from the menu
    // (MenuFileNew), so the entry can be handled like any other item.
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
    // Both handlers run, in this order, each time the File menu is about to open.
    connect(PopupMenuFile, &QMenu::aboutToShow, this, [this] {
        MenuFileBtnMouseDown();
        PopupMenuFilePopup();
    });
    // Lambdas rather than direct connections: SitesPage and SessionsPage are created later in
    // BuildPages, and the lambda reads the member only when the action fires.
    connect(ItemFileNewGroup, &QAction::triggered, this, [this] { SitesPage->ItemFileNewGroupClick(); });
    connect(ItemFileNewNode, &QAction::triggered, this, [this] { SitesPage->ItemFileNewNodeClick(); });
    connect(ItemFileNewSession, &QAction::triggered, this, [this] { SessionsPage->ItemFileNewSessionClick(); });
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
    // The View menu and the Window menu share PopupMenuViewPopup as their aboutToShow handler.
    connect(PopupMenuView, &QMenu::aboutToShow, this, &TMainForm::PopupMenuViewPopup);
    connect(ItemViewSiteList, &QAction::triggered, this, [this] { SitesPage->ItemViewSiteListClick(); });

    PopupMenuWindow = named(new QMenu(this), QStringLiteral("PopupMenuWindow"));
    ItemCascadeWindow = action(this, "ItemCascadeWindow", QStringLiteral("&Cascade"));
    PopupMenuWindow->addAction(ItemCascadeWindow);
    connect(PopupMenuWindow, &QMenu::aboutToShow, this, &TMainForm::PopupMenuViewPopup);
    connect(ItemCascadeWindow, &QAction::triggered, this, &TMainForm::ItemCascadeWindowClick);

    PopupMenuAbout = named(new QMenu(this), QStringLiteral("PopupMenuAbout"));
    ItemAbout = action(this, "ItemAbout", QStringLiteral("About &Tarnwell..."));
    PopupMenuAbout->addAction(ItemAbout);
    connect(ItemAbout, &QAction::triggered, this, &TMainForm::ItemAboutClick);

    // The New button's menu; its two items call the same page handlers as File > New > Group and
    // Node.
    PopupBtnNew = named(new QMenu(this), QStringLiteral("PopupBtnNew"));
    ItemNewGroup = action(this, "ItemNewGroup", QStringLiteral("New &Group..."));
    ItemNewNode = action(this, "ItemNewNode", QStringLiteral("New &Node..."));
    PopupBtnNew->addActions({ItemNewGroup, ItemNewNode});
    connect(PopupBtnNew, &QMenu::aboutToShow, this, &TMainForm::PopupBtnNewPopup);
    connect(ItemNewGroup, &QAction::triggered, this, [this] { SitesPage->ItemFileNewGroupClick(); });
    connect(ItemNewNode, &QAction::triggered, this, [this] { SitesPage->ItemFileNewNodeClick(); });

    PopupBtnSetup = named(new QMenu(this), QStringLiteral("PopupBtnSetup"));
    // Makes one analyzer submenu with New and Open items and hands the three actions back through
    // the reference parameters. The menu's name is the item name with "Item" replaced by "Menu":
    // "ItemSetupPWH" gives "MenuSetupPWH".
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
    // FLK is a single disabled action with no New or Open submenu and no handler.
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

    // Becomes the tray icon's context menu in BuildTimersAndTray, which runs after this method.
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
    // Close Application is connected to the same exit handler as File > Exit and the Exit button.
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

// Two tool bars stacked in ControlBar: a row of text buttons that open the popup menus, standing
// in for a menu bar, and a row of command buttons with icons.
void TMainForm::BuildToolBars()
{
    ControlBar = named(new QWidget(this), QStringLiteral("ControlBar"));
    auto *bars = new QVBoxLayout(ControlBar);
    bars->setContentsMargins(0, 0, 0, 0);
    bars->setSpacing(0);

    ToolBarMenu = named(new QToolBar(ControlBar), QStringLiteral("ToolBarMenu"));
    // InstantPopup opens the menu as soon as the button is pressed, with no separate arrow; the &
    // in each text marks its mnemonic letter.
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
    // Each command button shows its text under its icon and its hint as a tooltip.
    const auto button = [this](const char *name, const QString &text, const QString &hint, TIcon icon) {
        auto *b = named(new QToolButton(ToolBarButtons), QString::fromLatin1(name));
        b->setText(text);
        b->setToolTip(hint);
        b->setIcon(AppIcon(icon));
        b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        b->setAutoRaise(true);
        ToolBarButtons->addWidget(b);
        return b;
    };
    BtnNew = button("BtnNew", QStringLiteral("New"), QStringLiteral("Configure Sites Map"), TIcon::New);
    // BtnNew and BtnSetup only open their menus; neither has a clicked handler.
    BtnNew->setMenu(PopupBtnNew);
    BtnNew->setPopupMode(QToolButton::InstantPopup);
    BtnNewSession = button("BtnNewSession", QStringLiteral("New Session"),
                           QStringLiteral("Create a new Session (only at instance level = 1)"), TIcon::NewSession);
    BtnConnect = button("BtnConnect", QStringLiteral("Connect"), QStringLiteral("Connect to the selected unit"),
                        TIcon::Connect);
    BtnQuick = button("BtnQuick", QStringLiteral("Quick Connect"), QStringLiteral("Execute a quick connection"),
                      TIcon::QuickConnect);
    BtnDisconnect = button("BtnDisconnect", QStringLiteral("Disconnect"), QStringLiteral("Disconnect"),
                           TIcon::Disconnect);
    // No tooltip is set here; the button is handed to the recovery pages in BuildPages.
    BtnRecovery = button("BtnRecovery", QStringLiteral("Recovery"), QString(), TIcon::Recovery);
    BtnScheduleNow = button("BtnScheduleNow", QStringLiteral("Schedule Now"),
                            QStringLiteral("Schedule a Session immediately"), TIcon::ScheduleNow);
    BtnSetup = button("BtnSetup", QStringLiteral("Setup Analyzer"), QStringLiteral("Create or edit a setup file"),
                      TIcon::SetupAnalyzer);
    BtnSetup->setMenu(PopupBtnSetup);
    BtnSetup->setPopupMode(QToolButton::InstantPopup);
    BtnExit = button("BtnExit", QStringLiteral("Exit"), QStringLiteral("Quit the program"), TIcon::Exit);
    // As with the menus, the lambdas read SessionsPage, Recovery and SchedulerPage only when
    // clicked, since those are created after this method.
    connect(BtnNewSession, &QToolButton::clicked, this, [this] { SessionsPage->ItemFileNewSessionClick(); });
    connect(BtnConnect, &QToolButton::clicked, this, &TMainForm::BtnConnectClick);
    connect(BtnQuick, &QToolButton::clicked, this, &TMainForm::BtnQuickClick);
    connect(BtnDisconnect, &QToolButton::clicked, this, &TMainForm::BtnDisconnectClick);
    connect(BtnRecovery, &QToolButton::clicked, this, [this] { Recovery->BtnRecoveryClick(); });
    connect(BtnScheduleNow, &QToolButton::clicked, this, [this] { SchedulerPage->BtnScheduleNowClick(); });
    connect(BtnExit, &QToolButton::clicked, this, &TMainForm::ItemFileExitClick);

    // The menu row goes above the command row.
    bars->addWidget(ToolBarMenu);
    bars->addWidget(ToolBarButtons);
}

// Sets minimum widths from content measured now. Call it only after the tool buttons exist and the
// navigation lists and groups are filled.
void TMainForm::FitBarsToTheirContent()
{
    // The window is never narrower than its tool bar with every button (nothing
    // goes behind its extension arrow), nor the left bar than its widest caption.
    ControlBar->setMinimumWidth(ToolBarButtons->sizeHint().width());
    // caption collects the widest item text over all three lists. margins collects the largest 2 *
    // (spacing + frame + 4) plus scroll bar extent: for spacing 0, frame 1 and a 16-pixel bar, 2 *
    // 5 + 16 = 26.
    int caption = 0;
    int margins = 0;
    for (const QListWidget *list : {VertListViewSite, VertListViewComm, VertListViewRecovery}) {
        for (int i = 0; i < list->count(); ++i)
            caption = std::max(caption, list->fontMetrics().horizontalAdvance(list->item(i)->text()));
        margins = std::max(margins, 2 * (list->spacing() + list->frameWidth() + 4)
                                        + list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list));
    }
    // The group captions sit on tabs with a slanted end.
    const QFontMetrics groups(DCOutBar->font());
    // Each group caption counts two font heights extra: a 140-pixel caption in a 16-pixel-high
    // font counts as 172.
    for (int i = 0; i < DCOutBar->count(); ++i)
        caption = std::max(caption, groups.horizontalAdvance(DCOutBar->itemText(i)) + 2 * groups.height());
    // The widest caption plus the largest margins: 172 + 26 gives a 198-pixel least width.
    DCOutBar->setMinimumWidth(caption + margins);
}

// The left bar is a QToolBox of three groups, each a one-column QListWidget of icon buttons.
void TMainForm::BuildNavigation()
{
    DCOutBar = named(new QToolBox(DCSplitterPanel), QStringLiteral("DCOutBar"));
    // Builds one group page around its list, fills the list from buttons as (caption, image index)
    // pairs and hands the list back through list.
    const auto group = [this](const char *groupName, const char *listName, const QString &caption, int tag,
                              const QList<std::pair<QString, int>> &buttons, QListWidget *&list) {
        auto *page = named(new QWidget(DCOutBar), QString::fromLatin1(groupName));
        auto *layout = new QVBoxLayout(page);
        layout->setContentsMargins(0, 0, 0, 0);
        list = named(new QListWidget(page), QString::fromLatin1(listName));
        // Icon mode flowing top to bottom without wrapping gives a single column; Static keeps the
        // items from being dragged.
        list->setViewMode(QListView::IconMode);
        list->setFlow(QListView::TopToBottom);
        list->setWrapping(false);
        list->setMovement(QListView::Static);
        list->setIconSize(QSize(32, 32));
        // The group's number (1, 2 or 3) is kept as the dynamic property "Tag".
        list->setProperty("Tag", tag);
        for (const auto &[text, image] : buttons) {
            auto *item = new QListWidgetItem(ToolbarImage(image), text, list);
            // The image index is stored on the item as well, so it can be read back from the item
            // itself.
            item->setData(kImageIndexRole, image);
        }
        layout->addWidget(list);
        // Groups are added in call order, so the tool box indexes are 0 for sites, 1 for
        // communication and 2 for recovery.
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
    // Handlers get the clicked item's row, not the item. The communication list goes to Comm,
    // which BuildCommPage creates later; the lambda reads it only at click time.
    connect(VertListViewSite, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { VertListViewSiteButtonClick(VertListViewSite->row(item)); });
    connect(VertListViewComm, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { Comm->VertListViewCommButtonClick(VertListViewComm->row(item)); });
    connect(VertListViewRecovery, &QListWidget::itemClicked, this,
            [this](QListWidgetItem *item) { VertListViewRecoveryButtonClick(VertListViewRecovery->row(item)); });
}

// Builds the six notebook pages and adds them in index order. Selection changes in the three tree
// lists refresh the status bar and then the controls.
void TMainForm::BuildPages()
{
    const auto selectionChanged = [this] {
        UpdateStatusBar();
        UpdateControls();
    };

    // 0: the sites map.
    BuildSitesPage();
    QWidget *pageSite = SitesPage->Page;
    // ListNodes is a call here, while the other pages expose their lists as fields.
    connect(SitesPage->ListNodes(), &QTreeWidget::itemSelectionChanged, this, selectionChanged);

    // 1: sessions.
    BuildSessionsPage();
    QWidget *pageSession = SessionsPage->Page;
    connect(SessionsPage->ListSessions, &QTreeWidget::itemSelectionChanged, this, selectionChanged);

    // 2: the scheduler.
    BuildSchedulerPage();
    QWidget *pageScheduler = SchedulerPage->Page;
    connect(SchedulerPage->ListScheduler, &QTreeWidget::itemSelectionChanged, this, selectionChanged);

    // 3: the communication page.
    auto *pageComm = named(new QWidget(Notebook), QStringLiteral("PageComm"));
    BuildCommPage(pageComm);

    // 4 and 5: the recovery lists.
    RecoveryHost = NewRecoveryHost();
    Recovery = std::make_unique<TRecoveryPages>(SiteDb, Settings, *RecoveryHost, Notebook, this);
    Recovery->AttachRecoveryButton(BtnRecovery);
    QWidget *pageRecovery = Recovery->PageRecovery();
    QWidget *pageRecoveryKzb = Recovery->PageRecoveryKZB();

    // This order sets each page's index in Notebook, as numbered in the comments above; reordering
    // it changes those indexes.
    for (QWidget *page : {pageSite, pageSession, pageScheduler, pageComm, pageRecovery, pageRecoveryKzb})
        Notebook->addWidget(page);
}

void TMainForm::BuildSessionsPage()
{
    // The page gets its behaviour from the window through callbacks set right after construction.
    SessionsPage = new TPageSessions(SiteDb, this);
    SessionsPage->CountRunningInstances = [this] { return CountRunningInstances(); };
    // A confirmed session dialog sets the loader folder that new sessions start
    // with; the window keeps it as its setting and writes it when it closes.
    SessionsPage->KzbLoaderPathChanged = [this](const QString &folder) { Settings.KzbLoaderPath = folder; };
    // Asks the window to confirm before a running session is stopped.
    SessionsPage->ConfirmStopRunningSession = [this] { return ConfirmStopRunningSession(); };
    // No missing-loader prompt is installed: a session that hands over to a loader
    // program that is not there is refused at OK with "Invalid Program filename.".
}

// Wraps the communication panel's page in a scroll area on the given notebook page and routes its
// buttons through the panel's Post.
void TMainForm::BuildCommPage(QWidget *page)
{
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    // CommHost is made first because TCommPanel takes a reference to it.
    CommHost = NewCommHost();
    // The panel drives the timers it is given and stores its state through the pointers to
    // CommState and Recorder.
    Comm = std::make_unique<TCommPanel>(Link, *CommHost, TimerReadMeas, TimerReadDisplay, TimerBusy, page,
                                        nullptr, TCommStorage{&CommState, &Recorder});
    TCommPage *p = Comm->Page();
    // The page scrolls in a small window instead of making it grow.
    auto *scroll = named(new QScrollArea(page), QStringLiteral("ScrollComm"));
    // Resizable so the page follows the viewport's width; no frame, so it sits flush in the
    // notebook.
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidget(p);
    layout->addWidget(scroll);
    // Another module's page opens at its top, not where the last one was scrolled.
    connect(p->NotebookArchive, &QStackedWidget::currentChanged, scroll, [this] { CommHost->ScrollCommPageToTop(); });

    // Commands of the page: each waits until the line is free (TCommPanel::Post).
    connect(p->BtnReadSetup, &QPushButton::clicked, this,
            [this, p] { Comm->Post([this] { BtnReadSetupClick(); }, true, p->BtnReadSetup); });
    connect(p->BtnSendSetup, &QPushButton::clicked, this,
            [this, p] { Comm->Post([this] { BtnSendSetupClick(); }, true, p->BtnSendSetup); });
    // The read and erase buttons follow the check marks.
    for (QCheckBox *box : p->NotebookArchive->findChildren<QCheckBox *>())
        connect(box, &QCheckBox::toggled, this, [this] { UpdateControls(); });

    // Starts in the small layout, which also clears or draws the display for the line state.
    SetLargeLayout(false);
}

// Creates the four timers here, with intervals in milliseconds; only TimerTray is started in this
// method. Also makes the tray icon, which needs PopupMenuTray from BuildMenus.
void TMainForm::BuildTimersAndTray()
{
    const auto timer = [this](const char *name, int interval) {
        auto *t = new QTimer(this);
        t->setObjectName(QString::fromLatin1(name));
        t->setInterval(interval);
        return t;
    };
    TimerTray = timer("TimerTray", 2000);
    TimerRunSession = timer("TimerRunSession", 500);
    TimerReadMeas = timer("TimerReadMeas", 500);
    TimerReadDisplay = timer("TimerReadDisplay", 1000);
    connect(TimerTray, &QTimer::timeout, this, &TMainForm::TimerTrayTimer);
    connect(TimerRunSession, &QTimer::timeout, this, &TMainForm::TimerRunSessionTimer);
    // Lambdas, because Comm does not exist yet when these are connected.
    connect(TimerReadMeas, &QTimer::timeout, this, [this] { Comm->TimerReadMeasTimer(); });
    connect(TimerReadDisplay, &QTimer::timeout, this, [this] { Comm->TimerReadDisplayTimer(); });
    TimerTray->start(); // on when the window is created

    // Index 0 is the normal program icon and index 1 the hidden one; both window and tray start
    // with index 0.
    ImageListIcons = {AppIcon(TIcon::Program), AppIcon(TIcon::ProgramHidden)};
    setWindowIcon(ImageListIcons[0]);
    TrayIcon = new QSystemTrayIcon(ImageListIcons[0], this);
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(LoadStr(IDS_PROGRAM_NAME));
    // The tray tooltip is the program name from the string table.
    TrayIcon->setContextMenu(PopupMenuTray);
}

void TMainForm::SetLargeLayout(bool large)
{
    // Switches the communication page's layout first, so that the display drawn or cleared below
    // takes the new size.
    Comm->Page()->SetLargeLayout(large);
    // Runs at every activation of the window (after any dialog, too): online the
    // display is drawn again from the last picture, at the size of the layout.
    if (Link.OnLine)
        Comm->DrawDisplay();
    else
        Comm->ClearDisplay();
}

} // namespace tw
