#pragma once
// The commands of the communication page, one at a time and never inside a wait of
// the line.
//
// Every wait for the unit runs the event loop, so a button of the page can be
// clicked while the live reading's request (or any other exchange) waits. Such a
// click must neither break into that exchange nor be lost: the command is queued
// and runs as soon as the line is free, that is when the exchange under way has
// ended. The live tick gives way to the queue: it runs what was queued before its
// next request. A command never starts while another one runs or while a modal
// window is open.
#include "link/UnitLink.h"

#include <QTimer>

#include <deque>
#include <functional>

namespace tw {

class TCommandQueue {
public:
    // timerBusy: the guard of the live and session timers, set while a tick runs.
    TCommandQueue(TUnitLink &link, const bool &timerBusy);
    ~TCommandQueue();
    TCommandQueue(const TCommandQueue &) = delete;
    TCommandQueue &operator=(const TCommandQueue &) = delete;

    // Runs the command now when the line is free and nothing waits before it, else
    // queues it. A command that needs the line is dropped when the line has closed
    // by the time its turn comes (the close said why, or the operator asked for it).
    // `source` (the button clicked): the same command clicked again while it waits
    // is taken once. While a command waits the busy cursor shows.
    void Post(std::function<void()> command, bool needsLine = true, const void *source = nullptr);
    // Runs the queued commands, in order, as long as the line stays free.
    void Drain();
    // A command waits for its turn.
    bool Pending() const { return !queue_.empty(); }
    // Nothing talks to the line or waits for it, no tick and no command runs, no
    // modal window is open.
    bool Free() const;
    // A command of the queue is running.
    bool Running() const { return running_; }

private:
    struct TEntry {
        std::function<void()> Command;
        bool NeedsLine;
        const void *Source;
    };
    void Run(TEntry entry);
    // The busy cursor while the queue holds a command.
    void ShowWaiting(bool on);

    TUnitLink &link_;
    const bool &timerBusy_;
    std::deque<TEntry> queue_;
    bool running_ = false;
    bool cursorShown_ = false;
    // Looks at the queue again while something holds the line that is no live tick
    // (a session's step, a wait of another window).
    QTimer retry_;
};

} // namespace tw
