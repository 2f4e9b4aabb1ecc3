#pragma once
// Whole-file rewrites. The new content goes to a temporary file beside the old one,
// which is then renamed over it: a failure leaves the old file as it was.
#include <QByteArray>
#include <QString>

class QIODevice;

namespace tw {

enum class TFileAccess {
    Shared,  // a new file gets the mode the umask leaves; an old file keeps its mode
    Private, // the user alone may read or write it (mode 0600), whatever the umask
             // or the old file's mode, from the moment the temporary file exists
};

enum class TFileSync {
    Now,     // the content is on the disk when the call returns
    Later,   // the rename is as atomic, but the content may still be in the page cache
             // until SyncFileData (or the system) writes it: for a writer on a hot path
             // that syncs once, where it matters
    Durable, // as Now, and the folder is synced after the rename, so that a power cut
             // keeps the new name too: for the files a restart takes its state from
};

enum class TFileTarget {
    Replace, // the new content replaces a file of that name
    New,     // the name must be free: a file that has it (also one that appears while
             // the content is written) is never replaced, and the save fails
};

// A rewrite made piece by piece (an archive copied from other files). Each write is
// checked; after the first failure nothing more is written and Commit fails with
// that reason. Commit syncs the temporary file (as `sync` asks) and renames it over
// `path`. A rewrite not committed is removed when the object goes: the old file
// stays as it was and no temporary file is left.
class TSaveFile {
public:
    TSaveFile(const QString &path, TFileAccess access);
    ~TSaveFile();
    TSaveFile(const TSaveFile &) = delete;
    TSaveFile &operator=(const TSaveFile &) = delete;

    bool Write(const char *data, qint64 size);
    bool Write(const QByteArray &bytes) { return Write(bytes.constData(), bytes.size()); }
    // Writes `count` bytes of `from`, read from `offset` on; a short read fails too.
    bool Copy(QIODevice &from, qint64 offset, qint64 count);
    // False with the reason in ErrorText; the old file is then unchanged, except
    // after a failed folder sync (TFileSync::Durable), when the new content is in
    // place but its name may not survive a power cut.
    bool Commit(TFileSync sync = TFileSync::Now, TFileTarget target = TFileTarget::Replace);
    // The bytes written so far.
    qint64 Size() const { return size_; }
    bool Failed() const { return !error_.isEmpty(); }
    QString ErrorText() const { return error_; }

private:
    bool fail(int code);
    void abandon();

    QByteArray target_;
    QByteArray temp_;
    int fd_ = -1;
    qint64 size_ = 0;
    QString error_;
};

// Replaces the file at `path` with `bytes`. False on failure (a full disk too), with the system's
// reason in *errorText (when given); the old file is then unchanged and no
// temporary file is left behind.
bool SaveFileContents(const QString &path, const QByteArray &bytes, TFileAccess access,
                      QString *errorText = nullptr, TFileSync sync = TFileSync::Now);

// Writes all `size` bytes to the open file `fd`, again after an interruption;
// 0, or the system's error number (EIO for a write that took nothing).
int WriteAllTo(int fd, const char *data, qint64 size);

// Writes a file's data through to the disk. False with the system's reason.
bool SyncFileData(const QString &path, QString *errorText = nullptr);

// Writes a folder through to the disk, so that a rename or a new file in it
// survives a power cut. False with the system's reason.
bool SyncFolder(const QString &folder, QString *errorText = nullptr);

// Moves a file that is not to be acted on beside its place, as "<file>.kept" (or
// ".kept_<n>" when that name is taken: an older one there stays), where no writer
// of the program writes and the operator finds it. The name it now has; its own
// name when it could not be moved. A link is moved itself, never what it names.
QString SetFileAside(const QString &file);

} // namespace tw
