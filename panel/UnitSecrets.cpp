#include "panel/UnitSecrets.h"

#include "platform/Registry.h"
#include "platform/SecretStore.h"

namespace tw {

namespace {

QString readSecret(const QString &key, const QString &name, const QString &fallback)
{
    Registry reg;
    if (reg.OpenKeyReadOnly(key)) {
        const QString value = RevealSecret(reg.ReadString(name));
        if (!value.isEmpty())
            return value;
    }
    return fallback;
}

bool writeSecret(const QString &key, const QString &name, const QString &value, QString *error)
{
    QString stored, why;
    // An empty value would stand for the default: one that cannot be protected
    // leaves the stored value as it is.
    if (!ProtectSecret(value, stored, why)) {
        if (error)
            *error = why;
        return false;
    }
    Registry reg;
    return reg.OpenKey(key, true) && reg.WriteString(name, stored);
}

} // namespace

QString FactoryPassword()
{
    return readSecret(QStringLiteral("Unit"), QStringLiteral("FactoryPassword"), QStringLiteral("qk"));
}

QString CalibrationAccessCode()
{
    return readSecret(QStringLiteral("Calibration"), QStringLiteral("AccessCode"), QStringLiteral("47395"));
}

bool SetFactoryPassword(const QString &password, QString *error)
{
    return writeSecret(QStringLiteral("Unit"), QStringLiteral("FactoryPassword"), password, error);
}

bool SetCalibrationAccessCode(const QString &code, QString *error)
{
    return writeSecret(QStringLiteral("Calibration"), QStringLiteral("AccessCode"), code, error);
}

bool SameSecret(const QString &a, const QString &b)
{
    const qsizetype n = std::max(a.size(), b.size());
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const unsigned ca = i < a.size() ? a.at(i).unicode() : 0u;
        const unsigned cb = i < b.size() ? b.at(i).unicode() : 0u;
        diff |= ca ^ cb;
    }
    return diff == 0;
}

} // namespace tw
