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
        starts.append({list->topLevelItem(0)->text(1), state->SessionDueTime, state->AlertNodeName});
    }
    void AddLog(const QString &text, int color, bool bold) override { log.append({text, color, bold}); }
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
    }
    QStringList rows() const
    {
        QStringList out;
        for (int i = 0; i < list.topLevelItemCount(); ++i)
            out << list.topLevelItem(i)->text(0) + QLatin1Char(' ') + list.topLevelItem(i)->text(1);
        return out;
    }
};

} // namespace twtest
