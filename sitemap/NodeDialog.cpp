#include "sitemap/NodeDialog.h"

#include "core/IPEdit.h"
#include "platform/Dialogs.h"
#include "sitemap/ConnectionSummary.h"
#include "sitemap/SiteChecks.h"
#include "sitemap/StringIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QEvent>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tw;

namespace {
// The address a unit answers on over its USB port.
const QString kUsbDefaultAddress = QStringLiteral("192.168.200.1");
// What the operator may type into the name and the Archives Seed.
constexpr int kNameLength = 16;
constexpr int kSeedLength = 6;

// The control's own enabled state, whatever the state of its parents.
bool OwnEnabled(const QWidget *w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

QLineEdit *NewEdit(const char *name, QWidget *parent, int maxLength = 0)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

// Shows a stored text whole: a longer text (an in-place rename has no limit, a
// sites file may hold anything) lifts the edit's limit to its own length, so that
// OK does not cut it behind the operator's back.
void SetTextWithin(QLineEdit *edit, const QString &text, int limit)
{
    edit->setMaxLength(qMax(limit, int(text.size())));
    edit->setText(text);
}

QComboBox *NewCombo(const char *name, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QCheckBox *NewCheck(const char *name, const QString &text, QWidget *parent)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Fills a list with its entries, the first selected, or the named one when a name
// is given (none when it is missing).
void LoadList(QComboBox *combo, const QStringList &entries, const QString &selected)
{
    combo->clear();
    combo->addItems(entries);
    combo->setCurrentIndex(0);
    if (!selected.isEmpty())
        combo->setCurrentIndex(combo->findText(selected, Qt::MatchExactly));
}

QPushButton *NewButton(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}
} // namespace

// --- TRadioGroup -------------------------------------------------------------------

TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, QWidget *parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this))
{
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items[i], this);
        group_->addButton(b, i);
        layout->addWidget(b);
    }
}

int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    if (QAbstractButton *b = group_->button(index)) {
        b->setChecked(true);
        return;
    }
    group_->setExclusive(false);
    for (QAbstractButton *b : group_->buttons())
        b->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton *TRadioGroup::Button(int index) const { return qobject_cast<QRadioButton *>(group_->button(index)); }

// --- Port list entries ---------------------------------------------------------------

int PortNumberOfEntry(const QString &entry)
{
    static const QRegularExpression com(QStringLiteral("COM(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression trailing(QStringLiteral("(\\d+)$"));
    QRegularExpressionMatch m = com.match(entry);
    if (!m.hasMatch())
        m = trailing.match(entry);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

// --- Layout --------------------------------------------------------------------------

TNewNodeDlg::TNewNodeDlg(QWidget *owner, const TNodeDialogEnv &env) : QDialog(owner), env_(env)
{
    BuildLayout();
    ConnectHandlers();
}

void TNewNodeDlg::BuildLayout()
{
    setObjectName(QStringLiteral("NewNodeDlg"));
    resize(530, 460);

    EditName = NewEdit("EditName", this, kNameLength);
    EditDescr = NewEdit("EditDescr", this);
    EditSeed = NewEdit("EditSeed", this, kSeedLength);
    ComboPath = NewCombo("ComboPath", this);
    ComboPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    BtnBrowse = NewButton("BtnBrowse", QStringLiteral("&Browse..."), this);
    CBoxTCPIP = NewCheck("CBoxTCPIP", QStringLiteral("Use TCP/IP Protocol"), this);
    CBoxTCPIP->setChecked(true);

    auto *top = new QGridLayout;
    top->addWidget(new QLabel(QStringLiteral("Name"), this), 0, 0);
    top->addWidget(EditName, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("(max 16 char)"), this), 0, 2);
    top->addWidget(new QLabel(QStringLiteral("Description"), this), 1, 0);
    top->addWidget(EditDescr, 1, 1, 1, 2);
    top->addWidget(new QLabel(QStringLiteral("Archives Seed"), this), 2, 0);
    top->addWidget(EditSeed, 2, 1);
    top->addWidget(new QLabel(QStringLiteral("(max 6 char)"), this), 2, 2);
    top->addWidget(new QLabel(QStringLiteral("Archives Path"), this), 3, 0);
    auto *pathRow = new QHBoxLayout;
    pathRow->addWidget(ComboPath);
    pathRow->addWidget(BtnBrowse);
    top->addLayout(pathRow, 3, 1, 1, 2);
    top->addWidget(CBoxTCPIP, 4, 0, 1, 3);

    PageControl1 = new QTabWidget(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = BuildSerialPage();
    TabSheet2 = BuildTcpipPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("Serial"));
    PageControl1->addTab(TabSheet2, QStringLiteral("TCP/IP"));

    BtnOk = NewButton("BtnOk", QStringLiteral("&OK"), this);
    BtnOk->setDefault(true);
    BtnCancel = NewButton("BtnCancel", QStringLiteral("&Cancel"), this);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(PageControl1);
    layout->addLayout(buttons);
}

QWidget *TNewNodeDlg::BuildSerialPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));

    auto *comm = new QGroupBox(QStringLiteral("Communication Settings"), page);
    ComboPort = NewCombo("ComboPort", comm);
    ComboBaud = NewCombo("ComboBaud", comm);
    for (int i = 0; i < kBaudRateCount; ++i)
        ComboBaud->addItem(BaudRateText(i));
    QStringList parity, flow;
    for (int i = 0; i < kParityCount; ++i)
        parity << ParityText(i);
    for (int i = 0; i < kFlowControlCount; ++i)
        flow << FlowControlText(i);
    GroupParity = new TRadioGroup(QStringLiteral("Parity"), parity, comm);
    GroupParity->setObjectName(QStringLiteral("GroupParity"));
    GroupFlow = new TRadioGroup(QStringLiteral("Flow Control"), flow, comm);
    GroupFlow->setObjectName(QStringLiteral("GroupFlow"));
    auto *commLayout = new QGridLayout(comm);
    commLayout->addWidget(new QLabel(QStringLiteral("Port"), comm), 0, 0);
    commLayout->addWidget(ComboPort, 0, 1);
    commLayout->addWidget(new QLabel(QStringLiteral("Baud Rate"), comm), 1, 0);
    commLayout->addWidget(ComboBaud, 1, 1);
    commLayout->addWidget(GroupParity, 2, 0);
    commLayout->addWidget(GroupFlow, 2, 1);

    auto *modem = new QGroupBox(QStringLiteral("Modem Settings"), page);
    CBoxModem = NewCheck("CBoxModem", QStringLiteral("Modem"), modem);
    ComboModem = NewCombo("ComboModem", modem);
    BtnConfig = NewButton("BtnConfig", QStringLiteral("&Configure"), modem);
    EditPhone = NewEdit("EditPhone", modem, kTelNumberSize - 1);
    auto *modemLayout = new QGridLayout(modem);
    modemLayout->addWidget(CBoxModem, 0, 0);
    modemLayout->addWidget(ComboModem, 1, 0);
    modemLayout->addWidget(BtnConfig, 1, 1);
    modemLayout->addWidget(new QLabel(QStringLiteral("Phone number"), modem), 2, 0);
    modemLayout->addWidget(EditPhone, 3, 0, 1, 2);

    SpinNodeId = new QSpinBox(page);
    SpinNodeId->setObjectName(QStringLiteral("SpinNodeId"));
    SpinNodeId->setRange(1, 254);
    CBoxFast = NewCheck("CBoxFast", QStringLiteral("Fast protocol"), page);

    auto *node = new QHBoxLayout;
    node->addWidget(new QLabel(QStringLiteral("Node Id"), page));
    node->addWidget(SpinNodeId);
    node->addWidget(CBoxFast);
    node->addStretch();

    auto *layout = new QGridLayout(page);
    layout->addWidget(comm, 0, 0);
    layout->addWidget(modem, 0, 1);
    layout->addLayout(node, 1, 0, 1, 2);
    return page;
}

QWidget *TNewNodeDlg::BuildTcpipPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    PageControl2 = new QTabWidget(page);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setDocumentMode(true);

    TabSerialEthernet = new QWidget;
    TabSerialEthernet->setObjectName(QStringLiteral("TabSerialEthernet"));
    auto *net = new QGroupBox(QStringLiteral("Networking "), TabSerialEthernet);
    RBEthernet = new QRadioButton(QStringLiteral("Ethernet LAN"), net);
    RBEthernet->setObjectName(QStringLiteral("RBEthernet"));
    RBEthernet->setChecked(true);
    IPAddressEthernet = new TIPEdit(net);
    IPAddressEthernet->setObjectName(QStringLiteral("IPAddressEthernet"));
    RBSerial = new QRadioButton(QStringLiteral("Serial (PPP)"), net);
    RBSerial->setObjectName(QStringLiteral("RBSerial"));
    IPAddressSerial = new TIPEdit(net);
    IPAddressSerial->setObjectName(QStringLiteral("IPAddressSerial"));
    BtnDefaultAddress = new QToolButton(net);
    BtnDefaultAddress->setObjectName(QStringLiteral("BtnDefaultAddress"));
    BtnDefaultAddress->setText(QStringLiteral("Default IP"));
    BtnDefaultAddress->setToolTip(QStringLiteral("Set Default IP Address"));
    PopupMenuDefault = new QMenu(this);
    PopupMenuDefault->setObjectName(QStringLiteral("PopupMenuDefault"));
    EditNodeItemEthernet = PopupMenuDefault->addAction(QStringLiteral("Ethernet"));
    EditNodeItemEthernet->setObjectName(QStringLiteral("EditNodeItemEthernet"));
    EditNodeItemUSB = PopupMenuDefault->addAction(QStringLiteral("USB"));
    EditNodeItemUSB->setObjectName(QStringLiteral("EditNodeItemUSB"));
    auto *netLayout = new QGridLayout(net);
    netLayout->addWidget(RBEthernet, 0, 0);
    netLayout->addWidget(new QLabel(QStringLiteral("IP Address"), net), 0, 1);
    netLayout->addWidget(IPAddressEthernet, 0, 2);
    netLayout->addWidget(RBSerial, 1, 0);
    netLayout->addWidget(new QLabel(QStringLiteral("IP Address"), net), 1, 1);
    netLayout->addWidget(IPAddressSerial, 1, 2);
    netLayout->addWidget(BtnDefaultAddress, 2, 2);
    (new QVBoxLayout(TabSerialEthernet))->addWidget(net);

    TabSerial = new QWidget;
    TabSerial->setObjectName(QStringLiteral("TabSerial"));
    EditUserID = NewEdit("EditUserID", TabSerial, kRasTextSize - 1);
    EditPassword = NewEdit("EditPassword", TabSerial, kRasTextSize - 1);
    EditPassword->setEchoMode(QLineEdit::Password);
    ChBoxSavePassword = NewCheck("ChBoxSavePassword", QStringLiteral("Save Password"), TabSerial);
    EditTelephone = NewEdit("EditTelephone", TabSerial, kRasTextSize - 1);
    ChBoxTelephone = NewCheck("ChBoxTelephone", QStringLiteral("Use Telephon Number"), TabSerial);
    LabelPbEntry = new QLabel(QStringLiteral("PhoneBook Entry"), TabSerial);
    LabelPbEntry->setObjectName(QStringLiteral("LabelPbEntry"));
    ComboRAS = NewCombo("ComboRAS", TabSerial);
    BtnEditRAS = NewButton("BtnEditRAS", QStringLiteral("Edit RAS"), TabSerial);
    BtnNewRAS = NewButton("BtnNewRAS", QStringLiteral("New RAS"), TabSerial);
    auto *ras = new QGridLayout(TabSerial);
    ras->addWidget(new QLabel(QStringLiteral("UserID"), TabSerial), 0, 0);
    ras->addWidget(EditUserID, 0, 1);
    ras->addWidget(new QLabel(QStringLiteral("Password"), TabSerial), 1, 0);
    ras->addWidget(EditPassword, 1, 1);
    ras->addWidget(ChBoxSavePassword, 1, 2);
    ras->addWidget(new QLabel(QStringLiteral("Telephon Number"), TabSerial), 2, 0);
    ras->addWidget(EditTelephone, 2, 1);
    ras->addWidget(ChBoxTelephone, 2, 2);
    ras->addWidget(LabelPbEntry, 3, 0);
    ras->addWidget(ComboRAS, 3, 1);
    auto *rasButtons = new QHBoxLayout;
    rasButtons->addWidget(BtnEditRAS);
    rasButtons->addWidget(BtnNewRAS);
    ras->addLayout(rasButtons, 3, 2);

    PageControl2->addTab(TabSerialEthernet, QStringLiteral("Ethernet/Serial Settings"));
    PageControl2->addTab(TabSerial, QStringLiteral("RAS Settings"));
    (new QVBoxLayout(page))->addWidget(PageControl2);
    return page;
}

void TNewNodeDlg::ConnectHandlers()
{
    EditName->installEventFilter(this);
    connect(EditName, &QLineEdit::textChanged, this, [this] { EditNameChange(); });
    connect(EditPhone, &QLineEdit::textChanged, this, [this] { EditPhoneChange(); });
    // A change of a check box or of a radio button's checked state made by the
    // program runs its handler as a user's click does.
    connect(CBoxModem, &QCheckBox::toggled, this, [this] { CBoxModemClick(); });
    connect(CBoxTCPIP, &QCheckBox::toggled, this, [this] { CBoxTCPIPClick(); });
    connect(RBEthernet, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RBEthernetClick();
    });
    connect(RBSerial, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            RBSerialClick();
    });
    connect(PageControl2, &QTabWidget::currentChanged, this, [this] { PageControl2Change(); });
    connect(BtnConfig, &QPushButton::clicked, this, [this] { BtnConfigClick(); });
    connect(BtnBrowse, &QPushButton::clicked, this, [this] { BtnBrowseClick(); });
    connect(BtnNewRAS, &QPushButton::clicked, this, [this] { BtnNewRASClick(); });
    connect(BtnEditRAS, &QPushButton::clicked, this, [this] { BtnEditRASClick(); });
    connect(BtnDefaultAddress, &QToolButton::clicked, this, [this] { BtnDefaultAddressClick(); });
    connect(EditNodeItemEthernet, &QAction::triggered, this, [this] { EditNodeItemEthernetClick(); });
    connect(EditNodeItemUSB, &QAction::triggered, this, [this] { EditNodeItemUSBClick(); });
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        if (!BtnOk->isEnabled() || !CheckTexts())
            return;
        BtnOkClick();
        accept();
    });
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

bool TNewNodeDlg::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == EditName && event->type() == QEvent::FocusOut)
        EditNameExit();
    return QDialog::eventFilter(watched, event);
}

// --- Set-up and activation -----------------------------------------------------------

void TNewNodeDlg::Setup(TNodeDescr *record, bool isNew, int instanceNumber, bool rasAvailable, bool tapiAvailable)
{
    record_ = record;
    isNew_ = isNew;
    instanceNumber_ = instanceNumber;
    rasAvailable_ = rasAvailable;
    tapiAvailable_ = tapiAvailable;
    QString caption = LoadStr(isNew ? IDS_SITE_NODE_CAPTION_NEW : IDS_SITE_NODE_CAPTION_EDIT);
    if (instanceNumber != 1)
        caption += LoadStr(IDS_SITE_READ_ONLY_SUFFIX);
    setWindowTitle(caption);
}

void TNewNodeDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TNewNodeDlg::FormActivate()
{
    validateAtClose_ = false;
    if (!record_)
        return;
    const TNodeDescr &r = *record_;
    SetTextWithin(EditName, r.Name, kNameLength);
    EditDescr->setText(r.Description);
    SetTextWithin(EditSeed, r.ArchivesSeed, kSeedLength);

    ComboPath->clear();
    if (env_.ArchivePaths)
        ComboPath->addItems(*env_.ArchivePaths);
    SelectPath(r.ArchivesPath);

    ComboPort->clear();
    if (env_.ComPortList)
        ComboPort->addItems(*env_.ComPortList);
    portText_ = ComPortText(r.Com.ComPort);
    ComboPort->setCurrentIndex(-1);
    for (int i = 0; i < ComboPort->count(); ++i)
        if (PortNumberOfEntry(ComboPort->itemText(i)) == r.Com.ComPort + 1) {
            ComboPort->setCurrentIndex(i);
            break;
        }
    // An index outside its table selects nothing.
    ComboBaud->setCurrentIndex(r.Com.BaudRate >= 0 && r.Com.BaudRate < kBaudRateCount ? r.Com.BaudRate : -1);
    GroupParity->SetItemIndex(r.Com.Parity);
    GroupFlow->SetItemIndex(r.Com.Flow);
    CBoxModem->setChecked(r.Com.Modem != 0);

    if (tapiAvailable_ && env_.ModemList && !env_.ModemList->isEmpty())
        LoadList(ComboModem, *env_.ModemList, r.Com.ModemName);
    else
        LoadList(ComboModem, QStringList{LoadStr(IDS_SITE_NO_DEVICES)}, QString());

    EditPhone->setText(r.Com.TelNumber);
    CBoxFast->setChecked(r.Com.FastProtocol != 0);
    SpinNodeId->setValue(r.Com.NodeId);

    EditUserID->setText(r.Ras.tcpuserid);
    EditPassword->setText(r.Ras.tcpsavepass ? r.Ras.tcppassword : QString());
    EditTelephone->setText(r.Ras.tcptelephone);
    ChBoxSavePassword->setChecked(r.Ras.tcpsavepass != 0);
    ChBoxTelephone->setChecked(r.Ras.tcpusetel != 0);
    IPAddressEthernet->SetText(r.Ras.tcpipeth);
    IPAddressSerial->SetText(r.Ras.tcpipser);

    if (rasAvailable_ && env_.RasEntryList && !env_.RasEntryList->isEmpty())
        LoadList(ComboRAS, *env_.RasEntryList, r.Ras.tcppbEntry);
    else
        ComboRAS->clear();

    const int mode = r.Ras.tcpmode;
    CBoxTCPIP->setChecked(mode != 0);
    if (mode == 0 || mode == 1) {
        RBEthernet->setChecked(true);
    } else if (mode == 2) {
        RBSerial->setChecked(true);
    } else {
        // A mode outside its table checks neither radio button.
        RBEthernet->setAutoExclusive(false);
        RBSerial->setAutoExclusive(false);
        RBEthernet->setChecked(false);
        RBSerial->setChecked(false);
        RBEthernet->setAutoExclusive(true);
        RBSerial->setAutoExclusive(true);
    }
    {
        const QSignalBlocker block(PageControl2);
        if (CBoxTCPIP->isChecked()) {
            PageControl1->setCurrentWidget(TabSheet2);
            PageControl2->setCurrentWidget(TabSerialEthernet);
        } else {
            PageControl1->setCurrentWidget(TabSheet1);
        }
    }

    RuleActivation();
    UpdateOkButton();
    EditName->setFocus();
    if (instanceNumber_ != 1)
        ShowInfo(LoadStr(IDS_SITE_READ_ONLY_FORM));
}

void TNewNodeDlg::SelectPath(const QString &path)
{
    for (int i = 0; i < ComboPath->count(); ++i)
        if (SameArchivesPath(ComboPath->itemText(i), path)) {
            ComboPath->setCurrentIndex(i);
            return;
        }
    ComboPath->insertItem(0, path);
    ComboPath->setCurrentIndex(0);
}

// --- Enabling ------------------------------------------------------------------------

void TNewNodeDlg::UpdateOkButton()
{
    BtnOk->setEnabled(instanceNumber_ == 1 && !EditName->text().isEmpty()
                      && (!CBoxModem->isChecked() || !EditPhone->text().isEmpty()));
}

void TNewNodeDlg::EnablePortGroup(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(ComboPort), static_cast<QWidget *>(ComboBaud),
                       static_cast<QWidget *>(GroupParity), static_cast<QWidget *>(GroupFlow)})
        w->setEnabled(on);
}

void TNewNodeDlg::EnableModemGroup(bool on)
{
    ComboModem->setEnabled(on);
    EditPhone->setEnabled(on);
    BtnConfig->setEnabled(on);
}

void TNewNodeDlg::EnableRasGroup(bool on)
{
    for (QWidget *w : {static_cast<QWidget *>(EditUserID), static_cast<QWidget *>(EditPassword),
                       static_cast<QWidget *>(ChBoxSavePassword), static_cast<QWidget *>(EditTelephone),
                       static_cast<QWidget *>(ChBoxTelephone), static_cast<QWidget *>(BtnNewRAS),
                       static_cast<QWidget *>(BtnEditRAS), static_cast<QWidget *>(ComboRAS)})
        w->setEnabled(on);
}

void TNewNodeDlg::EnableAddressEdits()
{
    IPAddressEthernet->setEnabled(RBEthernet->isChecked() && OwnEnabled(RBEthernet));
    IPAddressSerial->setEnabled(RBSerial->isChecked() && OwnEnabled(RBSerial));
}

void TNewNodeDlg::ApplyModemAuto()
{
    // With automatic modem choice the dial-up line takes the next free modem and
    // the node's telephone number: no phonebook entry is chosen.
    if (!env_.ModemAuto)
        return;
    LabelPbEntry->setEnabled(false);
    ComboRAS->setEnabled(false);
    BtnEditRAS->setEnabled(false);
    BtnNewRAS->setEnabled(false);
}

void TNewNodeDlg::RuleActivation()
{
    const bool tcp = CBoxTCPIP->isChecked();
    const bool modem = CBoxModem->isChecked();
    EnablePortGroup(!modem && !tcp);
    CBoxModem->setEnabled(!tcp);
    EnableModemGroup(!tcp);
    CBoxFast->setEnabled(!tcp);
    SpinNodeId->setEnabled(!tcp);
    TabSheet1->setEnabled(!tcp);
    TabSheet2->setEnabled(tcp);
    RBEthernet->setEnabled(tcp);
    RBSerial->setEnabled(tcp);
    EnableAddressEdits();
    EnableRasGroup(RBSerial->isChecked());
    ApplyModemAuto();
}

void TNewNodeDlg::RuleSubPage()
{
    const bool tcp = CBoxTCPIP->isChecked();
    RBEthernet->setEnabled(tcp);
    RBSerial->setEnabled(tcp);
    EnableAddressEdits();
    EnableRasGroup(RBSerial->isChecked() && OwnEnabled(RBSerial));
    ApplyModemAuto();
}

// --- Handlers ------------------------------------------------------------------------

void TNewNodeDlg::EditNameChange() { UpdateOkButton(); }
void TNewNodeDlg::EditPhoneChange() { UpdateOkButton(); }

void TNewNodeDlg::EditNameExit()
{
    if (EditSeed->text().isEmpty())
        EditSeed->setText(EditName->text().left(kSeedLength));
}

void TNewNodeDlg::CBoxModemClick()
{
    const bool tcp = CBoxTCPIP->isChecked();
    const bool modem = CBoxModem->isChecked();
    EnablePortGroup(!modem && !tcp);
    ComboModem->setEnabled(modem);
    EditPhone->setEnabled(modem);
    BtnConfig->setEnabled(modem);
    UpdateOkButton();
    CBoxTCPIP->setEnabled(!modem);
    EnableRasGroup(!modem);
    RBEthernet->setEnabled(!modem && tcp);
    RBSerial->setEnabled(!modem && tcp);
    EnableAddressEdits();
}

void TNewNodeDlg::CBoxTCPIPClick()
{
    const bool tcp = CBoxTCPIP->isChecked();
    PageControl1->setCurrentWidget(tcp ? TabSheet2 : TabSheet1);
    TabSheet1->setEnabled(!tcp);
    TabSheet2->setEnabled(tcp);
    EnableRasGroup(RBSerial->isChecked() && tcp);
    RBEthernet->setEnabled(tcp);
    RBSerial->setEnabled(tcp);
    EnableAddressEdits();
    EnablePortGroup(!tcp);
    CBoxModem->setEnabled(!tcp);
    CBoxFast->setEnabled(!tcp);
    SpinNodeId->setEnabled(!tcp);
    EnableModemGroup(!tcp);
}

void TNewNodeDlg::PageControl2Change() { RuleSubPage(); }

void TNewNodeDlg::RBEthernetClick()
{
    RBSerial->setChecked(!RBEthernet->isChecked());
    EnableAddressEdits();
}

void TNewNodeDlg::RBSerialClick()
{
    RBEthernet->setChecked(!RBSerial->isChecked());
    EnableAddressEdits();
    ComboRAS->setEnabled(RBSerial->isChecked());
}

void TNewNodeDlg::BtnConfigClick()
{
    if (env_.Link.ConfigureModemLine)
        env_.Link.ConfigureModemLine(this, ComboModem->currentIndex());
}

void TNewNodeDlg::BtnBrowseClick()
{
    const QString folder = PromptFolder(this, LoadStr(IDS_SITE_BROWSE_TITLE), ComboPath->currentText());
    if (folder.isEmpty() || SameArchivesPath(folder, ComboPath->currentText()))
        return;
    SelectPath(folder);
}

void TNewNodeDlg::BtnNewRASClick()
{
    if (!env_.Link.RasEntryDlg)
        return;
    int error = 0;
    if (!env_.Link.RasEntryDlg(this, QString(), kRasEntryNew, error) && error != 0) {
        ShowInfo(Format(IDS_SITE_RAS_ENTRY_ERROR, {error}));
        return;
    }
    // Created or cancelled: the phonebook may have changed either way.
    const QStringList entries = env_.Link.EnumRasEntries ? env_.Link.EnumRasEntries()
                                : env_.RasEntryList    ? *env_.RasEntryList
                                                       : QStringList();
    if (env_.RasEntryList)
        *env_.RasEntryList = entries;
    ComboRAS->clear();
    ComboRAS->addItems(entries);
    if (!entries.isEmpty())
        ComboRAS->setCurrentIndex(int(entries.size()) - 1);
}

void TNewNodeDlg::BtnEditRASClick()
{
    if (!env_.Link.RasEntryDlg)
        return;
    int error = 0;
    if (!env_.Link.RasEntryDlg(this, ComboRAS->currentText(), kRasEntryNoRename, error) && error != 0)
        ShowInfo(Format(IDS_SITE_RAS_ENTRY_ERROR, {error}));
}

void TNewNodeDlg::BtnDefaultAddressClick()
{
    if (OwnEnabled(IPAddressEthernet))
        PopupMenuDefault->popup(QCursor::pos());
    else if (OwnEnabled(IPAddressSerial))
        IPAddressSerial->SetText(env_.DefaultPppAddress);
}

void TNewNodeDlg::EditNodeItemEthernetClick()
{
    if (OwnEnabled(IPAddressSerial))
        IPAddressSerial->SetText(env_.DefaultPppAddress);
    if (OwnEnabled(IPAddressEthernet))
        IPAddressEthernet->SetText(kDefaultLanAddress);
}

void TNewNodeDlg::EditNodeItemUSBClick()
{
    if (OwnEnabled(IPAddressSerial))
        IPAddressSerial->SetText(env_.DefaultPppAddress);
    if (OwnEnabled(IPAddressEthernet))
        IPAddressEthernet->SetText(kUsbDefaultAddress);
}

// --- OK and close --------------------------------------------------------------------

void TNewNodeDlg::FocusField(QWidget *field)
{
    // Bring the pages that hold the field to the front, then focus it.
    for (QWidget *w = field; w && w != this; w = w->parentWidget()) {
        if (w == TabSerialEthernet || w == TabSerial) {
            const QSignalBlocker block(PageControl2);
            PageControl2->setCurrentWidget(w);
        } else if (w == TabSheet1 || w == TabSheet2) {
            PageControl1->setCurrentWidget(w);
        }
    }
    field->setFocus();
}

bool TNewNodeDlg::CheckTexts()
{
    struct Field {
        QWidget *control;
        QString text;
        int nameId;
        bool stored;
    };
    const Field fields[] = {
        {EditName, EditName->text(), IDS_SITE_FIELD_NAME, true},
        {EditDescr, EditDescr->text(), IDS_SITE_FIELD_DESCRIPTION, true},
        {EditSeed, EditSeed->text(), IDS_SITE_FIELD_SEED, true},
        {ComboPath, ComboPath->currentText(), IDS_SITE_FIELD_PATH, true},
        {ComboModem, ComboModem->currentText(), IDS_SITE_FIELD_MODEM_NAME, true},
        {EditPhone, EditPhone->text(), IDS_SITE_FIELD_PHONE, true},
        {EditUserID, EditUserID->text(), IDS_SITE_FIELD_USERID, true},
        {EditTelephone, EditTelephone->text(), IDS_SITE_FIELD_TELEPHONE, ChBoxTelephone->isChecked()},
        {ComboRAS, ComboRAS->currentText(), IDS_SITE_FIELD_PBENTRY, OwnEnabled(ComboRAS)},
    };
    for (const Field &f : fields)
        if (f.stored && !CheckFieldText(f.text, f.nameId)) {
            FocusField(f.control);
            return false;
        }
    return true;
}

void TNewNodeDlg::BtnOkClick()
{
    if (!record_)
        return;
    TNodeDescr &r = *record_;
    r.Name = EditName->text();
    r.Description = EditDescr->text();
    r.ArchivesSeed = EditSeed->text();
    r.ArchivesPath = ComboPath->currentIndex() >= 0 ? ComboPath->currentText() : QString();
    if (env_.ArchivePaths) {
        env_.ArchivePaths->clear();
        for (int i = 0; i < ComboPath->count(); ++i)
            env_.ArchivePaths->append(ComboPath->itemText(i));
    }

    r.Com.ComPort = 0;
    if (ComboPort->currentIndex() >= 0) {
        portText_ = ComboPort->currentText();
        r.Com.ComPort = qMax(PortNumberOfEntry(portText_) - 1, 0);
    }
    // Nothing selected (an index that was outside its table) stores the default.
    const TComDescr defaults;
    r.Com.BaudRate = ComboBaud->currentIndex() >= 0 ? ComboBaud->currentIndex() : defaults.BaudRate;
    r.Com.Parity = GroupParity->ItemIndex() >= 0 ? GroupParity->ItemIndex() : defaults.Parity;
    r.Com.Flow = GroupFlow->ItemIndex() >= 0 ? GroupFlow->ItemIndex() : defaults.Flow;
    r.Com.Modem = CBoxModem->isChecked() ? 1 : 0;

    r.Com.ModemName.clear();
    if (ComboModem->currentIndex() >= 0)
        r.Com.ModemName = FitField(ComboModem->currentText(), kModemNameSize);
    r.Com.TelNumber = FitField(EditPhone->text(), kTelNumberSize);
    r.Com.NodeId = SpinNodeId->value();
    r.Com.FastProtocol = CBoxFast->isChecked() ? 1 : 0;

    validateAtClose_ = true;

    r.Ras.tcpmode = 0;
    if (CBoxTCPIP->isChecked())
        r.Ras.tcpmode = RBSerial->isChecked() ? 2 : 1;
    r.Ras.tcpipeth = RemoveBlanks(IPAddressEthernet->Text());
    r.Ras.tcpipser = RemoveBlanks(IPAddressSerial->Text());

    r.Ras.tcpuserid = FitField(EditUserID->text(), kRasTextSize);
    r.Ras.tcppassword = FitField(EditPassword->text(), kRasTextSize);
    r.Ras.tcptelephone = ChBoxTelephone->isChecked() ? FitField(EditTelephone->text(), kRasTextSize) : QString();
    r.Ras.tcpsavepass = ChBoxSavePassword->isChecked() ? 1 : 0;
    r.Ras.tcpusetel = ChBoxTelephone->isChecked() ? 1 : 0;
    if (OwnEnabled(ComboRAS))
        r.Ras.tcppbEntry = ComboRAS->currentIndex() >= 0 ? FitField(ComboRAS->currentText(), kRasTextSize) : QString();
}

bool TNewNodeDlg::FormClose()
{
    if (!validateAtClose_ || !record_)
        return true;
    validateAtClose_ = false;
    bool ok = true;
    if (!IsValidArchivesSeed(record_->ArchivesSeed, record_->ArchivesPath)) {
        ShowError(LoadStr(IDS_SITE_SEED_NOT_VALID));
        FocusField(EditSeed);
        ok = false;
    }
    if (!IsArchivesPathValid(record_->ArchivesPath)) {
        ShowError(LoadStr(IDS_SITE_PATH_NOT_VALID));
        if (ok)
            FocusField(ComboPath);
        ok = false;
    }
    return ok;
}

void TNewNodeDlg::done(int result)
{
    if (result == QDialog::Accepted && !FormClose())
        return;
    validateAtClose_ = false;
    QDialog::done(result);
}
