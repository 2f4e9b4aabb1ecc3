#pragma once
// The table of running copies of the program on this computer.
//
// Each instance number 1 to 101 is a lock file in a per-user runtime folder (mode
// 0700). A copy owns its number while it holds an exclusive flock on the file: the
// claim is atomic, and the kernel drops the lock of a copy that ends in any way,
// crashes and kills included, so its number is free again at once. The holder writes
// its process id into the file, so that a lock that names only a process (a serial
// device's) can be told as a copy's. A short lock on
// the folder's guard file separates the claims and counts of copies that start at
// the same moment.
//
// Number 101 is what a copy gets when 1 to 100 are all held; a copy that finds 101
// held too gets none (Attach returns kInstanceTableFull).
#include <QString>

namespace tw {

constexpr int kMaxInstances = 100;
constexpr int kOverflowInstance = 101;
constexpr int kInstanceTableFull = -1;

class TInstanceTable {
public:
    // The folder of the lock files: the user's runtime folder followed by "Tarnwell".
    static QString DefaultFolder();

    explicit TInstanceTable(const QString &folder = DefaultFolder());
    ~TInstanceTable();
    TInstanceTable(const TInstanceTable &) = delete;
    TInstanceTable &operator=(const TInstanceTable &) = delete;

    enum class Error { None, Create, Open };
    // Claims the lowest free number. Returns 1..101; 0 when the table cannot be
    // created or opened (error() tells which); kInstanceTableFull when 101 is held
    // by another copy as well.
    int Attach();
    // Gives the number back (nothing when none is held).
    void Release();
    int Number() const { return number_; }
    Error error() const { return error_; }
    QString folder() const { return folder_; }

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
    int lockGuard() const; // fd of the held guard lock, -1 on failure
    static void unlockGuard(int fd);

    QString folder_;
    int fd_ = -1;
    int number_ = 0;
    Error error_ = Error::None;
};

} // namespace tw
