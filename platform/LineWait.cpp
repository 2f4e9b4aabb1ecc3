#include "platform/LineWait.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <optional>
#include <utility>

namespace tw {

namespace {
thread_local int g_waitDepth = 0;
thread_local QList<QPair<QPointer<QObject>, std::function<void()>>> g_afterWaits;

void postCall(const QPointer<QObject> &context, std::function<void()> call)
{
    if (context)
        QTimer::singleShot(0, context.data(), std::move(call));
}
} // namespace

void AfterLineWaits(QObject *context, std::function<void()> call)
{
    if (g_waitDepth == 0)
        postCall(QPointer<QObject>(context), std::move(call));
    else
        g_afterWaits.append({QPointer<QObject>(context), std::move(call)});
}

int LineWaitDepth()
{
    return g_waitDepth;
}

void TWaitAbort::Abort()
{
    aborted_ = true;
    emit aborted();
}

TWaitResult TLineWait::Until(int ms, const std::function<bool()> &ready)
{
    const auto outcome = [&]() -> std::optional<TWaitResult> {
        if (abort_ && abort_->Aborted())
            return TWaitResult::Aborted;
        for (const QPointer<QObject> &object : std::as_const(watched_))
            if (!object)
                return TWaitResult::Closed;
        if (ready && ready())
            return TWaitResult::Ready;
        return std::nullopt;
    };
    if (const auto done = outcome())
        return *done;
    // Without the application object there is no event loop to run.
    if (ms <= 0 || !QCoreApplication::instance())
        return TWaitResult::Timeout;

    QEventLoop loop;
    std::optional<TWaitResult> result;
    const auto finish = [&](TWaitResult r) {
        if (result)
            return;
        result = r;
        loop.exit();
    };
    const std::function<void()> check = [&] {
        if (const auto done = outcome())
            finish(*done);
    };
    QTimer deadline;
    deadline.setSingleShot(true);
    deadline.setTimerType(Qt::PreciseTimer);
    QObject::connect(&deadline, &QTimer::timeout, &loop, [&] { finish(TWaitResult::Timeout); });
    if (abort_)
        QObject::connect(abort_, &TWaitAbort::aborted, &loop, check);
    for (const QPointer<QObject> &object : std::as_const(watched_))
        QObject::connect(object.data(), &QObject::destroyed, &loop, [&] { finish(TWaitResult::Closed); });
    for (const auto &waker : std::as_const(wakers_))
        waker(&loop, check);
    deadline.start(ms);
    ++g_waitDepth;
    const int code = loop.exec();
    --g_waitDepth;
    if (g_waitDepth == 0 && !g_afterWaits.isEmpty())
        for (auto &[context, call] : std::exchange(g_afterWaits, {}))
            postCall(context, std::move(call));
    // The end may have been decided long before the loop returned (a window or a
    // box opened from inside the wait kept it running): what the wait watches may
    // have gone since, and the waiter must not touch it.
    for (const QPointer<QObject> &object : std::as_const(watched_))
        if (!object)
            return abort_ && abort_->Aborted() ? TWaitResult::Aborted : TWaitResult::Closed;
    // A quitting application ends every event loop and lets no new one run: the
    // wait is then over at once, as if aborted.
    if (code < 0 && !result)
        return TWaitResult::Aborted;
    return result.value_or(TWaitResult::Aborted);
}

void WaitWithEvents(int ms)
{
    TLineWait().Sleep(ms);
}

} // namespace tw
