#pragma once
// The table of running copies of the program that share one documents folder.
//
// Copies are told apart by the files they share, not by their environment: a copy
// started from a second login, a service, su or a remote shell (another runtime
// folder, or none) that works on the same site, session and recovery files is
// another copy. So each instance number 1 to 101 is a lock file in a folder of the
// documents folder (DefaultFolder, mode 0700), beside the files the copies share;
// the unit locks, reading marks and reading holds (link/UnitLock.h) live there
// too. A copy owns its number while it holds an exclusive flock on the file: the
// claim is atomic, and the kernel drops the lock of a copy that ends in any way,
// crashes and kills included, so its number is free again at once. The holder
// writes its process id into the file, so that a lock that names only a process
// (a serial device's) can be told as a copy's. A short flock on the folder's guard
// file separates the claims and counts of copies that start at the same moment.
//
// A number's lock that is not a plain file (a link, a folder, a FIFO) is moved
// aside as "<name>.kept" and the number taken; one that cannot be moved is passed
// over for the next number (SetAside tells of both). A folder where flock is not
// possible (some network mounts) gives no number: the copy cannot tell whether
// another one works on the same files.
//
// Number 101 is what a copy gets when 1 to 100 are all held; a copy that finds 101
// held too gets none (Attach returns kInstanceTableFull).
//
// The local sockets by which copies arrange their windows (core/InstanceWindows.h)
// are of one display: they stay in the user's runtime folder, named after the
// table's folder, so that copies of two documents folders never meet there.
#include <QList>
#include <QString>

namespace tw {

constexpr int kMaxInstances = 100;
constexpr int kOverflowInstance = 101;
constexpr int kInstanceTableFull = -1;

class TInstanceTable {
public:
    // The folder of the lock files: the program's documents folder followed by
    // ".copies"; empty when the documents folder is not known.
    static QString DefaultFolder();
    // The folder of the window sockets: the user's runtime folder followed by
    // "Tarnwell".
    static QString DefaultSocketFolder();

    explicit TInstanceTable(const QString &folder = DefaultFolder(),
                            const QString &socketFolder = DefaultSocketFolder());
    ~TInstanceTable();
    TInstanceTable(const TInstanceTable &) = delete;
    TInstanceTable &operator=(const TInstanceTable &) = delete;

    // Create: the folder cannot be made, or is no folder of this user; Open: no
    // number's lock could be opened; Lock: the folder takes no flock.
    enum class Error { None, Create, Open, Lock };
    // Claims the lowest free number. Returns 1..101; 0 when no number can be
    // taken (error() and errorText() tell why); kInstanceTableFull when 101 is
    // held by another copy as well.
    int Attach();
    // Gives the number back (nothing when none is held).
    void Release();
    int Number() const { return number_; }
    Error error() const { return error_; }
    // The system's reason of the last failure of Attach.
    QString errorText() const { return errorText_; }
    QString folder() const { return folder_; }

    // A number's lock that was not a plain file at the last Attach: moved to
    // Aside, or (Aside empty) passed over.
    struct TSetAside {
        int Number = 0;
        QString Lock;
        QString Aside;
    };
    const QList<TSetAside> &SetAside() const { return setAside_; }

    // Copies holding numbers 1 to 100 (number 101 is not counted). 1 when the
    // table's folder does not exist; 0 when it cannot be read.
    int CountRunning() const;
    // Whether a copy holds number n.
    bool IsRunning(int n) const;
    // The number a running copy with this process id holds; 0 when none does.
    int NumberOfProcess(qint64 pid) const;
    // Path of the local socket of instance n (window arrangement between copies).
    QString SocketPath(int n) const;

private:
    QString slotPath(int n) const;
    // fd of the held guard lock; -1 when it cannot be opened, -2 when it takes
    // no lock (*reason tells why).
    int lockGuard(QString *reason = nullptr) const;
    static void unlockGuard(int fd);
    void fail(Error error, const QString &text);

    QString folder_;
    QString socketFolder_;
    int fd_ = -1;
    int number_ = 0;
    Error error_ = Error::None;
    QString errorText_;
    QList<TSetAside> setAside_;
};

} // namespace tw
