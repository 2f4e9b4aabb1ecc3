#include "platform/Registry.h"

#include "platform/SaveFile.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSettings>
#include <QTemporaryDir>

namespace tw {
namespace {

std::unique_ptr<QSettings> openFile()
{
    auto file = std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                            QString::fromLatin1(kOrganizationName),
                                            QString::fromLatin1(kApplicationName));
    // What is read is what is written: the file of this program alone.
    file->setFallbacksEnabled(false);
    return file;
}

QString workTemplate() { return QDir::tempPath() + QStringLiteral("/tarnwell-settings-XXXXXX"); }

// Numbers are written as text and come back as text.
bool sameValue(const QVariant &a, const QVariant &b)
{
    if (a.typeId() == b.typeId())
        return a == b;
    return a.toString() == b.toString();
}

} // namespace

void SetApplicationNames()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

Registry::Registry()
{
    std::unique_ptr<QSettings> file = openFile();
    auto work = std::make_unique<QTemporaryDir>(workTemplate());
    if (!work->isValid()) {
        // No room even for the working copy: the values are read from the file
        // itself, and a change is refused (Sync says why).
        error_ = Format(IDS_SETTINGS_NOT_SAVED, {FileName(), work->errorString()});
        settings_ = std::move(file);
        return;
    }
    work_ = std::move(work);
    settings_ = std::make_unique<QSettings>(work_->filePath(QStringLiteral("working.ini")), QSettings::IniFormat);
    const QStringList keys = file->allKeys();
    for (const QString &key : keys)
        settings_->setValue(key, file->value(key));
}

Registry::~Registry()
{
    if (!edits_.empty())
        Sync();
    settings_.reset();
}

QString Registry::FileName() { return openFile()->fileName(); }

void Registry::set(const QString &key, const QVariant &value)
{
    settings_->setValue(key, value);
    edits_.push_back({false, key, value});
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
    return open_ && settings_->contains(full(name));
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
        const QString text = settings_->value(full(name)).toString().trimmed();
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
    return good ? settings_->value(full(name)).toString() : def;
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
    if (!writable_ || !work_)
        return false;
    set(full(name), value);
    return true;
}

bool Registry::WriteBool(const QString &name, bool value) { return WriteInteger(name, value ? 1 : 0); }

bool Registry::WriteString(const QString &name, const QString &value)
{
    if (!writable_ || !work_)
        return false;
    set(full(name), value);
    return true;
}

bool Registry::WriteBinaryData(const QString &name, const QByteArray &value)
{
    if (!writable_ || !work_)
        return false;
    set(full(name), value);
    return true;
}

bool Registry::DeleteValue(const QString &name)
{
    if (!writable_ || !work_ || !settings_->contains(full(name)))
        return false;
    settings_->remove(full(name));
    edits_.push_back({true, full(name), {}});
    return true;
}

bool Registry::DeleteKey(const QString &key)
{
    const QString k = normalise(key);
    if (!work_ || !KeyExists(k))
        return false;
    settings_->remove(k);
    edits_.push_back({true, k, {}});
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

bool Registry::Sync()
{
    if (!work_)
        return false; // error_ says why
    if (edits_.empty())
        return true;
    error_.clear();
    if (!writeFile())
        return false;
    edits_.clear();
    return true;
}

bool Registry::writeFile()
{
    const QString target = FileName();
    const auto fail = [&](const QString &reason) {
        error_ = Format(IDS_SETTINGS_NOT_SAVED, {target, reason});
        return false;
    };
    QTemporaryDir work(workTemplate());
    if (!work.isValid())
        return fail(work.errorString());
    const QString written = work.filePath(QStringLiteral("written.ini"));
    const QString back = work.filePath(QStringLiteral("back.ini"));
    QHash<QString, QVariant> expected;
    {
        // The file as it stands now, with this object's changes replayed on it in
        // their order. A format error of what was read does not stop the write.
        std::unique_ptr<QSettings> file = openFile();
        if (file->status() == QSettings::AccessError)
            return fail(LoadStr(IDS_SETTINGS_UNREADABLE));
        QSettings out(written, QSettings::IniFormat);
        const QStringList keys = file->allKeys();
        for (const QString &key : keys)
            out.setValue(key, file->value(key));
        for (const Edit &edit : edits_) {
            if (edit.Remove)
                out.remove(edit.Key);
            else
                out.setValue(edit.Key, edit.Value);
        }
        const QStringList all = out.allKeys();
        for (const QString &key : all)
            expected.insert(key, out.value(key));
        out.sync();
        if (out.status() != QSettings::NoError)
            return fail(LoadStr(IDS_SETTINGS_NOT_WHOLE));
    }
    // The toolkit's own writer may leave a cut file and call it a success: the text
    // is read back under another name (so nothing cached stands in for it) and
    // must give every value.
    QByteArray bytes;
    if (QFile::exists(written) || !expected.isEmpty()) {
        if (!QFile::rename(written, back))
            return fail(LoadStr(IDS_SETTINGS_NOT_WHOLE));
        {
            QSettings check(back, QSettings::IniFormat);
            const QStringList keys = check.allKeys();
            bool whole = check.status() == QSettings::NoError && keys.size() == expected.size();
            for (const QString &key : keys) {
                if (!whole)
                    break;
                const auto it = expected.constFind(key);
                whole = it != expected.constEnd() && sameValue(check.value(key), *it);
            }
            if (!whole)
                return fail(LoadStr(IDS_SETTINGS_NOT_WHOLE));
        }
        QFile f(back);
        if (!f.open(QIODevice::ReadOnly))
            return fail(f.errorString());
        bytes = f.readAll();
    }
    QDir().mkpath(QFileInfo(target).absolutePath());
    const QFileInfo old(target);
    const qint64 oldSize = old.exists() ? old.size() : -1;
    const QDateTime oldTime = old.exists() ? old.lastModified() : QDateTime();
    QString reason;
    if (!SaveFileContents(target, bytes, TFileAccess::Shared, &reason))
        return fail(reason);
    // The toolkit reads a file again only when its size or its time (to the
    // millisecond) changed: a new text of the old size written in the same
    // millisecond gets a later time, or a reader of this process would keep the old.
    const QFileInfo replaced(target);
    if (oldTime.isValid() && replaced.size() == oldSize && replaced.lastModified() <= oldTime) {
        QFile f(target);
        if (f.open(QIODevice::ReadOnly))
            f.setFileTime(oldTime.addMSecs(1), QFileDevice::FileModificationTime);
    }
    return true;
}

} // namespace tw
