/*
 * Builds one id-to-text table from every folder's string list and formats texts with printf-like
 * specs. The table is built on the first LoadStr, HasStr or Format by id, and a duplicate id stops
 * the process. Format walks the format string, parses each spec, hands the argument to formatOne
 * and pads the piece. Fixed-point output goes through FormatFixed, which takes the shortest
 * decimal digits of the value (shortest) and rounds them as text (fixedFromDecimal).
 */
#include "platform/StringTable.h"

#include <QHash>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace tw {
namespace {

struct Entry {
    int id;
    const char *text;
};

// Each .inc line expands to an {id, text} pair, so every folder's strings land in one array; ids
// must be unique across all folders, not just within one.
constexpr Entry kEntries[] = {
#define TW_STR(name, number, text) {number, text},
#include "resources/strings/platform.inc"
#include "resources/strings/core.inc"
#include "resources/strings/link.inc"
#include "resources/strings/sessions.inc"
#include "resources/strings/setups.inc"
#include "resources/strings/panel.inc"
#include "resources/strings/sitemap.inc"
#undef TW_STR
};

const QHash<int, QString> &table()
{
    // Built once, on first use; a duplicate id is written to stderr and aborts the process, so two
    // texts can never share an id.
    static const QHash<int, QString> t = [] {
        QHash<int, QString> h;
        for (const Entry &e : kEntries) {
            if (h.contains(e.id)) {
                std::fprintf(stderr, "string table: duplicate id %d\n", e.id);
                std::abort();
            }
            h.insert(e.id, QString::fromUtf8(e.text));
        }
        return h;
    }();
    return t;
}

// Digits and exponent of the shortest decimal form of a value: value = 0.d1d2... x 10^exp.
struct Decimal {
    std::string digits; // without leading zeros; empty for zero
    int exp = 0;
    bool negative = false;
};

// to_chars in scientific form without a precision gives the shortest digits that read back as the
// same value: 2.25 gives "2.25e+00", so digits "225" and exp 1 (0.225 x 10^1). Trailing zeros go
// (100 gives "1e+02": digits "1", exp 3), and zero leaves no digits. As a template, a float is
// read with its own float digits, so 0.1f gives "1" and not a long double expansion.
template <typename T>
Decimal shortest(T value)
{
    Decimal d;
    d.negative = std::signbit(value);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    std::string s(buf, res.ptr);
    const auto e = s.find('e');
    std::string mant = s.substr(0, e);
    const int exp10 = std::stoi(s.substr(e + 1));
    for (char c : mant)
        if (c >= '0' && c <= '9')
            d.digits += c;
    while (!d.digits.empty() && d.digits.back() == '0')
        d.digits.pop_back();
    if (d.digits.empty() || d.digits == "0") {
        d.digits.clear();
        d.exp = 0;
    } else {
        d.exp = exp10 + 1;
    }
    return d;
}

QString fixedFromDecimal(Decimal d, int decimals)
{
    if (decimals < 0)
        decimals = 0;
    // Integer part digits: exp; keep exp + decimals digits, round half away from zero.
    const int keep = d.exp + decimals;
    std::string digits = d.digits;
    int exp = d.exp;
    if (keep < 0) {
        digits.clear();
    } else if (static_cast<int>(digits.size()) > keep) {
        const bool up = digits[static_cast<size_t>(keep)] >= '5';
        digits.resize(static_cast<size_t>(keep));
        if (up) {
            int i = keep - 1;
            while (i >= 0 && digits[static_cast<size_t>(i)] == '9') {
                digits[static_cast<size_t>(i)] = '0';
                --i;
            }
            if (i < 0) {
                digits.insert(digits.begin(), '1');
                ++exp;
            } else {
                ++digits[static_cast<size_t>(i)];
            }
        }
    }
    // Lay out the digits around the point.
    std::string intPart, fracPart;
    for (int pos = 0; pos < exp; ++pos)
        intPart += pos < static_cast<int>(digits.size()) ? digits[static_cast<size_t>(pos)] : '0';
    if (intPart.empty())
        intPart.push_back('0');
    for (int k = 0; k < decimals; ++k) {
        const int pos = exp + k;
        fracPart += (pos >= 0 && pos < static_cast<int>(digits.size())) ? digits[static_cast<size_t>(pos)] : '0';
    }
    // A value that rounds to zero gets no minus sign: -0.001 with 2 decimals is "0.00".
    bool zero = true;
    for (char c : intPart + fracPart)
        if (c != '0')
            zero = false;
    std::string out = (d.negative && !zero) ? "-" : "";
    out += intPart;
    if (decimals > 0)
        out += "." + fracPart;
    return QString::fromStdString(out);
}

// Never cuts: a text as wide as the width or wider comes back unchanged.
QString pad(const QString &s, int width, bool left, QChar fill = QLatin1Char(' '))
{
    if (width <= s.size())
        return s;
    const QString padding(width - s.size(), fill);
    return left ? s + padding : padding + s;
}

QString formatOne(QChar type, const FormatArg &arg, int precision)
{
    switch (type.toLower().toLatin1()) {
    // Precision is the least digit count, and its zeros go after the sign: %.3d of -5 is "-005".
    case 'd': {
        const qint64 v = arg.toInt();
        QString digits = QString::number(v < 0 ? -v : v);
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        return v < 0 ? QLatin1Char('-') + digits : digits;
    }
    case 'u':
        // Only the low 32 bits count: -1 gives 4294967295.
        return QString::number(static_cast<quint64>(static_cast<quint32>(arg.toInt())));
    case 'x': {
        // All 64 bits, in upper case: -1 gives sixteen F digits.
        QString digits = QString::number(static_cast<quint64>(arg.toInt()), 16).toUpper();
        if (precision > digits.size())
            digits = QString(precision - digits.size(), QLatin1Char('0')) + digits;
        return digits;
    }
    case 'f':
    case 'n': {
        // Two decimals unless a precision is given; a float argument is rounded on its own float
        // digits.
        const int dec = precision < 0 ? 2 : precision;
        QString s = arg.kind() == FormatArg::Float ? FormatFixed(arg.toFloat(), dec) : FormatFixed(arg.toDouble(), dec);
        if (type.toLower() == QLatin1Char('n')) {
            // thousands separators
            const qsizetype dot = s.indexOf(QLatin1Char('.'));
            qsizetype end = dot < 0 ? s.size() : dot;
            const qsizetype start = s.startsWith(QLatin1Char('-')) ? 1 : 0;
            // Commas go in every three digits, leftwards from the point, never right after the
            // sign: -1234567 gives "-1,234,567.00". Working leftwards keeps the positions still to
            // come valid after each insert.
            for (qsizetype p = end - 3; p > start; p -= 3)
                s.insert(p, QLatin1Char(','));
        }
        return s;
    }
    case 'e':
        return QString::number(arg.toDouble(), 'E', precision < 0 ? 15 : precision);
    case 'g':
        return QString::number(arg.toDouble(), 'g', precision < 0 ? 15 : precision);
    case 's': {
        // A number given to %s prints as an integer; a double loses its fraction.
        QString s = arg.kind() == FormatArg::Text ? arg.text() : QString::number(arg.toInt());
        if (precision >= 0 && precision < s.size())
            s.truncate(precision);
        return s;
    }
    default:
        return QString();
    }
}

} // namespace

// An unknown id gives an empty string.
QString LoadStr(int id) { return table().value(id); }
bool HasStr(int id) { return table().contains(id); }

QString FormatFixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return QString::number(value);
    return fixedFromDecimal(shortest(value), decimals);
}

QString FormatFixed(float value, int decimals)
{
    if (!std::isfinite(value))
        return QString::number(value);
    return fixedFromDecimal(shortest(value), decimals);
}

QString Format(const QString &format, std::initializer_list<FormatArg> args)
{
    const FormatArg *argv = args.begin();
    const int argc = static_cast<int>(args.size());
    QString out;
    int next = 0;
    const qsizetype n = format.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = format.at(i);
        if (c != QLatin1Char('%')) {
            out += c;
            continue;
        }
        if (i + 1 < n && format.at(i + 1) == QLatin1Char('%')) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        // A spec reads % [n:] [-] [0] [width] [.precision] type, in that order. A bare ":" keeps
        // the running index, and each spec moves the index one past the one it used, so "%1:s %s"
        // takes arguments 1 and 2.
        qsizetype j = i + 1;
        // optional index "n:" or ":" (":" alone keeps the next index)
        qsizetype k = j;
        while (k < n && format.at(k).isDigit())
            ++k;
        if (k < n && format.at(k) == QLatin1Char(':')) {
            if (k > j)
                next = format.mid(j, k - j).toInt();
            j = k + 1;
        }
        bool left = false;
        if (j < n && format.at(j) == QLatin1Char('-')) {
            left = true;
            ++j;
        }
        bool zeroPad = false;
        if (j < n && format.at(j) == QLatin1Char('0')) {
            zeroPad = true;
            ++j;
        }
        int width = 0;
        while (j < n && format.at(j).isDigit())
            width = width * 10 + format.at(j++).digitValue();
        int precision = -1;
        if (j < n && format.at(j) == QLatin1Char('.')) {
            ++j;
            precision = 0;
            while (j < n && format.at(j).isDigit())
                precision = precision * 10 + format.at(j++).digitValue();
        }
        // A spec cut off by the end of the string is copied as it stands.
        if (j >= n) {
            out += format.mid(i);
            break;
        }
        const QChar type = format.at(j);
        // An unknown type letter copies the spec as text and uses no argument.
        if (!QStringLiteral("dDuUxXfFnNeEgGsS").contains(type)) {
            out += format.mid(i, j - i + 1);
            i = j;
            continue;
        }
        QString piece;
        // An index with no argument gives an empty piece, which is still padded and still moves
        // the index on.
        if (next >= 0 && next < argc)
            piece = formatOne(type, argv[next], precision);
        ++next;
        // Zeros go after the sign: %05d of -42 is "-0042". With '-', or for %s, the padding is
        // blanks.
        if (zeroPad && !left && type.toLower() != QLatin1Char('s')) {
            const bool neg = piece.startsWith(QLatin1Char('-'));
            QString body = neg ? piece.mid(1) : piece;
            body = pad(body, width - (neg ? 1 : 0), false, QLatin1Char('0'));
            piece = neg ? QLatin1Char('-') + body : body;
        } else {
            piece = pad(piece, width, left);
        }
        out += piece;
        i = j;
    }
    return out;
}

QString Format(int stringId, std::initializer_list<FormatArg> args)
{
    return Format(LoadStr(stringId), args);
}

} // namespace tw
