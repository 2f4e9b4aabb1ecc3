// The main window's sessions page: TMainForm's session operations and handlers,
// carried by the TSessionList that the window holds as a child (SessionList).
#include "core/Main.h"
#include "sitemap/AddNode.h"
#include "sitemap/SessionList.h"

#include <QTreeWidget>

namespace tw {

void TMainForm::BuildSessionsView(QWidget *page)
{
    tw::BuildSessionsPage(page, ListSessions, ListSelNodes);
    SessionList = new tw::TSessionList(SiteDb, ListSessions, ListSelNodes, this);
    SessionList->setObjectName(QStringLiteral("SessionList"));
    SessionList->CountRunningInstances = [this] { return CountRunningInstances(); };
    // A confirmed session dialog sets the loader folder that new sessions start
    // with; the window keeps it as its setting and writes it when it closes.
    SessionList->KzbLoaderPathChanged = [this](const QString &folder) { KzbLoaderPath = folder; };
    SessionList->ConfirmStopRunningSession = [this] { return ConfirmStopRunningSession(); };
    PopupMenuSession = SessionList->PopupMenuSession();
    // No missing-loader prompt is installed: a session that hands over to a loader
    // program that is not there is refused at OK with "Invalid Program filename.".
}

void TMainForm::FillSessionList() { SessionList->FillSessionList(); }

void TMainForm::UpdateSessionItem() { SessionList->UpdateSessionItem(); }

bool TMainForm::NewSession() { return SessionList->NewSession(); }

bool TMainForm::EditSession(const QString &name) { return SessionList->EditSession(name); }

void TMainForm::ItemEditSessionClick() { SessionList->ItemEditSessionClick(); }

void TMainForm::ItemDeleteSessionClick() { SessionList->ItemDeleteSessionClick(); }

void TMainForm::ItemRenameSessionClick() { SessionList->ItemRenameSessionClick(); }

void TMainForm::ItemActiveSessionClick() { SessionList->ItemActiveSessionClick(); }

void TMainForm::PopupMenuSessionPopup() { SessionList->PopupMenuSessionPopup(); }

void TMainForm::ListSessionsChange(QTreeWidgetItem *item) { SessionList->ListSessionsChange(item); }

void TMainForm::ListSessionsDblClick() { SessionList->ListSessionsDblClick(); }

void TMainForm::ListSessionsKeyDown(int key) { SessionList->ListSessionsKeyDown(key); }

bool TMainForm::ListSessionsEdited(QTreeWidgetItem *item, const QString &newText)
{
    return SessionList->ListSessionsEdited(item, newText);
}

void TMainForm::ListSessionsColumnClick(int column) { SessionList->ListSessionsColumnClick(column); }

void TMainForm::ListSelNodesColumnClick(int column) { SessionList->ListSelNodesColumnClick(column); }

} // namespace tw
