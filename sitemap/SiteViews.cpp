/*
 * Runs the groups tree and the nodes list over TSiteDatabase. The tree mirrors the group records
 * through ParentName, and the list shows the child groups and nodes of the tree's current item,
 * each item bound to its record through SiteItems. Menus, keys, in-place renames and drops go
 * through dialogs and name and seed checks, then ask MayChange, then change the records, and
 * finally Save writes the sites file and any other file flagged as changed. Message boxes may run
 * the event loop, so items and records are looked up again by name after each box. Once a watched
 * widget is destroyed, dead_ stops the filter and the queued renames.
 */
#include "sitemap/SiteViews.h"

#include "model/StringIds.h"
#include "platform/Dialogs.h"
#include "sitemap/FindDialog.h"
#include "sitemap/GroupDialog.h"
#include "sitemap/InPlaceRename.h"
#include "sitemap/NodeDetails.h"
#include "sitemap/SiteChecks.h"
#include "sitemap/SiteItems.h"
#include "sitemap/StringIds.h"

#include <QApplication>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QSignalBlocker>
#include <QStyle>
#include <QTreeWidget>
#include <algorithm>

namespace tw {

namespace {
// Key codes of the views' keys.
constexpr int kKeyEnter = 13;
constexpr int kKeyInsert = 45;
constexpr int kKeyDelete = 46;

// Also true when ancestor is item itself, so a drop onto the dragged group is caught by the same
// test.
bool IsAncestor(const QTreeWidgetItem *ancestor, const QTreeWidgetItem *item)
{
    for (const QTreeWidgetItem *p = item; p; p = p->parent())
        if (p == ancestor)
            return true;
    return false;
}

// Detaches the item from its parent or from the top level without deleting it; the caller then
// owns it until it is inserted again.
QTreeWidgetItem *TakeItem(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (QTreeWidgetItem *parent = item->parent())
        return parent->takeChild(parent->indexOfChild(item));
    return tree->takeTopLevelItem(tree->indexOfTopLevelItem(item));
}

// A moved group and all its descendants show expanded, as after BuildGroupTree's expandAll.
void ExpandSubtree(QTreeWidgetItem *item)
{
    for (QTreeWidgetItem *i : SubtreeItems(item))
        i->setExpanded(true);
}
} // namespace

// --- Construction --------------------------------------------------------------------

TSiteViews::TSiteViews(QTreeWidget *treeGroups, QTreeWidget *listNodes, QWidget *panelNode, TSiteDatabase &db,
                       QObject *parent)
    : QObject(parent), tree_(treeGroups), list_(listNodes), db_(db)
{
    // The details panel exists only when a panel widget is given; ShowNodeDetails checks for it.
    if (panelNode)
        details_ = std::make_unique<TNodeDetails>(panelNode);
    ConfigureTree();
    ConfigureList();
    BuildMenus();
    // The window may destroy the widgets before the views: from then on the views
    // answer nothing.
    for (QObject *w : {static_cast<QObject *>(tree_), static_cast<QObject *>(list_), static_cast<QObject *>(panelNode)})
        if (w)
            connect(w, &QObject::destroyed, this, [this] { WidgetGone(); });
}

// Only the connections kept in connections_ are cut; the menu actions' connections made in
// BuildMenus stay.
void TSiteViews::WidgetGone()
{
    dead_ = true;
    for (const QMetaObject::Connection &c : std::as_const(connections_))
        disconnect(c);
    connections_.clear();
}

TSiteViews::~TSiteViews() = default;

QTreeWidget *TSiteViews::CreateTreeGroups(QWidget *parent)
{
    auto *tree = new QTreeWidget(parent);
    tree->setObjectName(QStringLiteral("TreeGroups"));
    return tree;
}

QTreeWidget *TSiteViews::CreateListNodes(QWidget *parent)
{
    auto *list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("ListNodes"));
    return list;
}

void TSiteViews::ConfigureTree()
{
    tree_->setColumnCount(1);
    tree_->setHeaderHidden(true);
    tree_->setIndentation(19);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    new TSlowClickRename(tree_);
    tree_->setDragEnabled(true);
    tree_->setAcceptDrops(true);
    tree_->viewport()->setAcceptDrops(true);
    tree_->setDragDropMode(QAbstractItemView::DragDrop);
    // A drop is carried out here and reported as a copy, so that the source view
    // never removes the dragged item by itself.
    tree_->setDefaultDropAction(Qt::CopyAction);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    // Keys arrive at the tree itself, but drag events arrive at its viewport, so both are
    // filtered.
    tree_->installEventFilter(this);
    tree_->viewport()->installEventFilter(this);
    InstallRenameDelegate(tree_, &TSiteViews::TreeGroupsEdited);
    // The list follows the tree's current item.
    connections_ << connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { TreeGroupsChange(); });
    // The menu's items are enabled for the current selection before it opens.
    connections_ << connect(tree_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenuGroupPopup();
        popupGroup_->popup(tree_->viewport()->mapToGlobal(pos));
    });
}

void TSiteViews::InstallRenameDelegate(QTreeWidget *view, bool (TSiteViews::*edited)(QTreeWidgetItem *, const QString &))
{
    // The views and their widgets may go in either order: the delegate holds the
    // views weakly.
    const QPointer<TSiteViews> self(this);
    // A node row keeps to the node dialog's name limit; group names have none.
    const auto limit = [view](const QModelIndex &index) {
        // The limit is 0 for group rows and for tree items, which is how the lambda marks them as
        // unlimited.
        const QTreeWidgetItem *item = static_cast<QTreeWidget *>(view)->itemFromIndex(index);
        return item && IsNodeRow(item) ? kNodeNameLength : 0;
    };
    view->setItemDelegate(new TRenameDelegate(view, [self, view, edited](const QPersistentModelIndex &index, const QString &text) {
        // A commit that arrives after the views are gone or dead is dropped.
        if (!self || self->dead_)
            return;
        TSiteViews *views = self;
        // After the editor has closed: a message box may follow.
        QMetaObject::invokeMethod(
            views,
            [views, view, edited, index, text] {
                // The call is queued on the views themselves, and dead_ is checked again because a
                // widget may have been destroyed between the commit and this call.
                if (views->dead_)
                    return;
                // The persistent index still finds a row that has moved. An index that became
                // invalid drops the edit.
                if (QTreeWidgetItem *item = index.isValid() ? view->itemFromIndex(index) : nullptr)
                    (views->*edited)(item, text);
            },
            Qt::QueuedConnection);
    }, limit));
}

void TSiteViews::ConfigureList()
{
    list_->setColumnCount(2);
    list_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    // A name of 16 characters (the longest a name may be) shows whole, with its image.
    const int icon = list_->iconSize().isValid() ? list_->iconSize().width()
                                                 : list_->style()->pixelMetric(QStyle::PM_SmallIconSize);
    // For example, with 'M' 9 px wide and 16 px icons: 144 + 16 + 16 = 176 px; the column is never
    // narrower than 100 px.
    list_->header()->resizeSection(
        0, qMax(100, list_->fontMetrics().horizontalAdvance(QString(16, QLatin1Char('M'))) + icon + 16));
    list_->header()->setStretchLastSection(true);
    // The list sorts itself on a click of "Name" (ListNodesColumnClick). Turning the
    // view's own sorting off also makes the header unclickable, so it comes first.
    list_->setSortingEnabled(false);
    list_->header()->setSectionsClickable(true);
    list_->setRootIsDecorated(false);
    list_->setItemsExpandable(false);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    new TSlowClickRename(list_);
    list_->setDragEnabled(true);
    // The list is only a drag source; its rows are dropped on the tree.
    list_->setDragDropMode(QAbstractItemView::DragOnly);
    list_->setDefaultDropAction(Qt::CopyAction);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    InstallRenameDelegate(list_, &TSiteViews::ListNodesEdited);
    connections_ << connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { ListNodesChange(); });
    // Queued: the handler may refill the list that sent the signal.
    connections_ << connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { ListNodesDblClick(); }, Qt::QueuedConnection);
    // Header clicks sort by hand; see ListNodesColumnClick.
    connections_ << connect(list_->header(), &QHeaderView::sectionClicked, this, [this](int column) { ListNodesColumnClick(column); });
    connections_ << connect(list_, &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        PopupMenuNodePopup();
        popupNode_->popup(list_->viewport()->mapToGlobal(pos));
    });
}

void TSiteViews::BuildMenus()
{
    // Each action gets an object name and calls its member handler on this object.
    auto add = [this](QMenu *menu, const char *name, const QString &text, void (TSiteViews::*handler)()) {
        QAction *a = menu->addAction(text);
        a->setObjectName(QLatin1String(name));
        connect(a, &QAction::triggered, this, [this, handler] { (this->*handler)(); });
        return a;
    };
    popupGroup_ = new QMenu(tree_);
    popupGroup_->setObjectName(QStringLiteral("PopupMenuGroup"));
    ItemNewGroup = add(popupGroup_, "ItemNewGroup", QStringLiteral("New &Group..."), &TSiteViews::ItemFileNewGroupClick);
    ItemNewNode = add(popupGroup_, "ItemNewNode", QStringLiteral("New &Node..."), &TSiteViews::ItemFileNewNodeClick);
    ItemRenameGroup = add(popupGroup_, "ItemRenameGroup", QStringLiteral("&Rename"), &TSiteViews::ItemRenameGroupClick);
    ItemDeleteGroup = add(popupGroup_, "ItemDeleteGroup", QStringLiteral("&Delete"), &TSiteViews::ItemDeleteGroupClick);
    popupGroup_->addSeparator();
    ItemFindGroup = add(popupGroup_, "ItemFindGroup", QStringLiteral("&Find Site..."), &TSiteViews::ItemFindGroupClick);
    popupGroup_->addSeparator();
    ItemEditGroup = add(popupGroup_, "ItemEditGroup", QStringLiteral("&Properties..."), &TSiteViews::ItemEditGroupClick);

    popupNode_ = new QMenu(list_);
    popupNode_->setObjectName(QStringLiteral("PopupMenuNode"));
    ItemConnect = add(popupNode_, "ItemConnect", QStringLiteral("&Connect"), &TSiteViews::ItemConnectClick);
    ItemRenameNode = add(popupNode_, "ItemRenameNode", QStringLiteral("&Rename"), &TSiteViews::ItemRenameNodeClick);
    ItemDeleteNode = add(popupNode_, "ItemDeleteNode", QStringLiteral("&Delete"), &TSiteViews::ItemDeleteNodeClick);
    popupNode_->addSeparator();
    ItemEditNode = add(popupNode_, "ItemEditNode", QStringLiteral("&Properties..."), &TSiteViews::ItemEditNodeClick);
    popupNode_->setDefaultAction(ItemEditNode);
}

bool TSiteViews::eventFilter(QObject *watched, QEvent *event)
{
    if (dead_)
        return false;
    // Only drags from the tree or the list are accepted, and always as a copy. Returning true
    // keeps the tree's own drag handling from running.
    if (watched == tree_->viewport()) {
        switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto *e = static_cast<QDropEvent *>(event);
            if (TreeGroupsDragOver(e->source())) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto *e = static_cast<QDropEvent *>(event);
            if (TreeGroupsDragOver(e->source())) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
                // The drop position is in viewport coordinates, which is what HitTest expects.
                TreeGroupsDragDrop(e->source(), e->position().toPoint());
            } else {
                e->ignore();
            }
            return true;
        }
        default:
            break;
        }
    } else if ((watched == tree_ || watched == list_) && event->type() == QEvent::KeyPress) {
        auto *view = static_cast<QWidget *>(watched);
        const QWidget *focus = QApplication::focusWidget();
        if (focus && focus != view && view->isAncestorOf(focus))
            return false; // keys of an open in-place editor
        // Qt keys are mapped to the views' key codes; any other key goes on to the view.
        int key = 0;
        switch (static_cast<QKeyEvent *>(event)->key()) {
        case Qt::Key_Delete: key = kKeyDelete; break;
        case Qt::Key_Insert: key = kKeyInsert; break;
        case Qt::Key_Return:
        case Qt::Key_Enter: key = kKeyEnter; break;
        default: return false;
        }
        if (watched == tree_) {
            // Enter in the tree is left to the view.
            if (key == kKeyEnter)
                return false;
            TreeGroupsKeyDown(key);
        } else {
            ListNodesKeyDown(key);
        }
        // A mapped key is consumed so the view does not also act on it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

// --- Helpers -------------------------------------------------------------------------

void TSiteViews::Call(const std::function<void()> &hook) const
{
    if (hook)
        hook();
}

// Menu items that change the site map are enabled only in instance 1.
int TSiteViews::InstanceNumber() const { return db_.InstanceNumber(); }

void TSiteViews::SetIcon(QTreeWidgetItem *item, int image) const
{
    // Without the Image hook no icons are set, which also narrows the label that HitTest measures.
    if (Hooks.Image)
        item->setIcon(0, Hooks.Image(image));
}

QTreeWidgetItem *TSiteViews::NewTreeItem(TGroupDescr *group) const
{
    auto *item = new QTreeWidgetItem;
    BindGroup(item, group);
    // Tree items may be renamed, dragged and dropped onto.
    item->setFlags(item->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled);
    SetIcon(item, kImageGroup);
    return item;
}

QTreeWidgetItem *TSiteViews::AddListRow(TGroupDescr *group)
{
    auto *row = new QTreeWidgetItem(list_);
    BindRow(row, group);
    // List rows may be renamed and dragged but are never drop targets.
    row->setFlags((row->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
    SetIcon(row, kImageGroup);
    return row;
}

QTreeWidgetItem *TSiteViews::AddListRow(TNodeDescr *node)
{
    auto *row = new QTreeWidgetItem(list_);
    BindRow(row, node);
    row->setFlags((row->flags() | Qt::ItemIsEditable | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled);
    SetIcon(row, kImageNode);
    return row;
}

void TSiteViews::AnnounceOtherInstances() const
{
    // With no hook, one copy is assumed. For example, 3 running copies give a note naming 2
    // others.
    const int running = Hooks.CountRunningInstances ? Hooks.CountRunningInstances() : 1;
    if (running > 1)
        ShowInfo(Format(IDS_SITE_OTHER_INSTANCES, {running - 1}));
}

// Each pair of seed and path belongs to one node at most: the seed is compared exactly and the
// path through SameArchivesPath. except skips the node being edited.
bool TSiteViews::SeedPathInUse(const QString &seed, const QString &path, const TNodeDescr *except) const
{
    for (const auto &node : db_.Nodes())
        if (node.get() != except && node->ArchivesSeed == seed && SameArchivesPath(node->ArchivesPath, path))
            return true;
    return false;
}

void TSiteViews::RemoveRowsOf(const void *record)
{
    // Walks backwards, so deleting a row does not shift the rows still to be visited.
    for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *row = list_->topLevelItem(i);
        if (static_cast<const void *>(RowGroup(row)) == record || static_cast<const void *>(RowNode(row)) == record)
            delete row;
    }
}

// A null record refreshes every bound row.
void TSiteViews::RefreshRowsOf(const void *record)
{
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list_->topLevelItem(i);
        if (TGroupDescr *g = RowGroup(row); g && (!record || g == record))
            BindRow(row, g);
        else if (TNodeDescr *n = RowNode(row); n && (!record || n == record))
            BindRow(row, n);
    }
}

void TSiteViews::DropStaleRows()
{
    // Rows must never point at a freed record.
    QSet<const void *> live;
    for (const auto &g : db_.Groups())
        live.insert(g.get());
    for (const auto &n : db_.Nodes())
        live.insert(n.get());
    for (int i = list_->topLevelItemCount() - 1; i >= 0; --i) {
        QTreeWidgetItem *row = list_->topLevelItem(i);
        // A row whose record was cleared by Unbind has a null record, which is never in the set,
        // so it is deleted too.
        const void *record = IsGroupRow(row) ? static_cast<const void *>(RowGroup(row))
                                             : static_cast<const void *>(RowNode(row));
        if (!live.contains(record))
            delete row;
    }
}

void TSiteViews::Save()
{
    // Every confirmed change is on disk when its command ends: a program that is
    // killed later loses none of them.
    db_.SaveSitesFile();
    // Each flag is cleared before its file is written.
    if (sessionsChanged_) {
        sessionsChanged_ = false;
        db_.SaveSessionsFile();
    }
    if (recoveriesChanged_) {
        recoveriesChanged_ = false;
        db_.SaveRecoveryFile();
    }
    if (kzbRecoveriesChanged_) {
        kzbRecoveriesChanged_ = false;
        db_.SaveKzbRecoveryFile();
    }
}

TNodeDialogEnv TSiteViews::NodeDialogEnv() const
{
    // Starts from NodeEnv and adds the database's default PPP address and, when the hook is set,
    // the modem setting.
    TNodeDialogEnv env = NodeEnv;
    env.DefaultPppAddress = db_.DefaultPppAddress();
    if (Hooks.ModemAuto)
        env.ModemAuto = Hooks.ModemAuto();
    return env;
}

QTreeWidgetItem *TSiteViews::SelectedGroupItem() const
{
    // The current item is the group the list shows.
    return tree_->currentItem();
}

QTreeWidgetItem *TSiteViews::SelectedRow() const
{
    // The list allows single selection, so the first selected row is the only one.
    const QList<QTreeWidgetItem *> rows = list_->selectedItems();
    return rows.isEmpty() ? nullptr : rows.first();
}

TNodeDescr *TSiteViews::SelectedNode() const { return RowNode(SelectedRow()); }

// --- Tree and list -------------------------------------------------------------------

void TSiteViews::BuildGroupTree()
{
    // Signals are blocked, so clearing and refilling the tree does not refill the list halfway
    // through.
    const QSignalBlocker block(tree_);
    tree_->clear();
    const auto &groups = db_.Groups();
    QSet<const TGroupDescr *> placed;
    QList<QTreeWidgetItem *> order; // the tree's items in display order
    // Groups with no parent name are the top-level items, in table order.
    for (const auto &g : groups)
        if (g->ParentName.isEmpty()) {
            QTreeWidgetItem *item = NewTreeItem(g.get());
            tree_->addTopLevelItem(item);
            order.append(item);
            placed.insert(g.get());
        }
    // Each item, in display order, takes the groups that name it as parent; the
    // children come right after their parent in display order and are reached by
    // the same walk, so every depth is built.
    for (int i = 0; i < order.size() && placed.size() < groups.Count(); ++i) {
        QTreeWidgetItem *node = order[i];
        int inserted = 0;
        for (const auto &g : groups)
            if (!placed.contains(g.get()) && g->ParentName == node->text(0)) {
                QTreeWidgetItem *child = NewTreeItem(g.get());
                node->addChild(child);
                order.insert(i + 1 + inserted++, child);
                placed.insert(g.get());
            }
    }
    tree_->expandAll();
}

QTreeWidgetItem *TSiteViews::FindGroupTreeNode(const QString &name) const
{
    // The first bound item in pre-order wins. Unbound items are skipped.
    for (QTreeWidgetItem *item : TreeItemsInDisplayOrder(tree_))
        if (const TGroupDescr *g = BoundGroup(item); g && g->Name == name)
            return item;
    return nullptr;
}

void TSiteViews::TreeGroupsChange()
{
    if (QTreeWidgetItem *item = tree_->currentItem())
        FillNodeList(item->text(0));
    else
        list_->clear();
}

void TSiteViews::FillNodeList(const QString &groupName)
{
    // Child groups come first, then the group's nodes, each in table order.
    list_->clear();
    for (const auto &g : db_.Groups())
        if (g->ParentName == groupName)
            AddListRow(g.get());
    for (const auto &n : db_.Nodes())
        if (n->GroupName == groupName)
            AddListRow(n.get());
}

void TSiteViews::UpdateNodeItem()
{
    // Rebinding copies the record's current name and description into the row.
    QTreeWidgetItem *row = SelectedRow();
    if (TGroupDescr *g = RowGroup(row))
        BindRow(row, g);
    else if (TNodeDescr *n = RowNode(row))
        BindRow(row, n);
    // The details panel and the status bar show the record as it now stands.
    ShowNodeDetails();
    Call(Hooks.UpdateStatusBar);
}

void TSiteViews::ListNodesChange()
{
    ShowNodeDetails();
    Call(Hooks.UpdateStatusBar);
    Call(Hooks.UpdateControls);
}

void TSiteViews::ShowNodeDetails()
{
    if (details_)
        details_->Show(SelectedNode());
}

// --- Groups --------------------------------------------------------------------------

bool TSiteViews::NewGroup()
{
    // A full table refuses the new group before any dialog opens.
    if (db_.Groups().IsFull()) {
        ShowError(LoadStr(IDS_STRUCTURE_FULL));
        return false;
    }
    auto group = std::make_unique<TGroupDescr>();
    // The dialog reopens on the same record, so the operator's entries stay, until the name is
    // free. A cancel discards the record.
    for (;;) {
        TNewGroupDlg dlg(tree_->window());
        dlg.Setup(group.get(), true, InstanceNumber());
        if (ExecModal(&dlg) != QDialog::Accepted)
            return false;
        int index = 0;
        if (!db_.FindGroup(group->Name, index))
            break;
        ShowError(LoadStr(IDS_SITE_CANNOT_ADD_NAME));
    }
    AnnounceOtherInstances();
    // With no group selected (a site map without groups) the group is top-level.
    QTreeWidgetItem *parentItem = SelectedGroupItem();
    // The new group goes under the tree's current item.
    group->ParentName = parentItem ? parentItem->text(0) : QString();
    TGroupDescr *record = group.get();
    // On a refused add the tree is left unchanged.
    if (!db_.AddGroup(std::move(group)))
        return false;
    QTreeWidgetItem *item = NewTreeItem(record);
    if (parentItem) {
        parentItem->addChild(item);
        parentItem->setExpanded(true);
    } else {
        tree_->addTopLevelItem(item);
    }
    // Making the new group current refills the list, through currentItemChanged, with its empty
    // contents.
    tree_->setCurrentItem(item);
    return true;
}

bool TSiteViews::MayChange() const
{
    // With no hook set, any change is allowed.
    return !Hooks.ConfirmStopRunningSession || Hooks.ConfirmStopRunningSession();
}

bool TSiteViews::EditGroup(QString &name)
{
    int index = 0;
    if (!db_.FindGroup(name, index))
        return false;
    TGroupDescr *stored = db_.Groups()[index];
    // The dialog edits a copy. The stored record changes only after acceptance and the name
    // checks. name is updated for the caller when the group is renamed.
    TGroupDescr copy = *stored;
    for (;;) {
        TNewGroupDlg dlg(tree_->window());
        dlg.Setup(&copy, false, InstanceNumber());
        if (ExecModal(&dlg) != QDialog::Accepted || !MayChange())
            return false;
        // The box may have run the event loop: the group is looked up again.
        if (!db_.FindGroup(name, index))
            return false;
        stored = db_.Groups()[index];
        if (copy.Name != stored->Name) {
            // A name that is already in use reopens the dialog on the copy.
            if (db_.IsNameInUse(copy.Name))
                continue;
            RenameGroup(stored->Name, copy.Name);
            name = copy.Name;
            // The rename holds from here on: it is saved at once, and a failed
            // save's box may run the event loop, so the group is looked up again.
            Save();
            if (!db_.FindGroup(name, index))
                return false;
            stored = db_.Groups()[index];
        }
        break;
    }
    AnnounceOtherInstances();
    // Besides the name, only the parent name and description are taken from the copy. Of the
    // views, only the list rows are refreshed here.
    stored->ParentName = copy.ParentName;
    stored->Description = copy.Description;
    RefreshRowsOf(stored);
    return true;
}

// For example, renaming "North" to "N1" renames the group, sets ParentName of its child groups and
// GroupName of its nodes to "N1", then retitles the tree items and list rows.
void TSiteViews::RenameGroup(const QString &oldNameRef, const QString &newNameRef)
{
    // Copies: the caller may pass the very field that is renamed here.
    const QString oldName = oldNameRef;
    const QString newName = newNameRef;
    for (const auto &g : db_.Groups()) {
        if (g->Name == oldName)
            g->Name = newName;
        if (g->ParentName == oldName)
            g->ParentName = newName;
    }
    for (const auto &n : db_.Nodes())
        if (n->GroupName == oldName)
            n->GroupName = newName;
    for (QTreeWidgetItem *item : TreeItemsInDisplayOrder(tree_))
        if (const TGroupDescr *g = BoundGroup(item); g && item->text(0) != g->Name)
            item->setText(0, g->Name);
    RefreshRowsOf(nullptr);
}

bool TSiteViews::DeleteGroup(const QString &nameRef)
{
    // The name is copied because nameRef may belong to the record deleted below.
    const QString name = nameRef;
    int index = 0;
    if (!db_.FindGroup(name, index))
        return false;
    TGroupDescr *group = db_.Groups()[index];
    // Items are unbound before the record is freed, so no item points at freed memory.
    for (QTreeWidgetItem *item : TreeItemsInDisplayOrder(tree_))
        if (BoundGroup(item) == group)
            Unbind(item);
    RemoveRowsOf(group);
    db_.Groups().Delete(index);
    auto &nodes = db_.Nodes();
    // Only the group's own nodes go here; its child groups are deleted by DeleteTreeNode, one name
    // at a time.
    for (int i = 0; i < nodes.Count();) {
        if (nodes[i]->GroupName == name) {
            RemoveRowsOf(nodes[i]);
            nodes.Delete(i);
        } else {
            ++i;
        }
    }
    DropStaleRows();
    return true;
}

void TSiteViews::DeleteTreeNode(QTreeWidgetItem *item)
{
    if (!item)
        return;
    // Every name in the subtree is collected first, because deleting a group unbinds items but
    // leaves their text.
    QStringList names;
    for (QTreeWidgetItem *i : SubtreeItems(item))
        names << i->text(0);
    for (const QString &name : names)
        DeleteGroup(name);
    // Deleting the item also deletes its child items.
    delete item; // the tree's selection moves on and the list follows it
    if (QTreeWidgetItem *current = tree_->currentItem())
        current->setSelected(true);
    else
        list_->clear();
    Save();
}

bool TSiteViews::TreeGroupsEdited(QTreeWidgetItem *item, const QString &text)
{
    // An edit left unchanged is no rename (a change of letter case is one).
    if (!item || text.isEmpty() || text == item->text(0) || !CheckGroupName(text) || db_.IsNameInUse(text))
        return false;
    // The box may have run the event loop: the item is found again by its name.
    const QString old = item->text(0);
    // An unchanged or invalid name, or one in use, refuses the edit before MayChange asks
    // anything.
    if (!MayChange() || !(item = FindGroupTreeNode(old)))
        return false;
    RenameGroup(old, text);
    item->setText(0, text);
    Save();
    return true;
}

// --- Nodes ---------------------------------------------------------------------------

bool TSiteViews::NewNode()
{
    // A full node table refuses the new node before any dialog opens.
    if (db_.Nodes().IsFull()) {
        ShowError(LoadStr(IDS_STRUCTURE_FULL));
        return false;
    }
    QTreeWidgetItem *groupItem = SelectedGroupItem();
    if (!groupItem) {
        // A node belongs to a group: with none selected there is nowhere to add it.
        ShowError(LoadStr(IDS_SITE_NO_SELECTED_ITEM));
        return false;
    }
    const QString groupName = groupItem->text(0);
    // The new node starts from the database's defaults.
    auto node = std::make_unique<TNodeDescr>(db_.NewNodeDefaults());
    const TNodeDialogEnv env = NodeDialogEnv();
    for (;;) {
        TNewNodeDlg dlg(tree_->window(), env);
        // An unset RAS or TAPI hook counts as not available.
        dlg.Setup(node.get(), true, InstanceNumber(), Hooks.RasAvailable && Hooks.RasAvailable(),
                  Hooks.TapiAvailable && Hooks.TapiAvailable());
        if (ExecModal(&dlg) != QDialog::Accepted)
            return false;
        // All three checks run on each round, so every problem is shown before the dialog reopens.
        // A node may not take its group's name.
        bool ok = true;
        int index = 0;
        if (db_.FindNode(node->Name, index)) {
            ShowError(LoadStr(IDS_SITE_CANNOT_ADD_NAME));
            ok = false;
        }
        if (SeedPathInUse(node->ArchivesSeed, node->ArchivesPath, nullptr)) {
            ShowError(LoadStr(IDS_SITE_SEED_PATH_EXIST));
            ok = false;
        }
        if (node->Name == groupName) {
            ShowError(LoadStr(IDS_SITE_CANNOT_ADD_NAME));
            ok = false;
        }
        if (ok)
            break;
    }
    AnnounceOtherInstances();
    node->GroupName = groupName;
    // The list is not updated here; ItemFileNewNodeClick refills it.
    return db_.AddNode(std::move(node));
}

bool TSiteViews::EditNode(QString &name)
{
    int index = 0;
    if (!db_.FindNode(name, index))
        return false;
    TNodeDescr *stored = db_.Nodes()[index];
    // As in EditGroup, a copy is edited, and name follows a rename back to the caller.
    TNodeDescr copy = *stored;
    const TNodeDialogEnv env = NodeDialogEnv();
    for (;;) {
        TNewNodeDlg dlg(tree_->window(), env);
        dlg.Setup(&copy, false, InstanceNumber(), Hooks.RasAvailable && Hooks.RasAvailable(),
                  Hooks.TapiAvailable && Hooks.TapiAvailable());
        if (ExecModal(&dlg) != QDialog::Accepted || !MayChange())
            return false;
        // The box may have run the event loop: the node is looked up again.
        if (!db_.FindNode(name, index))
            return false;
        stored = db_.Nodes()[index];
        if (copy.Name != stored->Name) {
            if (db_.IsNameInUse(copy.Name))
                continue;
            // The rename holds from here on, whatever follows: the row and the
            // status bar show the new name at once.
            RenameNode(stored->Name, copy.Name);
            name = copy.Name;
            Call(Hooks.UpdateStatusBar);
            // Saved at once (a cancel after this keeps it); a failed save's box may
            // run the event loop, so the node is looked up again.
            Save();
            if (!db_.FindNode(name, index))
                return false;
            stored = db_.Nodes()[index];
        }
        // The seed and path are checked only when either changed, against every other node.
        if (copy.ArchivesSeed != stored->ArchivesSeed || !SameArchivesPath(copy.ArchivesPath, stored->ArchivesPath)) {
            if (SeedPathInUse(copy.ArchivesSeed, copy.ArchivesPath, stored)) {
                ShowError(LoadStr(IDS_SITE_SEED_PATH_EXIST));
                // Reopens the dialog on the copy; a rename already made above stays.
                continue;
            }
        }
        break;
    }
    AnnounceOtherInstances();
    // The name was applied above by RenameNode; these fields are taken from the copy.
    stored->GroupName = copy.GroupName;
    stored->Description = copy.Description;
    stored->ArchivesSeed = copy.ArchivesSeed;
    stored->ArchivesPath = copy.ArchivesPath;
    stored->Com = copy.Com;
    stored->Ras = copy.Ras;
    return true;
}

void TSiteViews::RenameNode(const QString &oldNameRef, const QString &newNameRef)
{
    const QString oldName = oldNameRef;
    const QString newName = newNameRef;
    bool renamed = false;
    // Every node with the old name is renamed and its rows are refreshed.
    for (const auto &n : db_.Nodes())
        if (n->Name == oldName) {
            n->Name = newName;
            RefreshRowsOf(n.get());
            renamed = true;
        }
    // The sessions that visit the node visit it under its new name, and its kept
    // readings and hand-offs are filed under it (their files are saved with the
    // sites file).
    if (renamed && db_.RenameNodeInSessions(oldName, newName) > 0)
        sessionsChanged_ = true;
    if (renamed) {
        const TSiteDatabase::TRecoveryRenames lists = db_.RenameNodeInRecoveries(oldName, newName);
        // The flags accumulate until the next Save writes the files and clears them.
        recoveriesChanged_ = recoveriesChanged_ || lists.Communication;
        kzbRecoveriesChanged_ = kzbRecoveriesChanged_ || lists.Loader;
        if ((lists.Communication || lists.Loader) && Hooks.RecoveryListsChanged)
            Hooks.RecoveryListsChanged();
    }
}

bool TSiteViews::DeleteNode(const QString &name)
{
    int index = 0;
    if (!db_.FindNode(name, index))
        return false;
    // Rows are removed before the record is freed.
    RemoveRowsOf(db_.Nodes()[index]);
    db_.Nodes().Delete(index);
    return true;
}

bool TSiteViews::ListNodesEdited(QTreeWidgetItem *row, const QString &text)
{
    // An edit left unchanged is no rename; a node name keeps to the node dialog's
    // limit (a stored longer one may stay as long).
    if (!row || text.isEmpty() || text == row->text(0)
        || (IsNodeRow(row) && text.size() > qMax(kNodeNameLength, int(row->text(0).size()))))
        return false;
    // Group rows take the group-name check, and node rows take the plain field check.
    const bool valid = IsGroupRow(row) ? CheckGroupName(text) : CheckFieldText(text, IDS_SITE_FIELD_NAME);
    if (!valid || db_.IsNameInUse(text))
        return false;
    const QString old = row->text(0);
    const bool groupRow = IsGroupRow(row);
    if (!MayChange())
        return false;
    // The box may have run the event loop: the row is found again by its caption.
    row = nullptr;
    // The row must match in kind as well as in caption.
    for (int i = 0; i < list_->topLevelItemCount() && !row; ++i)
        if (list_->topLevelItem(i)->text(0) == old && IsGroupRow(list_->topLevelItem(i)) == groupRow)
            row = list_->topLevelItem(i);
    if (!row)
        return false;
    if (IsGroupRow(row))
        RenameGroup(old, text);
    else
        RenameNode(old, text);
    row->setText(0, text);
    // The details panel and status bar are refreshed only when the renamed node is the selected
    // row.
    if (IsNodeRow(row) && row->isSelected()) {
        ShowNodeDetails();
        Call(Hooks.UpdateStatusBar);
    }
    Save();
    return true;
}

void TSiteViews::FindSite()
{
    TFindGroupDlg dlg(tree_->window());
    dlg.Setup(tree_, list_, db_.Nodes(), db_.NodeCount(), db_.GroupCount());
    ExecModal(&dlg);
}

// --- Drag and drop -------------------------------------------------------------------

bool TSiteViews::TreeGroupsDragOver(const QObject *source) const { return source && (source == tree_ || source == list_); }

TTreeHit TSiteViews::HitTest(const QPoint &pos, QTreeWidgetItem **itemOut) const
{
    // itemOut receives the item under pos, or null.
    QTreeWidgetItem *item = tree_->itemAt(pos);
    if (itemOut)
        *itemOut = item;
    if (!item)
        return TTreeHit::Nowhere;
    const QRect rect = tree_->visualItemRect(item);
    // Left of the item's rectangle: within the last indentation step of an item with children the
    // hit is the expand button, and further left it is the indentation. For example, with the
    // rectangle starting at 40 and an indentation of 19, x from 21 to 39 is OnButton and x below
    // 21 is OnIndent.
    if (pos.x() < rect.left()) {
        // The last step of the indentation holds the expand button of an item
        // with children.
        if (item->childCount() > 0 && pos.x() >= rect.left() - tree_->indentation())
            return TTreeHit::OnButton;
        return TTreeHit::OnIndent;
    }
    const QStyle *style = tree_->style();
    const int margin = style->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, tree_) + 1;
    // An estimate of the label's right edge. For example, left 40, margin 3, text 50 px and a 16
    // px icon give 40 + 6 + 50 + 16 + 6 = 118, so x up to 118 is OnItem.
    int labelRight = rect.left() + 2 * margin + tree_->fontMetrics().horizontalAdvance(item->text(0));
    if (!item->icon(0).isNull())
        labelRight += tree_->iconSize().width() + 2 * margin;
    return pos.x() <= labelRight ? TTreeHit::OnItem : TTreeHit::OnRight;
}

void TSiteViews::TreeGroupsDragDrop(const QObject *source, const QPoint &viewportPos)
{
    QTreeWidgetItem *target = nullptr;
    const TTreeHit hit = HitTest(viewportPos, &target);
    DropOn(source, target, hit);
}

void TSiteViews::DropOn(const QObject *source, QTreeWidgetItem *target, TTreeHit hit)
{
    // Only a drop on a bound group item from one of the two views is handled.
    if (!target || hit == TTreeHit::Nowhere || !TreeGroupsDragOver(source))
        return;
    if (!BoundGroup(target))
        return;
    // A move changes a group or a node; the target is found again after the box.
    const QString targetName = target->text(0);
    // The target is found again by name after MayChange's box.
    if (!MayChange() || !(target = FindGroupTreeNode(targetName)))
        return;
    TGroupDescr *targetGroup = BoundGroup(target);
    if (!targetGroup)
        return;

    QTreeWidgetItem *dragged = nullptr;
    if (source == tree_) {
        // A drag from the tree moves the tree's current item.
        dragged = SelectedGroupItem();
    } else {
        QTreeWidgetItem *row = SelectedRow();
        if (!row)
            return;
        if (TNodeDescr *node = RowNode(row)) {
            // A node goes to the group it is dropped on, wherever on its row.
            if (node->GroupName != targetGroup->Name) {
                node->GroupName = targetGroup->Name;
                delete row;
                Save();
            }
            return;
        }
        // A group row dragged from the list moves that group's tree item.
        dragged = FindGroupTreeNode(row->text(0));
    }
    if (!dragged || IsAncestor(dragged, target))
        return; // onto itself or into its own subtree
    TGroupDescr *group = BoundGroup(dragged);
    if (!group)
        return;

    // The current item is kept across the move. Signals stay blocked until it is restored, so the
    // list is refilled once below.
    QTreeWidgetItem *current = tree_->currentItem();
    {
        const QSignalBlocker block(tree_);
        // OnItem makes the dragged group a child of the target.
        if (hit == TTreeHit::OnItem) {
            group->ParentName = targetGroup->Name;
            TakeItem(tree_, dragged);
            target->addChild(dragged);
            target->setExpanded(true);
        } else if (hit == TTreeHit::OnIndent) {
            // Before the target, as its sibling: the parent is the target's parent
            // (a top-level target makes the group top-level).
            QTreeWidgetItem *parent = target->parent();
            const TGroupDescr *parentGroup = parent ? BoundGroup(parent) : nullptr;
            // A parent item with no bound group abandons the drop.
            if (parent && !parentGroup)
                return;
            group->ParentName = parentGroup ? parentGroup->Name : QString();
            // The dragged item is taken out first, so the target's index is read after the
            // removal. For example, siblings D, X, T with D dropped on T's indentation become X,
            // D, T.
            TakeItem(tree_, dragged);
            if (parent)
                parent->insertChild(parent->indexOfChild(target), dragged);
            else
                tree_->insertTopLevelItem(tree_->indexOfTopLevelItem(target), dragged);
        } else {
            return; // the expand button or right of the label
        }
        ExpandSubtree(dragged);
        tree_->setCurrentItem(current);
    }
    // The list shows what the selected group holds now.
    TreeGroupsChange();
    Save();
}

// --- Keys, menus and handlers --------------------------------------------------------

void TSiteViews::TreeGroupsKeyDown(int key)
{
    QTreeWidgetItem *item = SelectedGroupItem();
    if (!item)
        return;
    // Delete applies only below the top level; Insert adds a group under the selected one.
    if (key == kKeyDelete && ItemLevel(item) > 0)
        ItemDeleteGroupClick();
    else if (key == kKeyInsert)
        ItemFileNewGroupClick();
}

void TSiteViews::ListNodesKeyDown(int key)
{
    if (!SelectedRow())
        return;
    // Each key needs a selected row, Insert included.
    if (key == kKeyDelete)
        ItemDeleteNodeClick();
    else if (key == kKeyInsert)
        ItemFileNewNodeClick();
    else if (key == kKeyEnter)
        ItemEditNodeClick();
}

void TSiteViews::PopupMenuGroupPopup()
{
    // Creating, renaming and deleting are offered only in instance 1, and deleting only below the
    // top level; Find and Properties are always enabled.
    const bool first = InstanceNumber() == 1;
    const QTreeWidgetItem *item = SelectedGroupItem();
    ItemDeleteGroup->setEnabled(item && ItemLevel(item) > 0 && first);
    ItemRenameGroup->setEnabled(first);
    ItemNewGroup->setEnabled(first);
    ItemNewNode->setEnabled(first);
    ItemFindGroup->setEnabled(true);
    ItemEditGroup->setEnabled(true);
}

void TSiteViews::PopupMenuNodePopup()
{
    const bool first = InstanceNumber() == 1;
    const bool row = SelectedRow() != nullptr;
    // Connect follows the hook, with no hook counting as disabled.
    ItemConnect->setEnabled(Hooks.ConnectEnabled && Hooks.ConnectEnabled());
    ItemRenameNode->setEnabled(row && first);
    ItemDeleteNode->setEnabled(row && first);
    ItemEditNode->setEnabled(row);
}

void TSiteViews::ItemFileNewGroupClick()
{
    // Saved only when a group was added.
    if (NewGroup())
        Save();
}

void TSiteViews::ItemFileNewNodeClick()
{
    if (!NewNode())
        return;
    // The list is refilled so that the new node shows.
    if (QTreeWidgetItem *item = SelectedGroupItem())
        FillNodeList(item->text(0));
    Save();
}

void TSiteViews::ItemRenameGroupClick()
{
    // Starts the in-place editor; TreeGroupsEdited takes its result.
    if (QTreeWidgetItem *item = SelectedGroupItem())
        tree_->editItem(item, 0);
}

void TSiteViews::ItemDeleteGroupClick()
{
    QTreeWidgetItem *item = SelectedGroupItem();
    // Top-level groups are never deleted.
    if (!item || ItemLevel(item) == 0)
        return;
    const QString name = item->text(0);
    // The question and MayChange are asked before the item is found again by name.
    if (!AskYesNo(LoadStr(IDS_SITE_REMOVE_GROUP)) || !MayChange())
        return;
    // The boxes ran the event loop: the item is found again by its name.
    if ((item = FindGroupTreeNode(name)) && ItemLevel(item) > 0)
        DeleteTreeNode(item);
}

void TSiteViews::ItemFindGroupClick() { FindSite(); }

void TSiteViews::ItemEditGroupClick()
{
    QTreeWidgetItem *item = SelectedGroupItem();
    if (!item)
        return;
    QString name = item->text(0);
    // Saved only when the dialog's changes were taken.
    if (EditGroup(name))
        Save();
}

void TSiteViews::ItemConnectClick() { Call(Hooks.ConnectSelectedNode); }

void TSiteViews::ItemRenameNodeClick()
{
    QTreeWidgetItem *row = SelectedRow();
    if (!row) {
        ShowError(LoadStr(IDS_SITE_NO_SELECTED_ITEM));
        return;
    }
    list_->editItem(row, 0);
}

void TSiteViews::ItemDeleteNodeClick()
{
    QTreeWidgetItem *row = SelectedRow();
    if (!row) {
        ShowError(LoadStr(IDS_SITE_NO_SELECTED_ITEM));
        return;
    }
    if (IsNodeRow(row)) {
        const QString name = row->text(0);
        if (!AskYesNo(LoadStr(IDS_SITE_REMOVE_NODE)) || !MayChange())
            return;
        // DropStaleRows already deletes the row whose record is gone, so the loop deletes it only
        // if it is still in the list.
        DeleteNode(name);
        DropStaleRows();
        for (int i = 0; i < list_->topLevelItemCount(); ++i)
            if (list_->topLevelItem(i) == row) {
                delete row;
                break;
            }
        Save();
    } else {
        const QString name = row->text(0);
        if (!AskYesNo(LoadStr(IDS_SITE_REMOVE_GROUP)) || !MayChange())
            return;
        // A group row is deleted through its tree item, made current first so the list follows.
        QTreeWidgetItem *item = FindGroupTreeNode(name);
        if (!item || ItemLevel(item) == 0)
            return;
        tree_->setCurrentItem(item);
        DeleteTreeNode(item);
    }
    Call(Hooks.UpdateStatusBar);
}

void TSiteViews::ItemEditNodeClick()
{
    QTreeWidgetItem *row = SelectedRow();
    if (!row) {
        ShowError(LoadStr(IDS_SITE_NO_SELECTED_ITEM));
        return;
    }
    QString name = row->text(0);
    // A group row opens the group dialog and a node row opens the node dialog.
    const bool changed = IsNodeRow(row) ? EditNode(name) : EditGroup(name);
    if (changed) {
        UpdateNodeItem();
        Save();
    }
}

void TSiteViews::ListNodesDblClick()
{
    QTreeWidgetItem *row = SelectedRow();
    if (!row) {
        ShowError(LoadStr(IDS_SITE_NO_SELECTED_ITEM));
        return;
    }
    if (IsNodeRow(row)) {
        QString name = row->text(0);
        if (EditNode(name)) {
            UpdateNodeItem();
            Save();
        }
    } else if (QTreeWidgetItem *item = FindGroupTreeNode(row->text(0))) {
        tree_->setCurrentItem(item);
    }
}

// --- Sort ----------------------------------------------------------------------------

int TSiteViews::ListNodesCompare(const QTreeWidgetItem *a, const QTreeWidgetItem *b) const
{
    const bool nodeA = IsNodeRow(a);
    const bool nodeB = IsNodeRow(b);
    // Group rows sort before node rows and keep their order among themselves: group against node
    // gives -1, and node against group gives 1.
    if (!nodeA || !nodeB)
        return int(nodeA) - int(nodeB); // group rows first, in their order
    const int r = QString::compare(a->text(0), b->text(0), Qt::CaseInsensitive);
    // Nodes compare by name, ignoring case, reversed when NodeSortReverse is set.
    return NodeSortReverse ? -r : r;
}

void TSiteViews::ListNodesColumnClick(int column)
{
    if (column != 0)
        return;
    NodeSortColumn = column;
    QTreeWidgetItem *selected = SelectedRow();
    QList<QTreeWidgetItem *> rows;
    {
        const QSignalBlocker block(list_);
        // Rows are taken out, stably sorted, and put back with the selection restored, all with
        // signals blocked.
        while (list_->topLevelItemCount() > 0)
            rows.append(list_->takeTopLevelItem(0));
        std::stable_sort(rows.begin(), rows.end(),
                         [this](const QTreeWidgetItem *a, const QTreeWidgetItem *b) { return ListNodesCompare(a, b) < 0; });
        list_->addTopLevelItems(rows);
        if (selected)
            list_->setCurrentItem(selected);
    }
    // The flag flips after sorting, so the first click sorts ascending and the next one
    // descending.
    NodeSortReverse = !NodeSortReverse;
    // Only two or more nodes have an order worth storing.
    if (std::count_if(rows.begin(), rows.end(), [](const QTreeWidgetItem *r) { return IsNodeRow(r); }) >= 2)
        StoreNodeOrder();
}

void TSiteViews::StoreNodeOrder()
{
    // The group's nodes take, in the list's order, the table positions they already
    // hold. Unless every row's record is in the table, nothing is rearranged.
    auto &nodes = db_.Nodes();
    // Maps each node record to its position in the table.
    QHash<const TNodeDescr *, int> slotOf;
    for (int i = 0; i < nodes.Count(); ++i)
        slotOf.insert(nodes[i], i);
    QList<const TNodeDescr *> order;
    QList<int> positions;
    for (int i = 0; i < list_->topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list_->topLevelItem(i);
        if (!IsNodeRow(row))
            continue;
        const TNodeDescr *node = RowNode(row);
        if (!node || !slotOf.contains(node))
            return;
        order.append(node);
        positions.append(slotOf.value(node));
    }
    // For example, with the table A, X, B, C and the list showing C, A, B, the positions are 0, 2,
    // 3. C swaps from 3 to 0, giving C, X, B, A; A swaps from 3 to 2, giving C, X, A, B; B is
    // already at 3.
    std::sort(positions.begin(), positions.end());
    for (int k = 0; k < order.size(); ++k) {
        const int from = slotOf.value(order[k]);
        const int to = positions[k];
        if (from == to)
            continue;
        const TNodeDescr *displaced = nodes[to];
        nodes.Swap(from, to);
        // Both moved records' positions are updated, so later steps read where each one now is.
        slotOf[order[k]] = to;
        slotOf[displaced] = from;
    }
    Save();
}

} // namespace tw
