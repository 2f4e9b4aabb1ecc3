// The main window around a session: "Schedule Now" starts the selected session of
// this copy, TimerRunSession runs its steps, BtnAbort and the question before an
// operation that needs the line stop it: between two ticks a Yes ends the session
// in order at once, before the command (here the deletion of the running session).
#include "TestMain.h"

#include "SimMainForm.h"
#include "core/Main.h"
#include "core/PageRecovery.h"
#include "core/PageScheduler.h"
#include "core/PageSessions.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "sitemap/SessionList.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

class TestSessionWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(twtest::unitsimPath()), "the simulator is not built");
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }

    void scheduleNowTimerAndAbort_data()
    {
        QTest::addColumn<bool>("deleteSession");
        QTest::newRow("the abort button") << false;
        QTest::newRow("the running session deleted between ticks") << true;
    }
    void scheduleNowTimerAndAbort()
    {
        QFETCH(bool, deleteSession);
        // Each row starts without the site, session and recovery files of the last.
        QDir(tw::GetProgramDocumentsFolder()).removeRecursively();
        twtest::SimUnit unit;
        QVERIFY(unit.start(300));
        const QTemporaryDir &dir = unit.dir;

        twtest::ScriptedMessages answers;
        TMainForm form({QStringLiteral("tarnwell")});
        TPageScheduler &schedulerPage = *form.SchedulerPage;
        unit.attach(form);
        auto node = std::make_unique<TNodeDescr>();
        node->Name = QStringLiteral("Unit1");
        node->ArchivesSeed = QStringLiteral("U");
        node->ArchivesPath = dir.path();
        node->Ras.tcpmode = 1;
        node->Ras.tcpipeth = QStringLiteral("127.0.0.1");
        form.SiteDb.Nodes().Add(std::move(node));
        for (int instance : {form.InstanceNumber, form.InstanceNumber + 1}) {
            auto s = std::make_unique<TSessionDescr>();
            s->Name = QStringLiteral("Run%1").arg(instance);
            s->NodeNames = {QStringLiteral("Unit1")};
            s->Active = 1;
            s->Instance = instance;
            s->ReadArchive[0] = 1;
            form.SiteDb.Sessions().Add(std::move(s));
        }
        schedulerPage.BuildScheduledList();
        // Only this copy's active session is listed.
        QCOMPARE(schedulerPage.ListScheduler->topLevelItemCount(), 1);
        schedulerPage.ListScheduler->setCurrentItem(schedulerPage.ListScheduler->topLevelItem(0));
        schedulerPage.ListScheduler->topLevelItem(0)->setSelected(true);
        QVERIFY(!schedulerPage.BtnAbort->isEnabled());

        // Schedule now, then the clock's tick: the countdown's OK starts it at once.
        answers.push(tw::mrYes);
        schedulerPage.BtnScheduleNowClick();
        QVERIFY(schedulerPage.State.StartDueNow);
        twtest::ScriptedModal countdown([](QDialog *) { return int(tw::mrOk); });
        schedulerPage.TimerSchedulerTimer();
        QVERIFY(form.SessionRunning());
        QVERIFY(form.TimerRunSession->isActive());
        QVERIFY(schedulerPage.BtnAbort->isEnabled());
        // The timer's ticks until blocks are read; the interval drops to 10 ms.
        int ticks = 0;
        while (form.SessionEngine->ReadStep != tw::ssReadBlock && ++ticks < 200)
            form.TimerRunSessionTimer();
        form.TimerRunSessionTimer();
        QCOMPARE(form.TimerRunSession->interval(), 10);

        // An operation that needs the line asks; No keeps the session.
        answers.push(tw::mrNo);
        QVERIFY(!form.ConfirmStopRunningSession());
        QVERIFY(form.TimerRunSession->isActive());

        const QString name = QStringLiteral("Run%1").arg(form.InstanceNumber);
        if (deleteSession) {
            // Remove it? Stop the session? Abort? The session ends before the
            // command returns, and then it is deleted.
            for (int a : {tw::mrYes, tw::mrYes, tw::mrYes})
                answers.push(a);
            TPageSessions &sessionsPage = *form.SessionsPage;
            sessionsPage.FillSessionList();
            for (int i = 0; i < sessionsPage.ListSessions->topLevelItemCount(); ++i)
                if (sessionsPage.ListSessions->topLevelItem(i)->text(0) == name)
                    sessionsPage.ListSessions->setCurrentItem(sessionsPage.ListSessions->topLevelItem(i));
            sessionsPage.ItemDeleteSessionClick();
            QVERIFY(!form.SessionRunning());
            int index = -1;
            QVERIFY(!form.SiteDb.FindSession(name, index));
        } else {
            answers.push(tw::mrYes);
            schedulerPage.BtnAbort->click();
            QVERIFY(form.SessionEngine->AbortRequested);
        }
        while (form.SessionRunning() && ++ticks < 400)
            form.TimerRunSessionTimer();
        QVERIFY(!form.SessionRunning());
        QVERIFY(!form.TimerRunSession->isActive());
        QVERIFY(!schedulerPage.BtnAbort->isEnabled());
        const QString log = schedulerPage.RichScheduler->toPlainText();
        QVERIFY2(log.contains(QStringLiteral("Operation aborted by user.")), qPrintable(log));
        QVERIFY(log.contains(QStringLiteral("Session <%1> failed.").arg(name)));
        // What was read waits on the recovery list.
        QCOMPARE(form.SiteDb.RecoveryCount(), 1);
        QCOMPARE(form.Recovery->ListRecovery->topLevelItemCount(), 1);
        form.close();
    }
};

TW_TEST_MAIN(TestSessionWindow)
#include "tst_sessionwindow.moc"
