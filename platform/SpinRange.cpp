#include "platform/SpinRange.h"

#include "platform/Dialogs.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QSpinBox>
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
    if (edit->validator()->validate(text, pos) != QValidator::Invalid)
        return {};
    return Format(IDS_SPIN_RANGE, {spin->minimum(), spin->maximum()});
}

bool TSpinRangeHints::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        if (auto *spin = qobject_cast<QSpinBox *>(watched); spin && spin->isEnabled()) {
            const QString refusal = Refusal(spin, static_cast<QKeyEvent *>(event)->text());
            if (!refusal.isEmpty()) {
                Beep();
                QToolTip::showText(spin->mapToGlobal(QPoint(0, spin->height())), refusal, spin);
                return true;
            }
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tw
