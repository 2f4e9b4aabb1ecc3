// A program that runs one session of the engine against a unit of the simulator,
// for tests that stop a reading the hard way (SIGKILL). It reads a PWH unit at
// <address>:<port> as node "N" (archives erased after reading), with the site
// files in <program folder>, and prints "ERASED" once the unit erased its first
// archive; it then waits for its end without another step. With "listed" it
// prints "LISTED" and waits so once the reading is first on the recovery list
// (before its first archive takes its final name and is erased).
//
// Given a loader, the session hands the reading to it and waits for its answer,
// with a second node "M" after "N" and the scheduler's queue saved as the main
// window saves it ("schedule_S1.dat"); it prints "WAITING" once it waits for the
// loader, and then waits for its end. With "erase" its archives are erased after
// reading, as without a loader.
//
//   session-driver <program folder> <address> <port> [<loader> [erase] | listed]
//
// With an instance number and "whole" it is that copy of the program and runs the
// session to its end instead: it prints "READING" when the first block of an
// archive is asked for, "LOG <line>" for each line of the scheduler log, and
// "END" when the session is over. With "pause" in place of "whole" it stops after
// "READING", holding the line and the unit, until a line comes on its standard
// input, and then goes on to the end.
//
//   session-driver <program folder> <address> <port> [<instance> whole|pause]
//
// "loader-run" makes it a copy that runs the loader list's entry of node "N"
// (report "<program folder>archives/N.qvl") again with the loader of
// <loader folder>: "give-up" with no time to wait (the loader is given up on),
// "wait" with five minutes. It prints "LEFT" once the loader was given up on
// and its entry updated, or once it waits for the loader, and waits for its end.
//
//   session-driver loader-run <program folder> <loader folder> give-up|wait
//
// "hold-unit" makes it a copy that reads the LAN unit at <address>:<port> as
// instance <instance> (holds its lock and the copy's reading mark; only the lock
// with "connected"): it prints "HELD" and waits to be ended. "hold-serial" does
// the same with the lock of the unit with serial number <serial>.
//
//   session-driver hold-unit <address> <port> <instance> [connected]
//   session-driver hold-serial <serial> <instance> [connected]
//
// "hold-port" makes it a copy (with an instance number of its own) whose Connect
// left the serial port COM<n> open; "hold-modem" one whose first modem is in a call
// to <number>. Each prints "HELD <instance>" once it holds the device, and waits to
// be ended: SIGTERM closes the port or hangs the call up first.
//
//   session-driver hold-port <n>
//   session-driver hold-modem <number>
//
// "hold-dialup" makes it a copy whose dial-up connection to the dialer's <entry>
// is up, its dialer's process kept in <record file>: it prints "HELD 0" and waits
// for its end.
//
//   session-driver hold-dialup <record file> <entry>
#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/UnitLink.h"
#include "link/UnitLock.h"
#include "link/VeskComm.h"
#include "model/InstanceTable.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/DateTime.h"
#include "platform/Dialer.h"
#include "platform/HayesModem.h"
#include "model/KzbFiles.h"
#include "sessions/RecoveryKZB.h"
#include "sessions/Schedule.h"
#include "sessions/SchedulerLog.h"
#include "sessions/Session.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>
#include <QTreeWidget>

#include <csignal>
#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

using namespace tw;

namespace {

class Clock : public TSessionClock {
public:
    TDateTime Now() override { return EncodeDate(2024, 3, 14) + EncodeTime(10, 30, 20, 0); }
    void WaitSeconds(int, int) override {}
    void DelaySeconds(int, int) override {}
};

class SchedulerHooks : public TSchedulerHooks {
public:
    bool SessionActive() const override { return true; }
    void StartSession() override {}
    void AddLog(const QString &, int, bool) override {}
    void AppendSessionLogFile(const QString &, const QString &) override {}
    void ShowCountdown(const QString &, const QString *, const QString &) override {}
};

[[noreturn]] void waitForTheEnd(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
    for (;;)
        ::pause();
}

// The main window's part: the run's nodes and hand-off go to the saved queue.
class Window : public TSessionWindow {
public:
    TScheduler *scheduler = nullptr;
    TSessionEngine *engine = nullptr;
    // "listed": the run stops once the reading is on the recovery list.
    const TSiteDatabase *stopWhenListed = nullptr;
    void RunNodesChanged() override
    {
        if (scheduler && engine)
            scheduler->NoteEngineRun(*engine);
    }
    void FillRecoveryList() override
    {
        if (stopWhenListed && stopWhenListed->RecoveryCount() > 0)
            waitForTheEnd("LISTED");
    }
};

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const bool holdUnit = (args.size() == 5 || args.size() == 6) && args[1] == QLatin1String("hold-unit");
    const bool holdSerial = (args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("hold-serial");
    if (holdUnit || holdSerial) {
        TRasDescr ras;
        ras.tcpmode = lmLanSocket;
        ras.tcpipeth = args[2];
        const QString key = holdUnit ? TUnitLock::UnitKey(TComDescr(), ras, quint16(args[3].toUInt()))
                                     : TUnitLock::SerialKey(args[2]);
        const int instance = args[holdUnit ? 4 : 3].toInt();
        const bool reads = args.last() != QLatin1String("connected");
        TUnitLock lock;
        if (!lock.Acquire(key, instance))
            return 1;
        std::optional<TReadingMark> mark;
        if (reads)
            mark.emplace(instance);
        std::printf("HELD\n");
        std::fflush(stdout);
        for (;;)
            ::pause();
    }
    if (args.size() == 3 && (args[1] == QLatin1String("hold-port") || args[1] == QLatin1String("hold-modem"))) {
        TInstanceTable instances;
        const int number = instances.Attach();
        TUnitLink link;
        THayesModem modem;
        TTapi tapi(modem);
        tapi.WaitMs = [](int) {};
        if (args[1] == QLatin1String("hold-port")) {
            if (!VeskComm_OpenAndConfigure(link, args[2].toInt() - 1, 8, 0, 0, 0))
                return 1;
        } else {
            if (!tapi.InitTapi())
                return 1;
            tapi.EnumModemLines(tapi.ModemLineList, tapi.ModemCount);
            tapi.PrepareTapiDial(0, args[2]);
            if (!tapi.OpenModemLine() || !tapi.MakeModemCall())
                return 1;
            QElapsedTimer dialled;
            dialled.start();
            while (tapi.TapiDialState != tdsConnected && dialled.elapsed() < 30000)
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
            if (tapi.TapiDialState != tdsConnected)
                return 1;
        }
        std::printf("HELD %d\n", number);
        std::fflush(stdout);
        // Ended (SIGTERM): the port is closed and a call hung up, as a copy that closes does.
        static volatile std::sig_atomic_t ending = 0;
        std::signal(SIGTERM, [](int) { ending = 1; });
        while (!ending) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
            QThread::msleep(20);
        }
        if (args[1] == QLatin1String("hold-port")) {
            VeskComm_Close(link, args[2].toInt() - 1);
        } else {
            tapi.DropModemCall();
            tapi.CloseModemLine();
        }
        return 0;
    }
    if (args.size() == 4 && args[1] == QLatin1String("hold-dialup")) {
        TDialer dialer;
        if (!dialer.Load())
            return 1;
        dialer.SetRecordFile(args[2]);
        TDialParams params;
        params.Entry = args[3];
        params.User = QStringLiteral("operator");
        params.Password = QStringLiteral("secret");
        bool up = false, failed = false;
        quint32 connection = 0;
        const auto notify = [&](quint32, int state, int error) {
            failed = failed || error != 0;
            up = up || state == dsConnected;
        };
        if (dialer.Dial(params, notify, connection) != 0)
            return 1;
        QElapsedTimer dialled;
        dialled.start();
        while (!up && !failed && dialled.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (!up)
            return 1;
        waitForTheEnd("HELD 0");
    }
    if (args.size() == 5 && args[1] == QLatin1String("loader-run")) {
        const QString folder = args[2];
        TSiteDatabase db(folder, 1, args[3]);
        auto entry = std::make_unique<TRecovKZBDescr>();
        entry->NodeName = QStringLiteral("N");
        entry->ReportFile = folder + QStringLiteral("archives/N.qvl");
        entry->ModuleType = mtPWH;
        entry->Instance = 1;
        const TRecovKZBDescr kept = *entry;
        db.KzbRecoveries().Add(std::move(entry));
        if (!db.SaveKzbRecoveryFile())
            return 1;
        TSchedulerState schedulerState;
        QTreeWidget list;
        SchedulerHooks hooks;
        TScheduler scheduler(db, schedulerState, list, hooks);
        scheduler.QueueFile = folder + QStringLiteral("schedule_S1.dat");
        SetLoadersLeftHandler([&scheduler] { scheduler.SaveQueue(); });
        const bool giveUp = args[4] == QLatin1String("give-up");
        TKzbRecoverySettings settings;
        settings.KzbLoaderPath = args[3];
        TRecoveryKZBForm form(settings);
        form.SetRecoveryEntry(&kept, giveUp ? 0 : 5);
        form.show();
        while (form.RecoveryStep != (giveUp ? 10 : 3))
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
        if (giveUp) {
            ApplyKzbRecoveryResult(db, kept.ReportFile, form.RecoveryResult, form.KzbAckPath);
            db.SaveKzbRecoveryFile();
        }
        waitForTheEnd("LEFT");
    }
    const bool pause = args.size() == 6 && args[5] == QLatin1String("pause");
    const bool whole = (args.size() == 6 && args[5] == QLatin1String("whole")) || pause;
    const bool erase = args.size() == 6 && args[5] == QLatin1String("erase");
    const bool listed = args.size() == 5 && args[4] == QLatin1String("listed");
    if (args.size() != 4 && args.size() != 5 && !whole && !erase) {
        std::fprintf(stderr, "usage: session-driver <program folder> <address> <port> [<loader> [erase] | <instance> "
                             "whole|pause]\n");
        return 2;
    }
    const QString loader = (args.size() == 5 && !listed) || erase ? args[4] : QString();
    const int instance = whole ? args[4].toInt() : 1;
    const QString folder = args[1];
    QDir().mkpath(folder + QStringLiteral("archives"));
    QDir().mkpath(folder + QStringLiteral("loader"));
    TSiteDatabase db(folder, instance, folder + QStringLiteral("loader/"));
    auto node = std::make_unique<TNodeDescr>();
    node->Name = QStringLiteral("N");
    node->ArchivesSeed = QStringLiteral("N");
    node->ArchivesPath = folder + QStringLiteral("archives");
    node->Ras.tcpmode = lmLanSocket;
    node->Ras.tcpipeth = args[2];
    db.Nodes().Add(std::move(node));
    if (!loader.isEmpty()) {
        auto second = std::make_unique<TNodeDescr>(*db.Nodes()[0]);
        second->Name = QStringLiteral("M");
        second->ArchivesSeed = QStringLiteral("M");
        db.Nodes().Add(std::move(second));
    }
    auto session = std::make_unique<TSessionDescr>();
    session->Name = QStringLiteral("S");
    session->ModuleType = mtPWH;
    session->NodeNames = {QStringLiteral("N")};
    session->Instance = instance;
    session->Retries = 1;
    session->EraseAfterRead = 1;
    for (int i = 0; i < 4; ++i)
        session->ReadArchive[size_t(i)] = 1;
    if (!loader.isEmpty()) {
        session->NodeNames << QStringLiteral("M");
        session->Active = 1;
        session->Hour = 10;
        session->Minute = 30;
        session->EraseAfterRead = erase ? 1 : 0;
        session->Kzb.InsertIntoKzb = 1;
        session->Kzb.LoaderProgram = loader;
        session->Kzb.RemoteIPAddress = QStringLiteral("10.0.0.1");
        session->Kzb.Database = session->Kzb.Username = session->Kzb.Rolename = session->Kzb.Password =
            QStringLiteral("x");
    }
    db.Sessions().Add(std::move(session));

    TUnitLink link;
    link.InstanceNumber = instance;
    THayesModem modem;
    TDialer dialer;
    TTapi tapi(modem);
    TSocketDial dial(dialer, tapi, link);
    dial.DelayMs = [](int) {};
    dial.InstrumentPort = quint16(args[3].toUInt());
    tapi.WaitMs = [](int) {};
    TLineOpener line(link, tapi, dial);
    line.WaitMs = [](int) {};
    TSchedulerLog log;
    Clock clock;
    log.Now = [&clock] { return clock.Now(); };
    Window window;
    TSessionEngine engine(db, line, log, clock, window);
    TSchedulerState schedulerState;
    QTreeWidget list;
    SchedulerHooks hooks;
    TScheduler scheduler(db, schedulerState, list, hooks);
    engine.Settings.InstanceNumber = instance;
    if (whole) {
        log.AppendToView = [](const QString &text, int, bool) {
            std::printf("LOG %s\n", qPrintable(text));
            std::fflush(stdout);
        };
        if (!engine.Start(QStringLiteral("S"), clock.Now()))
            return 1;
        bool reading = false;
        while (engine.Running()) {
            engine.Step();
            // Waiting for a unit another copy reads: that copy needs the processor.
            if (engine.ReadStep == ssWaitForUnit)
                QThread::msleep(5);
            if (!reading && engine.ReadStep == ssReadBlock) {
                reading = true;
                std::printf("READING\n");
                std::fflush(stdout);
                char go[16];
                if (pause && !std::fgets(go, sizeof go, stdin))
                    return 4;
            }
        }
        std::printf("END\n");
        std::fflush(stdout);
        return 0;
    }
    if (!loader.isEmpty()) {
        engine.Settings.SyncKZBLoader = true;
        engine.Settings.TimeOutKZBLoader = 5;
        engine.Settings.KzbLoaderPath = folder + QStringLiteral("loader/");
        scheduler.QueueFile = folder + QStringLiteral("schedule_S1.dat");
        window.scheduler = &scheduler;
        window.engine = &engine;
    }
    if (listed)
        window.stopWhenListed = &db;
    if (!engine.Start(QStringLiteral("S"), clock.Now()))
        return 1;
    while (engine.Running()) {
        const int state = engine.ReadStep;
        engine.Step();
        if (loader.isEmpty() && state == ssArchiveDone && !engine.ArchiveEraseFailed)
            waitForTheEnd("ERASED");
        if (!loader.isEmpty() && engine.ReadStep == ssWaitLoader)
            waitForTheEnd("WAITING");
    }
    return 3;
}
