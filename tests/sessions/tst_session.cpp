// Whole sessions against simulated units on loopback TCP and a pseudo-terminal,
// with the stand-in loader and commands: the files a session leaves, its log, its
// recovery entries, attempts, abort and each loader outcome.
#include "TestMain.h"

#include "SessionRig.h"
#include "UnitRelay.h"
#include "../scheduler/SchedulerRig.h"
#include "link/GestReadArchives.h"
#include "link/Read.h"
#include "link/ReadingRecovery.h"
#include "model/KzbFiles.h"
#include "model/Utils.h"
#include "link/RecorderNotes.h"
#include "sessions/ArchiveRepair.h"
#include "sessions/RecoveryLists.h"
#include "sessions/SessionRecords.h"
#include "platform/Dialogs.h"
#include "platform/Processes.h"
#include "setups/SetupFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>
#include <QTimer>
#include <QtEndian>

#include <QCoreApplication>
#include <QThread>

#include <array>
#include <functional>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <sys/resource.h>
#include <sys/types.h>

using namespace tw;
using namespace sessiontest;

namespace {

const char *kModules[] = {"PWH", "TRS", "VQM", "FLK"};

QJsonObject unitConfig(int module, int records = 40, int blockSize = 700)
{
    QJsonArray archives;
    const int count = module == mtPWH ? 4 : module == mtTRS ? 2 : module == mtVQM ? 10 : 1;
    for (int i = 0; i < count; ++i)
        archives.append(QJsonObject{{QStringLiteral("records"), records + i},
                                    {QStringLiteral("record_size"), 32}});
    return QJsonObject{{QStringLiteral("model"), QLatin1String(kModules[module])},
                       {QStringLiteral("modules"), QJsonArray{QLatin1String(kModules[module])}},
                       {QStringLiteral("block_size"), blockSize},
                       {QStringLiteral("archives"), archives}};
}

// The unit description with every archive's recorder on.
QJsonObject recordingUnit(QJsonObject config)
{
    QJsonArray archives;
    for (const QJsonValue &a : config.value(QStringLiteral("archives")).toArray()) {
        QJsonObject o = a.toObject();
        o.insert(QStringLiteral("recording"), true);
        archives.append(o);
    }
    config.insert(QStringLiteral("archives"), archives);
    return config;
}

QString stem(const TNodeDescr &node) { return node.ArchivesPath + QLatin1Char('/') + node.Name + QStringLiteral("_240314_1030"); }

QStringList extensions(int module)
{
    switch (module) {
    case mtPWH: return {".wms", ".wal", ".hms", ".hal"};
    case mtTRS: return {".tms", ".wms"};
    case mtVQM: return {".rpy"};
    default: return {".fms"};
    }
}

// A kill right after any line of the scheduler log, from the first one that
// holds `from` on, leaves the disk as it is when that line is shown: `lost`
// gets each such line for which `listed` does not find the reading on the disk
// as it must be. The rig's log hooks come back when this goes.
class KillAfterEachLine {
public:
    KillAfterEachLine(SessionRig &rig, const QString &from, std::function<bool()> listed)
        : rig_(rig), append_(rig.log.AppendToView), replace_(rig.log.ReplaceLastViewLine)
    {
        const auto killedAfter = [this, from, listed](const QString &l) {
            seen = seen || l.contains(from);
            if (seen && !listed())
                lost << l;
        };
        rig.log.AppendToView = [this, killedAfter](const QString &l, int colour, bool bold) {
            append_(l, colour, bold);
            killedAfter(l);
        };
        rig.log.ReplaceLastViewLine = [this, killedAfter](const QString &l) {
            replace_(l);
            killedAfter(l);
        };
    }
    ~KillAfterEachLine()
    {
        rig_.log.AppendToView = append_;
        rig_.log.ReplaceLastViewLine = replace_;
    }
    KillAfterEachLine(const KillAfterEachLine &) = delete;
    KillAfterEachLine &operator=(const KillAfterEachLine &) = delete;
    bool seen = false;
    QStringList lost;

private:
    SessionRig &rig_;
    decltype(tw::TSchedulerLog::AppendToView) append_;
    decltype(tw::TSchedulerLog::ReplaceLastViewLine) replace_;
};

// A PWH unit whose first two archives hold `held` (3,000 and 9,000 bytes of a
// pattern), the others empty.
Unit &twoArchiveUnit(SessionRig &rig, QByteArray (&held)[2])
{
    QJsonArray archives;
    for (int a = 0; a < 4; ++a) {
        QJsonObject archive{{QStringLiteral("records"), a < 2 ? 10 : 0}};
        if (a < 2) {
            held[a] = QByteArray(a == 0 ? 3000 : 9000, '\0');
            for (int i = 0; i < held[a].size(); ++i)
                held[a][i] = char((i * 11 + a * 29 + (i >> 6)) & 0xFF);
            const QString file = rig.home.path() + QStringLiteral("/held%1.bin").arg(a);
            QFile out(file);
            if (out.open(QIODevice::WriteOnly))
                out.write(held[a]);
            archive.insert(QStringLiteral("file"), file);
        }
        archives.append(archive);
    }
    return rig.addUnit(QJsonObject{{QStringLiteral("model"), QStringLiteral("PWH")},
                                   {QStringLiteral("modules"), QJsonArray{QStringLiteral("PWH")}},
                                   {QStringLiteral("block_size"), 700},
                                   {QStringLiteral("archives"), archives}});
}

// One step of the engine while no file may grow beyond `bytes` (a full disk).
bool stepWithFileLimit(SessionRig &rig, rlim_t bytes)
{
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return false;
    const rlimit small{bytes, old.rlim_max};
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (limited)
        rig.engine->Step();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    return limited;
}

// A VQM session "S" of one node "N" handed to a stand-in loader that never
// answers, with a one-minute wait.
TSessionDescr &hangingLoaderSession(SessionRig &rig)
{
    rig.engine->Settings.TimeOutKZBLoader = 1;
    Unit &a = rig.addUnit(unitConfig(mtVQM, 5));
    rig.addNode(QStringLiteral("N"), a);
    TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("N")});
    s.Kzb.InsertIntoKzb = 1;
    s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), QStringLiteral("mode=hang\n"));
    return s;
}

// A PWH unit, its node "N" and a session "S" that erases what it read and hands it
// to the loader (its program left to the caller), with the loader list full and
// a wait for the loader of a minute.
struct FullListSession {
    Unit &unit;
    TNodeDescr &node;
    TSessionDescr &session;
};
FullListSession fullLoaderListSession(SessionRig &rig)
{
    while (!rig.db->KzbRecoveries().IsFull())
        rig.db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
    rig.engine->Settings.TimeOutKZBLoader = 1;
    Unit &a = rig.addUnit(unitConfig(mtPWH, 5));
    TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
    TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
    s.EraseAfterRead = 1;
    s.Kzb.InsertIntoKzb = 1;
    s.Kzb.RemotePCName = QStringLiteral("db");
    s.Kzb.Database = s.Kzb.Username = s.Kzb.Rolename = s.Kzb.Password = QStringLiteral("x");
    return {a, node, s};
}

// The process id the stand-in loader recorded at its first start.
pid_t loaderPid(const TSessionDescr &s)
{
    const QByteArray first = twtest::waitForLines(s.Kzb.LoaderProgram + QStringLiteral(".calls"), 1).value(0);
    return pid_t(QJsonDocument::fromJson(first).object().value(QStringLiteral("pid")).toInteger());
}

// The program killed (its engine gone) while the loader `pid` still works, and
// started again once that loader wrote its answer `ack`, with the same settings.
bool restartedAfterTheAnswer(SessionRig &rig, pid_t pid, const QString &ack)
{
    const TSessionSettings settings = rig.engine->Settings;
    rig.engine.reset();
    if (!QTest::qWaitFor([pid] { return !ProcessAlive(pid); }, 20000) || !QFileInfo::exists(ack))
        return false;
    QCoreApplication::processEvents();
    rig.engine = std::make_unique<TSessionEngine>(*rig.db, *rig.line, rig.log, rig.clock, rig.window);
    rig.engine->Settings = settings;
    return true;
}

// The jobs the stand-in loader `program` was given that name `report` as their
// "Qvl Filename".
int jobsNaming(const QString &program, const QString &report)
{
    int handed = 0;
    for (const QByteArray &call : twtest::completeLines(program + QStringLiteral(".calls")))
        handed += QByteArray::fromBase64(
                      QJsonDocument::fromJson(call).object().value(QStringLiteral("job")).toString().toLatin1())
                      .contains("\r\nQvl Filename=" + report.toLatin1() + "\r\n");
    return handed;
}

// A VQM unit whose archive 3 never answers, its node "N" and a session "S" that
// erases what it reads and hands it to the stand-in loader set up with `conf`
// (a one-minute wait): the node's only attempt stops at archive 3, and the
// loader is given a partial container of archives 0 to 2.
TSessionDescr &partialContainerSession(SessionRig &rig, const QString &conf)
{
    QJsonObject faulty = unitConfig(mtVQM, 30, 300);
    faulty.insert(QStringLiteral("faults"),
                  QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                         {QStringLiteral("code"), QStringLiteral("0x08")},
                                         {QStringLiteral("archive"), 3},
                                         {QStringLiteral("count"), 0}}});
    Unit &a = rig.addUnit(faulty);
    rig.addNode(QStringLiteral("N"), a);
    TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("N")});
    s.EraseAfterRead = 1;
    s.Kzb.InsertIntoKzb = 1;
    s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), conf);
    s.Kzb.RemotePCName = QStringLiteral("db");
    s.Kzb.Database = s.Kzb.Username = s.Kzb.Rolename = s.Kzb.Password = QStringLiteral("x");
    rig.engine->Settings.TimeOutKZBLoader = 1;
    return s;
}

// A node "DialUp" (or `name`) reached through the dialer stand-in's phonebook
// entry "Office" over these devices (their file names); `extra` adds to the
// dialer's description ("outcome", "failing_devices", "log", ...).
TNodeDescr &dialUpNode(SessionRig &rig, const Unit &unit, const QStringList &devices, const QJsonObject &extra,
                       const QString &name = QStringLiteral("DialUp"))
{
    QJsonArray listed;
    for (const QString &name : devices)
        listed.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")}, {QStringLiteral("name"), name}});
    QJsonObject description{{QStringLiteral("entries"), QJsonArray{QStringLiteral("Office")}},
                            {QStringLiteral("devices"), listed}};
    for (auto it = extra.begin(); it != extra.end(); ++it)
        description.insert(it.key(), it.value());
    rig.configureDialer(description);
    TNodeDescr &d = rig.addNode(name, unit);
    d.Ras.tcpmode = 2;
    d.Ras.tcpipser = unit.address;
    d.Ras.tcppbEntry = QStringLiteral("Office");
    return d;
}

// The outcome of every dial through "Office".
QJsonObject officeOutcome(const QString &outcome)
{
    return QJsonObject{{QStringLiteral("Office"), outcome}};
}

// Node "N" of session "S" (two attempts) reaches unit X (serial `serialX`) through
// `relay`, which cuts the line at the third block request and sends the
// reconnect to unit Y (`serialY`, other data); the session has run. False when
// the relay did not cut.
bool runSwappedUnits(SessionRig &rig, twtest::UnitRelay &relay, const QString &serialX, const QString &serialY,
                     Unit *&x, Unit *&y)
{
    QJsonObject first = unitConfig(mtPWH, 100, 700);
    first.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), serialX}});
    QJsonObject second = unitConfig(mtPWH, 100, 700);
    second.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), serialY}});
    second.insert(QStringLiteral("seed"), 2);
    x = &rig.addUnit(first);
    y = &rig.addUnit(second);
    Unit front;
    front.address = rig.newAddress();
    if (!relay.listen(front.address, rig.unitPort()))
        return false;
    relay.setTarget(x->address, rig.unitPort());
    relay.cutAt(0x08, 3, y->address, rig.unitPort());
    rig.addNode(QStringLiteral("N"), front);
    rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")}).Retries = 2;
    return rig.run(QStringLiteral("S")) && relay.cut();
}

// Session "S" run again once the loader list has room, with a loader that takes
// the reading: the reading kept on the list (`report`) is continued, handed to
// the loader once, and leaves the list. False with the log (or what is wrong)
// in `why`.
bool continuedWithRoomForTheLoader(SessionRig &rig, TSessionDescr &s, const QString &report, QString *why)
{
    rig.db->KzbRecoveries().Clear();
    s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("taker.exe"), QStringLiteral("mode=ack\nexit=1\n"));
    rig.lines.clear();
    const bool ran = rig.run(QStringLiteral("S"));
    *why = rig.lines.join(QLatin1Char('\n'));
    const auto calls = rig.calls(s.Kzb.LoaderProgram, 1);
    if (!ran || !rig.hasLine(QStringLiteral("Reading <") + report + QStringLiteral("> of node <N> is continued")))
        return false;
    if (calls.size() != 1 || !calls[0].second.contains("\r\nQvl Filename=" + report.toLatin1() + "\r\n")) {
        *why = QStringLiteral("the loader was not given <%1> once\n").arg(report) + *why;
        return false;
    }
    return rig.db->RecoveryCount() == 0;
}

} // namespace

// The unit at `unit`'s address started again from another description (a unit
// that came back with its memory as that says).
bool restartUnit(SessionRig &rig, Unit &unit, const QJsonObject &config)
{
    unit.process->stop();
    const QString configFile = unit.folder + QStringLiteral("/unit.json");
    QFile f(configFile);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(QJsonDocument(config).toJson()) <= 0)
        return false;
    f.close();
    unit.process = std::make_unique<twtest::UnitSimProcess>();
    return unit.process->start({QStringLiteral("--tcp"), unit.address + QLatin1Char(':') + QString::number(rig.unitPort()),
                                QStringLiteral("--config"), configFile, QStringLiteral("--log"), unit.log});
}

class TestSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY2(QFileInfo::exists(twtest::unitsimPath()), "the simulator is not built");
        setFreeDiskSpaceOverride(-1);
    }
    // A note of recorders left off by one test's reading is no part of the next.
    void init()
    {
        const QDir docs(GetProgramDocumentsFolder());
        for (const QString &name : docs.entryList({QStringLiteral("recorders_*.dat")}, QDir::Files))
            QFile::remove(docs.filePath(name));
    }

    void sessionReadsEveryNode_data()
    {
        QTest::addColumn<int>("module");
        for (int m = 0; m < 4; ++m)
            QTest::newRow(kModules[m]) << m;
    }
    void sessionReadsEveryNode()
    {
        QFETCH(int, module);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(module));
        Unit &b = rig.addUnit(unitConfig(module), true);
        rig.addNode(QStringLiteral("NodeA"), a);
        rig.addNode(QStringLiteral("NodeB"), b);
        TSessionDescr &s = rig.addSession(QStringLiteral("Night"), module, {QStringLiteral("NodeA"), QStringLiteral("NodeB")});
        const QString after = rig.installStandIn(QStringLiteral("after.sh"));
        QString loader;
        if (module == mtVQM) {
            loader = rig.installStandIn(QStringLiteral("kzbloader.exe"));
            s.Kzb.InsertIntoKzb = 1;
            s.Kzb.LoaderProgram = loader;
            s.Kzb.RemotePCName = QStringLiteral("dbhost");
            s.Kzb.Database = QStringLiteral("kzb.gdb");
            s.Kzb.Username = QStringLiteral("SYSDBA");
            s.Kzb.Rolename = QStringLiteral("R");
            s.Kzb.Password = QStringLiteral("C0FFEE");
        } else {
            s.RunAfter = after;
        }
        QVERIFY(rig.run(QStringLiteral("Night")));
        QVERIFY2(rig.errorLines().isEmpty(), qPrintable(rig.errorLines().join(QLatin1Char('\n'))));
        QVERIFY(rig.hasLine(QStringLiteral("Session <Night> completed successfully.")));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        for (const TNodeDescr *node : {rig.db->Nodes()[0], rig.db->Nodes()[1]}) {
            for (const QString &ext : extensions(module)) {
                QVERIFY2(QFileInfo(stem(*node) + ext).size() > 0, qPrintable(stem(*node) + ext));
                QVERIFY(!QFileInfo::exists(stem(*node) + QStringLiteral(".tmp")));
            }
            // Each reading's hold went with its end: no copy takes it for one in progress.
            QVERIFY(!ReadingInProgress(stem(*node) + QStringLiteral(".qvl")));
            const QByteArray report = fileBytes(stem(*node) + QStringLiteral(".qvl"));
            QVERIFY(report.startsWith("Vesk files.\r\n" + node->Name.toLatin1() + "\r\n"));
            QVERIFY(report.contains(" -> ok\r\n"));
            QVERIFY(!report.contains("\" \r\n") && report.endsWith("END\r\n"));
        }
        if (module != mtVQM) {
            const auto calls = rig.calls(after, 2);
            QCOMPARE(calls.size(), 2);
            QCOMPARE(calls[1].first, (QStringList{QStringLiteral("Night"), QStringLiteral("NodeB"),
                                                  QLatin1String(kModules[module]),
                                                  stem(*rig.db->Nodes()[1]) + QStringLiteral(".qvl")}));
            // The report is there before the command runs.
            QCOMPARE(rig.reportsPresent(after), (QList<bool>{true, true}));
            return;
        }
        const auto calls = rig.calls(loader, 2);
        QCOMPARE(calls.size(), 2);
        QCOMPARE(rig.reportsPresent(loader), (QList<bool>{true, true})); // written before the loader starts
        QCOMPARE(calls[0].first.size(), 1);
        const QString job = calls[0].first[0];
        QVERIFY(job.startsWith(rig.loaderFolder) && job.endsWith(QLatin1String(".kzb")));
        const QString ack = job.left(job.size() - 4) + QStringLiteral(".akf");
        const QByteArray expected = "[LOGIN]\r\nRemote Connection=0\r\nUse IP Address=0\r\nRemote PC Name=dbhost\r\n"
                                    "Remote IP Address=\r\nDatabase=kzb.gdb\r\nUsername=SYSDBA\r\nRolename=R\r\n"
                                    "Password=C0FFEE\r\n[NODE]\r\nSession Name=Night\r\nSession Description=Night run\r\n"
                                    "Node Name=NodeA\r\nNode Description=NodeA site\r\nSerial Number="
            + fileBytes(stem(*rig.db->Nodes()[0]) + QStringLiteral(".qvl")).split('\n').value(3).trimmed()
            + "\r\nMode=VQM\r\nQvl Filename=" + (stem(*rig.db->Nodes()[0]) + QStringLiteral(".qvl")).toLatin1()
            + "\r\nNew Campaign=1\r\nInstance=1\r\nAcknowledgeFile=" + ack.toLatin1()
            + "\r\nCheck Duplicate=0\r\nSession ID=140324103020\r\n";
        QCOMPARE(calls[0].second, expected);
        QVERIFY(!QFileInfo::exists(ack));
        QVERIFY(rig.hasLine(QStringLiteral("Data transfer to KZB completed successfully. [Session ID:140324103020]")));
        QCOMPARE(rig.db->KzbRecoveryCount(), 0);
    }

    // A unit that answers nothing: one retry of the socket, the error line, an
    // entry on the recovery list (and in its file) but no report, which would
    // hold nothing of the unit (its name stays claimed by an empty file, so no
    // other reading takes it); with two attempts the node comes again after the
    // other node.
    void silentUnitAttemptsAfterTheOthers()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtFLK));
        rig.addSilentNode(QStringLiteral("Silent"));
        rig.addNode(QStringLiteral("Good"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("Silent"), QStringLiteral("Good")});
        s.Retries = 2;
        QVERIFY(rig.run(QStringLiteral("S")));
        QStringList visits;
        for (const QString &l : rig.lines)
            if (l.contains(QLatin1String("Connecting to node <")))
                visits << l.section(QLatin1Char('<'), 1).section(QLatin1Char('>'), 0, 0);
        QCOMPARE(visits, (QStringList{QStringLiteral("Silent"), QStringLiteral("Good"), QStringLiteral("Silent")}));
        QCOMPARE(rig.errorLines().count(QStringLiteral("Error on session <S> node <Silent>. Error on opening socket.")), 0);
        int socketErrors = 0;
        for (const QString &l : rig.lines)
            socketErrors += l.endsWith(QLatin1String("Error on session <S> node <Silent>. Error on opening socket."));
        QCOMPARE(socketErrors, 2);
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const QByteArray file = fileBytes(rig.programFolder + QStringLiteral("recovery_S1.dat"));
        QVERIFY(file.startsWith("Recovery;VERSION 2.4;" + stem(*rig.db->Nodes()[0]).toLatin1() + ".qvl;Silent;"));
        const QFileInfo report(stem(*rig.db->Nodes()[0]) + QStringLiteral(".qvl"));
        QVERIFY(report.isFile());
        QVERIFY(!ReadingInProgress(report.filePath())); // kept on the list, no longer read
        QCOMPARE(report.size(), 0);
        QCOMPARE(QDir(rig.db->Nodes()[0]->ArchivesPath).entryList({QStringLiteral("Silent*")}, QDir::Files),
                 QStringList{report.fileName()});
    }

    // A unit that drops the connection at a block: recovered within the attempt
    // when it comes back; when it stays away for the attempt, resumed at the next
    // one. The final files equal those of a clean reading.
    void unitDroppingMidBlock_data()
    {
        QTest::addColumn<int>("drops");
        QTest::addColumn<bool>("secondAttempt");
        QTest::newRow("recovered in the attempt") << 1 << false;
        QTest::newRow("resumed at the next attempt") << 3 << true;
    }
    void unitDroppingMidBlock()
    {
        QFETCH(int, drops);
        QFETCH(bool, secondAttempt);
        SessionRig rig;
        Unit &clean = rig.addUnit(unitConfig(mtPWH));
        QJsonObject faulty = unitConfig(mtPWH);
        faulty.insert(QStringLiteral("faults"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                             {QStringLiteral("code"), QStringLiteral("0x08")},
                                             {QStringLiteral("archive"), 2},
                                             {QStringLiteral("block"), 1},
                                             {QStringLiteral("count"), drops}}});
        Unit &bad = rig.addUnit(faulty);
        rig.addNode(QStringLiteral("Clean"), clean);
        rig.addNode(QStringLiteral("Drop"), bad);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("Clean"), QStringLiteral("Drop")});
        s.Retries = 2;
        s.LogEnabled = 1;
        s.LogFile = rig.home.filePath(QStringLiteral("s.log"));
        QVERIFY(rig.run(QStringLiteral("S")));
        // The session's log file: each archive's caption line ends "done", also
        // after a block asked again, or "fail" with the reason.
        const QByteArray file = fileBytes(s.LogFile);
        QVERIFY2(file.count(" - Reading Harmonics Measures : done\r\n") == 2, file.constData());
        QCOMPARE(file.count(" - Error reading archives. Error on read socket. fail\r\n"), secondAttempt ? 1 : 0);
        QCOMPARE(file.count(" done\r\n"), 8);
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> completed successfully.")));
        QCOMPARE(rig.hasLine(QStringLiteral("Error on session <S> node <Drop>. Error reading archives.")), secondAttempt);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        for (const QString &ext : extensions(mtPWH)) {
            const QByteArray a = fileBytes(stem(*rig.db->Nodes()[0]) + ext);
            QVERIFY(!a.isEmpty());
            QCOMPARE(fileBytes(stem(*rig.db->Nodes()[1]) + ext), a);
        }
    }

    // The connection drops in the middle of an archive three times over; the unit
    // comes back for the node's next attempt with that archive empty (its memory
    // cleared). The archive had bytes read: it is not whole, so it is neither
    // continued nor called done. The attempt stops at it with a word, its bytes
    // stay in the partial file as they were, the entry stays listed, the node
    // and the session fail, and no final file, report line or hand-off calls it
    // read (a loader session's last attempt gives the loader only the archives
    // read before it). The node's next loader session reads the unit afresh and
    // leaves the cut reading listed with its files: they are its only copy.
    void archiveEmptiedBetweenAttempts_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<int>("archive");
        QTest::addColumn<QString>("code");
        QTest::newRow("PWH") << int(mtPWH) << 1 << QStringLiteral("0x08");
        QTest::newRow("TRS") << int(mtTRS) << 1 << QStringLiteral("0x30");
        QTest::newRow("FLK") << int(mtFLK) << 0 << QStringLiteral("0x08");
        QTest::newRow("VQM container, loader") << int(mtVQM) << 3 << QStringLiteral("0x08");
    }
    void archiveEmptiedBetweenAttempts()
    {
        QFETCH(int, module);
        QFETCH(int, archive);
        QFETCH(QString, code);
        SessionRig rig;
        const QJsonObject clean = unitConfig(module, 100, 700);
        QJsonObject faulty = clean;
        faulty.insert(QStringLiteral("faults"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                             {QStringLiteral("code"), code},
                                             {QStringLiteral("archive"), archive},
                                             {QStringLiteral("block"), 2},
                                             {QStringLiteral("count"), 3}}});
        Unit &unit = rig.addUnit(faulty);
        const TNodeDescr &node = rig.addNode(QStringLiteral("N"), unit);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), module, {QStringLiteral("N")});
        s.Retries = 2;
        const bool loader = module == mtVQM;
        if (loader) {
            s.Kzb.InsertIntoKzb = 1;
            s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
            rig.engine->Settings.TimeOutKZBLoader = 1;
        } else {
            s.RunAfter = rig.installStandIn(QStringLiteral("after.sh"));
        }
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now, QString(), {}));
        // The first attempt, up to its end.
        const QString failed = QStringLiteral("Error on session <S> node <N>. Error reading archives.");
        for (int i = 0; i < 100000 && rig.engine->Running() && !(rig.hasLine(failed) && rig.engine->ReadStep == ssSelectNode); ++i) {
            QCoreApplication::processEvents();
            rig.engine->Step();
        }
        QVERIFY2(rig.engine->ReadStep == ssSelectNode, qPrintable(rig.lines.join(QLatin1Char('\n'))));
        const QString tmp = stem(node) + QStringLiteral(".tmp");
        const QByteArray partial = fileBytes(tmp);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const int bytesRead = rig.db->Recoveries()[0]->BytesRead;
        QCOMPARE(bytesRead, 2 * 700);

        QJsonObject emptied = clean;
        QJsonArray archives = emptied.value(QStringLiteral("archives")).toArray();
        archives[archive] = QJsonObject{{QStringLiteral("records"), 0}, {QStringLiteral("record_size"), 32}};
        emptied.insert(QStringLiteral("archives"), archives);
        QVERIFY(restartUnit(rig, unit, emptied));
        // From the line that says the data are kept on, the entry is listed on
        // the disk with what only it holds.
        {
            KillAfterEachLine kill(rig, QStringLiteral("The data read up to now are kept"), [&] {
                TSiteDatabase disk(rig.programFolder, 1);
                disk.LoadRecoveryFile();
                int index = -1;
                return disk.FindRecovery(stem(node) + QStringLiteral(".qvl"), index)
                    && HoldsCutArchive(*disk.Recoveries()[index]);
            });
            for (int i = 0; i < 100000 && rig.engine->Running(); ++i) {
                if (rig.engine->ReadStep == ssWaitLoader)
                    QThread::msleep(20);
                QCoreApplication::processEvents();
                rig.engine->Step();
            }
            QVERIFY(!rig.engine->Running());
            QVERIFY(kill.seen);
            QVERIFY2(kill.lost.isEmpty(), qPrintable(kill.lost.join(QLatin1Char('\n'))));
        }

        const QString all = rig.lines.join(QLatin1Char('\n'));
        const QString label = ArchiveLabel(module, archive);
        QVERIFY2(!all.contains(QStringLiteral("Reading ") + label + QStringLiteral(" : Archive is empty.")), qPrintable(all));
        QVERIFY2(rig.hasLine(QStringLiteral("The unit now gives <") + label + QStringLiteral("> 0 bytes, fewer than the ")),
                 qPrintable(all));
        QVERIFY(rig.hasLine(QStringLiteral("The data read up to now are kept: the recovery stays on the list.")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QVERIFY(!rig.hasLine(QStringLiteral("Session <S> completed successfully.")));
        // The entry, its partial file and its report as they were.
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr &entry = *rig.db->Recoveries()[0];
        QCOMPARE(entry.ArchiveDone[size_t(archive)], quint8(0));
        QCOMPARE(entry.ReadArchive[size_t(archive)], quint8(1));
        QCOMPARE(entry.BytesRead, bytesRead);
        const QByteArray report = fileBytes(stem(node) + QStringLiteral(".qvl"));
        const QString line = (loader ? QStringLiteral("Repository") : label) + QStringLiteral(" = \"")
            + QFileInfo(stem(node)).fileName() + extensions(module).value(loader ? 0 : archive) + QStringLiteral("\"\r\n");
        QVERIFY2(report.contains(line.toLatin1()), report.constData());
        if (!loader) {
            QCOMPARE(fileBytes(tmp), partial);
            QVERIFY(!QFileInfo::exists(stem(node) + extensions(module).value(archive)));
            QCOMPARE(rig.calls(s.RunAfter, 0).size(), 0);
        } else {
            // The loader is given the archives read before it, in a container of
            // their own; the cut archive stays alone in the partial file.
            const auto calls = rig.calls(s.Kzb.LoaderProgram, 1);
            QCOMPARE(calls.size(), 1);
            const QByteArray part = fileBytes(stem(node) + QStringLiteral("_2.qvl"));
            QVERIFY2(part.contains("Repository = \"N_240314_1030_2.rpy\" -> ok\r\n"), part.constData());
            const QByteArray container = fileBytes(stem(node) + QStringLiteral("_2.rpy"));
            QVERIFY(container.size() > 56);
            for (int i = 0; i < kArchiveCount; ++i)
                QCOMPARE(qFromLittleEndian<quint32>(container.constData() + 4 * i) != 0, i < archive);
            QCOMPARE(fileBytes(tmp), QByteArray(56, '\0') + partial.right(bytesRead));
            QCOMPARE(entry.ArchiveDone[0], quint8(1));
            QCOMPARE(entry.ReadArchive[0], quint8(0));
        }

        // The node's next loader session reads the unit afresh. The unit cannot
        // give the cut bytes again: the reading stays listed, with its partial
        // file and its report, as the list file says after a restart.
        const QString key = entry.ReportFile;
        const QByteArray keptTemp = fileBytes(tmp);
        QVERIFY(!keptTemp.isEmpty() && !report.isEmpty());
        QVERIFY(rig.db->LoadRecoveryFile() != TLoadOutcome::Missing);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ArchiveCut, quint8(1));
        TSessionDescr &fresh = rig.addSession(QStringLiteral("L"), module, {QStringLiteral("N")});
        fresh.Kzb.InsertIntoKzb = 1;
        fresh.Kzb.LoaderProgram = loader ? s.Kzb.LoaderProgram : rig.installStandIn(QStringLiteral("kzbloader.exe"));
        rig.engine->Settings.TimeOutKZBLoader = 1;
        rig.clock.now += EncodeTime(1, 0, 0, 0);
        rig.lines.clear();
        QVERIFY(rig.run(QStringLiteral("L")));
        const QString next = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + key
                             + QStringLiteral("> of node <N> stays on the recovery list: the unit no longer holds")),
                 qPrintable(next));
        QVERIFY2(!next.contains(QStringLiteral("removed from the recovery list")), qPrintable(next));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <L> completed successfully.")), qPrintable(next));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, key);
        QCOMPARE(fileBytes(tmp), keptTemp);
        QCOMPARE(fileBytes(key), report);
    }

    // A selected archive that the unit gives empty is done (nothing of it is left
    // to read) but has no file: its report line names none, as for an archive not
    // selected, and every file the report calls read is on the disk with its
    // bytes when the loader gets it. The reading completes and is handed on once.
    // One whose every archive was empty read nothing: the node is done, and no
    // report, container or entry is left of it, nor handed on.
    void selectedArchiveGivenEmpty_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("empty");
        QTest::addColumn<QStringList>("emptyLines");
        QTest::newRow("PWH, one of two") << int(mtPWH) << QList<int>{0, 1} << QList<int>{1}
                                         << QStringList{QStringLiteral("Wattmeter Alarms = ")};
        QTest::newRow("PWH, all") << int(mtPWH) << QList<int>{0, 2} << QList<int>{0, 2}
                                  << QStringList{QStringLiteral("Wattmeter Measures = "),
                                                 QStringLiteral("Harmonics Measures = ")};
        QTest::newRow("TRS, the first") << int(mtTRS) << QList<int>{0, 1} << QList<int>{0}
                                        << QStringList{QStringLiteral("Transient Events = ")};
        QTest::newRow("FLK") << int(mtFLK) << QList<int>{0} << QList<int>{0}
                             << QStringList{QStringLiteral("Flicker Measures = ")};
        QTest::newRow("VQM, one of two") << int(mtVQM) << QList<int>{0, 3} << QList<int>{3} << QStringList{};
        // One container would hold them all: none is left.
        QTest::newRow("VQM, all") << int(mtVQM) << QList<int>{0, 3} << QList<int>{0, 3} << QStringList{};
    }
    void selectedArchiveGivenEmpty()
    {
        QFETCH(int, module);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, empty);
        QFETCH(QStringList, emptyLines);
        SessionRig rig;
        QJsonObject config = unitConfig(module, 30, 700);
        QJsonArray archives = config.value(QStringLiteral("archives")).toArray();
        for (int i : empty)
            archives[i] = QJsonObject{{QStringLiteral("records"), 0}, {QStringLiteral("record_size"), 32}};
        config.insert(QStringLiteral("archives"), archives);
        Unit &unit = rig.addUnit(config);
        const TNodeDescr &node = rig.addNode(QStringLiteral("N"), unit);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), module, {QStringLiteral("N")});
        s.ReadArchive = {};
        for (int i : selected)
            s.ReadArchive[size_t(i)] = 1;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        rig.engine->Settings.TimeOutKZBLoader = 1;
        QVERIFY(rig.run(QStringLiteral("S")));

        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(all));
        for (int i : empty)
            QVERIFY2(rig.hasLine(QStringLiteral("Reading ") + (module == mtFLK ? QStringLiteral("Flicker Measures")
                                                                               : ArchiveLabel(module, i))
                                 + QStringLiteral(" : Archive is empty.")),
                     qPrintable(all));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        const bool allEmpty = empty == selected;
        QCOMPARE(rig.hasLine(QStringLiteral("Node <N>: every archive selected is empty: nothing is read, and no "
                                            "reading is filed.")),
                 allEmpty);
        if (allEmpty) {
            QCOMPARE(rig.calls(s.Kzb.LoaderProgram, 0).size(), 0);
            QCOMPARE(QDir(node.ArchivesPath).entryList(QDir::Files), QStringList());
            TSiteDatabase saved(rig.programFolder, 1);
            saved.LoadRecoveryFile();
            QCOMPARE(saved.RecoveryCount(), 0);
            return;
        }
        QCOMPARE(rig.calls(s.Kzb.LoaderProgram, 1).size(), 1);
        QCOMPARE(rig.reportsPresent(s.Kzb.LoaderProgram), QList<bool>{true});

        const QStringList report = QString::fromLatin1(fileBytes(stem(node) + QStringLiteral(".qvl"))).split(QStringLiteral("\r\n"));
        QCOMPARE(report.size(), 26); // 25 lines and the end of the last
        const QStringList archiveLines = report.mid(16, 8);
        for (const QString &line : emptyLines)
            QVERIFY2(archiveLines.contains(line), qPrintable(archiveLines.join(QLatin1Char('\n'))));
        // Every line that names a file calls it read, and the file holds bytes.
        static const QRegularExpression named(QStringLiteral("^[A-Za-z ]+ = \"([^\"]+)\" -> ok$"));
        int files = 0;
        for (const QString &line : archiveLines) {
            if (line.endsWith(QLatin1String(" = ")))
                continue;
            const QRegularExpressionMatch m = named.match(line);
            QVERIFY2(m.hasMatch(), qPrintable(line));
            const QFileInfo file(node.ArchivesPath + QLatin1Char('/') + m.captured(1));
            QVERIFY2(file.isFile() && file.size() > 0, qPrintable(line));
            ++files;
        }
        QCOMPARE(files, module == mtVQM ? 1 : int(selected.size() - empty.size()));
        QVERIFY(!QFileInfo::exists(stem(node) + QStringLiteral(".tmp")));
    }

    // A smart VQM reading that stops after its Events archive resumes at the next
    // attempt with the same archives left out as a reading that did not stop: the
    // ones read only on events that did not occur. Its container equals a clean
    // reading's.
    void smartReadingResumedAfterItsEvents()
    {
        SessionRig rig;
        auto smartUnit = [](bool faulty) {
            QJsonObject config = unitConfig(mtVQM);
            QJsonArray archives = config.value(QStringLiteral("archives")).toArray();
            QJsonObject events = archives[kEventsArchive].toObject();
            events.insert(QStringLiteral("event_codes"), QJsonArray{3}); // events of archive 1 only
            archives[kEventsArchive] = events;
            config.insert(QStringLiteral("archives"), archives);
            if (faulty)
                config.insert(QStringLiteral("faults"),
                              QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                                     {QStringLiteral("code"), QStringLiteral("0x08")},
                                                     {QStringLiteral("archive"), 0},
                                                     {QStringLiteral("block"), 1},
                                                     {QStringLiteral("count"), 3}}});
            return config;
        };
        Unit &clean = rig.addUnit(smartUnit(false));
        Unit &bad = rig.addUnit(smartUnit(true));
        rig.addNode(QStringLiteral("Clean"), clean);
        rig.addNode(QStringLiteral("Drop"), bad);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("Clean"), QStringLiteral("Drop")});
        s.Retries = 2;
        s.SmartMode = 1;
        s.ReadIfEvents[1] = 1; // has events
        s.ReadIfEvents[2] = 1; // has none: left out
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(rig.hasLine(QStringLiteral("Error on session <S> node <Drop>. Error reading archives.")));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        const QByteArray a = fileBytes(stem(*rig.db->Nodes()[0]) + QStringLiteral(".rpy"));
        QVERIFY(!a.isEmpty());
        QCOMPARE(fileBytes(stem(*rig.db->Nodes()[1]) + QStringLiteral(".rpy")), a);
        // Archive 2 was asked of neither unit; archive 3 (read whatever the events)
        // of both.
        for (const Unit *u : {&clean, &bad}) {
            QSet<int> asked;
            for (const QJsonObject &r : rig.requests(*u, 0x08))
                asked << r.value(QStringLiteral("fields")).toObject().value(QStringLiteral("archive")).toInt(-1);
            QVERIFY(!asked.contains(2));
            QVERIFY(asked.contains(3));
        }
    }

    // The disk fills while a block is written (a file size limit stands in for
    // it): the attempt fails with the write error and the blocks already written
    // stay on the recovery list; once there is room again the next attempt
    // resumes, and the final files equal a clean reading's.
    void diskFullMidReading()
    {
        SessionRig rig;
        Unit &clean = rig.addUnit(unitConfig(mtPWH, 200));
        Unit &other = rig.addUnit(unitConfig(mtPWH, 200));
        rig.addNode(QStringLiteral("Clean"), clean);
        rig.addNode(QStringLiteral("Full"), other);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("Clean"), QStringLiteral("Full")}).Retries = 2;
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        int steps = 0;
        auto reading = [&] {
            const TSessionNode *entry = rig.engine->SessionNodes.isEmpty() ? nullptr
                                                                             : &rig.engine->SessionNodes[rig.engine->SessionNodeIndex];
            return entry && entry->NodeName == QLatin1String("Full") && rig.engine->ReadStep == ssReadBlock;
        };
        while (rig.engine->Running() && !reading() && ++steps < 100000)
            rig.engine->Step();
        QVERIFY(reading());
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        const rlimit full{4096, old.rlim_max};
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &full), 0);
        while (rig.engine->Running() && rig.db->RecoveryCount() == 0 && ++steps < 100000)
            rig.engine->Step();
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        // What was read is on the list, in its file too, before the line says why.
        const TRecovDescr &entry = *rig.db->Recoveries()[0];
        QCOMPARE(entry.NodeName, QStringLiteral("Full"));
        QVERIFY(entry.BlocksRead > 0);
        QVERIFY(fileBytes(rig.programFolder + QStringLiteral("recovery_S1.dat")).contains(";Full;"));
        const QString error = QStringLiteral("Error reading archives. Cannot write the archive file <")
            + stem(*rig.db->Nodes()[1]) + QStringLiteral(".tmp>: ") + QString::fromLocal8Bit(std::strerror(EFBIG));
        QVERIFY(!rig.hasLine(error));
        while (rig.engine->Running() && !rig.hasLine(error) && ++steps < 100000)
            rig.engine->Step();
        QVERIFY2(rig.hasLine(error), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        while (rig.engine->Running() && ++steps < 100000)
            rig.engine->Step();
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        for (const QString &ext : extensions(mtPWH)) {
            const QByteArray a = fileBytes(stem(*rig.db->Nodes()[0]) + ext);
            QVERIFY(!a.isEmpty());
            QCOMPARE(fileBytes(stem(*rig.db->Nodes()[1]) + ext), a);
        }
    }

    // A reading the transfer engine refuses stays on the list, is not tried
    // again and fails the session.
    void refusedReading()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtTRS));
        rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtTRS, {QStringLiteral("N")}).Retries = 3;
        setFreeDiskSpaceOverride(0);
        const bool ended = rig.run(QStringLiteral("S"));
        setFreeDiskSpaceOverride(-1);
        QVERIFY(ended);
        int visits = 0;
        for (const QString &l : rig.lines)
            visits += l.contains(QLatin1String("Connecting to node <N>"));
        QCOMPARE(visits, 1);
        QVERIFY(rig.hasLine(QStringLiteral("Error on session <S> node <N>. Insufficient disk space.")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
    }

    // The operator's Abort, during a reading or confirmed between two nodes: the
    // session stops, the next node is not read.
    void abortYesAndNo_data()
    {
        QTest::addColumn<bool>("betweenNodes");
        QTest::addColumn<int>("listed");
        QTest::newRow("during a reading") << false << 1;
        QTest::newRow("between two nodes") << true << 0;
    }
    void abortYesAndNo()
    {
        QFETCH(bool, betweenNodes);
        QFETCH(int, listed);
        twtest::ScriptedMessages answers;
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 200, 256));
        rig.addNode(QStringLiteral("N1"), a);
        rig.addNode(QStringLiteral("N2"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N1"), QStringLiteral("N2")});
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        if (betweenNodes)
            while (rig.engine->Running()
                   && !(rig.engine->SessionNodes.size() == 1 && rig.engine->ReadStep == ssSelectNode))
                rig.engine->Step();
        else
            while (rig.engine->ReadStep != ssReadBlock)
                rig.engine->Step();
        QVERIFY(rig.engine->Running());
        answers.push(mrNo);
        QVERIFY(!rig.engine->AbortSession());
        QVERIFY(!rig.engine->AbortRequested);
        QVERIFY(rig.engine->TimerOn());
        answers.push(mrYes);
        QVERIFY(rig.engine->AbortSession());
        int steps = 0;
        while (rig.engine->Running() && ++steps < 1000)
            rig.engine->Step();
        QCOMPARE(answers.texts(), (QStringList{QStringLiteral("Abort operation ?"), QStringLiteral("Abort operation ?")}));
        QVERIFY(rig.hasLine(QStringLiteral("Operation aborted by user.")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QVERIFY(!rig.hasLine(QStringLiteral("Connecting to node <N2>")));
        // What was read stays on the list, to resume.
        QCOMPARE(rig.db->RecoveryCount(), listed);
        QVERIFY(!rig.engine->TimerOn());
    }

    // The program's end aborts a session with its own line and keeps the queued
    // alerts; the operator's abort drops them. Either way the window is told the
    // nodes still to read, up to the end.
    void abortByTheProgramsEnd_data()
    {
        QTest::addColumn<int>("cause");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("cleared");
        QTest::newRow("operator") << int(TSessionEngine::TAbortCause::User) << "Operation aborted by user." << 1;
        QTest::newRow("close box") << int(TSessionEngine::TAbortCause::ProgramClose) << "Operation aborted by user." << 0;
        QTest::newRow("termination signal") << int(TSessionEngine::TAbortCause::EndSignal)
                                            << "Operation aborted: the program was asked to end." << 0;
    }

    void abortByTheProgramsEnd()
    {
        QFETCH(int, cause);
        QFETCH(QString, line);
        QFETCH(int, cleared);
        twtest::ScriptedMessages answers;
        SessionRig rig;
        rig.window.engine = rig.engine.get();
        Unit &a = rig.addUnit(unitConfig(mtPWH, 200, 256));
        rig.addNode(QStringLiteral("N1"), a);
        rig.addNode(QStringLiteral("N2"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N1"), QStringLiteral("N2")});
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        QCOMPARE(rig.window.runNodes, QList<QStringList>{(QStringList{QStringLiteral("N1"), QStringLiteral("N2")})});
        while (rig.engine->ReadStep != ssReadBlock)
            rig.engine->Step();
        rig.engine->RequestAbort(TSessionEngine::TAbortCause(cause));
        QVERIFY(rig.engine->RunToEnd());
        QVERIFY(rig.hasLine(line));
        QCOMPARE(rig.lines.filter(QStringLiteral("Operation aborted")).size(), 1);
        QCOMPARE(rig.window.alertQueueCleared, cleared);
        QCOMPARE(rig.engine->EndingProgram(), cause != int(TSessionEngine::TAbortCause::User));
        // The end is reported; the last report before it still names N1 and N2.
        QVERIFY(rig.window.runNodes.size() >= 2);
        QCOMPARE(rig.window.runNodes[rig.window.runNodes.size() - 2],
                 (QStringList{QStringLiteral("N1"), QStringLiteral("N2")}));
        QVERIFY(answers.texts().isEmpty());
    }

    // The rest of an interrupted run: only the nodes named are read.
    void runOfSomeNodesOnly()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 20, 256));
        rig.addNode(QStringLiteral("N1"), a);
        rig.addNode(QStringLiteral("N2"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N1"), QStringLiteral("N2")});
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now, QString(), {QStringLiteral("n2")}));
        for (int steps = 0; rig.engine->Running() && steps < 20000; ++steps)
            rig.engine->Step();
        QVERIFY(!rig.hasLine(QStringLiteral("Connecting to node <N1>")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> completed successfully.")));
    }

    // An unattended session shows no box: the sessions file that cannot be saved
    // after a setup was sent is an error line.
    void sessionsFileNotSavedIsALine()
    {
        twtest::ScriptedMessages answers;
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.SendSetup = 1;
        s.SetupFile = rig.home.filePath(QStringLiteral("missing.cfg"));
        // The sessions file cannot be replaced: a folder with a file stands in its place.
        QVERIFY(QDir().mkpath(rig.db->SessionsFileName() + QStringLiteral("/kept")));
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        for (int steps = 0; rig.engine->Running() && steps < 20000; ++steps)
            rig.engine->Step();
        QVERIFY(rig.hasLine(QStringLiteral("Setup sending disabled.")));
        QCOMPARE(answers.texts(), QStringList());
        QVERIFY2(!rig.lines.filter(rig.db->SessionsFileName()).isEmpty(), qPrintable(rig.lines.join(QLatin1Char('\n'))));
    }

    // A reading that ends early (failure, abort) gives the unit back the recorders
    // it switched off while the line is still open; when the unit refuses, the
    // log says that they stay off.
    // The switch-off counts from the moment it is asked: a unit that switched them
    // off but whose answer is lost or garbled gets them back too.
    void recordersBackOnAfterAnEarlyEnd_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::addColumn<bool>("refused");
        QTest::addColumn<QString>("offFault"); // what becomes of the switch-off's answers
        QTest::addColumn<int>("offTries");
        QTest::newRow("block never answered") << false << false << QString() << 1;
        QTest::newRow("abort") << true << false << QString() << 1;
        QTest::newRow("the unit refuses") << false << true << QString() << 1;
        QTest::newRow("switch-off answer lost") << false << false << QStringLiteral("lost") << 3;
        QTest::newRow("switch-off answer garbled") << false << false << QStringLiteral("wrong_code") << 3;
    }
    void recordersBackOnAfterAnEarlyEnd()
    {
        QFETCH(bool, abort);
        QFETCH(bool, refused);
        QFETCH(QString, offFault);
        QFETCH(int, offTries);
        twtest::ScriptedMessages answers;
        SessionRig rig;
        QJsonObject config = recordingUnit(unitConfig(mtPWH, 200, 256));
        QJsonArray faults;
        if (!offFault.isEmpty())
            faults.append(QJsonObject{{QStringLiteral("kind"), offFault},
                                      {QStringLiteral("code"), QStringLiteral("0x36")},
                                      {QStringLiteral("count"), offTries}});
        else if (!abort)
            faults.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                      {QStringLiteral("code"), QStringLiteral("0x08")},
                                      {QStringLiteral("archive"), 1},
                                      {QStringLiteral("count"), 0}});
        if (refused)
            faults.append(QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                      {QStringLiteral("code"), QStringLiteral("0x36")},
                                      {QStringLiteral("skip"), 1},
                                      {QStringLiteral("count"), 0}});
        config.insert(QStringLiteral("faults"), faults);
        Unit &a = rig.addUnit(config);
        rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        if (abort) {
            while (rig.engine->Running() && rig.engine->ReadStep != ssReadBlock)
                rig.engine->Step();
            answers.push(mrYes);
            QVERIFY(rig.engine->AbortSession());
        }
        int steps = 0;
        while (rig.engine->Running() && ++steps < 100000)
            rig.engine->Step();
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> failed.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        const QList<QJsonObject> switches = rig.requests(a, 0x36, offTries + 1);
        QVERIFY(switches.size() >= offTries + 1);
        QCOMPARE(switches.first().value(QStringLiteral("fields")).toObject().value(QStringLiteral("mask")).toInt(), 0);
        if (!refused)
            QCOMPARE(switches.last().value(QStringLiteral("fields")).toObject().value(QStringLiteral("mask")).toInt(), 15);
        // Two tries at most: a unit that does not answer is not waited for three times.
        QVERIFY(switches.size() <= offTries + 2);
        if (refused)
            QCOMPARE(switches.size(), offTries + 2);
        QCOMPARE(rig.hasLine(QStringLiteral("The unit's recorders could not be switched back on now: the next connection to the unit switches them on.")),
                 refused);
    }

    // A unit without a serial number has its recorder note by node, so a second
    // such unit at the node takes up the note the first one left. A note only
    // ever switches recorders on: the second unit's recording goes on, and at the
    // session's end the recorders it had on are on with the noted one.
    void noteOfAnotherUnitWithoutSerialNumber()
    {
        SessionRig rig;
        QJsonObject config = unitConfig(mtPWH); // recording in archives 0 to 2
        config.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral(" ")}});
        Unit &b = rig.addUnit(config);
        rig.addNode(QStringLiteral("N"), b);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        // The unit there before had only archive 3 recording, off when its reading was killed.
        QVERIFY(NoteRecordersOff({QString(), QStringLiteral("N"), mtPWH, 8, QString()}));
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(log));
        QVERIFY2(rig.hasLine(QStringLiteral("switched back on: an earlier reading had left them off.")), qPrintable(log));
        // The note's switch first, the reading's switch-on last.
        const QList<QJsonObject> switches = rig.requests(b, 0x36, 3);
        QVERIFY(switches.size() >= 2);
        const auto mask = [](const QJsonObject &r) {
            return r.value(QStringLiteral("fields")).toObject().value(QStringLiteral("mask")).toInt();
        };
        QCOMPARE(mask(switches.first()), 15);
        QCOMPARE(mask(switches.last()), 15);
        QVERIFY(FindRecorderNotes(QString(), QStringLiteral("N")).Notes.isEmpty());
    }

    // A reading that fails only at its final recorder switch-on (the line lost at
    // that request) has every archive in its files: it stays on the recovery list
    // with its note, and the next attempt ends it, the files those of a clean unit.
    void lastSwitchOnLost_data()
    {
        QTest::addColumn<int>("attempts");
        QTest::newRow("one attempt") << 1;
        QTest::newRow("two attempts") << 2;
    }
    void lastSwitchOnLost()
    {
        QFETCH(int, attempts);
        SessionRig rig;
        Unit &clean = rig.addUnit(recordingUnit(unitConfig(mtPWH)));
        QJsonObject faulty = recordingUnit(unitConfig(mtPWH));
        faulty.insert(QStringLiteral("faults"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                             {QStringLiteral("code"), QStringLiteral("0x36")},
                                             {QStringLiteral("skip"), 1},
                                             {QStringLiteral("count"), 1}}});
        Unit &bad = rig.addUnit(faulty);
        rig.addNode(QStringLiteral("Clean"), clean);
        rig.addNode(QStringLiteral("Lost"), bad);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("Clean"), QStringLiteral("Lost")}).Retries = attempts;
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(attempts == 1 ? QStringLiteral("Session <S> failed.")
                                           : QStringLiteral("Session <S> completed successfully.")),
                 qPrintable(log));
        if (attempts == 1) {
            QCOMPARE(rig.db->RecoveryCount(), 1);
            const TRecovDescr &entry = *rig.db->Recoveries()[0];
            QCOMPARE(entry.NodeName, QStringLiteral("Lost"));
            for (int i = 0; i < 4; ++i)
                QVERIFY(entry.ArchiveDone[size_t(i)]);
            QCOMPARE(FindRecorderNotes(entry.SerialNumber, entry.NodeName).Notes.size(), 1);
        } else {
            QCOMPARE(rig.db->RecoveryCount(), 0);
            QCOMPARE(rig.requests(bad, 0x36).last().value(QStringLiteral("fields")).toObject().value(QStringLiteral("mask")).toInt(), 15);
            QCOMPARE(QDir(GetProgramDocumentsFolder()).entryList({QStringLiteral("recorders_*")}), QStringList());
        }
        for (const QString &ext : extensions(mtPWH)) {
            const QByteArray a = fileBytes(stem(*rig.db->Nodes()[0]) + ext);
            QVERIFY(!a.isEmpty());
            QCOMPARE(fileBytes(stem(*rig.db->Nodes()[1]) + ext), a);
        }
    }

    // A unit that trickles its block answer (a byte every 50 ms, never letting a
    // wait for data run out) cannot hold the session: each try ends at its deadline,
    // and an Abort ends the session within seconds, the recorders getting short
    // tries. Recorders it leaves off come back on at the next connection to the unit,
    // with a line.
    void tricklingUnitCannotHoldTheSession_data()
    {
        QTest::addColumn<bool>("abort");
        QTest::newRow("deadline") << false;
        QTest::newRow("abort") << true;
    }
    void tricklingUnitCannotHoldTheSession()
    {
        QFETCH(bool, abort);
        twtest::ScriptedMessages answers;
        SessionRig rig;
        QJsonObject config = recordingUnit(unitConfig(mtPWH, 400, 8000));
        config.insert(QStringLiteral("faults"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("trickle")},
                                             {QStringLiteral("code"), QStringLiteral("0x08")},
                                             {QStringLiteral("ms"), 50},
                                             {QStringLiteral("count"), abort ? 1 : 0}}});
        Unit &a = rig.addUnit(config);
        rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")}).Retries = 1;
        // Waits for data of 320 ms (1.6 s for the abort), each ended by the next
        // byte long before; the whole answer would take 400 s.
        if (!abort)
            rig.link.TimeScale = 0.01;
        QElapsedTimer elapsed;
        elapsed.start();
        // Without a bound the test would wait for the whole trickle: past a minute
        // every wait is ended, and the check below fails.
        QTimer guard;
        connect(&guard, &QTimer::timeout, &guard, [&] {
            if (elapsed.elapsed() > 60000)
                rig.link.Abort();
        });
        guard.start(500);
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        qint64 abortedAt = -1;
        if (abort) {
            while (rig.engine->Running() && rig.engine->ReadStep != ssReadBlock)
                rig.engine->Step();
            // The operator's Abort, while the step waits for the trickling answer.
            QTimer::singleShot(300, &guard, [&] {
                answers.push(mrYes);
                QVERIFY(rig.engine->AbortSession());
                abortedAt = elapsed.elapsed();
            });
        }
        int steps = 0;
        while (rig.engine->Running() && ++steps < 100000)
            rig.engine->Step();
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        if (!abort) {
            // Three block tries of three reconnections each at most, 0.8 s a try.
            QVERIFY2(elapsed.elapsed() < 45000, qPrintable(QString::number(elapsed.elapsed())));
            return;
        }
        QVERIFY(abortedAt >= 0);
        QVERIFY2(elapsed.elapsed() - abortedAt < 10000, qPrintable(QString::number(elapsed.elapsed() - abortedAt)));
        QVERIFY(rig.hasLine(QStringLiteral("Operation aborted by user.")));
        // Off, then two short tries that meet the rest of the trickle.
        QCOMPARE(rig.requests(a, 0x36, 3).size(), 3);
        QVERIFY(rig.hasLine(QStringLiteral("The unit's recorders could not be switched back on now: the next "
                                           "connection to the unit switches them on.")));

        // The next connection to the unit, a session's.
        rig.lines.clear();
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(rig.hasLine(QStringLiteral("Recorders of N (serial number ")));
        QVERIFY(rig.hasLine(QStringLiteral(") switched back on: an earlier reading had left them off.")));
        const QList<QJsonObject> switches = rig.requests(a, 0x36, 6);
        QCOMPARE(switches.size(), 6);
        QList<qint64> masks;
        for (const QJsonObject &q : switches)
            masks << q.value(QStringLiteral("fields")).toObject().value(QStringLiteral("mask")).toInteger();
        QCOMPARE(masks, (QList<qint64>{0, 15, 15, 15, 0, 15}));
        QCOMPARE(QDir(GetProgramDocumentsFolder()).entryList({QStringLiteral("recorders_*.dat")}), QStringList());
    }

    // A job whose login is empty (a database that asks for none) and the answer
    // that repeats it: the loader's failure is taken as it came, with no word
    // about an answer that does not repeat its job.
    void loaderAnswerWithAnEmptyLogin_data()
    {
        QTest::addColumn<QString>("empty");
        QTest::newRow("user") << QStringLiteral("Username");
        QTest::newRow("role") << QStringLiteral("Rolename");
        QTest::newRow("password") << QStringLiteral("Password");
    }
    void loaderAnswerWithAnEmptyLogin()
    {
        QFETCH(QString, empty);
        SessionRig rig;
        rig.engine->Settings.TimeOutKZBLoader = 1;
        Unit &a = rig.addUnit(unitConfig(mtVQM, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("N")});
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), QStringLiteral("mode=ack\nexit=0\nmessage=db locked\n"));
        s.Kzb.RemoteIPAddress = QStringLiteral("10.0.0.1");
        s.Kzb.Database = s.Kzb.Username = s.Kzb.Rolename = s.Kzb.Password = QStringLiteral("x");
        (empty == QLatin1String("Username") ? s.Kzb.Username
         : empty == QLatin1String("Rolename") ? s.Kzb.Rolename
                                              : s.Kzb.Password).clear();
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(QLatin1String("does not repeat its job")), qPrintable(all));
        QVERIFY2(rig.hasLine(QStringLiteral("Error on data transfer to KZB. db locked (ExitCode 0) Added a new record")),
                 qPrintable(all));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        const TRecovKZBDescr &e = *rig.db->KzbRecoveries()[0];
        QCOMPARE(e.Username.isEmpty(), empty == QLatin1String("Username"));
        QCOMPARE(e.Rolename.isEmpty(), empty == QLatin1String("Rolename"));
        QCOMPARE(e.ErrorMessage, QStringLiteral("db locked"));
        EndGivenUpLoaders();
    }

    // Every hand-off that did not end in the loader's success is on the loader
    // list, with a line that carries the loader's message and code: an answer
    // that does not repeat its job whole, a local database (no server named) and
    // a loader that never answers (a time-out) included.
    void loaderOutcomes_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("kzbEntries");
        QTest::addColumn<bool>("ackKept");
        QTest::addColumn<bool>("failed");
        QTest::addColumn<bool>("tableFull");
        QTest::addColumn<bool>("localDatabase");
        QTest::newRow("success") << "mode=ack\nexit=1\nmessage=ignored\n"
                                 << "Data transfer to KZB completed successfully." << 0 << false << false << false
                                 << false;
        QTest::newRow("exit 0") << "mode=ack\nexit=0\nmessage=db 50% down\n"
                                << "Error on data transfer to KZB. db 50% down (ExitCode 0) Added a new record"
                                << 1 << false << true << false << false;
        QTest::newRow("exit 0, local database")
            << "mode=ack\nexit=0\nmessage=db locked\n"
            << "Error on data transfer to KZB. db locked (ExitCode 0) Added a new record" << 1 << false << true
            << false << true;
        QTest::newRow("exit 2") << "mode=ack\nexit=2\n" << "(ExitCode 2)" << 1 << false << true << false << false;
        QTest::newRow("negative") << "mode=ack\nexit=-3\n" << "(ExitCode -3)" << 1 << false << true << false << false;
        QTest::newRow("not a number") << "mode=ack\nexit=x\n" << "(ExitCode -1)" << 1 << false << true << false
                                      << false;
        QTest::newRow("key missing") << "mode=ack\nexit=5\nmessage=no serial\nomit=Serial Number\n"
                                     << "Field <Serial Number> on file <" << 1 << false << true << false << false;
        QTest::newRow("key missing: the loader's line")
            << "mode=ack\nexit=5\nmessage=no serial\nomit=Serial Number\n"
            << "Error on data transfer to KZB. no serial (ExitCode 5) Added a new record" << 1 << false << true
            << false << false;
        QTest::newRow("sectionless") << "mode=sectionless\n"
                                     << "Field <Remote Connection> on file <" << 1 << false << true << false << false;
        QTest::newRow("none") << "mode=none\n"
                              << "Timeout on data transfer to KZB. Verify the correct data transfer to KZB. "
                                 "Added a new record to <Transfer to KZB> recovery list. [Session ID:"
                              << 1 << false << true << false << false;
        QTest::newRow("loader table full") << "mode=ack\nexit=0\n"
                                           << "Error on creating record into <Transfer to KZB> recovery list. Structure full."
                                           << int(TSiteDatabase::MaxKzbRecoveries) << true << true << true << false;
        // The loader may still be writing its answer: the file stays for it.
        QTest::newRow("empty file") << "mode=empty\n" << "Timeout on data transfer to KZB." << 1 << true << true
                                    << false << false;
    }
    void loaderOutcomes()
    {
        QFETCH(QString, conf);
        QFETCH(QString, line);
        QFETCH(int, kzbEntries);
        QFETCH(bool, ackKept);
        QFETCH(bool, failed);
        QFETCH(bool, tableFull);
        QFETCH(bool, localDatabase);
        SessionRig rig;
        while (tableFull && !rig.db->KzbRecoveries().IsFull())
            rig.db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        rig.engine->Settings.TimeOutKZBLoader = 1;
        Unit &a = rig.addUnit(unitConfig(mtVQM, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("N")});
        s.Retries = 3;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), conf);
        if (!localDatabase)
            s.Kzb.RemoteIPAddress = QStringLiteral("10.0.0.1");
        s.Kzb.Database = s.Kzb.Username = s.Kzb.Rolename = s.Kzb.Password = QStringLiteral("x");
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(line), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        // A line says that a record was added only when one was.
        QCOMPARE(rig.hasLine(QStringLiteral("Added a new record to <Transfer to KZB> recovery list.")),
                 kzbEntries > 0 && !tableFull);
        QCOMPARE(rig.db->KzbRecoveryCount(), kzbEntries);
        QCOMPARE(QFileInfo::exists(rig.engine->KzbAckPath), ackKept);
        QCOMPARE(QFileInfo::exists(rig.programFolder + QStringLiteral("recoveryKZB_S1.dat")), kzbEntries > 0 && !tableFull);
        QVERIFY(rig.hasLine(failed ? QStringLiteral("Session <S> failed.") : QStringLiteral("Session <S> completed successfully.")));
        if (kzbEntries == 1) {
            // The entry, also in its file, names the node's reading.
            TSiteDatabase saved(rig.programFolder, 1);
            QCOMPARE(saved.LoadKzbRecoveryFile(), TLoadOutcome::Complete);
            QCOMPARE(saved.KzbRecoveryCount(), 1);
            QCOMPARE(saved.KzbRecoveries()[0]->NodeName, QStringLiteral("N"));
            QCOMPARE(saved.KzbRecoveries()[0]->SessionName, QStringLiteral("S"));
            QVERIFY(QFileInfo::exists(saved.KzbRecoveries()[0]->ReportFile));
            if (conf.contains(QLatin1String("message=db locked"))) {
                QCOMPARE(saved.KzbRecoveries()[0]->ExitCode, 0);
                QCOMPARE(saved.KzbRecoveries()[0]->ErrorMessage, QStringLiteral("db locked"));
            }
        }
        // No further attempt after a hand-off, whatever it answered.
        int visits = 0;
        for (const QString &l : rig.lines)
            visits += l.contains(QLatin1String("Connecting to node <N>"));
        QCOMPARE(visits, 1);
        // The reading itself is complete: nothing on the communication list,
        // unless no loader entry holds it.
        QCOMPARE(rig.db->RecoveryCount(), tableFull ? 1 : 0);
        EndGivenUpLoaders();
    }

    // The loader Session IDs given cannot be kept (their file is a folder): the
    // hand-off stops with a line that says why, before the loader is started, and
    // is kept on the loader recovery list to be run again.
    void sessionIdThatCannotBeKeptStopsTheHandOff()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), QStringLiteral("mode=ack\nexit=1\n"));
        s.Kzb.RemotePCName = QStringLiteral("db");
        s.Kzb.Database = s.Kzb.Username = s.Kzb.Rolename = s.Kzb.Password = QStringLiteral("x");
        const QString ids = rig.programFolder + QStringLiteral("kzbids.dat");
        QVERIFY(QDir().mkpath(ids));
        SetKzbSessionIdFile(ids);
        const bool ran = rig.run(QStringLiteral("S"));
        SetKzbSessionIdFile(QString());
        QVERIFY(ran);
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Error. Cannot execute requested command: <") + s.Kzb.LoaderProgram
                             + QStringLiteral("> No loader Session ID is given: ") + ids),
                 qPrintable(all));
        QVERIFY(!QFileInfo::exists(s.Kzb.LoaderProgram + QStringLiteral(".calls")));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
    }

    // With the loader list full, a hand-off that fails leaves no loader entry: the
    // reading, erased on its unit, stays on the communication list (and in its
    // file) with a line that says so, whether the loader refused it, did not
    // answer in time or did not start. Once the loader list has room, the next
    // run of the session continues that reading and hands it to the loader.
    void fullLoaderListKeepsTheErasedReading_data()
    {
        QTest::addColumn<QString>("conf"); // null: no loader there
        QTest::addColumn<QString>("line");
        QTest::newRow("loader error") << "mode=ack\nexit=0\nmessage=db locked\n"
                                      << "Error on data transfer to KZB. db locked (ExitCode 0)";
        QTest::newRow("loader time-out") << "mode=none\n"
                                         << "Timeout on data transfer to KZB. Verify the correct data transfer to KZB.";
        QTest::newRow("loader not started") << QString() << "Error. Cannot execute requested command: <";
    }
    void fullLoaderListKeepsTheErasedReading()
    {
        QFETCH(QString, conf);
        QFETCH(QString, line);
        SessionRig rig;
        auto [a, node, s] = fullLoaderListSession(rig);
        s.Kzb.LoaderProgram = conf.isNull() ? rig.loaderFolder + QStringLiteral("missing.exe")
                                            : rig.installStandIn(QStringLiteral("kzbloader.exe"), conf);
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QCOMPARE(rig.requests(a, 0x34, 4).size(), 4); // every archive erased on the unit
        QVERIFY2(rig.hasLine(line), qPrintable(all));
        QVERIFY2(rig.hasLine(QStringLiteral("Error on creating record into <Transfer to KZB> recovery list. "
                                            "Structure full.")),
                 qPrintable(all));
        const QString report = stem(node) + QStringLiteral(".qvl");
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + report
                             + QStringLiteral("> of node <N> stays on the recovery list: its transfer to KZB is on "
                                              "no <Transfer to KZB> recovery list.")),
                 qPrintable(all));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->KzbRecoveryCount(), int(TSiteDatabase::MaxKzbRecoveries));
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        QCOMPARE(saved.RecoveryCount(), 1);
        const TRecovDescr &kept = *saved.Recoveries()[0];
        QCOMPARE(kept.ReportFile, report);
        QCOMPARE(kept.ArchiveDone, (TArchiveFlags{1, 1, 1, 1}));
        for (const QString &ext : extensions(mtPWH))
            QVERIFY(QFileInfo(stem(node) + ext).size() > 0);
        EndGivenUpLoaders();

        QString why;
        QVERIFY2(continuedWithRoomForTheLoader(rig, s, report, &why), qPrintable(why));
        QVERIFY2(rig.hasLine(QStringLiteral("Data transfer to KZB completed successfully.")), qPrintable(why));
        QCOMPARE(rig.db->KzbRecoveryCount(), 0);
    }

    // A VQM reading erased on its unit and kept because the Transfer to KZB list
    // was full is continued at the next run in its own container, finished as it
    // is: the loader gets the report that names it, and it holds every archive
    // the unit erased, byte for byte. No second, empty container is made.
    void continuedVqmReadingHandsOnItsContainer()
    {
        SessionRig rig;
        while (!rig.db->KzbRecoveries().IsFull())
            rig.db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        rig.engine->Settings.TimeOutKZBLoader = 1;
        QMap<int, QByteArray> held;
        QJsonArray archives;
        for (int a = 0; a < 10; ++a) {
            QJsonObject archive{{QStringLiteral("records"), 0}};
            if (a == 0 || a == 2 || a == 5) {
                const int records = 60 + 7 * a;
                QByteArray data(8 + records * 32, '\0');
                for (int i = 8; i < data.size(); ++i)
                    data[i] = char((i * 13 + a * 31 + (i >> 5)) & 0xFF);
                qToLittleEndian<quint32>(quint32(data.size()), data.data());
                qToLittleEndian<quint32>(quint32(records), data.data() + 4);
                held[a] = data;
                const QString file = rig.home.path() + QStringLiteral("/vqm%1.bin").arg(a);
                QVERIFY(twtest::writeFile(file, data));
                archive = QJsonObject{{QStringLiteral("file"), file}, {QStringLiteral("records"), records}};
            }
            archives.append(archive);
        }
        Unit &a = rig.addUnit(QJsonObject{{QStringLiteral("model"), QStringLiteral("VQM")},
                                          {QStringLiteral("modules"), QJsonArray{QStringLiteral("VQM")}},
                                          {QStringLiteral("block_size"), 700},
                                          {QStringLiteral("archives"), archives}});
        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), QStringLiteral("mode=ack\nexit=0\n"));
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString report = stem(node) + QStringLiteral(".qvl");
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + report + QStringLiteral("> of node <N> stays on the recovery list")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.requests(a, 0x34, 3).size(), 3);
        EndGivenUpLoaders();

        QString why;
        QVERIFY2(continuedWithRoomForTheLoader(rig, s, report, &why), qPrintable(why));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(why));
        const QString name = QFileInfo(stem(node)).fileName();
        QCOMPARE(QDir(node.ArchivesPath).entryList(QDir::Files, QDir::Name),
                 (QStringList{name + QStringLiteral(".qvl"), name + QStringLiteral(".rpy")}));
        QVERIFY(fileBytes(report).contains("\"" + name.toLatin1() + ".rpy\" -> ok\r\n"));
        QByteArray container(56, '\0');
        for (auto it = held.cbegin(); it != held.cend(); ++it) {
            qToLittleEndian<quint32>(quint32(container.size()), container.data() + 4 * it.key());
            container += it.value();
        }
        QCOMPARE(fileBytes(stem(node) + QStringLiteral(".rpy")), container);
    }

    // The loader list full, the wait for the loader given up: the reading stays on
    // the recovery list, its entry naming the hand-off's answer. That answer is
    // read before the reading goes to a loader again: a success, come while the
    // program runs or while it did not, ends the reading; an error lets it be
    // handed on; a loader still at work keeps it listed, not handed on twice.
    void lateHandOffAnswerIsReadBeforeTheReadingGoesOnAgain_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<bool>("restart"); // the program ends before the answer, and starts again
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("handedAgain");
        const QString taken = QStringLiteral("was taken by the loader after its wait: it leaves the recovery list and "
                                             "is not handed on again.");
        QTest::newRow("success, the program running") << "mode=ack\nexit=1\ndelay=4000\n" << false << taken << false;
        QTest::newRow("success, the program ended") << "mode=ack\nexit=1\ndelay=4000\n" << true << taken << false;
        QTest::newRow("error, the program ended")
            << "mode=ack\nexit=0\nmessage=db locked\ndelay=4000\n" << true
            << QStringLiteral("was refused by the loader after its wait: db locked (ExitCode 0). It is handed on again.")
            << true;
        QTest::newRow("loader still at work")
            << "mode=hang\n" << false
            << QStringLiteral("stays on the recovery list: the loader it was handed to is still at work, and it is not "
                              "handed on again before that loader answers.")
            << false;
    }
    void lateHandOffAnswerIsReadBeforeTheReadingGoesOnAgain()
    {
        QFETCH(QString, conf);
        QFETCH(bool, restart);
        QFETCH(QString, line);
        QFETCH(bool, handedAgain);
        SessionRig rig;
        auto [a, node, s] = fullLoaderListSession(rig);
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), conf);
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString report = stem(node) + QStringLiteral(".qvl");
        QVERIFY2(rig.hasLine(QStringLiteral("Timeout on data transfer to KZB.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        const QString ack = rig.engine->KzbAckPath;
        {
            TSiteDatabase saved(rig.programFolder, 1);
            saved.LoadRecoveryFile();
            QCOMPARE(saved.RecoveryCount(), 1);
            QCOMPARE(saved.Recoveries()[0]->ReportFile, report);
            QCOMPARE(saved.Recoveries()[0]->HandOffAck, ack);
            QCOMPARE(saved.Recoveries()[0]->SessionName, QStringLiteral("S"));
        }
        const pid_t pid = loaderPid(s);
        const QString first = s.Kzb.LoaderProgram;
        if (restart) {
            // Killed: no one takes the answer, which comes before the next start.
            QVERIFY(restartedAfterTheAnswer(rig, pid, ack));
        } else if (!conf.contains(QLatin1String("hang"))) {
            QTRY_VERIFY_WITH_TIMEOUT(rig.hasLine(line), 20000);
            QCOMPARE(rig.db->RecoveryCount(), 0);
        }

        // Room on the loader list, and a loader that takes what it is given.
        rig.db->KzbRecoveries().Clear();
        const QString taker = rig.installStandIn(QStringLiteral("taker.exe"), QStringLiteral("mode=ack\nexit=1\n"));
        s.Kzb.LoaderProgram = taker;
        rig.clock.now += 2.0 / 24;
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + report + QStringLiteral("> of node <N> ") + line), qPrintable(log));
        QCOMPARE(twtest::completeLines(first + QStringLiteral(".calls")).size(), 1);
        QCOMPARE(jobsNaming(taker, report), handedAgain ? 1 : 0);
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        int index = -1;
        const bool listed = conf.contains(QLatin1String("hang"));
        QCOMPARE(saved.FindRecovery(report, index), listed);
        if (listed)
            QCOMPARE(saved.Recoveries()[index]->HandOffAck, ack);
        else
            QVERIFY(!QFileInfo::exists(ack));
        EndGivenUpLoaders();
    }

    // A loader that answers after its wait ran out settles its entry: success
    // takes it off the loader list, an error becomes its code and message.
    void lateLoaderAnswerSettlesTheEntry_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("line");
        QTest::newRow("success") << "mode=ack\nexit=1\ndelay=4000\n" << 0
                                 << "Data transfer to KZB of node <N> completed successfully after its wait.";
        QTest::newRow("error") << "mode=ack\nexit=0\nmessage=db full\ndelay=4000\n" << 1
                               << "Error on data transfer to KZB of node <N>, answered after its wait: db full "
                                  "(ExitCode 0)";
    }
    void lateLoaderAnswerSettlesTheEntry()
    {
        QFETCH(QString, conf);
        QFETCH(int, entries);
        QFETCH(QString, line);
        SessionRig rig;
        TSessionDescr &s = hangingLoaderSession(rig);
        rig.installStandIn(QStringLiteral("kzbloader.exe"), conf);
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(QStringLiteral("Timeout on data transfer to KZB.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        QCOMPARE(rig.db->KzbRecoveries()[0]->AcknowledgeFile, rig.engine->KzbAckPath);
        QVERIFY(ProcessAlive(loaderPid(s))); // still at work
        QTRY_VERIFY_WITH_TIMEOUT(rig.hasLine(line), 20000);
        QCOMPARE(rig.db->KzbRecoveryCount(), entries);
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadKzbRecoveryFile();
        QCOMPARE(saved.KzbRecoveryCount(), entries);
        if (entries)
            QCOMPARE(saved.KzbRecoveries()[0]->ErrorMessage, QStringLiteral("db full"));
        QVERIFY(!QFileInfo::exists(rig.engine->KzbAckPath));
    }

    // The recorders' line comes before their switch, also when the unit refuses
    // it; an erase that fails on a dropped socket is tried again after
    // "Waiting..." once the socket is open again.
    void recorderAndEraseLines_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<bool>("completed");
        QTest::newRow("recorders refused") << "0x36" << false;
        QTest::newRow("erase retried") << "0x34" << true;
    }
    void recorderAndEraseLines()
    {
        QFETCH(QString, fault);
        QFETCH(bool, completed);
        SessionRig rig;
        rig.engine->Settings.Detailed = true;
        QJsonObject config = unitConfig(mtFLK, 5);
        config.insert(QStringLiteral("archives"),
                      QJsonArray{QJsonObject{{QStringLiteral("records"), 5},
                                             {QStringLiteral("record_size"), 32},
                                             {QStringLiteral("recording"), true}}});
        config.insert(QStringLiteral("faults"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), completed ? QStringLiteral("drop") : QStringLiteral("no_answer")},
                                             {QStringLiteral("code"), fault},
                                             {QStringLiteral("count"), completed ? 1 : 0}}});
        Unit &a = rig.addUnit(config);
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N")});
        s.Retries = 1;
        s.EraseAfterRead = 1;
        QVERIFY(rig.run(QStringLiteral("S")));
        const auto at = [&rig](const QString &fragment, int from = 0) {
            for (int i = from; i < rig.lines.size(); ++i)
                if (rig.lines[i].contains(fragment))
                    return i;
            return -1;
        };
        const QString all = rig.lines.join(QLatin1Char('\n'));
        const int disabling = at(QStringLiteral(" - Disabling recorder..."));
        QVERIFY2(disabling >= 0, qPrintable(all));
        if (!completed) {
            QVERIFY2(at(QStringLiteral("Communication failed"), disabling) > disabling, qPrintable(all));
            QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
            return;
        }
        const int erasing = at(QStringLiteral(" - Erasing Flicker Measures"));
        QVERIFY2(erasing > disabling, qPrintable(all));
        QVERIFY2(rig.lines.value(erasing + 1).endsWith(QLatin1String(" - Waiting...")), qPrintable(all));
        QVERIFY(at(QStringLiteral(" - Enabling recorder..."), erasing) > erasing);
        QCOMPARE(rig.requests(a, 0x34, 2).size(), 2);
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(all));
    }

    // An erase refused before it went to the unit (the recovery list could not
    // be saved first) has no "Erasing" line: the line says why it was refused,
    // and the unit keeps the archive.
    void refusedEraseIsNotSaidErasing()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtFLK));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        QVERIFY(QDir().mkpath(rig.db->RecoveryFileName())); // no list can be saved there
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Cannot save the recovery list: ")), qPrintable(all));
        QVERIFY2(rig.lines.filter(QStringLiteral(" - Erasing ")).isEmpty(), qPrintable(all));
        QCOMPARE(rig.requests(a, 0x34).size(), 0);
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
    }

    // The loader refuses the reading and its list cannot be saved: the line
    // names that list, not the recovery list (which was saved).
    void unsavedLoaderListIsNamed()
    {
        SessionRig rig;
        rig.engine->Settings.TimeOutKZBLoader = 1;
        Unit &a = rig.addUnit(unitConfig(mtFLK));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N")});
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"),
                                                 QStringLiteral("mode=ack\nexit=0\nmessage=db full\n"));
        QVERIFY(QDir().mkpath(rig.db->KzbRecoveryFileName())); // no loader list can be saved there
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Cannot save the <Transfer to KZB> recovery list: ")), qPrintable(all));
        QVERIFY2(!rig.hasLine(QStringLiteral("Cannot save the recovery list: ")), qPrintable(all));
    }

    void loaderHangsOrIsMissing()
    {
        SessionRig rig;
        TSessionDescr &s = hangingLoaderSession(rig);
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY(rig.hasLine(QStringLiteral("Timeout on data transfer to KZB. Verify the correct data transfer to KZB. "
                                           "Added a new record to <Transfer to KZB> recovery list. [Session ID:")));
        // A time-out is a failure of the node's hand-off, kept on the loader list.
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        QCOMPARE(rig.db->KzbRecoveries()[0]->ErrorMessage,
                 QStringLiteral("Timeout on data transfer to KZB. Verify the correct data transfer to KZB."));
        // The stand-in hangs until it is ended: the program's close ends it.
        const pid_t pid = loaderPid(s);
        QVERIFY(pid > 0);
        QVERIFY(ProcessAlive(pid));
        QCOMPARE(EndGivenUpLoaders(), 1);
        QTRY_VERIFY(!ProcessAlive(pid));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        rig.db->KzbRecoveries().Clear();

        // A loader that is not there keeps the hand-off on the loader recovery
        // list, from the job's values, to be run again from there.
        s.Kzb.LoaderProgram = rig.loaderFolder + QStringLiteral("missing.exe");
        rig.lines.clear();
        QCOMPARE(rig.db->KzbRecoveryCount(), 0);
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY(rig.hasLine(QStringLiteral("Error. Cannot execute requested command: <") + s.Kzb.LoaderProgram
                            + QStringLiteral("> Added a new record to <Transfer to KZB> recovery list.")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        const TRecovKZBDescr &entry = *rig.db->KzbRecoveries().At(0);
        QCOMPARE(entry.SessionName, QStringLiteral("S"));
        QVERIFY(!entry.ReportFile.isEmpty()); // the reading the job would have named
        QCOMPARE(entry.ExitCode, -1);
        QVERIFY(QFileInfo::exists(rig.programFolder + QStringLiteral("recoveryKZB_S1.dat")));

        // A loader that is there but cannot be started (its interpreter is not):
        // the job written for it is removed, and the hand-off goes on the list too.
        s.Kzb.LoaderProgram = rig.loaderFolder + QStringLiteral("broken.exe");
        {
            QFile broken(s.Kzb.LoaderProgram);
            QVERIFY(broken.open(QIODevice::WriteOnly));
            broken.write("#!/nonexistent/interpreter\n");
            broken.close();
            broken.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        const QStringList jobs = QDir(rig.loaderFolder).entryList({QStringLiteral("*.kzb")}, QDir::Files);
        rig.lines.clear();
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(QStringLiteral(" Added a new record to <Transfer to KZB> recovery list.")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(QDir(rig.loaderFolder).entryList({QStringLiteral("*.kzb")}, QDir::Files), jobs);
        QCOMPARE(rig.db->KzbRecoveryCount(), 2);
    }

    // The loader killed while the session waits for it: the wait ends in the
    // time-out, the program goes on, and the reading is whole in its final files.
    void loaderKilledWhileWaited()
    {
        SessionRig rig;
        TSessionDescr &s = hangingLoaderSession(rig);
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        while (rig.engine->Running() && rig.engine->ReadStep != ssWaitLoader)
            rig.engine->Step();
        QCOMPARE(rig.engine->ReadStep, int(ssWaitLoader));
        QCOMPARE(rig.calls(s.Kzb.LoaderProgram, 1).size(), 1);
        const pid_t pid = loaderPid(s);
        QVERIFY(pid > 0);
        QCOMPARE(::kill(pid, SIGKILL), 0);
        rig.engine->Step(); // still waiting: nothing answered
        QCOMPARE(rig.engine->ReadStep, int(ssWaitLoader));
        while (rig.engine->Running())
            rig.engine->Step();
        QVERIFY(rig.hasLine(QStringLiteral("Timeout on data transfer to KZB.")));
        QVERIFY(!QFileInfo::exists(rig.engine->KzbAckPath));
        const QByteArray report = fileBytes(stem(*rig.db->Nodes()[0]) + QStringLiteral(".qvl"));
        QVERIFY(report.contains(".rpy\" -> ok\r\n"));
        QVERIFY(QFileInfo(stem(*rig.db->Nodes()[0]) + QStringLiteral(".rpy")).size() > 0);
        QVERIFY(!QFileInfo::exists(stem(*rig.db->Nodes()[0]) + QStringLiteral(".tmp")));
        QCOMPARE(rig.db->RecoveryCount(), 0);
    }

    // A VQM reading that fails on its last (here only) attempt in a loader session
    // hands the loader a container of the archives read, with the unit's serial
    // number, and stays on the list; the loader's refusal makes a loader entry.
    // With the loader list full no loader entry holds the container: it goes on
    // the recovery list beside the rest of the reading, with a line that says so.
    void partialHandOffOnTheLastAttempt_data()
    {
        QTest::addColumn<bool>("loaderListFull");
        QTest::newRow("loader entry") << false;
        QTest::newRow("loader list full") << true;
    }
    void partialHandOffOnTheLastAttempt()
    {
        QFETCH(bool, loaderListFull);
        SessionRig rig;
        while (loaderListFull && !rig.db->KzbRecoveries().IsFull())
            rig.db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        // The loader refuses the container: its answer becomes a loader recovery
        // entry, which needs the job's serial number.
        TSessionDescr &s = partialContainerSession(rig, QStringLiteral("mode=ack\nexit=0\n"));
        QCOMPARE(s.Retries, 1); // the node's only attempt
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        const auto calls = rig.calls(s.Kzb.LoaderProgram, 1);
        QCOMPARE(calls.size(), 1);
        const QByteArray job = calls[0].second;
        const auto value = [&job](const QByteArray &key) {
            return job.mid(job.indexOf("\n" + key + '=') + key.size() + 2).split('\r').value(0);
        };
        // The loader is given a report: the container's own, named like the
        // reading with the first free suffix, naming the container it holds.
        const QByteArray qvl = value("Qvl Filename");
        QCOMPARE(qvl, stem(*rig.db->Nodes()[0]).toLatin1() + "_2.qvl");
        const QByteArray report = fileBytes(QString::fromLatin1(qvl));
        const QString container = stem(*rig.db->Nodes()[0]) + QStringLiteral("_2.rpy");
        QVERIFY2(report.contains("Repository = \"" + QFileInfo(container).fileName().toLatin1() + "\" -> ok\r\n"),
                 report.constData());
        QVERIFY(QFileInfo(container).size() > 56);
        // Nothing of the reading lies in a file that no report or entry names.
        const QStringList files = QDir(rig.db->Nodes()[0]->ArchivesPath).entryList(QDir::Files);
        QCOMPARE(files, (QStringList{QFileInfo(stem(*rig.db->Nodes()[0])).fileName() + QStringLiteral(".qvl"),
                                     QFileInfo(stem(*rig.db->Nodes()[0])).fileName() + QStringLiteral(".tmp"),
                                     QFileInfo(qvl).fileName(), QFileInfo(container).fileName()}));
        const QByteArray serial = value("Serial Number");
        QVERIFY2(!serial.isEmpty(), job.constData());
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        if (!loaderListFull) {
            QVERIFY2(rig.hasLine(QStringLiteral("Added a new record to <Transfer to KZB> recovery list.")), qPrintable(all));
            QCOMPARE(rig.db->KzbRecoveryCount(), 1);
            QCOMPARE(rig.db->KzbRecoveries().At(0)->SerialNumber, QString::fromLatin1(serial));
            QCOMPARE(rig.db->RecoveryCount(), 1);
            return;
        }
        QVERIFY2(rig.hasLine(QStringLiteral("Error on creating record into <Transfer to KZB> recovery list. "
                                            "Structure full.")),
                 qPrintable(all));
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + QString::fromLatin1(qvl)
                             + QStringLiteral("> of node <N> stays on the recovery list: its transfer to KZB is on "
                                              "no <Transfer to KZB> recovery list.")),
                 qPrintable(all));
        QCOMPARE(rig.db->KzbRecoveryCount(), int(TSiteDatabase::MaxKzbRecoveries));
        // Both on the list, also in its file: the rest of the reading and the
        // container with the archives it holds, the only copy of them.
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        QCOMPARE(saved.RecoveryCount(), 2);
        int index = -1;
        QVERIFY(saved.FindRecovery(stem(*rig.db->Nodes()[0]) + QStringLiteral(".qvl"), index));
        QVERIFY(saved.FindRecovery(QString::fromLatin1(qvl), index));
        const TRecovDescr &kept = *saved.Recoveries()[index];
        QCOMPARE(kept.NodeName, QStringLiteral("N"));
        QVERIFY(HoldsErasedArchives(kept));
        QVERIFY(RecoveryFiles(kept).contains(container));
        EndGivenUpLoaders();
    }

    // The partial container's loader given up on with the loader list full: the
    // container's own entry names the hand-off's answer, and that answer, come
    // while the program runs or while it did not, is read before anything hands
    // the container on again. Its late success ends it: it is given to a loader
    // once in all.
    void partialContainerIsSettledByItsLateAnswer_data()
    {
        QTest::addColumn<bool>("restart"); // the program ends before the answer, and starts again
        QTest::newRow("the program running") << false;
        QTest::newRow("the program ended") << true;
    }
    void partialContainerIsSettledByItsLateAnswer()
    {
        QFETCH(bool, restart);
        SessionRig rig;
        while (!rig.db->KzbRecoveries().IsFull())
            rig.db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        TSessionDescr &s = partialContainerSession(rig, QStringLiteral("mode=ack\nexit=1\ndelay=4000\n"));
        const TNodeDescr &node = *rig.db->Nodes()[0];
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString container = stem(node) + QStringLiteral("_2.qvl");
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + container
                             + QStringLiteral("> of node <N> stays on the recovery list: its transfer to KZB is on "
                                              "no <Transfer to KZB> recovery list.")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        const QString ack = rig.engine->KzbAckPath;
        {
            TSiteDatabase saved(rig.programFolder, 1);
            saved.LoadRecoveryFile();
            int index = -1;
            QVERIFY(saved.FindRecovery(container, index));
            QCOMPARE(saved.Recoveries()[index]->HandOffAck, ack);
        }
        const QString taken = QStringLiteral("Reading <") + container
            + QStringLiteral("> of node <N> was taken by the loader after its wait: it leaves the recovery list and "
                             "is not handed on again.");
        const pid_t pid = loaderPid(s);
        const QString first = s.Kzb.LoaderProgram;
        if (restart) {
            QVERIFY(restartedAfterTheAnswer(rig, pid, ack));
        } else {
            QTRY_VERIFY_WITH_TIMEOUT(rig.hasLine(taken), 20000);
            int index = -1;
            QVERIFY(!rig.db->FindRecovery(container, index));
        }

        // Room on the loader list, and a loader that takes what it is given.
        rig.db->KzbRecoveries().Clear();
        const QString taker = rig.installStandIn(QStringLiteral("taker.exe"), QStringLiteral("mode=ack\nexit=1\n"));
        s.Kzb.LoaderProgram = taker;
        rig.clock.now += 2.0 / 24;
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(taken), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(jobsNaming(first, container) + jobsNaming(taker, container), 1);
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        int index = -1;
        QVERIFY(!saved.FindRecovery(container, index));
        QVERIFY(!QFileInfo::exists(ack));
        EndGivenUpLoaders();
    }

    // A reading that fails on its last attempt in a loader session with nothing
    // to hand off: a PWH partial archive is no container, and a VQM container
    // stopped before its first block holds no archive. Nothing is called
    // damaged; the file stays for the recovery run.
    void failedReadingWithNothingToHandOff_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QJsonObject>("lost"); // the block requests never answered
        QTest::newRow("PWH") << int(mtPWH)
                             << QJsonObject{{QStringLiteral("archive"), 1}, {QStringLiteral("block"), 1}};
        QTest::newRow("VQM before its first block") << int(mtVQM) << QJsonObject{};
    }
    void failedReadingWithNothingToHandOff()
    {
        QFETCH(int, module);
        QFETCH(QJsonObject, lost);
        SessionRig rig;
        QJsonObject faulty = unitConfig(module, 30, 300);
        lost.insert(QStringLiteral("kind"), QStringLiteral("no_answer"));
        lost.insert(QStringLiteral("code"), QStringLiteral("0x08"));
        lost.insert(QStringLiteral("count"), 0);
        faulty.insert(QStringLiteral("faults"), QJsonArray{lost});
        Unit &a = rig.addUnit(faulty);
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), module, {QStringLiteral("N")});
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        rig.engine->Settings.TimeOutKZBLoader = 1;
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(!all.contains(QLatin1String("damaged")), qPrintable(all));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QVERIFY(QFileInfo(stem(*rig.db->Nodes()[0]) + QStringLiteral(".tmp")).size() > 0);
        QCOMPARE(rig.calls(s.Kzb.LoaderProgram, 0).size(), 0);
    }

    // The node's address reaches another unit after the connection dropped at
    // block 2: nothing of it joins the reading, which stops with the node failed
    // and a line naming both serial numbers (whole, also where they differ only
    // past the 15 characters the entry's own field keeps); the next attempt does
    // not resume the file with it either: it reads the other unit afresh under
    // names of its own, and the first unit's reading stays listed as it was.
    void otherUnitAfterAReconnect_data()
    {
        QTest::addColumn<QString>("serialX");
        QTest::addColumn<QString>("serialY");
        QTest::newRow("short numbers") << QStringLiteral("XS1001") << QStringLiteral("YS2002");
        QTest::newRow("alike in 15 characters") << QStringLiteral("LONGSERIAL12345-A")
                                                << QStringLiteral("LONGSERIAL12345-B");
    }
    void otherUnitAfterAReconnect()
    {
        QFETCH(QString, serialX);
        QFETCH(QString, serialY);
        SessionRig rig;
        twtest::UnitRelay relay;
        Unit *x = nullptr, *y = nullptr;
        QVERIFY(runSwappedUnits(rig, relay, serialX, serialY, x, y));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        int named = 0;
        for (const QString &l : rig.lines)
            named += l.contains(QLatin1String("<N>")) && l.contains(QLatin1Char('<') + serialY + QLatin1Char('>'))
                && l.contains(QLatin1Char('<') + serialX + QLatin1Char('>'));
        QVERIFY2(named >= 2, qPrintable(all)); // in the reading, and before the next attempt
        QVERIFY2(rig.hasLine(QStringLiteral("stays on the recovery list as it is, and the node is read afresh.")),
                 qPrintable(all));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(all));
        QVERIFY(QFileInfo(stem(*rig.db->Nodes()[0]) + QStringLiteral("_2.wms")).size() >= 100 * 32);
        QVERIFY(QFileInfo::exists(stem(*rig.db->Nodes()[0]) + QStringLiteral("_2.qvl")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr &e = *rig.db->Recoveries()[0];
        QCOMPARE(e.SerialNumber, serialX.left(15)); // what the report and the loader read
        QCOMPARE(e.BytesRead, 1400);
        QCOMPARE(QFileInfo(stem(*rig.db->Nodes()[0]) + QStringLiteral(".tmp")).size(), 1400);
        QVERIFY(!QFileInfo::exists(stem(*rig.db->Nodes()[0]) + QStringLiteral(".wms")));
        // The whole number goes with the entry to the next start.
        TSiteDatabase next(rig.programFolder, 1);
        next.LoadRecoveryFile();
        QCOMPARE(next.RecoveryCount(), 1);
        const TRecovDescr &kept = *next.Recoveries()[0];
        QCOMPARE(kept.SerialNumber, serialX.left(15));
        QCOMPARE(tw::ReadingSerialNumber(kept), serialX);
    }

    // A unit replaced at its node while a reading of the old one is kept (its
    // first archive read and erased there, nothing of the second read): the next
    // loader session does not fail the node on it for ever. A line names both
    // serial numbers and the kept reading, which stays on the list with its
    // files; the new unit is read afresh under names of its own and that reading
    // alone is handed to the loader.
    void replacedUnitWithAKeptReading()
    {
        SessionRig rig;
        QJsonObject old = unitConfig(mtPWH);
        old.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("XS1001")}});
        old.insert(QStringLiteral("faults"),
                   QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                          {QStringLiteral("code"), QStringLiteral("0x08")},
                                          {QStringLiteral("archive"), 1},
                                          {QStringLiteral("block"), 0},
                                          {QStringLiteral("count"), 1000}}});
        QJsonObject replacement = unitConfig(mtPWH);
        replacement.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("YS2002")}});
        replacement.insert(QStringLiteral("seed"), 2);
        Unit &a = rig.addUnit(old);
        Unit &b = rig.addUnit(replacement);
        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        QVERIFY(rig.run(QStringLiteral("S")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr kept = *rig.db->Recoveries()[0];
        QVERIFY(kept.ArchiveDone[0] && !kept.ArchiveDone[1]);
        QCOMPARE(kept.BytesRead, 0);
        QCOMPARE(rig.requests(a, 0x34, 1).size(), 1);
        const QString folder = node.ArchivesPath + QLatin1Char('/');
        const QByteArray held = fileBytes(folder + kept.ArchiveFiles.value(0));
        QVERIFY(!held.isEmpty());

        // Unit B at the node's address; the session hands its readings off now.
        node.Ras.tcpipeth = b.address;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        rig.lines.clear();
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        // One line tells what becomes of the kept reading, once the unit answered.
        const QStringList told = rig.lines.filter(QLatin1Char('<') + kept.ReportFile + QLatin1Char('>'));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral("Node <N>: the unit that answers has the serial number <YS2002>, not "
                                                 "<XS1001> of the unit the reading <")
                                  + kept.ReportFile
                                  + QStringLiteral("> was read from. That reading stays on the recovery list as it "
                                                   "is, and the node is read afresh.")),
                 qPrintable(log));
        const qsizetype connecting = rig.lines.indexOf(QRegularExpression(QStringLiteral(".*Connecting to node <N>.*")));
        QVERIFY(connecting >= 0 && rig.lines.indexOf(told[0]) > connecting);
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(log));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, kept.ReportFile);
        QCOMPARE(fileBytes(folder + kept.ArchiveFiles.value(0)), held);
        const QString fresh = stem(node) + QStringLiteral("_2.qvl");
        QVERIFY2(fileBytes(fresh).contains("YS2002"), fileBytes(fresh).constData());
        for (const QString &ext : extensions(mtPWH))
            QVERIFY(QFileInfo(stem(node) + QStringLiteral("_2") + ext).size() >= 40 * 32);
        const auto calls = rig.calls(s.Kzb.LoaderProgram, 1);
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].second.contains("\r\nQvl Filename=" + fresh.toLatin1() + "\r\n"));
        QCOMPARE(rig.requests(b, 0x34, 1).size() > 0, true);

        // No unit answers at the node: the kept reading stays listed, said once.
        node.Ras.tcpipeth = rig.newAddress();
        rig.lines.clear();
        QVERIFY(rig.run(QStringLiteral("S")));
        const QStringList stays = rig.lines.filter(QLatin1Char('<') + kept.ReportFile + QLatin1Char('>'));
        QCOMPARE(stays.size(), 1);
        QVERIFY2(stays[0].contains(QStringLiteral("Reading <") + kept.ReportFile
                                   + QStringLiteral("> of node <N> stays on the recovery list")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, kept.ReportFile);
    }

    // A reading that switched its unit's recorders off and could not switch them
    // on again (the unit stopped answering), and then another unit answering at
    // the node: the run that reads the other unit names the unit whose recorders
    // stay off, and its note stays for it.
    void recordersOffOnAUnitThatNoLongerAnswers()
    {
        SessionRig rig;
        QJsonObject old = unitConfig(mtPWH);
        old.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("XS1001")}});
        // Its first archive's blocks and every recorder request after the first go
        // unanswered.
        const QJsonObject drop{{QStringLiteral("kind"), QStringLiteral("drop")}, {QStringLiteral("count"), 1000}};
        QJsonObject blocks = drop, recorders = drop;
        blocks.insert(QStringLiteral("code"), 0x08);
        blocks.insert(QStringLiteral("archive"), 0);
        blocks.insert(QStringLiteral("block"), 0);
        recorders.insert(QStringLiteral("code"), 0x36);
        recorders.insert(QStringLiteral("skip"), 1);
        old.insert(QStringLiteral("faults"), QJsonArray{blocks, recorders});
        QJsonObject replacement = unitConfig(mtPWH);
        replacement.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("YS2002")}});
        Unit &a = rig.addUnit(old);
        Unit &b = rig.addUnit(replacement);
        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        rig.run(QStringLiteral("S"));
        QCOMPARE(FindRecorderNotes(QStringLiteral("XS1001"), QStringLiteral("N")).Notes.size(), 1);

        node.Ras.tcpipeth = b.address;
        rig.lines.clear();
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(log.contains(QStringLiteral("The recorders of the unit with the serial number XS1001 stay off: a "
                                             "reading at N left them off, and another unit answers there now.")),
                 qPrintable(log));
        QCOMPARE(FindRecorderNotes(QStringLiteral("XS1001"), QStringLiteral("N")).Notes.size(), 1);
        QVERIFY(FindRecorderNotes(QStringLiteral("YS2002"), QStringLiteral("N")).Notes.isEmpty());
    }

    // A serial number with ";" (which the recovery list keeps as ",") continues
    // its own reading after a restart, erased archive and all: what the unit
    // gives is compared as the list wrote it.
    void serialNumberWithSemicolonAcrossARestart()
    {
        SessionRig rig;
        QJsonObject config = unitConfig(mtPWH, 100, 700);
        config.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("UNIT;X;1")}});
        QJsonObject faulty = config;
        faulty.insert(QStringLiteral("faults"),
                      QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                             {QStringLiteral("code"), QStringLiteral("0x08")},
                                             {QStringLiteral("archive"), 1},
                                             {QStringLiteral("block"), 1},
                                             {QStringLiteral("count"), 0}}});
        Unit &a = rig.addUnit(faulty);
        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.Retries = 1;
        s.EraseAfterRead = 1;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> failed.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.requests(a, 0x34).size(), 1); // archive 0, read and erased
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const QString report = rig.db->Recoveries()[0]->ReportFile;

        // The next start: the list read back, the unit reached again.
        QVERIFY(rig.db->SaveRecoveryFile());
        QVERIFY(fileBytes(rig.programFolder + QStringLiteral("recovery_S1.dat")).contains(";UNIT,X,1;"));
        while (rig.db->RecoveryCount() > 0)
            rig.db->Recoveries().Delete(0);
        rig.db->LoadRecoveryFile();
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const Unit &again = rig.addUnit(config);
        node.Ras.tcpipeth = again.address;
        rig.lines.clear();
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        // Said once, when the unit answered.
        const QStringList told = rig.lines.filter(QLatin1Char('<') + report + QLatin1Char('>'));
        QCOMPARE(told.size(), 1);
        QVERIFY2(told[0].contains(QStringLiteral("Reading <") + report + QStringLiteral("> of node <N> is continued")),
                 qPrintable(all));
        const qsizetype connecting = rig.lines.indexOf(QRegularExpression(QStringLiteral(".*Connecting to node <N>.*")));
        QVERIFY(connecting >= 0 && rig.lines.indexOf(told[0]) > connecting);
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(all));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(QFileInfo(stem(node) + QStringLiteral(".wms")).size(), 100 * 32);
        QCOMPARE(QFileInfo(stem(node) + QStringLiteral(".wal")).size(), 101 * 32);
        QCOMPARE(rig.requests(again, 0x34, 3).size(), 3); // archives 1 to 3, not 0 again
        QCOMPARE(rig.calls(s.Kzb.LoaderProgram, 1).size(), 1);
    }

    // A unit that gives no serial number: the connection drops at block 2 and
    // the node's address then reaches another unit without one. Nothing tells
    // the two apart, so nothing of the second joins the first one's file: the
    // reading stops, the next attempt reads the node afresh under names of its
    // own, and the partial reading stays on the list as it was. An empty serial
    // number leaves the identification answer starting with its line end: the
    // firmware text after it is no serial number.
    void unitWithoutSerialNumberSwapped_data()
    {
        QTest::addColumn<QString>("serial");
        QTest::newRow("blank") << QStringLiteral(" ");
        QTest::newRow("empty") << QString();
    }
    void unitWithoutSerialNumberSwapped()
    {
        QFETCH(QString, serial);
        SessionRig rig;
        twtest::UnitRelay relay;
        Unit *x = nullptr, *y = nullptr;
        QVERIFY(runSwappedUnits(rig, relay, serial, serial, x, y));
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Node <N>: the unit that answers or the unit being read gave no serial number")),
                 qPrintable(all));
        QVERIFY2(rig.hasLine(QStringLiteral("Node <N>: the reading <") + stem(*rig.db->Nodes()[0])
                             + QStringLiteral(".qvl> is not continued")),
                 qPrintable(all));
        // The first unit's two blocks stay alone in their file, on the list.
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr &e = *rig.db->Recoveries()[0];
        QCOMPARE(e.ReportFile, stem(*rig.db->Nodes()[0]) + QStringLiteral(".qvl"));
        QCOMPARE(tw::ComparableSerial(tw::ReadingSerialNumber(e)), QString());
        QCOMPARE(e.BytesRead, 1400);
        QCOMPARE(QFileInfo(stem(*rig.db->Nodes()[0]) + QStringLiteral(".tmp")).size(), 1400);
        QVERIFY(!QFileInfo::exists(stem(*rig.db->Nodes()[0]) + QStringLiteral(".wms")));
        // The second unit's reading is whole, under names of its own.
        QVERIFY2(QFileInfo(stem(*rig.db->Nodes()[0]) + QStringLiteral("_2.wms")).size() >= 100 * 32, qPrintable(all));
        QVERIFY(QFileInfo::exists(stem(*rig.db->Nodes()[0]) + QStringLiteral("_2.qvl")));
        QCOMPARE(rig.requests(*x, 0x08).size() > 0, true);
    }

    // The identification is lost on the first connection and the reconnect
    // reaches another unit: that unit's own status (its sizes and recorders) is
    // read before anything of it, and the recorders switched back on are the ones
    // it had on.
    void otherUnitAfterAFailedIdentification()
    {
        SessionRig rig;
        // The first unit records archives 0 and 1, the second all four.
        QJsonObject first = unitConfig(mtPWH, 100, 700);
        QJsonArray archives = first.value(QStringLiteral("archives")).toArray();
        for (int i : {0, 1}) {
            QJsonObject o = archives[i].toObject();
            o.insert(QStringLiteral("recording"), true);
            archives[i] = o;
        }
        first.insert(QStringLiteral("archives"), archives);
        first.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("XS1001")}});
        QJsonObject second = recordingUnit(unitConfig(mtPWH, 100, 700));
        second.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("YS2002")}});
        second.insert(QStringLiteral("seed"), 2);
        Unit &x = rig.addUnit(first);
        Unit &y = rig.addUnit(second);
        twtest::UnitRelay relay;
        Unit front;
        front.address = rig.newAddress();
        QVERIFY(relay.listen(front.address, rig.unitPort()));
        relay.setTarget(x.address, rig.unitPort());
        relay.cutAt(0x1C, 1, y.address, rig.unitPort());
        rig.addNode(QStringLiteral("N"), front);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY(relay.cut());
        const QString all = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(all));
        QCOMPARE(rig.requests(x, 0x08).size(), 0);
        QCOMPARE(rig.requests(x, 0x36).size(), 0);
        const QList<QJsonObject> switches = rig.requests(y, 0x36, 2);
        QCOMPARE(switches.size(), 2);
        QCOMPARE(switches.last().value(QStringLiteral("fields")).toObject().value(QStringLiteral("mask")).toInt(), 15);
        QCOMPARE(rig.db->RecoveryCount(), 0);
    }

    // Folders that cannot be written (below a regular file, so also for root):
    // the recovery file is not saved (logged, no box) and no job is written.
    void unusableRecoveryAndLoaderFolders()
    {
        twtest::ScriptedMessages boxes;
        SessionRig rig;
        QFile plain(rig.home.filePath(QStringLiteral("plain")));
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.close();
        rig.db->SetProgramFolder(plain.fileName() + QStringLiteral("/prog/"));
        const QString loader = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        rig.engine->Settings.KzbLoaderPath = plain.fileName() + QStringLiteral("/loader/");
        rig.addSilentNode(QStringLiteral("Silent"));
        Unit &a = rig.addUnit(unitConfig(mtVQM, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("Silent"), QStringLiteral("N")});
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = loader;
        QVERIFY(rig.run(QStringLiteral("S")));
        QCOMPARE(boxes.count(), 0);
        QVERIFY(rig.hasLine(QStringLiteral("Cannot save the recovery list: ")));
        QVERIFY(rig.hasLine(QStringLiteral("Error. Cannot execute requested command: <") + loader + QStringLiteral("> ")));
        QCOMPARE(rig.calls(loader, 0).size(), 0);
        QCOMPARE(rig.db->RecoveryCount(), 1); // kept in memory
    }

    // One node behind a modem, one behind a dial-up connection, with the dial lines
    // in the log (Detailed) and the dial-up password in none of them.
    void modemAndDialUpNodes()
    {
        SessionRig rig;
        rig.engine->Settings.Detailed = true;
        Unit &modemUnit = rig.addUnit(unitConfig(mtFLK), true,
                                      {QStringLiteral("--modem"), QStringLiteral("--modem-guard-ms"), QStringLiteral("50")});
        Unit &lanUnit = rig.addUnit(unitConfig(mtFLK));
        rig.configureModem(modemUnit.address);
        QTemporaryFile device;
        QVERIFY(device.open());
        TNodeDescr &m = rig.addNode(QStringLiteral("Modem"), modemUnit);
        m.Com.Modem = 1;
        m.Com.ModemName = QStringLiteral("Sim modem");
        m.Com.TelNumber = QStringLiteral("5550001");
        TNodeDescr &d = dialUpNode(rig, lanUnit, {device.fileName()},
                                   QJsonObject{{QStringLiteral("user"), QStringLiteral("operator")},
                                               {QStringLiteral("password"), QStringLiteral("s3cret")}});
        d.Ras.tcpuserid = QStringLiteral("operator");
        d.Ras.tcppassword = QStringLiteral("s3cret");
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("Modem"), QStringLiteral("DialUp")});
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(rig.hasLine(QStringLiteral("Hang-up connection...")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> node <DialUp>. ")));
        for (const QString &l : rig.lines)
            QVERIFY(!l.contains(QLatin1String("s3cret")));
        for (const TNodeDescr *node : {&m, &d})
            QVERIFY(QFileInfo(stem(*node) + QStringLiteral(".fms")).size() > 0);
    }

    // A dial-up node whose serial-line address is 0.0.0.0 is read at the address
    // of the dial-up server, never at 0.0.0.0 (this computer).
    void dialUpNodeAtTheServerAddress()
    {
        SessionRig rig;
        Unit &unit = rig.addUnit(unitConfig(mtFLK));
        QTemporaryFile device;
        QVERIFY(device.open());
        TNodeDescr &d = dialUpNode(rig, unit, {device.fileName()}, QJsonObject{{QStringLiteral("server"), unit.address}});
        d.Ras.tcpipser = QStringLiteral("0.0.0.0");
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("DialUp")});
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QVERIFY(QFileInfo(stem(d) + QStringLiteral(".fms")).size() > 0);
    }

    // A job file the loader folder cannot take whole (a file size limit) is
    // removed; the loader is not started and the node uses up its attempts.
    void loaderJobNotWrittenWhole()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtVQM, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtVQM, {QStringLiteral("N")});
        s.Retries = 3;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        s.Kzb.RemotePCName = QStringLiteral("db");
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        while (rig.engine->Running() && rig.engine->ReadStep != ssRunLoader)
            rig.engine->Step();
        QCOMPARE(rig.engine->ReadStep, int(ssRunLoader));
        QVERIFY(stepWithFileLimit(rig, 64));
        while (rig.engine->Running())
            rig.engine->Step();
        QVERIFY(QDir(rig.loaderFolder).entryList({QStringLiteral("*.kzb"), QStringLiteral("*.akf")}, QDir::Files).isEmpty());
        QCOMPARE(rig.calls(s.Kzb.LoaderProgram, 0).size(), 0);
        QVERIFY(rig.hasLine(QStringLiteral("Error. Cannot execute requested command: <") + s.Kzb.LoaderProgram
                            + QStringLiteral("> ") + QString::fromLocal8Bit(std::strerror(EFBIG))
                            + QStringLiteral(" Added a new record to <Transfer to KZB> recovery list.")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        int visits = 0;
        for (const QString &l : rig.lines)
            visits += l.contains(QLatin1String("Connecting to node <N>"));
        QCOMPARE(visits, 1);
    }

    // A report the disk cannot take (a file size limit) is said so in the log; the
    // node fails and its reading stays on the recovery list (with a whole report
    // once there is room again), no hand-off is given a missing report, and no
    // empty report or temporary file is left.
    void reportNotWritten_data()
    {
        QTest::addColumn<bool>("loader");
        QTest::newRow("no hand-off") << false;
        QTest::newRow("loader") << true;
    }
    void reportNotWritten()
    {
        QFETCH(bool, loader);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtFLK, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N")});
        s.Retries = 2;
        if (loader) {
            s.Kzb.InsertIntoKzb = 1;
            s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        }
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        while (rig.engine->Running() && rig.engine->ReadStep != ssHangUp)
            rig.engine->Step();
        QCOMPARE(rig.engine->ReadStep, int(ssHangUp));
        QVERIFY(stepWithFileLimit(rig, 64));
        while (rig.engine->Running())
            rig.engine->Step();
        const TNodeDescr &node = *rig.db->Nodes()[0];
        const QString report = stem(node) + QStringLiteral(".qvl");
        QVERIFY2(rig.hasLine(QStringLiteral("Cannot write the reading report ") + report + QStringLiteral(": ")
                             + QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> failed.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(!rig.hasLine(QStringLiteral("Session <S> completed successfully.")));
        // Not visited again for it.
        int visits = 0;
        for (const QString &l : rig.lines)
            visits += l.contains(QLatin1String("Connecting to node <N>"));
        QCOMPARE(visits, 1);
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, report);
        QVERIFY(fileBytes(rig.programFolder + QStringLiteral("recovery_S1.dat")).contains(report.toLatin1()));
        QVERIFY(fileBytes(report).endsWith("END\r\n"));
        QCOMPARE(QDir(node.ArchivesPath).entryList({QStringLiteral("*.qvl.*"), QStringLiteral("*.tmp")}, QDir::Files),
                 QStringList());
        QVERIFY(QFileInfo(stem(node) + QStringLiteral(".fms")).size() > 0); // the archive itself was read
        if (loader)
            QCOMPARE(rig.calls(s.Kzb.LoaderProgram, 0).size(), 0);
    }

    // A report that cannot be written before an erase (a folder stands in its
    // way) keeps the archive on the unit: the node fails, its reading stays on
    // the list with no empty report, and once the way is free the recovery run's
    // files check writes the report again from the entry.
    void noEraseWithoutTheReport()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 40));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        while (rig.engine->Running() && rig.engine->ReadStep != ssArchiveDone)
            rig.engine->Step();
        QCOMPARE(rig.engine->ReadStep, int(ssArchiveDone));
        const QString report = stem(*rig.db->Nodes()[0]) + QStringLiteral(".qvl");
        QCOMPARE(QFileInfo(report).size(), 0); // the name's claim, no report yet
        QVERIFY(QFile::remove(report));
        QVERIFY(QDir().mkpath(report));
        while (rig.engine->Running())
            rig.engine->Step();
        QCOMPARE(rig.requests(a, 0x34).size(), 0);
        QVERIFY2(rig.hasLine(QStringLiteral("Cannot write the reading report ") + report),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        QCOMPARE(rig.db->Recoveries()[0]->ReportFile, report);
        QVERIFY(QDir().rmdir(report));
        TSiteDatabase next(rig.programFolder, 1);
        next.LoadRecoveryFile();
        const TRecoveryFilesCheck check = CheckRecoveryFiles(next, report);
        QVERIFY(check.Usable);
        QVERIFY(check.ReportRebuilt);
        QVERIFY(fileBytes(report).endsWith("END\r\n"));
    }

    // An abort once the last block of an archive is stored (before its erase, or
    // after it) finishes that archive first: the entry on the list has it done,
    // in its file (a later run does not ask for its last block again).
    void abortAfterTheLastBlockFinishesTheArchive_data()
    {
        QTest::addColumn<int>("state");
        QTest::addColumn<bool>("erase");
        QTest::newRow("before its erase") << int(ssArchiveDone) << false;
        QTest::newRow("after its erase") << int(ssNextArchive) << true;
    }
    void abortAfterTheLastBlockFinishesTheArchive()
    {
        QFETCH(int, state);
        QFETCH(bool, erase);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 40));
        rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")}).EraseAfterRead = erase ? 1 : 0;
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        while (rig.engine->Running() && rig.engine->ReadStep != state)
            rig.engine->Step();
        QCOMPARE(rig.engine->ReadStep, state);
        rig.engine->RequestAbort();
        QVERIFY(rig.engine->RunToEnd());
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr &entry = *rig.db->Recoveries()[0];
        QCOMPARE(entry.ArchiveDone[0], quint8(1));
        QCOMPARE(entry.ArchiveDone[1], quint8(0));
        QVERIFY(QFileInfo(stem(*rig.db->Nodes()[0]) + QStringLiteral(".wms")).size() >= 40 * 32);
    }

    // With erasing on, the reading is on the recovery list on the disk, its report
    // written, before the first of its archives takes its final name: a kill in
    // between leaves no finished file that nothing names.
    void listedBeforeTheFirstArchiveIsNamed_data()
    {
        QTest::addColumn<int>("module");
        for (int m = 0; m < 4; ++m)
            QTest::newRow(kModules[m]) << m;
    }
    void listedBeforeTheFirstArchiveIsNamed()
    {
        QFETCH(int, module);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(module));
        const TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), module, {QStringLiteral("N")}).EraseAfterRead = 1;
        const QString report = stem(node) + QStringLiteral(".qvl");
        QStringList early;
        bool listed = false;
        rig.window.recoveryListFilled = [&] {
            if (listed)
                return;
            TSiteDatabase disk(rig.programFolder, 1);
            disk.LoadRecoveryFile();
            int index = -1;
            if (!disk.FindRecovery(report, index))
                return;
            listed = true;
            if (!QFileInfo::exists(report))
                early << QStringLiteral("no report: ") + report;
            for (const QString &ext : extensions(module))
                if (QFileInfo::exists(stem(node) + ext))
                    early << stem(node) + ext;
        };
        QVERIFY(rig.run(QStringLiteral("S")));
        rig.window.recoveryListFilled = nullptr;
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> completed successfully.")));
        QVERIFY(listed);
        QVERIFY2(early.isEmpty(), qPrintable(early.join(QLatin1Char('\n'))));
        for (const QString &ext : extensions(module))
            QVERIFY(QFileInfo(stem(node) + ext).size() > 0);
        QCOMPARE(rig.db->RecoveryCount(), 0);
    }

    // An archive emptied on the unit while it is read (another program erased
    // it): the line that says its data are kept comes once the disk holds them.
    // From that line on (a kill right after any line), the recovery list on the
    // disk names the reading with the archive cut and the bytes read, and its
    // partial file holds them, whether the archive read before was erased (its
    // entry listed already, counting none of the cut archive) or not (no entry
    // yet).
    void archiveEmptiedWhileRead_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("erase");
        QTest::newRow("PWH, erase on") << int(mtPWH) << QStringLiteral("0x08") << true;
        QTest::newRow("PWH, erase off") << int(mtPWH) << QStringLiteral("0x08") << false;
        QTest::newRow("TRS, erase on") << int(mtTRS) << QStringLiteral("0x30") << true;
        QTest::newRow("TRS, erase off") << int(mtTRS) << QStringLiteral("0x30") << false;
    }
    void archiveEmptiedWhileRead()
    {
        QFETCH(int, module);
        QFETCH(QString, code);
        QFETCH(bool, erase);
        SessionRig rig;
        QJsonObject config = unitConfig(module, 100, 700);
        config.insert(QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("empty")},
                                                                      {QStringLiteral("code"), code},
                                                                      {QStringLiteral("archive"), 1},
                                                                      {QStringLiteral("block"), 1}}});
        Unit &unit = rig.addUnit(config);
        const TNodeDescr &node = rig.addNode(QStringLiteral("N"), unit);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), module, {QStringLiteral("N")});
        s.EraseAfterRead = erase ? 1 : 0;
        const QString key = stem(node) + QStringLiteral(".qvl");
        const QString tmp = stem(node) + QStringLiteral(".tmp");
        {
            KillAfterEachLine kill(rig, QStringLiteral("was emptied or cut while it was read"), [&] {
                TSiteDatabase disk(rig.programFolder, 1);
                disk.LoadRecoveryFile();
                int index = -1;
                return disk.FindRecovery(key, index) && HoldsCutArchive(*disk.Recoveries()[index])
                    && disk.Recoveries()[index]->BytesRead == 2 * 700 && QFileInfo(tmp).size() == 2 * 700;
            });
            rig.run(QStringLiteral("S"));
            QVERIFY2(kill.seen, qPrintable(rig.lines.join(QLatin1Char('\n'))));
            QVERIFY2(kill.lost.isEmpty(), qPrintable(kill.lost.join(QLatin1Char('\n'))));
        }
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
        QCOMPARE(rig.requests(unit, 0x34).size(), erase ? 1 : 0);

        // The partial file holds what the unit gave before it emptied the archive.
        TSiteDatabase disk(rig.programFolder, 1);
        disk.LoadRecoveryFile();
        QCOMPARE(disk.RecoveryCount(), 1);
        QCOMPARE(disk.Recoveries()[0]->ArchiveDone[1], quint8(0));
        QCOMPARE(disk.Recoveries()[0]->ArchiveDone[0], quint8(1));
    }

    // The program killed (SIGKILL) right after the unit erased an archive: at the
    // next start the reading is on the recovery list, the erased archive done and
    // in its file, and no temporary file is left that no entry names.
    void killedAfterAnErase()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 40));
        const QString folder = rig.home.path() + QStringLiteral("/crash/");
        QString error;
        QVERIFY2(twtest::killSessionDriverAfterFirstErase(folder, a.address, rig.dial->InstrumentPort, &error),
                 qPrintable(error));
        QCOMPARE(rig.requests(a, 0x34, 1).size(), 1);

        TSiteDatabase next(folder, 1);
        next.LoadRecoveryFile();
        QCOMPARE(next.RecoveryCount(), 1);
        const TRecovDescr &entry = *next.Recoveries()[0];
        QCOMPARE(entry.NodeName, QStringLiteral("N"));
        QCOMPARE(entry.ReportFile, folder + QStringLiteral("archives/N_240314_1030.qvl"));
        QCOMPARE(entry.ArchiveDone[0], quint8(1));
        QCOMPARE(entry.ArchiveDone[1], quint8(0));
        QVERIFY(QFileInfo(folder + QStringLiteral("archives/N_240314_1030.wms")).size() >= 40 * 32);
        QCOMPARE(UnlistedReadingTempFiles(next), QStringList());
        // Its report was written before the erase: the files check passes as it
        // stands, the erased archive read, the others not.
        const QByteArray report = fileBytes(entry.ReportFile);
        QVERIFY2(report.endsWith("END\r\n"), report.constData());
        QVERIFY(report.contains("Wattmeter Measures = \"N_240314_1030.wms\" -> ok\r\n"));
        QVERIFY(report.contains("Wattmeter Alarms = \"N_240314_1030.wal\"\r\n"));
        const TRecoveryFilesCheck check = CheckRecoveryFiles(next, entry.ReportFile);
        QVERIFY(check.Usable);
        QVERIFY(!check.ReportRebuilt);
    }

    // A session killed (SIGKILL) right after the unit erased its first archive,
    // then, handing its readings to the loader, taken up at the next start (the
    // run's rest) or started again ("Schedule Now"): its start keeps the reading
    // whose archive only this computer holds and goes on with it, so the loader
    // is given the whole
    // reading under its own name, every archive byte for byte, and no new
    // reading of the emptied archive takes its place. The rest of a run without
    // the loader goes on with it the same way.
    void killedLoaderRunGoesOnWithTheKeptReading_data()
    {
        QTest::addColumn<bool>("takenUp");
        QTest::addColumn<bool>("withLoader");
        QTest::newRow("run taken up") << true << true;
        QTest::newRow("Schedule Now") << false << true;
        QTest::newRow("run taken up, no loader") << true << false;
    }
    void killedLoaderRunGoesOnWithTheKeptReading()
    {
        QFETCH(bool, takenUp);
        QFETCH(bool, withLoader);
        SessionRig rig;
        QByteArray held[2];
        Unit &a = twoArchiveUnit(rig, held);
        const QString loader = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        QString error;
        QVERIFY2(twtest::killSessionDriverAfterFirstErase(rig.programFolder, a.address, rig.dial->InstrumentPort,
                                                          &error),
                 qPrintable(error));
        QCOMPARE(rig.requests(a, 0x34, 1).size(), 1);

        // The next start: the same node and session, the list as the kill left it.
        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        node.ArchivesPath = rig.programFolder + QStringLiteral("archives");
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        s.Kzb.InsertIntoKzb = withLoader ? 1 : 0;
        s.Kzb.LoaderProgram = loader;
        rig.db->LoadRecoveryFile();
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr kept = *rig.db->Recoveries()[0];
        rig.clock.now = EncodeDate(2024, 3, 14) + EncodeTime(11, 0, 0, 0);
        QVERIFY(rig.run(QStringLiteral("S"), 200000, QString(), takenUp ? QStringList{QStringLiteral("N")} : QStringList()));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + kept.ReportFile + QStringLiteral("> of node <N> is continued")),
                 qPrintable(log));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(log));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        const QString folder = node.ArchivesPath + QLatin1Char('/');
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("N_240314_1030.qvl"), QStringLiteral("N_240314_1030.wal"),
                              QStringLiteral("N_240314_1030.wms")}));
        QCOMPARE(fileBytes(folder + kept.ArchiveFiles.value(0)), held[0]);
        QCOMPARE(fileBytes(folder + kept.ArchiveFiles.value(1)), held[1]);
        const QByteArray report = fileBytes(kept.ReportFile);
        QVERIFY2(report.contains("\"N_240314_1030.wms\" -> ok\r\n") && report.contains("\"N_240314_1030.wal\" -> ok\r\n"),
                 report.constData());
        if (withLoader) {
            const auto calls = rig.calls(loader, 1);
            QCOMPARE(calls.size(), 1);
            QVERIFY(calls[0].second.contains("\r\nQvl Filename=" + kept.ReportFile.toLatin1() + "\r\n"));
        }
        QCOMPARE(rig.requests(a, 0x34, 2).size(), 2); // archive 1 erased once it was read
    }

    // A kept reading goes on only as its own entry says: another session's run
    // (taken up after a kill, here one that neither erases nor hands on, or one
    // with the same rules) leaves it listed as it is, and a run of its own
    // session that no longer hands on what the entry was made to hand on does
    // too. Nothing of it is erased on the unit by that run. Its own session's
    // run goes on with it.
    void keptReadingGoesOnOnlyByItsOwnRules_data()
    {
        QTest::addColumn<QString>("session");
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("entryForLoader"); // the entry was made to be handed to the loader
        QTest::addColumn<bool>("continued");
        QTest::newRow("another session, no erase") << "T" << false << false << false;
        QTest::newRow("another session, the same rules") << "T" << true << false << false;
        QTest::newRow("its session, the loader dropped since") << "S" << true << true << false;
        QTest::newRow("its own session") << "S" << true << false << true;
    }
    void keptReadingGoesOnOnlyByItsOwnRules()
    {
        QFETCH(QString, session);
        QFETCH(bool, erase);
        QFETCH(bool, entryForLoader);
        QFETCH(bool, continued);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 100));
        QString error;
        QVERIFY2(twtest::killSessionDriverAfterFirstErase(rig.programFolder, a.address, rig.dial->InstrumentPort,
                                                          &error),
                 qPrintable(error));
        QCOMPARE(rig.requests(a, 0x34, 1).size(), 1);
        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        node.ArchivesPath = rig.programFolder + QStringLiteral("archives");
        TSessionDescr &s = rig.addSession(session, mtPWH, {QStringLiteral("N")});
        s.EraseAfterRead = erase ? 1 : 0;
        rig.db->LoadRecoveryFile();
        QCOMPARE(rig.db->RecoveryCount(), 1);
        if (entryForLoader) {
            rig.db->Recoveries()[0]->Kzb.InsertIntoKzb = 1;
            QVERIFY(rig.db->SaveRecoveryFile(nullptr, false));
        }
        const TRecovDescr kept = *rig.db->Recoveries()[0];
        QCOMPARE(kept.SessionName, QStringLiteral("S"));
        rig.clock.now = EncodeDate(2024, 3, 14) + EncodeTime(11, 0, 0, 0);
        QVERIFY(rig.run(session, 200000, QString(), QStringList{QStringLiteral("N")}));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <") + session + QStringLiteral("> completed successfully.")),
                 qPrintable(log));
        QCOMPARE(rig.hasLine(QStringLiteral("Reading <") + kept.ReportFile + QStringLiteral("> of node <N> is continued")),
                 continued);
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        int index = -1;
        QCOMPARE(saved.FindRecovery(kept.ReportFile, index), !continued);
        if (continued)
            return;
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + kept.ReportFile
                             + QStringLiteral("> of node <N> stays on the recovery list: it was made by session <S>, "
                                              "and this session does not erase and hand on what it reads as its "
                                              "entry says.")),
                 qPrintable(log));
        const TRecovDescr &after = *saved.Recoveries()[index];
        QCOMPARE(after.ArchiveDone, kept.ArchiveDone);
        QCOMPARE(after.BytesRead, kept.BytesRead);
        // The run read the node afresh; one that does not erase erased nothing.
        if (!erase)
            QCOMPARE(rig.requests(a, 0x34).size(), 1);
    }

    // A loader session reads its nodes afresh, but an earlier reading holding
    // data of the unit leaves the list only once the unit has been asked and
    // still holds it all: a unit that lost its data by itself since (it gives
    // the archive smaller than when it was read) leaves the reading listed, its
    // ".tmp" the only copy, marked as cut; a unit not reached leaves it as it is.
    void earlierReadingLeavesOnlyWhenTheUnitHoldsIt_data()
    {
        QTest::addColumn<int>("archiveSize"); // archive 0 on the unit when its bytes were read
        QTest::addColumn<bool>("reached");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("the unit holds it") << 2000 << true << true;
        QTest::newRow("the unit lost its data") << 60000 << true << false;
        QTest::newRow("the unit not reached") << 2000 << false << false;
    }
    void earlierReadingLeavesOnlyWhenTheUnitHoldsIt()
    {
        QFETCH(int, archiveSize);
        QFETCH(bool, reached);
        QFETCH(bool, dropped);
        SessionRig rig;
        QJsonObject config = unitConfig(mtPWH, 100); // archive 0: 3,200 bytes
        config.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("PS4711")}});
        Unit &a = rig.addUnit(config);
        TNodeDescr &node = reached ? rig.addNode(QStringLiteral("N"), a) : rig.addSilentNode(QStringLiteral("N"));
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.Retries = 1;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        s.Kzb.RemotePCName = QStringLiteral("db");
        s.Kzb.Database = s.Kzb.Username = s.Kzb.Rolename = s.Kzb.Password = QStringLiteral("x");
        // The earlier reading: 640 bytes of archive 0 in its ".tmp", nothing erased.
        auto e = std::make_unique<TRecovDescr>();
        e->NodeName = QStringLiteral("N");
        e->ModuleType = mtPWH;
        e->SessionName = QStringLiteral("S");
        e->ReportFile = node.ArchivesPath + QStringLiteral("/N_240301_0900.qvl");
        e->ReadArchive = {1, 1, 1, 1};
        e->ArchiveFiles = SessionArchiveFileNames(*e);
        e->SerialNumber = QStringLiteral("PS4711");
        e->BytesRead = 640;
        e->BlocksRead = 1;
        e->ArchiveSize = archiveSize;
        e->Kzb = s.Kzb;
        const QString key = e->ReportFile;
        const QString tmp = node.ArchivesPath + QStringLiteral("/N_240301_0900.tmp");
        QVERIFY(twtest::writeFile(tmp, QByteArray(640, 'x')));
        QVERIFY(rig.db->Recoveries().Add(std::move(e)));
        QVERIFY(rig.db->SaveRecoveryFile(nullptr, false));
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QCOMPARE(rig.hasLine(QStringLiteral("Reading <") + key
                             + QStringLiteral("> of node <N> removed from the recovery list: nothing of it is kept "
                                              "only on this computer.")),
                 dropped);
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        int index = -1;
        QCOMPARE(saved.FindRecovery(key, index), !dropped);
        QCOMPARE(QFileInfo::exists(tmp), !dropped);
        if (!reached || dropped)
            return;
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + key
                             + QStringLiteral("> of node <N> stays on the recovery list: the unit no longer holds the "
                                              "data it read of its last archive.")),
                 qPrintable(log));
        QVERIFY(saved.Recoveries()[index]->ArchiveCut);
        QCOMPARE(fileBytes(tmp), QByteArray(640, 'x'));
    }

    // The program killed (SIGKILL) once its reading is on the recovery list,
    // before its first archive took its final name and was erased: the run's
    // rest, taken up at the next start, continues that reading. The archive
    // read whole is not read again nor kept twice, each archive is erased once,
    // and no second reading stands beside it.
    void killedBetweenTheListingAndTheFirstErase()
    {
        SessionRig rig;
        QByteArray held[2];
        Unit &a = twoArchiveUnit(rig, held);
        QString error;
        QVERIFY2(twtest::killSessionDriver({rig.programFolder, a.address, QString::number(rig.dial->InstrumentPort),
                                            QStringLiteral("listed")},
                                           "LISTED\n", &error),
                 qPrintable(error));
        QCOMPARE(rig.requests(a, 0x34).size(), 0);

        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        node.ArchivesPath = rig.programFolder + QStringLiteral("archives");
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        rig.db->LoadRecoveryFile();
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr kept = *rig.db->Recoveries()[0];
        QCOMPARE(kept.ArchiveDone[0], quint8(0));
        QCOMPARE(kept.BytesRead, 3000);
        rig.clock.now = EncodeDate(2024, 3, 14) + EncodeTime(11, 0, 0, 0);
        QVERIFY(rig.run(QStringLiteral("S"), 200000, QString(), QStringList{QStringLiteral("N")}));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(rig.hasLine(QStringLiteral("Reading <") + kept.ReportFile + QStringLiteral("> of node <N> is continued")),
                 qPrintable(log));
        // Nothing of it was erased on the unit: no line says something was.
        QVERIFY2(!log.contains(QStringLiteral("erased on the unit since")), qPrintable(log));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(log));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        const QString folder = node.ArchivesPath + QLatin1Char('/');
        QCOMPARE(QDir(folder).entryList(QDir::Files, QDir::Name),
                 (QStringList{QStringLiteral("N_240314_1030.qvl"), QStringLiteral("N_240314_1030.wal"),
                              QStringLiteral("N_240314_1030.wms")}));
        const QByteArray report = fileBytes(kept.ReportFile);
        QVERIFY2(report.contains("\"N_240314_1030.wms\" -> ok\r\n") && report.contains("\"N_240314_1030.wal\" -> ok\r\n"),
                 report.constData());
        QCOMPARE(fileBytes(folder + QStringLiteral("N_240314_1030.wms")), held[0]);
        QCOMPARE(fileBytes(folder + QStringLiteral("N_240314_1030.wal")), held[1]);
        QCOMPARE(rig.requests(a, 0x34, 2).size(), 2);
    }

    // The program killed (SIGKILL) while its session waits for the loader. The
    // next start reads the loader's answer: an error goes on the loader list, a
    // success is not handed off again, a loader still at work is ended and the
    // hand-off listed. The node is not read again: the run's rest is the node after
    // it, and the loader was started once.
    void killedWhileWaitingForTheLoader_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<bool>("answered"); // before the next start
        QTest::addColumn<int>("entries");
        QTest::addColumn<QString>("line");
        QTest::newRow("late error") << "mode=ack\nexit=0\nmessage=db full\ndelay=1500\n" << true << 1
                                    << "Error on data transfer to KZB of node <N>, answered while the program was not "
                                       "running: db full (ExitCode 0) Added a new record to <Transfer to KZB> "
                                       "recovery list.";
        QTest::newRow("late success") << "mode=ack\nexit=1\ndelay=1500\n" << true << 0
                                      << "Data transfer to KZB of node <N> completed successfully while the program "
                                         "was not running: it is not handed off again.";
        QTest::newRow("loader still at work") << "mode=hang\n" << false << 1
                                              << "Data transfer to KZB of node <N> not confirmed: the loader had not "
                                                 "answered when the program ended. Added a new record to <Transfer "
                                                 "to KZB> recovery list.";
    }
    void killedWhileWaitingForTheLoader()
    {
        QFETCH(QString, conf);
        QFETCH(bool, answered);
        QFETCH(int, entries);
        QFETCH(QString, line);
        struct ClockBack {
            ~ClockBack() { setNowOverride(0); }
        } clockBack;
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 40));
        const QString loader = rig.installStandIn(QStringLiteral("kzbloader.exe"), conf);
        const QString folder = rig.home.path() + QStringLiteral("/crash/");
        QString error;
        QVERIFY2(twtest::killSessionDriverWhileItWaitsForTheLoader(folder, a.address, rig.dial->InstrumentPort, loader,
                                                                   &error),
                 qPrintable(error));
        const QString queueFile = folder + QStringLiteral("schedule_S1.dat");
        const QJsonObject handOff = QJsonDocument::fromJson(twtest::readFile(queueFile))
                                        .object()
                                        .value(QStringLiteral("running"))
                                        .toObject()
                                        .value(QStringLiteral("handOff"))
                                        .toObject();
        const QString ack = handOff.value(QStringLiteral("ack")).toString();
        QVERIFY2(!ack.isEmpty(), twtest::readFile(queueFile).constData());
        const qint64 pid = QJsonDocument::fromJson(twtest::waitForLines(loader + QStringLiteral(".calls"), 1).value(0))
                               .object()
                               .value(QStringLiteral("pid"))
                               .toInteger();
        QVERIFY(pid > 0);
        if (answered) {
            QVERIFY(twtest::waitUntil([pid] { return !ProcessAlive(pid); }));
            QVERIFY(QFileInfo(ack).size() > 0);
        } else {
            QVERIFY(ProcessAlive(pid));
        }

        // The next start, the same day.
        setNowOverride(EncodeDate(2024, 3, 14) + EncodeTime(10, 35, 0, 0));
        TSiteDatabase db(folder, 1, folder + QStringLiteral("loader/"));
        db.LoadKzbRecoveryFile();
        auto session = std::make_unique<TSessionDescr>();
        session->Name = QStringLiteral("S");
        session->NodeNames = {QStringLiteral("N"), QStringLiteral("M")};
        session->Active = 1;
        session->Instance = 1;
        session->Hour = 10;
        session->Minute = 30;
        db.Sessions().Add(std::move(session));
        twtest::Copy next(db, 1);
        next.scheduler.QueueFile = queueFile;
        QVERIFY(next.scheduler.TakeUpSavedQueue());
        const QStringList log = next.hooks.texts();
        QVERIFY2(log.contains(line), qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(log.contains(QStringLiteral("The loader given the reading of node <N> (process %1) still ran, with no "
                                             "one waiting for its answer: it is ended.")
                                  .arg(pid)),
                 !answered);
        QVERIFY(twtest::waitUntil([pid] { return !ProcessAlive(pid); }));
        TSiteDatabase saved(folder, 1);
        saved.LoadKzbRecoveryFile();
        QCOMPARE(saved.KzbRecoveryCount(), entries);
        if (entries)
            QCOMPARE(saved.KzbRecoveries()[0]->NodeName, QStringLiteral("N"));
        // The rest of the run is M alone; the loader had the job once.
        QVERIFY(log.contains(QStringLiteral("Session <S>, due at 14/03/2024 10:30:20, was interrupted when the program "
                                            "ended; nodes not read: M.")));
        QCOMPARE(next.list.topLevelItemCount(), 1);
        QCOMPARE(next.list.topLevelItem(0)->data(0, TScheduler::kRunNodesRole).toStringList(),
                 QStringList{QStringLiteral("M")});
        QCOMPARE(twtest::completeLines(loader + QStringLiteral(".calls")).size(), 1);
        // Settled once: the queue no longer names the hand-off.
        QVERIFY(!twtest::readFile(queueFile).contains("handOff"));
    }

    // The same kill with the archives erased after reading: the erases put the
    // reading on the recovery list. Once the next start has read the loader's
    // answer it is on one list only (none after a success, the loader list after
    // an error or no answer), and the node's next loader session reads the unit
    // afresh: the loader never gets the first reading a second time.
    void handOffSettledAtStartLeavesOneList_data()
    {
        QTest::addColumn<QString>("conf");
        QTest::addColumn<bool>("answered");
        QTest::addColumn<int>("entries");
        QTest::newRow("late error") << "mode=ack\nexit=0\nmessage=db full\ndelay=1500\n" << true << 1;
        QTest::newRow("late success") << "mode=ack\nexit=1\ndelay=1500\n" << true << 0;
        QTest::newRow("loader still at work") << "mode=hang\n" << false << 1;
    }
    void handOffSettledAtStartLeavesOneList()
    {
        QFETCH(QString, conf);
        QFETCH(bool, answered);
        QFETCH(int, entries);
        struct ClockBack {
            ~ClockBack() { setNowOverride(0); }
        } clockBack;
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 40));
        const QString loader = rig.installStandIn(QStringLiteral("kzbloader.exe"), conf);
        QString error;
        QVERIFY2(twtest::killSessionDriverWhileItWaitsForTheLoader(rig.programFolder, a.address,
                                                                   rig.dial->InstrumentPort, loader, &error, true),
                 qPrintable(error));
        const qint64 pid = QJsonDocument::fromJson(twtest::waitForLines(loader + QStringLiteral(".calls"), 1).value(0))
                               .object()
                               .value(QStringLiteral("pid"))
                               .toInteger();
        QVERIFY(pid > 0);
        if (answered)
            QVERIFY(twtest::waitUntil([pid] { return !ProcessAlive(pid); }));

        // The next start: the site as the killed copy left it.
        TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        node.ArchivesPath = rig.programFolder + QStringLiteral("archives");
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = loader;
        rig.db->LoadRecoveryFile();
        rig.db->LoadKzbRecoveryFile();
        rig.db->SetKzbLoaderPath(rig.programFolder + QStringLiteral("loader/")); // the killed copy's
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const QString report = rig.db->Recoveries()[0]->ReportFile;
        setNowOverride(EncodeDate(2024, 3, 14) + EncodeTime(10, 35, 0, 0));
        twtest::Copy next(*rig.db, 1);
        next.scheduler.QueueFile = rig.programFolder + QStringLiteral("schedule_S1.dat");
        next.scheduler.TakeUpSavedQueue();
        QVERIFY(twtest::waitUntil([pid] { return !ProcessAlive(pid); }));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.db->KzbRecoveryCount(), entries);
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        QCOMPARE(saved.RecoveryCount(), 0);

        QFile::remove(loader + QStringLiteral(".conf")); // the loader answers with success now
        rig.clock.now = EncodeDate(2024, 3, 14) + EncodeTime(11, 0, 0, 0);
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString log = rig.lines.join(QLatin1Char('\n'));
        QVERIFY2(!log.contains(QStringLiteral(" is continued")), qPrintable(log));
        // The unit read afresh is empty: nothing is filed, nor handed on.
        QVERIFY2(rig.hasLine(QStringLiteral("Node <N>: every archive selected is empty")), qPrintable(log));
        const auto calls = rig.calls(loader, 1);
        QCOMPARE(calls.size(), 1);
        QVERIFY(calls[0].second.contains("\r\nQvl Filename=" + report.toLatin1() + "\r\n"));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.db->KzbRecoveryCount(), entries);
    }

    // The wait for the loader ended by an abort (the operator's, or the program's
    // close) after the erases put the reading on the recovery list: the hand-off
    // goes on the loader list, naming the answer still to come, and the reading
    // leaves the recovery list, so no later run hands it over again.
    void abortDuringTheLoaderWaitLeavesOneList_data()
    {
        QTest::addColumn<int>("cause");
        QTest::newRow("operator") << int(TSessionEngine::TAbortCause::User);
        QTest::newRow("close box") << int(TSessionEngine::TAbortCause::ProgramClose);
    }
    void abortDuringTheLoaderWaitLeavesOneList()
    {
        QFETCH(int, cause);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 20));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")});
        s.EraseAfterRead = 1;
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"), QStringLiteral("mode=hang\n"));
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        for (int steps = 0; rig.engine->Running() && rig.engine->ReadStep != ssWaitLoader && steps < 200000; ++steps)
            rig.engine->Step();
        QCOMPARE(rig.engine->ReadStep, int(ssWaitLoader));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        rig.engine->RequestAbort(TSessionEngine::TAbortCause(cause));
        QVERIFY(rig.engine->RunToEnd());
        QVERIFY2(rig.hasLine(QStringLiteral("Data transfer to KZB not confirmed: the wait for the loader was ended.")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        QVERIFY(!rig.db->KzbRecoveries()[0]->AcknowledgeFile.isEmpty());
        TSiteDatabase saved(rig.programFolder, 1);
        saved.LoadRecoveryFile();
        QCOMPARE(saved.RecoveryCount(), 0);
        QCOMPARE(EndGivenUpLoaders(), 1);
    }

    // A run of the loader list killed (SIGKILL) while it waits for its loader, or
    // after it gave the loader up: the saved queue names the loader, and the next
    // start ends it (its entry stays listed), as the program's close would have;
    // a second run of the entry never loads beside it.
    void loaderLeftRunningIsEndedAtTheNextStart_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("given up") << "give-up";
        QTest::newRow("waited for") << "wait";
    }
    void loaderLeftRunningIsEndedAtTheNextStart()
    {
        QFETCH(QString, mode);
        SessionRig rig;
        const QString loader = rig.installStandIn(kLoaderProgramName, QStringLiteral("mode=hang\n"));
        QDir().mkpath(rig.programFolder + QStringLiteral("archives"));
        QString error;
        QVERIFY2(twtest::killSessionDriver({QStringLiteral("loader-run"), rig.programFolder, rig.loaderFolder, mode},
                                           "LEFT\n", &error),
                 qPrintable(error));
        const qint64 pid = QJsonDocument::fromJson(twtest::waitForLines(loader + QStringLiteral(".calls"), 1).value(0))
                               .object()
                               .value(QStringLiteral("pid"))
                               .toInteger();
        QVERIFY(pid > 0);
        QVERIFY(ProcessAlive(pid));

        rig.db->LoadKzbRecoveryFile();
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        twtest::Copy next(*rig.db, 1);
        next.scheduler.QueueFile = rig.programFolder + QStringLiteral("schedule_S1.dat");
        next.scheduler.TakeUpSavedQueue();
        QVERIFY(twtest::waitUntil([pid] { return !ProcessAlive(pid); }));
        const QStringList log = next.hooks.texts();
        QVERIFY2(log.contains(QStringLiteral("The loader given the reading of node <N> (process %1) still ran, with no "
                                             "one waiting for its answer: it is ended.")
                                  .arg(pid)),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        QVERIFY(!twtest::readFile(next.scheduler.QueueFile).contains("\"pid\": " + QByteArray::number(pid)));
    }

    // Two readings of one node in one minute (an alert run, then "Schedule Now"):
    // the second takes the first free suffix for all its files, the first reading's
    // files stay as they were, and each loader job names its own report.
    void twoReadingsInOneMinute_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("VQM") << int(mtVQM);
        QTest::newRow("PWH") << int(mtPWH);
    }
    void twoReadingsInOneMinute()
    {
        QFETCH(int, module);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(module, 5));
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), module, {QStringLiteral("N")});
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram = rig.installStandIn(QStringLiteral("kzbloader.exe"));
        s.Kzb.RemotePCName = QStringLiteral("db");
        const TNodeDescr &node = *rig.db->Nodes()[0];
        const QString first = stem(node);
        const QString second = first + QStringLiteral("_2");
        QVERIFY(rig.run(QStringLiteral("S")));
        QMap<QString, QByteArray> before;
        for (const QString &name : QDir(node.ArchivesPath).entryList(QDir::Files))
            before.insert(name, fileBytes(node.ArchivesPath + QLatin1Char('/') + name));
        rig.clock.now += 20.0 / 86400; // the same minute
        QVERIFY(rig.run(QStringLiteral("S")));
        QVERIFY2(rig.errorLines().isEmpty(), qPrintable(rig.errorLines().join(QLatin1Char('\n'))));
        QCOMPARE(rig.lines.filter(QStringLiteral("Session <S> completed successfully.")).size(), 2);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        // The first reading's files are untouched; the second has its own.
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            QCOMPARE(fileBytes(node.ArchivesPath + QLatin1Char('/') + it.key()), it.value());
        QStringList expected;
        for (const QString &base : {first, second}) {
            expected << QFileInfo(base).fileName() + QStringLiteral(".qvl");
            for (const QString &ext : extensions(module)) {
                QVERIFY2(QFileInfo(base + ext).size() > 0, qPrintable(base + ext));
                expected << QFileInfo(base).fileName() + ext;
            }
        }
        expected.sort();
        QCOMPARE(QDir(node.ArchivesPath).entryList(QDir::Files, QDir::Name), expected);
        const QByteArray report = fileBytes(second + QStringLiteral(".qvl"));
        QVERIFY2(report.contains("\"" + QFileInfo(second).fileName().toLatin1() + extensions(module).first().toLatin1()
                                 + "\" -> ok\r\n"),
                 report.constData());
        const auto calls = rig.calls(s.Kzb.LoaderProgram, 2);
        QCOMPARE(calls.size(), 2);
        QVERIFY(calls[0].second.contains("\r\nQvl Filename=" + first.toLatin1() + ".qvl\r\n"));
        QVERIFY(calls[1].second.contains("\r\nQvl Filename=" + second.toLatin1() + ".qvl\r\n"));
        QCOMPARE(rig.reportsPresent(s.Kzb.LoaderProgram), (QList<bool>{true, true}));
    }

    // A unit that another copy of the program reads, or is only connected to (a
    // process holding its lock), holds the node's attempt before the line is
    // opened, with a line naming that copy and saying which of the two it is: the
    // attempt waits for the unit, up to its limit on the engine's monotonic clock
    // (a wall clock that jumps an hour does not count), and then fails like any
    // other (the node keeps its place). The next attempt waits again, and once
    // that copy is gone it reads the unit in the same run.
    void unitReadByAnotherCopy_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("busy");
        QTest::addColumn<QString>("given");
        QTest::newRow("that copy reads")
            << true << "The unit is being read by Tarnwell #3; the node is tried again later."
            << "The unit is still being read by another copy of Tarnwell after 10 minutes: the attempt failed.";
        QTest::newRow("that copy is connected")
            << false << "The unit is in use by Tarnwell #3; the node is tried again later."
            << "The unit is still in use by another copy of Tarnwell after 10 minutes: the attempt failed.";
    }
    void unitReadByAnotherCopy()
    {
        QFETCH(bool, reads);
        QFETCH(QString, busy);
        QFETCH(QString, given);
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtPWH, 5));
        const TNodeDescr &node = rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")}).Retries = 2;
        twtest::UnitHolder holder;
        QString error;
        QVERIFY2(holder.start(a.address, rig.dial->InstrumentPort, 3, &error, reads), qPrintable(error));

        const auto stepUntil = [&](const std::function<bool()> &done) {
            for (int i = 0; i < 200000 && rig.engine->Running() && !done(); ++i) {
                QCoreApplication::processEvents();
                rig.engine->Step();
            }
            return done();
        };
        const auto busyLines = [&] { return int(rig.lines.filter(busy).size()); };
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        QVERIFY2(stepUntil([&] { return busyLines() == 1; }), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        for (int i = 0; i < 50; ++i)
            rig.engine->Step();
        // The wall clock jumps an hour ahead (summer time) while two seconds pass,
        // then the attempt waits just short of its limit: it still waits.
        rig.clock.now += 3600 / 86400.0;
        rig.clock.pass(2);
        for (int i = 0; i < 5; ++i)
            rig.engine->Step();
        QVERIFY(!rig.hasLine(given));
        rig.clock.pass(kUnitWaitSeconds - 3);
        for (int i = 0; i < 5; ++i)
            rig.engine->Step();
        QVERIFY(rig.engine->Running());
        QCOMPARE(busyLines(), 1);
        QVERIFY(!rig.hasLine(given));
        QCOMPARE(rig.engine->SessionNodes.size(), 1);
        QCOMPARE(rig.engine->SessionNodes[0].AttemptsLeft, 2);

        rig.clock.pass(2);
        QVERIFY2(stepUntil([&] { return busyLines() == 2; }), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(rig.hasLine(given));
        QCOMPARE(rig.engine->SessionNodes.size(), 1);
        QCOMPARE(rig.engine->SessionNodes[0].AttemptsLeft, 1);
        QCOMPARE(rig.events(a, QStringLiteral("connect"), 0), 0);

        holder.end(); // the copy ends: its lock goes with it
        QVERIFY(stepUntil([&] { return !rig.engine->Running(); }));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.lines.filter(given).size(), 1);
        QCOMPARE(rig.db->RecoveryCount(), 0);
        for (const QString &ext : extensions(mtPWH))
            QVERIFY2(QFileInfo(stem(node) + ext).size() >= 5 * 32, qPrintable(stem(node) + ext));
    }

    // A unit another copy of the program holds by its serial number (a process
    // that reaches it at another address, reading it or only connected to it) is
    // left as soon as it has identified itself: the line is closed before anything
    // changes on the unit (no recorder switched, nothing read or erased), and a
    // line names that copy and says which of the two it is. The attempt then waits
    // for the unit like one whose line another copy holds, spending nothing, with
    // its line closed: it is looked at by its serial number, not connected again,
    // until that copy is gone, and then the unit is read in the same run.
    void unitHeldAtAnotherAddress_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("words");
        QTest::newRow("that copy reads") << true
                                         << "The unit with the serial number PLANT-0042 is being read by Tarnwell #4, "
                                            "which reaches it at another address. The line was closed before anything "
                                            "was changed on the unit.";
        QTest::newRow("that copy is connected") << false
                                                << "The unit with the serial number PLANT-0042 is in use by Tarnwell #4, "
                                                   "which reaches it at another address. The line was closed before "
                                                   "anything was changed on the unit.";
    }
    void unitHeldAtAnotherAddress()
    {
        QFETCH(bool, reads);
        QFETCH(QString, words);
        SessionRig rig;
        QJsonObject config = recordingUnit(unitConfig(mtPWH, 5));
        config.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("PLANT-0042")}});
        Unit &a = rig.addUnit(config);
        rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("N")}).EraseAfterRead = 1;
        twtest::UnitHolder holder;
        QString error;
        QVERIFY2(holder.holdSerial(QStringLiteral("PLANT-0042"), 4, &error, reads), qPrintable(error));

        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        for (int i = 0; i < 200000 && rig.engine->Running() && !rig.hasLine(words); ++i) {
            QCoreApplication::processEvents();
            rig.engine->Step();
        }
        QVERIFY2(rig.hasLine(words), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        // Many looks later, within its limit: still waiting, the line not opened again.
        for (int i = 0; i < 200; ++i) {
            QCoreApplication::processEvents();
            rig.engine->Step();
        }
        QVERIFY(rig.engine->Running());
        QCOMPARE(rig.engine->SessionNodes.size(), 1);
        QCOMPARE(rig.engine->SessionNodes[0].AttemptsLeft, 1);
        QCOMPARE(rig.lines.filter(words).size(), 1);
        QCOMPARE(rig.events(a, QStringLiteral("connect"), 1), 1);
        for (const int code : {rqRecorderState, rqArchiveBlock, rqEraseArchives, rqOperatingMode})
            QVERIFY2(rig.requests(a, code).isEmpty(), qPrintable(QString::number(code, 16)));

        holder.end();
        for (int i = 0; i < 200000 && rig.engine->Running(); ++i) {
            QCoreApplication::processEvents();
            rig.engine->Step();
        }
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.requests(a, rqEraseArchives, 4).size(), 4);
        QCOMPARE(rig.db->RecoveryCount(), 0);
    }

    // A node whose unit, serial port, modem or dial-up modem another copy holds (a
    // second process: a reading, a Connect left open, a call) waits for it behind the session's
    // other nodes, which are read meanwhile, with a line that names the holder and
    // no system error. The wait spends no attempt until its limit on the engine's
    // clock, where it is a failed attempt; the next attempt waits again, and once
    // the holder has closed, the node is read in the same run.
    void heldNodeWaitsBehindTheOthers_data()
    {
        QTest::addColumn<QString>("held");
        QTest::newRow("unit") << QStringLiteral("unit");
        QTest::newRow("unit at another address") << QStringLiteral("serial");
        QTest::newRow("serial port") << QStringLiteral("port");
        QTest::newRow("modem") << QStringLiteral("modem");
        QTest::newRow("dial-up modem") << QStringLiteral("dialup");
    }
    void heldNodeWaitsBehindTheOthers()
    {
        QFETCH(QString, held);
        SessionRig rig;
        twtest::UnitHolder holder;
        QString error;
        TNodeDescr *h = nullptr;
        QString busy, given;
        QTemporaryFile modemDevice;
        if (held == QLatin1String("dialup")) {
            // The other copy's dial holds the one modem the dialer offers.
            Unit &u = rig.addUnit(unitConfig(mtPWH, 5));
            QVERIFY(modemDevice.open());
            h = &dialUpNode(rig, u, {modemDevice.fileName()}, {}, QStringLiteral("H"));
            QVERIFY2(holder.startHolding({QStringLiteral("hold-dialup"), rig.home.filePath(QStringLiteral("held.dial")),
                                          QStringLiteral("Office")},
                                         &error),
                     qPrintable(error));
            busy = QStringLiteral("The device %1 is in use by ").arg(modemDevice.fileName());
            given = QStringLiteral("The device %1 is still in use by ").arg(modemDevice.fileName());
        } else if (held == QLatin1String("unit")) {
            Unit &u = rig.addUnit(unitConfig(mtPWH, 5));
            h = &rig.addNode(QStringLiteral("H"), u);
            QVERIFY2(holder.start(u.address, rig.dial->InstrumentPort, 3, &error), qPrintable(error));
            busy = QStringLiteral("The unit is being read by Tarnwell #3; the node is tried again later.");
            given = QStringLiteral("The unit is still being read by another copy of Tarnwell after 10 minutes: the attempt failed.");
        } else if (held == QLatin1String("serial")) {
            // Known held once it has identified itself; the next attempt knows it
            // before it opens the line.
            QJsonObject config = unitConfig(mtPWH, 5);
            config.insert(QStringLiteral("texts"), QJsonObject{{QStringLiteral("serial"), QStringLiteral("PLANT-0042")}});
            Unit &u = rig.addUnit(config);
            h = &rig.addNode(QStringLiteral("H"), u);
            QVERIFY2(holder.holdSerial(QStringLiteral("PLANT-0042"), 4, &error), qPrintable(error));
            busy = QStringLiteral("being read by Tarnwell #4");
            given = QStringLiteral("The unit is still being read by another copy of Tarnwell after 10 minutes: the attempt failed.");
        } else {
            const bool modem = held == QLatin1String("modem");
            Unit &u = rig.addUnit(unitConfig(mtPWH, 5), true,
                                  modem ? QStringList{QStringLiteral("--modem"), QStringLiteral("--modem-guard-ms"),
                                                      QStringLiteral("50")}
                                        : QStringList());
            h = &rig.addNode(QStringLiteral("H"), u);
            if (modem) {
                rig.configureModem(u.address);
                h->Com.Modem = 1;
                h->Com.ModemName = QStringLiteral("Sim modem");
                h->Com.TelNumber = QStringLiteral("5550001");
                QVERIFY2(holder.startHolding({QStringLiteral("hold-modem"), QStringLiteral("5550001")}, &error),
                         qPrintable(error));
            } else {
                QVERIFY2(holder.startHolding({QStringLiteral("hold-port"), QStringLiteral("1")}, &error),
                         qPrintable(error));
            }
            const QString holderName = QStringLiteral("Tarnwell #%1").arg(holder.instance());
            busy = QStringLiteral("The device %1 is in use by %2; the node is tried again later.").arg(u.address, holderName);
            given = QStringLiteral("The device %1 is still in use by %2 after 10 minutes: the attempt failed.")
                        .arg(u.address, holderName);
        }
        Unit &f = rig.addUnit(unitConfig(mtPWH, 5));
        const TNodeDescr &free = rig.addNode(QStringLiteral("F"), f);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("H"), QStringLiteral("F")}).Retries = 2;

        const auto stepUntil = [&](const std::function<bool()> &done) {
            for (int i = 0; i < 200000 && rig.engine->Running() && !done(); ++i) {
                // The modem's and the dialer's notifications arrive between the
                // ticks, as in SessionRig::run.
                if (rig.engine->ReadStep == ssDialModem || rig.engine->ReadStep == ssConnectSocket)
                    QThread::msleep(5);
                QCoreApplication::processEvents();
                rig.engine->Step();
            }
            return done();
        };
        const auto count = [&](const QString &line) { return int(rig.lines.filter(line).size()); };
        const auto onlyHLeft = [&] {
            return rig.engine->SessionNodes.size() == 1 && rig.engine->SessionNodes[0].NodeName == QLatin1String("H");
        };
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        // F is read while H waits; H has spent nothing.
        QVERIFY2(stepUntil(onlyHLeft), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        for (const QString &ext : extensions(mtPWH))
            QVERIFY2(QFileInfo(stem(free) + ext).size() >= 5 * 32, qPrintable(stem(free) + ext));
        QCOMPARE(count(busy), 1);
        // A wait has not failed: a plain line naming the node, not an error.
        const QString busyLine = rig.lines.filter(busy).value(0);
        QVERIFY2(busyLine.contains(QLatin1String("Session <S> node <H>. ")) && !rig.errorLines().contains(busyLine),
                 qPrintable(busyLine));
        QCOMPARE(rig.engine->SessionNodes[0].AttemptsLeft, 2);
        // The wait and what is left of it, as the Scheduler page shows them.
        QCOMPARE(rig.engine->NodeWaits().size(), 1);
        QCOMPARE(rig.engine->NodeWaits()[0].Node, QStringLiteral("H"));
        QVERIFY2(rig.engine->NodeWaits()[0].SecondsLeft <= kUnitWaitSeconds
                     && rig.engine->NodeWaits()[0].SecondsLeft > kUnitWaitSeconds - 60,
                 qPrintable(QString::number(rig.engine->NodeWaits()[0].SecondsLeft)));
        rig.clock.pass(kUnitWaitSeconds - 1);
        for (int i = 0; i < 10; ++i)
            rig.engine->Step();
        QCOMPARE(rig.engine->NodeWaits().size(), 1);
        QVERIFY2(rig.engine->NodeWaits()[0].SecondsLeft < 10,
                 qPrintable(QString::number(rig.engine->NodeWaits()[0].SecondsLeft)));
        QCOMPARE(count(busy), 1);
        QCOMPARE(count(given), 0);
        QCOMPARE(rig.engine->SessionNodes[0].AttemptsLeft, 2);

        // At the limit: a failed attempt, and the next one waits again.
        rig.clock.pass(2);
        QVERIFY2(stepUntil([&] { return count(busy) == 2; }), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(count(given), 1);
        QCOMPARE(rig.engine->SessionNodes[0].AttemptsLeft, 1);

        holder.end();
        QVERIFY(stepUntil([&] { return !rig.engine->Running(); }));
        QVERIFY(rig.engine->NodeWaits().isEmpty());
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")),
                 qPrintable(rig.lines.join(QLatin1Char('\n'))));
        for (const QString &ext : extensions(mtPWH))
            QVERIFY2(QFileInfo(stem(*h) + ext).size() >= 5 * 32, qPrintable(stem(*h) + ext));
        for (const QString &line : rig.errorLines())
            QVERIFY2(!line.contains(QLatin1Char('`')), qPrintable(line));
        QCOMPARE(rig.db->RecoveryCount(), 0);
    }

    // Two copies of the program (two processes) read one unit in one minute, each
    // in a session of its own, with one attempt a node: the second finds the unit
    // held by the first, says so in a line naming that copy, waits for it and
    // reads the unit in the same run, under names of its own. The first reading
    // is whole: byte for byte what a twin unit gives when read alone, and no file
    // of the folder holds another reading's bytes.
    void twoCopiesReadOneUnitInOneMinute()
    {
        SessionRig rig;
        const QJsonObject config = unitConfig(mtPWH, 200);
        Unit &a = rig.addUnit(config, false, {QStringLiteral("--pace-baud"), QStringLiteral("57600")});
        const QString folder = rig.home.path() + QStringLiteral("/copies/");
        const QString driverPath = qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tests/sessions/session-driver");
        std::array<QProcess, 2> copies;
        std::array<QByteArray, 2> out;
        const auto startCopy = [&](int i) {
            twtest::endWithParent(copies[size_t(i)]);
            copies[size_t(i)].start(driverPath, {folder, a.address, QString::number(rig.dial->InstrumentPort),
                                                 QString::number(i + 1), QStringLiteral("whole")});
            return copies[size_t(i)].waitForStarted();
        };
        const auto readOut = [&](int i, const QByteArray &until) {
            QProcess &p = copies[size_t(i)];
            for (int n = 0; n < 1200 && !out[size_t(i)].contains(until) && p.state() == QProcess::Running; ++n) {
                p.waitForReadyRead(100);
                out[size_t(i)] += p.readAllStandardOutput();
            }
            out[size_t(i)] += p.readAllStandardOutput();
            return out[size_t(i)].contains(until);
        };
        QVERIFY(startCopy(0));
        QVERIFY2(readOut(0, "READING\n"), out[0].constData());
        QVERIFY(startCopy(1));
        QVERIFY2(readOut(1, "END\n"), out[1].constData());
        QVERIFY2(readOut(0, "END\n"), out[0].constData());
        for (QProcess &p : copies)
            QVERIFY(p.waitForFinished(10000));

        QVERIFY2(out[0].contains("Session <S> completed successfully."), out[0].constData());
        QVERIFY2(out[1].contains("The unit is being read by Tarnwell #1; the node is tried again later."),
                 out[1].constData());
        QVERIFY2(out[1].contains("Session <S> completed successfully."), out[1].constData());
        QCOMPARE(rig.requests(a, 0x34, 4).size(), 4); // each archive erased once, by the first copy

        // The twin, read alone.
        Unit &twin = rig.addUnit(config);
        const TNodeDescr &t = rig.addNode(QStringLiteral("T"), twin);
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("T")});
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString archives = folder + QStringLiteral("archives/");
        QStringList expected;
        for (const QString &ext : extensions(mtPWH)) {
            const QByteArray alone = fileBytes(stem(t) + ext);
            QVERIFY(alone.size() >= 200 * 32);
            QCOMPARE(fileBytes(archives + QStringLiteral("N_240314_1030") + ext), alone);
            expected << QStringLiteral("N_240314_1030") + ext;
        }
        const QByteArray firstReport = fileBytes(archives + QStringLiteral("N_240314_1030.qvl"));
        QVERIFY2(firstReport.contains("Wattmeter Measures = \"N_240314_1030.wms\" -> ok\r\n"), firstReport.constData());

        // The second copy's reading, after the first had erased the unit, is under
        // names of its own and left nothing on either list.
        TSiteDatabase first(folder, 1), second(folder, 2);
        first.LoadRecoveryFile();
        second.LoadRecoveryFile();
        QCOMPARE(first.RecoveryCount(), 0);
        QCOMPARE(second.RecoveryCount(), 0);
        // The unit was empty by then: the second copy filed nothing.
        QVERIFY2(out[1].contains("every archive selected is empty"), out[1].constData());
        QStringList files = QDir(archives).entryList(QDir::Files, QDir::Name);
        for (const QString &name : expected)
            QVERIFY(files.removeOne(name));
        QVERIFY(files.removeOne(QStringLiteral("N_240314_1030.qvl")));
        QCOMPARE(files, QStringList());
    }

    // The clock goes to the unit at once, or, near a change of minute, at the
    // first tick in the next minute; a unit refusing it fails nothing.
    void clockSending_data()
    {
        QTest::addColumn<int>("second");
        QTest::addColumn<bool>("refused");
        QTest::newRow("at once") << 20 << false;
        QTest::newRow("after the change of minute") << 58 << false;
        QTest::newRow("refused") << 20 << true;
    }
    void clockSending()
    {
        QFETCH(int, second);
        QFETCH(bool, refused);
        SessionRig rig;
        QJsonObject config = unitConfig(mtFLK);
        if (refused)
            config.insert(QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                                                             {QStringLiteral("code"), QStringLiteral("0x2E")},
                                                                             {QStringLiteral("count"), 0}}});
        Unit &a = rig.addUnit(config);
        rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N")}).SyncClock = 1;
        rig.clock.now = EncodeDate(2024, 3, 14) + EncodeTime(10, 30, quint16(second), 0);
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        while (rig.engine->Running() && rig.engine->ReadStep != ssSendClock)
            rig.engine->Step();
        if (second > 55) {
            for (int i = 0; i < 3; ++i)
                rig.engine->Step();
            QCOMPARE(rig.engine->ReadStep, int(ssSendClock));
            QCOMPARE(rig.requests(a, 0x2E).size(), 0);
            rig.clock.now = EncodeDate(2024, 3, 14) + EncodeTime(10, 31, 1, 0);
        }
        while (rig.engine->Running())
            rig.engine->Step();
        const QList<QJsonObject> sent = rig.requests(a, 0x2E, 1);
        QVERIFY(!sent.isEmpty());
        QVERIFY(rig.hasLine(QStringLiteral("Sending clock...")));
        QCOMPARE(rig.hasLine(QStringLiteral("Clock sent successfully.")), !refused);
        if (!refused)
            QVERIFY(rig.errorLines().isEmpty());
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> completed successfully.")));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        if (refused)
            return; // not run by the unit
        const QJsonObject fields = sent[0].value(QStringLiteral("fields")).toObject();
        QCOMPARE(fields.value(QStringLiteral("date")).toString(), QStringLiteral("2024-03-14"));
        QCOMPARE(fields.value(QStringLiteral("time")).toString(),
                 second > 55 ? QStringLiteral("10:31:01") : QStringLiteral("10:30:20"));
        QCOMPARE(fields.value(QStringLiteral("hundredths")).toInt(), 0);
    }

    // A setup file goes to the unit after the reading: PWH with its extra block;
    // TRS, which restarts, waits 30 ticks and opens its socket again. A missing
    // file is logged and fails nothing; an extra block the unit does not take
    // stops the node, so it is visited again. Sending is then switched off.
    void setupSending_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("fileThere");
        QTest::addColumn<bool>("extraRefused");
        QTest::newRow("PWH") << int(mtPWH) << true << false;
        QTest::newRow("TRS") << int(mtTRS) << true << false;
        QTest::newRow("file missing") << int(mtFLK) << false << false;
        QTest::newRow("PWH extra refused") << int(mtPWH) << true << true;
    }
    void setupSending()
    {
        QFETCH(int, module);
        QFETCH(bool, fileThere);
        QFETCH(bool, extraRefused);
        SessionRig rig;
        QJsonObject config = unitConfig(module, 5);
        if (extraRefused)
            config.insert(QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                                                             {QStringLiteral("code"), QStringLiteral("0x24")},
                                                                             {QStringLiteral("count"), 0}}});
        Unit &a = rig.addUnit(config);
        rig.addNode(QStringLiteral("N"), a);
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), module, {QStringLiteral("N")});
        s.Retries = 2;
        s.SendSetup = 1;
        s.SetupFile = rig.home.filePath(QStringLiteral("unit.cfg"));
        if (fileThere) {
            SetupRecord setup;
            QVERIFY(MakeDefaultSetupRecord(module, setup));
            QVERIFY(WriteSetupFile(s.SetupFile, setup, SetupOrigin::Editor));
        }
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        int reopenTicks = 0;
        while (rig.engine->Running()) {
            reopenTicks += rig.engine->ReadStep == ssReopenAfterSetup;
            rig.engine->Step();
        }
        const int visits = extraRefused ? 2 : 1;
        QCOMPARE(rig.requests(a, 0x04, fileThere ? visits : 0).size(), fileThere ? visits : 0);
        QCOMPARE(rig.requests(a, 0x24).size() > 0, module == mtPWH);
        QCOMPARE(reopenTicks, module == mtTRS ? 30 : 0);
        QCOMPARE(rig.hasLine(QStringLiteral("Setup file not found.")), !fileThere);
        QVERIFY(rig.hasLine(extraRefused ? QStringLiteral("Session <S> failed.")
                                         : QStringLiteral("Session <S> completed successfully.")));
        if (module == mtTRS) {
            // The socket opened again after the restart, before the hang-up.
            QCOMPARE(rig.events(a, QStringLiteral("connect"), 2), 2);
        }
        QVERIFY(rig.hasLine(QStringLiteral("Setup sending disabled.")));
        QCOMPARE(s.SendSetup, quint8(0));
    }

    // Dial-up errors that start the dial again: a device in use waits 120 ticks;
    // a hardware failure without the automatic device choice dials again at once.
    // Neither holds a device; the user ends the wait.
    void dialUpErrorsDialAgain_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("line");
        QTest::addColumn<int>("waitTicks");
        QTest::newRow("633 in use") << "in_use" << "is already in use (Dial-up networking error: 633)" << 120;
        QTest::newRow("692 without automatic choice") << "hardware" << "Waiting... (" << 0;
    }
    void dialUpErrorsDialAgain()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, line);
        QFETCH(int, waitTicks);
        twtest::ScriptedMessages answers;
        SessionRig rig;
        rig.engine->Settings.Detailed = true;
        Unit &lanUnit = rig.addUnit(unitConfig(mtFLK));
        QTemporaryFile device;
        QVERIFY(device.open());
        const QString dialerLog = rig.home.filePath(QStringLiteral("dials.jsonl"));
        dialUpNode(rig, lanUnit, {device.fileName()},
                   QJsonObject{{QStringLiteral("outcome"), officeOutcome(outcome)},
                               {QStringLiteral("failing_devices"), QJsonArray{device.fileName()}},
                               {QStringLiteral("log"), dialerLog}});
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("DialUp")});
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now));
        int steps = 0;
        while (!rig.hasLine(line) && ++steps < 5000) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
            rig.engine->Step();
        }
        QVERIFY2(rig.hasLine(line), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(rig.line->Dial.DialHeldCount, 0);
        const int dials = fileBytes(dialerLog).count('\n');
        for (int i = 0; i < waitTicks - 1; ++i)
            rig.engine->Step();
        QCOMPARE(rig.engine->ConnectStep, waitTicks > 0 ? 4 : 0);
        QCOMPARE(fileBytes(dialerLog).count('\n'), dials);
        // Then the dial starts again.
        steps = 0;
        while (fileBytes(dialerLog).count('\n') == dials && ++steps < 5000) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
            rig.engine->Step();
        }
        QCOMPARE(fileBytes(dialerLog).count('\n'), dials + 1);
        answers.push(mrYes);
        QVERIFY(rig.engine->AbortSession());
        steps = 0;
        while (rig.engine->Running() && ++steps < 5000) {
            QThread::msleep(5);
            QCoreApplication::processEvents();
            rig.engine->Step();
        }
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> failed.")));
    }

    // A device with a hardware failure is held for the rest of the session (the
    // dial goes on through the next device) and restored at its end.
    void heldDialUpDeviceRestoredAtTheEnd()
    {
        SessionRig rig;
        rig.engine->Settings.Detailed = true;
        rig.engine->Settings.ModemAuto = true;
        Unit &lanUnit = rig.addUnit(unitConfig(mtFLK));
        QTemporaryFile broken, good;
        QVERIFY(broken.open() && good.open());
        dialUpNode(rig, lanUnit, {broken.fileName(), good.fileName()},
                   QJsonObject{{QStringLiteral("outcome"), officeOutcome(QStringLiteral("hardware"))},
                               {QStringLiteral("failing_devices"), QJsonArray{broken.fileName()}}});
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("DialUp")});
        QVERIFY(rig.run(QStringLiteral("S"), 20000));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QVERIFY(rig.hasLine(QStringLiteral("For the current session the device ") + broken.fileName()
                            + QStringLiteral(" is ignored (Dial-up networking error: 692)")));
        QVERIFY(rig.hasLine(QStringLiteral("Restoring device: ") + broken.fileName() + QLatin1Char('.')));
        QCOMPARE(rig.line->Dial.DialHeldCount, 0);
        QVERIFY(rig.line->Dial.DialHeldDevices[0].Name.isEmpty());
    }

    // Every device fails: the table holds 16 of them; the 17th cannot be held and
    // counts as a device not opened (one wait, then its next failure ends the
    // attempt). The 16 are restored at the end, in the order they were held.
    void fullTableOfHeldDevices()
    {
        SessionRig rig;
        rig.engine->Settings.ModemAuto = true;
        rig.engine->Settings.Detailed = true; // the dial lines
        Unit &lanUnit = rig.addUnit(unitConfig(mtFLK));
        std::vector<std::unique_ptr<QTemporaryFile>> devices;
        QStringList names;
        for (int i = 0; i < kHeldDeviceSlots + 1; ++i) {
            devices.push_back(std::make_unique<QTemporaryFile>());
            QVERIFY(devices.back()->open());
            names << devices.back()->fileName();
        }
        const QString dialerLog = rig.home.filePath(QStringLiteral("dials.jsonl"));
        dialUpNode(rig, lanUnit, names,
                   QJsonObject{{QStringLiteral("outcome"), officeOutcome(QStringLiteral("hardware"))},
                               {QStringLiteral("failing_devices"), QJsonArray::fromStringList(names)},
                               {QStringLiteral("log"), dialerLog}});
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("DialUp")});
        QVERIFY(rig.run(QStringLiteral("S"), 20000));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> failed.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(fileBytes(dialerLog).count('\n'), kHeldDeviceSlots + 2);
        QStringList held, restored;
        for (const QString &l : rig.lines) {
            if (l.contains(QLatin1String(" is ignored (Dial-up networking error: 692)")))
                held << l.section(QStringLiteral("the device "), 1).section(QStringLiteral(" is ignored"), 0, 0);
            if (l.contains(QLatin1String("Restoring device: ")))
                restored << l.section(QStringLiteral("Restoring device: "), 1).chopped(1);
        }
        QCOMPARE(held.size(), kHeldDeviceSlots);
        for (int i = 0; i < kHeldDeviceSlots; ++i)
            QCOMPARE(held[i], devices[size_t(i)]->fileName());
        QCOMPARE(restored, held);
        QVERIFY(!held.contains(devices.back()->fileName()));
        // The restoring lines close the session, after its last dial.
        const int firstRestored = int(rig.lines.indexOf(QRegularExpression(QStringLiteral(".*Restoring device: .*"))));
        QVERIFY(firstRestored > int(rig.lines.lastIndexOf(QRegularExpression(QStringLiteral(".*Connecting to node.*")))));
        QVERIFY(rig.lines.last().endsWith(QLatin1String("Session <S> failed.")));
        QCOMPARE(rig.line->Dial.DialHeldCount, 0);
        QCOMPARE(rig.db->RecoveryCount(), 1);
    }

    // A hardware failure that names no device holds nothing: it is waited out and
    // dialled again like any other error, and the next failure ends the attempt
    // (it used to hang up on every tick without end).
    void hardwareFailureWithoutDevice()
    {
        SessionRig rig;
        rig.engine->Settings.ModemAuto = true;
        rig.engine->Settings.Detailed = true;
        Unit &lanUnit = rig.addUnit(unitConfig(mtFLK));
        QTemporaryFile device;
        QVERIFY(device.open());
        const QString dialerLog = rig.home.filePath(QStringLiteral("dials.jsonl"));
        dialUpNode(rig, lanUnit, {device.fileName()},
                   QJsonObject{{QStringLiteral("outcome"), officeOutcome(QStringLiteral("hardware_unnamed"))},
                               {QStringLiteral("log"), dialerLog}});
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("DialUp")});
        QVERIFY(rig.run(QStringLiteral("S"), 5000));
        QVERIFY2(rig.hasLine(QStringLiteral("Session <S> failed.")), qPrintable(rig.lines.join(QLatin1Char('\n'))));
        QCOMPARE(fileBytes(dialerLog).count('\n'), 2);
        QCOMPARE(rig.lines.filter(QStringLiteral("Waiting... (")).size(), 1);
        QVERIFY(!rig.hasLine(QStringLiteral("is ignored")));
        QVERIFY(!rig.hasLine(QStringLiteral("Restoring device")));
        QCOMPARE(rig.line->Dial.DialHeldCount, 0);
        QCOMPARE(rig.line->Dial.RasDialError, 0);
        QCOMPARE(rig.db->RecoveryCount(), 1);
    }

    // An alert for a node outside the list skips every node: no failure, so the
    // session completes, unless a node before failed (here one gone from the site
    // map after the start); its own log file gets the run's lines.
    void alertSkipsTheOtherNodes_data()
    {
        QTest::addColumn<bool>("firstGone");
        QTest::newRow("all skipped") << false;
        QTest::newRow("a node failed before") << true;
    }
    void alertSkipsTheOtherNodes()
    {
        QFETCH(bool, firstGone);
        SessionRig rig;
        rig.addSilentNode(QStringLiteral("N1"));
        rig.addSilentNode(QStringLiteral("N2"));
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N1"), QStringLiteral("N2")});
        s.LogEnabled = 1;
        s.LogFile = rig.home.filePath(QStringLiteral("s.log"));
        QVERIFY(rig.engine->Start(QStringLiteral("S"), rig.clock.now, QStringLiteral("Other")));
        if (firstGone)
            rig.db->Nodes().Delete(0);
        while (rig.engine->Running())
            rig.engine->Step();
        QCOMPARE(rig.hasLine(QStringLiteral("Skipped node <N1> for event alert from node <Other>.")), !firstGone);
        QVERIFY(rig.hasLine(QStringLiteral("Skipped node <N2> for event alert from node <Other>.")));
        QVERIFY(rig.hasLine(firstGone ? QStringLiteral("Session <S> failed.")
                                      : QStringLiteral("Session <S> completed successfully.")));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        const QList<QByteArray> file = fileBytes(s.LogFile).split('\n');
        QCOMPARE(file.value(0), QByteArray("\r")); // the run's separator line
        QVERIFY(file.value(1).endsWith("Starting run session <S>.\r"));
    }

    // An alert of the middle node reads that unit alone: the units before and
    // after it are neither connected to nor erased, and their nodes get no files.
    void alertReadsItsNodeAlone()
    {
        SessionRig rig;
        QList<Unit *> units;
        const QStringList names{QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")};
        for (const QString &name : names) {
            units << &rig.addUnit(unitConfig(mtFLK));
            rig.addNode(name, *units.last());
        }
        rig.addSession(QStringLiteral("S"), mtFLK, names);
        QVERIFY(rig.run(QStringLiteral("S"), 200000, QStringLiteral("n2")));
        QVERIFY(rig.hasLine(QStringLiteral("Skipped node <N1> for event alert from node <n2>.")));
        QVERIFY(rig.hasLine(QStringLiteral("Skipped node <N3> for event alert from node <n2>.")));
        QVERIFY(rig.hasLine(QStringLiteral("Session <S> completed successfully.")));
        QCOMPARE(rig.events(*units[1], QStringLiteral("connect"), 1), 1);
        for (int i : {0, 2}) {
            QCOMPARE(rig.events(*units[i], QStringLiteral("connect"), 0), 0);
            QVERIFY(!QFileInfo::exists(stem(*rig.db->Nodes()[i]) + QStringLiteral(".qvl")));
        }
        QVERIFY(QFileInfo(stem(*rig.db->Nodes()[1]) + QStringLiteral(".qvl")).size() > 0);
    }

    // A full communication recovery list ends the session before its first node:
    // its line in the log and on the status bar, no box.
    void fullRecoveryListEndsTheSession()
    {
        twtest::ScriptedMessages boxes;
        SessionRig rig;
        rig.addSilentNode(QStringLiteral("N"));
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N")});
        while (!rig.db->Recoveries().IsFull())
            rig.db->Recoveries().Add(std::make_unique<TRecovDescr>());
        QVERIFY(rig.run(QStringLiteral("S")));
        const QString full = QStringLiteral(
            "Cannot start session: the Recovery List is full. Remove one or more entries before running scheduler.");
        QVERIFY(rig.hasLine(full));
        QCOMPARE(rig.window.statusMessages, QStringList{full});
        QCOMPARE(boxes.count(), 0);
        QVERIFY(!rig.hasLine(QStringLiteral("Connecting to node <N>")));
        QVERIFY(!rig.engine->TimerOn());
    }

    // A cable node whose unit does not answer its status reads it again on its own
    // line, three reads in all, and never touches the socket of the LAN node read
    // before it.
    void cableNodeRetriesItsStatusOnItsLine_data()
    {
        QTest::addColumn<int>("silentRequests"); // 0: every one
        QTest::addColumn<int>("waits");
        QTest::newRow("answers the second read") << 3 << 1;
        QTest::newRow("answers none") << 0 << 2;
    }
    void cableNodeRetriesItsStatusOnItsLine()
    {
        QFETCH(int, silentRequests);
        QFETCH(int, waits);
        SessionRig rig;
        Unit &lan = rig.addUnit(unitConfig(mtFLK));
        QJsonObject slow = unitConfig(mtFLK);
        slow.insert(QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("no_answer")},
                                                                       {QStringLiteral("code"), QStringLiteral("0x02")},
                                                                       {QStringLiteral("count"), silentRequests}}});
        Unit &cable = rig.addUnit(slow, true);
        rig.addNode(QStringLiteral("Lan"), lan);
        rig.addNode(QStringLiteral("Cable"), cable);
        rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("Lan"), QStringLiteral("Cable")});
        QVERIFY(rig.run(QStringLiteral("S")));
        QCOMPARE(rig.lines.filter(QStringLiteral(" - Waiting...")).size(), waits);
        const bool answered = silentRequests > 0;
        QCOMPARE(rig.hasLine(QStringLiteral("Session <S> completed successfully.")), answered);
        QCOMPARE(rig.hasLine(QStringLiteral("Error on session <S> node <Cable>. ")), !answered);
        // The LAN unit saw one connection only: its own node's.
        QCOMPARE(rig.events(lan, QStringLiteral("connect"), 1), 1);
    }

    void sessionOfAnotherInstanceIsRefused()
    {
        SessionRig rig;
        Unit &a = rig.addUnit(unitConfig(mtFLK));
        rig.addNode(QStringLiteral("N"), a);
        rig.addSession(QStringLiteral("Old"), mtFLK, {QStringLiteral("N")}).Instance = 0;
        rig.addSession(QStringLiteral("Two"), mtFLK, {QStringLiteral("N")}).Instance = 2;
        QVERIFY(!rig.engine->Start(QStringLiteral("Old"), rig.clock.now));
        QVERIFY(!rig.engine->Start(QStringLiteral("Two"), rig.clock.now));
        QCOMPARE(rig.errorLines().size(), 0);
        QVERIFY(rig.hasLine(QStringLiteral("Session <Old> is not run by this instance (Instance 0).")));
        QVERIFY(!rig.engine->TimerOn());
    }
};

TW_TEST_MAIN(TestSession)
#include "tst_session.moc"
