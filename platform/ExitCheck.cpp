/*
 * Runs a field's check when the field loses focus within its window, and puts the focus back when
 * the check fails, through an event filter owned by the field.
 */
#include "platform/ExitCheck.h"

#include <QEvent>
#include <QFocusEvent>
#include <QObject>
#include <QWidget>

namespace tw {

namespace {

class TExitCheckFilter : public QObject {
public:
    TExitCheckFilter(QWidget *field, std::function<bool()> check)
        : QObject(field), field_(field), check_(std::move(check))
    {
    }

    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched != field_ || event->type() != QEvent::FocusOut || running_)
            return false;
        const Qt::FocusReason reason = static_cast<QFocusEvent *>(event)->reason();
        if (reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason)
            return false;
        // running_ keeps the focus loss caused by the check's own message box from starting the
        // check again.
        running_ = true;
        const bool ok = check_();
        running_ = false;
        if (!ok)
            field_->setFocus(Qt::OtherFocusReason);
        // The event always passes on, so the field still handles losing focus.
        return false;
    }

private:
    QWidget *field_;
    std::function<bool()> check_;
    bool running_ = false;
};

} // namespace

void InstallExitCheck(QWidget *field, std::function<bool()> check)
{
    field->installEventFilter(new TExitCheckFilter(field, std::move(check)));
}

} // namespace tw
