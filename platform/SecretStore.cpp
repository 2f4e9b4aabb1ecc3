#include "platform/SecretStore.h"

#include "platform/AnsiText.h"

#include <QDir>
#include <QFile>
#include <QTemporaryFile>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {
const QString kMarker = QStringLiteral("$tw1$");
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
QString g_keyPathOverride;

bool readKey(const QString &path, QByteArray &key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    key = f.readAll();
    return key.size() == kKeySize;
}

bool loadOrCreateKey(QByteArray &key)
{
    const QString path = SecretKeyPath();
    if (QFile::exists(path))
        return readKey(path, key);
    QDir().mkpath(QFileInfo(path).absolutePath());
    key.resize(kKeySize);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
        return false;
    // Write the new key beside its place, then link it in without replacing a key
    // that another copy of the program made meanwhile: that one wins, and is used.
    QTemporaryFile tmp(path + QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        return false;
    tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (tmp.write(key) != kKeySize || !tmp.flush())
        return false;
    ::fsync(tmp.handle());
    if (::link(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (errno == EEXIST)
            return readKey(path, key);
        return false;
    }
    return true;
}
} // namespace

QString SecretKeyPath()
{
    if (!g_keyPathOverride.isEmpty())
        return g_keyPathOverride;
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation)
        + QStringLiteral("/Corvalis/tarnwell-secret.key");
}

void setSecretKeyPathOverride(const QString &path) { g_keyPathOverride = path; }

bool IsProtectedSecret(const QString &stored) { return stored.startsWith(kMarker); }

QString ProtectSecret(const QString &plain)
{
    if (plain.isEmpty())
        return QString();
    QByteArray key;
    if (!loadOrCreateKey(key))
        return QString(); // never fall back to storing the secret in the clear
    const QByteArray pt = toAnsi(plain);
    QByteArray nonce(kNonceSize, 0);
    RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize);
    QByteArray ct(pt.size(), 0);
    QByteArray tag(kTagSize, 0);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx
        && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(ct.data()), &len,
                             reinterpret_cast<const unsigned char *>(pt.constData()), static_cast<int>(pt.size())) == 1
        && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(ct.data()) + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok)
        return QString();
    return kMarker + QString::fromLatin1((nonce + ct + tag).toHex());
}

QString RevealSecret(const QString &stored)
{
    if (!IsProtectedSecret(stored))
        return stored;
    const QByteArray raw = QByteArray::fromHex(stored.mid(kMarker.size()).toLatin1());
    if (raw.size() < kNonceSize + kTagSize)
        return QString();
    QByteArray key;
    if (!loadOrCreateKey(key))
        return QString();
    const QByteArray nonce = raw.left(kNonceSize);
    const QByteArray tag = raw.right(kTagSize);
    const QByteArray ct = raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize);
    QByteArray pt(ct.size(), 0);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    bool ok = ctx
        && EVP_DecryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
        && EVP_DecryptUpdate(ctx, reinterpret_cast<unsigned char *>(pt.data()), &len,
                             reinterpret_cast<const unsigned char *>(ct.constData()), static_cast<int>(ct.size())) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, const_cast<char *>(tag.constData())) == 1
        && EVP_DecryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(pt.data()) + len, &len) == 1;
    EVP_CIPHER_CTX_free(ctx);
    return ok ? fromAnsi(pt) : QString();
}

} // namespace tw
