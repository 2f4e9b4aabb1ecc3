/*
 * Edits one node record in a dialog whose serial and TCP/IP controls come from the TLinkPages
 * base. Setup binds the record and the caller's flags. Each show that the program asks for (not a
 * spontaneous one from the window system) runs FormActivate, which loads the record, picks pages
 * and applies the enabling rules. OK first runs CheckTexts and TypedPasswordTaken. BtnOkClick then
 * writes the controls into the record and sets validateAtClose_, and accept() reaches done().
 * There FormClose checks the stored seed and path and can keep the dialog open with the record
 * already updated.
 */
#include "sitemap/NodeDialog.h"

#include "platform/Dialogs.h"
#include "model/ConnectionSummary.h"
#include "model/Utils.h"
#include "sitemap/SiteChecks.h"
#include "sitemap/StringIds.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

namespace {
// Shows a stored text whole: a longer text (an in-place rename has no limit, a
// sites file may hold anything) lifts the edit's limit to its own length, so that
// OK does not cut it behind the operator's back.
void SetTextWithin(QLineEdit *edit, const QString &text, int limit)
{
    // For example, with a limit of 16 a stored 20-character name sets the limit to 20, while a
    // 10-character name keeps it at 16.
    edit->setMaxLength(qMax(limit, int(text.size())));
    edit->setText(text);
}
} // namespace

bool DialerRasEntryDlg(TDialer &dialer, QWidget *owner, const QString &entryName, unsigned flags, int &errorCode)
{
    // Only the new-entry bit of flags reaches the editor; the no-rename bit (8) is not passed on.
    return RunDialerEntryEditor(dialer, owner, flags & kRasEntryNew, entryName, errorCode);
}

// --- Layout --------------------------------------------------------------------------

TNewNodeDlg::TNewNodeDlg(QWidget *owner, const TNodeDialogEnv &env) : QDialog(owner), env_(env)
{
    // The connections refer to controls that BuildLayout creates, so the layout must be built
    // first.
    BuildLayout();
    ConnectHandlers();
}

void TNewNodeDlg::BuildLayout()
{
    setObjectName(QStringLiteral("NewNodeDlg"));
    resize(530, 460);

    EditName = NewEdit("EditName", this, kNodeNameLength);
    EditDescr = NewEdit("EditDescr", this);
    EditSeed = NewEdit("EditSeed", this, kArchivesSeedLength);
    ComboPath = NewCombo("ComboPath", this);
    ComboPath->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // A long folder is cut by the box: its tooltip holds the whole of it, and the
    // list shows each folder whole.
    connect(ComboPath, &QComboBox::currentTextChanged, ComboPath, &QWidget::setToolTip);
    BtnBrowse = NewButton("BtnBrowse", QStringLiteral("&Browse..."), this);
    // The TLinkPages controls used below (CBoxTCPIP, PageControl1 and the four pages) exist only
    // after this call, so the page aliases must follow it.
    BuildLinkPages(this, {"TabSheet1", "TabSheet2", "TabSerialEthernet", "TabSerial", QStringLiteral("RAS Settings"),
                          TLinkTextLimits::Record, env_.DefaultPppAddress});
    // Handlers are not connected yet, so this sets no rules running; FormActivate sets the
    // record's real state later.
    CBoxTCPIP->setChecked(true);
    TabSheet1 = SerialPage;
    TabSheet2 = TcpipPage;
    TabSerialEthernet = NetworkPage;
    TabSerial = RasPage;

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

void TNewNodeDlg::ConnectHandlers()
{
    // The filter sends the name field's focus-out events to EditNameExit.
    EditName->installEventFilter(this);
    connect(EditName, &QLineEdit::textChanged, this, [this] { EditNameChange(); });
    connect(EditPhone, &QLineEdit::textChanged, this, [this] { EditPhoneChange(); });
    // A change of a check box or of a radio button's checked state made by the
    // program runs its handler as a user's click does.
    connect(CBoxModem, &QCheckBox::toggled, this, [this] { CBoxModemClick(); });
    connect(CBoxTCPIP, &QCheckBox::toggled, this, [this] { CBoxTCPIPClick(); });
    // toggled fires for the button turned off as well as for the one turned on; acting only on
    // true runs exactly one handler per switch.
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
    // Any failed check returns with the dialog still open and the record not yet touched. Only
    // after all checks pass does BtnOkClick write the record.
    connect(BtnOk, &QPushButton::clicked, this, [this] {
        if (!BtnOk->isEnabled() || !CheckTexts() || !TypedPasswordTaken())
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
    // Any instance other than 1 gets the read-only suffix, and UpdateOkButton keeps OK disabled
    // for it.
    QString caption = LoadStr(isNew ? IDS_SITE_NODE_CAPTION_NEW : IDS_SITE_NODE_CAPTION_EDIT);
    if (instanceNumber != 1)
        caption += LoadStr(IDS_SITE_READ_ONLY_SUFFIX);
    setWindowTitle(caption);
}

void TNewNodeDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimized window is
    // restored; skipping them keeps such a restore from reloading the record over the operator's
    // edits.
    if (!event->spontaneous())
        FormActivate();
}

void TNewNodeDlg::FormActivate()
{
    // This drops a pending close check left over from an earlier OK.
    validateAtClose_ = false;
    if (!record_)
        return;
    const TNodeDescr &r = *record_;
    SetTextWithin(EditName, r.Name, kNodeNameLength);
    EditDescr->setText(r.Description);
    SetTextWithin(EditSeed, r.ArchivesSeed, kArchivesSeedLength);

    ComboPath->clear();
    if (env_.ArchivePaths)
        ComboPath->addItems(*env_.ArchivePaths);
    SelectPath(r.ArchivesPath);

    portText_ = ComPortText(r.Com.ComPort);
    // The modem list is offered only when TAPI is available and the list exists; otherwise the
    // combo gets an empty list.
    ShowComFields(r.Com, env_.ComPortList,
                  tapiAvailable_ && env_.ModemList ? *env_.ModemList : QStringList());
    ShowRasFields(r.Ras, rasAvailable_ ? env_.RasEntryList : nullptr);
    OfferDialUp(rasAvailable_);
    OfferEntryEditor(bool(env_.Link.RasEntryDlg));

    const int mode = r.Ras.tcpmode;
    CBoxTCPIP->setChecked(mode != 0);
    // Mode 0 means TCP/IP is off, but Ethernet is still checked so that it is the choice shown if
    // the operator turns TCP/IP on.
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
        // The blocker keeps PageControl2Change from running halfway through set-up; RuleActivation
        // below applies the page rules once everything is set.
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
    // Matching uses SameArchivesPath rather than ==, so an equivalent spelling selects the
    // existing entry instead of adding a duplicate. A path that is not found, even an empty one,
    // is inserted as the first item and selected.
    for (int i = 0; i < ComboPath->count(); ++i)
        if (SameArchivesPath(ComboPath->itemText(i), path)) {
            ComboPath->setCurrentIndex(i);
            FitListToItems(ComboPath);
            return;
        }
    ComboPath->insertItem(0, path);
    ComboPath->setCurrentIndex(0);
    FitListToItems(ComboPath);
}

// --- Enabling ------------------------------------------------------------------------

void TNewNodeDlg::UpdateOkButton()
{
    // OK is enabled only for instance 1, with a non-empty name and, when the modem box is checked,
    // a non-empty phone number.
    BtnOk->setEnabled(instanceNumber_ == 1 && !EditName->text().isEmpty()
                      && (!CBoxModem->isChecked() || !EditPhone->text().isEmpty()));
}

void TNewNodeDlg::RuleActivation()
{
    const bool tcp = CBoxTCPIP->isChecked();
    const bool modem = CBoxModem->isChecked();
    // The port group is enabled only when neither the modem box nor the TCP/IP box is checked;
    // with TCP/IP checked, every serial control is disabled.
    EnablePortGroup(!modem && !tcp);
    CBoxModem->setEnabled(!tcp);
    EnableModemGroup(!tcp);
    CBoxFast->setEnabled(!tcp);
    SpinNodeId->setEnabled(!tcp);
    RuleActivationPages(env_.ModemAuto);
}

// --- Handlers ------------------------------------------------------------------------

void TNewNodeDlg::EditNameChange() { UpdateOkButton(); }
void TNewNodeDlg::EditPhoneChange() { UpdateOkButton(); }

void TNewNodeDlg::EditNameExit()
{
    // The seed is filled only while it is empty, from the first kArchivesSeedLength characters of
    // the name. An empty name leaves it empty.
    if (EditSeed->text().isEmpty())
        EditSeed->setText(EditName->text().left(kArchivesSeedLength));
}

void TNewNodeDlg::CBoxModemClick()
{
    const bool tcp = CBoxTCPIP->isChecked();
    const bool modem = CBoxModem->isChecked();
    EnablePortGroup(!modem && !tcp);
    // Unlike RuleActivation, this enables the modem group from the modem box alone.
    EnableModemGroup(modem);
    UpdateOkButton();
    RuleModemTcpip(modem);
}

void TNewNodeDlg::CBoxTCPIPClick() { RuleTcpipClicked(); }
void TNewNodeDlg::PageControl2Change() { RuleSubPage(env_.ModemAuto); }

void TNewNodeDlg::BtnConfigClick()
{
    if (env_.Link.ConfigureModemLine)
        env_.Link.ConfigureModemLine(this, ComboModem->currentIndex());
}

void TNewNodeDlg::BtnBrowseClick()
{
    const QString folder = PromptFolder(this, LoadStr(IDS_SITE_BROWSE_TITLE), ComboPath->currentText());
    // An empty result (the prompt was cancelled) or the folder already selected changes nothing.
    if (folder.isEmpty() || SameArchivesPath(folder, ComboPath->currentText()))
        return;
    SelectPath(folder);
}

void TNewNodeDlg::BtnNewRASClick()
{
    if (!env_.Link.RasEntryDlg)
        return;
    // The entries as the dialer lists them now: the one the editor adds is the
    // one that is new afterwards.
    QStringList before;
    // The combo's entries are the fallback when the dialer cannot list its entries.
    if (env_.Link.EnumRasEntries)
        before = env_.Link.EnumRasEntries();
    else
        for (int i = 0; i < ComboRAS->count(); ++i)
            before << ComboRAS->itemText(i);
    int error = 0;
    // False with error 0 means the editor was cancelled, so the list is still refreshed. Any other
    // error is reported and the combo is left as it was.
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
    // The entry the editor added, wherever the dialer lists it; else the last one.
    const int added = NewEntryIndex(before, entries);
    if (!entries.isEmpty())
        ComboRAS->setCurrentIndex(added >= 0 ? added : int(entries.size()) - 1);
}

void TNewNodeDlg::BtnEditRASClick()
{
    if (!env_.Link.RasEntryDlg)
        return;
    int error = 0;
    // The combo is not refreshed afterwards, since this editor cannot rename the entry.
    if (!env_.Link.RasEntryDlg(this, ComboRAS->currentText(), kRasEntryNoRename, error) && error != 0)
        ShowInfo(Format(IDS_SITE_RAS_ENTRY_ERROR, {error}));
}

// --- OK and close --------------------------------------------------------------------

void TNewNodeDlg::FocusField(QWidget *field)
{
    // Bring the pages that hold the field to the front, then focus it.
    for (QWidget *w = field; w && w != this; w = w->parentWidget()) {
        // The walk goes up through the field's ancestors, so both the inner and outer tab widgets
        // come to the front. The blocker keeps PageControl2Change from running while the inner
        // page is switched.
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
    // stored says whether the field is checked at all: the telephone is checked only when its
    // check box is set, and the phonebook entry only while its combo is enabled. The fields are
    // tried in array order, and the first failure gets the focus.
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
    // The phonebook entry is checked for being usable only after every text has passed.
    if (!RasEntryUsable()) {
        FocusField(ComboRAS);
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
    // With no item selected (index -1), the stored path is empty.
    r.ArchivesPath = ComboPath->currentIndex() >= 0 ? ComboPath->currentText() : QString();
    // The whole combo list is written back, including any folder inserted by SelectPath.
    if (env_.ArchivePaths) {
        env_.ArchivePaths->clear();
        for (int i = 0; i < ComboPath->count(); ++i)
            env_.ArchivePaths->append(ComboPath->itemText(i));
    }

    r.Com.ComPort = SelectedComPort();
    // With no port selected, portText_ keeps the text set at activation.
    if (ComboPort->currentIndex() >= 0)
        portText_ = ComboPort->currentText();
    // Nothing selected (an index that was outside its table) stores the default.
    r.Com.BaudRate = ComboBaud->currentIndex() >= 0 ? ComboBaud->currentIndex() : TComDescr().BaudRate;
    StoreComFields(r.Com);

    // This arms FormClose; done and FormActivate clear it again.
    validateAtClose_ = true;

    // 0 means TCP/IP off, 2 means a serial line, and 1 means Ethernet. When neither radio is
    // checked, 1 is stored.
    r.Ras.tcpmode = 0;
    if (CBoxTCPIP->isChecked())
        r.Ras.tcpmode = RBSerial->isChecked() ? 2 : 1;
    StoreRasFields(r.Ras);
}

bool TNewNodeDlg::FormClose()
{
    // When the check is not armed (Cancel, or no OK handled yet) the dialog may close. The flag is
    // cleared before checking, so a rejected close needs another OK to check again.
    if (!validateAtClose_ || !record_)
        return true;
    validateAtClose_ = false;
    bool ok = true;
    // Both checks run so that both errors are reported, but the focus goes to the first failing
    // field.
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
    // Only an accepted close goes through FormClose; returning early keeps the dialog open.
    if (result == QDialog::Accepted && !FormClose())
        return;
    validateAtClose_ = false;
    QDialog::done(result);
}

} // namespace tw
