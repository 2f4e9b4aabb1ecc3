#include "platform/SaveFile.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

bool fail(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}

QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

// The temporary file is created exclusively (mode 0600 for a private file, else
// what the umask leaves of 0666, or the old file's mode), written with the
// system's own calls (so a disk that fills is told with its reason), synced when
// `sync` asks, and renamed over the old file; on any failure it is removed.
bool saveThroughTemporary(const QString &path, const QByteArray &bytes, TFileAccess access, bool sync,
                          QString *errorText)
{
    const QByteArray target = QFile::encodeName(path);
    struct stat old {};
    const bool hadOld = ::stat(target.constData(), &old) == 0;
    const mode_t mode = access == TFileAccess::Private ? 0600 : 0666;
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = target + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd < 0 && errno != EEXIST)
            return fail(errorText, systemError(errno));
    }
    if (fd < 0)
        return fail(errorText, systemError(EEXIST));
    auto abandon = [&](int code) {
        ::close(fd);
        ::unlink(temp.constData());
        return fail(errorText, systemError(code));
    };
    if (access == TFileAccess::Private ? ::fchmod(fd, 0600) != 0
                                       : hadOld && ::fchmod(fd, old.st_mode & 07777) != 0)
        return abandon(errno);
    for (qsizetype done = 0; done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return abandon(n < 0 ? errno : EIO);
        done += n;
    }
    if (sync && ::fsync(fd) != 0)
        return abandon(errno);
    if (::close(fd) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(errorText, systemError(code));
    }
    if (std::rename(temp.constData(), target.constData()) != 0) {
        const int code = errno;
        ::unlink(temp.constData());
        return fail(errorText, systemError(code));
    }
    return true;
}

} // namespace

bool SaveFileContents(const QString &path, const QByteArray &bytes, TFileAccess access, QString *errorText,
                      TFileSync sync)
{
    if (errorText)
        errorText->clear();
    return saveThroughTemporary(path, bytes, access, sync == TFileSync::Now, errorText);
}

bool SyncFileData(const QString &path, QString *errorText)
{
    if (errorText)
        errorText->clear();
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(errorText, systemError(errno));
    const bool ok = ::fdatasync(fd) == 0;
    const int code = errno;
    ::close(fd);
    return ok || fail(errorText, systemError(code));
}

} // namespace tw
