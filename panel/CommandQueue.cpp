/*
 * Runs the page's commands one at a time: immediately when the line is free, otherwise from a
 * first-in-first-out deque that a 10 ms retry timer drains. Free combines the running flag, the
 * owner's timer guard, the link's wait and step depth, and the absence of a modal widget. The busy
 * override cursor is set once when the queue starts holding an entry and restored once when it
 * empties.
 */
#include "panel/CommandQueue.h"

#include <QApplication>
#include <QCursor>

#include <algorithm>

namespace tw {

namespace {

// How often the queue looks again whether the line is free.
constexpr int kRetryMs = 10;

} // namespace

TCommandQueue::TCommandQueue(TUnitLink &link, const bool &timerBusy) : link_(link), timerBusy_(timerBusy)
{
    retry_.setInterval(kRetryMs);
    QObject::connect(&retry_, &QTimer::timeout, &retry_, [this] { Drain(); });
}

TCommandQueue::~TCommandQueue() { ShowWaiting(false); }

void TCommandQueue::ShowWaiting(bool on)
{
    // cursorShown_ keeps setOverrideCursor and restoreOverrideCursor paired, since Qt stacks
    // override cursors; without a QApplication nothing is shown.
    if (on == cursorShown_ || !qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    cursorShown_ = on;
    if (on)
        QApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    else
        QApplication::restoreOverrideCursor();
}

bool TCommandQueue::Free() const
{
    if (running_ || timerBusy_ || link_.Waiting() || link_.StepDepth > 0)
        return false;
    // Behind a modal window (a box, a transfer dialog) the page's commands wait.
    const auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return !app || !QApplication::activeModalWidget();
}

void TCommandQueue::Post(std::function<void()> command, bool needsLine, const void *source)
{
    if (!command)
        return;
    // The empty-queue check keeps the order: a new command never overtakes waiting ones, even when
    // the line is free.
    if (queue_.empty() && Free()) {
        Run(TEntry{std::move(command), needsLine, source});
        return;
    }
    // Clicked again while it waits: the click is taken already.
    if (source && std::any_of(queue_.begin(), queue_.end(), [source](const TEntry &e) { return e.Source == source; }))
        return;
    queue_.push_back(TEntry{std::move(command), needsLine, source});
    ShowWaiting(true);
    if (!retry_.isActive())
        retry_.start();
}

void TCommandQueue::Drain()
{
    while (!queue_.empty() && Free()) {
        // The entry is popped before it runs, so a command that posts another finds running_ set
        // and Free false, and the new command queues behind the rest.
        TEntry entry = std::move(queue_.front());
        queue_.pop_front();
        if (queue_.empty())
            ShowWaiting(false);
        // An entry that needs the line is discarded when the link is no longer online.
        if (entry.NeedsLine && !link_.OnLine)
            continue;
        Run(std::move(entry));
    }
    // While Free stays false and entries remain, the timer keeps firing every 10 ms.
    if (queue_.empty()) {
        ShowWaiting(false);
        retry_.stop();
    }
}

void TCommandQueue::Run(TEntry entry)
{
    // The guard clears running_ even if the command throws.
    struct Guard {
        bool &flag;
        explicit Guard(bool &f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(running_);
    entry.Command();
}

} // namespace tw
