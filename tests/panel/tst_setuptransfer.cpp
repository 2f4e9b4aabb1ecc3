// The setup transfer dialog against the instrument simulator, over loopback TCP
// and a pseudo-terminal, its timers stepped directly.
#include "TestMain.h"

#include "../engine/SimHarness.h"
#include "../setups/SetupSamples.h"
#include "model/Utils.h"
#include "model/Utils.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/VeskSetup.h"
#include "panel/Setup.h"
#include "platform/Dialer.h"
#include "platform/HayesModem.h"
#include "platform/RadioGroup.h"
#include "setups/SetupPWHDlg.h"
#include "setups/SetupTRSDlg.h"
#include "setups/SetupVQMDlg.h"
#include "TextChecks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace tw;
using twtest::readAll;
using namespace enginetest;
using R = TPWHSetup;

Q_DECLARE_METATYPE(enginetest::SimLine)

namespace {

const char *kModuleNames[] = {"PWH", "TRS", "VQM", "FLK"};

// A unit running `module`, the line to it and the dialog's socket address.
struct Rig {
    // The simulated unit; `start` configures and launches it, and the tests read back the requests
    // it logged by code.
    SimUnit sim;
    // The line to the unit; `line.link` is handed to the dialog and to `dial`, so all three share
    // one link state.
    SimLink line;
    THayesModem modem;
    TTapi tapi{modem};
    TDialer dialer;
    // Holds the host, port and timeout that `start` sets; the VQM tests change them later to aim a
    // reconnect elsewhere.
    TSocketDial dial{dialer, tapi, line.link};
    QTemporaryDir dir;
    // A copy of the link's mode, kept as a member because `Prepare` takes its address and that
    // pointer must outlive the call.
    int linkMode = 0;

    // Sets up the unit as `module` and connects to it. The module index picks the model name, and
    // a config without its own "modules" gets all four types. It returns false, after a warning,
    // if the simulator does not start, the line does not open or the unit cannot be read. After
    // that, the dial settings point at the simulator's loopback port with a 3 s connect timeout.
    bool start(int module, SimLine kind, QJsonObject config = {})
    {
        config.insert(QStringLiteral("model"), QString::fromLatin1(kModuleNames[module]));
        if (!config.contains(QStringLiteral("modules")))
            config.insert(QStringLiteral("modules"), QJsonArray{"PWH", "TRS", "VQM", "FLK"});
        QString error;
        if (!sim.start(config, kind, 0, &error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        if (!line.open(sim) || !line.readUnit(&error)) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        // Taken only after `readUnit` has succeeded, so the mode is the one read from the unit.
        linkMode = line.link.LinkMode;
        dial.SocketHost = QStringLiteral("127.0.0.1");
        dial.InstrumentPort = sim.port();
        dial.ConnectTimeoutMs = 3000;
        return true;
    }

    // Builds a transfer dialog on the rig's link and dial, prepares it for `module` in the given
    // direction with node id 1, and activates it. The tests read its title and first message
    // straight away, before any timer step.
    std::unique_ptr<TSetupDlg> dialog(int module, bool receive, const QString &file, const QString &node = {})
    {
        auto d = std::make_unique<TSetupDlg>(nullptr, line.link, &dial);
        TComDescr com;
        com.NodeId = 1;
        d->Prepare(module, receive, file, line.link.ClientSocket, &linkMode, node, com, false);
        d->FormActivate();
        return d;
    }

    // Steps the dialog's timers until the transfer ends; the ticks it took.
    static int run(TSetupDlg &d, int maxTicks = 5000)
    {
        int ticks = 0;
        // The socket timer takes precedence whenever it is active; otherwise the setup timer is
        // stepped. The `maxTicks` bound stops a stuck transfer from hanging the test, and the tick
        // count lets callers check timing (the VQM serial wait is about 200 ticks).
        while (d.End == TSetupDlg::endRunning && ticks < maxTicks) {
            if (d.SocketTimer->isActive())
                d.SocketTimerTimer();
            else
                d.SetupTimerTimer();
            ++ticks;
        }
        return ticks;
    }

    // Receives the unit's setup of `module` into `name`; the file's bytes.
    QByteArray receive(int module, const QString &name)
    {
        // The dialog writes straight into the rig's temporary folder, so each name stays separate
        // within a test.
        auto d = dialog(module, true, dir.filePath(name));
        run(*d);
        // A failed receive only warns with the dialog's message, and the file is still read.
        // Callers then catch the failure through an empty or mismatched result.
        if (d->End != TSetupDlg::endCompleted)
            qWarning("%s", qPrintable(d->LabelMsg->text()));
        return readAll(dir.filePath(name));
    }

    QString write(const QString &name, const SetupRecord &record)
    {
        const QString path = dir.filePath(name);
        // An empty path means the write failed; callers check for it with `isEmpty` or through the
        // `QVERIFY` around `dialog`.
        return WriteSetupFile(path, record, SetupOrigin::Editor) ? path : QString();
    }
};

// Builds the simulator's hardware options for a PowerMeter family: 0 sets no flag, 1 sets
// "vesk2000" and 2 sets "pemba", as the Vesk/Vesk2000/Pemba test rows expect. Any other value also
// sets no flag.
QJsonObject hardware(int family)
{
    QJsonObject hw;
    if (family == 1)
        hw.insert(QStringLiteral("vesk2000"), true);
    if (family == 2)
        hw.insert(QStringLiteral("pemba"), true);
    return QJsonObject{{"options", QJsonObject{{"hardware", hw}}}};
}

} // namespace

// Each test builds its own Rig and message script, so no simulator, socket or file carries over
// between tests or data rows.
class TestSetupTransfer : public QObject {
    Q_OBJECT

private slots:
    // Each row pairs a unit family with whether the simulator gives its full setup answer, so both
    // answer forms are received.
    void receivePwhTakesTheUnitsFamily_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<bool>("fullAnswer");
        QTest::newRow("Vesk") << 0 << false;
        QTest::newRow("Vesk2000") << 1 << true;
        QTest::newRow("Pemba") << 2 << false;
    }
    void receivePwhTakesTheUnitsFamily()
    {
        QFETCH(int, family);
        QFETCH(bool, fullAnswer);
        // Declared before the rig, so the check at the end can prove that no message box was
        // shown.
        twtest::ScriptedMessages msgs;
        Rig rig;
        QJsonObject config = hardware(family);
        config.insert(QStringLiteral("setup_answer_full"), fullAnswer);
        QVERIFY(rig.start(mtPWH, SimLine::Tcp, config));
        auto d = rig.dialog(mtPWH, true, rig.dir.filePath(QStringLiteral("pwh.cfg")));
        QCOMPARE(d->windowTitle(), QStringLiteral("Receive Setup"));
        QCOMPARE(d->LabelMsg->text(), QStringLiteral("Reading PowerMeter setup ..."));
        Rig::run(*d);
        QCOMPARE(d->LabelMsg->text(), QStringLiteral("Operation completed successfully."));
        QCOMPARE(d->End, TSetupDlg::endCompleted);
        QVERIFY(!d->Failed);
        QVERIFY(d->BtnAbort->isHidden() && !d->BtnOk->isHidden());
        const QByteArray file = readAll(rig.dir.filePath(QStringLiteral("pwh.cfg")));
        // The file has exactly the PowerMeter record size, and the byte the test reads at offset
        // 795 must equal the family number the unit was given (0, 1 or 2).
        QCOMPARE(file.size(), qsizetype(R::Size));
        QCOMPARE(int(twtest::byteAt(file, 795)), family);
        // One request of each code: the main image and the extra part are each read once, with no
        // retries.
        QCOMPARE(rig.sim.requests(0x06).size(), 1);
        QCOMPARE(rig.sim.requests(0x26).size(), 1);
        QCOMPARE(msgs.count(), 0);
    }

    // The unit holds a sample file; the received file is that file (TRS: the
    // checksum words restamped with high bytes 0).
    void receiveOtherTypesGivesTheUnitsImage_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<SimLine>("line");
        QTest::newRow("TRS tcp") << int(mtTRS) << SimLine::Tcp;
        QTest::newRow("VQM pty") << int(mtVQM) << SimLine::Pty;
        QTest::newRow("FLK tcp") << int(mtFLK) << SimLine::Tcp;
    }
    void receiveOtherTypesGivesTheUnitsImage()
    {
        QFETCH(int, module);
        QFETCH(SimLine, line);
        twtest::ScriptedMessages msgs;
        Rig rig;
        // A sample of the module's type. Its editor-stamped image becomes the file the unit holds,
        // and the received file is compared against it.
        SetupRecord sample = module == mtTRS   ? SetupRecord(twtest::sampleTrs())
                             : module == mtVQM ? SetupRecord(twtest::sampleVqm())
                                               : SetupRecord(twtest::sampleFlk());
        const QByteArray image = SetupFileImage(sample, SetupOrigin::Editor);
        const QString unitFile = rig.dir.filePath(QStringLiteral("unit-image.cfg"));
        QFile f(unitFile);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.write(image) == image.size());
        f.close();
        // The simulator is told, under the module's name, to serve this file as its setup image.
        const QJsonObject setups{{kModuleNames[module], QJsonObject{{"image_file", unitFile}}}};
        QVERIFY(rig.start(module, line, QJsonObject{{"setups", setups}}));
        const QByteArray file = rig.receive(module, QStringLiteral("got.cfg"));
        QCOMPARE(file.size(), image.size());
        if (module == mtTRS) {
            // Offsets 349 and 385 are the high bytes of the TRS checksum words, which the received
            // file carries as 0.
            QCOMPARE(int(twtest::byteAt(file, 349)), 0);
            QCOMPARE(int(twtest::byteAt(file, 385)), 0);
            // The expected TRS file is the same image restamped by the unit's rule rather than the
            // editor's.
            TTRSSetup restamped;
            restamped.assign(image);
            restamped.stampChecksums(SetupOrigin::Unit);
            QCOMPARE(file, restamped.toByteArray());
        } else {
            QCOMPARE(file, image);
        }
    }

    void sendPwhMainThenExtra()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtPWH, SimLine::Tcp, hardware(2)));
        // Family 2 on both the unit and the default file, so no mismatch question interrupts the
        // send.
        const QString file = rig.write(QStringLiteral("send.cfg"), TPWHSetup::Defaults());
        auto d = rig.dialog(mtPWH, false, file);
        QCOMPARE(d->windowTitle(), QStringLiteral("Send Setup"));
        QCOMPARE(d->LabelMsg->text(), QStringLiteral("Sending PowerMeter setup ..."));
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endCompleted);
        QVERIFY(!d->Failed);
        QList<int> codes;
        // Keeps only the two send codes from the unit's request log, in order, so the list proves
        // the main image went before the extra part.
        for (const QJsonObject &o : rig.sim.requests())
            if (o.value("code").toInt() == 0x04 || o.value("code").toInt() == 0x24)
                codes << o.value("code").toInt();
        QCOMPARE(codes, (QList<int>{0x04, 0x24}));
    }

    void sendPwhAsksAboutTheFamily_data()
    {
        QTest::addColumn<int>("fileFamily");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QString>("named");
        // The unit is Pemba (hardware 2). Family 0 is named "Vesk" in the question, and family 7,
        // which has no name, is shown by its number.
        QTest::newRow("Yes sends") << 0 << int(mrYes) << "Vesk";
        QTest::newRow("No sends nothing") << 0 << int(mrNo) << "Vesk";
        QTest::newRow("unknown family by its number") << 7 << int(mrNo) << "7";
    }
    void sendPwhAsksAboutTheFamily()
    {
        QFETCH(int, fileFamily);
        QFETCH(int, answer);
        QFETCH(QString, named);
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtPWH, SimLine::Tcp, hardware(2)));
        TPWHSetup setup = TPWHSetup::Defaults();
        setup.set<R::ModelFamily>(quint8(fileFamily));
        const QString file = rig.write(QStringLiteral("vesk.cfg"), setup);
        auto d = rig.dialog(mtPWH, false, file);
        // The scripted answer is queued before the run, so the question box that the dialog shows
        // during the transfer takes it.
        msgs.push(answer);
        Rig::run(*d);
        // The question is asked exactly once, whatever the answer, and the file's family appears
        // in brackets.
        QCOMPARE(msgs.texts(), QStringList{"The setup file type (" + named + ") to send does not match\nwith the "
                                           "model of analyzer connected (Pemba/Pip/RTU).\nSend it anyway ?"});
        if (answer == mrYes) {
            QCOMPARE(d->End, TSetupDlg::endCompleted);
            QCOMPARE(rig.sim.requests(0x04).size(), 1);
        } else {
            QCOMPARE(d->End, TSetupDlg::endFailed);
            QVERIFY(d->Failed);
            QCOMPARE(d->LabelMsg->text(), QStringLiteral("Invalid Setup type."));
            // Refusing the question stops the transfer before any send request reaches the unit.
            QVERIFY(rig.sim.requests(0x04).isEmpty());
        }
    }

    void sendRefusesAFileOfAnotherType()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtVQM, SimLine::Tcp));
        // A TRS file offered to a VQM unit is refused by its type, and no send request goes out.
        const QString file = rig.write(QStringLiteral("trs.cfg"), TTRSSetup::Defaults());
        auto d = rig.dialog(mtVQM, false, file);
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endFailed);
        QCOMPARE(d->LabelMsg->text(), QStringLiteral("Invalid Setup type."));
        QVERIFY(rig.sim.requests(0x04).isEmpty());
    }

    void sendTrsAndFlkEndAfterTheImage()
    {
        // A fresh rig for each module, so the request counts below belong to that module alone.
        for (int module : {int(mtTRS), int(mtFLK)}) {
            twtest::ScriptedMessages msgs;
            Rig rig;
            QVERIFY(rig.start(module, SimLine::Pty));
            SetupRecord record;
            QVERIFY(MakeDefaultSetupRecord(module, record));
            auto d = rig.dialog(module, false, rig.write(QStringLiteral("s.cfg"), record));
            Rig::run(*d);
            QCOMPARE(d->End, TSetupDlg::endCompleted);
            QCOMPARE(rig.sim.requests(0x04).size(), 1);
            // These types have no extra part, so the transfer ends after the single image send,
            // with no 0x24 request.
            QVERIFY(rig.sim.requests(0x24).isEmpty());
        }
    }

    void vqmNodeNameTravelsToTheUnit_data()
    {
        QTest::addColumn<QString>("node");
        QTest::addColumn<QByteArray>("field");
        // The node field is 16 bytes: "North" (5) is padded with 11 NULs, and a 16-character name
        // fills it with no padding.
        QTest::newRow("5 characters") << "North" << QByteArray("North") + QByteArray(11, '\0');
        QTest::newRow("16 characters") << "Substation North" << QByteArray("Substation North");
    }
    void vqmNodeNameTravelsToTheUnit()
    {
        QFETCH(QString, node);
        QFETCH(QByteArray, field);
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtVQM, SimLine::Pty));
        TVQMSetup setup = twtest::sampleVqm();
        // The file's own node name is overwritten so that the name read back can only have come
        // from the dialog's `node` argument.
        setup.setNodeName(QStringLiteral("whatever was here"));
        auto d = rig.dialog(mtVQM, false, rig.write(QStringLiteral("v.cfg"), setup), node);
        const int ticks = Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endCompleted);
        // On a serial line, the dialog waits 200 ticks (10 s) after the unit's answer.
        QVERIFY2(ticks >= 200 && ticks < 210, qPrintable(QString::number(ticks)));
        // The name is checked by receiving the setup again and reading the 16 bytes at offset 569.
        const QByteArray back = rig.receive(mtVQM, QStringLiteral("back.cfg"));
        QCOMPARE(back.mid(569, 16), field);
    }

    void vqmOverTcpReconnectsAndReadsTheStatus()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtVQM, SimLine::Tcp));
        auto d = rig.dialog(mtVQM, false, rig.write(QStringLiteral("v.cfg"), TVQMSetup::Defaults()), "N1");
        // Taken after the dialog is built but before it runs, so the difference counts only the
        // status reads the transfer made.
        const int statusBefore = int(rig.sim.requests(0x02).size());
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endCompleted);
        QCOMPARE(d->LabelMsg->text(), QStringLiteral("Operation completed successfully."));
        // Exactly one more status request shows that the dialog read the unit's status once after
        // reconnecting.
        QCOMPARE(int(rig.sim.requests(0x02).size()), statusBefore + 1);
        // The link's socket is connected again once the dialog ends.
        QVERIFY(rig.line.link.ClientSocket->state() == QAbstractSocket::ConnectedState);
    }

    void vqmRefusedReconnectFails()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtVQM, SimLine::Tcp));
        // No node name is passed, so the dialog gets an empty node argument.
        auto d = rig.dialog(mtVQM, false, rig.write(QStringLiteral("v.cfg"), TVQMSetup::Defaults()));
        // Sent; the unit goes away before the socket is opened again.
        for (int i = 0; i < 10 && !d->SocketTimer->isActive(); ++i)
            d->SetupTimerTimer();
        // The send has finished and the dialog has switched to its socket timer, waiting to reopen
        // the connection.
        QVERIFY(d->SocketTimer->isActive());
        QCOMPARE(d->LabelMsg->text(), QStringLiteral("Waiting..."));
        // The unit is stopped only now, so every reconnect try meets a closed port and the run
        // ends on the connect timeout.
        rig.sim.stop();
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endFailed);
        QVERIFY(d->Failed);
        QCOMPARE(d->LabelMsg->text(), QStringLiteral("Timeout on socket connection."));
    }

    // The reopening after a VQM send waits for the socket as every wait for the
    // line does: the event loop runs meanwhile, and Abort ends the wait at once.
    // The unit's address takes no connection here: a listener whose backlog is
    // full, so the connection stays pending.
    void vqmReconnectRunsTheEventLoop()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtVQM, SimLine::Tcp));
        // A listener with a backlog of 0, bound to port 0 so the system picks a free port;
        // `getsockname` then reads that port back into `at`.
        const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
        QVERIFY(listener >= 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
        socklen_t size = sizeof at;
        QVERIFY(::bind(listener, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0);
        QVERIFY(::listen(listener, 0) == 0);
        QVERIFY(::getsockname(listener, reinterpret_cast<sockaddr *>(&at), &size) == 0);
        std::vector<int> fillers;
        // Four nonblocking connects fill the listener's queue. The short wait lets their
        // handshakes settle, so the dialog's connect stays pending rather than being accepted or
        // refused.
        for (int i = 0; i < 4; ++i) {
            fillers.push_back(::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0));
            ::connect(fillers.back(), reinterpret_cast<sockaddr *>(&at), sizeof at);
        }
        QTest::qWait(50);
        auto d = rig.dialog(mtVQM, false, rig.write(QStringLiteral("v.cfg"), TVQMSetup::Defaults()));
        for (int i = 0; i < 10 && !d->SocketTimer->isActive(); ++i)
            d->SetupTimerTimer();
        QVERIFY(d->SocketTimer->isActive());
        // Only now is the dial aimed at the listener: the send itself went to the simulator, and
        // only the reopening meets the full backlog.
        rig.dial.InstrumentPort = ntohs(at.sin_port);
        rig.dial.ConnectTimeoutMs = 3000;
        // Up to 200 socket ticks bring the dialog to its reopening step (step 2), which is the
        // step whose wait is under test.
        for (int i = 0; i < 200 && d->ReconnectStep < 2; ++i)
            d->SocketTimerTimer();
        QCOMPARE(d->ReconnectStep, 2);
        bool inStep = false;
        bool firedInStep = false;
        // A zero-delay timer fires only when an event loop runs. `inStep` is true only during the
        // reopening call, so `firedInStep` records whether the loop ran inside it. The click then
        // aborts the pending wait.
        QTimer::singleShot(0, d.get(), [&] {
            firedInStep = inStep;
            d->BtnAbort->click();
        });
        inStep = true;
        d->SocketTimerTimer(); // the reopening
        inStep = false;
        QVERIFY(firedInStep);
        // The abort ends the dialog as aborted, not failed, and without any message box.
        QCOMPARE(d->End, TSetupDlg::endAborted);
        QVERIFY(!d->Failed);
        QCOMPARE(msgs.count(), 0);
        for (int f : fillers)
            ::close(f);
        ::close(listener);
    }

    void failedRequestsFail_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("text");
        // Each row gives the direction, a simulator fault written as "kind:key=value,..." and the
        // text the dialog's message must start with.
        QTest::newRow("wrong answer to the read") << true << "wrong_code:code=0x06,count=0" << "Error reading setup. ";
        QTest::newRow("extra part dropped") << true << "drop:code=0x26" << "Error reading setup. ";
        QTest::newRow("send dropped") << false << "drop:code=0x04" << "Error sending setup. ";
        QTest::newRow("extra send wrong") << false << "wrong_code:code=0x24,count=0" << "Error sending setup. ";
    }
    void failedRequestsFail()
    {
        QFETCH(bool, receive);
        QFETCH(QString, fault);
        QFETCH(QString, text);
        twtest::ScriptedMessages msgs;
        Rig rig;
        // Example: "wrong_code:code=0x06,count=0" becomes
        // {"kind":"wrong_code","code":"0x06","count":0}. The code is kept as its hex text, and
        // every other value is converted to an integer.
        const QStringList parts = fault.split(QLatin1Char(':'));
        QJsonObject f{{"kind", parts[0]}};
        for (const QString &kv : parts[1].split(QLatin1Char(','))) {
            const QString key = kv.section('=', 0, 0), value = kv.section('=', 1);
            if (key == QLatin1String("code"))
                f.insert(key, value);
            else
                f.insert(key, value.toInt());
        }
        QVERIFY(rig.start(mtPWH, SimLine::Tcp, QJsonObject{{"faults", QJsonArray{f}}}));
        rig.line.link.TimeScale = 0.01;
        const QString file = rig.dir.filePath(QStringLiteral("p.cfg"));
        QFile old(file);
        // The file starts out as "old", so a receive that wrote anything would change it.
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        // For a send, the file is replaced by a real setup. The comparison below then checks that
        // the failed send left that setup unchanged.
        if (!receive) {
            TPWHSetup setup = TPWHSetup::Defaults();
            setup.set<R::ModelFamily>(pfVesk); // the unit's family: no question
            QVERIFY(WriteSetupFile(file, setup, SetupOrigin::Editor));
        }
        const QByteArray before = readAll(file);
        auto d = rig.dialog(mtPWH, receive, file);
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endFailed);
        QVERIFY(d->Failed);
        // The message must begin with the row's text and add some detail after it.
        QVERIFY2(d->LabelMsg->text().startsWith(text) && d->LabelMsg->text().size() > text.size(),
                 qPrintable(d->LabelMsg->text()));
        QCOMPARE(readAll(file), before); // a failed receive writes nothing
        QCOMPARE(msgs.count(), 0);
    }

    // An answer that does not carry the module's whole setup (the answer code
    // alone, a cut image or extra part) fails the Receive with a word and writes
    // nothing: the file keeps what it held.
    void answerWithoutTheSetupWritesNothing_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QJsonObject>("setup"); // the unit's setups entry of the module
        QTest::addColumn<int>("code");          // the request whose answer is cut
        // Each row gives the module, what the unit serves under that module's setups entry (hex
        // text, two characters per byte), and the code of the request whose answer is cut.
        // Example: 2000 characters give 1000 bytes, and an empty string gives the answer code with
        // no data.
        QTest::newRow("PWH, the code alone") << int(mtPWH) << QJsonObject{{"image_hex", ""}} << 0x06;
        QTest::newRow("PWH, 1000 image bytes")
            << int(mtPWH) << QJsonObject{{"image_hex", QString(2000, QLatin1Char('1'))}} << 0x06;
        QTest::newRow("PWH extra part, the code alone") << int(mtPWH) << QJsonObject{{"extra_hex", ""}} << 0x26;
        QTest::newRow("PWH extra part, 99 bytes")
            << int(mtPWH) << QJsonObject{{"extra_hex", QString(198, QLatin1Char('1'))}} << 0x26;
        QTest::newRow("TRS, the code alone") << int(mtTRS) << QJsonObject{{"image_hex", ""}} << 0x06;
        QTest::newRow("TRS, 385 bytes") << int(mtTRS) << QJsonObject{{"image_hex", QString(770, QLatin1Char('1'))}}
                                        << 0x06;
        QTest::newRow("VQM, 360 bytes") << int(mtVQM) << QJsonObject{{"image_hex", QString(720, QLatin1Char('1'))}}
                                        << 0x06;
        QTest::newRow("FLK, 90 bytes") << int(mtFLK) << QJsonObject{{"image_hex", QString(180, QLatin1Char('1'))}}
                                       << 0x06;
    }
    void answerWithoutTheSetupWritesNothing()
    {
        QFETCH(int, module);
        QFETCH(QJsonObject, setup);
        QFETCH(int, code);
        twtest::ScriptedMessages msgs;
        Rig rig;
        const QJsonObject setups{{QString::fromLatin1(kModuleNames[module]), setup}};
        QVERIFY(rig.start(module, SimLine::Tcp, QJsonObject{{"setups", setups}}));
        const QString file = rig.dir.filePath(QStringLiteral("kept.cfg"));
        QFile old(file);
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        auto d = rig.dialog(module, true, file);
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endFailed);
        QVERIFY(d->Failed);
        QCOMPARE(d->LabelMsg->text(),
                 QStringLiteral("Error reading setup. The unit's answer has the wrong length: nothing of it was taken."));
        // One request of the cut code: a wrong-length answer fails at once, with no retry.
        QCOMPARE(rig.sim.requests(code).size(), 1);
        QCOMPARE(readAll(file), QByteArray("old"));
        QCOMPARE(msgs.count(), 0);
    }

    // The connection closes while the answer to a request is awaited: the request
    // went out and no answer came, which the dialog says (not the later tries'
    // "Error on write socket."), on as many lines as the text takes.
    void droppedWhileWaitingForTheAnswer_data()
    {
        QTest::addColumn<bool>("receive");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        // The send text is longer than either receive text, and the layout check below relies on
        // that.
        QTest::newRow("send") << false << "0x04"
                              << "Error sending setup. The setup was sent, but the connection closed before the unit "
                                 "answered.";
        QTest::newRow("receive") << true << "0x06"
                                 << "Error reading setup. The connection closed before the unit answered.";
        QTest::newRow("receive, extra part") << true << "0x26"
                                             << "Error reading setup. The connection closed before the unit answered.";
    }
    void droppedWhileWaitingForTheAnswer()
    {
        QFETCH(bool, receive);
        QFETCH(QString, code);
        QFETCH(QString, text);
        twtest::ScriptedMessages msgs;
        Rig rig;
        const QJsonObject drop{{"kind", "drop"}, {"code", code}};
        QVERIFY(rig.start(mtPWH, SimLine::Tcp, QJsonObject{{"faults", QJsonArray{drop}}}));
        // The link's time scale is set before the dialog is built.
        rig.line.link.TimeScale = 0.01;
        TPWHSetup setup = TPWHSetup::Defaults();
        setup.set<R::ModelFamily>(pfVesk);
        const QString file = rig.write(QStringLiteral("p.cfg"), setup);
        QVERIFY(!file.isEmpty());
        const QByteArray before = readAll(file);
        auto d = rig.dialog(mtPWH, receive, file);
        // Shown, so the label gets a real width and the height checks below measure an actual
        // layout.
        d->show();
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endFailed);
        QCOMPARE(d->LabelMsg->text(), text);
        QCOMPARE(rig.sim.requests(code.toInt(nullptr, 16)).size(), 1);
        QCOMPARE(readAll(file), before);
        // The label's height must reach what its text needs at its width, and the layout is given
        // time to settle. For the send row, that height must also exceed a single line.
        QTRY_VERIFY(d->LabelMsg->height() >= d->LabelMsg->heightForWidth(d->LabelMsg->width()));
        if (!receive) // the longer text takes two lines
            QVERIFY(d->LabelMsg->heightForWidth(d->LabelMsg->width()) > d->LabelMsg->fontMetrics().height());
    }

    // A file that cannot be written or read ends the transfer with its message,
    // the line kept open; the message shows whole in the dialog, its path too,
    // however long the path (it breaks onto as many lines as it needs).
    void fileErrorsKeepTheLine()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtFLK, SimLine::Tcp));
        // Nested twice inside the temporary folder, this folder does not exist, and the doubled
        // path is long enough to wrap.
        const QString deep = QStringLiteral("Substation_North_Feeder_Transformer_Bay_Setups_Received_December/");
        // Receiving into a folder that does not exist.
        auto d = rig.dialog(mtFLK, true, rig.dir.filePath(deep + deep + QStringLiteral("f.cfg")));
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endFileError);
        QVERIFY(!d->Failed);
        QVERIFY(d->LabelMsg->text().startsWith(QStringLiteral("Cannot create file")));
        QVERIFY(d->LabelMsg->text().contains(deep + deep + QStringLiteral("f.cfg")));
        // The same text is shown in a message box and in the dialog's label.
        QCOMPARE(msgs.lastText(), d->LabelMsg->text());
        // No text in the dialog may be cut off, including the long path.
        QTRY_VERIFY2(twtest::cutTexts(d.get()).isEmpty(), qPrintable(twtest::cutTexts(d.get()).join(QLatin1Char('\n'))));
        // Sending a file that is not there.
        auto s = rig.dialog(mtFLK, false, rig.dir.filePath(deep + QStringLiteral("none.cfg")));
        s->show();
        QVERIFY(QTest::qWaitForWindowExposed(s.get()));
        Rig::run(*s);
        QCOMPARE(s->End, TSetupDlg::endFileError);
        QVERIFY(!s->Failed);
        QVERIFY(s->LabelMsg->text().startsWith(QStringLiteral("Cannot open file")));
        QTRY_VERIFY2(twtest::cutTexts(s.get()).isEmpty(), qPrintable(twtest::cutTexts(s.get()).join(QLatin1Char('\n'))));
        // After both file errors the link is still online, and nothing was sent to the unit.
        QVERIFY(rig.line.link.OnLine);
        QVERIFY(rig.sim.requests(0x04).isEmpty());
    }

    void abortWritesNothing()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtPWH, SimLine::Tcp));
        const QString file = rig.dir.filePath(QStringLiteral("a.cfg"));
        auto d = rig.dialog(mtPWH, true, file);
        // Two timer steps are taken by hand, then the dialog is aborted through its button while
        // the transfer is under way.
        d->SetupTimerTimer(); // the main image
        d->SetupTimerTimer(); // the extra part
        d->BtnAbort->click();
        QCOMPARE(d->End, TSetupDlg::endAborted);
        QVERIFY(!d->Failed);
        // One more step after the abort shows that a late timer tick does not write the file
        // either.
        d->SetupTimerTimer();
        QVERIFY(!QFile::exists(file));
    }

    // Received, sent back unchanged and received again: the same file, but for
    // the VQM node name.
    void otherTypesRoundTrip_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("TRS") << int(mtTRS);
        QTest::newRow("VQM") << int(mtVQM);
        QTest::newRow("FLK") << int(mtFLK);
    }
    void otherTypesRoundTrip()
    {
        QFETCH(int, module);
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(module, SimLine::Tcp));
        const QByteArray first = rig.receive(module, QStringLiteral("first.cfg"));
        QVERIFY(!first.isEmpty());
        // The received file is sent back unchanged, but with node name "Node A".
        auto d = rig.dialog(module, false, rig.dir.filePath(QStringLiteral("first.cfg")), QStringLiteral("Node A"));
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endCompleted);
        QByteArray again = rig.receive(module, QStringLiteral("again.cfg"));
        QCOMPARE(again.size(), first.size());
        // For VQM, the node field must hold "Node A" padded to 16 bytes. It is then swapped for
        // the first file's field, so the whole-file comparison covers everything else.
        if (module == mtVQM) {
            QCOMPARE(again.mid(569, 16), QByteArray("Node A") + QByteArray(10, '\0'));
            again.replace(569, 16, first.mid(569, 16));
        }
        QCOMPARE(again, first);
    }

    // Received, edited, saved, sent back and received again: the same file, but
    // for what the unit image itself rewrites.
    void pwhRoundTripThroughTheEditor()
    {
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(mtPWH, SimLine::Tcp, hardware(2)));
        const QString file = rig.dir.filePath(QStringLiteral("round.cfg"));
        QVERIFY(!rig.receive(mtPWH, QStringLiteral("round.cfg")).isEmpty());
        // The same temporary folder serves all three folder entries of the editor.
        TSetupFolders folders{rig.dir.path(), rig.dir.path(), rig.dir.path()};
        {
            TPWHSetupDlg editor(nullptr, folders);
            QVERIFY(editor.OpenSetupFile(file));
            editor.EditCT->setText(QStringLiteral("25"));
            editor.EditWAlarmNo->setText(QStringLiteral("2"));
            editor.CBoxWAlarm->setCurrentIndex(8);
            editor.EditWThreshold->setText(QStringLiteral("231.5"));
            editor.SaveSetupFile();
            QVERIFY(!editor.Modified);
        }
        const QByteArray saved = readAll(file);
        auto d = rig.dialog(mtPWH, false, file);
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endCompleted);
        const QByteArray again = rig.receive(mtPWH, QStringLiteral("again.cfg"));
        QCOMPARE(again, saved);
        // The received file also keeps the size of a default PowerMeter setup.
        QCOMPARE(TPWHSetup::Defaults().toByteArray().size(), again.size());
    }

    // The same through the TRS and VQM editors: the file comes back as saved, but
    // for the TRS checksum words (a received setup is stamped by the unit's rule,
    // a saved one by the editor's), the VQM node name written before sending and,
    // on an RTU unit, the VQM model byte.
    void trsAndVqmRoundTripThroughTheEditors_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("TRS") << int(mtTRS);
        QTest::newRow("VQM") << int(mtVQM);
    }
    void trsAndVqmRoundTripThroughTheEditors()
    {
        QFETCH(int, module);
        twtest::ScriptedMessages msgs;
        Rig rig;
        QVERIFY(rig.start(module, SimLine::Tcp));
        const QString file = rig.dir.filePath(QStringLiteral("round.cfg"));
        QVERIFY(!rig.receive(module, QStringLiteral("round.cfg")).isEmpty());
        TSetupFolders folders{rig.dir.path(), rig.dir.path(), rig.dir.path()};
        if (module == mtTRS) {
            TTRSSetupDlg editor(nullptr, folders);
            QVERIFY(editor.OpenSetupFile(file));
            editor.ComboTrgInt->setCurrentIndex(2);
            // `SetItemIndex` is the radio group's own setter, called with index 3.
            editor.RadioType->SetItemIndex(3);
            editor.EditLevel->setText(QStringLiteral("42.25"));
            editor.EditPostTrigger->setText(QStringLiteral("1.5"));
            editor.SaveSetupFile();
            QVERIFY(!editor.Modified);
        } else {
            TVQMSetupDlg editor(nullptr, folders);
            QVERIFY(editor.OpenSetupFile(file));
            editor.EditVLow->setText(QStringLiteral("12.5"));
            editor.CBoxSMS[0][8]->setChecked(true);
            editor.EditPhoneNo->setText(QStringLiteral("3355"));
            editor.SaveSetupFile();
            QVERIFY(!editor.Modified);
        }
        const QByteArray saved = readAll(file);
        // The edited file is sent with node "Node A", so the VQM node field changes as in the
        // round trip above.
        auto d = rig.dialog(module, false, file, QStringLiteral("Node A"));
        Rig::run(*d);
        QCOMPARE(d->End, TSetupDlg::endCompleted);
        QByteArray again = rig.receive(module, QStringLiteral("again.cfg"));
        QCOMPARE(again.size(), saved.size());
        if (module == mtTRS) {
            // The two-byte TRS checksum words at 348 and 384 are taken from the saved file, since
            // the received file is stamped by the unit's rule.
            for (int at : {348, 384})
                again.replace(at, 2, saved.mid(at, 2));
        } else {
            QCOMPARE(again.mid(569, 16), QByteArray("Node A") + QByteArray(10, '\0'));
            again.replace(569, 16, saved.mid(569, 16));
            // On an RTU unit the model byte at 358 comes back as 2. Only in that case is it
            // restored from the saved file before the comparison.
            if (again.at(358) == 2)
                again[358] = saved.at(358);
        }
        QCOMPARE(again, saved);
    }
};

TW_TEST_MAIN(TestSetupTransfer)
#include "tst_setuptransfer.moc"
