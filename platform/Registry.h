#pragma once
// The program's settings store: the keys below the program's root key.
// Backed by QSettings (organisation "Corvalis", application "Tarnwell - Vesk
// Remote Manager") in the toolkit's INI text, written by our own checked writer.
// Every store of the process shares one copy of the file's settings, with the
// changes not yet written. A key path such as "System\Quick Connect"
// is the group "System/Quick Connect". Opening a key to read never creates it;
// opening it to write does. Flags are stored as integers 0 or 1.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>

class QSettings;

namespace tw {

// The names the settings store lives under.
inline constexpr char kOrganizationName[] = "Corvalis";
inline constexpr char kApplicationName[] = "Tarnwell - Vesk Remote Manager";

// Gives the running application those names (the program, its tests and tools).
void SetApplicationNames();

// What the operator is told of the settings file at the start, one line each,
// once the start has read its settings: a line that does not read whole (taken
// as it reads), a file saved as UTF-16, and a section or a setting the program
// looked for and did not find because the file writes it in another letter case.
QStringList SettingsFileNotes();

class Registry {
public:
    Registry();
    ~Registry();
    Registry(const Registry &) = delete;
    Registry &operator=(const Registry &) = delete;

    // Both take a path below the program's root key, "\" or "/" separated.
    bool OpenKeyReadOnly(const QString &key); // false (and no key open) when missing
    bool OpenKey(const QString &key, bool canCreate);
    void CloseKey();
    bool KeyExists(const QString &key) const;
    QString CurrentPath() const { return current_; }

    bool ValueExists(const QString &name) const;
    // Readers give the default when the value is missing or of another type;
    // *ok tells which. A text written as a list (an unquoted "," in the file)
    // reads as its items joined with ", ".
    int ReadInteger(const QString &name, int def = 0, bool *ok = nullptr) const;
    bool ReadBool(const QString &name, bool def = false, bool *ok = nullptr) const;
    QString ReadString(const QString &name, const QString &def = QString(), bool *ok = nullptr) const;
    QByteArray ReadBinaryData(const QString &name, bool *ok = nullptr) const;

    // Writers fail (false) when no key is open for writing.
    bool WriteInteger(const QString &name, int value);
    bool WriteBool(const QString &name, bool value);
    bool WriteString(const QString &name, const QString &value);
    bool WriteBinaryData(const QString &name, const QByteArray &value);
    bool DeleteValue(const QString &name);
    bool DeleteKey(const QString &key); // a path from the root

    QStringList GetValueNames() const;
    QStringList GetKeyNames() const;

    // Writes pending changes to storage; false (with the file's name and the
    // reason) when they could not be written: the file then stays as it was, and
    // the changes stay pending for the next write of this process, whoever makes
    // it. A file that did not read whole was copied aside first: the operator is
    // told so (as SyncAndSay tells).
    bool Sync(QString *errorText = nullptr);
    // Sync; when it fails, the operator is told (SaveErrorText) through the
    // message service, or in the log where no window is up.
    bool SyncAndSay();
    // What the operator is told of a save that failed with `errorText` (Sync's).
    static QString SaveErrorText(const QString &errorText);

    static QString normalise(const QString &key);

private:
    QString full(const QString &name) const;
    std::unique_ptr<QSettings> settings_;
    QString current_;
    bool open_ = false;
    bool writable_ = false;
};

} // namespace tw
