#pragma once
// The reading report ".qvl": the text file that every archive reading leaves
// beside its archive files, naming the node, the unit, the time of the reading and
// the files it produced, each marked " -> ok" when it was read completely. The
// loader and the recovery functions read it; the loader job names it.
//
// One writer for every reading: the session engine, the manual reading and the
// repeats from the recovery list.
#include "model/SiteRecords.h"
#include "platform/SaveFile.h"

#include <QString>
#include <QStringList>

namespace tw {

// The report's 25 lines; a control character in a text (a unit's, a name's) is a
// blank, so that every text stays on its line.
QStringList ReadingReportLines(const TRecovDescr &reading);

// Writes the report to reading.ReportFile (Windows-1252, CR LF after every line),
// through a temporary file renamed over the old one. False with the reason.
// TFileSync::Later leaves the disk write to SyncFileData.
bool WriteReadingReport(const TRecovDescr &reading, QString *error = nullptr, TFileSync sync = TFileSync::Now);

// The archive files a report on the disk names (its archive, repository and
// flicker lines; file names as written, without folder). Empty when the file
// cannot be read.
QStringList ReadingReportFiles(const QString &reportFile);

} // namespace tw
