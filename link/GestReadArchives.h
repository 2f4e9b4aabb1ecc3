#pragma once
// The archive transfer engine: reads a unit's archives block by block into files
// and sends a setup file to a unit.
//
// It runs no loop of its own: each step below does at most one exchange with the
// unit and returns. Everything a reading needs lives in a TRArchiveDescr bound to
// the reading's record (TRecovDescr), which keeps the progress (BlocksRead,
// BytesRead, ArchiveDone, ContainerBytes) so that a later run can resume it.
//
// TArchiveReader runs the steps in their calling order, one per Step(); the
// session engine and the manual reading both drive a reading through it and turn
// what each step reports into their own log lines and activity rows. A step's waits
// for the unit run the event loop: Step() begun inside one does nothing (evBusy),
// and Abort() during a step ends its wait at once and the reading after it.
//
// Calling order (what TArchiveReader does):
//   1. allocate the descriptor, set Resume, CheckModemCall, Line and Settings,
//      InitArchiveTransfer;
//   2. the recorders noted on the disk (link/RecorderNotes.h), noted anew and counted
//      as off from the moment it is asked, SetRecorderState(false);
//      ReadStatusRecord + SetArchiveTable;
//   3. per archive: skipped -> NextArchive; OpenArchiveFile (empty -> NextArchive);
//      BuildBlockRequest, SendBlockRequest, then per block ReceiveBlock:
//        received: ProcessBlock; more than 10 bad blocks in a row: error -22;
//                  complete: [EraseCurrentArchive], NextArchive; else
//                  SendBlockRequest for the next block;
//        not received: CheckTransferLink; BlockTriesLeft - 1 > 0: ReconnectSocket,
//                  ResendBlockRequest, ReceiveBlock again; else abort;
//      every new connection of the socket (ReconnectSocket or any other) is
//      asked for the unit's identification before its next request: another
//      unit there stops the reading (CheckReadingUnit);
//   4. all done: SetRecorderState(true), the note forgotten; events-first VQM:
//      CompactArchiveFile.
#include "model/AppSettings.h"
#include "model/SiteRecords.h"
#include "link/AnswerOrder.h"
#include "link/ArchiveFiles.h"
#include "link/UnitLink.h"
#include "setups/SetupFile.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <array>
#include <functional>
#include <memory>

namespace tw {

constexpr int kBlockBufferSize = 10000;
// Answer maximum of a block request without a block size: 8000 data bytes and
// the 17 bytes around them.
constexpr int kBlockAnswerMax = 8017;
constexpr int kBlockFraming = 17;
// A block size (at most kMaxDataBlockSize of the settings) must leave room for the
// framing in the block buffers and in a socket message.
static_assert(kMaxDataBlockSize + kBlockFraming + 2 <= kBlockBufferSize);
// More bad blocks in a row than this end the reading with kBadBlockError.
constexpr int kMaxBadBlocks = 10;
constexpr int kBadBlockError = -22;
constexpr int kBlockTimeout = 32000;
constexpr int kEraseTimeout = 50000;
constexpr int kRequestTries = 3;
// The time-out of the tries of switching the recorders back on after an abort (ms).
constexpr int kRestoreAfterAbortTimeout = 2000;
// Size of the status record.
constexpr int kStatusSize = 120;

// The label of an archive position ("Voltage Measures", ...); empty out of range.
QString ArchiveLabel(int moduleType, int archive);
// Number of archive positions of a module type (PWH 4, TRS 2, VQM 10, FLK 1).
int ArchivePositionCount(int moduleType);

// What the engine takes from the program's settings and the connected unit.
// The creator sets the first three; InitArchiveTransfer copies the others from the
// line's UnitOptions (they must not change when a reconnection clears the options).
struct TTransferSettings {
    bool BackCompatibility = false; // older units: no block size, no echo checks
    int DataBlockSize = 8000;       // "Preferences\Data Block" Size
    int InstanceNumber = 1;         // names the block trace files
    quint64 FeatureBits = ~0ULL;    // a feature is present when its bit is 0
    quint8 ModelA = 0;              // model flags (status layout)
    quint8 ModelB = 0;
};

// The transfer context of one reading or one setup sending.
struct TRArchiveDescr {
    TRecovDescr *Reading = nullptr;  // not owned
    QString ArchiveCaption;          // progress text, or the error of the last failed step
    quint8 ReadingStopped = 0;       // set by the callers
    quint8 ReadingUnfinished = 1;    // cleared by the callers
    quint8 DiskFull = 0;
    qint32 CurrentArchive = 0;
    qint32 ArchiveCount = 0;
    qint32 BlockTriesLeft = 0;
    // The sizes of the unit's status: a block answer that gives another size, or
    // data past it, is refused.
    std::array<quint32, tw::kArchiveCount> ArchiveSizes{};
    quint64 BytesDone = 0;
    quint64 BytesTotal = 0;
    // The bytes the free-space check last found room for; checked again when
    // BytesTotal grows past them.
    quint64 SpaceChecked = 0;
    std::array<quint32, tw::kArchiveCount> RecordCounts{};
    std::array<quint32, tw::kArchiveCount> ContainerHeader{};
    quint8 BlockCommand = 0;
    TLinkRequest Request;
    quint8 Resume = 0;
    quint8 CheckModemCall = 0;
    QByteArray TxBlock;
    QByteArray RxBlock;
    std::unique_ptr<QFile> ArchiveStream;
    QString TargetFolder;
    QString TempFileName;
    QString SetupFileName;
    std::unique_ptr<tw::SetupRecord> SetupRecord; // read by LoadSetupForSend
    TArchiveFlags ArchiveSkipped{};

    // Set when a file step failed (open, write, rename, container); the reading
    // then stops with ArchiveCaption telling why.
    quint8 FileFailed = 0;
    // Set when what the unit sent is refused (another unit on a new connection, a
    // size past the status's); the reading stops with ArchiveCaption telling why
    // and nothing of that answer is written.
    quint8 AnswerRefused = 0;
    // The socket connection (TUnitLink::SocketStream) on which the unit was last
    // identified, and what that showed: 1 the reading's unit, 0 not known (the
    // identification could not be read), -1 another unit. InitArchiveTransfer
    // takes the connection open then as the one its caller identified the unit on.
    quint32 UnitStream = 0;
    qint8 UnitCheck = 1;
    // The line the requests go over (not owned), the settings the engine reads,
    // and the line's ReconnectSocket (closes and reopens the instrument socket on
    // socket links; true when connected again). Unset: nothing to reconnect.
    TUnitLink *Line = nullptr;
    TTransferSettings Settings;
    std::function<bool()> ReconnectSocket;
    // Length of the prepared block request, and its answer maximum.
    int BlockRequestLength = 0;
    int BlockAnswerMax = tw::kBlockAnswerMax;
    // Whether each block answer is the block asked for (link/AnswerOrder.h).
    TAnswerOrder Order;
    // The file the archive just read was made safe in before its erase
    // (SecureArchiveBeforeErase): its path, identity, size and inode change time
    // (ns). SecuredSize < 0: no file (nothing of the archive was kept).
    QString SecuredFile;
    quint64 SecuredDevice = 0;
    quint64 SecuredInode = 0;
    qint64 SecuredSize = -1;
    qint64 SecuredChange = 0;
};

// Engine steps. Each takes the descriptor; a failing request puts the link's
// error text into ArchiveCaption.
bool InitArchiveTransfer(TRArchiveDescr &d, TRecovDescr &reading, const QByteArray &status);
bool SetArchiveTable(TRArchiveDescr &d, const QByteArray &status);
// Every archive to be read that the status gives bytes has a record count that
// can be right beside them: a count with its top bit set is none. False (the
// answer refused, with the text that names the archive) otherwise.
bool StatusCountsFit(TRArchiveDescr &d);
bool ReadStatusRecord(TRArchiveDescr &d, QByteArray &status);
// The recorder mask of the record: switching off, the recorders of the archives not
// read that are on; switching on, those on at the first or the latest start.
quint32 RecorderMask(const TRecovDescr &reading, bool enable);
// Whether a recorder mask names at least one recorder and only archives the module has.
bool RecorderMaskFits(int moduleType, quint32 mask);
// `tries`: attempts of the request (the link's three unless told); `timeOut` bounds
// each wait for the answer.
bool SetRecorderState(TRArchiveDescr &d, bool enable, int tries = kRequestTries, int timeOut = kBlockTimeout);
void BuildBlockRequest(TRArchiveDescr &d);
bool SendBlockRequest(TRArchiveDescr &d);
// The request of the block after the answer just processed (`blockStored`: it
// was filed; else the same block is asked for again). Whatever the answer order
// (d.Order) says is still on its way is let pass first, until the line has been
// quiet for one longest answer's time on the wire. An answer without block
// number that waits on the line after a block filed (sent to no request still
// open) is let pass only when it repeats that block; any other leaves the
// archive untold: it is dropped (ForgetArchiveRead) and AnswerRefused says why.
// False also when the request cannot be sent.
bool SendNextBlockRequest(TRArchiveDescr &d, bool blockStored);
// After the last block of an archive: asks for the status and reads what comes
// before its answer. Nothing, repeats of the block stored last, or (answers with
// a block number) answers to earlier requests: true, and nothing of them is left
// to meet the erase. Another answer without block number: the archive is untold
// (ForgetArchiveRead, AnswerRefused). The line failing: false with its error,
// the last block dropped again (to be asked for once more).
bool ConfirmArchiveAnswers(TRArchiveDescr &d);
// Drops what the current archive's file holds of this archive and sets its
// counters back: the archive is read from its start at the next attempt.
void ForgetArchiveRead(TRArchiveDescr &d);
// The reading stops before the current archive is whole: what was filed after
// an answer of it was set aside or came out of turn is taken off its file and
// its counters (TAnswerOrder::TrustedBytes), so that nothing builds on it.
void KeepTrustedBytes(TRArchiveDescr &d);
// Lets pass what is on its way on the line until it has been quiet for one
// longest answer's time on the wire at the line's speed.
void LetLinePass(TRArchiveDescr &d);
bool ResendBlockRequest(TRArchiveDescr &d);
bool ReceiveBlock(TRArchiveDescr &d);
bool ProcessBlock(TRArchiveDescr &d, int &badBlocks);
bool NextArchive(TRArchiveDescr &d);
// The events filter of a smart VQM reading, once its Events archive is in the
// container: each archive read only on events that the Events archive does not
// show is skipped.
void SkipArchivesWithoutEvents(TRArchiveDescr &d);
bool EraseCurrentArchive(TRArchiveDescr &d);
bool CheckTransferLink(TRArchiveDescr &d);
// On a socket connection other than the one the unit was last identified on:
// reads the identification of the unit there. False when the unit cannot be
// identified (the link's error in ArchiveCaption) or is another unit than the
// reading's (AnswerRefused, and the text that names the node and both serial
// numbers); nothing else is asked of the line then. True on the same connection.
bool CheckReadingUnit(TRArchiveDescr &d);
// Free space for BytesTotal at the reading's folder (64-bit); false sets DiskFull
// and "Insufficient disk space.".
bool CheckFreeSpace(TRArchiveDescr &d);
// The whole serial number of the line's last identification.
QString UnitSerialNumber(const TUnitLink &link);
// The serial number a reading was made with, whole (an entry written without
// the whole number: its 15 characters).
QString ReadingSerialNumber(const TRecovDescr &reading);
// The reading's unit is the one identified on the line: its serial number (the
// 15 characters others read, and the whole number) and its firmware text.
void SetReadingUnit(TRecovDescr &reading, const TUnitLink &link);
// The reading holds a serial number to know its unit by.
bool HasReadingUnit(const TRecovDescr &reading);
// The reading holds data of a unit: bytes of its current archive, or an archive
// done.
bool HasReadingData(const TRecovDescr &reading);
// The partial file of a resumed reading holds bytes of the archive it was
// reading when it stopped: the record counts some, and the file has more than
// a container's header.
bool PartialArchiveHeld(const TRArchiveDescr &d);
// An archive with bytes read is done only when it is whole. The archive a
// resumed reading goes on with, whose bytes read the partial file holds, is now
// smaller on the unit (ArchiveSizes) than when they were read, or empty: what
// the unit holds no longer follows them, so the archive cannot be continued nor
// called done. What was read stays as it is. An archive cut once (the record's
// ArchiveCut) stays cut, whatever the unit gives it now.
bool ResumedArchiveCut(const TRArchiveDescr &d);
// ResumedArchiveCut, and when it is, the record keeps it (ArchiveCut): its
// partial file is then the only copy of those bytes.
bool NoteResumedArchiveCut(TRArchiveDescr &d);
// Whether `serial` (of the unit that answers) is the reading record's: both
// numbers whole and not empty; false with the text that names the node and both
// serial numbers (or says that one is missing) in `why`.
bool SameReadingUnit(const TRecovDescr &reading, const QString &serial, QString *why);
bool AbortArchiveTransfer(TRArchiveDescr &d);

// Setup transfers (session engine, setup transfer dialog). The reading record
// gives the module type, the connection block (port, node id, fast protocol) and,
// for VQM, the node name.
//
// InitSetupTransfer binds the record and makes the two block buffers, for a
// transfer that is not part of an archive reading.
void InitSetupTransfer(TRArchiveDescr &d, TRecovDescr &reading);
// Sending. LoadSetupForSend reads SetupFileName for the record's module type into
// SetupRecord ("Invalid Setup type." when its header is of another type; a file
// that cannot be opened or read sets FileFailed, with the system's text);
// SendSetupImage sends the record's image (a VQM record first takes the record's
// NodeName); SendSetupExtra sends the PWH extra block. A failed send leaves
// "Error sending setup. " and the link's text in ArchiveCaption.
bool LoadSetupForSend(TRArchiveDescr &d);
bool SendSetupImage(TRArchiveDescr &d);
bool SendSetupExtra(TRArchiveDescr &d);
// Receiving. ReceiveSetupImage asks for the unit's setup and unpacks it into
// SetupRecord by the record's module type (rtuModel: the unit's RTU flag, for the
// VQM analyzer-model byte; a VQM image under 2 bytes is refused with "Invalid
// Setup type."); ReceiveSetupExtra adds the PWH extra part. A failed request, or
// an answer without the whole setup (SetupAnswerLengthFits), leaves "Error reading
// setup. " and the link's text in ArchiveCaption and takes nothing.
bool ReceiveSetupImage(TRArchiveDescr &d, bool rtuModel);
bool ReceiveSetupExtra(TRArchiveDescr &d);

// Runs a reading in the engine's calling order, one step per Step().
class TArchiveReader {
public:
    enum TState {
        stDisableRecorder,
        stReadStatus,
        stOpenArchive,
        stReadBlock,
        stRetryBlock,
        stArchiveDone,
        stNextArchive,
        stEnableRecorder,
        stCompleted,
        stFailed,
    };
    // What the step just run did. The step that ends in stCompleted is the
    // recorder step (evRecorderUnchanged or evRecorderSwitched).
    enum TEvent {
        evRecorderUnchanged, // the recorders were left as they are
        evRecorderSwitched,  // the recorders were switched (off, or back on)
        evStatusRead,        // sizes refreshed from the unit's status
        evStatusWaiting,     // no status, but the socket is back: asked again next step
        evArchiveSkipped,    // the events filter leaves the archive out: done unread
        evArchiveEmpty,      // the unit has no records in the archive
        evArchiveOpened,     // the first block request of the archive went out
        evBlockStored,       // a block was stored, the next one is asked for
        evBlockRejected,     // a bad block, asked for again
        evReceiveFailed,     // nothing received; the next step checks the line
        evBlockAskedAgain,   // the same block asked for again after a failed receive
        evArchiveComplete,   // the last block of the archive was stored
        evArchiveKept,       // the archive is not to be erased
        evArchiveErased,     // the archive just read was erased on the unit
        evEraseFailed,       // erasing failed (the reading stops after the archive ends)
        evArchiveClosed,     // the archive ended; the next one (or the recorders) comes
        evFailed,            // the reading stopped: FailedState() and ArchiveCaption tell why
        evIdle,              // Step() after the end
        evBusy,              // Step() begun inside a wait for the line: nothing done
    };
    struct TOptions {
        // Read the status again after a failure when the socket could be reopened
        // (session engine).
        bool RetryStatusAfterReconnect = false;
        // Erase once more after a failure when the socket could be reopened.
        bool RetryEraseAfterReconnect = false;
        // An archive left out by the events filter is erased like one read.
        bool EraseSkippedArchives = true;
        // Asked before the recorders are switched back on when the record's two
        // recorder states differ; false leaves them off.
        std::function<bool()> ConfirmEnableRecorder;
        // Told just before the recorders are switched (false: off), whether the
        // unit then accepts or not.
        std::function<void(bool enable)> RecorderSwitching;
        // Told when a failed erase is tried again after the socket was reopened,
        // before the short pause that comes first.
        std::function<void()> EraseRetrying;
        // Before each erase, once the archive just read is safe in its file on the
        // disk (SecureArchiveBeforeErase): the caller puts the reading, as its
        // record now stands, durably on its recovery list. False (with the reason
        // in the text) keeps the archive on the unit: the step reports
        // evEraseFailed.
        std::function<bool(QString &error)> BeforeErase;
        // Before an archive to be erased takes its final name (the bytes are
        // written through, the record names that file): the caller makes sure
        // the reading is durably on its recovery list, so that no finished file
        // is ever named by nothing. False (with the reason in the text) keeps the
        // archive on the unit: the step reports evEraseFailed.
        std::function<bool(QString &error)> BeforeArchiveRename;
        // The record now says that the reading's files hold what the unit no
        // longer has (a resumed archive found cut): the caller puts it durably on
        // its recovery list before the step says so or anything else is done.
        // False (with the reason in the text) adds the reason to what the step
        // says.
        std::function<bool(QString &error)> KeepOnlyCopy;
    };

    TArchiveReader(TRArchiveDescr &descr, TOptions options);

    TEvent Step();

    TState State() const { return state_; }
    void SetState(TState state) { state_ = state; }
    bool Finished() const { return state_ == stCompleted || state_ == stFailed; }
    // The step that failed (stFailed), and whether every archive was done then.
    TState FailedState() const { return failedState_; }
    bool AllDone() const { return allDone_; }
    bool EraseFailed() const { return eraseFailed_; }
    int BadBlocks() const { return badBlocks_; }
    // The status record of the last status step.
    const QByteArray &Status() const { return status_; }

    // Progress of the current archive and of the whole reading, 0..100.
    int CurrentPercent() const;
    int TotalPercent() const;

    // The recorders this reading switched off and did not switch back on.
    bool RecordersOff() const { return recordersOff_; }
    // The reading's own step that switches them back on failed.
    bool EnableFailed() const { return enableFailed_; }
    // Another unit answered on a new connection: nothing more goes to the line.
    bool UnitChanged() const { return d_.UnitCheck < 0; }
    // After a reading that ended early (abort, failure): switches the recorders it
    // switched off back on while the line is open, in two tries (the first may meet
    // the answer to a block request still on its way; a unit that stopped
    // answering is not waited for three times more); after an abort (Abort(), or
    // `aborted`) the two tries are short. Once they are on, their note is forgotten; when
    // they stay off, the note switches them on at the next connection. evRecorderSwitched;
    // evRecorderUnchanged when nothing is off; evFailed when the request fails, the
    // line is closed or the reading's own step failed already (ArchiveCaption then
    // tells the request's error); evBusy inside a step (nothing done).
    TEvent RestoreRecorders(bool aborted = false);

    // Ends the reading at once (user abort): closes the archive file. During a
    // step (from inside its wait) it aborts the wait and ends the reading when the
    // step is back.
    void Abort();
    // After an events-first VQM reading that was not stopped: keeps only the
    // archives that hold data in the container. True when nothing was to do.
    bool CompactContainer(QString *error = nullptr);

private:
    TEvent RunStep();
    // One step of each state.
    TEvent DisableRecorderStep();
    TEvent ReadStatusStep();
    TEvent OpenArchiveStep();
    TEvent ReadBlockStep();
    TEvent RetryBlockStep();
    TEvent ArchiveDoneStep();
    TEvent NextArchiveStep();
    TEvent EnableRecorderStep();
    // The step's answer when the unit on a new connection is not confirmed as the
    // reading's (another unit, or no identification).
    TEvent UnitNotConfirmed();
    void AbortNow();
    TEvent Fail(TState where, bool abortTransfer);
    bool RecorderNeeded(bool enable) const;

    TRArchiveDescr &d_;
    TOptions options_;
    TState state_ = stDisableRecorder;
    TState failedState_ = stDisableRecorder;
    int badBlocks_ = 0;
    bool allDone_ = false;
    bool eraseFailed_ = false;
    bool recordersOff_ = false;
    bool enableFailed_ = false;
    bool stepping_ = false;
    bool abortPending_ = false;
    bool aborted_ = false;
    QByteArray status_;
};

} // namespace tw
