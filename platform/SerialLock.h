#pragma once
// Serial device locks as UUCP lock files ("LCK..ttyS0" holding the owner's process id
// as ten ASCII digits and a line feed), so that the copies of the program, pppd,
// minicom and the like never talk to one device at once. The lock of a device is
// named after the device itself (its resolved path): two names of one device share
// one lock.
//
// Other programs write in the same folder: Qt's serial port layer (and so any Qt
// program) writes its own lock under the same name, a QLockFile ("pid", the program's
// name and the host on lines of their own, held under an flock while it is held). So:
// - a lock is read in either form, and one whose process lives, or whose file some
//   process holds under an flock, is never taken over;
// - our lock is held under an flock too, so that Qt's layer, which takes a lock
//   without the program name of the owner for stale, cannot delete it;
// - a release deletes only the file this lock wrote;
// - our own serial ports are opened under a name of their own (OpenSerialPort), so
//   that Qt's lock for them never takes the device's name.
// A lock whose process is gone and that nobody holds is stale and is taken over. A
// file that names no process (a form not known here, or a lock being written) is
// never taken over: the refusal names it, and the operator removes it.
//
// A device is locked under its resolved path and, when it was named otherwise (a
// link such as /dev/modem or a /dev/serial/by-id/ name), under the name given too
// and under the link's last element alone: other programs lock the name they opened
// in one of these forms, and each of them is honoured.
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QSerialPort;

namespace tw {

// The folder of the lock files: the setting "LockDir" of the key "Modems" when set,
// else the first of /run/lock and /var/lock that exists.
QString SerialLockDir();
// The lock file of a device in a folder: the device's canonical path less "/dev/",
// every "/" turned into "_" ("/dev/pts/3" gives "LCK..pts_3").
QString SerialLockFile(const QString &device, const QString &dir);
// The lock files of a device in a folder: SerialLockFile, then the lock of the name
// given when that is another (the same rule on the path as given, not resolved),
// and for a link the lock of its last element alone.
QStringList SerialLockFiles(const QString &device, const QString &dir);
// The process id a lock file's content names: the first number of the file, in
// every form such programs write (ten-digit text, the id followed by the program's
// name and user on its line, the first line of a QLockFile), or the old binary form
// (a native 32-bit integer in 4 bytes); 0 when it names none.
qint64 LockFilePid(const QByteArray &content);

// Holders of a device that are no process id (SerialLockOwner, TSerialLock::Acquire).
// A lock held under an flock by a process whose id it does not name (one of another
// process id space):
inline constexpr qint64 kLockHolderHidden = -1;
// A lock file that names no process (SerialLockBlocker names it):
inline constexpr qint64 kLockNamesNoProcess = -2;

// The process that holds a live lock of the device; 0 when it is free (a stale lock
// counts as free), or one of the holders above.
qint64 SerialLockOwner(const QString &device);
// The first lock file of the device that names no process; empty when none does.
QString SerialLockBlocker(const QString &device);

class TSerialLock {
public:
    TSerialLock() = default;
    ~TSerialLock() { Release(); }
    TSerialLock(const TSerialLock &) = delete;
    TSerialLock &operator=(const TSerialLock &) = delete;

    // Takes the lock of the device. False when another live process holds it, or
    // this process through another lock (*owner tells which, as SerialLockOwner),
    // or the lock cannot be written (*owner 0).
    bool Acquire(const QString &device, qint64 *owner = nullptr);
    void Release();
    bool Held() const { return !held_.isEmpty(); }

private:
    // Takes one lock file; false when it is held (*owner) or cannot be written.
    bool acquireFile(const QString &dir, const QString &name, qint64 *owner);

    struct THeld {
        QString File;
        int Fd = -1; // the lock's own file, under its flock
    };
    QList<THeld> held_;
};

// The outcome of OpenSerialPort.
struct TSerialPortOpen {
    QSerialPort *Port = nullptr; // open for reading and writing (the caller's); null on failure
    qint64 Owner = 0;            // the device is locked by this process (SerialLockOwner)
    bool LockNotWritten = false; // the lock could not be written in SerialLockDir()
    int Error = 0;               // else a QSerialPort::SerialPortError, and its text
    QString ErrorText;
};

// Opens the device as a serial port. With `lock`, the device's lock is taken first and
// goes with the port: it is given back when the port object is deleted. Without, the
// caller holds it (the modem layer, which keeps it from the opening of its line to
// its closing).
//
// Qt's serial port writes a lock file of its own named after the path it opens, in
// the first writable of /var/lock, /tmp ...: under the device's path that would be
// the device's lock (or, in another lock folder, a lock in a folder every process of
// the computer shares, keyed by a name a pseudo-terminal gives to the next one). The
// port is opened as /proc/<pid>/fd/<n>, a descriptor of the device that it keeps
// while it lives: Qt's lock then has a name no other process uses.
TSerialPortOpen OpenSerialPort(const QString &device, bool lock);

} // namespace tw
