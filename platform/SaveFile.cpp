#include "platform/SaveFile.h"

#include <QFile>
#include <QSaveFile>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace tw {
namespace {

bool fail(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}

bool saveShared(const QString &path, const QByteArray &bytes, QString *errorText)
{
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return fail(errorText, out.errorString());
    if (out.write(bytes) != bytes.size()) {
        const QString reason = out.errorString();
        out.cancelWriting();
        return fail(errorText, reason);
    }
    if (!out.commit())
        return fail(errorText, out.errorString());
    return true;
}

// A temporary file is created with O_EXCL and mode 0600, so no other user can open
// it between its creation and the rename; the mode is then set exactly, as a umask
// may have taken bits away.
bool savePrivate(const QString &path, const QByteArray &bytes, QString *errorText)
{
    QTemporaryFile tmp(path + QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        return fail(errorText, tmp.errorString());
    if (!tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) || tmp.write(bytes) != bytes.size()
        || !tmp.flush())
        return fail(errorText, tmp.errorString());
    if (::fsync(tmp.handle()) != 0)
        return fail(errorText, QString::fromLocal8Bit(std::strerror(errno)));
    if (std::rename(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0)
        return fail(errorText, QString::fromLocal8Bit(std::strerror(errno)));
    tmp.setAutoRemove(false); // it is the file now
    return true;
}

} // namespace

bool SaveFileContents(const QString &path, const QByteArray &bytes, TFileAccess access, QString *errorText)
{
    if (errorText)
        errorText->clear();
    return access == TFileAccess::Private ? savePrivate(path, bytes, errorText) : saveShared(path, bytes, errorText);
}

} // namespace tw
