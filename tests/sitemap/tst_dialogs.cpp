// The node dialog and the group dialog, driven as the operator would.
#include "TestMain.h"

#include "platform/IPEdit.h"
#include "sitemap/GroupDialog.h"
#include "sitemap/NodeDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

using namespace tw;

namespace {
const QString kSeedInvalid = QStringLiteral("Archives Seed is not valid. Input a different value.");
const QString kPathInvalid = QStringLiteral("Archives Path is not a valid directory. Input a different value.");
const QString kReadOnly = QStringLiteral(
    "Since this program is not running at instance level #1, this Properties form is read only.\n"
    "All configuration changes are allowed only at program instance level #1.");

// Reads the widget's own enabled flag rather than isEnabled(). A control on a disabled tab page
// reports false from isEnabled() even when the dialog left it on, so the checks below look only at
// what the dialog set on the control itself.
bool OwnEnabled(const QWidget *w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

// The state of a control by name: "+" enabled, "-" disabled (its own state).
using Expect = QList<QPair<const char *, bool>>;
// Returns an empty string when every named control exists and matches its expected own state.
// Otherwise it returns one "; "-joined entry per failing control, so one assertion lists all
// mismatches at once. For example, {"BtnOk", true} on a disabled button yields "BtnOk should be
// enabled".
QString Mismatches(const QWidget *dlg, const Expect &expect)
{
    QStringList bad;
    for (const auto &[name, on] : expect) {
        // Looks controls up by object name, so every name in an Expect list must match the
        // objectName the dialog gives its widget; a missing name is reported rather than
        // dereferenced.
        const QWidget *w = dlg->findChild<QWidget *>(QLatin1String(name));
        if (!w)
            bad << QStringLiteral("%1 missing").arg(QLatin1String(name));
        else if (OwnEnabled(w) != on)
            bad << QStringLiteral("%1 %2").arg(QLatin1String(name), on ? QStringLiteral("should be enabled")
                                                                      : QStringLiteral("should be disabled"));
    }
    return bad.join(QStringLiteral("; "));
}
} // namespace

// Each test opens a dialog on a record built by Node() and an environment built by Env(), acts on
// the controls directly, and then checks the controls and the record the dialog wrote back.
class TestDialogs : public QObject {
    Q_OBJECT

    twtest::ScriptedMessages boxes;
    // The temporary folder exists for the whole run, so a record whose archives path points here
    // passes the folder check on OK.
    QTemporaryDir dir;
    // The dialog gets this list by address through Env(). The browse test shows a newly picked
    // folder inserted at its front, so init() restores it before every test.
    QStringList archivePaths;
    // Three port entries, so ComboPort index 2 is the COM10 line. The store tests expect that line
    // to be written as port number 9.
    QStringList comPorts{QStringLiteral("COM1 (/dev/ttyS0)"), QStringLiteral("COM3 (/dev/ttyS2)"), QStringLiteral("COM10 (/dev/ttyUSB0)")};
    QStringList modems{QStringLiteral("Modem A"), QStringLiteral("Modem B")};
    QStringList rasEntries{QStringLiteral("Office"), QStringLiteral("Home")};
    // Filled only by phonebookEntries, one "entry:flags" string per call of the dial-up entry
    // editor.
    QStringList rasCalls;

    // Builds an environment whose list fields point at this object's members, so changes the
    // dialog makes to those lists are visible to the tests. modemAuto is passed straight into
    // ModemAuto, which the activation table shows turning the phonebook controls off.
    TNodeDialogEnv Env(bool modemAuto = false)
    {
        TNodeDialogEnv env;
        env.ArchivePaths = &archivePaths;
        env.ComPortList = &comPorts;
        env.ModemList = &modems;
        env.RasEntryList = &rasEntries;
        env.DefaultPppAddress = QStringLiteral("192.168.55.1");
        env.ModemAuto = modemAuto;
        // The dialer's entry editor, cancelled.
        env.Link.RasEntryDlg = [](QWidget *, const QString &, unsigned, int &code) {
            code = 0;
            return false;
        };
        return env;
    }

    // The tests use mode 0 for a cable or modem link, 1 for LAN and 2 for dial-up, as
    // storeForEachLinkKind checks after OK. Name and seed are both "Node1" and the path is the
    // temporary folder, so an untouched record passes every check at close.
    TNodeDescr Node(int mode = 1)
    {
        TNodeDescr n;
        n.Name = QStringLiteral("Node1");
        n.Description = QStringLiteral("Feeder 1");
        n.ArchivesSeed = QStringLiteral("Node1");
        n.ArchivesPath = dir.path();
        n.Ras.tcpmode = mode;
        n.Ras.tcpipser = QStringLiteral("192.168.55.1");
        return n;
    }

    // Opens the dialog on the record as the caller does.
    std::unique_ptr<TNewNodeDlg> Open(TNodeDescr &node, const TNodeDialogEnv &env, int instance = 1,
                                      bool ras = true, bool tapi = true)
    {
        // The record is passed by address and the tests read it after OK to see what was stored;
        // each test declares the record before the dialog, so the record outlives it.
        auto dlg = std::make_unique<TNewNodeDlg>(nullptr, env);
        dlg->Setup(&node, false, instance, ras, tapi);
        // Showing the dialog makes isVisible() meaningful: it stays true while OK is refused and
        // turns false once the dialog is accepted or cancelled.
        dlg->show();
        return dlg;
    }

private Q_SLOTS:
    // QtTest runs this before each test function. It clears recorded boxes and restores the lists
    // the dialog may have changed, so one test's browse or phonebook actions do not leak into the
    // next.
    void init()
    {
        boxes.clear();
        archivePaths = QStringList{QStringLiteral("/srv/a"), dir.path()};
        rasEntries = QStringList{QStringLiteral("Office"), QStringLiteral("Home")};
        rasCalls.clear();
    }

    // --- Enabling rules --------------------------------------------------------------

    void enablingFollowsEvents()
    {
        // Mode 0 opens a cable node, so the first step checks the state straight after Setup with
        // no action.
        TNodeDescr node = Node(0);
        auto dlg = Open(node, Env());
        TNewNodeDlg &d = *dlg;
        struct Step {
            const char *what;
            std::function<void()> act;
            Expect expect;
        };
        // Steps run in order on one dialog and each starts from the state the previous one left.
        // Only the listed controls are checked at each step. For example, "phone cleared" disables
        // OK only because the modem box is still checked from two steps earlier.
        const QList<Step> steps{
            {"activation of a cable node", [] {},
             {{"ComboPort", true}, {"ComboBaud", true}, {"GroupParity", true}, {"CBoxModem", true},
              {"ComboModem", true}, {"EditPhone", true}, {"CBoxFast", true}, {"SpinNodeId", true},
              {"TabSheet1", true}, {"TabSheet2", false}, {"RBEthernet", false}, {"RBSerial", false},
              {"IPAddressEthernet", false}, {"IPAddressSerial", false}, {"EditUserID", false}, {"ComboRAS", false},
              {"BtnOk", true}}},
            {"modem checked", [&] { d.CBoxModem->setChecked(true); },
             {{"ComboPort", false}, {"GroupFlow", false}, {"ComboModem", true}, {"BtnConfig", true},
              {"CBoxTCPIP", false}, {"EditUserID", false}, {"BtnOk", false}}},
            {"phone typed", [&] { d.EditPhone->setText(QStringLiteral("555")); }, {{"BtnOk", true}}},
            {"phone cleared", [&] { d.EditPhone->clear(); }, {{"BtnOk", false}}},
            {"modem unchecked", [&] { d.CBoxModem->setChecked(false); },
             {{"ComboPort", true}, {"ComboModem", false}, {"EditPhone", false}, {"CBoxTCPIP", true},
              {"EditUserID", true}, {"BtnOk", true}}},
            {"TCP/IP checked", [&] { d.CBoxTCPIP->setChecked(true); },
             {{"TabSheet1", false}, {"TabSheet2", true}, {"ComboPort", false}, {"CBoxModem", false},
              {"SpinNodeId", false}, {"RBEthernet", true}, {"RBSerial", true}, {"IPAddressEthernet", true},
              {"IPAddressSerial", false}, {"EditUserID", false}, {"ComboRAS", false}}},
            {"serial (PPP) chosen", [&] { d.RBSerial->click(); },
             {{"IPAddressEthernet", false}, {"IPAddressSerial", true}, {"ComboRAS", true}}},
            {"RAS sub-page shown", [&] { d.PageControl2->setCurrentWidget(d.TabSerial); },
             {{"EditUserID", true}, {"ChBoxTelephone", true}, {"BtnNewRAS", true}, {"ComboRAS", true}}},
            {"Ethernet chosen", [&] { d.RBEthernet->click(); },
             {{"IPAddressEthernet", true}, {"IPAddressSerial", false}}},
            {"TCP/IP unchecked", [&] { d.CBoxTCPIP->setChecked(false); },
             {{"TabSheet1", true}, {"TabSheet2", false}, {"ComboPort", true}, {"RBEthernet", false},
              {"IPAddressEthernet", false}, {"EditUserID", false}}},
            {"name emptied", [&] { d.EditName->clear(); }, {{"BtnOk", false}}},
        };
        for (const Step &step : steps) {
            step.act();
            const QString bad = Mismatches(&d, step.expect);
            // The failing step's description is put before the mismatch list so the message shows
            // which event broke.
            QVERIFY2(bad.isEmpty(), qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(step.what), bad)));
        }
        // After TCP/IP is unchecked again, the first page is the cable page once more.
        QCOMPARE(d.PageControl1->currentWidget(), d.TabSheet1);
    }

    void activationOfTcpipNodes_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("modemAuto");
        QTest::addColumn<bool>("dialer");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        // Each row gives a mode, the automatic-modem flag, whether a dialer is available, and the
        // controls expected on and off right after Setup.
        QTest::newRow("LAN") << 1 << false << true << QStringList{"IPAddressEthernet", "RBSerial", "CBoxTCPIP"}
                             << QStringList{"IPAddressSerial", "EditUserID", "ComboRAS", "ComboPort", "TabSheet1"};
        QTest::newRow("dial-up") << 2 << false << true << QStringList{"IPAddressSerial", "EditUserID", "ComboRAS", "BtnNewRAS"}
                                 << QStringList{"IPAddressEthernet", "SpinNodeId"};
        QTest::newRow("dial-up, automatic modem") << 2 << true << true << QStringList{"IPAddressSerial", "EditUserID", "EditTelephone"}
                                                  << QStringList{"ComboRAS", "BtnEditRAS", "BtnNewRAS", "LabelPbEntry"};
        // Without a dialer, dial-up is not offered: a dial-up node keeps its mode
        // shown, and can only leave it.
        QTest::newRow("LAN, no dialer") << 1 << false << false << QStringList{"IPAddressEthernet", "RBEthernet"}
                                        << QStringList{"RBSerial", "IPAddressSerial", "EditUserID", "ComboRAS"};
        // A dial-up node with no dialer still has its serial mode checked (see the RBSerial check
        // below), but RBSerial itself is off, so the operator can only move to Ethernet.
        QTest::newRow("dial-up, no dialer") << 2 << false << false << QStringList{"RBEthernet"}
                                            << QStringList{"RBSerial", "IPAddressSerial", "EditUserID", "ComboRAS", "BtnNewRAS"};
    }
    void activationOfTcpipNodes()
    {
        QFETCH(int, mode);
        QFETCH(bool, modemAuto);
        QFETCH(bool, dialer);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        TNodeDescr node = Node(mode);
        auto dlg = Open(node, Env(modemAuto), 1, dialer);
        Expect expect;
        // The names are converted once and held here, so the const char pointers put into expect
        // point at data that lives as long as keep. The pointers are taken only after both loops
        // have finished filling the list.
        QList<QByteArray> keep;
        for (const QString &n : enabled)
            keep << n.toLatin1();
        for (const QString &n : disabled)
            keep << n.toLatin1();
        for (int i = 0; i < keep.size(); ++i)
            expect << qMakePair(keep[i].constData(), i < enabled.size());
        const QString bad = Mismatches(dlg.get(), expect);
        QVERIFY2(bad.isEmpty(), qPrintable(bad));
        QCOMPARE(dlg->PageControl1->currentWidget(), dlg->TabSheet2);
        QCOMPARE(dlg->PageControl2->currentWidget(), dlg->TabSerialEthernet);
        // The serial radio follows the stored mode: checked for 2, unchecked for 1.
        QCOMPARE(dlg->RBSerial->isChecked(), mode == 2);
        // The dial-up sub-page tab is usable only when a dialer is offered.
        QCOMPARE(dlg->PageControl2->isTabEnabled(dlg->PageControl2->indexOf(dlg->TabSerial)), dialer);
        // Changing the sub-page keeps the automatic modem's phonebook controls off.
        dlg->PageControl2->setCurrentWidget(dlg->TabSerial);
        // Only a dial-up node opened with a dialer and without the automatic modem has the
        // phonebook combo on after switching sub-pages; the LAN rows and the automatic-modem row
        // leave it off.
        QCOMPARE(OwnEnabled(dlg->ComboRAS), mode == 2 && !modemAuto && dialer);
        if (!dialer) {
            // Leaving dial-up without a dialer must not make the serial choice available again.
            dlg->RBEthernet->click();
            QVERIFY(!OwnEnabled(dlg->RBSerial));
            QVERIFY(!OwnEnabled(dlg->IPAddressSerial));
        }
    }

    void readOnlyInOtherInstances()
    {
        TNodeDescr node = Node();
        // Instance 2 rather than 1 puts the dialog in read-only mode.
        auto dlg = Open(node, Env(), 2);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Node properties (read-only)"));
        // The read-only notice is the only message the test expects from opening the dialog.
        QCOMPARE(boxes.texts(), QStringList{kReadOnly});
        QVERIFY(!dlg->BtnOk->isEnabled());
        // Editing a field does not re-enable OK in read-only mode, and clicking it leaves the
        // dialog open and the record unchanged.
        dlg->EditName->setText(QStringLiteral("Other"));
        QVERIFY(!dlg->BtnOk->isEnabled());
        dlg->BtnOk->click();
        QVERIFY(dlg->isVisible());
        QCOMPARE(node.Name, QStringLiteral("Node1"));

        TNewNodeDlg fresh(nullptr, Env());
        // With the second Setup argument true the title is the one for adding an entry; the last
        // two arguments turn off the dialer and TAPI, which the title does not depend on.
        fresh.Setup(&node, true, 1, false, false);
        QCOMPARE(fresh.windowTitle(), QStringLiteral("Add a new Node"));
    }

    // --- Store on OK -----------------------------------------------------------------

    void storeForEachLinkKind_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("cable") << "cable";
        QTest::newRow("modem") << "modem";
        QTest::newRow("LAN") << "lan";
        QTest::newRow("dial-up") << "dialup";
    }
    void storeForEachLinkKind()
    {
        QFETCH(QString, kind);
        TNodeDescr node = Node(0);
        // A stored password is set so the dial-up row can show that OK replaces it with the typed
        // one.
        node.Ras.tcppassword = QStringLiteral("old");
        auto dlg = Open(node, Env());
        TNewNodeDlg &d = *dlg;
        d.EditName->setText(QStringLiteral("Renamed"));
        d.EditDescr->setText(QStringLiteral("New feeder"));
        if (kind == QLatin1String("cable") || kind == QLatin1String("modem")) {
            // Index 2 is the third port line, COM10, which the cable row expects stored as 9.
            d.ComboPort->setCurrentIndex(2); // \\.\COM10
            d.ComboBaud->setCurrentIndex(6);
            d.GroupParity->SetItemIndex(2);
            d.GroupFlow->SetItemIndex(1);
            d.SpinNodeId->setValue(200);
            d.CBoxFast->setChecked(true);
        }
        if (kind == QLatin1String("modem")) {
            d.CBoxModem->setChecked(true);
            d.ComboModem->setCurrentIndex(1);
            d.EditPhone->setText(QStringLiteral("0039 055"));
        }
        if (kind == QLatin1String("lan")) {
            d.CBoxTCPIP->setChecked(true);
            d.RBEthernet->click();
            d.IPAddressEthernet->SetText(QStringLiteral("10.0.0.300")); // each byte modulo 256
        }
        if (kind == QLatin1String("dialup")) {
            d.CBoxTCPIP->setChecked(true);
            d.RBSerial->click();
            d.IPAddressSerial->SetText(QStringLiteral("192.168.55.7"));
            d.EditUserID->setText(QStringLiteral("op"));
            d.EditPassword->setText(QStringLiteral("secret"));
            d.EditTelephone->setText(QStringLiteral("999")); // not used: the box is unchecked
            d.ComboRAS->setCurrentIndex(1);
        }
        d.BtnOk->click();
        // If OK was refused, the failure message shows the texts of any boxes raised, joined by
        // "|".
        QVERIFY2(!d.isVisible(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
        QCOMPARE(d.result(), int(QDialog::Accepted));
        QCOMPARE(node.Name, QStringLiteral("Renamed"));
        QCOMPARE(node.Description, QStringLiteral("New feeder"));
        QCOMPARE(node.ArchivesPath, dir.path());
        if (kind == QLatin1String("cable")) {
            QCOMPARE(node.Ras.tcpmode, 0);
            // COM10 is stored as 9, one less than the number in the port name.
            QCOMPARE(node.Com.ComPort, 9);
            // PortText() gives the full combo text of the chosen line, not just the port number.
            QCOMPARE(d.PortText(), QStringLiteral("COM10 (/dev/ttyUSB0)"));
            QCOMPARE(node.Com.BaudRate, 6);
            QCOMPARE(node.Com.Parity, 2);
            QCOMPARE(node.Com.Flow, 1);
            QCOMPARE(node.Com.NodeId, 200);
            QCOMPARE(node.Com.FastProtocol, quint8(1));
            QCOMPARE(node.Com.Modem, quint8(0));
            QCOMPARE(node.Com.ModemName, QStringLiteral("Modem A")); // the selection is stored as it stands
        } else if (kind == QLatin1String("modem")) {
            QCOMPARE(node.Ras.tcpmode, 0);
            QCOMPARE(node.Com.Modem, quint8(1));
            QCOMPARE(node.Com.ModemName, QStringLiteral("Modem B"));
            QCOMPARE(node.Com.TelNumber, QStringLiteral("0039 055"));
        } else if (kind == QLatin1String("lan")) {
            QCOMPARE(node.Ras.tcpmode, 1);
            // The last byte typed was 300, and 300 - 256 = 44, so the stored address ends in 44.
            QCOMPARE(node.Ras.tcpipeth, QStringLiteral("10.0.0.44"));
        } else {
            QCOMPARE(node.Ras.tcpmode, 2);
            QCOMPARE(node.Ras.tcpipser, QStringLiteral("192.168.55.7"));
            QCOMPARE(node.Ras.tcpuserid, QStringLiteral("op"));
            // Stored whether or not "Save Password" is checked.
            QCOMPARE(node.Ras.tcppassword, QStringLiteral("secret"));
            QCOMPARE(node.Ras.tcpsavepass, quint8(0));
            // The telephone checkbox is off on this record, so the typed number is not stored and
            // the field is written back empty with the use flag 0.
            QCOMPARE(node.Ras.tcptelephone, QString());
            QCOMPARE(node.Ras.tcpusetel, quint8(0));
            QCOMPARE(node.Ras.tcppbEntry, QStringLiteral("Home"));
        }
        // The chosen path is already in the list, so OK leaves the list and its order as they
        // were.
        QCOMPARE(archivePaths, (QStringList{QStringLiteral("/srv/a"), dir.path()}));
    }

    void indexesOutsideTheirTables()
    {
        // Mode 9 and the other values lie outside their tables. The expectations below show that
        // each one leaves its control unselected at -1 instead of picking a neighbouring item.
        TNodeDescr node = Node(9);
        node.Com.BaudRate = 12;
        node.Com.Parity = 5;
        node.Com.Flow = -1;
        node.Com.ComPort = 4; // COM5: not on this computer
        auto dlg = Open(node, Env());
        QCOMPARE(dlg->ComboBaud->currentIndex(), -1);
        QCOMPARE(dlg->GroupParity->ItemIndex(), -1);
        QCOMPARE(dlg->GroupFlow->ItemIndex(), -1);
        QCOMPARE(dlg->ComboPort->currentIndex(), -1);
        // An unknown mode still checks TCP/IP, with neither link radio checked.
        QVERIFY(dlg->CBoxTCPIP->isChecked());
        QVERIFY(!dlg->RBEthernet->isChecked() && !dlg->RBSerial->isChecked());
        dlg->BtnOk->click();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        // With nothing selected, OK writes fixed values back instead of -1: baud index 3, parity
        // 0, flow 0, port 0 and mode 1.
        QCOMPARE(node.Com.BaudRate, 3);
        QCOMPARE(node.Com.Parity, 0);
        QCOMPARE(node.Com.Flow, 0);
        QCOMPARE(node.Com.ComPort, 0);
        QCOMPARE(node.Ras.tcpmode, 1);
    }

    void portAndModemSelection()
    {
        TNodeDescr node = Node(0);
        // Index 9 must select the COM10 line even though COM1 is the first line and a simple index
        // into the list would pick another one.
        node.Com.ComPort = 9; // COM10, not COM1
        node.Com.ModemName = QStringLiteral("Modem Z");
        auto dlg = Open(node, Env());
        QCOMPARE(dlg->ComboPort->currentText(), QStringLiteral("COM10 (/dev/ttyUSB0)"));
        QCOMPARE(dlg->ComboModem->currentIndex(), -1); // a modem line that is gone
        dlg->BtnOk->click();
        // A modem name that is no longer listed leaves the combo at -1, and OK then stores an
        // empty name.
        QCOMPARE(node.Com.ModemName, QString());

        // Without TAPI the list holds only "No devices", which a modem node stores.
        node.Com.Modem = 1;
        node.Com.TelNumber = QStringLiteral("1");
        auto noTapi = Open(node, Env(), 1, true, false);
        QCOMPARE(noTapi->ComboModem->count(), 1);
        noTapi->BtnOk->click();
        // The one-line list still gives the node a modem name, the "No devices" line.
        QCOMPARE(node.Com.ModemName, QStringLiteral("No devices"));
    }

    void passwordAndTelephone()
    {
        TNodeDescr node = Node(2);
        node.Ras.tcppassword = QStringLiteral("kept");
        // With tcpsavepass 0 the stored password is not shown, and OK stores the empty field in
        // its place.
        node.Ras.tcpsavepass = 0;
        node.Ras.tcptelephone = QStringLiteral("123");
        // With tcpusetel 1 the telephone box starts checked, so the stored number survives OK.
        node.Ras.tcpusetel = 1;
        auto dlg = Open(node, Env());
        QCOMPARE(dlg->EditPassword->echoMode(), QLineEdit::Password);
        QCOMPARE(dlg->EditPassword->text(), QString()); // not saved: not shown
        dlg->BtnOk->click();
        QCOMPARE(node.Ras.tcppassword, QString());
        QCOMPARE(node.Ras.tcptelephone, QStringLiteral("123"));

        node.Ras.tcppassword = QStringLiteral("kept");
        node.Ras.tcpsavepass = 1;
        auto saved = Open(node, Env());
        QCOMPARE(saved->EditPassword->text(), QStringLiteral("kept"));
        // Unchecking the telephone box makes OK clear both the number and its use flag, as the
        // checks below show.
        saved->ChBoxTelephone->setChecked(false);
        saved->BtnOk->click();
        QCOMPARE(node.Ras.tcppassword, QStringLiteral("kept"));
        QCOMPARE(node.Ras.tcptelephone, QString());
        QCOMPARE(node.Ras.tcpusetel, quint8(0));
    }

    // With the key file refused, a password typed in the dialog cannot be saved:
    // OK says so and keeps the dialog open with the field emptied; the stored form
    // read from the file stays, to be written back as it was.
    void typedPasswordWithARefusedKey()
    {
        // The key file is refused for the life of this object, which spans the whole test.
        twtest::RefusedKeyFile key;
        TNodeDescr node = Node(2);
        node.Ras.tcpsavepass = 1;
        // The stored form is not shown in the password field; the test expects it untouched
        // whatever happens in the dialog.
        node.Ras.tcppasswordKept = QStringLiteral("$tw1$00aa");
        auto dlg = Open(node, Env());
        QCOMPARE(dlg->EditPassword->text(), QString());
        dlg->EditPassword->setText(QStringLiteral("typed"));
        // setText() alone does not set the modified flag, so it is set here to make the dialog
        // treat the text as typed.
        dlg->EditPassword->setModified(true); // as typed
        dlg->BtnOk->click();
        QVERIFY(dlg->isVisible());
        QCOMPARE(boxes.texts().size(), 1);
        QVERIFY2(boxes.lastText().startsWith(QStringLiteral("This password cannot be protected, so it is not taken")),
                 qPrintable(boxes.lastText()));
        // The refusal message names the key file's path so the operator can find it.
        QVERIFY(boxes.lastText().contains(key.path()));
        QCOMPARE(dlg->EditPassword->text(), QString());
        QCOMPARE(node.Ras.tcppasswordKept, QStringLiteral("$tw1$00aa"));
        // The field is now empty, so the second OK raises no new box and accepts. The plain
        // password stays empty and the kept form is written back unchanged.
        dlg->BtnOk->click();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(boxes.texts().size(), 1);
        QCOMPARE(node.Ras.tcppassword, QString());
        QCOMPARE(node.Ras.tcppasswordKept, QStringLiteral("$tw1$00aa"));
    }

    void seedFromName()
    {
        TNodeDescr node = Node();
        node.ArchivesSeed.clear();
        auto dlg = Open(node, Env());
        dlg->EditName->setText(QStringLiteral("LongName1"));
        // EditNameExit runs the step that fills an empty seed from the name. "LongName1" gives its
        // first six characters, "LongNa".
        dlg->EditNameExit();
        QCOMPARE(dlg->EditSeed->text(), QStringLiteral("LongNa"));
        dlg->EditName->setText(QStringLiteral("Abcd"));
        dlg->EditNameExit(); // the seed is no longer empty
        QCOMPARE(dlg->EditSeed->text(), QStringLiteral("LongNa"));
        dlg->EditSeed->clear();
        // With the seed cleared, the name fills it again; "Abcd" is shorter than six characters
        // and is taken whole.
        dlg->EditNameExit();
        QCOMPARE(dlg->EditSeed->text(), QStringLiteral("Abcd"));
    }

    // A name longer than the edit takes (an in-place rename has no limit) and a
    // longer seed from the sites file survive OK untouched; a new entry keeps the
    // limits, and a seed taken from a long name is cut to six.
    void longStoredTextsSurviveOk()
    {
        TNodeDescr node = Node();
        node.Name = QStringLiteral("Substation North 17");
        node.ArchivesSeed = QStringLiteral("SubNorth");
        auto dlg = Open(node, Env());
        // Pressing OK without edits must not cut the 19-character name or the 8-character seed to
        // the edits' limits.
        dlg->BtnOk->click();
        QCOMPARE(dlg->result(), int(QDialog::Accepted));
        QCOMPARE(node.Name, QStringLiteral("Substation North 17"));
        QCOMPARE(node.ArchivesSeed, QStringLiteral("SubNorth"));

        dlg->EditSeed->clear();
        // The seed is rebuilt from the long name, keeping only its first six characters, "Substa".
        dlg->EditNameExit();
        QCOMPARE(dlg->EditSeed->text(), QStringLiteral("Substa"));

        // A default-constructed record opens with the edits' limits of 16 characters for the name
        // and 6 for the seed.
        TNodeDescr fresh;
        auto empty = Open(fresh, Env());
        QCOMPARE(empty->EditName->maxLength(), 16);
        QCOMPARE(empty->EditSeed->maxLength(), 6);
    }

    // --- Checks at close -------------------------------------------------------------

    void validationMessages_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("focused");
        // Shared tail of the messages for texts with a ";", a line break or a NUL; each row puts
        // the field's label in front of it.
        const QString breaking = QStringLiteral(" must not contain \";\", line breaks or NUL characters. Input a different value.");
        QTest::newRow("seed Quick") << "seed" << "Quick" << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("seed with a separator") << "seed" << "a/b" << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("seed with a backslash") << "seed" << "a\\b" << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("seed ..") << "seed" << ".." << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("seed .") << "seed" << "." << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("seed with a control character") << "seed" << "a\tb" << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("seed with a wildcard") << "seed" << "a*" << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("empty seed") << "seed" << "" << QStringList{kSeedInvalid} << "EditSeed";
        QTest::newRow("path not a folder") << "path" << "/nonexistent/folder" << QStringList{kPathInvalid} << "ComboPath";
        // With a bad seed and a bad path both present, the seed message comes first and the seed
        // edit gets the focus.
        QTest::newRow("both") << "both" << "Quick" << QStringList{kSeedInvalid, kPathInvalid} << "EditSeed";
        QTest::newRow("name with ;") << "name" << "a;b" << QStringList{QStringLiteral("Name") + breaking} << "EditName";
        QTest::newRow("description with ;") << "descr" << "x;y"
                                           << QStringList{QStringLiteral("Description") + breaking} << "EditDescr";
        QTest::newRow("seed with ;") << "seed" << "s;" << QStringList{QStringLiteral("Archives Seed") + breaking}
                                     << "EditSeed";
        QTest::newRow("path with ;") << "path" << "/tmp/a;b" << QStringList{QStringLiteral("Archives Path") + breaking}
                                     << "ComboPath";
        QTest::newRow("phone with ;") << "phone" << "55;5" << QStringList{QStringLiteral("Phone number") + breaking}
                                      << "EditPhone";
        QTest::newRow("user id with ;") << "user" << "u;" << QStringList{QStringLiteral("UserID") + breaking}
                                        << "EditUserID";
    }
    void validationMessages()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(QStringList, messages);
        QFETCH(QString, focused);
        // Dial-up mode 2 is used for the user row so the UserID edit is in use; every other row
        // starts from a cable node.
        TNodeDescr node = Node(field == QLatin1String("user") ? 2 : 0);
        if (field == QLatin1String("phone")) {
            // A modem node with mode 0 makes the phone edit the one checked at close.
            node.Com.Modem = 1;
            node.Ras.tcpmode = 0;
        }
        // A copy of the record from before the dialog opens, so the test can tell whether anything
        // was written back.
        const TNodeDescr before = node;
        auto dlg = Open(node, Env());
        // The window is activated so focusWidget() can report where the dialog put the focus after
        // the refusal.
        dlg->activateWindow();
        // Boxes raised while opening the dialog are dropped, so only the messages from OK are
        // compared.
        boxes.clear();
        if (field == QLatin1String("seed") || field == QLatin1String("both"))
            dlg->EditSeed->setText(value);
        if (field == QLatin1String("path") || field == QLatin1String("both")) {
            const QString path = field == QLatin1String("both") ? QStringLiteral("/nonexistent/folder") : value;
            // The bad path is put at the top of the combo and selected, since only its current
            // text is checked at close.
            dlg->ComboPath->insertItem(0, path);
            dlg->ComboPath->setCurrentIndex(0);
        }
        if (field == QLatin1String("name"))
            dlg->EditName->setText(value);
        if (field == QLatin1String("descr"))
            dlg->EditDescr->setText(value);
        if (field == QLatin1String("phone"))
            dlg->EditPhone->setText(value);
        if (field == QLatin1String("user"))
            dlg->EditUserID->setText(value);
        // Starting from the first page lets the user row show that a refusal switches to the page
        // holding the bad field.
        dlg->PageControl1->setCurrentIndex(0);
        dlg->BtnOk->click();
        QCOMPARE(boxes.texts(), messages);
        QVERIFY(dlg->isVisible()); // the dialog stays open
        QCOMPARE(dlg->focusWidget() ? dlg->focusWidget()->objectName() : QString(), focused);
        // For the character rows the name must equal the copy taken before opening, which shows OK
        // refused before storing any field.
        if (messages.first().contains(QLatin1String("must not contain")))
            QCOMPARE(node.Name, before.Name); // refused before anything is written back
        if (field == QLatin1String("user"))
            QCOMPARE(dlg->PageControl2->currentWidget(), dlg->TabSerial);

        // Cancel checks nothing.
        boxes.clear();
        dlg->BtnCancel->click();
        QVERIFY(!dlg->isVisible());
        QCOMPARE(boxes.count(), 0);
    }

    void seedProbeStaysInsideTheFolder()
    {
        QFile existing(dir.filePath(QStringLiteral("Keep")));
        QVERIFY(existing.open(QIODevice::WriteOnly));
        existing.write("data");
        existing.close();
        const QStringList before = QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
        // "Keep" names an existing file, while the other two seeds name nothing in the folder.
        // None may raise a box, and the folder must be the same afterwards, so checking a seed
        // leaves no file behind and does not touch the existing one.
        for (const QString &seed : {QStringLiteral("Keep"), QStringLiteral("quick"), QStringLiteral("Fresh")}) {
            TNodeDescr node = Node();
            node.ArchivesSeed = seed;
            auto dlg = Open(node, Env());
            boxes.clear();
            dlg->BtnOk->click();
            QVERIFY2(boxes.count() == 0, qPrintable(seed));
            QCOMPARE(dlg->result(), int(QDialog::Accepted));
        }
        QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
        // The file is reopened to show its bytes were not rewritten or truncated.
        QVERIFY(existing.open(QIODevice::ReadOnly));
        QCOMPARE(existing.readAll(), QByteArray("data"));
    }

    // --- Buttons ---------------------------------------------------------------------

    void browseAddsTheFolderOnce()
    {
        QTemporaryDir other;
        QString answer = other.path();
        // The prompter answers only the folder request with this caption; any other request gets
        // an empty string. The lambda captures local variables by reference.
        tw::setFilePrompter([&](const QString &kind, const QString &caption) {
            return kind == QLatin1String("folder") && caption == QLatin1String("Select the archives destination folder.")
                       ? answer
                       : QString();
        });
        TNodeDescr node = Node();
        auto dlg = Open(node, Env());
        dlg->BtnBrowse->click();
        QCOMPARE(dlg->ComboPath->itemText(0), other.path());
        QCOMPARE(dlg->ComboPath->currentIndex(), 0);
        // Given with a trailing "/", the answer names a folder already in the list; the combo must
        // select that entry instead of adding a fourth line.
        answer = dir.path() + QStringLiteral("/"); // the same folder as an entry
        dlg->BtnBrowse->click();
        QCOMPARE(dlg->ComboPath->count(), 3);
        QCOMPARE(dlg->ComboPath->currentText(), dir.path());
        dlg->ComboPath->setCurrentIndex(0);
        dlg->BtnOk->click();
        // The prompter is reset before the checks, because a failing QCOMPARE returns at once and
        // would leave a lambda holding references to this function's locals.
        tw::setFilePrompter([](const QString &, const QString &) { return QString(); });
        QCOMPARE(node.ArchivesPath, other.path());
        // OK with the new folder selected inserts it at the front of the shared list, ahead of the
        // two entries from init().
        QCOMPARE(archivePaths, (QStringList{other.path(), QStringLiteral("/srv/a"), dir.path()}));
    }

    void defaultAddresses()
    {
        TNodeDescr node = Node(2);
        node.Ras.tcpipser = QStringLiteral("1.2.3.4");
        auto dlg = Open(node, Env());
        // The default button replaces the serial address with the environment's DefaultPppAddress.
        dlg->BtnDefaultAddress->click();
        QCOMPARE(dlg->IPAddressSerial->Text(), QStringLiteral("192.168.55.1"));
        dlg->RBEthernet->click();
        dlg->EditNodeItemUSB->trigger();
        QCOMPARE(dlg->IPAddressEthernet->Text(), QStringLiteral("192.168.200.1"));
        // Each menu action writes its own fixed address into the Ethernet field, and the later
        // action overwrites the earlier one.
        dlg->EditNodeItemEthernet->trigger();
        QCOMPARE(dlg->IPAddressEthernet->Text(), QStringLiteral("192.168.0.250"));
        // The menu is closed so no popup stays open after the test ends.
        dlg->PopupMenuDefault->close();
    }

    void phonebookEntries()
    {
        TNodeDialogEnv env = Env();
        // Captured by reference, so the editor's reported error code can be changed between
        // clicks.
        int error = 0;
        env.Link.RasEntryDlg = [&](QWidget *, const QString &entry, unsigned flags, int &code) {
            rasCalls << QStringLiteral("%1:%2").arg(entry).arg(flags);
            code = error;
            return false;
        };
        // The dialog reads the entries through this call after the editor returns, so the combo
        // can show entries added there.
        env.Link.EnumRasEntries = [] { return QStringList{QStringLiteral("Office"), QStringLiteral("Home"), QStringLiteral("Plant")}; };
        TNodeDescr node = Node(2);
        node.Ras.tcppbEntry = QStringLiteral("Office");
        auto dlg = Open(node, env);
        // Cancelled: the list is read again all the same and its last entry chosen.
        dlg->BtnNewRAS->click();
        QCOMPARE(dlg->ComboRAS->count(), 3);
        QCOMPARE(dlg->ComboRAS->currentText(), QStringLiteral("Plant"));
        // The list reread after the editor closes is also copied into the environment's entry
        // list, which grows from 2 to 3.
        QCOMPARE(rasEntries.size(), 3);
        // A failure is reported and leaves the list as it was.
        error = 623;
        rasEntries = QStringList{QStringLiteral("Office")};
        dlg->BtnNewRAS->click();
        QCOMPARE(boxes.lastText(), QStringLiteral("Error editing the dial-up entry (error: 623)"));
        QCOMPARE(dlg->ComboRAS->count(), 3);
        QCOMPARE(rasEntries.size(), 1);
        dlg->ComboRAS->setCurrentIndex(1);
        dlg->BtnEditRAS->click();
        // New passes an empty entry name with flags 2, and Edit passes the selected entry with
        // flags 8; the first two calls are the two New clicks.
        QCOMPARE(rasCalls, (QStringList{QStringLiteral(":2"), QStringLiteral(":2"), QStringLiteral("Home:8")}));
    }

    // Without a dial-up entry editor the two buttons stay disabled.
    void phonebookEditorMissing()
    {
        TNodeDescr node = Node(2);
        TNodeDialogEnv env = Env();
        env.Link.RasEntryDlg = nullptr;
        auto dlg = Open(node, env);
        dlg->PageControl2->setCurrentWidget(dlg->TabSerial);
        // Unlike the earlier checks of own state, this uses isEnabled(), so the combo is usable on
        // the shown page while the two buttons are not.
        QVERIFY(dlg->ComboRAS->isEnabled());
        QVERIFY(!dlg->BtnNewRAS->isEnabled() && !dlg->BtnEditRAS->isEnabled());
    }

    void configureModemLine()
    {
        TNodeDialogEnv env = Env();
        int line = -1;
        // The callback records the line index it receives from the Config button.
        env.Link.ConfigureModemLine = [&](QWidget *, int index) { line = index; };
        TNodeDescr node = Node(0);
        node.Com.Modem = 1;
        node.Com.ModemName = QStringLiteral("Modem B");
        node.Com.TelNumber = QStringLiteral("1");
        auto dlg = Open(node, env);
        dlg->BtnConfig->click();
        // "Modem B" is the second line in the modem list, so index 1 is passed.
        QCOMPARE(line, 1);
    }

    // --- Group dialog ----------------------------------------------------------------

    void groupDialog()
    {
        // The record's fields are in the order name, parent name and description, as the checks
        // after OK show: Edit2 shows "Plants" and becomes the description.
        TGroupDescr group{QStringLiteral("North"), QStringLiteral("Sites"), QStringLiteral("Plants")};
        TNewGroupDlg dlg;
        dlg.Setup(&group, false, 1);
        dlg.show();
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Group properties"));
        QCOMPARE(dlg.Edit1->text(), QStringLiteral("North"));
        QCOMPARE(dlg.Edit2->text(), QStringLiteral("Plants"));
        QVERIFY(dlg.BitBtn1->isEnabled());
        dlg.Edit1->clear();
        // An empty name disables OK at once, before any check at close.
        QVERIFY(!dlg.BitBtn1->isEnabled());
        dlg.Edit1->setText(QStringLiteral("No;rth"));
        dlg.BitBtn1->click();
        QVERIFY(dlg.isVisible());
        QCOMPARE(boxes.lastText(),
                 QStringLiteral("Name must not contain \";\", line breaks or NUL characters. Input a different value."));
        // The sites file would read it as a version marker.
        dlg.Edit1->setText(QStringLiteral("VERSION 2.2"));
        dlg.BitBtn1->click();
        QVERIFY(dlg.isVisible());
        QCOMPARE(boxes.lastText(), QStringLiteral("Name must not be \"VERSION 2.1\", \"VERSION 2.2\" or "
                                                  "\"VERSION 2.3\". Input a different value."));
        dlg.Edit1->setText(QStringLiteral("South"));
        dlg.Edit2->setText(QStringLiteral("All"));
        dlg.BitBtn1->click();
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        QCOMPARE(group.Name, QStringLiteral("South"));
        QCOMPARE(group.Description, QStringLiteral("All"));
        // The group dialog writes only the name and description; the parent name from the record
        // is untouched.
        QCOMPARE(group.ParentName, QStringLiteral("Sites")); // the parent is kept

        boxes.clear();
        TNewGroupDlg readOnly;
        // Instance 3 with the add flag gives the read-only title for adding an entry and the same
        // read-only notice as the node dialog.
        readOnly.Setup(&group, true, 3);
        readOnly.show();
        QCOMPARE(readOnly.windowTitle(), QStringLiteral("Add a new Group (read-only)"));
        QCOMPARE(boxes.texts(), QStringList{kReadOnly});
        readOnly.Edit1->setText(QStringLiteral("Any"));
        QVERIFY(!readOnly.BitBtn1->isEnabled());
    }
};

TW_TEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
