/*
 * Turns the owner of a serial device's lock into the words a refused line shows; DeviceBusyText
 * puts those words into the busy message.
 */
#include "link/DeviceLock.h"

#include "link/StringIds.h"
#include "model/InstanceTable.h"
#include "platform/Processes.h"
#include "platform/SerialLock.h"
#include "platform/StringTable.h"

namespace tw {

QString DeviceHolder(qint64 owner, const QString &device)
{
    // The checks run in order: a lock file that names no process, then no owner at all, then a
    // copy of this program, then any other process by name, or by id alone.
    if (owner == kLockNamesNoProcess && !device.isEmpty()) {
        const QString file = SerialLockBlocker(device);
        if (!file.isEmpty())
            return Format(LoadStr(IDS_LINK_HOLDER_NO_PROCESS), {file});
    }
    if (owner <= 0)
        return LoadStr(IDS_LINK_HOLDER_UNKNOWN);
    if (const int copy = TInstanceTable().NumberOfProcess(owner))
        return Format(LoadStr(IDS_LINK_HOLDER_COPY), {copy});
    const QString name = ProcessName(owner);
    return name.isEmpty() ? Format(LoadStr(IDS_LINK_HOLDER_PROCESS), {owner})
                          : Format(LoadStr(IDS_LINK_HOLDER_PROGRAM), {name, owner});
}

QString DeviceBusyText(const QString &device, qint64 owner)
{
    return Format(LoadStr(IDS_LINK_DEVICE_BUSY), {device, DeviceHolder(owner, device)});
}

} // namespace tw
