#pragma once
// Paths taken apart as text: both "/" and "\\" separate folders, whatever the
// system, since paths come from settings and records written on either.
#include <QString>

namespace tw {

// The folder part of a path, with its trailing separator ("/" or "\\"); empty
// when the path has none.
QString ExtractFilePath(const QString &path);
// The path with the extension of its file part replaced by `ext` (".tmp").
QString ChangeFileExt(const QString &path, const QString &ext);

} // namespace tw
