#pragma once
// Files the program reads or locks that must be plain files. A FIFO, a device or a
// socket where a data file should be would hang a plain open or read until another
// process writes to it; a link where a lock file should be would have the lock's
// content written into whatever it points at.
#include <QString>

class QFile;

namespace tw {

// Opens `file` (by its file name) for reading without waiting on it; a name that
// is not a regular file (a FIFO, a device, a socket, a folder) is refused. False
// with the reason in *errorText (when given): the system's, or that it is not a
// regular file.
bool OpenRegularFile(QFile &file, QString *errorText = nullptr);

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

} // namespace tw
