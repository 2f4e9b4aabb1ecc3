/*
 * Maps a node's line settings to the serial device they open.
 */
#include "link/LineDevice.h"

#include "link/DialTapi.h"
#include "link/UnitLink.h"
#include "link/VeskComm.h"
#include "model/SiteRecords.h"
#include "platform/HayesModem.h"

namespace tw {

QString LineDevice(const TComDescr &com, const TRasDescr &ras, const TTapi &tapi)
{
    if (ras.tcpmode != lmSerial)
        return QString();
    if (!com.Modem)
        return VeskComm_DeviceName(com.ComPort);
    // The modem is matched by name in the line list; an unknown name or device id yields an empty
    // string.
    for (const TModemLine &line : tapi.ModemLineList)
        if (line.Name == com.ModemName) {
            const TModemSettings *modem = tapi.Modem.Modem(line.DeviceId);
            return modem ? modem->Device : QString();
        }
    return QString();
}

} // namespace tw
