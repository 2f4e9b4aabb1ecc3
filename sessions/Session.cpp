#include "sessions/Session.h"

#include "link/Connect.h"
#include "link/GestReadArchives.h"
#include "link/HandOffAnswer.h"
#include "link/ReadingDriver.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/LineDevice.h"
#include "link/Read.h"
#include "link/RecorderFlags.h"
#include "link/RecorderRestore.h"
#include "link/StringIds.h"
#include "link/VeskComm.h"
#include "model/Launch.h"
#include "model/MainSite.h"
#include "model/ReadingReport.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "panel/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/Dialer.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/HayesModem.h"
#include "platform/Processes.h"
#include "platform/RegularFile.h"
#include "platform/SteadyClock.h"
#include "sessions/SchedulerLog.h"
#include "sessions/SessionRecords.h"
#include "sessions/StringIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTcpSocket>

#include <algorithm>
#include <utility>

namespace tw {

// --- Clock -----------------------------------------------------------------------------

TDateTime TSessionClock::Now() { return tw::Now(); }
qint64 TSessionClock::ElapsedMs() { return SteadyMs(); }
void TSessionClock::WaitSeconds(int seconds, int milliseconds) { tw::WaitSeconds(seconds, milliseconds); }
void TSessionClock::DelaySeconds(int seconds, int milliseconds) { tw::DelaySeconds(seconds, milliseconds); }

// --- Frame -----------------------------------------------------------------------------

namespace {
// The engine that takes the answers of loaders given up on (the program has one).
TSessionEngine *lateAnswerEngine = nullptr;
} // namespace

TSessionEngine::TSessionEngine(TSiteDatabase &db, TLineOpener &line, TSchedulerLog &log, TSessionClock &clock,
                               TSessionWindow &window)
    : db_(db), line_(line), log_(log), clock_(clock), window_(window), locks_(line, Settings.InstanceNumber),
      recovery_(db)
{
    lateAnswerEngine = this;
    SetLateLoaderAnswerHandler([](const QString &ackPath) {
        if (lateAnswerEngine)
            lateAnswerEngine->lateLoaderAnswer(ackPath);
    });
}

TSessionEngine::~TSessionEngine()
{
    if (lateAnswerEngine == this) {
        lateAnswerEngine = nullptr;
        SetLateLoaderAnswerHandler({});
    }
}

TSessionDescr *TSessionEngine::storedSession() const
{
    int index = -1;
    return session_ && db_.FindSession(session_->Name, index) ? db_.Sessions()[index] : nullptr;
}

TSessionNode *TSessionEngine::currentEntry()
{
    return SessionNodeIndex >= 0 && SessionNodeIndex < SessionNodes.size() ? &SessionNodes[SessionNodeIndex] : nullptr;
}

QString TSessionEngine::args(const QString &text) const
{
    const TSessionDescr *s = Session();
    const QString node = SessionNodeIndex >= 0 && SessionNodeIndex < SessionNodes.size()
        ? SessionNodes[SessionNodeIndex].NodeName
        : QString();
    return Format(text, {s ? s->Name : QString(), node});
}

void TSessionEngine::log(const QString &text, unsigned marks)
{
    if ((marks & mDetailed) && !Settings.Detailed)
        return;
    const QString line = (marks & mArgs) ? args(text) : text;
    log_.ErrorColor = Settings.ErrorColor;
    TSessionDescr *s = (marks & mSchedulerOnly) ? nullptr : Session();
    const bool logOn = s && s->LogEnabled;
    log_.Add(line, (marks & mError) ? Settings.ErrorColor : 0, marks & mBold, s);
    // An unusable log file name switched the option off: the stored session too.
    if (logOn && !s->LogEnabled)
        if (TSessionDescr *stored = storedSession())
            stored->LogEnabled = 0;
}

void TSessionEngine::logAborted()
{
    log(LoadStr(abortCause_ == TAbortCause::EndSignal ? IDS_SES_ABORTED_PROGRAM_END : IDS_SES_ABORTED), mError);
}

void TSessionEngine::errorLine(const QString &text)
{
    const QString prefix = args(LoadStr(IDS_SES_ERROR_PREFIX));
    log(prefix + text, mError);
}

void TSessionEngine::waitLine(const QString &text) { log(args(LoadStr(IDS_SES_NODE_PREFIX)) + text); }

void TSessionEngine::setTimer(bool on, int interval)
{
    timerOn_ = on;
    timerInterval_ = interval;
    window_.SessionTimerChanged(on, interval);
}

void TSessionEngine::setInterval(int interval) { setTimer(timerOn_, interval); }

bool TSessionEngine::lanLink() const { return line_.Link.LinkMode == lmLanSocket; }

void TSessionEngine::disableAbort() { window_.AbortButtonEnabled(false); }

bool TSessionEngine::leaveOnAbort(int next)
{
    if (!AbortRequested)
        return false;
    ReadStep = next;
    disableAbort();
    return true;
}

bool TSessionEngine::Start(const QString &sessionName, TDateTime dueTime, const QString &alertNode,
                           const QStringList &onlyNodes)
{
    if (running_)
        return false;
    log(QString(), mSchedulerOnly);
    int index = -1;
    if (!db_.FindSession(sessionName, index)) {
        log(Format(LoadStr(IDS_SES_NOT_FOUND), {sessionName}), mError | mSchedulerOnly);
        return false;
    }
    // A session runs only in the copy its Instance names; 0 (older files) in none.
    if (db_.Sessions()[index]->Instance != Settings.InstanceNumber) {
        const TSessionDescr &other = *db_.Sessions()[index];
        log(Format(LoadStr(IDS_SES_OTHER_INSTANCE), {other.Name, other.Instance}), mError | mSchedulerOnly);
        return false;
    }
    session_ = *db_.Sessions()[index];
    node_.reset();
    recovery_.Clear();
    recordListed_ = false;
    TSessionDescr &session = *session_;
    SessionDueTime = dueTime;
    AlertNodeName = alertNode;
    log_.AppendToSessionFile(session, QString());
    SessionNodes.clear();
    log(LoadStr(session.SmartMode ? IDS_SES_STARTING_SMART : IDS_SES_STARTING), mArgs | mBold);
    for (const QString &name : session.NodeNames) {
        if (!onlyNodes.isEmpty() && !onlyNodes.contains(name, Qt::CaseInsensitive))
            continue;
        int n = -1;
        if (!db_.FindNode(name, n)) {
            log(Format(LoadStr(IDS_SES_NODE_NOT_FOUND), {name}), mError);
            continue;
        }
        if (!QFileInfo(db_.Nodes()[n]->ArchivesPath).isDir()) {
            log(Format(LoadStr(IDS_SES_INVALID_DIRECTORY), {name}), mError);
            continue;
        }
        TSessionNode entry;
        entry.NodeName = name;
        entry.AttemptsLeft = session.Retries;
        SessionNodes.append(entry);
    }
    SessionNodeIndex = 0;
    ReadStep = ssSelectNode;
    ConnectStep = 0;
    if (SessionNodes.isEmpty()) {
        ReadStep = ssSessionEnd;
        log(LoadStr(IDS_SES_NO_VALID_NODE), mArgs | mError);
        log(LoadStr(IDS_SES_FAILED), mArgs | mError | mBold);
    }
    FailedNodeCount = 0;
    AbortRequested = false;
    handedOff_ = false;
    readingsTakenOver_.clear();
    KzbLoaderInsert = TKZBLoaderInsert();
    // A loader session reads its nodes afresh, but for what only this computer
    // holds; the rest of a run the program's end interrupted goes on with the
    // readings it left, whose archives the units erased.
    if (session.Kzb.InsertIntoKzb)
        purgeRecoveryOfSessionNodes(true);
    else if (!onlyNodes.isEmpty())
        purgeRecoveryOfSessionNodes(false);
    locks_.ResetHeldDevices();
    running_ = true;
    readingMark_ = std::make_unique<TReadingMark>(Settings.InstanceNumber);
    abortCause_ = TAbortCause::User;
    setTimer(true, kSessionTickMs);
    window_.AbortButtonEnabled(true);
    window_.RunNodesChanged();
    return true;
}

void TSessionEngine::Step()
{
    // Never inside a step, nor inside another part's wait for the line: the
    // timer stays on and the step runs at a later tick.
    if (!running_ || stepDepth_ > 0 || line_.Link.Waiting())
        return;
    const int state = ReadStep;
    setTimer(false, timerInterval_);
    // The step is one step of the line: an abort ends every wait of it, not only
    // the one under way.
    const TLinkStep linkStep(line_.Link);
    struct Depth {
        int &d;
        explicit Depth(int &depth) : d(depth) { ++d; }
        ~Depth() { --d; }
    } depth(stepDepth_);
    // From one block to the next neither the status bar nor the controls change.
    if (state != ssReadBlock || previousStep_ != ssReadBlock) {
        window_.UpdateStatusBar();
        window_.UpdateControls();
    }
    previousStep_ = state;
    switch (ReadStep) {
    case ssSelectNode: stSelectNode(); break;
    case ssOpenLine: stOpenLine(); break;
    case ssOpenComPort:
        if (!AbortRequested && openSessionComPort(currentNode()->Com))
            ReadStep = ssReadStatus;
        else if (ReadStep != ssWaitForUnit)
            ReadStep = ssNodeFailed;
        break;
    case ssSelectModem:
        if (!AbortRequested && selectSessionModem(currentNode()->Com))
            ReadStep = ssDialModem;
        else
            ReadStep = ssNodeFailed;
        break;
    case ssDialModem: stDialModem(); break;
    case ssModemConnected: stModemConnected(); break;
    case ssWaitForUnit: stWaitForUnit(); break;
    case ssConnectSocket: stConnectSocket(); break;
    case ssReadStatus: stReadStatus(); break;
    case ssReadInformations: stReadInformations(); break;
    case ssReadFirmware: stReadFirmware(); break;
    case ssChangeMode: stChangeMode(); break;
    case ssReadStatusAgain: stReadStatusAgain(); break;
    case ssPrepareArchives: stPrepareArchives(); break;
    case ssDisableRecorder:
    case ssReadArchiveStatus:
    case ssOpenArchive:
    case ssReadBlock:
    case ssArchiveDone:
    case ssNextArchive:
    case ssEnableRecorder:
    case ssReadRetry:
    case ssReadFailed: stReaderStep(ReadStep); break;
    case ssReadingDone:
        log(LoadStr(IDS_SES_READING_OK));
        ReadingStopped = false;
        ReadingUnfinished = false;
        ReadStep = ssSendClock;
        break;
    case ssSendClock: stSendClock(); break;
    case ssCheckSetupFile: stCheckSetupFile(); break;
    case ssLoadSetupFile: stLoadSetupFile(); break;
    case ssSendSetupImage: stSendSetup(false); break;
    case ssSendSetupExtra: stSendSetup(true); break;
    case ssReopenAfterSetup: stReopenAfterSetup(); break;
    case ssSetupDone:
        if (reading_)
            reading_->SetupRecord.reset();
        ReadStep = ssHangUp;
        break;
    case ssHangUp: stHangUp(); break;
    case ssRunLoader: stRunLoader(); break;
    case ssWaitLoader: stWaitLoader(); break;
    case ssNodeDone: stNodeDone(); break;
    case ssNodeFailed:
        if (AbortRequested)
            logAborted();
        line_.CloseLine();
        addSessionRecovery();
        closeNode(ssSessionFailed);
        break;
    case ssNodeNotFound:
    case ssNodeSkipped:
        if (AbortRequested)
            logAborted();
        line_.CloseLine();
    {
        // A skipped node is no failure, but the session is completed only when no
        // node failed.
        const bool skipped = ReadStep == ssNodeSkipped;
        const bool more = nextSessionNode();
        ReadStep = more ? ssSelectNode : (skipped && FailedNodeCount == 0 ? ssSessionCompleted : ssSessionFailed);
    }
        break;
    case ssSessionCompleted: sessionEnd(true); break;
    case ssSessionFailed: sessionEnd(false); break;
    case ssSessionEnd:
        locks_.ReleaseUnit();
        sayReadingsKept();
        running_ = false;
        readingMark_.reset();
        disableAbort();
        SessionNodes.clear();
        restoreHeldDevices();
        break;
    default:
        log(LoadStr(IDS_SES_UNKNOWN_STATE), mError);
        ReadStep = ssSessionFailed;
        restoreHeldDevices();
        break;
    }
    if (ReadStep != state)
        reconnectedIn_ = -1;
    setTimer(running_, timerInterval_);
    if (!running_) {
        window_.UpdateStatusBar();
        window_.UpdateControls();
        window_.RunNodesChanged();
    }
}

int TSessionEngine::selectSessionNode()
{
    TSessionNode *entry = currentEntry();
    int index = -1;
    node_.reset();
    if (!entry || !db_.FindNode(entry->NodeName, index))
        return -1;
    node_ = *db_.Nodes()[index];
    const TNodeDescr &node = *node_;
    if (!AlertNodeName.isEmpty() && AlertNodeName.toUpper() != node.Name.toUpper()) {
        NodeFinished = true;
        entry->AttemptsLeft = 0;
        log(Format(LoadStr(IDS_SES_SKIPPED_NODE), {node.Name, AlertNodeName}));
        return 2;
    }
    // The alert's node is kept for the whole run: every other node of the list,
    // after it as before it, is skipped.
    return 1;
}

bool TSessionEngine::nextSessionNode()
{
    locks_.ReleaseUnit();
    if (AbortRequested) {
        ++FailedNodeCount;
        return false;
    }
    TSessionNode *entry = currentEntry();
    if (!entry)
        return false;
    if (!NodeFinished || NodeFailed)
        entry->AttemptsLeft -= 1;
    entry->Failed = NodeFailed;
    // A reading the transfer engine refused is not tried again but counts as failed.
    if ((!NodeFinished && entry->AttemptsLeft < 1) || readingRefused_)
        ++FailedNodeCount;
    readingRefused_ = false;
    if (NodeFinished || entry->AttemptsLeft < 1)
        SessionNodes.removeAt(SessionNodeIndex);
    else
        ++SessionNodeIndex;
    if (SessionNodeIndex >= SessionNodes.size())
        SessionNodeIndex = 0;
    handedOff_ = false;
    window_.RunNodesChanged();
    return !SessionNodes.isEmpty();
}

bool TSessionEngine::runSessionCommand(const QString &command, bool before)
{
    if (command.isEmpty())
        return false;
    if (!IsValidFileName(command) || !QFileInfo::exists(command) || !IsExecutableFile(command)) {
        log(LoadStr(IDS_SES_CANNOT_EXECUTE) + QLatin1Char('<') + command + QLatin1Char('>'), mError);
        return false;
    }
    const TSessionDescr *s = Session();
    const TSessionNode *entry = currentEntry();
    QStringList arguments{s->Name, entry ? entry->NodeName : QString(), ModuleShortName(s->ModuleType)};
    if (!before)
        arguments << (entry ? entry->RecoveryKey : QString());
    QString parameters;
    for (const QString &a : arguments)
        parameters += QStringLiteral(" \"") + a + QLatin1Char('"');
    log(LoadStr(before ? IDS_SES_EXEC_BEFORE : IDS_SES_EXEC_AFTER) + command + parameters);
    StartProgram(command, arguments);
    return true;
}

bool TSessionEngine::AbortSession()
{
    const bool wasOn = timerOn_;
    setTimer(false, timerInterval_);
    const bool yes = MessageDlg(LoadStr(IDS_SES_ABORT_QUESTION), MsgType::Confirmation, mbYesNo) == mrYes;
    // The session may have ended while the box was up.
    setTimer(wasOn && running_, timerInterval_);
    if (!yes)
        return false;
    RequestAbort();
    return true;
}

void TSessionEngine::RequestAbort(TAbortCause cause)
{
    if (!running_)
        return;
    AbortRequested = true;
    if (cause != TAbortCause::User)
        abortCause_ = cause;
    AlertNodeName.clear();
    if (!EndingProgram())
        window_.ClearAlertQueue();
    // A step on the stack waits for the line: it returns now and sees the abort.
    if (stepDepth_ > 0)
        line_.AbortWaits();
}

bool TSessionEngine::ConfirmStopRunningSession()
{
    if (!running_)
        return true;
    const bool wasOn = timerOn_;
    setTimer(false, timerInterval_);
    const bool yes = MessageDlg(LoadStr(IDS_SES_STOP_RUNNING), MsgType::Confirmation, mbYesNo) == mrYes;
    setTimer(wasOn && running_, timerInterval_);
    if (!yes)
        return false;
    return !running_ || AbortSession();
}

bool TSessionEngine::RunToEnd(int maxSteps)
{
    for (int i = 0; running_ && stepDepth_ == 0 && i < maxSteps; ++i)
        Step();
    return !running_;
}

void TSessionEngine::sessionEnd(bool completed)
{
    TSessionDescr *s = Session();
    if (s && s->SendSetup) {
        // A setup is sent by one run only: the stored session is told by its name
        // (a session deleted meanwhile is not made again).
        s->SendSetup = 0;
        if (TSessionDescr *stored = storedSession()) {
            stored->SendSetup = 0;
            // Unattended: a failed save is a line of the log, never a box.
            QString saveError;
            if (!db_.SaveSessionsFile(&saveError, false))
                log(saveError, mError);
        }
        log(LoadStr(IDS_SES_SETUP_DISABLED));
    }
    restoreHeldDevices();
    locks_.ReleaseUnit();
    sayReadingsKept();
    if (completed)
        log(LoadStr(IDS_SES_COMPLETED), mArgs | mBold);
    else
        log(LoadStr(IDS_SES_FAILED), mArgs | mError | mBold);
    running_ = false;
    readingMark_.reset();
    disableAbort();
    SessionNodes.clear();
    window_.FillRecoveryList();
    if (s && s->Kzb.InsertIntoKzb && Settings.SyncKZBLoader)
        window_.FillLoaderRecoveryList();
}

void TSessionEngine::restoreHeldDevices()
{
    for (const QString &name : locks_.RestoreHeldDevices())
        log(Format(LoadStr(IDS_SES_RESTORING_DEVICE), {name}));
}

void TSessionEngine::logDialProgress(int color)
{
    QStringList &progress = line_.Tapi.DialProgress;
    if (progress.isEmpty() || !Settings.Detailed)
        return;
    const QString prefix = args(LoadStr(IDS_SES_NODE_PREFIX));
    for (QString l : progress) {
        while (l.endsWith(QLatin1Char('\n')) || l.endsWith(QLatin1Char('\r')))
            l.chop(1);
        log(prefix + l, color ? unsigned(mError) : 0u);
    }
    progress.clear();
}

// The partial hand-off rule shared by the node's closing states.
bool TSessionEngine::partialHandOff()
{
    const TSessionDescr *s = Session();
    if (!AbortRequested && NodeFailed && s && s->Kzb.InsertIntoKzb && !KzbLoaderInsert.Active
        && finalizeRecoveredFiles()) {
        KzbLoaderInsert.Active = 1;
        ReadStep = ssRunLoader;
        return true;
    }
    return false;
}

void TSessionEngine::closeNode(int nextWhenDone)
{
    if (partialHandOff())
        return;
    KzbLoaderInsert.Active = 0;
    ReadStep = nextSessionNode() ? int(ssSelectNode) : nextWhenDone;
}

void TSessionEngine::endNode(bool stopped, bool unfinished)
{
    ReadingStopped = stopped;
    ReadingUnfinished = unfinished;
    ReadStep = ssNodeDone;
}

// --- Opening the line ----------------------------------------------------------------

void TSessionEngine::stSelectNode()
{
    // An abort confirmed after one node ended and before the next one starts
    // ends the run here: the nodes left are not read.
    if (AbortRequested) {
        logAborted();
        ++FailedNodeCount;
        ReadStep = ssSessionFailed;
        disableAbort();
        return;
    }
    NodeFailed = true;
    NodeFinished = false;
    ArchiveEraseFailed = false;
    KzbLoaderInsert.Active = 0;
    readingRefused_ = false;
    unsyncedReport_.clear();
    if (db_.Recoveries().IsFull()) {
        // No box: the session runs unattended; the status bar tells.
        log(LoadStr(IDS_SES_RECOVERY_FULL), mError);
        window_.StatusMessage(LoadStr(IDS_SES_RECOVERY_FULL));
        ReadStep = ssSessionEnd;
        return;
    }
    const int selected = selectSessionNode();
    TSessionNode *entry = currentEntry();
    switch (selected) {
    case -1: ReadStep = ssNodeNotFound; break;
    case 2: ReadStep = ssNodeSkipped; break;
    default: {
        dropRecoveryRecord();
        // A unit another copy reads, or a device another copy or program holds:
        // the attempt waits for it before anything of its reading is made, and
        // the session's other nodes go first meanwhile. The lines say so once an
        // attempt; a node taken up after its wait is named again.
        const bool waited = entry->WaitSince >= 0;
        if (!waited)
            log(LoadStr(IDS_SES_CONNECTING), mArgs);
        if (!nodeFree(!waited)) {
            if (!waited)
                entry->WaitSince = clock_.ElapsedMs();
            ReadStep = ssWaitForUnit;
            break;
        }
        if (waited)
            log(LoadStr(IDS_SES_CONNECTING), mArgs);
        entry->WaitSince = -1;
        createRecoveryRecord();
        ReadStep = ssOpenLine;
        break;
    }
    }
}

bool TSessionEngine::nodeFree(bool say)
{
    QString words;
    const bool free = locks_.NodeFree(*currentNode(), currentEntry(), say, words);
    if (!words.isEmpty())
        waitLine(words);
    return free;
}

bool TSessionEngine::waitAfterOpening()
{
    // Nothing of the reading was made before the unit identified itself: its
    // claim goes back.
    locks_.ReleaseUnit();
    dropRecoveryRecord();
    ReadStep = ssWaitForUnit;
    return TNodeLocks::StartWait(currentEntry(), clock_.ElapsedMs());
}

void TSessionEngine::waitForTakenDevice(const QString &device, qint64 owner)
{
    const bool say = waitAfterOpening();
    if (const QString words = locks_.DeviceTaken(device, owner, say); !words.isEmpty())
        waitLine(words);
}

void TSessionEngine::waitForHeldSerial(const QString &words)
{
    TSessionNode *entry = currentEntry();
    if (entry)
        entry->UnitSerial = line_.Link.HeldSerialNumber;
    if (waitAfterOpening())
        waitLine(words);
    locks_.SerialHeldElsewhere(entry);
}

QList<TNodeWait> TSessionEngine::NodeWaits() const
{
    return running_ ? TNodeLocks::Waits(SessionNodes, clock_.ElapsedMs()) : QList<TNodeWait>();
}

void TSessionEngine::stWaitForUnit()
{
    TSessionNode *entry = currentEntry();
    if (AbortRequested || !entry) {
        ReadStep = ssNodeFailed;
        return;
    }
    if (const QString givenUp = locks_.GiveUp(*entry, clock_.ElapsedMs()); !givenUp.isEmpty()) {
        // Given up: a failed attempt like a line that cannot be opened; the node
        // keeps its place and is tried again while it has attempts left.
        errorLine(givenUp);
        createRecoveryRecord();
        ReadStep = ssNodeFailed;
        return;
    }
    // Still held: the session's other nodes go first, and the node is looked at
    // again when its turn comes round (at once when it is the only one left).
    if (++SessionNodeIndex >= SessionNodes.size())
        SessionNodeIndex = 0;
    ReadStep = ssSelectNode;
}

void TSessionEngine::stOpenLine()
{
    StatusRetries = 0;
    ModeChanged = false;
    const TSessionDescr *s = Session();
    runSessionCommand(s->RunBefore, true);
    const TNodeDescr &node = *currentNode();
    TUnitLink &link = line_.Link;
    link.LinkMode = node.Ras.tcpmode;
    link.LinkPort = node.Com.ComPort;
    link.LinkNodeId = node.Com.NodeId;
    link.LinkFastProtocol = node.Com.FastProtocol != 0;
    if (link.LinkMode == lmSerial) {
        ReadStep = node.Com.Modem ? ssSelectModem : ssOpenComPort;
    } else if (link.LinkMode == lmDialupSocket) {
        ReadStep = ssConnectSocket;
        ConnectStep = 0;
        SessionLinkAddress = node.Ras.tcpipser;
        SessionDialParams = {node.Ras.tcppbEntry, node.Ras.tcpuserid, node.Ras.tcppassword,
                             node.Ras.tcptelephone};
        HaveDialParams = true;
        line_.Dial.RasErrorAllowance = 1;
    } else {
        ReadStep = ssConnectSocket;
        ConnectStep = 10;
        SessionLinkAddress = node.Ras.tcpipeth;
        SessionDialParams.clear();
        HaveDialParams = false;
    }
}

bool TSessionEngine::openSessionComPort(const TComDescr &com)
{
    TUnitLink &link = line_.Link;
    link.LinkPort = com.ComPort;
    link.LinkNodeId = com.NodeId;
    link.LinkFastProtocol = com.FastProtocol != 0;
    const quint32 rts = com.Flow == 2 ? 2 : 0;
    const quint8 xon = com.Flow == 1 ? 1 : 0;
    link.LinkViaModem = false;
    link.OnLine = VeskComm_OpenAndConfigure(link, com.ComPort, com.BaudRate, quint32(com.Parity), rts, xon);
    if (link.OnLine)
        return true;
    const int error = VeskComm_GetLastErrorCode(link, com.ComPort);
    if (error == leDeviceLocked && com.ComPort >= 0 && com.ComPort < kPortCount)
        waitForTakenDevice(VeskComm_DeviceName(com.ComPort), link.PortTable[com.ComPort].LockOwner);
    else
        errorLine(VeskComm_ErrorText(error));
    return false;
}

bool TSessionEngine::selectSessionModem(const TComDescr &com)
{
    TUnitLink &link = line_.Link;
    link.LinkPort = com.ComPort;
    link.LinkNodeId = com.NodeId;
    link.LinkFastProtocol = com.FastProtocol != 0;
    TTapi &tapi = line_.Tapi;
    for (int i = 0; i < tapi.ModemLineList.size(); ++i)
        if (tapi.ModemLineList[i].Name == com.ModemName) {
            tapi.PrepareTapiDial(i, com.TelNumber);
            tapi.TapiDialState = tdsOpenLine;
            tapi.DialCountdown = kDialTicks;
            tapi.DialProgress.clear();
            return true;
        }
    errorLine(LoadStr(IDS_SES_MODEM_NOT_FOUND));
    return false;
}

void TSessionEngine::stDialModem()
{
    TTapi &tapi = line_.Tapi;
    if (AbortRequested && tapi.TapiDialState <= tdsProceeding)
        tapi.TapiDialState = tdsFailed;
    switch (tapi.TapiDialState) {
    case tdsOpenLine:
        tapi.TapiDialState = tapi.OpenModemLine() ? tdsMakeCall : tdsFailed;
        break;
    case tdsMakeCall:
        tapi.TapiDialState = tapi.MakeModemCall() ? tdsWaiting : tdsFailed;
        break;
    case tdsWaiting:
        if (--tapi.DialCountdown <= 0)
            tapi.TapiDialState = tdsTimeout;
        break;
    case tdsProceeding:
        tapi.DialCountdown = kDialTicks;
        tapi.TapiDialState = tdsWaiting;
        break;
    case tdsConnected:
        line_.Link.OnLine = true;
        tapi.LogModemCallRate();
        ReadStep = ssModemConnected;
        break;
    case tdsTimeout:
        tapi.DialProgress << LoadStr(IDS_LINK_TIMEOUT);
        tapi.CloseModemLine();
        ReadStep = ssNodeFailed;
        break;
    case tdsFailed:
        tapi.CloseModemLine();
        ReadStep = ssNodeFailed;
        if (const qint64 owner = AbortRequested ? 0 : tapi.Modem.LockOwner()) {
            // The wait's one line names the device and its holder: the modem
            // layer's lines would say it again, as errors.
            tapi.DialProgress.clear();
            waitForTakenDevice(LineDevice(currentNode()->Com, currentNode()->Ras, tapi), owner);
        }
        break;
    default: // waiting for the modem's notification
        break;
    }
    logDialProgress(0);
}

void TSessionEngine::stModemConnected()
{
    TUnitLink &link = line_.Link;
    VeskComm_AttachHandle(link, link.LinkPort, line_.Tapi.GetModemCommHandle());
    clock_.WaitSeconds(2, 0);
    link.LinkViaModem = link.OnLine;
    ReadStep = ssReadStatus;
}

void TSessionEngine::stConnectSocket()
{
    TSocketDial &dial = line_.Dial;
    TTapi &tapi = line_.Tapi;
    TUnitLink &link = line_.Link;
    // Sub-steps 10 and 11 may fall through into the next one within this tick.
    for (;;) {
        switch (ConnectStep) {
        case 0:
            tapi.DialProgress.clear();
            dial.SetInstrumentSocketAddress(link.ClientSocket, SessionLinkAddress);
            dial.PrepareRasDial(&SessionDialParams, true);
            ConnectStep = 1;
            return;
        case 1:
            if (AbortRequested) {
                ConnectStep = 20;
                disableAbort();
                continue;
            }
            {
                const bool existing = dial.CheckExistingRasConnection(true);
                logDialProgress(0);
                ConnectStep = existing ? 2 : 20;
            }
            return;
        case 2:
            if (AbortRequested) {
                ConnectStep = 20;
                disableAbort();
                continue;
            }
            clock_.DelaySeconds(0, Settings.InstanceNumber * 600);
            {
                const bool dialling = dial.DialRas(true);
                logDialProgress(0);
                ConnectStep = dialling ? 3 : 20;
            }
            return;
        case 3:
            connectWatchDialUp();
            return;
        case 4:
            if (--DeviceWaitTicks <= 0)
                ConnectStep = 0;
            return;
        case 10:
            tapi.DialProgress.clear();
            dial.SetInstrumentSocketAddress(link.ClientSocket, SessionLinkAddress);
            dial.ResetDialProgress(true);
            ConnectStep = 11;
            continue;
        case 11:
            connectOpenSocket();
            if (ConnectStep != 12)
                return;
            continue;
        case 12:
            if (!dial.IsInstrumentSocketConnected(true)) {
                logDialProgress(0);
                if (--tapi.DialCountdown <= 0)
                    ConnectStep = 19;
                return;
            }
            logDialProgress(0);
            ConnectStep = 13;
            continue;
        case 13: {
            QString ignored;
            ReadStatus(link, ignored);
            logDialProgress(0);
            if (ModeChanged) {
                ReadStep = ssReadStatusAgain;
                ModeWait = 40;
            } else {
                ReadStep = ssReadStatus;
            }
            ModeChanged = false;
            return;
        }
        case 19:
            dial.HangUpRas();
            tapi.DialProgress << LoadStr(IDS_LINK_TIMEOUT);
            logDialProgress(0);
            ReadStep = ssNodeFailed;
            return;
        case 20:
            connectFailed();
            return;
        default:
            ConnectStep = 20;
            continue;
        }
    }
}

void TSessionEngine::connectWatchDialUp()
{
    TSocketDial &dial = line_.Dial;
    TTapi &tapi = line_.Tapi;
    logDialProgress(0);
    if (AbortRequested) {
        ConnectStep = 20;
        disableAbort();
        return;
    }
    if (dial.RasDialState == rdsConnected) {
        SessionDialParams.clear();
        ConnectStep = 11;
        return;
    }
    if (dial.RasDialState == rdsFailed) {
        SessionDialParams.clear();
        dial.RasDialError = 0;
        ConnectStep = 20;
        return;
    }
    const int modems = std::max(dial.ModemCount, tapi.ModemCount);
    if (dial.DialHeldCount >= modems && modems > 0) {
        tapi.DialProgress << LoadStr(IDS_SES_NO_MODEM);
        SessionDialParams.clear();
        dial.RasDialError = 0;
        ConnectStep = 20;
        return;
    }
    if (dial.RasDialState != rdsDialling || dial.RasDialError == 0) {
        if (--tapi.DialCountdown <= 0) {
            SessionDialParams.clear();
            ConnectStep = 19;
        }
        return;
    }
    if (dial.RasDialError == dlErrNoFreeDevice) {
        // Its modems were taken by another copy or program after the look at them.
        qint64 owner = 0;
        if (const QString held = dial.HeldDialDevice(true, &owner); !held.isEmpty()) {
            dial.HangUpRas();
            SessionDialParams.clear();
            dial.RasDialError = 0;
            logDialProgress(0);
            waitForTakenDevice(held, owner);
            return;
        }
    }
    const TSocketDial::TSessionDialError error = dial.SessionDialError(dial.RasDialError, Settings.ModemAuto);
    if (error.DeviceInUse) {
        DeviceWaitTicks = 120;
        ConnectStep = 4;
    } else {
        ConnectStep = 0;
    }
    logDialProgress(error.ErrorColoured ? Settings.ErrorColor : 0);
    dial.RasDialError = 0;
}

void TSessionEngine::connectOpenSocket()
{
    TSocketDial &dial = line_.Dial;
    TTapi &tapi = line_.Tapi;
    tapi.DialCountdown = 600;
    if (ModeChanged && --ModeWait > 0)
        return; // the unit restarts its module
    if (dial.OpenInstrumentSocket(true)) {
        ConnectStep = 12;
        logDialProgress(0);
        if (AbortRequested) {
            ConnectStep = 20;
            disableAbort();
        }
        return;
    }
    if (StatusRetries++ == 0) {
        ConnectStep = 10;
        log(LoadStr(IDS_SES_WAITING));
    } else {
        ConnectStep = 20;
        errorLine(LoadStr(IDS_SES_SOCKET_ERROR));
    }
    tapi.DialProgress.clear();
}

void TSessionEngine::connectFailed()
{
    if (AbortRequested)
        logAborted();
    line_.CloseLine();
    logDialProgress(0);
    addSessionRecovery();
    closeNode(ssSessionFailed);
}

bool TSessionEngine::reconnectSocket()
{
    return line_.Link.LinkMode != lmSerial && line_.Dial.ReconnectSocket();
}

// A request that failed is asked again once after the socket connected again: a
// unit that takes connections but never answers would otherwise hold the session
// in its state for ever.
bool TSessionEngine::reconnectOnce()
{
    if (reconnectedIn_ == ReadStep || !reconnectSocket())
        return false;
    reconnectedIn_ = ReadStep;
    log(LoadStr(IDS_SES_WAITING));
    return true;
}

void TSessionEngine::stReadStatus()
{
    if (leaveOnAbort(ssNodeFailed))
        return;
    log(LoadStr(IDS_SES_READING_STATUS), mDetailed);
    QString error;
    if (ReadStatus(line_.Link, error)) {
        statusStream_ = line_.Link.SocketStream;
        ReadStep = ssReadInformations;
        return;
    }
    if (StatusRetries++ <= 1) {
        log(LoadStr(IDS_SES_WAITING));
        // A socket node connects again; a cable or modem node reads again on its
        // own line at the next tick.
        if (line_.Link.LinkMode != lmSerial) {
            ReadStep = ssConnectSocket;
            ConnectStep = 10;
        }
        return;
    }
    errorLine(error);
    ReadStep = ssNodeFailed;
}

void TSessionEngine::stReadInformations()
{
    if (leaveOnAbort(ssNodeFailed))
        return;
    log(LoadStr(IDS_SES_READING_INFO), mDetailed);
    QString error;
    if (ReadIdentification(line_.Link, error)) {
        identifiedStream_ = line_.Link.SocketStream;
        if (TSessionNode *entry = currentEntry())
            entry->UnitSerial = line_.Link.FullSerialNumber;
        // Connected again since the status was read: the status (its archive
        // sizes and recorders) is read again from the unit just identified.
        if (identifiedStream_ != statusStream_) {
            if (!ReadStatus(line_.Link, error)) {
                errorLine(error);
                ReadStep = ssNodeFailed;
                return;
            }
            statusStream_ = identifiedStream_;
        }
        // Recorders a reading of this unit left off come back on first.
        QList<TNotedRecordersLine> lines;
        RestoreNotedRecorders(line_.Link, currentNode()->Name, lines);
        for (const TNotedRecordersLine &line : lines)
            log(line.Text, line.Error ? unsigned(mError) : 0u);
        ReadStep = ssReadFirmware;
        return;
    }
    // A unit another copy holds: the line is closed already, and stays so while
    // the node waits for the unit.
    if (line_.Link.Request.Error == leUnitHeld) {
        waitForHeldSerial(error);
        return;
    }
    if (reconnectOnce())
        return;
    errorLine(error);
    ReadStep = ssNodeFailed;
}

void TSessionEngine::stReadFirmware()
{
    if (leaveOnAbort(ssNodeFailed))
        return;
    log(LoadStr(IDS_SES_READING_FIRMWARE), mDetailed);
    QString error;
    bool supported = false;
    if (!ReadOptions(line_.Link, error, supported)) {
        if (reconnectOnce())
            return;
        errorLine(error);
        ReadStep = ssNodeFailed;
        return;
    }
    if (!supported) {
        errorLine(LoadStr(IDS_SES_FIRMWARE_UNSUPPORTED));
        ReadStep = ssNodeFailed;
        return;
    }
    ReadStep = ssChangeMode;
}

bool TSessionEngine::changeSessionMode(bool &changed)
{
    changed = false;
    const int module = Session()->ModuleType;
    const int wanted = SetupTypeToMode(module);
    const int model = line_.Link.UnitModel;
    if (model == wanted || (model == 0 && wanted == 3))
        return true;
    log(Format(LoadStr(IDS_SES_CHANGING_MODE), {ModuleShortName(ModeToSetupType(model)), ModuleShortName(module)}));
    QString error;
    if (!SetOperatingMode(line_.Link, error, wanted)) {
        errorLine(error);
        return false;
    }
    changed = true;
    return true;
}

void TSessionEngine::stChangeMode()
{
    if (leaveOnAbort(ssNodeFailed))
        return;
    bool changed = false;
    if (!changeSessionMode(changed)) {
        ReadStep = ssNodeFailed;
        return;
    }
    if (!changed) {
        ReadStep = ssPrepareArchives;
        return;
    }
    log(LoadStr(IDS_SES_WAITING), mDetailed);
    if (line_.Link.LinkMode != lmSerial) {
        ReadStep = ssConnectSocket;
        ConnectStep = 10;
        ModeChanged = true;
        ModeWait = 20;
    } else {
        ReadStep = ssReadStatusAgain;
        ModeWait = 40;
    }
}

void TSessionEngine::stReadStatusAgain()
{
    if (leaveOnAbort(ssNodeFailed))
        return;
    QString error;
    if (--ModeWait > 0) {
        if (ReadStatus(line_.Link, error))
            ModeWait = 0;
        return;
    }
    log(LoadStr(IDS_SES_READING_STATUS), mDetailed);
    if (!ReadStatus(line_.Link, error)) {
        errorLine(error);
        ReadStep = ssNodeFailed;
        return;
    }
    ReadStep = ssPrepareArchives;
}

// --- Reading -----------------------------------------------------------------------------

int TSessionEngine::prepareArchiveReading()
{
    const TSessionNode *entry = currentEntry();
    TRecovDescr *record = readingRecord();
    if (!record)
        return -1;
    TUnitLink &link = line_.Link;
    if (!entry->Failed && Session()->Kzb.InsertIntoKzb)
        dropEntriesTheUnitHolds(record->NodeName);
    // A reading resumed goes on only with the unit whose bytes its file holds.
    QString otherUnit;
    // One that holds nothing of a unit yet (an attempt that failed before the
    // unit answered) is any unit's.
    // A reading taken over from the list is told once, now that its unit answered.
    const auto takenOver = std::find_if(readingsTakenOver_.begin(), readingsTakenOver_.end(),
                                        [&](const auto &r) { return r.first == record->ReportFile; });
    const bool announce = entry->Failed && takenOver != readingsTakenOver_.end();
    if (announce)
        readingsTakenOver_.erase(takenOver);
    if (entry->Failed && (HasReadingUnit(*record) || HasReadingData(*record))
        && !SameReadingUnit(*record, UnitSerialNumber(link), &otherUnit)) {
        // Another unit answers at the node (the unit was replaced), or no serial
        // number tells whether it is the reading's: the reading stays on the list
        // as it is, and the node is read afresh under names of its own.
        const QString unit = ComparableSerial(UnitSerialNumber(link));
        if (HasReadingUnit(*record) && !unit.isEmpty())
            log(Format(LoadStr(IDS_SES_OTHER_UNIT_AFRESH),
                       {record->NodeName, unit, ComparableSerial(ReadingSerialNumber(*record)), record->ReportFile}),
                mError);
        else
            log(Format(LoadStr(IDS_SES_READ_AFRESH), {record->NodeName, record->ReportFile}), mError);
        if (TSessionNode *fresh = currentEntry())
            fresh->Failed = false;
        createRecoveryRecord();
        entry = currentEntry();
        record = readingRecord();
        if (!record)
            return -1;
    } else if (announce) {
        log(Format(LoadStr(IDS_LINK_ENTRY_CONTINUED), {record->ReportFile, record->NodeName}));
    }
    TRecorderFlags flags;
    DecodeRecorderFlags(link.UnitStatus, link.UnitModel, flags);
    for (int i = 0; i < kArchiveCount; ++i)
        record->ArchiveRecorder[size_t(i)] = flags.ArchiveRecorder[i];
    record->RecorderOn = flags.RecorderOn;
    if (!entry->Failed) {
        record->FirstArchiveRecorder = record->ArchiveRecorder;
        record->FirstRecorderOn = record->RecorderOn;
    }
    SetReadingUnit(*record, link);

    TReadingStart start;
    start.Line = &link;
    start.Settings.BackCompatibility = Settings.BackCompatibility;
    start.Settings.DataBlockSize = Settings.DataBlockSize;
    start.Settings.InstanceNumber = Settings.InstanceNumber;
    start.ReconnectSocket = [this] { return reconnectSocket(); };
    start.Resume = entry->Failed;
    start.CheckModemCall = link.LinkViaModem;
    start.ForLoader = Session()->Kzb.InsertIntoKzb;
    start.Options.RetryStatusAfterReconnect = true;
    start.Options.RetryEraseAfterReconnect = true;
    start.Options.RecorderSwitching = [this](bool enable) {
        log(LoadStr(enable ? IDS_SES_ENABLING_RECORDER : IDS_SES_DISABLING_RECORDER), mDetailed);
    };
    start.Options.EraseRetrying = [this] {
        sayErasing(); // the erase was sent once: it is tried again
        log(LoadStr(IDS_SES_WAITING));
    };
    start.ListChanged = [this] { window_.FillRecoveryList(); };
    driver_ = std::make_unique<TReadingDriver>(recovery_, std::move(start));
    reading_ = &driver_->Descr();
    reader_ = &driver_->Reader();
    transferAborted_ = false;
    nothingFiled_ = false;
    reportWritten_ = false;
    reportFailed_ = false;
    archiveCaption_.clear();
    ReadingStopped = false;
    ReadingUnfinished = true;
    const QByteArray status(reinterpret_cast<const char *>(link.UnitStatus.Data), kStatusSize);
    if (!driver_->Begin(status)) {
        errorLine(reading_->ArchiveCaption);
        return -2;
    }
    // A connection made since the identification (a mode change) is asked again
    // which unit answers, before the reading's first request.
    reading_->UnitStream = identifiedStream_;
    return 1;
}

void TSessionEngine::stPrepareArchives()
{
    if (leaveOnAbort(ssNodeFailed))
        return;
    switch (prepareArchiveReading()) {
    case 1: ReadStep = ssDisableRecorder; break;
    case -2:
        readingRefused_ = true;
        endNode(false, true);
        break;
    default: ReadStep = ssNodeFailed; break;
    }
}

void TSessionEngine::showReadProgress(bool archiveEnd)
{
    // The line changes with the percentage, and while the archive runs at most
    // every kProgressIntervalMs: a LAN block takes a few microseconds, and the
    // line costs more than that (its time, the view). Its end always shows.
    const int percent = reader_->CurrentPercent();
    if (percent == shownPercent_)
        return;
    if (!archiveEnd && progressShown_.isValid() && !progressShown_.hasExpired(kProgressIntervalMs))
        return;
    progressShown_.start();
    shownPercent_ = percent;
    log_.ReplaceLast(archiveCaption_ + QLatin1Char(' ') + QString::number(percent) + QLatin1Char('%'));
}

void TSessionEngine::writeArchiveResult(bool read)
{
    const TSessionDescr *s = Session();
    if (!s || !s->LogEnabled || !QFileInfo::exists(s->LogFile))
        return;
    QFile in(s->LogFile);
    if (!OpenRegularFile(in))
        return;
    QList<QByteArray> lines = in.readAll().split('\n');
    in.close();
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    if (lines.isEmpty())
        return;
    // A read archive keeps its caption even when a block had to be asked again
    // (the transfer engine's caption then holds that error); a failed one shows why.
    lines.last() = toAnsi(log_.LineOf((read ? archiveCaption_ : reading_->ArchiveCaption) + QLatin1Char(' ')
                                      + LoadStr(read ? IDS_SES_DONE : IDS_SES_FAIL)))
        + '\r';
    // A log line is not worth a wait for the disk in the middle of a reading.
    SaveFileContents(s->LogFile, lines.join('\n') + '\n', TFileAccess::Shared, nullptr, TFileSync::Later);
}

void TSessionEngine::sayErasing()
{
    if (erasingSaid_ || !reading_)
        return;
    erasingSaid_ = true;
    log(LoadStr(IDS_SES_ERASING) + ArchiveLabel(reading_->Reading->ModuleType, reading_->CurrentArchive));
}

// The engine's state for the reading's phase that runs next (-1: none).
int TSessionEngine::stateOfPhase(int phase)
{
    using D = TReadingDriver;
    switch (phase) {
    case D::phDisableRecorder: return ssDisableRecorder;
    case D::phReadStatus: return ssReadArchiveStatus;
    case D::phOpenArchive: return ssOpenArchive;
    case D::phReadBlock: return ssReadBlock;
    case D::phRetryBlock: return ssReadRetry;
    case D::phArchiveDone: return ssArchiveDone;
    case D::phNextArchive: return ssNextArchive;
    case D::phEnableRecorder: return ssEnableRecorder;
    case D::phFinish: return ssReadingDone;
    default: return -1;
    }
}

// The reading's steps: each state runs one step of the reading (TReadingDriver)
// and says what it did in the log.
void TSessionEngine::stReaderStep(int state)
{
    using D = TReadingDriver;
    using R = TArchiveReader;
    TRArchiveDescr &d = *reading_;
    const bool inLoop = state == ssReadBlock || state == ssArchiveDone || state == ssNextArchive
        || state == ssReadRetry;
    if (AbortRequested && state != ssReadFailed) {
        disableAbort();
        if (inLoop)
            ReadStep = ssReadFailed;
        else
            endNode(true, false);
        return;
    }
    if (state == ssReadFailed) {
        // An archive whose last block was stored is finished by the abort: its
        // line says it was read (once: an archive past its erase has its line).
        bool finished = false;
        bool lineDue = true;
        if (!transferAborted_) {
            lineDue = reader_->State() != TArchiveReader::stNextArchive;
            finished = driver_->Abort();
            AbortArchiveTransfer(d);
            transferAborted_ = true;
        }
        if (!finished || lineDue)
            writeArchiveResult(finished);
        if (!AbortRequested)
            errorLine(d.ArchiveCaption);
        endNode(true, true);
        if (lanLink())
            setInterval(kSessionTickMs);
        return;
    }
    // Before the step.
    if (state == ssReadArchiveStatus)
        log(LoadStr(IDS_SES_READING_STATUS), mDetailed);
    if (state == ssArchiveDone) {
        if (lanLink())
            setInterval(kSessionTickMs);
        writeArchiveResult(true);
        erasingSaid_ = false;
    }
    const D::TStep step = driver_->Step();
    switch (step.Event) {
    case R::evStatusWaiting: log(LoadStr(IDS_SES_WAITING)); break;
    case R::evArchiveSkipped: archiveCaption_ = d.ArchiveCaption; break;
    case R::evArchiveEmpty: log(d.ArchiveCaption + QLatin1Char(' ') + LoadStr(IDS_SES_ARCHIVE_EMPTY)); break;
    case R::evArchiveOpened:
        archiveCaption_ = d.ArchiveCaption;
        log(d.ArchiveCaption);
        shownPercent_ = -1;
        progressShown_.invalidate();
        if (lanLink())
            setInterval(kSessionBlockTickMs);
        break;
    case R::evArchiveComplete: showReadProgress(true); break;
    case R::evBlockStored:
    case R::evBlockRejected: showReadProgress(false); break;
    default: break;
    }
    if (step.Phase == D::phArchiveDone) {
        // Said once the erase went to the unit: one refused before it is not.
        if (step.EraseAsked)
            sayErasing();
        ArchiveEraseFailed = step.Event == R::evEraseFailed;
        if (ArchiveEraseFailed)
            errorLine(d.ArchiveCaption);
    }
    if (step.Stop) {
        sayStop(step);
        return;
    }
    if (step.Busy())
        return;
    // (None after an abort during the step: the next state ends the node.)
    if (const int next = stateOfPhase(driver_->Phase()); next >= 0)
        ReadStep = next;
}

// A step stopped the reading: the driver has put on the disk what the stop
// keeps, and the line says why.
void TSessionEngine::sayStop(const TReadingDriver::TStep &step)
{
    using D = TReadingDriver;
    const QString &why = reading_->ArchiveCaption;
    switch (step.Stop.Kind) {
    case D::skTransfer:
        if (step.Phase != D::phNextArchive) {
            // The engine ended the transfer: its line (next state) says why.
            transferAborted_ = true;
            ReadStep = ssReadFailed;
            return;
        }
        errorLine(why);
        break;
    case D::skEraseFailed: break; // said when the erase failed
    case D::skRecorderOff:
    case D::skRecorderOn:
        errorLine(why);
        errorLine(LoadStr(IDS_SES_COMM_FAILED));
        break;
    default: errorLine(why); break;
    }
    endNode(true, step.Stop.Unfinished);
}

// --- Clock, setup, hang-up, loader ----------------------------------------------------

void TSessionEngine::stSendClock()
{
    if (leaveOnAbort(ssCheckSetupFile))
        return;
    if (!Session()->SyncClock) {
        ReadStep = ssCheckSetupFile;
        return;
    }
    const TDateTime now = clock_.Now();
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
    DecodeDate(now, year, month, day);
    DecodeTime(now, hour, minute, second, msec);
    if (second > 55 || second < 1)
        return; // never across a change of minute
    log(LoadStr(IDS_SES_SENDING_CLOCK));
    TUnitDate date{quint16(year), quint8(day), quint8(month)};
    TUnitTime time{quint8(minute), quint8(hour), 0, quint8(second)};
    QString error;
    if (!SendDateTime(line_.Link, error, date, time)) {
        log(error, mError);
        ReadingStopped = false;
        ReadingUnfinished = false;
    } else {
        log(LoadStr(IDS_SES_CLOCK_SENT));
    }
    ReadStep = ssCheckSetupFile;
}

void TSessionEngine::stCheckSetupFile()
{
    if (AbortRequested) {
        ReadingUnfinished = false;
        endNode(true, false);
        disableAbort();
        return;
    }
    const TSessionDescr *s = Session();
    if (!s->SendSetup) {
        ReadStep = ssHangUp;
        return;
    }
    if (!QFileInfo::exists(s->SetupFile)) {
        log(LoadStr(IDS_SES_SETUP_NOT_FOUND), mError);
        ReadStep = ssHangUp;
        return;
    }
    reading_->SetupFileName = s->SetupFile;
    ReadStep = ssLoadSetupFile;
}

void TSessionEngine::stLoadSetupFile()
{
    log(LoadStr(IDS_SES_SENDING_SETUP) + reading_->SetupFileName);
    if (!LoadSetupForSend(*reading_)) {
        log(reading_->ArchiveCaption, mError);
        ReadingStopped = false;
        ReadingUnfinished = false;
        ReadStep = ssSetupDone;
        return;
    }
    ReadStep = ssSendSetupImage;
}

void TSessionEngine::stSendSetup(bool extra)
{
    const bool sent = extra ? SendSetupExtra(*reading_) : SendSetupImage(*reading_);
    if (!sent) {
        if (reconnectOnce())
            return;
        log(reading_->ArchiveCaption, mError);
        ReadingStopped = true;
        ReadingUnfinished = false;
        ReadStep = ssSetupDone;
        return;
    }
    if (extra) {
        ReadStep = ssSetupDone;
        return;
    }
    switch (reading_->Reading->ModuleType) {
    case mtPWH: ReadStep = ssSendSetupExtra; break;
    case mtTRS:
        ModeWait = 30;
        ReadStep = ssReopenAfterSetup;
        break;
    default: ReadStep = ssSetupDone; break;
    }
}

void TSessionEngine::stReopenAfterSetup()
{
    if (--ModeWait > 0)
        return;
    TSocketDial &dial = line_.Dial;
    dial.SetInstrumentSocketAddress(line_.Link.ClientSocket, SessionLinkAddress);
    dial.ResetDialProgress(true);
    dial.OpenInstrumentSocket(true);
    dial.IsInstrumentSocketConnected(true);
    ReadStep = ssSetupDone;
}

void TSessionEngine::stHangUp()
{
    if (AbortRequested) {
        endNode(true, ReadingUnfinished);
        disableAbort();
        return;
    }
    if (line_.Link.LinkMode == lmDialupSocket)
        log(LoadStr(IDS_SES_HANGUP));
    line_.CloseLine();
    if (driver_) {
        const TReadingDriver::TEnd end = driver_->End(ReadingStopped);
        if (end.Compacted)
            log(LoadStr(IDS_SES_SWAPPING));
        if (end.CompactFailed)
            errorLine(end.CompactError);
        if (end.NothingRead) {
            // Its lines said the archives were empty; no report, container or
            // entry is left of it, and nothing is handed on. The node is done.
            nothingFiled_ = true;
            log(Format(LoadStr(IDS_SES_NOTHING_READ), {readingRecord()->NodeName}));
            ReadStep = ssNodeDone;
            return;
        }
    }
    // The loader and the after-command read the report: it is written before
    // either starts. It reaches the disk before one of them starts or the
    // recovery list drops the reading (syncReport), not here on the reading's
    // hot path.
    writeReport(TFileSync::Later);
    ReadStep = ssRunLoader;
    if (reportFailed_)
        failForReport();
}

void TSessionEngine::stRunLoader()
{
    if (AbortRequested) {
        endNode(true, ReadingUnfinished);
        disableAbort();
        return;
    }
    ReadStep = ssNodeDone;
    const TSessionDescr *s = Session();
    if (s->Kzb.InsertIntoKzb || !s->RunAfter.isEmpty())
        syncReport();
    // Neither the loader nor the after-command is given a report that is not there.
    if (reportFailed_ && !KzbLoaderInsert.Active) {
        failForReport();
        return;
    }
    if (s->Kzb.InsertIntoKzb) {
        if (!earlierHandOffAnswered())
            return;
        if (writeLoaderJob(s->Kzb.LoaderProgram)) {
            if (Settings.SyncKZBLoader) {
                ReadStep = ssWaitLoader;
                log(LoadStr(IDS_SES_WAIT_LOADER));
                LoaderWaitSeconds = Settings.TimeOutKZBLoader * 60.0;
            }
            // The reading is with the loader: the saved queue keeps the node out of
            // the run's rest, and the hand-off under way with it.
            handedOff_ = true;
            window_.RunNodesChanged();
        } else {
            if (TSessionNode *entry = currentEntry())
                entry->AttemptsLeft = 0;
            ReadingStopped = true;
        }
        return;
    }
    runSessionCommand(s->RunAfter, false);
}

bool TSessionEngine::earlierHandOffAnswered()
{
    // A partial container's hand-off is of a report of its own.
    if (KzbLoaderInsert.Active || !recovery_.Resumed())
        return true;
    const TEarlierHandOffResult earlier = SettleEarlierHandOff(db_, recovery_);
    if (!earlier.Line.isEmpty())
        log(earlier.Line, earlier.Error ? unsigned(mError) : 0u);
    if (earlier.MayHandOn())
        return true;
    window_.FillRecoveryList();
    if (earlier.State == TEarlierHandOff::Succeeded) {
        // In the database already: the reading is done, as one whose wait got
        // the answer is.
        withLoader_ = true;
        handedOff_ = true;
        window_.RunNodesChanged();
        return false;
    }
    // Its loader is still at work: the reading stays on the list, naming it.
    if (TSessionNode *entry = currentEntry())
        entry->AttemptsLeft = 0;
    ReadingStopped = true;
    ReadingUnfinished = true;
    return false;
}

bool TSessionEngine::writeLoaderJob(const QString &loaderFile)
{
    KzbSessionId.clear();
    if (loaderFile.isEmpty()) {
        // No loader named (a sessions file edited by hand).
        noteHandOffUnkept();
        return false;
    }
    const QString cannot = LoadStr(IDS_SES_CANNOT_EXECUTE) + QLatin1Char('<') + loaderFile + QLatin1Char('>');
    const TSessionDescr &s = *Session();
    const TNodeDescr &node = *currentNode();
    const TSessionNode *entry = currentEntry();
    TKzbJobValues v;
    SetKzbLogin(v, s.Kzb);
    v.SessionName = s.Name;
    v.SessionDescription = s.Description;
    v.NodeName = node.Name;
    v.NodeDescription = node.Description;
    // The serial number of the reading record (the unit read), not of whatever
    // the line holds now; the engine keeps the record until the node is closed,
    // so the partial container's hand-off after the only attempt carries it too.
    if (const TRecovDescr *r = readingRecord())
        v.SerialNumber = r->SerialNumber;
    v.ModuleType = s.ModuleType;
    v.QvlFilename = KzbLoaderInsert.Active && !KzbLoaderInsert.ReportFile.isEmpty() ? KzbLoaderInsert.ReportFile
                                                                                      : entry->RecoveryKey;
    v.Instance = Settings.InstanceNumber;
    v.CheckDuplicate = Settings.CheckDuplicates;
    QString idError;
    v.SessionId = NewKzbSessionId(clock_.Now(), &idError);
    // A hand-off that does not reach the loader is kept on the loader recovery
    // list like one the loader refused, so the operator can run it again.
    kzbJob_ = v;
    kzbLoader_.reset();
    const auto notHandedOff = [this](const QString &line, const QString &reason) {
        keepFailedHandOff(line, reason, -1);
        return false;
    };
    if (!IsUsableLoaderProgram(loaderFile))
        return notHandedOff(cannot, cannot);
    if (v.SessionId.isEmpty())
        return notHandedOff(cannot + QStringLiteral(" ") + idError, idError);
    TKzbJobFile job;
    QString error;
    const TKzbHandOff handOff = HandOffToLoader(loaderFile, Settings.KzbLoaderPath, v, Settings.SyncKZBLoader, job, error);
    if (handOff == TKzbHandOff::JobNotWritten)
        return notHandedOff(cannot + QStringLiteral(" ") + error, error);
    KzbAckPath = job.AckPath;
    KzbSessionId = v.SessionId;
    kzbJob_ = v;
    kzbLoader_ = job.Process;
    log(LoadStr(IDS_SES_EXEC_LOADER) + loaderFile + QStringLiteral(" \"") + job.JobPath + QStringLiteral("\" "));
    if (handOff == TKzbHandOff::NotStarted)
        return notHandedOff(args(LoadStr(IDS_SES_ERROR_PREFIX)) + error, error);
    return true;
}

bool TSessionEngine::keepFailedHandOff(const QString &line, const QString &reason, int exitCode,
                                       const QString &tail, const QString &awaitedAck)
{
    QString error;
    if (AddKzbRecoveryEntryForJob(db_, kzbJob_, clock_.Now(), reason, error, exitCode)) {
        log(line + QLatin1Char(' ') + LoadStr(IDS_SES_KZB_ADDED) + tail, mError);
        QString saveError;
        if (!db_.SaveKzbRecoveryFile(&saveError)) {
            log(Format(LoadStr(IDS_LINK_KZB_LIST_NOT_SAVED), {saveError}), mError);
            return false;
        }
        return true;
    }
    log(line + tail, mError);
    log(Format(LoadStr(IDS_SES_KZB_ENTRY_FAILED), {error}), mError);
    noteHandOffUnkept(awaitedAck);
    return false;
}

void TSessionEngine::noteHandOffUnkept(const QString &awaitedAck)
{
    if (!KzbLoaderInsert.Active) {
        handOffUnkept_ = true;
        // The reading is not handed on again before that answer is read.
        if (TRecovDescr *r = readingRecord(); r && !awaitedAck.isEmpty())
            r->HandOffAck = awaitedAck;
        return;
    }
    // A partial container's hand-off is not the reading's: its entry keeps the
    // rest, and the container (what the unit may have erased) goes on the list
    // beside it, naming the answer its loader may still give.
    QString error;
    const TRecoveryStep step = recovery_.KeepPartial(awaitedAck, error);
    if (step == TRecoveryStep::TableFull)
        errorLine(RecoveryStepText(step, QString(), error));
    else if (step != TRecoveryStep::Done)
        log(RecoveryStepText(step, QString(), error), mError);
    else if (const TRecovDescr *r = recovery_.Record(); r && !KzbLoaderInsert.ReportFile.isEmpty())
        log(Format(LoadStr(IDS_SES_HANDOFF_KEPT), {KzbLoaderInsert.ReportFile, r->NodeName}), mError);
    window_.FillRecoveryList();
}

void TSessionEngine::leaveRecoveryListForLoader()
{
    // A partial container's hand-off leaves the entry the rest.
    if (KzbLoaderInsert.Active)
        return;
    withLoader_ = true;
    if (!recovery_.Listed())
        return;
    if (const QString failed = recovery_.CompleteOrSay(); !failed.isEmpty())
        log(failed, mError);
    window_.FillRecoveryList();
}

void TSessionEngine::giveUpLoader(const QString &reason)
{
    if (TSessionNode *entry = currentEntry())
        entry->AttemptsLeft = 0;
    ReadingStopped = true;
    const QString sessionId = KzbSessionId.isEmpty()
        ? QString()
        : QLatin1Char(' ') + Format(LoadStr(IDS_SES_KZB_SESSION_ID), {KzbSessionId});
    // The entry names this job's acknowledge file: the loader's answer, if it
    // still comes, settles it. With no loader entry made, the reading's own
    // entry (or the partial container's) names it: it is not handed on again
    // before it is read.
    if (keepFailedHandOff(reason, reason, -1, sessionId, KzbAckPath))
        leaveRecoveryListForLoader();
    WatchGivenUpLoader(kzbLoader_, KzbAckPath, kzbJob_.NodeName, kzbJob_.QvlFilename);
    kzbLoader_.reset();
    // The entry names the answer: the saved queue no longer needs to.
    window_.RunNodesChanged();
}

void TSessionEngine::stWaitLoader()
{
    if (AbortRequested) {
        ReadStep = ssNodeDone;
        giveUpLoader(LoadStr(IDS_SES_KZB_GIVEN_UP));
        endNode(true, ReadingUnfinished);
        disableAbort();
        return;
    }
    TKzbAnswer answer = ReadLoaderAcknowledge(KzbAckPath, [this] { clock_.DelaySeconds(2, 0); });
    LoaderWaitSeconds -= timerInterval_ * 0.001;
    const bool timedOut = LoaderWaitSeconds <= 0;
    if (answer.Pending && !timedOut)
        return;
    ReadStep = ssNodeDone;
    const QString sessionId = KzbSessionId.isEmpty()
        ? QString()
        : QLatin1Char(' ') + Format(LoadStr(IDS_SES_KZB_SESSION_ID), {KzbSessionId});
    TSessionNode *entry = currentEntry();
    if (timedOut) {
        // A failure of this node's hand-off: kept on the loader list.
        giveUpLoader(LoadStr(IDS_SES_KZB_TIMEOUT));
        return;
    }
    kzbLoader_.reset();
    // The answer goes once the saved queue no longer names the hand-off: a kill
    // in between finds it again at the next start. The reading the loader had
    // whole is then in the database or on the loader list, not on the recovery
    // list (a partial container's hand-off leaves the entry the rest).
    const auto settled = [this](bool listed) {
        if (listed)
            leaveRecoveryListForLoader();
        window_.RunNodesChanged();
        QFile::remove(KzbAckPath);
    };
    if (KzbAnswerSucceeded(answer)) {
        log(LoadStr(IDS_SES_KZB_OK) + sessionId);
        settled(true);
        return;
    }
    if (entry)
        entry->AttemptsLeft = 0;
    ReadingStopped = true;
    const QString failure = LoadStr(IDS_SES_KZB_ERROR) + QLatin1Char(' ') + answer.Message
        + Format(LoadStr(IDS_SES_EXIT_CODE), {answer.ExitCode});
    TKzbEntryError kind;
    QString error;
    if (AddKzbRecoveryEntry(db_, KzbAckPath, kind, error)) {
        log(failure + QLatin1Char(' ') + LoadStr(IDS_SES_KZB_ADDED) + sessionId, mError);
        QString saveError;
        const bool saved = db_.SaveKzbRecoveryFile(&saveError);
        if (!saved)
            log(Format(LoadStr(IDS_LINK_KZB_LIST_NOT_SAVED), {saveError}), mError);
        settled(saved);
        return;
    }
    if (kind == TKzbEntryError::MissingField || kind == TKzbEntryError::BadValue) {
        // An answer that does not repeat the job whole: the entry is made from the
        // job as it was handed over, with the loader's code and message.
        log(Format(LoadStr(IDS_SES_KZB_ENTRY_FROM_JOB),
                   {kind == TKzbEntryError::MissingField ? Format(LoadStr(IDS_SES_KZB_FIELD_MISSING), {error, KzbAckPath})
                                                         : KzbAckPath}),
            mError);
        settled(keepFailedHandOff(failure, answer.Message, answer.ExitCode, sessionId));
        return;
    }
    log(failure + sessionId, mError);
    log(Format(LoadStr(IDS_SES_KZB_ENTRY_FAILED), {error}), mError);
    noteHandOffUnkept();
    // No entry: the answer stays where it is, named by the line above.
    window_.RunNodesChanged();
}

QStringList TSessionEngine::UnreadNodes() const
{
    QStringList out;
    for (int i = 0; i < SessionNodes.size(); ++i)
        if (!(handedOff_ && i == SessionNodeIndex))
            out << SessionNodes[i].NodeName;
    return out;
}

std::optional<TKzbPendingHandOff> TSessionEngine::PendingHandOff() const
{
    if (!running_ || ReadStep != ssWaitLoader || KzbAckPath.isEmpty())
        return std::nullopt;
    TKzbPendingHandOff h;
    h.NodeName = kzbJob_.NodeName;
    h.AckPath = KzbAckPath;
    h.Job = kzbJob_;
    if (kzbLoader_) {
        h.LoaderPid = kzbLoader_->Pid();
        h.LoaderIdentity = kzbLoader_->Identity();
    }
    return h;
}

void TSessionEngine::lateLoaderAnswer(const QString &ackPath)
{
    TKzbAnswer answer;
    QString node;
    const TKzbLateAnswer settled = SettleLateLoaderAnswer(db_, ackPath, answer, node);
    if (settled == TKzbLateAnswer::None) {
        // No loader entry holds the hand-off: the reading's entry may name it.
        const TEarlierHandOffResult earlier = SettleHandOffAnswer(db_, ackPath);
        if (!earlier.Line.isEmpty())
            log(earlier.Line, (earlier.Error ? unsigned(mError) : 0u) | mSchedulerOnly);
        if (earlier.State != TEarlierHandOff::None)
            window_.FillRecoveryList();
        return;
    }
    if (settled == TKzbLateAnswer::Succeeded)
        log(Format(LoadStr(IDS_SES_KZB_LATE_OK), {node}), mSchedulerOnly);
    else
        log(Format(LoadStr(IDS_SES_KZB_LATE_ERROR), {node}) + QLatin1Char(' ') + answer.Message
                + Format(LoadStr(IDS_SES_EXIT_CODE), {answer.ExitCode}),
            mError | mSchedulerOnly);
    QString saveError;
    if (!db_.SaveKzbRecoveryFile(&saveError))
        log(Format(LoadStr(IDS_LINK_KZB_LIST_NOT_SAVED), {saveError}), mError | mSchedulerOnly);
    window_.FillLoaderRecoveryList();
}

void TSessionEngine::stNodeDone()
{
    if (AbortRequested)
        logAborted();
    // A reading that ended early (abort, failure) gives the unit back the recorders
    // it switched off while the line is still open, or says that they stay off.
    if (reader_ && reader_->RecordersOff()) {
        const TReadingDriver::TRecorderRestore restore = driver_->RestoreRecorders(AbortRequested);
        if (restore.Switched()) {
            log(LoadStr(IDS_SES_ENABLING_RECORDER), mDetailed);
        } else if (restore.Event == TArchiveReader::evFailed) {
            if (restore.Requested && !reader_->UnitChanged())
                errorLine(restore.Error);
            errorLine(LoadStr(IDS_RD_RECORDERS_OFF));
        }
    }
    line_.CloseLine();
    if (lanLink())
        setInterval(kSessionTickMs);
    if (!KzbLoaderInsert.Active) {
        // A reading is done only once its report is on the disk.
        syncReport();
        if (reportFailed_)
            failForReport();
        NodeFinished = !ReadingStopped;
        NodeFailed = ReadingUnfinished;
        storeReadingResult();
        if (partialHandOff())
            return;
    }
    KzbLoaderInsert.Active = 0;
    const bool more = nextSessionNode();
    ReadStep = more ? ssSelectNode : (FailedNodeCount == 0 ? ssSessionCompleted : ssSessionFailed);
}

// --- Records ---------------------------------------------------------------------------

void TSessionEngine::dropRecoveryRecord()
{
    dropReading();
    recovery_.Clear();
    recordListed_ = false;
    withLoader_ = false;
    handOffUnkept_ = false;
    nothingFiled_ = false;
}

void TSessionEngine::createRecoveryRecord()
{
    TSessionNode *entry = currentEntry();
    dropRecoveryRecord();
    if (!entry)
        return;
    if (entry->Failed) {
        // A resumed reading works on a copy of its entry; the entry gets the
        // progress back by its key.
        recovery_.StartResume(entry->RecoveryKey);
        recordListed_ = true;
        return;
    }
    // An earlier reading of the node in the same minute (an alert run, "Schedule
    // Now") keeps its files and its entry: this one is named after them.
    recovery_.StartNew(NewSessionReading(*Session(), *currentNode(), SessionDueTime));
    entry->RecoveryKey = recovery_.Record()->ReportFile;
}

void TSessionEngine::dropReading()
{
    reader_ = nullptr;
    reading_ = nullptr;
    driver_.reset();
    // Its end is on the disk: the reading is no longer in progress for any copy.
    recovery_.EndHold();
}

void TSessionEngine::saveRecoveryFile()
{
    QString error;
    if (!recovery_.SaveList(error))
        log(Format(LoadStr(IDS_LINK_RECOVERY_NOT_SAVED), {error}), mError);
}

bool TSessionEngine::writeReport(TFileSync sync)
{
    TRecovDescr *rec = readingRecord();
    if (!rec)
        return false;
    QString error;
    reportWritten_ = true;
    if (!recovery_.WriteReport(&error, sync)) {
        errorLine(Format(LoadStr(IDS_LINK_REPORT_NOT_WRITTEN), {rec->ReportFile, error}));
        reportFailed_ = true;
        return false;
    }
    if (sync == TFileSync::Later)
        unsyncedReport_ = rec->ReportFile;
    return true;
}

void TSessionEngine::failForReport()
{
    // The reading stays on the recovery list (with its report, once there is
    // room for it), and the node is not visited again for it.
    ReadingStopped = true;
    ReadingUnfinished = true;
    ReadStep = ssNodeDone;
    if (TSessionNode *entry = currentEntry())
        entry->AttemptsLeft = 0;
}

void TSessionEngine::syncReport()
{
    if (unsyncedReport_.isEmpty())
        return;
    QString error;
    if (!SyncFileData(unsyncedReport_, &error)) {
        // Its content never reached the disk (a full disk): a report that would
        // read as empty after a restart is no report, so none is left.
        errorLine(Format(LoadStr(IDS_LINK_REPORT_NOT_WRITTEN), {unsyncedReport_, error}));
        QFile::remove(unsyncedReport_);
        reportFailed_ = true;
    }
    unsyncedReport_.clear();
}

void TSessionEngine::storeReadingResult()
{
    if (!reportWritten_ && !nothingFiled_)
        writeReport();
    reportWritten_ = false;
    // A reading the loader has whole (in the database, or on the loader list) is
    // kept on no other list, also when an abort ended the wait for its answer.
    // One whose hand-off failed with no loader entry made for it stays on the
    // recovery list (its unit may have erased what it read).
    if (((!NodeFailed && !AbortRequested) || withLoader_) && !handOffUnkept_) {
        // The list changes only when the reading's entry is on it (a resumed
        // entry, or one put there before an erase): it leaves it.
        if (recovery_.Listed()) {
            syncReport(); // the list no longer keeps the reading: its report does
            if (const QString failed = recovery_.CompleteOrSay(); !failed.isEmpty())
                log(failed, mError);
            window_.FillRecoveryList();
        }
    } else {
        addSessionRecovery();
        if (handOffUnkept_ && recovery_.Listed())
            log(Format(LoadStr(IDS_SES_HANDOFF_KEPT), {recovery_.Record()->ReportFile, recovery_.Record()->NodeName}),
                mError);
    }
    dropReading();
}

bool TSessionEngine::addSessionRecovery()
{
    TSessionNode *entry = currentEntry();
    const TRecovDescr *record = recovery_.Record();
    if (!entry || !record || recordListed_) {
        // A resumed entry is already on the list: it and its file get the
        // reading's progress, so nothing read is lost on a crash.
        if (entry && entry->Failed && reading_ && recovery_.WriteBack()) {
            syncReport();
            saveRecoveryFile();
        }
        dropReading();
        return false;
    }
    QString error;
    // A unit that never answered gave the record nothing a report would add to
    // the entry: none is written (a recovery run writes it from the entry).
    if (reading_ && !recovery_.WriteReport(&error))
        errorLine(Format(LoadStr(IDS_LINK_REPORT_NOT_WRITTEN), {record->ReportFile, error}));
    // The table gets a copy (replacing the one put there before an erase); the
    // engine keeps its record until the node is closed (the partial hand-off
    // names the unit read).
    const TRecoveryStep kept = recovery_.Keep(reading_, error);
    dropReading();
    if (kept == TRecoveryStep::TableFull)
        errorLine(RecoveryStepText(kept, QString(), error));
    else if (kept != TRecoveryStep::Done)
        log(RecoveryStepText(kept, QString(), error), mError);
    recordListed_ = kept != TRecoveryStep::TableFull;
    return recordListed_;
}

void TSessionEngine::dropEntriesTheUnitHolds(const QString &nodeName)
{
    const TUnitLink &link = line_.Link;
    const TUnitHoldings unit{UnitSerialNumber(link),
                             QByteArray(reinterpret_cast<const char *>(link.UnitStatus.Data), kStatusSize)};
    const TNodeEntries entries = recovery_.PurgeNodeEntries({nodeName}, &unit);
    for (const TRecovDescr &e : entries.Dropped)
        log(Format(LoadStr(IDS_LINK_ENTRY_DROPPED), {e.ReportFile, e.NodeName}));
    TNodeEntries notHeld;
    notHeld.NotHeld = entries.NotHeld;
    for (const QString &line : notHeld.Lines())
        log(line, mError);
    if (!entries.SaveError.isEmpty())
        log(Format(LoadStr(IDS_LINK_RECOVERY_NOT_SAVED), {entries.SaveError}), mError);
    if (!entries.Dropped.isEmpty() || !entries.NotHeld.isEmpty())
        window_.FillRecoveryList();
}

void TSessionEngine::sayReadingsKept()
{
    for (const auto &[report, node] : std::as_const(readingsTakenOver_))
        log(Format(LoadStr(IDS_LINK_ENTRY_KEPT), {report, node}));
    readingsTakenOver_.clear();
}

void TSessionEngine::purgeRecoveryOfSessionNodes(bool purge)
{
    if (db_.RecoveryCount() == 0)
        return;
    QStringList names;
    for (const TSessionNode &n : SessionNodes)
        names << n.NodeName;
    // What the loader answered to their earlier hand-offs comes first: a reading
    // it took is done, and one it still works on is neither read again nor
    // continued.
    for (const TEarlierHandOffResult &earlier : SettleEarlierHandOffs(db_, names))
        log(earlier.Line, earlier.Error ? unsigned(mError) : 0u);
    TNodeEntries entries;
    if (purge)
        entries = recovery_.PurgeNodeEntries(names);
    else
        entries.Kept = recovery_.NodeEntriesWithErasedArchives(names);
    for (const TRecovDescr &e : entries.Dropped)
        log(Format(LoadStr(IDS_LINK_ENTRY_DROPPED), {e.ReportFile, e.NodeName}));
    // A kept reading of the session's module is what its node's attempts go on
    // with (one per node); any other stays listed for the operator, as does one
    // with a cut archive, which no attempt can go on with.
    for (const TRecovDescr &e : entries.Kept) {
        TSessionNode *node = nullptr;
        for (TSessionNode &n : SessionNodes)
            if (n.NodeName == e.NodeName && !n.Failed)
                node = &n;
        const bool takeable = node && e.ModuleType == session_->ModuleType && !HoldsCutArchive(e)
            && !HandOffAwaited(e.HandOffAck);
        if (takeable && !FollowsReadingRules(*session_, e)) {
            // Another session's reading goes on only as its own entry says (its
            // erase, its hand-off): this run would not; it stays for its own.
            log(Format(LoadStr(IDS_SES_ENTRY_OTHER_RULES), {e.ReportFile, e.NodeName, e.SessionName}));
        } else if (takeable) {
            node->Failed = 1;
            node->RecoveryKey = e.ReportFile;
            // Whether it goes on is told when the node's unit answers: another
            // unit may answer there now.
            readingsTakenOver_.append({e.ReportFile, e.NodeName});
        } else {
            log(KeptEntryLine(e));
        }
    }
    if (!entries.SaveError.isEmpty())
        log(Format(LoadStr(IDS_LINK_RECOVERY_NOT_SAVED), {entries.SaveError}), mError);
    window_.FillRecoveryList();
}

bool TSessionEngine::finalizeRecoveredFiles()
{
    const TSessionNode *entry = currentEntry();
    if (!entry || entry->AttemptsLeft > 1)
        return false;
    KzbLoaderInsert.ReportFile.clear();
    QString report, error;
    if (!recovery_.BuildPartial(report, &error)) {
        if (!error.isEmpty())
            errorLine(error);
        return false;
    }
    // The entry lost the archives that went into the new container: its file
    // follows before the loader is given them.
    saveRecoveryFile();
    KzbLoaderInsert.ReportFile = report;
    return true;
}

} // namespace tw
