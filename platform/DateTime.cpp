/*
 * Converts between TDateTime day counts, calendar parts, Qt date types, text and UTC instants.
 * split is the one decoder behind DecodeDate, DecodeTime, FormatDateTime and ToQDateTime, so
 * non-finite or out-of-range values all read as 1899-12-30 00:00. Now and NowInstantMs check two
 * test overrides before the real clock. The instant functions map wall times to instants through
 * UtcOffsetAt, the C library's local zone, including repeated and skipped hours. SteadyMs is
 * separate: a monotonic count for timing waits.
 */
#include "platform/DateTime.h"
#include "platform/SteadyClock.h"

#include <QDate>
#include <QElapsedTimer>
#include <QTime>
#include <cmath>
#include <ctime>

namespace tw {
namespace {
const QDate kEpoch(1899, 12, 30);
// Zero means unset for both overrides. The instant override is checked first wherever both are
// read.
TDateTime g_nowOverride = 0;
qint64 g_instantOverride = 0;
// Days from 1899-12-30 to 1970-01-01.
constexpr qint64 kUnixEpochDays = 25569;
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
    // The 1e7 bound comes before the multiplication, so llround always gets a value it can
    // represent. The day bounds then reject anything outside 0001..9999.
    if (!std::isfinite(value) || std::fabs(value) > 1e7)
        return;
    const qint64 total = std::llround(value * kMsPerDay);
    if (total / kMsPerDayInt < kFirstDay || total / kMsPerDayInt > kLastDay)
        return;
    days = total / kMsPerDayInt;
    // Division truncates towards zero, so the remainder carries the sign. For -1.25: total is
    // -108000000, giving days -1, and the remainder -21600000 becomes 21600000 ms, which is 06:00.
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
    if (g_instantOverride != 0)
        return LocalOfInstant(g_instantOverride);
    if (g_nowOverride != 0)
        return g_nowOverride;
    return FromQDateTime(QDateTime::currentDateTime());
}

void setNowInstantOverride(qint64 instant) { g_instantOverride = instant; }

// Rounds to the nearest second: 1.5 gives 129600.
qint64 LocalSecondsOf(TDateTime value) { return std::llround(value * 86400.0); }

int UtcOffsetAt(qint64 instant)
{
    const std::time_t t = static_cast<std::time_t>(instant);
    std::tm parts{};
    // If localtime_r fails, the offset is 0, so the instant is read as UTC. tm_gmtoff is seconds
    // east of UTC.
    if (!localtime_r(&t, &parts))
        return 0;
    return static_cast<int>(parts.tm_gmtoff);
}

TDateTime LocalOfInstant(qint64 instant)
{
    const qint64 local = instant + UtcOffsetAt(instant) + kUnixEpochDays * 86400;
    // This is floor division, so an instant just before midnight stays on the earlier day. A local
    // time of -1 s gives days -1 and rest 86399. Instant 0 in a UTC zone gives exactly 25569.0.
    const qint64 days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    const qint64 rest = local - days * 86400;
    return static_cast<double>(days) + static_cast<double>(rest) / 86400.0;
}

bool InstantsOfLocal(TDateTime local, qint64 &first, qint64 &second)
{
    // The wall time read as UTC, less each offset the zone has around it.
    const qint64 wall = LocalSecondsOf(local) - kUnixEpochDays * 86400;
    // Each candidate offset, taken from a day before and a day after, is kept only if the zone
    // really has that offset at the resulting instant. Equal offsets give the same t twice. In a
    // repeated hour both fit, and first is the earlier.
    const int before = UtcOffsetAt(wall - 86400);
    const int after = UtcOffsetAt(wall + 86400);
    bool found = false;
    for (const int offset : {before, after}) {
        const qint64 t = wall - offset;
        if (UtcOffsetAt(t) != offset)
            continue;
        if (!found) {
            first = second = t;
            found = true;
        } else {
            first = qMin(first, t);
            second = qMax(second, t);
        }
    }
    if (!found) {
        // Skipped: the instant the clock jumps past it.
        qint64 low = wall - after, high = wall - before;
        // Binary search for the first second that already has the later offset. low stays below
        // the jump and high at or after it, until they are one second apart.
        while (high - low > 1) {
            const qint64 mid = low + (high - low) / 2;
            (UtcOffsetAt(mid) == after ? high : low) = mid;
        }
        first = second = high;
    }
    return found;
}

qint64 InstantOfLocal(TDateTime local, qint64 notBefore)
{
    qint64 first = 0, second = 0;
    InstantsOfLocal(local, first, second);
    // When first lies before notBefore, second is returned whatever its own position.
    return first >= notBefore ? first : second;
}

qint64 NowInstantMs()
{
    if (g_instantOverride != 0)
        return g_instantOverride * 1000;
    if (g_nowOverride != 0) {
        const qint64 ms = std::llround(g_nowOverride * kMsPerDay);
        // The wall clock is floored to whole seconds, so ms -1500 gives whole -2000. That second
        // is mapped to its first instant and the remaining 500 ms are added back.
        const qint64 whole = ms - ((ms % 1000) + 1000) % 1000;
        qint64 first = 0, second = 0;
        InstantsOfLocal(static_cast<double>(whole) / kMsPerDay, first, second);
        return first * 1000 + (ms - whole);
    }
    return QDateTime::currentMSecsSinceEpoch();
}

qint64 NowInstant()
{
    const qint64 ms = NowInstantMs();
    // Floor division to seconds: -1 ms gives -1 s, not 0.
    return ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
}

TDateTime Date() { return std::trunc(Now()); }
// Date truncates and Time takes the magnitude of the fraction, matching the negative-value
// convention: -1.25 gives Date -1 and Time 0.25.
TDateTime Time() { const TDateTime n = Now(); return std::fabs(n - std::trunc(n)); }
void setNowOverride(TDateTime value)
{
    g_nowOverride = value;
    g_instantOverride = 0;
}

bool TryEncodeDate(int year, int month, int day, TDateTime &out)
{
    // The year bounds are checked as well as QDate validity, because QDate also accepts years
    // outside 1..9999.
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
    // 18:00:00.000 gives 64800000 / 86400000 = 0.75.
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
    // The date's fraction and the time's whole days are both dropped. Date -1 with time 0.25 gives
    // -1.25; date 2.9 with time 1.25 gives 2.25.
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
    // Qt numbers Monday 1 to Sunday 7. %7+1 turns Sunday's 7 into 1, Monday into 2 and Saturday
    // into 7.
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
    // An invalid time fails the encoder and leaves tm at 0, which is midnight.
    TryEncodeTime(t.hour(), t.minute(), t.second(), t.msec(), tm);
    return ComposeDateTime(static_cast<double>(kEpoch.daysTo(value.date())), tm);
}

// In these patterns "mm" is always the month and "nn" the minutes.
QString DateToStr(TDateTime value) { return FormatDateTime(QStringLiteral("dd/mm/yyyy"), value); }
QString TimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("hh:nn:ss"), value); }
QString DateTimeToStr(TDateTime value) { return FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn:ss"), value); }

namespace {
bool parseNumbers(const QString &text, QChar sep, int count, int *out)
{
    // The whole text and each part are trimmed, so " 5 / 3 / 2024" parses. An empty or non-numeric
    // part fails.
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
    // The parts come in day/month/year order: "31/12/2024" gives v = {31, 12, 2024} and
    // TryEncodeDate(2024, 12, 31).
    return parseNumbers(text, QLatin1Char('/'), 3, v) && TryEncodeDate(v[2], v[1], v[0], out);
}

bool TryStrToTime(const QString &text, TDateTime &out)
{
    int v[3] = {0, 0, 0};
    // A time given as "08:30" parses with two parts, and the seconds stay 0.
    if (!parseNumbers(text, QLatin1Char(':'), 3, v) && !parseNumbers(text, QLatin1Char(':'), 2, v))
        return false;
    return TryEncodeTime(v[0], v[1], v[2], 0, out);
}

bool TryStrToDateTime(const QString &text, TDateTime &out)
{
    const QString t = text.trimmed();
    // The first blank separates date from time. Text with no blank must be a date alone, read as
    // midnight.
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
        // The text up to the matching quote is copied verbatim, and an unclosed quote copies to
        // the end. A pair of quotes with nothing between them adds nothing.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const qsizetype end = pattern.indexOf(c, i + 1);
            const qsizetype stop = end < 0 ? len : end;
            out += pattern.mid(i + 1, stop - i - 1);
            i = stop + 1;
            continue;
        }
        const qsizetype r = run(lc);
        if (lc == QLatin1Char('y')) {
            // A whole run is used up by one field: "yyyyy" prints one zero-padded four-digit year,
            // and "mmm" prints one two-digit month.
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
            // Any other character is copied on its own, which is how separators such as '/' and
            // ':' pass through.
            out += c;
            i += 1;
            continue;
        }
        i += r;
    }
    return out;
}

qint64 SteadyMs()
{
    // The static is initialised on the first call, so SteadyMs counts from that call, not from
    // program start, and returns about 0 the first time.
    static const QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

} // namespace tw
