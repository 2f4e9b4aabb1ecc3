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

int openRetry(const QByteArray &name, int flags)
{
    int fd;
    do {
        fd = ::open(name.constData(), flags, 0600);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Keeps `fd` when it is a regular file; else closes it (-1, the reason set).
int keepRegular(int fd, QString *errorText)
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
    return fd;
}

} // namespace

bool IsSpecialFile(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

QString NotARegularFileText() { return LoadStr(IDS_FILE_NOT_REGULAR); }

bool OpenRegularFile(QFile &file, QString *errorText)
{
    // Without waiting: a FIFO opens at once (and is refused) instead of blocking
    // until some process writes to it.
    int fd = openRetry(QFile::encodeName(file.fileName()), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return fail(errorText, systemError(errno));
    fd = keepRegular(fd, errorText);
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
        fail(errorText, code == ELOOP ? LoadStr(IDS_FILE_IS_LINK) : systemError(code));
        errno = code;
        return -1;
    }
    return keepRegular(fd, errorText);
}

} // namespace tw
