// The link over a serial line (a pseudo-terminal) against a scripted unit: the
// frames on the wire, the tries and each error path of the frame reader, the port
// table's own errors, the port list and the trace.
#include "TestMain.h"

#include "FakePeer.h"
#include "link/LineDetect.h"
#include "link/Read.h"
#include "link/VeskComm.h"
#include "platform/Registry.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <memory>

namespace {

// Turns the hex digits of a frame into its raw bytes.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Port numbers start at 0 while names start at COM1, so mapPort stores port 2 as COM3.
constexpr int kPort = 2; // "COM3"

// Writes COM<port+1> under the Ports key with the device path, so the link opens that device for
// the port; Sync stores the entry before the link reads it. A failed QVERIFY here returns only
// from this helper, and the test records the failure.
void mapPort(int port, const QString &device)
{
    tw::Registry reg;
    QVERIFY(reg.OpenKey(QStringLiteral("Ports"), true));
    QVERIFY(reg.WriteString(QStringLiteral("COM%1").arg(port + 1), device));
    reg.Sync();
}

// Always reports no modem call, so a link marked as going via a modem sees its call as down.
class ModemOwner : public TLinkOwner {
public:
    bool IsModemCallConnected() const override { return false; }
};

// The peer is declared before the link, so the link is destroyed before the pseudo-terminal.
struct SerialLine {
    std::unique_ptr<FakePeer> peer;
    std::unique_ptr<TUnitLink> link;

    // Starts a scripted pseudo-terminal, maps COM3 to its slave side and opens that port through
    // the port table. TimeScale 0.01 shortens the link's waits so that timeouts come quickly. The
    // link's fast-protocol flag follows the peer's mode, so both ends use the same framing.
    bool open(PeerScript script, bool transparent = false)
    {
        peer.reset(FakePeer::pty(std::move(script), transparent));
        mapPort(kPort, peer->slavePath());
        link = std::make_unique<TUnitLink>();
        link->LinkMode = lmSerial;
        link->LinkPort = kPort;
        link->LinkFastProtocol = transparent;
        link->TimeScale = 0.01;
        return VeskComm_OpenAndConfigure(*link, kPort, 3, 0, 1, 0);
    }
};

// Gives a script that answers every request with one frame, built by answerTo from the request and
// rest, in the chosen framing.
PeerScript answerWith(const QByteArray &rest, bool transparent = false)
{
    return [rest, transparent](const QByteArray &request, int) {
        return PeerChunks{{serialFrame(answerTo(request, rest), transparent)}};
    };
}

} // namespace

class TestSerialLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void exchange_data()
    {
        QTest::addColumn<bool>("transparent");
        QTest::newRow("escaped") << false;
        QTest::newRow("fast protocol") << true;
    }
    // LinkNodeId 0x11 becomes the address in the request frame. The first byte of the rest, 0x10,
    // comes back as UnitModel 16.
    void exchange()
    {
        QFETCH(bool, transparent);
        SerialLine line;
        QVERIFY(line.open(answerWith(hex("10") + QByteArray(110, '\x02'), transparent), transparent));
        line.link->LinkNodeId = 0x11;
        QString error;
        QVERIFY2(ReadStatus(*line.link, error), qPrintable(error));
        QCOMPARE(line.link->UnitModel, 16);
        QCOMPARE(line.peer->addresses(), QList<int>{0x11});
        // The request frame on the wire: 02 11 01 00 02 | check 02^11^01^00^02 = 10 | 03.
        const QByteArray raw = hex("02110100021003");
        // In escaped mode the raw request is passed through escapeFrame before comparing, so the
        // check holds for both framings.
        QCOMPARE(line.peer->received().toHex(), (transparent ? raw : escapeFrame(raw)).toHex());
    }

    void answersThatArriveAwkwardly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("garbage before, bytes after ETX") << 0;
        QTest::newRow("split over three writes") << 1;
        QTest::newRow("split inside an escape pair") << 2;
    }
    // Each kind delivers the same good answer in a way the frame reader must cope with. A single
    // request shows that no retry was spent on it.
    void answersThatArriveAwkwardly()
    {
        QFETCH(int, kind);
        SerialLine line;
        QVERIFY(line.open([kind](const QByteArray &request, int) -> PeerChunks {
            const QByteArray f = serialFrame(answerTo(request, hex("04") + QByteArray(119, '\0')));
            switch (kind) {
            case 0: return {{hex("4142ff") + f + hex("4344")}};
            // Three writes, the last two with 30 as their second field, cut the frame after bytes
            // 3 and 8.
            case 1: return {{f.left(3)}, {f.mid(3, 5), 30}, {f.mid(8), 30}};
            // An escaped frame starts with 1b 22, so a first chunk of one byte ends inside the STX
            // pair.
            default: return {{f.left(1)}, {f.mid(1), 30}};
            }
        }));
        QString error;
        QVERIFY2(ReadStatus(*line.link, error), qPrintable(error));
        // The rest starts with 04, which is read back as UnitModel 4.
        QCOMPARE(line.link->UnitModel, 4);
        QCOMPARE(line.peer->requestCount(), 1);
    }

    void failingTries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("no answer") << 0 << int(leReceiveTimeout);
        QTest::newRow("check byte over STX") << 1 << int(leFrameError);
        QTest::newRow("wrong ETX") << 2 << int(leFrameError);
        QTest::newRow("wrong answer code") << 3 << int(leWrongAnswer);
        QTest::newRow("answer over the maximum") << 4 << int(leRxTooLarge);
        QTest::newRow("empty answer") << 5 << int(leWrongAnswer);
        QTest::newRow("garbage only") << 6 << int(leReceiveTimeout);
        QTest::newRow("half a frame") << 7 << int(leReceiveTimeout);
    }
    // Each kind fails every try the same way. The error left after the third try must match the
    // row's code and its text.
    void failingTries()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        SerialLine line;
        QVERIFY(line.open([kind](const QByteArray &request, int) -> PeerChunks {
            const QByteArray good = answerTo(request, hex("0102"));
            switch (kind) {
            case 0: return {};
            // EncodeSerialFrame with address 0 builds a request-style frame whose check covers
            // STX, which the answer reader rejects as a frame error.
            case 1: return {{EncodeSerialFrame(reinterpret_cast<const quint8 *>(good.constData()), int(good.size()), 0,
                                                false)}};
            // The transparent frame's ETX becomes 04 before escaping, so an otherwise valid frame
            // ends wrongly.
            case 2: {
                QByteArray f = serialFrame(good, true);
                f[f.size() - 1] = 0x04;
                return {{escapeFrame(f)}};
            }
            // A frame of 99 alone carries an answer code that does not match the request.
            case 3: return {{serialFrame(hex("99"))}};
            // Ten extra bytes after the answer code exceed the answer area, so the reader reports
            // leRxTooLarge.
            case 4: return {{serialFrame(answerTo(request, QByteArray(10, 'x')))}};
            // An empty payload has no answer code at all; with the stale byte set below, it must
            // still count as a wrong answer.
            case 5: return {{serialFrame(QByteArray())}};
            // Bytes with no STX leave the reader waiting until the try times out.
            case 6: return {{hex("414243")}};
            // The first six bytes of the frame end before its check byte, so this too ends in a
            // timeout.
            default: return {{serialFrame(good).left(6)}};
            }
        }));
        line.link->RxBuffer[0] = 0x67; // a stale right code must not count
        QString error;
        qint16 state = 0;
        QVERIFY(!ReadGsmStatus(*line.link, error, state));
        QCOMPARE(line.link->Request.Error, code);
        QCOMPARE(error, VeskComm_ErrorText(code));
        // Three requests reach the peer: one for each failed try.
        QCOMPARE(line.peer->requestCount(), 3);
    }

    // A link marked as going via a modem, whose owner reports no call, fails with
    // leModemDisconnected and the table's text.
    void modemCheck()
    {
        SerialLine line;
        QVERIFY(line.open([](const QByteArray &, int) { return PeerChunks{}; }));
        ModemOwner owner;
        line.link->Owner = &owner;
        line.link->LinkViaModem = true;
        QString error;
        QVERIFY(!ReadStatus(*line.link, error));
        QCOMPARE(line.link->Request.Error, int(leModemDisconnected));
        QCOMPARE(error, QStringLiteral("Modem Disconnected."));
    }

    void portTableErrors()
    {
        SerialLine line;
        QVERIFY(line.open([](const QByteArray &, int) { return PeerChunks{}; }));
        TUnitLink &link = *line.link;
        // Port 16 is refused as an invalid device.
        QVERIFY(!VeskComm_Open(link, 16, kDefaultQueueSize, kDefaultQueueSize));
        QCOMPARE(VeskComm_GetLastErrorCode(link, 16), int(leInvalidDevice));
        // Port 2 is already open from SerialLine::open.
        QVERIFY(!VeskComm_Open(link, kPort, kDefaultQueueSize, kDefaultQueueSize));
        QCOMPARE(VeskComm_GetLastErrorCode(link, kPort), int(leAlreadyOpen));
        // These settings are refused as invalid parameters. The call after them, with 19200, is
        // accepted and stores that baud rate in the port table.
        QVERIFY(!VeskComm_Settings(link, kPort, 9600, 4, 0, 0));
        QCOMPARE(VeskComm_GetLastErrorCode(link, kPort), int(leInvalidParameter));
        QVERIFY(VeskComm_Settings(link, kPort, 19200, 0, 0, 1)); // a pseudo-terminal takes no parity
        QCOMPARE(link.PortTable[kPort].BaudRate, 19200u);
        // A frame larger than the output queue.
        link.PortTable[kPort].OutQueueSize = 100;
        QByteArray big(200, 'x');
        // A 200-byte payload does not fit the 100-byte output queue, so the send fails with
        // leTxTooLarge.
        QVERIFY(!VeskComm_SendDataProtocol(link, kPort, reinterpret_cast<const quint8 *>(big.constData()), 200,
                                           kLinkTimeout, 0, false));
        QCOMPARE(VeskComm_GetLastErrorCode(link, kPort), int(leTxTooLarge));

        link.UnitOptions.ModulePresent[0] = 1;
        link.UnitOptions.FeatureBits = 0;
        // Closing the port also resets the unit options: ModulePresent[0] goes back to 0 and every
        // FeatureBits bit is set.
        QVERIFY(VeskComm_Close(link, kPort));
        QCOMPARE(int(link.UnitOptions.ModulePresent[0]), 0);
        QCOMPARE(quint64(link.UnitOptions.FeatureBits), ~quint64(0));
        QVERIFY(!VeskComm_Close(link, kPort));
        QVERIFY(VeskComm_GetLastErrorCode(link, kPort) > 0); // the system's error
        // After the close, flush, direct send and protocol read each fail with leNotOpen.
        QVERIFY(!VeskComm_Flush(link, kPort, true, true));
        QCOMPARE(VeskComm_GetLastErrorCode(link, kPort), int(leNotOpen));
        const quint8 one[1] = {0x02};
        QVERIFY(!VeskComm_SendDataDirect(link, kPort, one, 1));
        QCOMPARE(VeskComm_GetLastErrorCode(link, kPort), int(leNotOpen));
        quint8 rx[4];
        int length = 4;
        QVERIFY(!VeskComm_ReadDataProtocol(link, kPort, rx, length, kLinkTimeout, false));
        QCOMPARE(VeskComm_GetLastErrorCode(link, kPort), int(leNotOpen));
        // An invalid parameter during open-and-configure leaves no handle behind in the port
        // table.
        QVERIFY(!VeskComm_OpenAndConfigure(link, kPort, 9, 0, 0, 0));
        QCOMPARE(VeskComm_GetLastErrorCode(link, kPort), int(leInvalidParameter));
        QVERIFY(!link.PortTable[kPort].Handle);
        // A device that is not there.
        mapPort(5, QStringLiteral("/nonexistent/ttyX"));
        // COM6 is mapped to a device that does not exist, so the open fails with a positive code,
        // the system's error.
        QVERIFY(!VeskComm_Open(link, 5, kDefaultQueueSize, kDefaultQueueSize));
        QVERIFY(VeskComm_GetLastErrorCode(link, 5) > 0);
    }

    // COM7 (port 6) is mapped to a missing device and must not be listed, while the open COM3 must
    // be.
    void portList()
    {
        SerialLine line;
        QVERIFY(line.open([](const QByteArray &, int) { return PeerChunks{}; }));
        mapPort(6, QStringLiteral("/nonexistent/ttyX"));
        QStringList ports;
        VeskComm_EnumPorts(ports);
        // COM3 is open by the link: in use, still listed, with the device it names.
        QVERIFY2(ports.contains(QStringLiteral("COM3 (%1)").arg(line.peer->slavePath())),
                 qPrintable(ports.join(QLatin1Char(' '))));
        // ComEntryPort reads a list entry back to its port number: 2 for COM3.
        QCOMPARE(ComEntryPort(QStringLiteral("COM3 (%1)").arg(line.peer->slavePath())), kPort);
        for (const QString &entry : ports)
            QVERIFY2(entry.startsWith(QLatin1String("COM")) && !entry.startsWith(QLatin1String("COM7")), qPrintable(entry));
        // DeviceName gives the device that port 2 is mapped to.
        QCOMPARE(VeskComm_DeviceName(kPort), line.peer->slavePath());
    }

    // Traces one status exchange and the close into a file. Each line must carry a timestamp, a
    // function name, COM3 and success.
    void trace()
    {
        SerialLine line;
        QVERIFY(line.open(answerWith(hex("04") + QByteArray(119, '\0'))));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("com3.txt"));
        line.link->PortTable[kPort].TraceFileName = file;
        QString error;
        QVERIFY(ReadStatus(*line.link, error));
        QVERIFY(VeskComm_Close(*line.link, kPort));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QStringList names;
        // SkipEmptyParts drops the empty piece after the final newline.
        for (const QString &l : QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QRegularExpressionMatch m =
                QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d -> Function (\\w+) on "
                                                  "device COM3: Exit code=Success\\.$"))
                    .match(l);
            QVERIFY2(m.hasMatch(), qPrintable(l));
            names << m.captured(1);
        }
        // The order shows one exchange: flush, direct and protocol sends, a direct read, then the
        // close itself.
        QCOMPARE(names, (QStringList{"VeskComm_Flush", "VeskComm_SendDataDirect", "VeskComm_SendDataProtocol",
                                     "VeskComm_ReadDataDirect", "VeskComm_Close"}));
    }
};

TW_TEST_MAIN(TestSerialLink)
#include "tst_serial_link.moc"

using namespace tw;
