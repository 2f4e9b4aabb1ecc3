#pragma once
// The "KZB Database Login Parameters" dialog: where the central database lives
// (this computer or another one, by name or by IP address), the database file, the
// user role, the password and whether a new campaign is started. It connects to
// nothing. Its recent server names, database files and choices are kept in the
// sub-keys of "System\Login Info" and offered again.
//
// The password never leaves the dialog in clear form except through
// PasswordText(), which the caller passes straight to EncryptToHex.
#include "model/SiteRecords.h"
#include "platform/RadioGroup.h"

#include <QDialog>
#include <QString>
#include <QStringList>
#include <QValidator>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tw {

class TIPEdit;

// The login parameters of the central database; made, owned and freed by the
// caller of TLoginDlg.
struct TLoginDescr {
    quint8 RemoteServer = 0;   // the database server is another computer
    QStringList ServerNames;   // most recent first; the first is the one in use
    quint8 UseIpAddress = 0;   // the remote server is given by its IP address
    QString IpAddress;         // blanks removed
    QStringList DatabaseFiles; // most recent first; the first is the one in use
    quint8 NewCampaign = 0;    // the loader starts a new campaign
};

// The user roles of ComboUserName and what the callers store for them:
// 0 "ADVANCED"/"ROLE_ADVANCED", 1 "ADMINISTRATOR"/"ROLE_ADMINISTRATOR".
QString LoginRoleUserName(int roleIndex);
QString LoginRoleName(int roleIndex);

// Runs the login dialog on a session's or a reading's loader settings: the
// server, address, database file and flags from them; after OK the user and role
// of the chosen role, the password as EncryptToHex text, and the dialog's server,
// address, database file and flags back into them. True after OK.
bool RunKzbLoginPrompt(QWidget *owner, TKzbDescr &kzb);
// The same for a manual reading, whose login starts with no database file of its
// own: the list holds the recent files only, and a cancelled login leaves it as
// it was.
bool RunReadingLoginPrompt(QWidget *owner, TKzbDescr &kzb);

// Refuses text that would break a ";"-separated line of the site files (";", CR,
// LF, NUL), typed or pasted.
class TFieldTextValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
};

class TLoginDlg : public QDialog {
    Q_OBJECT
public:
    // The dialog makes a descriptor of its own (server "localhost", local server,
    // by name, no IP address, no database file) and frees it.
    explicit TLoginDlg(QWidget *owner);
    // The dialog edits the caller's descriptor (changed only at OK).
    TLoginDlg(QWidget *owner, TLoginDescr *descr);
    ~TLoginDlg() override;

    TLoginDescr *Descr = nullptr;
    QString DatabaseName; // set at OK: the database file chosen
    QString ServerName;   // set at OK: the IP address when by IP, else the name
    bool OwnsDescr = false;

    // What the caller reads after OK, before freeing the dialog.
    int UserRoleIndex() const;
    QString PasswordText() const;

    // Reads the recent values of "System\Login Info" into a descriptor; a missing
    // sub-key leaves its fields as they are.
    static void LoadLoginLists(TLoginDescr &descr);
    // Writes the descriptor's values and its first five recent entries.
    static void SaveLoginLists(const TLoginDescr &descr);

    // The look-up of a host name's address ("0.0.0.0" when it fails); tests
    // replace it.
    using HostResolver = std::function<QString(const QString &)>;
    static void setHostResolver(HostResolver resolver);
    static QString ResolveHost(const QString &name);

    // Handlers.
    void RadioServerClick();
    void RadioRemoteClick();
    void ComboServNameKeyDown(int key);
    void ComboServNameExit();
    void ComboDbNameKeyDown(int key);
    void ComboDbNameExit();
    void BtnBrowseClick();
    void ComboUserNameChange();
    void EditPasswordChange();
    void BtnOkClick();

    void done(int result) override; // every close saves the recent values
    void reject() override { done(2); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildForm();
    void FormCreate();
    void ApplyToDescr();
    void ShowResolvedAddress();
    void UpdateOkButton();
    static void MoveToTop(QComboBox *combo, const QString &text);

    TRadioGroup *RadioServer = nullptr;
    TRadioGroup *RadioRemote = nullptr;
    QComboBox *ComboServName = nullptr;
    TIPEdit *EditIP = nullptr;
    QComboBox *ComboDbName = nullptr;
    QPushButton *BtnBrowse = nullptr;
    QComboBox *ComboUserName = nullptr;
    QLineEdit *EditPassword = nullptr;
    TRadioGroup *RadioInsertRecord = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
};

} // namespace tw
