#pragma once
// Whether a process still runs, by its id; programs started and given up on.
#include <QtGlobal>

#include <functional>

namespace tw {

// True while a process with this id exists (also one we may not signal).
bool ProcessAlive(qint64 pid);

// A program this one started (detached) and stopped waiting for is watched
// until it ends, through a handle that names that process alone (an id used
// again later names another). `onEnd` runs on the event loop once it has ended.
// False when the process is already gone (`onEnd` then runs all the same).
bool WatchStartedProcess(qint64 pid, std::function<void()> onEnd);
// The processes still watched.
int WatchedProcessCount();
// Ends the processes still watched: SIGTERM, then SIGKILL to those still running
// after `graceMs`; their `onEnd` does not run. The number that were running.
int EndWatchedProcesses(int graceMs = 2000);

} // namespace tw
