// Scheduler speed at full tables: 1000 active sessions of this copy, 3000 nodes,
// each session naming 30 of them. Prints:
//
//   build      <ms> ms per BuildScheduledList   <share> % of a 500 ms tick
//   idle tick  <us> us per due-check tick       <share> % of a 500 ms tick
//   alerts     <n> alerts/s with the queue full (received, routed, made due)
//   senders    <us> us per check of a stranger's connection
//
// Not a test: nothing is compared with a target (under 2 % of the tick).
#include "SchedulerRig.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QtEndian>
#include <cstdio>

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
} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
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
    constexpr int kAlerts = 500;
    t.restart();
    for (int i = 0; i < kAlerts; ++i) {
        copy.alerts.Received(alertOf(QStringLiteral("NODE%1").arg(i % kNodes)));
        copy.alerts.StartAlertSession();
        copy.state.StartDueNow = false;
    }
    const double perSecond = kAlerts / (double(t.nsecsElapsed()) / 1e9);
    std::printf("alerts     %.0f alerts/s with the queue full (received, routed, made due)\n", perSecond);

    // The sender check of a connection from a stranger (every node's address looked at).
    const QHostAddress stranger(QStringLiteral("192.0.2.7"));
    constexpr int kChecks = 200;
    int taken = 0;
    t.restart();
    for (int i = 0; i < kChecks; ++i)
        taken += copy.alerts.PeerAllowed(stranger) ? 1 : 0;
    std::printf("senders    %.1f us per check of a stranger's connection (%d taken)\n",
                double(t.nsecsElapsed()) / 1e3 / kChecks, taken);
    return 0;
}
