#pragma once
// Waiting for the line without freezing the window. Every wait of the program for a
// unit, a modem or the dialer runs a local event loop here, so the window repaints
// and the Abort buttons, the close box and SIGTERM act while the line is silent.
//
// A wait ends when its condition holds, when its time is up, when its abort is
// requested, when an object it watches is destroyed, or when the application is
// quitting (then as aborted). Anything may happen while it waits: the line may be
// closed, a window may go. Whoever waits checks again what it holds before it uses
// it, and whoever can be re-entered from a wait guards against it.
#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

namespace tw {

enum class TWaitResult { Ready, Timeout, Aborted, Closed };

// The abort of a group of waits (those of one line, of the modem, of the dialer).
// Abort() ends every wait that watches it at once; the flag stays set until Reset().
class TWaitAbort : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    void Abort();
    void Reset() { aborted_ = false; }
    bool Aborted() const { return aborted_; }

signals:
    void aborted();

private:
    bool aborted_ = false;
};

// One wait. Set it up with Watch and WakeOn, then run Until (or Sleep).
class TLineWait {
public:
    explicit TLineWait(const TWaitAbort *abort = nullptr) : abort_(abort) {}

    // The wait ends with Closed when `object` is destroyed (also before it began).
    TLineWait &Watch(QObject *object)
    {
        watched_ << QPointer<QObject>(object);
        return *this;
    }
    // The condition is looked at again each time `sender` emits `signal`.
    template <typename Sender, typename Signal>
    TLineWait &WakeOn(Sender *sender, Signal signal)
    {
        QPointer<Sender> guarded(sender);
        wakers_ << [guarded, signal](QObject *context, const std::function<void()> &wake) {
            if (guarded)
                QObject::connect(guarded.data(), signal, context, wake);
        };
        return *this;
    }

    // Runs the event loop until ready() holds (it is asked first, and after each
    // wake-up) or `ms` milliseconds pass. No condition: waits the whole time.
    TWaitResult Until(int ms, const std::function<bool()> &ready);
    // `ms` milliseconds with the event loop running; an abort or a watched object
    // going ends it early.
    TWaitResult Sleep(int ms) { return Until(ms, nullptr); }

private:
    const TWaitAbort *abort_;
    QList<QPointer<QObject>> watched_;
    QList<std::function<void(QObject *, const std::function<void()> &)>> wakers_;
};

// `ms` milliseconds with the event loop running (no abort, nothing watched).
void WaitWithEvents(int ms);

// How many waits run their event loop now, one inside the other (this thread). What
// begins while it is not 0 runs in the middle of a wait: a timer tick or a click
// that must not start talking to the line then checks it.
int LineWaitDepth();

// Has `call` run from the event loop once the outermost wait now running has
// returned (posted at that moment, so it runs when the waiting step has gone back
// to the loop, or inside the step's next wait, where it may ask again); posted at
// once when no wait runs. Nothing runs when `context` has gone by then.
void AfterLineWaits(QObject *context, std::function<void()> call);

} // namespace tw
