#pragma once
// The one writer of scheduler log lines. A line is the date, a blank, the time,
// " - " and the text (an empty text gives an empty line); it goes to today's log
// view and, when asked, to the running session's own log file: plain text, CR LF,
// at most 10001 lines, the oldest dropped first.
//
// The view is reached through callbacks so that the writer needs no window. The
// day file holds the view's whole content (RTF), and the older lines the view has
// dropped before them. A line is written in place of the file's closing brace,
// followed by a new one; a write that fails half way (a full disk) puts the old
// end back, so the file is as it was, closing brace included. Only a crash in the
// middle of that write leaves the file cut; the first line after a start rewrites
// it whole. The file is rewritten whole only when it is not as this writer left
// it (another size or time, a start), or when a line brings a colour that its
// colour table lacks.
// Control characters of a text become blanks: one call, one line. A text that
// holds "[Session ID:" gets the 12 characters after that tag marked as a link.
#include "model/SiteRecords.h"
#include "platform/Rtf.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <functional>

namespace tw {

class TSchedulerLog {
public:
    // The digits of a session's identifier in a log line.
    static constexpr int kSessionIdLength = 12;
    // The view: append a line in a colour (0 black), bold or not; replace the
    // last line (the progress line). The status bar: one message.
    std::function<void(const QString &line, int color, bool bold)> AppendToView;
    std::function<void(const QString &line)> ReplaceLastViewLine;
    // Marks `length` characters from `offset` of the line just appended as a link.
    std::function<void(int offset, int length)> MarkLink;
    // The day file and the view's content for it; no path: no file.
    std::function<QString()> DayFilePath;
    // Before each line: the log moves to the new day when the date has changed
    // (a run that goes past midnight writes its later lines to the new day's file).
    std::function<void()> DayChange;
    std::function<QByteArray()> ViewContent;
    // The view's last `count` lines (-1: all) as paragraphs; without it every line
    // rewrites the day file from ViewContent.
    std::function<TRtfDocument(int count)> ViewLines;
    // The lines the view no longer holds (it keeps a bounded number) that lie at
    // the start of the day file `path`: a rewrite of the file keeps them, as the
    // file holds them.
    std::function<int(const QString &path)> ViewDroppedLines;
    std::function<void(const QString &message)> StatusMessage;
    // The clock of the lines' date and time.
    std::function<TDateTime()> Now;
    // The error colour (the setting ColorErrLog).
    int ErrorColor = 0x0000FF;

    // Writes a line. With session set and its log option on, the line also goes
    // to its log file; an unusable file name switches the option off with an error
    // line; a file that cannot be written gives one status-bar message.
    void Add(const QString &text, int color, bool bold, TSessionDescr *session);
    // Appends a line to the session's log file only (when its option is on).
    void AppendToSessionFile(TSessionDescr &session, const QString &line);
    // Rewrites the day file whole. The first failure adds one note line to the view
    // (error colour) and no other until a write succeeds; the lines stay in the
    // view and the next good write saves them. False when not written.
    bool SaveDayFile();
    // Replaces the view's last line (the file is not touched).
    void ReplaceLast(const QString &text);

    // The line as written: date, time, " - ", text; empty for an empty text.
    // Control characters of the text become blanks.
    QString LineOf(const QString &text) const;

    // Appends a line to a session log file, keeping at most 10001 lines. The file
    // is rewritten through a temporary file. False with the reason.
    static bool AppendSessionLogFile(const QString &path, const QString &line, QString *error = nullptr);

    // The character range of the session id after each "[Session ID:" tag (any
    // letter case) of `text`: 12 characters, cut at the text's end.
    static QList<QPair<int, int>> SessionIdLinks(const QString &text);

private:
    // Writes the new last line into the day file; false when the file must be
    // rewritten whole.
    bool appendDayFile(const QString &path);
    void forgetDayFile() { dayFile_.clear(); }
    // Rewrites a full session log file without its oldest lines, then the line.
    static bool rewriteSessionLogFile(const QString &path, const QString &line, QString *error);

    bool fileErrorShown_ = false;
    bool dayFileNoteShown_ = false;
    // The day file as this writer left it: its path, size and time, its layout
    // (colour table, offset of the last line), and whether the view's last line
    // was replaced since (the progress line).
    QString dayFile_;
    qint64 dayFileSize_ = 0;
    QDateTime dayFileTime_;
    TRtfLayout dayLayout_;
    bool lastReplaced_ = false;
};

} // namespace tw
