#include "platform/TimeOfDayEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>

namespace tw {

TSectionKeys::TSectionKeys(QDateTimeEdit *field, QDateTimeEdit::Sections locked)
    : QObject(field), field_(field), typing_(field)
{
    typing_.Lock(locked);
    field->installEventFilter(this);
    // A click on the text reaches the field's edit, not the field.
    if (QLineEdit *text = field->findChild<QLineEdit *>())
        text->installEventFilter(this);
}

void TSectionKeys::End()
{
    if (typing_.End())
        QApplication::beep();
}

bool TSectionKeys::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != field_) {
        // A click on the text ends the value being typed: the next digit goes to
        // the section it hit.
        if (event->type() == QEvent::MouseButtonPress)
            End();
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        if (IsModifierKey(key->key()))
            return true;
        if (typing_.Key(key))
            return true;
        End();
        break;
    }
    case QEvent::FocusIn:
    case QEvent::FocusOut:
        End();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

TTimeOfDayEdit::TTimeOfDayEdit(QWidget *parent) : QTimeEdit(parent) { new TSectionKeys(this, SecondSection); }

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

} // namespace tw
