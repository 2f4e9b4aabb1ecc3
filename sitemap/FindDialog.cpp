/*
 * Searches the node table for a text in node names or descriptions, one hit per Find Next, and
 * shows each hit by selecting its group in the groups tree and then its row in the nodes list.
 * Setup binds the views and the table and resets the search position to -1. BtnFindClick advances
 * the position, and FindNextNode scans forward from it, leaving it on the hit so the next click
 * resumes just after. Once the position reaches the node count, a completion message is shown and
 * the search starts again at the first node.
 */
#include "sitemap/FindDialog.h"

#include "platform/Dialogs.h"
#include "sitemap/SiteItems.h"
#include "sitemap/StringIds.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTreeWidget>

namespace tw {

TFindGroupDlg::TFindGroupDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("FindGroupDlg"));
    setWindowTitle(LoadStr(IDS_SITE_FIND_CAPTION));
    resize(297, 77);
    Edit1 = new QLineEdit(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    ChBoxSensitivity = new QCheckBox(QStringLiteral("Case sensitive"), this);
    ChBoxSensitivity->setObjectName(QStringLiteral("ChBoxSensitivity"));
    BtnFind = new QPushButton(QStringLiteral("&Find Next"), this);
    BtnFind->setObjectName(QStringLiteral("BtnFind"));
    BtnFind->setDefault(true);
    BtnFind->setEnabled(false);
    BitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setAutoDefault(false);

    auto *layout = new QGridLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Find:"), this), 0, 0);
    layout->addWidget(Edit1, 0, 1);
    layout->addWidget(BtnFind, 0, 2);
    layout->addWidget(ChBoxSensitivity, 1, 1);
    layout->addWidget(BitBtn2, 1, 2);

    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(BtnFind, &QPushButton::clicked, this, [this] { BtnFindClick(); });
    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(); });
}

void TFindGroupDlg::Setup(QTreeWidget *treeGroups, QTreeWidget *listNodes, const TSiteTable<TNodeDescr> &nodes,
                          int nodeCount, int groupCount)
{
    tree_ = treeGroups;
    list_ = listNodes;
    nodes_ = &nodes;
    nodeCount_ = nodeCount;
    groupCount_ = groupCount;
    position_ = -1;
}

// Only non-spontaneous shows, those started by the program rather than the window system, clear
// the text; the search position stays where Setup or the last search left it.
void TFindGroupDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TFindGroupDlg::FormActivate()
{
    Edit1->clear();
    Edit1Change();
}

// An empty text would match every node, since any string contains it, so Find Next stays disabled
// until something is typed.
void TFindGroupDlg::Edit1Change() { BtnFind->setEnabled(!Edit1->text().isEmpty()); }

void TFindGroupDlg::BitBtn2Click() { reject(); }

void TFindGroupDlg::BtnFindClick()
{
    // Repeats the enabled rule for direct calls, which do not pass through the disabled button.
    if (!BtnFind->isEnabled())
        return;
    ++position_;
    const int hit = FindNextNode(Edit1->text());
    if (hit >= 0) {
        const TNodeDescr *node = nodes_->At(hit);
        if (QTreeWidgetItem *group = FindGroupNode(node->GroupName))
            tree_->setCurrentItem(group); // the nodes list follows the tree
        if (QTreeWidgetItem *row = FindListRow(node->Name))
            list_->setCurrentItem(row);
    }
    // Example with 3 nodes: a hit on node 2 leaves the position at 2; the next click moves it to
    // 3, the scan finds nothing, and the message shows with the position reset to -1.
    if (position_ >= nodeCount_) {
        position_ = -1;
        ShowInfo(LoadStr(IDS_SITE_FIND_COMPLETED));
    }
}

int TFindGroupDlg::FindNextNode(const QString &text)
{
    if (!nodes_)
        return -1;
    // Nodes cannot be removed while the dialog is open; stay inside the table anyway.
    const int count = qMin(nodeCount_, nodes_->Count());
    const Qt::CaseSensitivity cs = ChBoxSensitivity->isChecked() ? Qt::CaseSensitive : Qt::CaseInsensitive;
    for (; position_ < count; ++position_) {
        const TNodeDescr *node = nodes_->At(position_);
        if (node->Name.contains(text, cs) || node->Description.contains(text, cs))
            return position_;
    }
    // Raising the position to nodeCount_ makes the caller's completion test fire even when the
    // table held fewer rows and the loop stopped early.
    position_ = qMax(position_, nodeCount_);
    return -1;
}

QTreeWidgetItem *TFindGroupDlg::FindGroupNode(const QString &groupName) const
{
    if (!tree_)
        return nullptr;
    for (QTreeWidgetItem *item : TreeItemsInDisplayOrder(tree_))
        if (const TGroupDescr *group = BoundGroup(item); group && group->Name == groupName)
            return item;
    return nullptr;
}

QTreeWidgetItem *TFindGroupDlg::FindListRow(const QString &name) const
{
    if (!list_)
        return nullptr;
    // A node may share its name with a child group of its own group: the node's
    // row is the hit.
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        if (QTreeWidgetItem *row = list_->topLevelItem(i); IsNodeRow(row) && row->text(0) == name)
            return row;
    return nullptr;
}

} // namespace tw
