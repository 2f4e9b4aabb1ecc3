#include "platform/TimeOfDayEdit.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tw {

TTimeOfDayEdit::TTimeOfDayEdit(QWidget *parent) : QTimeEdit(parent), typing_(this)
{
    typing_.Lock(SecondSection);
    lineEdit()->installEventFilter(this);
}

void TTimeOfDayEdit::focusInEvent(QFocusEvent *event)
{
    QTimeEdit::focusInEvent(event);
    typing_.End();
}

bool TTimeOfDayEdit::eventFilter(QObject *watched, QEvent *event)
{
    // A click on the text (it reaches the field's edit, not the field) ends the
    // time being typed: the next digit goes to the section it hit.
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress)
        typing_.End();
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
    // Each section takes only numbers it can hold: what is typed is always a time.
    if (typing_.Key(event)) {
        event->accept();
        return;
    }
    typing_.End();
    QTimeEdit::keyPressEvent(event);
}

} // namespace tw
