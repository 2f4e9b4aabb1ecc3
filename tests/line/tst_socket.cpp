// Socket lines against the simulator over TCP: the LAN connection, the dial-up
// connection through the dialer stand-in with its outcomes, and the operating-mode
// change followed until the unit reports its new mode.
#include "LineHarness.h"
#include "TestMain.h"

#include "model/MainSite.h"
#include "link/GestReadArchives.h"
#include "link/Read.h"
#include "link/RecorderNotes.h"
#include "link/VeskComm.h"
#include "platform/Dialer.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/SerialLock.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QPushButton>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>

#include <csignal>

using namespace linetest;

namespace {

TRasDescr lanRas()
{
    TRasDescr ras;
    ras.tcpmode = 1;
    ras.tcpipeth = QStringLiteral("127.0. 0.1");
    return ras;
}

TRasDescr serialRas()
{
    TRasDescr ras;
    ras.tcpmode = 0;
    return ras;
}

TComDescr flkCom()
{
    TComDescr com;
    com.NodeId = 3; // the example flickermeter's frame address
    return com;
}

TRasDescr dialupRas(const QString &entry, const QString &password = QStringLiteral("secret"))
{
    TRasDescr ras;
    ras.tcpmode = 2;
    ras.tcpipser = QStringLiteral("0.0.0.0"); // reached at the PPP server address
    ras.tcppbEntry = entry;
    ras.tcpuserid = QStringLiteral("operator");
    ras.tcppassword = password;
    ras.tcptelephone = QStringLiteral("5551234");
    return ras;
}

bool memoHas(const QString &text)
{
    return Line::lastMemo.contains(text);
}

QString memo()
{
    return Line::lastMemo.join(QLatin1Char('|'));
}

// Two files that stand for dialling devices.
struct Devices {
    QTemporaryFile a, b;
    Devices()
    {
        a.open();
        b.open();
    }
};

} // namespace

class TestLineSocket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(unitsimPath()) || !QFile::exists(standinPath()))
            QSKIP("the instrument simulator or the dialer stand-in is not built");
    }

    // A test's message guard leaves no runner behind: every test gets its own.
    void init()
    {
        installModalRunner();
    }

    void lanConnectAndDisconnect()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("vqm"))));
        Line l;
        l.dial.InstrumentPort = sim.port;
        QVERIFY2(l.opener->OpenLine(TComDescr(), lanRas()), qPrintable(memo() + QString::number(Line::lastResult)));
        QCOMPARE(Line::lastResult, int(tw::mrOk));
        QCOMPARE(Line::lastMemo, (QStringList{QStringLiteral("Connecting Socket..."), QStringLiteral("Socket Connected.")}));
        QVERIFY(l.link.OnLine);
        QCOMPARE(l.link.LinkMode, int(lmLanSocket));
        QCOMPARE(l.link.LinkAddress, QStringLiteral("127.0.0.1"));
        QVERIFY(!l.link.LinkViaModem);
        // The form's status request went out before the form closed.
        QCOMPARE(sim.log().last().value(QStringLiteral("code")).toInt(), 2);
        QString error;
        QVERIFY2(ReadIdentification(l.link, error), qPrintable(error));

        l.opener->Disconnect();
        QVERIFY(!l.link.OnLine);
        QCOMPARE(l.link.ClientSocket->state(), QAbstractSocket::UnconnectedState);
        QTRY_COMPARE(sim.count(QStringLiteral("disconnect")), 1);
    }

    void lanNobodyListening()
    {
        Line l;
        l.dial.InstrumentPort = twtest::freeTcpPort();
        QVERIFY(!l.opener->OpenLine(TComDescr(), lanRas()));
        QCOMPARE(Line::lastMemo, (QStringList{QStringLiteral("Connecting Socket..."), QStringLiteral("Error on Opening Socket...")}));
        QVERIFY(!l.link.OnLine);
    }

    // 0.0.0.0 is no unit's address: a LAN node there is never connected, even with
    // a unit listening on this computer; behind a dial-up link it stands for the
    // dial-up server.
    void anyAddressNeverConnected()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("vqm"))));
        Line l;
        l.dial.InstrumentPort = sim.port;
        TRasDescr ras = lanRas();
        ras.tcpipeth = QStringLiteral("0.0.0.0");
        QVERIFY(!l.opener->OpenLine(TComDescr(), ras));
        QCOMPARE(Line::lastMemo, (QStringList{QStringLiteral("Connecting Socket..."), QStringLiteral("Error on Opening Socket...")}));
        QVERIFY(!l.link.OnLine);
        QCOMPARE(sim.count(QStringLiteral("connect")), 0);
    }

    void instrumentHostFor_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QString>("server");
        QTest::addColumn<QString>("host");
        QTest::newRow("own address") << "10.1.2.3" << "192.168.55.1" << "10.1.2.3";
        QTest::newRow("own address, blanks") << " 10.1.2.3 " << "" << "10.1.2.3";
        QTest::newRow("0.0.0.0: the server") << "0.0.0.0" << "192.168.55.1" << "192.168.55.1";
        QTest::newRow("0.0.0.0, blanks") << "0. 0. 0. 0" << "192.168.55.1" << "192.168.55.1";
        QTest::newRow("0.0.0.0 without a server") << "0.0.0.0" << "" << "";
        QTest::newRow("server 0.0.0.0") << "0.0.0.0" << "0.0.0.0" << "";
        QTest::newRow("::") << "::" << "" << "";
    }
    void instrumentHostFor()
    {
        QFETCH(QString, node);
        QFETCH(QString, server);
        QFETCH(QString, host);
        QCOMPARE(TSocketDial::InstrumentHostFor(node, server), host);
    }

    // Disconnect (or the close box) while a request waits for a silent unit: the
    // request ends at once as aborted, shows no box of its own, and the line is shut.
    void disconnectWhileARequestWaits()
    {
        Sim sim;
        // The dial form's status request is answered, no later one.
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("no_answer:code=0x02,skip=1,count=0")}));
        Line l;
        l.dial.InstrumentPort = sim.port;
        twtest::ScriptedMessages messages;
        installModalRunner();
        QVERIFY(l.opener->OpenLine(TComDescr(), lanRas()));
        l.link.TimeScale = 1.0;
        QTimer::singleShot(100, QCoreApplication::instance(), [&] { l.opener->Disconnect(); });
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!ReadStatusChecked(l.link));
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(l.link.Request.Error, int(leAborted));
        QCOMPARE(messages.count(), 0);
        QVERIFY(!l.link.OnLine);
        QCOMPARE(l.link.ClientSocket->state(), QAbstractSocket::UnconnectedState);
    }

    // Abort on the LAN form while its step waits (the status request to a silent
    // unit): the wait ends at once, then the dial with the abort's result.
    void abortWhileTheFormWaits()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("no_answer:code=0x02,count=0")}));
        Line l;
        l.dial.InstrumentPort = sim.port;
        l.link.TimeScale = 1.0;
        bool clicked = false;
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *form = qobject_cast<TDialSocketForm *>(w);
                if (form && form->StepBusy && l.link.Waiting() && !clicked) {
                    clicked = true;
                    form->BtnAbort->click();
                }
            }
        });
        poll.start();
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!l.opener->OpenLine(TComDescr(), lanRas()));
        QVERIFY(clicked);
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QCOMPARE(Line::lastResult, int(tw::mrAbort));
        QVERIFY(!l.link.OnLine);
    }

    void connectNode()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        l.dial.InstrumentPort = sim.port;
        TNodeDescr node;
        node.Name = QStringLiteral("Plant");
        node.Ras = lanRas();
        l.opener->ConnectNode(node);
        QVERIFY(l.link.OnLine);
        QCOMPARE(l.link.CurrentNode->Name, QStringLiteral("Plant"));
        QCOMPARE(l.window.refreshRequests, 1);
        QCOMPARE(l.window.initCount, 1);
        QCOMPARE(l.window.timers, QList<bool>{true});
        QVERIFY(!l.link.QuickConnected);
        l.opener->Disconnect();
    }

    // The recorders a reading left off come back on at the next connection to the
    // unit, under whatever name its node now has, or by the quick connection.
    void connectSwitchesNotedRecordersOn_data()
    {
        QTest::addColumn<bool>("quick");
        QTest::newRow("node renamed") << false;
        QTest::newRow("quick connection") << true;
    }
    void connectSwitchesNotedRecordersOn()
    {
        QFETCH(bool, quick);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        l.dial.InstrumentPort = sim.port;
        TNodeDescr node;
        node.Name = QStringLiteral("Old name");
        node.Ras = lanRas();
        l.opener->ConnectNode(node);
        QVERIFY(l.link.OnLine);
        const QString serial = tw::UnitSerialNumber(l.link);
        QVERIFY(!serial.isEmpty());
        l.opener->Disconnect();
        // What a reading of the node under its old name left behind.
        QVERIFY(tw::NoteRecordersOff({serial, node.Name, tw::mtPWH, 12, QString()}));

        TComDescr com;
        TRasDescr ras = lanRas();
        if (quick) {
            l.opener->QuickCom = &com;
            l.opener->QuickTcp = &ras;
            l.opener->QuickDialog = [] { return true; };
            l.opener->QuickConnect();
        } else {
            node.Name = QStringLiteral("New name");
            l.opener->ConnectNode(node);
        }
        QVERIFY(l.link.OnLine);
        QList<qint64> masks;
        for (const QJsonObject &e : sim.log())
            if (e.value(QStringLiteral("code")).toInt() == 0x36)
                masks << e.value(QStringLiteral("fields")).toObject().value(QStringLiteral("mask")).toInteger();
        // The noted recorders (2 and 3) with those the unit has on (0 and 1).
        QCOMPARE(masks, QList<qint64>{15});
        const QString name = quick ? tw::QuickNodeName() : node.Name;
        QCOMPARE(l.window.logLines, QStringList{QStringLiteral("Recorders of %1 (serial number %2) switched back on: an "
                                                               "earlier reading had left them off.").arg(name, serial)});
        QVERIFY(tw::FindRecorderNotes(serial, QStringLiteral("Old name")).Notes.isEmpty());
        l.opener->Disconnect();
    }

    void quickConnect()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        l.dial.InstrumentPort = sim.port;
        TComDescr com;
        TRasDescr ras = lanRas();
        l.opener->QuickCom = &com;
        l.opener->QuickTcp = &ras;
        TNodeDescr before;
        before.Name = QStringLiteral("Before");
        l.link.CurrentNode = before;
        bool accept = false;
        l.opener->QuickDialog = [&] { return accept; };
        l.opener->QuickConnect();
        QVERIFY(!l.link.OnLine);
        QCOMPARE(l.link.CurrentNode->Name, QStringLiteral("Before")); // cancelled: unchanged
        accept = true;
        l.opener->QuickConnect();
        QVERIFY(l.link.OnLine);
        QVERIFY(!l.link.CurrentNode);
        QVERIFY(l.link.QuickConnected);
        l.opener->Disconnect();
        QVERIFY(!l.link.QuickConnected);
    }

    void dialupConnects()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        Devices devices;
        const QString log = l.dir.filePath(QStringLiteral("dialer.log"));
        l.configureDialer(QJsonObject{
            {QStringLiteral("entries"), QJsonArray{QStringLiteral("Office"), QStringLiteral("-x"), QStringLiteral(".."),
                                                   QStringLiteral(".hidden"), QStringLiteral("Plant_2")}},
            {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                               {QStringLiteral("name"), devices.a.fileName()}}}},
            {QStringLiteral("user"), QStringLiteral("operator")},
            {QStringLiteral("password"), QStringLiteral("secret")},
            {QStringLiteral("log"), log}});
        QVERIFY(l.link.RasAvailable);
        QStringList entries;
        QString error;
        QVERIFY(l.dial.EnumRasEntries(entries, error));
        // Every name listed is offered; the dialogs refuse an option, a hidden or a
        // parent name with a word, and the dial itself refuses them below.
        QCOMPARE(entries, (QStringList{QStringLiteral("Office"), QStringLiteral("-x"), QStringLiteral(".."),
                                       QStringLiteral(".hidden"), QStringLiteral("Plant_2")}));
        l.dial.InstrumentPort = sim.port;

        QVERIFY(l.opener->OpenLine(TComDescr(), dialupRas(QStringLiteral("Office"))));
        for (const QString &line : {QStringLiteral("Port opened... ") + devices.a.fileName(), QStringLiteral("Connected..."),
                                    QStringLiteral("Logging on..."), QStringLiteral("Authenticated, continuing logon..."),
                                    QStringLiteral("Logon Complete."), QStringLiteral("Connecting Socket..."),
                                    QStringLiteral("PPP Ip Remote Server: 127.0.0.1"), QStringLiteral("Socket Connected.")})
            QVERIFY2(memoHas(line), qPrintable(memo()));
        QVERIFY(l.link.OnLine);
        QCOMPARE(l.link.LinkMode, int(lmDialupSocket));
        QVERIFY(l.dial.IsRasConnected());
        QVERIFY(!l.dial.RasExistingConnection);
        // The password went to the dialer's input only.
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray started = f.readAll();
        QVERIFY(!started.contains("secret"));
        QVERIFY(started.contains("\"password_line\":true"));
        QVERIFY(started.contains("Office"));

        l.opener->Disconnect();
        QVERIFY(!l.link.OnLine);
        QCOMPARE(l.dial.RasConnection, 0u);
        QVERIFY(!l.dial.IsRasConnected());
    }

    // The unit's port stops taking connections while the line is open (the unit
    // went away after the dial-up or the LAN connection): the reconnection is
    // refused, and a request then says that the socket could not be opened, not
    // that writing failed. The next connection that is taken clears it.
    void requestAfterARefusedReconnection_data()
    {
        QTest::addColumn<bool>("dialup");
        QTest::newRow("LAN") << false;
        QTest::newRow("dial-up") << true;
    }
    void requestAfterARefusedReconnection()
    {
        QFETCH(bool, dialup);
        auto sim = std::make_unique<Sim>();
        QVERIFY(sim->start(QStringLiteral("tcp"), example(QStringLiteral("flk"))));
        Line l;
        Devices devices;
        TRasDescr ras = lanRas();
        if (dialup) {
            l.configureDialer(QJsonObject{
                {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                                   {QStringLiteral("name"), devices.a.fileName()}}}},
                {QStringLiteral("user"), QStringLiteral("operator")},
                {QStringLiteral("password"), QStringLiteral("secret")}});
            ras = dialupRas(QStringLiteral("Office"));
        }
        l.dial.InstrumentPort = sim->port;
        QVERIFY2(l.opener->OpenLine(flkCom(), ras), qPrintable(memo()));
        QString error;
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));

        sim.reset(); // the unit's port is closed: connections are refused
        QTRY_VERIFY(l.link.ClientSocket->state() == QAbstractSocket::UnconnectedState);
        QVERIFY(!l.dial.ReconnectSocket());
        QVERIFY(!ReadStatus(l.link, error));
        QCOMPARE(error, QStringLiteral("Error on opening socket."));
        QCOMPARE(VeskComm_ErrorText(VeskComm_GetLastErrorCode(l.link, l.link.LinkPort)), error);

        // A unit that takes the connection: the reconnection and the request succeed.
        Sim other;
        QVERIFY(other.start(QStringLiteral("tcp"), example(QStringLiteral("flk"))));
        l.dial.InstrumentPort = other.port;
        QVERIFY(l.dial.ReconnectSocket());
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));
        // Closed by the far end: still the closed connection's own word.
        other.process.stop();
        QTRY_VERIFY(l.link.ClientSocket->state() == QAbstractSocket::UnconnectedState);
        QVERIFY(!ReadStatus(l.link, error));
        QVERIFY2(error != QStringLiteral("Error on opening socket."), qPrintable(error));
    }

    void dialupFailures_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("line");
        QTest::newRow("device in use") << "in_use" << "secret"
                                       << "Waiting... The device %1 is already in use (Dial-up networking error: 633)";
        QTest::newRow("authentication")
            << "connect" << "wrong"
            << "Access denied because username and/or password is invalid on the domain. (Dial-up networking error: 691)";
        QTest::newRow("field that breaks a line") << "connect" << "se\ncret"
                                                  << "A dial-up field holds characters that are not allowed. (Dial-up networking error: 87.)";
    }
    void dialupFailures()
    {
        QFETCH(QString, outcome);
        QFETCH(QString, password);
        QFETCH(QString, line);
        Line l;
        Devices devices;
        l.configureDialer(QJsonObject{
            {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                               {QStringLiteral("name"), devices.a.fileName()}}}},
            {QStringLiteral("password"), QStringLiteral("secret")},
            {QStringLiteral("outcome"), QJsonObject{{QStringLiteral("Office"), outcome}}}});
        QVERIFY(!l.opener->OpenLine(TComDescr(), dialupRas(QStringLiteral("Office"), password)));
        QVERIFY2(memoHas(line.replace(QStringLiteral("%1"), devices.a.fileName())), qPrintable(memo()));
        QCOMPARE(Line::lastResult, int(tw::mrCancel));
        QVERIFY(!l.link.OnLine);
        QCOMPARE(l.dial.RasConnection, 0u);
    }

    // On the first free modem: a device with a hardware failure is held for the rest
    // of the dial, the next one connects, and the held one is given back.
    void dialupHardwareFailureWithModemAuto()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        Devices devices;
        const QString a = devices.a.fileName(), b = devices.b.fileName();
        l.configureDialer(QJsonObject{
            {QStringLiteral("devices"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")}, {QStringLiteral("name"), a}},
                        QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")}, {QStringLiteral("name"), b}}}},
            {QStringLiteral("failing_devices"), QJsonArray{a}},
            {QStringLiteral("outcome"), QJsonObject{{QStringLiteral("5551234"), QStringLiteral("hardware")}}}});
        QCOMPARE(l.dial.ModemCount, 2);
        l.opener->ModemAuto = [] { return true; };
        l.dial.InstrumentPort = sim.port;
        QVERIFY2(l.opener->OpenLine(TComDescr(), dialupRas(QString())), qPrintable(memo()));
        QVERIFY2(memoHas(QStringLiteral("Hardware failure in port or attached device. For the current session the device %1 "
                                        "is ignored (Dial-up networking error: 692)")
                             .arg(a)),
                 qPrintable(memo()));
        QVERIFY(memoHas(QStringLiteral("Port opened... ") + b));
        QVERIFY(memoHas(QStringLiteral("Restoring device: %1.").arg(a)));
        QCOMPARE(l.dial.DialHeldCount, 0);
        l.opener->CloseLine();
    }

    // A dial error handed over to the waiting step that leaves no next device to try
    // ends the dial at once with its text rather than waiting out the dial's time.
    void dialupHandedOverErrorEndsTheDial_data()
    {
        QTest::addColumn<bool>("modemAuto");
        QTest::addColumn<QString>("device");
        QTest::newRow("hardware failure, device unknown") << true << "";
        QTest::newRow("hardware failure, no first free modem") << false << "/dev/ttyS9";
    }
    void dialupHandedOverErrorEndsTheDial()
    {
        QFETCH(bool, modemAuto);
        QFETCH(QString, device);
        Line l;
        TDialSocketForm form(nullptr, l.dial);
        form.TimerSocketDial->stop();
        l.dial.ModemAuto = modemAuto;
        l.dial.ModemCount = 2;
        l.dial.RasDialStep = 2;
        l.dial.RasDialState = rdsDialling;
        l.dial.RasDialDevice = device;
        l.dial.Tapi.DialCountdown = kRasDialTicks;
        l.dial.RasErrorAllowance = 1;
        l.dial.RasDialCallback(1, 0, tw::dlErrHardwareFailure);
        QCOMPARE(l.dial.RasDialError, int(tw::dlErrHardwareFailure)); // handed over
        form.TimerSocketDialTimer();
        QCOMPARE(l.dial.RasDialStep, 10);
        form.TimerSocketDialTimer();
        QVERIFY(!form.BtnClose->isHidden());
        QVERIFY(form.MemoLines().contains(
            QStringLiteral("There was a hardware failure in the modem (or other connecting device). (Dial-up networking error: 692)")));
        QCOMPARE(l.dial.DialHeldCount, 0);
    }

    // A dial that never completes ends after 3600 ticks of 100 ms.
    void dialupSilentTimesOut()
    {
        Line l;
        Devices devices;
        l.configureDialer(QJsonObject{
            {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                               {QStringLiteral("name"), devices.a.fileName()}}}},
            {QStringLiteral("outcome"), QJsonObject{{QStringLiteral("Office"), QStringLiteral("silent")}}}});
        TDialSocketForm form(nullptr, l.dial);
        l.dial.SetInstrumentSocketAddress(l.link.ClientSocket, QStringLiteral("0.0.0.0"));
        StartRasDial(form, {QStringLiteral("Office"), QStringLiteral("u"), QStringLiteral("p"), QString()});
        form.TimerSocketDial->stop();
        form.TimerSocketDialTimer(); // existing connections
        form.TimerSocketDialTimer(); // dial
        QCOMPARE(l.dial.RasDialStep, 2);
        int ticks = 0;
        while (l.dial.RasDialStep == 2 && ticks < 5000) {
            QCoreApplication::processEvents();
            form.TimerSocketDialTimer();
            ++ticks;
        }
        QCOMPARE(ticks, kRasDialTicks);
        QCOMPARE(l.dial.RasDialStep, 9);
        form.TimerSocketDialTimer();
        QVERIFY(form.MemoLines().contains(QStringLiteral("Timeout")));
        QVERIFY(!form.BtnClose->isHidden());
        QCOMPARE(l.dial.RasConnection, 0u); // hung up
    }

    // The dial-up connection drops during an exchange: -21.
    void dialupDropDuringExchange()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("no_answer:code=0x1C,count=0")}));
        Line l;
        Devices devices;
        l.configureDialer(QJsonObject{
            {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                               {QStringLiteral("name"), devices.a.fileName()}}}},
            {QStringLiteral("drop_file"), l.dir.filePath(QStringLiteral("drop"))},
            {QStringLiteral("outcome"), QJsonObject{{QStringLiteral("Office"), QStringLiteral("drop")}}}});
        l.dial.InstrumentPort = sim.port;
        QVERIFY2(l.opener->OpenLine(TComDescr(), dialupRas(QStringLiteral("Office"))), qPrintable(memo()));
        // The connection drops once the line is open, however long opening took.
        QVERIFY(twtest::writeFile(l.dir.filePath(QStringLiteral("drop")), QByteArray()));
        QTRY_VERIFY_WITH_TIMEOUT(!l.dial.IsRasConnected(), 30000);
        QString error;
        QVERIFY(!ReadIdentification(l.link, error));
        QCOMPARE(l.link.Request.Error, int(leConnectionDropped));
        QCOMPARE(error, QStringLiteral("The connection dropped."));
        l.opener->CloseLine();
    }

    // A connection another program made is used as it is and never hung up by us.
    void dialupExistingConnectionOfAnother()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        const QString log = l.dir.filePath(QStringLiteral("dialer.log"));
        l.configureDialer(QJsonObject{
            {QStringLiteral("connections"), QJsonArray{QJsonObject{{QStringLiteral("entry"), QStringLiteral("Office")},
                                                                   {QStringLiteral("type"), QStringLiteral("modem")},
                                                                   {QStringLiteral("device"), QStringLiteral("ttyS1")},
                                                                   {QStringLiteral("server"), QStringLiteral("127.0.0.1")}}}},
            {QStringLiteral("log"), log}});
        l.dial.InstrumentPort = sim.port;
        QVERIFY2(l.opener->OpenLine(TComDescr(), dialupRas(QStringLiteral("Office"))), qPrintable(memo()));
        QCOMPARE(Line::lastMemo.count(QStringLiteral("Existing connection found:")), 2);
        QVERIFY(memoHas(QStringLiteral("     Device name: ttyS1")));
        QVERIFY(memoHas(QStringLiteral("     Connected to: Office")));
        QVERIFY(l.dial.RasExistingConnection);
        QVERIFY(!QFile::exists(log)); // nothing was dialled
        l.opener->CloseLine();
        QVERIFY(!l.link.OnLine);
        QCOMPARE(l.dial.RasConnection, 0u);
    }

    // Our own connection that is still up is used again rather than dialled twice.
    // A copy killed with its dial-up connection up (a child process plays it, and
    // is killed): its dialer hangs up with it and lets the modem go; a dialer that
    // goes on all the same (one that puts itself in the background) keeps its modem
    // locked until the copy's next start ends it, with a line.
    void killedCopyLeavesNoConnection_data()
    {
        QTest::addColumn<bool>("outlivesParent");
        QTest::newRow("the dialer ends with the copy") << false;
        QTest::newRow("the dialer goes on") << true;
    }
    void killedCopyLeavesNoConnection()
    {
        QFETCH(bool, outlivesParent);
        Line l;
        Devices devices;
        const QString modem = devices.a.fileName();
        l.configureDialer(QJsonObject{
            {QStringLiteral("entries"), QJsonArray{QStringLiteral("Office")}},
            {QStringLiteral("devices"),
             QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")}, {QStringLiteral("name"), modem}}}},
            {QStringLiteral("outlives_parent"), outlivesParent}});
        const QString record = l.dir.filePath(QStringLiteral("dialer_S1.dat"));
        twtest::UnitHolder copy;
        QString error;
        QVERIFY2(copy.startHolding({QStringLiteral("hold-dialup"), record, QStringLiteral("Office")}, &error),
                 qPrintable(error));
        // The dialer holds the modem's lock while its connection is up.
        const qint64 dialer = tw::SerialLockOwner(modem);
        QVERIFY(dialer > 0 && dialer != copy.pid());
        const auto dialerProcess = tw::TProcessHandle::Take(dialer);
        QVERIFY(dialerProcess);
        QVERIFY(QFile::exists(record));
        QVERIFY(::kill(pid_t(copy.pid()), SIGKILL) == 0);
        copy.end();
        if (!outlivesParent) {
            QTRY_VERIFY_WITH_TIMEOUT(!dialerProcess->Running(), 10000);
            QCOMPARE(tw::SerialLockOwner(modem), 0);
            QCOMPARE(TDialer::EndLeftDialer(record), QString());
            return;
        }
        QTest::qWait(300);
        QCOMPARE(tw::SerialLockOwner(modem), dialer);
        QCOMPARE(TDialer::EndLeftDialer(record),
                 QStringLiteral("The dial-up connection \"Office\" that this copy of the program left up when it ended "
                                "(dialer process %1) was ended.")
                     .arg(dialer));
        QCOMPARE(tw::SerialLockOwner(modem), 0);
        QVERIFY(!dialerProcess->Running());
        QVERIFY(!QFile::exists(record));
    }

    // The note of a dialer names its process by its start too: a process that has
    // that id now (the id used again) is left alone.
    void leftDialerOfAnotherProcessIsNotSignalled()
    {
        Line l;
        QProcess other;
        other.start(QStringLiteral("sleep"), {QStringLiteral("30")});
        QVERIFY(other.waitForStarted());
        const QString record = l.dir.filePath(QStringLiteral("dialer_S1.dat"));
        QFile f(record);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("pid"), other.processId()},
                                          {QStringLiteral("identity"), QStringLiteral("boot/1")},
                                          {QStringLiteral("entry"), QStringLiteral("Office")}})
                    .toJson());
        f.close();
        QCOMPARE(TDialer::EndLeftDialer(record), QString());
        QVERIFY(!other.waitForFinished(200));
        QCOMPARE(other.state(), QProcess::Running);
        other.kill();
        other.waitForFinished();
    }

    void dialupOwnConnectionReused()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        Devices devices;
        const QString log = l.dir.filePath(QStringLiteral("dialer.log"));
        l.configureDialer(QJsonObject{
            {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                               {QStringLiteral("name"), devices.a.fileName()}}}},
            {QStringLiteral("log"), log}});
        l.dial.InstrumentPort = sim.port;
        QVERIFY2(l.opener->OpenLine(TComDescr(), dialupRas(QStringLiteral("Office"))), qPrintable(memo()));
        const quint32 first = l.dial.RasConnection;
        QVERIFY(first != 0);
        QVERIFY2(l.opener->OpenLine(TComDescr(), dialupRas(QStringLiteral("Office"))), qPrintable(memo()));
        QVERIFY2(memoHas(QStringLiteral("Existing connection found:")), qPrintable(memo()));
        QCOMPARE(l.dial.RasConnection, first);
        QVERIFY(l.link.OnLine);
        QFile f(log);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().count('\n'), 1); // one dial
        l.opener->CloseLine();
        QVERIFY(!l.dial.IsRasConnected());
    }

    // Nothing from a site file reaches the dialer as an option or a second line.
    void dialupRefusesUnsafeFields_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("phone");
        QTest::newRow("option-like entry") << "--option" << "operator" << "5551234";
        QTest::newRow("entry with a line break") << "Office\nx" << "operator" << "5551234";
        QTest::newRow("parent-folder entry") << ".." << "operator" << "5551234";
        QTest::newRow("option-like user") << "Office" << "-u" << "5551234";
        QTest::newRow("user with a line break") << "Office" << "op\nerator" << "5551234";
        QTest::newRow("option-like number") << "" << "operator" << "-x";
        QTest::newRow("number with a modem command") << "" << "operator" << "555;H0";
    }
    void dialupRefusesUnsafeFields()
    {
        QFETCH(QString, entry);
        QFETCH(QString, user);
        QFETCH(QString, phone);
        Line l;
        const QString log = l.dir.filePath(QStringLiteral("dialer.log"));
        l.configureDialer(QJsonObject{{QStringLiteral("log"), log}});
        TRasDescr ras = dialupRas(entry);
        ras.tcpuserid = user;
        ras.tcptelephone = phone;
        const bool modemAuto = entry.isEmpty(); // the number is dialled on the first free device
        l.opener->ModemAuto = [modemAuto] { return modemAuto; };
        QVERIFY(!l.opener->OpenLine(TComDescr(), ras));
        QVERIFY2(memoHas(QStringLiteral("A dial-up field holds characters that are not allowed. (Dial-up networking error: 87.)")),
                 qPrintable(memo()));
        QVERIFY(!QFile::exists(log));
    }

    // A dial-up node without a dialer configured: the dial form (or a session's
    // log) says so, and no dial starts.
    void dialupWithoutDialer()
    {
        Line l;
        tw::Registry reg;
        reg.OpenKey(QStringLiteral("Dialer"), true);
        reg.WriteString(QStringLiteral("Program"), QString());
        reg.Sync();
        QVERIFY(!l.dial.LoadRasApi());
        TDialSocketForm form(nullptr, l.dial);
        StartRasDial(form, {QStringLiteral("Office"), QStringLiteral("u"), QStringLiteral("p"), QString()});
        const QString noDialer = QStringLiteral("Dial-up needs a dialer program, and none is configured "
                                                "(settings key \"Dialer\", value \"Program\").");
        QCOMPARE(form.MemoLines(), QStringList{noDialer});
        QVERIFY(!form.TimerSocketDial->isActive());
        // A session's dial says the same in its log.
        l.dial.PrepareRasDial(nullptr, true);
        QVERIFY(!l.dial.DialRas(true));
        QCOMPARE(l.tapi.DialProgress.value(l.tapi.DialProgress.size() - 1), noDialer);
    }

    // The dialer's output is trusted no further than needed: a device it names on
    // its PORT line without having listed it is not taken (it would be opened and
    // locked when it fails), and output without a line end is not kept growing.
    void dialerPortDeviceMustBeListed_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("listed device") << true;
        QTest::newRow("device not listed") << false;
    }
    void dialerPortDeviceMustBeListed()
    {
        QFETCH(bool, listed);
        Line l;
        Devices devices;
        const QString a = devices.a.fileName(), b = devices.b.fileName();
        l.configureDialer(QJsonObject{
            {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                               {QStringLiteral("name"), a}}}},
            {QStringLiteral("port"), listed ? a : b},
            {QStringLiteral("outcome"), QJsonObject{{QStringLiteral("Office"), QStringLiteral("silent")}}}});
        QList<int> states;
        quint32 connection = 0;
        QCOMPARE(l.dialer.Dial({QStringLiteral("Office"), QStringLiteral("u"), QStringLiteral("p"), QString()},
                               [&states](quint32, int state, int) { states << state; }, connection),
                 0);
        QTRY_VERIFY(states.contains(int(tw::dsPortOpened)));
        tw::TDialConnection status;
        QCOMPARE(l.dialer.GetConnectStatus(connection, status), 0);
        QCOMPARE(status.DeviceName, listed ? a : QString());
        QCOMPARE(l.dialer.HangUp(connection), 0);
    }

    void dialerPendingOutputBounded()
    {
        Line l;
        Devices devices;
        const QString log = l.dir.filePath(QStringLiteral("dialer.log"));
        l.configureDialer(QJsonObject{{QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                                                    {QStringLiteral("name"), devices.a.fileName()}}}},
                                      {QStringLiteral("noise_bytes"), 300000},
                                      {QStringLiteral("log"), log},
                                      {QStringLiteral("outcome"), QJsonObject{{QStringLiteral("Office"), QStringLiteral("silent")}}}});
        quint32 connection = 0;
        QCOMPARE(l.dialer.Dial({QStringLiteral("Office"), QStringLiteral("u"), QStringLiteral("p"), QString()},
                               [](quint32, int, int) {}, connection),
                 0);
        // Once the stand-in has written it all, no more than a pipe's worth is unread.
        const auto written = [&log] {
            QFile f(log);
            return f.open(QIODevice::ReadOnly) && f.readAll().contains("noise_written");
        };
        QTRY_VERIFY_WITH_TIMEOUT(written(), 10000);
        QTest::qWait(100);
        QVERIFY2(l.dialer.PendingOutputSize() <= 1024, qPrintable(QString::number(l.dialer.PendingOutputSize())));
        QCOMPARE(l.dialer.HangUp(connection), 0);
    }

    void modeChange_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::newRow("serial") << "pty";
        QTest::newRow("tcp") << "tcp";
        QTest::newRow("dial-up, at the server's address") << "dialup";
    }
    // The unit restarts into the new mode; the dialog follows it until it reports it
    // (over TCP with the socket closed and opened again; a dial-up node at 0.0.0.0
    // at the dial-up server's address, never at this computer's).
    void modeChange()
    {
        QFETCH(QString, transport);
        const bool dialup = transport == QLatin1String("dialup");
        Sim sim;
        QStringList extra{QStringLiteral("--fault"), QStringLiteral("restart:after=mode,ms=300")};
        if (dialup) // not on 127.0.0.1, where 0.0.0.0 would reach it too
            extra << QStringLiteral("--tcp") << QStringLiteral("127.0.0.2:0");
        QVERIFY(sim.start(dialup ? QStringLiteral("tcp") : transport, example(QStringLiteral("pwh")), extra));
        Line l;
        Devices devices;
        if (dialup) {
            l.configureDialer(QJsonObject{
                {QStringLiteral("devices"), QJsonArray{QJsonObject{{QStringLiteral("type"), QStringLiteral("modem")},
                                                                   {QStringLiteral("name"), devices.a.fileName()}}}},
                {QStringLiteral("server"), QStringLiteral("127.0.0.2")}});
            l.dial.InstrumentPort = sim.port;
            QVERIFY2(l.opener->OpenLine(TComDescr(), dialupRas(QStringLiteral("Office"))), qPrintable(memo()));
        } else if (transport == QLatin1String("tcp")) {
            l.dial.InstrumentPort = sim.port;
            QVERIFY(l.opener->OpenLine(TComDescr(), lanRas()));
        } else {
            Line::mapCom1(sim.device);
            QVERIFY(l.opener->OpenLine(TComDescr(), serialRas()));
        }
        QVERIFY(SetOperatingModeDialog(l.link, 4));
        QVERIFY(l.link.OnLine);
        QString error;
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));
        QCOMPARE(l.link.UnitModel, 4);
        if (transport != QLatin1String("pty"))
            QTRY_COMPARE_WITH_TIMEOUT(sim.count(QStringLiteral("connect")), 2, 30000);
        l.opener->Disconnect();
    }

    // A mode the unit never reaches: the line is given up with "Connection Error ".
    void modeChangeNeverSeen()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("flk"))));
        Line::mapCom1(sim.device);
        Line l;
        QVERIFY(l.opener->OpenLine(flkCom(), serialRas()));
        twtest::ScriptedMessages messages;
        installModalRunner();
        QVERIFY(!SetOperatingModeDialog(l.link, 16));
        QCOMPARE(messages.lastText(), QStringLiteral("Connection Error "));
        QVERIFY(!l.link.OnLine);
    }
};

TW_TEST_MAIN(TestLineSocket)
#include "tst_socket.moc"

using namespace tw;
