#pragma once
// The site map views of the main window: the groups tree TreeGroups and the nodes
// list ListNodes (with the node details panel), and every edit made through them:
// new, properties, rename and delete of groups and nodes, drag and drop, keys,
// pop-up menus and the stored sort of the nodes list.
//
// The main window creates the widgets (or takes them from CreateTreeGroups,
// CreateListNodes and CreatePanelNode), owns one TSiteViews on them and its
// TSiteDatabase, fills Hooks and NodeEnv, and forwards its own operations of the
// same names here.
#include "model/MainSite.h"
#include "sitemap/NodeDialog.h"

#include <QIcon>
#include <QObject>
#include <functional>
#include <memory>

class QMenu;
class QAction;
class QTreeWidget;
class QTreeWidgetItem;

namespace tw {

class TNodeDetails;

// What the views need of the main window. Every hook may be left empty.
struct TSiteHooks {
    std::function<void()> UpdateStatusBar;
    std::function<void()> UpdateControls;
    // "&Connect" of the nodes list, and whether the toolbar's BtnConnect is enabled.
    std::function<void()> ConnectSelectedNode;
    std::function<bool()> ConnectEnabled;
    // Running copies of the program (empty: 1).
    std::function<int()> CountRunningInstances;
    // The modem (TAPI) and dial-up libraries were found at start-up.
    std::function<bool()> TapiAvailable;
    std::function<bool()> RasAvailable;
    // The preference ModemAuto: dial-up lines take the next free modem.
    std::function<bool()> ModemAuto;
    // An image of the toolbar image list (1 group, 2 node).
    std::function<QIcon(int image)> Image;
    // Before a group or node is changed or deleted: false when a running session
    // is kept (or still stopping); the change is then not made. Empty: true.
    std::function<bool()> ConfirmStopRunningSession;
    // A rename filed entries of the recovery lists under the new name: the list
    // pages show them again.
    std::function<void()> RecoveryListsChanged;
};

// Where a point of the groups tree falls (the platform's hit test).
enum class TTreeHit {
    Nowhere,  // no item under the point
    OnItem,   // the item's icon or label
    OnIndent, // the indentation left of the item
    OnButton, // the expand button
    OnRight,  // right of the label
};

class TSiteViews : public QObject {
    Q_OBJECT
public:
    // panelNode: the node details panel (CreatePanelNode), or null.
    TSiteViews(QTreeWidget *treeGroups, QTreeWidget *listNodes, QWidget *panelNode, TSiteDatabase &db,
               QObject *parent = nullptr);
    ~TSiteViews() override;

    // Widgets configured for the views (objectName, columns, drag and drop).
    static QTreeWidget *CreateTreeGroups(QWidget *parent);
    static QTreeWidget *CreateListNodes(QWidget *parent);

    TSiteHooks Hooks;
    TNodeDialogEnv NodeEnv; // DefaultPppAddress and ModemAuto are filled when a dialog opens

    QTreeWidget *TreeGroups() const { return tree_; }
    QTreeWidget *ListNodes() const { return list_; }
    QMenu *PopupMenuGroup() const { return popupGroup_; }
    QMenu *PopupMenuNode() const { return popupNode_; }

    // Sort state of the nodes list: the first sort of a run is ascending.
    int NodeSortColumn = 0;
    bool NodeSortReverse = false;

    // --- Operations ---------------------------------------------------------------
    void BuildGroupTree();
    QTreeWidgetItem *FindGroupTreeNode(const QString &name) const;
    void FillNodeList(const QString &groupName);
    void UpdateNodeItem();
    bool NewGroup();
    bool EditGroup(QString &name);
    void RenameGroup(const QString &oldName, const QString &newName);
    bool DeleteGroup(const QString &name);
    bool NewNode();
    bool EditNode(QString &name);
    // Renames the node and carries the new name into the sessions that name it.
    void RenameNode(const QString &oldName, const QString &newName);
    bool DeleteNode(const QString &name);
    void FindSite();
    void ShowNodeDetails();

    // The selected tree item and list row (null when none), and the node of the
    // selected row when it is a node row.
    QTreeWidgetItem *SelectedGroupItem() const;
    QTreeWidgetItem *SelectedRow() const;
    TNodeDescr *SelectedNode() const;

    // --- Handlers -----------------------------------------------------------------
    void TreeGroupsChange();
    // End of an in-place rename with the text typed (an edit left with Escape does
    // not come here). False when the old text stays.
    bool TreeGroupsEdited(QTreeWidgetItem *item, const QString &text);
    bool ListNodesEdited(QTreeWidgetItem *row, const QString &text);
    // Deletes a tree item with its subtree and, for each of them, its group with
    // the group's nodes. Only an explicit deletion comes here: clearing or
    // destroying the tree deletes no records.
    void DeleteTreeNode(QTreeWidgetItem *item);
    // Drops: only from this tree or this list.
    bool TreeGroupsDragOver(const QObject *source) const;
    void TreeGroupsDragDrop(const QObject *source, const QPoint &viewportPos);
    void DropOn(const QObject *source, QTreeWidgetItem *target, TTreeHit hit);
    TTreeHit HitTest(const QPoint &viewportPos, QTreeWidgetItem **item) const;
    void TreeGroupsKeyDown(int key);
    void ListNodesKeyDown(int key);
    void ListNodesChange();
    void ListNodesDblClick();
    void ListNodesColumnClick(int column);
    // Group rows before node rows; two group rows keep their order; node rows by
    // name without regard to case, reversed while NodeSortReverse is set.
    int ListNodesCompare(const QTreeWidgetItem *a, const QTreeWidgetItem *b) const;
    void PopupMenuGroupPopup();
    void PopupMenuNodePopup();
    void ItemFileNewGroupClick();
    void ItemFileNewNodeClick();
    void ItemRenameGroupClick();
    void ItemDeleteGroupClick();
    void ItemFindGroupClick();
    void ItemEditGroupClick();
    void ItemConnectClick();
    void ItemRenameNodeClick();
    void ItemDeleteNodeClick();
    void ItemEditNodeClick();

    // Items of the pop-up menus.
    QAction *ItemNewGroup = nullptr, *ItemNewNode = nullptr, *ItemRenameGroup = nullptr,
            *ItemDeleteGroup = nullptr, *ItemFindGroup = nullptr, *ItemEditGroup = nullptr;
    QAction *ItemConnect = nullptr, *ItemRenameNode = nullptr, *ItemDeleteNode = nullptr,
            *ItemEditNode = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void ConfigureTree();
    void ConfigureList();
    void BuildMenus();
    void InstallRenameDelegate(QTreeWidget *view, bool (TSiteViews::*edited)(QTreeWidgetItem *, const QString &));
    QTreeWidgetItem *NewTreeItem(TGroupDescr *group) const;
    QTreeWidgetItem *AddListRow(TGroupDescr *group);
    QTreeWidgetItem *AddListRow(TNodeDescr *node);
    void SetIcon(QTreeWidgetItem *item, int image) const;
    int InstanceNumber() const;
    void AnnounceOtherInstances() const;
    bool SeedPathInUse(const QString &seed, const QString &path, const TNodeDescr *except) const;
    void RemoveRowsOf(const void *record);
    void DropStaleRows();
    void RefreshRowsOf(const void *record);
    void StoreNodeOrder();
    // Writes the sites file (and the sessions file when a rename changed them).
    void Save();
    TNodeDialogEnv NodeDialogEnv() const;
    void Call(const std::function<void()> &hook) const;
    bool MayChange() const;

    QTreeWidget *tree_;
    QTreeWidget *list_;
    TSiteDatabase &db_;
    std::unique_ptr<TNodeDetails> details_;
    QMenu *popupGroup_ = nullptr;
    QMenu *popupNode_ = nullptr;
    QList<QMetaObject::Connection> connections_;
    bool dead_ = false;
    // A rename changed the sessions: the next Save writes their file too.
    bool sessionsChanged_ = false;
    // A rename changed a recovery list: the next Save writes its file too.
    bool recoveriesChanged_ = false;
    bool kzbRecoveriesChanged_ = false;
    void WidgetGone();
};

} // namespace tw
