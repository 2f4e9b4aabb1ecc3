#pragma once
// Small readers of JSON values shared by the description and the fault list.
#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>

namespace unitsim {

// A number, or a text holding a decimal or "0x" hexadecimal number.
bool readInt(const QJsonValue &value, qint64 *out);

// An optional whole-number key in [low, high]: true and `out` unchanged when the
// key is absent; false with an error naming `where` and the key when it is bad.
bool readKey(const QJsonObject &object, const char *key, qint64 low, qint64 high, qint64 *out, QString *error,
             const QString &where);

// Hexadecimal text (blanks allowed) to bytes; false on an odd count or a bad digit.
bool readHex(const QString &text, QByteArray *out);

// A file named relative to `baseDir` (absolute names stay as they are).
bool readFileBytes(const QString &name, const QString &baseDir, QByteArray *out, QString *error);

// Bytes from an object's "<prefix>_hex" or "<prefix>_file" key; `found` tells
// whether one was present.
bool readBytesField(const QJsonObject &object, const QString &prefix, const QString &baseDir, QByteArray *out,
                    bool *found, QString *error);

// Adds a warning for every key of `object` not in `known`.
void checkKeys(const QJsonObject &object, const QStringList &known, const QString &where, QStringList *warnings);

} // namespace unitsim
