// The boxes of the alert path in the main window, answered from inside the box:
// an alert whose sender hung up right after its record leaves the program running
// however long the box stays up; an alert that comes during a manual reading
// shows its box while the reading goes on underneath, and the reading completes.
#include "TestMain.h"

#include "UnitSimProcess.h"
#include "core/Main.h"
#include "core/PageScheduler.h"
#include "link/DialTapi.h"
#include "ArchiveWizard.h"
#include "panel/ReadArchiveName.h"
#include "panel/ReadArchives.h"
#include "platform/Dialogs.h"
#include "platform/LineWait.h"
#include "sitemap/Quick.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>

namespace {

const QString kNoNode = QStringLiteral("Warning for events alert from node <Ghost>.\nCannot find node <Ghost> on Sites Map list.");

// Runs the event loop until `done` holds or `ms` pass.
bool spinUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return done();
}

} // namespace

class TestAlertBoxes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1)); }
    void cleanup() { tw::setMessageAnswerer(nullptr); }

    // The box for an alert of a node the map lacks, off the scheduler page: the
    // sender has hung up; while the box is up its connection is closed and freed;
    // OK returns to a window that runs on and takes the next alert.
    void senderHungUpDuringTheBox()
    {
        twtest::ScriptedMessages guard;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QVERIFY(form.ServerSocket->IsListening());
        QVERIFY(form.Notebook->currentIndex() != pgScheduler);
        QStringList boxes;
        int closedDuringBox = -1;
        tw::setMessageAnswerer([&](const tw::MessageRecord &box) {
            boxes << box.text;
            // The box stays up until the server has let the hung-up connection go.
            const int closed = form.ServerSocket->ClosedConnections();
            spinUntil([&] { return form.ServerSocket->ClosedConnections() > closed; }, 5000);
            QTest::qWait(100); // the socket is freed meanwhile
            closedDuringBox = form.ServerSocket->ClosedConnections() - closed;
            return int(mrOk);
        });
        twtest::sendAlertAndHangUp(form.ServerSocket->Port(), "Ghost");
        QVERIFY(spinUntil([&] { return !boxes.isEmpty(); }, 10000));
        QTest::qWait(200);
        QCOMPARE(boxes, QStringList{kNoNode});
        QCOMPARE(closedDuringBox, 1);
        QCOMPARE(form.ServerSocket->OpenConnections(), 0);
        // Still running: the next alert is taken and boxed again.
        twtest::sendAlertAndHangUp(form.ServerSocket->Port(), "Ghost");
        QVERIFY(spinUntil([&] { return boxes.size() == 2; }, 10000));
        QCOMPARE(form.SchedulerPage->State.AlertQueue.size(), 1);
        form.close();
    }

    // An alert of another unknown node that comes while the first one's box is
    // up gets its own box, after the first.
    void unknownNodeWhileABoxIsUp()
    {
        twtest::ScriptedMessages guard;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QVERIFY(form.ServerSocket->IsListening());
        const QString phantom =
            QStringLiteral("Warning for events alert from node <Phantom>.\nCannot find node <Phantom> on Sites Map list.");
        QStringList boxes;
        tw::setMessageAnswerer([&](const tw::MessageRecord &box) {
            boxes << box.text;
            if (boxes.size() == 1) {
                // The second alert arrives and is handled while this box is up.
                const int closed = form.ServerSocket->ClosedConnections();
                twtest::sendAlertAndHangUp(form.ServerSocket->Port(), "Phantom");
                spinUntil([&] { return form.ServerSocket->ClosedConnections() > closed; }, 5000);
                QTest::qWait(200);
            }
            return int(mrOk);
        });
        twtest::sendAlertAndHangUp(form.ServerSocket->Port(), "Ghost");
        QVERIFY(spinUntil([&] { return boxes.size() >= 2; }, 10000));
        QTest::qWait(200);
        QCOMPARE(boxes, (QStringList{kNoNode, phantom}));
        form.close();
    }

    // An alert during a manual reading: its box is shown between two steps, never
    // inside one, and while it is up the reading goes on to its end.
    void alertDuringAManualReading()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        QTemporaryDir dir;
        // A PWH unit whose blocks come slowly: the reading lasts a few seconds.
        const QString config = dir.filePath(QStringLiteral("unit.json"));
        {
            QFile f(config);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QJsonDocument(
                        QJsonObject{{QStringLiteral("model"), QStringLiteral("PWH")},
                                    {QStringLiteral("block_size"), 200},
                                    {QStringLiteral("archives"),
                                     QJsonArray{QJsonObject{{QStringLiteral("records"), 300},
                                                            {QStringLiteral("record_size"), 32}}}},
                                    {QStringLiteral("faults"),
                                     QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("delay")},
                                                            {QStringLiteral("code"), QStringLiteral("0x08")},
                                                            {QStringLiteral("ms"), 60},
                                                            {QStringLiteral("count"), 0}}}}})
                        .toJson());
        }
        twtest::UnitSimProcess sim;
        QVERIFY2(sim.start(twtest::unitsimArguments(true, QString(), config, dir.filePath(QStringLiteral("log")))),
                 qPrintable(sim.error()));

        twtest::ScriptedMessages guard;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port();
        form.Settings.QuickConnectTcp.tcpmode = 1;
        form.Settings.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");

        TReadForm *reading = nullptr;
        bool sent = false;
        int windows = 0;
        int blocksAtBox = -1, blocksAfterBox = -1, waitsAtBox = -1;
        bool runningAtBox = false;
        // The live reading stays off while the reading runs: a live request sent
        // between a block request and its answer took that answer, and on a busy
        // computer the reading waited out its time-out and the live page closed
        // the line.
        bool liveDuringReading = false;
        QStringList boxes;
        const auto blocksRead = [&] { return reading && reading->Reader() ? reading->TotalPercent : -1; };
        tw::setMessageAnswerer([&](const tw::MessageRecord &box) {
            boxes << box.text;
            if (box.text != kNoNode)
                return int(box.buttons & mbYes ? mrYes : mrOk);
            waitsAtBox = LineWaitDepth();
            runningAtBox = reading && reading->Running();
            blocksAtBox = blocksRead();
            // The box stays up until the reading has ended.
            spinUntil([&] { return !reading || !reading->Running(); }, 60000);
            blocksAfterBox = blocksRead();
            return int(mrOk);
        });
        tw::setModalRunner([&](QDialog *d) -> int {
            if (auto *quick = qobject_cast<TQuickForm *>(d)) {
                quick->FormActivate();
                quick->BtnOkClick();
                return quick->result();
            }
            if (auto *wizard = qobject_cast<TArchiveForm *>(d))
                return twtest::finishArchiveWizard(wizard);
            if (auto *f = qobject_cast<TReadForm *>(d)) {
                ++windows;
                reading = f;
                // The alert comes once the transfer is under way.
                QObject::connect(f->TimerRead, &QTimer::timeout, f, [&, f] {
                    liveDuringReading = liveDuringReading || form.TimerReadMeas->isActive()
                        || form.TimerReadDisplay->isActive();
                    if (!sent && f->TotalPercent >= 10) {
                        sent = true;
                        twtest::sendAlertAndHangUp(form.ServerSocket->Port(), "Ghost");
                    }
                });
                f->show();
                spinUntil([f] { return !f->isVisible() || !f->Running(); }, 60000);
                const int result = f->isVisible() ? (f->done(mrOk), f->result()) : f->result();
                reading = nullptr;
                return result;
            }
            spinUntil([d] { return d->result() != 0; }, 20000);
            return d->result();
        });
        form.BtnQuickClick();
        QVERIFY(form.Link.OnLine);
        // The link waits its own time-outs: a block answer that a busy computer
        // delays past a shortened one would fail the reading.
        std::array<quint8, 14> selected{};
        selected[0] = 1;
        const bool read = form.StartArchiveReading(mtPWH, selected);
        QVERIFY2(sent, qPrintable(QStringLiteral("read %1, windows %2, boxes: %3").arg(read).arg(windows).arg(boxes.join(QLatin1Char('|')))));
        QVERIFY2(boxes.contains(kNoNode), qPrintable(boxes.join(QLatin1Char('|'))));
        QVERIFY(!liveDuringReading);
        QCOMPARE(waitsAtBox, 0);       // not inside a step's wait
        QVERIFY(runningAtBox);          // shown while the reading ran
        QVERIFY2(blocksAfterBox > blocksAtBox, qPrintable(QStringLiteral("%1 -> %2").arg(blocksAtBox).arg(blocksAfterBox)));
        QVERIFY(read);
        form.BtnDisconnectClick();
        form.close();
    }
};

TW_TEST_MAIN(TestAlertBoxes)
#include "tst_alertboxes.moc"
