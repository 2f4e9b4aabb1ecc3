#include "platform/TimeOfDayEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace tw {

TTimeOfDayEdit::TTimeOfDayEdit(QWidget *parent) : QTimeEdit(parent) { lineEdit()->installEventFilter(this); }

bool TTimeOfDayEdit::ParseTyped(const QString &typed, int &hour, int &minute)
{
    QString hourText, minuteText;
    const qsizetype colon = typed.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        hourText = typed.left(colon);
        minuteText = typed.mid(colon + 1);
    } else {
        // Two digits for the hour when they make one ("22"), else one ("930").
        const int two = typed.left(2).toInt();
        const qsizetype hourDigits = typed.size() >= 2 && two <= 23 ? 2 : 1;
        hourText = typed.left(hourDigits);
        minuteText = typed.mid(hourDigits);
    }
    if (hourText.isEmpty() || hourText.size() > 2 || minuteText.size() > 2 || minuteText.contains(QLatin1Char(':')))
        return false;
    for (const QChar c : hourText + minuteText)
        if (!c.isDigit())
            return false;
    hour = hourText.toInt();
    minute = minuteText.isEmpty() ? 0 : minuteText.toInt();
    return hour <= 23 && minute <= 59;
}

void TTimeOfDayEdit::focusInEvent(QFocusEvent *event)
{
    QTimeEdit::focusInEvent(event);
    typing_ = false;
}

bool TTimeOfDayEdit::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the text (it reaches the field's edit, not the field) ends the
    // time being typed: the next digit starts a new one, whatever section it hit.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        typing_ = false;
    return QTimeEdit::eventFilter(watched, event);
}

bool IsModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Mode_switch:
        return true;
    default:
        return false;
    }
}

void TTimeOfDayEdit::keyPressEvent(QKeyEvent *event)
{
    if (IsModifierKey(event->key())) {
        event->accept();
        return;
    }
    const QString text = event->text();
    const bool digit = text.size() == 1 && text[0].isDigit();
    const bool separator = text == QLatin1String(":") || text == QLatin1String(".");
    if (digit) {
        if (!typing_)
            typed_.clear();
        typing_ = true;
        int hour = 0, minute = 0;
        if (!ParseTyped(typed_ + text, hour, minute)) {
            QApplication::beep();
            event->accept();
            return;
        }
        typed_ += text;
        setTime(QTime(hour, minute, 0));
        // The section the next digit goes to.
        const bool hourDone = typed_.contains(QLatin1Char(':')) || typed_.size() >= 2
            || (typed_.size() == 1 && typed_[0] > QLatin1Char('2'));
        setSelectedSection(hourDone ? MinuteSection : HourSection);
        event->accept();
        return;
    }
    if (separator && typing_) {
        if (!typed_.contains(QLatin1Char(':')) && typed_.size() <= 2)
            typed_ += QLatin1Char(':');
        setSelectedSection(MinuteSection);
        event->accept();
        return;
    }
    typing_ = false;
    QTimeEdit::keyPressEvent(event);
}

} // namespace tw
