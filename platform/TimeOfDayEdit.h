#pragma once
// A time-of-day field (hours and minutes; seconds, when shown, stay 0) that takes a
// typed time whole: from the moment it gets the focus, typed digits fill the hour
// first, then the minutes, whatever section the click landed on ("2230", "22:30"
// and "22.30" give 22:30; "930" gives 09:30). A digit that would make no time is
// refused with a beep. Arrows, a second click inside the field and the other keys
// work on the sections as in any time field.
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
    bool fresh_ = false; // the next digit starts a new time
    bool typing_ = false;
    bool focusClick_ = false;
    QString typed_;
};

} // namespace tw
