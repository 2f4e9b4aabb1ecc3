/*
 * Reads this computer's host name and resolves a host name to a dotted IPv4 address through Qt's
 * blocking look-up.
 */
#include "model/HostNames.h"

#include <QHostAddress>
#include <QHostInfo>

namespace tw {

QString GetLocalHostName()
{
    return QHostInfo::localHostName().left(127).toUpper();
}

QString ResolveHostToIp(const QString &hostName)
{
    const QHostInfo info = QHostInfo::fromName(hostName.left(127));
    QString last = QStringLiteral("0.0.0.0");
    if (info.error() != QHostInfo::NoError)
        return last;
    // Every IPv4 address overwrites the one before and IPv6 entries are skipped, so the last IPv4
    // address listed wins.
    for (const QHostAddress &a : info.addresses()) {
        bool ok = false;
        const quint32 v4 = a.toIPv4Address(&ok);
        if (ok)
            last = QHostAddress(v4).toString();
    }
    return last;
}

} // namespace tw
