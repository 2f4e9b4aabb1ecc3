#include "platform/SerialLock.h"

#include "platform/Processes.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <algorithm>
#include <limits>
#include <unistd.h>

namespace tw {

namespace {

// The process id written in a lock file; 0 when unreadable.
qint64 readLockPid(const QString &file)
{
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? LockFilePid(f.read(64)) : 0;
}

// The lock files this process holds. One that names our own id but is not among
// them was left behind by an earlier process that had the same id: it is stale.
QSet<QString> &heldHere()
{
    static QSet<QString> held;
    return held;
}

// The live process that holds the lock file; 0 when the lock is stale or absent.
qint64 liveOwner(const QString &file)
{
    const qint64 pid = readLockPid(file);
    if (pid == qint64(::getpid()))
        return heldHere().contains(file) ? pid : 0;
    return ProcessAlive(pid) ? pid : 0;
}

// Creates the temporary lock file afresh with our process id. The lock folder is
// shared with other users: whatever stands under the name (a file left by an
// earlier process with our id, or a planted link) is removed, never opened, so
// no link is followed and no other file is truncated.
bool writeTempLock(const QString &temp)
{
    const QByteArray path = QFile::encodeName(temp);
    int fd = -1;
    for (int attempt = 0; attempt < 2 && fd < 0; ++attempt) {
        fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd < 0 && (errno != EEXIST || ::unlink(path.constData()) != 0))
            return false;
    }
    if (fd < 0)
        return false;
    const QByteArray text = QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    if (::close(fd) != 0 || !written) {
        ::unlink(path.constData());
        return false;
    }
    return true;
}

} // namespace

qint64 LockFilePid(const QByteArray &text)
{
    // The text form holds only digits and blanks; anything else (the NULs of a
    // small binary id) is not read as text, so that an id whose bytes are digits
    // is never taken for another number.
    const bool plainText = std::all_of(text.cbegin(), text.cend(), [](char c) {
        return (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\r';
    });
    bool ok = false;
    const qint64 pid = plainText ? text.trimmed().toLongLong(&ok) : 0;
    if (ok)
        return pid;
    // The old binary form: a native 32-bit integer.
    if (text.size() == 4) {
        qint32 binary = 0;
        std::memcpy(&binary, text.constData(), 4);
        return binary;
    }
    return 0;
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

QString SerialLockFile(const QString &device, const QString &dir)
{
    QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty())
        path = device;
    if (path.startsWith(QLatin1String("/dev/")))
        path = path.mid(5);
    path.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir(dir).filePath(QStringLiteral("LCK..") + path);
}

qint64 SerialLockOwner(const QString &device)
{
    return liveOwner(SerialLockFile(device, SerialLockDir()));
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
    const QString name = SerialLockFile(device, dir);
    const QByteArray namePath = QFile::encodeName(name);
    // Our lock is written whole under a name of our own, then put in place in one
    // step: a link, which fails when a lock stands there, or, over a stale lock, an
    // exchange of the two names.
    const QString temp = QDir(dir).filePath(QStringLiteral("LTMP.%1").arg(::getpid()));
    const QByteArray tempPath = QFile::encodeName(temp);
    const auto take = [&] {
        ::unlink(tempPath.constData());
        file_ = name;
        heldHere().insert(name);
        return true;
    };
    const auto refuse = [&](qint64 pid) {
        ::unlink(tempPath.constData());
        if (owner)
            *owner = pid;
        return false;
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!writeTempLock(temp))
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
            if (owner)
                *owner = swapped;
            return false; // its lock stays under our temporary name rather than be lost
        }
        return refuse(swapped);
    }
    ::unlink(tempPath.constData());
    if (owner)
        *owner = readLockPid(name);
    return false;
}

void TSerialLock::Release()
{
    if (file_.isEmpty())
        return;
    if (readLockPid(file_) == qint64(::getpid()))
        QFile::remove(file_);
    heldHere().remove(file_);
    file_.clear();
}

} // namespace tw
