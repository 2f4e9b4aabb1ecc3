/*
 * Starts another program detached, after checking that its file exists and is executable; each
 * failure becomes one formatted message, and ProgramExecutableFolder gives the program's own
 * folder.
 */
#include "model/Launch.h"

#include "model/StringIds.h"
#include "model/Utils.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace tw {

bool StartProgram(const QString &program, const QStringList &arguments, const QString &workingFolder, QString *error,
                  qint64 *pid)
{
    const QFileInfo info(program);
    QString reason;
    // An empty name and a missing file give the same reason.
    if (program.isEmpty() || !info.exists()) {
        reason = LoadStr(IDS_START_NO_FILE);
    } else if (!IsExecutableFile(program)) {
        reason = LoadStr(IDS_START_NOT_PROGRAM);
    } else {
        QProcess process;
        // The absolute path resolves a relative name against the current folder, not against
        // workingFolder.
        process.setProgram(info.absoluteFilePath());
        process.setArguments(arguments);
        if (!workingFolder.isEmpty())
            process.setWorkingDirectory(workingFolder);
        // The started program reads end-of-file rather than this program's input.
        process.setStandardInputFile(QProcess::nullDevice());
        if (process.startDetached(pid))
            return true;
        // When Qt names no error, a generic reason stands in.
        reason = process.error() == QProcess::UnknownError ? LoadStr(IDS_START_FAILED) : process.errorString();
    }
    if (error)
        *error = Format(IDS_START_ERROR, {QDir::toNativeSeparators(program), reason});
    return false;
}

QString ProgramExecutableFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

} // namespace tw
