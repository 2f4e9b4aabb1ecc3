/*
 * Formats scheduler log lines and sends each one to three places: today's view through the
 * callbacks, the running session's own log file, and the RTF day file. Add fixes the order: day
 * change, line text, session file, view, links, then day file. appendDayFile patches the day file
 * in place only while its size and time still match what this writer last recorded; otherwise
 * SaveDayFile rewrites it whole. Session log files are tracked in a process-wide table keyed by
 * path, so an append needs no recount until another writer changes the file or it reaches the cap.
 */
#include "sessions/SchedulerLog.h"

#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "sessions/StringIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace tw {

namespace {
// The line cap of a session log file. AppendSessionLogFile appends while a file holds fewer lines
// than this and rewrites it at this count.
constexpr int kSessionLogMaxLines = 10001;

// Turns each C0 control character, DEL and the Unicode line and paragraph separators into a blank,
// so a text with embedded breaks still gives one line; e.g. "a\nb" becomes "a b".
QString oneLine(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        if (c.unicode() < 0x20 || c.unicode() == 0x7F || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = QLatin1Char(' ');
    return out;
}
} // namespace

QString TSchedulerLog::LineOf(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    // The injected clock is used when set, else the platform clock, so callers can fix the
    // timestamp.
    const TDateTime now = Now ? Now() : tw::Now();
    return DateToStr(now) + QLatin1Char(' ') + TimeToStr(now) + QStringLiteral(" - ") + oneLine(text);
}

void TSchedulerLog::AppendToSessionFile(TSessionDescr &session, const QString &line)
{
    if (!session.LogEnabled)
        return;
    // LogEnabled goes off before the error line is added, so later lines for this session skip the
    // file. The error line itself is added with no session.
    if (!IsValidFileName(session.LogFile)) {
        session.LogEnabled = 0;
        Add(LoadStr(IDS_LOG_INVALID_FILENAME), ErrorColor, false, nullptr);
        return;
    }
    QString error;
    if (!AppendSessionLogFile(session.LogFile, line, &error)) {
        // The flag keeps a run of failures to one status message, and a good append clears it so
        // the next failure is reported again. It is one flag for all sessions, not one per file.
        if (!fileErrorShown_ && StatusMessage)
            StatusMessage(Format(LoadStr(IDS_LOG_FILE_NOT_WRITTEN), {session.LogFile, error}));
        fileErrorShown_ = true;
    } else {
        fileErrorShown_ = false;
    }
}

void TSchedulerLog::Add(const QString &text, int color, bool bold, TSessionDescr *session)
{
    // DayChange runs before the line is built, so a line written after midnight goes to the new
    // day's view and file.
    if (DayChange)
        DayChange();
    const QString line = LineOf(text);
    if (session)
        AppendToSessionFile(*session, line);
    if (AppendToView)
        AppendToView(line, color, bold);
    // Only a text that carries the tag itself gets a link.
    if (MarkLink && text.contains(LoadStr(IDS_LOG_SESSION_ID_TAG)))
        for (const auto &[offset, length] : SessionIdLinks(line))
            MarkLink(offset, length);
    // The path is asked for again on each line. When the in-place append is refused (another path,
    // a changed file, no layout yet, a failed write), SaveDayFile writes the whole view.
    if (!appendDayFile(DayFilePath ? DayFilePath() : QString()))
        SaveDayFile();
}

bool TSchedulerLog::appendDayFile(const QString &path)
{
    // dayFile_ is empty before the first full save and after forgetDayFile, so the first line
    // after a start always falls back to a whole rewrite.
    if (!ViewLines || path.isEmpty() || path != dayFile_ || dayLayout_.lastParagraph < 0)
        return false;
    const QFileInfo info(path);
    // Size and modification time must equal those recorded at the last write; any other change to
    // the file forces the rewrite.
    if (!info.exists() || info.size() != dayFileSize_ || info.lastModified() != dayFileTime_)
        return false;
    // The new line goes where the closing brace is; after a progress line, that
    // line is written again as the view shows it now.
    const qint64 at = lastReplaced_ ? dayLayout_.lastParagraph : dayFileSize_ - RtfClosing().size();
    const int count = lastReplaced_ ? 2 : 1;
    const TRtfDocument lines = ViewLines(count);
    QByteArray out;
    qsizetype last = -1;
    // A short line list or a false return from AppendRtfParagraphs sends the caller to a whole
    // rewrite. last receives the offset, within out, of the final paragraph written.
    if (lines.size() != count || !AppendRtfParagraphs(out, lines, dayLayout_, &last))
        return false;
    QFile f(path);
    if (!OpenRegularFileToWrite(f, QIODevice::ReadWrite | QIODevice::Unbuffered | QIODevice::ExistingOnly)
        || !f.seek(at)) {
        forgetDayFile();
        return false;
    }
    // What the new bytes overwrite (the closing brace, or the progress line and
    // the brace): a write that fails half way (a full disk) puts it back, so the
    // file ends as it did, with its closing brace, and is rewritten whole later.
    const QByteArray tail = f.read(dayFileSize_ - at);
    if (tail.size() != dayFileSize_ - at || !f.seek(at)) {
        forgetDayFile();
        return false;
    }
    // The file is cut at the new end, because after a progress line the new bytes can be shorter
    // than those they replace.
    if (f.write(out) != out.size() || !f.resize(at + out.size())) {
        if (f.resize(dayFileSize_) && f.seek(at))
            f.write(tail);
        f.close();
        forgetDayFile();
        return false;
    }
    f.close();
    // The recorded state now describes the file as written. E.g. with at 5000, out 120 bytes and
    // last 40: size 5120, lastParagraph 5040.
    dayFileSize_ = at + out.size();
    dayFileTime_ = QFileInfo(path).lastModified();
    dayLayout_.lastParagraph = at + last;
    lastReplaced_ = false;
    dayFileNoteShown_ = false;
    return true;
}

// The search ignores case. Each range starts right after the tag and is at most kSessionIdLength
// long, shorter at the text's end; a tag at the very end gives none. E.g. with the 12-character
// tag at 2, from is 14 and the range is (14, 12).
QList<QPair<int, int>> TSchedulerLog::SessionIdLinks(const QString &text)
{
    QList<QPair<int, int>> links;
    const QString tag = LoadStr(IDS_LOG_SESSION_ID_TAG);
    qsizetype p = text.indexOf(tag, 0, Qt::CaseInsensitive);
    while (p >= 0) {
        const qsizetype from = p + tag.size();
        const int length = int(qMin<qsizetype>(kSessionIdLength, text.size() - from));
        if (length > 0)
            links.append({int(from), length});
        // The next search starts after the id, so no tag is looked for inside an id's characters.
        p = text.indexOf(tag, from + qMax(length, 0), Qt::CaseInsensitive);
    }
    return links;
}

bool TSchedulerLog::SaveDayFile()
{
    const QString path = DayFilePath ? DayFilePath() : QString();
    // The in-place state is dropped first, so after a failed save the next line also tries a whole
    // rewrite.
    forgetDayFile();
    if (path.isEmpty() || (!ViewContent && !ViewLines))
        return false;
    TRtfLayout layout;
    QByteArray content;
    if (ViewLines) {
        TRtfDocument lines = ViewLines(-1);
        // The lines the view dropped are the file's first ones.
        const int dropped = ViewDroppedLines ? ViewDroppedLines(path) : 0;
        if (dropped > 0) {
            QFile old(path);
            // The dropped lines are taken from the current file's first paragraphs, and only when
            // that file opens.
            if (OpenRegularFile(old))
                lines = ReadRtf(old.readAll()).mid(0, dropped) + lines;
        }
        content = WriteRtf(lines, &layout);
    } else {
        content = ViewContent();
    }
    if (SaveFileContents(path, content, TFileAccess::Shared)) {
        dayFileNoteShown_ = false;
        // Only the ViewLines path records size, time and layout for in-place appends. With
        // ViewContent alone, every line rewrites the file.
        if (ViewLines) {
            dayFile_ = path;
            dayFileSize_ = content.size();
            dayFileTime_ = QFileInfo(path).lastModified();
            dayLayout_ = layout;
            lastReplaced_ = false;
        }
        return true;
    }
    if (!dayFileNoteShown_) {
        dayFileNoteShown_ = true;
        // The note goes to the view through AppendToView, not through Add, so it starts no further
        // save.
        if (AppendToView)
            AppendToView(LineOf(Format(LoadStr(IDS_LOG_DAY_FILE_ERROR), {QDir::toNativeSeparators(path)})),
                         ErrorColor, false);
    }
    return false;
}

void TSchedulerLog::ReplaceLast(const QString &text)
{
    // Without the callback nothing changes. With it, lastReplaced_ makes the next appendDayFile
    // rewrite the stale last paragraph.
    if (ReplaceLastViewLine) {
        ReplaceLastViewLine(LineOf(text));
        lastReplaced_ = true;
    }
}

namespace {

// What this process knows of a session log file it wrote last: its size and time
// then, and how many lines it held. A file that another hand changed is counted
// again.
struct SessionFileState {
    // -1 marks a slot not yet counted, so the first append to a path always reads the file.
    qint64 size = -1;
    QDateTime time;
    int lines = 0;
    // False when the file's last byte is not a line feed; the next append then adds CR LF first,
    // so the new line starts on its own.
    bool endsWithBreak = true;
};

QHash<QString, SessionFileState> &sessionFiles()
{
    // One table for the whole process, keyed by the path text as given.
    static QHash<QString, SessionFileState> files;
    return files;
}

// A missing file counts as empty, with no time. The line count is the LF count plus one for an
// unterminated last line; e.g. "a\r\nb" gives 1 + 1 = 2, with endsWithBreak false.
bool countLines(const QString &path, SessionFileState &state)
{
    QFile in(path);
    state = {};
    if (!in.exists()) {
        state.size = 0;
        return true;
    }
    if (!OpenRegularFile(in))
        return false;
    const QByteArray all = in.readAll();
    state.size = all.size();
    state.time = QFileInfo(path).lastModified();
    state.lines = int(all.count('\n'));
    state.endsWithBreak = all.isEmpty() || all.endsWith('\n');
    if (!state.endsWithBreak)
        ++state.lines;
    return true;
}

} // namespace

bool TSchedulerLog::AppendSessionLogFile(const QString &path, const QString &line, QString *error)
{
    // Below the cap the line is appended; only a full file is rewritten (without
    // its oldest line), so a line costs at most the cap's worth of text.
    SessionFileState &known = sessionFiles()[path];
    const QFileInfo info(path);
    // A missing file matches only a stored size of 0.
    const bool same = known.size >= 0 && (info.exists() ? info.size() == known.size && info.lastModified() == known.time
                                                        : known.size == 0);
    if (!same && !countLines(path, known)) {
        sessionFiles().remove(path);
        // The entry is removed, and the file is opened again only to fill error with the reason.
        QFile in(path); // the reason it could not be read
        OpenRegularFile(in, error);
        return false;
    }
    // E.g. with 10000 lines known, the line is appended and the count becomes 10001; the next line
    // goes through the rewrite.
    if (known.lines < kSessionLogMaxLines) {
        QByteArray out = known.endsWithBreak ? QByteArray() : QByteArray("\r\n");
        out += toAnsi(line) + "\r\n";
        QFile f(path);
        if (QString why; !OpenRegularFileToWrite(f, QIODevice::Append, &why) || f.write(out) != out.size() || !f.flush()) {
            if (error)
                *error = f.isOpen() ? f.errorString() : why;
            f.close();
            sessionFiles().remove(path);
            return false;
        }
        f.close();
        known.size = QFileInfo(path).size();
        known.time = QFileInfo(path).lastModified();
        ++known.lines;
        known.endsWithBreak = true;
        return true;
    }
    // The entry is dropped before the rewrite, so a failed rewrite leaves it absent and the next
    // call recounts.
    sessionFiles().remove(path);
    if (!rewriteSessionLogFile(path, line, error))
        return false;
    SessionFileState &written = sessionFiles()[path];
    written.size = QFileInfo(path).size();
    written.time = QFileInfo(path).lastModified();
    written.lines = kSessionLogMaxLines;
    written.endsWithBreak = true;
    return true;
}

bool TSchedulerLog::rewriteSessionLogFile(const QString &path, const QString &line, QString *error)
{
    QList<QByteArray> lines;
    QFile in(path);
    if (in.exists()) {
        if (!OpenRegularFile(in, error))
            return false;
        QByteArray all = in.readAll();
        in.close();
        // One trailing break is cut before the split, so it gives no empty last line. The CR
        // before each LF is stripped, so both CR LF and LF files read.
        if (all.endsWith("\r\n"))
            all.chop(2);
        else if (all.endsWith('\n'))
            all.chop(1);
        // An empty file gives no lines; a file holding only a break gives one empty line.
        if (!all.isEmpty() || in.size() > 0)
            for (QByteArray l : all.split('\n')) {
                if (l.endsWith('\r'))
                    l.chop(1);
                lines << l;
            }
    }
    // At most cap minus one of the newest lines are kept, so with the new line the file holds at
    // most the cap.
    while (lines.size() > kSessionLogMaxLines - 1)
        lines.removeFirst();
    lines << toAnsi(line);
    QByteArray out;
    out.reserve(lines.size() * 64);
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    return SaveFileContents(path, out, TFileAccess::Shared, error);
}

} // namespace tw
