// The auto-detection's order of trials and a found unit written back, the quick
// connection dialog with its auto-detect, the clock dialog and its request, and the
// countdown texts of the mode dialog.
#include "LineHarness.h"
#include "TestMain.h"

#include "platform/IPEdit.h"
#include "link/LineDetect.h"
#include "link/Read.h"
#include "link/SetDateTime.h"
#include "link/SetOpMode.h"
#include "link/VeskComm.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "sitemap/Quick.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QElapsedTimer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>

using namespace linetest;

// Registered so TProbeCombination can sit in a QList test-data column and be fetched with QFETCH.
Q_DECLARE_METATYPE(TProbeCombination)

namespace {

// Two listed ports. In the expected sequences, index 0 pairs with port 0 and index 1 with port 2.
const QStringList kPorts{QStringLiteral("COM1 (/dev/ttyS0)"), QStringLiteral("COM3 (/dev/ttyS2)")};

// Arguments follow the field order: list index, port number, baud index, parity, fast protocol.
TProbeCombination combo(int index, int port, int baud, int parity, bool fast)
{
    TProbeCombination c;
    c.PortIndex = index;
    c.Port = port;
    c.BaudRate = baud;
    c.Parity = parity;
    c.Fast = fast;
    return c;
}

// Runs the detection dialog on its own timer; other dialogs through `other`.
void runDialogs(std::function<int(QDialog *)> other)
{
    // The detection dialog is activated and events are pumped for up to 60 seconds until it sets a
    // result. Every other dialog goes to other, whose return value becomes that dialog's modal
    // result.
    tw::setModalRunner([other](QDialog *d) {
        if (qobject_cast<TConnectDlg *>(d)) {
            static_cast<TConnectDlg *>(d)->FormActivate();
            QElapsedTimer t;
            t.start();
            while (d->result() == 0 && t.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            return d->result();
        }
        return other(d);
    });
}

} // namespace

class TestLineDialogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void detectionOrder_data()
    {
        QTest::addColumn<QList<bool>>("flags");
        QTest::addColumn<int>("count");
        QTest::addColumn<QList<TProbeCombination>>("first");
        TComDescr com; // COM3 at 9600, parity odd, fast protocol off
        // With every option on, the order is: fast protocol innermost (on, then off), then port,
        // then baud counting down from 8. For example, the fifth entry returns to index 0 at baud
        // 7.
        const QList<TProbeCombination> all{combo(0, 0, 8, 0, true), combo(0, 0, 8, 0, false), combo(1, 2, 8, 0, true),
                                           combo(1, 2, 8, 0, false), combo(0, 0, 7, 0, true)};
        // 2 ports × 9 baud rates × 3 parities × 2 protocol settings = 108 trials.
        QTest::newRow("everything") << QList<bool>{true, true, true, true} << 2 * 9 * 3 * 2 << all;
        // With no option on, only the stored setting is tried: COM3 (index 1, port 2), baud 3,
        // parity 1.
        QTest::newRow("nothing") << QList<bool>{false, false, false, false} << 1
                                 << QList<TProbeCombination>{combo(1, 2, 3, 1, false)};
        // Only parity varies, through 0, 1 and 2, while the stored port and baud stay.
        QTest::newRow("parity only") << QList<bool>{false, false, true, false} << 3
                                     << QList<TProbeCombination>{combo(1, 2, 3, 0, false), combo(1, 2, 3, 1, false),
                                                                 combo(1, 2, 3, 2, false)};
        QTest::newRow("fast protocol only") << QList<bool>{false, false, false, true} << 2
                                            << QList<TProbeCombination>{combo(1, 2, 3, 1, true), combo(1, 2, 3, 1, false)};
        // 9 baud rates × 3 parities = 27 trials. Baud counts down inside each parity.
        QTest::newRow("baud and parity")
            << QList<bool>{false, true, true, false} << 27
            << QList<TProbeCombination>{combo(1, 2, 8, 0, false), combo(1, 2, 7, 0, false)};
    }
    void detectionOrder()
    {
        QFETCH(QList<bool>, flags);
        QFETCH(int, count);
        QFETCH(QList<TProbeCombination>, first);
        TComDescr com;
        com.ComPort = 2;
        com.BaudRate = 3;
        com.Parity = 1;
        // Flag order, as the rows use it: search ports, search baud rates, search parities, try
        // both protocols.
        const bool f[4] = {flags[0], flags[1], flags[2], flags[3]};
        const QList<TProbeCombination> seq = TDetectState::Sequence(f, com, kPorts);
        QCOMPARE(seq.size(), count);
        // Only the listed prefix is checked, not the whole sequence.
        QCOMPARE(seq.mid(0, first.size()), first);
        // After the last baud rate of a parity comes the next parity at 57600 again.
        if (f[1] && f[2] && !f[0] && !f[3])
            QCOMPARE(seq.at(9), combo(1, 2, 8, 1, false));
    }

    // A port with no entry in the list is probed directly.
    void detectionOwnPortNotListed()
    {
        TComDescr com;
        com.ComPort = 10;
        const bool f[4] = {false, false, false, false};
        const QList<TProbeCombination> seq = TDetectState::Sequence(f, com, kPorts);
        QCOMPARE(seq.size(), 1);
        QCOMPARE(seq.first().Port, 10);
        // Index -1 marks a port found in no entry of the list.
        QCOMPARE(seq.first().PortIndex, -1);
    }

    // A unit on the second port that answers only without the fast protocol: the
    // record gets that port and protocol; its flow control and node id stay.
    void detectionWritesTheFoundUnitBack()
    {
        if (!QFile::exists(unitsimPath()))
            QSKIP("the instrument simulator is not built");
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("pwh"))));
        tw::Registry reg;
        reg.OpenKey(QStringLiteral("Ports"), true);
        // COM1 leads nowhere, so only the COM3 probe can reach the simulated unit.
        reg.WriteString(QStringLiteral("COM1"), QStringLiteral("/nonexistent/tty"));
        reg.WriteString(QStringLiteral("COM3"), sim.device);
        reg.Sync();
        Line l;
        // Raised from the fixture's 0.02 for this test.
        l.link.TimeScale = 0.2;
        TComDescr com;
        com.BaudRate = 3;
        com.Flow = 2;
        com.NodeId = 1;
        com.FastProtocol = 1;
        TConnectDlg dlg(nullptr, l.link, kPorts);
        // Ports and protocols are searched, while baud and parity stay at the stored values.
        const bool f[4] = {true, false, false, true};
        dlg.Setup(f, &com);
        // The detection dialog is the only modal one expected here; anything else would get 0.
        runDialogs([](QDialog *) { return 0; });
        QCOMPARE(tw::ExecModal(&dlg), int(tw::mrOk));
        QCOMPARE(com.ComPort, 2);
        QCOMPARE(com.FastProtocol, quint8(0));
        QCOMPARE(com.BaudRate, 3);
        QCOMPARE(com.Flow, 2);
        QCOMPARE(com.NodeId, 1);
        // The labels show the found port's list text and "No" for the fast protocol.
        QCOMPARE(dlg.Label1->text(), QStringLiteral("COM3 (/dev/ttyS2)"));
        QCOMPARE(dlg.Label4->text(), QStringLiteral("No"));
        // No port stays open after the search.
        for (const COMPARAM &slot : l.link.PortTable)
            QVERIFY(!slot.Handle);
    }

    void quickFormActivation()
    {
        TComDescr com;
        TRasDescr ras;
        // TCP/IP is selected but the password is not saved, so the form must not show it.
        ras.tcpmode = 1;
        ras.tcpuserid = QStringLiteral("op");
        ras.tcppassword = QStringLiteral("pw");
        ras.tcpsavepass = 0;
        QStringList ports = kPorts;
        TQuickFormEnv env;
        env.QuickConnect = &com;
        env.QuickConnectTcp = &ras;
        env.ComPortList = &ports;
        TQuickForm form(nullptr, env);
        // With both set to false, the checks below expect the modem box and the RAS tab disabled.
        form.SetAvailability(false, false);
        form.FormActivate();
        QCOMPARE(form.PageControl1->currentWidget(), form.TabTCPIP);
        // No dialer: LAN only.
        QVERIFY(form.RBEthernet->isEnabled() && !form.RBSerial->isEnabled());
        QVERIFY(!form.PageControl2->isTabEnabled(form.PageControl2->indexOf(form.TabRAS)));
        QVERIFY(!form.BtnSearch->isEnabled());
        QVERIFY(!form.CBoxModem->isEnabled()); // no modem lines
        QVERIFY(form.EditPassword->text().isEmpty()); // not saved: not shown
        QCOMPARE(form.ComboModem->currentText(), QStringLiteral("No devices"));

        // Unchecking TCP/IP and confirming: link mode 0, the TCP/IP fields untouched.
        form.CBoxTCPIP->setChecked(false);
        form.CBoxTCPIPClick();
        QVERIFY(form.BtnSearch->isEnabled());
        // Index 1 of the list is COM3, which is stored as port 2.
        form.ComboPort->setCurrentIndex(1);
        form.BtnOkClick();
        QCOMPARE(form.result(), int(tw::mrOk));
        // Only the link mode changes; the stored TCP/IP password is left as it was.
        QCOMPARE(ras.tcpmode, 0);
        QCOMPARE(ras.tcppassword, QStringLiteral("pw"));
        QCOMPARE(com.ComPort, 2);
    }

    void quickFormModemNeedsANumber()
    {
        TComDescr com;
        // With a modem selected, OK stays disabled until a phone number is entered.
        com.Modem = 1;
        TRasDescr ras;
        ras.tcpmode = 0;
        TQuickFormEnv env;
        env.QuickConnect = &com;
        env.QuickConnectTcp = &ras;
        env.ModemList = QStringList{QStringLiteral("Sim modem")};
        TQuickForm form(nullptr, env);
        form.SetAvailability(true, false);
        form.FormActivate();
        QVERIFY(form.CBoxModem->isEnabled());
        QVERIFY(!form.BtnOk->isEnabled());
        form.EditPhone->setText(QStringLiteral("5551234"));
        QVERIFY(form.BtnOk->isEnabled());
        // With TCP/IP checked the stored COM port stays; the LAN address is the
        // address control's (each byte modulo 256).
        com.ComPort = 7;
        form.CBoxTCPIP->setChecked(true);
        form.CBoxTCPIPClick();
        form.IPAddressEthernet->SetText(QStringLiteral("10.0.0.300"));
        form.BtnOkClick();
        QCOMPARE(com.ComPort, 7);
        QCOMPARE(com.ModemName, QStringLiteral("Sim modem"));
        QCOMPARE(ras.tcpmode, 1);
        QCOMPARE(ras.tcpipeth, QStringLiteral("10.0.0.44"));
    }

    // Auto detect: the options dialog (cancelled: nothing), then the detection, whose
    // result closes the dialog as OK does.
    void quickFormAutoDetect()
    {
        if (!QFile::exists(unitsimPath()))
            QSKIP("the instrument simulator is not built");
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("pty"), example(QStringLiteral("trs")))); // node 7, fast protocol
        // Only COM1 is listed and it maps to the simulator, so the unit can be found only at port
        // 0.
        Line::mapCom1(sim.device);
        Line l;
        l.link.TimeScale = 0.2;
        TComDescr com;
        com.Flow = 1;
        com.NodeId = 7;
        TRasDescr ras;
        ras.tcpmode = 0;
        QStringList ports{QStringLiteral("COM1 (/dev/ttyS0)")};
        TQuickFormEnv env;
        env.QuickConnect = &com;
        env.QuickConnectTcp = &ras;
        env.ComPortList = &ports;
        env.Link = &l.link;
        TQuickForm form(nullptr, env);
        form.FormActivate();

        // Captured by reference, so the first search click is cancelled and the second one is
        // confirmed.
        bool cancelSearch = true;
        runDialogs([&](QDialog *d) {
            auto *search = qobject_cast<TSearchDlg *>(d);
            if (!search)
                return 0;
            if (cancelSearch)
                return int(tw::mrCancel);
            search->CBox1->setChecked(false);
            search->CBox2->setChecked(false); // the pseudo-terminal takes any rate
            return int(tw::mrOk);
        });
        form.BtnSearchClick();
        // A cancelled search leaves the form open, and the simulator log stays empty.
        QCOMPARE(form.result(), 0);
        QCOMPARE(sim.log().size(), 0); // nothing was probed
        cancelSearch = false;
        form.BtnSearchClick();
        // A found unit closes the form with OK, storing the port and protocol the unit answered
        // with, while flow control and node id keep their shown values.
        QCOMPARE(form.result(), int(tw::mrOk));
        QCOMPARE(com.FastProtocol, quint8(1));
        QCOMPARE(com.ComPort, 0);
        QCOMPARE(com.Parity, 0);
        QCOMPARE(com.Flow, 1);   // as shown in the dialog
        QCOMPARE(com.NodeId, 7);
        QCOMPARE(ras.tcpmode, 0);
    }

    void quickFormSubPageWritesTheLinkModeAtOnce()
    {
        TComDescr com;
        TRasDescr ras;
        ras.tcpmode = 1;
        TQuickFormEnv env;
        env.QuickConnect = &com;
        env.QuickConnectTcp = &ras;
        TQuickForm form(nullptr, env);
        form.FormActivate();
        form.RBSerial->setChecked(true);
        // Choosing serial, then showing the RAS page, writes link mode 2 straight into the TCP/IP
        // record.
        form.RBSerialClick();
        form.PageControl2->setCurrentWidget(form.TabRAS);
        QCOMPARE(ras.tcpmode, 2); // before any OK; Cancel does not take it back
    }

    void clockDialogTakesTypedDigits_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("time");
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QTime>("at");
        // Day comes first: "05/03/2031" becomes 5 March 2031.
        QTest::newRow("with separators") << "05/03/2031" << "13:14:15" << QDate(2031, 3, 5) << QTime(13, 14, 15);
        // Digits alone fill day, month and year in turn: "28022030" becomes 28 February 2030, and
        // "071509" becomes 07:15:09.
        QTest::newRow("digits only") << "28022030" << "071509" << QDate(2030, 2, 28) << QTime(7, 15, 9);
        QTest::newRow("short sections") << "9/7/2029" << "9:5:3" << QDate(2029, 7, 9) << QTime(9, 5, 3);
    }
    // "User defined": digits typed into the date and the time, as a keyboard
    // sends them (Shift pressed on its own before ":" and "/" where those are
    // shifted keys), fill their sections from the first on, and Send takes them.
    void clockDialogTakesTypedDigits()
    {
        QFETCH(QString, date);
        QFETCH(QString, time);
        QFETCH(QDate, day);
        QFETCH(QTime, at);
        // A fixed "now" so the dialog's clock shows a known moment; it is cleared at the end of
        // the test.
        tw::setNowOverride(tw::EncodeDate(2024, 2, 29) + tw::EncodeTime(23, 59, 58, 300));
        TDateTimeDlg dlg(nullptr);
        dlg.show();
        dlg.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        // Clicks near the left edge to hit the check box itself, which enables the pickers.
        QTest::mouseClick(dlg.CBoxSystem, Qt::LeftButton, {}, QPoint(8, dlg.CBoxSystem->height() / 2));
        QVERIFY(dlg.DateTimePicker1->isEnabled());
        // Focuses the field, waits until it really has focus, then sends each character, adding
        // Shift for ':' and '/'.
        const auto type = [](QWidget *field, const QString &text) {
            field->setFocus(Qt::TabFocusReason);
            QTRY_VERIFY(field->hasFocus());
            for (const QChar c : text) {
                const bool shifted = c == QLatin1Char(':') || c == QLatin1Char('/');
                QTest::keyClick(field, c.toLatin1(), shifted ? Qt::ShiftModifier : Qt::NoModifier);
            }
        };
        type(dlg.DateTimePicker1, date);
        type(dlg.DateTimePicker2, time);
        QCOMPARE(dlg.DateTimePicker1->date(), day);
        QCOMPARE(dlg.DateTimePicker2->time(), at);
        dlg.BtnSend->setFocus(Qt::TabFocusReason);
        QTest::mouseClick(dlg.BtnSend, Qt::LeftButton);
        QCOMPARE(dlg.result(), int(tw::mrOk));
        // Compared as lists so a failure prints all six fields together.
        QCOMPARE((QList<int>{dlg.Date.Year, dlg.Date.Month, dlg.Date.Day, dlg.Time.Hour, dlg.Time.Minute, dlg.Time.Second}),
                 (QList<int>{day.year(), day.month(), day.day(), at.hour(), at.minute(), at.second()}));
        tw::setNowOverride(0);
    }

    void clockDialog()
    {
        TDateTimeDlg dlg(nullptr);
        // The override is set after construction but before activation, so FormActivate sees the
        // fixed time.
        tw::setNowOverride(tw::EncodeDate(2024, 2, 29) + tw::EncodeTime(23, 59, 58, 300));
        dlg.FormActivate();
        QVERIFY(!dlg.DateTimePicker1->isEnabled());
        // Unchecked: the computer's clock at the moment of Send.
        tw::setNowOverride(tw::EncodeDate(2024, 3, 1) + tw::EncodeTime(0, 0, 1, 700));
        dlg.BtnSendClick();
        QCOMPARE(dlg.result(), int(tw::mrOk));
        QCOMPARE(int(dlg.Date.Year), 2024);
        QCOMPARE(int(dlg.Date.Month), 3);
        QCOMPARE(int(dlg.Date.Day), 1);
        QCOMPARE(int(dlg.Time.Second), 1);
        QCOMPARE(int(dlg.Time.Hundredths), 700 & 0xFF);
        // Checked: the picked values, no sub-second part.
        dlg.CBoxSystem->setChecked(true);
        dlg.CBoxSystemClick();
        QVERIFY(dlg.DateTimePicker1->isEnabled());
        QVERIFY(!dlg.Timer1->isActive());
        dlg.DateTimePicker1->setDate(QDate(2023, 12, 31));
        dlg.DateTimePicker2->setTime(QTime(13, 14, 15));
        // Calling the tick directly shows that, once checked, the clock no longer overwrites the
        // picked values.
        dlg.Timer1Timer(); // the clock no longer overwrites the pickers
        dlg.BtnSendClick();
        QCOMPARE(int(dlg.Date.Year), 2023);
        QCOMPARE(int(dlg.Time.Hour), 13);
        QCOMPARE(int(dlg.Time.Minute), 14);
        QCOMPARE(int(dlg.Time.Hundredths), 0);
        tw::setNowOverride(0);

        // The request it feeds: the unit's clock afterwards.
        if (!QFile::exists(unitsimPath()))
            return;
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        Line l;
        // The socket dial targets the simulator's TCP port on the local address in LAN mode
        // (tcpmode 1).
        l.dial.InstrumentPort = sim.port;
        TRasDescr ras;
        ras.tcpmode = 1;
        ras.tcpipeth = QStringLiteral("127.0.0.1");
        // Lets any dial form shown by OpenLine run to its end.
        installModalRunner();
        QVERIFY(l.opener->OpenLine(TComDescr(), ras));
        QString error;
        QVERIFY2(SendDateTime(l.link, error, dlg.Date, dlg.Time), qPrintable(error));
        QVERIFY2(ReadStatus(l.link, error), qPrintable(error));
        // Reading the status back shows the sent 2023-12-31 13:14:15 in the unit's clock fields.
        QCOMPARE(int(l.link.UnitStatus.U16(71)), 2023);
        QCOMPARE(int(l.link.UnitStatus.Data[73]), 31);
        QCOMPARE(int(l.link.UnitStatus.Data[74]), 12);
        QCOMPARE(int(l.link.UnitStatus.Data[76]), 13);
        l.opener->Disconnect();
    }

    void modeDialogCountdownTexts_data()
    {
        QTest::addColumn<int>("seconds");
        QTest::addColumn<QString>("text");
        // Below 60 the text is plain seconds; from 60 on it is minutes and seconds, so 150 becomes
        // "2 min. 30 sec.".
        QTest::newRow("59") << 59 << "59 s";
        QTest::newRow("60") << 60 << "1 min. 0 sec.";
        QTest::newRow("75") << 75 << "1 min. 15 sec.";
        QTest::newRow("150") << 150 << "2 min. 30 sec.";
    }
    void modeDialogCountdownTexts()
    {
        QFETCH(int, seconds);
        QFETCH(QString, text);
        QCOMPARE(TOpModeDlg::RemainingText(seconds), text);
    }

    void modeDialogBudgets()
    {
        TUnitLink link;
        TOpModeDlg dlg(nullptr, link, nullptr);
        link.LinkMode = lmLanSocket;
        // A mode change over a LAN socket allows 10 reconnects and a 30-second countdown. A reinit
        // over dial-up allows 16 reconnects, and a reboot allows 150 with a matching 150-second
        // countdown.
        dlg.Init(QStringLiteral("Changing operating mode"), 4, omkModeChange, link.ClientSocket, false, false, 1, 0);
        QCOMPARE(dlg.ReconnectBudget, 10);
        QCOMPARE(dlg.Countdown, 30);
        link.LinkMode = lmDialupSocket;
        dlg.Init(QString(), 4, omkReinit, link.ClientSocket, false, false, 1, 0);
        QCOMPARE(dlg.ReconnectBudget, 16);
        dlg.Init(QString(), 4, omkReboot, link.ClientSocket, false, false, 1, 0);
        QCOMPARE(dlg.ReconnectBudget, 150);
        QCOMPARE(dlg.Countdown, 150);
    }
};


// Q_OBJECT sits in this .cpp, so the generated moc file must be included here for the class to
// link.
TW_TEST_MAIN(TestLineDialogs)
#include "tst_dialogs.moc"

using namespace tw;
