#pragma once
// The recovery life of one archive reading, for the session engine and the manual
// reading alike: its names, its entry on the recovery list before an erase, its
// report, its end (the entry leaves the list, or stays with what was read), and
// the files check of a later recovery run.
//
// The owner works on its own copy of the reading's record; the recovery table
// gets a copy, found again by its key (the report's path) at every step. Nothing
// it holds points into the table, so a wait for the line may see the table
// changed or the entry deleted.
//
// From the moment an entry with anything of the unit is on the list its report
// is on the disk: the report is written first, then the entry, both before the
// unit is asked to erase what was read. A report that cannot be written leaves
// no file under its name. (The entry of a unit that never answered has no
// report; the files check of a recovery run writes it from the entry.)
#include "link/UnitLock.h"
#include "model/SiteRecords.h"
#include "platform/SaveFile.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

namespace tw {

class TSiteDatabase;
struct TRArchiveDescr;

// What a step of the recovery life ended with; the reason is the system's text.
enum class TRecoveryStep {
    Done,
    TableFull,        // the recovery table has no room (the entry is not on the list)
    ListNotSaved,     // the recovery file could not be written
    ReportNotWritten, // the reading report could not be written
};

// The recovery entries of nodes about to be read afresh for the loader (a loader
// session's start, a manual reading with the loader ticked): see PurgeNodeEntries.
struct TNodeEntries {
    // Taken off the list, their files with them: nothing of them is held only by
    // this computer (the unit still holds what they read).
    QList<TRecovDescr> Dropped;
    // Left on the list: their files hold what the unit no longer has (HoldsOnlyCopy).
    QList<TRecovDescr> Kept;
    // Left on the list: they hold data of a unit, and the unit that answers at the
    // node now does not hold all of it (another unit, or it lost data by itself).
    QList<TRecovDescr> NotHeld;
    QString SaveError; // the recovery file could not be saved (empty: saved, or no change)
    // A line naming each entry dropped, then each one kept, then each not held.
    QStringList Lines() const;
};

// What the unit that answers at a node holds now: its serial number (the line's
// identification) and its status as the line decoded it.
struct TUnitHoldings {
    QString SerialNumber;
    QByteArray Status;
};
// The unit holds all that `entry` read of it: it is the entry's unit (SameReadingUnit),
// every archive the entry finished and did not have erased is there at least as
// large as its file (a VQM archive: its bytes in the container), and the archive
// it was reading at least as large as when its bytes were read.
bool UnitHoldsReading(const TRecovDescr &entry, const TUnitHoldings &unit);
// What a step that did not end Done tells the operator ("Structure full.", the
// recovery list not saved, the report `report` not written, with `reason`);
// empty for Done.
QString RecoveryStepText(TRecoveryStep step, const QString &report, const QString &reason);

class TReadingRecovery {
public:
    explicit TReadingRecovery(TSiteDatabase &db) : db_(db) {}
    ~TReadingRecovery();
    TReadingRecovery(const TReadingRecovery &) = delete;
    TReadingRecovery &operator=(const TReadingRecovery &) = delete;

    // While the owner has a reading (from its start until Clear), the reading
    // is in progress for every copy (TReadingHold, ReadingInProgress): no purge,
    // Delete or start-of-copy check takes its files for another's or for
    // nobody's.
    //
    // A new reading: its record becomes the owner's, with names that no earlier
    // reading of its folder holds (its report, ".tmp", archive files or the key of
    // an entry) and that no other reading, of this copy or another, claimed
    // meanwhile (ClaimReadingNames). A claim whose report was never written is
    // given back when the owner lets the reading go, unless an entry on the list
    // names it.
    void StartNew(std::unique_ptr<TRecovDescr> record);
    // Continues the entry whose key is `key` on a copy of it; false, holding
    // nothing, when no entry has that key.
    bool StartResume(const QString &key);
    void Clear();
    // The reading files nothing (it read nothing): the name its report claimed
    // is given back now (its empty file removed), the record kept until Clear.
    void GiveBackName() { releaseClaim(); }
    // The reading is over (done, or left on the list with what it read): other
    // copies no longer see it in progress. The record stays for what follows
    // (the lines that name it, a partial hand-off).
    void EndHold() { hold_.reset(); }

    // The owner's record (null when none); the transfer engine is bound to it.
    TRecovDescr *Record() const { return record_.get(); }
    bool Resumed() const { return resumed_; }
    // An entry with the reading's key is on the list.
    bool Listed() const;

    // Writes the report as the record stands (an archive not yet read reads as
    // not done). On failure no empty or partial file is left under its name; an
    // older report there stays as it was.
    bool WriteReport(QString *reason = nullptr, TFileSync sync = TFileSync::Now);

    // Before an erase, once the archive just read is in its file on the disk:
    // the report, then the entry (added, or its entry by key replaced), and the
    // recovery file, all on the disk. Anything but Done keeps the archive on the
    // unit. `d` gives the size the next archive has on the unit (what a later run
    // checks).
    TRecoveryStep SecureBeforeErase(const TRArchiveDescr *d, QString &reason);
    // Before the reading's first finished file takes its name: a reading not on
    // the list yet goes there as SecureBeforeErase puts it (its report, then its
    // entry, on the disk), the archive still counted as being read. Done at once
    // for a reading already listed.
    TRecoveryStep ListBeforeFirstFile(QString &reason);

    // The reading stays on the list with what it read: the entry with its key gets
    // the record (added when there is none) and the recovery file is saved. The
    // report is the caller's (WriteReport).
    TRecoveryStep Keep(const TRArchiveDescr *d, QString &reason);
    // The record now holds what the unit no longer has (an archive found cut):
    // Keep at once, so that the list on the disk says so before anything else
    // happens. False with the text that says why (RecoveryStepText).
    bool KeepOnlyCopy(QString &error);
    // The record into its entry, when one has its key; no save.
    bool WriteBack();
    // The reading is done (or nothing of it is kept): its entry, if any, leaves
    // the list and the recovery file is saved.
    TRecoveryStep Complete(QString &reason);
    // Complete, with the text that says why it did not (RecoveryStepText; empty
    // when done), for the owner's log.
    QString CompleteOrSay();
    // Saves the recovery file.
    bool SaveList(QString &reason);
    // The partial archive `archive` is finished in `fileName` (a file of the
    // reading's folder, "Truncate and Repair"): the report is written with it as
    // read; the entry leaving the list (Complete) is the caller's next step. A
    // report that cannot be written leaves the record as it was (false).
    bool FinishRepaired(int archive, const QString &fileName, QString &reason);

    // An archive whose copy on the unit may be gone: done before a resumed reading
    // began (with erasing on), or let go to its erase (SecureBeforeErase).
    bool ErasedOnUnit(int archive) const;
    // The reading's files hold archives it read that the unit erased afterwards:
    // only this computer holds them now.
    bool HoldsErasedArchives() const;
    // The operator chose not to keep what was read (an abort, then No): the files
    // of what the unit still holds are deleted (the partial archive, the archives
    // read but not erased, which the record no longer names as read); what the
    // unit erased stays with the record, as does a partial archive the unit cut
    // (HoldsCutArchive) and a VQM container holding any of it. True when
    // something stays (the reading belongs on the list).
    bool Discard(const QString &folder, const QString &tempFile);

    // The entries of these nodes (their names exactly) leave the list before the
    // nodes are read afresh, except those whose files hold what the unit no
    // longer has (HoldsOnlyCopy: archives it erased after they were read, bytes
    // of an archive it cut): the unit cannot give those again, so they stay (for
    // the caller to continue, or for the operator). An entry holding data of a
    // unit (HasReadingData) leaves only once the node's unit has been asked and
    // still holds it all (`unit`, UnitHoldsReading): without `unit` it is left as
    // it is, neither dropped nor named; with it, one the unit does not hold is
    // NotHeld (marked ArchiveCut when the archive it was reading is smaller on the
    // unit now). The recovery file is saved when an entry changed; once it is,
    // the files of the entries that left are deleted (DeleteRecoveryFiles: not
    // those something else claims).
    TNodeEntries PurgeNodeEntries(const QStringList &nodeNames, const TUnitHoldings *unit = nullptr);
    // The entries of these nodes whose files hold archives the unit erased after
    // reading them, or an archive read whole and listed before its erase
    // (WholeArchiveBeforeErase), all left on the list as they are (the rest of a
    // run that the program's end interrupted goes on with them).
    QList<TRecovDescr> NodeEntriesWithErasedArchives(const QStringList &nodeNames) const;

    // The partial container of a VQM reading that stopped (BuildPartialContainer);
    // the owner's record follows its entry, which lost the archives moved.
    bool BuildPartial(QString &report, QString *error);
    // The partial container's hand-off is held by no loader entry: the container
    // goes on the recovery list as a reading of its own (its report is written),
    // beside the entry with the rest. Done when there is no such container. Its
    // entry names `handOffAck`, the answer of a loader still at work on it
    // (empty: none), which settles it as it does any reading (HandOffAck).
    TRecoveryStep KeepPartial(const QString &handOffAck, QString &reason);

private:
    void noteNextArchiveSize(const TRArchiveDescr *d);
    TRecoveryStep listWithReport(const TRArchiveDescr *d, QString &reason);

    void releaseClaim();

    void hold();

    TSiteDatabase &db_;
    std::unique_ptr<TRecovDescr> record_;
    std::unique_ptr<TReadingHold> hold_; // the reading is in progress while the owner has it
    bool resumed_ = false;
    TArchiveFlags erased_{};
    QString claim_; // the report file this owner created for its new reading
    std::unique_ptr<TRecovDescr> partial_; // the last partial container BuildPartial made
};

// The entry's files hold archives it finished: the done archives' own files, or
// the VQM container that holds them until the reading ends.
bool HoldsDoneArchives(const TRecovDescr &entry);
// Of those, archives that the unit erased after they were read (the reading
// erases what it read): its files are the only copy of them.
bool HoldsErasedArchives(const TRecovDescr &entry);
// The entry's partial file holds bytes of an archive that the unit gave smaller,
// or empty, when the reading went on (ArchiveCut): the only copy of them.
bool HoldsCutArchive(const TRecovDescr &entry);
// The archive (its position; -1: none) that the entry's reading read whole and
// put on the list before its erase, and that was neither given its final name
// nor erased since (the program ended between): its bytes are all in the partial
// file, or all under the final name the entry gives it. The unit holds it still.
int WholeArchiveBeforeErase(const TRecovDescr &entry);
// Either: the entry's files hold data the unit no longer has.
bool HoldsOnlyCopy(const TRecovDescr &entry);
// The entry names a hand-off still waiting for its answer (HandOffAck; its
// answer is read in link/HandOffAnswer.h).
bool HandOffAwaited(const QString &handOffAck);
// The line that names an entry left on the list for what only its files hold.
QString KeptEntryLine(const TRecovDescr &entry);

// The files of a reading entry: its report, the report with ".tmp", and each
// archive name in the report's folder (an archive name's own folder part is
// dropped; empty, "." and ".." names are skipped). Nothing outside the report's
// folder.
QStringList RecoveryFiles(const TRecovDescr &entry);
// Of those, the files that something else claims: an entry of the recovery list
// (when `listed`, the entry is on it and its own key does not count), an entry of
// the loader's list (its report and the archives the report names), or another
// report in the entry's folder (the archives it names): a reading handed off is
// on no list, but its report names its files. Letter case ignored. An entry
// that is not listed (the names of a reading about to be made) is claimed also
// by an entry with its own key. `claimant`, when given, gets the report (or the
// key) that claims the first of them.
QStringList FilesClaimedBesides(const TSiteDatabase &db, const TRecovDescr &entry, bool listed = true,
                                QString *claimant = nullptr);

// FilesClaimedBesides and DeleteRecoveryFiles for an operation that handles
// several entries (a Delete of several rows, the entries a node's fresh reading
// takes off the list): each report is read once, the reports of a folder at the
// first entry of that folder, and a report this object deletes claims nothing
// from then on. The lists are looked at afresh at every call. Made for one
// operation, that does not wait: a report written meanwhile is not seen.
class TClaimedFiles {
public:
    explicit TClaimedFiles(const TSiteDatabase &db) : db_(db) {}
    QStringList Besides(const TRecovDescr &entry, bool listed = true, QString *claimant = nullptr);
    void DeleteFiles(const TRecovDescr &entry);

private:
    QStringList reportClaims(const QString &report);
    const QHash<QString, QStringList> &folderClaims(const QString &folder);

    const TSiteDatabase &db_;
    QHash<QString, QStringList> reports_;                  // report -> the files it claims
    QHash<QString, QHash<QString, QStringList>> folders_;  // folder -> file -> the reports that claim it
};

// The files check of a recovery run (and of "Truncate and Repair").
struct TRecoveryFilesCheck {
    // The run may go on.
    bool Usable = false;
    // The entry is still on the list (false: it had nothing of a reading left and
    // was deleted, or there was none).
    bool Kept = false;
    // The report was missing or empty and was written again from the entry.
    bool ReportRebuilt = false;
    // Files the run needs that are not there (or could not be written again).
    QStringList Missing;
    QString ReportError; // why the report could not be written again
};

// The entry with key `key`: a missing or empty report is written again from the
// entry; the partial archive (".tmp", or for VQM the container under whatever
// name it has: FindReadingContainer) is needed when the entry has bytes of it
// (BytesRead above 0). When a needed file is missing the entry is deleted (and
// the recovery file saved) only when none of its files holds data (its ".tmp" or
// an archive file of its folder); otherwise it stays for the operator.
TRecoveryFilesCheck CheckRecoveryFiles(TSiteDatabase &db, const QString &key);

// The files of a reading entry (RecoveryFiles): removes those that exist and
// nothing else claims (FilesClaimedBesides); a file that cannot be
// removed is left.
void DeleteRecoveryFiles(const TSiteDatabase &db, const TRecovDescr &entry);

} // namespace tw
