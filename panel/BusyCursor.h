#pragma once
// The hourglass while a command of the page waits for the unit outside a progress
// window. Without a widget application (tools, window-free tests) it does nothing.
#include <QApplication>
#include <QCursor>

namespace tw {

class TBusyCursor {
public:
    TBusyCursor()
    {
        if (qobject_cast<QApplication *>(QCoreApplication::instance())) {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            on_ = true;
        }
    }
    ~TBusyCursor() { Restore(); }
    TBusyCursor(const TBusyCursor &) = delete;
    TBusyCursor &operator=(const TBusyCursor &) = delete;
    // Back to the normal cursor (before a message box).
    void Restore()
    {
        if (on_)
            QApplication::restoreOverrideCursor();
        on_ = false;
    }

private:
    bool on_ = false;
};

} // namespace tw
