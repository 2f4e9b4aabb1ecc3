#pragma once
// Section typing for the date and time fields. Digits typed go to the section
// under the cursor and on from there (TSectionTyping): a click on the minutes and
// "45" sets the minutes; from the first section (the focus coming in, or a click
// on it) a whole value is typed: "2230", "22:30", "22.30", "930" and "9:30" of a
// time, "05/03/2024" and "05032024" of a date. Shift and the other modifier keys
// pressed on their own (":" is a shifted key on most keyboards) leave the value
// being typed alone. A digit that would make no value, or lands in a locked
// section, is refused with a beep. The arrows and the other keys end the typed
// value and work on the sections as in any date or time field.
#include "platform/SectionTyping.h"

#include <QObject>
#include <QTimeEdit>

namespace tw {

// Gives a date or time field section typing; the field owns it. Digits that make
// no value when the typing ends (the focus gone, another key) leave the field's
// value as it was, with a beep.
class TSectionKeys : public QObject {
    Q_OBJECT
public:
    explicit TSectionKeys(QDateTimeEdit *field, QDateTimeEdit::Sections locked = QDateTimeEdit::NoSection);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void End();
    QDateTimeEdit *field_;
    TSectionTyping typing_;
};

// A time-of-day field (hours and minutes; seconds, when shown, stay 0) with
// section typing.
class TTimeOfDayEdit : public QTimeEdit {
    Q_OBJECT
public:
    explicit TTimeOfDayEdit(QWidget *parent = nullptr);
};

// A key that only modifies the next one (Shift, Ctrl ...): pressed alone it types nothing.
bool IsModifierKey(int key);

} // namespace tw
