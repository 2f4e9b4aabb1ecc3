#include "platform/Processes.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <limits>
#include <memory>
#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace tw {

bool ProcessAlive(qint64 pid)
{
    // A number no process can have names none: kill() would take it for a
    // process group (-1 is every process) or for another, wrapped-round id.
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    return ::kill(pid_t(pid), 0) == 0 || errno == EPERM;
}

namespace {

struct TWatched {
    int fd = -1; // a pidfd: readable once the process has ended
    std::unique_ptr<QSocketNotifier> notifier;
    std::function<void()> onEnd;
};

std::vector<std::unique_ptr<TWatched>> &watched()
{
    static std::vector<std::unique_ptr<TWatched>> list;
    return list;
}

int openProcessHandle(qint64 pid) { return int(::syscall(SYS_pidfd_open, pid_t(pid), 0)); }

int signalProcess(int fd, int signal) { return int(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0)); }

void runLater(std::function<void()> f)
{
    if (f && QCoreApplication::instance())
        QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(f), Qt::QueuedConnection);
}

void processEnded(int fd)
{
    auto &list = watched();
    for (auto it = list.begin(); it != list.end(); ++it)
        if ((*it)->fd == fd) {
            std::unique_ptr<TWatched> w = std::move(*it);
            list.erase(it);
            w->notifier->setEnabled(false);
            ::close(w->fd);
            runLater(std::move(w->onEnd));
            // The notifier is in the middle of its own signal.
            w->notifier.release()->deleteLater();
            return;
        }
}

} // namespace

bool WatchStartedProcess(qint64 pid, std::function<void()> onEnd)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return false;
    const int fd = openProcessHandle(pid);
    if (fd < 0) {
        runLater(std::move(onEnd));
        return false;
    }
    auto w = std::make_unique<TWatched>();
    w->fd = fd;
    w->onEnd = std::move(onEnd);
    w->notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    QObject::connect(w->notifier.get(), &QSocketNotifier::activated, w->notifier.get(), [fd] { processEnded(fd); });
    watched().push_back(std::move(w));
    return true;
}

int WatchedProcessCount() { return int(watched().size()); }

int EndWatchedProcesses(int graceMs)
{
    std::vector<std::unique_ptr<TWatched>> list = std::move(watched());
    watched().clear();
    int running = 0;
    std::vector<pollfd> waiting;
    for (const auto &w : list) {
        w->notifier->setEnabled(false);
        if (signalProcess(w->fd, SIGTERM) == 0) {
            ++running;
            waiting.push_back(pollfd{w->fd, POLLIN, 0});
        }
    }
    QElapsedTimer clock;
    clock.start();
    while (!waiting.empty()) {
        const qint64 left = graceMs - clock.elapsed();
        if (left <= 0)
            break;
        if (::poll(waiting.data(), waiting.size(), int(left)) < 0 && errno != EINTR)
            break;
        std::erase_if(waiting, [](const pollfd &p) { return p.revents != 0; });
    }
    for (const pollfd &p : waiting)
        signalProcess(p.fd, SIGKILL);
    for (const auto &w : list) {
        w->notifier.reset();
        ::close(w->fd);
    }
    return running;
}

} // namespace tw
