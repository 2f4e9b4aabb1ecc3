#pragma once
// A scheduler without a window: a site database in a temporary folder, the list,
// the clock's state, the scheduler and the alert path of one copy, with hooks that
// record what the window would have done.
#include "model/AlertServer.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "sessions/EventAlerts.h"
#include "sessions/Schedule.h"

#include <QTemporaryDir>
#include <QTreeWidget>
#include <memory>
#include <unistd.h>
#include <thread>
#include <sys/socket.h>
#include <netinet/in.h>
#include <chrono>
#include <atomic>
#include <arpa/inet.h>

using namespace tw;

namespace twtest {

struct LogLine {
    QString text;
    int color;
    bool bold;
};

struct Start {
    QString session;
    TDateTime due;
    QString alertNode;
    QStringList nodes; // the rest of an interrupted run (empty: all)
};

class RigHooks : public TSchedulerHooks {
public:
    bool active = false;
    bool pageShown = true;
    int running = 1;
    int copiesStarted = 0;
    QList<LogLine> log;
    QList<Start> starts;
    QStringList sessionFile;
    QString clock, label;
    TSchedulerState *state = nullptr;
    QTreeWidget *list = nullptr;

    bool SessionActive() const override { return active; }
    void StartSession() override
    {
        starts.append({list->topLevelItem(0)->text(1), state->SessionDueTime, state->AlertNodeName, state->RunNodes});
    }
    // False: the receipt line of each alert is left out (for tests that count
    // other lines).
    bool keepReceipts = true;
    void AddLog(const QString &text, int color, bool bold) override
    {
        if (keepReceipts || !text.startsWith(QLatin1String("Events alert received from node")))
            log.append({text, color, bold});
    }
    void AppendSessionLogFile(const QString &name, const QString &text) override
    {
        sessionFile << name + QLatin1Char(':') + text;
    }
    bool SchedulerPageShown() const override { return pageShown; }
    void ShowCountdown(const QString &c, const QString *l, const QString &) override
    {
        clock = c;
        if (l)
            label = *l;
    }
    int CountRunningInstances() override { return running; }
    bool StartCopy() override
    {
        ++copiesStarted;
        return true;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const LogLine &l : log)
            out << l.text;
        return out;
    }
};

// 10/12/2014 (a Wednesday) at hh:mm:ss.
inline TDateTime at(int day, int month, int year, int hh, int mm, int ss = 0, int ms = 0)
{
    TDateTime v = 0;
    TryEncodeDateTime(year, month, day, hh, mm, ss, ms, v);
    return v;
}

struct Sites {
    QTemporaryDir dir;
    TSiteDatabase db{dir.path() + QLatin1Char('/'), 1};

    TSessionDescr *session(const QString &name, int instance, int hour, int minute, const QStringList &nodes = {},
                           int everyHours = 0)
    {
        auto s = std::make_unique<TSessionDescr>();
        s->Name = name;
        s->Description = name + QStringLiteral(" description");
        s->Active = 1;
        s->Instance = instance;
        s->Hour = static_cast<quint16>(hour);
        s->Minute = static_cast<quint16>(minute);
        s->EveryHours = everyHours;
        s->NodeNames = nodes;
        TSessionDescr *raw = s.get();
        db.AddSession(std::move(s));
        return raw;
    }
    TNodeDescr *node(const QString &name, const QString &address, int tcpmode = 1)
    {
        if (db.GroupCount() == 0) {
            auto g = std::make_unique<TGroupDescr>();
            g->Name = QStringLiteral("G");
            db.AddGroup(std::move(g));
        }
        auto n = std::make_unique<TNodeDescr>(db.NewNodeDefaults());
        n->Name = name;
        n->GroupName = QStringLiteral("G");
        n->ArchivesSeed = name;
        n->Ras.tcpmode = tcpmode;
        if (tcpmode == 2)
            n->Ras.tcpipser = address;
        else
            n->Ras.tcpipeth = address;
        TNodeDescr *raw = n.get();
        db.AddNode(std::move(n));
        return raw;
    }
};

struct Copy {
    TSchedulerState state;
    QTreeWidget list;
    RigHooks hooks;
    TScheduler scheduler;
    TAlertPath alerts;
    TAlertServer server;

    Copy(TSiteDatabase &db, int instance)
        : scheduler(db, state, list, hooks), alerts(db, state, scheduler, hooks)
    {
        hooks.state = &state;
        hooks.list = &list;
        list.setColumnCount(3);
        list.setSelectionMode(QAbstractItemView::SingleSelection);
        scheduler.InstanceNumber = instance;
        alerts.InstanceNumber = instance;
        scheduler.IdleTickAlerts = [this] {
            alerts.RouteEventsAlert();
            alerts.StartAlertSession();
        };
        // The monotonic clock follows the pinned wall clock, but for the steps below.
        scheduler.SetSteadyClock([this] { return NowInstantMs() - stepped; });
    }
    // The wall clock set (by hand, by a time service) to `to` while the monotonic
    // clock moves on by `elapsedMs` only.
    qint64 stepped = 0;
    void stepClock(TDateTime to, qint64 elapsedMs = 0)
    {
        const qint64 before = NowInstantMs();
        setNowOverride(to);
        stepped += NowInstantMs() - before - elapsedMs;
    }
    void stepClockToInstant(qint64 to, qint64 elapsedMs = 0)
    {
        const qint64 before = NowInstantMs();
        setNowInstantOverride(to);
        stepped += NowInstantMs() - before - elapsedMs;
    }
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            out << list.topLevelItem(i)->text(0) + QLatin1Char(' ') + list.topLevelItem(i)->text(1);
        return out;
    }
};

// Connects `count` times from 127.0.0.3 (distinct: each time from an address of
// its own, 127.<net>.y.z) to the port, `perSecond` a second (0: back to back), and
// hangs up at once.
inline void strangerFlood(int port, int count, int perSecond, bool distinct, std::atomic<int> &made, quint32 net)
{
    const auto start = std::chrono::steady_clock::now();
    sockaddr_in from{}, to{};
    from.sin_family = to.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.3", &from.sin_addr);
    inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    to.sin_port = htons(quint16(port));
    for (int i = 0; i < count; ++i) {
        if (distinct)
            from.sin_addr.s_addr = htonl((127u << 24) | (net << 16) | quint32(i / 250) << 8 | quint32(i % 250 + 1));
        if (perSecond > 0)
            std::this_thread::sleep_until(start + std::chrono::microseconds(i * 1000000LL / perSecond));
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        if (fd < 0)
            break;
        if (::bind(fd, reinterpret_cast<sockaddr *>(&from), sizeof from) == 0
            && ::connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) == 0)
            made.fetch_add(1);
        ::close(fd);
    }
}

} // namespace twtest
