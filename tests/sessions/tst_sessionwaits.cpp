// What the user (or the system) does while a step of a running session waits for
// a slow block: each row acts from inside that wait, through a timer that fires
// during it, against the simulator over a serial line (pty) and over TCP. Nothing
// may crash or be used after it was freed; every loader job names the session
// that read the data; what was not read stays on the recovery list and in its
// file; the log has the session's end line. An alert whose sender hangs up
// during the wait waits for the session's end and shows its box then.
#include "TestMain.h"

#include "../engine/SimHarness.h"
#include "core/Main.h"
#include "core/PageRecovery.h"
#include "core/PageSites.h"
#include "core/PageScheduler.h"
#include "core/PageSessions.h"
#include "core/TermSignals.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "sessions/Session.h"
#include "sessions/StringIds.h"
#include "platform/StringTable.h"
#include "model/Utils.h"
#include "sitemap/SessionList.h"
#include "sitemap/SiteViews.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>

using namespace tw;

namespace {

enum class Act { DeleteSession, DeleteNode, DeleteResumedRecovery, CloseBox, Exit, Sigterm, AlertHungUp };

const QString kSession = QStringLiteral("Nightly");
const QString kNode = QStringLiteral("Unit1");
const QString kNoNode = QStringLiteral("Warning for events alert from node <Ghost>.\nCannot find node <Ghost> on Sites Map list.");

QString readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()) : QString();
}

} // namespace

class TestSessionWaits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFile::exists(twtest::unitsimPath()), "the simulator is not built");
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }

    void actInsideWait_data()
    {
        QTest::addColumn<bool>("pty");
        QTest::addColumn<int>("act");
        QTest::addColumn<QList<int>>("answers");
        // The session ends as completed (the act was refused or kept it).
        QTest::addColumn<bool>("completes");
        for (bool pty : {true, false}) {
            const char *line = pty ? "pty" : "tcp";
            auto row = [&](const char *name, Act act, QList<int> answers, bool completes) {
                QTest::addRow("%s: %s", line, name) << pty << int(act) << answers << completes;
            };
            row("delete the running session, kept", Act::DeleteSession, {mrYes, mrNo}, true);
            row("delete the running session, stopped", Act::DeleteSession, {mrYes, mrYes, mrYes, mrOk}, false);
            row("delete the current node, stopped", Act::DeleteNode, {mrYes, mrYes, mrYes, mrOk}, false);
            row("delete the resumed recovery entry, stopped", Act::DeleteResumedRecovery, {mrYes, mrYes, mrYes, mrOk},
                false);
            row("the close box", Act::CloseBox, {}, false);
            row("File > Exit", Act::Exit, {mrYes, mrYes}, false);
            row("File > Exit, kept", Act::Exit, {mrNo}, true);
            row("SIGTERM", Act::Sigterm, {}, false);
            row("an alert whose sender hung up", Act::AlertHungUp, {}, true);
        }
    }

    void actInsideWait()
    {
        QFETCH(bool, pty);
        QFETCH(int, act);
        QFETCH(QList<int>, answers);
        QFETCH(bool, completes);
        const bool resumed = Act(act) == Act::DeleteResumedRecovery;
        // Each row starts without the site, session and recovery files of the last.
        QDir(GetProgramDocumentsFolder()).removeRecursively();

        // A power meter whose blocks come slowly; for the resumed row the third
        // block of the first attempt is never answered (three tries), so the
        // second attempt resumes the reading from the recovery list.
        QJsonArray faults{QJsonObject{{QStringLiteral("kind"), QStringLiteral("delay")},
                                      {QStringLiteral("code"), QStringLiteral("0x08")},
                                      {QStringLiteral("ms"), 400},
                                      {QStringLiteral("count"), 0}}};
        if (resumed)
            faults.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                      {QStringLiteral("code"), QStringLiteral("0x08")},
                                      {QStringLiteral("skip"), 2},
                                      {QStringLiteral("count"), 3}});
        enginetest::SimUnit unit;
        QString error;
        QVERIFY2(unit.start(QJsonObject{{QStringLiteral("model"), QStringLiteral("PWH")},
                                        {QStringLiteral("block_size"), 200},
                                        {QStringLiteral("archives"),
                                         QJsonArray{QJsonObject{{QStringLiteral("records"), 50},
                                                                {QStringLiteral("record_size"), 32}}}},
                                        {QStringLiteral("faults"), faults}},
                            pty ? enginetest::SimLine::Pty : enginetest::SimLine::Tcp, 0, &error),
                 qPrintable(error));
        if (pty) {
            tw::Registry reg;
            QVERIFY(reg.OpenKey(QStringLiteral("Ports"), true));
            reg.WriteString(QStringLiteral("COM1"), unit.device());
            reg.CloseKey();
        }

        QTemporaryDir dir;
        const QString archives = dir.filePath(QStringLiteral("archives"));
        const QString loaderFolder = dir.filePath(QStringLiteral("loader")) + QLatin1Char('/');
        QDir().mkpath(archives);
        QDir().mkpath(loaderFolder);
        const QString loader = loaderFolder + QStringLiteral("kzbloader.exe");
        QVERIFY(QFile::copy(qEnvironmentVariable("TW_BINARY_DIR")
                                + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin"),
                            loader));
        QFile(loader).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

        twtest::ScriptedMessages boxes;
        auto form = std::make_unique<TMainForm>(QStringList{QStringLiteral("tarnwell")});
        form->QuitOnClose = false;
        TPageSessions &sessionsPage = *form->SessionsPage;
        TPageSites &sitesPage = *form->SitesPage;
        TPageScheduler &schedulerPage = *form->SchedulerPage;
        form->CreateSessionEngine();
        form->SocketDial->InstrumentPort = unit.port();
        form->SocketDial->DelayMs = [](int) {};
        form->Link.TimeScale = 0.05;
        form->Settings.KzbLoaderPath = loaderFolder;
        form->Settings.SyncKZBLoader = false;

        auto node = std::make_unique<TNodeDescr>();
        node->Name = kNode;
        node->GroupName = QStringLiteral("Sites");
        node->ArchivesSeed = QStringLiteral("U");
        node->ArchivesPath = archives;
        if (pty) {
            node->Ras.tcpmode = 0;
            node->Com.ComPort = 0;
            node->Com.BaudRate = 8;
        } else {
            node->Ras.tcpmode = 1;
            node->Ras.tcpipeth = QStringLiteral("127.0.0.1");
        }
        form->SiteDb.Nodes().Add(std::move(node));
        auto s = std::make_unique<TSessionDescr>();
        s->Name = kSession;
        s->Description = QStringLiteral("Nightly run");
        s->NodeNames = {kNode};
        s->Active = 1;
        s->Instance = form->InstanceNumber;
        s->Retries = resumed ? 2 : 1;
        s->ModuleType = mtPWH;
        s->ReadArchive[0] = 1;
        s->Kzb.InsertIntoKzb = 1;
        s->Kzb.LoaderProgram = loader;
        form->SiteDb.Sessions().Add(std::move(s));
        sessionsPage.FillSessionList();

        // The selections the commands work on.
        auto select = [](QTreeWidget *list, const QString &caption, int column = 0) {
            for (int i = 0; i < list->topLevelItemCount(); ++i)
                if (list->topLevelItem(i)->text(column) == caption) {
                    list->setCurrentItem(list->topLevelItem(i));
                    list->topLevelItem(i)->setSelected(true);
                }
        };

        // The session starts as the scheduler starts it: from the list's first row.
        new QTreeWidgetItem(schedulerPage.ListScheduler, {QString(), kSession});
        form->StartSession();
        QVERIFY(form->SessionRunning());
        TSessionEngine &engine = *form->SessionEngine;

        bool acted = false, actedInStep = false;
        auto action = [&] {
            acted = true;
            actedInStep = engine.InStep();
            for (int a : answers)
                boxes.push(a);
            switch (Act(act)) {
            case Act::DeleteSession:
                select(sessionsPage.ListSessions, kSession);
                sessionsPage.ItemDeleteSessionClick();
                break;
            case Act::DeleteNode:
                sitesPage.FillNodeList(QStringLiteral("Sites"));
                select(sitesPage.ListNodes(), kNode);
                sitesPage.ItemDeleteNodeClick();
                break;
            case Act::DeleteResumedRecovery:
                form->Recovery->FillRecoveryList();
                form->Recovery->ListRecovery->selectAll();
                form->Recovery->ItemDeleteRecoveryClick();
                break;
            case Act::CloseBox: form->close(); break;
            case Act::Exit: form->ItemFileExit->trigger(); break;
            case Act::Sigterm: ::raise(SIGTERM); break;
            case Act::AlertHungUp: twtest::sendAlertAndHangUp(form->ServerSocket->Port(), "Ghost"); break;
            }
        };
        if (Act(act) == Act::Sigterm)
            QVERIFY(InstallTermSignalHandler([&form] { CloseForTermSignal(form.get()); }));

        // Steps until the block to act in is awaited; the timer fires inside the
        // wait of the next step.
        int blockSteps = 0;
        QDeadlineTimer deadline(120000);
        while (form->SessionRunning() && !deadline.hasExpired()) {
            if (!acted && engine.ReadStep == ssReadBlock && !engine.SessionNodes.isEmpty()) {
                const bool second = engine.SessionNodes[engine.SessionNodeIndex].Failed;
                if ((!resumed && ++blockSteps == 3) || (resumed && second && ++blockSteps == 2))
                    QTimer::singleShot(100, form.get(), action);
            }
            if (form->TimerRunSession->isActive())
                form->TimerRunSessionTimer();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        }
        QVERIFY2(!form->SessionRunning(), "the session did not end");
        QVERIFY2(acted, qPrintable(schedulerPage.RichScheduler->toPlainText()));
        QVERIFY2(actedInStep, "the timer did not fire inside the step's wait");
        // The close ends once nothing is left on the stack.
        // File > Exit answered No keeps the session and the window.
        const bool closing =
            Act(act) == Act::CloseBox || (Act(act) == Act::Exit && !completes) || Act(act) == Act::Sigterm;
        if (closing)
            QTRY_VERIFY_WITH_TIMEOUT(!form->isVisible() && form->SiteDb.Sessions().Count() == 0, 10000);
        else if (Act(act) == Act::Exit)
            QCOMPARE(form->SiteDb.Sessions().Count(), 1); // not shut down
        if (Act(act) == Act::Sigterm) {
            InstallTermSignalHandler({});
            tw::resumeModalLoops();
        }

        // The stop question came from the commands that change what the session
        // uses and from File > Exit, never from the close box or a signal.
        const bool asks = Act(act) == Act::DeleteSession || Act(act) == Act::DeleteNode
            || Act(act) == Act::DeleteResumedRecovery || Act(act) == Act::Exit;
        QCOMPARE(boxes.texts().contains(LoadStr(IDS_SES_STOP_RUNNING)), asks);
        // The recorder of the archive read, switched off for the reading, is back
        // on, however the session ended.
        const auto recorderMasks = [&unit] {
            QList<int> masks;
            for (const QJsonObject &r : unit.requests(0x36))
                masks << r.value(QStringLiteral("mask")).toInt();
            return masks;
        };
        QTRY_VERIFY2(recorderMasks().size() >= 2 && (recorderMasks().last() & 1),
                     qPrintable(QString::number(recorderMasks().size())));
        QCOMPARE(recorderMasks().first() & 1, 0);
        // The log has the session's end line.
        const QString log = schedulerPage.RichScheduler->toPlainText();
        const QString endLine = (completes ? QStringLiteral("Session <%1> completed successfully.")
                                           : QStringLiteral("Session <%1> failed."))
                                    .arg(kSession);
        QVERIFY2(log.contains(endLine), qPrintable(log));
        // Every loader job names the session that read the data.
        const QStringList jobs = QDir(loaderFolder).entryList({QStringLiteral("*.kzb")}, QDir::Files);
        for (const QString &job : jobs) {
            const QString text = readAll(loaderFolder + job);
            QVERIFY2(text.contains(QStringLiteral("Session Name=") + kSession), qPrintable(text));
            QVERIFY2(text.contains(QStringLiteral("Node Name=") + kNode), qPrintable(text));
        }
        QCOMPARE(!jobs.isEmpty(), completes);
        // What was not read stays on the recovery list, in memory (until the
        // window closed) and in its file.
        const QString saved = readAll(form->SiteDb.RecoveryFileName());
        if (completes) {
            QVERIFY2(!saved.contains(kNode), qPrintable(saved));
        } else {
            QVERIFY2(saved.contains(QStringLiteral("Recovery")) && saved.contains(kNode), qPrintable(saved));
            if (!closing) {
                QCOMPARE(form->SiteDb.RecoveryCount(), 1);
                QVERIFY(form->SiteDb.Recoveries()[0]->BytesRead > 0);
            }
        }
        if (!closing) {
            // The command was not carried out under the session (refused with a
            // word when stopped, or kept).
            int index = -1;
            QVERIFY(form->SiteDb.FindSession(kSession, index));
            QVERIFY(form->SiteDb.FindNode(kNode, index));
            if (!completes)
                QVERIFY2(boxes.texts().contains(LoadStr(IDS_SES_STOPPING_RETRY)), qPrintable(boxes.texts().join('|')));
            if (Act(act) == Act::AlertHungUp) {
                // The alert waited for the session's end, its connection long gone;
                // its box (off the scheduler page) comes at the next idle tick.
                QVERIFY(!boxes.texts().contains(kNoNode));
                QTRY_COMPARE(form->ServerSocket->OpenConnections(), 0);
                QCOMPARE(schedulerPage.State.AlertQueue.size(), 1);
                QVERIFY(form->Notebook->currentIndex() != pgScheduler);
                schedulerPage.Scheduler().IdleTickAlerts();
                QVERIFY2(boxes.texts().contains(kNoNode), qPrintable(boxes.texts().join('|')));
                QVERIFY(form->ServerSocket->IsListening());
            }
            // Once the session has ended the same command is carried out.
            if (Act(act) == Act::DeleteSession) {
                boxes.push(mrYes);
                select(sessionsPage.ListSessions, kSession);
                sessionsPage.ItemDeleteSessionClick();
                QVERIFY(!form->SiteDb.FindSession(kSession, index));
            }
            form->close();
        }
    }
};

TW_TEST_MAIN(TestSessionWaits)
#include "tst_sessionwaits.moc"
