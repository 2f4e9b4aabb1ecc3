/*
 * Turns JSON values from the description and the fault list into checked integers and bytes, and
 * gathers warnings for unknown keys. readKey and readBytesField build on readInt, readHex and
 * readFileBytes. Each reports failure by returning false together with an error text.
 */
#include "Json.h"

#include <QDir>
#include <QFile>

namespace unitsim {

// A JSON number must be whole: 2.0 gives 2, while 2.5 is refused. Text is read as decimal,
// possibly signed, or as "0x" hex read unsigned. Booleans, null, arrays and objects are refused.
bool readInt(const QJsonValue &value, qint64 *out)
{
    if (value.isDouble()) {
        const double d = value.toDouble();
        if (d != double(qint64(d)))
            return false;
        *out = qint64(d);
        return true;
    }
    if (value.isString()) {
        QString text = value.toString().trimmed();
        bool ok = false;
        qint64 v = 0;
        if (text.startsWith(QStringLiteral("0x"), Qt::CaseInsensitive))
            v = qint64(text.mid(2).toULongLong(&ok, 16));
        else
            v = text.toLongLong(&ok, 10);
        if (ok)
            *out = v;
        return ok;
    }
    return false;
}

bool readKey(const QJsonObject &object, const char *key, qint64 low, qint64 high, qint64 *out, QString *error,
             const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined())
        return true;
    qint64 v = 0;
    if (readInt(value, &v) && v >= low && v <= high) {
        *out = v;
        return true;
    }
    *error = QStringLiteral("%1\"%2\" must be a whole number from %3 to %4").arg(where, QLatin1String(key)).arg(low).arg(high);
    return false;
}

// Only spaces, line feeds and tabs are removed; other blanks, such as carriage returns, fail the
// digit check. Empty text returns true with no bytes.
bool readHex(const QString &text, QByteArray *out)
{
    QString digits = text;
    digits.remove(QLatin1Char(' '));
    digits.remove(QLatin1Char('\n'));
    digits.remove(QLatin1Char('\t'));
    if (digits.size() % 2 != 0)
        return false;
    for (QChar c : digits)
        if (!c.isDigit() && !(c.toLower() >= QLatin1Char('a') && c.toLower() <= QLatin1Char('f')))
            return false;
    *out = QByteArray::fromHex(digits.toLatin1());
    return true;
}

bool readFileBytes(const QString &name, const QString &baseDir, QByteArray *out, QString *error)
{
    const QString path = QDir::isAbsolutePath(name) ? name : QDir(baseDir).filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
        return false;
    }
    *out = file.readAll();
    return true;
}

bool readBytesField(const QJsonObject &object, const QString &prefix, const QString &baseDir, QByteArray *out,
                    bool *found, QString *error)
{
    *found = false;
    const QString hexKey = prefix + QStringLiteral("_hex");
    const QString fileKey = prefix + QStringLiteral("_file");
    // A _hex key wins over a _file key when both are present. With neither, found stays false, out
    // is left untouched and the result is true.
    if (object.contains(hexKey)) {
        *found = true;
        if (!readHex(object.value(hexKey).toString(), out)) {
            *error = QStringLiteral("\"%1\" is not hexadecimal text").arg(hexKey);
            return false;
        }
        return true;
    }
    if (object.contains(fileKey)) {
        *found = true;
        return readFileBytes(object.value(fileKey).toString(), baseDir, out, error);
    }
    return true;
}

// Only adds warnings and never fails, so unknown keys do not stop loading.
void checkKeys(const QJsonObject &object, const QStringList &known, const QString &where, QStringList *warnings)
{
    for (auto it = object.begin(); it != object.end(); ++it)
        if (!known.contains(it.key()))
            warnings->append(QStringLiteral("unknown key \"%1\" in %2").arg(it.key(), where));
}

} // namespace unitsim
