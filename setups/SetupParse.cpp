/*
 * Turns field text into numbers: TextToDouble and TextToInt32 trim the text, check it against a
 * strict pattern, then convert, returning empty on any failure. The Parse functions wrap them,
 * show a localized error and set the output to zero when the text is rejected.
 */
#include "setups/SetupParse.h"

#include "platform/Dialogs.h"
#include "platform/StringTable.h"
#include "setups/StringIds.h"

#include <QRegularExpression>

#include <cmath>
#include <limits>

namespace tw {

std::optional<double> TextToDouble(const QString &text)
{
    // Allows forms such as "5.", ".5" and "-2e3", but rejects hex, "inf", "nan" and thousands
    // separators.
    static const QRegularExpression number(
        QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    const QString t = text.trimmed();
    if (!number.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const double v = t.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return std::nullopt;
    return v;
}

std::optional<qint32> TextToInt32(const QString &text)
{
    static const QRegularExpression integer(QStringLiteral("^[+-]?\\d+$"));
    const QString t = text.trimmed();
    if (!integer.match(t).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok);
    // Digits alone can still overflow: "3000000000" parses as a long long but exceeds qint32, so
    // it is rejected.
    if (!ok || v < std::numeric_limits<qint32>::min() || v > std::numeric_limits<qint32>::max())
        return std::nullopt;
    return static_cast<qint32>(v);
}

bool ParseDouble(const QString &text, double &value)
{
    if (const auto v = TextToDouble(text)) {
        value = *v;
        return true;
    }
    ShowError(LoadStr(IDS_INVALID_FLOAT));
    value = 0.0;
    return false;
}

bool ParseFloat(const QString &text, float &value)
{
    double d = 0.0;
    const bool ok = ParseDouble(text, d);
    value = static_cast<float>(d);
    return ok;
}

bool ParseWord(const QString &text, quint16 &value)
{
    if (const auto v = TextToInt32(text)) {
        // Keeps only the low 16 bits, so -1 becomes 65535 and 70000 becomes 4464.
        value = static_cast<quint16>(static_cast<quint32>(*v) & 0xFFFF);
        return true;
    }
    ShowError(LoadStr(IDS_INVALID_INTEGER));
    value = 0;
    return false;
}

} // namespace tw
