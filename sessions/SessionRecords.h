#pragma once
// The reading record of a session's node: its target name (the reading report's
// path, also the key of its recovery entry) and the final names of its archive
// files.
#include "model/SiteRecords.h"

#include <memory>

namespace tw {

// <ArchivesPath>/<seed>_<yymmdd_hhnn>.qvl (no "_" without a seed; a year before
// 2000 is written whole).
QString SessionReportFileName(const TNodeDescr &node, TDateTime readingTime);

// One name per archive position of the module type: empty when the archive is not
// selected, else the report's file part with the archive's extension (PWH ".wms",
// ".wal", ".hms", ".hal"; TRS ".tms", ".wms"; VQM ".rpy" for every selected
// position; FLK ".fms" always).
QStringList SessionArchiveFileNames(const TRecovDescr &reading);

// A new reading record of a node for a session due at `dueTime`.
std::unique_ptr<TRecovDescr> NewSessionReading(const TSessionDescr &session, const TNodeDescr &node,
                                               TDateTime dueTime);
// Whether a run of `session` goes on with the kept reading `entry` as the entry
// itself says: a reading of that session (or of none, a manual reading), erased
// as the session erases, and handed to the loader when the entry says so (a
// session that took up the loader since hands it on too). Another session's
// reading, or one whose session changed those rules since, is not continued by
// it: it stays listed.
bool FollowsReadingRules(const TSessionDescr &session, const TRecovDescr &entry);

} // namespace tw
