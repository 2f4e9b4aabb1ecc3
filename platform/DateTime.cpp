#include "platform/DateTime.h"

#include <QDate>
#include <QTime>
#include <cmath>

namespace tw {
namespace {
const QDate kEpoch(1899, 12, 30);
TDateTime g_nowOverride = 0;
constexpr double kMsPerDay = 86400000.0;
constexpr qint64 kMsPerDayInt = 86400000;
// The days of 0001-01-01 and 9999-12-31.
constexpr qint64 kFirstDay = -693593;
constexpr qint64 kLastDay = 2958465;

// A value as whole days and the milliseconds of the day: the total milliseconds
// rounded, the days truncated towards 1899-12-30, the time of day taken from the
// magnitude, so that -1.25 is day -1 at 06:00 and a value a hair before midnight
// is the next day at 00:00. Values that are no dates read as 1899-12-30 00:00.
void split(TDateTime value, qint64 &days, qint64 &ms)
{
    days = 0;
    ms = 0;
    if (!std::isfinite(value) || std::fabs(value) > 1e7)
        return;
    const qint64 total = std::llround(value * kMsPerDay);
    if (total / kMsPerDayInt < kFirstDay || total / kMsPerDayInt > kLastDay)
        return;
    days = total / kMsPerDayInt;
    ms = std::abs(total % kMsPerDayInt);
}

QDate dateOf(TDateTime value)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    return kEpoch.addDays(days);
}
} // namespace

TDateTime Now()
{
    if (g_nowOverride != 0)
        return g_nowOverride;
    return FromQDateTime(QDateTime::currentDateTime());
}

TDateTime Date() { return std::trunc(Now()); }
TDateTime Time() { const TDateTime n = Now(); return std::fabs(n - std::trunc(n)); }
void setNowOverride(TDateTime value) { g_nowOverride = value; }

bool TryEncodeDate(int year, int month, int day, TDateTime &out)
{
    if (year < 1 || year > 9999 || !QDate::isValid(year, month, day))
        return false;
    out = static_cast<double>(kEpoch.daysTo(QDate(year, month, day)));
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &out)
{
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59
        || msec < 0 || msec > 999)
        return false;
    out = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + msec) / kMsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day)
{
    TDateTime v = 0;
    return TryEncodeDate(year, month, day, v) ? v : 0;
}

TDateTime EncodeTime(int hour, int minute, int second, int msec)
{
    TDateTime v = 0;
    return TryEncodeTime(hour, minute, second, msec, v) ? v : 0;
}

TDateTime ComposeDateTime(TDateTime date, TDateTime time)
{
    const double days = std::trunc(date);
    const double fraction = std::fabs(time - std::trunc(time));
    return days < 0 ? days - fraction : days + fraction;
}

bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime &out)
{
    TDateTime d = 0, t = 0;
    if (!TryEncodeDate(year, month, day, d) || !TryEncodeTime(hour, minute, second, msec, t))
        return false;
    out = ComposeDateTime(d, t);
    return true;
}

void DecodeDate(TDateTime value, int &year, int &month, int &day)
{
    const QDate d = dateOf(value);
    year = d.year();
    month = d.month();
    day = d.day();
}

void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec)
{
    qint64 days = 0, ms = 0;
    split(value, days, ms);
    hour = static_cast<int>(ms / 3600000);
    ms %= 3600000;
    minute = static_cast<int>(ms / 60000);
    ms %= 60000;
    second = static_cast<int>(ms / 1000);
    msec = static_cast<int>(ms % 1000);
}

int DayOfWeek(TDateTime value)
{
    return dateOf(value).dayOfWeek() % 7 + 1; // Qt: Monday 1 .. Sunday 7
}

QDateTime ToQDateTime(TDateTime value)
{
    int h, n, s, z;
    DecodeTime(value, h, n, s, z);
    return QDateTime(dateOf(value), QTime(h, n, s, z));
}

TDateTime FromQDateTime(const QDateTime &value)
{
    const QTime t = value.time();
    TDateTime tm = 0;
    TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), tm);
    return ComposeDateTime(static_cast<double>(kEpoch.daysTo(value.date())), tm);
}

QString DateToStr(TDateTime value) { return FormatDateTime(QStringLiteral("dd/mm/yyyy"), value); }
QString TimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("hh:nn:ss"), value); }
QString DateTimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), value); }

namespace {
bool parseNumbers(const QString &text, QChar sep, int count, int *out)
{
    const QStringList parts = text.trimmed().split(sep);
    if (parts.size() != count)
        return false;
    for (int i = 0; i < count; ++i) {
        bool ok = false;
        out[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return false;
    }
    return true;
}
} // namespace

bool TryStrToDate(const QString &text, TDateTime &out)
{
    int v[3];
    return parseNumbers(text, QLatin1Char('/'), 3, v) && TryEncodeDate(v[2], v[1], v[0], out);
}

bool TryStrToTime(const QString &text, TDateTime &out)
{
    int v[3] = {0, 0, 0};
    if (!parseNumbers(text, QLatin1Char(':'), 3, v) && !parseNumbers(text, QLatin1Char(':'), 2, v))
        return false;
    return TryEncodeTime(v[0], v[1], v[2], 0, out);
}

bool TryStrToDateTime(const QString &text, TDateTime &out)
{
    const QString t = text.trimmed();
    const qsizetype blank = t.indexOf(QLatin1Char(' '));
    TDateTime d = 0, tm = 0;
    if (blank < 0) {
        if (!TryStrToDate(t, d))
            return false;
        out = d;
        return true;
    }
    if (!TryStrToDate(t.left(blank), d) || !TryStrToTime(t.mid(blank + 1), tm))
        return false;
    out = ComposeDateTime(d, tm);
    return true;
}

QString FormatDateTime(const QString &pattern, TDateTime value)
{
    int y, m, d, h, n, s, z;
    DecodeDate(value, y, m, d);
    DecodeTime(value, h, n, s, z);
    QString out;
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    qsizetype i = 0;
    const qsizetype len = pattern.size();
    auto run = [&](QChar c) {
        qsizetype k = i;
        while (k < len && pattern.at(k).toLower() == c)
            ++k;
        return k - i;
    };
    while (i < len) {
        const QChar c = pattern.at(i);
        const QChar lc = c.toLower();
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = pattern.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? len : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const qsizetype r = run(lc);
        if (lc == QLatin1Char('y')) {
            out += r >= 3 ? QStringLiteral("%1").arg(y, 4, 10, QLatin1Char('0')) : two(y % 100);
        } else if (lc == QLatin1Char('m')) {
            out += r >= 2 ? two(m) : QString::number(m);
        } else if (lc == QLatin1Char('d')) {
            out += r >= 2 ? two(d) : QString::number(d);
        } else if (lc == QLatin1Char('h')) {
            out += r >= 2 ? two(h) : QString::number(h);
        } else if (lc == QLatin1Char('n')) {
            out += r >= 2 ? two(n) : QString::number(n);
        } else if (lc == QLatin1Char('s')) {
            out += r >= 2 ? two(s) : QString::number(s);
        } else if (lc == QLatin1Char('z')) {
            out += r >= 3 ? QStringLiteral("%1").arg(z, 3, 10, QLatin1Char('0')) : QString::number(z);
        } else {
            out += c;
            i += 1;
            continue;
        }
        i += r;
    }
    return out;
}

} // namespace tw
