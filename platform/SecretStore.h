#pragma once
// Protection of the secrets the program must keep to use them again (the dial-up
// password of a node or of the quick connection) in the site files, the recovery
// files and the settings.
//
// A protected value is "$tw1$" followed by hexadecimal text of a random 12-byte
// nonce, the AES-256-GCM cipher text and its 16-byte tag. The key is random, per
// user, and lives in a file only the user can read (mode 0600) in the user's
// configuration folder. A value without the marker is a legacy plain value and is
// taken as it stands (it is protected on the next write); a value with the marker
// that cannot be decrypted reads as empty.
#include <QString>

namespace tw {

QString ProtectSecret(const QString &plain);   // empty stays empty
QString RevealSecret(const QString &stored);
bool IsProtectedSecret(const QString &stored);

// The key file in use (created on first use). Tests point it elsewhere.
QString SecretKeyPath();
void setSecretKeyPathOverride(const QString &path);

} // namespace tw
