// Every instrument request against the instrument simulator (tools/unitsim), over
// TCP and over a pseudo-terminal, for each module type; and the link's error paths
// against the simulator's faults.
#include "TestMain.h"
#include "UnitSimProcess.h"

#include "link/Read.h"
#include "link/VeskComm.h"
#include "setups/PwhSetup.h"
#include "platform/Registry.h"

#include <QDir>
#include <QHostAddress>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtEndian>

#include <memory>

namespace {

// Port index 0; start() stores the pseudo-terminal's device path in the registry under the name
// "COM1" and opens the link on this index.
constexpr int kPort = 0; // "COM1"

QString example(const QString &name)
{
    // The config name picks a JSON file from the simulator's examples under the source tree, e.g.
    // "vqm" gives <sourceDir>/tools/unitsim/examples/vqm.json.
    return twtest::sourceDir() + QStringLiteral("/tools/unitsim/examples/") + name + QStringLiteral(".json");
}

// One simulated unit and a link to it.
class SimLine {
public:
    // The link is destroyed before the simulator is stopped, so the link closes its socket or
    // terminal while the simulator's end is still open.
    ~SimLine()
    {
        link.reset();
        process.stop();
    }

    // transport "tcp" or "pty"; config a file; extra arguments (faults).
    bool start(const QString &transport, const QString &config, const QStringList &extra = {})
    {
        // The terminal path and the log both live in the temporary directory; faults() later reads
        // that log to count the requests the simulator received.
        const QStringList args = twtest::unitsimArguments(transport == QLatin1String("tcp"), dir.filePath(QStringLiteral("unit-tty")),
                                                             config, dir.filePath(QStringLiteral("unit.log")));
        // Extra arguments go after the standard ones, e.g. {"--fault",
        // "no_answer:code=0x02,count=0"} from faults().
        if (!process.start(args + extra))
            return false;
        link = std::make_unique<TUnitLink>();
        // Scaling every wait keeps the rows whose faults leave requests unanswered short, since
        // each retry waits out a full timeout.
        link->TimeScale = 0.02; // 32000 ms waits last 640 ms
        if (process.transport() == QLatin1String("tcp")) {
            link->LinkMode = lmLanSocket;
            // The simulator's address has the form host:port, so only the part before the first
            // colon is used as the host; the port comes from process.port().
            link->ClientSocket->connectToHost(QHostAddress(process.address().section(QLatin1Char(':'), 0, 0)),
                                              process.port());
            // Connecting within five seconds is not enough; the link must also have marked its
            // socket stream active.
            return link->ClientSocket->waitForConnected(5000) && link->SocketStreamActive;
        }
        // On a pseudo-terminal the link finds its device through the registry, so the COM1 entry
        // must be written and synced before the port is opened.
        tw::Registry reg;
        if (!reg.OpenKey(QStringLiteral("Ports"), true))
            return false;
        reg.WriteString(QStringLiteral("COM1"), process.device());
        reg.Sync();
        link->LinkMode = lmSerial;
        link->LinkPort = kPort;
        return VeskComm_OpenAndConfigure(*link, kPort, 3, 0, 1, 0);
    }

    // Members are destroyed in reverse order, so the temporary directory holding the terminal path
    // and log outlives both the link and the process.
    QTemporaryDir dir;
    twtest::UnitSimProcess process;
    std::unique_ptr<TUnitLink> link;
};

// Fills n bytes with a rising sequence, e.g. counting(4, 0x40) gives 40 41 42 43, so a read-back
// that shifts or drops bytes no longer compares equal.
QByteArray counting(int n, int from = 1)
{
    QByteArray b(n, '\0');
    for (int i = 0; i < n; ++i)
        b[i] = char(from + i);
    return b;
}

// Maps a model name to the unit model number ReadStatus is expected to report; every other name,
// PWH included, gives 3.
int modeOf(const QString &model)
{
    if (model == QLatin1String("TRS"))
        return 4;
    if (model == QLatin1String("VQM"))
        return 16;
    if (model == QLatin1String("FLK"))
        return 8;
    return 3;
}

} // namespace

class TestUnitsim : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // With no simulator binary, the whole test case is skipped rather than failed.
    void initTestCase()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
    }

    // Two transports times four models gives eight rows; only TRS uses node 7 and the fast
    // protocol, so both link settings are exercised.
    void everyRequest_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("config");
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("nodeId");
        QTest::addColumn<bool>("fast");
        for (const char *transport : {"tcp", "pty"}) {
            QTest::addRow("%s pwh", transport) << transport << "pwh" << "PWH" << 1 << false;
            QTest::addRow("%s trs", transport) << transport << "trs" << "TRS" << 7 << true;
            QTest::addRow("%s vqm", transport) << transport << "vqm" << "VQM" << 1 << false;
            QTest::addRow("%s flk", transport) << transport << "flk" << "FLK" << 3 << false;
        }
    }
    // Identification and options come between two status reads because the second status read
    // depends on the model flags set by the first reads; later requests depend on UnitModel and
    // the option features.
    void everyRequest()
    {
        QFETCH(QString, transport);
        QFETCH(QString, config);
        QFETCH(QString, model);
        QFETCH(int, nodeId);
        QFETCH(bool, fast);
        SimLine sim;
        QVERIFY(sim.start(transport, example(config)));
        TUnitLink &l = *sim.link;
        l.LinkNodeId = nodeId;
        l.LinkFastProtocol = fast;
        QString e;

        QVERIFY2(ReadStatus(l, e), qPrintable(e));
        const int mode = modeOf(model);
        // A PWH unit may report model 0 instead of 3.
        QVERIFY(l.UnitModel == mode || (mode == 3 && l.UnitModel == 0));
        QCOMPARE(int(l.UnitStatus.Data[0]), l.UnitModel);
        QVERIFY2(ReadIdentification(l, e), qPrintable(e));
        QVERIFY(QByteArray(l.UnitTexts.CpuFirmware).startsWith("v."));
        QVERIFY(l.UnitTexts.SerialNumber[0] != 0);
        bool longAnswer = false;
        QVERIFY2(ReadOptions(l, e, longAnswer), qPrintable(e));
        QVERIFY(l.UnitOptions.ModulePresent[0] || l.UnitOptions.ModulePresent[1] || l.UnitOptions.ModulePresent[2]
                || l.UnitOptions.ModulePresent[3]);
        // The status again, now that the model flags are known.
        QVERIFY2(ReadStatus(l, e), qPrintable(e));

        QVERIFY2(ReadMeasures(l, e), qPrintable(e));
        bool anyMeasure = false;
        for (const float v : l.UnitMeasures)
            anyMeasure = anyMeasure || v != 0.0f;
        QVERIFY(anyMeasure);

        bool complete = false;
        // When the whole image does not arrive complete, raw page 1 is read to finish it; raw page
        // 0 is read in every case.
        QVERIFY2(ReadDisplayPage(l, e, dpWholeImage, complete), qPrintable(e));
        if (!complete)
            QVERIFY2(ReadDisplayPage(l, e, dpRawPage1, complete), qPrintable(e));
        QVERIFY2(ReadDisplayPage(l, e, dpRawPage0, complete), qPrintable(e));
        QVERIFY2(SendKey(l, e, 0x31, 0), qPrintable(e));
        QVERIFY2(SendKeyAndReadDisplay(l, 0x32, 0), "SendKeyAndReadDisplay");

        // The clock: sent, then read back from the status.
        TUnitDate date;
        date.Year = 2023;
        date.Day = 28;
        date.Month = 2;
        TUnitTime time;
        time.Minute = 59;
        time.Hour = 23;
        time.Hundredths = 0;
        time.Second = 30;
        QVERIFY2(SendDateTime(l, e, date, time), qPrintable(e));
        QVERIFY2(ReadStatus(l, e), qPrintable(e));
        // The clock's offset in the status block depends on the model: 71 for PWH, 103 for VQM, 33
        // for TRS and FLK. For VQM the year is the 16-bit value at 103, the day at 105, the month
        // at 106 and the hour at 108. Minutes and seconds are not compared.
        const int clock = mode == 3 ? 71 : (mode == 16 ? 103 : 33);
        QCOMPARE(int(l.UnitStatus.U16(clock)), 2023);
        QCOMPARE(int(l.UnitStatus.Data[clock + 2]), 28);
        QCOMPARE(int(l.UnitStatus.Data[clock + 3]), 2);
        QCOMPARE(int(l.UnitStatus.Data[clock + 5]), 23);

        QVERIFY2(SetOperatingMode(l, e, mode), qPrintable(e));
        QVERIFY2(ReadStatus(l, e), qPrintable(e));
        QVERIFY2(EraseArchives(l, e, l.UnitModel, 0x1), qPrintable(e));

        // The parameters must read back byte for byte as written, starting at 0x40.
        const QByteArray params = counting(kUnitParamsSize, 0x40);
        QVERIFY2(WriteParameters(l, e, params.constData()), qPrintable(e));
        quint8 paramsBack[kUnitParamsSize] = {};
        QVERIFY2(ReadParameters(l, e, paramsBack), qPrintable(e));
        QCOMPARE(QByteArray(reinterpret_cast<const char *>(paramsBack), kUnitParamsSize), params);

        const QByteArray calibration = counting(kCalibrationSize, 0x10);
        // Calibration is only sent, since no request reads it back.
        QVERIFY2(SendCalibration(l, e, calibration.constData()), qPrintable(e));

        if (l.UnitOptions.HasFeature(1))
            QVERIFY2(RestartUnit(l, e, 1), qPrintable(e));
        if (l.UnitOptions.HasFeature(5)) {
            quint8 network[kUnitTcpIpParamsSize] = {};
            QVERIFY2(ReadTcpIpSettings(l, e, network), qPrintable(e));
            // Flipping the low bit of the first byte makes the write change something, so the
            // read-back proves the new block was stored.
            network[0] ^= 0x01;
            QVERIFY2(WriteTcpIpSettings(l, e, network), qPrintable(e));
            quint8 back[kUnitTcpIpParamsSize] = {};
            QVERIFY2(ReadTcpIpSettings(l, e, back), qPrintable(e));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(back), kUnitTcpIpParamsSize),
                     QByteArray(reinterpret_cast<const char *>(network), kUnitTcpIpParamsSize));
        }
        if (l.UnitOptions.HasFeature(2)) {
            qint16 state = -1;
            QVERIFY2(ReadGsmStatus(l, e, state), qPrintable(e));
        }
        if (l.UnitOptions.HasFeature(3)) {
            quint8 gps[kGpsStatusSize] = {};
            int count = 0;
            QVERIFY2(ReadGpsStatus(l, e, gps, count), qPrintable(e));
            QCOMPARE(count, kGpsStatusSize);
        }
        if (l.UnitOptions.HasFeature(4)) {
            // Both trend reads share one static buffer, which keeps the large array off the stack.
            static quint8 trend[kTrendMaxSize];
            int count = -1;
            QVERIFY2(ReadGsmTrend(l, e, trend, count), qPrintable(e));
            QVERIFY(count > 0 && count <= kTrendMaxSize);
            QVERIFY2(ReadGpsTrend(l, e, trend, count), qPrintable(e));
            QVERIFY(count > 0 && count <= kTrendMaxSize);
        }
        if (l.UnitOptions.HasFeature(8)) {
            quint8 list[2000] = {};
            // The length goes in as the buffer's capacity, and the list written back is compared
            // with the second read.
            int length = int(sizeof list);
            QVERIFY2(ReadCliList(l, e, list, length), qPrintable(e));
            QVERIFY(length > 0);
            QVERIFY2(WriteCliList(l, e, list, length), qPrintable(e));
            quint8 back[2000] = {};
            int backLength = int(sizeof back);
            QVERIFY2(ReadCliList(l, e, back, backLength), qPrintable(e));
            QCOMPARE(QByteArray(reinterpret_cast<const char *>(back), backLength),
                     QByteArray(reinterpret_cast<const char *>(list), length));
        }

        // The setup of a power meter: read, changed, sent whole, read back.
        if (mode == 3) {
            tw::TPWHSetup setup;
            QVERIFY2(ReadSetupBlock(l, e, setup), qPrintable(e));
            setup.set<tw::TPWHSetup::PtRatio>(123.5f);
            QVERIFY2(WriteSetupBlock(l, e, setup), qPrintable(e));
            // After the write, the last request must carry the full setup-image length and its own
            // timeout, showing the setup went out whole.
            QCOMPARE(l.Request.TxLen, kSetupImageRequestLength);
            QCOMPARE(l.Request.TimeOut, kSetupImageTimeout);
            tw::TPWHSetup back;
            QVERIFY2(ReadSetupBlock(l, e, back), qPrintable(e));
            QCOMPARE(back.get<tw::TPWHSetup::PtRatio>(), 123.5f);
        }
    }

    // The requests column is how many requests with code 2 the simulator must log. A persistent
    // fault ends in the error after three requests, one lost answer costs one extra request and
    // then succeeds, and split or garbled answers succeed on the first request. A missing answer
    // is leSocketTimeout over TCP and leReceiveTimeout over a pty.
    void faults_data()
    {
        QTest::addColumn<QString>("transport");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<int>("code"); // 0: the request succeeds
        QTest::addColumn<int>("requests");
        QTest::newRow("tcp wrong code") << "tcp" << "wrong_code:code=0x02,count=0" << int(leWrongAnswer) << 3;
        QTest::newRow("tcp no answer") << "tcp" << "no_answer:code=0x02,count=0" << int(leSocketTimeout) << 3;
        QTest::newRow("tcp one lost answer") << "tcp" << "no_answer:code=0x02,count=1" << 0 << 2;
        QTest::newRow("tcp split") << "tcp" << "split:code=0x02,parts=4,ms=20,count=0" << 0 << 1;
        QTest::newRow("tcp dropped") << "tcp" << "drop:code=0x02" << int(leSocketWrite) << 1;
        QTest::newRow("pty wrong code") << "pty" << "wrong_code:code=0x02,count=0" << int(leWrongAnswer) << 3;
        QTest::newRow("pty no answer") << "pty" << "no_answer:code=0x02,count=0" << int(leReceiveTimeout) << 3;
        QTest::newRow("pty bad check") << "pty" << "bad_check:code=0x02,count=0" << int(leFrameError) << 3;
        QTest::newRow("pty garbage and split") << "pty" << "garbage:code=0x02,count=0" << 0 << 1;
        QTest::newRow("pty split") << "pty" << "split:code=0x02,parts=5,ms=20,count=0" << 0 << 1;
    }
    void faults()
    {
        QFETCH(QString, transport);
        QFETCH(QString, fault);
        QFETCH(int, code);
        QFETCH(int, requests);
        SimLine sim;
        QVERIFY(sim.start(transport, example(QStringLiteral("vqm")), {QStringLiteral("--fault"), fault}));
        sim.link->LinkNodeId = 1;
        QString e;
        // One status request is made; it must succeed exactly when the row expects code 0.
        const bool ok = ReadStatus(*sim.link, e);
        QCOMPARE(ok, code == 0);
        if (!ok) {
            QCOMPARE(sim.link->Request.Error, code);
            // On failure, the text returned in e must match the library's text for that error
            // code.
            QCOMPARE(e, VeskComm_ErrorText(code));
        } else {
            // The vqm example reports model 16.
            QCOMPARE(sim.link->UnitModel, 16);
        }
        // The simulator logs every request it received; one left unanswered may be
        // logged after the link has given up on it.
        int seen = 0;
        // The log is polled until enough matching lines appear, recounting from zero each time;
        // the comma after 2 keeps codes such as 20 from matching.
        twtest::waitUntil([&] {
            seen = 0;
            for (const QByteArray &line : twtest::completeLines(sim.dir.filePath(QStringLiteral("unit.log"))))
                seen += line.contains("\"event\":\"request\"") && line.contains("\"code\":2,");
            return seen >= requests;
        });
        // An exact comparison, so retries beyond the expected count also fail the row, as does the
        // wait ending early.
        QCOMPARE(seen, requests);
    }
};

TW_TEST_MAIN(TestUnitsim)
#include "tst_unitsim.moc"

using namespace tw;
