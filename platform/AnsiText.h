#pragma once
// The program's text is 8-bit Windows-1252 wherever it leaves memory: in the site
// files, the recovery files, setup records and what the instrument sends. In memory
// it is QString. These two functions are the only place where the two meet, and the
// round trip bytes -> QString -> bytes is lossless for every byte value (the five
// code points that Windows-1252 leaves undefined map to the C1 controls).
#include <QByteArray>
#include <QString>

namespace tw {

QString fromAnsi(const char *data, qsizetype size);
inline QString fromAnsi(const QByteArray &bytes) { return fromAnsi(bytes.constData(), bytes.size()); }

// Characters that Windows-1252 cannot hold become '?'.
QByteArray toAnsi(const QString &text);

// Text of a fixed-size character field of a record image: the bytes up to the first
// NUL or the end of the field.
QString fromAnsiField(const char *field, qsizetype capacity);
// Writes text into a fixed-size field: at most capacity-1 bytes, then NUL padding.
void toAnsiField(const QString &text, char *field, qsizetype capacity);

// A text that comes from a unit (its identification, firmware and build texts, a
// node name in an alert record) with every control character (line breaks, tabs,
// NUL, DEL, the C1 range) replaced by a blank: it then stays on its one line of a
// file, a log or a box, whatever the unit sent.
QString BlankControls(const QString &text);

} // namespace tw
