#pragma once
// Starting another program: always the program file and a list of arguments,
// never a command line for a shell.
#include <QString>
#include <QStringList>

namespace tw {

// Starts `program` with `arguments`, detached, in `workingFolder` (empty: the
// current one). The result follows the original's convention: above 32 when the
// program started; 2 when the file does not exist, 5 when it is no program the
// user may run, 0 when it could not be started otherwise. The text of a failure is
// ShellExecuteErrorText(result).
int StartProgram(const QString &program, const QStringList &arguments,
                 const QString &workingFolder = QString());

// The folder of the program's own executable, ending with "/".
QString ProgramExecutableFolder();

} // namespace tw
