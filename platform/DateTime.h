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
