#pragma once
// A small INI text of our own for the loader's job and acknowledge files: exactly
// "[Section]" and "Key=Value" lines, in the order they were set, Windows-1252,
// CR LF out (CR LF or LF in). Unlike QSettings it neither escapes nor reorders.
#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace tw {

class TIniText {
public:
    // Sets a value; a new key goes to the end of its section, a new section to the
    // end of the text. CR and LF in the value become a blank.
    void SetValue(const QString &section, const QString &key, const QString &value);
    // The value of the first such key (sections and keys compared without regard
    // to case, as the platform's INI files do); `fallback` when there is none.
    QString Value(const QString &section, const QString &key, const QString &fallback = QString()) const;
    bool HasSection(const QString &section) const;
    // The section holds the key (its value possibly empty).
    bool HasKey(const QString &section, const QString &key) const;

    QByteArray ToBytes() const;
    // Lines outside "[...]" and "Key=Value" are ignored; blanks around keys and
    // values are dropped.
    static TIniText FromBytes(const QByteArray &bytes);
    // Reads a file; an unreadable file, or one larger than such a small file may be
    // (kSideFileMaxSize), gives an empty text (and false, the reason in *error).
    static bool ReadFile(const QString &path, TIniText &out, QString *error = nullptr);

private:
    struct Section {
        QString Name;
        QList<QPair<QString, QString>> Keys;
    };
    Section *find(const QString &section);
    const Section *find(const QString &section) const;
    QList<Section> sections_;
};

} // namespace tw
