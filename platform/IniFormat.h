#pragma once
// The settings file's format: the toolkit's INI text (sections, escaped keys,
// quoted and escaped values, "@ByteArray(...)" and the other typed values, lists),
// read and written to the same text the toolkit reads and writes, so that a file
// written by an earlier version, by hand or by the toolkit itself reads alike.
// The writer checks every write and puts the whole text on the disk before it
// says so: the settings store replaces the old file only then.
#include <QByteArray>
#include <QSettings>

class QIODevice;

namespace tw {

// Fills `map` with "<section>/<key>" (keys of the "General" section without one).
// A line the format cannot take is passed over: what the file holds besides is
// kept. Always true.
bool ReadIniSettings(QIODevice &device, QSettings::SettingsMap &map);
// Writes the map and, on a file, flushes it and syncs it to the disk; false on any
// failure (the store then keeps the old file).
bool WriteIniSettings(QIODevice &device, const QSettings::SettingsMap &map);

// Why the last WriteIniSettings of this thread failed (empty when it did not),
// and forgets it.
QString TakeIniWriteError();

// The text for `map`, and the map for `text` (what the two above do on a device).
QByteArray IniSettingsText(const QSettings::SettingsMap &map);
QSettings::SettingsMap ParseIniSettings(const QByteArray &text);

// The settings format the store uses (registered on first use).
QSettings::Format IniSettingsFormat();

} // namespace tw
