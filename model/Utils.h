#pragma once
// Shared utilities: the documents folder, file-name and program checks, a unique
// temporary file, free space, waiting, number and coordinate texts, module types
// and the instrument's operating-mode codes, and the texts of a failed start of a
// program.
#include <QString>
#include <QStringList>

namespace tw {

// Module types, used everywhere.
enum ModuleType : int { mtPWH = 0, mtTRS = 1, mtVQM = 2, mtFLK = 3 };
constexpr int kModuleCount = 4;
QString ModuleShortName(int moduleType); // "PWH" ... ; empty out of range
QString ModuleSetupName(int moduleType); // "PowerMeter setup" ... ; empty out of range

// The user's documents folder followed by "Tarnwell/"; empty when the platform
// cannot name it. It is not created here.
QString GetProgramDocumentsFolder();

// False for "*" or "?"; true for an existing file; else true when a file of that
// name can be created (the probe is removed again).
bool IsValidFileName(const QString &name);
// True when `name` holds a folder part: it is "." or "..", or holds "/" or "\\"
// (so also when it is absolute). Such a name joined to a folder leaves it.
bool HasFolderPart(const QString &name);
// False when the list holds the name, compared without regard to ASCII case.
bool IsNameUnique(const QString &name, const QStringList &list);
// An existing regular file that the user may execute.
bool IsExecutableFile(const QString &name);
// Creates a new empty file with a unique name in `folder` (ending with "/") and
// appends its name to `folder`. Returns >= 0 on success, < 0 on failure.
int CreateTempFile(QString &folder);
// True when the volume holding `path` offers more than `required` bytes, or when
// the question cannot be answered.
bool HasFreeDiskSpace(const QString &path, qint64 required);
// Tests may fix the free space that HasFreeDiskSpace sees; a negative value removes
// the override.
void setFreeDiskSpaceOverride(qint64 bytes);

// Waits while the event loop runs (timers and input keep working).
void WaitSeconds(int seconds, int milliseconds);
// The same (the event loop runs); seconds are limited to 59 after carrying the
// whole thousands of milliseconds.
void DelaySeconds(int seconds, int milliseconds);

// Value with engineering prefix: "2.500 K", "1.000 M", "-56.78"; " G" is the
// largest ("2500.0 G"); an infinity or a NaN shows as "---".
QString FormatValuePrefix(float value, int prefixIndex);
// GPS position field "dddmm.mmmm" (first `length` characters) as "045°12'34.6".
QString FormatCoordinate(const QString &text, int length);

int SetupTypeToMode(int moduleType);
int ModeToSetupType(int modeCode);

// Inside a catch block: the text of the exception being handled (its what(), or
// "unknown failure"), for the log.
QString CurrentExceptionText();
// Inside a catch block: logs that `step` failed, with CurrentExceptionText().
void LogCaughtFailure(const char *step);
// The folder part of a path with its trailing separator ("" when it has none).
QString FolderOfPath(const QString &path);

// Refuses text that would break a ";"-separated line of the site files.
bool HasFieldBreakingChars(const QString &text);

} // namespace tw
