/*
 * Keeps secrets out of settings in the clear. ProtectSecret encrypts a string with AES-256-GCM
 * under a 32-byte key held in a file of mode 0600, and stores the marker followed by the hex of
 * nonce, ciphertext and tag. RevealSecret reverses that. Both get the key through loadOrCreateKey,
 * which reads an existing key file with readKey or makes one when none exists, so the first
 * protect or reveal can create it. SecretKeyPath, which honours the override, gives them all the
 * same file, and values without the marker pass through RevealSecret unchanged.
 */
#include "platform/SecretStore.h"

#include "platform/AnsiText.h"
#include "platform/StringIds.h"
#include "platform/StringTable.h"
#include "platform/SystemError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QStandardPaths>

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {
namespace {
// Tells an encrypted value from a plain one. After it come 12 nonce bytes, the ciphertext (as long
// as the ANSI text) and 16 tag bytes, all in hex. A 5-character secret gives 5 + 2 × (12 + 5 + 16)
// = 71 characters.
const QString kMarker = QStringLiteral("$tw1$");
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Empty means the standard config location is used.
QString g_keyPathOverride;

using sys_error::systemError;

// Reads the key of an existing key file. Refused, with the reason in `error`:
// anything but a regular file of mode 0600, or one that holds no key.
bool readKey(const QString &path, QByteArray &key, QString &error)
{
    // O_NONBLOCK keeps open from hanging on a FIFO at the key's path. fstat on this same
    // descriptor then checks the very file that is read.
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = Format(IDS_SECRET_KEY_UNREADABLE, {path, systemError(errno)});
        return false;
    }
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0;
    if (!ok) {
        error = Format(IDS_SECRET_KEY_UNREADABLE, {path, systemError(errno)});
    } else if (!S_ISREG(st.st_mode) || (st.st_mode & 07777) != 0600) {
        error = Format(IDS_SECRET_KEY_MODE,
                       {path, QStringLiteral("%1").arg(st.st_mode & 07777, 4, 8, QLatin1Char('0'))});
        ok = false;
    } else {
        // One byte more than the key is read, so a longer file reads 33 bytes and, like a shorter
        // one, is refused as damaged.
        key.resize(kKeySize + 1);
        const ssize_t n = ::read(fd, key.data(), size_t(key.size()));
        if (n != kKeySize) {
            error = n < 0 ? Format(IDS_SECRET_KEY_UNREADABLE, {path, systemError(errno)})
                          : Format(IDS_SECRET_KEY_DAMAGED, {path});
            ok = false;
        }
        // Cut back to 32 bytes, whatever was read.
        key.resize(kKeySize);
    }
    ::close(fd);
    return ok;
}

bool loadOrCreateKey(QByteArray &key, QString &error)
{
    const QString path = SecretKeyPath();
    // An existing key is used as it stands or refused, never replaced: the
    // secrets stored with it would be lost.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        return readKey(path, key, error);
    const auto cannotMake = [&error, &path](const QString &why) {
        error = Format(IDS_SECRET_KEY_CREATE, {path, why});
        return false;
    };
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return cannotMake(systemError(errno));
    key.resize(kKeySize);
    if (RAND_bytes(reinterpret_cast<unsigned char *>(key.data()), kKeySize) != 1)
        return cannotMake(QStringLiteral("no random bytes"));
    // Write the new key beside its place, then link it in without replacing a key
    // that another copy of the program made meanwhile: that one wins, and is used.
    QTemporaryFile tmp(path + QStringLiteral(".XXXXXX"));
    if (!tmp.open())
        return cannotMake(tmp.errorString());
    // Narrowed to owner read and write before the key goes in, the mode readKey insists on.
    tmp.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    if (tmp.write(key) != kKeySize || !tmp.flush())
        return cannotMake(tmp.errorString());
    ::fsync(tmp.handle());
    // link fails with EEXIST on a taken name, unlike rename, so a key that another process linked
    // first is read and used. The temporary name is removed when tmp goes out of scope.
    if (::link(QFile::encodeName(tmp.fileName()).constData(), QFile::encodeName(path).constData()) != 0) {
        if (errno == EEXIST)
            return readKey(path, key, error);
        return cannotMake(systemError(errno));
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

QString SecretKeyProblem()
{
    const QString path = SecretKeyPath();
    if (!QFileInfo::exists(path) && !QFileInfo(path).isSymLink())
        return QString();
    QByteArray key;
    QString error;
    return readKey(path, key, error) ? QString() : error;
}

bool ProtectSecret(const QString &plain, QString &stored, QString &error)
{
    stored.clear();
    error.clear();
    // An empty secret stays empty, and the key file is never touched.
    if (plain.isEmpty())
        return true;
    QByteArray key;
    if (!loadOrCreateKey(key, error))
        return false; // never fall back to storing the secret in the clear
    const QByteArray pt = toAnsi(plain);
    QByteArray nonce(kNonceSize, 0);
    // A fresh random nonce on each call, since GCM must never reuse one under the same key.
    RAND_bytes(reinterpret_cast<unsigned char *>(nonce.data()), kNonceSize);
    QByteArray ct(pt.size(), 0);
    QByteArray tag(kTagSize, 0);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // Each step runs only if the one before succeeded. GCM keeps the ciphertext as long as the
    // plaintext, so Final adds no bytes. The tag authenticates the ciphertext.
    bool ok = ctx
        && EVP_EncryptInit_ex(ctx, EVP_aes_256_gcm(), nullptr,
                              reinterpret_cast<const unsigned char *>(key.constData()),
                              reinterpret_cast<const unsigned char *>(nonce.constData())) == 1
        && EVP_EncryptUpdate(ctx, reinterpret_cast<unsigned char *>(ct.data()), &len,
                             reinterpret_cast<const unsigned char *>(pt.constData()), static_cast<int>(pt.size())) == 1
        && EVP_EncryptFinal_ex(ctx, reinterpret_cast<unsigned char *>(ct.data()) + len, &len) == 1
        && EVP_CIPHER_CTX_ctrl(ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, tag.data()) == 1;
    EVP_CIPHER_CTX_free(ctx);
    if (!ok) {
        error = LoadStr(IDS_SECRET_CIPHER_FAILED);
        return false;
    }
    stored = kMarker + QString::fromLatin1((nonce + ct + tag).toHex());
    return true;
}

bool StoreSecret(const QString &plain, const QString &kept, QString &stored, QString &error)
{
    // An empty new value keeps an existing protected value as it stands instead of clearing it. An
    // empty value with an unprotected `kept` stores empty.
    if (plain.isEmpty() && IsProtectedSecret(kept)) {
        error.clear();
        stored = kept;
        return true;
    }
    return ProtectSecret(plain, stored, error);
}

bool RevealSecret(const QString &stored, QString &plain)
{
    plain = RevealSecret(stored);
    // A protected value always holds a password: empty means not decrypted.
    return !(plain.isEmpty() && IsProtectedSecret(stored));
}

QString RevealSecret(const QString &stored)
{
    if (!IsProtectedSecret(stored))
        return stored;
    const QByteArray raw = QByteArray::fromHex(stored.mid(kMarker.size()).toLatin1());
    // Anything shorter than nonce plus tag cannot have come from ProtectSecret.
    if (raw.size() < kNonceSize + kTagSize)
        return QString();
    QByteArray key;
    QString error;
    // Revealing can create the key file when none exists. A value made under another key then
    // fails its tag check.
    if (!loadOrCreateKey(key, error))
        return QString();
    const QByteArray nonce = raw.left(kNonceSize);
    const QByteArray tag = raw.right(kTagSize);
    const QByteArray ct = raw.mid(kNonceSize, raw.size() - kNonceSize - kTagSize);
    QByteArray pt(ct.size(), 0);
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    int len = 0;
    // The expected tag is set before Final, which fails when the key, nonce or ciphertext do not
    // match, so such a value reveals as empty.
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
