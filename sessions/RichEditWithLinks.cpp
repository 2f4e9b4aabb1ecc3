/*
 * A read-only QTextEdit holds the scheduler log as one paragraph per line and marks character
 * ranges as links. A link is a merged character format with an anchor and a "link:n" href. LinkAt
 * joins neighbouring fragments of one href into a single range; mouse press and move find the
 * character under the pointer by a layout hit test and use LinkAt to report a link or switch the
 * cursor. lines_ is kept up to date by append, load and delete, and drives both the trimming in
 * AppendLine and the empty-view cases of the RTF export.
 */
#include "sessions/RichEditWithLinks.h"

#include "model/AppSettings.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QStringList>

#include <algorithm>

namespace tw {

TRichEditWithLinks::TRichEditWithLinks(QWidget *parent) : QTextEdit(parent)
{
    setReadOnly(true);
    setAcceptRichText(false);
    // Undo is off so that appended log lines build up no undo history.
    setUndoRedoEnabled(false);
    // No wrap keeps each log line on one visual row.
    setLineWrapMode(QTextEdit::NoWrap);
    setFrameShape(QFrame::NoFrame);
    // Tracking on the viewport delivers mouseMoveEvent without a pressed button, so the pointer
    // can change over links.
    viewport()->setMouseTracking(true);
}

void TRichEditWithLinks::SetSelectionLink(bool link)
{
    QTextCursor c = textCursor();
    if (c.hasSelection())
        setLinkFormat(c, link);
}

void TRichEditWithLinks::MarkLink(int start, int length) { MarkLinks({{start, length}}); }

void TRichEditWithLinks::MarkLinks(const QList<QPair<int, int>> &ranges)
{
    // Positions run 0..characterCount()-1, because the count includes the final paragraph
    // separator; an empty document gives end 0.
    const int end = document()->characterCount() - 1;
    QTextCursor c(document());
    // One edit block: the view lays its text out once, not once per link.
    c.beginEditBlock();
    for (const auto &[start, length] : ranges) {
        c.setPosition(std::clamp(start, 0, end));
        // A negative length counts as 0 and both ends are clamped, so a range off the text
        // shrinks; one left empty is skipped.
        c.setPosition(std::clamp(start + std::max(length, 0), 0, end), QTextCursor::KeepAnchor);
        if (c.hasSelection())
            setLinkFormat(c, true);
    }
    c.endEditBlock();
}

QString TRichEditWithLinks::linkHrefBesides(const QTextCursor &c) const
{
    // The character before the range and the one after it.
    const int end = document()->characterCount() - 1;
    QStringList touching;
    // charFormat at a position is that of the character before it. For a range 5..8 this checks
    // positions 5 and 9, the characters at 4 and 8; position 0 has no character before it.
    for (const int after : {c.selectionStart(), c.selectionEnd() + 1})
        if (after > 0 && after <= end) {
            QTextCursor at(document());
            at.setPosition(after);
            if (const QTextCharFormat f = at.charFormat(); f.isAnchor())
                touching << f.anchorHref();
        }
    // At most two hrefs are collected, so the loop stops by link:3 at the latest: neighbours
    // link:1 and link:2 give link:3, no neighbour gives link:1.
    for (int id = 1;; ++id)
        if (const QString href = QStringLiteral("link:%1").arg(id); !touching.contains(href))
            return href;
}

void TRichEditWithLinks::setLinkFormat(QTextCursor &c, bool link)
{
    QTextCharFormat f;
    if (link) {
        f.setAnchor(true);
        // Each marked range is a link of its own, also where two ranges touch: its
        // name differs from those of the links beside it. Three names serve every
        // link: a document keeps each format it was given until it is cleared, so
        // a name of its own per link would grow today's view with every line.
        f.setAnchorHref(linkHrefBesides(c));
        f.setForeground(QColor(0, 0, 255));
        f.setFontUnderline(true);
    } else {
        f.setAnchor(false);
        f.setAnchorHref(QString());
        // Unmarking clears the href and restores the palette colour, so LinkAt no longer finds a
        // link there.
        f.setForeground(palette().text());
        f.setFontUnderline(false);
    }
    // Merging changes only the properties set here, so the bold weight from AppendLine stays.
    c.mergeCharFormat(f);
}

void TRichEditWithLinks::Select(int start, int length)
{
    QTextCursor c(document());
    const int end = document()->characterCount() - 1;
    c.setPosition(std::clamp(start, 0, end));
    c.setPosition(std::clamp(start + std::max(length, 0), 0, end), QTextCursor::KeepAnchor);
    setTextCursor(c);
}

int TRichEditWithLinks::AppendLine(const QString &line, int color, bool bold)
{
    QTextCharFormat f;
    f.setForeground(ColorFromRef(color));
    f.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    // Trimming waits for MaxLines plus a tenth (at least one). With MaxLines 100 it runs at 110
    // lines, keeps 99, and this line makes 100.
    if (MaxLines > 0 && lines_ >= MaxLines + std::max(MaxLines / 10, 1))
        dropOldest(MaxLines - 1);
    QTextCursor c(document());
    c.movePosition(QTextCursor::End);
    // The first line goes into the document's existing empty block; each later one opens a new
    // block carrying the same format.
    if (lines_ > 0)
        c.insertBlock(QTextBlockFormat(), f);
    const int start = c.position();
    c.insertText(line, f);
    ++lines_;
    return start;
}

void TRichEditWithLinks::ReplaceLastLine(const QString &line)
{
    // An empty view has nothing to replace; otherwise the last block's whole text is replaced and
    // lines_ stays the same.
    if (lines_ == 0)
        return;
    QTextCursor c(document()->lastBlock());
    c.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    c.insertText(line);
}

void TRichEditWithLinks::dropOldest(int keep)
{
    // Lines above `keep` are dropped; a negative keep counts as 0.
    const int drop = lines_ - std::max(keep, 0);
    if (drop <= 0)
        return;
    QTextCursor c(document());
    if (drop >= lines_) {
        // Dropping every line clears the document instead of selecting to the start of a block
        // that does not exist.
        clear();
    } else {
        // Selects from position 0 to the start of block `drop`, so the first `drop` lines go with
        // their separators.
        c.setPosition(document()->findBlockByNumber(drop).position(), QTextCursor::KeepAnchor);
        c.removeSelectedText();
    }
    lines_ -= drop;
    dropped_ += drop;
}

void TRichEditWithLinks::Clear()
{
    clear();
    lines_ = 0;
    dropped_ = 0;
}

QByteArray TRichEditWithLinks::Rtf() const
{
    // lines_ decides emptiness: a cleared view exports an empty document, while one empty appended
    // line exports one paragraph.
    return WriteRtf(lines_ == 0 ? TRtfDocument() : RtfDocumentOf(*document()));
}

TRtfDocument TRichEditWithLinks::LastLines(int count) const
{
    return lines_ == 0 ? TRtfDocument() : RtfDocumentOf(*document(), count);
}

void TRichEditWithLinks::SetRtf(const QByteArray &bytes)
{
    const TRtfDocument rtf = ReadRtf(bytes);
    SetRtfDocument(*document(), rtf);
    lines_ = int(rtf.size());
    dropped_ = 0;
    // dropped_ restarts at 0 and then counts only what this trim removes; a load keeps exactly
    // MaxLines, with no tenth of slack.
    if (MaxLines > 0)
        dropOldest(MaxLines);
}

void TRichEditWithLinks::DeleteSelection()
{
    QTextCursor c = textCursor();
    if (!c.hasSelection())
        return;
    // The view is read-only for the user; the program removes the text.
    c.removeSelectedText();
    setTextCursor(c);
    // Recounted from the blocks: a fully emptied document still has one block, which counts as no
    // line.
    lines_ = document()->isEmpty() && document()->blockCount() == 1 ? 0 : document()->blockCount();
}

bool TRichEditWithLinks::LinkAt(int position, int &cpMin, int &cpMax) const
{
    // Only the position's own block is searched, so a reported range never crosses a line.
    const QTextBlock block = document()->findBlock(position);
    if (!block.isValid())
        return false;
    struct Piece {
        int start, end;
        QString href;
    };
    QList<Piece> pieces;
    int hit = -1;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment frag = it.fragment();
        const QTextCharFormat f = frag.charFormat();
        const Piece p{frag.position(), frag.position() + frag.length(), f.isAnchor() ? f.anchorHref() : QString()};
        // Fragment ends are exclusive, so the position just after a link's last character is not
        // on it.
        if (position >= p.start && position < p.end)
            hit = int(pieces.size());
        pieces.append(p);
    }
    if (hit < 0 || pieces[hit].href.isEmpty())
        return false;
    // One link may lie in several fragments (a format change inside it).
    int first = hit, last = hit;
    // Extends only while the neighbour has the same href and starts exactly where this range ends.
    // Touching links get different hrefs from linkHrefBesides, so they stay apart.
    while (first > 0 && pieces[first - 1].href == pieces[hit].href && pieces[first - 1].end == pieces[first].start)
        --first;
    while (last + 1 < pieces.size() && pieces[last + 1].href == pieces[hit].href
           && pieces[last + 1].start == pieces[last].end)
        ++last;
    cpMin = pieces[first].start;
    cpMax = pieces[last].end;
    return true;
}

namespace {

// The document position of the character under a viewport point; -1 off text.
int characterAt(const QTextEdit &view, const QPoint &viewportPos)
{
    // Scroll offsets are added to turn the viewport point into a document point for the layout.
    const QPointF contents(viewportPos.x() + view.horizontalScrollBar()->value(),
                           viewportPos.y() + view.verticalScrollBar()->value());
    return view.document()->documentLayout()->hitTest(contents, Qt::ExactHit);
}

} // namespace

void TRichEditWithLinks::mousePressEvent(QMouseEvent *event)
{
    // The base handler runs first, so a press still moves the caret; only a left press on a link
    // emits.
    QTextEdit::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    const int pos = characterAt(*this, event->position().toPoint());
    int cpMin = 0, cpMax = 0;
    if (pos < 0 || !LinkAt(pos, cpMin, cpMax))
        return;
    QTextCursor c(document());
    c.setPosition(cpMin);
    c.setPosition(cpMax, QTextCursor::KeepAnchor);
    // The link text is taken through a separate cursor, leaving the view's own selection
    // untouched.
    Q_EMIT OnHyperlinkClicked(this, cpMin, cpMax, c.selectedText());
}

void TRichEditWithLinks::mouseMoveEvent(QMouseEvent *event)
{
    QTextEdit::mouseMoveEvent(event);
    const int pos = characterAt(*this, event->position().toPoint());
    int cpMin = 0, cpMax = 0;
    // Pointing hand over a link, I-beam everywhere else, including off the text.
    viewport()->setCursor(pos >= 0 && LinkAt(pos, cpMin, cpMax) ? Qt::PointingHandCursor : Qt::IBeamCursor);
}

} // namespace tw
