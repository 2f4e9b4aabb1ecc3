#pragma once
// TDateTime: days since 1899-12-30 as a double, the time of day as its fraction.
// Every date and time that goes into a file or a record comes from one of these.
// Before 1899-12-30 the whole days count towards the epoch and the fraction away
// from zero: -1.25 is 1899-12-29 06:00 (and -0.75, like 0.75, 1899-12-30 18:00).
#include <QDateTime>
#include <QString>

namespace tw {

using TDateTime = double;

// The current local date and time. Tests may pin it with setNowOverride.
TDateTime Now();
TDateTime Date();   // today at midnight
TDateTime Time();   // the time of day only
void setNowOverride(TDateTime value); // 0 removes the override

// Instants: seconds since 1970-01-01 00:00 UTC. The local wall clock may repeat an
// hour (the end of summer time) or skip one; an instant does neither.
qint64 NowInstant();
qint64 NowInstantMs(); // the same in milliseconds
// Pins the clock to an instant (0 removes the pin): Now() is then its local time
// in the zone in use (TZ). A clock pinned with setNowOverride is read as local
// time, the first of the two instants of a repeated hour.
void setNowInstantOverride(qint64 instant);
// The local wall time of an instant, and its offset from UTC in seconds (east).
TDateTime LocalOfInstant(qint64 instant);
int UtcOffsetAt(qint64 instant);
// The instants a local wall time names: none in a skipped hour, two in a repeated
// one. `first` and `second` are equal when it names one instant; in a skipped hour
// both are the instant the clock jumps past it. False for a skipped wall time.
bool InstantsOfLocal(TDateTime local, qint64 &first, qint64 &second);
// The instant of a local wall time: its first occurrence at or after `notBefore`,
// else its last one.
qint64 InstantOfLocal(TDateTime local, qint64 notBefore);
// Whole seconds of a local time since 1899-12-30 and back (local seconds).
qint64 LocalSecondsOf(TDateTime value);

// Encoders refuse out-of-range parts by returning false (the value is left alone).
bool TryEncodeDate(int year, int month, int day, TDateTime &out);
bool TryEncodeTime(int hour, int minute, int second, int msec, TDateTime &out);
TDateTime EncodeDate(int year, int month, int day);               // 0 when invalid
TDateTime EncodeTime(int hour, int minute, int second, int msec); // 0 when invalid
// A date and a time of day in one value: the date's whole days with the time's
// fraction added, or taken away before 1899-12-30.
TDateTime ComposeDateTime(TDateTime date, TDateTime time);
bool TryEncodeDateTime(int year, int month, int day, int hour, int minute, int second, int msec,
                       TDateTime &out);
void DecodeDate(TDateTime value, int &year, int &month, int &day);
void DecodeTime(TDateTime value, int &hour, int &minute, int &second, int &msec);
// 1 = Sunday ... 7 = Saturday (the numbering the sessions' day masks follow).
int DayOfWeek(TDateTime value);

QDateTime ToQDateTime(TDateTime value);
TDateTime FromQDateTime(const QDateTime &value);

// Fixed, locale-independent renderings used in files and logs.
QString DateToStr(TDateTime value);     // "dd/mm/yyyy"
QString TimeToStr(TDateTime value);     // "hh:nn:ss"
QString DateTimeToStr(TDateTime value); // "dd/mm/yyyy hh:nn:ss"
// Parses the forms written above ("dd/mm/yyyy", "hh:nn:ss", or both with a blank);
// false when the text is not such a date or time.
bool TryStrToDate(const QString &text, TDateTime &out);
bool TryStrToTime(const QString &text, TDateTime &out);
bool TryStrToDateTime(const QString &text, TDateTime &out);

// A date and time after a pattern, for the patterns the program uses:
// yyyy yy mm m dd d hh h nn n ss s zzz, and quoted literals; other characters
// are copied.
QString FormatDateTime(const QString &pattern, TDateTime value);

} // namespace tw
