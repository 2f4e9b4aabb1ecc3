#include "sessions/NodeLocks.h"

#include "link/Connect.h"
#include "link/DeviceLock.h"
#include "link/DialSocket.h"
#include "link/LineDevice.h"
#include "model/SiteRecords.h"
#include "model/Utils.h"
#include "platform/SerialLock.h"
#include "sessions/StringIds.h"

#include <algorithm>
#include <cmath>

namespace tw {

bool TNodeLocks::lockUnit(const TNodeDescr &node, bool say, QString &words)
{
    // The engine takes the line over: a lock the window's connection left on it
    // would refuse the engine's own.
    line_.ReleaseLineLock();
    if (unitLock_.Acquire(TUnitLock::UnitKey(node.Com, node.Ras, line_.Dial.InstrumentPort), instance_))
        return true;
    if (say)
        words = unitLock_.RefusalText({IDS_SES_UNIT_BUSY, IDS_SES_UNIT_IN_USE, IDS_SES_UNIT_BUSY_OTHER});
    return false;
}

bool TNodeLocks::NodeFree(const TNodeDescr &node, const TSessionNode *entry, bool say, QString &words)
{
    heldDevice_.clear();
    heldBy_ = 0;
    serialHeld_ = false;
    if (!lockUnit(node, say, words))
        return false;
    qint64 owner = 0;
    // A dial-up line waits for its modem as a serial line waits for its port.
    const QString device = node.Ras.tcpmode == lmDialupSocket ? line_.Dial.HeldDialDevice(say, &owner)
                                                              : LineDevice(node.Com, node.Ras, line_.Tapi);
    if (!device.isEmpty() && !owner)
        owner = SerialLockOwner(device);
    if (!owner && !(entry && serialHeld(*entry)))
        return true;
    // Its unit is not held while the node waits behind the others.
    unitLock_.Release();
    if (owner) {
        words = deviceHeld(device, owner, say);
    } else {
        serialHeld_ = true;
        if (say)
            words = serialLook_.RefusalText({IDS_SES_UNIT_BUSY, IDS_SES_UNIT_IN_USE, IDS_SES_UNIT_BUSY_OTHER});
    }
    return false;
}

bool TNodeLocks::serialHeld(const TSessionNode &entry)
{
    const QString key = TUnitLock::SerialKey(entry.UnitSerial);
    if (key.isEmpty())
        return false;
    // The lock this copy's line holds already is no other copy's.
    const TUnitLink &link = line_.Link;
    if (link.UnitSerialLock && link.UnitSerialLock->Key() == key)
        return false;
    if (!serialLook_.Acquire(key, instance_))
        return true;
    serialLook_.Release();
    return false;
}

QString TNodeLocks::deviceHeld(const QString &device, qint64 owner, bool say)
{
    heldDevice_ = device;
    heldBy_ = owner;
    return say ? Format(LoadStr(IDS_SES_DEVICE_BUSY), {device, DeviceHolder(owner, device)}) : QString();
}

bool TNodeLocks::StartWait(TSessionNode *entry, qint64 nowMs)
{
    const bool waited = entry && entry->WaitSince >= 0;
    if (entry && !waited)
        entry->WaitSince = nowMs;
    return !waited;
}

QString TNodeLocks::DeviceTaken(const QString &device, qint64 owner, bool say)
{
    // Taken between the look at it and the opening.
    serialHeld_ = false;
    return deviceHeld(device, owner, say);
}

void TNodeLocks::SerialHeldElsewhere(const TSessionNode *entry)
{
    // Held at another address: the next looks are at its lock, with the line
    // closed, until that copy lets it go.
    heldDevice_.clear();
    heldBy_ = 0;
    serialHeld_ = entry && serialHeld(*entry);
}

QString TNodeLocks::GiveUp(TSessionNode &entry, qint64 nowMs) const
{
    // Measured on the monotonic clock: a wall clock that jumps (summer time, a
    // clock set) neither ends the wait early nor makes it endless.
    if (nowMs - entry.WaitSince < qint64(kUnitWaitSeconds) * 1000)
        return QString();
    entry.WaitSince = -1;
    if (heldDevice_.isEmpty())
        return Format((serialHeld_ ? serialLook_ : unitLock_).HolderReads() ? IDS_SES_UNIT_STILL_BUSY
                                                                             : IDS_SES_UNIT_STILL_IN_USE,
                      {kUnitWaitSeconds / 60});
    return Format(LoadStr(IDS_SES_DEVICE_STILL_BUSY), {heldDevice_, DeviceHolder(heldBy_, heldDevice_), kUnitWaitSeconds / 60});
}

QList<TNodeWait> TNodeLocks::Waits(const QList<TSessionNode> &nodes, qint64 nowMs)
{
    QList<TNodeWait> waits;
    for (const TSessionNode &entry : nodes) {
        if (entry.WaitSince < 0)
            continue;
        const qint64 waitedMs = std::max<qint64>(0, nowMs - entry.WaitSince);
        waits.append({entry.NodeName, std::max(0, int(std::ceil(kUnitWaitSeconds - waitedMs / 1000.0)))});
    }
    std::stable_sort(waits.begin(), waits.end(),
                     [](const TNodeWait &a, const TNodeWait &b) { return a.SecondsLeft < b.SecondsLeft; });
    return waits;
}

void TNodeLocks::ResetHeldDevices() { line_.Dial.ReleaseHeldDevices(); }

QStringList TNodeLocks::RestoreHeldDevices()
{
    TSocketDial &dial = line_.Dial;
    QStringList names;
    for (const THeldDevice &held : dial.DialHeldDevices)
        if (!held.Name.isEmpty())
            names << held.Name;
    dial.ReleaseHeldDevices();
    return names;
}

} // namespace tw
