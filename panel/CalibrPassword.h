#pragma once
// TCalibrPasswordDlg ("Calibration Password"): the gain-calibration controls open
// only after the operator types the access code (the setting
// "Calibration/AccessCode"). OK is enabled exactly while the typed text is the
// code; there is no message for a wrong code. The code and the typed text leave
// the dialog when it closes.
#include <QDialog>
#include <QString>

class QLineEdit;
class QPushButton;
class QShowEvent;

namespace tw {

class TCalibrPasswordDlg : public QDialog {
    Q_OBJECT
public:
    explicit TCalibrPasswordDlg(QWidget *owner = nullptr);
    ~TCalibrPasswordDlg() override;

    void FormActivate();
    void EditPasswordChange();
    void btnOKClick();

    QLineEdit *EditPassword = nullptr;
    QPushButton *btnOK = nullptr, *btnCancel = nullptr;
    // True after OK.
    bool Granted = false;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    void Forget();

    QString code_;
};

} // namespace tw
