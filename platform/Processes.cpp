#include "platform/Processes.h"

#include "platform/RegularFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <fcntl.h>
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

QString ProcessName(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return QString();
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return OpenRegularFile(comm) ? QString::fromLocal8Bit(comm.read(64)).trimmed() : QString();
}

QString ProcessIdentity(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return QString();
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!OpenRegularFile(stat))
        return QString();
    // "pid (name) state ppid ...": the name may hold blanks and parentheses; the
    // start time is the 20th field after it.
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    if (close < 0)
        return QString();
    const QList<QByteArray> fields = text.mid(close + 1).simplified().split(' ');
    if (fields.size() < 20)
        return QString();
    QFile boot(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    const QByteArray bootId = OpenRegularFile(boot) ? boot.readAll().trimmed() : QByteArray();
    return QString::fromLatin1(bootId + '/' + fields[19]);
}

namespace {

int openProcessHandle(qint64 pid) { return int(::syscall(SYS_pidfd_open, pid_t(pid), 0)); }

int signalProcess(int fd, int signal) { return int(::syscall(SYS_pidfd_send_signal, fd, signal, nullptr, 0)); }

bool handleEnded(int fd)
{
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, 0) > 0;
}

// SIGTERM to each, then SIGKILL to those still running after graceMs; the
// number that were running.
int endProcesses(const std::vector<int> &fds, int graceMs)
{
    int running = 0;
    std::vector<pollfd> waiting;
    for (int fd : fds)
        if (signalProcess(fd, SIGTERM) == 0) {
            ++running;
            waiting.push_back(pollfd{fd, POLLIN, 0});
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
    return running;
}

} // namespace

std::shared_ptr<TProcessHandle> TProcessHandle::Take(qint64 pid)
{
    if (pid <= 0 || pid > std::numeric_limits<pid_t>::max())
        return nullptr;
    const int fd = openProcessHandle(pid);
    if (fd < 0)
        return nullptr;
    // Read once the handle is held: the identity is that of the handle's process
    // while it has not ended.
    const QString identity = ProcessIdentity(pid);
    auto handle = std::shared_ptr<TProcessHandle>(new TProcessHandle(pid, fd, identity));
    if (identity.isEmpty() || !handle->Running())
        return nullptr;
    return handle;
}

TProcessHandle::~TProcessHandle()
{
    if (fd_ >= 0)
        ::close(fd_);
}

bool TProcessHandle::Running() const { return fd_ >= 0 && !handleEnded(fd_); }

namespace {

// Whether the process was started with `argument` (after its program's name).
bool startedWith(qint64 pid, const QString &argument)
{
    QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (argument.isEmpty() || !OpenRegularFile(cmdline))
        return false;
    const QList<QByteArray> arguments = cmdline.readAll().split('\0');
    return arguments.indexOf(QFile::encodeName(argument), 1) > 0;
}

} // namespace

TLeftProcess EndLeftProcess(qint64 pid, const QString &identity, const QString &argument, int graceMs)
{
    if (identity.isEmpty())
        return TLeftProcess::Gone;
    const std::shared_ptr<TProcessHandle> handle = TProcessHandle::Take(pid);
    if (!handle)
        return TLeftProcess::Gone;
    // Read while the handle is held: the id names that process still.
    if (handle->Identity() != identity || !startedWith(pid, argument))
        return TLeftProcess::Other;
    return endProcesses({handle->Fd()}, graceMs) > 0 ? TLeftProcess::Ended : TLeftProcess::Gone;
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

bool WatchStartedProcess(const std::shared_ptr<TProcessHandle> &process, std::function<void()> onEnd)
{
    // A handle of its own: the caller's goes with the caller.
    const int fd = process && process->Running() ? ::fcntl(process->Fd(), F_DUPFD_CLOEXEC, 0) : -1;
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
    std::vector<int> fds;
    for (const auto &w : list) {
        w->notifier->setEnabled(false);
        fds.push_back(w->fd);
    }
    const int running = endProcesses(fds, graceMs);
    for (const auto &w : list) {
        w->notifier.reset();
        ::close(w->fd);
    }
    return running;
}

} // namespace tw
