#pragma once
// This computer's name and the address of a host.
#include <QString>

namespace tw {

// This computer's host name in upper case; empty when it cannot be read.
QString GetLocalHostName();
// The dotted IPv4 address of a host (the name cut to 127 characters): the last
// address the look-up lists; "0.0.0.0" when the look-up fails or lists none.
QString ResolveHostToIp(const QString &hostName);

} // namespace tw
