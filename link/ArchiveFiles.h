#pragma once
// The files of an archive reading.
//
// A PWH, TRS or FLK reading writes each archive in turn into the temporary file
// (the report name with ".tmp") and gives it its final name when the archive
// ends. A VQM reading gathers all its archives in one container file behind a
// header of 14 start offsets (u32, little-endian; 0 = archive not in the file):
//
//   0    56  start offsets, one per archive position
//   56   ..  the archives' data as the unit sent it, back to back
//
// Each archive's data begins with its size (u32) and record count (u32), one byte
// later for the Waveforms archive. The container takes its final ".rpy" name when
// every archive of the reading is done.
//
// Also here: the events filter that reads the container's Events archive, the two
// compactions of a container and the trace of rejected VQM blocks.
#include "model/SiteRecords.h"

#include <QString>
#include <QtGlobal>
#include <functional>

namespace tw {

struct TRArchiveDescr;
struct TRecovDescr;
class TSiteDatabase;

constexpr qint64 kContainerHeaderSize = 56;
constexpr int kWaveformsArchive = 7;
// The mask of the seven archives the events filter can leave out.
constexpr quint32 kAllFilteredArchives = 351;
// Size of one record of the Events archive.
constexpr int kEventRecordSize = 24;
// A trace file that grows past this many bytes is moved aside.
constexpr qint64 kTraceFileLimit = 100000;

// The extension of an archive's final file: PWH ".wms", ".wal", ".hms", ".hal";
// TRS ".tms", ".wms"; ".rpy" for every VQM archive (one container); FLK ".fms".
// Empty for a position the module does not have.
QString ArchiveFileExtension(int moduleType, int archive);

// Opens the file of the current archive: the container (VQM), the resumed
// temporary file, or a new temporary file; positions it at its end, stores the
// archive's size in the record's ArchiveSize, the VQM start offset in
// ContainerHeader, and sets the progress caption "Reading <label> :".
// Resuming first cuts the file to the bytes the record counts; a file shorter
// than that restarts the archive. False when the archive has no records (the
// file is opened all the same) or when the file cannot be opened: then
// FileFailed is set and ArchiveCaption tells why.
bool OpenArchiveFile(TRArchiveDescr &d);

// The file part of ending the current archive: writes the VQM header, closes the
// file, and for PWH, TRS and FLK gives the temporary file its final name. An
// archive with no bytes read has its temporary file removed and counts as done.
// Returns whether the archive is done; false with FileFailed set when the final
// name exists or the rename fails (the temporary file stays, the record is set
// back so that a resumed reading reads the archive again).
bool CloseArchiveFile(TRArchiveDescr &d);
// Before the archive just read is erased on the unit: its bytes are made safe
// on the disk. A PWH, TRS or FLK archive is written through and takes its final
// name at once (CloseArchiveFile); a VQM archive is written through into the
// container, its header with it. The archive then counts as done in the record
// (NextArchive finds nothing more to do for it). False with FileFailed set and
// ArchiveCaption telling why: the archive must not be erased.
// `beforeRename`, when given, is asked once the bytes are written through and
// the final name settled in the record, right before the file takes that name:
// false (with the reason, which goes to ArchiveCaption) leaves the file as it
// is, under its temporary name, and the archive must not be erased.
bool SecureArchiveBeforeErase(TRArchiveDescr &d, const std::function<bool(QString &error)> &beforeRename = {});
// Right before the erase: the file SecureArchiveBeforeErase made the archive safe
// in is still there under its name, the same file (device and inode) with the
// size it was given. False with FileFailed set and ArchiveCaption telling why:
// the archive must not be erased.
bool SecuredArchiveInPlace(TRArchiveDescr &d);

// Gives a complete VQM container its final name (the ".rpy" of the last archive
// read). False with FileFailed set when that name exists or the rename fails.
bool FinishContainer(TRArchiveDescr &d, int lastArchive);

// The container of a VQM reading as it stands on the disk: its temporary file
// (the report with ".tmp") while the reading goes on, or else the finished file
// (in the report's folder) that an archive done names. Empty when neither is
// there.
QString FindReadingContainer(const TRecovDescr &reading);

// Creates the container with an empty header. A resumed reading goes on in its
// own container, whatever name it has now (FindReadingContainer: TempFileName
// then names it) and its header is read into ContainerHeader; only a reading
// that holds nothing yet (no archive done, no byte counted) gets a new one. A
// resumed reading whose container cannot be found is not continued. False
// with FileFailed set and ArchiveCaption telling why when the container is
// missing or cannot be read or written.
bool PrepareVqmContainer(TRArchiveDescr &d);

// Rewrites the container's header and the current archive's size and record
// count with the last values the unit reported.
bool WriteContainerHeader(TRArchiveDescr &d);

// The archives concerned by the events recorded in the container's Events
// archive (the first archive of an events-first container): bit 0 Voltage,
// 1 Frequency, 2 Unbalance, 3 Voltage Harmonics, 4 Flicker, 6 Powers and
// Currents, 8 Current Harmonics. Every bit set when the file cannot be read.
quint32 EventsArchiveMask(const QString &containerFile);

// Rebuilds the ".rpy" of `fileName` with only the archives that hold data
// (ContainerBytes not 0). The container is checked first: when a start offset or
// a length does not fit the file, nothing is changed and false is returned with
// the reason in *error.
bool CompactArchiveFile(const QString &fileName, const TRArchiveDescr &d, QString *error = nullptr);

// Moves the complete archives of a session reading's temporary container into a
// new container `finalName` (with ".rpy") and keeps in the temporary file only
// the part of the next archive already received; marks the moved archives done
// and no longer selected. False, with nothing changed, when the temporary file is
// empty, holds no archive, or its header and size fields do not fit the file, or
// when a file cannot be written.
// `beforeWrite`, when given, is told the archives that will move once the
// container is checked and before anything is written; false (with the reason)
// ends the compaction there, nothing changed.
using TBeforeCompaction = std::function<bool(const TArchiveFlags &moved, QString &reason)>;
bool CompactSessionArchiveFile(const QString &finalName, TRecovDescr &record, QString *error = nullptr,
                               const TBeforeCompaction &beforeWrite = {});

// Gives a reading names that no earlier reading of its folder holds. The names
// are taken when the report, the temporary file (the report with ".tmp") or one
// of the archive files (in the report's folder) exists, or when a recovery entry
// has the report as its key (letter case ignored); then "_2", "_3" ... goes
// before the extension of every one of them, the first number that frees them
// all. A first reading keeps its names. True when the names changed.
bool MakeReadingNamesUnique(TRecovDescr &reading, const TSiteDatabase *db);

// Claims names for a new reading, across every running copy of the program: the
// first set MakeReadingNamesUnique would give whose report the claim could create
// (exclusively: no two claims get one name, "_2" comes from the claim). The claim
// is the report file, empty until the report is written. A first reading keeps
// its names. False when no file could be made in the folder (the names are then
// the first free ones looked at; the reading's first write fails with the reason).
bool ClaimReadingNames(TRecovDescr &reading, const TSiteDatabase *db);
// Gives back the claim of a reading whose report was never written (an empty
// report file); a written report stays.
void ReleaseReadingClaim(const QString &reportFile);

// The partial hand-off of a VQM reading that stopped part-way. `name` is a file
// name of the reading (its extension does not count): the recovery entry whose
// report is `name` with ".qvl" (letter case ignored; the entry then found by its
// exact key), when `name` with ".tmp" and the entry's own temporary file exist,
// gives the complete archives of its temporary container to a new container
// beside it. The new container is a reading of its own: it takes the entry's
// names with the first free suffix ("_2", "_3" ...: ClaimReadingNames), its ".rpy"
// holds the archives moved and its report names them as read. That report is
// written first, then the container, and the entry's temporary file is rewritten
// last (CompactSessionArchiveFile): whatever write fails, the files written
// before it are removed and the entry and its temporary file stay as they were,
// pointing at all their bytes. Once all are written the entry in the table (not
// saved here) no longer selects the archives moved and counts them done, and its
// own report is written again.
// True with the path of the new container's report in `report` (what the loader
// is given). False, with `report` empty, when there is no such entry or file, the
// entry is not a VQM reading, or nothing could be moved. *error is set only for
// a write that failed or a container whose header does not fit its size.
// `container`, when given, gets the new container's record (its report's).
bool BuildPartialContainer(TSiteDatabase &db, const QString &name, QString &report, QString *error = nullptr,
                           TRecovDescr *container = nullptr);

// The trace of rejected VQM blocks: "GETDB_C_S<n>.TXT" in the program's documents
// folder, moved to "GETDB_P_S<n>.TXT" once it is longer than 100000 bytes.
QString BlockTraceFileName(int instance, bool previous);
// The node text of a trace line: "<node> (<serial>)", or "Undefined".
QString BlockTraceNode(const TRecovDescr *record);
void WriteBlockTrace(int instance, const QString &line);

} // namespace tw
