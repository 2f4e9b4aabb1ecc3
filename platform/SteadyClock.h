#pragma once
// A clock that only goes forward, whatever is done to the wall clock (summer
// time, a clock set by hand or by a time service): what waits, limits and
// countdowns measure.
#include <QtGlobal>

namespace tw {

// Milliseconds since the first call in this process.
qint64 SteadyMs();

} // namespace tw
