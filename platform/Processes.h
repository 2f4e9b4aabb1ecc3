#pragma once
// Whether a process still runs, by its id.
#include <QtGlobal>

namespace tw {

// True while a process with this id exists (also one we may not signal).
bool ProcessAlive(qint64 pid);

} // namespace tw
