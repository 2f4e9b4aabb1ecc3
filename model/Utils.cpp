/*
 * Small helpers shared by the model and panels: name tables for the four module types and the
 * mapping between module types and the unit's mode codes, checks on file names, folders and
 * executables, a temporary file and a free-space probe, waits that keep the event loop running,
 * and texts for values, GPS coordinates and caught exceptions. The only state is the free-space
 * override. HasFreeDiskSpace reads it before asking the file system, and tests set it through
 * setFreeDiskSpaceOverride. The name tables are indexed by ModuleType and give an empty string for
 * any other index.
 */
#include "model/Utils.h"

#include "model/StringIds.h"
#include "platform/Dialogs.h"
#include "platform/LineWait.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace tw {

QString ModuleShortName(int moduleType)
{
    // Indexed by the ModuleType value, so the entries must stay in mtPWH..mtFLK order; the bounds
    // test keeps a bad type from reading past the four entries.
    static const char *const names[kModuleCount] = {"PWH", "TRS", "VQM", "FLK"};
    return moduleType >= 0 && moduleType < kModuleCount ? QString::fromLatin1(names[moduleType]) : QString();
}

QString ModuleSetupName(int moduleType)
{
    static const char *const names[kModuleCount] = {"PowerMeter setup", "Transient setup", "VQM setup",
                                                     "Flicker setup"};
    return moduleType >= 0 && moduleType < kModuleCount ? QString::fromLatin1(names[moduleType]) : QString();
}

QString GetProgramDocumentsFolder()
{
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (docs.isEmpty())
        return QString();
    // An unknown documents location stays empty so callers can tell. Otherwise the result ends
    // with '/', so a file name can be appended to it directly.
    return docs + QLatin1Char('/') + LoadStr(IDS_PROGRAM_NAME) + QLatin1Char('/');
}

bool IsValidFileName(const QString &name)
{
    // Wildcards are refused before any file-system check, even when a file of that name exists.
    if (name.isEmpty() || name.contains(QLatin1Char('*')) || name.contains(QLatin1Char('?')))
        return false;
    // Checked by its form and its folder, without creating anything: it runs for
    // every session log line and for names typed in dialogs.
    const QFileInfo info(name);
    // An existing name is valid only as a file; a folder of that name is refused.
    if (info.exists())
        return !info.isDir();
    const QByteArray encoded = QFile::encodeName(name);
    const QByteArray leaf = QFile::encodeName(info.fileName());
    // The limits are checked on the encoded bytes, because a multibyte name can pass NAME_MAX or
    // PATH_MAX with fewer characters than that.
    if (encoded.contains('\0') || leaf.isEmpty() || leaf == "." || leaf == ".." || leaf.size() > NAME_MAX
        || encoded.size() >= PATH_MAX)
        return false;
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    struct stat st {};
    // The parent folder must exist and allow writing and entering, which is what creating a file
    // in it needs; a missing folder gives false.
    return ::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode)
        && ::access(folder.constData(), W_OK | X_OK) == 0;
}

bool IsNameUnique(const QString &name, const QStringList &list)
{
    for (const QString &entry : list)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return false;
    return true;
}

bool IsExecutableFile(const QString &name)
{
    const QFileInfo info(name);
    return !name.isEmpty() && info.exists() && info.isFile() && info.isExecutable();
}

int CreateTempFile(QString &folder)
{
    // QTemporaryFile replaces the X's to make the name unique; the pattern is appended directly,
    // so `folder` must end with a separator. With auto-remove off, the file stays after `file` is
    // destroyed.
    QTemporaryFile file(folder + QStringLiteral("tw_XXXXXX.tmp"));
    file.setAutoRemove(false);
    if (!file.open())
        return -1;
    // `folder` is extended only on success, so after a failure the caller's string is unchanged.
    folder += QFileInfo(file.fileName()).fileName();
    file.close();
    return 0;
}

namespace {
// Negative means no override; any value >= 0, zero included, replaces the real free space.
qint64 freeSpaceOverride = -1;
} // namespace

void setFreeDiskSpaceOverride(qint64 bytes) { freeSpaceOverride = bytes; }

bool HasFreeDiskSpace(const QString &path, qint64 required)
{
    // The test is strictly greater, so an override of 100 with 100 required answers false.
    if (freeSpaceOverride >= 0)
        return freeSpaceOverride > static_cast<qint64>(required);
    QString probe = path;
    // Walk up to an existing folder: the path may name a file not yet created.
    QFileInfo info(probe);
    // For "/data/new/log.csv" where only /data exists, the probe goes to /data/new and then to
    // /data. The loop stops at the root, where the parent equals the path itself.
    while (!probe.isEmpty() && !info.exists()) {
        const QString parent = info.absolutePath();
        if (parent == info.absoluteFilePath())
            break;
        probe = parent;
        info = QFileInfo(probe);
    }
    const QStorageInfo storage(probe);
    // A volume that cannot be queried answers true, so an unknown volume never blocks the caller.
    if (!storage.isValid() || !storage.isReady())
        return true;
    return storage.bytesAvailable() > static_cast<qint64>(required);
}

void WaitSeconds(int seconds, int milliseconds)
{
    // 64-bit arithmetic keeps seconds*1000 from overflowing. The clamp makes a negative total wait
    // zero.
    const qint64 total = static_cast<qint64>(seconds) * 1000 + milliseconds;
    WaitWithEvents(int(std::clamp<qint64>(total, 0, std::numeric_limits<int>::max())));
}

void DelaySeconds(int seconds, int milliseconds)
{
    // Carry first, then cap: (2, 3500) becomes 5 s 500 ms, and (70, 0) becomes 59 000 ms.
    seconds += milliseconds / 1000;
    milliseconds %= 1000;
    if (seconds > 59)
        seconds = 59;
    WaitWithEvents(seconds * 1000 + milliseconds);
}

QString FormatValuePrefix(float value, int prefixIndex)
{
    static const char *const prefixes[] = {"", " K", " M", " G"};
    constexpr int kLastPrefix = 3;
    // A unit may send an infinity or a NaN: it has no digits to show.
    if (!std::isfinite(value))
        return QStringLiteral("---");
    // The largest prefix is " G": a larger value keeps more digits in front of it.
    while (std::fabs(value) >= 1000.0f && prefixIndex < kLastPrefix) {
        // Worked case: 2500 from index 0 becomes 2.5 at index 1 and shows "2.500 K". 2.5e12 stops
        // at index 3 with 2500 and shows "2500.0 G".
        value *= 0.001f;
        ++prefixIndex;
    }
    // Magnitudes below 0.001 become zero, so they show as zero and not as a signed tiny value.
    if (std::fabs(value) < 0.001f)
        value = 0.0f;
    QString text;
    // The format is picked by size to keep about four significant digits: 123.45 uses one decimal,
    // 12.345 uses two and 1.2345 uses three.
    if (std::fabs(value) >= 100.0f)
        text = Format(QStringLiteral("%3.1f"), {value});
    else if (std::fabs(value) >= 10.0f)
        text = Format(QStringLiteral("%2.2f"), {value});
    else
        text = Format(QStringLiteral("%1.3f"), {value});
    // Also guards a prefixIndex passed in out of range, which then gets no suffix instead of
    // reading outside the table.
    if (prefixIndex > 0 && prefixIndex <= kLastPrefix)
        text += QLatin1String(prefixes[prefixIndex]);
    return text;
}

QString CurrentExceptionText()
{
    const std::exception_ptr current = std::current_exception();
    // Outside a catch block nothing is being handled, so the text is empty.
    if (!current)
        return QString();
    try {
        // Rethrowing is the only way to reach the exception's type from an exception_ptr; a
        // non-std exception falls to the catch-all.
        std::rethrow_exception(current);
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return QStringLiteral("unknown failure");
    }
}

void LogCaughtFailure(const char *step)
{
    // noquote stops qWarning from wrapping the text in quotes.
    qWarning().noquote() << Format(IDS_STEP_FAILED, {QString::fromLatin1(step), CurrentExceptionText()});
}

QString FormatCoordinate(const QString &text, int length)
{
    // A negative length takes no characters, so the field reads as 0.
    const QString field = text.left(std::max(0, length)).trimmed();
    const float v = field.toFloat();
    const float degrees = std::trunc(v / 100.0f);
    const float f = v / 100.0f - degrees;
    const float minutes = std::trunc(f * 100.0f);
    // The last field is hundredths of a minute, not seconds. For "04512.576": degrees 45, minutes
    // 12, hundredths 57.6.
    const float hundredths = 100.0f * (f * 100.0f - minutes);
    return Format(QStringLiteral("%03.0f"), {degrees}) + QChar(0x00B0)
        + Format(QStringLiteral("%02.0f"), {minutes}) + QLatin1Char('\'')
        + Format(QStringLiteral("%04.1f"), {hundredths});
}

int SetupTypeToMode(int moduleType)
{
    switch (moduleType) {
    // These codes match ModulePageOfModel, so a module type survives the round trip through a mode
    // code.
    case mtPWH: return 3;
    case mtTRS: return 4;
    case mtVQM: return 16;
    case mtFLK: return 8;
    default: return 0;
    }
}

int ModeToSetupType(int modeCode)
{
    switch (modeCode) {
    case 4: return mtTRS;
    case 16: return mtVQM;
    case 8: return mtFLK;
    // Any other code, 0 and 3 included, maps to PWH, so ModeToSetupType(SetupTypeToMode(t))
    // returns t for each of the four types.
    default: return mtPWH;
    }
}

bool HasFolderPart(const QString &name)
{
    // Both separators are checked whatever the platform.
    return name == QLatin1String(".") || name == QLatin1String("..") || name.contains(QLatin1Char('/'))
           || name.contains(QLatin1Char('\\'));
}

bool HasFieldBreakingChars(const QString &text)
{
    for (const QChar c : text)
        if (c == QLatin1Char(';') || c == QLatin1Char('\r') || c == QLatin1Char('\n') || c.unicode() == 0)
            return true;
    return false;
}

QString FolderOfPath(const QString &path)
{
    // ':' also counts as a separator, so "C:log.csv" gives "C:" and "logs/day1.csv" gives "logs/".
    const int cut = std::max({path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')),
                              path.lastIndexOf(QLatin1Char(':'))});
    return cut < 0 ? QString() : path.left(cut + 1);
}

} // namespace tw
