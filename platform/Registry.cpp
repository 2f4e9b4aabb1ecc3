#include "platform/Registry.h"

#include "platform/Dialogs.h"
#include "platform/IniFormat.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "platform/SystemError.h"

#include <QApplication>
#include <QEvent>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <unistd.h>

namespace tw {

namespace {

void tell(const QString &text, MsgType type);

// The file the store reads, named before the store opens it.
QString settingsFileName()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QLatin1Char('/')
        + QString::fromLatin1(kOrganizationName) + QLatin1Char('/') + QString::fromLatin1(kApplicationName)
        + QStringLiteral(".conf");
}

// The toolkit reads the settings file with a plain open each time a store is made:
// a FIFO there would hold the program until some process wrote to it. A FIFO, a
// device or a socket is moved aside (the operator told), and the settings start
// from their defaults.
void setAsideSpecialFile()
{
    const QString fileName = settingsFileName();
    if (!IsSpecialFile(fileName))
        return;
    const QString aside = SetFileAside(fileName);
    tell(aside != fileName ? Format(IDS_SETTINGS_NOT_REGULAR, {fileName, NotARegularFileText(), aside})
                           : Format(IDS_SETTINGS_NOT_MOVED, {fileName, NotARegularFileText()}),
         MsgType::Warning);
}

// The toolkit takes a lock file beside the settings file ("<file>.lock") at each
// write, and waits for good (deaf to signals) at a FIFO, a folder, a device or a
// link to one in its place: every close of the program would hang there. Such a
// name is moved aside (the operator told) before each write. False when the name
// or the settings file stays something a write would wait at: the write is not
// made then.
bool clearWritePath(const QString &fileName)
{
    setAsideSpecialFile();
    if (IsSpecialFile(fileName))
        return false;
    const QString lock = fileName + QStringLiteral(".lock");
    struct stat st {};
    if (::lstat(QFile::encodeName(lock).constData(), &st) != 0 || S_ISREG(st.st_mode))
        return true;
    const QString why = S_ISLNK(st.st_mode) ? IsALinkText() : NotARegularFileText();
    const QString aside = SetFileAside(lock);
    if (aside != lock) {
        tell(Format(IDS_SETTINGS_LOCK_SET_ASIDE, {lock, why, aside}), MsgType::Warning);
        return true;
    }
    static bool toldStays = false; // once a run, not at each change
    if (!std::exchange(toldStays, true))
        tell(Format(IDS_SETTINGS_LOCK_STAYS, {lock, why}), MsgType::Warning);
    return false;
}

// The store writes its changes on its own (an update the toolkit posts after a
// change): only past a lock name it will not wait at.
class TStore : public QSettings {
public:
    using QSettings::QSettings;

protected:
    bool event(QEvent *event) override
    {
        if (event->type() == QEvent::UpdateRequest && !clearWritePath(fileName()))
            return true; // the changes stay for the next write
        return QSettings::event(event);
    }
};

QSettings *openStore()
{
    setAsideSpecialFile();
    return new TStore(IniSettingsFormat(), QSettings::UserScope, QString::fromLatin1(kOrganizationName),
                      QString::fromLatin1(kApplicationName));
}

// The toolkit shares a file's settings, with the changes not yet written, between
// the stores open on it; once the last one is gone it keeps them only in a small
// cache, which drops a file of a few hundred keys (and one that does not exist
// yet) at once: a change whose write failed would be lost with it. One store
// stays open on the file for the whole process, so the changes wait for the next
// write. Never deleted: it holds nothing to write.
void keepTheFileOpen(const QString &fileName)
{
    static QMutex mutex;
    static QSettings *keeper = nullptr;
    const QMutexLocker lock(&mutex);
    if (keeper && keeper->fileName() == fileName)
        return;
    delete keeper;
    keeper = openStore();
}

// The names the program looked for (groups and settings, "/" between the parts),
// by their letters in lower case.
QMutex lookedUpMutex;
QHash<QString, QString> lookedUp;

void noteLookUp(const QString &name)
{
    const QMutexLocker lock(&lookedUpMutex);
    lookedUp.insert(name.toLower(), name);
}

// A text written as a list reads as its items joined.
QString textOf(const QVariant &value)
{
    const int type = value.typeId();
    if (type != QMetaType::QStringList && type != QMetaType::QVariantList)
        return value.toString();
    QStringList items;
    for (const QVariant &item : value.toList())
        items << item.toString();
    return items.join(QStringLiteral(", "));
}

using sys_error::systemError;

// Why the settings file cannot be written, when the toolkit gave up before our
// writer ran (at the folder, the file, its lock file or the new file beside it):
// the same steps again, with the system's reason of the first that fails.
QString whyNotWritable(const QString &fileName)
{
    const QFileInfo info(fileName);
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(info.absolutePath()).toStdString(), made);
    if (made)
        return QString::fromStdString(made.message());
    if (info.exists() || info.isSymLink()) {
        const int fd = ::open(QFile::encodeName(fileName).constData(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0)
            return systemError(errno);
        ::close(fd);
    }
    // A file of a lock file's size beside it; never committed, so removed again.
    TSaveFile probe(fileName, TFileAccess::Private);
    if (!probe.Write(QByteArray(256, ' ')))
        return probe.ErrorText();
    return LoadStr(IDS_SETTINGS_UNWRITABLE);
}

// The operator is told through the message service where a window can be shown,
// else in the log.
void tell(const QString &text, MsgType type)
{
    const QCoreApplication *app = QCoreApplication::instance();
    if (qobject_cast<const QApplication *>(app) && QThread::currentThread() == app->thread())
        MessageDlg(text, type, mbOK);
    else
        qWarning().noquote() << text;
}

} // namespace

QStringList SettingsFileNotes()
{
    const QString fileName = settingsFileName();
    QFile file(fileName);
    if (!QFileInfo::exists(fileName) || !OpenRegularFile(file))
        return {};
    const QByteArray text = file.readAll();
    QStringList notes;
    if (IsUtf16Text(text))
        notes << Format(IDS_SETTINGS_UTF16, {fileName});
    for (const TIniFlaw &flaw : IniFlaws(text))
        notes << Format(IDS_SETTINGS_LINE_FLAW, {fileName, flaw.line, flaw.what});
    // A name of the file that the program looked for in other letters: the first
    // part of it that differs (a section, else a setting), once.
    QSet<QString> named;
    const QMutexLocker lock(&lookedUpMutex);
    for (const QString &key : ParseIniSettings(text).keys()) {
        const QStringList parts = key.split(QLatin1Char('/'));
        for (qsizetype n = 1; n <= parts.size(); ++n) {
            const QString written = parts.first(n).join(QLatin1Char('/'));
            const QString sought = lookedUp.value(written.toLower());
            if (sought.isEmpty() || sought == written)
                continue;
            if (!named.contains(written)) {
                named.insert(written);
                notes << Format(n == 1 && parts.size() > 1 ? IDS_SETTINGS_SECTION_CASE : IDS_SETTINGS_KEY_CASE,
                                {fileName, written, sought});
            }
            break;
        }
    }
    return notes;
}

void SetApplicationNames()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

Registry::Registry() : settings_(openStore()) { keepTheFileOpen(settings_->fileName()); }

// What this write copies aside is told at the next Sync. A store whose write would
// wait for good is let go unwritten (its changes stay with the store kept open).
Registry::~Registry()
{
    if (clearWritePath(settings_->fileName()))
        settings_->sync();
    else
        (void)settings_.release(); // destroying it would write
}

QString Registry::normalise(const QString &key)
{
    QString k = key;
    k.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (k.startsWith(QLatin1Char('/')))
        k.remove(0, 1);
    while (k.endsWith(QLatin1Char('/')))
        k.chop(1);
    return k;
}

bool Registry::KeyExists(const QString &key) const
{
    const QString k = normalise(key);
    if (k.isEmpty())
        return true;
    noteLookUp(k);
    QSettings &s = *settings_;
    const QString saved = s.group();
    // Walk from the root so that no group is entered that does not exist.
    while (!s.group().isEmpty())
        s.endGroup();
    s.beginGroup(k);
    const bool exists = !s.childKeys().isEmpty() || !s.childGroups().isEmpty();
    s.endGroup();
    if (!saved.isEmpty())
        s.beginGroup(saved);
    return exists;
}

bool Registry::OpenKeyReadOnly(const QString &key)
{
    CloseKey();
    if (!KeyExists(key))
        return false;
    current_ = normalise(key);
    open_ = true;
    writable_ = false;
    return true;
}

bool Registry::OpenKey(const QString &key, bool canCreate)
{
    CloseKey();
    if (!canCreate && !KeyExists(key))
        return false;
    current_ = normalise(key);
    open_ = true;
    writable_ = true;
    return true;
}

void Registry::CloseKey()
{
    current_.clear();
    open_ = false;
    writable_ = false;
}

QString Registry::full(const QString &name) const
{
    return current_.isEmpty() ? name : current_ + QLatin1Char('/') + name;
}

bool Registry::ValueExists(const QString &name) const
{
    if (!open_)
        return false;
    noteLookUp(full(name));
    return settings_->contains(full(name));
}

int Registry::ReadInteger(const QString &name, int def, bool *ok) const
{
    bool good = false;
    int v = def;
    if (ValueExists(name)) {
        const int r = settings_->value(full(name)).toInt(&good);
        if (good)
            v = r;
    }
    if (ok)
        *ok = good;
    return v;
}

bool Registry::ReadBool(const QString &name, bool def, bool *ok) const
{
    // Written as 1 or 0; a value written by hand reads alike as "true" or "false"
    // (any letter case) and as any number (not 0: true).
    bool good = false;
    bool v = def;
    if (ValueExists(name)) {
        const QString text = textOf(settings_->value(full(name))).trimmed();
        if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
            v = good = true;
        } else if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
            v = false;
            good = true;
        } else if (const int r = text.toInt(&good); good) {
            v = r != 0;
        }
    }
    if (ok)
        *ok = good;
    return v;
}

QString Registry::ReadString(const QString &name, const QString &def, bool *ok) const
{
    const bool good = ValueExists(name);
    if (ok)
        *ok = good;
    return good ? textOf(settings_->value(full(name))) : def;
}

QByteArray Registry::ReadBinaryData(const QString &name, bool *ok) const
{
    const bool good = ValueExists(name);
    if (ok)
        *ok = good;
    return good ? settings_->value(full(name)).toByteArray() : QByteArray();
}

bool Registry::WriteInteger(const QString &name, int value)
{
    if (!writable_)
        return false;
    settings_->setValue(full(name), value);
    return true;
}

bool Registry::WriteBool(const QString &name, bool value) { return WriteInteger(name, value ? 1 : 0); }

bool Registry::WriteString(const QString &name, const QString &value)
{
    if (!writable_)
        return false;
    settings_->setValue(full(name), value);
    return true;
}

bool Registry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    if (!writable_)
        return false;
    settings_->setValue(full(name), value);
    return true;
}

bool Registry::DeleteValue(const QString &name)
{
    if (!writable_ || !settings_->contains(full(name)))
        return false;
    settings_->remove(full(name));
    return true;
}

bool Registry::DeleteKey(const QString &key)
{
    const QString k = normalise(key);
    if (!KeyExists(k))
        return false;
    settings_->remove(k);
    return true;
}

QStringList Registry::GetValueNames() const
{
    if (!open_)
        return {};
    QSettings &s = *settings_;
    s.beginGroup(current_);
    QStringList names = s.childKeys();
    s.endGroup();
    return names;
}

QStringList Registry::GetKeyNames() const
{
    if (!open_)
        return {};
    QSettings &s = *settings_;
    s.beginGroup(current_);
    QStringList names = s.childGroups();
    s.endGroup();
    return names;
}

bool Registry::Sync(QString *errorText)
{
    TakeIniWriteError(); // a reason left by an earlier write is not this one's
    // A store keeps the first error it met for good: after a failed write it is
    // made anew (the changes still to write are the file's, kept by the store
    // that stays open), so that this write's status is its own.
    if (settings_->status() != QSettings::NoError)
        settings_.reset(openStore());
    if (!clearWritePath(settings_->fileName())) {
        if (errorText)
            *errorText = settings_->fileName() + QStringLiteral(".lock: ") + NotARegularFileText();
        return false;
    }
    settings_->sync();
    // A format error of what was read does not stop the write; a failed write
    // shows as an access error, and the file stays as it was.
    const bool failed = settings_->status() == QSettings::AccessError;
    QString reason = failed ? TakeIniWriteError() : QString();
    // Copies made by this write or by one that nobody asked about (a store that
    // went with changes in it).
    for (const QString &note : TakeIniCopyNotes())
        tell(note, MsgType::Warning);
    if (failed) {
        // The toolkit gives up without a word before our writer runs when it
        // cannot make its lock file (a full disk, a read-only folder) or open the
        // file.
        if (reason.isEmpty())
            reason = whyNotWritable(settings_->fileName());
        if (errorText)
            *errorText = settings_->fileName() + QStringLiteral(": ") + reason;
        return false;
    }
    // The new file's name too survives a power cut.
    SyncFolder(QFileInfo(settings_->fileName()).absolutePath());
    return true;
}

bool Registry::SyncAndSay()
{
    QString error;
    if (Sync(&error))
        return true;
    tell(SaveErrorText(error), MsgType::Error);
    return false;
}

QString Registry::SaveErrorText(const QString &errorText) { return Format(IDS_SETTINGS_NOT_SAVED, {errorText}); }

} // namespace tw
