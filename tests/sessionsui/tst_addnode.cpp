/*
 * Tests the attach-nodes dialog against a fixed site map that init builds. The map has groups
 * Sites, North, South and Deep, plus an Orphan whose parent does not exist. Nodes are spread over
 * these groups, and Lost sits in a group that does not exist. Two sessions exist: the active one
 * holds Held and the inactive one holds Idle. Each test opens a fresh dialog on the site database
 * and on the shared nodeList, which holds the node names of the session being edited. The tests
 * check what the tree shows, which nodes Add and Remove move to the selected list, and what OK and
 * Cancel write back into nodeList.
 */
#include "TestMain.h"

#include "SessionFixture.h"
#include "sitemap/AddNode.h"

#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>

using namespace tw;
using twtest::control;

class TestAddNode : public QObject {
    Q_OBJECT

    std::unique_ptr<twtest::ScriptedMessages> boxes;
    // init rebuilds these members for each test and cleanup destroys them.
    std::unique_ptr<twtest::SiteFixture> site;
    std::unique_ptr<TAddNodeDlg> dlg;
    // Node names of the session being edited. open gives its address to the dialog. OK rewrites it
    // in sorted order, and Cancel leaves it as it was.
    QStringList nodeList;

    // Looked up by name on every call, because open replaces the dialog and with it the tree.
    QTreeWidget *tree() const { return control<QTreeWidget>(dlg.get(), "TreeGroups"); }
    // Returns the first match of an exact search through every level, or null when the text is
    // absent. image, struck, children and select dereference the result, so their callers must
    // name an item that is in the tree.
    QTreeWidgetItem *item(const QString &text) const
    {
        const auto found = tree()->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
        return found.isEmpty() ? nullptr : found.first();
    }
    // The icon kind that the dialog stores under ImageRole in column 0. It is compared with
    // ImageGroup, ImageFreeNode or ImageAttachedNode.
    int image(const QString &text) const { return item(text)->data(0, TAddNodeDlg::ImageRole).toInt(); }
    bool struck(const QString &text) const { return item(text)->font(0).strikeOut(); }
    // Direct children only, in tree order, so the comparisons also check order. For example, North
    // gives Deep before N1, which puts the subgroup ahead of the node.
    QStringList children(const QString &text) const
    {
        QStringList out;
        const QTreeWidgetItem *parent = item(text);
        for (int i = 0; i < parent->childCount(); ++i)
            out << parent->child(i)->text(0);
        return out;
    }
    // Replaces the whole selection rather than adding to it, so each Add acts on exactly the
    // listed items.
    void select(const QStringList &texts)
    {
        tree()->clearSelection();
        for (const QString &t : texts)
            item(t)->setSelected(true);
    }
    // Builds a new dialog on each call and drops any earlier one. The node list is handed over
    // before show, so the tree can mark the names in it when it first appears.
    void open()
    {
        dlg = std::make_unique<TAddNodeDlg>(nullptr, *site->db);
        dlg->SetNodeList(&nodeList);
        dlg->show();
    }

private Q_SLOTS:
    // Orphan's parent Missing and Lost's group Nowhere are never created, so the first test
    // expects neither of them in the tree. The active session Other takes Held, the inactive
    // session Asleep names Idle, and nodeList starts with Mine alone.
    void init()
    {
        boxes = std::make_unique<twtest::ScriptedMessages>();
        site = std::make_unique<twtest::SiteFixture>();
        site->group(QStringLiteral("Sites"), QString(), QStringLiteral("all sites"));
        site->group(QStringLiteral("North"), QStringLiteral("Sites"));
        site->group(QStringLiteral("South"), QStringLiteral("Sites"));
        site->group(QStringLiteral("Deep"), QStringLiteral("North"));
        site->group(QStringLiteral("Orphan"), QStringLiteral("Missing"));
        site->node(QStringLiteral("N1"), QStringLiteral("North"), QStringLiteral("first north"));
        site->node(QStringLiteral("N2"), QStringLiteral("Deep"));
        site->node(QStringLiteral("Held"), QStringLiteral("Deep"));
        site->node(QStringLiteral("N3"), QStringLiteral("Deep"));
        site->node(QStringLiteral("S1"), QStringLiteral("South"));
        site->node(QStringLiteral("Idle"), QStringLiteral("South"));
        site->node(QStringLiteral("Lost"), QStringLiteral("Nowhere"));
        site->node(QStringLiteral("Mine"), QStringLiteral("South"));
        site->session(QStringLiteral("Other"), {QStringLiteral("Held")});
        site->session(QStringLiteral("Asleep"), {QStringLiteral("Idle")}, false);
        nodeList = QStringList{QStringLiteral("Mine")};
    }
    void cleanup()
    {
        // The dialog was built on the site's database, so it is reset before the site.
        dlg.reset();
        site.reset();
        boxes.reset();
    }

    void treeShowsTheSiteMapAndMarksAttachedNodes()
    {
        open();
        // Sites is the only root; Orphan does not become a second root.
        QCOMPARE(tree()->topLevelItemCount(), 1);
        QCOMPARE(tree()->topLevelItem(0)->text(0), QStringLiteral("Sites"));
        QCOMPARE(children(QStringLiteral("Sites")), QStringList({"North", "South"}));
        QCOMPARE(children(QStringLiteral("North")), QStringList({"Deep", "N1"}));
        QCOMPARE(children(QStringLiteral("Deep")), QStringList({"N2", "Held", "N3"}));
        QVERIFY(!item(QStringLiteral("Orphan")) && !item(QStringLiteral("Lost")));
        QCOMPARE(image(QStringLiteral("Sites")), int(TAddNodeDlg::ImageGroup));
        QCOMPARE(image(QStringLiteral("N1")), int(TAddNodeDlg::ImageFreeNode));
        QCOMPARE(image(QStringLiteral("Idle")), int(TAddNodeDlg::ImageFreeNode)); // inactive session
        QCOMPARE(image(QStringLiteral("Held")), int(TAddNodeDlg::ImageAttachedNode)); // active session
        QCOMPARE(image(QStringLiteral("Mine")), int(TAddNodeDlg::ImageAttachedNode)); // this session
        QVERIFY(struck(QStringLiteral("Held")) && !struck(QStringLiteral("N1")));
        // Deep, two levels down, is shown expanded when the dialog opens.
        QVERIFY(item(QStringLiteral("Deep"))->isExpanded());
        QCOMPARE(dlg->SelectedCaptions(), QStringList({"Mine"}));
    }

    // Adding North brings in N1 and the free nodes of its subgroup Deep (N2 and N3), but not Held,
    // which the active session Other holds.
    void addingAGroupAddsItsFreeNodes()
    {
        open();
        select({QStringLiteral("North")});
        control<QPushButton>(dlg.get(), "BtnAdd")->click();
        QCOMPARE(dlg->SelectedCaptions(), QStringList({"Mine", "N1", "N2", "N3"}));
        QCOMPARE(image(QStringLiteral("N2")), int(TAddNodeDlg::ImageAttachedNode));
        QVERIFY(struck(QStringLiteral("N3")));

        // An attached node alone adds nothing; several items add only their free nodes.
        select({QStringLiteral("Held")});
        dlg->BtnAddClick();
        // South and S1 both cover S1, yet S1 is added once. Held is skipped and Idle is added,
        // because the only session holding Idle is inactive.
        select({QStringLiteral("South"), QStringLiteral("S1"), QStringLiteral("Held"), QStringLiteral("Idle")});
        dlg->BtnAddClick();
        QCOMPARE(dlg->SelectedCaptions(), QStringList({"Idle", "Mine", "N1", "N2", "N3", "S1"}));
        tree()->clearSelection();
        dlg->BtnAddClick(); // nothing selected: nothing
        QCOMPARE(dlg->SelectedCaptions().size(), 6);
    }

    // "mine" matches the existing "Mine", so nothing is added. "alpha" has no node in the tree but
    // is still added, and it is listed ahead of "Mine" although a lowercase letter follows the
    // capitals in character code.
    void namesAreAddedOnceWhateverTheirCase()
    {
        open();
        dlg->AddNodeName(QStringLiteral("mine"));
        dlg->AddNodeName(QStringLiteral("alpha"));
        QCOMPARE(dlg->SelectedCaptions(), QStringList({"alpha", "Mine"}));
    }

    // Held is already in nodeList when the dialog opens, so it starts in the selected list even
    // though the session Other holds it.
    void removeFreesEveryTreeItemOfTheName()
    {
        nodeList << QStringLiteral("Held");
        open();
        auto *selected = control<QListWidget>(dlg.get(), "ListSelected");
        dlg->BtnRemoveClick(); // no row selected: nothing
        QCOMPARE(dlg->SelectedCaptions(), QStringList({"Held", "Mine"}));
        selected->item(0)->setSelected(true);
        selected->item(1)->setSelected(true);
        control<QPushButton>(dlg.get(), "BtnRemove")->click();
        QVERIFY(dlg->SelectedCaptions().isEmpty());
        // Free again, although another active session holds it.
        QCOMPARE(image(QStringLiteral("Held")), int(TAddNodeDlg::ImageFreeNode));
        QVERIFY(!struck(QStringLiteral("Held")));
        select({QStringLiteral("Held")});
        dlg->BtnAddClick();
        QCOMPARE(dlg->SelectedCaptions(), QStringList({"Held"}));
    }

    // Cancel gives result 2 and leaves nodeList untouched. OK gives result 1 and writes the list
    // sorted: alpha, N1, S1, zeta. zeta is kept even though no node has that name.
    void okWritesTheSortedListBack()
    {
        nodeList = QStringList{QStringLiteral("zeta"), QStringLiteral("N1")}; // zeta has no node
        open();
        select({QStringLiteral("S1")});
        dlg->BtnAddClick();
        dlg->AddNodeName(QStringLiteral("alpha"));
        control<QPushButton>(dlg.get(), "BtnCancel")->click();
        QCOMPARE(dlg->result(), 2);
        QCOMPARE(nodeList, QStringList({"zeta", "N1"}));
        control<QPushButton>(dlg.get(), "BtnOk")->click();
        QCOMPARE(dlg->result(), 1);
        QCOMPARE(nodeList, QStringList({"alpha", "N1", "S1", "zeta"}));

        // An emptied list leaves the session with no node.
        open();
        auto *selected = control<QListWidget>(dlg.get(), "ListSelected");
        selected->selectAll();
        dlg->BtnRemoveClick();
        dlg->BtnOkClick();
        QVERIFY(nodeList.isEmpty());
    }

    // Panel 0 shows the current item's name and panel 1 its description; the tree's tooltip
    // repeats the description. Selecting several items clears all three.
    void statusBarDescribesTheCurrentItem()
    {
        open();
        tree()->setCurrentItem(item(QStringLiteral("N1")));
        QCOMPARE(dlg->PanelText(0), QStringLiteral("N1"));
        QCOMPARE(dlg->PanelText(1), QStringLiteral("first north"));
        QCOMPARE(tree()->toolTip(), QStringLiteral("first north"));
        tree()->setCurrentItem(item(QStringLiteral("Sites")));
        QCOMPARE(dlg->PanelText(1), QStringLiteral("all sites"));
        select({QStringLiteral("N1"), QStringLiteral("S1")});
        // Two selected nodes leave the panels and tooltip empty, even though a current item
        // remains.
        QVERIFY(dlg->PanelText(0).isEmpty() && dlg->PanelText(1).isEmpty());
        QVERIFY(tree()->toolTip().isEmpty());
    }
};

TW_TEST_MAIN(TestAddNode)
#include "tst_addnode.moc"
