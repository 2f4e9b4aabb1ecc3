#include "platform/Registry.h"

#include "platform/IniFormat.h"
#include "platform/SaveFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QSettings>

namespace tw {

void SetApplicationNames()
{
    QCoreApplication::setOrganizationName(QString::fromLatin1(kOrganizationName));
    QCoreApplication::setApplicationName(QString::fromLatin1(kApplicationName));
}

Registry::Registry()
    : settings_(std::make_unique<QSettings>(IniSettingsFormat(), QSettings::UserScope,
                                            QString::fromLatin1(kOrganizationName),
                                            QString::fromLatin1(kApplicationName)))
{
}

Registry::~Registry() { settings_->sync(); }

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
    settings_->sync();
    // A format error of what was read does not stop the write; a failed write
    // shows as an access error, and the file stays as it was.
    if (settings_->status() == QSettings::AccessError) {
        if (errorText) {
            const QString reason = TakeIniWriteError();
            *errorText = reason.isEmpty() ? settings_->fileName() : settings_->fileName() + QStringLiteral(": ") + reason;
        }
        return false;
    }
    // The new file's name too survives a power cut.
    SyncFolder(QFileInfo(settings_->fileName()).absolutePath());
    return true;
}

} // namespace tw
