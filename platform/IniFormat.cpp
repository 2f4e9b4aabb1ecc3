#include "platform/IniFormat.h"

#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"

#include <QDataStream>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>
#include <QMap>
#include <QMutex>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringDecoder>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace tw {
namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";

thread_local QString lastWriteError;
// The notes of copies made by writes of any thread, not yet taken.
QMutex copyNotesMutex;
QStringList copyNotes;

// ---- keys ---------------------------------------------------------------------

// Letters, digits, "_", "-" and "." stand as they are; "/" (a group) is written "\";
// every other character as %XX, or %UXXXX above 0xFF.
void escapeKey(const QString &key, QByteArray &out)
{
    for (const QChar qch : key) {
        uint ch = qch.unicode();
        if (ch == '/') {
            out += '\\';
        } else if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_' ||
                   ch == '-' || ch == '.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHexDigits[ch / 16];
            out += kHexDigits[ch % 16];
        } else {
            out += "%U";
            char code[4];
            for (int i = 3; i >= 0; --i) {
                code[i] = kHexDigits[ch % 16];
                ch >>= 4;
            }
            out.append(code, 4);
        }
    }
}

void unescapeKey(QByteArrayView key, QString &out)
{
    const QString text = QString::fromUtf8(key);
    const qsizetype size = text.size();
    qsizetype i = 0;
    while (i < size) {
        const QChar ch = text.at(i);
        if (ch == QLatin1Char('\\')) {
            out += QLatin1Char('/');
            ++i;
            continue;
        }
        if (ch != QLatin1Char('%') || i == size - 1) {
            out += ch;
            ++i;
            continue;
        }
        qsizetype first = i + 1;
        int digits = 2;
        if (text.at(first) == QLatin1Char('U')) {
            ++first;
            digits = 4;
        }
        bool ok = false;
        const ushort code = first + digits > size ? 0 : QStringView(text).sliced(first, digits).toUShort(&ok, 16);
        if (!ok) {
            out += QLatin1Char('%');
            ++i;
            continue;
        }
        out += QChar(code);
        i = first + digits;
    }
}

// ---- values -------------------------------------------------------------------

QString variantToString(const QVariant &v)
{
    switch (v.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray: {
        const QByteArray a = v.toByteArray();
        return QStringLiteral("@ByteArray(") + QLatin1StringView(a.constData(), a.size()) + QLatin1Char(')');
    }
    case QMetaType::QKeySequence:
    case QMetaType::QString:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Bool:
    case QMetaType::Float:
    case QMetaType::Double: {
        QString s = v.toString();
        if (s.contains(QChar::Null))
            return QStringLiteral("@String(") + s + QLatin1Char(')');
        if (s.startsWith(QLatin1Char('@')))
            s.prepend(QLatin1Char('@'));
        return s;
    }
    case QMetaType::QRect: {
        const QRect r = v.toRect();
        return QString::asprintf("@Rect(%d %d %d %d)", r.x(), r.y(), r.width(), r.height());
    }
    case QMetaType::QSize: {
        const QSize s = v.toSize();
        return QString::asprintf("@Size(%d %d)", s.width(), s.height());
    }
    case QMetaType::QPoint: {
        const QPoint p = v.toPoint();
        return QString::asprintf("@Point(%d %d)", p.x(), p.y());
    }
    default: {
        const bool dateTime = v.metaType().id() == QMetaType::QDateTime;
        QByteArray a;
        {
            QDataStream s(&a, QIODevice::WriteOnly);
            s.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            s << v;
        }
        return QLatin1StringView(dateTime ? "@DateTime(" : "@Variant(") + QLatin1StringView(a.constData(), a.size()) +
               QLatin1Char(')');
    }
    }
}

QStringList splitArgs(const QString &s, qsizetype open)
{
    QStringList result;
    QString item;
    for (qsizetype i = open + 1; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c == QLatin1Char(')')) {
            result.append(item);
        } else if (c == QLatin1Char(' ')) {
            result.append(item);
            item.clear();
        } else {
            item.append(c);
        }
    }
    return result;
}

// Whether a value written as a data stream ("@Variant(...)" of stream version
// 4.0, "@DateTime(...)" of 5.6: a type number, in 5.6 a null flag, the data) can
// be read without trusting a count or a size in it: a type of a fixed size, or a
// text or bytes no longer than what follows. The program stores no such value;
// one typed by hand or damaged could else make the stream reader take gigabytes
// for a list or a text, or build an object of the window system.
bool readableStream(QByteArrayView a, bool version56)
{
    const auto number = [&a](qsizetype at) {
        return quint32(quint8(a.at(at))) << 24 | quint32(quint8(a.at(at + 1))) << 16 |
               quint32(quint8(a.at(at + 2))) << 8 | quint32(quint8(a.at(at + 3)));
    };
    if (a.size() < 4)
        return false;
    const quint32 type = number(0);
    const qsizetype data = version56 ? 5 : 4;
    // Numbers 1 to 7: bool, the integers, double, a character; 14 and 15: date
    // and time; 19 to 26: rectangles, sizes, lines, points. 4.0 numbers the
    // further integers and float 129 to 135, 5.6 numbers them 32 to 38.
    if ((type >= 1 && type <= 7) || type == 14 || type == 15 || (type >= 19 && type <= 26))
        return true;
    if (type >= (version56 ? 32 : 129) && type <= (version56 ? 38 : 135))
        return true;
    // A date and time in the computer's zone, in UTC or (5.6) at an offset: not
    // in a time zone, whose names have sizes, nor of a kind read as one. The kind
    // follows the date (4.0: 4 bytes, 5.6: 8) and the time (4); 4.0 numbers them
    // -1 to 2, 5.6 0 to 2.
    if (type == 16) {
        const qsizetype at = data + (version56 ? 12 : 8);
        if (a.size() <= at)
            return false;
        const int kind = qint8(a.at(at));
        return kind >= (version56 ? 0 : -1) && kind <= 2;
    }
    // A text, bytes, an address: a size, then that many bytes (all ones: none).
    if (type == 10 || type == 12 || type == 17) {
        if (a.size() < data + 4)
            return false;
        const quint32 size = number(data);
        return size == 0xFFFFFFFFu || size <= quint32(a.size() - data - 4);
    }
    return false;
}

// A value's text as the toolkit reads it; *refused is set for a typed value the
// reader does not take (it reads as its text).
QVariant stringToVariant(const QString &s, bool &refused)
{
    if (!s.startsWith(QLatin1Char('@')))
        return s;
    if (s.endsWith(QLatin1Char(')'))) {
        if (s.startsWith(QLatin1String("@ByteArray(")))
            return QStringView(s).sliced(11).chopped(1).toLatin1();
        if (s.startsWith(QLatin1String("@String(")))
            return QStringView(s).sliced(8).chopped(1).toString();
        if (s.startsWith(QLatin1String("@Variant(")) || s.startsWith(QLatin1String("@DateTime("))) {
            const bool dateTime = s.at(1) == QLatin1Char('D');
            QByteArray a = QStringView(s).sliced(dateTime ? 10 : 9).toLatin1();
            if (!readableStream(a, dateTime)) {
                refused = true;
                return s;
            }
            QDataStream stream(&a, QIODevice::ReadOnly);
            stream.setVersion(dateTime ? QDataStream::Qt_5_6 : QDataStream::Qt_4_0);
            QVariant result;
            stream >> result;
            return result;
        }
        if (s.startsWith(QLatin1String("@Rect("))) {
            const QStringList args = splitArgs(s, 5);
            if (args.size() == 4)
                return QRect(args[0].toInt(), args[1].toInt(), args[2].toInt(), args[3].toInt());
        } else if (s.startsWith(QLatin1String("@Size("))) {
            const QStringList args = splitArgs(s, 5);
            if (args.size() == 2)
                return QSize(args[0].toInt(), args[1].toInt());
        } else if (s.startsWith(QLatin1String("@Point("))) {
            const QStringList args = splitArgs(s, 6);
            if (args.size() == 2)
                return QPoint(args[0].toInt(), args[1].toInt());
        } else if (s == QLatin1String("@Invalid()")) {
            return QVariant();
        }
    }
    if (s.startsWith(QLatin1String("@@")))
        return s.sliced(1);
    return s;
}

// Items that are all texts make a text list ("@@" read as "@"); one typed item
// makes every item a value of its own, each read from its text as it stands.
QVariant stringListToVariant(const QStringList &list, bool &refused)
{
    QStringList texts = list;
    for (QString &item : texts) {
        if (!item.startsWith(QLatin1Char('@')))
            continue;
        if (item.size() < 2 || item.at(1) != QLatin1Char('@')) {
            QVariantList variants;
            variants.reserve(list.size());
            for (const QString &s : list)
                variants.append(stringToVariant(s, refused));
            return variants;
        }
        item.remove(0, 1);
    }
    return texts;
}

bool isHexDigit(uint ch) { return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }

// Control characters, quotes and backslashes escaped, and U+FEFF (a reader drops
// it where it starts what it decodes, taking it for a byte order mark); a digit
// right after a hex escape escaped too, so that it does not extend it; quoted
// when the value holds ";", "," or "=" or starts or ends with a blank. Typed values ("@ByteArray(" and
// the like) are bytes: what is above 0x7E is escaped instead of encoded.
void escapeString(const QString &str, QByteArray &out)
{
    const bool encode = !(str.startsWith(QLatin1String("@ByteArray(")) || str.startsWith(QLatin1String("@Variant(")) ||
                          str.startsWith(QLatin1String("@DateTime(")));
    const qsizetype start = out.size();
    bool needsQuotes = false;
    bool escapeNextIfDigit = false;
    QString run; // characters written as UTF-8
    const auto flush = [&] {
        out += run.toUtf8();
        run.clear();
    };
    for (qsizetype at = 0; at < str.size(); ++at) {
        const QChar qch = str.at(at);
        const uint ch = qch.unicode();
        // A surrogate that is not half of a pair has no UTF-8 form: escaped, it
        // reads back as it was.
        const bool loneSurrogate = qch.isSurrogate()
            && !(qch.isHighSurrogate() && at + 1 < str.size() && str.at(at + 1).isLowSurrogate())
            && !(qch.isLowSurrogate() && at > 0 && str.at(at - 1).isHighSurrogate());
        if (ch == ';' || ch == ',' || ch == '=')
            needsQuotes = true;
        if (escapeNextIfDigit && isHexDigit(ch)) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfDigit = false;
        const auto escape = [&](const char *e) {
            flush();
            out += e;
        };
        switch (ch) {
        case '\0':
            escape("\\0");
            escapeNextIfDigit = true;
            break;
        case '\a': escape("\\a"); break;
        case '\b': escape("\\b"); break;
        case '\f': escape("\\f"); break;
        case '\n': escape("\\n"); break;
        case '\r': escape("\\r"); break;
        case '\t': escape("\\t"); break;
        case '\v': escape("\\v"); break;
        case '"': escape("\\\""); break;
        case '\\': escape("\\\\"); break;
        default:
            if (ch <= 0x1F || ch == 0xFEFF || loneSurrogate || (ch >= 0x7F && !encode)) {
                flush();
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfDigit = true;
            } else if (encode) {
                run += qch;
            } else {
                out += char(ch);
            }
        }
    }
    flush();
    if (needsQuotes || (start < out.size() && (out.at(start) == ' ' || out.at(out.size() - 1) == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

void escapeStringList(const QStringList &list, QByteArray &out)
{
    // An empty list reads back as an invalid value, whose list is empty.
    if (list.isEmpty()) {
        out += "@Invalid()";
        return;
    }
    for (qsizetype i = 0; i < list.size(); ++i) {
        if (i != 0)
            out += ", ";
        escapeString(list.at(i), out);
    }
}

// A value as the writer writes it after the "=".
QByteArray valueText(const QVariant &value)
{
    QByteArray out;
    const int type = value.metaType().id();
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        QStringList items;
        for (const QVariant &v : value.toList())
            items.append(variantToString(v));
        escapeStringList(items, out);
    } else {
        escapeString(variantToString(value), out);
    }
    return out;
}

void chopTrailingBlanks(QString &s, qsizetype limit)
{
    while (s.size() > limit && (s.back() == QLatin1Char(' ') || s.back() == QLatin1Char('\t')))
        s.chop(1);
}

// A value: escapes undone, quotes taken off, trailing blanks of an unquoted value
// dropped; an unquoted "," makes it a list. True for a list (in `list`).
bool unescapeValue(QByteArrayView str, QString &value, QStringList &list)
{
    static const char escapes[][2] = {{'a', '\a'}, {'b', '\b'}, {'f', '\f'}, {'n', '\n'},   {'r', '\r'}, {'t', '\t'},
                                      {'v', '\v'}, {'"', '"'},  {'?', '?'},  {'\'', '\''}, {'\\', '\\'}};
    bool isList = false;
    bool inQuotes = false;
    bool quoted = false;
    qsizetype i = 0;
    const qsizetype size = str.size();
    const auto skipBlanks = [&] {
        while (i < size && (str.at(i) == ' ' || str.at(i) == '\t'))
            ++i;
    };
    skipBlanks();
    // One decoder for the whole value: a BOM is dropped only at its start, and a
    // character cut by an escape or a quote goes on after it (an unfinished one
    // at the end is dropped).
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Blanks before this index are the value's own (quoted or escaped).
    qsizetype chopLimit = 0;
    bool chop = true;
    while (i < size) {
        const char ch = str.at(i);
        if (ch == '\\') {
            if (++i >= size) {
                chop = false; // a backslash at the very end keeps what stands before it
                break;
            }
            const char e = str.at(i++);
            bool simple = false;
            for (const auto &code : escapes)
                if (e == code[0]) {
                    value += QLatin1Char(code[1]);
                    simple = true;
                    break;
                }
            if (!simple && (e == 'x' || (e >= '0' && e <= '7'))) {
                const bool hex = e == 'x';
                if (hex && i >= size) {
                    chop = false;
                    break;
                }
                if (!hex || isHexDigit(uchar(str.at(i)))) {
                    char16_t code = hex ? 0 : char16_t(e - '0');
                    while (i < size) {
                        char d = str.at(i);
                        if (hex && isHexDigit(uchar(d))) {
                            if (d >= 'a')
                                d = char(d - ('a' - 'A'));
                            code = char16_t((code << 4) + (std::strchr(kHexDigits, d) - kHexDigits));
                        } else if (!hex && d >= '0' && d <= '7') {
                            code = char16_t((code << 3) + (d - '0'));
                        } else {
                            break;
                        }
                        ++i;
                    }
                    value += QChar(code);
                }
            } else if (!simple && (e == '\n' || e == '\r') && i < size) {
                const char e2 = str.at(i);
                if ((e2 == '\n' || e2 == '\r') && e2 != e)
                    ++i;
            }
            chopLimit = value.size();
            continue;
        }
        if (ch == '"') {
            ++i;
            quoted = true;
            inQuotes = !inQuotes;
            if (!inQuotes) {
                skipBlanks();
                chopLimit = value.size();
            }
            continue;
        }
        if (ch == ',' && !inQuotes) {
            if (!quoted)
                chopTrailingBlanks(value, chopLimit);
            if (!isList) {
                isList = true;
                list.clear();
            }
            list.append(value);
            value.clear();
            quoted = false;
            ++i;
            skipBlanks();
            chopLimit = 0;
            continue;
        }
        qsizetype j = i + 1;
        while (j < size && str.at(j) != '\\' && str.at(j) != '"' && str.at(j) != ',')
            ++j;
        value += QString(decoder(str.sliced(i, j - i)));
        i = j;
    }
    if (!quoted && chop)
        chopTrailingBlanks(value, chopLimit);
    if (isList)
        list.append(value);
    return isList;
}

// ---- lines --------------------------------------------------------------------

// What is passed over before a line (a vertical tab or a form feed is not).
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The next logical line from `pos`: leading blanks and comment lines skipped, a
// backslash before a line end and a line end inside quotes continue it, an unquoted
// ";" ends it. `equals` is the first unquoted "=" (-1 when none); `quoteSpans`
// tells that a line end inside quotes continued it. False at the end.
bool readLine(QByteArrayView data, qsizetype &pos, qsizetype &lineStart, qsizetype &lineLen, qsizetype &equals,
              bool &quoteSpans)
{
    const qsizetype size = data.size();
    bool inQuotes = false;
    equals = -1;
    quoteSpans = false;
    lineStart = pos;
    while (lineStart < size && isBlank(data.at(lineStart)))
        ++lineStart;
    qsizetype i = lineStart;
    while (i < size) {
        const char ch = data.at(i);
        if (ch != '=' && ch != '\n' && ch != '\r' && ch != '\\' && ch != '"' && ch != ';') {
            ++i;
            continue;
        }
        ++i;
        if (ch == '=') {
            if (!inQuotes && equals == -1)
                equals = i - 1;
        } else if (ch == '\n' || ch == '\r') {
            if (i == lineStart + 1) {
                ++lineStart;
            } else if (!inQuotes) {
                --i;
                break;
            } else {
                quoteSpans = true;
            }
        } else if (ch == '\\') {
            if (i < size) {
                const char c1 = data.at(i++);
                if (i < size) {
                    const char c2 = data.at(i);
                    if ((c1 == '\n' && c2 == '\r') || (c1 == '\r' && c2 == '\n'))
                        ++i;
                }
            }
        } else if (ch == '"') {
            inQuotes = !inQuotes;
        } else { // ';'
            if (i == lineStart + 1) {
                while (i < size && data.at(i) != '\n' && data.at(i) != '\r')
                    ++i;
                while (i < size && isBlank(data.at(i)))
                    ++i;
                lineStart = i;
            } else if (!inQuotes) {
                --i;
                break;
            }
        }
    }
    pos = i;
    lineLen = i - lineStart;
    return lineLen > 0;
}

// A name as the store looks it up and writes it: no "/" at either end, none
// doubled (a key "\\b" or one of a section "[ ]" would else be read under a
// name nothing finds, and written under another).
QString storeName(const QString &name)
{
    QString out;
    out.reserve(name.size());
    for (const QChar c : name)
        if (c != QLatin1Char('/') || (!out.isEmpty() && !out.endsWith(QLatin1Char('/'))))
            out += c;
    if (out.endsWith(QLatin1Char('/')))
        out.chop(1);
    return out;
}

// The number of the line (from 1) that holds `at`; a line ends with LF, CR LF or CR.
int lineNumber(QByteArrayView data, qsizetype at)
{
    int line = 1;
    for (qsizetype i = 0; i < at && i < data.size(); ++i)
        if (data.at(i) == '\n' || (data.at(i) == '\r' && (i + 1 >= data.size() || data.at(i + 1) != '\n')))
            ++line;
    return line;
}

// Where the settings and sections of a text stand (byte offsets).
struct TIniEntry {
    QString name;
    qsizetype start = 0;      // its line's first byte
    qsizetype valueStart = 0; // after the "=" and the blanks after it
    qsizetype end = 0;        // before its line end (or the ";" that ends it)
    int section = -1;
    TIniFlaw flaw; // the first flaw in its lines
};
struct TIniSection {
    QString prefix;          // a setting's name up to its first "/" ("" for "General")
    qsizetype headerEnd = -1; // after its header, before the line end (-1: no header)
};
struct TIniLayout {
    QList<TIniEntry> entries;
    QList<TIniSection> sections;
};

// What of a value's text reading drops: a line end after a backslash (the next
// line joins the value), quotes that do not enclose a whole item (the reader
// takes them off and drops the blanks after a closing one). 0, or the flaw's text.
int valueTextFlaw(QByteArrayView v)
{
    qsizetype i = 0;
    const qsizetype size = v.size();
    while (i < size) {
        // One item: up to an unquoted ",".
        while (i < size && (v.at(i) == ' ' || v.at(i) == '\t'))
            ++i;
        const qsizetype itemStart = i;
        qsizetype lastText = -1; // the last byte that is not a blank
        int quotes = 0;
        qsizetype firstQuote = -1;
        qsizetype lastQuote = -1;
        bool inQuotes = false;
        for (; i < size; ++i) {
            const char c = v.at(i);
            if (c == '\\') {
                if (i + 1 < size && (v.at(i + 1) == '\n' || v.at(i + 1) == '\r'))
                    return IDS_INI_JOINED_LINE;
                lastText = ++i;
                continue;
            }
            if (c == ',' && !inQuotes)
                break;
            if (c == '"') {
                inQuotes = !inQuotes;
                if (quotes++ == 0)
                    firstQuote = i;
                lastQuote = i;
            }
            if (c != ' ' && c != '\t')
                lastText = i;
        }
        // Around the whole item, or one that opens it and runs to the end.
        const bool enclosing = firstQuote == itemStart
            && (quotes == 2 ? lastQuote == lastText : quotes == 1 && inQuotes);
        if (quotes > 0 && !enclosing)
            return IDS_INI_INNER_QUOTES;
        ++i; // past the ","
    }
    return 0;
}

// Reads `data` (without a byte order mark); *layout (when given) gets where each
// setting and section stands, *all (when given) the first flaw of each line.
QSettings::SettingsMap parseIni(QByteArrayView data, TIniFlaw *flaw, TIniLayout *layout,
                                QList<TIniFlaw> *all = nullptr)
{
    QSettings::SettingsMap map;
    TIniFlaw first;
    TIniFlaw entryFlaw; // the first of the setting being read
    const auto flawAt = [&](qsizetype at, int what) {
        const TIniFlaw here{lineNumber(data, at), LoadStr(what)};
        if (!first)
            first = here;
        if (!entryFlaw)
            entryFlaw = here;
        if (all && (all->isEmpty() || all->last().line != here.line))
            all->append(here);
    };
    int current = -1; // the section being read, in layout->sections
    QString section;
    qsizetype pos = 0, lineStart = 0, lineLen = 0, equals = -1;
    bool quoteSpans = false;
    while (readLine(data, pos, lineStart, lineLen, equals, quoteSpans)) {
        const QByteArrayView line = data.sliced(lineStart, lineLen);
        entryFlaw = TIniFlaw();
        if (quoteSpans)
            flawAt(lineStart, IDS_INI_QUOTE_SPANS);
        if (!line.isValidUtf8())
            flawAt(lineStart, IDS_INI_NOT_UTF8);
        if (line.startsWith('[')) {
            qsizetype close = line.indexOf(']');
            if (close < 0)
                close = line.size();
            else if (!line.sliced(close + 1).trimmed().isEmpty())
                flawAt(lineStart, IDS_INI_NOT_A_SETTING);
            const QByteArrayView name = line.first(close).sliced(1).trimmed();
            section.clear();
            if (name.compare("general", Qt::CaseInsensitive) != 0) {
                if (name.compare("%general", Qt::CaseInsensitive) == 0)
                    section = QString::fromLatin1(name.sliced(1));
                else
                    unescapeKey(name, section);
                section += QLatin1Char('/');
            }
            if (layout) {
                layout->sections.append({storeName(section), pos});
                current = int(layout->sections.size()) - 1;
            }
            continue;
        }
        if (equals < 0) {
            flawAt(lineStart, IDS_INI_NOT_A_SETTING);
            continue; // neither a key nor a comment: passed over
        }
        QString keyName;
        unescapeKey(line.first(equals - lineStart).trimmed(), keyName);
        const QString name = storeName(section + keyName);
        if (storeName(keyName).isEmpty()) {
            flawAt(lineStart, IDS_INI_NOT_A_SETTING);
            continue; // no name the store could find it by
        }
        if (map.contains(name))
            flawAt(lineStart, IDS_INI_REPEATED);
        const QByteArrayView valueBytes = line.sliced(equals - lineStart + 1);
        if (const int what = valueTextFlaw(valueBytes))
            flawAt(lineStart, what);
        QString value;
        QStringList list;
        bool refused = false;
        map.insert(name, unescapeValue(valueBytes, value, list) ? stringListToVariant(list, refused)
                                                                : stringToVariant(value, refused));
        if (refused)
            flawAt(lineStart, IDS_INI_TYPED_VALUE);
        if (layout) {
            if (current < 0) { // settings before any section: the "General" one
                layout->sections.append({QString(), -1});
                current = int(layout->sections.size()) - 1;
            }
            qsizetype valueStart = equals + 1;
            while (valueStart < pos && (data.at(valueStart) == ' ' || data.at(valueStart) == '\t'))
                ++valueStart;
            // A quote left open runs to the end of the text: its last line end
            // stays the text's, not the value's.
            qsizetype end = pos;
            while (end > valueStart && (data.at(end - 1) == '\n' || data.at(end - 1) == '\r'))
                --end;
            layout->entries.append({name, lineStart, valueStart, end, current, entryFlaw});
        }
    }
    if (flaw)
        *flaw = first;
    return map;
}

// The header of the section of names that start with `prefix` and "/".
QByteArray sectionHeader(const QString &prefix)
{
    QByteArray header;
    escapeKey(prefix, header);
    if (header.isEmpty())
        return "[General]";
    if (header.compare("general", Qt::CaseInsensitive) == 0)
        return "[%" + header + ']'; // in its own letter case
    return '[' + header + ']';
}

// The line of a setting: its key escaped, "=", its value.
QByteArray settingLine(const QString &key, const QVariant &value)
{
    QByteArray out;
    escapeKey(key, out);
    return out + '=' + valueText(value);
}

// Whether `text` reads as `map` (each value as the writer writes it).
bool readsAs(const QByteArray &text, const QSettings::SettingsMap &map)
{
    const QSettings::SettingsMap back = ParseIniSettings(text);
    if (back.keys() != map.keys())
        return false;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        if (valueText(back.value(it.key())) != valueText(it.value()))
            return false;
    return true;
}

// A text saved as UTF-16 (its byte order mark first) as UTF-8, without the mark;
// any other text as it is.
QByteArray utf8Text(const QByteArray &text)
{
    if (!IsUtf16Text(text))
        return text;
    const auto encoding = text.startsWith("\xff\xfe") ? QStringConverter::Utf16LE : QStringConverter::Utf16BE;
    QStringDecoder decode(encoding, QStringConverter::Flag::Stateless);
    return QString(decode(QByteArrayView(text).sliced(2))).toUtf8();
}

// The text for `map` made from the file's old text: what did not change stays as
// the operator wrote it (comments, blank lines, quotes, the lines the program
// does not read); a changed value replaces the value part of its line (the last
// one of its name), a removed setting loses its line, and a new one goes after
// the last line of its section (a new section at the end). *lost gets the first
// flaw of a line whose text goes (a value that read less than its text held).
QByteArray keptText(const QByteArray &oldBytes, const QSettings::SettingsMap &map, TIniFlaw &lost)
{
    const QByteArray oldText = utf8Text(oldBytes);
    QByteArrayView data(oldText);
    const QByteArray bom = data.startsWith("\xef\xbb\xbf") ? QByteArray("\xef\xbb\xbf") : QByteArray();
    data = data.sliced(bom.size());
    TIniLayout layout;
    const QSettings::SettingsMap old = parseIni(data, nullptr, &layout);
    const QByteArray eol = data.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    struct TEdit {
        qsizetype start;
        qsizetype end;
        QByteArray text;
    };
    QList<TEdit> edits;
    const auto losing = [&lost](const TIniEntry &e) {
        if (e.flaw && !lost)
            lost = e.flaw;
    };
    QHash<QString, int> lastOf;
    for (int i = 0; i < layout.entries.size(); ++i)
        lastOf[layout.entries[i].name] = i;
    // Where a setting added to a section goes: after its last line kept.
    QList<qsizetype> sectionEnd;
    for (const TIniSection &section : layout.sections)
        sectionEnd.append(section.headerEnd);
    for (int i = 0; i < layout.entries.size(); ++i) {
        const TIniEntry &e = layout.entries[i];
        if (!map.contains(e.name)) {
            qsizetype end = e.end;
            if (end < data.size() && data.at(end) == '\r')
                ++end;
            if (end < data.size() && data.at(end) == '\n' && (end == e.end || data.at(end - 1) == '\r'))
                ++end;
            edits.append({e.start, end, QByteArray()});
            losing(e);
            continue;
        }
        sectionEnd[e.section] = e.end;
        if (lastOf.value(e.name) != i)
            continue; // an earlier line of a name given twice: not the one read
        const QByteArray now = valueText(map.value(e.name));
        if (now == valueText(old.value(e.name)))
            continue;
        edits.append({e.valueStart, e.end, now});
        losing(e);
    }
    // The settings the old text does not have, by section.
    QMap<QString, QList<QByteArray>> added;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        if (old.contains(it.key()))
            continue;
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        const QString prefix = slash < 0 ? QString() : it.key().left(slash);
        added[prefix].append(settingLine(slash < 0 ? it.key() : it.key().sliced(slash + 1), it.value()));
    }
    QByteArray tail;
    for (auto it = added.constBegin(); it != added.constEnd(); ++it) {
        int section = -1;
        for (int i = 0; i < layout.sections.size(); ++i)
            if (layout.sections[i].prefix == it.key())
                section = i;
        // A section of settings without a header, all of them gone, has no place left.
        const qsizetype at = section < 0 ? -1 : sectionEnd[section];
        if (at < 0) {
            tail += eol + sectionHeader(it.key()) + eol + it.value().join(eol) + eol;
            continue;
        }
        edits.append({at, at, eol + it.value().join(eol)});
    }
    std::stable_sort(edits.begin(), edits.end(), [](const TEdit &a, const TEdit &b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    QByteArray out = bom;
    qsizetype from = 0;
    for (const TEdit &e : edits) {
        out += data.sliced(from, e.start - from);
        out += e.text;
        from = e.end;
    }
    out += data.sliced(from);
    if (!tail.isEmpty()) {
        const bool ended = out.size() == bom.size() || out.endsWith('\n') || out.endsWith('\r');
        out += (ended ? QByteArray() : eol) + (out.size() == bom.size() ? tail.sliced(eol.size()) : tail);
    }
    return out;
}

// Claims the first free name of "<file>.bak", "<file>.bak.1", ... for `text`:
// an earlier copy is never replaced. The name, or empty (with the reason).
QString copyAside(const QString &fileName, const QByteArray &text, QString &reason)
{
    for (int n = 0; n < 1000; ++n) {
        const QString copy = fileName + QStringLiteral(".bak") + (n ? QStringLiteral(".%1").arg(n) : QString());
        if (QFileInfo::exists(copy) || QFileInfo(copy).isSymLink())
            continue;
        TSaveFile file(copy, TFileAccess::Private);
        if (file.Write(text) && file.Commit(TFileSync::Now, TFileTarget::New))
            return copy;
        reason = file.ErrorText();
        if (!QFileInfo::exists(copy))
            return QString();
    }
    return QString();
}

// The text the file gets for `map`: the old file's kept as written where nothing
// changed. A file whose text would lose what a value did not read (or that could
// not be kept so) is first copied aside, with a note; false (with the reason in
// lastWriteError) when the copy could not be made or the old file read.
bool textForFile(const QString &fileName, const QSettings::SettingsMap &map, QByteArray &text)
{
    text = IniSettingsText(map);
    if (!QFileInfo::exists(fileName))
        return true;
    QFile file(fileName);
    if (!OpenRegularFile(file, &lastWriteError))
        return false;
    const QByteArray old = file.readAll();
    file.close();
    // A UTF-16 text is written anew as UTF-8, never added to: the old one is copied aside.
    TIniFlaw lost = IsUtf16Text(old) ? TIniFlaw{1, LoadStr(IDS_INI_UTF16)} : TIniFlaw();
    QByteArray kept = keptText(old, map, lost);
    if (!readsAs(kept, map)) {
        // Kept as written, the text would read otherwise: written anew, from a copy.
        ParseIniSettings(old, &lost);
        if (!lost)
            lost = TIniFlaw{1, LoadStr(IDS_INI_NOT_KEPT)};
        kept = text;
    }
    text = kept;
    if (!lost)
        return true;
    QString reason;
    const QString copy = copyAside(fileName, old, reason);
    if (copy.isEmpty()) {
        lastWriteError = Format(IDS_SETTINGS_NOT_COPIED, {fileName + QStringLiteral(".bak"), reason});
        return false;
    }
    const QMutexLocker lock(&copyNotesMutex);
    copyNotes.append(Format(IDS_SETTINGS_COPIED, {fileName, lost.line, lost.what, copy}));
    return true;
}

} // namespace

QSettings::SettingsMap ParseIniSettings(const QByteArray &text, TIniFlaw *flaw)
{
    const QByteArray utf8 = utf8Text(text);
    QByteArrayView data(utf8);
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    return parseIni(data, flaw, nullptr);
}

QList<TIniFlaw> IniFlaws(const QByteArray &text)
{
    const QByteArray utf8 = utf8Text(text);
    QByteArrayView data(utf8);
    if (data.startsWith("\xef\xbb\xbf"))
        data = data.sliced(3);
    QList<TIniFlaw> all;
    parseIni(data, nullptr, nullptr, &all);
    return all;
}

bool IsUtf16Text(const QByteArray &text) { return text.startsWith("\xff\xfe") || text.startsWith("\xfe\xff"); }

QByteArray IniSettingsText(const QSettings::SettingsMap &map)
{
    // Keys by section (the part before the first "/"); those without one are the
    // "General" section, written first.
    QMap<QString, QList<std::pair<QString, QVariant>>> sections;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it) {
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        const QString section = slash < 0 ? QString() : it.key().left(slash);
        sections[section].append({slash < 0 ? it.key() : it.key().sliced(slash + 1), it.value()});
    }
    QByteArray out;
    bool first = true;
    for (auto s = sections.constBegin(); s != sections.constEnd(); ++s) {
        const QByteArray header = sectionHeader(s.key());
        if (!first)
            out += '\n';
        first = false;
        out += header + '\n';
        for (const auto &[key, value] : s.value())
            out += settingLine(key, value) + '\n';
    }
    return out;
}

bool ReadIniSettings(QIODevice &device, QSettings::SettingsMap &map)
{
    map = ParseIniSettings(device.readAll());
    return true;
}

bool WriteIniSettings(QIODevice &device, const QSettings::SettingsMap &map)
{
    lastWriteError.clear();
    auto *file = qobject_cast<QFileDevice *>(&device);
    // The store reads the file again before it writes when it changed meanwhile:
    // the file on the disk is the one the map was read from, and the one the
    // rewrite replaces (the device is a new file that takes its name).
    QByteArray text;
    if (!file)
        text = IniSettingsText(map);
    else if (!textForFile(file->fileName(), map, text))
        return false;
    const auto failed = [&device](int code) {
        lastWriteError = code ? QString::fromLocal8Bit(std::strerror(code)) : device.errorString();
        return false;
    };
    if (!file)
        return device.write(text) == text.size() || failed(0);
    // Written with the system's own calls, so that a disk that fills is told
    // with its reason (the device's buffered write loses it), and synced: a block
    // the disk could not take shows only then.
    const int fd = file->handle();
    if (fd < 0)
        return failed(EBADF);
    if (const int code = WriteAllTo(fd, text.constData(), text.size()))
        return failed(code);
    if (::fsync(fd) != 0)
        return failed(errno);
    return true;
}

QString TakeIniWriteError() { return std::exchange(lastWriteError, QString()); }

QStringList TakeIniCopyNotes()
{
    const QMutexLocker lock(&copyNotesMutex);
    return std::exchange(copyNotes, QStringList());
}

QSettings::Format IniSettingsFormat()
{
    static const QSettings::Format format =
        QSettings::registerFormat(QStringLiteral("conf"), ReadIniSettings, WriteIniSettings);
    return format;
}

} // namespace tw
