#pragma once
// What the parts of the scheduler (the list, the clock, the saved queue, the
// take-up) share; for sessions/Schedule*.cpp only.
#include "platform/DateTime.h"
#include "sessions/Schedule.h"

#include <QString>

namespace tw::schedule_internal {

inline constexpr qint64 kSecondsPerDay = 86400;
// The longest hour a wall clock repeats: a run under way may seem that far ahead.
inline constexpr qint64 kRepeatedHour = 3600;

inline QString when(qint64 seconds) { return DateTimeToStr(DateTimeOfSeconds(seconds)); }
inline QString upper(const QString &s) { return s.toUpper(); }
// The instant of a local time that has come: its later occurrence when that has
// come too.
inline qint64 pastInstant(TDateTime local, qint64 now)
{
    qint64 first = 0, second = 0;
    InstantsOfLocal(local, first, second);
    return second <= now ? second : first;
}

} // namespace tw::schedule_internal
