/*
 * Encrypts text with OpenSSL's Blowfish one 8-byte block at a time and writes each block as
 * hexadecimal; the key comes from the settings store unless the caller passes one. The define
 * silences OpenSSL's deprecation of the low-level BF_ calls.
 */
#define OPENSSL_SUPPRESS_DEPRECATED
#include "model/Encrypt.h"

#include "platform/AnsiText.h"
#include "platform/Registry.h"

#include <openssl/blowfish.h>

namespace tw {

QString DefaultDbPasswordKey() { return QStringLiteral("8316459"); }

QString DbPasswordKey()
{
    Registry reg;
    // A key that cannot be opened, a missing value and an empty value all fall back to the
    // built-in default.
    if (reg.OpenKeyReadOnly(QStringLiteral("Defaults"))) {
        const QString key = reg.ReadString(QStringLiteral("DbPasswordKey"));
        if (!key.isEmpty())
            return key;
    }
    return DefaultDbPasswordKey();
}

QString EncryptToHex(const QString &plain, const QString &key)
{
    QByteArray data = toAnsi(plain);
    // Only the text before the first NUL is encrypted, so "ab\0cd" gives the same result as "ab",
    // and an empty text gives an empty string, not a block of zeros.
    const qsizetype nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    if (data.isEmpty())
        return QString();
    if (data.size() % 8)
        data.append(QByteArray(8 - data.size() % 8, '\0'));
    QByteArray keyBytes = toAnsi(key);
    if (keyBytes.isEmpty())
        keyBytes = toAnsi(DefaultDbPasswordKey());

    BF_KEY bf;
    BF_set_key(&bf, static_cast<int>(keyBytes.size()), reinterpret_cast<const unsigned char *>(keyBytes.constData()));
    QString out;
    out.reserve(data.size() * 2);
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.constData());
    for (qsizetype off = 0; off < data.size(); off += 8) {
        BF_LONG half[2];
        for (int h = 0; h < 2; ++h) {
            const unsigned char *b = bytes + off + 4 * h;
            // Bytes 0..3 form the first half with byte 0 lowest, whatever the host byte order.
            half[h] = static_cast<BF_LONG>(b[0]) | static_cast<BF_LONG>(b[1]) << 8
                | static_cast<BF_LONG>(b[2]) << 16 | static_cast<BF_LONG>(b[3]) << 24;
        }
        BF_encrypt(half, &bf);
        for (BF_LONG v : half)
            out += QStringLiteral("%1").arg(static_cast<quint32>(v), 8, 16, QLatin1Char('0')).toUpper();
    }
    return out;
}

QString EncryptToHex(const QString &plain) { return EncryptToHex(plain, DbPasswordKey()); }

} // namespace tw
