// Clicks while the line waits, against the instrument simulator, through the main
// window: a command of the communication page clicked while the live reading's
// request waits for a slow unit runs right after that request (never "The line is
// busy ..." and never lost); the line's objects are looked up again after a wait
// that let them go; a unit that never answers shows the busy cursor and Disconnect
// or Abort end the wait without a box; after a VQM setup sent over TCP/IP the page
// keeps the unit's options.
#include "TestMain.h"

#include "../engine/SimHarness.h"
#include "core/Main.h"
#include "link/DialSocket.h"
#include "link/Read.h"
#include "link/SetDateTime.h"
#include "link/VeskComm.h"
#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "ArchiveWizard.h"
#include "panel/ReadArchiveName.h"
#include "panel/ReadArchives.h"
#include "panel/Setup.h"
#include "platform/Dialogs.h"
#include "sitemap/Quick.h"

#include <QCheckBox>
#include <QCursor>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QJsonArray>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>

#include <functional>

using enginetest::SimLine;
using enginetest::SimUnit;

Q_DECLARE_METATYPE(enginetest::SimLine)

namespace {

const QString kBusy = QStringLiteral("The line is busy with another request.");

// A voltage quality meter with every feature; every status answer comes late.
QJsonObject slowVqm(int statusDelayMs)
{
    QJsonArray faults;
    if (statusDelayMs > 0)
        faults << QJsonObject{{"kind", "delay"}, {"code", rqStatus}, {"ms", statusDelayMs}, {"count", 0}};
    return QJsonObject{
        {"model", "VQM"},
        {"modules", QJsonArray{"PWH", "VQM"}},
        {"options", QJsonObject{{"features", QJsonArray{1, 2, 3, 4, 5, 8}}}},
        {"faults", faults},
    };
}

// Runs the setup transfer dialog to its end, one tick of its timers at a time.
int runSetupDialog(TSetupDlg *d)
{
    d->FormActivate();
    for (int i = 0; i < 5000 && d->End == TSetupDlg::endRunning && d->result() == 0; ++i) {
        d->SetupTimer->stop();
        if (d->SocketTimer->isActive())
            d->SocketTimerTimer();
        else
            d->SetupTimerTimer();
        QCoreApplication::processEvents();
    }
    return d->result() ? d->result() : int(mrOk);
}

// The main window on a line to the simulator, opened as a quick connection, the
// online panel read and the live reading running on the Measures tab.
struct Window {
    SimUnit unit;
    QTemporaryDir files;
    twtest::ScriptedMessages messages;
    std::unique_ptr<TMainForm> form;
    QStringList prompted; // file names the file dialogs give, in turn

    bool open(const QJsonObject &config, SimLine line)
    {
        QString error;
        if (!unit.start(config, line, 0, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("tarnwell")});
        TMainForm &f = *form;
        // Each test reads into an empty quick-connection folder: the readings of
        // earlier tests of this process in the same minute would take its names.
        QDir quickFolder(f.ProgramFolder + QStringLiteral("Archives"));
        for (const QString &name : quickFolder.entryList(QDir::Files))
            quickFolder.remove(name);
        f.QuitOnClose = false;
        f.SocketDial->SocketHost = QStringLiteral("127.0.0.1");
        f.SocketDial->InstrumentPort = unit.port();
        f.SocketDial->ConnectTimeoutMs = 5000;
        f.Link.TimeScale = 0.05; // 1.6 s for each wait for data
        if (!enginetest::OpenSimLine(f.Link, unit))
            return false;
        f.Link.QuickConnected = true;
        f.Settings.QuickConnect.ComPort = 0;
        f.Settings.QuickConnect.NodeId = 1;
        f.Settings.QuickConnect.BaudRate = 8;
        f.Settings.QuickConnectTcp.tcpmode = line == SimLine::Tcp ? lmLanSocket : lmSerial;
        f.Settings.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
        setModalRunner([](QDialog *d) {
            if (auto *setup = qobject_cast<TSetupDlg *>(d))
                return runSetupDialog(setup);
            if (auto *clock = qobject_cast<TDateTimeDlg *>(d)) {
                clock->FormActivate();
                clock->BtnSendClick();
                return clock->result();
            }
            return int(mrCancel);
        });
        setFilePrompter([this](const QString &, const QString &) {
            return prompted.isEmpty() ? QString() : prompted.takeFirst();
        });
        f.Comm->InitOnlinePanel();
        f.UpdateControls();
        f.Comm->SetReadTimers(true);
        messages.clear();
        return f.Link.OnLine && f.TimerReadMeas->isActive();
    }

    ~Window()
    {
        setModalRunner(nullptr);
        setFilePrompter(nullptr);
        if (form) {
            form->Comm->SetReadTimers(false);
            form->close();
        }
    }

    // Runs `action` once from inside the wait of the live reading's status
    // request; true when it ran there.
    bool clickDuringLiveStatus(const std::function<void()> &action, int ms = 15000)
    {
        TMainForm &f = *form;
        bool done = false;
        bool inside = false;
        QTimer probe;
        probe.setInterval(2);
        QObject::connect(&probe, &QTimer::timeout, [&] {
            if (done || !f.TimerBusy || !f.Link.Waiting() || f.Link.TxBuffer[0] != rqStatus)
                return;
            done = true;
            inside = true;
            action();
            inside = inside && f.Link.Waiting();
        });
        probe.start();
        QElapsedTimer t;
        t.start();
        while (!done && t.elapsed() < ms)
            QTest::qWait(5);
        return done && inside;
    }

    // The simulator logged `count` requests of `code` (waiting for them with the
    // event loop running).
    bool logged(int code, int count = 1, int ms = 15000)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            if (unit.requests(code).size() >= count)
                return true;
            QTest::qWait(20);
        }
        return false;
    }

    QString file(const QString &name) const { return files.filePath(name); }
};

} // namespace

class TestWaitClicks : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }

    void commandDuringLiveTick_data()
    {
        QTest::addColumn<SimLine>("line");
        QTest::addColumn<QString>("command");
        QTest::addColumn<int>("code");   // the request the unit must get
        QTest::addColumn<int>("count");  // how many of them, in the end
        for (SimLine line : {SimLine::Tcp, SimLine::Pty}) {
            const char *l = line == SimLine::Tcp ? "tcp" : "pty";
            QTest::addRow("reboot %s", l) << line << "reboot" << int(rqRestart) << 1;
            QTest::addRow("caller list %s", l) << line << "callers" << int(rqReadCliList) << 1;
            QTest::addRow("display key %s", l) << line << "key" << int(rqKey) << 1;
            QTest::addRow("set time %s", l) << line << "time" << int(rqDateTime) << 1;
            QTest::addRow("setup receive after a VQM send %s", l) << line << "receive" << int(rqReadSetup) << 2;
        }
    }
    // From inside the wait of the live reading's status request (a slow unit) the
    // command is clicked: it runs once that request has ended, the unit gets it,
    // no "busy" box, and nothing crashes.
    void commandDuringLiveTick()
    {
        QFETCH(SimLine, line);
        QFETCH(QString, command);
        QFETCH(int, code);
        QFETCH(int, count);
        Window w;
        QVERIFY(w.open(slowVqm(300), line));
        TMainForm &f = *w.form;
        TCommPage &page = *f.Comm->Page();

        if (command == QLatin1String("receive")) {
            // A setup received and sent back (a VQM send asks first) before the live
            // reading goes on.
            f.Comm->SetReadTimers(false);
            w.prompted = {w.file(QStringLiteral("unit.cfg"))};
            f.BtnReadSetupClick();
            QVERIFY(QFile::exists(w.file(QStringLiteral("unit.cfg"))));
            w.messages.push(mrYes);
            w.prompted = {w.file(QStringLiteral("unit.cfg"))};
            f.BtnSendSetupClick();
            QVERIFY(w.logged(rqWriteSetup));
            QVERIFY(f.Link.OnLine);
            QVERIFY(f.TimerReadMeas->isActive());
            w.prompted = {w.file(QStringLiteral("again.cfg"))};
        }
        if (command == QLatin1String("key")) {
            f.Comm->Page()->PageControl->setCurrentWidget(f.Comm->Page()->TabSheetDisplay);
            QVERIFY(f.TimerReadDisplay->isActive() && !f.TimerReadMeas->isActive());
        }
        w.messages.clear();

        const QMap<QString, QAbstractButton *> buttons{{QStringLiteral("reboot"), page.BtnReboot},
                                                       {QStringLiteral("callers"), page.BtnReadCLI},
                                                       {QStringLiteral("key"), page.SpeedBtnEnter},
                                                       {QStringLiteral("time"), page.BtnSetTime},
                                                       {QStringLiteral("receive"), page.BtnReadSetup}};
        QAbstractButton *button = buttons.value(command);
        QVERIFY(button->isEnabled());
        if (command == QLatin1String("reboot"))
            w.messages.push(mrYes);
        bool queued = false;
        QVERIFY(w.clickDuringLiveStatus([&] {
            button->click();
            // Nothing runs from inside the wait: the command waits for its turn.
            queued = f.Comm->Queue().Pending();
        }));
        QVERIFY(queued);
        QVERIFY2(w.logged(code, count), qPrintable(w.messages.texts().join(QLatin1Char('|'))));
        QVERIFY2(!w.messages.texts().contains(kBusy), qPrintable(w.messages.texts().join(QLatin1Char('|'))));

        if (command == QLatin1String("reboot")) {
            QCOMPARE(w.unit.requests(rqRestart).value(0).value("kind").toInt(), 0);
            QTRY_VERIFY(!f.Link.OnLine); // a reboot ends with the line closed
        } else {
            QTRY_VERIFY(!f.Comm->Queue().Pending());
            QVERIFY2(f.Link.OnLine, qPrintable(w.messages.texts().join(QLatin1Char('|'))));
        }
        if (command == QLatin1String("key"))
            QCOMPARE(w.unit.requests(rqKey).value(0).value("key").toInt(), 0x0D);
        if (command == QLatin1String("receive"))
            QVERIFY(QFile::exists(w.file(QStringLiteral("again.cfg"))));
    }

    // Three clicks on a command while the live reading's request waits: the busy
    // cursor shows from the first click, the command runs once (one request, one
    // dialog), and the cursor goes once the queue is empty.
    void sameCommandClickedAgainTakenOnce()
    {
        Window w;
        QVERIFY(w.open(slowVqm(300), SimLine::Tcp));
        TMainForm &f = *w.form;
        TCommPage &page = *f.Comm->Page();
        int dialogs = 0;
        setModalRunner([&](QDialog *) {
            ++dialogs;
            return int(mrCancel);
        });
        QVERIFY(page.BtnReadCLI->isEnabled());
        bool cursorAtClick = false;
        QVERIFY(w.clickDuringLiveStatus([&] {
            page.BtnReadCLI->click();
            const QCursor *cursor = QGuiApplication::overrideCursor();
            cursorAtClick = cursor && cursor->shape() == Qt::BusyCursor;
            page.BtnReadCLI->click();
            page.BtnReadCLI->click();
        }));
        QVERIFY(cursorAtClick);
        QVERIFY(w.logged(rqReadCliList));
        QTRY_VERIFY(!f.Comm->Queue().Pending() && !f.Comm->Queue().Running());
        QTest::qWait(1500); // a second request would come meanwhile
        QCOMPARE(w.unit.requests(rqReadCliList).size(), 1);
        QCOMPARE(dialogs, 1);
        f.Comm->SetReadTimers(false);
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
    }

    void portGoneAfterTheWaitEnded_data()
    {
        QTest::addColumn<SimLine>("line");
        QTest::newRow("pty: port deleted") << SimLine::Pty;
        QTest::newRow("tcp: socket closed and opened again") << SimLine::Tcp;
    }
    // The answer comes while something opened from inside the wait (a box, a
    // dialog: here a nested event loop) still runs; that something then closes the
    // line (and on TCP/IP opens it again). The request touches neither the deleted
    // port nor takes its answer from the closed connection: on the pty it fails as
    // the line closed, on TCP/IP its next try asks again on the new connection.
    void portGoneAfterTheWaitEnded()
    {
        QFETCH(SimLine, line);
        SimUnit unit;
        QVERIFY(unit.start(slowVqm(100), line));
        enginetest::SimLink sim;
        QVERIFY(sim.open(unit));
        TUnitLink &link = sim.link;
        link.TimeScale = 0.1;
        bool nested = false;
        QTimer::singleShot(20, [&] {
            QVERIFY(link.Waiting());
            QEventLoop inner;
            QTimer::singleShot(600, &inner, &QEventLoop::quit); // the answer comes meanwhile
            inner.exec();
            nested = true;
            if (link.LinkMode == lmSerial) {
                VeskComm_Close(link, 0);
            } else {
                QVERIFY(sim.reconnect());
            }
        });
        QString error;
        const bool ok = ReadStatus(link, error);
        QVERIFY(nested);
        if (line == SimLine::Pty) {
            QVERIFY(!ok);
            QCOMPARE(link.Request.Error, int(leNotOpen));
            QVERIFY(!link.PortTable[0].Handle);
            return;
        }
        QVERIFY2(ok, qPrintable(error));
        QList<int> connections;
        for (const QJsonObject &r : unit.requests(rqStatus))
            connections << r.value("conn").toInt();
        QCOMPARE(connections.size(), 2);
        QVERIFY(connections[0] != connections[1]);
    }

    void unansweredRequest_data()
    {
        QTest::addColumn<QString>("where");
        QTest::newRow("connecting, Disconnect") << "connect";
        QTest::newRow("setup Receive, Abort") << "receive";
    }
    // A unit that never answers: the busy cursor shows while the request waits,
    // and Disconnect (or the dialog's Abort) ends the wait at once, without a box.
    void unansweredRequest()
    {
        QFETCH(QString, where);
        const bool connecting = where == QLatin1String("connect");
        QJsonObject config = slowVqm(0);
        // Connecting: the connect form's first status is answered, the panel's not.
        config["faults"] = QJsonArray{QJsonObject{
            {"kind", "no_answer"}, {"code", connecting ? rqStatus : rqReadSetup}, {"count", 0}, {"skip", connecting ? 1 : 0}}};
        SimUnit unit;
        QVERIFY(unit.start(config, SimLine::Tcp));
        twtest::ScriptedMessages messages;
        TMainForm form(QStringList{QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.Link.TimeScale = 0.25; // 8 s for each of three tries
        form.SocketDial->InstrumentPort = unit.port();
        form.SocketDial->DelayMs = [](int) {};
        form.Settings.QuickConnectTcp.tcpmode = lmLanSocket;
        form.Settings.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");

        bool busyShown = false;
        bool ended = false;
        QElapsedTimer sinceEnd;
        QElapsedTimer waited;
        QTimer probe;
        probe.setInterval(20);
        std::function<void()> end;
        // Once a request has waited a second: the cursor, then the operator's end.
        QObject::connect(&probe, &QTimer::timeout, [&] {
            // Connecting: the wait of the first request on the open line.
            if (ended || !form.Link.Waiting() || !end || (connecting && !form.Link.OnLine)) {
                waited.invalidate();
                return;
            }
            if (!waited.isValid())
                waited.start();
            if (waited.elapsed() < 1000)
                return;
            const QCursor *cursor = QGuiApplication::overrideCursor();
            busyShown = cursor && cursor->shape() == Qt::BusyCursor;
            ended = true;
            sinceEnd.start();
            end();
        });
        probe.start();
        const auto endTheWait = [&](std::function<void()> action) { end = std::move(action); };
        const QString file = unit.folder() + QStringLiteral("/received.cfg");
        setModalRunner([&](QDialog *d) {
            if (auto *quick = qobject_cast<TQuickForm *>(d)) {
                quick->FormActivate();
                quick->BtnOkClick();
                return quick->result();
            }
            if (auto *setup = qobject_cast<TSetupDlg *>(d)) {
                endTheWait([setup] { setup->BtnAbort->click(); });
                setup->FormActivate();
            }
            QElapsedTimer t;
            t.start();
            while (d->result() == 0 && t.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return d->result();
        });
        setFilePrompter([&](const QString &, const QString &) { return file; });

        if (connecting) {
            endTheWait([&] {
                QVERIFY(form.BtnDisconnect->isEnabled());
                form.BtnDisconnect->click();
            });
            form.BtnQuickClick();
        } else {
            // Connected first (the unit answers all but the setup request).
            form.BtnQuickClick();
            QVERIFY(form.Link.OnLine);
            messages.clear();
            form.BtnReadSetupClick();
        }
        probe.stop();
        QVERIFY(ended);
        const qint64 tookAfterEnd = sinceEnd.elapsed();
        setModalRunner(nullptr);
        setFilePrompter(nullptr);
        QVERIFY(busyShown);
        QVERIFY2(tookAfterEnd < 4000, qPrintable(QString::number(tookAfterEnd)));
        QCOMPARE(messages.texts(), QStringList());
        QVERIFY(!QGuiApplication::overrideCursor());
        // Disconnect closed the line; Abort left it open and wrote nothing.
        QCOMPARE(form.Link.OnLine, !connecting);
        QVERIFY(!QFile::exists(file));
        form.Comm->SetReadTimers(false);
        form.close();
    }

    void optionsBackAfterAReading_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("aborted, data kept") << "keep";
        QTest::newRow("aborted, data discarded") << "discard";
        QTest::newRow("completed") << "complete";
    }
    // A manual reading over TCP/IP, read to its end or aborted (the socket is then
    // closed and opened again): the page is online with the unit's options, and
    // its commands are enabled as before the reading.
    void optionsBackAfterAReading()
    {
        QFETCH(QString, end);
        QJsonObject config = slowVqm(0);
        config["model"] = "PWH";
        config["modules"] = QJsonArray{"PWH"};
        config["block_size"] = 200;
        config["archives"] = QJsonArray{QJsonObject{{"records", 300}, {"record_size", 32}}};
        config["faults"] = QJsonArray{QJsonObject{{"kind", "delay"}, {"code", rqArchiveBlock}, {"ms", 20}, {"count", 0}}};
        Window w;
        QVERIFY(w.open(config, SimLine::Tcp));
        TMainForm &f = *w.form;
        TCommPage &page = *f.Comm->Page();
        const QList<QAbstractButton *> commands{page.BtnReinit, page.BtnReboot, page.BtnReadCLI, page.BtnGSMTrend,
                                                page.BtnGPSTrend};
        for (QAbstractButton *b : commands)
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        f.Comm->SetReadTimers(false);
        const auto spin = [](const std::function<bool()> &done, int ms) {
            QElapsedTimer t;
            t.start();
            while (!done() && t.elapsed() < ms)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return done();
        };
        bool aborted = false;
        setModalRunner([&](QDialog *d) -> int {
            if (auto *wizard = qobject_cast<TArchiveForm *>(d))
                return twtest::finishArchiveWizard(wizard);
            if (auto *reading = qobject_cast<TReadForm *>(d)) {
                reading->show();
                if (end != QLatin1String("complete")) {
                    spin([reading] { return reading->TotalPercent >= 10 || !reading->Running(); }, 30000);
                    aborted = reading->Running();
                    reading->BtnAbort->click();
                }
                spin([reading] { return !reading->Running(); }, 60000);
                reading->done(mrOk);
                return reading->result();
            }
            spin([d] { return d->result() != 0; }, 20000);
            return d->result();
        });
        w.messages.clear();
        if (end != QLatin1String("complete")) {
            w.messages.push(mrYes); // abort
            w.messages.push(end == QLatin1String("keep") ? mrYes : mrNo);
        }
        // The archive has records (its box is not greyed): a greyed box selects nothing.
        page.ArchivePages[mtPWH].Rows[0].Box->setEnabled(true);
        page.ArchivePages[mtPWH].Rows[0].Box->setChecked(true);
        f.UpdateControls();
        QVERIFY(page.ArchivePages[mtPWH].BtnRead->isEnabled());
        page.ArchivePages[mtPWH].BtnRead->click();
        QTRY_VERIFY(!f.Comm->Queue().Pending() && !f.Comm->Queue().Running());
        QCOMPARE(aborted, end != QLatin1String("complete"));
        QVERIFY2(f.Link.OnLine, qPrintable(w.messages.texts().join(QLatin1Char('|'))));
        QVERIFY(!f.Link.UnitOptions.Cleared());
        f.UpdateControls(); // as at the window's next activation
        for (QAbstractButton *b : commands)
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(f.TimerReadMeas->isActive());
    }

    // A manual reading that fails (the unit stops answering its blocks) ends with
    // the line closed: the page shows no live value of the unit any more, neither
    // while the reading window shows the failure nor after it.
    void failedReadingClearsTheLiveValues()
    {
        QJsonObject config = slowVqm(0);
        config["model"] = "PWH";
        config["modules"] = QJsonArray{"PWH"};
        config["block_size"] = 200;
        config["archives"] = QJsonArray{QJsonObject{{"records", 300}, {"record_size", 32}}};
        config["faults"] = QJsonArray{QJsonObject{{"kind", "drop"}, {"code", rqArchiveBlock}, {"skip", 3}, {"count", 0}}};
        Window w;
        QVERIFY(w.open(config, SimLine::Tcp));
        TMainForm &f = *w.form;
        TCommPage &page = *f.Comm->Page();
        const auto liveValues = [&page] {
            QStringList values;
            for (int r = 0; r < page.HGrid->rowCount(); ++r)
                for (int c = 1; c < page.HGrid->columnCount(); ++c)
                    if (const QTableWidgetItem *item = page.HGrid->item(r, c); item && !item->text().trimmed().isEmpty())
                        values << item->text();
            for (const QLabel *l : {page.LabelMatrVal, page.LabelTimeVal, page.LabelDateVal, page.LabelCpuVal})
                if (!l->text().trimmed().isEmpty())
                    values << l->text();
            return values;
        };
        QTRY_VERIFY_WITH_TIMEOUT(liveValues().size() > 4, 10000);
        f.Comm->SetReadTimers(false);
        const auto spin = [](const std::function<bool()> &done, int ms) {
            QElapsedTimer t;
            t.start();
            while (!done() && t.elapsed() < ms)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            return done();
        };
        bool ended = false, onLineAtEnd = true;
        QStringList valuesAtEnd;
        setModalRunner([&](QDialog *d) -> int {
            if (auto *wizard = qobject_cast<TArchiveForm *>(d))
                return twtest::finishArchiveWizard(wizard);
            if (auto *reading = qobject_cast<TReadForm *>(d)) {
                reading->show();
                ended = spin([reading] { return !reading->Running(); }, 120000);
                onLineAtEnd = f.Link.OnLine;
                valuesAtEnd = liveValues();
                reading->done(mrOk);
                return reading->result();
            }
            spin([d] { return d->result() != 0; }, 20000);
            return d->result();
        });
        // The archive has records (its box is not greyed): a greyed box selects nothing.
        page.ArchivePages[mtPWH].Rows[0].Box->setEnabled(true);
        page.ArchivePages[mtPWH].Rows[0].Box->setChecked(true);
        f.UpdateControls();
        page.ArchivePages[mtPWH].BtnRead->click();
        QTRY_VERIFY(!f.Comm->Queue().Pending() && !f.Comm->Queue().Running());
        QVERIFY2(ended, qPrintable(w.messages.texts().join(QLatin1Char('|'))));
        QVERIFY(!f.Link.OnLine);
        QCOMPARE(liveValues(), QStringList());
        if (!onLineAtEnd)
            QCOMPARE(valuesAtEnd, QStringList());
    }

    // After a VQM setup sent over TCP/IP the socket is closed and opened again:
    // the page keeps the unit's options, and its commands stay as before.
    void optionsKeptAfterVqmSendOverTcp()
    {
        Window w;
        QVERIFY(w.open(slowVqm(0), SimLine::Tcp));
        TMainForm &f = *w.form;
        TCommPage &page = *f.Comm->Page();
        const QList<QAbstractButton *> commands{page.BtnReinit, page.BtnReboot, page.BtnReadCLI, page.BtnGSMTrend,
                                                page.BtnGPSTrend};
        for (QAbstractButton *b : commands)
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        f.Comm->SetReadTimers(false);
        w.prompted = {w.file(QStringLiteral("unit.cfg"))};
        f.BtnReadSetupClick();
        w.messages.push(mrYes);
        w.prompted = {w.file(QStringLiteral("unit.cfg"))};
        f.BtnSendSetupClick();
        QVERIFY(w.logged(rqWriteSetup));
        QVERIFY(f.Link.OnLine);
        QVERIFY(f.TimerReadMeas->isActive());
        f.UpdateControls(); // as at the window's next activation
        for (QAbstractButton *b : commands)
            QVERIFY2(b->isEnabled(), qPrintable(b->objectName()));
        QVERIFY(f.Link.UnitOptions.HasFeature(1));
    }
};

TW_TEST_MAIN(TestWaitClicks)
#include "tst_waitclicks.moc"
