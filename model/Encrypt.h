#pragma once
// The central-database password is stored only as EncryptToHex text: Blowfish in
// ECB over the zero-padded text, each 8-byte block read as two little-endian
// 32-bit halves, written as 16 upper-case hexadecimal digits.
#include <QString>

namespace tw {

// The key's bytes are the Blowfish key.
QString EncryptToHex(const QString &plain, const QString &key);
// The same with the configured key (setting "Defaults\DbPasswordKey"; when that is
// missing or empty, the built-in default).
QString EncryptToHex(const QString &plain);

QString DefaultDbPasswordKey(); // "8316459"
QString DbPasswordKey();

} // namespace tw
