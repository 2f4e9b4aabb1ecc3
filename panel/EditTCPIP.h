#pragma once
// TEditTCPIPDlg ("Edit TCP/IP parameters"): the unit's own network settings (LAN
// address and mask, the serial (PPP) address with its user ID and password, the
// kind of serial line and its baud rate). OK checks every field and rewrites the
// caller's record only when all are sound.
#include "panel/UnitRecords.h"

#include <QDialog>
#include <QString>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tw {

class TIPEdit;

class TEditTCPIPDlg : public QDialog {
    Q_OBJECT
public:
    explicit TEditTCPIPDlg(QWidget *owner = nullptr);
    ~TEditTCPIPDlg() override;

    void SetRecord(TUnitTCPIPParams *record);

    void FormActivate();
    void BitBtnOKClick();
    void BitBtnCancelClick();
    void btnDefaultClick();
    void IPEditLanEnter() {}
    void IPEditSubnetEnter();
    void btnChangePasswordClick();

    // The dotted text to four bytes; false when a part is missing, not a number
    // or above 255.
    static bool ParseAddress(const QString &text, quint8 address[4]);

    QLineEdit *EditUserID = nullptr;
    QPushButton *btnChangePassword = nullptr;
    TIPEdit *IPEditLan = nullptr, *IPEditSubnet = nullptr, *IPEditSerial = nullptr;
    QComboBox *ComboSerial = nullptr, *ComboBaud = nullptr;
    QPushButton *btnDefault = nullptr, *BitBtnOK = nullptr, *BitBtnCancel = nullptr;

    QString PasswordText;
    TUnitTCPIPParams *Params = nullptr;
    bool Accepted = false;

protected:
    void showEvent(QShowEvent *event) override;
    void done(int result) override;

private:
    bool activated_ = false;
};

} // namespace tw
