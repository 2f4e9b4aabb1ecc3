/*
 * Implements the KZB login dialog and the two prompts that run it. While it is built, the dialog
 * reads the recent server names, database files and naming choices from sub-keys of kLoginKey into
 * a TLoginDescr. FormCreate shows them, and the two editable combos move a confirmed entry to the
 * top of their list. ApplyToDescr writes the choices back on OK only, and done saves the
 * descriptor to the registry on every close. runLoginPrompt fills a TLoginDescr from a TKzbDescr,
 * runs the dialog modally, and on OK copies back the role's user and role names, the encrypted
 * password and the first entry of each list.
 */
#include "sessions/Login.h"

#include "model/ConnectionSummary.h"
#include "model/MainSite.h"
#include "model/Encrypt.h"
#include "model/HostNames.h"
#include "platform/IPEdit.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "model/Utils.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

namespace tw {

namespace {

// Sub-keys such as "\\Remote IP" are appended to this path for each group of values.
const QString kLoginKey = QStringLiteral("System\\Login Info");
// The number of Item1..ItemN slots read and written for each recent list.
constexpr int kRecentCount = 5;

QString DefaultDatabaseFile() { return kDefaultDatabase; }

// A function-local static, so one resolver is shared by every dialog; it stays empty until
// setHostResolver is called.
TLoginDlg::HostResolver &Resolver()
{
    static TLoginDlg::HostResolver resolver;
    return resolver;
}

// The match ignores case, so "LocalHost" and "localhost" count as one entry; returns -1 when no
// item matches.
int IndexOfText(const QComboBox *combo, const QString &text)
{
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).compare(text, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

QStringList ComboItems(const QComboBox *combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i)
        items << combo->itemText(i);
    return items;
}

} // namespace

// Any text with a field-breaking character is Invalid, not Intermediate, so the editor refuses
// that keystroke outright.
QValidator::State TFieldTextValidator::validate(QString &input, int &) const
{
    return HasFieldBreakingChars(input) ? Invalid : Acceptable;
}

// The index follows ComboUserName's item order: 1 is Administrator; 0, or any other value such as
// -1, gives the advanced user.
QString LoginRoleUserName(int roleIndex)
{
    return roleIndex == 1 ? QStringLiteral("ADMINISTRATOR") : QStringLiteral("ADVANCED");
}

QString LoginRoleName(int roleIndex)
{
    return roleIndex == 1 ? QStringLiteral("ROLE_ADMINISTRATOR") : QStringLiteral("ROLE_ADVANCED");
}

// --- TLoginDlg --------------------------------------------------------------------

void TLoginDlg::setHostResolver(HostResolver resolver) { Resolver() = std::move(resolver); }

// The installed resolver takes precedence; without one, ResolveHostToIp is used.
QString TLoginDlg::ResolveHost(const QString &name)
{
    return Resolver() ? Resolver()(name) : ResolveHostToIp(name);
}

// Owned descriptor, seeded with "localhost"; if the Remote Naming key opens, LoadLoginLists
// replaces that list.
TLoginDlg::TLoginDlg(QWidget *owner)
    : QDialog(owner)
{
    Descr = new TLoginDescr;
    Descr->ServerNames << QStringLiteral("localhost");
    OwnsDescr = true;
    LoadLoginLists(*Descr);
    BuildForm();
    FormCreate();
}

// Borrowed descriptor: OwnsDescr stays false, so the caller keeps ownership and receives the
// dialog's choices in it. Registry values that exist override what the caller put in it before.
TLoginDlg::TLoginDlg(QWidget *owner, TLoginDescr *descr)
    : QDialog(owner)
    , Descr(descr)
{
    LoadLoginLists(*Descr);
    BuildForm();
    FormCreate();
}

TLoginDlg::~TLoginDlg()
{
    if (OwnsDescr)
        delete Descr;
}

// Each group is read only if its key opens. Only UseIpAddress is reset first; other fields keep
// their earlier values when their key is missing. Server names are replaced when their key opens,
// and database files are appended after any already present, skipping names IsNameUnique rejects.
// The "Local" value is stored in RemoteServer, and SaveLoginLists writes it back under the same
// name.
void TLoginDlg::LoadLoginLists(TLoginDescr &d)
{
    Registry reg;
    d.UseIpAddress = 0;
    if (reg.OpenKeyReadOnly(kLoginKey + QStringLiteral("\\Use IP Address")))
        d.UseIpAddress = reg.ReadBool(QStringLiteral("Use IP")) ? 1 : 0;
    if (reg.OpenKeyReadOnly(kLoginKey + QStringLiteral("\\Remote IP")))
        d.IpAddress = reg.ReadString(QStringLiteral("IP Address"));
    if (reg.OpenKeyReadOnly(kLoginKey + QStringLiteral("\\Server")))
        d.RemoteServer = reg.ReadBool(QStringLiteral("Local")) ? 1 : 0;
    if (reg.OpenKeyReadOnly(kLoginKey + QStringLiteral("\\Remote Naming"))) {
        d.ServerNames.clear();
        for (int i = 1; i <= kRecentCount; ++i) {
            const QString name = reg.ReadString(QStringLiteral("Item%1").arg(i));
            if (!name.isEmpty())
                d.ServerNames << name;
        }
    }
    if (reg.OpenKeyReadOnly(kLoginKey + QStringLiteral("\\FileName"))) {
        for (int i = 1; i <= kRecentCount; ++i) {
            const QString file = reg.ReadString(QStringLiteral("Item%1").arg(i));
            if (!file.isEmpty() && IsNameUnique(file, d.DatabaseFiles))
                d.DatabaseFiles << file;
        }
    }
}

// Each list writes all kRecentCount slots, blanking unused ones: with three names, Item4 and Item5
// become empty strings, which LoadLoginLists skips. Entries past the fifth are not stored.
void TLoginDlg::SaveLoginLists(const TLoginDescr &d)
{
    Registry reg;
    if (reg.OpenKey(kLoginKey + QStringLiteral("\\Use IP Address"), true))
        reg.WriteBool(QStringLiteral("Use IP"), d.UseIpAddress != 0);
    if (reg.OpenKey(kLoginKey + QStringLiteral("\\Remote IP"), true))
        reg.WriteString(QStringLiteral("IP Address"), d.IpAddress);
    if (reg.OpenKey(kLoginKey + QStringLiteral("\\Server"), true))
        reg.WriteBool(QStringLiteral("Local"), d.RemoteServer != 0);
    const auto writeItems = [&reg](const QString &sub, const QStringList &items) {
        if (!reg.OpenKey(kLoginKey + QLatin1Char('\\') + sub, true))
            return;
        for (int i = 0; i < kRecentCount; ++i)
            reg.WriteString(QStringLiteral("Item%1").arg(i + 1), i < items.size() ? items.at(i) : QString());
    };
    writeItems(QStringLiteral("Remote Naming"), d.ServerNames);
    writeItems(QStringLiteral("FileName"), d.DatabaseFiles);
    reg.CloseKey();
    reg.SyncAndSay();
}

void TLoginDlg::BuildForm()
{
    setObjectName(QStringLiteral("LoginDlg"));
    setWindowTitle(QStringLiteral("KZB Database Login Parameters"));
    setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
    resize(500, 310);

    // A single validator, owned by the dialog, serves the edit fields of both combos.
    auto *fieldValidator = new TFieldTextValidator(this);

    RadioServer = new TRadioGroup(QStringLiteral("Server "),
                                  {QStringLiteral("Local (this computer)"), QStringLiteral("Remote (other computer)")}, this);
    RadioServer->setObjectName(QStringLiteral("RadioServer"));
    RadioRemote = new TRadioGroup(QStringLiteral("Remote Naming "), {QStringLiteral("Name"), QStringLiteral("IP Address")}, this);
    RadioRemote->setObjectName(QStringLiteral("RadioRemote"));

    ComboServName = new QComboBox(this);
    ComboServName->setObjectName(QStringLiteral("ComboServName"));
    ComboServName->setEditable(true);
    // NoInsert keeps Enter from adding items by itself; MoveToTop maintains the lists.
    ComboServName->setInsertPolicy(QComboBox::NoInsert);
    ComboServName->lineEdit()->setValidator(fieldValidator);

    EditIP = new TIPEdit(this);
    EditIP->setObjectName(QStringLiteral("EditIP"));
    QFont bold = EditIP->font();
    bold.setBold(true);
    EditIP->setFont(bold);

    ComboDbName = new QComboBox(this);
    ComboDbName->setObjectName(QStringLiteral("ComboDbName"));
    ComboDbName->setEditable(true);
    ComboDbName->setInsertPolicy(QComboBox::NoInsert);
    ComboDbName->lineEdit()->setValidator(fieldValidator);

    BtnBrowse = new QPushButton(QStringLiteral("&Browse..."), this);
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));

    ComboUserName = new QComboBox(this);
    ComboUserName->setObjectName(QStringLiteral("ComboUserName"));
    // This item order defines the role index passed to LoginRoleUserName and LoginRoleName.
    ComboUserName->addItems({QStringLiteral("Advanced (read & modify)"), QStringLiteral("Administrator (whole rights)")});

    EditPassword = new QLineEdit(this);
    EditPassword->setObjectName(QStringLiteral("EditPassword"));
    EditPassword->setEchoMode(QLineEdit::Password);

    RadioInsertRecord = new TRadioGroup(
        QStringLiteral("Insert records "),
        {QStringLiteral("Create new campaign"), QStringLiteral("Append to the last campaign of the site")}, this);
    RadioInsertRecord->setObjectName(QStringLiteral("RadioInsertRecord"));

    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *grid = new QGridLayout(this);
    auto *serverBox = new QHBoxLayout;
    serverBox->addWidget(RadioServer);
    serverBox->addWidget(RadioRemote);
    grid->addLayout(serverBox, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Server name"), this), 1, 0);
    grid->addWidget(ComboServName, 1, 1);
    grid->addWidget(EditIP, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Database"), this), 2, 0);
    grid->addWidget(ComboDbName, 2, 1);
    grid->addWidget(BtnBrowse, 2, 2);
    grid->addWidget(new QLabel(QStringLiteral("UserName"), this), 3, 0);
    grid->addWidget(ComboUserName, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Password"), this), 4, 0);
    grid->addWidget(EditPassword, 4, 1);
    grid->addWidget(RadioInsertRecord, 5, 0, 1, 3);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BtnOk);
    buttons->addWidget(BtnCancel);
    grid->addLayout(buttons, 6, 0, 1, 3);

    connect(RadioServer, &TRadioGroup::clicked, this, [this] { RadioServerClick(); });
    connect(RadioRemote, &TRadioGroup::clicked, this, [this] { RadioRemoteClick(); });
    connect(BtnBrowse, &QPushButton::clicked, this, [this] { BtnBrowseClick(); });
    connect(ComboUserName, &QComboBox::currentIndexChanged, this, [this] { ComboUserNameChange(); });
    connect(EditPassword, &QLineEdit::textChanged, this, [this] { EditPasswordChange(); });
    connect(BtnOk, &QPushButton::clicked, this, [this] { BtnOkClick(); });
    // Cancel closes with result 2, so runLoginPrompt, which checks for 1, treats it as not
    // confirmed; it still passes through done and saves.
    connect(BtnCancel, &QPushButton::clicked, this, [this] { done(2); });
    // The filter sits on the combos' line edits, where keystrokes and focus loss in the typed text
    // arrive.
    for (QObject *o : {static_cast<QObject *>(ComboServName->lineEdit()), static_cast<QObject *>(ComboDbName->lineEdit())})
        o->installEventFilter(this);
}

// Moves Descr into the widgets; the enable rules match RadioServerClick and RadioRemoteClick.
void TLoginDlg::FormCreate()
{
    const bool remote = Descr->RemoteServer != 0;
    const bool byIp = Descr->UseIpAddress != 0;
    RadioServer->Button(remote ? 1 : 0)->setChecked(true);
    RadioRemote->Button(byIp ? 1 : 0)->setChecked(true);
    RadioRemote->setEnabled(remote);

    // Empty lists get a fallback entry so that index 0 exists; the fallback is also added to Descr
    // itself.
    if (Descr->ServerNames.isEmpty())
        Descr->ServerNames << QStringLiteral("localhost");
    ComboServName->addItems(Descr->ServerNames);
    ComboServName->setCurrentIndex(0);
    ComboServName->setEnabled(remote && !byIp);

    EditIP->SetText(Descr->IpAddress);
    EditIP->setEnabled(remote && byIp);

    if (Descr->DatabaseFiles.isEmpty())
        Descr->DatabaseFiles << DefaultDatabaseFile();
    ComboDbName->addItems(Descr->DatabaseFiles);
    ComboDbName->setCurrentIndex(0);

    BtnBrowse->setEnabled(!remote);
    ComboUserName->setCurrentIndex(0);
    EditPassword->clear();
    // OK stays disabled until a password is typed; the role combo's reset below clears the
    // password again.
    BtnOk->setEnabled(false);
    RadioInsertRecord->Button(Descr->NewCampaign ? 0 : 1)->setChecked(true);

    // In name mode the IP field shows what the first server name resolves to.
    if (!byIp)
        ShowResolvedAddress();
}

int TLoginDlg::UserRoleIndex() const { return ComboUserName->currentIndex(); }

QString TLoginDlg::PasswordText() const { return EditPassword->text(); }

// The IP edit is enabled only around SetText and then returned to its previous state, so showing
// the address does not change which field the user can edit.
void TLoginDlg::ShowResolvedAddress()
{
    const QString name = ComboServName->currentText();
    if (name.isEmpty())
        return;
    const bool wasEnabled = EditIP->isEnabled();
    EditIP->setEnabled(true);
    EditIP->SetText(ResolveHost(name));
    EditIP->setEnabled(wasEnabled);
}

// OK depends on the password alone; the database name and server fields are not checked.
void TLoginDlg::UpdateOkButton() { BtnOk->setEnabled(!EditPassword->text().isEmpty()); }

// With items [a, b, c], the text "B" matches at 1 and the stored "b" moves up, giving [b, a, c];
// "d" gives [d, a, b, c]; a match at 0 moves nothing. The edit text is then set to the stored
// spelling. The combo itself is not limited to five items.
void TLoginDlg::MoveToTop(QComboBox *combo, const QString &text)
{
    const int at = IndexOfText(combo, text);
    if (at < 0) {
        combo->insertItem(0, text);
    } else if (at > 0) {
        const QString stored = combo->itemText(at);
        combo->removeItem(at);
        combo->insertItem(0, stored);
    }
    combo->setCurrentIndex(0);
    combo->setEditText(combo->itemText(0));
}

void TLoginDlg::RadioServerClick()
{
    const bool remote = RadioServer->ItemIndex() == 1;
    const bool byIp = RadioRemote->ItemIndex() == 1;
    RadioRemote->setEnabled(remote);
    ComboServName->setEnabled(remote && !byIp);
    EditIP->setEnabled(remote && byIp);
    BtnBrowse->setEnabled(!remote);
}

void TLoginDlg::RadioRemoteClick()
{
    const bool remote = RadioServer->ItemIndex() == 1;
    const bool byIp = RadioRemote->ItemIndex() == 1;
    ComboServName->setEnabled(remote && !byIp);
    EditIP->setEnabled(remote && byIp);
    if (!byIp)
        ShowResolvedAddress();
}

// Enter only reorders; the address is resolved when focus leaves the field.
void TLoginDlg::ComboServNameKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        MoveToTop(ComboServName, ComboServName->currentText());
}

void TLoginDlg::ComboServNameExit()
{
    MoveToTop(ComboServName, ComboServName->currentText());
    ShowResolvedAddress();
}

// The OK state is refreshed on every key, although it depends only on the password.
void TLoginDlg::ComboDbNameKeyDown(int key)
{
    UpdateOkButton();
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        MoveToTop(ComboDbName, ComboDbName->currentText());
}

void TLoginDlg::ComboDbNameExit()
{
    MoveToTop(ComboDbName, ComboDbName->currentText());
    UpdateOkButton();
}

void TLoginDlg::BtnBrowseClick()
{
    const QString shown = ComboDbName->currentText();
    const QString folder = shown.isEmpty() ? QString() : FolderOfPath(shown);
    const QString chosen = PromptOpenFile(this, QStringLiteral("Select Database"), folder,
                                          QStringLiteral("Database File (*.gdb)"));
    if (chosen.isEmpty() || chosen == shown)
        return;
    if (HasFieldBreakingChars(chosen))
        return; // such a path cannot be kept in the site files
    MoveToTop(ComboDbName, chosen);
    UpdateOkButton();
}

void TLoginDlg::ComboUserNameChange() { EditPassword->clear(); }

void TLoginDlg::EditPasswordChange() { UpdateOkButton(); }

// Runs only on OK. The lists are taken in their current combo order, so the entry last moved to
// the top becomes Item1 when saved. ServerName is the blank-free IP in IP mode and otherwise the
// typed name.
void TLoginDlg::ApplyToDescr()
{
    Descr->RemoteServer = RadioServer->ItemIndex() == 1 ? 1 : 0;
    Descr->ServerNames = ComboItems(ComboServName);
    Descr->UseIpAddress = RadioRemote->ItemIndex() == 1 ? 1 : 0;
    Descr->IpAddress = RemoveBlanks(EditIP->Text());
    Descr->DatabaseFiles = ComboItems(ComboDbName);
    DatabaseName = ComboDbName->currentText();
    ServerName = Descr->UseIpAddress ? Descr->IpAddress : ComboServName->currentText();
    // Radio index 0, "Create new campaign", is stored as 1.
    Descr->NewCampaign = RadioInsertRecord->ItemIndex() == 0 ? 1 : 0;
}

void TLoginDlg::BtnOkClick()
{
    ApplyToDescr();
    done(1);
}

// Every close saves Descr, so after Cancel the lists as loaded (plus FormCreate's fallbacks) are
// written back, not the user's edits.
void TLoginDlg::done(int result)
{
    SaveLoginLists(*Descr);
    QDialog::done(result);
}

// Any watched object other than the server edit is taken as the database edit; only these two have
// the filter. Events other than Enter go on to the base filter.
bool TLoginDlg::eventFilter(QObject *watched, QEvent *event)
{
    const bool server = watched == ComboServName->lineEdit();
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (server)
            ComboServNameKeyDown(key);
        else
            ComboDbNameKeyDown(key);
        // Enter only moves the entry to the top; it does not close the dialog.
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    } else if (event->type() == QEvent::FocusOut) {
        if (server)
            ComboServNameExit();
        else
            ComboDbNameExit();
    }
    return QDialog::eventFilter(watched, event);
}

namespace {

// offerDatabase is false for the reading prompt, so its database list comes only from the registry
// or the default. The dialog lives in an inner scope so the role index and password are read
// before it is destroyed; descr outlives it and is copied back afterwards. value(0) gives an empty
// string for an empty list. The password is stored only as EncryptToHex output.
bool runLoginPrompt(QWidget *owner, TKzbDescr &kzb, bool offerDatabase)
{
    TLoginDescr descr;
    if (!kzb.RemotePCName.isEmpty())
        descr.ServerNames << kzb.RemotePCName;
    descr.IpAddress = kzb.RemoteIPAddress;
    if (offerDatabase && !kzb.Database.isEmpty())
        descr.DatabaseFiles << kzb.Database;
    descr.RemoteServer = kzb.RemoteConnection;
    descr.UseIpAddress = kzb.UseIPAddress;
    descr.NewCampaign = kzb.NewCampaign;

    bool confirmed = false;
    {
        TLoginDlg dlg(owner, &descr);
        if (ExecModal(&dlg) == 1) {
            confirmed = true;
            kzb.Username = LoginRoleUserName(dlg.UserRoleIndex());
            kzb.Rolename = LoginRoleName(dlg.UserRoleIndex());
            kzb.Password = EncryptToHex(dlg.PasswordText());
        }
    }
    if (confirmed) {
        kzb.RemotePCName = descr.ServerNames.value(0);
        kzb.RemoteIPAddress = descr.IpAddress;
        kzb.Database = descr.DatabaseFiles.value(0);
        kzb.RemoteConnection = descr.RemoteServer;
        kzb.UseIPAddress = descr.UseIpAddress;
        kzb.NewCampaign = descr.NewCampaign;
    }
    return confirmed;
}

} // namespace

bool RunKzbLoginPrompt(QWidget *owner, TKzbDescr &kzb) { return runLoginPrompt(owner, kzb, true); }
bool RunReadingLoginPrompt(QWidget *owner, TKzbDescr &kzb) { return runLoginPrompt(owner, kzb, false); }

} // namespace tw
