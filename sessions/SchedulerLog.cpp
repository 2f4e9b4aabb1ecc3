#include "sessions/SchedulerLog.h"

#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "sessions/StringIds.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace tw {

namespace {
constexpr int kSessionLogMaxLines = 10001;
constexpr int kSessionIdLength = 12;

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
    const TDateTime now = Now ? Now() : tw::Now();
    return DateToStr(now) + QLatin1Char(' ') + TimeToStr(now) + QStringLiteral(" - ") + oneLine(text);
}

void TSchedulerLog::AppendToSessionFile(TSessionDescr &session, const QString &line)
{
    if (!session.LogEnabled)
        return;
    if (!IsValidFileName(session.LogFile)) {
        session.LogEnabled = 0;
        Add(LoadStr(IDS_LOG_INVALID_FILENAME), ErrorColor, false, nullptr);
        return;
    }
    QString error;
    if (!AppendSessionLogFile(session.LogFile, line, &error)) {
        if (!fileErrorShown_ && StatusMessage)
            StatusMessage(Format(LoadStr(IDS_LOG_FILE_NOT_WRITTEN), {session.LogFile, error}));
        fileErrorShown_ = true;
    } else {
        fileErrorShown_ = false;
    }
}

void TSchedulerLog::Add(const QString &text, int color, bool bold, TSessionDescr *session)
{
    const QString line = LineOf(text);
    if (session)
        AppendToSessionFile(*session, line);
    if (AppendToView)
        AppendToView(line, color, bold);
    // Only a text that carries the tag itself gets a link.
    if (MarkLink && text.contains(LoadStr(IDS_LOG_SESSION_ID_TAG)))
        for (const auto &[offset, length] : SessionIdLinks(line))
            MarkLink(offset, length);
    SaveDayFile();
}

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
        p = text.indexOf(tag, from + qMax(length, 0), Qt::CaseInsensitive);
    }
    return links;
}

bool TSchedulerLog::SaveDayFile()
{
    const QString path = DayFilePath ? DayFilePath() : QString();
    if (path.isEmpty() || !ViewContent)
        return false;
    const QByteArray content = ViewContent();
    QSaveFile f(path);
    if (f.open(QIODevice::WriteOnly) && f.write(content) == content.size() && f.commit()) {
        dayFileNoteShown_ = false;
        return true;
    }
    if (!dayFileNoteShown_) {
        dayFileNoteShown_ = true;
        if (AppendToView)
            AppendToView(LineOf(Format(LoadStr(IDS_LOG_DAY_FILE_ERROR), {QDir::toNativeSeparators(path)})),
                         ErrorColor, false);
    }
    return false;
}

void TSchedulerLog::ReplaceLast(const QString &text)
{
    if (ReplaceLastViewLine)
        ReplaceLastViewLine(LineOf(text));
}

bool TSchedulerLog::AppendSessionLogFile(const QString &path, const QString &line, QString *error)
{
    QList<QByteArray> lines;
    QFile in(path);
    if (in.exists()) {
        if (!in.open(QIODevice::ReadOnly)) {
            if (error)
                *error = in.errorString();
            return false;
        }
        QByteArray all = in.readAll();
        in.close();
        if (all.endsWith("\r\n"))
            all.chop(2);
        else if (all.endsWith('\n'))
            all.chop(1);
        if (!all.isEmpty() || in.size() > 0)
            for (QByteArray l : all.split('\n')) {
                if (l.endsWith('\r'))
                    l.chop(1);
                lines << l;
            }
    }
    while (lines.size() > kSessionLogMaxLines - 1)
        lines.removeFirst();
    lines << toAnsi(line);
    QByteArray out;
    out.reserve(lines.size() * 64);
    for (const QByteArray &l : lines)
        out += l + "\r\n";
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(out) != out.size() || !f.commit()) {
        if (error)
            *error = f.errorString();
        return false;
    }
    return true;
}

} // namespace tw
