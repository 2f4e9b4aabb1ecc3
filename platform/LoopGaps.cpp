/*
 * Measures how late the event loop runs a 5 ms timer. Each tick takes the time since the previous
 * tick and keeps the longest such gap of the current one-second window, together with the thread
 * CPU time spent across that same gap. At the window's end it appends one line and starts a new
 * window. All of this state lives in one shared struct that the timer's lambda holds, so it lasts
 * as long as the timer.
 */
#include "platform/LoopGaps.h"

#include "platform/RegularFile.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QTimer>

#include <ctime>
#include <memory>

namespace tw {

void StartLoopGapLog(QObject *owner)
{
    const QString path = qEnvironmentVariable("TW_LOOP_GAPS");
    // When the variable is unset or empty, no file is opened and no timer starts.
    if (path.isEmpty())
        return;
    struct TState {
        QFile file;
        QElapsedTimer clock;
        qint64 last = 0, lastCpu = 0, windowStart = 0, longest = 0, longestCpu = 0;
    };
    // The thread's own CPU time, in ns: a long gap with little of it was another
    // program's (a loaded machine), not this one's.
    const auto cpuNs = [] {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    auto state = std::make_shared<TState>();
    state->file.setFileName(path);
    // When the file cannot be opened for appending, nothing is measured.
    if (!OpenRegularFileToWrite(state->file, QIODevice::Append | QIODevice::Text))
        return;
    state->clock.start();
    state->lastCpu = cpuNs();
    auto *timer = new QTimer(owner);
    timer->setTimerType(Qt::PreciseTimer);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [state, cpuNs] {
        const qint64 now = state->clock.nsecsElapsed(), cpu = cpuNs();
        // Only the single longest gap is kept, with its CPU time. For example, ticks at 5, 10 and
        // 47 ms give a longest gap of 37 ms.
        if (now - state->last > state->longest) {
            state->longest = now - state->last;
            state->longestCpu = cpu - state->lastCpu;
        }
        state->last = now;
        state->lastCpu = cpu;
        // Times are in ns, so a window is 1000000000. windowStart begins at 0, so the first line
        // comes about a second after the clock starts.
        if (now - state->windowStart < 1000000000)
            return;
        state->file.write(QByteArray::number(QDateTime::currentMSecsSinceEpoch()) + ' '
                          + QByteArray::number(double(state->longest) / 1e6, 'f', 2) + ' '
                          + QByteArray::number(double(state->longestCpu) / 1e6, 'f', 2) + '\n');
        state->file.flush();
        state->windowStart = now;
        state->longest = state->longestCpu = 0;
    });
    timer->start();
}

} // namespace tw
