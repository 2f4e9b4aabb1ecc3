#pragma once
// One line to a unit is used by one copy of the program at a time.
//
// The lock is a file in the runtime folder of the running copies (the folder of
// the instance numbers), named after a line: a LAN address and port, the address
// behind a dial-up connection, the number a modem dials or a serial port, the
// last two with the frame address (LineKey). It is the line that is locked, not
// the unit behind it: two nodes that reach one unit over two different lines
// (say by its LAN address and by a modem) take two locks. A copy holds the lock
// while it holds an exclusive flock on the file, and writes its instance number
// into it, so that a copy that finds it held can say which copy uses the line.
// The kernel drops the lock of a copy that ends in any way, so the line is free
// again at once when the copy that held it dies. The flock belongs to the open
// file: a second TUnitLock of the same line in one copy is refused like another
// copy's.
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

    // The key of the line that com and ras open (LineKey).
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
