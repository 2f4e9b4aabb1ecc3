#pragma once
// The session engine: runs one scheduled session, node by node, one state per
// Step(): the before-command, opening the line, status, identification and
// firmware, the operating mode, the archives through the transfer engine, clock
// and setup, hang-up, the loader hand-off or the after-command, the reading
// report and the recovery entries, attempts, abort and the session's end.
//
// It knows no window. What it needs comes through narrow seams: the line
// (TLineOpener with its link, modem and dial-up modules), the site database
// (sessions and the two recovery tables), the one log writer, a clock, the
// message service (platform/Dialogs.h) and TSessionWindow for the few reactions
// of the main window.
#include "link/ReadingDriver.h"
#include "link/ReadingRecovery.h"
#include "model/KzbFiles.h"
#include "model/SiteRecords.h"
#include "platform/SaveFile.h"
#include "sessions/NodeLocks.h"

#include <QElapsedTimer>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>
#include <utility>

namespace tw {

class TArchiveReader;
class TLineOpener;
class TSiteDatabase;
struct TRArchiveDescr;

class TSchedulerLog;

// The engine's clock and its two waits; tests inject their own.
class TSessionClock {
public:
    virtual ~TSessionClock() = default;
    virtual TDateTime Now();
    // Milliseconds on a clock that only goes forward, whatever is done to the
    // wall clock (summer time, a clock set): what waits measure.
    virtual qint64 ElapsedMs();
    // Waits while the event loop runs.
    virtual void WaitSeconds(int seconds, int milliseconds);
    // Waits while the event loop runs, as WaitSeconds does; seconds are limited
    // to 59.
    virtual void DelaySeconds(int seconds, int milliseconds);
};

// What the engine asks of the main window. Every member has a harmless default.
class TSessionWindow {
public:
    virtual ~TSessionWindow() = default;
    // TimerRunSession follows the engine: on or off, and its interval.
    virtual void SessionTimerChanged(bool on, int intervalMs) { Q_UNUSED(on); Q_UNUSED(intervalMs); }
    virtual void UpdateStatusBar() {}
    virtual void UpdateControls() {}
    virtual void AbortButtonEnabled(bool enabled) { Q_UNUSED(enabled); }
    virtual void FillRecoveryList() {}
    virtual void FillLoaderRecoveryList() {}
    virtual void StatusMessage(const QString &text) { Q_UNUSED(text); }
    // The event alerts still queued are dropped (the user aborted).
    virtual void ClearAlertQueue() {}
    // The nodes the running session has still to read (SessionNodes) changed: at
    // its start, after each node, and once at its end (Running() is false then).
    virtual void RunNodesChanged() {}
};

// Works on copies: the session's description is copied when it starts, the
// current node's when the node is selected, and the node's reading record is the
// engine's own (the recovery table gets a copy, written back by its key). What it
// writes back to a session it writes by the session's name, and not at all once
// the session is gone. Nothing it holds points into the site tables, so a wait
// for the line may see any of them changed or deleted.

// The settings the engine reads.
struct TSessionSettings {
    int InstanceNumber = 1;
    bool Detailed = false;
    bool SyncKZBLoader = false;
    int TimeOutKZBLoader = 3; // minutes
    bool CheckDuplicates = false;
    QString KzbLoaderPath;    // ends with "/"
    bool ModemAuto = false;
    bool BackCompatibility = false;
    int DataBlockSize = 8000;
    int ErrorColor = 0x0000FF;
};

enum TSessionState : int {
    ssSelectNode = 0,
    ssOpenLine = 1,
    ssOpenComPort = 2,
    ssSelectModem = 3,
    ssDialModem = 4,
    ssModemConnected = 5,
    ssWaitForUnit = 6,
    ssReadStatus = 10,
    ssReadFirmware = 11,
    ssChangeMode = 12,
    ssReadStatusAgain = 13,
    ssReadInformations = 14,
    ssPrepareArchives = 20,
    ssDisableRecorder = 21,
    ssReadArchiveStatus = 22,
    ssOpenArchive = 23,
    ssReadBlock = 24,
    ssArchiveDone = 25,
    ssNextArchive = 26,
    ssEnableRecorder = 27,
    ssReadingDone = 28,
    ssReadRetry = 29,
    ssReadFailed = 30,
    ssCheckSetupFile = 40,
    ssLoadSetupFile = 41,
    ssSendSetupImage = 42,
    ssSendSetupExtra = 43,
    ssReopenAfterSetup = 44,
    ssSetupDone = 45,
    ssSendClock = 46,
    ssHangUp = 49,
    ssRunLoader = 50,
    ssWaitLoader = 51,
    ssNodeDone = 52,
    ssNodeFailed = 90,
    ssNodeNotFound = 91,
    ssNodeSkipped = 93,
    ssSessionCompleted = 97,
    ssSessionFailed = 98,
    ssSessionEnd = 99,
    ssConnectSocket = 120,
};

constexpr int kSessionTickMs = 500;
constexpr int kSessionBlockTickMs = 10;
constexpr int kProgressIntervalMs = 100; // the read progress line's shortest interval

class TSessionEngine {
public:
    TSessionEngine(TSiteDatabase &db, TLineOpener &line, TSchedulerLog &log, TSessionClock &clock,
                   TSessionWindow &window);
    ~TSessionEngine();
    TSessionEngine(const TSessionEngine &) = delete;
    TSessionEngine &operator=(const TSessionEngine &) = delete;

    TSessionSettings Settings;

    // Starts a session due at dueTime; alertNode names the node whose event alert
    // started it (empty for a scheduled start): that node alone is read, the
    // session's other nodes are skipped; onlyNodes, when not empty, are the
    // session's nodes this run reads (the rest of an interrupted run). False when
    // nothing runs.
    bool Start(const QString &sessionName, TDateTime dueTime, const QString &alertNode = QString(),
               const QStringList &onlyNodes = {});
    // One state (RunSessionStep).
    void Step();
    // The abort question; true when the user confirmed. The waits of a step on
    // the stack end at once (RequestAbort).
    bool AbortSession();
    // Before an operation that needs the line or changes what a session uses: true
    // when no session runs, or when the user agreed to stop it and its abort was
    // requested (the caller then finishes it with RunToEnd once no step is on the
    // stack). False when the user keeps it.
    bool ConfirmStopRunningSession();
    // The abort without a question (closing the program): the session ends at its
    // next states, the waits of a step on the stack end at once. Closing the
    // program keeps the queued event alerts (the scheduler saves them for the next
    // start); a termination signal also says so in the abort's lines.
    enum class TAbortCause { User, ProgramClose, EndSignal };
    void RequestAbort(TAbortCause cause = TAbortCause::User);
    // The session was aborted because the program is ending.
    bool EndingProgram() const { return abortCause_ != TAbortCause::User; }
    // Runs the states of an aborted session to its end; nothing while a step is on
    // the stack. True when it ended.
    bool RunToEnd(int maxSteps = 1000);

    bool TimerOn() const { return timerOn_; }
    int TimerInterval() const { return timerInterval_; }
    // A session runs: from Start to its end state, whether or not a step is on the
    // stack (a step's waits run the event loop).
    bool Running() const { return running_; }
    // A step is on the stack (it may be waiting for the line).
    bool InStep() const { return stepDepth_ > 0; }
    // The nodes the run has still to read: SessionNodes but the node whose reading
    // is with the loader (its hand-off is never made twice).
    QStringList UnreadNodes() const;
    // The hand-off the run waits for (the loader's answer not yet read).
    std::optional<TKzbPendingHandOff> PendingHandOff() const;
    // The nodes waiting now, the soonest to give up first (none while no session runs).
    QList<TNodeWait> NodeWaits() const;

    // --- State of the running session (read by the window and the tests) ---------
    int ReadStep = ssSessionEnd;
    QList<TSessionNode> SessionNodes;
    int SessionNodeIndex = 0;
    int FailedNodeCount = 0;
    int ConnectStep = 0;
    bool NodeFailed = true;
    bool NodeFinished = false;
    bool AbortRequested = false;
    bool ArchiveEraseFailed = false;
    // The flags of the current node's reading; engine members, so that a hand-off
    // never reads a freed descriptor.
    bool ReadingStopped = false;
    bool ReadingUnfinished = true;
    int StatusRetries = 0;
    int ModeWait = 0;
    bool ModeChanged = false;
    double LoaderWaitSeconds = 0;
    int DeviceWaitTicks = 0;
    QString SessionLinkAddress;
    QStringList SessionDialParams;
    bool HaveDialParams = false;
    TKZBLoaderInsert KzbLoaderInsert;
    QString KzbAckPath;
    QString KzbSessionId;
    QString AlertNodeName;
    TDateTime SessionDueTime = 0;

    // The engine's copy of the running (or last) session (null before the first).
    TSessionDescr *Session() { return session_ ? &*session_ : nullptr; }
    const TSessionDescr *Session() const { return session_ ? &*session_ : nullptr; }
    // The engine's copy of the current node (null before the first node).
    const TNodeDescr *CurrentNode() const { return node_ ? &*node_ : nullptr; }
    // The reading record of the current node, the engine's own (null when none).
    const TRecovDescr *ReadingRecord() const { return recovery_.Record(); }

private:
    enum Mark : unsigned { mArgs = 1, mError = 2, mBold = 4, mSchedulerOnly = 8, mDetailed = 16 };
    void log(const QString &text, unsigned marks = 0);
    void errorLine(const QString &text);
    // A plain line of the node: a wait for a unit or device another copy or
    // program holds has not failed (only its end, given up, is an error).
    void waitLine(const QString &text);
    // The line of an aborted node: by the user, or by the program's end.
    void logAborted();
    QString args(const QString &text) const;
    void setTimer(bool on, int interval);
    void setInterval(int interval);
    bool lanLink() const;
    TSessionNode *currentEntry();
    const TNodeDescr *currentNode() const { return CurrentNode(); }
    // The session of the site table this one was copied from (null when gone).
    TSessionDescr *storedSession() const;
    void disableAbort();
    // On an abort: goes to `next`, disables the abort button, true.
    bool leaveOnAbort(int next);

    // Frame.
    int selectSessionNode();
    bool nextSessionNode();
    bool runSessionCommand(const QString &command, bool before);
    void endNode(bool stopped, bool unfinished);
    void sessionEnd(bool completed);
    // The modems the run found held are given back, each with its line.
    void restoreHeldDevices();
    void logDialProgress(int color);
    void closeNode(int nextWhenDone);
    bool partialHandOff();

    // Line.
    void stSelectNode();
    void stOpenLine();
    bool openSessionComPort(const TComDescr &com);
    bool selectSessionModem(const TComDescr &com);
    void stDialModem();
    void stModemConnected();
    void stConnectSocket();
    void connectWatchDialUp();
    void connectOpenSocket();
    void connectFailed();
    void stReadStatus();
    void stReadInformations();
    void stReadFirmware();
    void stChangeMode();
    bool changeSessionMode(bool &changed);
    void stReadStatusAgain();
    bool reconnectSocket();
    bool reconnectOnce();

    // Reading.
    int prepareArchiveReading();
    void stPrepareArchives();
    void stReaderStep(int state);
    void showReadProgress(bool archiveEnd);
    void writeArchiveResult(bool read);
    // "Erasing <archive>", once for the archive's erase.
    void sayErasing();
    void sayStop(const TReadingDriver::TStep &step);
    static int stateOfPhase(int phase);

    // Clock, setup, hang-up, loader.
    void stSendClock();
    void stCheckSetupFile();
    void stLoadSetupFile();
    void stSendSetup(bool extra);
    void stReopenAfterSetup();
    void stHangUp();
    void stRunLoader();
    // Before a resumed reading is handed on again: the answer to its earlier
    // hand-off (SettleEarlierHandOff). False when it is not handed on.
    bool earlierHandOffAnswered();
    bool writeLoaderJob(const QString &loaderFile);
    void stWaitLoader();
    // A hand-off that did not end in the loader's success goes on the loader
    // recovery list from the job's values (saved at once), with `line` logged
    // (and `tail`, the session id, after the word that a record was added).
    // True once the entry is on the list and in its file. `awaitedAck`: the
    // answer of a loader still at work, which settles whatever keeps the
    // hand-off when no loader entry does (noteHandOffUnkept).
    bool keepFailedHandOff(const QString &line, const QString &reason, int exitCode,
                           const QString &tail = QString(), const QString &awaitedAck = QString());
    // The loader of this node's job is given up on: watched until it ends, its
    // entry settled by a late answer, ended at the program's close.
    void giveUpLoader(const QString &reason);
    void lateLoaderAnswer(const QString &ackPath);
    // The loader has the whole reading (its answer read, or its hand-off on the
    // loader list): the reading's entry leaves the recovery list.
    void leaveRecoveryListForLoader();
    // The reading's hand-off failed and no loader entry holds it: the node's end
    // keeps it on the recovery list (a partial container's goes there at once).
    // Its entry names `awaitedAck`, the answer of a loader still at work on it
    // (HandOffAck): it is settled by that answer before it is handed on again.
    void noteHandOffUnkept(const QString &awaitedAck = QString());
    // A loader session's fresh reading of a node, its unit just asked: the node's
    // earlier readings that hold data of a unit leave the list only now, and only
    // when that unit still holds it all (PurgeNodeEntries).
    void dropEntriesTheUnitHolds(const QString &nodeName);
    void stNodeDone();

    // Records.
    void createRecoveryRecord();
    // The previous node's reading is let go (its claim given back unless listed).
    void dropRecoveryRecord();
    // The current node's reading is over (its steps and its transfer go).
    void dropReading();
    TRecovDescr *readingRecord() { return recovery_.Record(); }
    bool writeReport(TFileSync sync = TFileSync::Now);
    void syncReport();
    // The node's report could not be written: the node fails, its reading stays
    // on the recovery list.
    void failForReport();
    void storeReadingResult();
    bool addSessionRecovery();
    // The entries of the run's nodes: those whose archives the units erased are
    // continued (one per node, of the session's module); with `purge` the others
    // leave the list, else they stay.
    void purgeRecoveryOfSessionNodes(bool purge);
    // The readings taken over from the list whose fate no line has told yet (the
    // unit answering at the node decides it): each stays on the list.
    void sayReadingsKept();
    bool finalizeRecoveredFiles();
    void saveRecoveryFile();
    // The node may open its line (TNodeLocks::NodeFree); false with the holder
    // noted (and its line when `say`).
    bool nodeFree(bool say);
    // Found held once the line was opened: the attempt waits as if nodeFree had
    // found it so. True when the attempt did not wait before (its line says so).
    bool waitAfterOpening();
    // The device the node's line opens was taken by another process after
    // nodeFree looked at it: the attempt waits for it.
    void waitForTakenDevice(const QString &device, qint64 owner);
    // The unit identified on the line is held by another copy by its serial
    // number (the line is closed already): the attempt waits for it.
    void waitForHeldSerial(const QString &words);
    // The attempt waits for its unit or device, up to kUnitWaitSeconds from the
    // first look of the attempt; the session's other nodes go first meanwhile.
    void stWaitForUnit();

    TSiteDatabase &db_;
    TLineOpener &line_;
    TSchedulerLog &log_;
    TSessionClock &clock_;
    TSessionWindow &window_;
    // The current node's unit, device and serial number, and its waits for them.
    TNodeLocks locks_;

    bool running_ = false;
    TAbortCause abortCause_ = TAbortCause::User;
    int stepDepth_ = 0;
    bool timerOn_ = false;
    int timerInterval_ = kSessionTickMs;
    std::optional<TSessionDescr> session_;
    std::optional<TNodeDescr> node_;
    // The current node's reading and its recovery life: the engine's own record;
    // the recovery table gets a copy, written back by its key. A resumed one is a
    // copy of its entry (Failed); recordListed_ once the node's end kept it.
    TReadingRecovery recovery_;
    bool recordListed_ = false;
    // While the session runs the copy reads: another copy refused its units says so.
    std::unique_ptr<TReadingMark> readingMark_;
    // The current node's reading: its steps, and their transfer and engine.
    std::unique_ptr<TReadingDriver> driver_;
    TRArchiveDescr *reading_ = nullptr;
    TArchiveReader *reader_ = nullptr;
    bool transferAborted_ = false;
    bool erasingSaid_ = false; // the archive's erase has its line
    bool nothingFiled_ = false;  // a new reading found every archive empty: nothing of it is filed
    bool readingRefused_ = false;
    int shownPercent_ = -1;
    QElapsedTimer progressShown_; // when the progress line last changed
    int previousStep_ = -1;
    int reconnectedIn_ = -1; // the state that already connected again once
    quint32 identifiedStream_ = 0; // the socket connection the unit was identified on
    quint32 statusStream_ = 0;     // the socket connection the status was read on
    bool reportWritten_ = false; // by the hang-up, for the loader or after-command
    bool reportFailed_ = false;  // the node's report could not be written (or synced)
    QString unsyncedReport_;     // written by the hang-up, not yet on the disk
    QString archiveCaption_; // the open archive's, for its progress and result lines
    TKzbAnswer pendingAnswer_;
    TKzbJobValues kzbJob_; // the node's loader job, as written
    std::shared_ptr<TProcessHandle> kzbLoader_; // its loader's process, while waited for
    // Readings taken over from the list (report, node) until the node's unit
    // answered: then one line says whether the reading goes on with it.
    QList<std::pair<QString, QString>> readingsTakenOver_;
    bool handedOff_ = false; // the current node's reading went to the loader
    bool withLoader_ = false; // ... and is in the database or on the loader list
    // Its hand-off failed and no loader recovery entry holds it (the loader list
    // full): the node's end keeps it on the recovery list.
    bool handOffUnkept_ = false;
};

} // namespace tw
