/*
 * Builds the link pages, fills them from a record and writes them back, and keeps their controls'
 * enabled states consistent. BuildLinkPages creates every control as a child of the owner's
 * widgets. ShowComFields and ShowRasFields load the lists and values, and StoreComFields and
 * StoreRasFields cut text to the record's field sizes with FitField. The Rule methods combine the
 * TCP/IP check box, the two radios and the flags from OfferDialUp and OfferEntryEditor, so those
 * flags must be set before any rule runs. RunDialerEntryEditor runs the dialer's entry editor
 * behind a modal note that can abort it.
 */
#include "sitemap/LinkPages.h"

#include "link/LineDetect.h"
#include "model/ConnectionSummary.h"
#include "link/StringIds.h"
#include "platform/Dialer.h"
#include "platform/Dialogs.h"
#include "platform/IPEdit.h"
#include "platform/SecretStore.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "sitemap/StringIds.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QAbstractItemView>
#include <QComboBox>
#include <QStyle>
#include <QCursor>
#include <QDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {
// Fills a list with its entries, the first selected, or the named one when a name
// is given (none when it is missing).
void LoadList(QComboBox *combo, const QStringList &entries, const QString &selected)
{
    combo->clear();
    combo->addItems(entries);
    combo->setCurrentIndex(0);
    // A name missing from the list gives findText -1, so nothing is selected rather than keeping
    // the first entry.
    if (!selected.isEmpty())
        combo->setCurrentIndex(combo->findText(selected, Qt::MatchExactly));
}
} // namespace

// --- Port list entries ---------------------------------------------------------------

int PortNumberOfEntry(const QString &entry)
{
    // Turns ComEntryPort's result into the 1-based number that SelectPort and SelectedComPort
    // compare with a zero-based COM index plus one.
    return ComEntryPort(entry) + 1;
}

// --- Named controls ------------------------------------------------------------------

QLineEdit *TLinkPages::NewEdit(const char *name, QWidget *parent, int maxLength)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    // A zero or negative limit keeps QLineEdit's own default maximum length.
    if (maxLength > 0)
        e->setMaxLength(maxLength);
    return e;
}

QComboBox *TLinkPages::NewCombo(const char *name, QWidget *parent)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

void TLinkPages::FitListToItems(QComboBox *combo)
{
    // Measures with the drop-down view's font, since that is where the items are drawn.
    int widest = 0;
    for (int i = 0; i < combo->count(); ++i)
        widest = qMax(widest, combo->view()->fontMetrics().horizontalAdvance(combo->itemText(i)));
    // With the item's margins and room for a scroll bar.
    combo->view()->setMinimumWidth(widest + 16 + combo->style()->pixelMetric(QStyle::PM_ScrollBarExtent));
}

QCheckBox *TLinkPages::NewCheck(const char *name, const QString &text, QWidget *parent)
{
    auto *c = new QCheckBox(text, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

QPushButton *TLinkPages::NewButton(const char *name, const QString &text, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Without this, a push button in a dialog becomes the default button when it has focus, and
    // Enter would press it.
    b->setAutoDefault(false);
    return b;
}

// Qt sets WA_ForceDisabled only when setEnabled(false) is called on the widget itself. A control
// inside a disabled page therefore still counts as enabled here, while isEnabled() would say
// false.
bool TLinkPages::OwnEnabled(const QWidget *w) { return !w->testAttribute(Qt::WA_ForceDisabled); }

bool TLinkPages::RasEntryUsable()
{
    const QString entry = ComboRAS->currentText();
    // Only a chosen, non-empty entry that the list itself enables and that IsEntryName rejects
    // stops the caller. A disabled list, no selection or an empty text all pass.
    if (!OwnEnabled(ComboRAS) || ComboRAS->currentIndex() < 0 || entry.isEmpty() || TDialer::IsEntryName(entry))
        return true;
    ShowError(Format(IDS_SITE_RAS_ENTRY_REFUSED, {entry}));
    return false;
}

int TLinkPages::NewEntryIndex(const QStringList &before, const QStringList &after)
{
    // The last of them, should the dialer have gained more than one meanwhile.
    for (qsizetype i = after.size() - 1; i >= 0; --i)
        if (!before.contains(after.at(i)))
            return int(i);
    return -1;
}

// --- Layout --------------------------------------------------------------------------

void TLinkPages::BuildLinkPages(QWidget *owner, const TLinkPagesSetup &setup)
{
    // Kept for BtnDefaultAddressClick and SetDefaultAddresses, which put it in the serial-line
    // address.
    defaultPppAddress_ = setup.DefaultPppAddress;
    CBoxTCPIP = NewCheck("CBoxTCPIP", QStringLiteral("Use TCP/IP Protocol"), owner);
    PageControl1 = new QTabWidget(owner);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    SerialPage = BuildSerialPage(setup.Limits);
    SerialPage->setObjectName(QLatin1String(setup.SerialPageName));
    TcpipPage = BuildTcpipPage(owner, setup);
    TcpipPage->setObjectName(QLatin1String(setup.TcpipPageName));
    // addTab reparents each page to the tab widget, which then owns it.
    PageControl1->addTab(SerialPage, QStringLiteral("Serial"));
    PageControl1->addTab(TcpipPage, QStringLiteral("TCP/IP"));
}

QWidget *TLinkPages::BuildSerialPage(TLinkTextLimits limits)
{
    auto *page = new QWidget;

    auto *comm = new QGroupBox(QStringLiteral("Communication Settings"), page);
    ComboPort = NewCombo("ComboPort", comm);
    ComboPort->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    // Keeps the box at least 26 characters wide, whatever its entries.
    ComboPort->setMinimumContentsLength(26);
    // The tooltip always shows the current entry whole, even when the box cuts it.
    QObject::connect(ComboPort, &QComboBox::currentTextChanged, ComboPort, &QWidget::setToolTip);
    ComboBaud = NewCombo("ComboBaud", comm);
    // The item index is the record's baud rate index: ShowComFields selects com.BaudRate directly.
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
    // "No devices" whole.
    ComboModem->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    ComboModem->setMinimumContentsLength(12);
    BtnConfig = NewButton("BtnConfig", QStringLiteral("&Configure"), modem);
    // With Record the edit takes one character less than kTelNumberSize. With None it takes any
    // length, and StoreComFields cuts the text to the field when storing.
    EditPhone = NewEdit("EditPhone", modem, limits == TLinkTextLimits::Record ? kTelNumberSize - 1 : 0);
    auto *modemLayout = new QGridLayout(modem);
    modemLayout->addWidget(CBoxModem, 0, 0);
    modemLayout->addWidget(ComboModem, 1, 0);
    modemLayout->addWidget(BtnConfig, 1, 1);
    modemLayout->addWidget(new QLabel(QStringLiteral("Phone number"), modem), 2, 0);
    modemLayout->addWidget(EditPhone, 3, 0, 1, 2);

    SpinNodeId = new QSpinBox(page);
    SpinNodeId->setObjectName(QStringLiteral("SpinNodeId"));
    // QSpinBox clamps a value outside 1..254, so ShowComFields cannot show a node id outside this
    // range.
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

QWidget *TLinkPages::BuildTcpipPage(QWidget *owner, const TLinkPagesSetup &setup)
{
    auto *page = new QWidget;
    PageControl2 = new QTabWidget(page);
    PageControl2->setObjectName(QStringLiteral("PageControl2"));
    PageControl2->setDocumentMode(true);

    NetworkPage = new QWidget;
    NetworkPage->setObjectName(QLatin1String(setup.NetworkPageName));
    auto *net = new QGroupBox(QStringLiteral("Networking "), NetworkPage);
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
    // The menu is a child of the owner, not of the page, so it outlives tab changes and disabling
    // of the page.
    PopupMenuDefault = new QMenu(owner);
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
    (new QVBoxLayout(NetworkPage))->addWidget(net);

    RasPage = new QWidget;
    RasPage->setObjectName(QLatin1String(setup.RasPageName));
    // The same Record rule as the phone number applies to the user id, password and telephone
    // edits.
    const int rasLength = setup.Limits == TLinkTextLimits::Record ? kRasTextSize - 1 : 0;
    EditUserID = NewEdit("EditUserID", RasPage, rasLength);
    EditPassword = NewEdit("EditPassword", RasPage, rasLength);
    EditPassword->setEchoMode(QLineEdit::Password);
    // editingFinished fires when focus leaves the field or Return is pressed, so a password that
    // cannot be protected is emptied right away. The owner as context ends the connection when the
    // owner goes.
    QObject::connect(EditPassword, &QLineEdit::editingFinished, owner, [this] { TypedPasswordTaken(); });
    ChBoxSavePassword = NewCheck("ChBoxSavePassword", QStringLiteral("Save Password"), RasPage);
    EditTelephone = NewEdit("EditTelephone", RasPage, rasLength);
    ChBoxTelephone = NewCheck("ChBoxTelephone", QStringLiteral("Use Telephon Number"), RasPage);
    LabelPbEntry = new QLabel(QStringLiteral("PhoneBook Entry"), RasPage);
    LabelPbEntry->setObjectName(QStringLiteral("LabelPbEntry"));
    ComboRAS = NewCombo("ComboRAS", RasPage);
    BtnEditRAS = NewButton("BtnEditRAS", QStringLiteral("Edit RAS"), RasPage);
    BtnNewRAS = NewButton("BtnNewRAS", QStringLiteral("New RAS"), RasPage);
    auto *ras = new QGridLayout(RasPage);
    ras->addWidget(new QLabel(QStringLiteral("UserID"), RasPage), 0, 0);
    ras->addWidget(EditUserID, 0, 1);
    ras->addWidget(new QLabel(QStringLiteral("Password"), RasPage), 1, 0);
    ras->addWidget(EditPassword, 1, 1);
    ras->addWidget(ChBoxSavePassword, 1, 2);
    ras->addWidget(new QLabel(QStringLiteral("Telephon Number"), RasPage), 2, 0);
    ras->addWidget(EditTelephone, 2, 1);
    ras->addWidget(ChBoxTelephone, 2, 2);
    ras->addWidget(LabelPbEntry, 3, 0);
    ras->addWidget(ComboRAS, 3, 1);
    auto *rasButtons = new QHBoxLayout;
    rasButtons->addWidget(BtnEditRAS);
    rasButtons->addWidget(BtnNewRAS);
    ras->addLayout(rasButtons, 3, 2);

    PageControl2->addTab(NetworkPage, QStringLiteral("Ethernet/Serial Settings"));
    PageControl2->addTab(RasPage, setup.RasPageCaption);
    (new QVBoxLayout(page))->addWidget(PageControl2);
    return page;
}

// --- Parity and flow control ---------------------------------------------------------

int TLinkPages::ParityIndex() const
{
    // ItemIndex is negative when no radio is checked. The default-constructed record's parity then
    // stands in.
    return GroupParity->ItemIndex() >= 0 ? GroupParity->ItemIndex() : TComDescr().Parity;
}

int TLinkPages::FlowIndex() const
{
    return GroupFlow->ItemIndex() >= 0 ? GroupFlow->ItemIndex() : TComDescr().Flow;
}

void TLinkPages::SetParityIndex(int index) { GroupParity->SetItemIndex(index); }
void TLinkPages::SetFlowIndex(int index) { GroupFlow->SetItemIndex(index); }

// --- Ports ---------------------------------------------------------------------------

int TLinkPages::SelectedComPort() const
{
    if (ComboPort->currentIndex() < 0)
        return 0;
    // Example: an entry numbering port 3 gives 2. qMax keeps a number below 1 at 0, the same as no
    // selection.
    return qMax(PortNumberOfEntry(ComboPort->currentText()) - 1, 0);
}

void TLinkPages::SelectPort(int comPort)
{
    // Cleared first so a port missing from the list leaves no entry selected instead of the
    // previous one.
    ComboPort->setCurrentIndex(-1);
    for (int i = 0; i < ComboPort->count(); ++i)
        if (PortNumberOfEntry(ComboPort->itemText(i)) == comPort + 1) {
            ComboPort->setCurrentIndex(i);
            break;
        }
}

// --- Showing and storing ---------------------------------------------------------------

void TLinkPages::ShowComFields(const TComDescr &com, const QStringList *ports, const QStringList &modems)
{
    ComboPort->clear();
    if (ports)
        ComboPort->addItems(*ports);
    // "COMn (device)": the list shows each device path whole, the box a usual one
    // ("COM10 (/dev/ttyUSB0)") and a longer one in its tooltip.
    FitListToItems(ComboPort);
    SelectPort(com.ComPort);
    // An index outside its table selects nothing.
    ComboBaud->setCurrentIndex(com.BaudRate >= 0 && com.BaudRate < kBaudRateCount ? com.BaudRate : -1);
    SetParityIndex(com.Parity);
    SetFlowIndex(com.Flow);
    CBoxModem->setChecked(com.Modem != 0);

    if (!modems.isEmpty())
        LoadList(ComboModem, modems, com.ModemName);
    else
        LoadList(ComboModem, QStringList{LoadStr(IDS_SITE_NO_DEVICES)}, QString());

    EditPhone->setText(com.TelNumber);
    CBoxFast->setChecked(com.FastProtocol != 0);
    SpinNodeId->setValue(com.NodeId);
}

void TLinkPages::ShowRasFields(const TRasDescr &ras, const QStringList *entries)
{
    EditUserID->setText(ras.tcpuserid);
    // A password the record does not mark as saved is not shown; the field stays empty.
    EditPassword->setText(ras.tcpsavepass ? ras.tcppassword : QString());
    EditTelephone->setText(ras.tcptelephone);
    ChBoxSavePassword->setChecked(ras.tcpsavepass != 0);
    ChBoxTelephone->setChecked(ras.tcpusetel != 0);
    IPAddressEthernet->SetText(ras.tcpipeth);
    IPAddressSerial->SetText(ras.tcpipser);

    // A null or empty list clears the box, so its index is -1 and StoreRasFields stores an empty
    // entry while the list is on.
    if (entries && !entries->isEmpty())
        LoadList(ComboRAS, *entries, ras.tcppbEntry);
    else
        ComboRAS->clear();
}

void TLinkPages::StoreComFields(TComDescr &com) const
{
    com.Parity = ParityIndex();
    com.Flow = FlowIndex();
    com.Modem = CBoxModem->isChecked() ? 1 : 0;
    // Cleared first so that an unselected modem list stores an empty name, not the previous one.
    com.ModemName.clear();
    if (ComboModem->currentIndex() >= 0)
        com.ModemName = FitField(ComboModem->currentText(), kModemNameSize);
    com.TelNumber = FitField(EditPhone->text(), kTelNumberSize);
    com.NodeId = SpinNodeId->value();
    com.FastProtocol = CBoxFast->isChecked() ? 1 : 0;
}

void TLinkPages::StoreRasFields(TRasDescr &ras) const
{
    // Blanks are removed from the address edits' text before it is stored.
    ras.tcpipeth = RemoveBlanks(IPAddressEthernet->Text());
    ras.tcpipser = RemoveBlanks(IPAddressSerial->Text());
    ras.tcpuserid = FitField(EditUserID->text(), kRasTextSize);
    ras.tcppassword = FitField(EditPassword->text(), kRasTextSize);
    // Only a newly typed password drops the kept one. An empty field leaves tcppasswordKept as it
    // was, so a password stored before stays.
    if (!ras.tcppassword.isEmpty())
        ras.tcppasswordKept.clear();
    // The telephone is stored only while "Use Telephon Number" is checked; otherwise it is
    // emptied.
    ras.tcptelephone = ChBoxTelephone->isChecked() ? FitField(EditTelephone->text(), kRasTextSize) : QString();
    ras.tcpsavepass = ChBoxSavePassword->isChecked() ? 1 : 0;
    ras.tcpusetel = ChBoxTelephone->isChecked() ? 1 : 0;
    // Uses the list's own state: while the list was switched off, the record keeps its previous
    // phonebook entry.
    if (OwnEnabled(ComboRAS))
        ras.tcppbEntry = ComboRAS->currentIndex() >= 0 ? FitField(ComboRAS->currentText(), kRasTextSize) : QString();
}

bool TLinkPages::TypedPasswordTaken()
{
    // isModified is set by typing and reset by setText. A password loaded by ShowRasFields, or an
    // empty field, is not checked again.
    if (!EditPassword->isModified() || EditPassword->text().isEmpty())
        return true;
    QString stored, why;
    if (ProtectSecret(FitField(EditPassword->text(), kRasTextSize), stored, why))
        return true;
    // Emptying the field keeps the unprotectable text out of StoreRasFields.
    EditPassword->clear();
    ShowError(Format(IDS_SECRET_TYPED_NOT_SAVED, {why}));
    return false;
}

// --- Enabling ------------------------------------------------------------------------

void TLinkPages::EnablePortGroup(bool on)
{
    // The casts give the braced list one element type, QWidget*, so the range-for can deduce it.
    for (QWidget *w : {static_cast<QWidget *>(ComboPort), static_cast<QWidget *>(ComboBaud),
                       static_cast<QWidget *>(GroupParity), static_cast<QWidget *>(GroupFlow)})
        w->setEnabled(on);
}

void TLinkPages::EnableModemGroup(bool on)
{
    ComboModem->setEnabled(on);
    EditPhone->setEnabled(on);
    BtnConfig->setEnabled(on);
}

void TLinkPages::OfferDialUp(bool offered)
{
    dialUpOffered_ = offered;
    // The RAS tab is disabled rather than removed, and the tooltip tells why. An empty text clears
    // the tooltip once dial-up is offered.
    PageControl2->setTabEnabled(PageControl2->indexOf(RasPage), offered);
    const QString why = offered ? QString() : LoadStr(IDS_LINK_NO_DIALER);
    RBSerial->setToolTip(why);
    PageControl2->setTabToolTip(PageControl2->indexOf(RasPage), why);
}

// The offer flag overrides every caller: without a dialer "Serial (PPP)" stays off.
void TLinkPages::EnableDialUpChoice(bool on) { RBSerial->setEnabled(on && dialUpOffered_); }

void TLinkPages::EnableRasGroup(bool on)
{
    // Without a dialer the whole RAS group stays off, whatever the caller asks.
    on = on && dialUpOffered_;
    for (QWidget *w : {static_cast<QWidget *>(EditUserID), static_cast<QWidget *>(EditPassword),
                       static_cast<QWidget *>(ChBoxSavePassword), static_cast<QWidget *>(EditTelephone),
                       static_cast<QWidget *>(ChBoxTelephone), static_cast<QWidget *>(ComboRAS)})
        w->setEnabled(on);
    // The two editor buttons also need the entry editor to be offered.
    BtnNewRAS->setEnabled(on && entryEditorOffered_);
    BtnEditRAS->setEnabled(on && entryEditorOffered_);
}

void TLinkPages::EnableAddressEdits()
{
    // Uses each radio's own state, so an edit follows its radio even while a disabled parent page
    // greys both out.
    IPAddressEthernet->setEnabled(RBEthernet->isChecked() && OwnEnabled(RBEthernet));
    IPAddressSerial->setEnabled(RBSerial->isChecked() && OwnEnabled(RBSerial));
}

void TLinkPages::ApplyModemAuto(bool modemAuto)
{
    // False changes nothing. It leaves the states set by the rule that called it, rather than
    // enabling the list.
    if (!modemAuto)
        return;
    for (QWidget *w : {static_cast<QWidget *>(LabelPbEntry), static_cast<QWidget *>(ComboRAS),
                       static_cast<QWidget *>(BtnEditRAS), static_cast<QWidget *>(BtnNewRAS)})
        w->setEnabled(false);
}

void TLinkPages::RuleModemTcpip(bool modem)
{
    // Read before the box is disabled below. Disabling does not change the checked state.
    const bool tcp = CBoxTCPIP->isChecked();
    // A checked "Modem" switches off the TCP/IP box, the RAS group and both radios.
    CBoxTCPIP->setEnabled(!modem);
    EnableRasGroup(!modem);
    RBEthernet->setEnabled(!modem && tcp);
    EnableDialUpChoice(!modem && tcp);
    // Last, because it reads the radios' own states set just above.
    EnableAddressEdits();
}

void TLinkPages::RuleTcpipClicked()
{
    const bool tcp = CBoxTCPIP->isChecked();
    // Shows the page that the new mode uses, then disables the other one.
    PageControl1->setCurrentWidget(tcp ? TcpipPage : SerialPage);
    SerialPage->setEnabled(!tcp);
    TcpipPage->setEnabled(tcp);
    // The RAS group needs both TCP/IP and the "Serial (PPP)" choice.
    EnableRasGroup(RBSerial->isChecked() && tcp);
    RBEthernet->setEnabled(tcp);
    EnableDialUpChoice(tcp);
    EnableAddressEdits();
    // The serial controls are also set one by one, so each keeps its own state when the page is
    // enabled again.
    EnablePortGroup(!tcp);
    CBoxModem->setEnabled(!tcp);
    CBoxFast->setEnabled(!tcp);
    SpinNodeId->setEnabled(!tcp);
    EnableModemGroup(!tcp);
}

void TLinkPages::RuleSubPage(bool modemAuto)
{
    const bool tcp = CBoxTCPIP->isChecked();
    RBEthernet->setEnabled(tcp);
    EnableDialUpChoice(tcp);
    EnableAddressEdits();
    // Goes by RBSerial's own state, which EnableDialUpChoice has just set, so without TCP/IP or a
    // dialer the group stays off.
    EnableRasGroup(RBSerial->isChecked() && OwnEnabled(RBSerial));
    ApplyModemAuto(modemAuto);
}

void TLinkPages::RuleActivationPages(bool modemAuto)
{
    const bool tcp = CBoxTCPIP->isChecked();
    SerialPage->setEnabled(!tcp);
    TcpipPage->setEnabled(tcp);
    RBEthernet->setEnabled(tcp);
    EnableDialUpChoice(tcp);
    EnableAddressEdits();
    // Follows RBSerial alone. While TCP/IP is off, the disabled TCP/IP page greys the group out
    // anyway.
    EnableRasGroup(RBSerial->isChecked());
    ApplyModemAuto(modemAuto);
}

// --- Shared handlers -----------------------------------------------------------------

void TLinkPages::RBEthernetClick()
{
    // Keeps the two radios opposite, then lets the address edits follow them.
    RBSerial->setChecked(!RBEthernet->isChecked());
    EnableAddressEdits();
}

void TLinkPages::RBSerialClick()
{
    RBEthernet->setChecked(!RBSerial->isChecked());
    EnableAddressEdits();
    // Only the phonebook list follows the choice here; the rest of the RAS group is left as the
    // rules set it.
    ComboRAS->setEnabled(RBSerial->isChecked() && dialUpOffered_);
}

void TLinkPages::BtnDefaultAddressClick()
{
    // popup() does not wait for a choice, so when both edits are enabled the serial address is set
    // at once as well.
    if (OwnEnabled(IPAddressEthernet))
        PopupMenuDefault->popup(QCursor::pos());
    if (OwnEnabled(IPAddressSerial))
        IPAddressSerial->SetText(defaultPppAddress_);
}

void TLinkPages::EditNodeItemEthernetClick() { SetDefaultAddresses(kDefaultLanAddress); }
void TLinkPages::EditNodeItemUSBClick() { SetDefaultAddresses(kUsbDefaultAddress); }

// --- The dialer's entry editor ----------------------------------------------------------

bool RunDialerEntryEditor(TDialer &dialer, QWidget *owner, bool newEntry, const QString &entry, int &errorCode)
{
    // Reset first so that each return other than a failure reports 0.
    errorCode = 0;
    // Nothing chosen to edit: a word on what to do, and no editor.
    if (!newEntry && entry.isEmpty()) {
        ShowInfo(LoadStr(IDS_SITE_RAS_NO_ENTRY));
        return false;
    }
    // The note stands in for the editor's window, modal over the dialog: nothing
    // else of the program takes a click until the editor ends.
    QDialog note(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    note.setObjectName(QStringLiteral("DialerEntryWait"));
    note.setWindowTitle(LoadStr(IDS_SITE_RAS_EDITOR_CAPTION));
    note.setWindowModality(Qt::ApplicationModal);
    auto *text = new QLabel(newEntry ? LoadStr(IDS_SITE_RAS_EDITOR_NEW) : Format(IDS_SITE_RAS_EDITOR_EDIT, {entry}),
                            &note);
    // Plain text, so an entry name is shown literally and never read as markup.
    text->setTextFormat(Qt::PlainText);
    text->setWordWrap(true);
    text->setMinimumWidth(320);
    auto *abort = new QPushButton(LoadStr(IDS_SITE_RAS_EDITOR_ABORT), &note);
    abort->setObjectName(QStringLiteral("BtnAbort"));
    auto *layout = new QVBoxLayout(&note);
    layout->addWidget(text);
    auto *row = new QHBoxLayout;
    row->addStretch();
    row->addWidget(abort);
    layout->addLayout(row);
    // Abort asks the dialer to end its editor, which lets NewEntry or EditEntry return below.
    QObject::connect(abort, &QPushButton::clicked, &note, [&dialer] { dialer.AbortEntryEditor(); });
    // The close box (or Escape) aborts as well; the note goes when the editor does.
    QObject::connect(&note, &QDialog::rejected, &note, [&dialer] { dialer.AbortEntryEditor(); });
    // show(), not exec(): the note stays up while the dialer's call below runs the editor.
    note.show();
    const TEntryEdit result = newEntry ? dialer.NewEntry(errorCode) : dialer.EditEntry(entry, errorCode);
    // Hidden whatever the result. The note and its children are destroyed when the function
    // returns.
    note.hide();
    if (result == TEntryEdit::Saved)
        return true;
    // Cancelled or aborted: the code is zeroed, so a nonzero code means only a failure.
    if (result != TEntryEdit::Failed)
        errorCode = 0;
    return false;
}

// Each address is written only where its edit's own state is enabled, as in
// BtnDefaultAddressClick.
void TLinkPages::SetDefaultAddresses(const QString &lanAddress)
{
    if (OwnEnabled(IPAddressSerial))
        IPAddressSerial->SetText(defaultPppAddress_);
    if (OwnEnabled(IPAddressEthernet))
        IPAddressEthernet->SetText(lanAddress);
}

} // namespace tw
