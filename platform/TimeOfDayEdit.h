#pragma once
// A time-of-day field (hours and minutes; seconds, when shown, stay 0) that takes a
// typed time whole: typed digits fill the hour first, then the minutes, whatever
// section the focus or a click landed on ("2230", "22:30" and "22.30" give 22:30;
// "930" and "9:30" give 09:30). Shift and the other modifier keys pressed on their
// own (":" is a shifted key on most keyboards) leave the time being typed alone.
// A digit that would make no time is refused with a beep. The arrows and the
// other keys end the typed time and work on the sections as in any time field; the
// next digit starts a new time.
#include <QTimeEdit>

namespace tw {

class TTimeOfDayEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit TTimeOfDayEdit(QWidget *parent = nullptr);

    // The hour and minute of typed text ("2230", "22:30", "9:5"); false when it
    // makes no time. Incomplete text is completed with zeros ("22" is 22:00).
    static bool ParseTyped(const QString &typed, int &hour, int &minute);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool typing_ = false; // digits typed so far make the time being typed
    QString typed_;
};

// A key that only modifies the next one (Shift, Ctrl ...): pressed alone it types nothing.
bool IsModifierKey(int key);

} // namespace tw
