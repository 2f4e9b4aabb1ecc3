#pragma once
// The number parsers of the setup editors and their sub-dialogs.
//
// A field's text is read as the program writes it: blanks around it are ignored,
// "." is the decimal point, a sign and an exponent are taken, a thousands
// separator is not ("1,5" does not convert). The Parse* routines report a text
// that does not convert with "Invalid float conversion" or "Invalid integer
// conversion" (error box), store 0 and return false.
#include <QString>
#include <QtGlobal>

#include <optional>

namespace tw {

// The conversions alone, without a message.
std::optional<double> TextToDouble(const QString &text);
// A 32-bit integer: an optional sign and decimal digits; no exponent, no overflow.
std::optional<qint32> TextToInt32(const QString &text);

bool ParseDouble(const QString &text, double &value);
bool ParseFloat(const QString &text, float &value);
// The low 16 bits of the 32-bit integer.
bool ParseWord(const QString &text, quint16 &value);

} // namespace tw
