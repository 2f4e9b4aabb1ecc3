/*
 * Checks what the operator types into the site dialogs: field texts and group names, where each
 * failing check shows one error box, and Archives Seeds and Archives Paths, which are only
 * answered. Folders are compared after they are normalised.
 */
#include "sitemap/SiteChecks.h"

#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "sitemap/StringIds.h"

#include <QDir>
#include <QFileInfo>

namespace tw {

bool CheckFieldText(const QString &text, int fieldNameId)
{
    if (!HasFieldBreakingChars(text))
        return true;
    ShowError(Format(IDS_SITE_FIELD_BREAKING, {LoadStr(fieldNameId)}));
    return false;
}

bool CheckGroupName(const QString &name)
{
    if (!CheckFieldText(name, IDS_SITE_FIELD_NAME))
        return false;
    if (!IsGroupLineMarker(name))
        return true;
    ShowError(Format(IDS_SITE_FIELD_MARKER, {LoadStr(IDS_SITE_FIELD_NAME)}));
    return false;
}

namespace {
QString NormalisedFolder(const QString &path)
{
    if (path.isEmpty())
        return path;
    // An existing folder becomes its canonical path, which follows links. Any other path is made
    // absolute and cleaned, so "arch/./x/" under "/data" becomes "/data/arch/x".
    const QFileInfo info(path);
    if (info.exists()) {
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical;
    }
    QString clean = QDir::cleanPath(QFileInfo(QDir::fromNativeSeparators(path)).absoluteFilePath());
    // Trailing separators are dropped, but a lone "/" is kept.
    while (clean.size() > 1 && clean.endsWith(QLatin1Char('/')))
        clean.chop(1);
    return clean;
}
} // namespace

bool SameArchivesPath(const QString &a, const QString &b)
{
    // Equal strings match without touching the file system.
    if (a == b)
        return true;
    return NormalisedFolder(a) == NormalisedFolder(b);
}

bool IsValidArchivesSeed(const QString &seed, const QString &folder)
{
    if (seed.isEmpty() || seed == kQuickSeed || HasFolderPart(seed))
        return false;
    for (const QChar c : seed) {
        const char16_t u = c.unicode();
        // Refuses C0 control characters, DEL, the C1 range 0x80 to 0x9F and the two wildcards.
        if (u < 32 || u == 127 || (u >= 0x80 && u < 0xA0) || c == QLatin1Char('*') || c == QLatin1Char('?'))
            return false;
    }
    if (!IsArchivesPathValid(folder))
        return true; // the folder itself is refused on its own
    // The seed is judged as a file name inside the folder.
    return IsValidFileName(QDir(folder).filePath(seed));
}

bool IsArchivesPathValid(const QString &path)
{
    return !path.isEmpty() && QFileInfo(path).isDir();
}

} // namespace tw
