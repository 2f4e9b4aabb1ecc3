#pragma once
// Checks of what the operator types into the site dialogs and views: texts that
// would break a line of the sites file, the Archives Seed and the Archives Path.
#include <QString>

class QWidget;

namespace tw {

// The longest names the node and session dialogs take, and the longest Archives
// Seed; in-place renames keep to the same limits.
constexpr int kNodeNameLength = 16;
constexpr int kSessionNameLength = 16;
constexpr int kArchivesSeedLength = 6;

// The Archives Seed of readings over the quick connection; no node may take it.
inline const QString kQuickSeed = QStringLiteral("Quick");

// True when `text` may be stored in a field of the sites file. Otherwise shows the
// error box naming the field (`fieldNameId`, a string id) and answers false.
bool CheckFieldText(const QString &text, int fieldNameId);

// CheckFieldText for a group's name, which besides must not be one that the sites
// file would read as a version marker (the field's error box, false).
bool CheckGroupName(const QString &name);

// True when two Archives Paths name the same folder (separators, "." and "..",
// a trailing separator and, for existing folders, links do not matter).
bool SameArchivesPath(const QString &a, const QString &b);

// True when `seed` can prefix the archive and report file names of a node whose
// readings go to `folder`: not "Quick" (the seed of quick-connection readings),
// neither "." nor "..", no path separator, control character, "*" or "?", and,
// when `folder` is an existing directory, a file of that name can be made there.
// The probe stays inside `folder` and never touches an existing file.
bool IsValidArchivesSeed(const QString &seed, const QString &folder);

// True when `path` names an existing directory.
bool IsArchivesPathValid(const QString &path);

} // namespace tw
