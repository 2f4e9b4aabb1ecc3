#include "platform/SerialLock.h"

#include "platform/Processes.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

#include <cerrno>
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

bool TSerialLock::Acquire(const QString &device, qint64 *owner)
{
    if (owner)
        *owner = 0;
    Release();
    const QString dir = SerialLockDir();
    const QString name = SerialLockFile(device, dir);
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (QFileInfo::exists(name)) {
            const qint64 pid = liveOwner(name);
            if (pid) {
                if (owner)
                    *owner = pid;
                return false;
            }
            // Stale. Another process may be taking it over at this very moment:
            // move the file out of the way under a name of our own and look at
            // what was moved. Only a stale file is deleted; a fresh lock that
            // someone linked in the meantime goes back where it was.
            const QString aside = QDir(dir).filePath(QStringLiteral("LSTALE.%1").arg(::getpid()));
            const QByteArray asidePath = QFile::encodeName(aside);
            if (::rename(QFile::encodeName(name).constData(), asidePath.constData()) == 0) {
                const qint64 moved = liveOwner(aside);
                if (moved) {
                    // Back under its name, unless yet another lock stands there now.
                    const bool restored = ::link(asidePath.constData(), QFile::encodeName(name).constData()) == 0;
                    Q_UNUSED(restored);
                    ::unlink(asidePath.constData());
                    if (owner)
                        *owner = moved;
                    return false;
                }
                ::unlink(asidePath.constData());
            } else if (errno != ENOENT) {
                return false;
            }
        }
        // Written under a name of our own, then linked: the link either makes the
        // whole lock appear at once or fails because someone else was quicker.
        const QString temp = QDir(dir).filePath(QStringLiteral("LTMP.%1").arg(::getpid()));
        if (!writeTempLock(temp))
            return false;
        const int linked = ::link(QFile::encodeName(temp).constData(), QFile::encodeName(name).constData());
        QFile::remove(temp);
        if (linked == 0) {
            file_ = name;
            heldHere().insert(name);
            return true;
        }
        if (errno != EEXIST)
            return false;
    }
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
