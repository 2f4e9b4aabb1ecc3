#pragma once
// A small Rich Text Format codec for the log views: paragraphs of runs, each run
// with a colour, bold and underline. The writer produces what word processors
// read; the reader takes that back and the usual layout of other producers, and
// skips what it does not show (fonts, style sheets, pictures, unknown words).
//
// Text is Windows-1252 in the file; characters outside it travel as \uN. The
// reader keeps no recursion: groups nest on an explicit stack of formats.
#include <QByteArray>
#include <QColor>
#include <QList>
#include <QString>

class QTextDocument;

namespace tw {

struct TRtfRun {
    QString text;
    QColor color; // invalid: the view's own text colour
    bool bold = false;
    bool underline = false;
    bool operator==(const TRtfRun &o) const
    {
        return text == o.text && color == o.color && bold == o.bold && underline == o.underline;
    }
};

struct TRtfParagraph {
    QList<TRtfRun> runs;
    QString text() const;
    bool operator==(const TRtfParagraph &o) const { return runs == o.runs; }
};

using TRtfDocument = QList<TRtfParagraph>;

// Where a written document's parts lie: its colour table, and the offset of its
// last paragraph (-1: none).
struct TRtfLayout {
    QList<QColor> colors;
    qsizetype lastParagraph = -1;
};

// The document as RTF. Every paragraph ends with \par; a document of one empty
// paragraph (an empty view) gives no paragraph at all.
QByteArray WriteRtf(const TRtfDocument &doc, TRtfLayout *layout = nullptr);
// What a written document ends with: the closing brace and a line break.
const QByteArray &RtfClosing();
// Appends paragraphs for a file written with `layout`, in place of its closing
// (the caller cuts the file at its closing and writes `out` there), followed by a
// new closing. False, with nothing appended, when a run has a colour that the
// file's colour table lacks. *lastParagraph gets the offset in `out` of the last
// paragraph.
bool AppendRtfParagraphs(QByteArray &out, const TRtfDocument &paragraphs, const TRtfLayout &layout,
                         qsizetype *lastParagraph = nullptr);
// Reads RTF; bytes that do not begin with "{\rtf" are plain text, one paragraph
// per line (CR LF, LF or CR). Never fails: what cannot be read is left out.
TRtfDocument ReadRtf(const QByteArray &bytes);

// The bridge to a text document: its blocks as paragraphs, a fragment's
// foreground, weight and underline as the run's marks.
// lastCount >= 0: only the last so many blocks.
TRtfDocument RtfDocumentOf(const QTextDocument &doc, int lastCount = -1);
// Replaces the document's content with `rtf` (the runs' marks as char formats).
void SetRtfDocument(QTextDocument &doc, const TRtfDocument &rtf);

} // namespace tw
