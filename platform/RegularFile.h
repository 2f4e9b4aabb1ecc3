#pragma once
// Files the program reads or locks that must be plain files. A FIFO, a device or a
// socket where a data file should be would hang a plain open or read until another
// process writes to it; a link where a lock file should be would have the lock's
// content written into whatever it points at.
#include <QIODevice>
#include <QString>

class QFile;

namespace tw {

// Opens `file` (by its file name) for reading without waiting on it; a name that
// is not a regular file (a FIFO, a device, a socket, a folder) is refused. False
// with the reason in *errorText (when given): the system's, or that it is not a
// regular file.
bool OpenRegularFile(QFile &file, QString *errorText = nullptr);
// The same for a file that is read whole: one larger than `maxSize` bytes is
// refused (the reason says so) before anything of it is read.
bool OpenRegularFile(QFile &file, qint64 maxSize, QString *errorText);

// The largest side file the program reads whole (a loader's answer or job, a
// note, a list of ids): far more than any of them holds.
inline constexpr qint64 kSideFileMaxSize = 1024 * 1024;

// Opens `file` (by its file name) for writing, or reading and writing, without
// waiting on it, as `mode` asks (Append, Truncate, NewOnly, ExistingOnly, Text);
// a missing file is made (mode 0666 less the umask). The name itself must be a
// regular file: a link there is never followed, and a FIFO, a device, a socket
// or a folder is refused. False with the reason in *errorText (when given).
bool OpenRegularFileToWrite(QFile &file, QIODevice::OpenMode mode, QString *errorText = nullptr);

// Appends `bytes` to the file `path` (made when missing) through
// OpenRegularFileToWrite; false with the reason in *errorText (when given).
bool AppendToRegularFile(const QString &path, const QByteArray &bytes, QString *errorText = nullptr);

// Opens (with `create`, creates: mode 0600) a lock file for reading and writing.
// The name itself must be a regular file: a link there is never followed, and
// nothing else is taken. The descriptor (close-on-exec), or -1 with the reason in
// *errorText (when given).
int OpenLockFile(const QString &path, bool create, QString *errorText = nullptr);

// True when a FIFO, a device or a socket has the name (a link is followed):
// what a plain open of it may wait at, or read from another program.
bool IsSpecialFile(const QString &path);

// The reason given for a name that is there but is not a regular file.
QString NotARegularFileText();
// The reason given for a name that is a link where a link is never followed.
QString IsALinkText();

} // namespace tw
