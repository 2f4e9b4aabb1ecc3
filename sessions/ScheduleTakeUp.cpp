#include "sessions/Schedule.h"

#include "link/ReadingRecovery.h"
#include "link/RecorderNotes.h"
#include "link/UnitLock.h"
#include "link/StringIds.h"
#include "model/AlertServer.h"
#include "model/MainSite.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "sessions/ScheduleInternal.h"
#include "sessions/Session.h"
#include "sessions/StringIds.h"

#include <QFile>
#include <QFileInfo>
#include <QTreeWidget>
#include <cmath>

namespace tw {

using namespace schedule_internal;

// --- The take-up after a stop ---------------------------------------------------------------------

bool TScheduler::TakenUpRunsWaiting() const
{
    for (const QString &name : takenUp_)
        if (const QTreeWidgetItem *row = FindRow(name); row && row->data(0, kMadeDueRole).toBool())
            return true;
    // An alert taken up: while it is queued, and while the row it made due waits.
    for (const QByteArray &record : state_.AlertQueue)
        if (takenUpAlerts_.contains(upper(AlertNodeOf(record))))
            return true;
    for (int i = 0; i < list_.topLevelItemCount(); ++i)
        if (takenUpAlerts_.contains(upper(list_.topLevelItem(i)->data(0, kAlertNodeRole).toString())))
            return true;
    return false;
}

bool TScheduler::TakeUpSavedQueue()
{
    takenUp_.clear();
    takenUpAlerts_.clear();
    pendingRows_.clear();
    TSavedQueue queue;
    if (!readSavedQueue(queue))
        return false;
    settleHandOffs(queue);
    // The clock of the take-up, read once.
    const TTakeUpClock now{SecondsOf(WholeSecond(Now())), NowInstant()};
    endLoadersLeft(queue.Loaders);
    takeUpRuns(queue, now);
    const QStringList alertNodes = takeUpAlerts(queue.Alerts, now);
    tellTakenUp(alertNodes);
    SaveQueue();
    return TakenUpRunsWaiting();
}

bool TScheduler::readSavedQueue(TSavedQueue &queue)
{
    if (QueueFile.isEmpty() || !QFile::exists(QueueFile))
        return false;
    QFile file(QueueFile);
    QString error;
    QStringList refused;
    bool read = OpenRegularFile(file, &error);
    if (read) {
        const QByteArray content = file.read(kMaxSavedQueueBytes + 1);
        file.close();
        read = ReadSavedQueue(content, NowInstant(), queue, error, refused);
    }
    if (!read) {
        // What it holds (a hand-off, the runs due) is the operator's to look at: it
        // is put aside before the next save replaces it.
        hooks_.AddLog(Format(IDS_SCHED_QUEUE_UNREADABLE, {QueueFile, error}), hooks_.ErrorColor(), false);
        const QString aside = SetFileAside(QueueFile);
        hooks_.AddLog(aside != QueueFile ? Format(IDS_SCHED_QUEUE_KEPT, {aside}) : LoadStr(IDS_SCHED_QUEUE_NOT_KEPT),
                      hooks_.ErrorColor(), false);
        return false;
    }
    RefuseForeignAnswerFile(queue, db_.KzbLoaderPath(), refused);
    for (const QString &part : refused)
        hooks_.AddLog(Format(IDS_SCHED_QUEUE_REFUSED, {QueueFile, part}), hooks_.ErrorColor(), false);
    return true;
}

void TScheduler::settleHandOffs(const TSavedQueue &queue)
{
    if (queue.Running && queue.Running->HandOff) {
        const TSavedQueue::TInterrupted &run = *queue.Running;
        settleHandOff(*run.HandOff, run.Session,
                      Format(IDS_SCHED_HANDOFF_INTERRUPTED, {run.Session, when(run.Due), run.HandOff->NodeName}));
    }
    // Those a window waited for.
    for (const TLoaderLeft &l : queue.Loaders)
        if (l.Job)
            settleHandOff(TKzbPendingHandOff{l.NodeName, l.AckPath, l.Pid, l.Identity, *l.Job}, QString(),
                          Format(IDS_SCHED_MANUAL_HANDOFF_INTERRUPTED, {l.NodeName}));
}

void TScheduler::settleHandOff(const TKzbPendingHandOff &h, const QString &name, const QString &interrupted)
{
    const auto line = [this, &name](const QString &text, bool error) {
        if (!name.isEmpty())
            hooks_.AppendSessionLogFile(name, text);
        hooks_.AddLog(text, error ? hooks_.ErrorColor() : 0, false);
    };
    line(interrupted, true);
    // The answer read, the reading is in the database or on the loader list: the
    // entry its erases put on the recovery list goes (its report is the job's; a
    // partial container's job names a report of its own, and the entry keeps the
    // rest). Else a later run of the node would continue it and hand it over again.
    const auto leaveRecoveryList = [this, &h, &line] {
        TReadingRecovery reading(db_);
        if (h.Job.QvlFilename.isEmpty() || !reading.StartResume(h.Job.QvlFilename))
            return;
        if (const QString failed = reading.CompleteOrSay(); !failed.isEmpty())
            line(failed, true);
    };
    // An entry names this answer already (the program ended right after making it).
    for (int i = 0; i < db_.KzbRecoveryCount(); ++i)
        if (!h.AckPath.isEmpty() && db_.KzbRecoveries()[i]->AcknowledgeFile == h.AckPath) {
            if (EndLeftLoader(h.LoaderPid, h.LoaderIdentity, h.AckPath))
                line(Format(IDS_SCHED_HANDOFF_LOADER_ENDED, {h.NodeName, h.LoaderPid}), true);
            line(Format(IDS_SCHED_HANDOFF_LISTED, {h.NodeName}), true);
            leaveRecoveryList();
            return;
        }
    const TKzbPendingResult r = SettlePendingHandOff(db_, h, Now(), Format(IDS_SCHED_HANDOFF_NO_ANSWER, {h.NodeName}));
    if (r.LoaderEnded)
        line(Format(IDS_SCHED_HANDOFF_LOADER_ENDED, {h.NodeName, h.LoaderPid}), true);
    if (r.Outcome == TKzbPendingOutcome::Succeeded) {
        line(Format(IDS_SCHED_HANDOFF_OK, {h.NodeName}), false);
        leaveRecoveryList();
        return;
    }
    QString text = r.Outcome == TKzbPendingOutcome::Failed
        ? Format(IDS_SCHED_HANDOFF_ERROR, {h.NodeName}) + QLatin1Char(' ') + r.Answer.Message
            + Format(LoadStr(IDS_SES_EXIT_CODE), {r.Answer.ExitCode})
        : Format(IDS_SCHED_HANDOFF_NO_ANSWER, {h.NodeName});
    if (!r.EntryAdded) {
        line(text, true);
        line(Format(LoadStr(IDS_SES_KZB_ENTRY_FAILED), {r.EntryError}), true);
        return;
    }
    line(text + QLatin1Char(' ') + LoadStr(IDS_SES_KZB_ADDED), true);
    QString saveError;
    if (!db_.SaveKzbRecoveryFile(&saveError)) {
        // The loader list is not on the disk: the reading stays on the recovery list too.
        line(Format(LoadStr(IDS_LINK_KZB_LIST_NOT_SAVED), {saveError}), true);
        return;
    }
    leaveRecoveryList();
}

void TScheduler::endLoadersLeft(const QList<TLoaderLeft> &loaders)
{
    bool changed = false;
    for (const TLoaderLeft &l : loaders) {
        if (l.Job)
            continue; // a window's hand-off, settled as a session's is
        bool ended = false;
        TKzbAnswer answer;
        const TKzbLateAnswer settled = EndLoaderLeftRunning(db_, l, ended, answer);
        if (ended)
            hooks_.AddLog(Format(IDS_SCHED_HANDOFF_LOADER_ENDED, {l.NodeName, l.Pid}), hooks_.ErrorColor(), false);
        if (settled == TKzbLateAnswer::Succeeded)
            hooks_.AddLog(Format(LoadStr(IDS_SES_KZB_LATE_OK), {l.NodeName}), 0, false);
        else if (settled == TKzbLateAnswer::Failed)
            hooks_.AddLog(Format(LoadStr(IDS_SES_KZB_LATE_ERROR), {l.NodeName}) + QLatin1Char(' ') + answer.Message
                              + Format(LoadStr(IDS_SES_EXIT_CODE), {answer.ExitCode}),
                          hooks_.ErrorColor(), false);
        changed = changed || settled != TKzbLateAnswer::None;
    }
    QString saveError;
    if (changed && !db_.SaveKzbRecoveryFile(&saveError))
        hooks_.AddLog(Format(LoadStr(IDS_LINK_KZB_LIST_NOT_SAVED), {saveError}), hooks_.ErrorColor(), false);
}

namespace {
// A run the program's end left due at the local second `due` (the instant
// `instant`) is still taken up at the next start: the same time of the next day
// has not come (a day by the calendar: 23 hours on the spring day), or the
// session's next slot after it has not come yet.
bool stillTakenUp(const TSessionDescr &session, qint64 due, qint64 instant, qint64 now)
{
    if (InstantOfLocal(DateTimeOfSeconds(due + kSecondsPerDay), instant) > now)
        return true;
    const TDateTime after = DateTimeOfSeconds(due + 1);
    const TDateTime next = NextRunTime(session, after - std::trunc(after), std::trunc(after));
    return InstantOfLocal(next, instant) > now;
}
} // namespace

// The sessions whose slots passed while the program was not running, each looked
// at from a local second on (inclusive); a slot the list had is that second.
struct TScheduler::TPassedSlots {
    const TSessionDescr *Session;
    qint64 From;
    std::optional<qint64> Listed; // the due time of the row the list had
};

const TSessionDescr *TScheduler::sessionOfThisCopy(const QString &name) const
{
    int index = -1;
    if (!db_.FindSession(name, index))
        return nullptr;
    const TSessionDescr &s = *db_.Sessions()[index];
    return s.Active && s.Instance != 0 && s.Instance == InstanceNumber && ScheduleIsValid(s) ? &s : nullptr;
}

void TScheduler::sessionLine(const QString &session, const QString &text, bool error)
{
    hooks_.AppendSessionLogFile(session, text);
    hooks_.AddLog(text, error ? hooks_.ErrorColor() : 0, false);
}

void TScheduler::addTakenUpRow(const QString &name, qint64 due, qint64 instant, const QString &node,
                               const QStringList &nodes, const TTakeUpClock &now, bool keepTime)
{
    if (FindRow(name))
        return; // one row a session: the first taken up stands
    int index = -1;
    db_.FindSession(name, index);
    // A run taken up that seems ahead (a clock set back) starts now; one made due
    // in the countdown keeps its time.
    QTreeWidgetItem *row = newRow(*db_.Sessions()[index], DateTimeOfSeconds(due), keepTime ? instant : qMin(instant, now.Instant));
    row->setData(0, kMadeDueRole, true);
    row->setData(0, kAlertNodeRole, node);
    row->setData(0, kRunNodesRole, nodes);
    placeRow(row);
    takenUp_ << name;
    if (keepTime)
        state_.StartDueNow = true; // it starts at its second, not at the next minute
}

void TScheduler::lookAtSlots(QList<TPassedSlots> &passed, const TSessionDescr *session, qint64 from,
                             std::optional<qint64> listed)
{
    for (TPassedSlots &p : passed)
        if (p.Session == session) {
            p.From = qMin(p.From, from);
            return;
        }
    passed.append({session, from, listed});
}

void TScheduler::takeUpRuns(const TSavedQueue &queue, const TTakeUpClock &now)
{
    // The slots each session last ran: a slot runs once, also when the clock
    // repeats the hour it ran in.
    for (const TSavedQueue::TRan &ran : queue.Ran)
        keepLastSlot(ran.Session, ran.Slot);
    QList<TPassedSlots> passed;
    QStringList recordersLeftOff;
    const bool restTakenUp = queue.Running && takeUpRest(*queue.Running, passed, recordersLeftOff, now);
    // Runs that were due or queued: those still ahead come with the list.
    for (const TSavedQueue::TRun &row : queue.Runs)
        takeUpListedRun(row, passed, now, queue.Saved);
    for (const TPassedSlots &p : passed)
        takeUpPassedSlots(p, now);
    if (queue.Running && !restTakenUp)
        readRecordersBack(queue.Running->Session, recordersLeftOff, now);
}

bool TScheduler::takeUpRest(const TSavedQueue::TInterrupted &run, QList<TPassedSlots> &passed,
                            QStringList &recordersLeftOff, const TTakeUpClock &now)
{
    // The node whose reading was with the loader is not read again for it.
    QStringList unread = run.Unread;
    if (run.HandOff)
        unread.removeIf([&run](const QString &n) { return n.compare(run.HandOff->NodeName, Qt::CaseInsensitive) == 0; });
    const QString &name = run.Session;
    const TSessionDescr *session = name.isEmpty() ? nullptr : sessionOfThisCopy(name);
    const qint64 instant = SavedInstant(run.Due, run.Offset);
    bool takenUp = false;
    if (!name.isEmpty() && !unread.isEmpty()) {
        sessionLine(name, Format(IDS_SCHED_INTERRUPTED, {name, when(run.Due), unread.join(QStringLiteral(", "))}), true);
        recordersLeftOff = nameRecordersLeftOff(name, unread);
        if (run.Refused) {
            // Named above and in the refusal; not run.
        } else if (session && stillTakenUp(*session, run.Due, instant, now.Instant)) {
            hooks_.AddLog(Format(IDS_SCHED_REST_TAKEN_UP, {name}), 0, false);
            addTakenUpRow(name, run.Due, instant, run.AlertNode, unread, now);
            takenUp = true;
        } else if (session || now.Instant - instant >= kSecondsPerDay) {
            hooks_.AddLog(Format(IDS_SCHED_REST_NOT_TAKEN_UP, {name}), hooks_.ErrorColor(), false);
        }
    }
    // The session's slots after the run's.
    if (session && !run.Refused)
        lookAtSlots(passed, session, qMax(run.Due, lastStarted_.value(upper(name), run.Due)) + 1, std::nullopt);
    return takenUp;
}

QStringList TScheduler::nameRecordersLeftOff(const QString &session, const QStringList &unread)
{
    // The units the run left without recording, until their node is read again.
    QStringList nodes;
    for (const QString &node : unread) {
        bool leftOff = false;
        for (const TRecorderNote &note : RecorderNotesOfNode(node)) {
            // The note of a reading another copy makes now is that copy's: it
            // switches the recorders back on at its end.
            if (UnitReader(TUnitLock::SerialKey(note.SerialNumber)) > 0)
                continue;
            sessionLine(session, Format(IDS_SCHED_RECORDERS_WAIT, {node, note.SerialNumber}), true);
            leftOff = true;
        }
        if (leftOff)
            nodes << node;
    }
    return nodes;
}

void TScheduler::takeUpListedRun(const TSavedQueue::TRun &row, QList<TPassedSlots> &passed, const TTakeUpClock &now,
                                 const std::optional<qint64> &saved)
{
    const TSessionDescr *session = row.Session.isEmpty() ? nullptr : sessionOfThisCopy(row.Session);
    if (!session)
        return;
    const qint64 instant = SavedInstant(row.Due, row.Offset);
    if (instant >= now.Instant && !row.MadeDue) {
        pendingRows_ << row;
        return;
    }
    if (instant >= now.Instant) {
        // Made due in the countdown before the end: it keeps its time.
        if (row.MadeDue) {
            sessionLine(row.Session,
                        row.AlertNode.isEmpty()
                            ? Format(IDS_SCHED_TAKEN_UP_AT, {row.Session, when(row.Due)})
                            : Format(IDS_SCHED_ALERT_RUN_TAKEN_UP, {row.Session, when(row.Due), row.AlertNode}),
                        false);
            addTakenUpRow(row.Session, row.Due, instant, row.AlertNode, row.Nodes, now, true);
        }
        return;
    }
    if (!row.MadeDue) {
        // A slot: it and the session's slots after it. It had not run when the
        // program ended only when it fell due before the program's last save;
        // else it fell due while the program was not running.
        const bool beforeEnd = !saved || instant <= *saved;
        lookAtSlots(passed, session, row.Due, beforeEnd ? std::optional<qint64>(row.Due) : std::nullopt);
        return;
    }
    if (stillTakenUp(*session, row.Due, instant, now.Instant)) {
        sessionLine(row.Session,
                    row.AlertNode.isEmpty()
                        ? Format(IDS_SCHED_TAKEN_UP, {row.Session, when(row.Due)})
                        : Format(IDS_SCHED_ALERT_RUN_TAKEN_UP, {row.Session, when(row.Due), row.AlertNode}),
                    false);
        addTakenUpRow(row.Session, row.Due, instant, row.AlertNode, row.Nodes, now);
    } else {
        sessionLine(row.Session, Format(IDS_SCHED_NOT_TAKEN_UP, {row.Session, when(row.Due)}), true);
    }
    // A run made due holds no slot: the slots after the last one run count.
    const auto last = lastStarted_.constFind(upper(row.Session));
    if (last != lastStarted_.constEnd())
        lookAtSlots(passed, session, *last + 1, std::nullopt);
}

void TScheduler::takeUpPassedSlots(const TPassedSlots &p, const TTakeUpClock &now)
{
    // Of the slots that passed, the first that is still taken up runs now, unless a
    // run of its session was taken up already; the others are named in one line.
    const QString &name = p.Session->Name;
    QList<qint64> times;
    if (p.Listed)
        times << *p.Listed;
    const qint64 after = p.Listed ? qMax(*p.Listed, lastStarted_.value(upper(name), *p.Listed)) : p.From - 1;
    times << slotsBetween(*p.Session, after, now.Local);
    if (times.isEmpty())
        return;
    qsizetype chosen = -1;
    for (qsizetype i = 0; i < times.size() && chosen < 0 && !FindRow(name); ++i)
        if (stillTakenUp(*p.Session, times[i], pastInstant(DateTimeOfSeconds(times[i]), now.Instant), now.Instant))
            chosen = i;
    if (p.Listed && chosen == 0)
        sessionLine(name, Format(IDS_SCHED_TAKEN_UP, {name, when(times[0])}), false);
    else if (p.Listed && chosen > 0)
        sessionLine(name, Format(IDS_SCHED_NOT_TAKEN_UP, {name, when(times[0])}), true);
    // The slots after the chosen one at its instant (the hour skipped in spring:
    // 02:00 is 03:00) run with it.
    const qint64 chosenAt = chosen >= 0 ? pastInstant(DateTimeOfSeconds(times[chosen]), now.Instant) : 0;
    QList<qint64> named;
    for (qsizetype i = p.Listed && chosen >= 0 ? 1 : 0; i < times.size(); ++i)
        if (i != chosen && !(chosen >= 0 && i > chosen && pastInstant(DateTimeOfSeconds(times[i]), now.Instant) == chosenAt))
            named << times[i];
    tellSlotsMissed(name, named);
    if (chosen >= 0) {
        if (!p.Listed || chosen > 0)
            sessionLine(name, Format(IDS_SCHED_SLOT_TAKEN_UP, {name, when(times[chosen])}), false);
        addTakenUpRow(name, times[chosen], pastInstant(DateTimeOfSeconds(times[chosen]), now.Instant), QString(), {},
                      now);
    }
    keepLastSlot(name, times.last());
}

void TScheduler::readRecordersBack(const QString &session, const QStringList &nodes, const TTakeUpClock &now)
{
    // The rest of the interrupted run not taken up: the nodes whose units' recorders
    // it left off are read now, unless a run of the whole session reads them.
    if (session.isEmpty() || nodes.isEmpty() || !sessionOfThisCopy(session) || FindRow(session))
        return;
    hooks_.AddLog(Format(IDS_SCHED_RECORDERS_READ_NOW, {session, nodes.join(QStringLiteral(", "))}), 0, false);
    addTakenUpRow(session, now.Local, now.Instant, QString(), nodes, now);
}

QStringList TScheduler::takeUpAlerts(const QList<TSavedQueue::TAlert> &alerts, const TTakeUpClock &now)
{
    // Alerts still queued: those of the last day are queued again, in their order.
    QStringList nodes;
    for (const TSavedQueue::TAlert &alert : alerts) {
        const QString node = AlertNodeOf(alert.Record);
        if (now.Instant - SavedInstant(alert.Received, alert.Offset) >= kSecondsPerDay) {
            hooks_.AddLog(Format(IDS_SCHED_ALERT_NOT_TAKEN_UP, {node, when(alert.Received)}), hooks_.ErrorColor(),
                          false);
            continue;
        }
        hooks_.AddLog(Format(IDS_SCHED_ALERT_TAKEN_UP, {node, when(alert.Received)}), 0, false);
        state_.AlertQueue.removeAll(alert.Record);
        state_.AlertQueue.append(alert.Record);
        state_.AlertReceived.insert(alert.Record, alert.Received);
        if (!takenUpAlerts_.contains(upper(node)))
            takenUpAlerts_ << upper(node);
        nodes << node;
    }
    return nodes;
}

void TScheduler::tellTakenUp(const QStringList &alertNodes)
{
    // The list is built at the clock's first tick, so a taken-up alert finds its
    // session's row.
    if (!takenUpAlerts_.isEmpty())
        state_.ScheduleRefreshPending = true;
    // Said once the rows are known: they run without the Scheduler page.
    if (!takenUp_.isEmpty())
        hooks_.AddLog(Format(IDS_SCHED_RUNS_WITHOUT_PAGE, {takenUp_.join(QStringLiteral(", "))}), 0, false);
    if (!alertNodes.isEmpty())
        hooks_.AddLog(Format(IDS_SCHED_ALERTS_WITHOUT_PAGE, {alertNodes.join(QStringLiteral(", "))}), 0, false);
}


} // namespace tw
