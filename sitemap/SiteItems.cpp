/*
 * Binds tree items and list rows to group or node records by storing the record's address and an
 * image code in column 0's data roles. The image code tells a group row from a node row. The typed
 * getters check that code before casting, so RowGroup and RowNode answer null for the other kind.
 * The walkers list a tree's items in pre-order for the views' lookups by name.
 */
#include "sitemap/SiteItems.h"

#include <QTreeWidget>

namespace tw {

namespace {
void *RecordOf(const QTreeWidgetItem *item)
{
    // A null item, or an item whose role was never set, gives null.
    return item ? reinterpret_cast<void *>(item->data(0, kRecordRole).value<quintptr>()) : nullptr;
}
void SetRecord(QTreeWidgetItem *item, void *record, int image)
{
    item->setData(0, kRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(record)));
    item->setData(0, kImageRole, image);
}
} // namespace

void BindGroup(QTreeWidgetItem *item, TGroupDescr *group)
{
    SetRecord(item, group, kImageGroup);
    item->setText(0, group->Name);
}

// Casts without checking the image code, unlike RowGroup.
TGroupDescr *BoundGroup(const QTreeWidgetItem *item) { return static_cast<TGroupDescr *>(RecordOf(item)); }

void BindRow(QTreeWidgetItem *row, TGroupDescr *group)
{
    SetRecord(row, group, kImageGroup);
    row->setText(0, group->Name);
    row->setText(1, group->Description);
}

void BindRow(QTreeWidgetItem *row, TNodeDescr *node)
{
    SetRecord(row, node, kImageNode);
    row->setText(0, node->Name);
    row->setText(1, node->Description);
}

int RowImage(const QTreeWidgetItem *row) { return row ? row->data(0, kImageRole).toInt() : 0; }
bool IsGroupRow(const QTreeWidgetItem *row) { return RowImage(row) == kImageGroup; }
bool IsNodeRow(const QTreeWidgetItem *row) { return RowImage(row) == kImageNode; }

TGroupDescr *RowGroup(const QTreeWidgetItem *row)
{
    return IsGroupRow(row) ? static_cast<TGroupDescr *>(RecordOf(row)) : nullptr;
}

TNodeDescr *RowNode(const QTreeWidgetItem *row)
{
    return IsNodeRow(row) ? static_cast<TNodeDescr *>(RecordOf(row)) : nullptr;
}

// Only the record is cleared and the image code stays, so IsGroupRow still holds while RowGroup
// answers null.
void Unbind(QTreeWidgetItem *item) { item->setData(0, kRecordRole, QVariant::fromValue(quintptr(0))); }

QList<QTreeWidgetItem *> TreeItemsInDisplayOrder(const QTreeWidget *tree)
{
    QList<QTreeWidgetItem *> out;
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        out += SubtreeItems(tree->topLevelItem(i));
    return out;
}

QList<QTreeWidgetItem *> SubtreeItems(QTreeWidgetItem *item)
{
    // Recursive pre-order: the item, then each child's subtree in child order.
    QList<QTreeWidgetItem *> out{item};
    for (int i = 0; i < item->childCount(); ++i)
        out += SubtreeItems(item->child(i));
    return out;
}

int ItemLevel(const QTreeWidgetItem *item)
{
    int level = 0;
    for (const QTreeWidgetItem *p = item->parent(); p; p = p->parent())
        ++level;
    return level;
}

} // namespace tw
