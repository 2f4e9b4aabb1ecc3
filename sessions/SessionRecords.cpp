/*
 * Builds the reading record a session creates for one node, and the file names that reading will
 * produce. NewSessionReading copies the session's and node's settings into a new TRecovDescr and
 * derives the report path from the node's archive folder and the due time. It then derives the
 * archive names from that path, so the report name and module type must already be in the record.
 * FollowsReadingRules checks a kept entry against a session's current settings.
 */
#include "sessions/SessionRecords.h"

#include "link/ArchiveFiles.h"
#include "model/Utils.h"
#include "platform/StringTable.h"

#include <QFileInfo>

namespace tw {

QString SessionReportFileName(const TNodeDescr &node, TDateTime readingTime)
{
    QString name = node.ArchivesPath;
    // A separator is added only when the path ends in neither kind of slash, so a path that
    // already ends in '/' or '\' never gets a doubled one.
    if (!name.endsWith(QLatin1Char('/')) && !name.endsWith(QLatin1Char('\\')))
        name += QLatin1Char('/');
    if (!node.ArchivesSeed.isEmpty())
        name += node.ArchivesSeed + QLatin1Char('_');
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(readingTime, year, month, day);
    DecodeTime(readingTime, hour, minute, second, msec);
    // Only years from 2000 on become two digits (2024 gives 24); 1999 stays 1999 and makes a
    // longer name.
    if (year >= 2000)
        year -= 2000;
    // Example: seed "N1" and a reading at 2024-03-05 14:07 give ".../N1_240305_1407.qvl". Seconds
    // are dropped, so two readings of one node within the same minute get the same name.
    name += Format(QStringLiteral("%.2d%.2d%.2d_%.2d%.2d."), {year, month, day, hour, minute});
    return name + QStringLiteral("qvl");
}


QStringList SessionArchiveFileNames(const TRecovDescr &reading)
{
    // Only the file part of the report is kept, with any ".qvl" ending removed whatever its case.
    QString base = QFileInfo(reading.ReportFile).fileName();
    if (base.endsWith(QLatin1String(".qvl"), Qt::CaseInsensitive))
        base.chop(4);
    QStringList names;
    switch (reading.ModuleType) {
    case mtPWH:
    case mtTRS:
    case mtVQM: {
        // PWH has 4 positions, TRS 2 and VQM kArchiveCount. An unselected position yields an empty
        // string rather than being skipped, so index i of the list still matches ReadArchive[i].
        const int count = reading.ModuleType == mtPWH ? 4 : reading.ModuleType == mtTRS ? 2 : kArchiveCount;
        for (int i = 0; i < count; ++i)
            names << (reading.ReadArchive[size_t(i)] ? base + ArchiveFileExtension(reading.ModuleType, i) : QString());
        break;
    }
    default:
        // Every other module type gets exactly one ".fms" name, whatever ReadArchive holds.
        names << base + QStringLiteral(".fms");
        break;
    }
    return names;
}

std::unique_ptr<TRecovDescr> NewSessionReading(const TSessionDescr &session, const TNodeDescr &node,
                                               TDateTime dueTime)
{
    auto r = std::make_unique<TRecovDescr>();
    r->ReadingTime = dueTime;
    r->SessionName = session.Name;
    r->ReportFile = SessionReportFileName(node, dueTime);
    r->NodeName = node.Name;
    r->NodeDescription = node.Description;
    r->ModuleType = session.ModuleType;
    r->ReadArchive = session.ReadArchive;
    r->Com = node.Com;
    r->Ras = node.Ras;
    r->EraseAfterRead = session.EraseAfterRead;
    r->Kzb = session.Kzb;
    r->ReadIfEvents = session.ReadIfEvents;
    r->SmartMode = session.SmartMode;
    // Must come after ReportFile, ModuleType and ReadArchive are set, because
    // SessionArchiveFileNames reads them from this record.
    r->ArchiveFiles = SessionArchiveFileNames(*r);
    return r;
}

bool FollowsReadingRules(const TSessionDescr &session, const TRecovDescr &entry)
{
    // EraseAfterRead is compared as a truth value, so 1 and 2 count as equal. The loader clause
    // fails only when the entry inserts into the loader and the session does not.
    return (entry.SessionName.isEmpty() || entry.SessionName == session.Name)
        && (entry.EraseAfterRead != 0) == (session.EraseAfterRead != 0)
        && (entry.Kzb.InsertIntoKzb == 0 || session.Kzb.InsertIntoKzb != 0);
}

} // namespace tw
