#pragma once
// The serial devices of the lines as their locks see them (platform/SerialLock.h):
// the device that a line opens, and who holds a device, in words.
#include <QString>
#include <QtGlobal>

namespace tw {

struct TComDescr;
struct TRasDescr;
class TTapi;

// The device that the line of com and ras opens: the serial port's device, or the
// device of the modem com names; empty for a line over TCP/IP, or a port or modem
// the settings do not have.
QString LineDevice(const TComDescr &com, const TRasDescr &ras, const TTapi &tapi);
// The holder of a device's lock (SerialLockOwner), in words: "Tarnwell #2" for a
// copy of the program (this one too), else the program's name and its process id;
// for a lock file that names no process, that file (looked up among the device's).
QString DeviceHolder(qint64 owner, const QString &device = QString());
// The device is in use by its holder: the line's refusal.
QString DeviceBusyText(const QString &device, qint64 owner);

} // namespace tw
