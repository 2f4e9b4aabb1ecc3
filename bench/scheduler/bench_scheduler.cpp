// Scheduler speed at full tables: 1000 active sessions of this copy, 3000 nodes,
// each session naming 30 of them. Prints:
//
//   build      <ms> ms per BuildScheduledList   <share> % of a 500 ms tick
//   idle tick  <us> us per due-check tick       <share> % of a 500 ms tick
//   alerts     <n> alerts/s with the queue full (received, routed, made due)
//   senders    <us> us per check of a stranger's connection
//   distinct   <us> us per refused stranger when each comes from an address of its
//              own, over the first 10,000 and over 10,000 after 80,000 (flat: the
//              senders are kept in a table of fixed size), and the lines written
//   strangers  <us> us of the window's thread per stranger's connection, over
//              loopback through the alert server (target: under 20 us): 5,000
//              back to back (several taken at each wake-up), then 5,000 at 1,000
//              a second (mostly one a wake-up, as in a flood of that rate)
//
// Not a test: nothing is compared with a target (under 2 % of the tick).
#include "SchedulerRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QRandomGenerator>
#include <QTimer>
#include <QtEndian>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace tw;
using namespace twtest;

namespace {
constexpr int kSessions = 1000;
constexpr int kNodes = 3000;
constexpr int kNodesPerSession = 30;

QByteArray alertOf(const QString &node)
{
    QByteArray r(44, '\0');
    const QByteArray name = node.toLatin1().left(16);
    std::memcpy(r.data(), name.constData(), static_cast<size_t>(name.size()));
    qToLittleEndian<quint16>(16, reinterpret_cast<uchar *>(r.data()) + 16);
    return r;
}

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Sites sites;
    for (int i = 0; i < kNodes; ++i)
        sites.node(QStringLiteral("NODE%1").arg(i), QStringLiteral("10.0.%1.%2").arg(i / 250).arg(i % 250 + 1));
    for (int i = 0; i < kSessions; ++i) {
        QStringList nodes;
        for (int k = 0; k < kNodesPerSession; ++k)
            nodes << QStringLiteral("NODE%1").arg((i * 7 + k * 101) % kNodes);
        TSessionDescr *s = sites.session(QStringLiteral("SESSION%1").arg(i), 1, i % 24, i % 60, nodes);
        s->DateKind = i % 3;
        s->Days = s->DateKind == 1 ? 0x2A : (i % 32);
    }
    std::printf("tables: %d sessions, %d nodes\n", sites.db.SessionCount(), sites.db.NodeCount());

    Copy copy(sites.db, 1);
    QElapsedTimer t;
    constexpr int kBuilds = 20;
    t.start();
    for (int i = 0; i < kBuilds; ++i)
        copy.scheduler.BuildScheduledList();
    const double buildMs = double(t.nsecsElapsed()) / 1e6 / kBuilds;
    std::printf("build      %.2f ms per BuildScheduledList   %.2f %% of a 500 ms tick\n", buildMs,
                buildMs / 500.0 * 100.0);

    // Idle ticks with the due check every time (a row made due pending).
    constexpr int kTicks = 2000;
    t.restart();
    for (int i = 0; i < kTicks; ++i) {
        copy.state.SchedulerMinute = 0xFFFF;
        copy.scheduler.Tick();
    }
    const double tickUs = double(t.nsecsElapsed()) / 1e3 / kTicks;
    std::printf("idle tick  %.1f us per due-check tick       %.3f %% of a 500 ms tick\n", tickUs,
                tickUs / 5000.0);

    // Alerts with the queue full: 256 queued alerts whose sessions wait (a session
    // of another copy), then alerts of this copy's sessions received one by one.
    Copy second(sites.db, 2);
    second.scheduler.BuildScheduledList();
    for (int i = 0; i < TAlertPath::kMaxQueued; ++i)
        copy.alerts.Enqueue(alertOf(QStringLiteral("WAIT%1").arg(i)));
    constexpr int kAlerts = 100;
    t.restart();
    for (int i = 0; i < kAlerts; ++i) {
        copy.alerts.Received(alertOf(QStringLiteral("NODE%1").arg(i % kNodes)));
        copy.alerts.StartAlertSession();
        copy.state.StartDueNow = false;
    }
    const double perSecond = kAlerts / (double(t.nsecsElapsed()) / 1e9);
    std::printf("alerts     %.0f alerts/s with the queue full (received, routed, made due)\n", perSecond);

    // The sender check of a connection from a stranger (the nodes' addresses indexed).
    const QHostAddress stranger(QStringLiteral("192.0.2.7"));
    constexpr int kChecks = 20000;
    int taken = 0;
    copy.alerts.PeerAllowed(stranger); // the index is built once
    t.restart();
    for (int i = 0; i < kChecks; ++i)
        taken += copy.alerts.PeerAllowed(stranger) ? 1 : 0;
    std::printf("senders    %.2f us per check of a stranger's connection (%d taken)\n",
                double(t.nsecsElapsed()) / 1e3 / kChecks, taken);
    // The same through the server's hook: the check and the refusal line's
    // throttle (one line a minute).
    copy.alerts.Attach(copy.server);
    t.restart();
    for (int i = 0; i < kChecks; ++i)
        taken += copy.server.AcceptPeer(stranger) ? 1 : 0;
    std::printf("refusals   %.2f us per refused stranger, the line's throttle included (%d taken)\n",
                double(t.nsecsElapsed()) / 1e3 / kChecks, taken);

    // Strangers from addresses of their own: the cost of a refusal does not grow
    // with the number of them seen.
    {
        const int lines0 = int(copy.hooks.log.size());
        quint32 next = 0xC6120000u; // 198.18.0.0/15, the benchmarking range
        const auto refuseMany = [&](int count) {
            QElapsedTimer timer;
            timer.start();
            for (int i = 0; i < count; ++i)
                taken += copy.server.AcceptPeer(QHostAddress(next++)) ? 1 : 0;
            return double(timer.nsecsElapsed()) / 1e3 / count;
        };
        const double first = refuseMany(10000);
        refuseMany(70000);
        const double later = refuseMany(10000);
        std::printf("distinct   %.2f us per refused stranger over the first 10,000, %.2f us after 80,000 "
                    "(%d lines, %d senders remembered)\n",
                    first, later, int(copy.hooks.log.size()) - lines0, copy.alerts.KnownRefusedSenders());
    }

    // Strangers' connections through the server: the window's thread time for
    // each (accepting, checking, closing; one refusal line).
    {
        // A port below the kernel's ephemeral range, free on every address (the
        // server listens on all of them).
        for (int attempt = 0; attempt < 500 && !copy.server.IsListening(); ++attempt) {
            copy.server.SetPort(20000 + int(QRandomGenerator::global()->bounded(12000)));
            copy.server.Open();
        }
        if (!copy.server.IsListening()) {
            std::printf("strangers  (no port: %s)\n", qPrintable(copy.server.errorText()));
            return 1;
        }
        const int port = copy.server.Port();
        struct Run {
            int connections, perSecond;
            bool distinct;
            const char *what;
        };
        for (const Run &run : {Run{5000, 0, false, "back to back"}, Run{5000, 1000, false, "1,000 a second"},
                               Run{2000, 0, true, "2,000 addresses"}}) {
            const int kConnections = run.connections;
            const int perSecond = run.perSecond;
            const int refused0 = copy.server.RefusedConnections();
            const int lines0 = int(copy.hooks.log.size());
            std::atomic<int> made{0};
            const double cpu0 = threadCpuMs();
            QElapsedTimer wall;
            wall.start();
            std::thread client(strangerFlood, port, kConnections, perSecond, run.distinct, std::ref(made), 3u);
            // The event loop sleeps between connections, as the window's does.
            QEventLoop loop;
            QTimer check;
            const auto refused = [&] { return copy.server.RefusedConnections() - refused0; };
            QObject::connect(&check, &QTimer::timeout, &loop, [&] {
                if (refused() >= kConnections || wall.elapsed() > 60000
                    || (made.load() == kConnections && refused() >= made.load()))
                    loop.quit();
            });
            check.start(20);
            loop.exec();
            client.join();
            app.processEvents();
            const double cpu = threadCpuMs() - cpu0;
            std::printf("strangers  %.1f us of the window's thread per stranger's connection, %s (%d refused of %d "
                        "in %.2f s, %d failed accepts, %d lines)\n",
                        refused() > 0 ? cpu * 1e3 / refused() : 0.0, run.what, refused(), made.load(),
                        double(wall.elapsed()) / 1e3, copy.server.AcceptErrors(),
                        int(copy.hooks.log.size()) - lines0);
        }
    }
    return 0;
}
