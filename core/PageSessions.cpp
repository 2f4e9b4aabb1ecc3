/*
 * Builds the sessions page widget and its two lists in a static function, then passes them to
 * TSessionList through a private delegating constructor, since the base needs the lists before
 * this class's own members exist.
 */
#include "core/PageSessions.h"

#include <QTreeWidget>

namespace tw {

TPageSessions::TWidgets TPageSessions::BuildWidgets(QWidget *owner)
{
    TWidgets w{new QWidget(owner), nullptr, nullptr};
    w.Page->setObjectName(QStringLiteral("PageSession"));
    BuildSessionsPage(w.Page, w.ListSessions, w.ListSelNodes);
    return w;
}

TPageSessions::TPageSessions(TSiteDatabase &db, QWidget *owner) : TPageSessions(db, BuildWidgets(owner), owner) {}

TPageSessions::TPageSessions(TSiteDatabase &db, const TWidgets &widgets, QWidget *owner)
    : TSessionList(db, widgets.ListSessions, widgets.ListSelNodes, owner)
    , Page(widgets.Page)
{
    setObjectName(QStringLiteral("SessionsPage"));
}

} // namespace tw
