#pragma once
// Whether a process still runs, by its id; programs started and given up on.
#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

namespace tw {

// True while a process with this id exists (also one we may not signal).
bool ProcessAlive(qint64 pid);

// The name of a process's program (its command name); empty when no process has
// this id or its name cannot be read.
QString ProcessName(qint64 pid);

// What names one process across the program's runs: the machine's boot and the
// process's start time (an id used again later has another). Empty when no
// process has this id.
QString ProcessIdentity(qint64 pid);

// A handle on a process, taken right after the program started it: it names that
// process alone for as long as it is held, also once its id is used again.
class TProcessHandle {
public:
    // Null when the process is already gone.
    static std::shared_ptr<TProcessHandle> Take(qint64 pid);
    ~TProcessHandle();
    TProcessHandle(const TProcessHandle &) = delete;
    TProcessHandle &operator=(const TProcessHandle &) = delete;
    qint64 Pid() const { return pid_; }
    // ProcessIdentity as it was when the handle was taken.
    const QString &Identity() const { return identity_; }
    bool Running() const;
    int Fd() const { return fd_; }

private:
    TProcessHandle(qint64 pid, int fd, QString identity) : pid_(pid), fd_(fd), identity_(std::move(identity)) {}
    qint64 pid_ = 0;
    int fd_ = -1;
    QString identity_;
};

// A program this one started (detached) and stopped waiting for is watched
// until it ends, through its handle. `onEnd` runs on the event loop once it has
// ended. False when there is no handle or the process is already gone (`onEnd`
// then runs all the same).
bool WatchStartedProcess(const std::shared_ptr<TProcessHandle> &process, std::function<void()> onEnd);
// A process left by an earlier run of the program, named by its id and identity
// and started with `argument` among its arguments: ended (SIGTERM, then SIGKILL
// after `graceMs`) when it still runs and is still that process. A process whose
// arguments do not hold `argument` (also when it is empty) is not the one the
// program started, whatever a saved file says of it: it is left alone (Other).
enum class TLeftProcess { Gone, Ended, Other };
TLeftProcess EndLeftProcess(qint64 pid, const QString &identity, const QString &argument, int graceMs = 2000);
// The processes still watched.
int WatchedProcessCount();
// Ends the processes still watched: SIGTERM, then SIGKILL to those still running
// after `graceMs`; their `onEnd` does not run. The number that were running.
int EndWatchedProcesses(int graceMs = 2000);

} // namespace tw
