#pragma once
// Small helpers of the platform's file code: the system's text of an errno value,
// and a failure that hands its reason to an optional out-parameter.
#include <QString>

#include <cstring>

namespace tw::sys_error {

inline QString systemError(int code) { return QString::fromLocal8Bit(std::strerror(code)); }

inline bool fail(QString *errorText, const QString &reason)
{
    if (errorText)
        *errorText = reason;
    return false;
}

} // namespace tw::sys_error
