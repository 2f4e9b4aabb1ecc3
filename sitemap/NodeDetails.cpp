/*
 * Builds the node details panel from code, gives each value label an object name, and lets
 * TNodeDetails find those labels by name and fill them from a node record. CreatePanelNode must
 * run before the TNodeDetails constructor, because the constructor looks up every child by name
 * and asserts when one is missing. Show picks the TCP/IP page when the node's tcpmode is nonzero
 * and the Serial page otherwise. It hides the other tab and clears that page's labels, so values
 * from the node shown before do not linger. A null node clears every value and leaves the tabs as
 * they were.
 */
#include "sitemap/NodeDetails.h"

#include "model/ConnectionSummary.h"
#include "sitemap/StringIds.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tw {

namespace {
// The default argument makes a fresh QLabel on each call, and a caller may pass a subclass
// instead, as the path row does. The object name set here is the key that Child looks up later, so
// it must match the string in the TNodeDetails initializer list exactly.
QLabel *AddValue(QFormLayout *form, const QString &caption, const char *name, QLabel *value = new QLabel)
{
    value->setObjectName(QLatin1String(name));
    value->setTextFormat(Qt::PlainText); // names and descriptions are never markup
    form->addRow(caption, value);
    return value;
}

// findChild searches all descendants recursively, so labels nested inside group boxes and tab
// pages are found too. In debug builds a missing name stops with that name in the assertion
// message; in release builds the pointer is returned as found.
template <typename T>
T *Child(QWidget *panel, const char *name)
{
    T *w = panel->findChild<T *>(QLatin1String(name));
    Q_ASSERT_X(w, "TNodeDetails", name);
    return w;
}
} // namespace

// The object names given below are the only link to TNodeDetails. The Serial page puts the
// communication and modem group boxes side by side, with the node id and fast-protocol rows in a
// plain form on the right. The tabs are added Serial first, then TCP/IP.
QWidget *CreatePanelNode(QWidget *parent)
{
    auto *panel = new QWidget(parent);
    panel->setObjectName(QStringLiteral("PanelNode"));
    auto *layout = new QVBoxLayout(panel);

    auto *heading = new QFormLayout;
    AddValue(heading, QStringLiteral("Name:"), "LabelNameVal");
    AddValue(heading, QStringLiteral("Description:"), "LabelDescrVal");
    AddValue(heading, QStringLiteral("FileName Seed"), "LabelSeedVal");
    AddValue(heading, QStringLiteral("FileName Path"), "LabelPathVal", new TElidedLabel);
    layout->addLayout(heading);

    auto *pages = new QTabWidget(panel);
    pages->setObjectName(QStringLiteral("PageControl1"));
    auto *serial = new QWidget;
    serial->setObjectName(QStringLiteral("TabSheetSerial"));
    auto *serialLayout = new QHBoxLayout(serial);
    auto *comm = new QGroupBox(QStringLiteral("Communication Settings"), serial);
    auto *commForm = new QFormLayout(comm);
    AddValue(commForm, QStringLiteral("Port"), "LabelComVal");
    AddValue(commForm, QStringLiteral("Baud Rate"), "LabelBaudVal");
    AddValue(commForm, QStringLiteral("Parity"), "LabelParityVal");
    AddValue(commForm, QStringLiteral("Flow Control"), "LabelFlowVal");
    auto *modem = new QGroupBox(QStringLiteral("Modem Settings"), serial);
    auto *modemForm = new QFormLayout(modem);
    AddValue(modemForm, QStringLiteral("Modem"), "LabelModemVal");
    AddValue(modemForm, QStringLiteral("Modem name"), "LabelModemNameVal");
    AddValue(modemForm, QStringLiteral("Phone number"), "LabelTelNumberVal");
    auto *nodeForm = new QFormLayout;
    AddValue(nodeForm, QStringLiteral("Node Id"), "LabelNodeIdVal");
    AddValue(nodeForm, QStringLiteral("Fast protocol"), "LabelFastProtocolVal");
    serialLayout->addWidget(comm);
    serialLayout->addWidget(modem);
    serialLayout->addLayout(nodeForm);

    auto *tcpip = new QWidget;
    tcpip->setObjectName(QStringLiteral("TabSheetTCPIP"));
    auto *tcpipLayout = new QHBoxLayout(tcpip);
    auto *net = new QGroupBox(QStringLiteral("TCP/IP Settings"), tcpip);
    auto *netForm = new QFormLayout(net);
    AddValue(netForm, QStringLiteral("IP Address"), "IPAddressVal");
    AddValue(netForm, QStringLiteral("TCP/IP mode"), "LabelTCPIPModeVal");
    auto *ras = new QGroupBox(QStringLiteral("RAS Settings"), tcpip);
    auto *rasForm = new QFormLayout(ras);
    AddValue(rasForm, QStringLiteral("PhoneBook Entry"), "LabelpbEntryVal");
    AddValue(rasForm, QStringLiteral("UserID"), "LabelUserIDVal");
    AddValue(rasForm, QStringLiteral("Password"), "LabelPasswordVal");
    AddValue(rasForm, QStringLiteral("Phone Number"), "LabelTelephoneVal");
    tcpipLayout->addWidget(net);
    tcpipLayout->addWidget(ras);

    pages->addTab(serial, QStringLiteral("Serial"));
    pages->addTab(tcpip, QStringLiteral("TCP/IP"));
    layout->addWidget(pages);
    return panel;
}

// Each pointer is resolved once, here, and is not owned, so the panel must outlive this object.
TNodeDetails::TNodeDetails(QWidget *p)
    : LabelNameVal(Child<QLabel>(p, "LabelNameVal")), LabelDescrVal(Child<QLabel>(p, "LabelDescrVal")),
      LabelSeedVal(Child<QLabel>(p, "LabelSeedVal")), LabelPathVal(Child<TElidedLabel>(p, "LabelPathVal")),
      PageControl1(Child<QTabWidget>(p, "PageControl1")), TabSheetSerial(Child<QWidget>(p, "TabSheetSerial")),
      TabSheetTCPIP(Child<QWidget>(p, "TabSheetTCPIP")), LabelComVal(Child<QLabel>(p, "LabelComVal")),
      LabelBaudVal(Child<QLabel>(p, "LabelBaudVal")), LabelParityVal(Child<QLabel>(p, "LabelParityVal")),
      LabelFlowVal(Child<QLabel>(p, "LabelFlowVal")), LabelModemVal(Child<QLabel>(p, "LabelModemVal")),
      LabelModemNameVal(Child<QLabel>(p, "LabelModemNameVal")),
      LabelTelNumberVal(Child<QLabel>(p, "LabelTelNumberVal")), LabelNodeIdVal(Child<QLabel>(p, "LabelNodeIdVal")),
      LabelFastProtocolVal(Child<QLabel>(p, "LabelFastProtocolVal")), IPAddressVal(Child<QLabel>(p, "IPAddressVal")),
      LabelTCPIPModeVal(Child<QLabel>(p, "LabelTCPIPModeVal")), LabelpbEntryVal(Child<QLabel>(p, "LabelpbEntryVal")),
      LabelUserIDVal(Child<QLabel>(p, "LabelUserIDVal")), LabelPasswordVal(Child<QLabel>(p, "LabelPasswordVal")),
      LabelTelephoneVal(Child<QLabel>(p, "LabelTelephoneVal"))
{
}

void TNodeDetails::ClearSerial()
{
    for (QLabel *l : {LabelComVal, LabelBaudVal, LabelParityVal, LabelFlowVal, LabelModemVal, LabelModemNameVal,
                      LabelTelNumberVal, LabelNodeIdVal, LabelFastProtocolVal})
        l->clear();
}

void TNodeDetails::ClearTcpip()
{
    for (QLabel *l : {IPAddressVal, LabelTCPIPModeVal, LabelpbEntryVal, LabelUserIDVal, LabelPasswordVal,
                      LabelTelephoneVal})
        l->clear();
}

// The tab index is looked up from the widget, so the tab order does not matter. The wanted page is
// made current and visible before the other tab is hidden.
void TNodeDetails::ShowPage(QWidget *page, QWidget *hidden)
{
    PageControl1->setCurrentWidget(page);
    PageControl1->setTabVisible(PageControl1->indexOf(page), true);
    PageControl1->setTabVisible(PageControl1->indexOf(hidden), false);
}

void TNodeDetails::Show(const TNodeDescr *node)
{
    // The tab visibility is left untouched here, so the last page shown stays on view with empty
    // values.
    if (!node) {
        for (QLabel *l : {LabelNameVal, LabelDescrVal, LabelSeedVal})
            l->clear();
        LabelPathVal->setText(QString());
        ClearSerial();
        ClearTcpip();
        return;
    }
    LabelNameVal->setText(node->Name);
    LabelDescrVal->setText(node->Description);
    LabelSeedVal->setText(node->ArchivesSeed);
    LabelPathVal->setText(node->ArchivesPath);

    const TComDescr &com = node->Com;
    const TRasDescr &ras = node->Ras;
    // Any nonzero mode shows TCP/IP. Mode 1 shows the Ethernet address and a blank phonebook
    // entry. Every other nonzero value, for example 2 or an unexpected 3, shows the serial-line
    // address and the phonebook entry.
    if (ras.tcpmode != 0) {
        ShowPage(TabSheetTCPIP, TabSheetSerial);
        LabelTCPIPModeVal->setText(TcpModeText(ras.tcpmode));
        LabelUserIDVal->setText(ras.tcpuserid);
        // The password itself is never shown.
        LabelPasswordVal->setText(ras.tcppassword.isEmpty() && ras.tcppasswordKept.isEmpty()
                                      ? QString()
                                      : LoadStr(IDS_SITE_PASSWORD_MASK));
        LabelTelephoneVal->setText(ras.tcptelephone);
        // The entry is cleared first so that a mode-1 node does not keep the entry of a mode-2
        // node shown before it.
        LabelpbEntryVal->clear();
        if (ras.tcpmode == 1) {
            IPAddressVal->setText(ras.tcpipeth);
        } else {
            IPAddressVal->setText(ras.tcpipser);
            LabelpbEntryVal->setText(ras.tcppbEntry);
        }
        // The Serial page is hidden now; emptying it keeps a later switch back from showing this
        // node's old values.
        ClearSerial();
    } else {
        ShowPage(TabSheetSerial, TabSheetTCPIP);
        LabelComVal->setText(ComPortText(com.ComPort));
        LabelBaudVal->setText(BaudRateText(com.BaudRate));
        LabelParityVal->setText(ParityText(com.Parity));
        LabelFlowVal->setText(FlowControlText(com.Flow));
        LabelModemVal->setText(FlagText(com.Modem));
        LabelModemNameVal->setText(com.ModemName);
        LabelTelNumberVal->setText(com.TelNumber);
        // The node id is shown as a plain decimal number, so 0 shows as "0" and never as blank.
        LabelNodeIdVal->setText(QString::number(com.NodeId));
        LabelFastProtocolVal->setText(FlagText(com.FastProtocol));
        ClearTcpip();
    }
}

} // namespace tw
