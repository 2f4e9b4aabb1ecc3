#pragma once
// The view of a scheduler log page: read-only rich text in which chosen ranges
// are marked as links (blue, underlined). A left press on a link reports the
// link's character range and text; text goes in only as plain text.
#include "platform/Rtf.h"

#include <QTextCursor>
#include <QTextEdit>

namespace tw {

class TRichEditWithLinks : public QTextEdit {
    Q_OBJECT
public:
    explicit TRichEditWithLinks(QWidget *parent = nullptr);

    // Gives the current selection the link format (blue, underlined, reported when
    // pressed) or the plain one (the view's text colour, no underline). An empty
    // selection changes nothing.
    void SetSelectionLink(bool link);
    // Marks `length` characters from `start` as a link, leaving the selection.
    void MarkLink(int start, int length);
    // The same for many ranges (start, length) at once.
    void MarkLinks(const QList<QPair<int, int>> &ranges);
    // Selects `length` characters from `start` (document positions, as in
    // toPlainText()), clamped to the text.
    void Select(int start, int length);

    // Appends one line (one paragraph) in a colour (0x00BBGGRR) and weight; the
    // line's first character position is returned.
    int AppendLine(const QString &line, int color, bool bold);
    // Replaces the text of the last line, keeping its format.
    void ReplaceLastLine(const QString &line);
    // The lines held (an empty view holds none; an empty line counts).
    int LineCount() const { return lines_; }
    // The last this many lines at least are held (0: no limit). An appended line
    // may go up to a tenth beyond them; the next one drops the oldest, down to
    // this many, at once (a line dropped at a time would lay the whole view out
    // again for every line). A load keeps this many. DroppedLines counts those
    // dropped since the view was last cleared or loaded.
    int MaxLines = 0;
    int DroppedLines() const { return dropped_; }
    void Clear();
    // Removes the selected text (the view stays read-only for the user).
    void DeleteSelection();

    // The whole content as RTF, and the content replaced by RTF (or plain text).
    QByteArray Rtf() const;
    // The last `count` lines (all of them for -1) as RTF paragraphs.
    TRtfDocument LastLines(int count) const;
    void SetRtf(const QByteArray &bytes);

    // The link range at a document position; false when there is none.
    bool LinkAt(int position, int &cpMin, int &cpMax) const;

Q_SIGNALS:
    void OnHyperlinkClicked(tw::TRichEditWithLinks *view, int cpMin, int cpMax, const QString &text);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;

private:
    void setLinkFormat(QTextCursor &c, bool link);
    // A link name that none of the links touching the range of `c` has.
    QString linkHrefBesides(const QTextCursor &c) const;
    // Drops the oldest lines until `keep` are left.
    void dropOldest(int keep);

    int lines_ = 0;
    int dropped_ = 0;
};

} // namespace tw
