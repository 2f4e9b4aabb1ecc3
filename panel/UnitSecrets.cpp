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

void writeSecret(const QString &key, const QString &name, const QString &value)
{
    Registry reg;
    if (reg.OpenKey(key, true))
        reg.WriteString(name, ProtectSecret(value));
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

void SetFactoryPassword(const QString &password)
{
    writeSecret(QStringLiteral("Unit"), QStringLiteral("FactoryPassword"), password);
}

void SetCalibrationAccessCode(const QString &code)
{
    writeSecret(QStringLiteral("Calibration"), QStringLiteral("AccessCode"), code);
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
