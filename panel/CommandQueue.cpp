#include "panel/CommandQueue.h"

#include <QApplication>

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

TCommandQueue::~TCommandQueue() = default;

bool TCommandQueue::Free() const
{
    if (running_ || timerBusy_ || link_.Waiting() || link_.StepDepth > 0)
        return false;
    // Behind a modal window (a box, a transfer dialog) the page's commands wait.
    const auto *app = qobject_cast<QApplication *>(QCoreApplication::instance());
    return !app || !QApplication::activeModalWidget();
}

void TCommandQueue::Post(std::function<void()> command, bool needsLine)
{
    if (!command)
        return;
    if (queue_.empty() && Free()) {
        Run(TEntry{std::move(command), needsLine});
        return;
    }
    queue_.push_back(TEntry{std::move(command), needsLine});
    if (!retry_.isActive())
        retry_.start();
}

void TCommandQueue::Drain()
{
    while (!queue_.empty() && Free()) {
        TEntry entry = std::move(queue_.front());
        queue_.pop_front();
        if (entry.NeedsLine && !link_.OnLine)
            continue;
        Run(std::move(entry));
    }
    if (queue_.empty())
        retry_.stop();
}

void TCommandQueue::Run(TEntry entry)
{
    struct Guard {
        bool &flag;
        explicit Guard(bool &f) : flag(f) { flag = true; }
        ~Guard() { flag = false; }
    } guard(running_);
    entry.Command();
}

} // namespace tw
