#include "link/UnitLock.h"

#include "model/InstanceTable.h"
#include "model/SiteRecords.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace tw {

namespace {

// The holder's number: digits, blanks after them, a line end; always the same
// size, so that a reader never sees a number cut short.
constexpr int kHolderFieldSize = 12;

int holderIn(int fd)
{
    char buffer[kHolderFieldSize + 1] = {};
    ssize_t got;
    do {
        got = ::pread(fd, buffer, kHolderFieldSize, 0);
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return 0;
    return QByteArray(buffer, int(got)).trimmed().toInt();
}

} // namespace

TUnitLock::TUnitLock(QString folder)
    : folder_(folder.isEmpty() ? TInstanceTable::DefaultFolder() : std::move(folder))
{
}

TUnitLock::~TUnitLock() { Release(); }

QString TUnitLock::UnitKey(const TComDescr &com, const TRasDescr &ras, quint16 lanPort)
{
    return LineKey(com, ras, lanPort);
}

QString TUnitLock::LockPath(const QString &key) const
{
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(20);
    return folder_ + QStringLiteral("/unit-") + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

bool TUnitLock::Acquire(const QString &key, int instance)
{
    Release();
    holder_ = 0;
    if (!QDir().mkpath(folder_))
        return true;
    const QByteArray path = QFile::encodeName(LockPath(key));
    int fd;
    do {
        fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return true;
    int r;
    do {
        r = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    if (r != 0) {
        const bool held = errno == EWOULDBLOCK;
        // The holder writes its number right after it took the lock: a reader
        // that comes in between reads again a moment later.
        for (int i = 0; held && i < 50 && (holder_ = holderIn(fd)) == 0; ++i)
            ::usleep(2000);
        ::close(fd);
        return !held;
    }
    const QByteArray field = QByteArray::number(instance).leftJustified(kHolderFieldSize - 1, ' ') + '\n';
    // A number that cannot be written only leaves the refused copy without it.
    while (::pwrite(fd, field.constData(), size_t(field.size()), 0) < 0 && errno == EINTR) {
    }
    fd_ = fd;
    return true;
}

void TUnitLock::Release()
{
    if (fd_ < 0)
        return;
    // The number stays in the file: only a copy that cannot take the lock reads
    // it, and the next holder writes its own over it.
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
    fd_ = -1;
}

} // namespace tw
