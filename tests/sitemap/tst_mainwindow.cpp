// The sites page inside the main window: start-up fills it, and its operations and
// the window's status bar and navigation work together.
#include "TestMain.h"

#include "core/Main.h"
#include "core/PageScheduler.h"
#include "core/PageSites.h"
#include "model/ConnectionSummary.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QStyleHints>
#include <QListWidget>
#include <QStackedWidget>
#include <QStatusBar>
#include <QToolBox>
#include <QTreeWidget>

class TestMainWindow : public QObject {
    Q_OBJECT
    twtest::ScriptedMessages boxes;

private Q_SLOTS:
    void initTestCase()
    {
        // A port range of its own for the alert server.
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }

    void viewsOnTheWindow()
    {
        TMainForm form(QStringList{QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QVERIFY(!form.StartRefused());
        TPageSites *sites = form.SitesPage;
        // A missing sites file gives the group "Sites", shown and selected.
        QCOMPARE(sites->TreeGroups()->topLevelItemCount(), 1);
        QCOMPARE(sites->TreeGroups()->topLevelItem(0)->text(0), QStringLiteral("Sites"));
        QVERIFY(form.findChild<QWidget *>(QStringLiteral("PanelNode")));
        QCOMPARE(form.Notebook->widget(0), sites->Page);
        QVERIFY(sites->Page->isAncestorOf(sites->TreeGroups()));

        auto node = std::make_unique<TNodeDescr>(form.SiteDb.NewNodeDefaults());
        node->Name = QStringLiteral("Alpha");
        node->GroupName = QStringLiteral("Sites");
        form.SiteDb.AddNode(std::move(node));
        sites->FillNodeList(QStringLiteral("Sites"));
        QCOMPARE(sites->ListNodes()->topLevelItemCount(), 1);
        sites->ListNodes()->setCurrentItem(sites->ListNodes()->topLevelItem(0));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabelNameVal"))->text(), QStringLiteral("Alpha"));
        QCOMPARE(FormatConnectionSummary(form.SiteDb.Nodes()[0]->Com, form.SiteDb.Nodes()[0]->Ras),
                 QStringLiteral("TCP/IP mode: Ethernet - IP address: 192.168.0.250"));
        bool summaryShown = false;
        for (QLabel *panel : form.StatusPanels)
            summaryShown = summaryShown || (panel && panel->text().contains(QLatin1String("192.168.0.250")));
        QVERIFY(summaryShown);

        // Navigation: the scheduler page, then the recovery lists' group.
        form.SelectNavigationButton(form.VertListViewSite, 2, true);
        QCOMPARE(form.Notebook->currentIndex(), 2);
        QCOMPARE(form.SiteButtonIndex, 2);
        form.DCOutBar->setCurrentIndex(2);
        QCOMPARE(form.Notebook->currentIndex(), 4);
        form.DCOutBar->setCurrentIndex(0);
        QCOMPARE(form.Notebook->currentIndex(), 0);
        QCOMPARE(form.SiteButtonIndex, 0);
    }

    // A click on the "Name" header sorts the nodes list and stores the order.
    void nameHeaderSortsAndStores()
    {
        TMainForm form(QStringList{QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        TPageSites &sitesPage = *form.SitesPage;
        while (form.SiteDb.NodeCount() > 0) // what an earlier case of this process stored
            form.SiteDb.Nodes().Delete(0);
        for (const char *name : {"Charlie", "alpha", "Bravo"}) {
            auto node = std::make_unique<TNodeDescr>(form.SiteDb.NewNodeDefaults());
            node->Name = QString::fromLatin1(name);
            node->ArchivesSeed = node->Name.left(6);
            node->GroupName = QStringLiteral("Sites");
            form.SiteDb.AddNode(std::move(node));
        }
        sitesPage.FillNodeList(QStringLiteral("Sites"));
        form.resize(900, 650);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QHeaderView *header = sitesPage.ListNodes()->header();
        const QPoint name(header->sectionViewportPosition(0) + 10, header->height() / 2);
        const auto rows = [&sitesPage] {
            QStringList out;
            for (int i = 0; i < sitesPage.ListNodes()->topLevelItemCount(); ++i)
                out << sitesPage.ListNodes()->topLevelItem(i)->text(0);
            return out;
        };
        const auto stored = [&form] {
            QFile f(form.ProgramFolder + QStringLiteral("anagrafe.dat"));
            return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
        };
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        QCOMPARE(rows(), (QStringList{"alpha", "Bravo", "Charlie"}));
        QVERIFY(stored().indexOf(QLatin1String("alpha")) < stored().indexOf(QLatin1String("Bravo")));
        QVERIFY(stored().indexOf(QLatin1String("Bravo")) < stored().indexOf(QLatin1String("Charlie")));
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, name);
        QCOMPARE(rows(), (QStringList{"Charlie", "Bravo", "alpha"}));
        QVERIFY(stored().indexOf(QLatin1String("Charlie")) < stored().indexOf(QLatin1String("alpha")));
        form.close();
    }

    // A click on the node already selected only selects it; a slow second click
    // renames, F2 too; a rename left unchanged is none; a node name keeps to the
    // node dialog's limit of 16 characters and its field checks, a group's has none.
    void renameInPlace()
    {
        QGuiApplication::styleHints()->setMouseDoubleClickInterval(100);
        boxes.clear();
        TMainForm form(QStringList{QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        while (form.SiteDb.NodeCount() > 0)
            form.SiteDb.Nodes().Delete(0);
        for (const char *name : {"Alpha", "Bravo"}) {
            auto node = std::make_unique<TNodeDescr>(form.SiteDb.NewNodeDefaults());
            node->Name = QString::fromLatin1(name);
            node->ArchivesSeed = node->Name.left(6);
            node->GroupName = QStringLiteral("Sites");
            form.SiteDb.AddNode(std::move(node));
        }
        auto group = std::make_unique<TGroupDescr>();
        group->Name = QStringLiteral("Branch");
        group->ParentName = QStringLiteral("Sites");
        form.SiteDb.AddGroup(std::move(group));
        form.SitesPage->FillNodeList(QStringLiteral("Sites"));
        form.resize(900, 650);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        QTreeWidget *list = form.SitesPage->ListNodes();
        const auto row = [list](const QString &name) {
            return list->findItems(name, Qt::MatchExactly).value(0);
        };
        const auto click = [list](QTreeWidgetItem *item) {
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
        };
        const auto editor = [list] { return list->viewport()->findChild<QLineEdit *>(); };
        const auto editing = [&editor] { return editor() != nullptr && editor()->isVisible(); };

        // Selected some other way: the first click only chooses it.
        list->setCurrentItem(row(QStringLiteral("Alpha")));
        list->setFocus();
        click(row(QStringLiteral("Alpha")));
        QTest::qWait(250);
        QVERIFY(!editing());
        // A slow second click renames; Enter without a change is no rename.
        click(row(QStringLiteral("Alpha")));
        QTRY_VERIFY(editing());
        QTest::keyClick(editor(), Qt::Key_Return);
        QTRY_VERIFY(!editing());
        QCoreApplication::processEvents();
        QCOMPARE(boxes.texts(), QStringList());
        QCOMPARE(row(QStringLiteral("Alpha"))->text(0), QStringLiteral("Alpha"));
        // The next click elsewhere is a plain click.
        click(row(QStringLiteral("Bravo")));
        QTest::qWait(250);
        QCOMPARE(list->currentItem(), row(QStringLiteral("Bravo")));
        QVERIFY(!editing());
        QCOMPARE(boxes.count(), 0);

        // F2 on a node row: at most 16 characters, as in the node dialog.
        QTest::keyClick(list, Qt::Key_F2);
        QTRY_VERIFY(editing());
        editor()->selectAll();
        QTest::keyClicks(editor(), QStringLiteral("ABCDEFGHIJKLMNOPQRST"));
        QCOMPARE(editor()->text(), QStringLiteral("ABCDEFGHIJKLMNOP"));
        QTest::keyClick(editor(), Qt::Key_Return);
        QTRY_COMPARE(form.SiteDb.Nodes()[1]->Name, QStringLiteral("ABCDEFGHIJKLMNOP"));
        // The node dialog's field check: no ";".
        list->setCurrentItem(row(QStringLiteral("ABCDEFGHIJKLMNOP")));
        QTest::keyClick(list, Qt::Key_F2);
        QTRY_VERIFY(editing());
        editor()->setText(QStringLiteral("Br;avo"));
        QTest::keyClick(editor(), Qt::Key_Return);
        QTRY_COMPARE(boxes.count(), 1);
        QCOMPARE(form.SiteDb.Nodes()[1]->Name, QStringLiteral("ABCDEFGHIJKLMNOP"));
        // A group row has no limit.
        list->setCurrentItem(row(QStringLiteral("Branch")));
        QTest::keyClick(list, Qt::Key_F2);
        QTRY_VERIFY(editing());
        editor()->selectAll();
        QTest::keyClicks(editor(), QStringLiteral("A branch with a long name"));
        QTest::keyClick(editor(), Qt::Key_Return);
        QTRY_VERIFY(row(QStringLiteral("A branch with a long name")));
        form.close();
    }

    // Site lines set aside at start-up (a node read twice, a line of an unknown
    // version, groups that are their own ancestors) are named in the scheduler
    // log, and the files keep them in their ".bak" at the next save.
    void setAsideSiteLinesLogged()
    {
        const QString folder = QDir::homePath() + QStringLiteral("/Documents/Tarnwell/");
        QVERIFY(QDir().mkpath(folder));
        const QByteArray node = "Node;VERSION 2.3;Alpha;Sites;;AL;/tmp/;1;0;3;0;0;0;;;0;1;192.168.0.250;10.0.0.1;;;;0;0;;\r\n";
        QByteArray sites = "Group;Sites;;;\r\nGroup;Loop;Loop;;\r\n" + node;
        sites += QByteArray(node).replace("VERSION 2.3", "VERSION 9.9");
        QVERIFY(twtest::writeFile(folder + QStringLiteral("anagrafe.dat"), sites));
        QVERIFY(twtest::writeFile(folder + QStringLiteral("sessioni.dat"), node));
        {
            TMainForm form(QStringList{QStringLiteral("tarnwell")});
            form.QuitOnClose = false;
            QCOMPARE(form.SiteDb.NodeCount(), 1);
            QCOMPARE(form.SiteDb.GroupCount(), 1);
            const QString log = form.SchedulerPage->RichScheduler->toPlainText();
            QVERIFY2(log.contains(QStringLiteral("2 line(s) of %1anagrafe.dat were set aside").arg(folder)), qPrintable(log));
            QVERIFY2(log.contains(QStringLiteral("1 line(s) of %1sessioni.dat were set aside").arg(folder)), qPrintable(log));
            QVERIFY(log.contains(QStringLiteral("as %1anagrafe.dat.bak.").arg(folder)));
            QVERIFY(form.SiteDb.SaveSitesFile());
            QCOMPARE(twtest::readFile(folder + QStringLiteral("anagrafe.dat.bak")), sites);
            form.close();
        }
        QFile::remove(folder + QStringLiteral("anagrafe.dat.bak"));
        QFile::remove(folder + QStringLiteral("sessioni.dat.bak"));
    }
};

TW_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

using namespace tw;
