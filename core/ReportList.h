#pragma once
// The report lists of the main window's pages: one row per record, whole rows
// selected, no editing in place.
#include <QStringList>

class QTreeWidget;
class QWidget;

namespace tw {

// A list named `name` with the given column captions; multi: more than one row
// may be selected.
QTreeWidget *NewReportList(QWidget *parent, const char *name, const QStringList &columns, bool multi);

} // namespace tw
