#pragma once
// One unit is read by one copy of the program at a time.
//
// The lock of a unit is a file in the runtime folder of the running copies (the
// folder of the instance numbers), named after the line that leads to the unit.
// A copy holds it while it holds an exclusive flock on the file, and writes its
// instance number into it, so that a copy that finds it held can say which copy
// reads the unit. The kernel drops the lock of a copy that ends in any way, so a
// unit is free again at once when the copy that read it dies.
#include <QString>

namespace tw {

struct TComDescr;
struct TRasDescr;

class TUnitLock {
public:
    explicit TUnitLock(QString folder = QString()); // empty: the folder of the instance numbers
    ~TUnitLock();
    TUnitLock(const TUnitLock &) = delete;
    TUnitLock &operator=(const TUnitLock &) = delete;

    // The unit a node's line leads to: its LAN address and port, the address
    // behind its dial-up connection, the number its modem dials, or its serial
    // port and frame address.
    static QString UnitKey(const TComDescr &com, const TRasDescr &ras, quint16 lanPort);
    // The lock file of a unit.
    QString LockPath(const QString &key) const;

    // Takes the lock of `key` for copy `instance` (a lock held before is given
    // back first). False when another copy holds it: Holder() names it. A folder
    // or file that cannot be made leaves the unit unlocked (true): the instance
    // numbers of the copies live there too.
    bool Acquire(const QString &key, int instance);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The instance number of the copy that held the lock at the last refused
    // Acquire (0 when it could not be read).
    int Holder() const { return holder_; }

private:
    QString folder_;
    int fd_ = -1;
    int holder_ = 0;
};

} // namespace tw
