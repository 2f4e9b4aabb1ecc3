// Modem lines and serial cables against the simulator's modem mode on a
// pseudo-terminal: the dial outcomes with their progress lines, the port lent to the
// link, the hang-up, a remote hang-up during a request, the device lock (also
// against another copy of the program, a second process).
#include "LineHarness.h"
#include "TestMain.h"

#include "link/LineDetect.h"
#include "link/Read.h"
#include "link/VeskComm.h"
#include "platform/Registry.h"
#include "platform/SerialLock.h"
#include "platform/StringTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTimer>

using namespace linetest;

namespace {

TComDescr modemCom(const QString &number)
{
    TComDescr com;
    com.Modem = 1;
    com.ModemName = QStringLiteral("Sim modem");
    com.TelNumber = number;
    com.ComPort = 0;
    com.NodeId = 1;
    return com;
}

// The simulated modem's escape guard time, short to match the modem layer's.
QStringList shortGuard()
{
    return {QStringLiteral("--modem"), QStringLiteral("--modem-guard-ms"), QStringLiteral("50")};
}

TRasDescr serialRas()
{
    TRasDescr ras;
    ras.tcpmode = 0;
    return ras;
}

void mapCom(int n, const QString &device)
{
    tw::Registry reg;
    reg.OpenKey(QStringLiteral("Ports"), true);
    reg.WriteString(QStringLiteral("COM%1").arg(n), device);
    reg.Sync();
}

// Where Qt's serial port keeps the lock of a port opened by `path`: the first of its
// folders that it may write in (every process of the computer shares it), and the
// path less "/dev/", with "_" for "/". Empty when it has none.
QString qtSerialLockPath(const QString &path)
{
    QString name = path.startsWith(QLatin1String("/dev/")) ? path.mid(5) : path;
    name = QStringLiteral("/LCK..") + name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &dir : {QStringLiteral("/var/lock"), QStringLiteral("/etc/locks"), QStringLiteral("/var/spool/locks"),
                               QStringLiteral("/var/spool/uucp"), QStringLiteral("/tmp"), QStringLiteral("/var/tmp"),
                               QStringLiteral("/var/lock/lockdev"), QStringLiteral("/run/lock"),
                               QStandardPaths::writableLocation(QStandardPaths::TempLocation)}) {
        const QFileInfo info(dir);
        if (info.isReadable() && (QFile::exists(dir + name) || info.isWritable()))
            return dir + name;
    }
    return QString();
}

QString deviceBusy(const QString &device, int instance)
{
    return QStringLiteral("The device %1 is in use by Tarnwell #%2. Try again when it is free.").arg(device).arg(instance);
}

} // namespace

class TestLineModem : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(unitsimPath()))
            QSKIP("the instrument simulator is not built");
    }

    // A test's message guard leaves no runner behind: every test gets its own.
    void init()
    {
        installModalRunner();
    }

    void connectAndDisconnect()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--modem"), QStringLiteral("--modem-guard-ms"), QStringLiteral("50"),
                           QStringLiteral("--modem-rate"), QStringLiteral("14400")}));
        Line line;
        line.configureModem(sim.device);
        QVERIFY(line.link.TapiAvailable);
        QCOMPARE(line.tapi.ModemNames(), QStringList{QStringLiteral("Sim modem")});

        QVERIFY(line.opener->OpenLine(modemCom(QStringLiteral("555 1234")), serialRas()));
        const QStringList memo = Line::lastMemo;
        for (const char *expected : {"Line Open", "Call placed", "Line Reply Ok", "Dialing: 555 1234",
                                     "Connected to 555 1234", "Connected at 14400 bps"})
            QVERIFY2(memo.contains(QLatin1String(expected)), qPrintable(memo.join(QLatin1Char('|'))));
        QVERIFY(line.link.OnLine);
        QVERIFY(line.link.LinkViaModem);
        QCOMPARE(line.link.LinkMode, int(lmSerial));
        QVERIFY(line.link.PortTable[0].Handle); // the call's port sits in the link's slot
        // The device is locked while the line is open.
        QVERIFY(tw::SerialLockOwner(sim.device) > 0);

        QString error;
        QVERIFY2(ReadStatus(line.link, error), qPrintable(error));
        QCOMPARE(line.link.UnitModel == 3 || line.link.UnitModel == 0, true);

        line.opener->Disconnect();
        QVERIFY(!line.link.OnLine);
        QVERIFY(!line.link.LinkViaModem);
        QVERIFY(!line.link.PortTable[0].Handle);
        QCOMPARE(tw::SerialLockOwner(sim.device), 0);
        QTRY_COMPARE(sim.count(QStringLiteral("hangup")), 1);
        // The disconnect cleared the page's unit state.
        QCOMPARE(line.link.PrevUnitStatus.Data[0], quint8(0xFF));
        QCOMPARE(line.link.UnitStatus.Data[0], quint8(0));
    }

    void dialOutcomes_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("result");
        QTest::addColumn<QString>("line");
        QTest::newRow("busy") << "5550001" << "BUSY" << "Busy Line";
        QTest::newRow("no answer") << "5550002" << "NO ANSWER" << "Disconnected: the remote station does not answer";
        QTest::newRow("no carrier") << "5550003" << "NO CARRIER" << "Disconnected: unavailable reason";
        QTest::newRow("no dial tone") << "5550004" << "NO DIALTONE" << "Disconnected: (0x00001000)";
        QTest::newRow("error") << "5550005" << "ERROR" << "Operation Failed";
        // Nothing from a site file reaches the modem as a command.
        QTest::newRow("injected command") << "555;H0" << "" << "Error placing the call";
        // No number: refused before the modem hears anything.
        QTest::newRow("empty number") << "" << "" << "No telephone number to dial.";
        QTest::newRow("blank number") << "   " << "" << "No telephone number to dial.";
    }
    void dialOutcomes()
    {
        QFETCH(QString, number);
        QFETCH(QString, result);
        QFETCH(QString, line);
        QStringList extra{QStringLiteral("--modem")};
        if (!result.isEmpty())
            extra << QStringLiteral("--modem-result") << number + QLatin1Char('=') + result;
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")), extra));
        Line l;
        l.configureModem(sim.device);
        QVERIFY(!l.opener->OpenLine(modemCom(number), serialRas()));
        QVERIFY2(Line::lastMemo.contains(line), qPrintable(Line::lastMemo.join(QLatin1Char('|'))));
        QVERIFY(Line::lastMemo.contains(QStringLiteral("Line Closed")) || !l.tapi.DialProgress.isEmpty());
        QVERIFY(!l.link.OnLine);
        QVERIFY(!l.link.LinkViaModem);
        QCOMPARE(tw::SerialLockOwner(sim.device), 0);
        if (number.trimmed().isEmpty())
            QCOMPARE(sim.count(QStringLiteral("command")), 0);
        else if (result.isEmpty())
            QVERIFY(Line::lastMemo.contains(tw::LoadStr(2416)));
        for (const QJsonObject &o : sim.log())
            QVERIFY(!o.value(QStringLiteral("text")).toString().contains(QLatin1String("H0")));
    }

    // A dial that never gets an answer ends after 600 ticks without progress. However
    // it ends (time-out, the Abort button, or the dial state set to failed from
    // outside), the modem is taken off the dialling before the line is closed.
    void silentDialEnds_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("time-out") << "timeout";
        QTest::newRow("abort button") << "abort";
        QTest::newRow("set to failed") << "failed";
    }
    void silentDialEnds()
    {
        QFETCH(QString, end);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--modem"), QStringLiteral("--modem-result"), QStringLiteral("5550009=SILENT")}));
        Line l;
        l.configureModem(sim.device);
        TDialForm form(nullptr, l.tapi);
        StartTapiDial(form, 0, QStringLiteral("5550009"));
        form.TimerDial->stop();
        form.TimerDialTimer(); // open
        form.TimerDialTimer(); // call
        QCOMPARE(l.tapi.TapiDialState, int(tdsWaiting));
        if (end == QLatin1String("timeout")) {
            int ticks = 0;
            while (l.tapi.TapiDialState == tdsWaiting && ticks < 1000) {
                QCoreApplication::processEvents();
                form.TimerDialTimer();
                ++ticks;
            }
            QCOMPARE(ticks, kDialTicks);
            form.TimerDialTimer();
            QCOMPARE(form.MemoLines().last(), QStringLiteral("Timeout"));
            QVERIFY(!form.BtnOk->isHidden());
            QVERIFY(form.BtnAbort->isHidden());
        } else if (end == QLatin1String("abort")) {
            QTRY_COMPARE(sim.count(QStringLiteral("dial")), 1); // the modem is dialling
            form.BtnAbortClick();
            QCOMPARE(form.result(), int(tw::mrAbort));
        } else {
            QTRY_COMPARE(sim.count(QStringLiteral("dial")), 1);
            l.tapi.TapiDialState = tdsFailed;
            form.TimerDialTimer();
            QVERIFY(!form.BtnOk->isHidden());
        }
        QCOMPARE(l.tapi.ModemLine, 0u);
        QCOMPARE(tw::SerialLockOwner(sim.device), 0);
        QTRY_COMPARE(sim.count(QStringLiteral("dial_aborted")), 1);
        // The simulator logs the hang-up command when it has read it, which may be
        // a moment after the modem layer has written it.
        const auto hungUp = [&sim] {
            const QList<QJsonObject> log = sim.log();
            return std::any_of(log.begin(), log.end(), [](const QJsonObject &o) {
                return o.value(QStringLiteral("event")).toString() == QLatin1String("command")
                       && o.value(QStringLiteral("text")).toString() == QLatin1String("ATH");
            });
        };
        QTRY_VERIFY2(hungUp(), qPrintable(sim.logText()));
    }

    void remoteHangUpDuringRequest()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--modem"), QStringLiteral("--modem-guard-ms"), QStringLiteral("50"),
                           QStringLiteral("--fault"), QStringLiteral("hangup:code=0x1C")}));
        Line l;
        l.configureModem(sim.device);
        QVERIFY(l.opener->OpenLine(modemCom(QStringLiteral("5551234")), serialRas()));
        QString error;
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));
        QVERIFY(!ReadIdentification(l.link, error));
        QCOMPARE(error, QStringLiteral("Modem Disconnected."));
        QCOMPARE(l.link.Request.Error, int(leModemDisconnected));
        l.opener->CloseLine();
        QVERIFY(!l.link.OnLine);
        QCOMPARE(tw::SerialLockOwner(sim.device), 0);
    }

    // The line keeps to the device lock (its rules have their own tests): a device
    // locked by another process fails that dial only; a stale lock is taken over,
    // held while the line is open and given back on closing.
    void lineKeepsTheDeviceLock()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")), shortGuard()));
        Line l;
        l.configureModem(sim.device);
        const QString lock = tw::SerialLockFile(sim.device, l.dir.path());
        const auto writeText = [&lock](const QByteArray &text) {
            QFile f(lock);
            return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
        };
        const auto writeLock = [&](qint64 pid) { return writeText(QByteArray::number(pid).rightJustified(10, ' ') + '\n'); };
        // A live holder in the plain form and in a terminal program's form (the
        // program's name and user after the id), and a file that names no process:
        // each refuses the dial and is named.
        const QString pid = QString::number(sim.process.processId());
        const QList<std::pair<QByteArray, QString>> held{
            {pid.toLatin1().rightJustified(10, ' ') + '\n', QStringLiteral("the program unitsim (process %1)").arg(pid)},
            {pid.toLatin1().rightJustified(10, ' ') + " minicom operator\n",
             QStringLiteral("the program unitsim (process %1)").arg(pid)},
            {"in use\n", QStringLiteral("the lock file %1, which names no process").arg(lock)},
        };
        for (const auto &[text, holder] : held) {
            QVERIFY(writeText(text));
            QVERIFY(!l.opener->OpenLine(modemCom(QStringLiteral("5551234")), serialRas()));
            QVERIFY(Line::lastMemo.contains(QStringLiteral("Error opening the modem")));
            const QString memo = Line::lastMemo.join(QLatin1Char('|'));
            QVERIFY2(memo.contains(QStringLiteral("The device %1 is in use by %2").arg(sim.device, holder)), qPrintable(memo));
            QCOMPARE(twtest::readFile(lock), text);
            QVERIFY(l.tapi.TapiLineApp);
        }

        QProcess ended;
        ended.start(QStringLiteral("true"));
        QVERIFY(ended.waitForStarted());
        const qint64 endedPid = ended.processId();
        ended.waitForFinished();
        QVERIFY(writeLock(endedPid));
        QVERIFY2(l.opener->OpenLine(modemCom(QStringLiteral("5551234")), serialRas()),
                 qPrintable(Line::lastMemo.join(QLatin1Char('|'))));
        QCOMPARE(tw::SerialLockOwner(sim.device), qint64(QCoreApplication::applicationPid()));
        l.opener->CloseLine();
        QVERIFY(!QFile::exists(lock));
    }

    // A modem left in a call (the copy that dialled was killed: nothing hung up)
    // passes the initialisation on to the far end and does not answer it. The
    // opening then hangs it up as a call is hung up at its end (DTR, which a
    // pseudo-terminal does not have, then the escape sequence and "ATH") and asks
    // once more, so the dial goes ahead. A device that still does not answer fails
    // the opening with the reason.
    void modemLeftInACall_data()
    {
        QTest::addColumn<bool>("modem");
        QTest::newRow("modem left in a call") << true;
        QTest::newRow("no modem on the device") << false;
    }
    void modemLeftInACall()
    {
        QFETCH(bool, modem);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")), modem ? shortGuard() : QStringList()));
        {
            QFile device(sim.device);
            QVERIFY(device.open(QIODevice::ReadWrite | QIODevice::Unbuffered));
            QCOMPARE(device.write("ATD5550100\r"), qint64(11));
        }
        if (modem)
            QTRY_COMPARE(sim.count(QStringLiteral("dial")), 1); // connected, and left so
        Line l;
        l.configureModem(sim.device);
        const bool opened = l.opener->OpenLine(modemCom(QStringLiteral("5551234")), serialRas());
        QCOMPARE(opened, modem);
        if (!modem) {
            QVERIFY2(Line::lastMemo.contains(QStringLiteral("The modem Sim modem does not answer \"ATE0V1\".")),
                     qPrintable(Line::lastMemo.join(QLatin1Char('|'))));
            QCOMPARE(tw::SerialLockOwner(sim.device), 0);
            return;
        }
        QStringList events;
        for (const QJsonObject &o : sim.log()) {
            const QString event = o.value(QStringLiteral("event")).toString();
            if (event == QLatin1String("command"))
                events << o.value(QStringLiteral("text")).toString();
            else if (event == QLatin1String("escape") || event == QLatin1String("hangup") || event == QLatin1String("dial"))
                events << event;
        }
        QCOMPARE(events, (QStringList{QStringLiteral("ATD5550100"), QStringLiteral("dial"), QStringLiteral("escape"),
                                      QStringLiteral("ATH"), QStringLiteral("hangup"), QStringLiteral("ATE0V1"),
                                      QStringLiteral("ATD5551234"), QStringLiteral("dial")}));
        QString error;
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));
        l.opener->CloseLine();
        QCOMPARE(tw::SerialLockOwner(sim.device), 0);
    }

    // A modem in a call in another copy (a second process) stays that copy's: the
    // serial layer of a Qt program that opens the device by its name finds its
    // lock held and leaves it, and this copy's dial is refused with a line naming
    // that copy before anything reaches the modem; the lock stays the other copy's.
    void modemInACallOfAnotherCopy()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")), shortGuard()));
        Line l;
        l.configureModem(sim.device);
        twtest::UnitHolder other;
        QString error;
        QVERIFY2(other.startHolding({QStringLiteral("hold-modem"), QStringLiteral("5551234")}, &error),
                 qPrintable(error));
        QVERIFY(other.instance() > 0);
        const QString lock = tw::SerialLockFile(sim.device, l.dir.path());
        QCOMPARE(tw::SerialLockOwner(sim.device), other.pid());
        const qsizetype events = sim.log().size();

        QLockFile qtLayer(lock);
        QVERIFY(!qtLayer.tryLock());
        QVERIFY(!l.opener->OpenLine(modemCom(QStringLiteral("5551234")), serialRas()));
        QVERIFY2(Line::lastMemo.contains(deviceBusy(sim.device, other.instance())),
                 qPrintable(Line::lastMemo.join(QLatin1Char('|'))));
        QCOMPARE(sim.log().size(), events);
        QCOMPARE(tw::SerialLockOwner(sim.device), other.pid());
        QCOMPARE(tw::LockFilePid(twtest::readFile(lock)), other.pid());
    }

    // A serial port another copy holds (its Connect left open) is refused with a
    // box naming that copy, under the port's own name as under another name of
    // the same device (COM1 a link to the device, COM2 the device itself); and
    // auto-detection over both ports passes them by without a word to the unit.
    // Nothing of this opens the device.
    void portHeldByAnotherCopy_data()
    {
        QTest::addColumn<int>("port");
        QTest::newRow("same name") << 0;
        QTest::newRow("the device under another name") << 1;
    }
    void portHeldByAnotherCopy()
    {
        QFETCH(int, port);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh"))));
        const QString device = QFileInfo(sim.device).canonicalFilePath();
        Line l;
        Line::mapCom1(sim.device);
        mapCom(2, device);
        twtest::UnitHolder other;
        QString error;
        QVERIFY2(other.startHolding({QStringLiteral("hold-port"), QStringLiteral("1")}, &error), qPrintable(error));
        const qsizetype events = sim.log().size();

        TComDescr com;
        com.ComPort = port;
        QVERIFY(!l.opener->OpenLine(com, serialRas()));
        QCOMPARE(l.window.lineErrors, QStringList{deviceBusy(port == 0 ? sim.device : device, other.instance())});
        QVERIFY(!l.link.OnLine);

        // Auto-detection names the holder: over the ports once none answered, on
        // the one port searched at its first probe rather than after every speed
        // and parity.
        for (const bool overPorts : {true, false}) {
            TComDescr found;
            found.NodeId = 1;
            found.ComPort = port;
            TConnectDlg detection(nullptr, l.link, {QStringLiteral("COM1 (%1)").arg(sim.device),
                                                    QStringLiteral("COM2 (%1)").arg(device)});
            const bool flags[4] = {overPorts, !overPorts, !overPorts, false};
            detection.Setup(flags, &found);
            detection.FormActivate();
            detection.Timer1->stop();
            twtest::ScriptedMessages boxes;
            int probes = 0;
            for (; probes < 60 && detection.result() == 0; ++probes)
                detection.Timer1Timer();
            QCOMPARE(detection.result(), int(tw::mrCancel));
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.lastText().contains(deviceBusy(port == 0 ? sim.device : device, other.instance())),
                     qPrintable(boxes.lastText()));
            if (!overPorts)
                QCOMPARE(probes, 1);
        }
        // The port list shows both as there (in use), without opening them.
        QStringList ports;
        VeskComm_EnumPorts(ports);
        QVERIFY2(ports.contains(QStringLiteral("COM1 (%1)").arg(sim.device))
                     && ports.contains(QStringLiteral("COM2 (%1)").arg(device)),
                 qPrintable(ports.join(QLatin1Char('|'))));
        QCOMPARE(sim.log().size(), events);
    }

    // Qt's serial port also writes a lock of its own, in a folder every process of
    // the computer shares, named after the path it opens: a pseudo-terminal's name
    // is the next one's there. One that another process holds under that name (a
    // port it had open a moment ago) does not keep the line from opening: only the
    // program's lock folder counts.
    void qtSharedLockNameDoesNotBlockTheLine()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh"))));
        const QString device = QFileInfo(sim.device).canonicalFilePath();
        Line::mapCom1(device);
        Line l;
        const QString shared = qtSerialLockPath(device);
        if (shared.isEmpty())
            QSKIP("Qt's serial port has no lock folder here");
        QLockFile elsewhere(shared);
        QVERIFY(elsewhere.tryLock());
        QVERIFY2(l.opener->OpenLine(TComDescr(), serialRas()), qPrintable(l.window.lineErrors.join(QLatin1Char('|'))));
        QString error;
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));
        l.opener->CloseLine();
        QCOMPARE(tw::SerialLockOwner(device), 0);
    }

    void modemNameMissingAsksForTheDefault()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh")), shortGuard()));
        Line l;
        l.configureModem(sim.device);
        TComDescr com = modemCom(QStringLiteral("5551234"));
        com.ModemName = QStringLiteral("Gone");
        installModalRunner();
        QVERIFY(!l.opener->OpenLine(com, serialRas()));
        QCOMPARE(l.window.defaultModemQuestions, 1);
        l.window.useDefaultModem = true;
        QVERIFY(l.opener->OpenLine(com, serialRas()));
        QCOMPARE(l.window.defaultModemQuestions, 2);
        l.opener->CloseLine();
    }

    void serialCable_data()
    {
        QTest::addColumn<int>("flow");
        QTest::newRow("none") << 0;
        QTest::newRow("xon/xoff") << 1;
        QTest::newRow("hardware") << 2;
    }
    void serialCable()
    {
        QFETCH(int, flow);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh"))));
        Line::mapCom1(sim.device);
        Line l;
        TComDescr com;
        com.ComPort = 0;
        com.Flow = flow;
        QVERIFY(l.opener->OpenLine(com, serialRas()));
        QVERIFY(l.link.OnLine);
        QVERIFY(!l.link.LinkViaModem);
        QCOMPARE(l.link.PortTable[0].RtsControl, flow == 2 ? 2u : 0u);
        QCOMPARE(int(l.link.PortTable[0].XonXoff), flow == 1 ? 1 : 0);
        QString error;
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));
        l.opener->CloseLine();
        QVERIFY(!l.link.OnLine);
        QVERIFY(!l.link.PortTable[0].Handle);
    }

    void serialPortMissing()
    {
        Line::mapCom1(QStringLiteral("/nonexistent/tty"));
        Line l;
        QVERIFY(!l.opener->OpenLine(TComDescr(), serialRas()));
        QCOMPARE(l.window.lineErrors.size(), 1);
        QVERIFY(!l.window.lineErrors.first().isEmpty());
        QVERIFY(!l.link.OnLine);
    }
};

TW_TEST_MAIN(TestLineModem)
#include "tst_modem.moc"

using namespace tw;
