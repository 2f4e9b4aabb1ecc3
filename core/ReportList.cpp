/*
 * Creates the report lists: a flat, named tree widget with the given column headers, whole-row
 * selection and no in-place editing.
 */
#include "core/ReportList.h"

#include <QTreeWidget>

namespace tw {

QTreeWidget *NewReportList(QWidget *parent, const char *name, const QStringList &columns, bool multi)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Extended selection allows Ctrl and Shift selections; otherwise only one row is selected at a
    // time.
    list->setSelectionMode(multi ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    return list;
}

} // namespace tw
