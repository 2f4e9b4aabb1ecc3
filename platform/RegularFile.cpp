#include "platform/RegularFile.h"

#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "platform/SystemError.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

using sys_error::fail;
using sys_error::systemError;

int openRetry(const QByteArray &name, int flags, mode_t mode = 0600)
{
    int fd;
    do {
        fd = ::open(name.constData(), flags, mode);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Keeps `fd` when it is a regular file (of at most `maxSize` bytes, when that is
// not negative); else closes it (-1, the reason set).
int keepRegular(int fd, QString *errorText, qint64 maxSize = -1)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int code = errno;
        ::close(fd);
        fail(errorText, systemError(code));
        return -1;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        fail(errorText, NotARegularFileText());
        return -1;
    }
    if (maxSize >= 0 && st.st_size > maxSize) {
        ::close(fd);
        fail(errorText, Format(IDS_FILE_TOO_LARGE, {QString::number(qint64(st.st_size)), QString::number(maxSize)}));
        return -1;
    }
    return fd;
}

// The reason of a failed open whose flags held O_NOFOLLOW.
QString openFailure(int code) { return code == ELOOP ? IsALinkText() : systemError(code); }

} // namespace

bool IsSpecialFile(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

QString NotARegularFileText() { return LoadStr(IDS_FILE_NOT_REGULAR); }

QString IsALinkText() { return LoadStr(IDS_FILE_IS_LINK); }

bool OpenRegularFile(QFile &file, QString *errorText) { return OpenRegularFile(file, -1, errorText); }

bool OpenRegularFile(QFile &file, qint64 maxSize, QString *errorText)
{
    // Without waiting: a FIFO opens at once (and is refused) instead of blocking
    // until some process writes to it.
    int fd = openRetry(QFile::encodeName(file.fileName()), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errorText, systemError(errno));
    fd = keepRegular(fd, errorText, maxSize);
    if (fd < 0)
        return false;
    // A regular file's reads never wait; the flag is taken off all the same.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(errorText, file.errorString());
    }
    return true;
}

int OpenLockFile(const QString &path, bool create, QString *errorText)
{
    int flags = O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    if (create)
        flags |= O_CREAT;
    const int fd = openRetry(QFile::encodeName(path), flags);
    if (fd < 0) {
        const int code = errno;
        fail(errorText, openFailure(code));
        errno = code;
        return -1;
    }
    return keepRegular(fd, errorText);
}

bool OpenRegularFileToWrite(QFile &file, QIODevice::OpenMode mode, QString *errorText)
{
    int flags = O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
    flags |= mode.testFlag(QIODevice::ReadOnly) ? O_RDWR : O_WRONLY;
    if (mode.testFlag(QIODevice::Append))
        flags |= O_APPEND;
    if (mode.testFlag(QIODevice::NewOnly))
        flags |= O_CREAT | O_EXCL;
    else if (!mode.testFlag(QIODevice::ExistingOnly))
        flags |= O_CREAT;
    // Without waiting: a FIFO with no reader is refused at once, one with a
    // reader (or a device) by its kind below, before anything is written to it.
    const QByteArray name = QFile::encodeName(file.fileName());
    int fd = openRetry(name, flags, 0666);
    if (fd < 0) {
        const int code = errno;
        // A FIFO without a reader or a folder is refused by the open itself.
        struct stat st {};
        if (code != ELOOP && ::lstat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
            return fail(errorText, NotARegularFileText());
        return fail(errorText, openFailure(code));
    }
    fd = keepRegular(fd, errorText);
    if (fd < 0)
        return false;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    // Emptied once known to be a regular file.
    if (mode.testFlag(QIODevice::Truncate) && !mode.testFlag(QIODevice::Append) && ::ftruncate(fd, 0) != 0) {
        const int code = errno;
        ::close(fd);
        return fail(errorText, systemError(code));
    }
    const QIODevice::OpenMode kept = mode & ~(QIODevice::Truncate | QIODevice::NewOnly | QIODevice::ExistingOnly);
    if (!file.open(fd, kept | QIODevice::WriteOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return fail(errorText, file.errorString());
    }
    return true;
}

bool AppendToRegularFile(const QString &path, const QByteArray &bytes, QString *errorText)
{
    QFile f(path);
    if (!OpenRegularFileToWrite(f, QIODevice::Append, errorText))
        return false;
    if (f.write(bytes) != bytes.size() || !f.flush())
        return fail(errorText, f.errorString());
    return true;
}

} // namespace tw
