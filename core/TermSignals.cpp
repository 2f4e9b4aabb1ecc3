#include "core/TermSignals.h"

#include "core/Main.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tw {
namespace {

int g_pipe[2] = {-1, -1};
std::function<void()> g_action;

extern "C" void onTermSignal(int)
{
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[0], &byte, 1);
    errno = saved;
}

} // namespace

bool InstallTermSignalHandler(std::function<void()> action)
{
    g_action = std::move(action);
    if (g_pipe[0] >= 0)
        return true;
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        g_pipe[0] = g_pipe[1] = -1;
        return false;
    }
    auto *notifier = new QSocketNotifier(g_pipe[1], QSocketNotifier::Read, QCoreApplication::instance());
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(g_pipe[1], buffer, sizeof buffer) > 0) {
        }
        if (g_action)
            g_action();
    });
    struct sigaction sa {};
    sa.sa_handler = onTermSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
    ::sigaction(SIGINT, &sa, nullptr);
    return true;
}

void CloseForTermSignal(TMainForm *window)
{
    EndModalLoops();
    if (!window)
        return;
    // As the close box: the waits end, a running session ends in order, and the
    // window closes once the loops and steps on the stack have returned.
    window->CloseInOrder(true);
}

} // namespace tw
