/*
 * Converts between harmonic table indexes and their labels; current tables shift every index by
 * one to make room for DC. Parsing back relies on the label's shape: a leading 'T' or 'D' for the
 * special entries, otherwise digits followed by a suffix.
 */
#include "setups/HarmonicOrders.h"

namespace tw {

namespace {

QString ordinal(int n)
{
    switch (n) {
    case 1: return QStringLiteral("1st");
    case 2: return QStringLiteral("2nd");
    case 3: return QStringLiteral("3rd");
    default: return QStringLiteral("%1th").arg(n);
    }
}

int digitsBeforeLast(const QString &label)
{
    QString digits;
    // The last character is skipped. For example, "21th" gives the digits "21" and the value 21. A
    // label with no digits reads as 0.
    for (qsizetype i = 0; i + 1 < label.size(); ++i)
        if (label.at(i).isDigit())
            digits += label.at(i);
    return digits.toInt();
}

} // namespace

QString HarmonicOrderName(int index) { return index == 0 ? QStringLiteral("Thd") : ordinal(index); }

QString HarmonicOrderNameDC(int index)
{
    if (index == 0)
        return QStringLiteral("Thd");
    if (index == 1)
        return QStringLiteral("DC");
    return ordinal(index - 1);
}

int HarmonicLabelToOrder(const QString &label)
{
    if (label.startsWith(QLatin1Char('T')))
        return 0;
    return digitsBeforeLast(label);
}

int HarmonicLabelToOrderDC(const QString &label)
{
    if (label.startsWith(QLatin1Char('T')))
        return 0;
    if (label.startsWith(QLatin1Char('D')))
        return 1;
    // "1st" gives 1 + 1 = 2, matching HarmonicOrderNameDC(2).
    return digitsBeforeLast(label) + 1;
}

} // namespace tw
