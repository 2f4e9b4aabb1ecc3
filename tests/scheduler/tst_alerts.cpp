// Events alerts over TCP: the record, the sender check, the limits of the server
// and the queue, the making due of the node's session, and the passing-on between
// two copies on a shifted port base.
#include "SchedulerRig.h"
#include "TestMain.h"
#include "platform/AnsiText.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace twtest;

namespace {

QByteArray record(const QByteArray &node, qint16 code = 10, quint16 flags = 0x5, quint16 kind = 16)
{
    QByteArray r(44, '\0');
    auto *b = reinterpret_cast<uchar *>(r.data());
    std::memcpy(b, node.constData(), static_cast<size_t>(qMin(16, int(node.size()))));
    qToLittleEndian<quint16>(kind, b + 16);
    b[22] = 45; // minute
    b[23] = 13; // hour
    b[24] = 33; // hundredths
    b[25] = 7;  // second
    qToLittleEndian<quint16>(2014, b + 26);
    b[28] = 25;
    b[29] = 12;
    qToLittleEndian<quint16>(flags, b + 30);
    qToLittleEndian<qint16>(code, b + 38);
    return r;
}

// A client from a loopback source of its own (127.0.0.2 the node, .3 a stranger).
std::unique_ptr<QTcpSocket> connectFrom(const char *source, int port)
{
    auto s = std::make_unique<QTcpSocket>();
    if (!s->bind(QHostAddress(QString::fromLatin1(source))))
        return nullptr;
    s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(port));
    if (!s->waitForConnected(2000))
        return nullptr;
    return s;
}

void send(QTcpSocket &s, const QByteArray &bytes)
{
    s.write(bytes);
    s.waitForBytesWritten(2000);
}

// A base with base+1 and base+3 free.
int freeBase()
{
    for (int tries = 0; tries < 50; ++tries) {
        const int base = twtest::freeTcpPort() - 1;
        QTcpServer a, b;
        if (base > 1024 && base < 65000 && a.listen(QHostAddress::Any, quint16(base + 1))
            && b.listen(QHostAddress::Any, quint16(base + 3)))
            return base;
    }
    return 0;
}

struct Site : Sites {
    Site()
    {
        node(QStringLiteral("N1"), QStringLiteral("127.0.0.2"));
        node(QStringLiteral("N2"), QStringLiteral("127.0.0.2"));
        node(QStringLiteral("ABCDEFGHIJKLMNOP"), QStringLiteral("127.0.0.2"));
        node(QStringLiteral("N3"), QStringLiteral("127.0.0.2"), 2);
        node(QStringLiteral("Far"), QStringLiteral("0.0.0.0"));
        session(QStringLiteral("S1"), 1, 18, 0, {QStringLiteral("N1"), QStringLiteral("N2"),
                                                 QStringLiteral("ABCDEFGHIJKLMNOP")});
        session(QStringLiteral("S3"), 3, 18, 0, {QStringLiteral("N3")});
    }
};

struct Listening : Copy {
    Listening(TSiteDatabase &db, int instance, int base) : Copy(db, instance)
    {
        alerts.PortBase = base;
        alerts.Attach(server);
        QObject::connect(&server, &TAlertServer::recordReceived, &server,
                         [this](const QByteArray &r) { alerts.Received(r); });
        server.SetPort(base + instance);
        server.Open();
    }
};

} // namespace

class TestAlerts : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { setNowOverride(0); }

    void summaryLines_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("flags");
        QTest::addColumn<QString>("event");
        const char *texts[] = {"Date and Time Set.", "System reboot.", "Setup change.", "Archive erasing.",
                               "Battery failure.", "Internal case over temperature.", "Memory full.",
                               "Archives Smart Clean Sweep.", "Transient Buffer Overflow.", "System reinit."};
        for (int code = 0; code < 10; ++code)
            QTest::addRow("code %d", code) << code << 0 << QString::fromLatin1(texts[code]);
        QTest::newRow("phases L1 L3") << 10 << 0x5 << QStringLiteral("Interruption on phase(s) L1, L3.");
        QTest::newRow("no phase") << 10 << 0 << QStringLiteral("Interruption on phase(s) ");
        QTest::newRow("archives 7 8") << 11 << 0x180
                                      << QStringLiteral("Events Summary on archive(s) Voltage Samples, Current Harmonics.");
        QTest::newRow("unknown") << 42 << 0 << QStringLiteral("Unknown event (42).");
        QTest::newRow("negative") << -1 << 0 << QStringLiteral("Unknown event (-1).");
    }
    void summaryLines()
    {
        QFETCH(int, code);
        QFETCH(int, flags);
        QFETCH(QString, event);
        TEventsAlert a;
        QVERIFY(TEventsAlert::Parse(record("N1", qint16(code), quint16(flags)), a));
        QCOMPARE(EventsAlertLines(a), QStringList({QStringLiteral("Date: 25/12/2014 13:45:07.33."),
                                                   QStringLiteral("System Event: ") + event}));
    }

    // The date and time come from the unit unchecked: one that is none is said so,
    // with the values as they came, never printed as a date.
    void alertDates_data()
    {
        QTest::addColumn<int>("day");
        QTest::addColumn<int>("month");
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("hour");
        QTest::addColumn<QString>("line");
        QTest::newRow("valid") << 5 << 3 << 2026 << 13 << QStringLiteral("Date: 05/03/2026 13:45:07.33.");
        QTest::newRow("leap day") << 29 << 2 << 2024 << 0 << QStringLiteral("Date: 29/02/2024 00:45:07.33.");
        QTest::newRow("day byte 0xFB, month 99")
            << 0xFB << 99 << 2026 << 13 << QStringLiteral("Date: not valid (day 251, month 99, year 2026, time 13:45:07.33).");
        QTest::newRow("30 February") << 30 << 2 << 2026 << 13
                                     << QStringLiteral("Date: not valid (day 30, month 2, year 2026, time 13:45:07.33).");
        QTest::newRow("hour 24") << 5 << 3 << 2026 << 24
                                 << QStringLiteral("Date: not valid (day 5, month 3, year 2026, time 24:45:07.33).");
    }
    void alertDates()
    {
        QFETCH(int, day);
        QFETCH(int, month);
        QFETCH(int, year);
        QFETCH(int, hour);
        QFETCH(QString, line);
        QByteArray r = record("N1", 1, 0);
        r[28] = char(day);
        r[29] = char(month);
        r[26] = char(year & 0xFF);
        r[27] = char(year >> 8);
        r[23] = char(hour);
        TEventsAlert a;
        QVERIFY(TEventsAlert::Parse(r, a));
        QCOMPARE(EventsAlertLines(a).value(0), line);
    }

    void recordNames()
    {
        TEventsAlert a;
        QVERIFY(TEventsAlert::Parse(record("ABCDEFGHIJKLMNOP"), a));
        QCOMPARE(a.NodeName, QStringLiteral("ABCDEFGHIJKLMNOP"));
        QVERIFY(TEventsAlert::Parse(record("N\t1\r\nX\x7f"), a));
        QCOMPARE(a.NodeName, QStringLiteral("N 1  X "));
        // Windows-1252, as the site file: letters of 0x80..0x9F are no controls;
        // the code points it leaves undefined are.
        QVERIFY(TEventsAlert::Parse(record("N\x80\x8a\x9fZ\x81"), a));
        QCOMPARE(a.NodeName, QString::fromUtf8("N\u20ac\u0160\u0178Z "));
        QVERIFY(!TEventsAlert::Parse(QByteArray(43, 'A'), a));
        QVERIFY(!TEventsAlert::Parse(QByteArray(45, 'A'), a));
        QVERIFY(TEventsAlert::Parse(record("N1", 0, 0, 17), a));
        QCOMPARE(a.Kind, quint16(17));
        QVERIFY(EventsAlertLines(a).isEmpty());
    }

    // A good record from the node's address makes its session due for that node.
    void goodRecordMakesSessionDue()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        setNowOverride(at(25, 12, 2014, 13, 46, 0));
        copy.scheduler.BuildScheduledList();
        auto client = connectFrom("127.0.0.2", base + 1);
        QVERIFY(client);
        send(*client, record("N1"));
        QTRY_COMPARE(copy.state.AlertQueue.size(), 1);
        QVERIFY(copy.alerts.StartAlertSession());
        QVERIFY(copy.state.AlertQueue.isEmpty());
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("25/12/2014 13:46:30 S1")});
        QCOMPARE(copy.list.topLevelItem(0)->data(0, TScheduler::kAlertNodeRole).toString(), QStringLiteral("N1"));
        QVERIFY(copy.state.StartDueNow && copy.state.AlertSessionPending);
        QCOMPARE(copy.hooks.texts(), QStringList({QStringLiteral("Events alert received from node <N1>."), QString(),
                                                  QStringLiteral("Session <S1> started for events alert from node <N1>."),
                                                  QStringLiteral("Date: 25/12/2014 13:45:07.33."),
                                                  QStringLiteral("System Event: Interruption on phase(s) L1, L3.")}));
        QVERIFY(copy.hooks.log[2].bold);
        // The countdown, then the start for N1 alone.
        ScriptedModal modal([](QDialog *) { return int(mrCancel); });
        setNowOverride(at(25, 12, 2014, 13, 46, 1));
        copy.scheduler.Tick();
        setNowOverride(at(25, 12, 2014, 13, 46, 30));
        copy.scheduler.Tick();
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.hooks.starts[0].alertNode, QStringLiteral("N1"));
    }

    // A node whose name holds a Windows-1252 letter of the 0x80..0x9F range (as
    // its site file has it) is found by its own unit's alert.
    void windowsNameMakesSessionDue()
    {
        Sites site;
        const QString name = fromAnsi(QByteArray("N\x80Z"));
        site.node(name, QStringLiteral("127.0.0.2"));
        site.session(QStringLiteral("S1"), 1, 18, 0, {name});
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        setNowOverride(at(25, 12, 2014, 13, 46, 0));
        copy.scheduler.BuildScheduledList();
        auto client = connectFrom("127.0.0.2", base + 1);
        QVERIFY(client);
        send(*client, record("N\x80Z"));
        QTRY_COMPARE(copy.state.AlertQueue.size(), 1);
        QVERIFY(copy.alerts.StartAlertSession());
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("25/12/2014 13:46:30 S1")});
        QCOMPARE(copy.list.topLevelItem(0)->data(0, TScheduler::kAlertNodeRole).toString(), name);
    }

    // Two records in one write; a short one before a close; the 16-byte name.
    void recordsOnTheWire()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true; // records only queue
        auto client = connectFrom("127.0.0.2", base + 1);
        QVERIFY(client);
        send(*client, record("N1") + record("N2"));
        QTRY_COMPARE(copy.state.AlertQueue.size(), 2);
        send(*client, record("N1", 3)); // replaces N1's, at the end
        QTRY_COMPARE(AlertNodeOf(copy.state.AlertQueue.last()), QStringLiteral("N1"));
        QCOMPARE(copy.state.AlertQueue.size(), 2);
        send(*client, record("ABCDEFGHIJKLMNOP").left(30));
        client->disconnectFromHost();
        auto second = connectFrom("127.0.0.2", base + 1);
        send(*second, record("ABCDEFGHIJKLMNOP"));
        QTRY_COMPARE(copy.state.AlertQueue.size(), 3);
        QCOMPARE(AlertNodeOf(copy.state.AlertQueue.last()), QStringLiteral("ABCDEFGHIJKLMNOP"));
    }

    // Wrong senders: a stranger is cut off before a socket is made; a node's
    // address speaks for that node only; the allow list and loopback are taken.
    void senderCheck()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        setNowOverride(at(25, 12, 2014, 12, 0, 10));
        auto stranger = connectFrom("127.0.0.3", base + 1);
        QVERIFY(stranger);
        QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(copy.server.RefusedConnections(), 1);
        QCOMPARE(copy.server.ClosedConnections(), 0); // no socket was made for it
        auto node = connectFrom("127.0.0.2", base + 1);
        send(*node, record("Far"));
        QTRY_COMPARE(node->state(), QAbstractSocket::UnconnectedState);
        setNowOverride(at(25, 12, 2014, 12, 1, 10));
        node = connectFrom("127.0.0.2", base + 1);
        send(*node, record("Nobody"));
        send(*node, record("N1"));
        QTRY_COMPARE(node->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(copy.state.AlertQueue.isEmpty());
        QCOMPARE(copy.hooks.texts(),
                 QStringList({QStringLiteral("Events alert refused: sender 127.0.0.3."),
                              QStringLiteral("Events alert from node <Far> refused: sender 127.0.0.2."),
                              QStringLiteral("Events alert from node <Nobody> refused: sender 127.0.0.2.")}));
        QCOMPARE(copy.hooks.log[0].color, copy.hooks.ErrorColor());
        copy.alerts.SetAllowFrom(QStringLiteral("10.0.0.0/8, 127.0.0.3"));
        stranger = connectFrom("127.0.0.3", base + 1);
        send(*stranger, record("N1"));
        QTRY_COMPARE(copy.state.AlertQueue.size(), 1);
        // A dial-up node is known by the address behind its connection.
        QVERIFY(copy.alerts.RecordAllowed(record("N3"), QHostAddress(QStringLiteral("::ffff:127.0.0.2"))));
        QVERIFY(copy.alerts.RecordAllowed(record("Far"), QHostAddress(QStringLiteral("::1"))));
        QVERIFY(!copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("0.0.0.0"))));
        // The index of the nodes' addresses follows the site map.
        QVERIFY(!copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("192.0.2.9"))));
        site.node(QStringLiteral("New"), QStringLiteral("192.0.2.9"));
        QVERIFY(copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("192.0.2.9"))));
        site.db.Nodes()[0]->Ras.tcpipeth = QStringLiteral("192.0.2.10"); // edited in place, then saved
        site.db.SaveSitesFile();
        QVERIFY(copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("192.0.2.10"))));
        int index = -1;
        QVERIFY(site.db.FindNode(QStringLiteral("New"), index));
        site.db.Nodes().Delete(index);
        QVERIFY(!copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("192.0.2.9"))));
    }

    // The refusal line: once per sender in 60 s of time, across a minute's turn;
    // each sender has its own.
    void refusalLineTiming()
    {
        Site site;
        Copy copy(site.db, 1);
        copy.alerts.Attach(copy.server);
        const QHostAddress a(QStringLiteral("192.0.2.1")), b(QStringLiteral("192.0.2.2"));
        const struct {
            int minute, second;
            QHostAddress peer;
            bool line;
        } steps[] = {
            {0, 50, a, true}, {1, 0, a, false}, {1, 10, b, true}, {1, 49, a, false},
            {1, 50, a, true}, {2, 9, b, false}, {2, 10, b, true},
        };
        int lines = 0;
        for (const auto &step : steps) {
            setNowOverride(at(25, 12, 2014, 12, step.minute, step.second));
            QVERIFY(!copy.server.AcceptPeer(step.peer));
            if (step.line)
                ++lines;
            QCOMPARE(copy.hooks.log.size(), lines);
        }
        QCOMPARE(copy.hooks.texts().first(), QStringLiteral("Events alert refused: sender 192.0.2.1."));
        // A record refused later names its node, within the same sender's minute.
        setNowOverride(at(25, 12, 2014, 12, 3, 0));
        QVERIFY(!copy.alerts.RecordAllowed(record("N1"), a));
        QCOMPARE(copy.hooks.texts().last(), QStringLiteral("Events alert from node <N1> refused: sender 192.0.2.1."));
        setNowOverride(at(25, 12, 2014, 12, 3, 30));
        QVERIFY(!copy.server.AcceptPeer(a));
        QCOMPARE(copy.hooks.log.size(), lines + 1);
    }

    // A trickle (a byte every so often, never a whole record) holds no slot: each
    // such connection goes after the incomplete record's time, however often it
    // sends; a unit's record on a new connection gets in while they hold them all.
    void trickleLosesItsSlots()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        copy.alerts.SetAllowFrom(QStringLiteral("127.0.0.0/8"));
        copy.server.MaxConnections = 6;
        copy.server.IncompleteTimeoutMs = 400;
        QSignalSpy received(&copy.server, &TAlertServer::recordReceived);
        std::vector<std::unique_ptr<QTcpSocket>> trickle;
        for (int i = 0; i < 8; ++i) {
            trickle.push_back(connectFrom(qPrintable(QStringLiteral("127.0.1.%1").arg(i + 1)), base + 1));
            QVERIFY(trickle.back());
        }
        QTRY_COMPARE(copy.server.OpenConnections(), 5); // the sixth is loopback's
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, [&] {
            for (auto &t : trickle)
                if (t->state() == QAbstractSocket::ConnectedState)
                    t->write("x", 1);
        });
        drip.start(50);
        // All slots held by the trickle: the unit's connection makes room.
        auto unit = connectFrom("127.0.0.2", base + 1);
        send(*unit, record("N1"));
        QTRY_COMPARE(received.size(), 1);
        // Every trickling connection is closed, bytes or not.
        QTRY_VERIFY_WITH_TIMEOUT(std::all_of(trickle.begin(), trickle.end(),
                                             [](const auto &t) { return t->state() == QAbstractSocket::UnconnectedState; }),
                                 10000);
        QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(copy.server.OpenConnections(), 1);
    }

    // A unit that keeps its connection open and idle keeps it, however long, and
    // its next record is taken; a connection that sends nothing stays too.
    void idleUnitKeepsItsConnection()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        copy.server.IncompleteTimeoutMs = 100;
        qint64 clock = 0;
        copy.server.Clock = [&clock] { return clock; };
        QSignalSpy received(&copy.server, &TAlertServer::recordReceived);
        auto unit = connectFrom("127.0.0.2", base + 1);
        auto silent = connectFrom("127.0.0.1", base + 1);
        send(*unit, record("N1"));
        QTRY_COMPARE(received.size(), 1);
        clock += 10 * 60 * 1000; // ten minutes later
        QTest::qWait(400);
        QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(silent->state(), QAbstractSocket::ConnectedState);
        send(*unit, record("N2"));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(copy.server.OpenConnections(), 2);
    }

    // At most two connections per address, one that has sent nothing going for a
    // new one before one that sent a record; when all slots are taken one that has
    // sent nothing goes first, then the one idle the longest, and the last slot is
    // kept for loopback.
    void connectionCaps()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        copy.alerts.SetAllowFrom(QStringLiteral("127.0.0.0/8"));
        copy.server.MaxConnections = 4;
        qint64 clock = 0;
        copy.server.Clock = [&clock] { return clock; };
        QSignalSpy received(&copy.server, &TAlertServer::recordReceived);
        const auto open = [&](const char *from) {
            ++clock;
            auto s = connectFrom(from, base + 1);
            const int before = copy.server.OpenConnections() + copy.server.ClosedConnections();
            [&] { QTRY_COMPARE(copy.server.OpenConnections() + copy.server.ClosedConnections(), before + 1); }();
            return s;
        };
        auto a1 = open("127.0.0.2");
        auto a2 = open("127.0.0.2");
        clock += 10;
        send(*a1, record("N1")); // a1 is now the more recently active
        QTRY_COMPARE(received.size(), 1);
        auto a3 = open("127.0.0.2");
        QTRY_COMPARE(a2->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(a1->state(), QAbstractSocket::ConnectedState);
        // 127.0.0.2 holds two; a third address fills the three slots open to others.
        auto b1 = open("127.0.2.1");
        QCOMPARE(copy.server.OpenConnections(), 3);
        // Loopback takes the last slot without closing any.
        auto local = open("127.0.0.1");
        QCOMPARE(copy.server.OpenConnections(), 4);
        // Another sender: of the others, the one that has sent nothing goes (a3),
        // never the loopback one.
        clock += 10;
        send(*b1, record("N2"));
        QTRY_COMPARE(received.size(), 2);
        auto c1 = open("127.0.3.1");
        QTRY_COMPARE(a3->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(copy.server.OpenConnections(), 4);
        for (auto *s : {a1.get(), b1.get(), local.get(), c1.get()})
            QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
        // With none left that has sent nothing, the one idle the longest goes (a1:
        // its record came before b1's and c1's).
        clock += 10;
        send(*c1, record("N1"));
        QTRY_COMPARE(received.size(), 3);
        auto d1 = open("127.0.4.1");
        QTRY_COMPARE(a1->state(), QAbstractSocket::UnconnectedState);
        for (auto *s : {b1.get(), local.get(), c1.get(), d1.get()})
            QCOMPARE(s->state(), QAbstractSocket::ConnectedState);
    }

    // The budget of a sender: a burst, then one record a second; what is over it
    // is dropped with one line a minute for that sender.
    void recordBudget()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.keepReceipts = false; // the budget's lines are counted
        copy.hooks.active = true;
        qint64 clock = 0;
        copy.server.Clock = [&clock] { return clock; };
        setNowOverride(at(25, 12, 2014, 12, 0, 30));
        QSignalSpy received(&copy.server, &TAlertServer::recordReceived);
        auto unit = connectFrom("127.0.0.2", base + 1);
        QByteArray burst;
        for (int i = 0; i < 12; ++i)
            burst += record("N1");
        send(*unit, burst);
        QTRY_COMPARE(received.size(), 5);
        QTest::qWait(100);
        QCOMPARE(received.size(), 5);
        QCOMPARE(copy.hooks.texts(),
                 QStringList{QStringLiteral("Events alerts from sender 127.0.0.2 dropped: more than one a second.")});
        clock += 2500; // two records' worth
        setNowOverride(at(25, 12, 2014, 12, 1, 0));
        send(*unit, burst.left(44 * 4));
        QTRY_COMPARE(received.size(), 7);
        QTest::qWait(100);
        QCOMPARE(received.size(), 7);
        QCOMPARE(copy.hooks.log.size(), 1); // within the minute: no second line
        // Loopback's budget is its own, and larger (copy 1 passes on for all units).
        auto local = connectFrom("127.0.0.1", base + 1);
        send(*local, burst);
        QTRY_COMPARE(received.size(), 19);
        QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
    }

    // 2,000 strangers, each from an address of its own, through the server: the
    // first few get their line, the rest of the minute one summary line; the
    // senders remembered stay bounded however many come, and an IPv6 sender is
    // its /64.
    void manyStrangersFewLines()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        setNowOverride(at(25, 12, 2014, 12, 0, 10));
        constexpr int kStrangers = 2000;
        std::atomic<int> made{0};
        std::thread client(strangerFlood, base + 1, kStrangers, 0, true, std::ref(made), 1u);
        QTRY_VERIFY_WITH_TIMEOUT(copy.server.RefusedConnections() >= kStrangers, 60000);
        client.join();
        QCOMPARE(made.load(), kStrangers);
        QCOMPARE(copy.server.RefusedConnections(), kStrangers);
        const int lines = TSenderLines::kLinesPerMinute;
        QCOMPARE(copy.hooks.log.size(), lines);
        QCOMPARE(copy.hooks.texts().first(), QStringLiteral("Events alert refused: sender 127.1.0.1."));
        // The summary once the minute is over, before the next minute's lines.
        setNowOverride(at(25, 12, 2014, 12, 0, 59));
        copy.alerts.TellSenderSummaries();
        QCOMPARE(copy.hooks.log.size(), lines);
        setNowOverride(at(25, 12, 2014, 12, 1, 10));
        QVERIFY(!copy.server.AcceptPeer(QHostAddress(QStringLiteral("192.0.2.1"))));
        QCOMPARE(copy.hooks.texts().mid(lines),
                 QStringList({QStringLiteral("%1 connections from %1 senders refused.").arg(kStrangers - lines),
                              QStringLiteral("Events alert refused: sender 192.0.2.1.")}));
        QCOMPARE(copy.hooks.log[lines].color, copy.hooks.ErrorColor());

        // At the seam: 100,000 strangers leave the table at its size; addresses of
        // one /64 are one sender (its line, then nothing: no summary).
        for (int i = 0; i < 100000; ++i)
            copy.server.AcceptPeer(QHostAddress(quint32(0x0A000000u + quint32(i))));
        QCOMPARE(copy.alerts.KnownRefusedSenders(), 4096);
        copy.hooks.log.clear();
        setNowOverride(at(25, 12, 2014, 12, 3, 0));
        copy.alerts.TellSenderSummaries();
        QCOMPARE(copy.hooks.log.size(), 1); // the 100,000's summary
        copy.hooks.log.clear();
        for (int i = 0; i < 1000; ++i)
            copy.server.AcceptPeer(QHostAddress(QStringLiteral("2001:db8:1:2:%1::9").arg(i, 0, 16)));
        QCOMPARE(copy.hooks.texts(), QStringList{QStringLiteral("Events alert refused: sender 2001:db8:1:2::9.")});
        setNowOverride(at(25, 12, 2014, 12, 4, 0));
        copy.alerts.TellSenderSummaries();
        QCOMPARE(copy.hooks.log.size(), 1);
    }

    // Records over budget from many senders: the same bound on the lines, the
    // buckets kept for MaxSenders senders; loopback's line names its own rate.
    void manySendersOverBudget()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.keepReceipts = false; // the budget's lines are counted
        copy.hooks.active = true;
        copy.alerts.SetAllowFrom(QStringLiteral("127.0.0.0/8"));
        copy.server.MaxSenders = 8;
        copy.server.SenderBudget = {1, 1}; // the clock stands: no refill
        qint64 clock = 0;
        copy.server.Clock = [&clock] { return clock; };
        setNowOverride(at(25, 12, 2014, 12, 0, 10));
        QSignalSpy received(&copy.server, &TAlertServer::recordReceived);
        constexpr int kSenders = 20;
        for (int i = 0; i < kSenders; ++i) {
            auto s = connectFrom(qPrintable(QStringLiteral("127.0.4.%1").arg(i + 1)), base + 1);
            QVERIFY(s);
            send(*s, record("N1") + record("N1"));
            QTRY_COMPARE(received.size(), i + 1);
            QTRY_COMPARE(copy.server.OpenConnections(), 1);
            s->disconnectFromHost();
            QTRY_COMPARE(copy.server.OpenConnections(), 0);
        }
        QCOMPARE(copy.server.KnownSenders(), 8);
        const int lines = TSenderLines::kLinesPerMinute;
        QCOMPARE(copy.hooks.log.size(), lines);
        QCOMPARE(copy.hooks.texts().first(),
                 QStringLiteral("Events alerts from sender 127.0.4.1 dropped: more than one a second."));
        setNowOverride(at(25, 12, 2014, 12, 1, 10));
        copy.alerts.TellSenderSummaries();
        QCOMPARE(copy.hooks.texts().last(),
                 QStringLiteral("%1 events alerts from %1 senders dropped: over their budget.").arg(kSenders - lines));
        copy.server.LoopbackBudget = {1, 10};
        auto local = connectFrom("127.0.0.1", base + 1);
        send(*local, record("N1") + record("N1"));
        QTRY_COMPARE(copy.hooks.texts().last(),
                     QStringLiteral("Events alerts from sender 127.0.0.1 dropped: more than 10 a second."));
    }

    // With every slot taken, a new connection closes one that holds half a record,
    // never a unit's kept-open connection: the unit's survives 40 trickling
    // connections from allowed senders, and its next record is taken.
    void keptOpenUnitOutlastsTrickle()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        copy.alerts.SetAllowFrom(QStringLiteral("127.0.0.0/8"));
        copy.server.IncompleteTimeoutMs = 600000; // room comes from the slots' rule alone
        QSignalSpy received(&copy.server, &TAlertServer::recordReceived);
        auto unit = connectFrom("127.0.0.2", base + 1);
        QVERIFY(unit);
        send(*unit, record("N1"));
        QTRY_COMPARE(received.size(), 1);
        std::vector<std::unique_ptr<QTcpSocket>> trickle;
        std::vector<int> sent; // never a whole record
        QTimer drip;
        QObject::connect(&drip, &QTimer::timeout, [&] {
            for (size_t k = 0; k < trickle.size(); ++k)
                if (trickle[k]->state() == QAbstractSocket::ConnectedState && sent[k] < 40) {
                    trickle[k]->write("x", 1);
                    ++sent[k];
                }
        });
        drip.start(20);
        for (int i = 0; i < 40; ++i) {
            sent.push_back(1);
            const int before = copy.server.OpenConnections() + copy.server.ClosedConnections();
            trickle.push_back(connectFrom(qPrintable(QStringLiteral("127.0.5.%1").arg(i + 1)), base + 1));
            QVERIFY(trickle.back());
            send(*trickle.back(), "x");
            QTRY_COMPARE(copy.server.OpenConnections() + copy.server.ClosedConnections(), before + 1);
            QTRY_COMPARE(copy.server.IncompleteConnections(), copy.server.OpenConnections() - 1);
            QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
        }
        QCOMPARE(copy.server.OpenConnections(), copy.server.MaxConnections - 1); // the last is loopback's
        send(*unit, record("N2"));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
    }

    // 40 allowed senders trickle and reconnect as soon as they are cut (by the
    // incomplete record's time or to make room), faster than their bytes are read:
    // a unit's kept-open connection whose record was taken, and another unit's
    // that has sent nothing yet, both stay open, and the next record is taken.
    void keptOpenUnitsOutlastReconnectingTrickle()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        copy.alerts.SetAllowFrom(QStringLiteral("127.0.0.0/8"));
        copy.server.IncompleteTimeoutMs = 300;
        QSignalSpy received(&copy.server, &TAlertServer::recordReceived);
        auto unit = connectFrom("127.0.0.2", base + 1);
        QVERIFY(unit);
        send(*unit, record("N1"));
        QTRY_COMPARE(received.size(), 1);
        auto waiting = connectFrom("127.0.0.4", base + 1);
        QVERIFY(waiting);
        QTRY_COMPARE(copy.server.OpenConnections(), 2);

        constexpr int kTricklers = 40;
        std::vector<std::unique_ptr<QTcpSocket>> trickle(kTricklers);
        std::vector<int> sent(kTricklers, 0);
        int connections = 0;
        const auto reconnect = [&](int k) {
            auto s = std::make_unique<QTcpSocket>();
            s->bind(QHostAddress(QStringLiteral("127.0.6.%1").arg(k + 1)));
            s->connectToHost(QHostAddress::LocalHost, static_cast<quint16>(base + 1));
            trickle[size_t(k)] = std::move(s);
            sent[size_t(k)] = 0;
            ++connections;
        };
        for (int k = 0; k < kTricklers; ++k)
            reconnect(k);
        QElapsedTimer spell;
        spell.start();
        while (spell.elapsed() < 3000 && connections < 600) {
            for (int k = 0; k < kTricklers; ++k) {
                QTcpSocket &t = *trickle[size_t(k)];
                if (t.state() == QAbstractSocket::UnconnectedState)
                    reconnect(k);
                else if (t.state() == QAbstractSocket::ConnectedState && sent[size_t(k)] < kEventsAlertSize - 1) {
                    t.write("x", 1); // never a whole record
                    ++sent[size_t(k)];
                }
            }
            QTest::qWait(20);
        }
        QVERIFY2(copy.server.ClosedConnections() > kTricklers, qPrintable(QString::number(copy.server.ClosedConnections())));
        QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
        QCOMPARE(waiting->state(), QAbstractSocket::ConnectedState);
        send(*unit, record("N2"));
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(unit->state(), QAbstractSocket::ConnectedState);
    }

    // A copy that hangs (it takes no connection: its backlog is full) holds the
    // window for no routing pass: the records are tried in the background, a
    // bounded number at a time, stay queued with one error line, and go on once
    // the copy answers again.
    void hungCopyHoldsNoTick()
    {
        Site site;
        QStringList hung;
        for (int i = 0; i < 40; ++i)
            hung << QStringLiteral("H%1").arg(i);
        site.session(QStringLiteral("S3H"), 3, 18, 0, hung);
        const int base = freeBase();
        QVERIFY(base);
        Copy first(site.db, 1);
        first.alerts.PortBase = base;
        first.alerts.BridgeTimeoutMs = 1000;
        // Copy 3: a listener that never accepts, its backlog filled.
        sockaddr_in at3{};
        at3.sin_family = AF_INET;
        at3.sin_port = htons(quint16(base + 3));
        inet_pton(AF_INET, "127.0.0.1", &at3.sin_addr);
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&at3), sizeof at3) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        std::vector<int> fillers;
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            ::connect(fillers.back(), reinterpret_cast<sockaddr *>(&at3), sizeof at3);
        }
        QTest::qWait(50);
        for (const QString &node : hung)
            first.alerts.Enqueue(record(node.toLatin1()));
        // Routing passes, as the clock's ticks make them, for a few bridge timeouts.
        qint64 longest = 0;
        QElapsedTimer total;
        total.start();
        while (total.elapsed() < 2500) {
            QElapsedTimer pass;
            pass.start();
            first.alerts.RouteEventsAlert();
            longest = std::max(longest, pass.elapsed());
            QVERIFY(first.alerts.ForwardsInFlight() <= TAlertPath::kForwardsPerCopy);
            QTest::qWait(100);
        }
        QVERIFY2(longest < 500, qPrintable(QString::number(longest)));
        QCOMPARE(first.state.AlertQueue.size(), hung.size());
        QCOMPARE(first.hooks.texts(), QStringList{QStringLiteral("Error on opening socket on Tarnwell #3.")});
        // The copy answers again: every record reaches it.
        ::close(listener);
        for (int fd : fillers)
            ::close(fd);
        QTRY_COMPARE(first.alerts.ForwardsInFlight(), 0);
        Listening third(site.db, 3, base);
        third.hooks.active = true;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                first.alerts.RouteEventsAlert();
                return first.state.AlertQueue.isEmpty();
            }(),
            10000);
        QTRY_COMPARE(third.state.AlertQueue.size(), hung.size());
    }

    // The queue: one record per node, 256 at most, the oldest dropped.
    // The look-ups of the nodes' sessions are kept from one alert to the next: the
    // next alert follows the sessions as they are after a change of the table, an
    // edit that was saved, or an edit not saved yet that leaves the node elsewhere.
    void lookupsFollowTheSessions()
    {
        struct Case {
            const char *name;
            std::function<void(Sites &, TSessionDescr *p, TSessionDescr *r, TSessionDescr *q)> change;
            const char *node;
            const char *session; // made due for the node
        };
        const auto names = [](std::initializer_list<const char *> list) {
            QStringList out;
            for (const char *n : list)
                out << QString::fromLatin1(n);
            return out;
        };
        const Case cases[] = {
            {"a node joins a session, saved",
             [](Sites &s, TSessionDescr *, TSessionDescr *, TSessionDescr *q) {
                 q->NodeNames << QStringLiteral("C");
                 s.db.SaveSessionsFile();
             },
             "C", "Q"},
            {"an earlier session holding the node is made active, saved",
             [](Sites &s, TSessionDescr *, TSessionDescr *r, TSessionDescr *) {
                 r->Active = 1;
                 s.db.SaveSessionsFile();
             },
             "B", "R"},
            {"a node moves to another session, not saved yet",
             [](Sites &, TSessionDescr *p, TSessionDescr *, TSessionDescr *q) {
                 p->NodeNames.removeAll(QStringLiteral("A"));
                 q->NodeNames << QStringLiteral("A");
             },
             "A", "Q"},
            {"the first session is deleted",
             [](Sites &s, TSessionDescr *, TSessionDescr *, TSessionDescr *) { s.db.Sessions().Delete(0); }, "B", "Q"},
        };
        for (const Case &c : cases) {
            Sites site;
            for (const char *n : {"A", "B", "C"})
                site.node(QString::fromLatin1(n), QStringLiteral("127.0.0.2"));
            TSessionDescr *p = site.session(QStringLiteral("P"), 1, 18, 0, names({"A"}));
            TSessionDescr *r = site.session(QStringLiteral("R"), 1, 18, 0, names({"B"}));
            r->Active = 0;
            TSessionDescr *q = site.session(QStringLiteral("Q"), 1, 19, 0, names({"B"}));
            Copy copy(site.db, 1);
            setNowOverride(at(25, 12, 2014, 12, 0));
            copy.scheduler.BuildScheduledList();
            // A first alert, so that the look-ups stand before the change.
            copy.alerts.Received(record("B"));
            QVERIFY2(copy.alerts.StartAlertSession(), c.name);
            c.change(site, p, r, q);
            copy.scheduler.BuildScheduledList();
            copy.hooks.log.clear();
            copy.alerts.Received(record(c.node));
            QVERIFY2(copy.alerts.StartAlertSession(), c.name);
            QVERIFY2(copy.hooks.texts().contains(QStringLiteral("Session <%1> started for events alert from node <%2>.")
                                                     .arg(QString::fromLatin1(c.session), QString::fromLatin1(c.node))),
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + copy.hooks.texts().join(u'|')));
        }
    }

    void queueLimit()
    {
        Site site;
        Copy copy(site.db, 1);
        for (int i = 0; i < 300; ++i)
            copy.alerts.Enqueue(record(QByteArray("X") + QByteArray::number(i)));
        QCOMPARE(copy.state.AlertQueue.size(), TAlertPath::kMaxQueued);
        QCOMPARE(AlertNodeOf(copy.state.AlertQueue.first()), QStringLiteral("X44"));
        QCOMPARE(copy.hooks.texts(), QStringList{QStringLiteral("Events alert from node <X0> dropped: the alert queue is full.")});
    }

    // A record of another kind is routed the same way, without summary lines.
    void otherKindStartsWithoutSummary()
    {
        Site site;
        Copy copy(site.db, 1);
        setNowOverride(at(25, 12, 2014, 12, 0));
        copy.scheduler.BuildScheduledList();
        copy.alerts.Enqueue(record("N2", 10, 5, 17));
        QVERIFY(copy.alerts.StartAlertSession());
        QCOMPARE(copy.hooks.texts(),
                 QStringList({QString(), QStringLiteral("Session <S1> started for events alert from node <N2>.")}));
        QCOMPARE(copy.rows().first(), QStringLiteral("25/12/2014 12:00:30 S1"));
    }

    // Newest first; older records of a node already replaced; a record that cannot
    // start now does not hold back the ones behind it.
    void queueOrderAndDrops()
    {
        Site site;
        site.session(QStringLiteral("S2"), 1, 19, 0, {QStringLiteral("N2")});
        site.session(QStringLiteral("Zero"), 0, 19, 0, {QStringLiteral("Z0")});
        Copy copy(site.db, 1);
        setNowOverride(at(25, 12, 2014, 12, 0));
        copy.scheduler.BuildScheduledList();
        copy.alerts.Enqueue(record("N1"));
        copy.alerts.Enqueue(record("Unknown"));
        copy.alerts.Enqueue(record("Z0"));
        QVERIFY(copy.alerts.StartAlertSession());
        // The session of no copy waits; the unknown node went; N1's session is due.
        QCOMPARE(copy.state.AlertQueue.size(), 1);
        QCOMPARE(AlertNodeOf(copy.state.AlertQueue.first()), QStringLiteral("Z0"));
        QCOMPARE(copy.rows().first(), QStringLiteral("25/12/2014 12:00:30 S1"));
        QCOMPARE(copy.hooks.texts().first(),
                 QStringLiteral("Events alert from node <Z0> waits: session <Zero> is not scheduled on this copy."));
        // Off the scheduler page an unknown node gets one box.
        ScriptedMessages messages;
        copy.hooks.pageShown = false;
        copy.alerts.Enqueue(record("Unknown"));
        copy.alerts.RouteEventsAlert();
        QCOMPARE(messages.texts(), QStringList{QStringLiteral(
                                       "Warning for events alert from node <Unknown>.\nCannot find node <Unknown> on Sites Map list.")});
        // A name with a line break in it stays one line in the box and the log.
        messages.clear();
        copy.alerts.Enqueue(record("Gh\r\nost"));
        copy.alerts.RouteEventsAlert();
        QCOMPARE(messages.texts(), QStringList{QStringLiteral(
                                       "Warning for events alert from node <Gh  ost>.\nCannot find node <Gh  ost> on Sites Map list.")});
        // One box at a time: alerts routed while it is up wait.
        int boxes = 0;
        tw::setMessageAnswerer([&](const MessageRecord &) {
            ++boxes;
            copy.alerts.Enqueue(record("Other"));
            copy.alerts.RouteEventsAlert();
            return int(mrOk);
        });
        copy.alerts.RouteEventsAlert();
        QCOMPARE(boxes, 1);
        QCOMPARE(copy.state.AlertQueue.size(), 4); // Z0, Unknown, "Gh  ost", Other
    }

    // Copies 1 and 3: copy 1 passes copy 3's alerts on; with copy 3 down they wait
    // while an older alert of copy 1 still starts; copy 3 drops copy 1's alerts.
    void forwarding()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening first(site.db, 1, base);
        auto third = std::make_unique<Listening>(site.db, 3, base);
        setNowOverride(at(25, 12, 2014, 12, 0));
        first.scheduler.BuildScheduledList();
        third->scheduler.BuildScheduledList();
        auto client = connectFrom("127.0.0.2", base + 1);
        send(*client, record("N3"));
        QTRY_COMPARE(third->state.AlertQueue.size(), 1);
        QVERIFY(first.state.AlertQueue.isEmpty());
        QVERIFY(third->alerts.StartAlertSession());
        QCOMPARE(third->rows().first(), QStringLiteral("25/12/2014 12:00:30 S3"));

        // Copy 1's alert reaching copy 3 is dropped there.
        third->alerts.Received(record("N1"));
        QVERIFY(!third->alerts.StartAlertSession());
        QVERIFY(third->state.AlertQueue.isEmpty());
        QCOMPARE(third->hooks.texts().last(),
                 QStringLiteral("Events alert from node <N1> dropped: session <S1> runs on Tarnwell #1."));

        third.reset();
        first.hooks.active = true;
        send(*client, record("N1"));
        send(*client, record("N3"));
        QTRY_COMPARE(first.state.AlertQueue.size(), 2);
        first.hooks.active = false;
        first.alerts.RouteEventsAlert();
        QTRY_VERIFY(first.hooks.texts().contains(QStringLiteral("Error on opening socket on Tarnwell #3.")));
        QCOMPARE(first.state.AlertQueue.size(), 2);
        QCOMPARE(first.alerts.ForwardsInFlight(), 0);
        QVERIFY(first.alerts.StartAlertSession());
        QCOMPARE(first.state.AlertQueue.size(), 1);
        QCOMPARE(AlertNodeOf(first.state.AlertQueue.first()), QStringLiteral("N3"));
        QCOMPARE(first.rows().first(), QStringLiteral("25/12/2014 12:00:30 S1"));
    }
};

TW_TEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
