#pragma once
// The life of one archive reading, for the manual reading window and the session
// engine alike: the transfer engine (TArchiveReader) bound to the record of the
// reading's recovery owner (TReadingRecovery), and the steps around it that
// decide what becomes of the reading: the check of a resumed reading against the
// unit, the end of an entry that cannot go on, the step before an erase, how a
// reading that stops is classed (what it keeps, whether data are missing), the
// abort, the recorders switched back on after an early end, and the reading's
// end (End): the container of an events-first VQM reading, and a new reading
// that read nothing, of which nothing is filed.
//
// The driver asks nothing and writes no line: each Step() runs one step of the
// reading and reports what it did (TStep); the caller turns that into its own
// rows or log lines, asks its own questions and hands the reading to the loader.
// Its phase (Phase()) is the step that runs next.
//
// A stop that keeps what was read (TStop::Unfinished with data written) is on
// the disk before the driver hands it over: the reading's report, then its
// entry on the recovery list as the record stands (the bytes read, an archive
// found cut), so that no line of the caller's comes before the disk says so.
#include "link/GestReadArchives.h"
#include "link/ReadingRecovery.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

namespace tw {

// How a reading is begun.
struct TReadingStart {
    TUnitLink *Line = nullptr; // the line the requests go over (not owned)
    TTransferSettings Settings;
    // Closes and reopens the instrument socket (the engine's retries); unset:
    // nothing to reopen.
    std::function<bool()> ReconnectSocket;
    bool Resume = false;          // the record is a recovery entry's, continued
    bool CheckModemCall = false;  // the line is a modem call: its carrier is watched
    bool ForLoader = false;       // the reading is to be handed to the loader
    // After the recorders, the reading is checked against what the unit holds
    // now (phCheckResume: CheckResume, then ResumeChecked) before it goes on. A
    // new reading passes the check at once.
    bool CheckResume = false;
    // The engine's options; BeforeErase and BeforeArchiveRename are the
    // driver's own (ListBeforeErase, ListBeforeRename).
    TArchiveReader::TOptions Options;
    // The recovery list changed (an entry put there before an erase).
    std::function<void()> ListChanged;
};

class TReadingDriver {
public:
    enum TPhase {
        phDisableRecorder,
        phCheckResume,   // the caller's check of a resumed reading (CheckResume)
        phFinishResume,  // a resumed reading that cannot go on ends (FinishResume)
        phReadStatus,
        phOpenArchive,
        phReadBlock,
        phRetryBlock,
        phArchiveDone,
        phNextArchive,
        phEnableRecorder,
        phFinish,        // every step of the unit is done: container, report, hand-off
        phFailed,
    };
    // Why a reading stopped before its end.
    enum TStopKind {
        skNone,
        skRecorderOff,   // the recorders could not be noted or switched off
        skStatus,        // the status could not be read
        skTransfer,      // an archive could not be read or filed; ArchiveCaption says why
        skEraseFailed,   // an archive read could not be erased (or was not let go to it)
        skRecorderOn,    // every archive is in its files; the recorders stay off
        skResumeKept,    // a resumed reading cannot go on; what it read stays as it is
    };
    struct TStop {
        TStopKind Kind = skNone;
        bool Unfinished = true;  // data are missing: the reading stays on the recovery list
        bool DataWritten = false; // files of this reading hold data (its report and entry follow them)
        // An unfinished stop with data written: its entry is on the recovery
        // list on the disk (false: ArchiveCaption ends with why it is not).
        bool Kept = false;
        explicit operator bool() const { return Kind != skNone; }
    };
    // What one step did.
    struct TStep {
        TPhase Phase = phFailed;  // the phase that ran
        TArchiveReader::TEvent Event = TArchiveReader::evIdle;
        int Archive = 0;          // the archive it worked on
        TStop Stop;               // set when the reading stopped with it
        // phArchiveDone: the erase request went to the unit (false: none was
        // due, or it was refused before it was sent; ArchiveCaption says why).
        bool EraseAsked = false;
        bool Busy() const { return Event == TArchiveReader::evBusy; }
    };
    // A resumed reading against what the unit holds now.
    enum TResumeVerdict {
        rvGo,        // it goes on (or only its end is left)
        rvAsk,       // the unit holds at least as much as when it was read, but not the same: the operator decides
        rvCutKept,   // the archive was cut on the unit: what was read stays (ArchiveCut)
        rvErasedKept, // the archive is smaller or empty, and archives the unit erased are only in the files
        rvChanged,   // the archive is smaller or empty on the unit: the reading cannot go on
    };
    struct TResumeCheck {
        bool Resumed = false;     // false: a new reading, nothing to check
        TResumeVerdict Verdict = rvGo;
        bool UnitEmpty = false;   // the unit's archive is empty now
    };
    // The recorders switched back on after an early end.
    struct TRecorderRestore {
        TArchiveReader::TEvent Event = TArchiveReader::evRecorderUnchanged;
        // The reading's own step had not failed already: the request was to be made.
        bool Requested = false;
        // When it failed: why (the request's error, or the reading's own text
        // when nothing was asked of the line).
        QString Error;
        bool Switched() const { return Event == TArchiveReader::evRecorderSwitched; }
    };

    TReadingDriver(TReadingRecovery &recovery, TReadingStart start);
    ~TReadingDriver();
    TReadingDriver(const TReadingDriver &) = delete;
    TReadingDriver &operator=(const TReadingDriver &) = delete;

    // Binds the transfer to the recovery owner's record and the unit's status:
    // false (DiskFull or FileFailed, with ArchiveCaption) when nothing may be read.
    bool Begin(const QByteArray &status);

    TRArchiveDescr &Descr() { return *descr_; }
    const TRArchiveDescr &Descr() const { return *descr_; }
    TArchiveReader &Reader() { return *reader_; }
    const TArchiveReader &Reader() const { return *reader_; }
    TRecovDescr &Record() { return *descr_->Reading; }

    TPhase Phase() const { return phase_; }
    // Runs the step of the phase (not phCheckResume, phFinishResume, phFinish:
    // those are the caller's, through the calls below).
    TStep Step();

    // phCheckResume: the verdict on a resumed reading (the archive cut is kept
    // on the record, ArchiveCut, whatever the caller does next).
    TResumeCheck CheckResume();
    // The caller's answer to the check: the reading goes on (phReadStatus), or
    // it stops keeping what it read (skResumeKept: its partial archive or the
    // archives the unit erased), or it ends without reading (phFinishResume).
    TStep ResumeChecked(bool go);
    // A resumed reading whose partial file holds bytes of the archive it was
    // reading: they are kept when the run cannot go on.
    bool PartialDataKept() const;
    // phFinishResume: what the resumed reading left is finished without the
    // unit (the partial file dropped, or a VQM container cut to its whole
    // archives under its name); true when nothing of it is kept. The recorders
    // come next (phEnableRecorder).
    bool FinishResume();

    // Before an erase: the reading's report, and the reading as it stands on the
    // recovery list and in its file, are on the disk. False with the reason.
    bool ListBeforeErase(QString &error);
    // Before an archive to be erased takes its final name: a reading not yet
    // listed goes on the list first (its report, then its entry, on the disk).
    // False with the reason.
    bool ListBeforeRename(QString &error);

    // Ends the reading at once (an abort). An archive whose last block is stored
    // is finished first (outside a step): a later run would otherwise ask for
    // that block again and append it twice. True when one was finished so.
    bool Abort();
    // After an early end: the recorders the reading switched off go back on
    // (TArchiveReader::RestoreRecorders); the reading's ArchiveCaption stays.
    TRecorderRestore RestoreRecorders(bool aborted = false);
    // What the reading's end did (End).
    struct TEnd {
        // An events-first reading that was not stopped: its container keeps
        // only the archives with data (TArchiveReader::CompactContainer); when
        // that failed, CompactError says why.
        bool Compacted = false;
        bool CompactFailed = false;
        QString CompactError;
        // A new reading found every archive it selected empty: it read nothing,
        // and nothing of it is filed (no container, report or entry; the name
        // its report claimed is given back). Nothing is handed on.
        bool NothingRead = false;
    };
    // phFinish, the unit's steps done: the reading's end before its report and
    // its hand-off, for every caller alike. `stopped`: a step of the caller's
    // after the unit's stopped the reading (what it read is filed as it is).
    TEnd End(bool stopped);

private:
    TStop stopOf(TPhase phase);
    // What an unfinished stop with data written keeps goes on the disk (its
    // report, then its entry, the list saved) before the stop is handed over.
    void keepStopped(TStop &stop);
    TPhase phaseOfEngine() const;
    // A resumed reading whose archive was read whole and listed before its erase,
    // the program ended before its erase (WholeArchiveBeforeErase), the unit
    // holding it as it was: the archive is not read again, it goes to its end
    // (its final name, then its erase). True when it does.
    bool takeUpWholeArchive();
    // One step of the engine; `eraseAsked` tells whether it sent an erase.
    TArchiveReader::TEvent engineStep(bool &eraseAsked);
    // A listing step's outcome: the list changed (told), or the text that says
    // why not.
    bool listed(TRecoveryStep step, const QString &reason, QString &error);
    // A new reading that found every archive empty: its container (a table
    // only) goes and its name is given back. False when anything of it stays.
    bool dropEmpty(bool stopped);

    TReadingRecovery &recovery_;
    TReadingStart start_;
    std::unique_ptr<TRArchiveDescr> descr_;
    std::unique_ptr<TArchiveReader> reader_;
    TPhase phase_ = phDisableRecorder;
    bool stepping_ = false;
    bool archiveOpened_ = false; // an archive gave data to read
};

} // namespace tw
