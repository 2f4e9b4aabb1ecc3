/*
 * Turns the entries of the two recovery lists into what a window shows, without touching the
 * window: row texts, detail rows per archive and a sort order over table indexes. Both order
 * functions share one stable index sort. Each passes it a per-column three-way comparison, built
 * from byte-wise text comparison and plain time comparison. UnlistedReadingTempFiles collects
 * report names as lower-case ".tmp" keys, from this copy's database and from the list and queue
 * files of every copy in the program folder. It then scans the archive folders for ".tmp" files
 * whose key is not among them.
 */
#include "sessions/RecoveryLists.h"

#include "link/ArchiveFiles.h"
#include "link/GestReadArchives.h"
#include "model/MainSite.h"
#include "model/ReadingReport.h"
#include "model/Utils.h"
#include "panel/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/FilePaths.h"
#include "platform/RegularFile.h"
#include "sessions/SessionRecords.h"
#include "sessions/StringIds.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <algorithm>
#include <cstring>

namespace tw {

namespace {

// DateToStr text, one space, then TimeToStr text; both lists build their time column with it.
QString timeText(TDateTime t) { return DateToStr(t) + QLatin1Char(' ') + TimeToStr(t); }

// Texts compare byte by byte, as the program's code page holds them.
int compareText(const QString &a, const QString &b)
{
    const QByteArray x = toAnsi(a), y = toAnsi(b);
    // memcmp over the shorter length decides first, so a difference anywhere in the common prefix
    // wins regardless of length.
    const int c = std::memcmp(x.constData(), y.constData(), size_t(std::min(x.size(), y.size())));
    if (c != 0)
        return c < 0 ? -1 : 1;
    // Only a shared prefix reaches the length test, so "ab" sorts before "abc".
    return x.size() == y.size() ? 0 : (x.size() < y.size() ? -1 : 1);
}

// Same -1/0/1 contract as compareText, so both fit the one sorter.
int compareTime(TDateTime a, TDateTime b) { return a < b ? -1 : (a > b ? 1 : 0); }

// The loader list's module as shown (any value but 0, 1 and 3 is VQM).
int shownModule(int moduleType)
{
    return moduleType == mtPWH || moduleType == mtTRS || moduleType == mtFLK ? moduleType : int(mtVQM);
}

template <typename T, typename Compare>
QList<int> sortedOrder(const TSiteTable<T> &table, bool reverse, Compare compare)
{
    // Indexes 0..Count()-1 are sorted, not the entries; the table stays as it is and the result
    // maps each shown position to a table index.
    QList<int> order;
    for (int i = 0; i < table.Count(); ++i)
        order << i;
    // Reverse flips the test to c > 0 instead of reversing the output, so stable_sort still keeps
    // equal entries (c == 0) in table order in both directions.
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        const int c = compare(*table.At(a), *table.At(b));
        return reverse ? c > 0 : c < 0;
    });
    return order;
}

} // namespace

QString RecoveryModuleLongName(int moduleType)
{
    static const int ids[4] = {IDS_PANEL_ITEM_PWH, IDS_PANEL_ITEM_TRS, IDS_PANEL_ITEM_VQM, IDS_PANEL_ITEM_FLK};
    // Any type outside 0..3 gives an empty text instead of reading past the array.
    return moduleType >= 0 && moduleType < 4 ? LoadStr(ids[moduleType]) : QString();
}

QString LoaderRecoveryModuleName(int moduleType) { return ModuleShortName(shownModule(moduleType)); }

QStringList RecoveryRowTexts(const TRecovDescr &e)
{
    // Five columns: report, node name, description, reading time, module long name;
    // RecoveryOrder's column numbers follow this order, with 0 the report.
    return {e.ReportFile, e.NodeName, e.NodeDescription, timeText(e.ReadingTime), RecoveryModuleLongName(e.ModuleType)};
}

QStringList LoaderRecoveryRowTexts(const TRecovKZBDescr &e)
{
    // A loader that answered with a code alone still tells why: its code.
    const QString error = e.ErrorMessage.isEmpty() && e.ExitCode >= 0
        ? Format(IDS_SES_EXIT_CODE, {e.ExitCode}).trimmed()
        : e.ErrorMessage;
    // Six columns in LoaderRecoveryOrder's numbering 0..5; column 5 is sorted by the long module
    // name while this row shows the short one.
    return {e.NodeName, e.NodeDescription, timeText(e.LoaderTime), error, e.ReportFile,
            LoaderRecoveryModuleName(e.ModuleType)};
}

int ReadPercent(qint64 bytesRead, qint64 size)
{
    if (size <= 0)
        return 0;
    // Multiplying before dividing keeps the whole-number result exact: 512 of 2048 bytes gives
    // 51200 / 2048 = 25; counters past the size, or negative ones, end at 100 or 0.
    return int(std::clamp<qint64>(bytesRead * 100 / size, 0, 100));
}

QList<TRecoveryDetail> RecoveryDetails(const TRecovDescr &e)
{
    QList<TRecoveryDetail> rows;
    auto percent = [](int n) { return QString::number(n) + QStringLiteral(" %"); };
    // This module has a single archive, at position 0, so it makes one row at most, with its
    // percent straight from the byte counters.
    if (e.ModuleType == mtFLK) {
        if (e.ReadArchive[0])
            rows.append({ArchiveLabel(mtFLK, 0), e.ArchiveDone[0] ? kRecoveryDoneImage : kRecoveryNotDoneImage,
                         e.ArchiveFiles.value(0), percent(ReadPercent(e.BytesRead, e.ArchiveSize))});
        return rows;
    }
    bool current = true; // the first selected archive not done is the one being read
    const int count = ArchivePositionCount(e.ModuleType);
    for (int i = 0; i < count; ++i) {
        // Unselected positions make no row, so a row's index need not equal its archive position.
        if (!e.ReadArchive[size_t(i)])
            continue;
        const bool done = e.ArchiveDone[size_t(i)];
        // For example, with archives 0 done and 1 and 2 selected but not done, the rows show 100
        // %, the counters' percent, then 0 %.
        int p = 100;
        if (!done) {
            p = current ? ReadPercent(e.BytesRead, e.ArchiveSize) : 0;
            current = false;
        }
        rows.append({ArchiveLabel(e.ModuleType, i), done ? kRecoveryDoneImage : kRecoveryNotDoneImage,
                     e.ArchiveFiles.value(i), percent(p)});
    }
    return rows;
}

QList<TRecoveryDetail> LoaderRecoveryDetails(const TRecovKZBDescr &e)
{
    QList<TRecoveryDetail> rows;
    // Mapped as the loader list shows it, so labels and extensions agree with the row's module
    // text.
    const int module = shownModule(e.ModuleType);
    // Archive names come from the report's file name with its extension changed per position, not
    // from the entry.
    const QString file = QFileInfo(e.ReportFile).fileName();
    // Bounded by kArchiveCount so ArchiveResults is never read past its size.
    const int count = std::min(ArchivePositionCount(module), kArchiveCount);
    for (int i = 0; i < count; ++i) {
        const qint32 result = e.ArchiveResults[size_t(i)];
        // Result 0 makes no row; 1 shows the done image, and any other nonzero value shows the
        // not-done one.
        if (result == 0)
            continue;
        rows.append({ArchiveLabel(module, i), result == 1 ? kRecoveryDoneImage : kRecoveryNotDoneImage,
                     ChangeFileExt(file, ArchiveFileExtension(module, i)), QString()});
    }
    return rows;
}

QList<int> RecoveryOrder(const TSiteTable<TRecovDescr> &table, int column, bool reverse)
{
    return sortedOrder(table, reverse, [column](const TRecovDescr &a, const TRecovDescr &b) {
        switch (column) {
        case 1: return compareText(a.NodeName, b.NodeName);
        case 2: return compareText(a.NodeDescription, b.NodeDescription);
        case 3: return compareTime(a.ReadingTime, b.ReadingTime);
        case 4: return compareText(RecoveryModuleLongName(a.ModuleType), RecoveryModuleLongName(b.ModuleType));
        // Column 0 and any unknown column sort by report file.
        default: return compareText(a.ReportFile, b.ReportFile);
        }
    });
}

QList<int> LoaderRecoveryOrder(const TSiteTable<TRecovKZBDescr> &table, int column, bool reverse)
{
    return sortedOrder(table, reverse, [column](const TRecovKZBDescr &a, const TRecovKZBDescr &b) {
        switch (column) {
        case 1: return compareText(a.NodeDescription, b.NodeDescription);
        case 2: return compareTime(a.LoaderTime, b.LoaderTime);
        case 3: return compareText(a.ErrorMessage, b.ErrorMessage);
        case 4: return compareText(a.ReportFile, b.ReportFile);
        case 5:
            return compareText(RecoveryModuleLongName(shownModule(a.ModuleType)),
                               RecoveryModuleLongName(shownModule(b.ModuleType)));
        // Column 0 and any unknown column sort by node name.
        default: return compareText(a.NodeName, b.NodeName);
        }
    });
}

namespace {

QString tempKey(const QString &report)
{
    // The report path with its extension changed to ".tmp", normalised and lower-cased. The
    // scanned paths get the same treatment, so names differing only in letter case, "." or ".."
    // segments, or doubled separators still match.
    return QDir::cleanPath(ChangeFileExt(report, QStringLiteral(".tmp"))).toLower();
}

// A text of a file that names a path (it holds a folder) names the ".tmp" of the
// reading whose report it would be.
void nameTempOf(QSet<QString> &named, const QString &text)
{
    // Fields without a '/' add no key, so plain names and numbers in the lists are ignored.
    if (text.contains(QLatin1Char('/')))
        named.insert(tempKey(text));
}

// Recurses through arrays and objects; numbers, booleans and null add nothing.
void nameTempsOfJson(QSet<QString> &named, const QJsonValue &value)
{
    if (value.isString()) {
        nameTempOf(named, value.toString());
    } else if (value.isArray()) {
        for (const QJsonValue &item : value.toArray())
            nameTempsOfJson(named, item);
    } else if (value.isObject()) {
        const QJsonObject object = value.toObject();
        for (auto it = object.begin(); it != object.end(); ++it)
            nameTempsOfJson(named, it.value());
    }
}

// What the files of every copy of the program name, read as text, whatever
// their lines or entries hold: the recovery lists and the loader lists with
// their ".bak" (a line a load set aside names its reading all the same), and
// the saved queues (a hand-off under way).
void nameTempsOfEveryCopy(QSet<QString> &named, const QString &programFolder)
{
    const QDir dir(programFolder);
    const QStringList lists{QStringLiteral("recovery_S*.dat"), QStringLiteral("recovery_S*.dat.bak"),
                            QStringLiteral("recoveryKZB_S*.dat"), QStringLiteral("recoveryKZB_S*.dat.bak")};
    // Hidden files are included; a file that cannot be opened adds no keys.
    for (const QFileInfo &info : dir.entryInfoList(lists, QDir::Files | QDir::Hidden)) {
        QFile file(info.absoluteFilePath());
        if (!OpenRegularFile(file))
            continue;
        // Every ';'-separated field of every line is tried, whatever column it sits in.
        for (const QByteArray &line : file.readAll().split('\n'))
            for (const QString &field : fromAnsi(line).split(QLatin1Char(';')))
                nameTempOf(named, field.trimmed());
    }
    for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("schedule_S*.dat")}, QDir::Files | QDir::Hidden)) {
        QFile file(info.absoluteFilePath());
        if (OpenRegularFile(file))
            nameTempsOfJson(named, QJsonDocument::fromJson(file.readAll()).object());
    }
}

} // namespace

QStringList UnlistedReadingTempFiles(const TSiteDatabase &db, const QStringList &extraFolders)
{
    QSet<QString> named;
    nameTempsOfEveryCopy(named, db.ProgramFolder());
    // Folders to scan: the extra ones, each communication entry's report folder and each node's
    // archives path. Loader entries add keys but no folders.
    QStringList folders = extraFolders;
    for (int i = 0; i < db.RecoveryCount(); ++i) {
        const QString &report = db.Recoveries()[i]->ReportFile;
        named.insert(tempKey(report));
        folders << ExtractFilePath(report);
    }
    for (int i = 0; i < db.KzbRecoveryCount(); ++i)
        named.insert(tempKey(db.KzbRecoveries()[i]->ReportFile));
    for (int i = 0; i < db.NodeCount(); ++i)
        folders << db.Nodes()[i]->ArchivesPath;
    QSet<QString> seen;
    QStringList found;
    for (const QString &folder : folders) {
        // Empty paths are skipped, and each folder is scanned once, by its cleaned path.
        if (folder.isEmpty())
            continue;
        const QString clean = QDir::cleanPath(folder);
        if (seen.contains(clean))
            continue;
        seen.insert(clean);
        const QDir dir(clean);
        for (const QFileInfo &info : dir.entryInfoList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden)) {
            const QString path = QDir::cleanPath(info.absoluteFilePath());
            // Kept only when larger than an empty container's header, named by no key, not already
            // found, and not the temp file of a reading whose ".qvl" report is in progress.
            if (info.size() > kContainerHeaderSize && !named.contains(path.toLower()) && !found.contains(path)
                && !ReadingInProgress(ChangeFileExt(path, QStringLiteral(".qvl"))))
                found << path;
        }
    }
    // Sorted so that the result does not depend on the order in which folders were visited.
    found.sort();
    return found;
}

} // namespace tw
