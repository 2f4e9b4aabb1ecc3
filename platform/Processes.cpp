#include "platform/Processes.h"

#include <cerrno>
#include <csignal>
#include <limits>
#include <unistd.h>

namespace tw {

bool ProcessAlive(qint64 pid)
{
    // A number no process can have names none: kill() would take it for a
    // process group (-1 is every process) or for another, wrapped-round id.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

} // namespace tw
