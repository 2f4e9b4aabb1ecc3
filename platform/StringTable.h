#pragma once
// The program's string table and its formatter.
//
// Every message, question and status text is an entry of resources/strings/*.inc,
// one file per folder, fetched by id with LoadStr. Each folder has a header
// (<folder>/StringIds.h) that turns its table into named ids.
//
// Format takes the string table's format strings: %s %d %u %x %f %e %g %n %%,
// with an optional argument index ("%0:s"), left alignment ("-"), width and
// precision ("%.2d", "%3.1f", "%*d" is not used). Numbers are formatted without
// regard to the locale, and fixed-point output rounds half away from zero on the
// shortest decimal form of the value, so "%3.1f" of 2.25 is "2.3" everywhere.
#include <QString>
#include <QVariant>
#include <initializer_list>

namespace tw {

QString LoadStr(int id);
// True when the table holds the id (ids are checked for duplicates at start).
bool HasStr(int id);

class FormatArg {
public:
    enum Kind { Int, Float, Double, Text };
    FormatArg(int v) : kind_(Int), i_(v) {}
    FormatArg(unsigned v) : kind_(Int), i_(v) {}
    FormatArg(long v) : kind_(Int), i_(v) {}
    FormatArg(unsigned long v) : kind_(Int), i_(static_cast<qint64>(v)) {}
    FormatArg(long long v) : kind_(Int), i_(v) {}
    FormatArg(unsigned long long v) : kind_(Int), i_(static_cast<qint64>(v)) {}
    FormatArg(float v) : kind_(Float), d_(v), f_(v) {}
    FormatArg(double v) : kind_(Double), d_(v) {}
    FormatArg(const QString &v) : kind_(Text), s_(v) {}
    FormatArg(const char *v) : kind_(Text), s_(QString::fromUtf8(v)) {}
    FormatArg(QLatin1String v) : kind_(Text), s_(v) {}

    Kind kind() const { return kind_; }
    qint64 toInt() const { return kind_ == Int ? i_ : static_cast<qint64>(d_); }
    double toDouble() const { return kind_ == Int ? static_cast<double>(i_) : d_; }
    float toFloat() const { return kind_ == Float ? f_ : static_cast<float>(toDouble()); }
    QString text() const { return s_; }

private:
    Kind kind_;
    qint64 i_ = 0;
    double d_ = 0;
    float f_ = 0;
    QString s_;
};

QString Format(const QString &format, std::initializer_list<FormatArg> args);
QString Format(int stringId, std::initializer_list<FormatArg> args);

// Fixed-point text of a value with `decimals` digits after the point, rounded half
// away from zero on the shortest decimal form of the value. The one rounding rule
// of the program.
QString FormatFixed(double value, int decimals);
QString FormatFixed(float value, int decimals);

} // namespace tw
