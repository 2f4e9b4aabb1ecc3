/*
 * Tests TSessionList, which fills a sessions tree and an attached-nodes tree from a TSiteDatabase
 * and runs the add, edit, rename, delete and activate commands on them. The tests also cover the
 * free functions FormatScheduleText and NewSessionDefaults. init gives every test a fresh set:
 * scripted message boxes, a site fixture holding the database, a page built by BuildSessionsPage,
 * and the list that ties them together. Tests drive the list through its click handlers, keys and
 * popup menu. Modal dialogs are answered by ScriptedModal callbacks, and message boxes by the
 * ScriptedMessages queue. Checks compare the sorted view, the table order and the sessions file on
 * disk, which shows which commands save at once.
 */
#include "TestMain.h"

#include "model/MainSite.h"

#include "SessionFixture.h"
#include "platform/Dialogs.h"
#include "sitemap/AddNode.h"
#include "sitemap/EditSession.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTreeWidget>

using namespace tw;
using twtest::ConfirmSessionDialog;
using twtest::control;

namespace {

// Reads column 0 of each top-level row in display order, so a comparison sees the sorted view
// rather than the database table order.
QStringList captions(const QTreeWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(0);
    return out;
}

// Collects every column of one row, so all of a row's cells can be checked in one comparison.
QStringList rowTexts(const QTreeWidgetItem *row)
{
    QStringList out;
    for (int c = 0; c < row->columnCount(); ++c)
        out << row->text(c);
    return out;
}

// The sessions a program started now would read.
QStringList sessionsOnDisk(const TSiteDatabase &db)
{
    // A second database on the same program folder loads the sessions file, so the result holds
    // only what was written to disk, not the in-memory table.
    TSiteDatabase reread(db.ProgramFolder(), 1);
    reread.LoadSessionsFile();
    QStringList out;
    for (const auto &s : reread.Sessions())
        out << s->Name;
    return out;
}

// Looks the action up by object name in the session popup menu, so tests see the same QAction the
// list enables and checks.
QAction *action(const TSessionList &list, const char *name)
{
    return control<QAction>(list.PopupMenuSession(), name);
}

} // namespace

class TestSessionList : public QObject {
    Q_OBJECT

    std::unique_ptr<twtest::ScriptedMessages> boxes;
    // Owns the database and its folder; makeList replaces it.
    std::unique_ptr<twtest::SiteFixture> site;
    std::unique_ptr<QWidget> page;
    // Both trees are filled in by BuildSessionsPage and live as children of page.
    QTreeWidget *sessions = nullptr;
    QTreeWidget *nodes = nullptr;
    std::unique_ptr<TSessionList> list;

    // The old list is destroyed first because it refers to the database and widgets that the next
    // lines replace. instance lets the popup tests build the list as a later running instance.
    void makeList(int instance = 1)
    {
        list.reset();
        site = std::make_unique<twtest::SiteFixture>(instance);
        page = std::make_unique<QWidget>();
        BuildSessionsPage(page.get(), sessions, nodes);
        list = std::make_unique<TSessionList>(*site->db, sessions, nodes, page.get());
    }
    // Three sessions, created out of name order, and two nodes.
    void threeSessions()
    {
        site->group(QStringLiteral("Sites"));
        site->node(QStringLiteral("Rome"), QStringLiteral("Sites"), QStringLiteral("south"));
        site->node(QStringLiteral("Berlin"), QStringLiteral("Sites"), QStringLiteral("north"));
        // Created first, so charlie is table slot 0, Alpha slot 1 and bravo slot 2. charlie names
        // Ghost, which has no node, and a lower-case berlin, to test skipping and case-insensitive
        // lookup.
        TSessionDescr *c = site->session(QStringLiteral("charlie"), {QStringLiteral("Rome"), QStringLiteral("Ghost"),
                                                                      QStringLiteral("berlin")});
        c->Description = QStringLiteral("third");
        TSessionDescr *a = site->session(QStringLiteral("Alpha"), {QStringLiteral("Berlin")}, false);
        // These show in Alpha's row as "All", "Yes" and "Flicker Analyzer"; the false above makes
        // it the only inactive session.
        a->Instance = 0;
        a->SyncClock = 1;
        a->ModuleType = mtFLK;
        site->session(QStringLiteral("bravo"), {QStringLiteral("Rome")});
    }

private Q_SLOTS:
    void init()
    {
        // Made before the list so every test starts with an empty answer queue and a message count
        // of 0.
        boxes = std::make_unique<twtest::ScriptedMessages>();
        makeList();
    }
    void cleanup()
    {
        // Torn down in dependency order: the list first, since it refers to the page's trees and
        // to the site's database.
        list.reset();
        page.reset();
        site.reset();
        boxes.reset();
    }

    // dateKind 0 means every day; 1 uses days as a weekday mask with Sunday as bit 0, so 0x22
    // (bits 1 and 5) gives "Mon Fri"; 2 uses days as the day of the month, where 0 means the last
    // day. everyHours 0 prints the fixed time and 1 prints "Every HH hour(s)". Other kinds print
    // an empty part.
    void scheduleText_data()
    {
        QTest::addColumn<int>("dateKind");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("everyHours");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<QString>("text");
        QTest::newRow("every day") << 0 << 0 << 0 << 0 << 0 << "Every day - At 00:00";
        QTest::newRow("weekdays") << 1 << 0x22 << 0 << 7 << 30 << "Every Mon Fri - At 07:30";
        QTest::newRow("whole week") << 1 << 0x7F << 0 << 23 << 59 << "Every Sun Mon Tue Wed Thu Fri Sat - At 23:59";
        QTest::newRow("no day") << 1 << 0 << 0 << 8 << 5 << "Every - At 08:05";
        QTest::newRow("day of month") << 2 << 15 << 1 << 2 << 0 << "Every 15 of the month - Every 02 hour(s)";
        QTest::newRow("last day") << 2 << 0 << 1 << 2 << 0 << "Every last day of the month - Every 02 hour(s)";
        QTest::newRow("unknown date kind") << 7 << 3 << 0 << 8 << 5 << " - At 08:05";
        QTest::newRow("unknown time kind") << 0 << 0 << 5 << 8 << 5 << "Every day - ";
    }
    void scheduleText()
    {
        QFETCH(int, dateKind);
        QFETCH(int, days);
        QFETCH(int, everyHours);
        QFETCH(int, hour);
        QFETCH(int, minute);
        // Only the schedule fields are set, on an otherwise default descriptor.
        TSessionDescr s;
        s.DateKind = dateKind;
        s.Days = days;
        s.EveryHours = everyHours;
        s.Hour = quint16(hour);
        s.Minute = quint16(minute);
        QTEST(FormatScheduleText(s), "text");
    }

    void newSessionDefaults()
    {
        // The first folder gives the log file (folder plus "Tarnwell.log"). The second gives the
        // loader program, which is the folder plus "kzbloader".
        const TSessionDescr s = NewSessionDefaults(QStringLiteral("/docs/Tarnwell/"), QStringLiteral("c:\\winvesk\\kzbloader"));
        QVERIFY(s.Name.isEmpty() && s.Description.isEmpty() && s.NodeNames.isEmpty());
        QVERIFY(s.SetupFile.isEmpty() && s.RunBefore.isEmpty() && s.RunAfter.isEmpty());
        QCOMPARE(s.LogFile, QStringLiteral("/docs/Tarnwell/Tarnwell.log"));
        QCOMPARE(s.Active, quint8(1));
        QCOMPARE(s.SendSetup + s.LogEnabled + s.SyncClock + s.SmartMode, 0);
        QCOMPARE(s.ModuleType, int(mtVQM));
        QCOMPARE(FormatScheduleText(s), QStringLiteral("Every day - At 00:00"));
        QCOMPARE(s.ReadArchive, TArchiveFlags{});
        QCOMPARE(s.ReadIfEvents, TArchiveFlags{});
        QCOMPARE(s.EraseAfterRead, quint8(1));
        QCOMPARE(s.Instance, 1);
        QCOMPARE(s.Retries, 3);
        QCOMPARE(s.Kzb.InsertIntoKzb + s.Kzb.RemoteConnection + s.Kzb.UseIPAddress, 0);
        QCOMPARE(s.Kzb.LoaderProgram, QStringLiteral("c:\\winvesk\\kzbloader\\kzbloader"));
        QCOMPARE(s.Kzb.RemotePCName, QStringLiteral("localhost"));
        QVERIFY(s.Kzb.RemoteIPAddress.isEmpty());
        QCOMPARE(s.Kzb.Database, QStringLiteral("/var/lib/kzb/db/kzb.gdb"));
        QVERIFY(s.Kzb.Username.isEmpty() && s.Kzb.Rolename.isEmpty() && s.Kzb.Password.isEmpty());
        QCOMPARE(s.Kzb.NewCampaign, quint8(1));
        // A folder that already ends with its separator gets none added.
        QCOMPARE(NewSessionDefaults(QString(), QStringLiteral("/opt/kzb/")).Kzb.LoaderProgram,
                 QStringLiteral("/opt/kzb/kzbloader"));
        // The added separator follows the folder's own style: a backslash after
        // c:\winvesk\kzbloader, a slash after /opt/kzb.
        QCOMPARE(NewSessionDefaults(QString(), QStringLiteral("/opt/kzb")).Kzb.LoaderProgram,
                 QStringLiteral("/opt/kzb/kzbloader"));
    }

    void fillShowsRowsSortedWithTheFirstSelected()
    {
        // Rows are sorted by name without regard to case, while the table keeps charlie, Alpha,
        // bravo. Filling selects the first row, so the nodes list shows Alpha's Berlin.
        threeSessions();
        list->FillSessionList();
        QCOMPARE(captions(sessions), QStringList({"Alpha", "bravo", "charlie"}));
        const QTreeWidgetItem *alpha = sessions->topLevelItem(0);
        // Columns are name, description, schedule, module, sync clock, instance (0 shown as "All")
        // and retries.
        QCOMPARE(rowTexts(alpha), QStringList({"Alpha", "", "Every day - At 00:00", "Flicker Analyzer", "Yes", "All", "3"}));
        QCOMPARE(alpha->data(0, TAddNodeDlg::ImageRole).toInt(), int(TSessionList::ImageInactiveSession));
        const QTreeWidgetItem *charlie = sessions->topLevelItem(2);
        QCOMPARE(rowTexts(charlie),
                 QStringList({"charlie", "third", "Every day - At 00:00", "Voltage Quality Meter", "No", "1", "3"}));
        QCOMPARE(charlie->data(0, TAddNodeDlg::ImageRole).toInt(), int(TSessionList::ImageActiveSession));
        QVERIFY(alpha->isSelected());
        QCOMPARE(captions(nodes), QStringList({"Berlin"}));

        // Selecting charlie lists its known nodes (any case), sorted; unknown names are skipped.
        sessions->setCurrentItem(sessions->topLevelItem(2));
        QCOMPARE(captions(nodes), QStringList({"Berlin", "Rome"}));
        // Column 1 of a node row shows the text passed as the node's third argument.
        QCOMPARE(nodes->topLevelItem(1)->text(1), QStringLiteral("south"));
        // The table's order is never changed by sorting.
        QCOMPARE(site->db->Sessions().At(0)->Name, QStringLiteral("charlie"));
    }

    // Every column but the last (which takes the rest of the row) is as wide as
    // its longest text: a name of 16 wide letters, a long description, also after
    // a rename in place; the attached nodes too.
    void longTextsShowWhole()
    {
        // Returns the first text whose size hint is wider than its column, skipping the last
        // column; an empty string means everything fits.
        const auto whole = [](const QTreeWidget *list) {
            for (int column = 0; column + 1 < list->columnCount(); ++column)
                for (int row = 0; row < list->topLevelItemCount(); ++row)
                    if (list->columnWidth(column) < list->sizeHintForIndex(list->model()->index(row, column)).width())
                        return list->topLevelItem(row)->text(column);
            return QString();
        };
        threeSessions();
        site->node(QStringLiteral("WWWWWWWWWWWWWWWW"), QStringLiteral("Sites"),
                   QStringLiteral("the north substation, feeder twelve"));
        TSessionDescr *wide = site->session(QStringLiteral("MWMWMWMWMWMWMWMW"), {QStringLiteral("WWWWWWWWWWWWWWWW")});
        wide->Description = QStringLiteral("Readings of the north substation, every feeder");
        list->FillSessionList();
        QCOMPARE(whole(sessions), QString());
        // Case-insensitively, MWMW... sorts after charlie, so it is row 3.
        sessions->setCurrentItem(sessions->topLevelItem(3));
        QCOMPARE(captions(nodes), QStringList{"WWWWWWWWWWWWWWWW"});
        QCOMPARE(whole(nodes), QString());
        // Row 0 is Alpha. Renaming it to a wide 16-letter name checks that the columns are
        // refitted after an in-place edit.
        QVERIFY(list->ListSessionsEdited(sessions->topLevelItem(0), QStringLiteral("WMWMWMWMWMWMWMWM")));
        QCOMPARE(whole(sessions), QString());
    }

    void nameHeaderInvertsTheOrder()
    {
        threeSessions();
        list->FillSessionList();
        list->ListSessionsColumnClick(1); // another column: nothing
        QCOMPARE(captions(sessions), QStringList({"Alpha", "bravo", "charlie"}));
        // Only a click on the name column flips the direction; each click toggles it.
        list->ListSessionsColumnClick(0);
        QCOMPARE(captions(sessions), QStringList({"charlie", "bravo", "Alpha"}));
        list->ListSessionsColumnClick(0);
        QCOMPARE(captions(sessions), QStringList({"Alpha", "bravo", "charlie"}));

        sessions->setCurrentItem(sessions->topLevelItem(2));
        // The nodes tree keeps its own sort direction, separate from the sessions tree.
        list->ListSelNodesColumnClick(0);
        QCOMPARE(captions(nodes), QStringList({"Rome", "Berlin"}));
        // The lookup ignores case, and refilling keeps the descending order chosen above.
        list->FillSessionNodesList(QStringLiteral("CHARLIE")); // keeps the direction
        QCOMPARE(captions(nodes), QStringList({"Rome", "Berlin"}));
    }

    void deleteOnlyOnYes()
    {
        threeSessions();
        list->FillSessionList();
        sessions->setCurrentItem(sessions->topLevelItem(2)); // charlie, slot 0
        list->ItemDeleteSessionClick();                       // the queue is empty: No
        QCOMPARE(boxes->texts(), QStringList({"Remove this session ?"}));
        QCOMPARE(site->db->SessionCount(), 3);
        // A refused delete does not write the sessions file.
        QVERIFY(!QFile::exists(site->db->SessionsFileName()));

        boxes->push(mrYes);
        list->ItemDeleteSessionClick();
        // Removing slot 0 shifts Alpha and bravo down to slots 0 and 1.
        QCOMPARE(site->db->SessionCount(), 2);
        QCOMPARE(site->db->Sessions().At(0)->Name, QStringLiteral("Alpha"));
        QCOMPARE(site->db->Sessions().At(1)->Name, QStringLiteral("bravo"));
        QCOMPARE(captions(sessions), QStringList({"Alpha", "bravo"}));
        QCOMPARE(sessionsOnDisk(*site->db), QStringList({"Alpha", "bravo"})); // on disk at once
        // Returns false because no session of that name is left.
        QVERIFY(!list->DeleteSession(QStringLiteral("charlie")));
    }

    void renameInPlace()
    {
        threeSessions();
        list->FillSessionList();
        QTreeWidgetItem *bravo = sessions->topLevelItem(1);
        // bravo is row 1 in the view and table slot 2.
        QVERIFY(!list->ListSessionsEdited(bravo, QStringLiteral("bravo"))); // unchanged: no rename, no box
        QCOMPARE(boxes->count(), 0);
        // Names are compared without case against both sessions and nodes, so "BRAVO" and "rome"
        // (the node Rome) are refused with a box.
        QVERIFY(!list->ListSessionsEdited(bravo, QStringLiteral("BRAVO"))); // itself, in other case
        QVERIFY(!list->ListSessionsEdited(bravo, QStringLiteral("rome")));  // a node's name
        QCOMPARE(boxes->count(), 2);
        QCOMPARE(boxes->lastText(), QStringLiteral("Cannot rename. Name already exists. Input a different name."));
        // An empty name is refused without a box, which is why the count below is 6: two
        // duplicates plus four bad texts.
        QVERIFY(!list->ListSessionsEdited(bravo, QString()));
        // A text that would break a line of the sessions file.
        for (const QString &bad : {QStringLiteral("de;lta"), QStringLiteral("de\nlta"), QStringLiteral("de\rlta"),
                                   QStringLiteral("de") + QChar(0) + QStringLiteral("lta")}) {
            QVERIFY(!list->ListSessionsEdited(bravo, bad));
            QCOMPARE(boxes->lastText(), QStringLiteral("Name must not contain \";\", line breaks or NUL characters. "
                                                       "Input a different value."));
        }
        QCOMPARE(boxes->count(), 6);
        QCOMPARE(bravo->text(0), QStringLiteral("bravo"));
        QCOMPARE(site->db->Sessions().At(2)->Name, QStringLiteral("bravo"));
        QVERIFY(!QFile::exists(site->db->SessionsFileName())); // a refused rename writes nothing

        QVERIFY(list->ListSessionsEdited(bravo, QStringLiteral("delta")));
        QCOMPARE(bravo->text(0), QStringLiteral("delta"));
        QCOMPARE(site->db->Sessions().At(2)->Name, QStringLiteral("delta"));
        // The file keeps table order (charlie, Alpha, delta), not the sorted view.
        QCOMPARE(sessionsOnDisk(*site->db), QStringList({"charlie", "Alpha", "delta"})); // on disk at once
    }

    void renameThroughTheEditor()
    {
        threeSessions();
        list->FillSessionList();
        // The page is shown so the tree can open its in-place editor.
        page->show();
        sessions->setCurrentItem(sessions->topLevelItem(1));
        list->ItemRenameSessionClick();
        auto *editor = sessions->findChild<QLineEdit *>();
        QVERIFY(editor);
        QCOMPARE(editor->maxLength(), 16); // as in the session dialog
        editor->setText(QStringLiteral("echo"));
        QTest::keyClick(editor, Qt::Key_Return);
        // Return commits the editor's text through the tree's delegate; QTRY_COMPARE polls until
        // the new caption appears.
        QTRY_COMPARE(sessions->topLevelItem(1)->text(0), QStringLiteral("echo"));
        QCOMPARE(site->db->Sessions().At(2)->Name, QStringLiteral("echo"));
    }

    void activateTogglesSavesAndShows()
    {
        threeSessions();
        list->FillSessionList(); // Alpha (inactive) selected
        list->ItemActiveSessionClick();
        int index = 0;
        // FindSession matches "alpha" to Alpha, so the lookup ignores case.
        QVERIFY(site->db->FindSession(QStringLiteral("alpha"), index));
        QCOMPARE(site->db->Sessions().At(index)->Active, quint8(1));
        QCOMPARE(sessions->topLevelItem(0)->data(0, TAddNodeDlg::ImageRole).toInt(), int(TSessionList::ImageActiveSession));
        QVERIFY(action(*list, "ItemActiveSession")->isChecked());
        // Toggling writes the sessions file at once.
        QVERIFY(QFile::exists(site->db->SessionsFileName()));
        list->ItemActiveSessionClick();
        QVERIFY(!list->IsSessionActive(QStringLiteral("Alpha")));
        QVERIFY(!list->IsSessionActive(QStringLiteral("nobody")));
    }

    void commandsNeedASelectedRow()
    {
        threeSessions();
        list->FillSessionList();
        sessions->clearSelection();
        list->ItemEditSessionClick();
        list->ItemDeleteSessionClick();
        list->ItemRenameSessionClick();
        list->ItemActiveSessionClick();
        // Each of the four commands shows the same box and changes nothing.
        QCOMPARE(boxes->texts(), QStringList(4, QStringLiteral("No selected item")));
        QCOMPARE(site->db->SessionCount(), 3);
    }

    void keysActOnlyWithASelectedRow()
    {
        threeSessions();
        list->FillSessionList();
        int shown = 0;
        QString caption;
        // Returning 2 cancels each dialog; the callback only records how many were shown and their
        // titles.
        twtest::ScriptedModal modal([&](QDialog *d) {
            ++shown;
            caption = d->windowTitle();
            return 2;
        });
        sessions->clearSelection();
        // With no selection, neither Insert nor Delete acts, not even Insert, which adds a new
        // session.
        QTest::keyClick(sessions, Qt::Key_Insert);
        QTest::keyClick(sessions, Qt::Key_Delete);
        QCOMPARE(shown, 0);
        QCOMPARE(boxes->count(), 0);

        sessions->setCurrentItem(sessions->topLevelItem(0));
        QTest::keyClick(sessions, Qt::Key_Insert);
        QCOMPARE(shown, 1);
        QCOMPARE(caption, QStringLiteral("Add a new Session"));
        // Return opens the properties of the selected session.
        QTest::keyClick(sessions, Qt::Key_Return);
        QCOMPARE(shown, 2);
        QCOMPARE(caption, QStringLiteral("Session properties"));
        QTest::keyClick(sessions, Qt::Key_Delete);
        QCOMPARE(boxes->lastText(), QStringLiteral("Remove this session ?"));
    }

    void popupEnabling_data()
    {
        QTest::addColumn<int>("instance");
        QTest::addColumn<bool>("selected");
        QTest::newRow("instance 1, row") << 1 << true;
        QTest::newRow("instance 1, none") << 1 << false;
        QTest::newRow("instance 2, row") << 2 << true;
        QTest::newRow("instance 2, none") << 2 << false;
    }
    void popupEnabling()
    {
        QFETCH(int, instance);
        QFETCH(bool, selected);
        // Instance 1 may change sessions. Later instances may only open a selected session's
        // properties.
        makeList(instance);
        threeSessions();
        list->FillSessionList();
        sessions->setCurrentItem(sessions->topLevelItem(1)); // bravo, active
        if (!selected)
            sessions->clearSelection();
        list->PopupMenuSessionPopup();
        const bool first = instance == 1;
        QCOMPARE(action(*list, "ItemNewSession1")->isEnabled(), first);
        QCOMPARE(action(*list, "ItemActiveSession")->isEnabled(), first && selected);
        // The check mark follows bravo's Active flag whenever a row is selected, in every
        // instance.
        QCOMPARE(action(*list, "ItemActiveSession")->isChecked(), selected);
        QCOMPARE(action(*list, "ItemRenameSession")->isEnabled(), first && selected);
        QCOMPARE(action(*list, "ItemDeleteSession")->isEnabled(), first && selected);
        QCOMPARE(action(*list, "ItemEditSession")->isEnabled(), selected);
    }

    void newSessionIsAddedSavedAndListed()
    {
        threeSessions();
        list->FillSessionList();
        QString loaderFolder;
        // With 3 running instances, the box below speaks of the "other 2": 3 minus this one.
        list->CountRunningInstances = [] { return 3; };
        list->KzbLoaderPathChanged = [&](const QString &folder) { loaderFolder = folder; };
        // Confirms a new session named Rome that is attached to node Rome.
        twtest::ScriptedModal modal([](QDialog *d) { return ConfirmSessionDialog(d, QStringLiteral("Rome"), QStringLiteral("Rome")); });

        // Only session names are checked: a node's name is taken.
        list->ItemFileNewSessionClick();
        // The new session is appended at table slot 3 and sorts last in the view.
        QCOMPARE(site->db->SessionCount(), 4);
        const TSessionDescr *added = site->db->Sessions().At(3);
        QCOMPARE(added->Name, QStringLiteral("Rome"));
        QCOMPARE(added->NodeNames, QStringList({"Rome"}));
        QCOMPARE(boxes->texts(), QStringList({"To apply the configuration changes to the other 2 running instance(s) of "
                                              "Tarnwell, you need to close them and start them again."}));
        // The callback receives the default loader folder, and the database stores the same path.
        QCOMPARE(loaderFolder, DefaultKzbLoaderPath());
        QCOMPARE(site->db->KzbLoaderPath(), loaderFolder);
        QCOMPARE(captions(sessions), QStringList({"Alpha", "bravo", "charlie", "Rome"}));
        QVERIFY(QFile::exists(site->db->SessionsFileName()));
    }

    void newSessionWithATakenNameReopens()
    {
        threeSessions();
        int runs = 0;
        QStringList namesShown;
        twtest::ScriptedModal modal([&](QDialog *d) {
            // Only the session dialog is counted; other dialogs fall through to the confirm call
            // below.
            if (auto *dlg = qobject_cast<TNewSessionDlg *>(d)) {
                ++runs;
                dlg->show();
                namesShown << control<QLineEdit>(dlg, "EditName")->text();
                if (runs == 2)
                    return 2; // the second showing is cancelled
            }
            return ConfirmSessionDialog(d, QStringLiteral("BRAVO"), QStringLiteral("Rome"));
        });
        // "BRAVO" is taken by bravo when compared without case, so the dialog reopens; the second
        // showing is cancelled and NewSession returns false.
        QVERIFY(!list->NewSession());
        QCOMPARE(runs, 2);
        // The dialog opened again on the same record, with what it stored.
        QCOMPARE(namesShown, QStringList({"", "BRAVO"}));
        QCOMPARE(boxes->texts(), QStringList({"Cannot add. Name already exists. Input a different name."}));
        QCOMPARE(site->db->SessionCount(), 3);
    }

    void newSessionWhenTheTableIsFull()
    {
        // Filling the table with MaxSessions empty descriptors leaves no free slot, so NewSession
        // refuses with a box.
        for (int i = 0; i < TSiteDatabase::MaxSessions; ++i)
            site->db->AddSession(std::make_unique<TSessionDescr>());
        QVERIFY(!list->NewSession());
        QCOMPARE(boxes->texts(), QStringList({"Structure full."}));
    }

    void editWorksOnACopy()
    {
        threeSessions();
        // Table slot 2 is bravo. Its log is enabled and points into the site folder, so the edit
        // dialog validates an existing log file name.
        TSessionDescr *bravo = site->db->Sessions().At(2);
        bravo->LogEnabled = 1;
        bravo->LogFile = site->folder() + QStringLiteral("bravo.log");
        list->FillSessionList();
        sessions->setCurrentItem(sessions->topLevelItem(1));

        // A rename to a group's name is refused and reopens; cancelling then keeps
        // the stored session as it was.
        int runs = 0;
        twtest::ScriptedModal refuse([&](QDialog *d) {
            if (++runs == 2)
                return 2;
            auto *dlg = qobject_cast<TNewSessionDlg *>(d);
            dlg->show();
            control<QLineEdit>(dlg, "EditDescr")->setText(QStringLiteral("changed"));
            // "sites" matches the group Sites without case, so the rename is refused and the
            // dialog reopens. The description typed before the refusal went only to a copy.
            return ConfirmSessionDialog(d, QStringLiteral("sites"), QString());
        });
        list->ItemEditSessionClick();
        QCOMPARE(runs, 2);
        QCOMPARE(boxes->texts(), QStringList({"Cannot rename. Name already exists. Input a different name."}));
        // After the cancel, the stored session keeps both its name and its empty description.
        QCOMPARE(bravo->Name, QStringLiteral("bravo"));
        QVERIFY(bravo->Description.isEmpty());
        QVERIFY(!QFile::exists(site->db->SessionsFileName()));

        // Its own log name is not "in another session"; a new name is taken.
        twtest::ScriptedModal accept([](QDialog *d) {
            auto *dlg = qobject_cast<TNewSessionDlg *>(d);
            dlg->show();
            control<QLineEdit>(dlg, "EditDescr")->setText(QStringLiteral("changed"));
            // This time the dialog is accepted as "zulu", and the changed description is applied
            // to the stored session.
            return ConfirmSessionDialog(d, QStringLiteral("zulu"), QString());
        });
        list->ItemEditSessionClick();
        QCOMPARE(bravo->Name, QStringLiteral("zulu"));
        QCOMPARE(bravo->Description, QStringLiteral("changed"));
        QCOMPARE(sessions->topLevelItem(1)->text(0), QStringLiteral("zulu"));
        QCOMPARE(sessions->topLevelItem(1)->text(1), QStringLiteral("changed"));
        // An accepted edit saves the sessions file at once.
        QVERIFY(QFile::exists(site->db->SessionsFileName()));
        // Returns false because no session is named bravo any longer.
        QVERIFY(!list->EditSession(QStringLiteral("bravo")));
    }
};

TW_TEST_MAIN(TestSessionList)
#include "tst_sessionlist.moc"
