/*
 * Changes the unit password. The caller supplies the current password through SetPassword and,
 * after the dialog closes, reads NewPassword and Accepted. The old password is compared with
 * SameSecret when its field is left, when the new field is left and again on OK. The confirm field
 * and OK become enabled once a new password is typed while the old one matches, and ConfirmMatched
 * is recomputed on each change of the new or the confirm text. OK accepts only with a matching old
 * password, a non-empty new one and a matching confirmation. done() clears the edits, and the
 * destructor also wipes CurrentPassword.
 */
#include "panel/ChangePassword.h"

#include "panel/StringIds.h"
#include "panel/UnitSecrets.h"
#include "platform/Dialogs.h"
#include "platform/ExitCheck.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace tw {

namespace {

QLineEdit *maskedEdit(QWidget *parent, const QString &name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setEchoMode(QLineEdit::Password);
    return e;
}

} // namespace

TChangePasswordDlg::TChangePasswordDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("ChangePasswordDlg"));
    setWindowTitle(QStringLiteral("Change Password"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    auto *g = new QGridLayout(this);
    EditOldPassword = maskedEdit(this, QStringLiteral("EditOldPassword"));
    EditPassword = maskedEdit(this, QStringLiteral("EditPassword"));
    EditConfirmPassw = maskedEdit(this, QStringLiteral("EditConfirmPassw"));
    lblConfirmPass = new QLabel(QStringLiteral("Confirm New Password"), this);
    lblConfirmPass->setObjectName(QStringLiteral("lblConfirmPass"));
    QPalette red = lblConfirmPass->palette();
    red.setColor(QPalette::WindowText, Qt::red);
    lblConfirmPass->setPalette(red);
    g->addWidget(new QLabel(QStringLiteral("Password"), this), 0, 0);
    g->addWidget(EditOldPassword, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("New Password"), this), 1, 0);
    g->addWidget(EditPassword, 1, 1);
    g->addWidget(lblConfirmPass, 2, 0);
    g->addWidget(EditConfirmPassw, 2, 1);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));
    btnDefault = new QPushButton(QStringLiteral("&Default"), this);
    btnDefault->setObjectName(QStringLiteral("btnDefault"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnDefault);
    buttons->addStretch(1);
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    g->addLayout(buttons, 3, 0, 1, 2);
    // The confirm field, its label and OK start disabled; EditPasswordChange enables them.
    btnOK->setEnabled(false);
    EditConfirmPassw->setEnabled(false);
    lblConfirmPass->setEnabled(false);

    InstallExitCheck(EditOldPassword, [this] { return EditOldPasswordExit(); });
    InstallExitCheck(EditPassword, [this] { return EditPasswordExit(); });
    connect(EditPassword, &QLineEdit::textChanged, this, [this] { EditPasswordChange(); });
    connect(EditConfirmPassw, &QLineEdit::textChanged, this, [this] { EditConfirmPasswChange(); });
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    connect(btnDefault, &QPushButton::clicked, this, [this] { btnDefaultClick(); });
    connect(btnCancel, &QPushButton::clicked, this, [this] { btnCancelClick(); });
}

TChangePasswordDlg::~TChangePasswordDlg()
{
    ClearEdits();
    CurrentPassword.fill(QChar(0));
    CurrentPassword.clear();
}

void TChangePasswordDlg::SetPassword(const QString &password)
{
    NewPassword.clear();
    CurrentPassword = password;
    // Resets the results so a reused dialog does not report an earlier answer.
    ConfirmMatched = false;
    Accepted = false;
}

void TChangePasswordDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TChangePasswordDlg::done(int result)
{
    // The typed texts leave with the dialog.
    ClearEdits();
    QDialog::done(result);
}

void TChangePasswordDlg::ClearEdits()
{
    for (QLineEdit *e : {EditOldPassword, EditPassword, EditConfirmPassw}) {
        // Blocked so the clearing does not run the change handlers while the dialog closes.
        const QSignalBlocker block(e);
        e->clear();
    }
}

bool TChangePasswordDlg::OldMatches() const { return SameSecret(EditOldPassword->text(), CurrentPassword); }

// Not blocked: clearing the new field runs EditPasswordChange, and both fields being empty leaves
// ConfirmMatched true. OK still refuses an empty new password.
void TChangePasswordDlg::FormActivate()
{
    EditOldPassword->clear();
    EditPassword->clear();
    EditConfirmPassw->clear();
    EditConfirmPassw->setEnabled(false);
}

bool TChangePasswordDlg::EditOldPasswordExit()
{
    // An empty old field may be left without a warning; btnOKClick still requires it to match.
    if (EditOldPassword->text().isEmpty() || OldMatches())
        return true;
    ShowWarning(LoadStr(IDS_PANEL_INVALID_PASSWORD));
    EditOldPassword->clear();
    return false;
}

void TChangePasswordDlg::EditPasswordChange()
{
    // Only ever enables; nothing here disables the controls again. This is why btnOKClick checks
    // everything once more.
    if (!EditPassword->text().isEmpty() && OldMatches()) {
        EditConfirmPassw->setEnabled(true);
        lblConfirmPass->setEnabled(true);
        btnOK->setEnabled(true);
    }
    // The confirmation is re-checked because the text it must equal has changed. Example: new "ab"
    // with confirm "ab" gives true; new "abc" then gives false.
    EditConfirmPasswChange();
}

bool TChangePasswordDlg::EditPasswordExit()
{
    if (OldMatches())
        return true;
    ShowWarning(LoadStr(IDS_PANEL_INVALID_PASSWORD));
    EditPassword->clear();
    EditOldPassword->clear();
    EditOldPassword->setFocus();
    return true; // the focus went to "Password" already
}

void TChangePasswordDlg::EditConfirmPasswChange()
{
    // A plain comparison of the two typed texts.
    ConfirmMatched = EditConfirmPassw->text() == EditPassword->text();
}

void TChangePasswordDlg::btnOKClick()
{
    if (!OldMatches()) {
        ShowWarning(LoadStr(IDS_PANEL_INVALID_PASSWORD));
        EditOldPassword->clear();
        EditOldPassword->setFocus();
        return;
    }
    if (EditPassword->text().isEmpty()) {
        ShowWarning(LoadStr(IDS_PANEL_INVALID_PASSWORD));
        EditPassword->setFocus();
        return;
    }
    // Reached only with the old password matching and a non-empty new one.
    if (ConfirmMatched) {
        NewPassword = EditPassword->text();
        Accepted = true;
        accept();
        return;
    }
    ShowWarning(LoadStr(IDS_PANEL_CONFIRM_PASSWORD));
    EditConfirmPassw->clear();
    EditConfirmPassw->setFocus();
}

void TChangePasswordDlg::btnDefaultClick()
{
    // From here on, the old field must hold the factory password instead of the one given to
    // SetPassword.
    CurrentPassword = FactoryPassword();
    EditOldPassword->clear();
    EditPassword->clear();
    EditOldPassword->setFocus();
    // Clearing the confirm field runs EditConfirmPasswChange, which recomputes ConfirmMatched.
    if (EditConfirmPassw->isEnabled())
        EditConfirmPassw->clear();
}

void TChangePasswordDlg::btnCancelClick()
{
    // Accepted is set false explicitly, so a cancel after an earlier acceptance reports no answer.
    Accepted = false;
    reject();
}

} // namespace tw
