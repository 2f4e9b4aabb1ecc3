#pragma once
// Whole-file rewrites. The new content goes to a temporary file beside the old one,
// which is then renamed over it: a failure leaves the old file as it was.
#include <QByteArray>
#include <QString>

namespace tw {

enum class TFileAccess {
    Shared,  // a new file gets the mode the umask leaves; an old file keeps its mode
    Private, // the user alone may read or write it (mode 0600), whatever the umask
             // or the old file's mode, from the moment the temporary file exists
};

enum class TFileSync {
    Now,   // the content is on the disk when the call returns
    Later, // the rename is as atomic, but the content may still be in the page cache
           // until SyncFileData (or the system) writes it: for a writer on a hot path
           // that syncs once, where it matters
};

// Replaces the file at `path` with `bytes`. False on failure (a full disk too), with the system's
// reason in *errorText (when given); the old file is then unchanged and no
// temporary file is left behind.
bool SaveFileContents(const QString &path, const QByteArray &bytes, TFileAccess access,
                      QString *errorText = nullptr, TFileSync sync = TFileSync::Now);

// Writes a file's data through to the disk. False with the system's reason.
bool SyncFileData(const QString &path, QString *errorText = nullptr);

} // namespace tw
