#pragma once
// The codes the operator proves knowledge of on the communication page: the unit's
// factory password (setting "Unit/FactoryPassword") and the calibration access
// code (setting "Calibration/AccessCode"). Both are kept through the secret store;
// when unset they are the values older installations used. Typed texts are
// compared exactly (no trimming, no case folding) and in constant time.
#include <QString>

namespace tw {

QString FactoryPassword();
QString CalibrationAccessCode();
// Stores a code protected (empty: back to the default). False when it cannot be
// protected (*error says why; the stored code stays) or written.
bool SetFactoryPassword(const QString &password, QString *error = nullptr);
bool SetCalibrationAccessCode(const QString &code, QString *error = nullptr);

// a == b, in a time that does not depend on where they differ.
bool SameSecret(const QString &a, const QString &b);

} // namespace tw
