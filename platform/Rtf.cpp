/*
 * Converts between a small RTF subset and a list of paragraphs, each a list of runs of text with a
 * colour, bold and underline, and between those paragraphs and a QTextDocument. WriteRtf builds a
 * whole document with a colour table gathered from the runs, and fills a TRtfLayout (the colours
 * and the offset of the last paragraph). AppendRtfParagraphs needs that layout to write further
 * paragraphs against the same colour table. ReadRtf parses RTF through Reader, whose stack holds
 * one format per open group, or takes any other bytes as plain lines. RtfDocumentOf and
 * SetRtfDocument map paragraphs to and from text blocks and their fragments.
 */
#include "platform/Rtf.h"

#include "platform/AnsiText.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>

namespace tw {

// The runs' texts joined in order, with no marks.
QString TRtfParagraph::text() const
{
    QString out;
    for (const TRtfRun &r : runs)
        out += r.text;
    return out;
}

namespace {

// What a view line may not hold: a line break of any kind or a control character
// other than the tab.
QChar shownChar(char16_t c)
{
    // The tab stays; C0 controls, DEL and the line and paragraph separators U+2028 and U+2029
    // become spaces, so a '\n' (0x0A) shows as ' '.
    if (c == u'\t')
        return QChar(c);
    if (c < 0x20 || c == 0x7F || c == 0x2028 || c == 0x2029)
        return QChar(u' ');
    return QChar(c);
}

void appendEscaped(QByteArray &out, const QString &text)
{
    for (const QChar ch : text) {
        const char16_t c = shownChar(ch.unicode()).unicode();
        if (c == u'\\' || c == u'{' || c == u'}') {
            out += '\\';
            out += char(c);
        } else if (c == u'\t') {
            out += "\\tab ";
        } else if (c < 0x80) {
            out += char(c);
        } else {
            const QByteArray b = toAnsi(QString(QChar(c)));
            if (b != "?") {
                out += "\\'";
                // The byte as two lowercase hex digits, left-padded with '0': byte 0xE9 gives
                // "\'e9".
                out += QByteArray::number(uchar(b[0]), 16).rightJustified(2, '0');
            } else {
                // \uN takes a signed 16-bit number; "?" is the stand-in that
                // readers without Unicode show.
                out += "\\u" + QByteArray::number(qint16(c)) + '?';
            }
        }
    }
}

} // namespace

namespace {

// The marks in force while paragraphs are written; -1: not known (the first run
// of an append states them all).
struct MarkState {
    // cf is an index into the colour table (0 is its empty first entry); bold and underline are 0
    // or 1. All zero matches \plain in WriteRtf's header, so its first run writes only the marks
    // that differ from plain.
    int cf = 0;
    int bold = 0;
    int underline = 0;
};

// Only the marks that changed since the previous run are written, then the run's text. Empty runs
// are skipped, so they never emit marks. The colour index is the colour's position plus one,
// because of the empty first table entry: with colours [red, blue], a bold blue run after plain
// text writes "\cf2\b " and then its text.
void appendParagraph(QByteArray &out, const TRtfParagraph &p, const QList<QColor> &colors, MarkState &state)
{
    for (const TRtfRun &r : p.runs) {
        if (r.text.isEmpty())
            continue;
        const int wantCf = r.color.isValid() ? int(colors.indexOf(r.color)) + 1 : 0;
        QByteArray marks;
        if (wantCf != state.cf)
            marks += "\\cf" + QByteArray::number(wantCf);
        if (int(r.bold) != state.bold)
            marks += r.bold ? "\\b" : "\\b0";
        if (int(r.underline) != state.underline)
            marks += r.underline ? "\\ul" : "\\ulnone";
        if (!marks.isEmpty())
            out += marks + ' ';
        state = {wantCf, int(r.bold), int(r.underline)};
        appendEscaped(out, r.text);
    }
    // \par is written even for a paragraph with no runs, which gives an empty line.
    out += "\\par\r\n";
}

// False when a non-empty run uses a colour missing from `colors`. Empty runs are ignored because
// appendParagraph never writes them.
bool colorsKnown(const TRtfDocument &paragraphs, const QList<QColor> &colors)
{
    for (const TRtfParagraph &p : paragraphs)
        for (const TRtfRun &r : p.runs)
            if (r.color.isValid() && !r.text.isEmpty() && !colors.contains(r.color))
                return false;
    return true;
}

} // namespace

// The bytes that end the document's group; both WriteRtf and AppendRtfParagraphs end their output
// with them.
const QByteArray &RtfClosing()
{
    static const QByteArray closing = "}\r\n";
    return closing;
}

QByteArray WriteRtf(const TRtfDocument &doc, TRtfLayout *layout)
{
    // Colours in the order they are first used, each listed once.
    QList<QColor> colors;
    for (const TRtfParagraph &p : doc)
        for (const TRtfRun &r : p.runs)
            if (r.color.isValid() && !colors.contains(r.color))
                colors << r.color;

    QByteArray out = "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Courier New;}}\r\n";
    // The table opens with an empty entry (";"), so the first gathered colour is \cf1.
    out += "{\\colortbl ;";
    for (const QColor &c : colors)
        out += "\\red" + QByteArray::number(c.red()) + "\\green" + QByteArray::number(c.green()) + "\\blue"
            + QByteArray::number(c.blue()) + ';';
    // \fs20 is in half-points: 10 pt.
    out += "}\r\n\\viewkind4\\uc1\\pard\\plain\\f0\\fs20 ";

    // No paragraphs, or a single empty one, writes no \par at all, and `last` stays -1.
    const bool empty = doc.isEmpty() || (doc.size() == 1 && doc.first().text().isEmpty());
    qsizetype last = -1;
    if (!empty) {
        MarkState state;
        for (const TRtfParagraph &p : doc) {
            // The offset at which each paragraph starts; after the loop it holds the last
            // paragraph's.
            last = out.size();
            appendParagraph(out, p, colors, state);
        }
    }
    if (layout)
        *layout = {colors, last};
    out += RtfClosing();
    return out;
}

bool AppendRtfParagraphs(QByteArray &out, const TRtfDocument &paragraphs, const TRtfLayout &layout,
                         qsizetype *lastParagraph)
{
    if (!colorsKnown(paragraphs, layout.colors))
        return false;
    MarkState state{-1, -1, -1};
    for (const TRtfParagraph &p : paragraphs) {
        if (lastParagraph)
            *lastParagraph = out.size();
        appendParagraph(out, p, layout.colors, state);
    }
    out += RtfClosing();
    return true;
}

namespace {

// Letters of a control word past kMaxWord are read but not kept. Digits past kMaxDigits are read
// but not added, so the parameter stays below 10^10 and fits in qint64.
constexpr int kMaxDepth = 256; // deeper groups share the format of this level
constexpr int kMaxWord = 32;
constexpr int kMaxDigits = 10;

// Text is shown, Colors is inside the colour table, and Skip discards everything.
enum class Dest { Text, Colors, Skip };

struct RunFormat {
    int cf = 0;
    bool bold = false;
    bool underline = false;
    int uc = 1;
    Dest dest = Dest::Text;
};

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
int hexValue(char c)
{
    // `| 0x20` lowercases a letter: 'B' (0x42) becomes 'b', giving 11.
    return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10;
}

// Destinations whose text is never shown.
bool isSkippedDestination(const QByteArray &w)
{
    static const char *const words[] = {
        "fonttbl", "stylesheet", "info", "pict", "object", "header", "headerl", "headerr", "headerf",
        "footer", "footerl", "footerr", "footerf", "footnote", "filetbl", "listtable", "listoverridetable",
        "revtbl", "rsidtbl", "generator", "xmlnstbl", "themedata", "colorschememapping", "latentstyles",
        "datastore", "fldinst", "nonshppict", "shp", "shpinst", "shppict", "listtext", "pntext", "pntxta",
        "pntxtb", "mmathPr", "userprops", "docvar", "template", "annotation", "atnid", "atnauthor",
    };
    return std::any_of(std::begin(words), std::end(words), [&](const char *x) { return w == x; });
}

class Reader {
public:
    explicit Reader(const QByteArray &in) : in_(in) {}

    // The bottom of the stack is the format outside every group and is never popped, so a stray
    // '}' at that level is ignored. Past kMaxDepth, braces are only counted in overflow_, and
    // their matching '}' pops nothing. Reading stops once the document's own group closes.
    TRtfDocument run()
    {
        stack_.append(RunFormat());
        qsizetype i = 0;
        const qsizetype n = in_.size();
        bool started = false;
        while (i < n) {
            const char c = in_[i];
            if (c == '{') {
                ++i;
                skipChars_ = 0;
                if (stack_.size() < kMaxDepth)
                    stack_.append(stack_.last());
                else
                    ++overflow_;
                started = true;
            } else if (c == '}') {
                ++i;
                skipChars_ = 0;
                if (overflow_ > 0) {
                    --overflow_;
                } else if (stack_.size() > 1) {
                    // Once the colour table's group closes, any later \colortbl is skipped.
                    if (stack_.last().dest == Dest::Colors)
                        colorsDone_ = true;
                    stack_.removeLast();
                    // The document's own group has closed: what follows is not
                    // part of it.
                    if (stack_.size() == 1 && started)
                        break;
                }
            } else if (c == '\\') {
                i = control(i + 1);
            } else if (c == '\r' || c == '\n') {
                ++i;
            } else {
                ++i;
                textByte(uchar(c));
            }
        }
        // The last paragraph is kept only when it has runs, so a trailing \par adds no empty
        // paragraph: "{\rtf1 a\par}" reads as one paragraph, "a".
        if (!para_.runs.isEmpty())
            endParagraph();
        return doc_;
    }

private:
    RunFormat &fmt() { return stack_.last(); }

    // Parses the control after a backslash at `i`; returns the next position.
    qsizetype control(qsizetype i)
    {
        const qsizetype n = in_.size();
        if (i >= n)
            return i;
        const char c = in_[i];
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
            QByteArray word;
            while (i < n && ((in_[i] >= 'a' && in_[i] <= 'z') || (in_[i] >= 'A' && in_[i] <= 'Z'))) {
                if (word.size() < kMaxWord)
                    word += in_[i];
                ++i;
            }
            bool hasParam = false, negative = false;
            qint64 param = 0;
            // A '-' counts as a sign only when a digit follows it.
            if (i < n && in_[i] == '-' && i + 1 < n && in_[i + 1] >= '0' && in_[i + 1] <= '9') {
                negative = true;
                ++i;
            }
            int digits = 0;
            while (i < n && in_[i] >= '0' && in_[i] <= '9') {
                if (digits++ < kMaxDigits)
                    param = param * 10 + (in_[i] - '0');
                hasParam = true;
                ++i;
            }
            if (negative)
                param = -param;
            // One space after a control word is its delimiter and is not text.
            if (i < n && in_[i] == ' ')
                ++i;
            // \binN skips N raw bytes, clamped to the end of the input.
            if (word == "bin" && hasParam && param > 0) {
                // Binary data of that many bytes, never shown.
                return std::min<qint64>(n, i + param);
            }
            controlWord(word, hasParam, param);
            return i;
        }
        if (c == '\'') {
            if (i + 2 < n && isHex(in_[i + 1]) && isHex(in_[i + 2])) {
                textByte(uchar(hexValue(in_[i + 1]) * 16 + hexValue(in_[i + 2])));
                return i + 3;
            }
            // A cut escape: what there is of it is dropped.
            ++i;
            while (i < n && isHex(in_[i]))
                ++i;
            return i;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textChar(QChar(char16_t(uchar(c))));
            break;
        case '~':
            textChar(QChar(u' '));
            break;
        case '_':
            textChar(QChar(u'-'));
            break;
        // \* marks the current group as a destination to skip.
        case '*':
            fmt().dest = Dest::Skip;
            break;
        // A backslash followed by CR or LF breaks the paragraph.
        case '\r':
        case '\n':
            paragraphBreak();
            break;
        default:
            break;
        }
        return i + 1;
    }

    void controlWord(const QByteArray &w, bool hasParam, qint64 param)
    {
        RunFormat &f = fmt();
        // Inside the colour table only \red, \green and \blue are taken, clamped to 0..255; every
        // other word is ignored there.
        if (f.dest == Dest::Colors) {
            const int v = int(std::clamp<qint64>(param, 0, 255));
            if (w == "red")
                pending_.setRed(v), havePending_ = true;
            else if (w == "green")
                pending_.setGreen(v), havePending_ = true;
            else if (w == "blue")
                pending_.setBlue(v), havePending_ = true;
            return;
        }
        if (w == "colortbl") {
            // Only the first colour table is read; any later one is skipped.
            if (!colorsDone_ && colors_.isEmpty())
                f.dest = Dest::Colors;
            else
                f.dest = Dest::Skip;
            return;
        }
        if (isSkippedDestination(w)) {
            f.dest = Dest::Skip;
            return;
        }
        if (w == "uc") {
            f.uc = int(std::clamp<qint64>(param, 0, 10));
            return;
        }
        if (w == "u" && hasParam) {
            qint64 v = param;
            if (v < 0)
                v += 65536;
            if (v >= 0 && v <= 0xFFFF)
                textChar(QChar(char16_t(v)), true);
            skipChars_ = f.uc;
            return;
        }
        if (f.dest == Dest::Skip)
            return;
        // \b and \b1 turn bold on, \b0 turns it off.
        const bool on = !hasParam || param != 0;
        if (w == "par" || w == "line" || w == "sect" || w == "page")
            paragraphBreak();
        else if (w == "tab")
            textChar(QChar(u'\t'));
        else if (w == "cf")
            f.cf = int(std::clamp<qint64>(param, 0, 1 << 20));
        else if (w == "b")
            f.bold = on;
        else if (w == "ul" || w == "uld" || w == "uldb" || w == "ulw" || w == "uldash" || w == "ulth")
            f.underline = on;
        else if (w == "ulnone")
            f.underline = false;
        else if (w == "plain") {
            f.cf = 0;
            f.bold = false;
            f.underline = false;
        } else {
            static const struct {
                const char *word;
                char16_t c;
            } symbols[] = {{"emdash", 0x2014},    {"endash", 0x2013},    {"lquote", 0x2018}, {"rquote", 0x2019},
                           {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"bullet", 0x2022}};
            for (const auto &s : symbols)
                if (w == s.word)
                    textChar(QChar(s.c));
        }
        // \pard and every other word: nothing that a log view shows.
    }

    void textByte(uchar b)
    {
        // In the colour table, ';' ends an entry. An entry with no component words gives an
        // invalid QColor, which means no colour; the pending colour is reset to black for the next
        // entry.
        if (fmt().dest == Dest::Colors) {
            if (b == ';') {
                colors_ << (havePending_ ? pending_ : QColor());
                pending_ = QColor(0, 0, 0);
                havePending_ = false;
            }
            return;
        }
        const char ch = char(b);
        textChar(fromAnsi(&ch, 1).at(0));
    }

    void textChar(QChar c, bool fromUnicode = false)
    {
        if (!fromUnicode && skipChars_ > 0) {
            --skipChars_;
            return;
        }
        const RunFormat &f = fmt();
        if (f.dest != Dest::Text)
            return;
        const QChar shown = shownChar(c.unicode());
        // \cfN names the table's entry N; the first entry is usually "auto".
        const QColor color = f.cf >= 0 && f.cf < colors_.size() ? colors_[f.cf] : QColor();
        // A character with the same marks as the last run extends that run; otherwise it starts a
        // new run.
        if (!para_.runs.isEmpty()) {
            TRtfRun &last = para_.runs.last();
            if (last.color == color && last.bold == f.bold && last.underline == f.underline) {
                last.text += shown;
                return;
            }
        }
        para_.runs.append(TRtfRun{QString(shown), color, f.bold, f.underline});
    }

    void paragraphBreak()
    {
        if (fmt().dest != Dest::Text)
            return;
        endParagraph();
    }

    void endParagraph()
    {
        doc_.append(para_);
        para_ = TRtfParagraph();
    }

    const QByteArray &in_;
    QList<RunFormat> stack_;
    int overflow_ = 0;
    int skipChars_ = 0;
    QList<QColor> colors_;
    QColor pending_{0, 0, 0};
    bool havePending_ = false;
    bool colorsDone_ = false;
    TRtfDocument doc_;
    TRtfParagraph para_;
};

// Each CR, LF or CRLF ends a paragraph, and a final line without one is added when non-empty:
// "a\r\nb" gives two paragraphs, "a\n" gives one, and "\n\n" gives two empty ones.
TRtfDocument readPlain(const QByteArray &bytes)
{
    TRtfDocument doc;
    qsizetype start = 0;
    const qsizetype n = bytes.size();
    auto add = [&](qsizetype end) {
        QString line = fromAnsi(bytes.constData() + start, end - start);
        for (QChar &c : line)
            c = shownChar(c.unicode());
        TRtfParagraph p;
        if (!line.isEmpty())
            p.runs.append(TRtfRun{line, QColor(), false, false});
        doc.append(p);
    };
    for (qsizetype i = 0; i < n; ++i) {
        if (bytes[i] == '\n' || bytes[i] == '\r') {
            add(i);
            if (bytes[i] == '\r' && i + 1 < n && bytes[i + 1] == '\n')
                ++i;
            start = i + 1;
        }
    }
    if (start < n)
        add(n);
    return doc;
}

} // namespace

TRtfDocument ReadRtf(const QByteArray &bytes)
{
    // Any bytes that do not start with "{\rtf" are read as plain text.
    if (!bytes.startsWith("{\\rtf"))
        return readPlain(bytes);
    return Reader(bytes).run();
}

// A lastCount from 0 up to one less than the block count takes only the last lastCount blocks; any
// other value takes them all. With 5 blocks and lastCount 2, the start moves one block back from
// the last, to block 4. A lastCount of 0 returns no paragraphs.
TRtfDocument RtfDocumentOf(const QTextDocument &doc, int lastCount)
{
    TRtfDocument out;
    QTextBlock first = doc.begin();
    if (lastCount >= 0 && lastCount < doc.blockCount()) {
        first = doc.lastBlock();
        for (int i = 1; i < lastCount && first.isValid(); ++i)
            first = first.previous();
        if (lastCount == 0)
            return out;
    }
    for (QTextBlock block = first; block.isValid(); block = block.next()) {
        TRtfParagraph p;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            if (!frag.isValid() || frag.text().isEmpty())
                continue;
            const QTextCharFormat f = frag.charFormat();
            // A colour is taken only when a foreground brush is set; a weight of Bold or more
            // counts as bold.
            TRtfRun r{frag.text(), f.foreground().style() != Qt::NoBrush ? f.foreground().color() : QColor(),
                      f.fontWeight() >= QFont::Bold, f.fontUnderline()};
            // Adjacent fragments with the same marks join into one run.
            if (!p.runs.isEmpty() && p.runs.last().color == r.color && p.runs.last().bold == r.bold
                && p.runs.last().underline == r.underline)
                p.runs.last().text += r.text;
            else
                p.runs.append(r);
        }
        out.append(p);
    }
    return out;
}

// All inserts form one edit block. Each new block gets an empty character format, so no marks
// carry over, and the weight is always set, to Normal when a run is not bold.
void SetRtfDocument(QTextDocument &doc, const TRtfDocument &rtf)
{
    doc.clear();
    QTextCursor c(&doc);
    c.beginEditBlock();
    for (qsizetype i = 0; i < rtf.size(); ++i) {
        if (i > 0)
            c.insertBlock(QTextBlockFormat(), QTextCharFormat());
        for (const TRtfRun &r : rtf[i].runs) {
            QTextCharFormat f;
            if (r.color.isValid())
                f.setForeground(r.color);
            f.setFontWeight(r.bold ? QFont::Bold : QFont::Normal);
            f.setFontUnderline(r.underline);
            c.insertText(r.text, f);
        }
    }
    c.endEditBlock();
}

} // namespace tw
