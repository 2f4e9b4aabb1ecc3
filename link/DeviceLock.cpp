#include "link/DeviceLock.h"

#include "link/DialTapi.h"
#include "link/StringIds.h"
#include "link/UnitLink.h"
#include "link/VeskComm.h"
#include "model/InstanceTable.h"
#include "model/SiteRecords.h"
#include "platform/HayesModem.h"
#include "platform/Processes.h"
#include "platform/SerialLock.h"
#include "platform/StringTable.h"

namespace tw {

QString LineDevice(const TComDescr &com, const TRasDescr &ras, const TTapi &tapi)
{
    if (ras.tcpmode != lmSerial)
        return QString();
    if (!com.Modem)
        return VeskComm_DeviceName(com.ComPort);
    for (const TModemLine &line : tapi.ModemLineList)
        if (line.Name == com.ModemName) {
            const TModemSettings *modem = tapi.Modem.Modem(line.DeviceId);
            return modem ? modem->Device : QString();
        }
    return QString();
}

QString DeviceHolder(qint64 owner, const QString &device)
{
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
