// The connection summary and the node details panel.
#include "TestMain.h"

#include "model/ConnectionSummary.h"
#include "sitemap/NodeDetails.h"

#include <QLabel>
#include <QTabWidget>

using namespace tw;

// Needed so that QTest::addColumn and QFETCH can carry these descriptor types in data rows.
Q_DECLARE_METATYPE(TComDescr)
Q_DECLARE_METATYPE(TRasDescr)

namespace {
// Builds a TComDescr from every field the summary reads; Modem and FastProtocol are narrowed to
// quint8.
TComDescr Com(int port, int baud, int parity, int flow, int modem, const QString &modemName, const QString &tel,
              int nodeId, int fast)
{
    TComDescr c;
    c.ComPort = port;
    c.BaudRate = baud;
    c.Parity = parity;
    c.Flow = flow;
    c.Modem = quint8(modem);
    c.ModemName = modemName;
    c.TelNumber = tel;
    c.NodeId = nodeId;
    c.FastProtocol = quint8(fast);
    return c;
}

// Sets the link mode and both addresses, so each row shows which address the summary chooses for
// that mode.
TRasDescr Ras(int mode, const QString &eth, const QString &ser)
{
    TRasDescr r;
    r.tcpmode = mode;
    r.tcpipeth = eth;
    r.tcpipser = ser;
    return r;
}
} // namespace

class TestSummary : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void summary_data()
    {
        QTest::addColumn<TComDescr>("com");
        QTest::addColumn<TRasDescr>("ras");
        QTest::addColumn<QString>("expected");
        // Port 0, baud index 3, parity 0, flow 0, modem 0; the modem name and telephone are set
        // only to show that a cable summary leaves them out.
        const TComDescr cable = Com(0, 3, 0, 0, 0, QStringLiteral("USR"), QStringLiteral("555"), 1, 0);
        // With mode 0 the serial settings are shown and the Ethernet address is ignored.
        QTest::newRow("direct cable") << cable << Ras(0, QStringLiteral("10.0.0.1"), QString())
                                      << "Com: COM1 - Baud: 9600 - Parity: none - Flow: none - Node Id: 1 - Fast protocol: No";
        // Traced: port 15 prints as COM16 (index plus one), baud index 8 as 57600, parity 2 as
        // even, flow 2 as Hardware, fast protocol 1 as Yes.
        QTest::newRow("cable, other settings")
            << Com(15, 8, 2, 2, 0, QString(), QString(), 254, 1) << Ras(0, QString(), QString())
            << "Com: COM16 - Baud: 57600 - Parity: even - Flow: Hardware - Node Id: 254 - Fast protocol: Yes";
        // With modem set, port, baud, parity and flow are dropped and the modem name and telephone
        // number take their place.
        QTest::newRow("modem: no port settings")
            << Com(2, 5, 1, 1, 1, QStringLiteral("USR Courier"), QStringLiteral("0039 55 1234"), 7, 1)
            << Ras(0, QString(), QString())
            << "Modem: Yes - Modem name: USR Courier - Tel. number: 0039 55 1234 - Node Id: 7 - Fast protocol: Yes";
        // A link mode other than 0 replaces the serial summary entirely; mode 1 shows the Ethernet
        // address.
        QTest::newRow("new node defaults") << TComDescr() << Ras(1, QStringLiteral("192.168.0.250"), QStringLiteral("192.168.55.1"))
                                           << "TCP/IP mode: Ethernet - IP address: 192.168.0.250";
        // Mode 2 shows the serial-line address even though the Com part describes a cable.
        QTest::newRow("dial-up shows the serial-line address")
            << cable << Ras(2, QStringLiteral("10.1.1.1"), QStringLiteral("192.168.55.9"))
            << "TCP/IP mode: Serial - IP address: 192.168.55.9";
        // Indexes outside their tables (a hand-edited sites file) give empty texts.
        QTest::newRow("baud, parity and flow out of table")
            << Com(0, 9, -1, 3, 0, QString(), QString(), 1, 0) << Ras(0, QString(), QString())
            << "Com: COM1 - Baud:  - Parity:  - Flow:  - Node Id: 1 - Fast protocol: No";
        // Modes 2, 7 and -1 all show the serial-line address; only the mode text goes empty when
        // the index is outside the table.
        QTest::newRow("link mode out of table")
            << cable << Ras(7, QStringLiteral("10.1.1.1"), QStringLiteral("10.2.2.2"))
            << "TCP/IP mode:  - IP address: 10.2.2.2";
        QTest::newRow("negative link mode") << cable << Ras(-1, QStringLiteral("10.1.1.1"), QStringLiteral("10.2.2.2"))
                                            << "TCP/IP mode:  - IP address: 10.2.2.2";
    }
    void summary()
    {
        QFETCH(TComDescr, com);
        QFETCH(TRasDescr, ras);
        QFETCH(QString, expected);
        QCOMPARE(FormatConnectionSummary(com, ras), expected);
    }

    // Spaces are removed everywhere, inside the text as well as at its ends.
    void removeBlanks()
    {
        QCOMPARE(RemoveBlanks(QStringLiteral(" 192. 168 .0.1 ")), QStringLiteral("192.168.0.1"));
        QCOMPARE(RemoveBlanks(QStringLiteral("a\tb")), QStringLiteral("a\tb")); // only character 32
    }

    // The panel is built by CreatePanelNode and found by its object name, the same way the main
    // window's panel is found.
    void detailsOfSerialNode()
    {
        QWidget panel;
        CreatePanelNode(&panel);
        TNodeDetails details(panel.findChild<QWidget *>(QStringLiteral("PanelNode")));
        TNodeDescr node;
        node.Name = QStringLiteral("N1");
        node.Description = QStringLiteral("Substation");
        node.ArchivesSeed = QStringLiteral("N1");
        node.ArchivesPath = QStringLiteral("/data/archives");
        // Traced: port 1 gives COM2, baud index 4 gives 19200, parity 1 gives odd, flow 2 gives
        // Hardware, and modem 1 gives Yes.
        node.Com = Com(1, 4, 1, 2, 1, QStringLiteral("Modem A"), QStringLiteral("123"), 12, 1);
        node.Ras = Ras(0, QStringLiteral("10.0.0.1"), QString());
        // Set only so the final check can show that the TCP/IP page is emptied for a serial node.
        node.Ras.tcpuserid = QStringLiteral("user");
        details.Show(&node);
        QCOMPARE(details.LabelNameVal->text(), QStringLiteral("N1"));
        QCOMPARE(details.LabelDescrVal->text(), QStringLiteral("Substation"));
        QCOMPARE(details.LabelSeedVal->text(), QStringLiteral("N1"));
        QCOMPARE(details.LabelPathVal->text(), QStringLiteral("/data/archives"));
        // Mode 0 selects the serial page and hides the TCP/IP tab, so only tab 0 stays visible.
        QCOMPARE(details.PageControl1->currentWidget(), details.TabSheetSerial);
        QVERIFY(details.PageControl1->isTabVisible(0));
        QVERIFY(!details.PageControl1->isTabVisible(1));
        QCOMPARE(details.LabelComVal->text(), QStringLiteral("COM2"));
        QCOMPARE(details.LabelBaudVal->text(), QStringLiteral("19200"));
        QCOMPARE(details.LabelParityVal->text(), QStringLiteral("odd"));
        QCOMPARE(details.LabelFlowVal->text(), QStringLiteral("Hardware"));
        QCOMPARE(details.LabelModemVal->text(), QStringLiteral("Yes"));
        QCOMPARE(details.LabelModemNameVal->text(), QStringLiteral("Modem A"));
        QCOMPARE(details.LabelTelNumberVal->text(), QStringLiteral("123"));
        QCOMPARE(details.LabelNodeIdVal->text(), QStringLiteral("12"));
        QCOMPARE(details.LabelFastProtocolVal->text(), QStringLiteral("Yes"));
        QVERIFY(details.LabelUserIDVal->text().isEmpty()); // the other page is emptied
    }

    void detailsOfTcpipNode_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("shownPassword");
        // In LAN mode the phonebook entry and password are blank even though the node has an
        // entry, and the Ethernet address is shown.
        QTest::newRow("LAN: no phonebook entry") << 1 << QString() << "10.0.0.5" << "" << "";
        // In dial-up mode any non-empty password is shown as eight asterisks.
        QTest::newRow("dial-up: entry and serial address") << 2 << "x" << "192.168.55.2" << "Office" << "********";
        // A 40-character password still shows eight asterisks, so the mask never reveals the
        // length.
        QTest::newRow("long password: eight asterisks") << 2 << QString(40, QLatin1Char('p')) << "192.168.55.2"
                                                        << "Office" << "********";
    }
    void detailsOfTcpipNode()
    {
        QFETCH(int, mode);
        QFETCH(QString, password);
        QFETCH(QString, address);
        QFETCH(QString, entry);
        QFETCH(QString, shownPassword);
        QWidget parent;
        // CreatePanelNode returns the panel itself, which is passed straight to TNodeDetails.
        TNodeDetails details(CreatePanelNode(&parent));
        TNodeDescr node;
        node.Name = QStringLiteral("T");
        // The two addresses differ, so the expected address column shows which one each mode
        // picks.
        node.Ras = Ras(mode, QStringLiteral("10.0.0.5"), QStringLiteral("192.168.55.2"));
        node.Ras.tcppbEntry = QStringLiteral("Office");
        node.Ras.tcppassword = password;
        node.Ras.tcpuserid = QStringLiteral("op");
        node.Ras.tcptelephone = QStringLiteral("777");
        details.Show(&node);
        QCOMPARE(details.PageControl1->currentWidget(), details.TabSheetTCPIP);
        QVERIFY(!details.PageControl1->isTabVisible(0));
        QCOMPARE(details.IPAddressVal->text(), address);
        QCOMPARE(details.LabelpbEntryVal->text(), entry);
        QCOMPARE(details.LabelPasswordVal->text(), shownPassword);
        QCOMPARE(details.LabelUserIDVal->text(), QStringLiteral("op"));
        QCOMPARE(details.LabelTelephoneVal->text(), QStringLiteral("777"));
        QCOMPARE(details.LabelTCPIPModeVal->text(), mode == 1 ? QStringLiteral("Ethernet") : QStringLiteral("Serial"));
        QVERIFY(details.LabelComVal->text().isEmpty());

        // No node (no row, or a group row): every value is emptied, the pages stay.
        details.Show(nullptr);
        // Checks every label whose object name ends in "Val", so a value label added to the panel
        // later is covered without a change here.
        for (QLabel *l : parent.findChildren<QLabel *>())
            if (l->objectName().endsWith(QLatin1String("Val")))
                QVERIFY2(l->text().isEmpty(), qPrintable(l->objectName()));
        // Show(nullptr) empties the values but leaves the page that was selected before.
        QCOMPARE(details.PageControl1->currentWidget(), details.TabSheetTCPIP);
    }
};

TW_TEST_MAIN(TestSummary)
#include "tst_summary.moc"
