#pragma once
// What the fuzz targets share. A target runs under libFuzzer (no application
// object, the user's real home) and inside its corpus test (a QApplication in a
// private home); Prepare() makes both look alike.
#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>

namespace twfuzz {

// A broken property: libFuzzer reports the abort with the input that caused it.
void require(bool condition);
// require(a == b) for two texts; when they differ, their first differing lines are
// printed first.
void requireSame(const QByteArray &a, const QByteArray &b);

// Once per process: a private home, an application object when none runs, and a
// message service that answers every box with OK without a window. Then, for each
// input: the log of boxes emptied. Returns the target's own folder (with the
// trailing "/"), which lives as long as the process; what an input leaves there
// stays for the next one, so a target clears the names it uses.
QString Prepare();

QByteArray Bytes(const uint8_t *data, size_t size);
// The whole file; empty when it cannot be read.
QByteArray ReadFile(const QString &path);
bool WriteFile(const QString &path, const QByteArray &bytes);

} // namespace twfuzz
