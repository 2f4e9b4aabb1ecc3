#pragma once
// Serial device locks as UUCP lock files ("LCK..ttyS0" holding the owner's process id
// as ten ASCII digits and a line feed), so that the program, pppd, minicom and the
// like never talk to one modem at once. A lock whose process is gone is stale and
// is taken over.
#include <QString>
#include <QtGlobal>

namespace tw {

// The folder of the lock files: the setting "LockDir" of the key "Modems" when set,
// else the first of /run/lock and /var/lock that exists.
QString SerialLockDir();
// The lock file of a device in a folder: the device's canonical path less "/dev/",
// every "/" turned into "_" ("/dev/pts/3" gives "LCK..pts_3").
QString SerialLockFile(const QString &device, const QString &dir);
// The process id a lock file's content names: ten-digit text, or the old binary
// form (a native 32-bit integer in 4 bytes); 0 when it names none.
qint64 LockFilePid(const QByteArray &content);
// The process id that holds a live lock of the device; 0 when it is free (a stale
// lock counts as free).
qint64 SerialLockOwner(const QString &device);

class TSerialLock {
public:
    TSerialLock() = default;
    ~TSerialLock() { Release(); }
    TSerialLock(const TSerialLock &) = delete;
    TSerialLock &operator=(const TSerialLock &) = delete;

    // Takes the lock of the device. False when another live process holds it
    // (*owner tells which) or the lock cannot be written (*owner 0).
    bool Acquire(const QString &device, qint64 *owner = nullptr);
    void Release();
    bool Held() const { return !file_.isEmpty(); }

private:
    QString file_;
};

} // namespace tw
