#pragma once
// How the items of the groups tree and the rows of the nodes list are bound to the
// records they show.
#include "model/SiteRecords.h"

#include <QTreeWidgetItem>

namespace tw {

// Images of the main window's toolbar list that the site views use.
constexpr int kImageGroup = 1;
constexpr int kImageNode = 2;

// Data roles of column 0.
constexpr int kRecordRole = Qt::UserRole;     // the bound record (pointer)
constexpr int kImageRole = Qt::UserRole + 1;  // kImageGroup or kImageNode

// A tree item and its group; a list row and its group or node.
void BindGroup(QTreeWidgetItem *item, TGroupDescr *group);
TGroupDescr *BoundGroup(const QTreeWidgetItem *item);
void BindRow(QTreeWidgetItem *row, TGroupDescr *group);
void BindRow(QTreeWidgetItem *row, TNodeDescr *node);
int RowImage(const QTreeWidgetItem *row);
bool IsGroupRow(const QTreeWidgetItem *row);
bool IsNodeRow(const QTreeWidgetItem *row);
TGroupDescr *RowGroup(const QTreeWidgetItem *row); // null for a node row
TNodeDescr *RowNode(const QTreeWidgetItem *row);   // null for a group row
// Forgets the record of a row or item whose record was freed.
void Unbind(QTreeWidgetItem *item);

// Every item of the tree in display order (pre-order, expanded or not).
QList<QTreeWidgetItem *> TreeItemsInDisplayOrder(const QTreeWidget *tree);
// The item and all its descendants, the item first, in display order.
QList<QTreeWidgetItem *> SubtreeItems(QTreeWidgetItem *item);
// Depth of a tree item: 0 for a top-level item.
int ItemLevel(const QTreeWidgetItem *item);

} // namespace tw
