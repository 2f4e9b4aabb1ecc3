// Events alerts over TCP: the record, the sender check, the limits of the server
// and the queue, the making due of the node's session, and the passing-on between
// two copies on a shifted port base.
#include "SchedulerRig.h"
#include "TestMain.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtEndian>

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

    void recordNames()
    {
        TEventsAlert a;
        QVERIFY(TEventsAlert::Parse(record("ABCDEFGHIJKLMNOP"), a));
        QCOMPARE(a.NodeName, QStringLiteral("ABCDEFGHIJKLMNOP"));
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
        QCOMPARE(copy.hooks.texts(), QStringList({QString(),
                                                  QStringLiteral("Session <S1> started for events alert from node <N1>."),
                                                  QStringLiteral("Date: 25/12/2014 13:45:07.33."),
                                                  QStringLiteral("System Event: Interruption on phase(s) L1, L3.")}));
        QVERIFY(copy.hooks.log[1].bold);
        // The countdown, then the start for N1 alone.
        ScriptedModal modal([](QDialog *) { return int(mrCancel); });
        setNowOverride(at(25, 12, 2014, 13, 46, 1));
        copy.scheduler.Tick();
        setNowOverride(at(25, 12, 2014, 13, 46, 30));
        copy.scheduler.Tick();
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.hooks.starts[0].alertNode, QStringLiteral("N1"));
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

    // Wrong senders: a stranger is cut off at once; a node's address speaks for
    // that node only; the allow list and loopback are taken.
    void senderCheck()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.hooks.active = true;
        auto stranger = connectFrom("127.0.0.3", base + 1);
        QVERIFY(stranger);
        QTRY_COMPARE(stranger->state(), QAbstractSocket::UnconnectedState);
        // A node's address speaks for that node only; one line per sender a minute.
        setNowOverride(at(25, 12, 2014, 12, 0, 10));
        auto node = connectFrom("127.0.0.2", base + 1);
        send(*node, record("Far"));
        QTRY_COMPARE(node->state(), QAbstractSocket::UnconnectedState);
        node = connectFrom("127.0.0.2", base + 1);
        send(*node, record("Nobody"));
        QTRY_COMPARE(node->state(), QAbstractSocket::UnconnectedState);
        setNowOverride(at(25, 12, 2014, 12, 1, 0));
        node = connectFrom("127.0.0.2", base + 1);
        send(*node, record("Nobody"));
        send(*node, record("N1"));
        QTRY_COMPARE(node->state(), QAbstractSocket::UnconnectedState);
        QVERIFY(copy.state.AlertQueue.isEmpty());
        QCOMPARE(copy.hooks.texts(),
                 QStringList({QStringLiteral("Events alert from node <> refused: sender 127.0.0.3."),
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
    }

    void limits()
    {
        Site site;
        const int base = freeBase();
        QVERIFY(base);
        Listening copy(site.db, 1, base);
        copy.server.MaxConnections = 3;
        std::vector<std::unique_ptr<QTcpSocket>> clients;
        for (int i = 0; i < 3; ++i)
            clients.push_back(connectFrom("127.0.0.2", base + 1));
        QTRY_COMPARE(copy.server.OpenConnections(), 3);
        auto extra = connectFrom("127.0.0.2", base + 1);
        QTRY_COMPARE(extra->state(), QAbstractSocket::UnconnectedState);
        clients.clear();
        QTRY_COMPARE(copy.server.OpenConnections(), 0);
        copy.server.IdleTimeoutMs = 100;
        auto idle = connectFrom("127.0.0.2", base + 1);
        QTRY_COMPARE(idle->state(), QAbstractSocket::UnconnectedState);
        // The queue: one record per node, 256 at most, the oldest dropped.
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
        QCOMPARE(copy.state.AlertQueue.size(), 3);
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
        QCOMPARE(first.state.AlertQueue.size(), 2);
        QVERIFY(first.hooks.texts().contains(QStringLiteral("Error on opening socket on Tarnwell #3.")));
        QVERIFY(first.alerts.StartAlertSession());
        QCOMPARE(first.state.AlertQueue.size(), 1);
        QCOMPARE(AlertNodeOf(first.state.AlertQueue.first()), QStringLiteral("N3"));
        QCOMPARE(first.rows().first(), QStringLiteral("25/12/2014 12:00:30 S1"));
    }
};

TW_TEST_MAIN(TestAlerts)
#include "tst_alerts.moc"
