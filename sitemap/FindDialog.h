#pragma once
// TFindGroupDlg ("Find Site"): finds the nodes of the site map whose name or
// description holds a text, one hit per "Find Next", and shows each hit by
// selecting its group in the groups tree and its row in the nodes list.
#include "model/MainSite.h"

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace tw {

class TFindGroupDlg : public QDialog {
    Q_OBJECT
public:
    explicit TFindGroupDlg(QWidget *owner = nullptr);

    // The views to select hits in, the nodes searched and the counts as they stand
    // now. The search starts again at the first node.
    void Setup(QTreeWidget *treeGroups, QTreeWidget *listNodes, const TSiteTable<TNodeDescr> &nodes, int nodeCount,
               int groupCount);

    void FormActivate();
    void Edit1Change();
    void BtnFindClick();
    void BitBtn2Click();

    // Index of the next node from the search position whose name (else
    // description) holds the text; -1 past the last node.
    int FindNextNode(const QString &text);
    // The tree item of the group with this name (exact), in display order.
    QTreeWidgetItem *FindGroupNode(const QString &groupName) const;
    // The node row of the nodes list with this caption (exact).
    QTreeWidgetItem *FindListRow(const QString &name) const;

    int SearchPosition() const { return position_; }

    QLineEdit *Edit1 = nullptr;            // "Find:"
    QCheckBox *ChBoxSensitivity = nullptr; // "Case sensitive"
    QPushButton *BtnFind = nullptr;        // "&Find Next"
    QPushButton *BitBtn2 = nullptr;        // "&Cancel"

protected:
    void showEvent(QShowEvent *event) override;

private:
    QTreeWidget *tree_ = nullptr;
    QTreeWidget *list_ = nullptr;
    const TSiteTable<TNodeDescr> *nodes_ = nullptr;
    int nodeCount_ = 0;
    int groupCount_ = 0;
    int position_ = -1;
};

} // namespace tw
