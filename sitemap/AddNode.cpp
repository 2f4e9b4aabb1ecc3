/*
 * Runs the dialog that attaches nodes to a session: a tree of the site database's groups and nodes
 * on the left, and the chosen node names in a sorted list on the right. FillTree builds the tree
 * on first show and marks nodes already in the given list or in an active session as attached. Add
 * and Remove move names between the two sides and swap each tree item's image between free and
 * attached, and OK writes the list back to the caller's QStringList. Row images come from a
 * replaceable toolbar image provider.
 */
#include "sitemap/AddNode.h"

#include "model/MainSite.h"
#include "platform/Dialogs.h"
#include "platform/PlainText.h"
#include "platform/Icons.h"
#include "sitemap/SessionList.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace tw {

namespace {

// Function-local static, built on first use and shared by SetToolbarImageProvider and
// ToolbarImage.
ToolbarImageProvider &Provider()
{
    static ToolbarImageProvider provider;
    return provider;
}

// The images of the rows of this folder's lists by their index: group, node,
// active and inactive session, a node already in the session.
QIcon BuiltInImage(int index)
{
    switch (index) {
    case TAddNodeDlg::ImageGroup: return AppIcon(TIcon::Group);
    case TAddNodeDlg::ImageFreeNode: return AppIcon(TIcon::Node);
    case TSessionList::ImageActiveSession: return AppIcon(TIcon::SessionActive);
    case TSessionList::ImageInactiveSession: return AppIcon(TIcon::SessionInactive);
    case TAddNodeDlg::ImageAttachedNode: return AppIcon(TIcon::NodeAttached);
    default: return QIcon();
    }
}

// Stored under kKindRole; an item without that data reads as 0, neither kind.
enum ItemKind { KindGroup = 1, KindNode = 2 };
// Holds the group or node record as a quintptr, read back in TreeGroupsChange.
constexpr int kItemRecordRole = Qt::UserRole;
constexpr int kKindRole = Qt::UserRole + 2;

} // namespace

void SetToolbarImageProvider(ToolbarImageProvider provider) { Provider() = std::move(provider); }

// Uses the built-in icons whenever the stored provider converts to false.
QIcon ToolbarImage(int index) { return Provider() ? Provider()(index) : BuiltInImage(index); }

// Case-insensitive ordering, used by ListSelected because its sorting is enabled, so alpha sorts
// before Beta.
bool TCaptionItem::operator<(const QListWidgetItem &other) const
{
    return text().compare(other.text(), Qt::CaseInsensitive) < 0;
}

TAddNodeDlg::TAddNodeDlg(QWidget *owner, const TSiteDatabase &db)
    : QDialog(owner)
    , db_(db)
{
    // The tree is not filled here but on first show, so FillTree sees a SetNodeList call made in
    // between when it marks attached nodes.
    BuildForm();
}

void TAddNodeDlg::BuildForm()
{
    setObjectName(QStringLiteral("AddNodeDlg"));
    setWindowTitle(QStringLiteral("Attach Nodes to Session"));
    ShowCloseBoxOnly(this);
    resize(512, 423);

    auto *available = new QLabel(QStringLiteral("Available Nodes:"), this);
    auto *selected = new QLabel(QStringLiteral("Selected Nodes:"), this);
    QFont bold = available->font();
    bold.setBold(true);
    available->setFont(bold);
    selected->setFont(bold);

    TreeGroups = new QTreeWidget(this);
    TreeGroups->setObjectName(QStringLiteral("TreeGroups"));
    TreeGroups->setHeaderHidden(true);
    TreeGroups->setSelectionMode(QAbstractItemView::ExtendedSelection);
    TreeGroups->setEditTriggers(QAbstractItemView::NoEditTriggers);

    BtnAdd = new QPushButton(QStringLiteral("&Add >>"), this);
    BtnAdd->setObjectName(QStringLiteral("BtnAdd"));
    BtnRemove = new QPushButton(QStringLiteral(" << &Remove"), this);
    BtnRemove->setObjectName(QStringLiteral("BtnRemove"));

    ListSelected = new QListWidget(this);
    ListSelected->setObjectName(QStringLiteral("ListSelected"));
    ListSelected->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListSelected->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListSelected->setSortingEnabled(true);

    auto *statusBar = new QStatusBar(this);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    statusBar->setSizeGripEnabled(false);
    // Panel 0 shows the current item's caption and panel 1 its description; the second takes the
    // spare width.
    StatusPanel0 = new QLabel(statusBar);
    StatusPanel0->setMinimumWidth(150);
    StatusPanel1 = new QLabel(statusBar);
    StatusPanel1->setMinimumWidth(50);
    statusBar->addWidget(StatusPanel0);
    statusBar->addWidget(StatusPanel1, 1);

    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *grid = new QGridLayout;
    grid->addWidget(available, 0, 0);
    grid->addWidget(selected, 0, 2);
    grid->addWidget(TreeGroups, 1, 0);
    auto *moves = new QVBoxLayout;
    moves->addStretch();
    moves->addWidget(BtnAdd);
    moves->addWidget(BtnRemove);
    moves->addStretch();
    grid->addLayout(moves, 1, 1);
    grid->addWidget(ListSelected, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    auto *main = new QVBoxLayout(this);
    main->addLayout(grid);
    main->addLayout(buttons);
    main->addWidget(statusBar);

    connect(BtnAdd, &QPushButton::clicked, this, [this] { BtnAddClick(); });
    connect(BtnRemove, &QPushButton::clicked, this, [this] { BtnRemoveClick(); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    // Callers see result 1 for OK and 2 for Cancel.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(2); });
    connect(TreeGroups, &QTreeWidget::currentItemChanged, this, [this] { TreeGroupsChange(); });
    connect(TreeGroups, &QTreeWidget::itemSelectionChanged, this, [this] { TreeGroupsSelectionChanged(); });
}

void TAddNodeDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A fixed-size dialog, at the size it is first shown with (laid out for its
    // texts): no window manager offers to maximise it.
    if (minimumSize() != maximumSize())
        setFixedSize(size().expandedTo(minimumSizeHint()));
    // Called on every show; FormActivate's flag keeps the tree from being rebuilt, which would
    // drop the marks made since.
    FormActivate();
}

void TAddNodeDlg::FormActivate()
{
    if (filled_)
        return;
    filled_ = true;
    FillTree();
}

void TAddNodeDlg::SetNodeList(QStringList *nodeList)
{
    // Kept so BtnOkClick can write the final list back; the names already there are entered as
    // selected rows.
    NodeList = nodeList;
    if (!nodeList)
        return;
    for (const QString &name : *nodeList)
        AddNodeName(name);
}

void TAddNodeDlg::AddNodeName(const QString &name)
{
    // Names match without regard to case, so adding NODE1 when Node1 is listed does nothing.
    for (int i = 0; i < ListSelected->count(); ++i)
        if (ListSelected->item(i)->text().compare(name, Qt::CaseInsensitive) == 0)
            return;
    ListSelected->addItem(new TCaptionItem(name));
}

// Returns 0 when the item was never marked; BtnAddClick treats that like a group.
int TAddNodeDlg::ImageOf(const QTreeWidgetItem *item) { return item->data(0, ImageRole).toInt(); }

void TAddNodeDlg::MarkItem(QTreeWidgetItem *item, int image)
{
    // The image index is the item's state: Add and Remove test it to tell free nodes from attached
    // ones, and attached ones are struck out.
    item->setData(0, ImageRole, image);
    item->setIcon(0, ToolbarImage(image));
    QFont font = item->font(0);
    font.setStrikeOut(image == ImageAttachedNode);
    item->setFont(0, font);
}

bool TAddNodeDlg::IsAttachedName(const QString &name) const
{
    // A node counts as attached if the caller's list holds its exact name or any active session
    // lists it.
    if (NodeList && NodeList->contains(name))
        return true;
    for (const auto &session : db_.Sessions())
        if (session->Active && session->NodeNames.contains(name))
            return true;
    return false;
}

void TAddNodeDlg::FillTree()
{
    TreeGroups->clear();
    // Items in the order they are visited: each item's children are looked for once.
    QList<QTreeWidgetItem *> order;
    const auto &groups = db_.Groups();
    const auto &nodes = db_.Nodes();
    const auto newGroupItem = [&](QTreeWidgetItem *parent, TGroupDescr *group) {
        auto *item = parent ? new QTreeWidgetItem(parent, {group->Name}) : new QTreeWidgetItem(TreeGroups, {group->Name});
        // The pointer refers into db_'s records, which TreeGroupsChange dereferences, so they must
        // outlive the tree.
        item->setData(0, kItemRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(group)));
        item->setData(0, kKindRole, KindGroup);
        SetCellTips(item);
        MarkItem(item, ImageGroup);
        order << item;
    };

    // Root groups come first. Then each visited item gets its child groups, found by parent name
    // and appended to order, so the tree grows level by level. E.g. with A at the root, B under A
    // and C under B, A is placed, visiting A places B, visiting B places C, and the count of three
    // ends the loop. A group whose parent name matches no placed item is left out.
    int placed = 0;
    for (const auto &group : groups)
        if (group->ParentName.isEmpty()) {
            newGroupItem(nullptr, group.get());
            ++placed;
        }
    for (int i = 0; i < order.size() && placed < groups.Count(); ++i) {
        const QString parentName = order.at(i)->text(0);
        for (const auto &group : groups) {
            if (group->ParentName.isEmpty() || group->ParentName != parentName)
                continue;
            newGroupItem(order.at(i), group.get());
            if (++placed >= groups.Count())
                break;
        }
    }

    // Nodes hang under the item whose caption equals their group name, so a node whose group is
    // not in the tree is not shown; counting stops once every node is placed.
    placed = 0;
    for (int i = 0; i < order.size() && placed < nodes.Count(); ++i) {
        QTreeWidgetItem *parent = order.at(i);
        const QString groupName = parent->text(0);
        for (const auto &node : nodes) {
            if (node->GroupName != groupName)
                continue;
            auto *item = new QTreeWidgetItem(parent, {node->Name});
            item->setData(0, kItemRecordRole, QVariant::fromValue(reinterpret_cast<quintptr>(node.get())));
            item->setData(0, kKindRole, KindNode);
            SetCellTips(item);
            MarkItem(item, IsAttachedName(node->Name) ? ImageAttachedNode : ImageFreeNode);
            order << item;
            if (++placed >= nodes.Count())
                break;
        }
    }
    TreeGroups->expandAll();
}

void TAddNodeDlg::AddTreeNode(QTreeWidgetItem *item)
{
    AddNodeName(item->text(0));
    // Marking it attached keeps a second Add from listing it again and leaves it out of later
    // group adds.
    MarkItem(item, ImageAttachedNode);
}

void TAddNodeDlg::AddGroupNodes(QTreeWidgetItem *group)
{
    // Recurses into child groups; attached nodes are skipped, so adding a group twice adds nothing
    // new.
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem *child = group->child(i);
        if (child->data(0, kKindRole).toInt() == KindGroup)
            AddGroupNodes(child);
        else if (ImageOf(child) == ImageFreeNode)
            AddTreeNode(child);
    }
}

void TAddNodeDlg::BtnAddClick()
{
    const QList<QTreeWidgetItem *> selected = TreeGroups->selectedItems();
    if (selected.isEmpty())
        return;
    // With one item selected, a group or an unmarked item adds all free nodes beneath it and a
    // free node adds itself; an attached node does nothing.
    if (selected.size() == 1) {
        QTreeWidgetItem *item = selected.first();
        const int image = ImageOf(item);
        if (image == ImageGroup || image == 0)
            AddGroupNodes(item);
        else if (image == ImageFreeNode)
            AddTreeNode(item);
        return;
    }
    // With several items selected, only the free nodes among them are added; selected groups are
    // ignored.
    for (auto it = selected.crbegin(); it != selected.crend(); ++it)
        if (ImageOf(*it) == ImageFreeNode)
            AddTreeNode(*it);
}

void TAddNodeDlg::BtnRemoveClick()
{
    // Each round takes the first selected row, frees every tree node with exactly that caption,
    // deletes the row, then scans again, since deletion shifts the rows.
    for (;;) {
        QListWidgetItem *row = nullptr;
        for (int i = 0; i < ListSelected->count() && !row; ++i)
            if (ListSelected->item(i)->isSelected())
                row = ListSelected->item(i);
        if (!row)
            break;
        for (QTreeWidgetItemIterator it(TreeGroups); *it; ++it)
            if ((*it)->data(0, kKindRole).toInt() == KindNode && (*it)->text(0) == row->text())
                MarkItem(*it, ImageFreeNode);
        delete row;
    }
}

QStringList TAddNodeDlg::SelectedCaptions() const
{
    QStringList captions;
    // Returned in list order, which the case-insensitive sort sets.
    for (int i = 0; i < ListSelected->count(); ++i)
        captions << ListSelected->item(i)->text();
    return captions;
}

void TAddNodeDlg::BtnOkClick()
{
    // Without a list from SetNodeList the choice is written nowhere, and the dialog still ends
    // with 1.
    if (NodeList)
        *NodeList = SelectedCaptions();
    done(1);
}

void TAddNodeDlg::TreeGroupsChange()
{
    QTreeWidgetItem *item = TreeGroups->currentItem();
    // Skipped during multi-selection, where TreeGroupsSelectionChanged clears the panels.
    if (!item || TreeGroups->selectedItems().size() > 1)
        return;
    const quintptr record = item->data(0, kItemRecordRole).value<quintptr>();
    QString description;
    // The kind tells which record type the stored pointer holds.
    if (item->data(0, kKindRole).toInt() == KindGroup)
        description = reinterpret_cast<const TGroupDescr *>(record)->Description;
    else
        description = reinterpret_cast<const TNodeDescr *>(record)->Description;
    StatusPanel0->setText(item->text(0));
    StatusPanel1->setText(description);
    // Only free nodes set the tree's tooltip; for other items the previous tooltip remains.
    if (ImageOf(item) == ImageFreeNode)
        TreeGroups->setToolTip(description);
}

void TAddNodeDlg::TreeGroupsSelectionChanged()
{
    // With one or no item selected, TreeGroupsChange fills the panels instead.
    if (TreeGroups->selectedItems().size() <= 1)
        return;
    StatusPanel0->clear();
    StatusPanel1->clear();
    TreeGroups->setToolTip(QString());
}

QString TAddNodeDlg::PanelText(int panel) const
{
    // Any panel number other than 0 or 1 gives an empty string.
    return panel == 0 ? StatusPanel0->text() : panel == 1 ? StatusPanel1->text() : QString();
}

} // namespace tw
