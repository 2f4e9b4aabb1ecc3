#pragma once
// Protection of the secrets the program must keep to use them again (the dial-up
// password of a node or of the quick connection) in the site files, the recovery
// files and the settings.
//
// A protected value is "$tw1$" followed by hexadecimal text of a random 12-byte
// nonce, the AES-256-GCM cipher text and its 16-byte tag. The key is random, per
// user, and lives in a file only the user can read (mode 0600) in the user's
// configuration folder; a key file that others may read or write is refused. A
// value without the marker is a legacy plain value and is taken as it stands (it
// is protected on the next write); a value with the marker that cannot be
// decrypted in this run (the key file refused, or another key) reads as empty and
// is written back as it was read (StoreSecret), never lost and never in the clear.
#include <QString>

namespace tw {

// The stored form of `plain` in `stored` (empty stays empty). False when the
// secret cannot be protected because the key file is unusable: `stored` is then
// empty and `error` says why, for the caller to report. Never the clear text.
[[nodiscard]] bool ProtectSecret(const QString &plain, QString &stored, QString &error);
QString RevealSecret(const QString &stored);
// The plain value of `stored` in `plain`; false when `stored` is protected but
// cannot be decrypted in this run: `plain` is then empty, and `stored` is the
// form to keep (StoreSecret).
bool RevealSecret(const QString &stored, QString &plain);
// As ProtectSecret, but while `plain` is empty a protected form kept from the
// read (`kept`, see RevealSecret) is stored as it stands.
[[nodiscard]] bool StoreSecret(const QString &plain, const QString &kept, QString &stored, QString &error);
bool IsProtectedSecret(const QString &stored);
// Why the existing key file is not used (a mode other than 0600, not a file, no
// key in it, unreadable); empty when it is usable or does not exist yet.
QString SecretKeyProblem();

// The key file in use (created on first use). Tests point it elsewhere.
QString SecretKeyPath();
void setSecretKeyPathOverride(const QString &path);

} // namespace tw
