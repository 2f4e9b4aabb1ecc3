#pragma once
// Who holds a serial device's lock (platform/SerialLock.h), in words; the device a
// node's line opens is link/LineDevice.h.
#include <QString>
#include <QtGlobal>

namespace tw {

// The holder of a device's lock (SerialLockOwner), in words: "Tarnwell #2" for a
// copy of the program (this one too), else the program's name and its process id;
// for a lock file that names no process, that file (looked up among the device's).
QString DeviceHolder(qint64 owner, const QString &device = QString());
// The device is in use by its holder: the line's refusal.
QString DeviceBusyText(const QString &device, qint64 owner);

} // namespace tw
