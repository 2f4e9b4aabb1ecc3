/*
 * Edits a unit's TCP/IP record in a modal dialog. The constructor builds and wires the widgets,
 * SetRecord hands in the caller's record, and the first non-spontaneous show copies that record
 * into the fields through FormActivate. The password never appears in a field: it lives in
 * PasswordText, which is filled from the record and replaced only through the change-password
 * dialog. OK checks every address, both text fields and both combos, and only then clears the
 * record, writes all seven fields back and sets Accepted before accept(). PasswordText is
 * overwritten and cleared when the dialog closes and again when it is destroyed.
 */
#include "panel/EditTCPIP.h"

#include "model/MainSite.h"
#include "panel/ChangePassword.h"
#include "panel/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/Dialogs.h"
#include "platform/IPEdit.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace tw {

namespace {

// Width of the UserId and UnitPassword record fields; textField pads to it and fieldText stops at
// it.
constexpr int kTextField = 20;

// Formats four record bytes as dotted text for the address editors' SetText.
QString dotted(const std::array<Byte, 4> &a) { return QStringLiteral("%1.%2.%3.%4").arg(a[0]).arg(a[1]).arg(a[2]).arg(a[3]); }

// At most 20 characters of the Latin-1 set without NUL: the text as the unit keeps it.
bool fitsTextField(const QString &text)
{
    // The size is counted in UTF-16 units, but any character outside Latin-1 is refused below, so
    // a text that passes has exactly as many bytes as toLatin1 later yields.
    if (text.size() > kTextField)
        return false;
    for (QChar c : text)
        if (c.unicode() == 0 || c.unicode() > 0xFF)
            return false;
    return true;
}

std::array<Byte, kTextField> textField(const QString &text)
{
    // Zero-initialised, so a text shorter than 20 bytes is padded with NULs that mark its end; a
    // 20-byte text fills the field with no terminator.
    std::array<Byte, kTextField> a{};
    const QByteArray latin = text.toLatin1();
    // At most 20 bytes are copied and longer text is cut, but OK refuses such text before it
    // reaches here.
    std::memcpy(a.data(), latin.constData(), size_t(std::min<qsizetype>(latin.size(), kTextField)));
    return a;
}

QString fieldText(const std::array<Byte, kTextField> &a)
{
    int n = 0;
    // Stops at the first NUL or after 20 bytes, so a field filled to its end with no terminator
    // still reads back as 20 characters.
    while (n < kTextField && a[size_t(n)] != 0)
        ++n;
    return QString::fromLatin1(reinterpret_cast<const char *>(a.data()), n);
}

} // namespace

TEditTCPIPDlg::TEditTCPIPDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("EditTCPIPDlg"));
    setWindowTitle(QStringLiteral("Edit TCP/IP parameters"));
    auto *v = new QVBoxLayout(this);
    auto *top = new QHBoxLayout;
    EditUserID = new QLineEdit(this);
    EditUserID->setObjectName(QStringLiteral("EditUserID"));
    btnChangePassword = new QPushButton(QStringLiteral("&Password..."), this);
    btnChangePassword->setObjectName(QStringLiteral("btnChangePassword"));
    btnChangePassword->setToolTip(QStringLiteral("Change current password"));
    top->addWidget(new QLabel(QStringLiteral("UserID"), this));
    top->addWidget(EditUserID);
    top->addWidget(btnChangePassword);
    v->addLayout(top);

    auto *ip = new QGroupBox(QStringLiteral("IP Address"), this);
    auto *gi = new QGridLayout(ip);
    const auto ipEdit = [&](const QString &name, const QString &caption, int row) {
        auto *e = new TIPEdit(ip);
        e->setObjectName(name);
        e->SetText(QStringLiteral("0.0.0.0"));
        e->SetKeepTyped(true);
        gi->addWidget(new QLabel(caption, ip), row, 0);
        gi->addWidget(e, row, 1);
        return e;
    };
    IPEditLan = ipEdit(QStringLiteral("IPEditLan"), QStringLiteral("Ethernet LAN"), 0);
    IPEditSubnet = ipEdit(QStringLiteral("IPEditSubnet"), QStringLiteral("Subnet Mask "), 1);
    IPEditSerial = ipEdit(QStringLiteral("IPEditSerial"), QStringLiteral("Serial (PPP)"), 2);
    v->addWidget(ip);

    auto *serial = new QGroupBox(QStringLiteral("Serial (PPP) Settings"), this);
    auto *gs = new QGridLayout(serial);
    ComboSerial = new QComboBox(serial);
    ComboSerial->setObjectName(QStringLiteral("ComboSerial"));
    // The item index is what is stored as SerialLine and what FormActivate selects from the
    // record, so reordering these items changes the value written.
    ComboSerial->addItems({QStringLiteral("PSTN Modem "), QStringLiteral("Direct Line"), QStringLiteral("GSM Modem")});
    ComboBaud = new QComboBox(serial);
    ComboBaud->setObjectName(QStringLiteral("ComboBaud"));
    // BaudIndex is likewise the item index, not the rate: choosing 115200 stores 3.
    ComboBaud->addItems({QStringLiteral("9600"), QStringLiteral("38400"), QStringLiteral("57600"), QStringLiteral("115200")});
    gs->addWidget(new QLabel(QStringLiteral("Serial Line"), serial), 0, 0);
    gs->addWidget(ComboSerial, 0, 1);
    gs->addWidget(new QLabel(QStringLiteral("Baud Rate"), serial), 1, 0);
    gs->addWidget(ComboBaud, 1, 1);
    v->addWidget(serial);

    auto *buttons = new QHBoxLayout;
    btnDefault = new QPushButton(QStringLiteral("&Default"), this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    BitBtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BitBtnOK->setObjectName(QStringLiteral("BitBtnOK"));
    BitBtnOK->setDefault(true);
    BitBtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtnCancel->setObjectName(QStringLiteral("BitBtnCancel"));
    buttons->addWidget(btnDefault);
    buttons->addStretch(1);
    buttons->addWidget(BitBtnOK);
    buttons->addWidget(BitBtnCancel);
    v->addLayout(buttons);

    connect(BitBtnOK, &QPushButton::clicked, this, [this] { BitBtnOKClick(); });
    connect(BitBtnCancel, &QPushButton::clicked, this, [this] { BitBtnCancelClick(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
    connect(btnChangePassword, &QPushButton::clicked, this, [this] { btnChangePasswordClick(); });
    // The subnet editor's entered signal proposes a mask from the LAN address; see
    // IPEditSubnetEnter.
    connect(IPEditSubnet, &TIPEdit::entered, this, [this] { IPEditSubnetEnter(); });
}

TEditTCPIPDlg::~TEditTCPIPDlg()
{
    // The characters are overwritten before clearing, as done() does, for a dialog destroyed
    // without being closed.
    PasswordText.fill(QChar(0));
    PasswordText.clear();
}

void TEditTCPIPDlg::SetRecord(TUnitTCPIPParams *record)
{
    Params = record;
    // A new record starts unaccepted; only an OK that passes every check sets Accepted again.
    Accepted = false;
}

void TEditTCPIPDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous shows come from the window system, such as restoring a minimised window. Only
    // the first show the program itself asks for loads the record, so later shows keep the
    // operator's edits.
    if (!event->spontaneous() && !activated_) {
        activated_ = true;
        FormActivate();
    }
}

void TEditTCPIPDlg::done(int result)
{
    // The password being edited leaves with the dialog.
    PasswordText.fill(QChar(0));
    PasswordText.clear();
    QDialog::done(result);
}

void TEditTCPIPDlg::FormActivate()
{
    // Without a record, the fields keep their constructor values, with every address at 0.0.0.0.
    if (!Params)
        return;
    IPEditLan->SetText(dotted(Params->get<TUnitTCPIPParams::LanAddress>()));
    IPEditSerial->SetText(dotted(Params->get<TUnitTCPIPParams::SerialAddress>()));
    IPEditSubnet->SetText(dotted(Params->get<TUnitTCPIPParams::SubnetMask>()));
    EditUserID->setText(fieldText(Params->get<TUnitTCPIPParams::UserId>()));
    // The password goes only into PasswordText, never into a widget.
    PasswordText = fieldText(Params->get<TUnitTCPIPParams::UnitPassword>());
    const int line = Params->get<TUnitTCPIPParams::SerialLine>();
    const int baud = Params->get<TUnitTCPIPParams::BaudIndex>();
    // A stored value beyond the list selects nothing (-1), and OK then refuses that combo, so the
    // operator must choose an item.
    ComboSerial->setCurrentIndex(line < ComboSerial->count() ? line : -1);
    ComboBaud->setCurrentIndex(baud < ComboBaud->count() ? baud : -1);
}

bool TEditTCPIPDlg::ParseAddress(const QString &text, quint8 address[4])
{
    const QStringList parts = text.trimmed().split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    for (int i = 0; i < 4; ++i) {
        const QString p = parts[i].trimmed();
        bool ok = false;
        const int v = p.toInt(&ok);
        // On a false return, address may already hold the bytes of the parts that passed.
        if (p.isEmpty() || !ok || v < 0 || v > 255)
            return false;
        address[i] = quint8(v);
    }
    return true;
}

void TEditTCPIPDlg::BitBtnOKClick()
{
    // Every field is checked before the record can be sent; the first faulty one
    // is named and keeps the focus.
    struct Address {
        TIPEdit *edit;
        const char *caption;
        quint8 bytes[4];
    } addresses[3] = {{IPEditLan, "Ethernet LAN", {}}, {IPEditSubnet, "Subnet Mask", {}}, {IPEditSerial, "Serial (PPP)", {}}};
    for (Address &a : addresses) {
        // Each byte field is read as typed: an empty part or one above 255 is refused.
        QStringList parts;
        // The dotted text is rebuilt from the four byte fields as typed, so a blank field becomes
        // an empty part and fails ParseAddress.
        for (int i = 0; i < 4; ++i)
            parts << a.edit->Field(i)->text();
        if (!ParseAddress(parts.join(QLatin1Char('.')), a.bytes)) {
            ShowError(Format(IDS_PANEL_BAD_ADDRESS, {QString::fromLatin1(a.caption)}));
            // Focus goes to the editor's first byte field, not to the faulty byte.
            a.edit->Field(0)->setFocus();
            return;
        }
    }
    if (!fitsTextField(EditUserID->text())) {
        ShowError(Format(IDS_PANEL_BAD_TEXT20, {QStringLiteral("UserID")}));
        EditUserID->setFocus();
        return;
    }
    // The password is checked as well, since it may come unchanged from the record or from the
    // change-password dialog.
    if (!fitsTextField(PasswordText)) {
        ShowError(Format(IDS_PANEL_BAD_TEXT20, {QStringLiteral("Password")}));
        btnChangePassword->setFocus();
        return;
    }
    // These bounds equal the item counts of the combos (3 and 4); -1 means no item is selected.
    if (ComboSerial->currentIndex() < 0 || ComboSerial->currentIndex() > 2) {
        ShowError(Format(IDS_PANEL_NO_ITEM, {QStringLiteral("Serial Line")}));
        ComboSerial->setFocus();
        return;
    }
    if (ComboBaud->currentIndex() < 0 || ComboBaud->currentIndex() > 3) {
        ShowError(Format(IDS_PANEL_NO_ITEM, {QStringLiteral("Baud Rate")}));
        ComboBaud->setFocus();
        return;
    }
    // With no record, OK does nothing more and the dialog stays open.
    if (!Params)
        return;
    // The record is cleared only here, after every check has passed, so a refused OK leaves the
    // caller's record untouched.
    Params->clear();
    const auto bytes4 = [](const quint8 b[4]) { return std::array<Byte, 4>{b[0], b[1], b[2], b[3]}; };
    Params->set<TUnitTCPIPParams::LanAddress>(bytes4(addresses[0].bytes));
    Params->set<TUnitTCPIPParams::SubnetMask>(bytes4(addresses[1].bytes));
    Params->set<TUnitTCPIPParams::SerialAddress>(bytes4(addresses[2].bytes));
    Params->set<TUnitTCPIPParams::UserId>(textField(EditUserID->text()));
    Params->set<TUnitTCPIPParams::UnitPassword>(textField(PasswordText));
    Params->set<TUnitTCPIPParams::SerialLine>(quint8(ComboSerial->currentIndex()));
    Params->set<TUnitTCPIPParams::BaudIndex>(quint8(ComboBaud->currentIndex()));
    // Accepted lets the caller tell a completed OK from Cancel or the close box.
    Accepted = true;
    accept();
}

void TEditTCPIPDlg::BitBtnCancelClick() { reject(); }

void TEditTCPIPDlg::btnDefaultClick()
{
    // Default fills every field except the password, which keeps its value; the serial address
    // comes from ReadDefaultPppAddress.
    IPEditLan->SetText(QStringLiteral("192.168.0.250"));
    IPEditSubnet->SetText(QStringLiteral("255.255.255.0"));
    IPEditSerial->SetText(ReadDefaultPppAddress());
    EditUserID->setText(QStringLiteral("pemba"));
    ComboSerial->setCurrentIndex(2);
    ComboBaud->setCurrentIndex(3);
}

void TEditTCPIPDlg::IPEditSubnetEnter()
{
    const int first = TIPEdit::ParseByte(IPEditLan->Field(0)->text());
    IPEditSubnet->SetText(first < 128   ? QStringLiteral("255.0.0.0")
                          : first < 192 ? QStringLiteral("255.255.0.0")
                                        : QStringLiteral("255.255.255.0"));
}

void TEditTCPIPDlg::btnChangePasswordClick()
{
    // PasswordText is replaced only when this child dialog is accepted; the record itself changes
    // only when this dialog's OK succeeds.
    TChangePasswordDlg dlg(this);
    dlg.SetPassword(PasswordText);
    ExecModal(&dlg);
    if (dlg.Accepted)
        PasswordText = dlg.NewPassword;
}

} // namespace tw
