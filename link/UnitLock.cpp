#include "link/UnitLock.h"

#include "model/InstanceTable.h"
#include "model/SiteRecords.h"
#include "platform/RegularFile.h"
#include "platform/StringTable.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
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

// flock without waiting, again when a signal came in between: 0, or -1 and errno.
int flockNow(int fd, int operation)
{
    int r;
    do {
        r = ::flock(fd, operation | LOCK_NB);
    } while (r < 0 && errno == EINTR);
    return r;
}

int openLockFile(const QString &path) { return OpenLockFile(path, true); }

// The reading mark of a copy: a file it holds an exclusive flock on while it
// reads. The marks of one process share one open file per copy.
QString readingMarkPath(const QString &folder, int instance)
{
    return folder + QStringLiteral("/reading-") + QString::number(instance) + QStringLiteral(".lock");
}

struct TMarkFile {
    int Fd = -1;
    int Count = 0;
};

QHash<QString, TMarkFile> &markFiles()
{
    static QHash<QString, TMarkFile> files;
    return files;
}

// Another copy looks only for a moment (a shared flock taken and let go at once):
// the mark waits for it rather than fail.
int takeMark(const QString &path)
{
    const int fd = openLockFile(path);
    if (fd < 0)
        return -1;
    for (int i = 0; i < 100; ++i) {
        if (flockNow(fd, LOCK_EX) == 0)
            return fd;
        if (errno != EWOULDBLOCK)
            break;
        ::usleep(1000);
    }
    ::close(fd);
    return -1;
}

bool copyReads(const QString &folder, int instance)
{
    if (instance <= 0)
        return false;
    const QString path = readingMarkPath(folder, instance);
    // flocks of two open files conflict within one process too: a mark of this
    // process is seen like another's.
    const int fd = openLockFile(path);
    if (fd < 0)
        return false;
    const bool held = flockNow(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

QString readingHoldPath(const QString &folder, const QString &report)
{
    const QString key = QDir::cleanPath(report).toLower();
    const QByteArray hash = QCryptographicHash::hash(key.toUtf8(), QCryptographicHash::Sha1).toHex().left(24);
    return (folder.isEmpty() ? TInstanceTable::DefaultFolder() : folder) + QStringLiteral("/read-")
        + QString::fromLatin1(hash) + QStringLiteral(".lock");
}

bool sameFile(int fd, const QByteArray &path)
{
    struct stat held {};
    struct stat named {};
    return ::fstat(fd, &held) == 0 && ::stat(path.constData(), &named) == 0 && held.st_dev == named.st_dev
        && held.st_ino == named.st_ino;
}

} // namespace

TReadingHold::TReadingHold(const QString &report, const QString &folder)
{
    if (report.isEmpty())
        return;
    path_ = readingHoldPath(folder, report);
    if (!QDir().mkpath(QFileInfo(path_).absolutePath()))
        return;
    const QByteArray name = QFile::encodeName(path_);
    // The file a hold that ends unlinks may be the one opened here: the hold
    // counts only on the file that still has the name.
    for (int i = 0; i < 10; ++i) {
        const int fd = openLockFile(path_);
        if (fd < 0)
            return;
        // A copy that asks looks only for a moment: the hold waits for it.
        int locked;
        for (int tries = 0; (locked = flockNow(fd, LOCK_EX)) != 0 && errno == EWOULDBLOCK && tries < 100; ++tries)
            ::usleep(1000);
        if (locked != 0) {
            ::close(fd);
            return;
        }
        if (sameFile(fd, name)) {
            fd_ = fd;
            return;
        }
        ::close(fd);
    }
}

TReadingHold::~TReadingHold()
{
    if (fd_ < 0)
        return;
    ::unlink(QFile::encodeName(path_).constData());
    ::close(fd_);
}

bool ReadingInProgress(const QString &report, const QString &folder)
{
    if (report.isEmpty())
        return false;
    // Never waits at a FIFO or follows a link there: such a name holds nothing.
    const int fd = OpenLockFile(readingHoldPath(folder, report), false);
    if (fd < 0)
        return false;
    const bool held = flockNow(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK;
    ::close(fd);
    return held;
}

TUnitLock::TUnitLock(QString folder)
    : folder_(folder.isEmpty() ? TInstanceTable::DefaultFolder() : std::move(folder))
{
}

TUnitLock::~TUnitLock() { Release(); }

QString TUnitLock::UnitKey(const TComDescr &com, const TRasDescr &ras, quint16 lanPort)
{
    return LineKey(com, ras, lanPort);
}

QString TUnitLock::SerialKey(const QString &serialNumber)
{
    const QString serial = ComparableSerial(serialNumber);
    return serial.isEmpty() ? QString() : QStringLiteral("serial:") + serial;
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
    holderReads_ = false;
    if (!QDir().mkpath(folder_))
        return true;
    const int fd = openLockFile(LockPath(key));
    if (fd < 0)
        return true;
    if (flockNow(fd, LOCK_EX) != 0) {
        const bool held = errno == EWOULDBLOCK;
        // The holder writes its number right after it took the lock: a reader
        // that comes in between reads again a moment later.
        for (int i = 0; held && i < 50 && (holder_ = holderIn(fd)) == 0; ++i)
            ::usleep(2000);
        ::close(fd);
        holderReads_ = held && copyReads(folder_, holder_);
        return !held;
    }
    const QByteArray field = QByteArray::number(instance).leftJustified(kHolderFieldSize - 1, ' ') + '\n';
    // A number that cannot be written only leaves the refused copy without it.
    while (::pwrite(fd, field.constData(), size_t(field.size()), 0) < 0 && errno == EINTR) {
    }
    fd_ = fd;
    key_ = key;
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
    key_.clear();
}

int UnitReader(const QString &key, const QString &folder)
{
    if (key.isEmpty())
        return 0;
    const TUnitLock names(folder);
    const int fd = OpenLockFile(names.LockPath(key), false);
    if (fd < 0)
        return 0;
    int holder = 0;
    if (flockNow(fd, LOCK_SH) != 0 && errno == EWOULDBLOCK)
        holder = holderIn(fd);
    ::close(fd); // closing drops a probe lock that was granted
    return holder > 0 && copyReads(names.Folder(), holder) ? holder : 0;
}

QString TUnitLock::RefusalText(const TRefusalTexts &ids, const QString &serialNumber) const
{
    if (holder_ <= 0)
        return serialNumber.isEmpty() ? LoadStr(ids.Unknown) : Format(ids.Unknown, {serialNumber});
    const int id = holderReads_ ? ids.Reading : ids.InUse;
    return serialNumber.isEmpty() ? Format(id, {holder_}) : Format(id, {serialNumber, holder_});
}

TReadingMark::TReadingMark(int instance, const QString &folder)
{
    if (instance <= 0)
        return;
    const QString dir = folder.isEmpty() ? TInstanceTable::DefaultFolder() : folder;
    if (!QDir().mkpath(dir))
        return;
    const QString path = readingMarkPath(dir, instance);
    TMarkFile &file = markFiles()[path];
    if (file.Count == 0)
        file.Fd = takeMark(path);
    if (file.Fd < 0) {
        markFiles().remove(path);
        return;
    }
    ++file.Count;
    path_ = path;
}

TReadingMark::~TReadingMark()
{
    if (path_.isEmpty())
        return;
    auto it = markFiles().find(path_);
    if (it == markFiles().end() || --it->Count > 0)
        return;
    ::close(it->Fd); // the flock goes with the file
    markFiles().erase(it);
}

} // namespace tw
