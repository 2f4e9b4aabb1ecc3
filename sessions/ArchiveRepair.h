#pragma once
// "Truncate and Repair": turns the partial archive of a communication recovery
// entry (the report's ".tmp" file, as the transfer engine left it) into a
// finished archive cut back to its whole records.
//
// The byte functions below cut an archive's bytes back and fix its header; the
// one repair on files is RepairRecoveryArchive, on an entry of the list.
#include <QByteArray>
#include <QString>
#include <QtGlobal>

namespace tw {

class TSiteDatabase;
struct TRecovDescr;

// Length-prefixed records from `pos` on (each begins with its signed 32-bit
// length, the length field included): counts the records that end before
// base + bytesRead (one that ends exactly there does not count). A length of 0 or
// less, or a record that runs past the data, ends the count. `pos` is left at the
// end of the last record counted.
int CountWholeRecords(const QByteArray &data, qint64 &pos, qint64 bytesRead, qint64 base);

// The repaired bytes of each archive layout; false when the file is refused.
// Records of one length (PWH archives, TRS "RMS Measures"): the u16 at byte 1.
bool RepairFixedRecordBytes(QByteArray &data, qint64 bytesRead);
// TRS "Transient Events": 9-byte header (end at 1, records at 5), then
// length-prefixed records.
bool RepairTransientBytes(QByteArray &data, qint64 bytesRead);
// The VQM container whose last `bytesRead` bytes are archive `archiveIndex`.
bool RepairContainerBytes(QByteArray &data, qint64 bytesRead, int archiveIndex);
// FLK: 9-byte header (total length at 1, records at 5), records of one size.
bool RepairFlickerBytes(QByteArray &data, qint64 bytesRead);
// The VQM container of `entry` with no byte of its current archive: only the
// archives the entry finished stay in its table (each must lie inside the data),
// and the data end with the last of them; false when none does.
bool CompleteContainerBytes(QByteArray &data, const TRecovDescr &entry);

// Repairs the partial archive of the entry at `index` of the recovery table: the
// first selected archive not done is read from the partial file, checked (its
// header and the bytes read must fit it; a file that does not or holds no whole
// record is refused with "Error: Archive's size is less than one record's size.
// Cannot repair."), cut back and written whole under its final name through the
// one writer (never over an existing file; a disk that fills fails it); then, through the reading's owner, the report
// is written with that archive as read and only after it the entry leaves the list
// and the recovery file is saved; the partial file goes last. False when that did
// not all happen, with a box that says why: a refused or unwritten archive or an
// unwritten report leaves the partial file, the report and the entry as they were
// (no new archive); a recovery file that could not be saved is named.
// An entry with no byte of its current archive is completed with the archives it
// finished (their files as they are; a VQM container written whole under its
// final name without the current archive); one that finished none is "empty".
// A partial file that holds more than the entry counts as read is never removed:
// it may hold the only copy of what the unit no longer has (PartialKept says so).
// A reading whose session hands its readings to the loader (the entry's loader
// settings) goes on the loader recovery list once repaired, saved, before the
// entry leaves the recovery list, from the job the loader would be given (no
// session); with that list full, or not saved, nothing is repaired (in a box).
struct TRepairLoaderEntry {
    int Instance = 1;             // the job's instance number
    bool CheckDuplicates = false; // the job's "Check Duplicate"
    QString Line;                 // the loader entry made (empty: none was due)
    QString PartialKept;          // the partial file that stays, and why (empty: none)
};
bool RepairRecoveryArchive(TSiteDatabase &db, int index, TRepairLoaderEntry *loader = nullptr);

} // namespace tw
