#include "model/Launch.h"

#include "model/Utils.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

namespace tw {

int StartProgram(const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    const QFileInfo info(program);
    if (program.isEmpty() || !info.exists())
        return 2;
    if (!IsExecutableFile(program))
        return 5;
    QProcess process;
    process.setProgram(info.absoluteFilePath());
    process.setArguments(arguments);
    if (!workingFolder.isEmpty())
        process.setWorkingDirectory(workingFolder);
    process.setStandardInputFile(QProcess::nullDevice());
    return process.startDetached() ? 33 : 0;
}

QString ProgramExecutableFolder()
{
    return QCoreApplication::applicationDirPath() + QLatin1Char('/');
}

} // namespace tw
