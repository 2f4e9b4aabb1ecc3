// The groups tree and the nodes list over the site tables: building, renames and
// deletions with their cascades, drag and drop, the stored sort, the dialogs they
// open, the find dialog, and the sites file after editing.
#include "TestMain.h"
#include "UnitSimProcess.h"

#include "platform/IPEdit.h"
#include "model/MainSite.h"
#include "sitemap/FindDialog.h"
#include "sitemap/GroupDialog.h"
#include "sitemap/NodeDetails.h"
#include "sitemap/NodeDialog.h"
#include "sitemap/SiteItems.h"
#include "sitemap/SiteViews.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QThread>
#include <QTreeWidget>
#include <cstdio>
#include <deque>

#include <csignal>

using namespace tw;

namespace {
// These texts are compared word for word with what the message boxes recorded, so a change of
// wording in the views must be made here too.
const QString kCannotAdd = QStringLiteral("Cannot add. Name already exists. Input a different name.");
const QString kCannotRename = QStringLiteral("Cannot rename. Name already exists. Input a different name.");
// Only these three exact strings are refused for groups; the marker test shows that other versions
// and lower case pass.
const QString kMarkerName = QStringLiteral(
    "Name must not be \"VERSION 2.1\", \"VERSION 2.2\" or \"VERSION 2.3\". Input a different value.");
// Shown when a node's seed and path pair is already used by another node; the node dialog then
// opens again.
const QString kSeedPath = QStringLiteral("Archives Seed and Archives Path already exist.\nInput a different value for at least one field.");
const QString kRemoveGroup = QStringLiteral("Remove this group and all its dependences ?");
const QString kRemoveNode = QStringLiteral("Remove this node ?");
const QString kNoSelection = QStringLiteral("No selected item");

// A site map in a temporary documents folder, with the views on it.
struct Site {
    // Declaration order matters: home may read dir.path(), and db and archives read home, so these
    // members must be initialised in this order.
    QTemporaryDir dir;
    // The documents folder: the temporary one, or the one given.
    QString home;
    // Instance number 1 is the one that writes the files; menusAndKeys switches to instance 2 to
    // get the read-only behaviour.
    TSiteDatabase db{home, 1};
    // The parent passed to the three widget factories; tests that need real geometry or key events
    // show it.
    QWidget host;
    QTreeWidget *tree = TSiteViews::CreateTreeGroups(&host);
    QTreeWidget *list = TSiteViews::CreateListNodes(&host);
    QWidget *panel = CreatePanelNode(&host);
    // Declared after the widgets and the database, so it is destroyed before them.
    std::unique_ptr<TSiteViews> views = std::make_unique<TSiteViews>(tree, list, panel, db);
    // Created in the constructor, so node paths and recovery report files can point into it.
    QString archives = home + QStringLiteral("/Archives");
    int statusUpdates = 0;

    // An empty folder means the temporary directory; siteEditSurvivesKill passes a folder so that
    // two processes share one map.
    explicit Site(const QString &folder = QString()) : home(folder.isEmpty() ? dir.path() : folder)
    {
        QDir().mkpath(archives);
        // Counts refreshes, so tests can reset the count and check that an operation asked for
        // one.
        views->Hooks.UpdateStatusBar = [this] { ++statusUpdates; };
        // The views take their icons from this hook; tests only check that a node row gets a
        // non-null icon.
        views->Hooks.Image = [](int image) {
            QPixmap p(8, 8);
            p.fill(image == kImageGroup ? Qt::yellow : Qt::blue);
            return QIcon(p);
        };
    }
    // Returns a raw pointer to the group the database now holds; the description is the name plus
    // " group", as checked for Plant.
    TGroupDescr *Group(const QString &name, const QString &parent)
    {
        auto g = std::make_unique<TGroupDescr>(TGroupDescr{name, parent, name + QStringLiteral(" group")});
        TGroupDescr *raw = g.get();
        db.AddGroup(std::move(g));
        return raw;
    }
    // Starts from the database's defaults for a new node; the seed is the first six characters of
    // the name, for example "n-gamma" gives "n-gamm".
    TNodeDescr *Node(const QString &name, const QString &group, const QString &description = QString())
    {
        auto n = std::make_unique<TNodeDescr>(db.NewNodeDefaults());
        n->Name = name;
        n->GroupName = group;
        n->Description = description;
        n->ArchivesSeed = name.left(6);
        TNodeDescr *raw = n.get();
        db.AddNode(std::move(n));
        return raw;
    }
    // Null when the group is not in the tree, as for a group whose parent is missing from the
    // table.
    QTreeWidgetItem *Item(const QString &name) const { return views->FindGroupTreeNode(name); }
    // The groups (name>parent), nodes (name@group) and sessions (name:nodes) of a
    // database, in table order.
    static QStringList Describe(const TSiteDatabase &d)
    {
        QStringList out;
        for (const auto &g : d.Groups())
            out << g->Name + QLatin1Char('>') + g->ParentName;
        for (const auto &n : d.Nodes())
            out << n->Name + QLatin1Char('@') + n->GroupName;
        // Session node names are joined by commas, for example "Daily:S1,n-beta".
        for (const auto &x : d.Sessions())
            out << x->Name + QLatin1Char(':') + x->NodeNames.join(QLatin1Char(','));
        return out;
    }
    QStringList InMemory() const { return Describe(db); }
    // What a program started now would read from the files.
    QStringList OnDisk() const
    {
        // A fresh instance-1 database loads both files from the same folder, so anything changed
        // but not saved shows as a difference.
        TSiteDatabase reread(home, 1);
        reread.LoadSitesFile();
        reread.LoadSessionsFile();
        return Describe(reread);
    }
    // The standard map with a session that visits s1 and n-beta, both on disk.
    void StandardOnDisk()
    {
        Standard();
        auto session = std::make_unique<TSessionDescr>();
        session->Name = QStringLiteral("Daily");
        // "S1" differs from the node "s1" only in case; the rename tests expect sessions to match
        // node names without regard to case.
        session->NodeNames = QStringList{QStringLiteral("S1"), QStringLiteral("n-beta")};
        db.AddSession(std::move(session));
        // Both files are saved, so OnDisk starts equal to InMemory and each test sees only its own
        // edit.
        db.SaveSitesFile();
        db.SaveSessionsFile();
    }
    // Making a group current is what refills the list, as every test that reads Rows after this
    // relies on.
    void Select(const QString &group) { tree->setCurrentItem(Item(group)); }
    // Exact caption match; returns the first match, or null when there is no such row.
    QTreeWidgetItem *Row(const QString &caption) const
    {
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->text(0) == caption)
                return list->topLevelItem(i);
        return nullptr;
    }
    void SelectRow(const QString &caption) { list->setCurrentItem(Row(caption)); }
    QStringList Rows() const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(0);
        return out;
    }
    // What the list must show for the selected tree group.
    QStringList ExpectedRows() const
    {
        // Child groups first and then nodes, each in table order, with case-sensitive name
        // matching: the order in which the list is filled.
        QStringList expected;
        // With no current group the expected rows are those whose parent or group name is empty.
        const QString shown = tree->currentItem() ? tree->currentItem()->text(0) : QString();
        for (const auto &g : db.Groups())
            if (g->ParentName == shown)
                expected << g->Name;
        for (const auto &n : db.Nodes())
            if (n->GroupName == shown)
                expected << n->Name;
        return expected;
    }
    QStringList GroupNames() const
    {
        QStringList out;
        for (const auto &g : db.Groups())
            out << g->Name;
        return out;
    }
    QStringList NodeNames() const
    {
        QStringList out;
        for (const auto &n : db.Nodes())
            out << n->Name;
        return out;
    }
    // Tree as "name(children...)" in display order.
    static QString Shape(const QTreeWidgetItem *item)
    {
        // Nested as name(children), for example "Sites(North(Plant) South)".
        QString s = item->text(0);
        if (item->childCount()) {
            QStringList kids;
            for (int i = 0; i < item->childCount(); ++i)
                kids << Shape(item->child(i));
            s += QLatin1Char('(') + kids.join(QLatin1Char(' ')) + QLatin1Char(')');
        }
        return s;
    }
    QString Shape() const
    {
        QStringList top;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            top << Shape(tree->topLevelItem(i));
        // Top-level items are joined by spaces, so a group moved to the top shows as "South
        // Sites(North(Plant))".
        return top.join(QLatin1Char(' '));
    }
    // The standard map: Sites(North(Plant) South), an orphan group, nodes.
    void Standard()
    {
        // Orphan's parent "Missing" is not in the table, so Orphan never enters the tree but still
        // counts among the five groups.
        Group(QStringLiteral("Sites"), QString());
        Group(QStringLiteral("North"), QStringLiteral("Sites"));
        Group(QStringLiteral("Orphan"), QStringLiteral("Missing"));
        Group(QStringLiteral("South"), QStringLiteral("Sites"));
        Group(QStringLiteral("Plant"), QStringLiteral("North"));
        // Tests index the tables directly: groups are Sites 0, North 1, Orphan 2, South 3, Plant
        // 4; nodes are n-beta 0, s1 1, N-alpha 2, p1 3, n-gamma 4.
        Node(QStringLiteral("n-beta"), QStringLiteral("North"));
        Node(QStringLiteral("s1"), QStringLiteral("South"));
        Node(QStringLiteral("N-alpha"), QStringLiteral("North"));
        Node(QStringLiteral("p1"), QStringLiteral("Plant"));
        Node(QStringLiteral("n-gamma"), QStringLiteral("North"));
        // Built after every add, so the tree reflects the whole table.
        views->BuildGroupTree();
    }
};

// Answers the modal dialogs in order; a dialog with no script left is cancelled.
struct Dialogs {
    // One script per expected dialog, used front to back; a dialog that a test does not expect
    // gets Rejected.
    std::deque<std::function<int(QDialog *)>> scripts;
    int shown = 0;
    // Called for each modal dialog in place of running it; shown counts every dialog, scripted or
    // not, so tests can check how many times a dialog reopened.
    twtest::ScriptedModal modal{[this](QDialog *d) {
        ++shown;
        if (scripts.empty())
            return int(QDialog::Rejected);
        auto script = std::move(scripts.front());
        scripts.pop_front();
        d->show();
        return script(d);
    }};
    // Fills name and description and presses the dialog's OK button; the dialog's own result is
    // returned, so a refused entry reopens it with the next script.
    void Group(const QString &name, const QString &description = QString())
    {
        scripts.push_back([=](QDialog *d) {
            auto *g = qobject_cast<TNewGroupDlg *>(d);
            g->Edit1->setText(name);
            g->Edit2->setText(description);
            g->BitBtn1->click();
            return g->result();
        });
    }
    // The callback edits any fields; OK is then pressed and the dialog's result returned.
    void Node(std::function<void(TNewNodeDlg &)> edit)
    {
        scripts.push_back([=](QDialog *d) {
            auto *n = qobject_cast<TNewNodeDlg *>(d);
            edit(*n);
            n->BtnOk->click();
            return n->result();
        });
    }
    void Cancel()
    {
        scripts.push_back([](QDialog *d) {
            d->reject();
            return int(QDialog::Rejected);
        });
    }
};

// Read as Latin-1; a missing file gives an empty string, so indexOf returns -1 and contains
// returns false.
QString ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}
} // namespace

class TestViews : public QObject {
    Q_OBJECT
    twtest::ScriptedMessages boxes;

private Q_SLOTS:
    // QtTest calls this before each test function, so recorded texts and queued answers never
    // carry over.
    void init() { boxes.clear(); }

    void buildTreeAndFillList()
    {
        Site s;
        s.Standard();
        QCOMPARE(s.Shape(), QStringLiteral("Sites(North(Plant) South)"));
        // The parent of a nested group is expanded when the tree is built.
        QVERIFY(s.Item(QStringLiteral("Plant"))->parent()->isExpanded());
        QVERIFY(!s.Item(QStringLiteral("Orphan"))); // stays in the table only
        QCOMPARE(s.db.GroupCount(), 5);
        s.Select(QStringLiteral("North"));
        // Table order, not alphabetical: the child group comes first, then n-beta, N-alpha,
        // n-gamma as they were added.
        QCOMPARE(s.Rows(), (QStringList{"Plant", "n-beta", "N-alpha", "n-gamma"}));
        QCOMPARE(RowImage(s.list->topLevelItem(0)), kImageGroup);
        QCOMPARE(RowImage(s.list->topLevelItem(1)), kImageNode);
        // Column 1 holds the description.
        QCOMPARE(s.list->topLevelItem(0)->text(1), QStringLiteral("Plant group"));
        QVERIFY(!s.list->topLevelItem(1)->icon(0).isNull());
        s.Select(QStringLiteral("Sites"));
        // Sites holds no nodes directly, so its list shows only its child groups.
        QCOMPARE(s.Rows(), (QStringList{"North", "South"}));
    }

    void selectingRowsShowsDetails()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        auto *name = s.panel->findChild<QLabel *>(QStringLiteral("LabelNameVal"));
        s.SelectRow(QStringLiteral("N-alpha"));
        QCOMPARE(name->text(), QStringLiteral("N-alpha"));
        QCOMPARE(s.views->SelectedNode()->Name, QStringLiteral("N-alpha"));
        QVERIFY(s.statusUpdates > 0);
        // A group row shows no node: the details are emptied and SelectedNode returns null.
        s.SelectRow(QStringLiteral("Plant"));
        QCOMPARE(name->text(), QString());
        QVERIFY(!s.views->SelectedNode());
    }

    // --- Renames ---------------------------------------------------------------------

    void renameGroupCascades()
    {
        Site s;
        s.Standard();
        s.Node(QStringLiteral("odd"), QStringLiteral("north")); // another spelling: not this group
        auto session = std::make_unique<TSessionDescr>();
        session->Name = QStringLiteral("Daily");
        session->NodeNames = QStringList{QStringLiteral("n-beta")};
        s.db.AddSession(std::move(session));
        s.Select(QStringLiteral("Sites"));
        // The rename reaches Plant's parent (group 4) and n-beta's group (node 0); node 5 keeps
        // "north" because matching is case-sensitive here.
        QVERIFY(s.views->TreeGroupsEdited(s.Item(QStringLiteral("North")), QStringLiteral("Nord")));
        QCOMPARE(s.Shape(), QStringLiteral("Sites(Nord(Plant) South)"));
        QCOMPARE(s.db.Groups()[4]->ParentName, QStringLiteral("Nord"));
        QCOMPARE(s.db.Nodes()[0]->GroupName, QStringLiteral("Nord"));
        QCOMPARE(s.db.Nodes()[5]->GroupName, QStringLiteral("north"));
        QCOMPARE(s.Rows(), (QStringList{"Nord", "South"})); // the row follows
        // Sessions list node names only, so a group rename leaves them alone.
        QCOMPARE(s.db.Sessions()[0]->NodeNames, QStringList{QStringLiteral("n-beta")});
        QCOMPARE(boxes.count(), 0);

        // A group row of the list renamed in place.
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("South")), QStringLiteral("Sud")));
        // Renaming the group row reaches the tree, and s1 (node 1) follows it into the new group
        // name.
        QCOMPARE(s.Shape(), QStringLiteral("Sites(Nord(Plant) Sud)"));
        QCOMPARE(s.db.Nodes()[1]->GroupName, QStringLiteral("Sud"));
    }

    void refusedRenames_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // An empty name is refused without a message.
        QTest::newRow("empty: silently kept") << "" << "";
        QTest::newRow("unchanged: no rename, no message") << "North" << QString();
        // Names are compared without regard to case, so a case-only change of a group name counts
        // as taken.
        QTest::newRow("letter case only") << "NORTH" << kCannotRename;
        QTest::newRow("a node's name") << "s1" << kCannotRename;
        // Session names are in the same name space, compared without case: "daily" clashes with
        // "Daily".
        QTest::newRow("a session's name") << "daily" << kCannotRename;
        QTest::newRow("a field break") << "No;rth"
                                       << "Name must not contain \";\", line breaks or NUL characters. Input a different value.";
    }
    void refusedRenames()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        Site s;
        s.Standard();
        auto session = std::make_unique<TSessionDescr>();
        session->Name = QStringLiteral("Daily");
        s.db.AddSession(std::move(session));
        // Every row is refused through the tree; the tree shape and n-beta's group must stay as
        // they were.
        QVERIFY(!s.views->TreeGroupsEdited(s.Item(QStringLiteral("North")), text));
        QCOMPARE(boxes.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        QCOMPARE(s.Shape(), QStringLiteral("Sites(North(Plant) South)"));
        QCOMPARE(s.db.Nodes()[0]->GroupName, QStringLiteral("North"));
        s.Select(QStringLiteral("North"));
        boxes.clear();
        // For the unchanged row, the node instead gets a case-only change of its own name, which
        // is refused too; only the unchanged node name is checked afterwards.
        QVERIFY(!s.views->ListNodesEdited(s.Row(QStringLiteral("n-beta")), text == QLatin1String("North") ? QStringLiteral("N-BETA") : text));
        QCOMPARE(s.NodeNames().first(), QStringLiteral("n-beta"));
    }

    // A group line carries no marker: a group named like one would lose its name
    // on the next load. Renames in place refuse it; a node may take such a name.
    void markerGroupNamesRefused_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("VERSION 2.1") << "VERSION 2.1" << true;
        QTest::newRow("VERSION 2.3") << "VERSION 2.3" << true;
        // Only the listed marker strings are refused; a nearby version number is an ordinary name.
        QTest::newRow("VERSION 2.4: not read as a group marker") << "VERSION 2.4" << false;
        // The marker comparison is case-sensitive.
        QTest::newRow("lower case") << "version 2.2" << false;
    }
    void markerGroupNamesRefused()
    {
        QFETCH(QString, text);
        QFETCH(bool, refused);
        const QStringList message = refused ? QStringList{kMarkerName} : QStringList();
        {
            Site s;
            s.Standard();
            // The return value is the opposite of refused: the rename goes through for any name
            // that is not a marker.
            QCOMPARE(s.views->TreeGroupsEdited(s.Item(QStringLiteral("North")), text), !refused);
            QCOMPARE(boxes.texts(), message);
            boxes.clear();
        }
        {
            Site s;
            s.Standard();
            s.Select(QStringLiteral("Sites"));
            QCOMPARE(s.views->ListNodesEdited(s.Row(QStringLiteral("South")), text), !refused);
            QCOMPARE(boxes.texts(), message);
            boxes.clear();
        }
        Site s;
        s.Standard();
        s.Select(QStringLiteral("South"));
        // A node line carries its own marker, so a node may take a marker name with no message.
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("s1")), text));
        QVERIFY(boxes.texts().isEmpty());
    }

    // A renamed node stays in the sessions that visit it (named in any case),
    // and the sessions file is saved with the new name; other sessions and
    // names are left as they are.
    void renameNodeInPlace()
    {
        Site s;
        s.StandardOnDisk();
        auto other = std::make_unique<TSessionDescr>();
        other->Name = QStringLiteral("Weekly");
        other->NodeNames = QStringList{QStringLiteral("p1")};
        s.db.AddSession(std::move(other));
        auto stale = std::make_unique<TSessionDescr>();
        stale->Name = QStringLiteral("Stale");
        // Names the new name already (a node deleted earlier): it is named once.
        stale->NodeNames = QStringList{QStringLiteral("s2"), QStringLiteral("s1"), QStringLiteral("p1")};
        s.db.AddSession(std::move(stale));
        s.Select(QStringLiteral("South"));
        s.SelectRow(QStringLiteral("s1"));
        s.statusUpdates = 0;
        // Renames s1 to s2 in place through the list.
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("s1")), QStringLiteral("s2")));
        QCOMPARE(s.Rows(), QStringList{QStringLiteral("s2")});
        QCOMPARE(s.db.Nodes()[1]->Name, QStringLiteral("s2"));
        // Daily named "S1"; the new name replaces it in the same position even though the case
        // differed.
        QCOMPARE(s.db.Sessions()[0]->NodeNames, (QStringList{"s2", "n-beta"}));
        QCOMPARE(s.db.Sessions()[1]->NodeNames, QStringList{QStringLiteral("p1")});
        // Traced: Stale held s2, s1, p1; s1 becomes s2, which is already listed, so the result is
        // s2, p1 with the first position kept.
        QCOMPARE(s.db.Sessions()[2]->NodeNames, (QStringList{"s2", "p1"}));
        QVERIFY(s.statusUpdates > 0);
        // The details panel follows the rename of the selected node.
        QCOMPARE(s.panel->findChild<QLabel *>(QStringLiteral("LabelNameVal"))->text(), QStringLiteral("s2"));
        // The sessions file was saved along with the sites file.
        QCOMPARE(s.OnDisk(), s.InMemory());

        // Renamed in its dialog: the same, and it holds though the pass then
        // fails and the operator cancels.
        s.SelectRow(QStringLiteral("s2"));
        Dialogs d;
        d.Node([](TNewNodeDlg &n) {
            n.EditName->setText(QStringLiteral("s3"));
            // Node() gave n-beta the seed "n-beta", and the default path is shared, so this pair
            // clashes and the dialog opens a second time.
            n.EditSeed->setText(QStringLiteral("n-beta")); // n-beta's seed and path
        });
        d.Cancel();
        s.views->ItemEditNodeClick();
        // Two dialogs: the edited one, which fails its check, and the reopened one, which the
        // second script cancels.
        QCOMPARE(d.shown, 2);
        QCOMPARE(boxes.lastText(), kSeedPath);
        // The rename taken in the first pass stays in place after the cancel, in the session as
        // well as on disk.
        QCOMPARE(s.db.Sessions()[0]->NodeNames, (QStringList{"s3", "n-beta"}));
        QCOMPARE(s.OnDisk(), s.InMemory());
        QVERIFY(s.OnDisk().contains(QStringLiteral("s3@South")));
    }

    // A renamed node's kept readings and hand-offs are filed under its new name on
    // both recovery lists, saved at once, so that a node that later takes the old
    // name does not inherit them; the quick connection's readings and other nodes'
    // entries stay as they are.
    void renameNodeReachesRecoveryLists()
    {
        Site s;
        s.StandardOnDisk();
        // Adds a reading for the given node name with a report file in the archives folder.
        const auto reading = [&s](const QString &node, const QString &stem) {
            auto e = std::make_unique<TRecovDescr>();
            e->NodeName = node;
            e->ReportFile = s.archives + QLatin1Char('/') + stem + QStringLiteral(".qvl");
            s.db.AddRecovery(std::move(e));
        };
        reading(QStringLiteral("s1"), QStringLiteral("a_140305_0907"));
        // Names s1 in another case; after the rename it is filed under s2 like the first entry.
        reading(QStringLiteral("S1"), QStringLiteral("a_140305_0908"));
        reading(QStringLiteral("p1"), QStringLiteral("b_140305_0907"));
        reading(QStringLiteral("Quick"), QStringLiteral("Quick_140305_0907"));
        auto handOff = std::make_unique<TRecovKZBDescr>();
        handOff->NodeName = QStringLiteral("s1");
        handOff->ReportFile = s.archives + QStringLiteral("/a_140305_0907.qvl");
        s.db.AddKzbRecovery(std::move(handOff));
        s.Select(QStringLiteral("South"));
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("s1")), QStringLiteral("s2")));
        // A fresh database loads both recovery files, so the check covers what was saved as well
        // as what is held in memory.
        TSiteDatabase saved(s.home, 1);
        QCOMPARE(saved.LoadRecoveryFile(), TLoadOutcome::Complete);
        QCOMPARE(saved.LoadKzbRecoveryFile(), TLoadOutcome::Complete);
        for (const TSiteDatabase *db : {&s.db, &saved}) {
            QStringList names;
            for (const auto &e : db->Recoveries())
                names << e->NodeName;
            QCOMPARE(names, (QStringList{"s2", "s2", "p1", "Quick"}));
            QCOMPARE(db->KzbRecoveryCount(), 1);
            QCOMPARE(db->KzbRecoveries()[0]->NodeName, QStringLiteral("s2"));
        }
        // A node named "Quick" renamed: the quick connection's readings keep theirs.
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("s2")), QStringLiteral("Quick")));
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("Quick")), QStringLiteral("s4")));
        QCOMPARE(s.db.Recoveries()[3]->NodeName, QStringLiteral("Quick"));
        QCOMPARE(s.db.Recoveries()[0]->NodeName, QStringLiteral("s4"));
        // Neither entry counts as gone while a node owns it.
        QVERIFY(!s.db.RecoveryNodeGone(*s.db.Recoveries()[3]));
        QVERIFY(!s.db.RecoveryNodeGone(*s.db.Recoveries()[0]));
        QVERIFY(s.views->DeleteNode(QStringLiteral("s4")));
        // Once its node is deleted, entry 0 counts as gone.
        QVERIFY(s.db.RecoveryNodeGone(*s.db.Recoveries()[0]));
    }

    // Another copy of the program (instance 2) read the Sites Map before instance
    // 1 renamed a node: a reading of the old name is no longer that node's.
    void nodeRenamedByInstanceOneIsGoneForAnotherCopy()
    {
        Site s;
        s.StandardOnDisk();
        // A second instance on the same folder, loaded before instance 1's rename.
        TSiteDatabase copy(s.home, 2);
        QCOMPARE(copy.LoadSitesFile(), TLoadOutcome::Complete);
        TRecovDescr e;
        e.NodeName = QStringLiteral("s1");
        e.ReportFile = s.archives + QStringLiteral("/a_140305_0907.qvl");
        QVERIFY(!copy.RecoveryNodeGone(e));
        s.Select(QStringLiteral("South"));
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("s1")), QStringLiteral("s2")));
        // copy is not reloaded between the two checks, so the changed answer comes from instance
        // 1's rename alone.
        QVERIFY(copy.RecoveryNodeGone(e));
        e.NodeName = QStringLiteral("p1");
        QVERIFY(!copy.RecoveryNodeGone(e));
    }

    // Another copy's entry is known by its node's line and frame address, not by
    // the name alone: after instance 1 renamed s1 to s3 and then p1 to s1, the
    // name s1 names the node of p1's unit, and an entry read from the first s1
    // is not that node's. A node given another line or frame address is another
    // node to the entry as well.
    void nameMovedToAnotherNodeIsAnotherForAnotherCopy()
    {
        Site s;
        s.Standard();
        // QVERIFY inside this lambda returns only from the lambda, so a missing node fails the
        // test while the remaining checks still run.
        const auto line = [&](const QString &name, const QString &address) {
            int index = -1;
            QVERIFY(s.db.FindNode(name, index));
            s.db.Nodes()[index]->Ras.tcpipeth = address;
        };
        line(QStringLiteral("s1"), QStringLiteral("10.0.0.1"));
        line(QStringLiteral("p1"), QStringLiteral("10.0.0.2"));
        // Saved so the copy reads each node's address along with its name.
        QVERIFY(s.db.SaveSitesFile());
        TSiteDatabase copy(s.home, 2);
        QCOMPARE(copy.LoadSitesFile(), TLoadOutcome::Complete);
        // Copies Com and Ras from the copy's node of that name, as an entry written for that node
        // would carry them; with no such node they stay default.
        const auto entryOf = [&](const QString &name) {
            TRecovDescr e;
            e.NodeName = name;
            e.ReportFile = s.archives + QStringLiteral("/a_140305_0907.qvl");
            for (const auto &n : copy.Nodes())
                if (n->Name == name) {
                    e.Com = n->Com;
                    e.Ras = n->Ras;
                }
            return e;
        };
        using Where = TSiteDatabase::TRecoveryNode;
        const TRecovDescr first = entryOf(QStringLiteral("s1"));
        const TRecovDescr plant = entryOf(QStringLiteral("p1"));
        QCOMPARE(first.Ras.tcpipeth, QStringLiteral("10.0.0.1"));
        QCOMPARE(copy.RecoveryNode(first), Where::Found);
        QCOMPARE(copy.RecoveryNode(plant), Where::Found);

        s.Select(QStringLiteral("South"));
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("s1")), QStringLiteral("s3")));
        s.Select(QStringLiteral("Plant"));
        // After s1 becomes s3 and p1 becomes s1, the name s1 belongs to the node with p1's
        // addresses.
        QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("p1")), QStringLiteral("s1")));
        // first carries the old s1's addresses, so the name now leads to another node, which is
        // not the same as gone.
        QCOMPARE(copy.RecoveryNode(first), Where::Another);
        QVERIFY(!copy.RecoveryNodeGone(first));
        // No node is named p1 any more, so the plant entry is gone.
        QCOMPARE(copy.RecoveryNode(plant), Where::Gone);
        // The frame address is part of what a rename keeps.
        TRecovDescr sameAddress = first;
        // Name s1 with the current s1's line: found again.
        sameAddress.Ras = plant.Ras;
        QCOMPARE(copy.RecoveryNode(sameAddress), Where::Found);
        // The same line with another frame address (Com.NodeId) is another node.
        sameAddress.Com.NodeId = plant.Com.NodeId + 1;
        QCOMPARE(copy.RecoveryNode(sameAddress), Where::Another);
    }

    void inPlaceEditingAndKeysThroughTheWidgets()
    {
        Site s;
        s.Standard();
        // Real geometry and a shown window are needed before editItem can create an editor.
        s.host.resize(600, 400);
        s.tree->setGeometry(0, 0, 300, 400);
        s.list->setGeometry(300, 0, 300, 400);
        s.host.show();
        s.Select(QStringLiteral("North"));
        // Opens the editor, types the text and ends it with the given key, then runs the queued
        // commit and rename.
        auto editTo = [&](QTreeWidget *view, QTreeWidgetItem *item, const QString &text, int key) {
            view->editItem(item, 0);
            auto *editor = view->viewport()->findChild<QLineEdit *>();
            QVERIFY(editor);
            editor->setText(text);
            QTest::keyClick(editor, Qt::Key(key));
            for (int i = 0; i < 3; ++i) // the commit and then the rename are queued
                QCoreApplication::processEvents();
            // Deletes the closed editor, so the next findChild does not return it.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // Escape abandons the edit: group 4 is still named Plant.
        editTo(s.tree, s.Item(QStringLiteral("Plant")), QStringLiteral("Works"), Qt::Key_Escape);
        QCOMPARE(s.db.Groups()[4]->Name, QStringLiteral("Plant"));
        editTo(s.tree, s.Item(QStringLiteral("Plant")), QStringLiteral("Works"), Qt::Key_Return);
        QCOMPARE(s.db.Groups()[4]->Name, QStringLiteral("Works"));
        QCOMPARE(s.Row(QStringLiteral("Works"))->text(0), QStringLiteral("Works"));
        // A node renamed to another node's name is refused with a message, and its row keeps the
        // old caption.
        editTo(s.list, s.Row(QStringLiteral("n-beta")), QStringLiteral("s1"), Qt::Key_Return);
        QCOMPARE(boxes.texts(), QStringList{kCannotRename});
        QVERIFY(s.Row(QStringLiteral("n-beta")));
        QCOMPARE(s.db.Nodes()[0]->Name, QStringLiteral("n-beta"));

        // The Del key of the list, answered No, then Yes.
        s.SelectRow(QStringLiteral("n-gamma"));
        boxes.clear();
        boxes.push(mrNo);
        QTest::keyClick(s.list, Qt::Key_Delete);
        QCOMPARE(boxes.texts(), QStringList{kRemoveNode});
        boxes.push(mrYes);
        // The second press is answered Yes, so the node goes and the count falls from 5 to 4.
        QTest::keyClick(s.list, Qt::Key_Delete);
        QVERIFY(!s.Row(QStringLiteral("n-gamma")));
        QCOMPARE(s.db.NodeCount(), 4);
    }

    // --- Deletions -------------------------------------------------------------------

    void deleteGroupOnlyOnYes_data()
    {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("deleted");
        QTest::newRow("Yes") << int(mrYes) << true;
        QTest::newRow("No") << int(mrNo) << false;
        // Closing the question box counts as No.
        QTest::newRow("closed") << int(mrCancel) << false;
    }
    void deleteGroupOnlyOnYes()
    {
        QFETCH(int, answer);
        QFETCH(bool, deleted);
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        boxes.push(answer);
        s.views->ItemDeleteGroupClick();
        QCOMPARE(boxes.texts(), QStringList{kRemoveGroup});
        if (deleted) {
            // North goes with its subtree: Plant, its three nodes and p1; Orphan stays because it
            // was never under North.
            QCOMPARE(s.GroupNames(), (QStringList{"Sites", "Orphan", "South"}));
            QCOMPARE(s.NodeNames(), QStringList{QStringLiteral("s1")});
            QCOMPARE(s.Shape(), QStringLiteral("Sites(South)"));
            // The selection moved on and the list follows it.
            QVERIFY(s.tree->currentItem());
            QVERIFY(s.tree->currentItem()->isSelected());
            // The tree's current item and the views' selected group agree after the deletion.
            QCOMPARE(s.views->SelectedGroupItem(), s.tree->currentItem());
            QCOMPARE(s.Rows(), s.ExpectedRows());
        } else {
            QCOMPARE(s.db.GroupCount(), 5);
            QCOMPARE(s.db.NodeCount(), 5);
        }
    }

    void topLevelGroupsStay()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("Sites"));
        // Tries both the delete key on the tree and the menu item; for a top-level group neither
        // asks nor deletes.
        s.views->TreeGroupsKeyDown(46);
        s.views->ItemDeleteGroupClick();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(s.db.GroupCount(), 5);
        s.views->PopupMenuGroupPopup();
        QVERIFY(!s.views->ItemDeleteGroup->isEnabled());
    }

    void deleteFromTheList()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        // Without a selected row the command only reports that nothing is selected.
        s.views->ItemDeleteNodeClick();
        QCOMPARE(boxes.lastText(), kNoSelection);

        s.SelectRow(QStringLiteral("N-alpha"));
        boxes.push(mrNo);
        // On the list this key asks the node removal question; No keeps all five nodes.
        s.views->ListNodesKeyDown(46);
        QCOMPARE(s.db.NodeCount(), 5);
        boxes.push(mrYes);
        s.statusUpdates = 0;
        s.views->ListNodesKeyDown(46);
        QCOMPARE(boxes.lastText(), kRemoveNode);
        // The remaining nodes keep their table order.
        QCOMPARE(s.NodeNames(), (QStringList{"n-beta", "s1", "p1", "n-gamma"}));
        QCOMPARE(s.Rows(), (QStringList{"Plant", "n-beta", "n-gamma"}));
        QVERIFY(s.statusUpdates > 0);

        // A group row: its tree item is selected, then deleted with its subtree.
        s.SelectRow(QStringLiteral("Plant"));
        boxes.push(mrYes);
        // The same command on a group row asks the group question and removes Plant with p1.
        s.views->ItemDeleteNodeClick();
        QCOMPARE(boxes.lastText(), kRemoveGroup);
        QCOMPARE(s.Shape(), QStringLiteral("Sites(North South)"));
        QCOMPARE(s.NodeNames(), (QStringList{"n-beta", "s1", "n-gamma"}));
        QVERIFY(s.tree->currentItem());
        QVERIFY(s.tree->currentItem()->text(0) != QLatin1String("Plant"));
        QCOMPARE(s.Rows(), s.ExpectedRows());
    }

    void clearingViewsDeletesNothing()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        // Clearing the widgets, rebuilding, destroying the views and deleting the tree must all
        // leave the tables unchanged.
        s.list->clear();
        s.tree->clear();
        s.views->BuildGroupTree();
        s.views.reset();
        delete s.tree;
        QCOMPARE(s.db.GroupCount(), 5);
        QCOMPARE(s.db.NodeCount(), 5);

        // The widgets may go before the views.
        Site t;
        t.Standard();
        t.Select(QStringLiteral("North"));
        delete t.list;
        delete t.panel;
        // The views are still alive but the list and panel are gone; the Delete key on the tree
        // must not remove anything.
        QTest::keyClick(t.tree, Qt::Key_Delete);
        delete t.tree;
        t.views.reset();
        QCOMPARE(t.db.NodeCount(), 5);
    }

    // --- Sort ------------------------------------------------------------------------

    void sortIsStoredInTheTable()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        const QString file = s.db.SitesFileName();
        s.views->ListNodesColumnClick(1); // "Description" does not sort
        QVERIFY(!QFile::exists(file));
        QVERIFY(!s.views->NodeSortReverse);

        // The first click sorts ascending without regard to case, group rows stay first, and
        // NodeSortReverse flips for the next click.
        s.views->ListNodesColumnClick(0);
        QCOMPARE(s.Rows(), (QStringList{"Plant", "N-alpha", "n-beta", "n-gamma"}));
        QVERIFY(s.views->NodeSortReverse);
        // Only the group's own slots (0, 2, 4) are rearranged.
        QCOMPARE(s.NodeNames(), (QStringList{"N-alpha", "s1", "n-beta", "p1", "n-gamma"}));
        QVERIFY(ReadFile(file).indexOf(QLatin1String("N-alpha")) < ReadFile(file).indexOf(QLatin1String("n-beta")));

        s.views->ListNodesColumnClick(0);
        // The second click sorts descending and writes that order into the same slots.
        QCOMPARE(s.Rows(), (QStringList{"Plant", "n-gamma", "n-beta", "N-alpha"}));
        QCOMPARE(s.NodeNames(), (QStringList{"n-gamma", "s1", "n-beta", "p1", "N-alpha"}));
        // Refilling keeps the sorted order, because the order is held in the table and not only in
        // the view.
        s.views->FillNodeList(QStringLiteral("North"));
        QCOMPARE(s.Rows(), (QStringList{"Plant", "n-gamma", "n-beta", "N-alpha"}));

        // With no folder given, dir.path() is the same folder the views save to.
        TSiteDatabase reread(s.dir.path(), 1);
        reread.LoadSitesFile();
        QStringList stored;
        for (const auto &n : reread.Nodes())
            stored << n->Name;
        QCOMPARE(stored, s.NodeNames());
    }

    void sortOfOneNodeStoresNothing()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("South"));
        s.views->ListNodesColumnClick(0);
        // Nothing needs rearranging, so no file is written, but the direction still flips.
        QVERIFY(s.views->NodeSortReverse); // the direction still toggles
        QVERIFY(!QFile::exists(s.db.SitesFileName()));
    }

    void sortWithAStaleRowStoresNothing()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        // A row whose record is no longer in the table: nothing is rearranged.
        auto *stale = new QTreeWidgetItem(s.list);
        TNodeDescr ghost;
        ghost.Name = QStringLiteral("A-ghost");
        // The row points at a record that lives only on this stack, not in the table.
        BindRow(stale, &ghost);
        const QStringList before = s.NodeNames();
        s.views->ListNodesColumnClick(0);
        // One row without a table record stops the whole sort: the table and the file stay as they
        // were.
        QCOMPARE(s.NodeNames(), before);
        QVERIFY(!QFile::exists(s.db.SitesFileName()));
        // Removed before ghost goes out of scope, so the list never keeps a row bound to a
        // destroyed record.
        delete stale;
    }

    // --- Drag and drop ---------------------------------------------------------------

    void dropGroups_data()
    {
        QTest::addColumn<QString>("dragged");
        QTest::addColumn<bool>("fromList");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("hit");
        QTest::addColumn<QString>("shape");
        QTest::addColumn<QString>("parent");
        const QString unchanged = QStringLiteral("Sites(North(Plant) South)");
        // A drop on the label makes the dragged group a child of the target.
        QTest::newRow("onto a group") << "Plant" << false << "South" << int(TTreeHit::OnItem)
                                      << "Sites(North South(Plant))" << "South";
        // A drop on the indentation places the group just before the target and gives it the
        // target's parent.
        QTest::newRow("onto the indentation: before it") << "Plant" << false << "South" << int(TTreeHit::OnIndent)
                                                         << "Sites(North Plant South)" << "Sites";
        QTest::newRow("onto itself") << "North" << false << "North" << int(TTreeHit::OnItem) << unchanged << "Sites";
        // A group cannot move into its own subtree; the shape and its parent stay.
        QTest::newRow("into its own subtree") << "North" << false << "Plant" << int(TTreeHit::OnItem) << unchanged
                                              << "Sites";
        // For groups, the expand button and the space right of the label are not drop zones;
        // dropNodes shows that nodes accept them.
        QTest::newRow("onto the expand button") << "South" << false << "North" << int(TTreeHit::OnButton) << unchanged
                                                << "Sites";
        QTest::newRow("right of the label") << "South" << false << "North" << int(TTreeHit::OnRight) << unchanged
                                            << "Sites";
        // An empty target means the drop hit no item at all.
        QTest::newRow("off the items") << "South" << false << "" << int(TTreeHit::Nowhere) << unchanged << "Sites";
        QTest::newRow("a group row of the list") << "Plant" << true << "South" << int(TTreeHit::OnItem)
                                                 << "Sites(North South(Plant))" << "South";
        // Indentation beside a top-level group makes the dragged group top-level, with an empty
        // parent name, placed before the target.
        QTest::newRow("beside a top-level group: top-level") << "South" << false << "Sites"
                                                             << int(TTreeHit::OnIndent)
                                                             << "South Sites(North(Plant))" << "";
    }
    void dropGroups()
    {
        QFETCH(QString, dragged);
        QFETCH(bool, fromList);
        QFETCH(QString, target);
        QFETCH(int, hit);
        QFETCH(QString, shape);
        QFETCH(QString, parent);
        Site s;
        s.Standard();
        // The drop source is the tree unless the group is dragged from the list, where North is
        // shown so that Plant is a row.
        QObject *source = s.tree;
        if (fromList) {
            s.Select(QStringLiteral("North"));
            s.SelectRow(dragged);
            source = s.list;
        } else {
            s.Select(dragged);
        }
        // Passes the drag source, the target item (or null) and the kind of hit, without any real
        // mouse drag.
        s.views->DropOn(source, target.isEmpty() ? nullptr : s.Item(target), TTreeHit(hit));
        QCOMPARE(s.Shape(), shape);
        int index = 0;
        QVERIFY(s.db.FindGroup(dragged, index));
        QCOMPARE(s.db.Groups()[index]->ParentName, parent);
        if (fromList && shape != QLatin1String("Sites(North(Plant) South)"))
            QVERIFY(!s.Row(dragged)); // the moved group leaves the list
        // A drop that moved the group is on disk at once; one that did not
        // writes nothing.
        const bool moved = shape != QLatin1String("Sites(North(Plant) South)");
        QCOMPARE(QFile::exists(s.db.SitesFileName()), moved);
        if (moved)
            QCOMPARE(s.OnDisk(), s.InMemory());
    }

    void dropNodes()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        s.SelectRow(QStringLiteral("n-beta"));
        // Anywhere on the target's row, the indentation included.
        s.views->DropOn(s.list, s.Item(QStringLiteral("South")), TTreeHit::OnIndent);
        QCOMPARE(s.db.Nodes()[0]->GroupName, QStringLiteral("South"));
        QVERIFY(!s.Row(QStringLiteral("n-beta")));
        // Onto the group it is in: it stays, and so does its row.
        s.SelectRow(QStringLiteral("n-gamma"));
        // Dropped on the group it already belongs to: no move, and the row stays.
        s.views->DropOn(s.list, s.Item(QStringLiteral("North")), TTreeHit::OnRight);
        QVERIFY(s.Row(QStringLiteral("n-gamma")));
        // Only this window's own tree and list are accepted.
        QTreeWidget foreign;
        QVERIFY(!s.views->TreeGroupsDragOver(&foreign));
        QVERIFY(s.views->TreeGroupsDragOver(s.list));
        s.SelectRow(QStringLiteral("N-alpha"));
        // A drop from a foreign widget is ignored: N-alpha (node 2) stays in North.
        s.views->DropOn(&foreign, s.Item(QStringLiteral("South")), TTreeHit::OnItem);
        QCOMPARE(s.db.Nodes()[2]->GroupName, QStringLiteral("North"));
    }

    void hitTestOfTheTree()
    {
        Site s;
        s.Standard();
        s.host.resize(600, 400);
        s.tree->setGeometry(0, 0, 300, 400);
        s.host.show();
        QTreeWidgetItem *north = s.Item(QStringLiteral("North"));
        QTreeWidgetItem *south = s.Item(QStringLiteral("South"));
        const QRect n = s.tree->visualItemRect(north);
        const QRect so = s.tree->visualItemRect(south);
        QTreeWidgetItem *hitItem = nullptr;
        // Four pixels inside the item's rectangle is the label.
        QCOMPARE(s.views->HitTest(QPoint(n.left() + 4, n.center().y()), &hitItem), TTreeHit::OnItem);
        QCOMPARE(hitItem, north);
        // Left of North's rectangle lies its expand button, because North has a child.
        QCOMPARE(s.views->HitTest(QPoint(n.left() - 4, n.center().y()), &hitItem), TTreeHit::OnButton);
        // South has no children, so the same offset left of it is plain indentation.
        QCOMPARE(s.views->HitTest(QPoint(so.left() - 4, so.center().y()), &hitItem), TTreeHit::OnIndent);
        QCOMPARE(s.views->HitTest(QPoint(2, n.center().y()), &hitItem), TTreeHit::OnIndent);
        // The far end of the item's row, past the label, is OnRight.
        QCOMPARE(s.views->HitTest(QPoint(n.right() - 2, n.center().y()), &hitItem), TTreeHit::OnRight);
        // Below the last item nothing is hit.
        QCOMPARE(s.views->HitTest(QPoint(n.left() + 4, 390), &hitItem), TTreeHit::Nowhere);
        // A real drop at a point of the label.
        s.Select(QStringLiteral("Plant"));
        // Goes through the hit test at a point on South's label, then drops the selected Plant
        // there.
        s.views->TreeGroupsDragDrop(s.tree, QPoint(so.left() + 4, so.center().y()));
        QCOMPARE(s.Shape(), QStringLiteral("Sites(North South(Plant))"));
    }

    // --- New and properties ----------------------------------------------------------

    void newGroup()
    {
        Site s;
        s.Standard();
        // With three running instances the message speaks of the other 2, so the count includes
        // this instance.
        s.views->Hooks.CountRunningInstances = [] { return 3; };
        s.Select(QStringLiteral("South"));
        Dialogs d;
        d.Group(QStringLiteral("north"), QStringLiteral("again")); // groups only, any case
        d.scripts.push_back([](QDialog *dlg) {
            auto *g = qobject_cast<TNewGroupDlg *>(dlg);
            // Opened again with what was typed.
            if (g->Edit1->text() != QLatin1String("north") || g->windowTitle() != QLatin1String("Add a new Group"))
                return int(QDialog::Rejected);
            g->Edit1->setText(QStringLiteral("s1")); // a node's name is free for a new group
            g->BitBtn1->click();
            return g->result();
        });
        // The new group goes under the selected South, becomes the current item, and the sites
        // file is saved.
        s.views->ItemFileNewGroupClick();
        QCOMPARE(d.shown, 2);
        QCOMPARE(boxes.texts(),
                 (QStringList{kCannotAdd, QStringLiteral("To apply the configuration changes to the other 2 running "
                                                         "instance(s) of Tarnwell, you need to close them and start them again.")}));
        QCOMPARE(s.Shape(), QStringLiteral("Sites(North(Plant) South(s1))"));
        QCOMPARE(s.db.Groups()[5]->ParentName, QStringLiteral("South"));
        QCOMPARE(s.db.Groups()[5]->Description, QStringLiteral("again"));
        QCOMPARE(s.tree->currentItem()->text(0), QStringLiteral("s1"));
        QVERIFY(s.Rows().isEmpty());
        QVERIFY(QFile::exists(s.db.SitesFileName()));

        Dialogs cancel;
        cancel.Cancel();
        // A cancelled dialog adds nothing and NewGroup returns false.
        QVERIFY(!s.views->NewGroup());
        QCOMPARE(s.db.GroupCount(), 6);
    }

    void fullTables()
    {
        Site s;
        s.Group(QStringLiteral("Sites"), QString());
        // Sites plus MaxGroups - 1 children fills the group table exactly.
        for (int i = 1; i < TSiteDatabase::MaxGroups; ++i)
            s.Group(QStringLiteral("G%1").arg(i), QStringLiteral("Sites"));
        for (int i = 0; i < TSiteDatabase::MaxNodes; ++i)
            s.Node(QStringLiteral("N%1").arg(i), QStringLiteral("Sites"));
        s.views->BuildGroupTree();
        s.Select(QStringLiteral("Sites"));
        Dialogs d;
        QVERIFY(!s.views->NewGroup());
        QVERIFY(!s.views->NewNode());
        // Both commands refuse before opening any dialog and each shows the full-table message.
        QCOMPARE(d.shown, 0);
        QCOMPARE(boxes.texts(), (QStringList{"Structure full.", "Structure full."}));
    }

    void newNodeChecks()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        Dialogs d;
        // All three checks at once: a node's name in another case, a used seed and
        // path pair (the same folder written another way), the group's own name.
        d.Node([&](TNewNodeDlg &n) {
            n.EditName->setText(QStringLiteral("N-BETA"));
            n.EditSeed->setText(QStringLiteral("s1"));
            // The same archives folder with a trailing slash still counts as the path s1 already
            // uses.
            n.ComboPath->insertItem(0, s.archives + QStringLiteral("/"));
            n.ComboPath->setCurrentIndex(0);
        });
        d.Node([](TNewNodeDlg &n) {
            n.EditName->setText(QStringLiteral("North"));
            n.EditSeed->setText(QStringLiteral("new1"));
        });
        d.Node([](TNewNodeDlg &n) {
            n.EditName->setText(QStringLiteral("South")); // another group's name is free
        });
        s.views->ItemFileNewNodeClick();
        // The first pass reports both the name clash and the seed and path clash, the second only
        // the name, and the third is accepted.
        QCOMPARE(boxes.texts(), (QStringList{kCannotAdd, kSeedPath, kCannotAdd}));
        QCOMPARE(d.shown, 3);
        QCOMPARE(s.db.NodeCount(), 6);
        const TNodeDescr *node = s.db.Nodes()[5];
        QCOMPARE(node->Name, QStringLiteral("South"));
        QCOMPARE(node->GroupName, QStringLiteral("North"));
        // New node defaults: link mode 1, the default Ethernet address, and the database's default
        // dial-up address.
        QCOMPARE(node->Ras.tcpmode, 1);
        QCOMPARE(node->Ras.tcpipeth, QStringLiteral("192.168.0.250"));
        QCOMPARE(node->Ras.tcpipser, s.db.DefaultPppAddress());
        QVERIFY(s.Row(QStringLiteral("South"))); // the list was refilled
        // The saved line starts with the node marker, then name and group.
        QVERIFY(ReadFile(s.db.SitesFileName()).contains(QLatin1String("Node;VERSION 2.3;South;North;")));
    }

    void editNodeRenameHolds()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        s.SelectRow(QStringLiteral("n-beta"));
        Dialogs d;
        // Renamed, but its seed and path are those of s1: the pass fails after the
        // rename, and the operator then cancels.
        d.Node([](TNewNodeDlg &n) {
            n.EditName->setText(QStringLiteral("n-delta"));
            n.EditSeed->setText(QStringLiteral("s1"));
        });
        // The reopened dialog must show the values typed in the first pass, not the node's stored
        // ones.
        d.scripts.push_back([](QDialog *dlg) {
            auto *n = qobject_cast<TNewNodeDlg *>(dlg);
            // Opened again on the edited copy.
            const bool ok = n->EditName->text() == QLatin1String("n-delta") && n->EditSeed->text() == QLatin1String("s1");
            n->reject();
            return ok ? int(QDialog::Rejected) : 99;
        });
        s.statusUpdates = 0;
        s.views->ItemEditNodeClick();
        QCOMPARE(boxes.texts(), QStringList{kSeedPath});
        QCOMPARE(d.shown, 2);
        QCOMPARE(s.db.Nodes()[0]->Name, QStringLiteral("n-delta"));
        QCOMPARE(s.db.Nodes()[0]->ArchivesSeed, QStringLiteral("n-beta")); // the rest was not taken
        // The selected row's caption follows the rename that was kept.
        QCOMPARE(s.views->SelectedRow()->text(0), QStringLiteral("n-delta"));
        QVERIFY(s.statusUpdates > 0);
    }

    void editNodeStores()
    {
        Site s;
        s.Standard();
        // Two running instances give "other 1" in the message.
        s.views->Hooks.CountRunningInstances = [] { return 2; };
        s.Select(QStringLiteral("North"));
        s.SelectRow(QStringLiteral("n-beta"));
        // The status bar reads the selected node when it refreshes.
        QStringList statusSeen;
        s.views->Hooks.UpdateStatusBar = [&] {
            const TNodeDescr *n = s.views->SelectedNode();
            statusSeen << (n ? n->Name + QLatin1Char('|') + n->Description : QString());
        };
        Dialogs d;
        d.Node([](TNewNodeDlg &n) { n.EditName->setText(QStringLiteral("N-BETA")); }); // case only: in use
        d.Node([](TNewNodeDlg &n) {
            n.EditName->setText(QStringLiteral("n-beta"));
            n.EditDescr->setText(QStringLiteral("edited"));
            // Unchecking TCP/IP sets the link mode to 0.
            n.CBoxTCPIP->setChecked(false);
        });
        // A double click on a node row opens its properties dialog, as the edit command does.
        s.views->ListNodesDblClick();
        QCOMPARE(boxes.texts(),
                 (QStringList{kCannotRename, QStringLiteral("To apply the configuration changes to the other 1 running "
                                                            "instance(s) of Tarnwell, you need to close them and start them again.")}));
        QCOMPARE(s.db.Nodes()[0]->Name, QStringLiteral("n-beta"));
        QCOMPARE(s.db.Nodes()[0]->Description, QStringLiteral("edited"));
        QCOMPARE(s.db.Nodes()[0]->Ras.tcpmode, 0);
        QCOMPARE(s.views->SelectedRow()->text(1), QStringLiteral("edited"));
        // The edited description is saved as its own field.
        QVERIFY(ReadFile(s.db.SitesFileName()).contains(QLatin1String(";edited;")));
        // The details panel and the status bar follow the edit.
        QCOMPARE(s.panel->findChild<QLabel *>(QStringLiteral("LabelDescrVal"))->text(), QStringLiteral("edited"));
        QVERIFY(!statusSeen.isEmpty());
        QCOMPARE(statusSeen.last(), QStringLiteral("n-beta|edited"));
    }

    void editGroupFromTheTree()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        Dialogs d;
        d.Group(QStringLiteral("NORTH")); // case only: in use
        d.Group(QStringLiteral("Boreal"), QStringLiteral("cold"));
        s.views->ItemEditGroupClick();
        QCOMPARE(boxes.texts(), QStringList{kCannotRename});
        QCOMPARE(s.Shape(), QStringLiteral("Sites(Boreal(Plant) South)"));
        // Group 1 is North, now Boreal; it keeps its parent and takes the new description, and
        // Plant and n-beta follow the new name.
        QCOMPARE(s.db.Groups()[1]->ParentName, QStringLiteral("Sites"));
        QCOMPARE(s.db.Groups()[1]->Description, QStringLiteral("cold"));
        QCOMPARE(s.db.Groups()[4]->ParentName, QStringLiteral("Boreal"));
        QCOMPARE(s.db.Nodes()[0]->GroupName, QStringLiteral("Boreal"));

        // A group row of the list: double click opens the group.
        s.Select(QStringLiteral("Sites"));
        s.SelectRow(QStringLiteral("South"));
        s.views->ListNodesDblClick();
        QCOMPARE(s.tree->currentItem()->text(0), QStringLiteral("South"));
        QCOMPARE(s.Rows(), QStringList{QStringLiteral("s1")});
    }

    void menusAndKeys()
    {
        Site s;
        s.Standard();
        bool connectable = true;
        int connects = 0;
        // The Connect item's enabled state is read from this hook each time the menu pops up.
        s.views->Hooks.ConnectEnabled = [&] { return connectable; };
        s.views->Hooks.ConnectSelectedNode = [&] { ++connects; };
        s.Select(QStringLiteral("North"));
        s.views->PopupMenuGroupPopup();
        QVERIFY(s.views->ItemDeleteGroup->isEnabled());
        QVERIFY(s.views->ItemRenameGroup->isEnabled());
        s.views->PopupMenuNodePopup();
        QVERIFY(s.views->ItemConnect->isEnabled());
        QVERIFY(!s.views->ItemDeleteNode->isEnabled()); // no row
        QVERIFY(!s.views->ItemEditNode->isEnabled());
        s.SelectRow(QStringLiteral("n-beta"));
        connectable = false;
        s.views->PopupMenuNodePopup();
        QVERIFY(!s.views->ItemConnect->isEnabled());
        QVERIFY(s.views->ItemDeleteNode->isEnabled());
        // Enabled by hand only to show that triggering the item calls ConnectSelectedNode.
        s.views->ItemConnect->setEnabled(true);
        s.views->ItemConnect->trigger();
        QCOMPARE(connects, 1);
        s.views->ItemRenameNodeClick(); // starts the in-place edit, no box
        QCOMPARE(boxes.count(), 0);

        // Another instance: read-only menus, but the keys still open the dialogs.
        s.db.SetInstanceNumber(2);
        s.views->PopupMenuGroupPopup();
        QVERIFY(!s.views->ItemDeleteGroup->isEnabled());
        QVERIFY(!s.views->ItemNewGroup->isEnabled());
        QVERIFY(!s.views->ItemNewNode->isEnabled());
        QVERIFY(s.views->ItemFindGroup->isEnabled());
        QVERIFY(s.views->ItemEditGroup->isEnabled());
        s.views->PopupMenuNodePopup();
        QVERIFY(!s.views->ItemRenameNode->isEnabled());
        QVERIFY(s.views->ItemEditNode->isEnabled());
        Dialogs d;
        QStringList titles;
        // Each script records the dialog's title and cancels; the titles show the read-only form
        // of each dialog.
        for (int i = 0; i < 3; ++i)
            d.scripts.push_back([&](QDialog *dlg) {
                titles << dlg->windowTitle();
                dlg->reject();
                return int(QDialog::Rejected);
            });
        // Key 45 on the tree opens the new group dialog, 45 on the list the new node dialog, and
        // 13 on the list the node properties, as the recorded titles show.
        s.views->TreeGroupsKeyDown(45);
        s.views->ListNodesKeyDown(45);
        s.views->ListNodesKeyDown(13);
        QCOMPARE(titles, (QStringList{"Add a new Group (read-only)", "Add a new Node (read-only)",
                                      "Node properties (read-only)"}));
        // Deleting still changes this instance's tables, never the file.
        boxes.push(mrYes);
        // Instance 2 may still delete from its own tables (5 to 4 nodes), but its save writes no
        // file.
        s.views->ListNodesKeyDown(46);
        QCOMPARE(s.db.NodeCount(), 4);
        s.db.SaveSitesFile();
        QVERIFY(!QFile::exists(s.db.SitesFileName()));
    }

    void noSelectionMessages()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        s.views->ItemRenameNodeClick();
        s.views->ItemEditNodeClick();
        s.views->ListNodesDblClick();
        // Rename, edit and double click each give the same no-selection message when no row is
        // chosen.
        QCOMPARE(boxes.texts(), (QStringList{kNoSelection, kNoSelection, kNoSelection}));
    }

    void newNodeWithoutGroup()
    {
        Site s;
        // Builds the tree from empty tables, as from a sites file with no groups.
        s.views->BuildGroupTree(); // a sites file without groups
        Dialogs d;
        // With no group to put it in, a new node is refused with the no-selection message.
        QVERIFY(!s.views->NewNode());
        QCOMPARE(boxes.texts(), QStringList{kNoSelection});
        d.Group(QStringLiteral("First"));
        QVERIFY(s.views->NewGroup());
        QCOMPARE(s.Shape(), QStringLiteral("First"));
        // The first group of an empty map is top-level, with an empty parent.
        QCOMPARE(s.db.Groups()[0]->ParentName, QString());
    }

    // --- Find ------------------------------------------------------------------------

    void findSteps_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("caseSensitive");
        QTest::addColumn<QStringList>("steps"); // "group/row", or "done" for the end message
        // Both name and description match without regard to case; after the end message the search
        // starts again from the first hit.
        QTest::newRow("names and descriptions, any case")
            << "ab" << false << QStringList{"North/XAbY", "South/s-desc", "done", "North/XAbY"};
        // Case-sensitive, "ab" misses "XAbY" and finds only the description.
        QTest::newRow("case sensitive") << "ab" << true << QStringList{"South/s-desc", "done"};
        // "A10" contains "A1" and comes first; "A1" is found only after it.
        QTest::newRow("a name inside another") << "A1" << true << QStringList{"North/A10", "North/A1", "done"};
        // With no match every click shows the end message.
        QTest::newRow("no hit") << "zz" << false << QStringList{"done", "done"};
    }
    void findSteps()
    {
        QFETCH(QString, text);
        QFETCH(bool, caseSensitive);
        QFETCH(QStringList, steps);
        Site s;
        s.Group(QStringLiteral("Sites"), QString());
        s.Group(QStringLiteral("North"), QStringLiteral("Sites"));
        s.Group(QStringLiteral("South"), QStringLiteral("Sites"));
        s.Node(QStringLiteral("XAbY"), QStringLiteral("North"));
        // Table order inside North is XAbY, A10, A1, which fixes the order of the hits.
        s.Node(QStringLiteral("A10"), QStringLiteral("North"));
        s.Node(QStringLiteral("s-desc"), QStringLiteral("South"), QStringLiteral("has ab inside"));
        s.Node(QStringLiteral("A1"), QStringLiteral("North"));
        s.views->BuildGroupTree();
        s.Select(QStringLiteral("Sites"));
        QStringList seen;
        twtest::ScriptedModal modal([&](QDialog *dlg) {
            auto *f = qobject_cast<TFindGroupDlg *>(dlg);
            f->show();
            // Returns 0 if the dialog is not the find dialog or Find is enabled before any text;
            // the steps then stay empty and the comparison fails.
            if (f->windowTitle() != QLatin1String("Find Site") || f->BtnFind->isEnabled())
                return 0;
            f->Edit1->setText(text);
            f->ChBoxSensitivity->setChecked(caseSensitive);
            for (int i = 0; i < steps.size(); ++i) {
                boxes.clear();
                // Each click is one step: either the end message or the group and row it selected.
                f->BtnFind->click();
                if (boxes.texts() == QStringList{QStringLiteral("Completed search on site map.")})
                    seen << QStringLiteral("done");
                else
                    seen << s.tree->currentItem()->text(0) + QLatin1Char('/')
                                + (s.views->SelectedRow() ? s.views->SelectedRow()->text(0) : QString());
            }
            // Closes the dialog after the last step.
            f->BitBtn2->click();
            return f->result();
        });
        s.views->ItemFindGroupClick();
        QCOMPARE(seen, steps);
    }

    // --- The sites file after editing ------------------------------------------------

    // Every confirmed change is on disk when its command ends: what a program
    // started now would read is what this one holds.
    void everyEditIsOnDisk_data()
    {
        QTest::addColumn<int>("edit");
        QTest::addColumn<QString>("changed"); // an entry only the edited map holds
        QTest::newRow("group renamed in the tree") << 0 << "Nord>Sites";
        QTest::newRow("group row renamed") << 1 << "Sud>Sites";
        // s1 renamed to s9 also rewrites Daily, where it was named "S1".
        QTest::newRow("node renamed, with its session") << 2 << "Daily:s9,n-beta";
        // An empty entry means only the difference from before and the match between disk and
        // memory are checked.
        QTest::newRow("node deleted") << 3 << "";
        QTest::newRow("group deleted from the tree") << 4 << "";
        QTest::newRow("group row deleted") << 5 << "";
        QTest::newRow("node moved") << 6 << "n-beta@South";
        QTest::newRow("group moved") << 7 << "Plant>South";
        QTest::newRow("group renamed in its dialog") << 8 << "Boreal>Sites";
    }
    void everyEditIsOnDisk()
    {
        QFETCH(int, edit);
        QFETCH(QString, changed);
        Site s;
        s.StandardOnDisk();
        const QStringList before = s.OnDisk();
        // North is current for the cases that work on its rows.
        s.Select(QStringLiteral("North"));
        Dialogs d;
        switch (edit) {
        case 0: QVERIFY(s.views->TreeGroupsEdited(s.Item(QStringLiteral("North")), QStringLiteral("Nord"))); break;
        case 1:
            s.Select(QStringLiteral("Sites"));
            QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("South")), QStringLiteral("Sud")));
            break;
        case 2:
            s.Select(QStringLiteral("South"));
            QVERIFY(s.views->ListNodesEdited(s.Row(QStringLiteral("s1")), QStringLiteral("s9")));
            break;
        case 3:
            s.SelectRow(QStringLiteral("n-gamma"));
            boxes.push(mrYes);
            s.views->ItemDeleteNodeClick();
            break;
        case 4:
            s.Select(QStringLiteral("Plant"));
            boxes.push(mrYes);
            s.views->ItemDeleteGroupClick();
            break;
        case 5:
            s.SelectRow(QStringLiteral("Plant"));
            boxes.push(mrYes);
            s.views->ItemDeleteNodeClick();
            break;
        case 6:
            s.SelectRow(QStringLiteral("n-beta"));
            s.views->DropOn(s.list, s.Item(QStringLiteral("South")), TTreeHit::OnItem);
            break;
        case 7:
            s.Select(QStringLiteral("Plant"));
            s.views->DropOn(s.tree, s.Item(QStringLiteral("South")), TTreeHit::OnItem);
            break;
        case 8:
            d.Group(QStringLiteral("Boreal"));
            s.views->ItemEditGroupClick();
            break;
        }
        // Guards against an edit that silently did nothing, which would make the disk check
        // trivially pass.
        QVERIFY(s.InMemory() != before);
        QCOMPARE(s.OnDisk(), s.InMemory());
        if (!changed.isEmpty())
            QVERIFY(s.OnDisk().contains(changed));
    }

    // A site edit survives the program being killed right after it. The test
    // runs itself again as the program: that copy loads the files, edits the map
    // as an operator would, says so and is killed (SIGKILL) before it can close.
    void siteEditSurvivesKill()
    {
        // Set only in the child started below; the parent's run reaches the else path.
        const QByteArray childFolder = qgetenv("TW_VIEWS_KILLED_COPY");
        if (!childFolder.isEmpty()) {
            // The child works on the parent's folder, which it receives through the environment.
            Site s(QFile::decodeName(childFolder));
            s.db.LoadSitesFile();
            s.db.LoadSessionsFile();
            s.views->BuildGroupTree();
            s.Select(QStringLiteral("North"));
            s.SelectRow(QStringLiteral("n-gamma"));
            boxes.push(mrYes);
            s.views->ItemDeleteNodeClick();
            s.SelectRow(QStringLiteral("n-beta"));
            s.views->DropOn(s.list, s.Item(QStringLiteral("South")), TTreeHit::OnItem);
            s.Select(QStringLiteral("South"));
            // The rename also rewrites Daily, checked from disk by the parent.
            s.views->ListNodesEdited(s.Row(QStringLiteral("s1")), QStringLiteral("s9"));
            // Flushed at once so the parent sees the line while the child is still running.
            std::printf("EDITED\n");
            std::fflush(stdout);
            // Keeps the child from ever closing normally; the parent kills it first.
            QThread::sleep(600); // until killed
            return;
        }
        QTemporaryDir work;
        const QString folder = work.filePath(QStringLiteral("Tarnwell"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QDir().mkpath(work.filePath(QStringLiteral("tmp"))));
        Site s(folder);
        s.StandardOnDisk();

        QProcess copy;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TW_VIEWS_KILLED_COPY"), folder);
        env.insert(QStringLiteral("TMPDIR"), work.filePath(QStringLiteral("tmp"))); // what it leaves goes with `work`
        copy.setProcessEnvironment(env);
        copy.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // The child is tied to this process's lifetime, so a failure here does not leave it
        // running.
        twtest::endWithParent(copy);
        // Runs this same test binary with only this test function's name, so the child runs this
        // function alone.
        copy.start(QCoreApplication::applicationFilePath(), {QStringLiteral("siteEditSurvivesKill")});
        QVERIFY(copy.waitForStarted(10000));
        QByteArray out;
        // Polls for up to 60 seconds and stops early on the marker line or when the child has
        // exited.
        QVERIFY(twtest::waitUntil([&] {
            copy.waitForReadyRead(100);
            out += copy.readAllStandardOutput();
            return out.contains("EDITED") || copy.state() != QProcess::Running;
        }, 60000));
        // The child's output is printed if the marker never came.
        QVERIFY2(out.contains("EDITED"), out.constData());
        ::kill(pid_t(copy.processId()), SIGKILL);
        QVERIFY(copy.waitForFinished(10000));
        // CrashExit shows the child was killed and did not exit normally.
        QCOMPARE(copy.exitStatus(), QProcess::CrashExit);

        // A fresh read of the files: the deletion, the move and the rename, with its session, are
        // all there.
        const QStringList disk = s.OnDisk();
        QVERIFY2(!disk.join(QLatin1Char(' ')).contains(QLatin1String("n-gamma")), qPrintable(disk.join(QLatin1Char(' '))));
        QVERIFY(disk.contains(QStringLiteral("n-beta@South")));
        QVERIFY(disk.contains(QStringLiteral("s9@South")));
        QVERIFY(disk.contains(QStringLiteral("Daily:s9,n-beta")));
    }

    void roundTripAfterEditing()
    {
        Site s;
        s.Standard();
        s.Select(QStringLiteral("North"));
        Dialogs d;
        d.Node([](TNewNodeDlg &n) {
            n.EditName->setText(QStringLiteral("Dialup"));
            n.EditDescr->setText(QStringLiteral("over PPP"));
            n.EditSeed->setText(QStringLiteral("DU"));
            // Picks the serial link, so the serial address and the dial-up fields are the ones
            // stored.
            n.RBSerial->click();
            n.IPAddressSerial->SetText(QStringLiteral("192.168.55.20"));
            n.PageControl2->setCurrentIndex(1);
            n.EditUserID->setText(QStringLiteral("op"));
            // Semicolons separate fields in the sites file, so this password checks how a field
            // containing them is stored.
            n.EditPassword->setText(QStringLiteral("pw;with;semicolons"));
            n.ChBoxSavePassword->setChecked(true);
            n.ChBoxTelephone->setChecked(true);
            n.EditTelephone->setText(QStringLiteral("0123"));
        });
        s.views->ItemFileNewNodeClick();
        QVERIFY(s.views->TreeGroupsEdited(s.Item(QStringLiteral("South")), QStringLiteral("Sud")));
        s.SelectRow(QStringLiteral("Dialup"));
        s.views->DropOn(s.list, s.Item(QStringLiteral("Plant")), TTreeHit::OnItem);
        QVERIFY(s.db.SaveSitesFile());
        // The password never appears as plain text in the file.
        QVERIFY(!ReadFile(s.db.SitesFileName()).contains(QLatin1String("pw;with")));

        // A fresh database on the same folder must read back every group and node field for field.
        TSiteDatabase reread(s.dir.path(), 1);
        QCOMPARE(reread.LoadSitesFile(), TLoadOutcome::Complete);
        QCOMPARE(reread.GroupCount(), s.db.GroupCount());
        QCOMPARE(reread.NodeCount(), s.db.NodeCount());
        for (int i = 0; i < s.db.GroupCount(); ++i) {
            QCOMPARE(reread.Groups()[i]->Name, s.db.Groups()[i]->Name);
            QCOMPARE(reread.Groups()[i]->ParentName, s.db.Groups()[i]->ParentName);
            QCOMPARE(reread.Groups()[i]->Description, s.db.Groups()[i]->Description);
        }
        for (int i = 0; i < s.db.NodeCount(); ++i) {
            const TNodeDescr &a = *reread.Nodes()[i];
            const TNodeDescr &b = *s.db.Nodes()[i];
            QCOMPARE(a.Name, b.Name);
            QCOMPARE(a.GroupName, b.GroupName);
            QCOMPARE(a.Description, b.Description);
            QCOMPARE(a.ArchivesSeed, b.ArchivesSeed);
            QCOMPARE(a.ArchivesPath, b.ArchivesPath);
            QVERIFY(a.Com == b.Com);
            QVERIFY(a.Ras == b.Ras);
        }
        // Node 5 is the new one, moved to Plant after it was added; its password reads back
        // exactly.
        const TNodeDescr &dialup = *reread.Nodes()[5];
        QCOMPARE(dialup.GroupName, QStringLiteral("Plant"));
        QCOMPARE(dialup.Ras.tcppassword, QStringLiteral("pw;with;semicolons"));
        // Node 1 is s1, whose group was renamed to Sud.
        QCOMPARE(reread.Nodes()[1]->GroupName, QStringLiteral("Sud"));
    }
};

TW_TEST_MAIN(TestViews)
#include "tst_views.moc"
