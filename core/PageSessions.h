#pragma once
// The sessions page of the main window ("PageSession"): every session in
// ListSessions and the nodes of the selected one in ListSelNodes, with the page's
// pop-up menu and handlers (those of TSessionList). The window creates it, puts
// Page in its notebook and fills the hooks of TSessionList.
#include "sitemap/SessionList.h"

namespace tw {

class TPageSessions : public TSessionList {
    Q_OBJECT
public:
    // The page and its lists are made on a new widget (Page), a child of owner
    // until the window places it; owner is also the parent of the dialogs.
    TPageSessions(TSiteDatabase &db, QWidget *owner);

    QWidget *const Page;

private:
    struct TWidgets {
        QWidget *Page;
        QTreeWidget *ListSessions;
        QTreeWidget *ListSelNodes;
    };
    static TWidgets BuildWidgets(QWidget *owner);
    TPageSessions(TSiteDatabase &db, const TWidgets &widgets, QWidget *owner);
};

} // namespace tw
