#pragma once
// One unit is used by one copy of the program at a time.
//
// The lock is a file in the folder of the instance numbers (model/InstanceTable.h:
// beside the documents folder, so that every copy that works on the same files
// meets it, whatever its environment), named after a key. There are two kinds of keys:
// - the line that leads to the unit (UnitKey): a LAN address and port, the address
//   behind a dial-up connection, the number a modem dials or a serial port, the
//   last two with the frame address (LineKey). A copy takes it before it opens
//   the line;
// - the unit's serial number (SerialKey), taken once the unit has identified
//   itself on an open line (ReadIdentification, link/Read.h). Two nodes that reach
//   one unit over two lines (say by two LAN addresses, or by its LAN address and
//   by a modem) take two line locks but meet at this one. A unit whose serial
//   number identifies none (ComparableSerial) has no such lock.
// A copy holds the lock while it holds an exclusive flock on the file, and writes
// its instance number into it, so that a copy that finds it held can say which
// copy uses the unit. The kernel drops the lock of a copy that ends in any way, so
// the unit is free again at once when the copy that held it dies. The flock
// belongs to the open file: a second TUnitLock of the same key in one copy is
// refused like another copy's.
//
// A copy that reads (a session, a manual reading) holds its reading mark
// (TReadingMark) meanwhile: a copy refused a lock says whether its holder reads
// the unit or is only connected to it.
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
    // The key of the unit with this serial number; empty when the number
    // identifies no unit (ComparableSerial).
    static QString SerialKey(const QString &serialNumber);
    // The lock file of a key, and the folder of the locks.
    QString LockPath(const QString &key) const;
    const QString &Folder() const { return folder_; }

    // Takes the lock of `key` for copy `instance` (a lock held before is given
    // back first). False when another copy holds it: Holder() and HolderReads()
    // tell about it. A folder or file that cannot be made leaves the unit unlocked
    // (true): the instance numbers of the copies live there too.
    bool Acquire(const QString &key, int instance);
    void Release();
    bool Held() const { return fd_ >= 0; }
    // The key of the lock held (empty when none is).
    const QString &Key() const { return key_; }
    // The instance number of the copy that held the lock at the last refused
    // Acquire (0 when it could not be read).
    int Holder() const { return holder_; }
    // That copy held its reading mark then.
    bool HolderReads() const { return holderReads_; }

    // The words of the last refusal: the string ids for a holder that reads, one
    // that is only connected, and one whose number is not known. The texts take
    // the holder's number (%d), after the serial number (%s) when one is given;
    // the last one takes the serial number alone.
    struct TRefusalTexts {
        int Reading;
        int InUse;
        int Unknown;
    };
    QString RefusalText(const TRefusalTexts &ids, const QString &serialNumber = QString()) const;

private:
    QString folder_;
    QString key_;
    int fd_ = -1;
    int holder_ = 0;
    bool holderReads_ = false;
};

// The instance number of the copy that holds the lock of `key` and reads (its
// reading mark held) now; 0 when no copy does, or the holder is only connected.
// Nothing is taken: a look of a moment.
int UnitReader(const QString &key, const QString &folder = QString());

// While it lives, copy `instance` reads: the locks it holds are refused to other
// copies as "being read". Marks of one copy may overlap. A mark that cannot be
// taken (no folder, a checking copy that does not let go) leaves the copy's
// locks "in use".
class TReadingMark {
public:
    explicit TReadingMark(int instance, const QString &folder = QString());
    ~TReadingMark();
    TReadingMark(const TReadingMark &) = delete;
    TReadingMark &operator=(const TReadingMark &) = delete;

private:
    QString path_; // the mark's file, while this mark counts in it
};

// While it lives, the reading whose report is `report` is in progress in this
// copy: ReadingInProgress says so to every copy, this one included. The hold is
// an exclusive flock on a file of the instance numbers' folder named after the report
// (letter case ignored), so that a copy that ends in any way lets it go at once.
// A second hold of one reading, in this copy or another, holds nothing
// (Held() false). The file goes with the hold.
class TReadingHold {
public:
    explicit TReadingHold(const QString &report, const QString &folder = QString());
    ~TReadingHold();
    TReadingHold(const TReadingHold &) = delete;
    TReadingHold &operator=(const TReadingHold &) = delete;
    bool Held() const { return fd_ >= 0; }

private:
    QString path_;
    int fd_ = -1;
};

// A copy of the program (this one included) holds the reading whose report is
// `report` (TReadingHold): it is being read, its files are its own.
bool ReadingInProgress(const QString &report, const QString &folder = QString());

} // namespace tw
