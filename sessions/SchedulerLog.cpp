#include "sessions/SchedulerLog.h"

#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "sessions/StringIds.h"

#include <QFile>
#include <QSaveFile>

namespace tw {

namespace {
constexpr int kSessionLogMaxLines = 10001;
}

QString TSchedulerLog::LineOf(const QString &text) const
{
    if (text.isEmpty())
        return QString();
    const TDateTime now = Now ? Now() : tw::Now();
    return DateToStr(now) + QLatin1Char(' ') + TimeToStr(now) + QStringLiteral(" - ") + text;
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
