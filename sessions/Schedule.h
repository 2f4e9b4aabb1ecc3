#pragma once
// The scheduler of this copy: when each session runs next, the list of scheduled
// sessions (one row per active session of this copy, in the order of their runs),
// the countdown to the first row and the clock that starts it.
//
// A row keeps its due time twice: as the local wall time to the whole second (shown,
// and handed to the session engine) and as an instant (seconds since 1970 UTC);
// sorting, cancelling, the countdown and the clock compare instants, so an hour
// the wall clock repeats or skips neither runs a slot twice nor delays a start.
// Slots are local wall times: the slot a session last ran is kept as one, so a
// slot runs once when the wall clock repeats an hour (summer time ends: the
// instants go on, no step). Each look at the clock compares the wall clock's
// advance with a monotonic clock's: a difference of more than kClockStepSeconds,
// either way, is a step (set by hand or by a time service). The list is then
// rebuilt from the clock at once, and a slot that ran ahead of the clock is named
// and forgotten, whatever the session's period. A row made due by "schedule now" or by an events alert carries that mark
// (and the alerting node) and keeps its time through a rebuild until it starts or
// is cancelled or removed.
//
// The scheduler reaches the main window through TSchedulerHooks only, so that tests
// drive it on a pinned clock without a window.
#include "model/KzbFiles.h"
#include "model/SiteRecords.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <utility>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tw {

class TSessionEngine;
class TSiteDatabase;

// --- Next run times (pure) ---------------------------------------------------------
// A schedule that the functions below can follow: every N hours with N in 1..23,
// Hour 0..23 and Minute 0..59 otherwise, DateKind 0..2, a monthly day 0..31.
bool ScheduleIsValid(const TSessionDescr &session);
// The first slot of the day at or after nowTime (a time of day); 00:00 when none is
// left today.
TDateTime TimeSlotOfDay(const TSessionDescr &session, TDateTime nowTime);
// The next run at or after today + nowTime. The session's schedule must be valid.
TDateTime NextRunTime(const TSessionDescr &session, TDateTime nowTime, TDateTime today);
// Days from dayOfWeek (1 Sunday .. 7 Saturday) to the first day set in mask (bit 0
// Sunday); 0 for an empty mask.
int DaysToWeekday(int dayOfWeek, int mask);
// Days from date to the monthly day (0: the last day of the month). A day the month
// lacks is taken as its last day.
int DaysToMonthDay(int monthDay, TDateTime date);
quint16 LastDayOfMonth(quint16 year, quint16 month);
// A date and time cut to the whole second, built as date + time of day so that two
// values of the same second compare equal.
TDateTime WholeSecond(TDateTime value);
qint64 SecondsOf(TDateTime value);
TDateTime DateTimeOfSeconds(qint64 seconds);

// --- The saved queue, as its file holds it -----------------------------------------
struct TSavedQueue {
    struct TRun {
        QString Session;
        qint64 Due = 0; // local seconds (SecondsOf)
        // Due less this is the instant (seconds since 1970 UTC); none in files
        // written before it was kept: the due time is read as local time.
        std::optional<int> Offset;
        bool MadeDue = false;
        QString AlertNode;
        QStringList Nodes; // the rest of an interrupted run (empty: all)
    };
    // The run under way when the program ended.
    struct TInterrupted {
        QString Session;
        qint64 Due = 0;
        std::optional<int> Offset;
        // Too far ahead of the clock to be taken up; its nodes are still named.
        bool Refused = false;
        QString AlertNode;
        QStringList Unread;
        std::optional<TKzbPendingHandOff> HandOff; // the loader's answer it waited for
    };
    struct TAlert {
        QByteArray Record;
        qint64 Received = 0;
        std::optional<int> Offset;
    };
    // The slot each session last ran (or had cancelled or told as not run).
    struct TRan {
        QString Session;
        qint64 Slot = 0; // local seconds
        std::optional<int> Offset;
    };
    QList<TRun> Runs;
    std::optional<TInterrupted> Running;
    QList<TAlert> Alerts;
    // The loaders no run waits for that may still run (LoadersLeftRunning), and the
    // hand-offs a window waited for (those with a job).
    QList<TLoaderLeft> Loaders;
    QList<TRan> Ran;
    // The instant of the save: the program still ran then (at an orderly end, the
    // end itself). None in files written before it was kept.
    std::optional<qint64> Saved;
};
// The instant of a saved local time: by its offset, else the first instant the
// local time names.
qint64 SavedInstant(qint64 localSeconds, const std::optional<int> &offset);
// The offset that SavedInstant reads back as `instant`.
int SavedOffset(qint64 localSeconds, qint64 instant);
constexpr int kSavedQueueVersion = 1;
constexpr qint64 kMaxSavedQueueBytes = 16 * 1024 * 1024;
// Reads a saved queue's content. False, with the reason, for content this program
// did not write: not a queue, another version, larger than kMaxSavedQueueBytes.
// An entry that cannot be right is left out and named in `refused`: an alert
// record of another size, a list longer than the site tables allow, a time
// outside the years 1 to 9999 or with an offset of a day or more (looked at
// before anything is worked out from it), a time ahead of `now` (an instant; a run made due may be up to the countdown ahead, the run
// under way and the slot a session last ran up to a repeated hour).
bool ReadSavedQueue(const QByteArray &content, qint64 now, TSavedQueue &queue, QString &error, QStringList &refused);
QByteArray SavedQueueContent(const TSavedQueue &queue);
// The loader's answer of a hand-off is a file this program named in the loader's
// folder: "<folder><name>.akf". A saved queue that names any other file (an
// edited one) has it left out, named in `refused`: nothing reads or deletes it,
// and the hand-off is settled as not answered (its reading goes on the loader list);
// a loader left running that names one is still ended, its answer left alone.
void RefuseForeignAnswerFile(TSavedQueue &queue, const QString &loaderFolder, QStringList &refused);

// --- State shared by the clock, the alert path and the session engine -------------
struct TSchedulerState {
    quint16 SchedulerMinute = 0xFFFF;
    bool RebuildSchedule = false;
    bool CountdownShown = false;
    bool StartDueNow = false;
    bool ScheduleRefreshPending = false;
    bool AlertSessionPending = false;
    bool InstanceStartPending = false;
    TDateTime SessionDueTime = 0;
    QList<QByteArray> AlertQueue; // 44-byte alert records, oldest first
    // The second each queued record was received (for the saved queue).
    QHash<QByteArray, qint64> AlertReceived;
    QString AlertNodeName;        // node of the row being started by an alert
    // The nodes of the row being started when it is the rest of an interrupted run
    // (empty: all the session's nodes).
    QStringList RunNodes;
};

// What the scheduler and the alert path need of the main window.
class TSchedulerHooks {
public:
    virtual ~TSchedulerHooks() = default;
    // A session runs (its timer is on or the engine is active).
    virtual bool SessionActive() const = 0;
    // Starts the session of the first row, due at SessionDueTime, for AlertNodeName
    // alone when that is set.
    virtual void StartSession() = 0;
    // A line of the scheduler log (scheduler log only).
    virtual void AddLog(const QString &text, int color, bool bold) = 0;
    virtual int ErrorColor() const { return 0x0000FF; }
    // The bare text to a session's own log file.
    virtual void AppendSessionLogFile(const QString &sessionName, const QString &text) = 0;
    // The day change of the scheduler log, before a session is made due.
    virtual void CheckLogDayChange() {}
    virtual void UpdateControls() {}
    virtual bool SchedulerPageShown() const { return true; }
    // The window closes: no run starts, and the list stays as it stands for the
    // saved queue (a row started then would be lost, its session not run).
    virtual bool Closing() const { return false; }
    // The countdown: the clock text, the label (null: keep it) and, when the window
    // is hidden in the tray, the tray hint.
    virtual void ShowCountdown(const QString &clock, const QString *label, const QString &trayHint) = 0;
    // Further copies of the program.
    virtual int CountRunningInstances() { return 1; }
    virtual bool StartCopy() { return false; }
    // The parent of the countdown dialog.
    virtual QWidget *DialogParent() const { return nullptr; }
};

class TScheduler {
public:
    static constexpr int kDueRole = 0x0100 + 10;     // TDateTime of the row
    static constexpr int kMadeDueRole = 0x0100 + 11; // bool: made due by hand or alert
    static constexpr int kAlertNodeRole = 0x0100 + 12;
    static constexpr int kRunNodesRole = 0x0100 + 13; // QStringList: the rest of an interrupted run
    static constexpr int kInstantRole = 0x0100 + 14;  // qint64: the due instant
    static constexpr int kCountdownSeconds = 30;
    // A wall clock that moves more than this against the monotonic clock between
    // two looks has been set (a step); less is a time service's slewing.
    static constexpr int kClockStepSeconds = 5;

    TScheduler(TSiteDatabase &db, TSchedulerState &state, QTreeWidget &list, TSchedulerHooks &hooks);

    int InstanceNumber = 1;
    bool ActivateInstances = false;
    // The monotonic clock (milliseconds) the wall clock is measured against:
    // SteadyMs unless set (tests set it). The next look starts afresh from it.
    void SetSteadyClock(std::function<qint64()> clock)
    {
        steadyClock_ = std::move(clock);
        clockLookedAt_ = false;
    }

    // The list of this copy's active sessions with their next runs.
    void BuildScheduledList();
    void UpdateCountdown();
    void CancelDueSessions(TDateTime dueTime);
    // The operator's commands on the selected row, with their questions.
    void ScheduleSessionNow();
    void RemoveFromScheduling();
    // One tick of the scheduler clock (once a second while the page is shown). The
    // alert operations run at the end of an idle tick through this hook.
    void Tick();
    // The clock runs only while the scheduler page is shown. When the page shows
    // again (before the list is rebuilt): one error line, in the scheduler log and
    // in the session's log file, for each run of this copy's active sessions that
    // fell due after the clock's last tick (or the scheduler's making) and before
    // now; at most kMissedLines a session, then one line for the rest.
    void ReportMissedRuns();
    static constexpr int kMissedLines = 100;
    // The program starts on the Scheduler page: its clock counts as running from
    // the scheduler's making. Until the list is first built, the slots that fall
    // due from then on are not missed: the first build lists each session's first
    // such slot at its time, so that it runs late (later ones are named once it
    // has run). Called before ReportMissedRuns and the list's first build.
    void ClockRunsFromStart();
    std::function<void()> IdleTickAlerts;

    // --- Rows ---------------------------------------------------------------------
    static TDateTime DueOf(const QTreeWidgetItem *item);
    static qint64 InstantOf(const QTreeWidgetItem *item);
    // Now plus the 30 seconds of the countdown, as an instant: the due time of a row
    // made due by hand or by an alert.
    static qint64 InstantAfterCountdown();
    QTreeWidgetItem *FindRow(const QString &sessionName) const;
    // Sets a row's due time and sorts it into place; made due: kept through rebuilds,
    // with the alerting node (empty for "schedule now").
    void SetRowDue(QTreeWidgetItem *item, TDateTime due, bool madeDue, const QString &alertNode = QString());
    void SetRowDueAt(QTreeWidgetItem *item, qint64 instant, bool madeDue, const QString &alertNode = QString());
    QTreeWidget &List() const { return list_; }

    // --- The saved queue ------------------------------------------------------------
    // What is due or queued outlives the program: the rows of the list (session,
    // due time, alerting node, the nodes of a run's rest), the run under way with
    // the nodes it has still to read, and the alerts still queued, with the second
    // each came. The file is rewritten whole (a temporary file renamed over it)
    // whenever one of them changes; empty QueueFile: nothing is saved.
    QString QueueFile;
    void SaveQueue();
    // At start-up, before the list is first built: the saved queue is taken up.
    // The hand-offs the program's end interrupted (the run's, a manual reading's)
    // are settled first, whatever their day (SettlePendingHandOff), and the run's
    // node is not read again for it. A run due less than a day ago, or before its
    // session's next slot (also the rest of an interrupted run), keeps its due time
    // and starts at the clock's next minute; an alert received less than a day ago
    // is queued again; what is older is named in an error line and dropped. Of a
    // session's slots that passed meanwhile the first still taken up runs, the
    // others are named. An interrupted run's nodes not read are named in any case,
    // with the units whose recorders the run left off; when its rest is not taken
    // up and no run of its session reads them, those nodes are read now. True when
    // a run was taken up (it runs without the Scheduler page: TakenUpRunsWaiting).
    bool TakeUpSavedQueue();
    // A run or an events alert taken up at start-up has still to start.
    bool TakenUpRunsWaiting() const;
    // The run under way: its session, due time, alerting node, the nodes it has
    // still to read and the hand-off it waits for (written at once).
    void NoteRun(const QString &session, TDateTime due, const QString &alertNode, const QStringList &unread,
                 const std::optional<TKzbPendingHandOff> &handOff = std::nullopt);
    // The same, of the session engine's run: noted while it runs, ended (as
    // interrupted when the program is ending) once it has stopped.
    void NoteEngineRun(const TSessionEngine &engine);
    // The run has ended. Interrupted (the program is ending): it stays in the queue
    // with the nodes it had still to read, for the next start.
    void NoteRunEnded(bool interrupted);
    TSchedulerState &State() const { return state_; }

private:
    QTreeWidgetItem *newRow(const TSessionDescr &session, TDateTime due, qint64 instant) const;
    // One line naming the slots of a session that passed without running.
    void tellSlotsMissed(const QString &session, const QList<qint64> &passed);
    // The slots of a session after the local second `after` and before `until`
    // (local seconds) whose instants have passed.
    QList<qint64> slotsBetween(const TSessionDescr &session, qint64 after, qint64 until) const;
    void placeRow(QTreeWidgetItem *item);
    struct TDue {
        TDateTime Local;
        qint64 Instant;
    };
    // The time a rebuilt list gives a session: its next slot, or the row's own
    // time when its row waits (`waiting`), or a slot that fell due while the
    // program was starting; the slots passed meanwhile are named.
    TDue listedDue(const TSessionDescr &s, const TDue *waiting);
    int runCountdownDialog(TDateTime due, qint64 instant);
    void startFirstRow(TDateTime due, qint64 now);
    // The last slot of a session at or after `slot` (local seconds) whose instant
    // is no later than `instant`, the start's: the skipped hour's slot and the one
    // after it are one instant, and one start runs both.
    qint64 coveredSlot(const QString &session, qint64 slot, qint64 instant) const;
    void tick();
    QTreeWidgetItem *selectedRow() const;

    TSiteDatabase &db_;
    TSchedulerState &state_;
    QTreeWidget &list_;
    TSchedulerHooks &hooks_;
    // Sessions whose invalid schedule has been reported (once until mended).
    QHash<QString, bool> reportedInvalid_;
    // The due time each session last started or was cancelled at: a rebuild never
    // brings back a slot already handled, also in the hour the end of summer time
    // repeats (a clock stepped back forgets those ahead of it: clockStepped).
    QHash<QString, qint64> lastStarted_;
    // Notes a slot of a session as handled; the later one stays, so that a run made
    // due (at a time the clock repeats or was set back to) never brings back a slot
    // that has run.
    void keepLastSlot(const QString &session, qint64 slot);
    // The second the scheduler was made (the program's start), local and instant.
    qint64 madeAt_ = 0;
    qint64 madeAtInstant_ = 0;
    // The second of the clock's last tick: runs after it were not looked at.
    qint64 lastTick_ = 0;
    // The clock's last look: the wall clock (an instant in ms) and the monotonic
    // clock then. A step between two looks rebuilds the list (clockStepped).
    qint64 lastWallMs_ = 0;
    qint64 lastSteadyMs_ = 0;
    bool clockLookedAt_ = false;
    std::function<qint64()> steadyClock_;
    qint64 steadyMs() const;
    void lookAtClock();
    // The wall clock was set by `step` seconds (ahead: positive).
    void clockStepped(qint64 step);
    // The countdown dialog is up (a nested tick must not show another).
    bool countdownUp_ = false;
    // The list has been built once; until then, with the clock running from the
    // start, slots from lateFrom_ on are listed at their time.
    bool listBuilt_ = false;
    std::optional<std::pair<qint64, qint64>> lateFrom_; // local second, instant
    // While a session runs: one line for each row whose time has come and each
    // alert queued, once.
    void tellWaiting();
    QSet<QString> toldWaiting_;
    // The sessions that started a run and have had no row since (their run is
    // under way, has just ended, or others' runs follow it), with the instant it
    // started: a slot of theirs that falls due meanwhile waits, with its line, and
    // runs once the runs have ended, as a listed row's does.
    QHash<QString, qint64> runStart_;
    // That slot, when it has come: the last one that has (local second and
    // instant); the earlier ones are named as missed.
    bool slotBehindOwnRun(const TSessionDescr &s, qint64 now, TDue &slot) const;
    QSet<QByteArray> toldAlerts_;
    // The run under way (or interrupted by the program's end).
    std::optional<TSavedQueue::TInterrupted> running_;
    // The steps of the take-up, in their order: the file read (refused parts
    // named), the hand-offs settled, the loaders left ended, the runs and the
    // alerts taken up or named as dropped, and what runs without the page told.
    struct TTakeUpClock {
        qint64 Local;   // local second
        qint64 Instant;
    };
    bool readSavedQueue(TSavedQueue &queue);
    void takeUpRuns(const TSavedQueue &queue, const TTakeUpClock &now);
    QStringList takeUpAlerts(const QList<TSavedQueue::TAlert> &alerts, const TTakeUpClock &now);
    void tellTakenUp(const QStringList &alertNodes);
    struct TPassedSlots;
    static void lookAtSlots(QList<TPassedSlots> &passed, const TSessionDescr *session, qint64 from,
                            std::optional<qint64> listed);
    // The rest of the interrupted run (true when taken up), a row the list had, and
    // the slots of a session that passed while the program was not running.
    bool takeUpRest(const TSavedQueue::TInterrupted &run, QList<TPassedSlots> &passed, QStringList &recordersLeftOff,
                    const TTakeUpClock &now);
    void takeUpListedRun(const TSavedQueue::TRun &row, QList<TPassedSlots> &passed, const TTakeUpClock &now,
                         const std::optional<qint64> &saved);
    void takeUpPassedSlots(const TPassedSlots &passed, const TTakeUpClock &now);
    // Names the units whose recorders a run left off; their nodes.
    QStringList nameRecordersLeftOff(const QString &session, const QStringList &unread);
    void readRecordersBack(const QString &session, const QStringList &nodes, const TTakeUpClock &now);
    void addTakenUpRow(const QString &name, qint64 due, qint64 instant, const QString &node, const QStringList &nodes,
                       const TTakeUpClock &now, bool keepTime = false);
    // An active session of this copy with a valid schedule; null otherwise.
    const TSessionDescr *sessionOfThisCopy(const QString &name) const;
    // A line to the session's log file and to the scheduler log.
    void sessionLine(const QString &session, const QString &text, bool error);
    // The hand-offs the program's end interrupted (the run's, and those a window
    // waited for), before the loaders left running are ended.
    void settleHandOffs(const TSavedQueue &queue);
    // A hand-off the program's end interrupted, of a session's run (`session`) or of
    // a window's: the line that says so, then its answer read.
    void settleHandOff(const TKzbPendingHandOff &handOff, const QString &session, const QString &interrupted);
    void endLoadersLeft(const QList<TLoaderLeft> &loaders);
    // The sessions of the rows taken up that have not started yet.
    QStringList takenUp_;
    QStringList takenUpAlerts_; // the nodes of the alerts taken up
    QByteArray savedQueue_;   // the content last written, without its instant
    // The queue is written again for its instant alone: a row has begun to wait
    // (it fell due while the program ran), or the program ends.
    bool stampDue_ = false;
    // The rows the saved queue had ahead of the clock, kept in the queue until the
    // list is first built (a second end right after the take-up loses none).
    QList<TSavedQueue::TRun> pendingRows_;
    bool queueSaveFailed_ = false; // told once until a save succeeds
};

} // namespace tw
