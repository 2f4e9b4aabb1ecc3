#include "model/InstanceTable.h"

#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

// A link or a FIFO in place of a lock file is never opened: the holder's id is
// written into the file, never through a link into what it names.
int openLockFile(const QString &path, bool create) { return OpenLockFile(path, create); }

int flockRetry(int fd, int operation)
{
    int r;
    do {
        r = ::flock(fd, operation);
    } while (r < 0 && errno == EINTR);
    return r;
}

// The folder must be ours and closed to others.
bool prepareFolder(const QString &folder)
{
    const QByteArray name = QFile::encodeName(folder);
    if (!QDir().mkpath(folder))
        return false;
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0)
        return false;
    return true;
}

// The holder's process id: digits, blanks after them, a line end; always the same
// size, so that a reader never sees an id cut short.
constexpr int kPidFieldSize = 12;

void writePid(int fd)
{
    const QByteArray field = QByteArray::number(qint64(::getpid())).leftJustified(kPidFieldSize - 1, ' ') + '\n';
    // An id that cannot be written only leaves the copy unnamed to a lock that names its process.
    while (::pwrite(fd, field.constData(), size_t(field.size()), 0) < 0 && errno == EINTR) {
    }
}

qint64 pidIn(const QString &path)
{
    const int fd = openLockFile(path, false);
    if (fd < 0)
        return 0;
    char buffer[kPidFieldSize] = {};
    ssize_t got;
    do {
        got = ::pread(fd, buffer, kPidFieldSize, 0);
    } while (got < 0 && errno == EINTR);
    ::close(fd);
    return got > 0 ? QByteArray(buffer, int(got)).trimmed().toLongLong() : 0;
}

} // namespace

QString TInstanceTable::DefaultFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/tarnwell-") + QString::number(::getuid());
    return runtime + QStringLiteral("/Tarnwell");
}

TInstanceTable::TInstanceTable(const QString &folder) : folder_(folder) {}

TInstanceTable::~TInstanceTable() { Release(); }

QString TInstanceTable::slotPath(int n) const
{
    return folder_ + QStringLiteral("/instance-%1.lock").arg(n, 3, 10, QLatin1Char('0'));
}

QString TInstanceTable::SocketPath(int n) const
{
    return folder_ + QStringLiteral("/instance-%1.sock").arg(n, 3, 10, QLatin1Char('0'));
}

int TInstanceTable::lockGuard() const
{
    const int fd = openLockFile(folder_ + QStringLiteral("/table.lock"), true);
    if (fd < 0)
        return -1;
    if (flockRetry(fd, LOCK_EX) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void TInstanceTable::unlockGuard(int fd)
{
    if (fd >= 0) {
        flockRetry(fd, LOCK_UN);
        ::close(fd);
    }
}

int TInstanceTable::Attach()
{
    Release();
    error_ = Error::None;
    if (!prepareFolder(folder_)) {
        error_ = Error::Create;
        return 0;
    }
    const int guard = lockGuard();
    if (guard < 0) {
        error_ = Error::Create;
        return 0;
    }
    int result = kInstanceTableFull;
    for (int n = 1; n <= kOverflowInstance; ++n) {
        const int fd = openLockFile(slotPath(n), true);
        if (fd < 0) {
            error_ = Error::Open;
            result = 0;
            break;
        }
        if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            number_ = n;
            result = n;
            writePid(fd);
            break;
        }
        ::close(fd);
    }
    unlockGuard(guard);
    return result;
}

void TInstanceTable::Release()
{
    if (fd_ >= 0) {
        // The socket of the number goes with it; the lock file stays for the next copy.
        QFile::remove(SocketPath(number_));
        flockRetry(fd_, LOCK_UN);
        ::close(fd_);
    }
    fd_ = -1;
    number_ = 0;
}

bool TInstanceTable::IsRunning(int n) const
{
    if (n == number_ && fd_ >= 0)
        return true;
    const int fd = openLockFile(slotPath(n), false);
    if (fd < 0)
        return false;
    // A shared probe fails exactly when some copy holds the number.
    const bool held = flockRetry(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd); // closing drops a probe lock that was granted
    return held;
}

int TInstanceTable::NumberOfProcess(qint64 pid) const
{
    if (pid <= 0)
        return 0;
    // The id in a number's file is its holder's only while the number is held.
    for (int n = 1; n <= kOverflowInstance; ++n)
        if (pidIn(slotPath(n)) == pid && IsRunning(n))
            return n;
    return 0;
}

int TInstanceTable::CountRunning() const
{
    if (!QFileInfo(folder_).isDir())
        return 1;
    const int guard = lockGuard();
    if (guard < 0)
        return 0;
    int count = 0;
    for (int n = 1; n <= kMaxInstances; ++n)
        if (IsRunning(n))
            ++count;
    unlockGuard(guard);
    return count;
}

} // namespace tw
