#pragma once
// The sites page of the main window ("PageSite"): the groups tree in the "Sites
// List" panel, the nodes list of the group chosen and the details of the node
// chosen under it, with the page's pop-up menus and handlers (those of
// TSiteViews). The window creates it, puts Page in its notebook and fills the
// hooks and the node dialogs' environment of TSiteViews.
#include "sitemap/SiteViews.h"

class QFrame;
class QLabel;
class QSplitter;
class QWidget;

namespace tw {

class TPageSites : public TSiteViews {
    Q_OBJECT
public:
    // The page and its views are made on a new widget (Page), a child of owner
    // until the window places it.
    TPageSites(TSiteDatabase &db, QWidget *owner);

    QWidget *const Page;
    QSplitter *const SplitterSites;
    // The "Sites List" panel with the groups tree (View > Sites List shows and
    // hides it).
    QFrame *const DCPanelSitesList;
    QLabel *const HPSitesList;

    // View > Sites List: the panel shown or hidden.
    void ItemViewSiteListClick();

private:
    struct TWidgets {
        QWidget *Page;
        QSplitter *SplitterSites;
        QFrame *DCPanelSitesList;
        QLabel *HPSitesList;
        QTreeWidget *TreeGroups;
        QTreeWidget *ListNodes;
        QWidget *PanelNode;
    };
    static TWidgets BuildWidgets(QWidget *owner);
    TPageSites(TSiteDatabase &db, const TWidgets &widgets, QWidget *owner);
};

} // namespace tw
