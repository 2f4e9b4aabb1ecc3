#pragma once
// TChangePasswordDlg ("Change Password"): the operator types the unit's current
// serial-access password (or, after "Default", its factory password) and a new
// one twice. It only compares texts; the network dialog keeps the new password.
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace tw {

class TChangePasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TChangePasswordDlg(QWidget *owner = nullptr);
    ~TChangePasswordDlg() override;

    void SetPassword(const QString &password);

    void FormActivate();
    bool EditOldPasswordExit();
    void EditPasswordChange();
    bool EditPasswordExit();
    void EditConfirmPasswChange();
    void btnOKClick();
    void btnDefaultClick();
    void btnCancelClick();

    QLineEdit *EditOldPassword = nullptr, *EditPassword = nullptr, *EditConfirmPassw = nullptr;
    QLabel *lblConfirmPass = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr, *btnDefault = nullptr;

    QString CurrentPassword;
    bool ConfirmMatched = false;
    bool Accepted = false;
    QString NewPassword;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    bool OldMatches() const;
    void ClearEdits();
};

} // namespace tw
