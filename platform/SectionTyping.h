#pragma once
// Digits typed into a date or time field go to its sections, from the section the
// typing began in (the one under the cursor) on. A section is left for the next
// one when it is full: four digits for a year, two for the others, or one when a
// second one could only make too large a number ("9" of an hour, "7" of a minute).
// A separator ("/", ":", " ", ".") leaves a section that holds digits. As soon as
// the digits make a value, with the sections not typed as they stand, the field
// shows it; while they make none ("31/02", a year of three digits), the field
// shows them as typed and keeps its value. A digit that makes its section's
// number larger than the section takes (a 25th hour, a 13th month, a 32nd day),
// or that lands in a locked section or after the last one, is refused with a
// beep.
#include <QDateTime>
#include <QDateTimeEdit>
#include <QString>

class QKeyEvent;

namespace tw {

class TSectionTyping {
public:
    explicit TSectionTyping(QDateTimeEdit *edit = nullptr) : edit_(edit) {}

    // Sections that take no digits (the seconds of a field whose seconds stay 0).
    void Lock(QDateTimeEdit::Sections sections) { locked_ = sections; }

    bool Active() const { return active_; }
    // What is typed makes no value of the field (yet).
    bool Pending() const { return pending_; }
    // The field's value before the typing began.
    QDateTime Before() const { return before_; }

    // Begins the typing at the section of index `section`, `before` being the
    // value to go back to. Without it, a digit begins at the current section.
    void Begin(int section, const QDateTime &before);
    // A key pressed in the field: true when the typing took it (a digit, or a
    // separator while typing). Any other key is the caller's, who ends the
    // typing first.
    bool Key(const QKeyEvent *key);
    // Ends the typing; true when the digits typed made no value (Pending()), the
    // field then showing its value again.
    bool End();
    // The typed text, with the sections not typed as the field shows them (also
    // after End(), until the next typing begins).
    QString Text() const;

private:
    static constexpr int kMaxSections = 8;
    // The section the next digit goes to, selected; digits that make no value
    // yet shown as typed.
    void Show();
    // Text(); `starts` (when given) gets where each section begins in it.
    QString Text(int *starts) const;
    QDateTimeEdit *edit_;
    QDateTimeEdit::Sections locked_ = QDateTimeEdit::NoSection;
    bool active_ = false;
    int section_ = 0;        // the section index the next digit goes to
    bool advanced_ = false;  // the last digit filled its section and moved on
    bool pending_ = false;
    QDateTime before_;
    QString digits_[kMaxSections];
};

} // namespace tw
