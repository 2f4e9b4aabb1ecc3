#include "model/InstanceTable.h"

#include "model/StringIds.h"
#include "model/Utils.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/SystemError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

using sys_error::systemError;

// A link or a FIFO in place of a lock file is never opened: the holder's id is
// written into the file, never through a link into what it names.
int openLockFile(const QString &path, bool create, QString *reason = nullptr)
{
    return OpenLockFile(path, create, reason);
}

// Something that is not a plain file has the name (a link is not followed).
bool notAPlainFile(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode);
}

int flockRetry(int fd, int operation)
{
    int r;
    do {
        r = ::flock(fd, operation);
    } while (r < 0 && errno == EINTR);
    return r;
}

// The folder must be ours and closed to others. False with the reason.
bool prepareFolder(const QString &folder, QString *reason)
{
    const QByteArray name = QFile::encodeName(folder);
    if (!QDir().mkpath(folder)) {
        // The system's reason: a file in the way, or the folder's own.
        struct stat st {};
        const bool inTheWay = ::lstat(name.constData(), &st) == 0 && !S_ISDIR(st.st_mode);
        *reason = systemError(inTheWay || ::mkdir(name.constData(), 0700) == 0 ? ENOTDIR : errno);
        return false;
    }
    struct stat st {};
    if (::lstat(name.constData(), &st) != 0) {
        *reason = systemError(errno);
        return false;
    }
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
        *reason = LoadStr(IDS_INSTANCE_NOT_OWN_FOLDER);
        return false;
    }
    if ((st.st_mode & 0777) != 0700 && ::chmod(name.constData(), 0700) != 0) {
        *reason = systemError(errno);
        return false;
    }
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
    const QString documents = GetProgramDocumentsFolder();
    return documents.isEmpty() ? QString() : documents + QStringLiteral(".copies");
}

QString TInstanceTable::DefaultSocketFolder()
{
    QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty())
        runtime = QDir::tempPath() + QStringLiteral("/tarnwell-") + QString::number(::getuid());
    return runtime + QStringLiteral("/Tarnwell");
}

TInstanceTable::TInstanceTable(const QString &folder, const QString &socketFolder)
    : folder_(folder), socketFolder_(socketFolder)
{
}

TInstanceTable::~TInstanceTable() { Release(); }

QString TInstanceTable::slotPath(int n) const
{
    return folder_ + QStringLiteral("/instance-%1.lock").arg(n, 3, 10, QLatin1Char('0'));
}

QString TInstanceTable::SocketPath(int n) const
{
    // Named after the table: the copies of another documents folder have sockets
    // of their own numbers in the same runtime folder.
    const QFileInfo table(folder_);
    const QString key = table.exists() ? table.canonicalFilePath() : table.absoluteFilePath();
    const QByteArray hash = QCryptographicHash::hash(QFile::encodeName(key), QCryptographicHash::Sha1).toHex().left(8);
    return socketFolder_ + QStringLiteral("/instance-%1-%2.sock")
                               .arg(QString::fromLatin1(hash))
                               .arg(n, 3, 10, QLatin1Char('0'));
}

int TInstanceTable::lockGuard(QString *reason) const
{
    // Opened for writing: on a network mount an exclusive lock asks for it.
    const QString path = folder_ + QStringLiteral("/table.lock");
    // Nobody holds the guard by something that is not a plain file: it goes aside.
    if (notAPlainFile(path))
        SetFileAside(path);
    const int fd = openLockFile(path, true, reason);
    if (fd < 0)
        return -1;
    if (flockRetry(fd, LOCK_EX) != 0) {
        if (reason)
            *reason = systemError(errno);
        ::close(fd);
        return -2;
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

void TInstanceTable::fail(Error error, const QString &text)
{
    error_ = error;
    errorText_ = text;
}

int TInstanceTable::Attach()
{
    Release();
    error_ = Error::None;
    errorText_.clear();
    setAside_.clear();
    QString reason;
    if (folder_.isEmpty()) {
        fail(Error::Create, LoadStr(IDS_INSTANCE_NO_FOLDER));
        return 0;
    }
    if (!prepareFolder(folder_, &reason)) {
        fail(Error::Create, reason);
        return 0;
    }
    const int guard = lockGuard(&reason);
    if (guard < 0) {
        // A folder that takes no flock (some network mounts) cannot keep copies apart.
        fail(guard == -2 ? Error::Lock : Error::Open, reason);
        return 0;
    }
    int result = kInstanceTableFull;
    QString openFailure;
    for (int n = 1; n <= kOverflowInstance; ++n) {
        const QString path = slotPath(n);
        if (notAPlainFile(path)) {
            // Nobody holds a number by such a file: it goes aside and the number is taken.
            const QString aside = SetFileAside(path);
            setAside_.append({n, path, aside == path ? QString() : aside});
            if (aside == path)
                continue;
        }
        const int fd = openLockFile(path, true, &reason);
        if (fd < 0) {
            if (openFailure.isEmpty())
                openFailure = reason;
            continue;
        }
        if (flockRetry(fd, LOCK_EX | LOCK_NB) == 0) {
            fd_ = fd;
            number_ = n;
            result = n;
            writePid(fd);
            break;
        }
        const int code = errno;
        ::close(fd);
        if (code != EWOULDBLOCK) {
            fail(Error::Lock, systemError(code));
            result = 0;
            break;
        }
    }
    if (result == kInstanceTableFull && !openFailure.isEmpty()) {
        // Some numbers were free but their locks could not be made.
        fail(Error::Open, openFailure);
        result = 0;
    } else if (result == kInstanceTableFull
               && std::any_of(setAside_.cbegin(), setAside_.cend(), [](const TSetAside &s) { return s.Aside.isEmpty(); })) {
        fail(Error::Open, NotARegularFileText());
        result = 0;
    }
    unlockGuard(guard);
    // The folder of the window sockets, closed to others; without it the copy
    // only stays out of the window arrangement.
    if (result > 0)
        prepareFolder(socketFolder_, &reason);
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
