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
// Stores a code protected (empty: back to the default).
void SetFactoryPassword(const QString &password);
void SetCalibrationAccessCode(const QString &code);

// a == b, in a time that does not depend on where they differ.
bool SameSecret(const QString &a, const QString &b);

} // namespace tw
