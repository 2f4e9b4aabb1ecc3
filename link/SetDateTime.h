#pragma once
// TDateTimeDlg: the date and time the communication page sends to the unit, either
// the computer's clock at the moment of Send or a date and time the operator picks.
#include "link/UnitLink.h"

#include <QDialog>

class QCheckBox;
class QDateEdit;
class QPushButton;
class QTimeEdit;
class QTimer;

namespace tw {

class TDateTimeDlg : public QDialog {
    Q_OBJECT
public:
    explicit TDateTimeDlg(QWidget *owner);

    void FormActivate();
    void Timer1Timer();
    void CBoxSystemClick();
    void BtnSendClick();

    QDateEdit *DateTimePicker1 = nullptr;
    QTimeEdit *DateTimePicker2 = nullptr;
    QCheckBox *CBoxSystem = nullptr;
    QPushButton *BtnSend = nullptr;
    QPushButton *BtnCancel = nullptr;
    QTimer *Timer1 = nullptr;

    // After Send: what goes to the unit.
    TUnitDate Date;
    TUnitTime Time;

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace tw
