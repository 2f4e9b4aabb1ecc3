/*
 * Reads and writes the two operator codes in the registry. A stored code is revealed on read and
 * protected on write, and a missing or empty one reads as the setting's Default. SameSecret
 * compares typed codes with the stored ones.
 */
#include "panel/UnitSecrets.h"

#include "model/AppSettings.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"

namespace tw {

namespace {

// The Default is returned when the key cannot be opened or the stored text reveals to an empty
// string.
QString readSecret(const TSecretSetting &secret)
{
    Registry reg;
    if (reg.OpenKeyReadOnly(secret.Key)) {
        const QString value = RevealSecret(reg.ReadString(secret.Name));
        if (!value.isEmpty())
            return value;
    }
    return secret.Default;
}

bool writeSecret(const TSecretSetting &secret, const QString &value, QString *error)
{
    QString stored, why;
    // An empty value would stand for the default: one that cannot be protected
    // leaves the stored value as it is.
    if (!ProtectSecret(value, stored, why)) {
        if (error)
            *error = why;
        return false;
    }
    // Protection comes first, so a value that cannot be protected never reaches the registry.
    // *error is filled only in that case; a failed open or write just returns false.
    Registry reg;
    return reg.OpenKey(secret.Key, true) && reg.WriteString(secret.Name, stored);
}

} // namespace

QString FactoryPassword()
{
    return readSecret(kFactoryPasswordSetting);
}

QString CalibrationAccessCode()
{
    return readSecret(kAccessCodeSetting);
}

bool SetFactoryPassword(const QString &password, QString *error)
{
    return writeSecret(kFactoryPasswordSetting, password, error);
}

bool SetCalibrationAccessCode(const QString &code, QString *error)
{
    return writeSecret(kAccessCodeSetting, code, error);
}

bool SameSecret(const QString &a, const QString &b)
{
    // The loop always runs over the longer length, padding the shorter text with 0. XOR-ing the
    // sizes into diff first keeps "ab" and "ab\0" apart: sizes 2 and 3 give diff 1 before any
    // character is compared.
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
