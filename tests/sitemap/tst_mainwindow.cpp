// The site views inside the main window: start-up builds them on the window's
// controls, and the window's operations reach them.
#include "TestMain.h"

#include "core/Main.h"
#include "core/MainSiteViews.h"
#include "sitemap/SiteViews.h"

#include <QLabel>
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
        // A missing sites file gives the group "Sites", shown and selected.
        QCOMPARE(form.TreeGroups->topLevelItemCount(), 1);
        QCOMPARE(form.TreeGroups->topLevelItem(0)->text(0), QStringLiteral("Sites"));
        QVERIFY(form.findChild<QWidget *>(QStringLiteral("PanelNode")));
        TSiteViews *views = SiteViewsOf(&form);
        QCOMPARE(views->TreeGroups(), form.TreeGroups);

        auto node = std::make_unique<TNodeDescr>(form.SiteDb.NewNodeDefaults());
        node->Name = QStringLiteral("Alpha");
        node->GroupName = QStringLiteral("Sites");
        form.SiteDb.AddNode(std::move(node));
        form.FillNodeList(QStringLiteral("Sites"));
        QCOMPARE(form.ListNodes->topLevelItemCount(), 1);
        form.ListNodes->setCurrentItem(form.ListNodes->topLevelItem(0));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabelNameVal"))->text(), QStringLiteral("Alpha"));
        QCOMPARE(form.ConnectionSummary(form.Nodes[0]->Com, form.Nodes[0]->Ras),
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
};

TW_TEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"

using namespace tw;
