// The main window's navigation bar (TSiteNavigation, a child of the window) and
// the sites page's hooks into the window.
#include "core/Main.h"
#include "core/PageRecovery.h"

#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "core/PageScheduler.h"
#include "core/PageSites.h"
#include "platform/Icons.h"
#include "platform/Dialogs.h"
#include "sitemap/SiteNavigation.h"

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
    // The object name is what NavigationOf searches for among the form's direct children. As a Qt
    // child, the object is deleted with the form.
    explicit TWindowNavigation(TMainForm *form) : QObject(form) { setObjectName(QStringLiteral("SiteNavigation")); }
    TSiteNavigation Navigation;
    // The last group the navigation accepted. It is restored when a change is refused.
    int GroupIndex = 0; // the bar's group shown
};

// Maps a bar group to its button list. Any other group gives nullptr, and SelectButton then
// selects no list item.
QListWidget *ButtonList(TMainForm *f, int group)
{
    switch (group) {
    case bgSiteManager: return f->VertListViewSite;
    case bgCommunication: return f->VertListViewComm;
    case bgRecovery: return f->VertListViewRecovery;
    default: return nullptr;
    }
}

// Returns null until BuildSiteNavigation has run. The button-click handlers dereference it, so the
// navigation must be built before those clicks arrive.
TWindowNavigation *NavigationOf(TMainForm *f)
{
    return f->findChild<TWindowNavigation *>(QStringLiteral("SiteNavigation"), Qt::FindDirectChildrenOnly);
}

} // namespace

// The hooks capture the raw form pointer. They stay valid because the navigation object they
// belong to is the form's child and dies with it.
void TMainForm::BuildSiteNavigation()
{
    TMainForm *f = this;
    auto *n = new TWindowNavigation(f);
    TNavigationHooks &h = n->Navigation.Hooks;
    h.ConfirmStopRunningSession = [f] { return f->ConfirmStopRunningSession(); };
    h.ConfirmDisconnect = [f](const QString &question) { return f->ConfirmDisconnect(question); };
    h.SetReadTimers = [f](bool on) { f->Comm->SetReadTimers(on); };
    h.UpdateStatusBar = [f] { f->UpdateStatusBar(); };
    h.UpdateControls = [f] { f->UpdateControls(); };
    // Resets the scheduler page's minute marker and marks an instance start pending. It then
    // reports missed runs, rebuilds the list and updates the countdown, in that order.
    h.RestartScheduler = [f] {
        TPageScheduler *page = f->SchedulerPage;
        page->State.SchedulerMinute = 0xFFFF;
        page->State.InstanceStartPending = true;
        page->ReportMissedRuns();
        page->BuildScheduledList();
        page->UpdateCountdown();
    };
    h.EnableSchedulerTimer = [f](bool on) {
        if (on)
            f->SchedulerPage->TimerScheduler->start();
        else
            f->SchedulerPage->TimerScheduler->stop();
    };
    // The repaint shows the new page at once, before control returns to the event loop.
    h.ShowPage = [f](int page) {
        f->Notebook->setCurrentIndex(page);
        f->Notebook->repaint();
    };
    // The page argument is ignored; only the caption and image reach the header.
    h.SetHeader = [f](int, const QString &caption, int image) { f->SetHeader(caption, image); };
    h.SelectButton = [f](int group, int button) {
        if (QListWidget *list = ButtonList(f, group))
            f->SelectNavigationButton(list, button, false);
        // The communication page shows the module of the item chosen, not only its
        // header.
        if (group == bgCommunication)
            f->Comm->ShowModulePage(button);
    };
    h.OnLine = [f] { return f->Link.OnLine; };
    h.UnitModel = [f] { return f->Link.UnitModel; };

    // A change of the bar's group may be refused: the previous group comes back.
    n->GroupIndex = f->DCOutBar->currentIndex();
    // Using n as the connection's context ends the connection when n is destroyed. The navigation
    // counts groups from one, so the bar's index 0 is passed as 1.
    QObject::connect(f->DCOutBar, &QToolBox::currentChanged, n, [f, n](int index) {
        // Only a change between the bar's groups (not one while the bar is torn down).
        if (index < 0 || f->DCOutBar->count() != TSiteNavigation::GroupCount)
            return;
        // The form and the navigation each keep their own SiteButtonIndex. It is copied in before
        // the question and back only when the change is accepted.
        n->Navigation.SiteButtonIndex = f->SiteButtonIndex;
        if (n->Navigation.DCOutBarChanging(index + 1)) {
            n->GroupIndex = index;
            f->SiteButtonIndex = n->Navigation.SiteButtonIndex;
            return;
        }
        // Blocking signals keeps the restoring setCurrentIndex from re-entering this handler and
        // asking the navigation again.
        const QSignalBlocker block(f->DCOutBar);
        f->DCOutBar->setCurrentIndex(n->GroupIndex);
    });
}

void TMainForm::BuildSitesPage()
{
    TMainForm *f = this;
    auto *v = SitesPage = new TPageSites(SiteDb, this);
    TSiteHooks &h = v->Hooks;
    h.UpdateStatusBar = [f] { f->UpdateStatusBar(); };
    h.UpdateControls = [f] { f->UpdateControls(); };
    // Connecting from the sites page goes through the same handler as the Connect button.
    h.ConnectSelectedNode = [f] { f->BtnConnectClick(); };
    // False while the Connect button does not exist, as well as when it is disabled.
    h.ConnectEnabled = [f] { return f->BtnConnect && f->BtnConnect->isEnabled(); };
    h.CountRunningInstances = [f] { return f->CountRunningInstances(); };
    h.TapiAvailable = [f] { return f->Link.TapiAvailable; };
    h.RasAvailable = [f] { return f->Link.RasAvailable; };
    h.ModemAuto = [f] { return f->Settings.ModemAuto; };
    h.Image = [](int image) { return AppIcon(image == kGroupRowImage ? TIcon::Group : TIcon::Node); };
    h.ConfirmStopRunningSession = [f] { return f->ConfirmStopRunningSession(); };
    // Does nothing until the recovery pages exist.
    h.RecoveryListsChanged = [f] {
        if (!f->Recovery)
            return;
        f->Recovery->FillRecoveryList();
        f->Recovery->FillLoaderRecoveryList();
    };
    // The page holds pointers to the form's lists, so it sees them refilled later, for example
    // ModemLineList after LinkInitTapi.
    v->NodeEnv.ArchivePaths = &f->Settings.ArchivePaths;
    v->NodeEnv.ComPortList = &f->Link.ComPortList;
    v->NodeEnv.ModemList = &f->ModemLineList;
    v->NodeEnv.RasEntryList = &f->RasEntryList;
    // The modem line's configuration, the dialer's entry names and its entry editor.
    v->NodeEnv.Link.ConfigureModemLine = [f](QWidget *owner, int position) {
        // Before the Tapi layer exists this does nothing. It does not create the layer.
        if (f->Tapi)
            f->Tapi->ConfigureModemLine(owner, position);
    };
    // Without a dial layer the result is an empty list. On failure the error is shown and the list
    // is returned as the call left it.
    v->NodeEnv.Link.EnumRasEntries = [f] {
        QStringList entries;
        QString error;
        if (f->SocketDial && !f->SocketDial->EnumRasEntries(entries, error))
            MessageDlg(error, MsgType::Custom, mbOK);
        return entries;
    };
    // The code is reset to 0 first, so a caller with no dialer still reads a defined 0 alongside
    // the false result.
    v->NodeEnv.Link.RasEntryDlg = [f](QWidget *owner, const QString &entry, unsigned flags, int &code) {
        code = 0;
        return f->Dialer && DialerRasEntryDlg(*f->Dialer, owner, entry, flags, code);
    };
    BuildSiteNavigation();
}

// The site button index is copied into the navigation and back, because the click may change it.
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
