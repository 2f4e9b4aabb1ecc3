/*
 * Builds the sites page in a static function: a horizontal splitter holding the Sites List panel
 * with the groups tree, and a vertical splitter with the nodes list over the node panel. A private
 * delegating constructor then passes those widgets to TSiteViews, which is constructed before this
 * class's own members, and keeps pointers to the panel parts it needs.
 */
#include "core/PageSites.h"

#include "core/ReportList.h"
#include "sitemap/NodeDetails.h"

#include <QFrame>
#include <QLabel>
#include <QSplitter>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

TPageSites::TWidgets TPageSites::BuildWidgets(QWidget *owner)
{
    TWidgets w{};
    w.Page = new QWidget(owner);
    w.Page->setObjectName(QStringLiteral("PageSite"));
    auto *layout = new QVBoxLayout(w.Page);
    layout->setContentsMargins(0, 0, 0, 0);
    w.SplitterSites = new QSplitter(Qt::Horizontal, w.Page);
    w.SplitterSites->setObjectName(QStringLiteral("SplitterSites"));

    w.DCPanelSitesList = new QFrame(w.SplitterSites);
    w.DCPanelSitesList->setObjectName(QStringLiteral("DCPanelSitesList"));
    auto *sitesLayout = new QVBoxLayout(w.DCPanelSitesList);
    sitesLayout->setContentsMargins(0, 0, 0, 0);
    w.HPSitesList = new QLabel(QStringLiteral("Sites List"), w.DCPanelSitesList);
    w.HPSitesList->setObjectName(QStringLiteral("HPSitesList"));
    w.TreeGroups = CreateTreeGroups(w.DCPanelSitesList);
    w.TreeGroups->setHeaderHidden(true);
    // This indentation feeds the minimum width computed below.
    w.TreeGroups->setIndentation(19);
    // However narrow the window, the Sites List shows a group's name beside its
    // icon, one level below the root: the room comes from the nodes' side.
    const int icon = w.TreeGroups->style()->pixelMetric(QStyle::PM_SmallIconSize);
    // Worked example: indentation 19, a 16 px icon, "Sites List" 60 px wide, and a 1 px frame give
    // 38 + 16 + 60 + 2 + 8 = 124 px.
    w.TreeGroups->setMinimumWidth(2 * w.TreeGroups->indentation() + icon
                                  + w.TreeGroups->fontMetrics().horizontalAdvance(QStringLiteral("Sites List"))
                                  + 2 * w.TreeGroups->frameWidth() + 8);
    sitesLayout->addWidget(w.HPSitesList);
    sitesLayout->addWidget(w.TreeGroups, 1);

    // The nodes list, and under it the details of the node chosen.
    auto *right = new QSplitter(Qt::Vertical, w.SplitterSites);
    right->setObjectName(QStringLiteral("SplitterNodes"));
    w.ListNodes = NewReportList(right, "ListNodes", {QStringLiteral("Name"), QStringLiteral("Description")}, false);
    w.ListNodes->setColumnWidth(0, 100);
    right->addWidget(w.ListNodes);
    w.PanelNode = CreatePanelNode(right);
    right->addWidget(w.PanelNode);
    // The nodes list takes the spare height, and the details panel keeps its size.
    right->setStretchFactor(0, 1);

    w.SplitterSites->addWidget(w.DCPanelSitesList);
    w.SplitterSites->addWidget(right);
    // The Sites List takes its share of the room, so that its group names show.
    w.SplitterSites->setStretchFactor(0, 1);
    w.SplitterSites->setStretchFactor(1, 2);
    layout->addWidget(w.SplitterSites);
    return w;
}

TPageSites::TPageSites(TSiteDatabase &db, QWidget *owner) : TPageSites(db, BuildWidgets(owner), owner) {}

TPageSites::TPageSites(TSiteDatabase &db, const TWidgets &widgets, QWidget *owner)
    : TSiteViews(widgets.TreeGroups, widgets.ListNodes, widgets.PanelNode, db, owner)
    , Page(widgets.Page)
    , SplitterSites(widgets.SplitterSites)
    , DCPanelSitesList(widgets.DCPanelSitesList)
    , HPSitesList(widgets.HPSitesList)
{
    setObjectName(QStringLiteral("SiteViews"));
}

// Toggles only the panel; the splitter gives the room to the nodes side.
void TPageSites::ItemViewSiteListClick() { DCPanelSitesList->setVisible(!DCPanelSitesList->isVisible()); }

} // namespace tw
