#pragma once
// Starting another program: always the program file and a list of arguments,
// never a command line for a shell.
#include <QString>
#include <QStringList>

namespace tw {

// Starts `program` with `arguments`, detached, in `workingFolder` (empty: the
// current one); true when it started. Otherwise `error`, when given, says why, as
// "Error on starting <program>: <reason>.". `pid`, when given, gets the started
// process's id.
bool StartProgram(const QString &program, const QStringList &arguments, const QString &workingFolder = QString(),
                  QString *error = nullptr, qint64 *pid = nullptr);

// The folder of the program's own executable, ending with "/".
QString ProgramExecutableFolder();

} // namespace tw
