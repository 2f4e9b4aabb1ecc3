#pragma once
// A time-of-day field (hours and minutes; seconds, when shown, stay 0). Digits
// typed go to the section under the cursor and on from there (TSectionTyping): a
// click on the minutes and "45" sets the minutes; from the hour (the focus coming
// in, or a click on it) a whole time is typed: "2230", "22:30", "22.30", "930"
// and "9:30". Shift and the other modifier keys pressed on their own (":" is a
// shifted key on most keyboards) leave the time being typed alone. A digit that
// would make no time, or lands on the seconds, is refused with a beep. The arrows
// and the other keys end the typed time and work on the sections as in any time
// field.
#include "platform/SectionTyping.h"

#include <QTimeEdit>

namespace tw {

class TTimeOfDayEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit TTimeOfDayEdit(QWidget *parent = nullptr);

protected:
    void focusInEvent(QFocusEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    TSectionTyping typing_;
};

// A key that only modifies the next one (Shift, Ctrl ...): pressed alone it types nothing.
bool IsModifierKey(int key);

} // namespace tw
