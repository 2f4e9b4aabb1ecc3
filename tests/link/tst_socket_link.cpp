// The link over loopback TCP against a scripted unit: every request's wire form, the
// tries and each error path of the socket messages, the trace, and the wrappers'
// reactions.
#include "TestMain.h"

#include "FakePeer.h"
#include "link/Read.h"
#include "link/UnitLock.h"
#include "link/VeskComm.h"
#include "link/VeskSetup.h"
#include "setups/PwhSetup.h"

#include <QFile>
#include <QHostAddress>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <functional>
#include <memory>
#include <optional>

#include <sys/ioctl.h>

namespace {

// Turns hex digits into the raw bytes of requests and answers.
QByteArray hex(const char *text)
{
    return QByteArray::fromHex(QByteArray(text));
}

// Counts each owner callback and answers the link's queries from its fields, so a test can set
// what the link sees and check what it asked for. RAS and the modem call start out as connected.
class RecordingOwner : public TLinkOwner {
public:
    void CloseLine() override { ++closed; }
    void Disconnect() override { ++disconnected; }
    bool SessionTimerEnabled() const override { return sessionRunning; }
    void ShowUpgradeNotice() override { ++upgradeNotices; }
    // Stores the caption and mode the link passes, then returns dialogResult as the user's choice.
    bool RunModeChangeDialog(const QString &caption, int mode) override
    {
        dialogCaption = caption;
        dialogMode = mode;
        return dialogResult;
    }
    void RepaintPending() override { ++repaints; }
    bool IsRasConnected() const override { return rasUp; }
    bool IsModemCallConnected() const override { return modemUp; }

    int closed = 0;
    int disconnected = 0;
    int upgradeNotices = 0;
    int repaints = 0;
    bool sessionRunning = false;
    bool dialogResult = true;
    QString dialogCaption;
    int dialogMode = -1;
    bool rasUp = true;
    bool modemUp = true;
};

// One connected link and its peer.
struct Line {
    std::unique_ptr<FakePeer> peer;
    std::unique_ptr<TUnitLink> link;
    RecordingOwner owner;

    // Starts a TCP peer, which is handed the onConnect chunks, then builds a link in the given
    // mode with scaled waits and this owner. It connects the link's client socket to the peer over
    // loopback. Succeeds only if the connection is made within 5000 ms and the link has marked its
    // socket stream active.
    bool open(PeerScript script, PeerChunks onConnect = {}, int mode = lmLanSocket)
    {
        peer.reset(FakePeer::tcp(std::move(script), std::move(onConnect)));
        link = std::make_unique<TUnitLink>();
        link->LinkMode = mode;
        link->TimeScale = 0.01; // each 32000 ms wait lasts 320 ms
        link->Owner = &owner;
        link->ClientSocket->connectToHost(QHostAddress(QHostAddress::LocalHost), peer->port());
        return link->ClientSocket->waitForConnected(5000) && link->SocketStreamActive;
    }
};

// Gives a script that answers every request with one socket message holding answerTo's result for
// the request and rest.
PeerScript answerWith(const QByteArray &rest)
{
    return [rest](const QByteArray &request, int) { return PeerChunks{{socketMessage(answerTo(request, rest))}}; };
}

// Gives a script that never answers, so every try ends in a timeout.
PeerScript silent()
{
    return [](const QByteArray &, int) { return PeerChunks{}; };
}

// A status request with an 8-byte answer area.
TLinkRequest statusRequest(quint8 *tx, quint8 *rx)
{
    // RxLen 8 is the answer area's size; atLeastOneTry checks that a failed transaction leaves it
    // at 8.
    TLinkRequest r;
    r.TxBuf = tx;
    r.TxLen = 1;
    r.RxBuf = rx;
    r.RxLen = 8;
    return r;
}

// One row of requests(). It holds the wrapper call, the exact request bytes it must send, the
// answer bytes after answerTo's part, the TimeOut the request must carry and an optional check of
// what was decoded.
struct RequestCase {
    const char *name;
    std::function<bool(TUnitLink &, QString &)> call;
    QByteArray request;
    QByteArray answerRest;
    int timeOut;
    std::function<bool(TUnitLink &)> check;
};

// Storage shared by the captureless calls and checks; each row's check reads only what its own
// call just wrote.
quint8 g_buffer[kLinkBufferSize];
int g_count = 0;
qint16 g_state = 0;
tw::TPWHSetup g_setup;

// Returns bytes 1, 2, 3 … n, wrapping after 255, so any shift or cut in a copied block shows;
// counting(3) is 01 02 03.
QByteArray counting(int n)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(i + 1);
    return b;
}

const std::vector<RequestCase> &requestCases()
{
    // Built once on first use, and its order is the row order of requests_data, which looks rows
    // up by index. Answer values are little-endian: fe 7f reads as the state 0x7FFE, and 00 00 80
    // 3f as the float 1.0f.
    static const std::vector<RequestCase> cases = {
        {"ReadStatus", [](TUnitLink &l, QString &e) { return ReadStatus(l, e); }, hex("02"),
         QByteArray(1, char(4)) + counting(119), kLinkTimeout,
         [](TUnitLink &l) { return l.UnitModel == 4 && l.UnitStatus.Data[119] == 119; }},
        {"ReadIdentification", [](TUnitLink &l, QString &e) { return ReadIdentification(l, e); }, hex("1c"),
         QByteArray("S1\r\nv.1.2"), kLinkTimeout,
         [](TUnitLink &l) { return QByteArray(l.UnitTexts.CpuFirmware) == "v.1.2"; }},
        {"ReadOptions",
         [](TUnitLink &l, QString &e) {
             bool longAnswer = false;
             // The 28-byte answer, 1f and then 27 zero bytes, must be reported as long.
             return ReadOptions(l, e, longAnswer) && longAnswer;
         },
         hex("2a"), hex("1f") + QByteArray(27, '\0'), kLinkTimeout,
         [](TUnitLink &l) { return l.UnitOptions.ModulePresent[1] == 1 && l.UnitOptions.FeatureBits == 0; }},
        {"ReadMeasuresPwh", [](TUnitLink &l, QString &e) { return ReadMeasuresPwh(l, e); },
         hex("0c04080c05090d060a0e00070b1b6bff"), hex("040000803fff"), kLinkTimeout,
         [](TUnitLink &l) { return l.UnitMeasures[0] == 1.0f; }},
        {"ReadMeasuresVqm", [](TUnitLink &l, QString &e) { return ReadMeasuresVqm(l, e); }, hex("0c"),
         hex("0000803f00000040"), kLinkTimeout, [](TUnitLink &l) { return l.UnitMeasures[1] == 2.0f; }},
        {"ReadDisplayPage",
         [](TUnitLink &l, QString &e) {
             bool complete = false;
             // complete must come back true for this row's page answer.
             return ReadDisplayPage(l, e, 16, complete) && complete;
         },
         hex("2c10"), hex("10020009ff"), kLinkTimeout,
         [](TUnitLink &l) { return l.DisplayImage[254] == 9 && l.DisplayImage[255] == 0; }},
        {"SendKey", [](TUnitLink &l, QString &e) { return SendKey(l, e, 0x31, 2); },
         hex("503102") + QByteArray(13, '\0'), QByteArray(), kLinkTimeout, nullptr},
        {"SendDateTime",
         [](TUnitLink &l, QString &e) {
             TUnitDate d;
             d.Year = 2024;
             d.Day = 15;
             d.Month = 3;
             TUnitTime t;
             t.Minute = 45;
             t.Hour = 13;
             t.Hundredths = 7;
             t.Second = 59;
             // The year goes out low byte first, e8 07 for 0x07e8, then day 0f and month 03. The
             // time follows as minute 2d, hour 0d, hundredths 07 and second 3b, whatever order the
             // fields are set in.
             return SendDateTime(l, e, d, t);
         },
         hex("2ee8070f032d0d073b"), QByteArray(), kLinkTimeout, nullptr},
        {"SetOperatingMode", [](TUnitLink &l, QString &e) { return SetOperatingMode(l, e, 16); }, hex("1010"),
         QByteArray(), kLinkTimeout, nullptr},
        {"EraseArchives", [](TUnitLink &l, QString &e) { return EraseArchives(l, e, 16, 0x0205); },
         hex("341005020000") + QByteArray(10, '\0'), QByteArray(), kLinkLongTimeout, nullptr},
        {"ReadParameters", [](TUnitLink &l, QString &e) { return ReadParameters(l, e, g_buffer); }, hex("3a"),
         counting(32), kLinkTimeout, [](TUnitLink &) { return g_buffer[0] == 1 && g_buffer[19] == 20; }},
        {"WriteParameters",
         [](TUnitLink &l, QString &e) {
             // Twenty parameter bytes go out after the 38 code, padded with twelve zeros.
             const QByteArray p = counting(20);
             return WriteParameters(l, e, p.constData());
         },
         hex("38") + counting(20) + QByteArray(12, '\0'), QByteArray(), kLinkTimeout, nullptr},
        {"RestartUnit", [](TUnitLink &l, QString &e) { return RestartUnit(l, e, 1); }, hex("600100"), QByteArray(),
         kLinkTimeout, nullptr},
        {"ReadTcpIpSettings", [](TUnitLink &l, QString &e) { return ReadTcpIpSettings(l, e, g_buffer); },
         hex("62"), counting(54), kLinkTimeout,
         [](TUnitLink &) { return g_buffer[9] == 10 && g_buffer[53] == 54; }},
        {"WriteTcpIpSettings",
         [](TUnitLink &l, QString &e) {
             // All 54 settings bytes go out after the 64 code, with no padding.
             const QByteArray p = counting(54);
             return WriteTcpIpSettings(l, e, p.constData());
         },
         hex("64") + counting(54), QByteArray(), kLinkTimeout, nullptr},
        {"ReadGsmStatus", [](TUnitLink &l, QString &e) { return ReadGsmStatus(l, e, g_state); }, hex("66"),
         hex("fe7f"), kLinkTimeout, [](TUnitLink &) { return g_state == 0x7FFE; }},
        {"ReadGpsStatus", [](TUnitLink &l, QString &e) { return ReadGpsStatus(l, e, g_buffer, g_count); }, hex("68"),
         counting(208), kLinkTimeout, [](TUnitLink &) { return g_buffer[207] == 208; }},
        {"ReadGsmTrend", [](TUnitLink &l, QString &e) { return ReadGsmTrend(l, e, g_buffer, g_count); }, hex("6a"),
         counting(100), kLinkTimeout, [](TUnitLink &) { return g_count == 100 && g_buffer[99] == 100; }},
        {"ReadGpsTrend", [](TUnitLink &l, QString &e) { return ReadGpsTrend(l, e, g_buffer, g_count); }, hex("6c"),
         counting(4032), kLinkTimeout, [](TUnitLink &) { return g_count == 4032; }},
        {"SendCalibration",
         [](TUnitLink &l, QString &e) {
             const QByteArray p = counting(20);
             return SendCalibration(l, e, p.constData());
         },
         hex("22") + counting(20), QByteArray(), kLinkTimeout, nullptr},
        {"ReadCliList",
         [](TUnitLink &l, QString &e) {
             // The count goes in as 300 and must come back as 250, the length of the answer.
             g_count = 300;
             return ReadCliList(l, e, g_buffer, g_count);
         },
         hex("72"), counting(250), kLinkTimeout, [](TUnitLink &) { return g_count == 250 && g_buffer[249] == 250; }},
        {"WriteSetupBlock",
         [](TUnitLink &l, QString &e) {
             tw::TPWHSetup setup;
             setup.set<tw::TPWHSetup::PtRatio>(2.5f);
             return WriteSetupBlock(l, e, setup);
         },
         hex("04") + [] {
             // The expected request packs a second setup with the same PtRatio, so the call must
             // send 04 followed by exactly that image.
             tw::TPWHSetup setup;
             setup.set<tw::TPWHSetup::PtRatio>(2.5f);
             return tw::PackPwhSetupImage(setup);
         }(),
         QByteArray(), kSetupImageTimeout, nullptr},
        {"ReadSetupBlock",
         [](TUnitLink &l, QString &e) { return ReadSetupBlock(l, e, g_setup); }, hex("06"),
         [] {
             // The answer carries an image with PtRatio 7.25, which the check reads back from
             // g_setup.
             tw::TPWHSetup setup;
             setup.set<tw::TPWHSetup::PtRatio>(7.25f);
             return tw::PackPwhSetupImage(setup);
         }(),
         kLinkTimeout, [](TUnitLink &) { return g_setup.get<tw::TPWHSetup::PtRatio>() == 7.25f; }},
        {"WriteCliList",
         [](TUnitLink &l, QString &e) {
             // Five bytes with a count of 5 go out after the 70 code, with no padding.
             const QByteArray p = counting(5);
             return WriteCliList(l, e, p.constData(), 5);
         },
         hex("70") + counting(5), QByteArray(), kLinkTimeout, nullptr},
    };
    return cases;
}

} // namespace

class TestSocketLink : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void requests_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(requestCases().size()); ++i)
            QTest::newRow(requestCases()[size_t(i)].name) << i;
    }
    // Each case runs on a fresh link to node 7. The peer must see exactly one request with the
    // expected bytes. The request must carry the expected timeout, the standard number of tries
    // and the node, and the owner must have been asked to repaint.
    void requests()
    {
        QFETCH(int, index);
        const RequestCase &c = requestCases()[size_t(index)];
        Line line;
        QVERIFY(line.open(answerWith(c.answerRest)));
        line.link->LinkNodeId = 7;
        QString error;
        QVERIFY2(c.call(*line.link, error), qPrintable(error));
        // value(0) yields an empty array if no request came, so the compare fails instead of
        // reading past the list.
        QCOMPARE(line.peer->requests().value(0).toHex(), c.request.toHex());
        QCOMPARE(line.peer->requestCount(), 1);
        QCOMPARE(line.link->Request.TimeOut, c.timeOut);
        QCOMPARE(line.link->Request.Tries, kLinkTries);
        QCOMPARE(line.link->Request.NodeId, 7);
        if (c.check)
            QVERIFY(c.check(*line.link));
        QVERIFY(line.owner.repaints >= 1);
    }

    // The first payload byte, 0x6B, is stripped, so 999 data bytes reach the buffer while RxLen
    // counts all 1000.
    void answerOf1000Bytes()
    {
        // The 1000 payload bytes come with the prefix 1002, in two parts.
        QByteArray payload(1000, '\0');
        payload[0] = char(0x6B);
        for (int i = 1; i < 1000; ++i)
            payload[i] = char(i);
        const QByteArray msg = socketMessage(payload);
        QCOMPARE(msg.left(2), hex("ea03"));
        Line line;
        // The second part follows the first, with 50 as its second field, so the reader must join
        // two reads.
        QVERIFY(line.open([msg](const QByteArray &, int) {
            return PeerChunks{{msg.left(500)}, {msg.mid(500), 50}};
        }));
        QString error;
        int count = 0;
        QVERIFY2(ReadGsmTrend(*line.link, error, g_buffer, count), qPrintable(error));
        QCOMPARE(line.link->Request.RxLen, 1000);
        QCOMPARE(count, 999);
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(g_buffer), count), payload.mid(1));
    }

    // Each try fails the same way; the last error is reported after three tries.
    void failingTries_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("no answer") << 0 << int(leSocketTimeout);
        QTest::newRow("wrong answer code") << 1 << int(leWrongAnswer);
        QTest::newRow("length prefix 1") << 2 << int(leSocketLength);
        QTest::newRow("length prefix 0") << 3 << int(leSocketLength);
        QTest::newRow("answer over the maximum") << 4 << int(leRxTooLarge);
        QTest::newRow("empty answer") << 5 << int(leWrongAnswer);
    }
    void failingTries()
    {
        QFETCH(int, kind);
        QFETCH(int, code);
        Line line;
        QVERIFY(line.open([kind](const QByteArray &request, int) -> PeerChunks {
            switch (kind) {
            case 0: return {};
            case 1: return {{socketMessage(hex("99"))}};
            // A prefix of 1 cannot cover itself, so leSocketLength; the prefix 00 00 below fails
            // the same way.
            case 2: return {{hex("0100")}};
            case 3: return {{hex("0000")}};
            // Ten extra bytes after the answer code overflow the answer area.
            case 4: return {{socketMessage(answerTo(request, QByteArray(10, 'x')))}};
            // 02 00 is a message with no payload, and so with no answer code.
            default: return {{hex("0200")}};
            }
        }));
        // A stale answer byte must not make an empty answer look right.
        line.link->RxBuffer[0] = 0x67;
        QString error;
        qint16 state = 0;
        QVERIFY(!ReadGsmStatus(*line.link, error, state));
        QCOMPARE(line.link->Request.Error, code);
        QCOMPARE(error, VeskComm_ErrorText(code));
        QCOMPARE(line.peer->requestCount(), 3);
    }

    void oversizedAnswerIsDrained()
    {
        // The first answer is too large and its tail comes late; the second try must
        // read the second answer, not the tail of the first.
        Line line;
        // The first answer arrives as its first 10 bytes and, later, the rest, which is filled
        // with 0x67, so a misread tail could look like an answer. The second answer holds 34 12,
        // read as the state 0x1234.
        QVERIFY(line.open([](const QByteArray &request, int index) -> PeerChunks {
            if (index == 0) {
                const QByteArray big = socketMessage(answerTo(request, QByteArray(40, char(0x67))));
                return {{big.left(10)}, {big.mid(10), 100}};
            }
            return {{socketMessage(answerTo(request, hex("3412")))}};
        }));
        QString error;
        qint16 state = 0;
        QVERIFY2(ReadGsmStatus(*line.link, error, state), qPrintable(error));
        QCOMPARE(state, qint16(0x1234));
        // Two requests: one failed try and one good one.
        QCOMPARE(line.peer->requestCount(), 2);
    }

    void waitingBytesDroppedBeforeEachTry()
    {
        // A stale answer with the right code waits in the socket before the request.
        Line line;
        // The peer sends the stale message 03 10 as soon as the link connects, before any request.
        QVERIFY(line.open(answerWith(hex("04") + QByteArray(119, '\0')), PeerChunks{{socketMessage(hex("0310"))}}));
        // Until the stale answer has arrived (in the system's buffer or the socket's).
        const auto waiting = [&] {
            int n = 0;
            ::ioctl(int(line.link->ClientSocket->socketDescriptor()), FIONREAD, &n);
            return n + int(line.link->ClientSocket->bytesAvailable());
        };
        // QTRY_COMPARE polls until all four bytes of the stale message are waiting, in the
        // kernel's queue or the socket's buffer, so the try below starts with them present.
        QTRY_COMPARE(waiting(), int(socketMessage(hex("0310")).size()));
        QString error;
        QVERIFY2(ReadStatus(*line.link, error), qPrintable(error));
        // Model 4 comes from the real answer; the stale message's 10 would have read as model 16.
        QCOMPARE(line.link->UnitModel, 4);
    }

    void peerClosesTheConnection()
    {
        Line line;
        QVERIFY(line.open([](const QByteArray &, int) { return PeerChunks{{QByteArray(), 0, true}}; }));
        line.link->UnitOptions.ModulePresent[0] = 1;
        line.link->UnitOptions.FeatureBits = 0;
        QString error;
        QVERIFY(!ReadStatus(*line.link, error));
        // The first try reads nothing (-18) and ends socket mode; later tries cannot write.
        QCOMPARE(line.link->Request.Error, int(leSocketWrite));
        QVERIFY(!line.link->SocketStreamActive);
        QCOMPARE(line.peer->requestCount(), 1);
        // Losing the stream resets the unit options just as closing a port does.
        QCOMPARE(int(line.link->UnitOptions.ModulePresent[0]), 0);
        QCOMPARE(quint64(line.link->UnitOptions.FeatureBits), ~quint64(0));
    }

    // In dial-up socket mode, a RAS connection that is down ends the request after its first try
    // with leConnectionDropped.
    void dialupDropEndsAfterOneTry()
    {
        Line line;
        QVERIFY(line.open(silent(), {}, lmDialupSocket));
        line.owner.rasUp = false;
        QString error;
        QVERIFY(!ReadStatus(*line.link, error));
        QCOMPARE(line.link->Request.Error, int(leConnectionDropped));
        QCOMPARE(error, QStringLiteral("The connection dropped."));
        QCOMPARE(line.peer->requestCount(), 1);
    }

    void atLeastOneTry()
    {
        Line line;
        QVERIFY(line.open(silent()));
        quint8 tx[1] = {0x02};
        quint8 rx[8];
        TLinkRequest r = statusRequest(tx, rx);
        // Zero tries still sends once, and the failure leaves RxLen at the area's 8 bytes.
        r.Tries = 0;
        QVERIFY(!VeskComm_Transaction(*line.link, 0, r));
        QCOMPARE(r.Error, int(leSocketTimeout));
        QCOMPARE(r.RxLen, 8);
        QCOMPARE(line.peer->requestCount(), 1);
    }

    // A LAN link that never connected has no socket stream: sends fail with leSocketWrite and
    // reads with leSocketRead, while flush and CloseUnlessSocket succeed.
    void noSocketStream()
    {
        auto link = std::make_unique<TUnitLink>();
        link->LinkMode = lmLanSocket;
        const quint8 payload[1] = {0x02};
        QVERIFY(!VeskComm_SendDataProtocol(*link, 0, payload, 1, kLinkTimeout, 0, false));
        QCOMPARE(VeskComm_GetLastErrorCode(*link, 0), int(leSocketWrite));
        quint8 rx[4];
        int length = 4;
        QVERIFY(!VeskComm_ReadDataProtocol(*link, 0, rx, length, kLinkTimeout, false));
        QCOMPARE(VeskComm_GetLastErrorCode(*link, 99), int(leSocketRead)); // the port is ignored
        QVERIFY(VeskComm_Flush(*link, 99, true, true));
        QVERIFY(VeskComm_CloseUnlessSocket(*link, 99));
        // A message that would not fit the 10000-byte buffer is refused.
        Line line;
        QVERIFY(line.open(silent()));
        // One byte short of the buffer, plus the two-byte length prefix, is one byte too many, so
        // nothing reaches the peer.
        QByteArray big(kLinkBufferSize - 1, 'x');
        QVERIFY(!VeskComm_SendDataProtocol(*line.link, 0, reinterpret_cast<const quint8 *>(big.constData()),
                                           int(big.size()), kLinkTimeout, 0, false));
        QCOMPARE(VeskComm_GetLastErrorCode(*line.link, 0), int(leTxTooLarge));
        QCOMPARE(line.peer->requestCount(), 0);
    }

    void trace()
    {
        Line line;
        // The peer answers the first two requests and then falls silent.
        QVERIFY(line.open([](const QByteArray &request, int index) -> PeerChunks {
            if (index <= 1)
                return {{socketMessage(answerTo(request, hex("04") + QByteArray(119, '\0')))}};
            return {};
        }));
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("trace.txt"));
        line.link->TcpParam.TraceFileName = file;
        QString error;
        QVERIFY(ReadStatus(*line.link, error));
        line.link->TcpParam.TraceFileName.clear();
        QVERIFY(ReadStatus(*line.link, error)); // not traced
        line.link->TcpParam.TraceFileName = file;
        quint8 tx[1] = {0x02};
        quint8 rx[8];
        TLinkRequest r = statusRequest(tx, rx);
        // One try against the silent third request adds a send and a timed-out read to the trace.
        r.Tries = 1;
        QVERIFY(!VeskComm_Transaction(*line.link, 0, r));
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QStringList lines = QString::fromLatin1(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // The trace names the client's local address, so the expected lines are built from it.
        const QString address = line.link->ClientSocket->localAddress().toString();
        const QString stamp = QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d -> Function ");
        const QStringList expected = {
            QStringLiteral("VeskComm_SendDataProtocol on IP Socket Address: %1: Exit code=Success.").arg(address),
            QStringLiteral("VeskComm_ReadDataDirect on IP Socket Address: %1: Exit code=Success.").arg(address),
            QStringLiteral("VeskComm_SendDataProtocol on IP Socket Address: %1: Exit code=Success.").arg(address),
            QStringLiteral("VeskComm_ReadDataDirect on IP Socket Address: %1: Exit code=Timeout on data socket.")
                .arg(address),
        };
        // Four lines: two from the first status read, none from the untraced one, and two from the
        // single try.
        QCOMPARE(lines.size(), expected.size());
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(QRegularExpression(stamp + QRegularExpression::escape(expected[i]) + QStringLiteral("$"))
                         .match(lines[i])
                         .hasMatch(),
                     qPrintable(lines[i]));
    }

    // A failed checked read closes the line and shows the error text in one box. While a session
    // runs it still closes the line but shows no box.
    void checkedWrappers()
    {
        twtest::ScriptedMessages boxes;
        Line line;
        QVERIFY(line.open(silent()));
        QVERIFY(!ReadStatusChecked(*line.link));
        QCOMPARE(line.owner.closed, 1);
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Timeout on data socket.")});
        // No box while a session runs.
        line.owner.sessionRunning = true;
        QVERIFY(!ReadStatusChecked(*line.link));
        QCOMPARE(line.owner.closed, 2);
        QCOMPARE(boxes.count(), 1);
    }

    void optionsChecked_data()
    {
        QTest::addColumn<QByteArray>("rest");
        QTest::addColumn<bool>("result");
        QTest::addColumn<int>("notices");
        QTest::addColumn<int>("closed");
        // Thirty bytes of rest make a long options answer: the call succeeds, with no notice and
        // no close.
        QTest::newRow("long answer") << QByteArray(30, '\1') << true << 0 << 0;
        // Six bytes plus the answer code make the short answer, which fails with one upgrade
        // notice, a closed line and no box.
        QTest::newRow("answer of 7 bytes") << QByteArray(6, '\1') << false << 1 << 1;
    }
    void optionsChecked()
    {
        QFETCH(QByteArray, rest);
        QFETCH(bool, result);
        QFETCH(int, notices);
        QFETCH(int, closed);
        twtest::ScriptedMessages boxes;
        Line line;
        QVERIFY(line.open(answerWith(rest)));
        QCOMPARE(ReadOptionsChecked(*line.link), result);
        QCOMPARE(line.owner.upgradeNotices, notices);
        QCOMPARE(line.owner.closed, closed);
        QCOMPARE(boxes.count(), 0);
    }

    void operatingModeDialog()
    {
        twtest::ScriptedMessages boxes;
        Line line;
        QVERIFY(line.open(answerWith(QByteArray())));
        // The dialog receives its caption and the mode 8; when it returns true the mode is set and
        // no box appears.
        QVERIFY(SetOperatingModeDialog(*line.link, 8));
        QCOMPARE(line.owner.dialogCaption, QStringLiteral("Changing operating mode"));
        QCOMPARE(line.owner.dialogMode, 8);
        QCOMPARE(boxes.count(), 0);
        line.owner.dialogResult = false;
        // Declining the dialog fails the call, disconnects the link once and shows a connection
        // error box.
        QVERIFY(!SetOperatingModeDialog(*line.link, 8));
        QCOMPARE(line.owner.disconnected, 1);
        QCOMPARE(boxes.lastText(), QStringLiteral("Connection Error "));
    }

    void keyAndDisplay_data()
    {
        QTest::addColumn<int>("firstPage");
        QTest::addColumn<int>("requests");
        QTest::newRow("whole image") << 16 << 2;
        QTest::newRow("raw page: page 1 asked too") << 0 << 3;
    }
    void keyAndDisplay()
    {
        QFETCH(int, firstPage);
        QFETCH(int, requests);
        Line line;
        QVERIFY(line.open([firstPage](const QByteArray &request, int) -> PeerChunks {
            // Only display-page requests get a page. Byte 1 is the page asked for, and a request
            // for 16 is answered as firstPage.
            if (quint8(request.at(0)) == rqDisplayPage) {
                const int page = quint8(request.at(1)) == 16 ? firstPage : 1;
                // Page 16 comes with a two-byte body; any other page comes with a full
                // kDisplayPageSize body of page + 1.
                const QByteArray body = page == 16 ? hex("0000") : QByteArray(kDisplayPageSize, char(page + 1));
                return {{socketMessage(answerTo(request, QByteArray(1, char(page)) + body))}};
            }
            // Other requests, the key among them, get an answer with nothing after answerTo's
            // part.
            return {{socketMessage(answerTo(request))}};
        }));
        QVERIFY(SendKeyAndReadDisplay(*line.link, 0x31, 0));
        QCOMPARE(line.peer->requestCount(), requests);
        const QList<QByteArray> sent = line.peer->requests();
        // The request after the key asks for page 16: 2c 10.
        QCOMPARE(sent.value(1).toHex(), QByteArray("2c10"));
        if (requests == 3)
            QCOMPARE(sent.value(2).toHex(), QByteArray("2c01"));
    }

    void resetArchives()
    {
        twtest::ScriptedMessages boxes;
        Line line;
        // Only the first request is answered, so the second ResetArchives times out.
        QVERIFY(line.open([](const QByteArray &request, int index) -> PeerChunks {
            if (index == 0)
                return {{socketMessage(answerTo(request))}};
            return {};
        }));
        // UnitModel 16 goes out as the second request byte, 10.
        line.link->UnitModel = 16;
        quint8 flags[14] = {};
        flags[0] = 1;
        flags[5] = 2;
        flags[13] = 1;
        // Each nonzero flag sets the bit of its index in a word sent low byte first. Flags 0, 5
        // and 13 give 0x2021, sent as 21 20 00 00; flags[5] = 2 also counts as set.
        QVERIFY(ResetArchives(*line.link, flags));
        QCOMPARE(line.peer->requests().value(0).toHex(),
                 (hex("3410") + hex("21200000") + QByteArray(10, '\0')).toHex());
        QCOMPARE(line.link->Request.TimeOut, kLinkLongTimeout);
        // The silent second request makes the call fail, disconnect once and show the timeout
        // text.
        QVERIFY(!ResetArchives(*line.link, flags));
        QCOMPARE(line.owner.disconnected, 1);
        QCOMPARE(boxes.lastText(), QStringLiteral("Timeout on data socket."));
    }

    // The line holds the lock of the unit that identified itself, by its serial
    // number, until it lets it go; another line (of another copy, reaching the unit
    // at another address) that meets that unit is left at once: its texts cleared,
    // the line closed (the link disconnected unless a session runs), leUnitHeld and
    // words that name the copy and say whether it reads the unit. No box: the
    // callers show the words. A serial number that identifies no unit locks nothing.
    void identifiedUnitIsHeld_data()
    {
        QTest::addColumn<QByteArray>("serial");
        QTest::addColumn<bool>("session");
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("words");
        QTest::newRow("holder connected, window")
            << QByteArray("VS2K004711") << false << false
            << "The unit with the serial number VS2K004711 is in use by Tarnwell #5, which reaches it at another "
               "address. The line was closed before anything was changed on the unit.";
        QTest::newRow("holder reads, session")
            << QByteArray("VS2K004711") << true << true
            << "The unit with the serial number VS2K004711 is being read by Tarnwell #5, which reaches it at another "
               "address. The line was closed before anything was changed on the unit.";
        QTest::newRow("no serial number") << QByteArray() << false << true << QString();
        QTest::newRow("only blanks and control characters") << QByteArray(" \x01 ") << false << true << QString();
    }
    void identifiedUnitIsHeld()
    {
        QFETCH(QByteArray, serial);
        QFETCH(bool, session);
        QFETCH(bool, reads);
        QFETCH(QString, words);
        twtest::ScriptedMessages boxes;
        // The identification answer starts with the row's serial number, followed by
        // CRLF-separated texts; each line gets its own peer with this same answer.
        const PeerScript unit = answerWith(serial + "\r\nv.7.25\r\nv.3.10\r\nHW rev. C\r\n02/05/2023\r\nBoot v.1.04");
        Line first, second;
        QVERIFY(first.open(unit));
        QVERIFY(second.open(unit));
        // Instance 5 is the first line, the one the expected words name as the holder.
        first.link->InstanceNumber = 5;
        second.link->InstanceNumber = 6;
        second.owner.sessionRunning = session;
        std::optional<TReadingMark> mark;
        // Rows with reads set hold a TReadingMark for 5, the first line's instance number, while
        // the second line asks.
        if (reads)
            mark.emplace(5);
        QString error;
        QVERIFY2(ReadIdentification(*first.link, error), qPrintable(error));
        // The lock does not refuse the line that holds it.
        QVERIFY2(ReadIdentification(*first.link, error), "the line is refused its own unit");
        if (words.isEmpty()) {
            QVERIFY2(ReadIdentification(*second.link, error), qPrintable(error));
            // A serial number that is empty, or only blanks and control characters, leaves both
            // lines without a lock.
            QVERIFY(!first.link->UnitSerialLock && !second.link->UnitSerialLock);
            return;
        }
        QVERIFY(!ReadIdentification(*second.link, error));
        QCOMPARE(error, words);
        QCOMPARE(second.link->Request.Error, int(leUnitHeld));
        // The refused line keeps nothing of the unit: its serial text and full serial number are
        // cleared.
        QCOMPARE(second.link->UnitTexts.SerialNumber[0], '\0');
        QVERIFY(second.link->FullSerialNumber.isEmpty());
        QCOMPARE(second.owner.closed, session ? 1 : 0);
        QCOMPARE(second.owner.disconnected, session ? 0 : 1);
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(VeskComm_ErrorText(leUnitHeld),
                 QStringLiteral("The unit is in use by another copy of Tarnwell: the line was closed."));
        // Once the first line has let the unit go, the second one takes it.
        first.link->ReleaseUnitLock();
        QVERIFY2(ReadIdentification(*second.link, error), qPrintable(error));
        // Now the second line holds the unit, so the first is refused in turn.
        QVERIFY(!ReadIdentification(*first.link, error));
    }

    // Model 5 has no measures reading: the call fails with an empty error and zeroes the measures,
    // as UnitMeasures[3] going from 9 to 0 shows.
    void measuresOfUnknownModel()
    {
        auto link = std::make_unique<TUnitLink>();
        link->UnitModel = 5;
        link->UnitMeasures[3] = 9.0f;
        QString error = QStringLiteral("old");
        QVERIFY(!ReadMeasures(*link, error));
        QVERIFY(error.isEmpty());
        QCOMPARE(link->UnitMeasures[3], 0.0f);
    }
};

TW_TEST_MAIN(TestSocketLink)
#include "tst_socket_link.moc"

using namespace tw;
