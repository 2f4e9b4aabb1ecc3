#pragma once
// What the two recovery lists show and do without a window: the texts of a row,
// the detail rows of an entry, the order both lists share, and the readings'
// files that no entry names. (The files of an entry are its owner's:
// link/ReadingRecovery.h.)
#include "link/ReadingRecovery.h"
#include "model/SiteRecords.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace tw {

template <typename T>
class TSiteTable;
class TSiteDatabase;

// Detail images of the toolbar image list: archive done, and not (yet) done.
constexpr int kRecoveryDoneImage = 5;
constexpr int kRecoveryNotDoneImage = 6;

// "PowerMeter", "Transient Analyzer", "Voltage Quality Meter", "Flicker Analyzer".
QString RecoveryModuleLongName(int moduleType);
// The loader list's mode: 0 "PWH", 1 "TRS", 3 "FLK", any other value "VQM".
QString LoaderRecoveryModuleName(int moduleType);

// The columns of a row of each list.
QStringList RecoveryRowTexts(const TRecovDescr &entry);
QStringList LoaderRecoveryRowTexts(const TRecovKZBDescr &entry);

// bytesRead x 100 / size in whole numbers, 0 when size is 0 or less, kept
// within 0..100 (counters of a damaged entry may be anything).
int ReadPercent(qint64 bytesRead, qint64 size);

struct TRecoveryDetail {
    QString Kind;     // the archive's name
    int Image = kRecoveryNotDoneImage;
    QString FileName; // the archive's file name
    QString Percent;  // "<n> %" (communication list only)
};

// The archives of a communication entry: one row per selected archive.
QList<TRecoveryDetail> RecoveryDetails(const TRecovDescr &entry);
// The archives of a loader entry: one row per archive with a result.
QList<TRecoveryDetail> LoaderRecoveryDetails(const TRecovKZBDescr &entry);

// The order of the rows: the indexes of the table's entries sorted by `column`
// (see the lists' column tables), reversed when `reverse` is set; equal rows keep
// their table order.
QList<int> RecoveryOrder(const TSiteTable<TRecovDescr> &table, int column, bool reverse);
QList<int> LoaderRecoveryOrder(const TSiteTable<TRecovKZBDescr> &table, int column, bool reverse);

// The temporary files of readings (".tmp", letter case ignored) that lie in an
// archives folder (a node's Archives Path, the folders of the recovery entries'
// reports, and `extraFolders`) and that nothing names as a reading's (its report
// with ".tmp"): no entry of either list of this copy, and no line of any copy's
// lists, their ".bak" copies, or its saved queue, in the documents folder, and
// no reading in progress in any copy (ReadingInProgress of its report). What
// a reading stopped by a crash or a power cut left. A file of
// kContainerHeaderSize bytes or less holds no data (at most an empty container's
// header) and is left out. Sorted, each once.
QStringList UnlistedReadingTempFiles(const TSiteDatabase &db, const QStringList &extraFolders = {});

} // namespace tw
