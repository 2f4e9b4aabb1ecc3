#pragma once
// "Attach Nodes to Session": the site map as a tree (groups and their nodes) on the
// left, the session's node names on the right. Nodes already in this session or in
// any active session are struck out and cannot be added again. OK writes the list
// back into the session's node-name list, sorted by name.
#include <QDialog>
#include <QIcon>
#include <QListWidgetItem>
#include <QString>
#include <QStringList>
#include <functional>

class QLabel;
class QListWidget;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tw {

class TSiteDatabase;

// The images of the rows of the site views by their index: 1 group, 2 node, 3
// active session, 4 inactive session, 7 node attached to a session (platform/Icons.h
// unless a provider is installed).
using ToolbarImageProvider = std::function<QIcon(int index)>;
void SetToolbarImageProvider(ToolbarImageProvider provider);
QIcon ToolbarImage(int index);

// A list row sorted by its caption without regard to ASCII case.
class TCaptionItem : public QListWidgetItem {
public:
    using QListWidgetItem::QListWidgetItem;
    bool operator<(const QListWidgetItem &other) const override;
};

class TAddNodeDlg : public QDialog {
    Q_OBJECT
public:
    enum Image { ImageGroup = 1, ImageFreeNode = 2, ImageAttachedNode = 7 };
    // The item role that holds an item's image index (the main window's lists use
    // the same role).
    static constexpr int ImageRole = Qt::UserRole + 1;

    TAddNodeDlg(QWidget *owner, const TSiteDatabase &db);

    // Adds each name of the list, in order, and keeps the list (not owned) to
    // rewrite it at OK.
    void SetNodeList(QStringList *nodeList);
    // Adds a row unless one with the same caption (any case) exists.
    void AddNodeName(const QString &name);

    QStringList *NodeList = nullptr;

    // Builds the tree; runs on the first showing (tests may call it instead).
    void FormActivate();
    void FillTree();
    void BtnAddClick();
    void BtnRemoveClick();
    void BtnOkClick();
    void TreeGroupsChange();
    void TreeGroupsSelectionChanged();

    // The texts of the two status-bar panels.
    QString PanelText(int panel) const;
    // The captions of ListSelected in list order.
    QStringList SelectedCaptions() const;

    void reject() override { done(2); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void BuildForm();
    void AddGroupNodes(QTreeWidgetItem *group);
    void AddTreeNode(QTreeWidgetItem *item);
    void MarkItem(QTreeWidgetItem *item, int image);
    bool IsAttachedName(const QString &name) const;
    static int ImageOf(const QTreeWidgetItem *item);

    const TSiteDatabase &db_;
    bool filled_ = false;

    QTreeWidget *TreeGroups = nullptr;
    QPushButton *BtnAdd = nullptr;
    QPushButton *BtnRemove = nullptr;
    QListWidget *ListSelected = nullptr;
    QLabel *StatusPanel0 = nullptr;
    QLabel *StatusPanel1 = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
};

} // namespace tw
