#pragma once
// TScheduleDlg, "Connection scheduled": the countdown shown 30 seconds before a
// scheduled session starts. OK starts it at once (result 1); Cancel opens a
// confirmation panel whose Yes cancels the due sessions (result 6); when the time
// runs out the dialog closes itself (result 2) and the session starts at its time,
// as after any other end of the dialog. Only a click on OK starts a run early: the
// dialog takes no focus when shown, has no default button, and OK and Yes take no
// key focus.
//
// While it is up, its own 500 ms timer moves the bar and calls OnTick (the main
// window refreshes its countdown there), nothing else. The time left is taken from
// the wall clock when the countdown starts and then runs on a steady clock too: it
// takes no more than its seconds however late the ticks come (a busy event loop)
// and wherever the wall clock is set back meanwhile.
#include "platform/DateTime.h"

#include <QDialog>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QWidget;

namespace tw {

class TScheduleDlg : public QDialog {
    Q_OBJECT
public:
    explicit TScheduleDlg(QWidget *owner = nullptr);

    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QProgressBar *Bar = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
    QWidget *PanelStop = nullptr;
    QLabel *LabelStop1 = nullptr;
    QLabel *LabelStop2 = nullptr;
    QPushButton *BtnYes = nullptr;
    QPushButton *BtnNo = nullptr;
    QTimer *Timer1 = nullptr;
    TDateTime DueTime = 0;
    // The same as an instant (seconds since 1970 UTC); 0: DueTime is read as the
    // local time it is. The time left is taken from the instant, so a wall clock
    // that repeats an hour meanwhile does not add it.
    qint64 DueInstant = 0;
    std::function<void()> OnTick;
    // Milliseconds of a steady clock (tests set it).
    std::function<qint64()> Clock;

    // The least client size: 310 wide, 130 high, 190 while the confirmation panel
    // is shown.
    static constexpr int kClientWidth = 310;
    static constexpr int kClientHeight = 130;
    static constexpr int kClientHeightAsking = 190;

    void FormCreate();
    // Sizes the dialog to its texts, at least to the sizes above (No gives the
    // panel's height back).
    void FitSize();
    // One countdown step: the bar shows the whole seconds left (0..30); fewer than
    // 2 left closes the dialog.
    void Timer1Timer();
    // The milliseconds left; the first call starts the countdown.
    qint64 MsLeft();
    void BtnCancelClick();
    void BtnNoClick();
    // Escape and the close box act as Cancel: they open the confirmation panel.
    void reject() override { BtnCancelClick(); }

protected:
    void showEvent(QShowEvent *event) override;

private:
    qint64 steadyNow() const;
    qint64 startedAt_ = -1;
    qint64 msAtStart_ = 0;
};

} // namespace tw
