/*
 * Writes whole files by way of a temporary file beside the target. The TSaveFile constructor
 * creates the temporary exclusively under a random name, Write and Copy append to it through
 * WriteAllTo, and Commit syncs, closes and renames it onto the target. The first failure is kept
 * in error_, and fail and abandon close the descriptor and unlink the temporary, so every later
 * call returns false at once. The destructor abandons whatever was not committed. SaveFileContents
 * is the one-call form, and the sync helpers and SetFileAside work on paths directly.
 */
#include "platform/SaveFile.h"

#include "platform/SystemError.h"

#include <QFile>
#include <QIODevice>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {

using sys_error::fail;
using sys_error::systemError;

// Renames `from` to `to` only when no file has that name, in one step (a link
// where the file system cannot rename so).
int renameToFreeName(const char *from, const char *to)
{
#ifdef RENAME_NOREPLACE
    // RENAME_NOREPLACE makes the kernel itself refuse with EEXIST when `to` exists, so no file can
    // slip in between a check and the rename.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS mean the kernel or file system lacks the flag, and only these fall through
    // to link. link also fails with EEXIST on a taken name.
    if (errno != EINVAL && errno != ENOSYS)
        return errno;
#endif
    // After the link both names hold the content, so the temporary name is dropped. The unlink
    // result is not looked at, because the target is already in place.
    if (::link(from, to) != 0)
        return errno;
    ::unlink(from);
    return 0;
}

// Opens `path` read-only with `flags` added and hands it to `sync` (fsync or
// fdatasync); false with the system's reason when either fails.
bool syncOpened(const QByteArray &path, int flags, int (*sync)(int), QString *errorText)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | flags);
    if (fd < 0)
        return fail(errorText, systemError(errno));
    const bool ok = sync(fd) == 0;
    // errno is read before close, which could overwrite it.
    const int code = errno;
    ::close(fd);
    return ok || fail(errorText, systemError(code));
}

bool syncFolder(const QByteArray &folder, QString *errorText)
{
    return syncOpened(folder, O_DIRECTORY, ::fsync, errorText);
}

} // namespace

int WriteAllTo(int fd, const char *data, qint64 size)
{
    for (qint64 done = 0; done < size;) {
        // A short write advances `done` and the loop writes the rest. EINTR retries without any
        // progress.
        const ssize_t n = ::write(fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes zero bytes would loop forever, so it is reported as EIO.
        if (n <= 0)
            return n < 0 ? errno : EIO;
        done += n;
    }
    return 0;
}

// The temporary file is created exclusively (mode 0600 for a private file, else
// what the umask leaves of 0666, or the old file's mode) and written with the
// system's own calls, so a disk that fills is told with its reason.
TSaveFile::TSaveFile(const QString &path, TFileAccess access) : target_(QFile::encodeName(path))
{
    struct stat old {};
    const bool hadOld = ::stat(target_.constData(), &old) == 0;
    const mode_t mode = access == TFileAccess::Private ? 0600 : 0666;
    for (int attempt = 0; attempt < 16 && fd_ < 0; ++attempt) {
        // A random base-36 suffix, e.g. "log.rtf.k3x9q1". O_EXCL fails with EEXIST on a name that
        // exists, and the next attempt draws another, for at most 16 tries.
        temp_ = target_ + '.' + QByteArray::number(QRandomGenerator::global()->generate(), 36);
        fd_ = ::open(temp_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        // Any other error, such as a missing folder or no permission, would not change with
        // another name, so it ends the attempts.
        if (fd_ < 0 && errno != EEXIST) {
            fail(errno);
            return;
        }
    }
    if (fd_ < 0) {
        fail(EEXIST);
        return;
    }
    // open's mode is cut by the umask, so Private forces 0600 here. Shared copies the old file's
    // permission bits, so the replacement keeps them. Without an old file, what the umask left
    // stands.
    if (access == TFileAccess::Private ? ::fchmod(fd_, 0600) != 0 : hadOld && ::fchmod(fd_, old.st_mode & 07777) != 0)
        fail(errno);
}

TSaveFile::~TSaveFile() { abandon(); }

bool TSaveFile::fail(int code)
{
    // Only the first reason is kept, and ErrorText reports that one.
    if (error_.isEmpty())
        error_ = systemError(code);
    abandon();
    return false;
}

void TSaveFile::abandon()
{
    if (fd_ < 0)
        return;
    ::close(fd_);
    // fd_ == -1 marks the temporary as gone, so the destructor's second abandon does nothing.
    fd_ = -1;
    ::unlink(temp_.constData());
}

bool TSaveFile::Write(const char *data, qint64 size)
{
    if (Failed() || fd_ < 0)
        return false;
    if (const int code = WriteAllTo(fd_, data, size))
        return fail(code);
    size_ += size;
    return true;
}

bool TSaveFile::Copy(QIODevice &from, qint64 offset, qint64 count)
{
    if (Failed() || fd_ < 0)
        return false;
    // A failed seek gives no errno here, so it is reported as EIO.
    if (!from.seek(offset))
        return fail(EIO);
    char buffer[65536];
    while (count > 0) {
        const qint64 chunk = std::min<qint64>(count, qint64(sizeof buffer));
        // A short read fails too. The device's own error text is preferred, and EIO is used when
        // it has none.
        if (from.read(buffer, chunk) != chunk) {
            if (error_.isEmpty())
                error_ = from.errorString().isEmpty() ? systemError(EIO) : from.errorString();
            abandon();
            return false;
        }
        if (!Write(buffer, chunk))
            return false;
        count -= chunk;
    }
    return true;
}

bool TSaveFile::Commit(TFileSync sync, TFileTarget target)
{
    if (Failed() || fd_ < 0)
        return false;
    if (sync != TFileSync::Later && ::fsync(fd_) != 0)
        return fail(errno);
    const int fd = fd_;
    // fd_ is cleared before close, so no later abandon closes it again or unlinks the temporary
    // after the rename. From here on, dropTemp does the cleanup.
    fd_ = -1;
    auto dropTemp = [&](int code) {
        ::unlink(temp_.constData());
        error_ = systemError(code);
        return false;
    };
    // close can report a delayed write error, so its result counts.
    if (::close(fd) != 0)
        return dropTemp(errno);
    // New uses the no-replace rename, so a file that appeared meanwhile makes the commit fail with
    // EEXIST. Replace swaps the file in with one atomic rename.
    if (target == TFileTarget::New) {
        if (const int code = renameToFreeName(temp_.constData(), target_.constData()); code != 0)
            return dropTemp(code);
    } else if (std::rename(temp_.constData(), target_.constData()) != 0) {
        return dropTemp(errno);
    }
    if (sync == TFileSync::Durable) {
        const qsizetype slash = target_.lastIndexOf('/');
        // The target's folder: no slash gives ".", "/x" gives "/", and "a/b/c" gives "a/b". A
        // failure here leaves the new content already in place.
        return syncFolder(slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target_.left(slash), &error_);
    }
    return true;
}

bool SaveFileContents(const QString &path, const QByteArray &bytes, TFileAccess access, QString *errorText,
                      TFileSync sync)
{
    if (errorText)
        errorText->clear();
    // When Write or Commit fails, the file's destructor removes the temporary.
    TSaveFile file(path, access);
    if (file.Write(bytes) && file.Commit(sync))
        return true;
    return fail(errorText, file.ErrorText());
}

bool SyncFileData(const QString &path, QString *errorText)
{
    if (errorText)
        errorText->clear();
    return syncOpened(QFile::encodeName(path), 0, ::fdatasync, errorText);
}

bool SyncFolder(const QString &folder, QString *errorText)
{
    if (errorText)
        errorText->clear();
    return syncFolder(QFile::encodeName(folder.isEmpty() ? QStringLiteral(".") : folder), errorText);
}

QString SetFileAside(const QString &file)
{
    // The name itself (a link too, whatever it names), never onto a name that is there.
    const QByteArray from = QFile::encodeName(file);
    struct stat st {};
    // lstat counts a dangling link as present, and that link is moved itself. The loop ends when
    // the name is gone; after 99 tries the unchanged name is returned.
    for (int n = 1; n < 100 && ::lstat(from.constData(), &st) == 0; ++n) {
        const QString aside = file + (n == 1 ? QStringLiteral(".kept") : QStringLiteral(".kept_%1").arg(n));
        const QByteArray to = QFile::encodeName(aside);
        if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
            return aside;
        if (errno == EINVAL && ::lstat(to.constData(), &st) != 0 && errno == ENOENT
            && ::rename(from.constData(), to.constData()) == 0)
            return aside; // a file system without the flag: looked at first
    }
    return file;
}

} // namespace tw
