/*
 * Splits paths at whichever separator comes last, so paths mixing "/" and "\\" work on any system.
 */
#include "platform/FilePaths.h"

#include <algorithm>

namespace tw {

QString ExtractFilePath(const QString &path)
{
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return cut < 0 ? QString() : path.left(cut + 1);
}

QString ChangeFileExt(const QString &path, const QString &ext)
{
    const QString folder = ExtractFilePath(path);
    QString file = path.mid(folder.size());
    // The dot is sought only in the file part: "a.b/c" gives folder "a.b/", file "c", then
    // "a.b/c.tmp".
    const qsizetype dot = file.lastIndexOf(QLatin1Char('.'));
    if (dot >= 0)
        file.truncate(dot);
    return folder + file + ext;
}

} // namespace tw
