#include "platform/SerialLock.h"

#include "platform/Processes.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSerialPort>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

namespace {

// What stands under a lock's name: the process id it names and whether some open
// file holds it under an flock (a QLockFile's holder, or another lock of ours).
struct TLockState {
    qint64 Pid = 0;
    bool Flocked = false;
    bool Unreadable = false; // a file stands there, but it names no process
};

TLockState readLock(const QString &file)
{
    TLockState state;
    // Without blocking on whatever stands there (a FIFO planted in the shared folder).
    const int fd = ::open(QFile::encodeName(file).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return state;
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        char buffer[64];
        const ssize_t got = ::pread(fd, buffer, sizeof buffer, 0);
        if (got >= 0)
            state.Pid = LockFilePid(QByteArray(buffer, int(got)));
        state.Unreadable = state.Pid == 0;
        // A shared probe fails exactly while another open file holds the lock.
        if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
            state.Flocked = errno == EWOULDBLOCK;
    }
    ::close(fd); // closing drops a probe lock that was granted
    return state;
}

// The lock files this process holds. One that names our own id but is not among
// them was left behind by an earlier process that had the same id: it is stale.
QSet<QString> &heldHere()
{
    static QSet<QString> held;
    return held;
}

// The live process that holds the lock file; 0 when the lock is stale or absent;
// -1 when an open file holds it under an flock but it names no live process.
qint64 liveOwner(const QString &file)
{
    const TLockState state = readLock(file);
    const qint64 self = ::getpid();
    if (state.Pid == self && heldHere().contains(file))
        return self;
    if (state.Pid != self && ProcessAlive(state.Pid))
        return state.Pid;
    // Held all the same: by a Qt layer of this process (a QLockFile naming us), or
    // by a process whose id this one cannot see.
    if (state.Flocked)
        return state.Pid == self ? self : kLockHolderHidden;
    // Another program's lock in a form not known here, or one being written at
    // this moment: never taken for stale.
    if (state.Unreadable)
        return kLockNamesNoProcess;
    return 0;
}

// Creates the temporary lock file afresh with our process id, under its flock, and
// returns its descriptor (-1 on failure). The lock folder is shared with other
// users: whatever stands under the name (a file left by an earlier process with our
// id, or a planted link) is removed, never opened, so no link is followed and no
// other file is truncated.
int writeTempLock(const QString &temp)
{
    const QByteArray path = QFile::encodeName(temp);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || ::unlink(path.constData()) != 0))
            return -1;
    }
    if (fd < 0)
        return -1;
    const QByteArray text = QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
    // The file is new and ours alone: its flock cannot be refused.
    const bool written = ::flock(fd, LOCK_EX | LOCK_NB) == 0
        && ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (!written) {
        ::unlink(path.constData());
        ::close(fd);
        return -1;
    }
    return fd;
}

bool sameFile(int fd, const QByteArray &path)
{
    struct stat held {}, named {};
    return ::fstat(fd, &held) == 0 && ::lstat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

} // namespace

qint64 LockFilePid(const QByteArray &text)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const auto digit = [](char c) { return c >= '0' && c <= '9'; };
    // The old binary form: a native 32-bit integer in exactly 4 bytes. A text id of
    // 4 bytes ("123\n") is all digits and blanks; a binary one holds NULs (an id
    // whose 4 bytes are all digits would be beyond any process id).
    if (text.size() == 4 && !std::all_of(text.cbegin(), text.cend(), [&](char c) { return digit(c) || blank(c); })) {
        qint32 binary = 0;
        std::memcpy(&binary, text.constData(), 4);
        return binary > 0 ? binary : 0;
    }
    // Every text form starts with the id, after blanks: "%10d\n", "%10d name user\n"
    // (the id, then the program and its user on the same line), or a QLockFile (the
    // id on a line of its own, the program and host on the next lines). The id ends
    // at a blank or at the end of the file.
    qsizetype at = 0;
    while (at < text.size() && blank(text[at]))
        ++at;
    const qsizetype first = at;
    while (at < text.size() && digit(text[at]) && at - first < 12)
        ++at;
    if (at == first || (at < text.size() && !blank(text[at])))
        return 0;
    const qint64 pid = text.mid(first, at - first).toLongLong();
    return pid > 0 && pid <= std::numeric_limits<pid_t>::max() ? pid : 0;
}

QString SerialLockDir()
{
    Registry reg;
    if (reg.OpenKeyReadOnly(QStringLiteral("Modems"))) {
        const QString dir = reg.ReadString(QStringLiteral("LockDir"));
        if (!dir.isEmpty())
            return dir;
    }
    for (const char *candidate : {"/run/lock", "/var/lock"})
        if (QFileInfo(QString::fromLatin1(candidate)).isDir())
            return QString::fromLatin1(candidate);
    return QStringLiteral("/var/lock");
}

static QString lockFileOfPath(QString path, const QString &dir)
{
    if (path.startsWith(QLatin1String("/dev/")))
        path = path.mid(5);
    path.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir(dir).filePath(QStringLiteral("LCK..") + path);
}

QString SerialLockFile(const QString &device, const QString &dir)
{
    const QString path = QFileInfo(device).canonicalFilePath();
    return lockFileOfPath(path.isEmpty() ? device : path, dir);
}

QStringList SerialLockFiles(const QString &device, const QString &dir)
{
    QStringList files{SerialLockFile(device, dir)};
    // Only a name that leads to a device by a link has a second lock.
    const QFileInfo info(device);
    if (info.canonicalFilePath().isEmpty())
        return files;
    const QString given = lockFileOfPath(QDir::cleanPath(info.absoluteFilePath()), dir);
    if (!files.contains(given))
        files << given;
    // Some programs lock a link's name by its last element alone
    // ("/dev/serial/by-id/usb-x" as "LCK..usb-x").
    if (QDir::cleanPath(info.absoluteFilePath()) != info.canonicalFilePath()) {
        const QString leaf = lockFileOfPath(info.fileName(), dir);
        if (!files.contains(leaf))
            files << leaf;
    }
    return files;
}

qint64 SerialLockOwner(const QString &device)
{
    for (const QString &file : SerialLockFiles(device, SerialLockDir()))
        if (const qint64 owner = liveOwner(file))
            return owner;
    return 0;
}

QString SerialLockBlocker(const QString &device)
{
    for (const QString &file : SerialLockFiles(device, SerialLockDir()))
        if (liveOwner(file) == kLockNamesNoProcess)
            return file;
    return QString();
}

// Moves a lock whose owner is gone out of the way under `aside`, on a file system
// that cannot exchange two names in one step: only a stale file is deleted; a live
// lock that someone put there meanwhile goes back where it was. A lock linked by a
// third process while the name stood empty wins over it; this way is kept only for
// such file systems. False when a live lock stands there (*owner tells whose).
static bool moveStaleAside(const QByteArray &namePath, const QString &aside, qint64 *owner)
{
    const QByteArray asidePath = QFile::encodeName(aside);
    if (::rename(namePath.constData(), asidePath.constData()) != 0)
        return errno == ENOENT;
    const qint64 moved = liveOwner(aside);
    if (moved) {
        (void)::link(asidePath.constData(), namePath.constData());
        ::unlink(asidePath.constData());
        if (owner)
            *owner = moved;
        return false;
    }
    ::unlink(asidePath.constData());
    return true;
}

bool TSerialLock::Acquire(const QString &device, qint64 *owner)
{
    if (owner)
        *owner = 0;
    Release();
    const QString dir = SerialLockDir();
    // The resolved device's lock first, in every copy: two takers of one device
    // meet at the same file first.
    for (const QString &name : SerialLockFiles(device, dir))
        if (!acquireFile(dir, name, owner)) {
            Release();
            return false;
        }
    return true;
}

bool TSerialLock::acquireFile(const QString &dir, const QString &name, qint64 *owner)
{
    const QByteArray namePath = QFile::encodeName(name);
    // Our lock is written whole under a name of our own, then put in place in one
    // step: a link, which fails when a lock stands there, or, over a stale lock, an
    // exchange of the two names.
    const QString temp = QDir(dir).filePath(QStringLiteral("LTMP.%1").arg(::getpid()));
    const QByteArray tempPath = QFile::encodeName(temp);
    int fd = -1;
    const auto drop = [&] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    };
    const auto take = [&] {
        ::unlink(tempPath.constData());
        held_.append(THeld{name, fd});
        heldHere().insert(name);
        return true;
    };
    const auto refuse = [&](qint64 pid) {
        ::unlink(tempPath.constData());
        drop();
        if (owner)
            *owner = pid;
        return false;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        drop();
        fd = writeTempLock(temp);
        if (fd < 0)
            return false;
        if (::link(tempPath.constData(), namePath.constData()) == 0)
            return take();
        if (errno != EEXIST)
            return refuse(0);
        if (const qint64 pid = liveOwner(name))
            return refuse(pid);
        // Stale. Another process may be taking it over at this very moment: our
        // lock and what stands under the name change places at once, and what came
        // out is looked at. A stale file is deleted and the lock is ours. A live
        // lock that someone put there meanwhile goes back over ours in one rename:
        // the name never stands empty, and while ours stands there nobody takes it
        // over, as its owner is alive.
        if (::renameat2(AT_FDCWD, tempPath.constData(), AT_FDCWD, namePath.constData(), RENAME_EXCHANGE) != 0) {
            if (errno == ENOENT)
                continue; // the stale file went meanwhile: link again
            if (errno != EINVAL && errno != ENOSYS)
                return refuse(0);
            qint64 moved = 0;
            if (!moveStaleAside(namePath, QDir(dir).filePath(QStringLiteral("LSTALE.%1").arg(::getpid())), &moved))
                return refuse(moved);
            continue;
        }
        const qint64 swapped = liveOwner(temp);
        if (!swapped)
            return take();
        if (::rename(tempPath.constData(), namePath.constData()) != 0) {
            drop();
            if (owner)
                *owner = swapped;
            return false; // its lock stays under our temporary name rather than be lost
        }
        return refuse(swapped);
    }
    ::unlink(tempPath.constData());
    drop();
    if (owner)
        *owner = readLock(name).Pid;
    return false;
}

void TSerialLock::Release()
{
    while (!held_.isEmpty()) {
        const THeld held = held_.takeLast();
        // Only the file this lock wrote, while it still names this process: a file
        // another program put under the name, or wrote over ours, is left to it.
        const QByteArray path = QFile::encodeName(held.File);
        if (sameFile(held.Fd, path) && readLock(held.File).Pid == qint64(::getpid()))
            ::unlink(path.constData());
        ::close(held.Fd); // after the unlink: the name never stands unheld while it is ours
        heldHere().remove(held.File);
    }
}

// --- Opening a serial port -------------------------------------------------------------

namespace {

// Lives as a child of the port it was opened for: keeps the descriptor that the
// port's path names, and the device's lock when the port holds it. A child goes
// after its port has closed.
class TPortKeeper : public QObject {
public:
    TPortKeeper(QSerialPort *port, int fd, std::unique_ptr<TSerialLock> lock)
        : QObject(port), fd_(fd), lock_(std::move(lock))
    {
    }
    ~TPortKeeper() override { ::close(fd_); }

private:
    int fd_;
    std::unique_ptr<TSerialLock> lock_;
};

QSerialPort::SerialPortError openError(int error)
{
    switch (error) {
    case ENOENT:
    case ENODEV:
    case ENXIO: return QSerialPort::DeviceNotFoundError;
    case EACCES:
    case EPERM:
    case EBUSY: return QSerialPort::PermissionError;
    default: return QSerialPort::OpenError;
    }
}

} // namespace

TSerialPortOpen OpenSerialPort(const QString &device, bool lock)
{
    TSerialPortOpen result;
    std::unique_ptr<TSerialLock> held;
    if (lock) {
        held = std::make_unique<TSerialLock>();
        if (!held->Acquire(device, &result.Owner)) {
            result.LockNotWritten = result.Owner == 0;
            return result;
        }
    }
    // Without O_NONBLOCK the opening of a modem line waits for its carrier.
    const int fd = ::open(QFile::encodeName(device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        result.Error = openError(error);
        result.ErrorText = QString::fromLocal8Bit(std::strerror(error));
        return result;
    }
    auto port = std::make_unique<QSerialPort>(QStringLiteral("/proc/%1/fd/%2").arg(::getpid()).arg(fd));
    new TPortKeeper(port.get(), fd, std::move(held));
    if (!port->open(QIODevice::ReadWrite)) {
        result.Error = port->error();
        result.ErrorText = port->errorString();
        return result;
    }
    result.Port = port.release();
    return result;
}

} // namespace tw
