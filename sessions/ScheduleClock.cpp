#include "sessions/Schedule.h"

#include "model/AlertServer.h"
#include "model/MainSite.h"
#include "platform/Dialogs.h"
#include "platform/SteadyClock.h"
#include "sessions/ScheduleDlg.h"
#include "sessions/ScheduleInternal.h"
#include "sessions/StringIds.h"

#include <QSet>
#include <QTreeWidget>
#include <cmath>
#include <cstdlib>

namespace tw {

using namespace schedule_internal;

// --- The clock ---------------------------------------------------------------------

int TScheduler::runCountdownDialog(TDateTime due, qint64 instant)
{
    TScheduleDlg dlg(hooks_.DialogParent());
    dlg.DueTime = due;
    dlg.DueInstant = instant;
    dlg.OnTick = [this] { UpdateCountdown(); };
    countdownUp_ = true;
    const int result = ExecModal(&dlg);
    countdownUp_ = false;
    return result;
}

qint64 TScheduler::coveredSlot(const QString &session, qint64 slot, qint64 instant) const
{
    // The slots after it that name no later instant (the hour the clock skips in
    // spring: 02:00 is 03:00) are run by the same start.
    const TSessionDescr *s = sessionOfThisCopy(session);
    for (int i = 0; s && i < 24; ++i) {
        const TDateTime after = DateTimeOfSeconds(slot + 1);
        const TDateTime next = NextRunTime(*s, after - std::trunc(after), std::trunc(after));
        qint64 first = 0, second = 0;
        InstantsOfLocal(next, first, second);
        if (first > instant)
            break;
        slot = SecondsOf(next);
    }
    return slot;
}

void TScheduler::startFirstRow(TDateTime due, qint64 now)
{
    QTreeWidgetItem *first = list_.topLevelItem(0);
    state_.SessionDueTime = due;
    state_.CountdownShown = false;
    state_.StartDueNow = false;
    state_.AlertSessionPending = false;
    // The alerting node rides on its row: only that row's start visits it alone.
    state_.AlertNodeName = first->data(0, kAlertNodeRole).toString();
    state_.RunNodes = first->data(0, kRunNodesRole).toStringList();
    const QString name = first->text(1);
    runStart_.insert(upper(name), now);
    keepLastSlot(name, coveredSlot(name, qMax(SecondsOf(DueOf(first)), SecondsOf(due)), InstantOf(first)));
    hooks_.StartSession();
    state_.AlertNodeName.clear();
    state_.RunNodes.clear();
    // The engine took the first row's session; the row goes.
    if (list_.topLevelItem(0) == first)
        delete first;
    else
        delete FindRow(name);
    if (QTreeWidgetItem *next = list_.topLevelItem(0); next && InstantOf(next) <= now) {
        state_.StartDueNow = true;
        state_.CountdownShown = true;
    }
    state_.ScheduleRefreshPending = true;
}

void TScheduler::ClockRunsFromStart()
{
    if (listBuilt_)
        return;
    lateFrom_ = {madeAt_, madeAtInstant_};
    // Not missed: the first build lists them.
    lastTick_ = qMax(lastTick_, SecondsOf(WholeSecond(Now())));
}

void TScheduler::ReportMissedRuns()
{
    // Runs after the last tick and before this second; a run due this very second
    // is still ahead: the rebuilt list starts it.
    lookAtClock();
    const qint64 from = lastTick_;
    const qint64 until = SecondsOf(WholeSecond(Now()));
    lastTick_ = until;
    const auto &sessions = db_.Sessions();
    for (int i = 0; i < sessions.Count(); ++i) {
        const TSessionDescr &s = *sessions[i];
        if (!s.Active || s.Instance == 0 || s.Instance != InstanceNumber || !ScheduleIsValid(s))
            continue;
        // A run started or cancelled since counts as handled.
        qint64 after = qMax(from, lastStarted_.value(upper(s.Name), from));
        for (int lines = 0;; ++lines) {
            const TDateTime next = DateTimeOfSeconds(after + 1);
            const qint64 due = SecondsOf(NextRunTime(s, next - std::trunc(next), std::trunc(next)));
            if (due >= until || due <= after)
                break;
            const QString text = lines == kMissedLines
                ? Format(IDS_SCHED_MISSED_MORE, {s.Name, DateTimeToStr(DateTimeOfSeconds(until))})
                : Format(IDS_SCHED_MISSED, {s.Name, DateTimeToStr(DateTimeOfSeconds(due))});
            sessionLine(s.Name, text, true);
            if (lines == kMissedLines)
                break;
            after = due;
            // Told once: not again as a slot that passed.
            keepLastSlot(s.Name, due);
        }
    }
}

bool TScheduler::slotBehindOwnRun(const TSessionDescr &s, qint64 now, TDue &slotDue) const
{
    const auto started = runStart_.constFind(upper(s.Name));
    const auto last = lastStarted_.constFind(upper(s.Name));
    if (started == runStart_.constEnd() || last == lastStarted_.constEnd())
        return false;
    // The last slot after the last one handled that came at or after the run's
    // start: the one whose next slot has not come.
    qint64 after = *last;
    bool found = false;
    for (int i = 0; i < 1000; ++i) {
        const TDateTime from = DateTimeOfSeconds(after + 1);
        const TDateTime slot = NextRunTime(s, from - std::trunc(from), std::trunc(from));
        qint64 first = 0, second = 0;
        InstantsOfLocal(slot, first, second);
        if (first > now || SecondsOf(slot) <= after)
            break;
        if (first >= *started) {
            slotDue = {slot, first};
            found = true;
        }
        after = SecondsOf(slot);
    }
    return found;
}

void TScheduler::tellWaiting()
{
    const qint64 now = NowInstant();
    QSet<QString> rows;
    // A slot of a session that has had no row since its run started (its run or
    // the runs after it are under way).
    for (auto it = runStart_.cbegin(); it != runStart_.cend(); ++it) {
        const TSessionDescr *s = FindRow(it.key()) ? nullptr : sessionOfThisCopy(it.key());
        TDue slot{0, 0};
        if (!s || !slotBehindOwnRun(*s, now, slot))
            continue;
        const QString key = it.key() + QLatin1Char(' ') + QString::number(slot.Instant);
        rows.insert(key);
        if (!toldWaiting_.contains(key)) {
            sessionLine(s->Name, Format(IDS_SCHED_ROW_WAITS, {s->Name, DateTimeToStr(slot.Local)}), false);
            stampDue_ = true;
        }
    }
    for (int i = 0; i < list_.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list_.topLevelItem(i);
        if (InstantOf(row) > now)
            break;
        const QString name = row->text(1);
        const QString key = upper(name) + QLatin1Char(' ') + QString::number(InstantOf(row));
        rows.insert(key);
        if (toldWaiting_.contains(key))
            continue;
        sessionLine(name, Format(IDS_SCHED_ROW_WAITS, {name, DateTimeToStr(DueOf(row))}), false);
        stampDue_ = true;
    }
    toldWaiting_ = rows;
    QSet<QByteArray> alerts;
    for (const QByteArray &record : state_.AlertQueue) {
        alerts.insert(record);
        if (!toldAlerts_.contains(record))
            hooks_.AddLog(Format(IDS_SCHED_ALERT_WAITS, {AlertNodeOf(record)}), 0, false);
    }
    toldAlerts_ = alerts;
}

void TScheduler::Tick()
{
    tick();
    SaveQueue();
}

qint64 TScheduler::steadyMs() const { return steadyClock_ ? steadyClock_() : SteadyMs(); }

void TScheduler::lookAtClock()
{
    const qint64 wall = NowInstantMs();
    const qint64 steady = steadyMs();
    if (!clockLookedAt_) {
        // The first look: the scheduler was made just now.
        clockLookedAt_ = true;
        lastWallMs_ = wall;
        lastSteadyMs_ = steady;
        return;
    }
    const qint64 step = (wall - lastWallMs_) - (steady - lastSteadyMs_);
    lastWallMs_ = wall;
    lastSteadyMs_ = steady;
    if (std::llabs(step) > qint64(kClockStepSeconds) * 1000)
        clockStepped(std::llround(double(step) / 1000.0));
}

void TScheduler::clockStepped(qint64 step)
{
    const qint64 now = NowInstant();
    const qint64 local = SecondsOf(WholeSecond(LocalOfInstant(now)));
    // What was marked by the clock before the step: the start (a program started
    // while the clock was fast), the last tick, the starts of runs, and
    // the countdown of a row made due, which keeps what it had left.
    if (step < 0) {
        madeAt_ = qMin(madeAt_, local);
        madeAtInstant_ = qMin(madeAtInstant_, now);
        if (lateFrom_)
            lateFrom_ = std::make_pair(qMin(lateFrom_->first, local), qMin(lateFrom_->second, now));
        lastTick_ = qMin(lastTick_, local);
    }
    for (auto it = runStart_.begin(); it != runStart_.end(); ++it)
        *it += step;
    const qint64 before = now - step;
    for (int i = 0; i < list_.topLevelItemCount(); ++i) {
        QTreeWidgetItem *row = list_.topLevelItem(i);
        if (!row->data(0, kMadeDueRole).toBool() || InstantOf(row) <= before)
            continue;
        const qint64 instant = InstantOf(row) + step;
        const TDateTime due = WholeSecond(LocalOfInstant(instant));
        row->setText(0, DateTimeToStr(due));
        row->setData(0, kDueRole, due);
        row->setData(0, kInstantRole, instant);
    }
    // A slot that ran while the clock was ahead is forgotten, whatever its
    // session's period: the session runs by the clock again. A slot whose first
    // instant has passed stays (the hour summer time repeats runs once).
    for (auto it = lastStarted_.begin(); it != lastStarted_.end();) {
        qint64 first = 0, second = 0;
        InstantsOfLocal(DateTimeOfSeconds(it.value()), first, second);
        if (first <= now) {
            ++it;
            continue;
        }
        int index = -1;
        const QString name = db_.FindSession(it.key(), index) ? db_.Sessions()[index]->Name : it.key();
        sessionLine(name, Format(IDS_SCHED_RAN_AHEAD, {name, when(it.value()), when(local)}), true);
        it = lastStarted_.erase(it);
    }
    if (!countdownUp_ && !state_.StartDueNow)
        state_.CountdownShown = false; // the first row's countdown shows again at its time
    // The list goes by the clock at once (while the window closes it stays as it
    // stands, for the saved queue).
    if (listBuilt_ && !hooks_.Closing())
        BuildScheduledList();
}

void TScheduler::tick()
{
    lookAtClock();
    const TDateTime clock = Now();
    lastTick_ = SecondsOf(WholeSecond(clock));
    int hour = 0, minute = 0, second = 0, msec = 0;
    DecodeTime(clock, hour, minute, second, msec);
    UpdateCountdown();
    if (hooks_.Closing())
        return;
    if (hooks_.SessionActive()) {
        tellWaiting();
        return;
    }
    if (list_.topLevelItemCount() == 0 && !state_.ScheduleRefreshPending)
        return;
    const TDateTime now = std::trunc(clock) + EncodeTime(hour, minute, second, 0);
    const qint64 nowInstant = NowInstant();
    QTreeWidgetItem *first = list_.topLevelItem(0);
    TDateTime due = first ? DueOf(first) : now + 1;
    qint64 dueInstant = first ? InstantOf(first) : nowInstant + kSecondsPerDay;

    if (dueInstant - kCountdownSeconds <= nowInstant && !state_.CountdownShown) {
        state_.CountdownShown = true;
        const int result = runCountdownDialog(due, dueInstant);
        if (result == mrOk) {
            state_.StartDueNow = true;
            state_.AlertSessionPending = false;
            due = now;
            dueInstant = nowInstant;
        } else if (result == mrYes) {
            CancelDueSessions(due);
            state_.CountdownShown = false;
            state_.StartDueNow = false;
            state_.AlertSessionPending = false;
            state_.AlertNodeName.clear();
            state_.AlertQueue.clear();
            // The cancelled sessions are listed again at once with their next runs
            // (a cancelled slot does not come back), so "Schedule Now" reaches them.
            BuildScheduledList();
            UpdateCountdown();
            return;
        } else {
            // Any other end (the time ran out, the dialog closed otherwise) starts
            // nothing early: the first row, whatever the list became meanwhile,
            // starts at its own time.
            first = list_.topLevelItem(0);
            due = first ? DueOf(first) : now + 1;
            dueInstant = first ? InstantOf(first) : nowInstant + kSecondsPerDay;
        }
    }

    if (minute != state_.SchedulerMinute || state_.StartDueNow) {
        state_.SchedulerMinute = static_cast<quint16>(minute);
        if (state_.RebuildSchedule) {
            state_.RebuildSchedule = false;
            BuildScheduledList();
            return;
        }
        if (list_.topLevelItemCount() > 0 && dueInstant <= nowInstant) {
            startFirstRow(due, nowInstant);
            return;
        }
        if (state_.ScheduleRefreshPending && !state_.AlertSessionPending) {
            BuildScheduledList();
            state_.ScheduleRefreshPending = false;
        }
    } else if (state_.ScheduleRefreshPending && !state_.AlertSessionPending && !state_.RebuildSchedule
               && (!first || dueInstant > nowInstant)) {
        // A run has ended: its session is listed again at once (with its next run,
        // for "Schedule Now"), not only at the next minute. A row that fell due
        // during the run keeps its time until the new minute starts it.
        BuildScheduledList();
        state_.ScheduleRefreshPending = false;
    }
    if (IdleTickAlerts)
        IdleTickAlerts();
}

} // namespace tw
