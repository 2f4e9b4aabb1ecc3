// The link's waits against the instrument simulator, over TCP and over a
// pseudo-terminal: the event loop runs while a request waits for a silent unit, an
// abort ends the wait at once with its own error, a request begun inside another
// one's wait is refused without disturbing it, and a line closed in the middle of a
// wait fails the request without a crash.
#include "SimHarness.h"
#include "TestMain.h"

#include "link/Read.h"
#include "link/VeskComm.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

using namespace enginetest;

Q_DECLARE_METATYPE(enginetest::SimLine)

namespace {

// A power meter behind the simulator with one fault, and a link to it whose waits
// last as long as the program's own.
struct SimLineTo {
    SimUnit unit;
    SimLink line;
    TUnitLink &link = line.link;

    bool start(SimLine kind, const QJsonObject &fault)
    {
        const QJsonObject config{{QStringLiteral("model"), QStringLiteral("PWH")},
                                 {QStringLiteral("faults"), QJsonArray{fault}}};
        return unit.start(config, kind) && line.open(unit);
    }
};

QJsonObject fault(const QString &kind, int code, int count, int ms = 0)
{
    QJsonObject f{{QStringLiteral("kind"), kind}, {QStringLiteral("code"), code}, {QStringLiteral("count"), count}};
    if (ms > 0)
        f[QStringLiteral("ms")] = ms;
    return f;
}

// Runs `action` once, from a timer, `afterMs` into whatever runs next.
void later(int afterMs, std::function<void()> action)
{
    QTimer::singleShot(afterMs, QCoreApplication::instance(), std::move(action));
}

} // namespace

class TestLinkWaits : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
    }

    void silentUnit_data()
    {
        QTest::addColumn<SimLine>("kind");
        QTest::addColumn<int>("timeoutCode");
        QTest::newRow("tcp") << SimLine::Tcp << int(leSocketTimeout);
        QTest::newRow("pty") << SimLine::Pty << int(leReceiveTimeout);
    }
    // A unit that never answers: a 5 ms timer keeps firing while the request waits,
    // and an abort from it ends the wait (three tries of 32 s) at once.
    void silentUnit()
    {
        QFETCH(SimLine, kind);
        QFETCH(int, timeoutCode);
        SimLineTo sim;
        QVERIFY(sim.start(kind, fault(QStringLiteral("no_answer"), rqStatus, 0)));
        TUnitLink &link = sim.link;

        int ticks = 0;
        QTimer ticker;
        ticker.setInterval(5);
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            if (++ticks == 20)
                link.Abort();
        });
        ticker.start();
        QElapsedTimer elapsed;
        elapsed.start();
        QString error;
        QVERIFY(!ReadStatus(link, error));
        const qint64 took = elapsed.elapsed();
        ticker.stop();
        QCOMPARE(ticks, 20);
        QCOMPARE(link.Request.Error, int(leAborted));
        QCOMPARE(error, QStringLiteral("Aborted."));
        QVERIFY2(took < 10000, qPrintable(QString::number(took)));

        // The abort ended with its step: the next request waits out its time.
        QVERIFY(!link.Aborted());
        link.TimeScale = 0.005;
        QVERIFY(!ReadStatus(link, error));
        QCOMPARE(link.Request.Error, timeoutCode);
    }

    void requestInsideAWait_data()
    {
        QTest::addColumn<SimLine>("kind");
        QTest::newRow("tcp") << SimLine::Tcp;
        QTest::newRow("pty") << SimLine::Pty;
    }
    // A slow answer: what the event loop starts meanwhile (a timer tick, a click)
    // cannot talk to the line, and the request under way still gets its answer.
    void requestInsideAWait()
    {
        QFETCH(SimLine, kind);
        SimLineTo sim;
        QVERIFY(sim.start(kind, fault(QStringLiteral("delay"), rqStatus, 1, 1000)));
        TUnitLink &link = sim.link;

        QString innerError;
        bool innerOk = true;
        int innerCode = 0;
        quint8 innerTx = 0;
        bool innerChecked = false;
        later(50, [&] {
            innerChecked = link.Waiting();
            innerOk = ReadIdentification(link, innerError);
            quint8 tx[1] = {rqOptions};
            quint8 rx[64];
            TLinkRequest own;
            own.TxBuf = tx;
            own.TxLen = 1;
            own.RxBuf = rx;
            own.RxLen = int(sizeof rx);
            VeskComm_Transaction(link, link.LinkPort, own);
            innerCode = own.Error;
            innerTx = link.TxBuffer[0];
        });
        QString error;
        QVERIFY2(ReadStatus(link, error), qPrintable(error));
        QVERIFY(innerChecked);
        QVERIFY(!innerOk);
        QCOMPARE(innerError, QStringLiteral("The line is busy with another request."));
        QCOMPARE(innerCode, int(leLineBusy));
        QCOMPARE(innerTx, quint8(rqStatus)); // the request under way was left alone
        QCOMPARE(link.UnitModel, 3);
        QVERIFY(!link.Waiting());
    }

    void lineClosedInsideAWait_data()
    {
        QTest::addColumn<SimLine>("kind");
        QTest::addColumn<int>("code");
        QTest::newRow("tcp") << SimLine::Tcp << int(leSocketWrite); // the later tries find no socket
        QTest::newRow("pty") << SimLine::Pty << int(leNotOpen);
    }
    // The line goes while a request waits on it (the port deleted, the socket
    // dropped): the request fails at once and nothing touches what went.
    void lineClosedInsideAWait()
    {
        QFETCH(SimLine, kind);
        QFETCH(int, code);
        SimLineTo sim;
        QVERIFY(sim.start(kind, fault(QStringLiteral("no_answer"), rqStatus, 0)));
        TUnitLink &link = sim.link;
        later(50, [&] {
            if (link.LinkMode == lmSerial)
                VeskComm_Close(link, 0);
            else
                link.ClientSocket->abort();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        QString error;
        QVERIFY(!ReadStatus(link, error));
        QCOMPARE(link.Request.Error, code);
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!link.PortTable[0].Handle);
    }
};

TW_TEST_MAIN(TestLinkWaits)
#include "tst_waits.moc"
