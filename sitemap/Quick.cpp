/*
 * Builds and runs the quick-connection dialog, which edits the serial record and the TCP/IP and
 * dial-up record that the env points at, plus a small dialog that picks which settings
 * auto-detection may vary. ShowQuickForm fills a TQuickFormEnv from a TLineOpener: the two
 * records, the lists, and lambdas that reach the modem lines and the dialer. It then runs the form
 * modally. Each time the form is shown, FormActivate loads the records into the controls, and the
 * click handlers keep the enabling rules in step. BtnOkClick writes the controls back and closes
 * with mrOk. Auto Detect runs TSearchDlg, then TConnectDlg on a scratch TComDescr, copies the
 * result into the controls and finishes through BtnOkClick.
 */
#include "sitemap/Quick.h"

#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/LineDetect.h"
#include "link/StringIds.h"
#include "model/Utils.h"
#include "platform/Dialer.h"
#include "platform/Dialogs.h"
#include "sitemap/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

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
    // n numbers the object names CBox1 to CBox4 in list order, matching the member each box is
    // stored in.
    int n = 1;
    for (QCheckBox *box : {CBox1, CBox2, CBox3, CBox4}) {
        box->setObjectName(QStringLiteral("CBox%1").arg(n++));
        // All four start checked, so pressing Detect without changes passes four true flags to
        // BtnSearchClick.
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
    // BtnSearchClick compares the ExecModal result with mrOk; any other result ends the search.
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

// Must be called before the form is shown, because FormActivate reads both flags on show to decide
// whether modem lines and dial-up entries are offered. ShowQuickForm calls it between construction
// and ExecModal.
void TQuickForm::SetAvailability(bool tapi, bool ras)
{
    TapiAvailable = tapi;
    RasAvailable = ras;
}

void TQuickForm::buildLayout()
{
    // The phone number and the dial-up edits take any length: the record's
    // fields cut them when stored.
    BuildLinkPages(this, {"TabSerial", "TabTCPIP", "TabEthernet", "TabRAS", LoadStr(IDS_SITE_QUICK_TAB_RAS),
                          TLinkTextLimits::None, env_.DefaultPppAddress});
    // BuildLinkPages creates the shared pages; the form keeps the same page pointers under its own
    // tab names.
    TabSerial = SerialPage;
    TabTCPIP = TcpipPage;
    TabEthernet = NetworkPage;
    TabRAS = RasPage;
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(CBoxTCPIP);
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

    // Every connected widget except the form's own buttons was created by BuildLinkPages, so the
    // connections must come after it.
    connect(CBoxModem, &QCheckBox::clicked, this, &TQuickForm::CBoxModemClick);
    connect(EditPhone, &QLineEdit::textChanged, this, &TQuickForm::EditPhoneChange);
    connect(BtnConfig, &QPushButton::clicked, this, &TQuickForm::BtnConfigClick);
    connect(BtnOk, &QPushButton::clicked, this, &TQuickForm::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(BtnSearch, &QPushButton::clicked, this, &TQuickForm::BtnSearchClick);
    connect(RBEthernet, &QRadioButton::clicked, this, [this] { RBEthernetClick(); });
    connect(RBSerial, &QRadioButton::clicked, this, [this] { RBSerialClick(); });
    connect(CBoxTCPIP, &QCheckBox::clicked, this, &TQuickForm::CBoxTCPIPClick);
    connect(BtnNewRAS, &QPushButton::clicked, this, &TQuickForm::BtnNewRASClick);
    connect(BtnEditRAS, &QPushButton::clicked, this, &TQuickForm::BtnEditRASClick);
    connect(PageControl2, &QTabWidget::currentChanged, this, &TQuickForm::PageControl2Change);
    connect(EditNodeItemEthernet, &QAction::triggered, this, [this] { EditNodeItemEthernetClick(); });
    connect(EditNodeItemUSB, &QAction::triggered, this, [this] { EditNodeItemUSBClick(); });
    connect(BtnDefaultAddress, &QToolButton::clicked, this, [this] { BtnDefaultAddressClick(); });
}

void TQuickForm::updateOkButton()
{
    // OK stays enabled unless a modem is chosen with no phone number. For example, Modem checked
    // and phone "" disables it; Modem unchecked enables it whatever the phone field holds.
    BtnOk->setEnabled(!CBoxModem->isChecked() || !EditPhone->text().isEmpty());
}

void TQuickForm::showEvent(QShowEvent *event)
{
    // The base handler runs first; the records are then loaded again on every show, not only on
    // the first one.
    QDialog::showEvent(event);
    FormActivate();
}

void TQuickForm::FormActivate()
{
    // Both pointers are used without a check; ShowQuickForm refuses to build the form when either
    // is null.
    const TComDescr &com = *env_.QuickConnect;
    const TRasDescr &ras = *env_.QuickConnectTcp;
    // Loading the phone text and choosing a sub-page would otherwise fire EditPhoneChange and
    // PageControl2Change, and the latter writes tcpmode into the record while it is being read.
    const QSignalBlocker blockPhone(EditPhone);
    const QSignalBlocker blockPages(PageControl2);

    // ComPort counts from zero: ComPort 0 gives "COM1".
    PortText = QStringLiteral("COM") + QString::number(com.ComPort + 1);
    const bool modems = TapiAvailable && !env_.ModemList.isEmpty();
    ShowComFields(com, env_.ComPortList, TapiAvailable ? env_.ModemList : QStringList());
    ShowRasFields(ras, RasAvailable ? env_.RasEntryList : nullptr);
    OfferDialUp(RasAvailable);
    OfferEntryEditor(env_.CreateRasEntry && env_.EditRasEntry);

    // tcpmode 0 means serial, 1 means TCP/IP over Ethernet and 2 means TCP/IP over serial. For
    // example, tcpmode 2 checks TCP/IP and RBSerial and opens the TCP/IP tab; any other value, 0
    // included, checks RBEthernet.
    const bool tcp = ras.tcpmode != 0;
    CBoxTCPIP->setChecked(tcp);
    RBEthernet->setChecked(ras.tcpmode != 2);
    RBSerial->setChecked(ras.tcpmode == 2);
    PageControl1->setCurrentWidget(tcp ? TabTCPIP : TabSerial);
    if (tcp)
        PageControl2->setCurrentWidget(TabEthernet);

    // Serial page.
    EnablePortGroup(!CBoxModem->isChecked() && !tcp);
    CBoxModem->setEnabled(modems);
    // This reads CBoxModem's enabled state, so it must come after the setEnabled call just above.
    EnableModemGroup(CBoxModem->isEnabled() && CBoxModem->isChecked() && !tcp);
    CBoxFast->setEnabled(!tcp);
    SpinNodeId->setEnabled(!tcp);
    updateOkButton();
    RuleActivationPages(env_.ModemAuto);
    // Auto-detection is offered only for serial links.
    BtnSearch->setEnabled(!tcp);
}

void TQuickForm::EditPhoneChange()
{
    updateOkButton();
}

void TQuickForm::CBoxModemClick()
{
    // The port group follows "Modem" alone here.
    const bool modem = CBoxModem->isChecked();
    EnablePortGroup(!modem);
    EnableModemGroup(modem);
    BtnSearch->setEnabled(!modem);
    updateOkButton();
    RuleModemTcpip(modem);
}

void TQuickForm::CBoxTCPIPClick()
{
    RuleTcpipClicked();
    BtnSearch->setEnabled(!CBoxTCPIP->isChecked());
}

void TQuickForm::PageControl2Change()
{
    RuleSubPage(env_.ModemAuto);
    // Written at once; a later Cancel does not take it back.
    const bool tcp = CBoxTCPIP->isChecked();
    // The same mapping as in FormActivate: unchecked gives 0, Ethernet gives 1, serial gives 2.
    env_.QuickConnectTcp->tcpmode = !tcp ? 0 : (RBEthernet->isChecked() ? 1 : 2);
}

void TQuickForm::BtnConfigClick()
{
    // Requires the hook, a selected modem (index 0 or more) and modem lines actually offered.
    if (env_.ConfigureModemLine && ComboModem->currentIndex() >= 0 && TapiAvailable && !env_.ModemList.isEmpty())
        env_.ConfigureModemLine(this, ComboModem->currentIndex());
}

void TQuickForm::BtnNewRASClick()
{
    // The entries as the dialer lists them now: the one the editor adds is the
    // one that is new afterwards.
    QStringList before;
    if (env_.EnumRasEntries)
        env_.EnumRasEntries(before);
    // A missing hook, or any nonzero result such as cancel or failure, leaves the list and the
    // flags untouched.
    if (!env_.CreateRasEntry || env_.CreateRasEntry(this) != 0)
        return;
    // A missing reload hook counts as a layer that failed to load; the flag is overwritten either
    // way.
    RasAvailable = env_.ReloadRasApi && env_.ReloadRasApi();
    if (!RasAvailable) {
        // The notice names the dialer program, or an empty name when there is no hook.
        ShowInfo(Format(LoadStr(IDS_LINK_RAS_UNABLE_TO_LOAD), {env_.DialerName ? env_.DialerName() : QString()}));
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
        // The entry just saved; else the first one.
        ComboRAS->setCurrentIndex(qMax(0, NewEntryIndex(before, entries)));
    }
}

void TQuickForm::BtnEditRASClick()
{
    if (env_.EditRasEntry)
        env_.EditRasEntry(this, ComboRAS->currentText());
}

void TQuickForm::BtnOkClick()
{
    // The TCP/IP checks come first; returning here leaves the dialog open and both records
    // unchanged.
    if (CBoxTCPIP->isChecked() && RBSerial->isChecked() && !RasEntryUsable())
        return;
    if (CBoxTCPIP->isChecked() && !TypedPasswordTaken())
        return;
    TComDescr &com = *env_.QuickConnect;
    TRasDescr &ras = *env_.QuickConnectTcp;
    // Under TCP/IP the stored ComPort and PortText are kept as they were.
    if (!CBoxTCPIP->isChecked()) {
        com.ComPort = SelectedComPort();
        PortText = ComboPort->currentText();
    }
    // currentIndex is -1 when nothing is selected; that is stored as 0.
    com.BaudRate = std::max(0, ComboBaud->currentIndex());
    // The records keep fixed fields: longer texts are cut to them.
    StoreComFields(com);
    if (CBoxTCPIP->isChecked()) {
        StoreRasFields(ras);
        // This overrides any value PageControl2Change wrote while the dialog was open.
        ras.tcpmode = RBEthernet->isChecked() ? 1 : 2;
    } else {
        ras.tcpmode = 0;
    }
    done(mrOk);
}

void TQuickForm::BtnSearchClick()
{
    // Indexed by the dsf constants, one entry for each search box.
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
    // The scratch record starts from the current controls; the form's records are written only
    // through BtnOkClick.
    TComDescr block;
    block.ComPort = SelectedComPort();
    block.BaudRate = std::max(0, ComboBaud->currentIndex());
    block.Parity = ParityIndex();
    block.Flow = FlowIndex();
    block.NodeId = SpinNodeId->value();
    block.FastProtocol = CBoxFast->isChecked() ? 1 : 0;
    int result = 0;
    {
        // Without a port list an empty list is passed.
        TConnectDlg detect(this, *env_.Link, env_.ComPortList ? *env_.ComPortList : QStringList());
        detect.Setup(flags, &block);
        result = ExecModal(&detect);
    }
    if (result != mrOk)
        return;
    // Only after mrOk are the detected values copied into the controls.
    SelectPort(block.ComPort);
    ComboBaud->setCurrentIndex(block.BaudRate);
    SetParityIndex(block.Parity);
    SetFlowIndex(block.Flow);
    SpinNodeId->setValue(block.NodeId);
    CBoxFast->setChecked(block.FastProtocol != 0);
    // Closes as OK would, storing the detected settings; the Auto Detect button is disabled while
    // TCP/IP is checked, so this normally takes the serial path.
    BtnOkClick();
}

bool ShowQuickForm(TLineOpener &opener, QWidget *owner)
{
    // Both records are required; otherwise nothing is shown and the result is false.
    if (!opener.QuickCom || !opener.QuickTcp)
        return false;
    TQuickFormEnv env;
    env.QuickConnect = opener.QuickCom;
    env.QuickConnectTcp = opener.QuickTcp;
    env.ComPortList = opener.ComPortList;
    env.ModemList = opener.Tapi.ModemNames();
    env.RasEntryList = opener.RasEntryList;
    env.DefaultPppAddress = opener.DefaultPppAddressSetting();
    env.ModemAuto = opener.ModemAutoSetting();
    env.Link = &opener.Link;
    // The lambdas capture the opener and the dialer by reference; they are used only while the
    // form runs, which ends before this function returns.
    env.ConfigureModemLine = [&opener](QWidget *w, int position) { opener.Tapi.ConfigureModemLine(w, position); };
    // The dialer's entry editor. A new entry reads the dialer's settings again
    // (not the connection state: a session may be dialled up meanwhile).
    TDialer &dialer = opener.Dial.Dialer;
    env.CreateRasEntry = [&dialer](QWidget *owner) {
        int code = 0;
        // Returns 0 on success, otherwise the editor's code, or 1 when the editor failed without a
        // code, so a failure never reads as 0.
        return RunDialerEntryEditor(dialer, owner, true, QString(), code) ? 0 : (code ? code : 1);
    };
    env.EditRasEntry = [&dialer](QWidget *owner, const QString &entry) {
        int code = 0;
        RunDialerEntryEditor(dialer, owner, false, entry, code);
    };
    env.ReloadRasApi = [&opener, &dialer] {
        // The reload result is stored in both the dialer's flag and the link's flag.
        opener.Dial.RasLibraryLoaded = dialer.Load();
        opener.Link.RasAvailable = opener.Dial.RasLibraryLoaded;
        return opener.Link.RasAvailable;
    };
    env.EnumRasEntries = [&opener](QStringList &entries) {
        QString error;
        if (opener.Dial.EnumRasEntries(entries, error))
            return true;
        // The error is shown here; BtnNewRASClick does not check the returned value.
        MessageDlg(error, MsgType::Custom, mbOK);
        return false;
    };
    env.DialerName = [&dialer] { return dialer.Program(); };
    TQuickForm form(owner, env);
    // The form takes its availability flags from the link, not from the dialer.
    form.SetAvailability(opener.Link.TapiAvailable, opener.Link.RasAvailable);
    return ExecModal(&form) == mrOk;
}

} // namespace tw
