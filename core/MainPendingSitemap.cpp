// Stand-ins for the sessions list's part of the main window, so that every step of
// start-up and shut-down runs until the sessions list lands. Delete this file when
// the sessions list defines these methods. (The site views' part is in
// sitemap/MainSiteViews.cpp.)
#include "core/Main.h"

#include <QListWidget>
#include <QStackedWidget>
#include <QTreeWidget>

void TMainForm::FillSessionList()
{
    ListSessions->clear();
    for (const auto &session : Sessions)
        new QTreeWidgetItem(ListSessions, {session->Name, session->Description});
}

bool TMainForm::NewSession()
{
    return false;
}
