#pragma once
// The serial device a node's line opens, as the device locks (link/DeviceLock.h,
// platform/SerialLock.h) name it.
#include <QString>

namespace tw {

struct TComDescr;
struct TRasDescr;
class TTapi;

// The device that the line of com and ras opens: the serial port's device, or the
// device of the modem com names; empty for a line over TCP/IP, or a port or modem
// the settings do not have.
QString LineDevice(const TComDescr &com, const TRasDescr &ras, const TTapi &tapi);

} // namespace tw
