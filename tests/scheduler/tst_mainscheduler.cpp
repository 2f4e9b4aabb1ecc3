// The scheduler page of the main window with a node on the simulator: an alert
// record from the node's address makes its session due, the clock shows the
// countdown and starts the session for that node alone, which reads the unit.
#include "TestMain.h"

#include "SchedulerRig.h"
#include "SimMainForm.h"
#include "core/Main.h"
#include "core/PageScheduler.h"
#include "core/TermSignals.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "sitemap/SiteNavigation.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QAction>
#include <QDir>
#include <QLCDNumber>
#include <QStackedWidget>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <QtEndian>

#include <csignal>

namespace {

// Calls its action when the watched window is about to handle a close.
class TCloseHook : public QObject
{
public:
    explicit TCloseHook(std::function<void()> action) : action_(std::move(action)) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Close)
            action_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> action_;
};


// An active session of this copy, due every day at 10:00.
void addDailyAtTen(TMainForm &form)
{
    auto s = std::make_unique<TSessionDescr>();
    s->Name = QStringLiteral("Daily");
    s->Active = 1;
    s->Instance = form.InstanceNumber;
    s->Hour = 10;
    form.SiteDb.Sessions().Add(std::move(s));
}

} // namespace

class TestMainScheduler : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(twtest::unitsimPath()), "the simulator is not built");
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }
    void init() { QDir(GetProgramDocumentsFolder()).removeRecursively(); } // each test starts on a clean account
    void cleanup() { setNowOverride(0); }

    // Left for the sites page, the clock stops; back on the scheduler page, the
    // run it missed is in the log.
    void missedRunLoggedWhenThePageShowsAgain()
    {
        twtest::ScriptedMessages answers;
        setNowOverride(twtest::at(10, 12, 2014, 9, 0));
        TMainForm form({QStringLiteral("tarnwell")});
        // The monotonic clock goes with the pinned wall clock: its jumps are time passing.
        form.SchedulerPage->Scheduler().SetSteadyClock([] { return NowInstantMs(); });
        form.QuitOnClose = false;
        TPageScheduler &schedulerPage = *form.SchedulerPage;
        addDailyAtTen(form);
        form.SelectNavigationButton(form.VertListViewSite, pgScheduler, true);
        QVERIFY(schedulerPage.TimerScheduler->isActive());
        schedulerPage.TimerSchedulerTimer();
        form.SelectNavigationButton(form.VertListViewSite, 0, true);
        QVERIFY(!schedulerPage.TimerScheduler->isActive());
        setNowOverride(twtest::at(10, 12, 2014, 10, 30));
        form.SelectNavigationButton(form.VertListViewSite, pgScheduler, true);
        QVERIFY(schedulerPage.RichScheduler->toPlainText().contains(
            QStringLiteral("Session <Daily> did not run at 10/12/2014 10:00:00: the scheduler clock runs only while "
                           "the Scheduler page is shown.")));
        QCOMPARE(schedulerPage.ListScheduler->topLevelItem(0)->text(0), QStringLiteral("11/12/2014 10:00:00"));
        form.close();
    }

    // "Start on scheduler mode": a slot that falls due while the program starts
    // (here half a second after it was started, before the page is shown) runs
    // late once the page is up, with a line that says so, and is not named as a
    // run the page missed.
    void slotDueWhileStartingOnThePage()
    {
        Registry reg;
        reg.OpenKey(QStringLiteral("Preferences"), true);
        reg.WriteInteger(QStringLiteral("StartMode"), 1);
        reg.CloseKey();
        struct StartModeOff {
            ~StartModeOff()
            {
                Registry reg;
                reg.OpenKey(QStringLiteral("Preferences"), true);
                reg.WriteInteger(QStringLiteral("StartMode"), 0);
                reg.CloseKey();
            }
        } off;
        twtest::ScriptedMessages answers;
        twtest::ScriptedModal countdown([](QDialog *) { return int(mrCancel); });
        setNowOverride(twtest::at(10, 12, 2014, 9, 59, 59, 500));
        TMainForm form({QStringLiteral("tarnwell")});
        // The monotonic clock goes with the pinned wall clock: its jumps are time passing.
        form.SchedulerPage->Scheduler().SetSteadyClock([] { return NowInstantMs(); });
        form.QuitOnClose = false;
        TPageScheduler &page = *form.SchedulerPage;
        addDailyAtTen(form);
        setNowOverride(twtest::at(10, 12, 2014, 10, 0, 1, 500));
        form.TimerTrayTimer();
        QCOMPARE(form.Notebook->currentIndex(), int(pgScheduler));
        QCOMPARE(page.ListScheduler->topLevelItem(0)->text(0), QStringLiteral("10/12/2014 10:00:00"));
        const QString log = page.RichScheduler->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("Session <Daily>, due at 10/12/2014 10:00:00, fell due while the program "
                                             "was starting: it runs now.")),
                 qPrintable(log));
        QVERIFY(!log.contains(QStringLiteral("did not run")));
        page.TimerScheduler->stop(); // ticks are called below
        page.TimerSchedulerTimer();
        QCOMPARE(page.State.SessionDueTime, twtest::at(10, 12, 2014, 10, 0));
        form.close();
    }

    // A termination signal in the middle of a run: the abort's line says the
    // program was asked to end, and the session queued behind keeps its time also
    // when the clock ticks into a new minute while the window closes. The next
    // start the same day names the node not read and reads it alone, then runs
    // the session queued behind, without the Scheduler page shown.
    void runStoppedByATerminationSignalIsTakenUp()
    {
        twtest::SimUnit unit;
        QVERIFY(unit.start(200));
        twtest::ScriptedMessages answers;
        twtest::ScriptedModal countdown([](QDialog *) { return int(mrCancel); });
        const auto addSession = [](TMainForm &form, const QString &name, const QStringList &nodes) {
            auto s = std::make_unique<TSessionDescr>();
            s->Name = name;
            s->NodeNames = nodes;
            s->Active = 1;
            s->Instance = form.InstanceNumber;
            s->Hour = 10;
            s->ReadArchive[0] = 1;
            form.SiteDb.Sessions().Add(std::move(s));
        };
        setNowOverride(twtest::at(10, 12, 2014, 9, 59, 0));
        {
            TMainForm form({QStringLiteral("tarnwell")});
            // The monotonic clock goes with the pinned wall clock: its jumps are time passing.
            form.SchedulerPage->Scheduler().SetSteadyClock([] { return NowInstantMs(); });
            unit.attach(form);
            for (const char *name : {"Unit1", "Unit2"}) {
                auto node = std::make_unique<TNodeDescr>();
                node->Name = QString::fromLatin1(name);
                node->ArchivesSeed = node->Name;
                node->ArchivesPath = unit.dir.path();
                node->Ras.tcpmode = 1;
                node->Ras.tcpipeth = QStringLiteral("127.0.0.1");
                form.SiteDb.Nodes().Add(std::move(node));
            }
            addSession(form, QStringLiteral("Daily"), {QStringLiteral("Unit1"), QStringLiteral("Unit2")});
            addSession(form, QStringLiteral("Later"), {QStringLiteral("Unit1")});
            TPageScheduler &page = *form.SchedulerPage;
            form.ShowSitePage(pgScheduler);
            page.TimerScheduler->stop(); // ticks are called below
            page.State.SchedulerMinute = 0xFFFF;
            page.BuildScheduledList();
            QCOMPARE(page.ListScheduler->topLevelItemCount(), 2);
            setNowOverride(twtest::at(10, 12, 2014, 10, 0, 0));
            page.TimerSchedulerTimer();
            QVERIFY2(form.SessionRunning(), qPrintable(page.RichScheduler->toPlainText()));
            // Unit1 is read; Unit2's reading is under way when the signal comes.
            int ticks = 0;
            while (form.SessionRunning() && ++ticks < 5000
                   && !(form.SessionEngine->SessionNodes.size() == 1 && form.SessionEngine->ReadStep == ssReadBlock))
                form.TimerRunSessionTimer();
            QCOMPARE(form.SessionEngine->SessionNodes.size(), 1);
            QVERIFY(InstallTermSignalHandler([&form] { CloseForTermSignal(&form); }));
            // Once the session has ended and before the window has closed, the
            // clock ticks into the next minute: the tick comes with the close
            // itself, ahead of the window's own handling of it.
            bool tickedWhileClosing = false;
            TCloseHook hook([&] {
                if (tickedWhileClosing || form.SessionRunning())
                    return;
                tickedWhileClosing = true;
                setNowOverride(twtest::at(10, 12, 2014, 10, 1, 0));
                page.TimerSchedulerTimer();
            });
            form.installEventFilter(&hook);
            ::raise(SIGTERM);
            QTRY_VERIFY_WITH_TIMEOUT(!form.isVisible(), 30000);
            QVERIFY(tickedWhileClosing);
            QVERIFY(!form.SessionRunning());
            InstallTermSignalHandler({});
            const QString log = page.RichScheduler->toPlainText();
            QVERIFY2(log.contains(QStringLiteral("Operation aborted: the program was asked to end.")), qPrintable(log));
            QVERIFY(!log.contains(QStringLiteral("Operation aborted by user.")));
        }
        setNowOverride(twtest::at(10, 12, 2014, 10, 5, 0));
        TMainForm form({QStringLiteral("tarnwell")});
        // The monotonic clock goes with the pinned wall clock: its jumps are time passing.
        form.SchedulerPage->Scheduler().SetSteadyClock([] { return NowInstantMs(); });
        unit.attach(form);
        TPageScheduler &page = *form.SchedulerPage;
        QString log = page.RichScheduler->toPlainText();
        const QString interrupted = QStringLiteral(
            "Session <Daily>, due at 10/12/2014 10:00:00, was interrupted when the program ended; nodes not read: Unit2.");
        const qsizetype from = log.indexOf(interrupted);
        QVERIFY2(from >= 0, qPrintable(log));
        QVERIFY(log.indexOf(QStringLiteral("Session <Later>, due at 10/12/2014 10:00:00, had not run when the program "
                                           "ended: it runs now."), from) > 0);
        QVERIFY(log.contains(QStringLiteral("Taken up: Daily, Later. The scheduler clock runs for them although the "
                                            "Scheduler page is not shown.")));
        QVERIFY(form.Notebook->currentIndex() != pgScheduler);
        QVERIFY(!page.TimerScheduler->isActive());
        QVERIFY(page.TimerTakenUp->isActive());
        page.TimerTakenUp->stop(); // ticks are called below
        QCOMPARE(page.ListScheduler->topLevelItemCount(), 2);
        page.TimerTakenUpTimer();
        QVERIFY(form.SessionRunning());
        int ticks = 0;
        while (form.SessionRunning() && ++ticks < 5000)
            form.TimerRunSessionTimer();
        page.TimerTakenUpTimer();
        QVERIFY(form.SessionRunning());
        while (form.SessionRunning() && ++ticks < 10000)
            form.TimerRunSessionTimer();
        log = page.RichScheduler->toPlainText().mid(from);
        // The rest of Daily reads Unit2 alone; Unit1 is read by Later.
        QCOMPARE(log.count(QStringLiteral("Connecting to node <Unit2>")), 1);
        QCOMPARE(log.count(QStringLiteral("Connecting to node <Unit1>")), 1); // Later's
        QVERIFY(log.contains(QStringLiteral("Session <Daily> completed successfully.")));
        QVERIFY(log.contains(QStringLiteral("Session <Later> completed successfully.")));
        QVERIFY(answers.texts().isEmpty());
        // Both taken up and run: the clock of the taken-up runs stops.
        QVERIFY(!page.Scheduler().TakenUpRunsWaiting());
        form.close();
    }

    void alertRunsTheNodesSession()
    {
        twtest::SimUnit unit;
        QVERIFY(unit.start(50));
        const QTemporaryDir &dir = unit.dir;

        twtest::ScriptedMessages answers;
        TMainForm form({QStringLiteral("tarnwell")});
        // The monotonic clock goes with the pinned wall clock: its jumps are time passing.
        form.SchedulerPage->Scheduler().SetSteadyClock([] { return NowInstantMs(); });
        TPageScheduler &schedulerPage = *form.SchedulerPage;
        unit.attach(form);
        for (const char *name : {"Unit1", "Unit2"}) {
            auto node = std::make_unique<TNodeDescr>();
            node->Name = QString::fromLatin1(name);
            node->ArchivesSeed = node->Name;
            node->ArchivesPath = dir.path();
            node->Ras.tcpmode = 1;
            node->Ras.tcpipeth = QStringLiteral("127.0.0.1");
            form.SiteDb.Nodes().Add(std::move(node));
        }
        auto s = std::make_unique<TSessionDescr>();
        s->Name = QStringLiteral("Watch");
        s->NodeNames = {QStringLiteral("Unit2"), QStringLiteral("Unit1")};
        s->Active = 1;
        s->Instance = form.InstanceNumber;
        s->Hour = 23;
        s->Minute = 59;
        s->ReadArchive[0] = 1;
        form.SiteDb.Sessions().Add(std::move(s));

        setNowOverride(twtest::at(25, 12, 2014, 13, 46, 0));
        form.ShowSitePage(pgScheduler);
        schedulerPage.State.SchedulerMinute = 0xFFFF;
        schedulerPage.BuildScheduledList();
        QVERIFY(schedulerPage.TimerScheduler->isActive());
        // The list's menu: removal only for the first row, with "Schedule Now" on.
        schedulerPage.ListScheduler->setCurrentItem(schedulerPage.ListScheduler->topLevelItem(0));
        form.UpdateControls();
        schedulerPage.PopupMenuSchedulerPopup();
        QVERIFY(schedulerPage.ItemScheduleNow->isEnabled() && schedulerPage.ItemRemoveScheduler->isEnabled());
        schedulerPage.ListScheduler->clearSelection();
        form.UpdateControls();
        schedulerPage.PopupMenuSchedulerPopup();
        QVERIFY(!schedulerPage.ItemScheduleNow->isEnabled() && !schedulerPage.ItemRemoveScheduler->isEnabled());
        schedulerPage.TimerScheduler->stop(); // ticks are called below
        schedulerPage.TimerSchedulerTimer();

        // The alert, from the node's address.
        QByteArray alert(44, '\0');
        std::memcpy(alert.data(), "Unit1", 5);
        qToLittleEndian<quint16>(16, reinterpret_cast<uchar *>(alert.data()) + 16);
        qToLittleEndian<qint16>(1, reinterpret_cast<uchar *>(alert.data()) + 38);
        // From a stranger: one refusal line, nothing queued.
        QTcpSocket stranger;
        QVERIFY(stranger.bind(QHostAddress(QStringLiteral("127.0.0.3"))));
        stranger.connectToHost(QHostAddress::LocalHost, quint16(form.ServerSocket->Port()));
        QVERIFY(stranger.waitForConnected(3000));
        stranger.write(alert);
        QTRY_COMPARE(stranger.state(), QAbstractSocket::UnconnectedState);
        QVERIFY(schedulerPage.State.AlertQueue.isEmpty());
        QTcpSocket sender;
        sender.connectToHost(QHostAddress::LocalHost, quint16(form.ServerSocket->Port()));
        QVERIFY(sender.waitForConnected(3000));
        sender.write(alert);
        QTRY_COMPARE(schedulerPage.State.AlertQueue.size(), 1);
        schedulerPage.TimerSchedulerTimer();
        QVERIFY(schedulerPage.State.AlertQueue.isEmpty());
        QCOMPARE(schedulerPage.ListScheduler->topLevelItem(0)->text(0), QStringLiteral("25/12/2014 13:46:30"));

        // The countdown runs out; the session starts at its time, for Unit1 alone.
        int dialogs = 0;
        twtest::ScriptedModal countdown([&](QDialog *) {
            ++dialogs;
            return int(mrCancel);
        });
        setNowOverride(twtest::at(25, 12, 2014, 13, 46, 1));
        schedulerPage.TimerSchedulerTimer();
        QCOMPARE(dialogs, 1);
        QVERIFY(!form.SessionRunning());
        setNowOverride(twtest::at(25, 12, 2014, 13, 46, 30));
        schedulerPage.TimerSchedulerTimer();
        QVERIFY(form.SessionRunning());
        QCOMPARE(schedulerPage.State.SessionDueTime, twtest::at(25, 12, 2014, 13, 46, 30));
        int ticks = 0;
        while (form.SessionRunning() && ++ticks < 2000)
            form.TimerRunSessionTimer();
        QVERIFY(!form.SessionRunning());
        const QString log = schedulerPage.RichScheduler->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("Session <Watch> started for events alert from node <Unit1>.")),
                 qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("System Event: System reboot.")));
        QCOMPARE(log.count(QStringLiteral("refused: sender 127.0.0.3.")), 1);
        QVERIFY(log.contains(QStringLiteral("Skipped node <Unit2> for event alert from node <Unit1>.")));
        QVERIFY2(log.contains(QStringLiteral("Session <Watch> completed successfully.")), qPrintable(log));
        QVERIFY(answers.texts().isEmpty());
        form.close();
    }
};

TW_TEST_MAIN(TestMainScheduler)
#include "tst_mainscheduler.moc"
