/*
 * Collects the digits typed into a QDateTimeEdit one section at a time, in digits_, with section_
 * pointing at the section the next digit goes to. Key appends each digit, refuses numbers beyond
 * the section's maximum, and moves on when the section is full or a separator comes. It then
 * builds a value from the typed sections and the field's current value for the others, and sets it
 * on the field only when that value is whole, valid and in range. Otherwise pending_ is set, and
 * Show writes the typed text straight into the field's line edit. End gives the field its own
 * value back.
 */
#include "platform/SectionTyping.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QValidator>

#include <algorithm>

namespace tw {

namespace {

// Only the year takes four digits; every other section takes two.
int sectionWidth(QDateTimeEdit::Section section) { return section == QDateTimeEdit::YearSection ? 4 : 2; }

// The largest number a section takes.
int sectionMax(QDateTimeEdit::Section section)
{
    switch (section) {
    case QDateTimeEdit::DaySection: return 31;
    case QDateTimeEdit::MonthSection: return 12;
    case QDateTimeEdit::HourSection: return 23;
    case QDateTimeEdit::MinuteSection:
    case QDateTimeEdit::SecondSection: return 59;
    // The year section, and any section not listed, takes up to four digits.
    default: return 9999;
    }
}

QString shownPart(const QDateTime &shown, QDateTimeEdit::Section section)
{
    switch (section) {
    case QDateTimeEdit::DaySection: return shown.toString(QStringLiteral("dd"));
    case QDateTimeEdit::MonthSection: return shown.toString(QStringLiteral("MM"));
    case QDateTimeEdit::YearSection: return shown.toString(QStringLiteral("yyyy"));
    case QDateTimeEdit::HourSection: return shown.toString(QStringLiteral("hh"));
    case QDateTimeEdit::SecondSection: return shown.toString(QStringLiteral("ss"));
    // The minute section, and any section not listed.
    default: return shown.toString(QStringLiteral("mm"));
    }
}

} // namespace

void TSectionTyping::Begin(int section, const QDateTime &before)
{
    active_ = true;
    // A negative index, such as the -1 of a field with no current section, starts at the first
    // section.
    section_ = std::max(section, 0);
    advanced_ = false;
    pending_ = false;
    before_ = before;
    for (QString &d : digits_)
        d.clear();
}

bool TSectionTyping::Key(const QKeyEvent *key)
{
    const QString text = key->text();
    const bool digit = text.size() == 1 && text.at(0).isDigit();
    const bool separator = text == QLatin1String("/") || text == QLatin1String(":") || text == QLatin1String(" ")
        || text == QLatin1String(".");
    // Separators are taken only while typing is active; outside typing they stay with the caller.
    if (!digit && !(separator && active_))
        return false;
    // digits_ has kMaxSections slots, so sections past that never take digits.
    const int count = std::min(edit_->sectionCount(), kMaxSections);
    if (separator) {
        // A digit that filled its section has moved on already: the separator
        // after it ("15/06") is passed, not a second move.
        if (advanced_)
            advanced_ = false;
        else if (section_ < count && !digits_[section_].isEmpty())
            ++section_;
        if (section_ < count)
            Show();
        return true;
    }
    if (!active_)
        Begin(edit_->currentSectionIndex(), edit_->dateTime());
    if (section_ >= count || (locked_ & edit_->sectionAt(section_))) {
        QApplication::beep();
        return true;
    }
    const QDateTimeEdit::Section section = edit_->sectionAt(section_);
    const QString typed = digits_[section_] + text;
    const int width = sectionWidth(section);
    const int max = sectionMax(section);
    // For an hour, "2" then "5" gives 25 > 23: beep, and the digits and section stay as they were.
    if (typed.toInt() > max) {
        QApplication::beep();
        return true;
    }
    digits_[section_] = typed;
    // A two-digit section moves on early when no second digit could fit: hour "3" gives 30 > 23
    // and moves on, while "2" gives 20 ≤ 23 and waits. Month "1" gives 10 ≤ 12 and waits.
    advanced_ = typed.size() >= width || (width == 2 && typed.toInt() * 10 > max);
    if (advanced_)
        ++section_;
    // The value the digits make with the sections not typed as they stand.
    const QDateTime base = edit_->dateTime();
    // While pending, the field still holds its last accepted value, so untyped sections come from
    // that value.
    int day = base.date().day(), month = base.date().month(), year = base.date().year();
    int hour = base.time().hour(), minute = base.time().minute(), second = base.time().second();
    bool whole = true;
    for (int i = 0; i < count; ++i) {
        if (digits_[i].isEmpty())
            continue;
        const int v = digits_[i].toInt();
        switch (edit_->sectionAt(i)) {
        case QDateTimeEdit::DaySection: day = v; break;
        case QDateTimeEdit::MonthSection: month = v; break;
        case QDateTimeEdit::YearSection:
            year = v;
            // A year typed with fewer than four digits never makes a value, even a valid one.
            whole = whole && digits_[i].size() == 4;
            break;
        case QDateTimeEdit::HourSection: hour = v; break;
        case QDateTimeEdit::MinuteSection: minute = v; break;
        case QDateTimeEdit::SecondSection: second = v; break;
        default: break;
        }
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute, second);
    const QDateTime value(date, time);
    // With a special value text the lowest value stands for "none".
    const QDateTime lowest = edit_->minimumDateTime();
    pending_ = !whole || !date.isValid() || !time.isValid() || value < lowest
        || (value == lowest && !edit_->specialValueText().isEmpty()) || value > edit_->maximumDateTime();
    if (!pending_)
        edit_->setDateTime(value);
    Show();
    return true;
}

void TSectionTyping::Show()
{
    const int count = std::min(edit_->sectionCount(), kMaxSections);
    // After the last section has filled, section_ equals count, so the last section stays
    // selected.
    const int current = std::min(section_, count - 1);
    auto *field = edit_->findChild<QLineEdit *>();
    if (!pending_ || !field) {
        edit_->setSelectedSection(edit_->sectionAt(current));
        return;
    }
    // Digits that make no value yet are shown as typed, not over the last value
    // the field took, which stays until they make one.
    int starts[kMaxSections] = {};
    const QString shown = Text(starts);
    // Keeps the field's text-change signals quiet while the typed text is put in.
    const QSignalBlocker quiet(field);
    // The field's own check would mend the text into a value ("28/02"): it is
    // off while the typed text goes in.
    const QValidator *check = field->validator();
    field->setValidator(nullptr);
    field->setText(shown);
    field->setValidator(check);
    // Each separator is one character, so a section ends just before the start of the next one.
    // The last section runs to the end of the text.
    const int end = current + 1 < count ? starts[current + 1] - 1 : int(shown.size());
    field->setSelection(starts[current], end - starts[current]);
}

bool TSectionTyping::End()
{
    if (!active_)
        return false;
    active_ = false;
    const bool pending = pending_;
    pending_ = false;
    // The typed text shown in place of the value gives way to the value.
    if (pending)
        edit_->setDateTime(edit_->dateTime());
    return pending;
}

QString TSectionTyping::Text() const { return Text(nullptr); }

QString TSectionTyping::Text(int *starts) const
{
    const QDateTime shown = edit_->dateTime();
    QString out;
    for (int i = 0; i < edit_->sectionCount() && i < kMaxSections; ++i) {
        const QDateTimeEdit::Section section = edit_->sectionAt(i);
        // The separator depends on the section that follows: a space before the hour, ":" before
        // minutes or seconds, and "/" otherwise.
        if (i > 0)
            out += section == QDateTimeEdit::HourSection                                      ? QStringLiteral(" ")
                : section == QDateTimeEdit::MinuteSection || section == QDateTimeEdit::SecondSection ? QStringLiteral(":")
                                                                                               : QStringLiteral("/");
        if (starts)
            starts[i] = int(out.size());
        // Untyped sections show the field's current value, zero-padded to the section's width.
        out += digits_[i].isEmpty() ? shownPart(shown, section) : digits_[i];
    }
    return out;
}

} // namespace tw
