#pragma once
// The settings file's format: the toolkit's INI text (sections, escaped keys,
// quoted and escaped values, "@ByteArray(...)" and the other typed values, lists),
// read and written to the same text the toolkit reads and writes, so that a file
// written by an earlier version, by hand or by the toolkit itself reads alike.
// The writer checks every write and puts the whole text on the disk before it
// says so: the settings store replaces the old file only then.
#include <QByteArray>
#include <QList>
#include <QSettings>
#include <QString>
#include <QStringList>

class QIODevice;

namespace tw {

// Where a text does not read whole: the first of its lines that a rewrite would
// lose or change (a quoted value that runs on past the end of its line and takes
// the lines after it, a backslash that joins the next line to a value, quotes
// that do not enclose a whole value, a line that is neither a section, a setting
// nor a comment, a setting given twice, bytes that are not UTF-8, a typed value
// that is not read). `line` counts from 1; 0 when the text reads whole.
struct TIniFlaw {
    int line = 0;
    QString what;
    explicit operator bool() const { return line > 0; }
};

// Fills `map` with "<section>/<key>" (keys of the "General" section without one),
// named as the store looks them up (no "/" at either end, none doubled). A line
// the format cannot take is passed over: what the file holds besides is kept.
// Always true.
bool ReadIniSettings(QIODevice &device, QSettings::SettingsMap &map);
// Writes the map and, on a file, flushes it and syncs it to the disk; false on any
// failure (the store then keeps the old file). On a file the old text stays as it
// was written where its settings did not change (comments, quotes, blank lines
// and lines the reader passes over included); only changed, removed and new
// settings are written anew. Before a rewrite loses text that did not read whole
// (the line of such a setting changed or removed), the old file is copied to the
// first free name of "<file>.bak", "<file>.bak.1", ... (an earlier copy is never
// replaced; a copy that fails fails the write), and a note says so
// (TakeIniCopyNotes).
bool WriteIniSettings(QIODevice &device, const QSettings::SettingsMap &map);

// Why the last WriteIniSettings of this thread failed (empty when it did not),
// and forgets it.
QString TakeIniWriteError();
// The notes of the copies made by the writes of any thread since the last call,
// one line each, naming the file, where it did not read whole and the copy.
QStringList TakeIniCopyNotes();

// The text for `map`, and the map for `text` (what the two above do on a device);
// *flaw (when given) tells where the text does not read whole.
QByteArray IniSettingsText(const QSettings::SettingsMap &map);
QSettings::SettingsMap ParseIniSettings(const QByteArray &text, TIniFlaw *flaw = nullptr);
// Every line of the text that does not read whole (the first flaw of each).
QList<TIniFlaw> IniFlaws(const QByteArray &text);
// The text was saved as UTF-16 (it starts with that byte order mark). Such a text
// is read as what it says; a write copies it aside and writes it anew as UTF-8.
bool IsUtf16Text(const QByteArray &text);

// The settings format the store uses (registered on first use).
QSettings::Format IniSettingsFormat();

} // namespace tw
