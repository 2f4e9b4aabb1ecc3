// The main window's Quick, Connect and Disconnect commands reach the line opener: a
// quick connection over the LAN to the simulator, its line state in the window's
// members, and the disconnect.
#include "LineHarness.h"
#include "TestMain.h"

#include "core/Main.h"
#include "core/MainState.h"
#include "core/TermSignals.h"
#include "panel/CommPanel.h"
#include "platform/Dialogs.h"
#include "sitemap/Quick.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <csignal>

using namespace linetest;

namespace {

// Runs the quick connection dialog (OK while *confirm holds, else Cancel) and the
// dial forms until they end.
void runDialogs(const bool *confirm)
{
    tw::setModalRunner([confirm](QDialog *d) {
        if (auto *quick = qobject_cast<TQuickForm *>(d)) {
            quick->FormActivate();
            if (!*confirm)
                return int(tw::mrCancel);
            quick->BtnOkClick();
            return quick->result();
        }
        QElapsedTimer t;
        t.start();
        while (d->result() == 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return d->result();
    });
}

} // namespace

class TestLineMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(unitsimPath()))
            QSKIP("the instrument simulator is not built");
        // The window's alert server listens on base + instance: ports of this test.
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }

    void quickConnectionOverTheLan()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QCOMPARE(messages.count(), 0); // no dialer configured: no notice at start-up
        QVERIFY(form.Line);
        form.SocketDial->InstrumentPort = sim.port;
        form.QuickConnectTcp.tcpmode = 1;
        form.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
        form.CurrentNodeIndex = 3;

        bool confirm = false;
        runDialogs(&confirm);
        form.BtnQuickClick();
        QVERIFY(!form.OnLine);
        QCOMPARE(form.CurrentNodeIndex, 3); // cancelled: nothing changed

        confirm = true;
        form.BtnQuickClick();
        QVERIFY(form.OnLine);
        QVERIFY(form.QuickConnected);
        QCOMPARE(form.CurrentNodeIndex, -1);
        QCOMPARE(form.LinkMode, 1);
        QCOMPARE(form.LinkAddress, QStringLiteral("127.0.0.1"));
        QVERIFY(form.UnitModel == 3 || form.UnitModel == 0); // the panel read the unit

        form.BtnDisconnectClick();
        QVERIFY(!form.OnLine);
        QVERIFY(!form.QuickConnected);
        form.close();
    }

    // Connect looks the selected row up in the site map and passes the node's link
    // description to the opener; the window asks before it disconnects.
    void connectSelectedNodeAndConfirmDisconnect()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        auto node = std::make_unique<TNodeDescr>();
        node->Name = QStringLiteral("Plant");
        node->Ras.tcpmode = lmLanSocket;
        node->Ras.tcpipeth = QStringLiteral("127.0.0.1");
        QVERIFY(form.Nodes.Add(std::move(node)));
        installModalRunner();

        form.ListNodes->clear();
        form.BtnConnectClick();
        QCOMPARE(messages.lastText(), QStringLiteral("No selected item"));
        auto *row = new QTreeWidgetItem(form.ListNodes, QStringList{QStringLiteral("plant")});
        row->setData(0, kImageIndexRole, kNodeRowImage);
        form.ListNodes->setCurrentItem(row);
        row->setSelected(true);
        form.BtnConnectClick();
        QVERIFY(form.OnLine);
        QCOMPARE(form.CurrentNodeIndex, form.NodeCount() - 1);
        QVERIFY(!form.QuickConnected);
        QCOMPARE(form.LinkAddress, QStringLiteral("127.0.0.1"));

        const int asked = messages.count();
        messages.push(tw::mrNo);
        QVERIFY(!form.ConfirmDisconnect(QStringLiteral("Disconnect now ?")));
        QVERIFY(form.OnLine);
        messages.push(tw::mrYes);
        QVERIFY(form.ConfirmDisconnect(QStringLiteral("Disconnect now ?")));
        QVERIFY(!form.OnLine);
        QCOMPARE(messages.count(), asked + 2);
        QVERIFY(form.ConfirmDisconnect(QStringLiteral("Disconnect now ?")));
        QCOMPARE(messages.count(), asked + 2); // no line: no question
        form.close();
    }

    // The close box while a tick of the live reading waits for a silent unit: the
    // wait ends at once, the tick unwinds without a box, and the window closes in
    // order.
    void closedWhileATickWaits()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("no_answer:code=0x0c,count=0")}));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        form.QuickConnectTcp.tcpmode = 1;
        form.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
        const bool confirm = true;
        runDialogs(&confirm);
        form.BtnQuickClick();
        QVERIFY(form.OnLine);
        QCOMPARE(messages.count(), 0);

        // The measures step of the tick: the unit never answers it.
        form.Link.TimeScale = 1.0;
        form.Comm->State.ReadStep = 2;
        form.TimerReadMeas->start();
        QTimer::singleShot(200, &form, [&form] { form.close(); });
        QElapsedTimer elapsed;
        elapsed.start();
        form.TimerReadMeasTimer();
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!form.isVisible());
        QVERIFY(!form.OnLine);
        QVERIFY(!form.TimerBusy);
        QCOMPARE(form.Link.Request.Error, int(leAborted));
        QCOMPARE(messages.count(), 0);
    }

    // SIGTERM while the quick connection's dial form waits for a silent unit: the
    // wait ends at once, the form and its caller return without a box, and the
    // window closes in order.
    void termSignalWhileTheConnectWaits()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("no_answer:code=0x02,count=0")}));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        form.Link.TimeScale = 1.0;
        form.QuickConnectTcp.tcpmode = 1;
        form.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
        QVERIFY(tw::InstallTermSignalHandler([&form] { tw::CloseForTermSignal(&form); }));
        tw::setModalRunner([](QDialog *d) {
            if (auto *quick = qobject_cast<TQuickForm *>(d)) {
                quick->FormActivate();
                quick->BtnOkClick();
                return quick->result();
            }
            // The dial form runs as exec() runs it; the signal comes while it waits.
            QEventLoop loop;
            QObject::connect(d, &QDialog::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(500, [] { ::raise(SIGTERM); });
            loop.exec();
            return d->result();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        form.BtnQuickClick();
        QTRY_VERIFY(!form.isVisible());
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!form.OnLine);
        // It waited for the unit, and once refused, the connect went no further.
        QTRY_COMPARE(sim.count(QStringLiteral("request")), 1);
        QTest::qWait(200);
        QCOMPARE(sim.count(QStringLiteral("request")), 1);
        QCOMPARE(messages.count(), 0);
        tw::InstallTermSignalHandler({});
    }
};

TW_TEST_MAIN(TestLineMainWindow)
#include "tst_mainwindow.moc"

using namespace tw;
