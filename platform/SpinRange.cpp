#include "platform/SpinRange.h"

#include "platform/Dialogs.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
#include <QTimer>
#include <QToolTip>
#include <QValidator>

namespace tw {

TSpinRangeHints::TSpinRangeHints(QObject *parent) : QObject(parent) {}

void TSpinRangeHints::Install()
{
    auto *app = QCoreApplication::instance();
    if (!app || app->findChild<TSpinRangeHints *>(QString(), Qt::FindDirectChildrenOnly))
        return;
    app->installEventFilter(new TSpinRangeHints(app));
}

QString TSpinRangeHints::Refusal(const QSpinBox *spin, const QString &typed)
{
    if (typed.size() != 1 || !typed.at(0).isDigit() || spin->isReadOnly())
        return {};
    const QLineEdit *edit = spin->findChild<QLineEdit *>();
    if (!edit || !edit->validator())
        return {};
    // The text the key would make: the digit in place of the selection, or at
    // the cursor.
    QString text = edit->text();
    int cursor = edit->cursorPosition();
    if (edit->hasSelectedText()) {
        cursor = edit->selectionStart();
        text.remove(cursor, edit->selectedText().size());
    }
    text.insert(cursor, typed);
    int pos = cursor + 1;
    const QValidator::State state = edit->validator()->validate(text, pos);
    if (state == QValidator::Intermediate ? !BelowForGood(spin, text) : state != QValidator::Invalid)
        return {};
    return RangeText(spin);
}

QString TSpinRangeHints::RangeText(const QSpinBox *spin)
{
    return Format(IDS_SPIN_RANGE, {spin->minimum(), spin->maximum()});
}

bool TSpinRangeHints::BelowForGood(const QSpinBox *spin, const QString &text)
{
    QString digits = text;
    if (digits.startsWith(spin->prefix()))
        digits.remove(0, spin->prefix().size());
    if (digits.endsWith(spin->suffix()))
        digits.chop(spin->suffix().size());
    digits = digits.trimmed();
    bool ok = false;
    const qint64 value = spin->locale().toLongLong(digits, &ok);
    const qint64 min = spin->minimum(), max = spin->maximum();
    if (!ok || value < 0 || value >= min)
        return false;
    // A leading zero starts no number ("05" is 5): a zero is under a smallest of
    // 1 or more for good.
    if (value == 0)
        return true;
    // Digits added after it: k of them give value * 10^k up to value * 10^k + 10^k - 1.
    qint64 scale = 10;
    for (qsizetype length = digits.size() + 1; length <= QString::number(max).size(); ++length, scale *= 10)
        if (value * scale <= max && value * scale + scale - 1 >= min)
            return false;
    return true;
}

void TSpinRangeHints::Tell(QSpinBox *spin)
{
    Beep();
    QToolTip::showText(spin->mapToGlobal(QPoint(0, spin->height())), RangeText(spin), spin);
}

void TSpinRangeHints::TellPutBack()
{
    if (QSpinBox *spin = putBack_.data(); spin && spin->isVisible())
        Tell(spin);
    putBack_.clear();
}

bool TSpinRangeHints::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto *spin = qobject_cast<QSpinBox *>(watched);
        if (!spin || !spin->isEnabled())
            break;
        const auto *key = static_cast<QKeyEvent *>(event);
        if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !spin->isReadOnly()
            && !spin->hasAcceptableInput()) {
            // The number comes back and is selected; the key goes no further (a
            // dialog's default button would take the number unseen).
            spin->interpretText();
            spin->selectAll();
            Tell(spin);
            return true;
        }
        if (!Refusal(spin, key->text()).isEmpty()) {
            Tell(spin);
            return true;
        }
        break;
    }
    case QEvent::FocusOut: {
        auto *spin = qobject_cast<QSpinBox *>(watched);
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        // A pop-up or another window taking the focus is no leaving of the field.
        if (!spin || spin->isReadOnly() || spin->hasAcceptableInput() || reason == Qt::PopupFocusReason
            || reason == Qt::ActiveWindowFocusReason)
            break;
        putBack_ = spin;
        if (QGuiApplication::mouseButtons() == Qt::NoButton)
            QTimer::singleShot(0, this, &TSpinRangeHints::TellPutBack);
        break;
    }
    case QEvent::MouseButtonRelease:
        if (putBack_)
            QTimer::singleShot(0, this, &TSpinRangeHints::TellPutBack);
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tw
