// The main window and the dialogs it opens show their texts whole and as written:
// no label reads markup, no title is cut, the status bar, the nodes list and the
// dialogs' fields are wide enough for what they hold; the tool buttons follow the
// page.
#include "TestMain.h"
#include "TextChecks.h"

#include "core/Main.h"
#include "core/PageSites.h"
#include "core/PageSessions.h"
#include "link/SetDateTime.h"
#include "sessions/ScheduleDlg.h"
#include "sitemap/Quick.h"
#include "platform/DateTime.h"
#include "platform/PlainText.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QDateEdit>
#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QSet>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

namespace {

// With TW_SHOTS set to a folder, what the window and each dialog show is saved
// there as a picture, for a walk through them by eye.
void shoot(QWidget *w, const QString &name)
{
    const QString folder = QString::fromLocal8Bit(qgetenv("TW_SHOTS"));
    if (!folder.isEmpty())
        w->grab().save(folder + QLatin1Char('/') + name + QStringLiteral(".png"));
}

// Each dialog the window runs, shown at its own size and looked at.
struct DialogScan {
    QString suffix;
    QStringList problems;
    QSet<QString> reported;
    QStringList seen;
    twtest::ScriptedModal modal{[this](QDialog *d) {
        d->show();
        if (!QTest::qWaitForWindowExposed(d))
            problems << QStringLiteral("not exposed");
        const QString name = d->objectName().isEmpty() ? d->windowTitle() : d->objectName();
        seen << name;
        shoot(d, name + suffix);
        // Every page of every tab widget, in turn.
        QList<QTabWidget *> tabs = d->findChildren<QTabWidget *>();
        auto look = [&](const QString &where) {
            for (const QString &p : twtest::cutTexts(d))
                if (!reported.contains(name + p)) {
                    reported.insert(name + p);
                    problems << name + QStringLiteral(" cut: ") + p + where;
                }
        };
        look(QString());
        for (QTabWidget *tab : std::as_const(tabs))
            for (int i = 0; i < tab->count(); ++i) {
                tab->setCurrentIndex(i);
                QCoreApplication::processEvents();
                look(QStringLiteral(" (page ") + tab->tabText(i) + QLatin1Char(')'));
                shoot(d, name + suffix + QLatin1Char('-') + tab->objectName() + QString::number(i));
            }
        if (d->width() < tw::TitleBarWidth(d))
            problems << QStringLiteral("%1: title needs %2 px, has %3").arg(name).arg(tw::TitleBarWidth(d)).arg(d->width());
        for (const QString &p : twtest::markupLabels(d))
            problems << name + QStringLiteral(" markup: ") + p;
        d->hide();
        return int(QDialog::Rejected);
    }};
};

} // namespace

class TestTextShown : public QObject {
    Q_OBJECT
    twtest::ScriptedMessages boxes;

    static void addNode(TMainForm &form, const QString &name)
    {
        auto node = std::make_unique<TNodeDescr>(form.SiteDb.NewNodeDefaults());
        node->Name = name;
        node->GroupName = QStringLiteral("Sites");
        node->Description = QStringLiteral("<B>Substation</B> feeder");
        form.SiteDb.AddNode(std::move(node));
    }

private Q_SLOTS:
    void initTestCase() { qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1)); }

    void windowAndDialogs_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("1600x1000") << QSize(1600, 1000);
        QTest::newRow("800x600") << QSize(800, 600);
    }
    void windowAndDialogs()
    {
        QFETCH(QSize, size);
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        TPageSites &sitesPage = *form.SitesPage;
        addNode(form, QStringLiteral("PowerMeterAlpha1")); // 16 characters, the longest a name may be
        addNode(form, QStringLiteral("<S>"));
        sitesPage.FillNodeList(QStringLiteral("Sites"));
        form.resize(size);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        sitesPage.ListNodes()->setCurrentItem(sitesPage.ListNodes()->topLevelItem(0));
        form.UpdateStatusBar();
        QCoreApplication::processEvents();

        QVERIFY2(twtest::markupLabels(&form).isEmpty(), qPrintable(twtest::markupLabels(&form).join(QLatin1Char('\n'))));
        QTreeWidget *nodes = sitesPage.ListNodes();
        QVERIFY2(twtest::cutTexts(nodes).isEmpty(), qPrintable(twtest::cutTexts(nodes).join(QLatin1Char('\n'))));
        QCOMPARE(form.findChild<QLabel *>(QStringLiteral("LabelNameVal"))->text(), QStringLiteral("PowerMeterAlpha1"));

        // The status bar: each panel shows its text whole, or its tooltip does.
        for (QLabel *panel : form.StatusPanels) {
            if (panel->text().isEmpty() || twtest::cutTexts(panel).isEmpty())
                continue;
            QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), panel->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(panel, &tip);
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), panel->text());
            QToolTip::hideText();
        }
        // At 800 pixels the node's name and its connection show whole.
        for (QLabel *panel : {form.StatusPanels[1], form.StatusPanels[2]})
            QVERIFY2(twtest::cutTexts(panel).isEmpty(), qPrintable(twtest::cutTexts(panel).join(QLatin1Char('\n'))));
        QVERIFY(form.StatusPanels[1]->text().endsWith(QLatin1String("PowerMeterAlpha1")));

        for (int page : {0, 1, 2}) {
            form.SelectNavigationButton(form.VertListViewSite, page, true);
            shoot(&form, QStringLiteral("main-page%1-%2").arg(page).arg(QTest::currentDataTag()));
        }
        form.SelectNavigationButton(form.VertListViewSite, 0, true);
        sitesPage.ListNodes()->setCurrentItem(sitesPage.ListNodes()->topLevelItem(0));

        // Serial ports as the system names them.
        form.Link.ComPortList = {QStringLiteral("COM1 (/dev/ttyUSB0)"), QStringLiteral("COM12 (/dev/ttyACM0)")};
        DialogScan scan;
        scan.suffix = QLatin1Char('-') + QString::fromLatin1(QTest::currentDataTag());
        sitesPage.ItemFileNewGroupClick();
        sitesPage.ItemFileNewNodeClick();
        form.ItemAbout->trigger();
        form.ItemFilePreference->trigger();
        form.BtnQuickClick();
        form.SelectNavigationButton(form.VertListViewSite, 1, true);
        form.SessionsPage->ItemFileNewSessionClick();
        // The countdown and the unit's clock, as the window runs them.
        TScheduleDlg countdown(&form);
        countdown.Timer1->stop();
        ExecModal(&countdown);
        TDateTimeDlg clock(&form);
        ExecModal(&clock);
        clock.Timer1->stop();
        QVERIFY2(scan.seen.size() >= 8, qPrintable(scan.seen.join(QLatin1Char(','))));
        QVERIFY2(scan.problems.isEmpty(), qPrintable(scan.problems.join(QLatin1Char('\n'))));
        form.close();
    }

    // The Port list: each device path whole in the list; a usual one in the box
    // itself, a long one in the box's tooltip.
    void portListShowsTheDevicePath()
    {
        TComDescr com;
        TRasDescr ras;
        const QStringList ports{QStringLiteral("COM1 (/dev/ttyUSB0)"),
                                QStringLiteral("COM2 (/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0)")};
        TQuickFormEnv env;
        env.QuickConnect = &com;
        env.QuickConnectTcp = &ras;
        env.ComPortList = &ports;
        TQuickForm form(nullptr, env);
        form.FormActivate();
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.PageControl1->setCurrentIndex(0);
        QCOMPARE(form.ComboPort->currentText(), ports[0]);
        QVERIFY2(twtest::cutTexts(form.ComboPort).isEmpty(), qPrintable(twtest::cutTexts(form.ComboPort).join(QLatin1Char('\n'))));
        QVERIFY(form.ComboPort->view()->minimumWidth() >= form.fontMetrics().horizontalAdvance(ports[1]));
        form.ComboPort->setCurrentIndex(1);
        QCOMPARE(form.ComboPort->toolTip(), ports[1]);
    }

    // The unit's clock dialog: the date and time fields show their last digit.
    void unitClockDialog()
    {
        TDateTimeDlg dlg(nullptr);
        tw::setNowOverride(tw::EncodeDate(2026, 12, 28) + tw::EncodeTime(23, 58, 48, 0));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        dlg.Timer1->stop();
        tw::setNowOverride(0);
        QCOMPARE(dlg.DateTimePicker1->text(), QStringLiteral("28/12/2026"));
        QVERIFY2(twtest::cutTexts(&dlg).isEmpty(), qPrintable(twtest::cutTexts(&dlg).join(QLatin1Char('\n'))));
        QVERIFY(dlg.width() >= tw::TitleBarWidth(&dlg));
    }

    // New Session: on the sessions page of instance 1 only, also after the window
    // was activated on another page.
    void newSessionFollowsThePage()
    {
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QCOMPARE(form.InstanceNumber, 1);
        form.FormActivate();
        QCOMPARE(form.Notebook->currentIndex(), 0);
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.SelectNavigationButton(form.VertListViewSite, 1, true);
        QVERIFY(form.BtnNewSession->isEnabled());
        form.FormActivate();
        QVERIFY(form.BtnNewSession->isEnabled());
        form.SelectNavigationButton(form.VertListViewSite, 2, true);
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.FormActivate();
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.InstanceNumber = 2;
        form.SelectNavigationButton(form.VertListViewSite, 1, true);
        form.FormActivate();
        QVERIFY(!form.BtnNewSession->isEnabled());
        form.InstanceNumber = 1;
        form.close();
    }
};

TW_TEST_MAIN(TestTextShown)
#include "tst_textshown.moc"
