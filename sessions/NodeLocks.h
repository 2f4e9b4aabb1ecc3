#pragma once
// The locks and waits of a running session's node: the lock of its unit (by its
// line), the look at the lock of the unit's serial number, the serial port or
// modem its line opens, and the wait of an attempt for whichever of them another
// copy or program holds, with the words that say who holds it.
//
// The session engine owns one and keeps the node loop: it asks whether the node
// may open its line, tells what was found held once the line was opened, and
// writes the lines these calls return.
#include "link/UnitLock.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

class TLineOpener;
struct TNodeDescr;
struct TSessionNode;

// How long an attempt waits for a unit that another copy of the program reads, or
// for a serial port or modem that another copy or program holds.
constexpr int kUnitWaitSeconds = 10 * 60;

// A node of the running session that waits for its unit or device, in use
// elsewhere, and the whole seconds left of its wait (kUnitWaitSeconds).
struct TNodeWait {
    QString Node;
    int SecondsLeft = 0;
};

class TNodeLocks {
public:
    // `instance`: the copy's instance number, as the engine's settings hold it.
    TNodeLocks(TLineOpener &line, const int &instance) : line_(line), instance_(instance) {}
    TNodeLocks(const TNodeLocks &) = delete;
    TNodeLocks &operator=(const TNodeLocks &) = delete;

    // The node may open its line: its unit locked for it, and its serial port's
    // or modem's device held by nobody, nor its unit (the one `entry` last
    // identified) by its serial number. False with the holder noted, and with
    // `say` the words that name it in `words`.
    bool NodeFree(const TNodeDescr &node, const TSessionNode *entry, bool say, QString &words);
    // The node's unit is let go (its node ended, or it waits behind the others).
    void ReleaseUnit() { unitLock_.Release(); }

    // An attempt found held once its line was opened waits as if NodeFree had
    // found it so: from now when it did not wait before (true: its line is due).
    static bool StartWait(TSessionNode *entry, qint64 nowMs);
    // The device the node's line opens was taken by another process after
    // NodeFree looked at it; with `say` the words that name its holder.
    QString DeviceTaken(const QString &device, qint64 owner, bool say);
    // The unit identified on the line is held by another copy by its serial
    // number (the entry's UnitSerial): the next looks are at that lock.
    void SerialHeldElsewhere(const TSessionNode *entry);
    // The attempt's wait is over (kUnitWaitSeconds since its start, measured on
    // the monotonic clock): the words that say so (the wait ends); empty while
    // it goes on.
    QString GiveUp(TSessionNode &entry, qint64 nowMs) const;
    // The nodes waiting now, the soonest to give up first.
    static QList<TNodeWait> Waits(const QList<TSessionNode> &nodes, qint64 nowMs);

    // The modems a run's dial-up nodes found held are forgotten at its start; at
    // its end they are given back, named (the names returned).
    void ResetHeldDevices();
    QStringList RestoreHeldDevices();

private:
    bool lockUnit(const TNodeDescr &node, bool say, QString &words);
    // The unit `entry` last identified is held by another copy by its serial
    // number (looked at, not kept: the line takes that lock itself).
    bool serialHeld(const TSessionNode &entry);
    QString deviceHeld(const QString &device, qint64 owner, bool say);

    TLineOpener &line_;
    const int &instance_;
    TUnitLock unitLock_; // the current node's unit, from its selection to its end
    QString heldDevice_; // the device the current node waits for (empty: its unit)
    qint64 heldBy_ = 0;  // ... and its holder (SerialLockOwner)
    // The look at the lock of the unit's serial number, and that lock (rather than
    // unitLock_) held the node back at the last look.
    TUnitLock serialLook_;
    bool serialHeld_ = false;
};

} // namespace tw
