// The instrument simulator, driven with frames built by hand (no code of the
// program's link layer is used here, so a mistake there cannot hide one here).
#include "TestMain.h"
#include "UnitSimProcess.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>

#include "TestSupport.h"

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

QByteArray hex(const char *text) { return QByteArray::fromHex(text); }

int byteAt(const QByteArray &b, int i) { return i < b.size() ? quint8(b[i]) : -1; }

// A power meter whose archive 0 holds ten known bytes read four at a time.
const char *kUnit = R"({
  "model": "PWH",
  "modules": ["PWH", "TRS"],
  "node_id": 1,
  "block_size": 4,
  "clock": "2024-03-14T10:47:00",
  "texts": ["A1", "B2", "C3", "D4", "E5", "F6"],
  "archives": [ { "hex": "0102030405060708090a", "records": 2 } ]
})";

// The simulator built beside this test.
class Simulator {
public:
    // Starts it and returns what follows "READY ".
    QString start(const QStringList &args)
    {
        if (!unit.start(args))
            qWarning() << unit.error();
        return unit.ready();
    }

    twtest::UnitSimProcess unit;
};

// The log: one JSON object per line; request lines only.
QList<QJsonObject> requestLog(const QString &path)
{
    QList<QJsonObject> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        if (o.value(QStringLiteral("event")).toString() == QLatin1String("request"))
            out.append(o);
    }
    return out;
}

// One TCP line: sends a message as given and returns the next whole answer
// message, length prefix included.
class TcpLine {
public:
    bool open(const QString &hostPort)
    {
        const int colon = hostPort.lastIndexOf(QLatin1Char(':'));
        socket.connectToHost(hostPort.left(colon), quint16(hostPort.mid(colon + 1).toUInt()));
        return socket.waitForConnected(5000);
    }

    QByteArray exchange(const QByteArray &wire, int timeoutMs = 5000)
    {
        socket.write(wire);
        socket.flush();
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            if (buffer.size() >= 2) {
                const int length = quint8(buffer[0]) | (quint8(buffer[1]) << 8);
                if (buffer.size() >= length) {
                    const QByteArray message = buffer.left(length);
                    buffer.remove(0, length);
                    return message;
                }
            }
            if (socket.state() != QAbstractSocket::ConnectedState && socket.bytesAvailable() == 0)
                break;
            socket.waitForReadyRead(50);
            buffer.append(socket.readAll());
        }
        return {};
    }

    QTcpSocket socket;
    QByteArray buffer;
};

// One serial line on the simulator's pseudo-terminal: sends a frame as given and
// returns the next whole answer frame as it came (escaped).
class PtyLine {
public:
    ~PtyLine()
    {
        if (fd >= 0)
            ::close(fd);
    }

    bool open(const QString &path)
    {
        fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t{};
        if (fd < 0 || ::tcgetattr(fd, &t) != 0)
            return false;
        ::cfmakeraw(&t);
        return ::tcsetattr(fd, TCSANOW, &t) == 0;
    }

    QByteArray exchange(const QByteArray &wire, int timeoutMs = 5000)
    {
        if (::write(fd, wire.constData(), size_t(wire.size())) != wire.size())
            return {};
        QByteArray got;
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < timeoutMs) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char chunk[4096];
                const ssize_t n = ::read(fd, chunk, sizeof chunk);
                if (n > 0)
                    got.append(chunk, int(n));
            }
            // A non-transparent frame ends with the escaped ETX.
            if (got.endsWith(hex("1b23")))
                return got;
        }
        return got;
    }

    int fd = -1;
};

// The payload of an escaped answer frame, after checking that its check byte
// covers the address through the last payload byte (not STX) and that it ends
// with ETX. Empty when anything is wrong.
QByteArray unframe(const QByteArray &wire)
{
    QByteArray raw;
    for (int i = 0; i < wire.size(); ++i) {
        if (wire[i] == '\x1b' && i + 1 < wire.size())
            raw.append(char(quint8(wire[++i]) - 0x20));
        else if (quint8(wire[i]) < 0x20)
            return {}; // a control byte must travel escaped
        else
            raw.append(wire[i]);
    }
    if (raw.size() < 6 || raw[0] != '\x02' || raw.back() != '\x03')
        return {};
    const int n = quint8(raw[2]) | (quint8(raw[3]) << 8);
    if (raw.size() != n + 6)
        return {};
    quint8 check = 0;
    for (int i = 1; i < n + 4; ++i)
        check ^= quint8(raw[i]);
    if (check != quint8(raw[n + 4]))
        return {};
    return raw.mid(4, n);
}

} // namespace

class TestUnitSim : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir;

    QString writeConfig(const char *json)
    {
        const QString path = dir.filePath(QStringLiteral("unit-%1.json").arg(++configs));
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(json);
        return path;
    }
    int configs = 0;

private Q_SLOTS:
    // A test process that dies leaves no simulator behind. The test runs itself
    // again as the dying process: that copy starts a simulator, says its process
    // id and is killed.
    void simulatorEndsWithItsTest()
    {
        if (qEnvironmentVariableIsSet("TW_UNITSIM_ORPHAN_CHILD")) {
            Simulator sim;
            if (sim.start({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")}).isEmpty())
                std::printf("NOT STARTED\n");
            std::printf("SIMPID %lld\n", sim.unit.processId());
            std::fflush(stdout);
            QThread::sleep(600); // until killed
            return;
        }
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TW_UNITSIM_ORPHAN_CHILD"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        twtest::endWithParent(child);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("simulatorEndsWithItsTest")});
        QVERIFY(child.waitForStarted(10000));
        QByteArray out;
        qint64 simPid = 0;
        QElapsedTimer waited;
        waited.start();
        while (simPid == 0 && waited.elapsed() < 60000 && child.state() == QProcess::Running) {
            child.waitForReadyRead(200);
            out += child.readAllStandardOutput();
            const qsizetype at = out.indexOf("SIMPID ");
            if (at >= 0 && out.indexOf('\n', at) > at)
                simPid = out.mid(at + 7, out.indexOf('\n', at) - at - 7).trimmed().toLongLong();
        }
        QVERIFY2(simPid > 0, out.constData());
        ::kill(pid_t(child.processId()), SIGKILL);
        QVERIFY(child.waitForFinished(10000));
        const bool gone = twtest::waitUntil([simPid] { return ::kill(pid_t(simPid), 0) != 0; }, 30000);
        if (!gone)
            ::kill(pid_t(simPid), SIGKILL);
        QVERIFY2(gone, "the simulator outlived its test");
    }

    void smoke_data()
    {
        QTest::addColumn<bool>("pty");
        QTest::addColumn<QByteArray>("status");
        QTest::addColumn<QByteArray>("identification");
        QTest::addColumn<QByteArray>("block1");
        QTest::addColumn<QByteArray>("block2");
        QTest::addColumn<QByteArray>("identificationAnswer");

        // Messages: length (payload + 2, little-endian), payload.
        QTest::newRow("tcp") << false << hex("030002") << hex("03001c") << hex("08000807 01000000")
                             << hex("08000807 02000000")
                             << hex("1900 1d 41310d0a 42320d0a 43330d0a 44340d0a 45350d0a 4636");
        // Frames for node 1: STX, address, length, payload, XOR of STX..payload,
        // ETX; every byte below 0x20 as 1B, byte + 20. The unit's answer check
        // leaves STX out: 0C here.
        QTest::newRow("pty") << true << hex("1b22 1b21 1b21 1b20 1b22 1b20 1b23")
                             << hex("1b22 1b21 1b21 1b20 1b3c 1b3e 1b23")
                             << hex("1b22 1b21 1b26 1b20 1b28 1b27 1b21 1b20 1b20 1b20 1b2b 1b23")
                             << hex("1b22 1b21 1b26 1b20 1b28 1b27 1b22 1b20 1b20 1b20 1b28 1b23")
                             << hex("1b22 1b21 1b37 1b20 1b3d 4131 1b2d1b2a 4232 1b2d1b2a 4333 1b2d1b2a 4434 "
                                    "1b2d1b2a 4535 1b2d1b2a 4636 1b2c 1b23");
    }

    void smoke()
    {
        QFETCH(bool, pty);
        QFETCH(QByteArray, status);
        QFETCH(QByteArray, identification);
        QFETCH(QByteArray, block1);
        QFETCH(QByteArray, block2);
        QFETCH(QByteArray, identificationAnswer);

        const QString log = dir.filePath(QStringLiteral("smoke-%1.log").arg(pty));
        const QString link = dir.filePath(QStringLiteral("unit-tty"));
        Simulator sim;
        QStringList args{QStringLiteral("--config"), writeConfig(kUnit), QStringLiteral("--log"), log};
        args << (pty ? QStringList{QStringLiteral("--pty"), link} : QStringList{QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0")});
        const QString ready = sim.start(args);

        TcpLine tcp;
        PtyLine serial;
        if (pty) {
            QVERIFY2(ready.startsWith(QLatin1String("pty /dev/")), qPrintable(ready));
            QCOMPARE(QFileInfo(link).symLinkTarget(), ready.mid(4));
            QVERIFY(serial.open(link));
        } else {
            QVERIFY2(ready.startsWith(QLatin1String("tcp 127.0.0.1:")), qPrintable(ready));
            QVERIFY(!ready.endsWith(QLatin1String(":0")));
            QVERIFY(tcp.open(ready.mid(4)));
        }
        auto exchange = [&](const QByteArray &wire) { return pty ? serial.exchange(wire) : tcp.exchange(wire); };
        auto payload = [&](const QByteArray &answer) { return pty ? unframe(answer) : answer.mid(2); };

        // Status: code + 1, then the 120-byte record of a power meter.
        const QByteArray s = payload(exchange(status));
        QCOMPARE(s.size(), 121);
        QCOMPARE(quint8(s[0]), quint8(0x03));
        QCOMPARE(quint8(s[1]), quint8(3));                 // model code
        QCOMPARE(s.mid(1 + 19, 8), hex("0a000000 02000000")); // archive 0: 10 bytes, 2 records
        QCOMPARE(s.mid(1 + 71, 6), hex("e807 0e 03 2f 0a"));  // 2024, 14 March, 10:47

        // Identification: the six texts joined by CR LF, byte for byte.
        QCOMPARE(exchange(identification), identificationAnswer);

        // Archive blocks of four bytes: code + 1, length, data; the last one short.
        QCOMPARE(payload(exchange(block1)), hex("09 0400 05060708"));
        QCOMPARE(payload(exchange(block2)), hex("09 0200 090a"));

        const QList<QJsonObject> entries = requestLog(log);
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0].value(QStringLiteral("code")).toInt(), 0x02);
        QCOMPARE(entries[0].value(QStringLiteral("answer")).toInt(), 0x03);
        QCOMPARE(entries[0].value(QStringLiteral("answer_length")).toInt(), 121);
        QCOMPARE(entries[1].value(QStringLiteral("code_hex")).toString(), QStringLiteral("0x1C"));
        const QJsonObject fields = entries[2].value(QStringLiteral("fields")).toObject();
        QCOMPARE(entries[2].value(QStringLiteral("length")).toInt(), 6);
        QCOMPARE(fields.value(QStringLiteral("archive")).toInt(), 0);
        QCOMPARE(fields.value(QStringLiteral("block")).toInt(), 1);
        QCOMPARE(fields.value(QStringLiteral("data_length")).toInt(), 4);
        QCOMPARE(entries[3].value(QStringLiteral("answer")).toInt(), 0x09);
        if (pty)
            QCOMPARE(entries[0].value(QStringLiteral("address")).toInt(), 1);
    }

    // The setup image is 1120 bytes after the code; a request of 1120 bytes in
    // all is taken too. Any other length gets no answer.
    void setupRequestForms_data()
    {
        QTest::addColumn<int>("imageLength");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("1120 after the code") << 1120 << true;
        QTest::newRow("1120 with the code") << 1119 << true;
        QTest::newRow("too short") << 1000 << false;
    }

    void setupRequestForms()
    {
        QFETCH(int, imageLength);
        QFETCH(bool, accepted);
        const QString log = dir.filePath(QStringLiteral("setup-%1.log").arg(imageLength));
        Simulator sim;
        const QString ready = sim.start({QStringLiteral("--tcp"), QStringLiteral("127.0.0.1:0"), QStringLiteral("--log"), log});
        TcpLine tcp;
        QVERIFY(tcp.open(ready.mid(4)));

        QByteArray image(imageLength, '\x5a');
        QByteArray message;
        message.append(char((imageLength + 3) & 0xFF)).append(char((imageLength + 3) >> 8)).append('\x04').append(image);
        tcp.socket.write(message);
        // A status request behind it: its answer comes first when the setup had none.
        const QByteArray first = tcp.exchange(hex("030002"));
        QCOMPARE(byteAt(first, 2), accepted ? 0x05 : 0x03);
        if (!accepted)
            QCOMPARE(requestLog(log).value(0).value(QStringLiteral("answer")).type(), QJsonValue::Null);
        else {
            QCOMPARE(requestLog(log).value(0).value(QStringLiteral("fields")).toObject().value(QStringLiteral("image_length")).toInt(),
                     imageLength);
            QCOMPARE(byteAt(tcp.exchange({}), 2), 0x03); // the status behind it
            // The image comes back with the read request (in the 1120-byte answer area).
            const QByteArray setup = tcp.exchange(hex("030006"));
            QCOMPARE(setup.size(), 2 + 1120);
            QCOMPARE(setup.mid(3, 1119), image.leftJustified(1119, '\0', true));
        }
    }

    // A paced line plays a serial line of its baud rate: the answer starts once the
    // request has crossed the line, and no byte of it comes in before it would have
    // crossed the line itself (ten bit times a byte).
    void pacedLineNeverEarly()
    {
        constexpr int baud = 9600;
        const QString link = dir.filePath(QStringLiteral("paced-tty"));
        Simulator sim;
        const QString ready = sim.start({QStringLiteral("--config"), writeConfig(kUnit), QStringLiteral("--pty"), link,
                                         QStringLiteral("--pace-baud"), QString::number(baud)});
        QVERIFY2(ready.startsWith(QLatin1String("pty /dev/")), qPrintable(ready));
        PtyLine serial;
        QVERIFY(serial.open(link));
        const QByteArray request = hex("1b22 1b21 1b21 1b20 1b22 1b20 1b23"); // status
        auto lineNs = [](qint64 bytes) { return bytes * 10'000'000'000 / baud; };

        QElapsedTimer clock;
        clock.start();
        QCOMPARE(::write(serial.fd, request.constData(), size_t(request.size())), ssize_t(request.size()));
        QByteArray got;
        QList<QPair<qint64, int>> arrivals; // when, how many bytes had come by then
        while (unframe(got).isEmpty() && clock.elapsed() < 5000) {
            pollfd p{serial.fd, POLLIN, 0};
            if (::poll(&p, 1, 50) <= 0)
                continue;
            char chunk[4096];
            const ssize_t n = ::read(serial.fd, chunk, sizeof chunk);
            if (n <= 0)
                continue;
            got.append(chunk, int(n));
            arrivals.append({clock.nsecsElapsed(), int(got.size())});
        }
        QCOMPARE(unframe(got).size(), 121);
        for (const auto &[when, count] : std::as_const(arrivals))
            QVERIFY2(when >= lineNs(request.size() + count),
                     qPrintable(QStringLiteral("%1 bytes after %2 ms").arg(count).arg(when / 1e6)));
    }

    // The modem reads what the line gives it in whatever chunks it comes: a
    // character after the dial command ends the dialling even when it comes in the
    // same read, and a command read together with that character is still taken.
    void modemChunks_data()
    {
        QTest::addColumn<QList<QByteArray>>("writes");
        QTest::newRow("all in one") << QList<QByteArray>{"ATD5550009\r\rATH\r"};
        QTest::newRow("abort with the command") << QList<QByteArray>{"ATD5550009\r", "\rATH\r"};
        QTest::newRow("one by one") << QList<QByteArray>{"ATD5550009\r", "\r", "ATH\r"};
    }

    void modemChunks()
    {
        QFETCH(QList<QByteArray>, writes);
        const QString link = dir.filePath(QStringLiteral("modem-tty"));
        const QString log = dir.filePath(QStringLiteral("modem-%1.log").arg(QTest::currentDataTag()).replace(QLatin1Char(' '), QLatin1Char('-')));
        Simulator sim;
        const QString ready = sim.start({QStringLiteral("--config"), writeConfig(kUnit), QStringLiteral("--pty"), link,
                                         QStringLiteral("--log"), log, QStringLiteral("--modem"),
                                         QStringLiteral("--modem-result"), QStringLiteral("5550009=SILENT")});
        QVERIFY2(ready.startsWith(QLatin1String("pty /dev/")), qPrintable(ready));
        PtyLine serial;
        QVERIFY(serial.open(link));
        QByteArray got;
        auto send = [&](const QByteArray &bytes) {
            return ::write(serial.fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
        };
        // Reads until the reply ends with `end`, at most `ms`.
        auto readUntil = [&](const QByteArray &end, int ms) {
            QElapsedTimer timer;
            timer.start();
            while (!got.endsWith(end) && timer.elapsed() < ms) {
                pollfd p{serial.fd, POLLIN, 0};
                if (::poll(&p, 1, 20) > 0) {
                    char chunk[256];
                    const ssize_t n = ::read(serial.fd, chunk, sizeof chunk);
                    if (n > 0)
                        got.append(chunk, int(n));
                }
            }
        };
        QVERIFY(send("ATE0\r"));
        readUntil("OK\r\n", 5000);
        got.clear();
        for (const QByteArray &w : std::as_const(writes)) {
            QVERIFY(send(w));
            QThread::msleep(50);
        }
        readUntil("NO CARRIER\r\n\r\nOK\r\n", 5000);
        QVERIFY2(got.contains("NO CARRIER") && got.endsWith("OK\r\n"), got.constData());
        QStringList events;
        QFile file(log);
        QVERIFY(file.open(QIODevice::ReadOnly));
        for (const QByteArray &line : file.readAll().split('\n')) {
            const QJsonObject o = QJsonDocument::fromJson(line).object();
            const QString event = o.value(QStringLiteral("event")).toString();
            if (event == QLatin1String("command"))
                events << o.value(QStringLiteral("text")).toString();
            else if (event == QLatin1String("dial_aborted"))
                events << event;
        }
        QCOMPARE(events, (QStringList{QStringLiteral("ATE0"), QStringLiteral("ATD5550009"), QStringLiteral("dial_aborted"),
                                      QStringLiteral("ATH")}));
    }

    // A lost answer: the request is run (the mode changes), its answer never comes.
    void lostAnswer()
    {
        const QString log = dir.filePath(QStringLiteral("lost.log"));
        Simulator sim;
        const QString ready = sim.start({QStringLiteral("--config"), writeConfig(kUnit), QStringLiteral("--tcp"),
                                         QStringLiteral("127.0.0.1:0"), QStringLiteral("--log"), log,
                                         QStringLiteral("--fault"), QStringLiteral("lost:code=0x10")});
        TcpLine tcp;
        QVERIFY(tcp.open(ready.mid(4)));
        QCOMPARE(tcp.exchange(hex("04001004"), 300), QByteArray());
        QCOMPARE(tcp.exchange(hex("030002")).mid(2, 2), hex("0304")); // the transient analyser now
        const QList<QJsonObject> entries = requestLog(log);
        QCOMPARE(entries[0].value(QStringLiteral("faults")).toArray(), QJsonArray{QStringLiteral("lost")});
        QVERIFY(entries[0].value(QStringLiteral("answer")).isNull());
    }

    // A wrong answer code once, then a restart after a mode change: the line
    // drops, connections are refused while the unit is away, the first one after
    // it is dropped too, and the next finds the unit in its new mode.
    void faultInjection()
    {
        const QString log = dir.filePath(QStringLiteral("faults.log"));
        Simulator sim;
        const QString ready = sim.start({QStringLiteral("--config"), writeConfig(kUnit), QStringLiteral("--tcp"),
                                         QStringLiteral("127.0.0.1:0"), QStringLiteral("--log"), log,
                                         QStringLiteral("--fault"), QStringLiteral("wrong_code:code=0x02"),
                                         QStringLiteral("--fault"), QStringLiteral("restart:after=mode,ms=1000,connections=1")});
        const QString hostPort = ready.mid(4);
        {
            TcpLine tcp;
            QVERIFY(tcp.open(hostPort));
            QCOMPARE(tcp.exchange(hex("030002")).mid(2, 2), hex("0203")); // code 02: wrong; model 3
            QCOMPARE(tcp.exchange(hex("030002")).mid(2, 2), hex("0303"));
            QCOMPARE(tcp.exchange(hex("04001004")), hex("030011"));     // mode 4 (TRS): answered
            QVERIFY(tcp.socket.state() == QAbstractSocket::UnconnectedState || tcp.socket.waitForDisconnected(3000));
        }
        {
            TcpLine away;
            QVERIFY(!away.open(hostPort));
            QCOMPARE(away.socket.error(), QAbstractSocket::ConnectionRefusedError);
        }
        // Back after a second: the first connection is taken and dropped at once.
        QElapsedTimer timer;
        timer.start();
        bool dropped = false;
        while (!dropped && timer.elapsed() < 10000) {
            TcpLine tcp;
            if (tcp.open(hostPort))
                dropped = tcp.socket.state() == QAbstractSocket::UnconnectedState || tcp.socket.waitForDisconnected(3000);
            else
                QThread::msleep(50);
        }
        QVERIFY(dropped);
        TcpLine tcp;
        QVERIFY(tcp.open(hostPort));
        QCOMPARE(tcp.exchange(hex("030002")).mid(2, 2), hex("0304")); // now the transient analyser

        const QList<QJsonObject> entries = requestLog(log);
        QCOMPARE(entries.size(), 4);
        QCOMPARE(entries[0].value(QStringLiteral("faults")).toArray(), QJsonArray{QStringLiteral("wrong_code")});
        QCOMPARE(entries[0].value(QStringLiteral("answer")).toInt(), 0x02);
        QVERIFY(!entries[1].contains(QStringLiteral("faults")));
        QCOMPARE(entries[2].value(QStringLiteral("fields")).toObject().value(QStringLiteral("mode")).toInt(), 4);
        QCOMPARE(entries[2].value(QStringLiteral("faults")).toArray(), QJsonArray{QStringLiteral("restart")});
    }
};

TW_TEST_MAIN(TestUnitSim)
#include "tst_unitsim.moc"

using namespace tw;
