#pragma once
// The one writer of scheduler log lines. A line is the date, a blank, the time,
// " - " and the text (an empty text gives an empty line); it goes to today's log
// view and, when asked, to the running session's own log file: plain text, CR LF,
// at most 10001 lines, the oldest dropped first.
//
// The view is reached through two callbacks so that the writer needs no window.
#include "model/SiteRecords.h"

#include <QString>
#include <functional>

namespace tw {

class TSchedulerLog {
public:
    // The view: append a line in a colour (0 black), bold or not; replace the
    // last line (the progress line). The status bar: one message.
    std::function<void(const QString &line, int color, bool bold)> AppendToView;
    std::function<void(const QString &line)> ReplaceLastViewLine;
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
    // Replaces the view's last line (the file is not touched).
    void ReplaceLast(const QString &text);

    // The line as written: date, time, " - ", text; empty for an empty text.
    QString LineOf(const QString &text) const;

    // Appends a line to a session log file, keeping at most 10001 lines. The file
    // is rewritten through a temporary file. False with the reason.
    static bool AppendSessionLogFile(const QString &path, const QString &line, QString *error = nullptr);

private:
    bool fileErrorShown_ = false;
};

} // namespace tw
