#include "sitemap/Quick.h"

#include "link/Connect.h"
#include "link/DialTapi.h"
#include "link/LineDetect.h"
#include "platform/Dialogs.h"
#include "sitemap/StringIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tw;

namespace {

const QString kUsbLanAddress = QStringLiteral("192.168.200.1");

QString withoutBlanks(QString text)
{
    text.remove(QLatin1Char(' '));
    return text;
}

QGroupBox *radioGroup(const QString &title, const QString &items, QButtonGroup *&group, QWidget *parent)
{
    auto *box = new QGroupBox(title, parent);
    auto *layout = new QVBoxLayout(box);
    group = new QButtonGroup(box);
    int id = 0;
    for (const QString &item : items.split(QLatin1Char('|'))) {
        auto *radio = new QRadioButton(item, box);
        group->addButton(radio, id++);
        layout->addWidget(radio);
    }
    return box;
}

} // namespace

// --- The search options -----------------------------------------------------------

TSearchDlg::TSearchDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SearchDlg"));
    setWindowTitle(LoadStr(IDS_SITE_SEARCH_CAPTION));
    resize(250, 210);
    auto *layout = new QVBoxLayout(this);
    auto *group = new QGroupBox(LoadStr(IDS_SITE_SEARCH_GROUP), this);
    auto *boxes = new QVBoxLayout(group);
    CBox1 = new QCheckBox(LoadStr(IDS_SITE_SEARCH_PORT), group);
    CBox2 = new QCheckBox(LoadStr(IDS_SITE_SEARCH_BAUD), group);
    CBox3 = new QCheckBox(LoadStr(IDS_SITE_SEARCH_PARITY), group);
    CBox4 = new QCheckBox(LoadStr(IDS_SITE_SEARCH_FAST), group);
    int n = 1;
    for (QCheckBox *box : {CBox1, CBox2, CBox3, CBox4}) {
        box->setObjectName(QStringLiteral("CBox%1").arg(n++));
        box->setChecked(true);
        boxes->addWidget(box);
    }
    layout->addWidget(group);
    auto *buttons = new QHBoxLayout;
    BtnConnect = new QPushButton(LoadStr(IDS_SITE_SEARCH_DETECT), this);
    BtnConnect->setObjectName(QStringLiteral("BtnConnect"));
    BtnConnect->setDefault(true);
    BtnCancel = new QPushButton(LoadStr(IDS_SITE_SEARCH_CANCEL), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnConnect);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);
    connect(BtnConnect, &QPushButton::clicked, this, [this] { done(mrOk); });
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
}

// --- The quick connection dialog ----------------------------------------------------

TQuickForm::TQuickForm(QWidget *owner, const TQuickFormEnv &env) : QDialog(owner), env_(env)
{
    setObjectName(QStringLiteral("QuickForm"));
    setWindowTitle(LoadStr(IDS_SITE_QUICK_CAPTION));
    buildLayout();
}

void TQuickForm::SetAvailability(bool tapi, bool ras)
{
    TapiAvailable = tapi;
    RasAvailable = ras;
}

QWidget *TQuickForm::buildSerialPage()
{
    auto *page = new QWidget;
    auto *layout = new QGridLayout(page);
    auto *comm = new QGroupBox(LoadStr(IDS_SITE_QUICK_COMM_SETTINGS), page);
    auto *commLayout = new QGridLayout(comm);
    ComboPort = new QComboBox(comm);
    ComboPort->setObjectName(QStringLiteral("ComboPort"));
    ComboBaud = new QComboBox(comm);
    ComboBaud->setObjectName(QStringLiteral("ComboBaud"));
    ComboBaud->addItems({QStringLiteral("1200"), QStringLiteral("2400"), QStringLiteral("4800"), QStringLiteral("9600"),
                         QStringLiteral("19200"), QStringLiteral("28800"), QStringLiteral("33600"),
                         QStringLiteral("38400"), QStringLiteral("57600")});
    commLayout->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_PORT), comm), 0, 0);
    commLayout->addWidget(ComboPort, 0, 1);
    commLayout->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_BAUD), comm), 1, 0);
    commLayout->addWidget(ComboBaud, 1, 1);
    GroupParity = radioGroup(LoadStr(IDS_SITE_QUICK_PARITY), LoadStr(IDS_SITE_QUICK_PARITY_ITEMS), parity_, comm);
    GroupParity->setObjectName(QStringLiteral("GroupParity"));
    GroupFlow = radioGroup(LoadStr(IDS_SITE_QUICK_FLOW), LoadStr(IDS_SITE_QUICK_FLOW_ITEMS), flow_, comm);
    GroupFlow->setObjectName(QStringLiteral("GroupFlow"));
    commLayout->addWidget(GroupParity, 2, 0);
    commLayout->addWidget(GroupFlow, 2, 1);
    layout->addWidget(comm, 0, 0, 1, 2);

    auto *modem = new QGroupBox(LoadStr(IDS_SITE_QUICK_MODEM_SETTINGS), page);
    auto *modemLayout = new QGridLayout(modem);
    CBoxModem = new QCheckBox(LoadStr(IDS_SITE_QUICK_MODEM), modem);
    CBoxModem->setObjectName(QStringLiteral("CBoxModem"));
    ComboModem = new QComboBox(modem);
    ComboModem->setObjectName(QStringLiteral("ComboModem"));
    BtnConfig = new QPushButton(LoadStr(IDS_SITE_QUICK_CONFIGURE), modem);
    BtnConfig->setObjectName(QStringLiteral("BtnConfig"));
    EditPhone = new QLineEdit(modem);
    EditPhone->setObjectName(QStringLiteral("EditPhone"));
    modemLayout->addWidget(CBoxModem, 0, 0);
    modemLayout->addWidget(ComboModem, 0, 1);
    modemLayout->addWidget(BtnConfig, 0, 2);
    modemLayout->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_PHONE), modem), 1, 0);
    modemLayout->addWidget(EditPhone, 1, 1, 1, 2);
    layout->addWidget(modem, 1, 0, 1, 2);

    SpinNodeId = new QSpinBox(page);
    SpinNodeId->setObjectName(QStringLiteral("SpinNodeId"));
    SpinNodeId->setRange(1, 254);
    CBoxFast = new QCheckBox(LoadStr(IDS_SITE_QUICK_FAST), page);
    CBoxFast->setObjectName(QStringLiteral("CBoxFast"));
    auto *node = new QHBoxLayout;
    node->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_NODE_ID), page));
    node->addWidget(SpinNodeId);
    node->addWidget(CBoxFast);
    node->addStretch();
    layout->addLayout(node, 2, 0, 1, 2);
    return page;
}

QWidget *TQuickForm::buildTcpipPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    PageControl2 = new QTabWidget(page);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));

    TabEthernet = new QWidget;
    TabEthernet->setObjectName(QStringLiteral("TabEthernet"));
    auto *net = new QGroupBox(LoadStr(IDS_SITE_QUICK_NETWORKING), TabEthernet);
    auto *netLayout = new QGridLayout(net);
    RBEthernet = new QRadioButton(LoadStr(IDS_SITE_QUICK_ETHERNET_LAN), net);
    RBEthernet->setObjectName(QStringLiteral("RBEthernet"));
    RBEthernet->setAutoExclusive(false);
    RBEthernet->setChecked(true);
    IPAddressEthernet = new QLineEdit(net);
    IPAddressEthernet->setObjectName(QStringLiteral("IPAddressEthernet"));
    RBSerial = new QRadioButton(LoadStr(IDS_SITE_QUICK_SERIAL_PPP), net);
    RBSerial->setObjectName(QStringLiteral("RBSerial"));
    RBSerial->setAutoExclusive(false);
    IPAddressSerial = new QLineEdit(net);
    IPAddressSerial->setObjectName(QStringLiteral("IPAddressSerial"));
    BtnDefaultAddress = new QToolButton(net);
    BtnDefaultAddress->setObjectName(QStringLiteral("BtnDefaultAddress"));
    BtnDefaultAddress->setText(LoadStr(IDS_SITE_QUICK_DEFAULT_IP));
    BtnDefaultAddress->setToolTip(LoadStr(IDS_SITE_QUICK_DEFAULT_IP_HINT));
    PopupMenuDefault = new QMenu(this);
    PopupMenuDefault->setObjectName(QStringLiteral("PopupMenuDefault"));
    EditNodeItemEthernet = PopupMenuDefault->addAction(LoadStr(IDS_SITE_QUICK_ITEM_ETHERNET));
    EditNodeItemEthernet->setObjectName(QStringLiteral("EditNodeItemEthernet"));
    EditNodeItemUSB = PopupMenuDefault->addAction(LoadStr(IDS_SITE_QUICK_ITEM_USB));
    EditNodeItemUSB->setObjectName(QStringLiteral("EditNodeItemUSB"));
    netLayout->addWidget(RBEthernet, 0, 0);
    netLayout->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_IP_ADDRESS), net), 0, 1);
    netLayout->addWidget(IPAddressEthernet, 0, 2);
    netLayout->addWidget(RBSerial, 1, 0);
    netLayout->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_IP_ADDRESS), net), 1, 1);
    netLayout->addWidget(IPAddressSerial, 1, 2);
    netLayout->addWidget(BtnDefaultAddress, 2, 2, Qt::AlignRight);
    (new QVBoxLayout(TabEthernet))->addWidget(net);
    PageControl2->addTab(TabEthernet, LoadStr(IDS_SITE_QUICK_TAB_ETHERNET));

    TabRAS = new QWidget;
    TabRAS->setObjectName(QStringLiteral("TabRAS"));
    auto *ras = new QGridLayout(TabRAS);
    EditUserID = new QLineEdit(TabRAS);
    EditUserID->setObjectName(QStringLiteral("EditUserID"));
    EditPassword = new QLineEdit(TabRAS);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);
    ChBoxSavePassword = new QCheckBox(LoadStr(IDS_SITE_QUICK_SAVE_PASSWORD), TabRAS);
    ChBoxSavePassword->setObjectName(QStringLiteral("ChBoxSavePassword"));
    EditTelephone = new QLineEdit(TabRAS);
    EditTelephone->setObjectName(QStringLiteral("EditTelephone"));
    ChBoxTelephone = new QCheckBox(LoadStr(IDS_SITE_QUICK_USE_TELEPHONE), TabRAS);
    ChBoxTelephone->setObjectName(QStringLiteral("ChBoxTelephone"));
    LabelPbEntry = new QLabel(LoadStr(IDS_SITE_QUICK_PB_ENTRY), TabRAS);
    LabelPbEntry->setObjectName(QStringLiteral("LabelPbEntry"));
    ComboRAS = new QComboBox(TabRAS);
    ComboRAS->setObjectName(QStringLiteral("ComboRAS"));
    BtnEditRAS = new QPushButton(LoadStr(IDS_SITE_QUICK_EDIT_RAS), TabRAS);
    BtnEditRAS->setObjectName(QStringLiteral("BtnEditRAS"));
    BtnNewRAS = new QPushButton(LoadStr(IDS_SITE_QUICK_NEW_RAS), TabRAS);
    BtnNewRAS->setObjectName(QStringLiteral("BtnNewRAS"));
    ras->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_USER_ID), TabRAS), 0, 0);
    ras->addWidget(EditUserID, 0, 1);
    ras->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_PASSWORD), TabRAS), 1, 0);
    ras->addWidget(EditPassword, 1, 1);
    ras->addWidget(ChBoxSavePassword, 1, 2);
    ras->addWidget(new QLabel(LoadStr(IDS_SITE_QUICK_TELEPHONE), TabRAS), 2, 0);
    ras->addWidget(EditTelephone, 2, 1);
    ras->addWidget(ChBoxTelephone, 2, 2);
    ras->addWidget(LabelPbEntry, 3, 0);
    ras->addWidget(ComboRAS, 3, 1);
    ras->addWidget(BtnEditRAS, 4, 1);
    ras->addWidget(BtnNewRAS, 4, 2);
    PageControl2->addTab(TabRAS, LoadStr(IDS_SITE_QUICK_TAB_RAS));
    layout->addWidget(PageControl2);
    return page;
}

void TQuickForm::buildLayout()
{
    auto *layout = new QVBoxLayout(this);
    CBoxTCPIP = new QCheckBox(LoadStr(IDS_SITE_QUICK_USE_TCPIP), this);
    CBoxTCPIP->setObjectName(QStringLiteral("CBoxTCPIP"));
    layout->addWidget(CBoxTCPIP);
    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSerial = buildSerialPage();
    TabSerial->setObjectName(QStringLiteral("TabSerial"));
    TabTCPIP = buildTcpipPage();
    TabTCPIP->setObjectName(QStringLiteral("TabTCPIP"));
    PageControl1->addTab(TabSerial, LoadStr(IDS_SITE_QUICK_TAB_SERIAL));
    PageControl1->addTab(TabTCPIP, LoadStr(IDS_SITE_QUICK_TAB_TCPIP));
    layout->addWidget(PageControl1);
    auto *buttons = new QHBoxLayout;
    BtnSearch = new QPushButton(LoadStr(IDS_SITE_QUICK_AUTO_DETECT), this);
    BtnSearch->setObjectName(QStringLiteral("BtnSearch"));
    BtnOk = new QPushButton(LoadStr(IDS_SITE_QUICK_OK), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(LoadStr(IDS_SITE_QUICK_CANCEL), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    buttons->addWidget(BtnSearch);
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    layout->addLayout(buttons);

    connect(CBoxModem, &QCheckBox::clicked, this, &TQuickForm::CBoxModemClick);
    connect(EditPhone, &QLineEdit::textChanged, this, &TQuickForm::EditPhoneChange);
    connect(BtnConfig, &QPushButton::clicked, this, &TQuickForm::BtnConfigClick);
    connect(BtnOk, &QPushButton::clicked, this, &TQuickForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(BtnSearch, &QPushButton::clicked, this, &TQuickForm::BtnSearchClick);
    connect(RBEthernet, &QRadioButton::clicked, this, &TQuickForm::RBEthernetClick);
    connect(RBSerial, &QRadioButton::clicked, this, &TQuickForm::RBSerialClick);
    connect(CBoxTCPIP, &QCheckBox::clicked, this, &TQuickForm::CBoxTCPIPClick);
    connect(BtnNewRAS, &QPushButton::clicked, this, &TQuickForm::BtnNewRASClick);
    connect(BtnEditRAS, &QPushButton::clicked, this, &TQuickForm::BtnEditRASClick);
    connect(PageControl2, &QTabWidget::currentChanged, this, &TQuickForm::PageControl2Change);
    connect(EditNodeItemEthernet, &QAction::triggered, this, &TQuickForm::EditNodeItemEthernetClick);
    connect(EditNodeItemUSB, &QAction::triggered, this, &TQuickForm::EditNodeItemUSBClick);
    connect(BtnDefaultAddress, &QToolButton::clicked, this, &TQuickForm::BtnDefaultAddressClick);
}

int TQuickForm::ParityIndex() const
{
    return std::max(0, parity_->checkedId());
}

int TQuickForm::FlowIndex() const
{
    return std::max(0, flow_->checkedId());
}

void TQuickForm::SetParityIndex(int index)
{
    if (QAbstractButton *b = parity_->button(index))
        b->setChecked(true);
}

void TQuickForm::SetFlowIndex(int index)
{
    if (QAbstractButton *b = flow_->button(index))
        b->setChecked(true);
}

int TQuickForm::selectedPortIndex() const
{
    // The port number of the selected entry less one; 0 when none is selected.
    if (ComboPort->currentIndex() < 0)
        return 0;
    return std::max(0, ComEntryPort(ComboPort->currentText()));
}

void TQuickForm::selectPort(int comPort)
{
    int found = -1;
    for (int i = 0; i < ComboPort->count() && found < 0; ++i)
        if (ComEntryPort(ComboPort->itemText(i)) == comPort)
            found = i;
    ComboPort->setCurrentIndex(found);
}

void TQuickForm::enablePortGroup(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(ComboPort), static_cast<QWidget *>(ComboBaud),
                       static_cast<QWidget *>(GroupParity), static_cast<QWidget *>(GroupFlow)})
        w->setEnabled(on);
}

void TQuickForm::enableRasGroup(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(EditUserID), static_cast<QWidget *>(EditPassword),
                       static_cast<QWidget *>(ChBoxSavePassword), static_cast<QWidget *>(EditTelephone),
                       static_cast<QWidget *>(ChBoxTelephone), static_cast<QWidget *>(BtnNewRAS),
                       static_cast<QWidget *>(BtnEditRAS), static_cast<QWidget *>(ComboRAS)})
        w->setEnabled(on);
}

void TQuickForm::enableAddressEdits()
{
    IPAddressEthernet->setEnabled(RBEthernet->isChecked() && RBEthernet->isEnabled());
    IPAddressSerial->setEnabled(RBSerial->isChecked() && RBSerial->isEnabled());
}

void TQuickForm::applyModemAuto()
{
    if (!env_.ModemAuto)
        return;
    for (QWidget *w : {static_cast<QWidget *>(LabelPbEntry), static_cast<QWidget *>(ComboRAS),
                       static_cast<QWidget *>(BtnEditRAS), static_cast<QWidget *>(BtnNewRAS)})
        w->setEnabled(false);
}

void TQuickForm::updateOkButton()
{
    BtnOk->setEnabled(!CBoxModem->isChecked() || !EditPhone->text().isEmpty());
}

void TQuickForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TQuickForm::FormActivate()
{
    const TComDescr &com = *env_.QuickConnect;
    const TRasDescr &ras = *env_.QuickConnectTcp;
    const QSignalBlocker blockPhone(EditPhone);
    const QSignalBlocker blockPages(PageControl2);

    ComboPort->clear();
    if (env_.ComPortList)
        ComboPort->addItems(*env_.ComPortList);
    PortText = QStringLiteral("COM") + QString::number(com.ComPort + 1);
    selectPort(com.ComPort);
    ComboBaud->setCurrentIndex(com.BaudRate);
    SetParityIndex(com.Parity);
    SetFlowIndex(com.Flow);
    CBoxModem->setChecked(com.Modem != 0);
    ComboModem->clear();
    const bool modems = TapiAvailable && !env_.ModemList.isEmpty();
    if (modems) {
        ComboModem->addItems(env_.ModemList);
        ComboModem->setCurrentIndex(0);
        if (!com.ModemName.isEmpty())
            ComboModem->setCurrentIndex(int(env_.ModemList.indexOf(com.ModemName)));
    } else {
        ComboModem->addItem(LoadStr(IDS_SITE_QUICK_NO_DEVICES));
        ComboModem->setCurrentIndex(0);
    }
    EditPhone->setText(com.TelNumber);
    CBoxFast->setChecked(com.FastProtocol != 0);
    SpinNodeId->setValue(com.NodeId);

    EditUserID->setText(ras.tcpuserid);
    EditPassword->setText(ras.tcpsavepass ? ras.tcppassword : QString());
    EditTelephone->setText(ras.tcptelephone);
    ChBoxSavePassword->setChecked(ras.tcpsavepass != 0);
    ChBoxTelephone->setChecked(ras.tcpusetel != 0);
    IPAddressEthernet->setText(ras.tcpipeth);
    IPAddressSerial->setText(ras.tcpipser);
    ComboRAS->clear();
    if (RasAvailable && env_.RasEntryList && !env_.RasEntryList->isEmpty()) {
        ComboRAS->addItems(*env_.RasEntryList);
        ComboRAS->setCurrentIndex(0);
        if (!ras.tcppbEntry.isEmpty())
            ComboRAS->setCurrentIndex(int(env_.RasEntryList->indexOf(ras.tcppbEntry)));
    }

    const bool tcp = ras.tcpmode != 0;
    CBoxTCPIP->setChecked(tcp);
    RBEthernet->setChecked(ras.tcpmode != 2);
    RBSerial->setChecked(ras.tcpmode == 2);
    PageControl1->setCurrentWidget(tcp ? TabTCPIP : TabSerial);
    if (tcp)
        PageControl2->setCurrentWidget(TabEthernet);

    // Serial page.
    enablePortGroup(!CBoxModem->isChecked() && !tcp);
    CBoxModem->setEnabled(modems);
    const bool modemGroup = CBoxModem->isEnabled() && CBoxModem->isChecked() && !tcp;
    ComboModem->setEnabled(modemGroup);
    EditPhone->setEnabled(modemGroup);
    BtnConfig->setEnabled(modemGroup);
    CBoxFast->setEnabled(!tcp);
    SpinNodeId->setEnabled(!tcp);
    updateOkButton();
    // TCP/IP page.
    RBEthernet->setEnabled(tcp);
    RBSerial->setEnabled(tcp);
    enableAddressEdits();
    enableRasGroup(RBSerial->isChecked());
    BtnSearch->setEnabled(!tcp);
    TabSerial->setEnabled(!tcp);
    TabTCPIP->setEnabled(tcp);
    applyModemAuto();
}

void TQuickForm::EditPhoneChange()
{
    updateOkButton();
}

void TQuickForm::CBoxModemClick()
{
    const bool modem = CBoxModem->isChecked();
    enablePortGroup(!modem);
    ComboModem->setEnabled(modem);
    EditPhone->setEnabled(modem);
    BtnConfig->setEnabled(modem);
    BtnSearch->setEnabled(!modem);
    updateOkButton();
    CBoxTCPIP->setEnabled(!modem);
    enableRasGroup(!modem);
    RBEthernet->setEnabled(!modem && CBoxTCPIP->isChecked());
    RBSerial->setEnabled(!modem && CBoxTCPIP->isChecked());
    enableAddressEdits();
}

void TQuickForm::CBoxTCPIPClick()
{
    const bool tcp = CBoxTCPIP->isChecked();
    PageControl1->setCurrentWidget(tcp ? TabTCPIP : TabSerial);
    TabSerial->setEnabled(!tcp);
    TabTCPIP->setEnabled(tcp);
    enableRasGroup(RBSerial->isChecked() && tcp);
    RBEthernet->setEnabled(tcp);
    RBSerial->setEnabled(tcp);
    enableAddressEdits();
    enablePortGroup(!tcp);
    CBoxModem->setEnabled(!tcp);
    CBoxFast->setEnabled(!tcp);
    SpinNodeId->setEnabled(!tcp);
    ComboModem->setEnabled(!tcp);
    EditPhone->setEnabled(!tcp);
    BtnConfig->setEnabled(!tcp);
    BtnSearch->setEnabled(!tcp);
}

void TQuickForm::PageControl2Change()
{
    const bool tcp = CBoxTCPIP->isChecked();
    RBEthernet->setEnabled(tcp);
    RBSerial->setEnabled(tcp);
    enableAddressEdits();
    enableRasGroup(RBSerial->isChecked() && RBSerial->isEnabled());
    applyModemAuto();
    // Written at once; a later Cancel does not take it back.
    env_.QuickConnectTcp->tcpmode = !tcp ? 0 : (RBEthernet->isChecked() ? 1 : 2);
}

void TQuickForm::RBEthernetClick()
{
    RBSerial->setChecked(!RBEthernet->isChecked());
    IPAddressEthernet->setEnabled(RBEthernet->isChecked());
    IPAddressSerial->setEnabled(RBSerial->isChecked());
}

void TQuickForm::RBSerialClick()
{
    RBEthernet->setChecked(!RBSerial->isChecked());
    IPAddressEthernet->setEnabled(RBEthernet->isChecked());
    IPAddressSerial->setEnabled(RBSerial->isChecked());
    ComboRAS->setEnabled(RBSerial->isChecked());
}

void TQuickForm::BtnDefaultAddressClick()
{
    if (IPAddressEthernet->isEnabled())
        PopupMenuDefault->popup(QCursor::pos());
    if (IPAddressSerial->isEnabled())
        IPAddressSerial->setText(env_.DefaultPppAddress);
}

void TQuickForm::EditNodeItemEthernetClick()
{
    if (IPAddressSerial->isEnabled())
        IPAddressSerial->setText(env_.DefaultPppAddress);
    if (IPAddressEthernet->isEnabled())
        IPAddressEthernet->setText(kDefaultLanAddress);
}

void TQuickForm::EditNodeItemUSBClick()
{
    if (IPAddressSerial->isEnabled())
        IPAddressSerial->setText(env_.DefaultPppAddress);
    if (IPAddressEthernet->isEnabled())
        IPAddressEthernet->setText(kUsbLanAddress);
}

void TQuickForm::BtnConfigClick()
{
    if (env_.ConfigureModemLine && ComboModem->currentIndex() >= 0 && TapiAvailable && !env_.ModemList.isEmpty())
        env_.ConfigureModemLine(this, ComboModem->currentIndex());
}

void TQuickForm::BtnNewRASClick()
{
    if (!env_.CreateRasEntry || env_.CreateRasEntry(this) != 0)
        return;
    RasAvailable = env_.ReloadRasApi && env_.ReloadRasApi();
    if (!RasAvailable) {
        ShowInfo(Format(LoadStr(IDS_SITE_QUICK_RAS_UNLOADED), {env_.DialerName}));
        return;
    }
    QStringList entries;
    if (env_.EnumRasEntries)
        env_.EnumRasEntries(entries);
    if (env_.RasEntryList)
        *env_.RasEntryList = entries;
    ComboRAS->clear();
    if (!entries.isEmpty()) {
        ComboRAS->addItems(entries);
        ComboRAS->setCurrentIndex(0);
    }
}

void TQuickForm::BtnEditRASClick()
{
    if (env_.EditRasEntry)
        env_.EditRasEntry(this, ComboRAS->currentText());
}

void TQuickForm::BtnOkClick()
{
    TComDescr &com = *env_.QuickConnect;
    TRasDescr &ras = *env_.QuickConnectTcp;
    if (!CBoxTCPIP->isChecked()) {
        com.ComPort = selectedPortIndex();
        PortText = ComboPort->currentText();
    }
    com.BaudRate = std::max(0, ComboBaud->currentIndex());
    com.Parity = ParityIndex();
    com.Flow = FlowIndex();
    com.Modem = CBoxModem->isChecked() ? 1 : 0;
    com.ModemName.clear();
    if (ComboModem->currentIndex() >= 0)
        com.ModemName = FitField(ComboModem->currentText(), kModemNameSize);
    // The records keep fixed fields: longer texts are cut to them.
    com.TelNumber = FitField(EditPhone->text(), kTelNumberSize);
    com.NodeId = SpinNodeId->value();
    com.FastProtocol = CBoxFast->isChecked() ? 1 : 0;
    if (CBoxTCPIP->isChecked()) {
        ras.tcpipeth = withoutBlanks(IPAddressEthernet->text());
        ras.tcpipser = withoutBlanks(IPAddressSerial->text());
        ras.tcpuserid = FitField(EditUserID->text(), kRasTextSize);
        ras.tcppassword = FitField(EditPassword->text(), kRasTextSize);
        ras.tcptelephone = ChBoxTelephone->isChecked() ? FitField(EditTelephone->text(), kRasTextSize) : QString();
        if (ComboRAS->isEnabled())
            ras.tcppbEntry = FitField(ComboRAS->currentText(), kRasTextSize);
        ras.tcpsavepass = ChBoxSavePassword->isChecked() ? 1 : 0;
        ras.tcpusetel = ChBoxTelephone->isChecked() ? 1 : 0;
        ras.tcpmode = RBEthernet->isChecked() ? 1 : 2;
    } else {
        ras.tcpmode = 0;
    }
    done(mrOk);
}

void TQuickForm::BtnSearchClick()
{
    bool flags[4];
    {
        TSearchDlg search(this);
        if (ExecModal(&search) != mrOk)
            return;
        flags[dsfPort] = search.CBox1->isChecked();
        flags[dsfBaud] = search.CBox2->isChecked();
        flags[dsfParity] = search.CBox3->isChecked();
        flags[dsfFast] = search.CBox4->isChecked();
    }
    if (!env_.Link)
        return;
    TComDescr block;
    block.ComPort = selectedPortIndex();
    block.BaudRate = std::max(0, ComboBaud->currentIndex());
    block.Parity = ParityIndex();
    block.Flow = FlowIndex();
    block.NodeId = SpinNodeId->value();
    block.FastProtocol = CBoxFast->isChecked() ? 1 : 0;
    int result = 0;
    {
        TConnectDlg detect(this, *env_.Link, env_.ComPortList ? *env_.ComPortList : QStringList());
        detect.Setup(flags, &block);
        result = ExecModal(&detect);
    }
    if (result != mrOk)
        return;
    selectPort(block.ComPort);
    ComboBaud->setCurrentIndex(block.BaudRate);
    SetParityIndex(block.Parity);
    SetFlowIndex(block.Flow);
    SpinNodeId->setValue(block.NodeId);
    CBoxFast->setChecked(block.FastProtocol != 0);
    BtnOkClick();
}

bool ShowQuickForm(TLineOpener &opener, QWidget *owner)
{
    if (!opener.QuickCom || !opener.QuickTcp)
        return false;
    TQuickFormEnv env;
    env.QuickConnect = opener.QuickCom;
    env.QuickConnectTcp = opener.QuickTcp;
    env.ComPortList = opener.ComPortList;
    env.ModemList = opener.Tapi.ModemNames();
    env.RasEntryList = opener.RasEntryList;
    env.DefaultPppAddress = opener.DefaultPppAddress;
    env.ModemAuto = opener.ModemAuto;
    env.Link = &opener.Link;
    env.ConfigureModemLine = [&opener](QWidget *w, int position) { opener.Tapi.ConfigureModemLine(w, position); };
    TQuickForm form(owner, env);
    form.SetAvailability(opener.TapiAvailable, opener.RasAvailable);
    return ExecModal(&form) == mrOk;
}
