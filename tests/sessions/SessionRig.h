#pragma once
// A session engine over simulated units: the site database in a temporary home,
// the line with its modem and dial-up modules, a log that keeps its lines, a clock
// that never waits, units of the simulator on loopback addresses of their own, and
// the stand-in loader.
#include "UnitSimProcess.h"
#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/UnitLink.h"
#include "model/MainSite.h"
#include "platform/Dialer.h"
#include "platform/HayesModem.h"
#include "sessions/SchedulerLog.h"
#include "sessions/Session.h"

#include <QJsonObject>
#include <QList>
#include <deque>
#include <functional>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace sessiontest {

using namespace tw;

class FixedClock : public tw::TSessionClock {
public:
    TDateTime now = 0;
    qint64 elapsedMs = 0; // the monotonic clock
    TDateTime Now() override { return now; }
    qint64 ElapsedMs() override { return elapsedMs; }
    // Time passes: both clocks move on.
    void pass(double seconds)
    {
        now += seconds / 86400.0;
        elapsedMs += qRound64(seconds * 1000.0);
    }
    void WaitSeconds(int, int) override {}
    void DelaySeconds(int, int) override {}
};

// Keeps the status-bar messages the engine gives, the times it dropped the queued
// alerts, and the nodes its run had still to read at each report.
class RigWindow : public tw::TSessionWindow {
public:
    QStringList statusMessages;
    int alertQueueCleared = 0;
    const tw::TSessionEngine *engine = nullptr;
    QList<QStringList> runNodes;
    void StatusMessage(const QString &text) override { statusMessages << text; }
    void ClearAlertQueue() override { ++alertQueueCleared; }
    // Told each time the engine says its recovery list changed.
    std::function<void()> recoveryListFilled;
    void FillRecoveryList() override
    {
        if (recoveryListFilled)
            recoveryListFilled();
    }
    void RunNodesChanged() override
    {
        QStringList names;
        if (engine)
            for (const tw::TSessionNode &n : engine->SessionNodes)
                names << n.NodeName;
        runNodes << names;
    }
};

struct Unit {
    std::unique_ptr<twtest::UnitSimProcess> process;
    QString address; // tcp: the loopback address; pty: the device
    QString folder;
    QString log;
};

class SessionRig {
public:
    SessionRig();
    ~SessionRig();

    QTemporaryDir home;
    QString programFolder; // ends with "/"
    QString loaderFolder;  // ends with "/"
    std::unique_ptr<TSiteDatabase> db;
    TUnitLink link;
    tw::THayesModem modem;
    tw::TDialer dialer;
    std::unique_ptr<TTapi> tapi;
    std::unique_ptr<TSocketDial> dial;
    std::unique_ptr<TLineOpener> line;
    tw::TSchedulerLog log;
    FixedClock clock;
    RigWindow window;
    std::unique_ptr<tw::TSessionEngine> engine;
    QStringList lines;

    // A unit on a loopback address of its own (all on one port), or on a pty.
    Unit &addUnit(const QJsonObject &config, bool pty = false, const QStringList &extraArgs = {});
    std::deque<Unit> units;
    // A loopback address of its own for something else than a unit (a relay), and
    // the port the units and the program's LAN nodes use.
    QString newAddress() { return net_ + QString::number(nextHost_++); }
    quint16 unitPort() const { return port_; }
    // A node of the site map on a unit (LAN, or COM port n on a pty unit).
    TNodeDescr &addNode(const QString &name, const Unit &unit, int comPort = 0);
    // A modem "Sim modem" on the device; the dialer stand-in with a description.
    void configureModem(const QString &device);
    void configureDialer(const QJsonObject &description);
    // A node whose address answers nothing.
    TNodeDescr &addSilentNode(const QString &name);
    TSessionDescr &addSession(const QString &name, int module, const QStringList &nodes);

    // The stand-in installed as the loader ("kzbloader.exe") and as a command.
    QString installStandIn(const QString &name, const QString &conf = QString());
    // The calls it recorded: argv, and the job's bytes; waits (bounded) until it
    // has recorded `expected` of them.
    QList<QPair<QStringList, QByteArray>> calls(const QString &standIn, int expected) const;
    // Per call: whether the reading report it was given existed when it started.
    QList<bool> reportsPresent(const QString &standIn) const;

    // Starts the session and steps until it ends (or maxSteps); a loader wait
    // sleeps a little between steps so the stand-in can answer. alertNode: the run
    // an events alert of that node starts; onlyNodes, when given: the rest of a
    // run, only those nodes.
    bool run(const QString &session, int maxSteps = 200000, const QString &alertNode = QString(),
             const QStringList &onlyNodes = {});
    int steps = 0;
    QStringList errorLines() const;
    // The requests of a unit's log with this code, once there are `expected` of
    // them or the wait (bounded) has ended: a request that was never answered may
    // be logged after the session has given up on it.
    QList<QJsonObject> requests(const Unit &unit, int code, int expected = 0) const;
    // How many lines of a unit's log have this event ("connect", ...), once there
    // are `expected` of them or the wait (bounded) has ended.
    int events(const Unit &unit, const QString &event, int expected) const;
    bool hasLine(const QString &fragment) const;

private:
    quint16 port_ = 0;
    QString net_;
    int nextHost_ = 2;
};

QByteArray fileBytes(const QString &path);

} // namespace sessiontest
