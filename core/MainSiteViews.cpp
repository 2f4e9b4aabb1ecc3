// The main window's site views: TMainForm's operations of the groups tree, the
// nodes list, the navigation bar and the connection summary, carried by the
// TSiteViews and TSiteNavigation that the window holds as children.
#include "core/MainSiteViews.h"

#include "core/Main.h"
#include "platform/Icons.h"
#include "platform/Dialogs.h"
#include "model/ConnectionSummary.h"
#include "sitemap/NodeDetails.h"
#include "sitemap/SiteNavigation.h"
#include "sitemap/SiteViews.h"

#include <QListWidget>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolBox>
#include <QToolButton>
#include <QTreeWidget>

namespace tw {

namespace {

// The navigation of one window, a child of it.
class TWindowNavigation : public QObject {
public:
    explicit TWindowNavigation(TMainForm *form) : QObject(form) { setObjectName(QStringLiteral("SiteNavigation")); }
    TSiteNavigation Navigation;
    int GroupIndex = 0; // the bar's group shown
};

QListWidget *ButtonList(TMainForm *f, int group)
{
    switch (group) {
    case bgSiteManager: return f->VertListViewSite;
    case bgCommunication: return f->VertListViewComm;
    case bgRecovery: return f->VertListViewRecovery;
    default: return nullptr;
    }
}

TWindowNavigation *NavigationOf(TMainForm *f)
{
    if (auto *n = f->findChild<TWindowNavigation *>(QStringLiteral("SiteNavigation"), Qt::FindDirectChildrenOnly))
        return n;
    auto *n = new TWindowNavigation(f);
    TNavigationHooks &h = n->Navigation.Hooks;
    h.ConfirmStopRunningSession = [f] { return f->ConfirmStopRunningSession(); };
    h.ConfirmDisconnect = [f](const QString &question) { return f->ConfirmDisconnect(question); };
    h.SetReadTimers = [f](bool on) { f->SetReadTimers(on); };
    h.UpdateStatusBar = [f] { f->UpdateStatusBar(); };
    h.UpdateControls = [f] { f->UpdateControls(); };
    h.RestartScheduler = [f] {
        f->SchedulerMinute = 0xFFFF;
        f->InstanceStartPending = true;
        f->ReportMissedRuns();
        f->BuildScheduledList();
        f->UpdateCountdown();
    };
    h.EnableSchedulerTimer = [f](bool on) {
        if (on)
            f->TimerScheduler->start();
        else
            f->TimerScheduler->stop();
    };
    h.ShowPage = [f](int page) {
        f->Notebook->setCurrentIndex(page);
        f->Notebook->repaint();
    };
    h.SetHeader = [f](int, const QString &caption, int image) { f->SetHeader(caption, image); };
    h.SelectButton = [f](int group, int button) {
        if (QListWidget *list = ButtonList(f, group))
            f->SelectNavigationButton(list, button, false);
        // The communication page shows the module of the item chosen, not only its
        // header.
        if (group == bgCommunication)
            f->ShowModulePage(button);
    };
    h.OnLine = [f] { return f->OnLine; };
    h.UnitModel = [f] { return f->UnitModel; };

    // A change of the bar's group may be refused: the previous group comes back.
    n->GroupIndex = f->DCOutBar->currentIndex();
    QObject::connect(f->DCOutBar, &QToolBox::currentChanged, n, [f, n](int index) {
        // Only a change between the bar's groups (not one while the bar is torn down).
        if (index < 0 || f->DCOutBar->count() != TSiteNavigation::GroupCount)
            return;
        n->Navigation.SiteButtonIndex = f->SiteButtonIndex;
        if (n->Navigation.DCOutBarChanging(index + 1)) {
            n->GroupIndex = index;
            f->SiteButtonIndex = n->Navigation.SiteButtonIndex;
            return;
        }
        const QSignalBlocker block(f->DCOutBar);
        f->DCOutBar->setCurrentIndex(n->GroupIndex);
    });
    return n;
}

} // namespace

TSiteViews *SiteViewsOf(TMainForm *f)
{
    // Made on first use, which start-up makes when it builds the groups tree.
    if (auto *v = f->findChild<TSiteViews *>(QStringLiteral("SiteViews"), Qt::FindDirectChildrenOnly))
        return v;
    // The node details panel goes under the nodes list.
    QWidget *panel = nullptr;
    if (auto *splitter = qobject_cast<QSplitter *>(f->ListNodes->parentWidget())) {
        auto *right = new QSplitter(Qt::Vertical);
        right->setObjectName(QStringLiteral("SplitterNodes"));
        splitter->insertWidget(splitter->indexOf(f->ListNodes), right);
        right->addWidget(f->ListNodes);
        panel = CreatePanelNode(right);
        right->addWidget(panel);
        right->setStretchFactor(0, 1);
    }
    auto *v = new TSiteViews(f->TreeGroups, f->ListNodes, panel, f->SiteDb, f);
    v->setObjectName(QStringLiteral("SiteViews"));
    TSiteHooks &h = v->Hooks;
    h.UpdateStatusBar = [f] { f->UpdateStatusBar(); };
    h.UpdateControls = [f] { f->UpdateControls(); };
    h.ConnectSelectedNode = [f] { f->BtnConnectClick(); };
    h.ConnectEnabled = [f] { return f->BtnConnect && f->BtnConnect->isEnabled(); };
    h.CountRunningInstances = [f] { return f->CountRunningInstances(); };
    h.TapiAvailable = [f] { return f->TapiAvailable; };
    h.RasAvailable = [f] { return f->RasAvailable; };
    h.ModemAuto = [f] { return f->ModemAuto; };
    h.Image = [](int image) { return AppIcon(image == kGroupRowImage ? TIcon::Group : TIcon::Node); };
    h.ConfirmStopRunningSession = [f] { return f->ConfirmStopRunningSession(); };
    v->NodeEnv.ArchivePaths = &f->ArchivePaths;
    v->NodeEnv.ComPortList = &f->ComPortList;
    v->NodeEnv.ModemList = &f->ModemLineList;
    v->NodeEnv.RasEntryList = &f->RasEntryList;
    // The modem line's configuration, the dialer's entry names and its entry editor.
    v->NodeEnv.Link.ConfigureModemLine = [f](QWidget *owner, int position) {
        if (f->Tapi)
            f->Tapi->ConfigureModemLine(owner, position);
    };
    v->NodeEnv.Link.EnumRasEntries = [f] {
        QStringList entries;
        QString error;
        if (f->SocketDial && !f->SocketDial->EnumRasEntries(entries, error))
            MessageDlg(error, MsgType::Custom, mbOK);
        return entries;
    };
    v->NodeEnv.Link.RasEntryDlg = [f](QWidget *owner, const QString &entry, unsigned flags, int &code) {
        code = 0;
        return f->Dialer && DialerRasEntryDlg(*f->Dialer, owner, entry, flags, code);
    };
    NavigationOf(f);
    return v;
}

void TMainForm::BuildGroupTree() { SiteViewsOf(this)->BuildGroupTree(); }

void TMainForm::FillNodeList(const QString &groupName) { SiteViewsOf(this)->FillNodeList(groupName); }

bool TMainForm::NewGroup() { return SiteViewsOf(this)->NewGroup(); }

bool TMainForm::NewNode() { return SiteViewsOf(this)->NewNode(); }

QString TMainForm::ConnectionSummary(const TComDescr &com, const TRasDescr &ras) const
{
    return tw::FormatConnectionSummary(com, ras);
}

void TMainForm::VertListViewSiteButtonClick(int index)
{
    TSiteNavigation &nav = NavigationOf(this)->Navigation;
    nav.SiteButtonIndex = SiteButtonIndex;
    nav.VertListViewSiteButtonClick(index);
    SiteButtonIndex = nav.SiteButtonIndex;
}

void TMainForm::VertListViewRecoveryButtonClick(int index)
{
    NavigationOf(this)->Navigation.VertListViewRecoveryButtonClick(index);
}

} // namespace tw
