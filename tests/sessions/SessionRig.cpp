#include "SessionRig.h"

#include "TestSupport.h"
#include "model/Utils.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRandomGenerator>
#include <QTest>
#include <QThread>

namespace sessiontest {

QByteArray fileBytes(const QString &path) { return twtest::readFile(path); }

SessionRig::SessionRig()
{
    // Both folders end with "/" because installStandIn builds its target by appending the name
    // directly to loaderFolder.
    programFolder = home.path() + QStringLiteral("/prog/");
    loaderFolder = home.path() + QStringLiteral("/loader/");
    QDir().mkpath(programFolder);
    QDir().mkpath(loaderFolder);
    db = std::make_unique<TSiteDatabase>(programFolder, 1, loaderFolder);
    tapi = std::make_unique<TTapi>(modem);
    dial = std::make_unique<TSocketDial>(dialer, *tapi, link);
    // The dial, TAPI and line waits do nothing, so steps never sleep in them; only the modem's
    // Delay further down really sleeps.
    dial->DelayMs = [](int) {};
    dial->ConnectTimeoutMs = 3000;
    tapi->WaitMs = [](int) {};
    line = std::make_unique<TLineOpener>(link, *tapi, *dial);
    line->WaitMs = [](int) {};
    link.TimeScale = 0.05;
    modem.Delay = [](int ms) { QThread::msleep(ulong(ms)); };
    tw::Registry reg;
    // Points LockDir at the temporary home, so the locks each test takes stay inside its own
    // folder.
    reg.OpenKey(QStringLiteral("Modems"), true);
    reg.WriteString(QStringLiteral("LockDir"), home.path());
    reg.Sync();
    log.AppendToView = [this](const QString &l, int, bool) { lines << l; };
    // Keeps the view in sync with lines: the last kept line is overwritten, and a replacement that
    // arrives before any line is dropped.
    log.ReplaceLastViewLine = [this](const QString &l) {
        if (!lines.isEmpty())
            lines.last() = l;
    };
    clock.now = tw::EncodeDate(2024, 3, 14) + tw::EncodeTime(10, 30, 20, 0);
    // The log reads the same FixedClock the engine gets, so clock.pass() moves the log's
    // timestamps too.
    log.Now = [this] { return clock.now; };
    engine = std::make_unique<tw::TSessionEngine>(*db, *line, log, clock, window);
    // installStandIn copies the loaders into loaderFolder, which is the folder the engine looks in
    // here.
    engine->Settings.KzbLoaderPath = loaderFolder;
    engine->Settings.SyncKZBLoader = true;
    engine->Settings.ErrorColor = 0xFF;
    // Units of one test share a port on loopback addresses of their own.
    net_ = QStringLiteral("127.%1.%2.").arg(QRandomGenerator::global()->bounded(1, 250))
               .arg(QRandomGenerator::global()->bounded(1, 250));
}

SessionRig::~SessionRig()
{
    // Resets the engine before closing the line, so its teardown still finds the line it was built
    // on open.
    engine.reset();
    line->CloseLine();
}

Unit &SessionRig::addUnit(const QJsonObject &config, bool pty, const QStringList &extraArgs)
{
    Unit u;
    // The folder index is the count before the push: the first unit gets unit0, the second unit1.
    u.folder = home.path() + QStringLiteral("/unit%1").arg(units.size());
    QDir().mkpath(u.folder);
    const QString configFile = u.folder + QStringLiteral("/unit.json");
    QFile f(configFile);
    f.open(QIODevice::WriteOnly);
    f.write(QJsonDocument(config).toJson());
    f.close();
    u.log = u.folder + QStringLiteral("/log.jsonl");
    QStringList args;
    if (pty) {
        args << QStringLiteral("--pty") << u.folder + QStringLiteral("/tty");
    } else {
        // Hosts count up from 2 and are shared with newAddress and addSilentNode. The first TCP
        // unit is started with port 0, e.g. 127.a.b.2:0; its simulator picks the port, which port_
        // then keeps for every later unit.
        u.address = net_ + QString::number(nextHost_++);
        args << QStringLiteral("--tcp") << u.address + QLatin1Char(':') + QString::number(port_);
    }
    args << QStringLiteral("--config") << configFile << QStringLiteral("--log") << u.log << extraArgs;
    u.process = std::make_unique<twtest::UnitSimProcess>();
    if (!u.process->start(args))
        qWarning("unitsim: %s", qPrintable(u.process->error()));
    if (pty) {
        u.address = u.process->device();
    } else if (port_ == 0) {
        port_ = u.process->port();
        dial->InstrumentPort = port_;
    }
    // A deque keeps references to earlier units valid after push_back, so the Unit& handed back
    // stays usable.
    units.push_back(std::move(u));
    return units.back();
}

TNodeDescr &SessionRig::addNode(const QString &name, const Unit &unit, int comPort)
{
    auto node = std::make_unique<TNodeDescr>();
    node->Name = name;
    node->Description = name + QStringLiteral(" site");
    node->ArchivesSeed = name;
    node->ArchivesPath = home.path() + QStringLiteral("/archives");
    QDir().mkpath(node->ArchivesPath);
    // A pty unit's address is its /dev/ device. The node then goes over serial COM port n, and the
    // registry maps the one-based name to that device, e.g. comPort 0 becomes "COM1".
    if (unit.address.startsWith(QLatin1String("/dev/"))) {
        node->Ras.tcpmode = 0;
        node->Com.ComPort = comPort;
        node->Com.BaudRate = 8;
        tw::Registry reg;
        reg.OpenKey(QStringLiteral("Ports"), true);
        reg.WriteString(QStringLiteral("COM%1").arg(comPort + 1), unit.address);
        reg.CloseKey();
    } else {
        node->Ras.tcpmode = 1;
        node->Ras.tcpipeth = unit.address;
    }
    // Takes the raw pointer before ownership moves to the database, which then keeps the node the
    // returned reference points at.
    TNodeDescr *p = node.get();
    db->Nodes().Add(std::move(node));
    return *p;
}

void SessionRig::configureModem(const QString &device)
{
    // The modem settings are written before InitTapi, so the enumeration that follows finds the
    // device.
    twtest::writeModemSettings(device);
    tapi->InitTapi();
    tapi->EnumModemLines(tapi->ModemLineList, tapi->ModemCount);
}

void SessionRig::configureDialer(const QJsonObject &description)
{
    const QString path = home.filePath(QStringLiteral("dialer.json"));
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(description).toJson());
    f.close();
    twtest::writeDialerSettings(path);
    // Loads the RAS API only after the dialer settings exist, and records whether that worked in
    // the link.
    link.RasAvailable = dial->LoadRasApi();
}

TNodeDescr &SessionRig::addSilentNode(const QString &name)
{
    // No process is started for this node: it just takes the next loopback host. Before any unit
    // exists, port 1 is used.
    Unit none;
    none.address = net_ + QString::number(nextHost_++);
    if (port_ == 0) {
        port_ = 1; // nothing listens there
        dial->InstrumentPort = port_;
    }
    return addNode(name, none);
}

TSessionDescr &SessionRig::addSession(const QString &name, int module, const QStringList &nodes)
{
    auto s = std::make_unique<TSessionDescr>();
    s->Name = name;
    s->Description = name + QStringLiteral(" run");
    s->ModuleType = module;
    s->NodeNames = nodes;
    s->Instance = 1;
    s->Retries = 1;
    // The number of archives to read depends on the module: PWH 4, TRS 2, VQM 10, any other module
    // 1.
    const int count = module == tw::mtPWH ? 4 : module == tw::mtTRS ? 2 : module == tw::mtVQM ? 10 : 1;
    for (int i = 0; i < count; ++i)
        s->ReadArchive[size_t(i)] = 1;
    TSessionDescr *p = s.get();
    db->Sessions().Add(std::move(s));
    return *p;
}

QString SessionRig::installStandIn(const QString &name, const QString &conf)
{
    const QString source = qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin");
    const QString target = loaderFolder + name;
    // QFile::copy does not overwrite an existing file, so the old copy is removed first.
    QFile::remove(target);
    QFile::copy(source, target);
    QFile(target).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    // A null conf writes no .conf file; an empty but non-null one writes an empty file.
    if (!conf.isNull()) {
        QFile c(target + QStringLiteral(".conf"));
        c.open(QIODevice::WriteOnly | QIODevice::Truncate);
        c.write(conf.toLatin1());
    }
    return target;
}

QList<QPair<QStringList, QByteArray>> SessionRig::calls(const QString &standIn, int expected) const
{
    QList<QPair<QStringList, QByteArray>> out;
    // A detached stand-in writes its record when it runs: wait for as many as expected.
    for (const QByteArray &l : twtest::waitForLines(standIn + QStringLiteral(".calls"), expected)) {
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        // Lines that are not JSON objects are skipped. If the wait ends first, fewer than expected
        // records come back.
        if (o.isEmpty())
            continue;
        QStringList argv;
        for (const QJsonValue &v : o.value(QStringLiteral("argv")).toArray())
            argv << v.toString();
        out.append({argv, QByteArray::fromBase64(o.value(QStringLiteral("job")).toString().toLatin1())});
    }
    return out;
}

// Unlike calls, this does not wait: it reads only the complete lines present right now.
QList<bool> SessionRig::reportsPresent(const QString &standIn) const
{
    QList<bool> out;
    for (const QByteArray &l : twtest::completeLines(standIn + QStringLiteral(".calls"))) {
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        if (!o.isEmpty())
            out << o.value(QStringLiteral("report")).toBool();
    }
    return out;
}

bool SessionRig::run(const QString &session, int maxSteps, const QString &alertNode)
{
    if (!engine->Start(session, clock.now, alertNode))
        return false;
    // The count restarts at each run. The result is true only when the engine stopped before
    // maxSteps ran out.
    steps = 0;
    while (engine->Running() && steps < maxSteps) {
        if (engine->ReadStep == tw::ssWaitLoader)
            QThread::msleep(20);
        // The modem's and the dialer's notifications arrive between the ticks.
        if (engine->ReadStep == tw::ssDialModem || engine->ReadStep == tw::ssConnectSocket)
            QThread::msleep(5);
        // Queued notifications are delivered before each Step, so the engine sees modem and socket
        // state changes on the next tick.
        QCoreApplication::processEvents();
        engine->Step();
        ++steps;
    }
    return !engine->Running();
}

QStringList SessionRig::errorLines() const
{
    QStringList out;
    for (const QString &l : lines)
        if (l.contains(QLatin1String("Error")))
            out << l;
    return out;
}

QList<QJsonObject> SessionRig::requests(const Unit &unit, int code, int expected) const
{
    QList<QJsonObject> out;
    twtest::waitUntil([&] {
        // The list is rebuilt on each poll, so lines read in earlier polls are not counted twice.
        // With expected 0, one pass is enough.
        out.clear();
        for (const QByteArray &l : twtest::completeLines(unit.log)) {
            const QJsonObject o = QJsonDocument::fromJson(l).object();
            if (o.value(QStringLiteral("event")).toString() == QLatin1String("request")
                && o.value(QStringLiteral("code")).toInt() == code)
                out << o;
        }
        return out.size() >= expected;
    });
    return out;
}

int SessionRig::events(const Unit &unit, const QString &event, int expected) const
{
    // The simulator logs a connection when it accepts it, which may come after
    // the session has ended: wait for the lines expected.
    int n = 0;
    twtest::waitUntil([&] {
        n = 0;
        for (const QByteArray &l : twtest::completeLines(unit.log))
            n += QJsonDocument::fromJson(l).object().value(QStringLiteral("event")).toString() == event;
        return n >= expected;
    });
    return n;
}

bool SessionRig::hasLine(const QString &fragment) const
{
    for (const QString &l : lines)
        if (l.contains(fragment))
            return true;
    return false;
}

} // namespace sessiontest
