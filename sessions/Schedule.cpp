#include "sessions/Schedule.h"

#include "link/ReadingRecovery.h"
#include "link/RecorderNotes.h"
#include "link/StringIds.h"
#include "model/AlertServer.h"
#include "model/MainSite.h"
#include "platform/Dialogs.h"
#include "platform/Processes.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"
#include "sessions/ScheduleDlg.h"
#include "sessions/Session.h"
#include "sessions/StringIds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>
#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tw {

namespace {
constexpr qint64 kSecondsPerDay = 86400;
// Local seconds (since 1899-12-30) of 1970-01-01.
constexpr qint64 kUnixEpochLocal = 25569 * kSecondsPerDay;
// The longest hour a wall clock repeats: a run under way may seem that far ahead.
constexpr qint64 kRepeatedHour = 3600;
// The local seconds of 0001-01-01 00:00:00 and 9999-12-31 23:59:59, the dates this
// program handles.
constexpr qint64 kFirstLocalSecond = -693593 * kSecondsPerDay;
constexpr qint64 kLastLocalSecond = 2958466 * kSecondsPerDay - 1;
} // namespace

qint64 SavedInstant(qint64 localSeconds, const std::optional<int> &offset)
{
    if (offset)
        return localSeconds - kUnixEpochLocal - *offset;
    qint64 first = 0, second = 0;
    InstantsOfLocal(DateTimeOfSeconds(localSeconds), first, second);
    return first;
}

int SavedOffset(qint64 localSeconds, qint64 instant) { return static_cast<int>(localSeconds - kUnixEpochLocal - instant); }

TDateTime DateTimeOfSeconds(qint64 seconds)
{
    const qint64 day = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const qint64 rest = seconds - day * kSecondsPerDay;
    return static_cast<double>(day)
        + EncodeTime(static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), 0);
}

namespace {
QString when(qint64 seconds) { return DateTimeToStr(DateTimeOfSeconds(seconds)); }
QString upper(const QString &s) { return s.toUpper(); }
// The instant of a local time that has come: its later occurrence when that has
// come too.
qint64 pastInstant(TDateTime local, qint64 now)
{
    qint64 first = 0, second = 0;
    InstantsOfLocal(local, first, second);
    return second <= now ? second : first;
}
// Times of day compared to the millisecond: a slot equal to the time asked is not
// earlier, whatever the rounding of the two values.
qint64 msOf(TDateTime time) { return std::llround(time * kSecondsPerDay * 1000.0); }
bool earlier(TDateTime a, TDateTime b) { return msOf(a) < msOf(b); }
} // namespace

// --- Next run times -------------------------------------------------------------------

qint64 SecondsOf(TDateTime value) { return std::llround(value * kSecondsPerDay); }

TDateTime WholeSecond(TDateTime value) { return DateTimeOfSeconds(static_cast<qint64>(std::floor(value * kSecondsPerDay + 1e-6))); }

bool ScheduleIsValid(const TSessionDescr &s)
{
    if (s.DateKind < 0 || s.DateKind > 2)
        return false;
    if (s.DateKind == 2 && (s.Days < 0 || s.Days > 31))
        return false;
    if (s.EveryHours != 0)
        return s.Hour >= 1 && s.Hour <= 23;
    return s.Hour <= 23 && s.Minute <= 59;
}

TDateTime TimeSlotOfDay(const TSessionDescr &s, TDateTime nowTime)
{
    if (s.EveryHours == 0)
        return EncodeTime(s.Hour, s.Minute, 0, 0);
    const int step = s.Hour;
    if (step < 1 || step > 23)
        return 0; // not a schedule the list takes; no loop on it
    for (int hour = 0; hour <= 23; hour += step) {
        const TDateTime slot = EncodeTime(hour, 0, 0, 0);
        if (!earlier(slot, nowTime))
            return slot;
    }
    return 0;
}

int DaysToWeekday(int dayOfWeek, int mask)
{
    for (int i = 0; i < 7; ++i) {
        const int day = (dayOfWeek - 1 + i) % 7; // 0 Sunday
        if (mask & (1 << day))
            return i;
    }
    return 0;
}

quint16 LastDayOfMonth(quint16 year, quint16 month)
{
    for (quint16 day = 31; day > 28; --day)
        if (QDate::isValid(year, month, day))
            return day;
    return 28;
}

int DaysToMonthDay(int monthDay, TDateTime date)
{
    int year = 0, month = 0, day = 0;
    DecodeDate(date, year, month, day);
    int targetDay = 0;
    if (monthDay == 0) {
        targetDay = LastDayOfMonth(year, month);
    } else {
        // A day the month lacks (29..31) is its last day: the 31st runs on 30/11.
        if (day > qMin<int>(monthDay, LastDayOfMonth(year, month))) {
            if (++month > 12) {
                month = 1;
                ++year;
            }
        }
        targetDay = qMin<int>(monthDay, LastDayOfMonth(year, month));
    }
    return static_cast<int>(std::lround(EncodeDate(year, month, targetDay) - std::trunc(date)));
}

TDateTime NextRunTime(const TSessionDescr &s, TDateTime nowTime, TDateTime today)
{
    TDateTime slot = TimeSlotOfDay(s, nowTime);
    TDateTime day = today;
    if (earlier(slot, nowTime))
        day += 1;
    if (s.DateKind == 1)
        day += DaysToWeekday(DayOfWeek(day), s.Days);
    else if (s.DateKind == 2)
        day += DaysToMonthDay(s.Days, day);
    if ((s.DateKind == 1 || s.DateKind == 2) && day != today && s.EveryHours != 0)
        slot = 0;
    return day + slot;
}

// --- The list ---------------------------------------------------------------------

TScheduler::TScheduler(TSiteDatabase &db, TSchedulerState &state, QTreeWidget &list, TSchedulerHooks &hooks)
    : db_(db)
    , state_(state)
    , list_(list)
    , hooks_(hooks)
    , madeAt_(SecondsOf(WholeSecond(Now())))
    , madeAtInstant_(NowInstant())
    // A slot of the very second the scheduler is made has not been looked at.
    , lastTick_(madeAt_ - 1)
    , lastSeenInstant_(madeAtInstant_)
{
    list_.setSortingEnabled(false);
}

qint64 TScheduler::InstantAfterCountdown() { return NowInstant() + kCountdownSeconds; }

TDateTime TScheduler::DueOf(const QTreeWidgetItem *item) { return item ? item->data(0, kDueRole).toDouble() : 0; }

qint64 TScheduler::InstantOf(const QTreeWidgetItem *item)
{
    return item ? item->data(0, kInstantRole).toLongLong() : 0;
}

void TScheduler::keepLastSlot(const QString &session, qint64 slot)
{
    const QString key = upper(session);
    const auto it = lastStarted_.constFind(key);
    if (it == lastStarted_.constEnd() || *it < slot)
        lastStarted_.insert(key, slot);
}

QTreeWidgetItem *TScheduler::newRow(const TSessionDescr &session, TDateTime due, qint64 instant) const
{
    auto *item = new QTreeWidgetItem({DateTimeToStr(due), session.Name, session.Description});
    item->setData(0, kDueRole, due);
    item->setData(0, kInstantRole, instant);
    return item;
}

QList<qint64> TScheduler::slotsBetween(const TSessionDescr &s, qint64 after, qint64 until) const
{
    // Bounded: a clock set years ahead does not hold the program here.
    constexpr int kMostCounted = 100000;
    QList<qint64> out;
    const qint64 now = NowInstant();
    while (out.size() < kMostCounted) {
        const TDateTime from = DateTimeOfSeconds(after + 1);
        const TDateTime slot = NextRunTime(s, from - std::trunc(from), std::trunc(from));
        const qint64 local = SecondsOf(slot);
        if (local >= until || local <= after)
            break;
        qint64 first = 0, second = 0;
        InstantsOfLocal(slot, first, second);
        if (first >= now)
            break;
        out << local;
        after = local;
    }
    return out;
}

void TScheduler::tellSlotsMissed(const QString &session, const QList<qint64> &passed)
{
    if (passed.isEmpty())
        return;
    QStringList times;
    for (int i = 0; i < passed.size() && i < kMissedLines; ++i)
        times << when(passed[i]);
    QString list = times.join(QStringLiteral(", "));
    if (passed.size() > kMissedLines)
        list = Format(IDS_SCHED_SLOTS_MORE, {list, qint64(passed.size() - kMissedLines), when(passed.last())});
    sessionLine(session, Format(IDS_SCHED_SLOTS_MISSED, {session, list}), true);
    keepLastSlot(session, passed.last());
}

QTreeWidgetItem *TScheduler::FindRow(const QString &sessionName) const
{
    const QString key = upper(sessionName);
    for (int i = 0; i < list_.topLevelItemCount(); ++i)
        if (upper(list_.topLevelItem(i)->text(1)) == key)
            return list_.topLevelItem(i);
    return nullptr;
}

void TScheduler::placeRow(QTreeWidgetItem *item)
{
    // After every row due at the same time or earlier.
    const bool selected = item->isSelected();
    const bool current = list_.currentItem() == item;
    const int from = list_.indexOfTopLevelItem(item);
    if (from >= 0)
        list_.takeTopLevelItem(from);
    const qint64 due = InstantOf(item);
    int at = 0;
    while (at < list_.topLevelItemCount() && InstantOf(list_.topLevelItem(at)) <= due)
        ++at;
    list_.insertTopLevelItem(at, item);
    if (current)
        list_.setCurrentItem(item);
    item->setSelected(selected);
}

void TScheduler::SetRowDue(QTreeWidgetItem *item, TDateTime due, bool madeDue, const QString &alertNode)
{
    SetRowDueAt(item, InstantOfLocal(WholeSecond(due), NowInstant()), madeDue, alertNode);
}

void TScheduler::SetRowDueAt(QTreeWidgetItem *item, qint64 instant, bool madeDue, const QString &alertNode)
{
    const TDateTime due = WholeSecond(LocalOfInstant(instant));
    item->setText(0, DateTimeToStr(due));
    item->setData(0, kDueRole, due);
    item->setData(0, kInstantRole, instant);
    item->setData(0, kMadeDueRole, madeDue);
    item->setData(0, kAlertNodeRole, alertNode);
    item->setData(0, kRunNodesRole, QStringList()); // the whole session from now on
    placeRow(item);
}

TScheduler::TDue TScheduler::listedDue(const TSessionDescr &s, const TDue *waiting)
{
    // Every row reads the clock anew.
    const TDateTime now = Now();
    const qint64 nowInstant = NowInstant();
    TDateTime due = NextRunTime(s, WholeSecond(now) - std::trunc(now), std::trunc(now));
    const auto last = lastStarted_.constFind(upper(s.Name));
    const bool ran = last != lastStarted_.constEnd();
    if (ran && SecondsOf(due) <= *last) {
        // The clock went back past a run already made (or the hour repeats):
        // the next slot after it.
        const TDateTime after = DateTimeOfSeconds(*last + 1);
        due = NextRunTime(s, after - std::trunc(after), std::trunc(after));
    }
    qint64 instant = InstantOfLocal(due, nowInstant);
    TDue behind{0, 0};
    const bool late = ran && slotBehindOwnRun(s, nowInstant, behind);
    madeDueStart_.remove(upper(s.Name));
    if (waiting && (!ran || SecondsOf(waiting->Local) > *last)) {
        due = waiting->Local;
        instant = waiting->Instant;
    } else if (late) {
        // It fell due during the session's own run made due: it runs now, late.
        due = behind.Local;
        instant = behind.Instant;
    } else if (lateFrom_) {
        // The clock ran from the start: a slot that fell due since runs late.
        const TDateTime from = DateTimeOfSeconds(ran ? qMax(lateFrom_->first, *last + 1) : lateFrom_->first);
        const TDateTime slot = NextRunTime(s, from - std::trunc(from), std::trunc(from));
        const qint64 at = InstantOfLocal(slot, lateFrom_->second);
        if (at >= lateFrom_->second && at < nowInstant) {
            due = slot;
            instant = at;
            sessionLine(s.Name, Format(IDS_SCHED_START_SLOT, {s.Name, DateTimeToStr(slot)}), false);
        }
    }
    // The slots since the last run that passed meanwhile (a run that lasted,
    // a clock set forward) are told, not run; of a session that has not run,
    // those since the scheduler was made, at the list's first build.
    if (ran)
        tellSlotsMissed(s.Name, slotsBetween(s, *last, SecondsOf(due)));
    else if (!listBuilt_)
        tellSlotsMissed(s.Name, slotsBetween(s, madeAt_ - 1, SecondsOf(due)));
    return {due, instant};
}

void TScheduler::BuildScheduledList()
{
    // Rows made due by hand or by an alert keep their time (and node).
    struct Kept {
        TDateTime due;
        qint64 instant;
        QString node;
        QStringList runNodes;
    };
    QHash<QString, Kept> kept;
    // Rows whose time has come and that have not started (they wait for a run to
    // end) keep their time too, unless their slot was handled meanwhile.
    QHash<QString, TDue> waiting;
    const qint64 builtAt = NowInstant();
    for (int i = 0; i < list_.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list_.topLevelItem(i);
        if (row->data(0, kMadeDueRole).toBool())
            kept.insert(upper(row->text(1)), {DueOf(row), InstantOf(row), row->data(0, kAlertNodeRole).toString(),
                                              row->data(0, kRunNodesRole).toStringList()});
        else if (InstantOf(row) <= builtAt)
            waiting.insert(upper(row->text(1)), {DueOf(row), InstantOf(row)});
    }
    list_.clear();

    struct Row {
        qint64 key;
        QTreeWidgetItem *item;
    };
    std::vector<Row> rows;
    int highest = 0;
    const auto &sessions = db_.Sessions();
    for (int i = 0; i < sessions.Count(); ++i) {
        const TSessionDescr &s = *sessions[i];
        if (!s.Active)
            continue;
        highest = qMax(highest, s.Instance);
        // Sessions of instance 0 (older files) are run by no copy.
        if (s.Instance == 0 || s.Instance != InstanceNumber)
            continue;
        if (!ScheduleIsValid(s)) {
            if (!reportedInvalid_.contains(s.Name)) {
                reportedInvalid_.insert(s.Name, true);
                hooks_.AddLog(Format(IDS_SCHED_INVALID, {s.Name}), hooks_.ErrorColor(), false);
            }
            continue;
        }
        reportedInvalid_.remove(s.Name);
        const auto wait = waiting.constFind(upper(s.Name));
        const TDue due = listedDue(s, wait != waiting.constEnd() ? &*wait : nullptr);
        const auto keep = kept.constFind(upper(s.Name));
        QTreeWidgetItem *item = keep != kept.constEnd() ? newRow(s, keep->due, keep->instant)
                                                        : newRow(s, due.Local, due.Instant);
        if (keep != kept.constEnd()) {
            item->setData(0, kMadeDueRole, true);
            item->setData(0, kAlertNodeRole, keep->node);
            item->setData(0, kRunNodesRole, keep->runNodes);
        }
        rows.push_back({InstantOf(item), item});
    }
    std::stable_sort(rows.begin(), rows.end(), [](const Row &a, const Row &b) { return a.key < b.key; });
    QList<QTreeWidgetItem *> items;
    items.reserve(static_cast<int>(rows.size()));
    for (const Row &r : rows)
        items.append(r.item);
    list_.addTopLevelItems(items);
    listBuilt_ = true;
    lateFrom_.reset();
    pendingRows_.clear();

    if (ActivateInstances && state_.InstanceStartPending && hooks_.CountRunningInstances() < highest) {
        state_.InstanceStartPending = false;
        hooks_.StartCopy(); // not checked: the next opening of the page tries again
    }
}

void TScheduler::UpdateCountdown()
{
    QTreeWidgetItem *first = list_.topLevelItem(0);
    if (!first || hooks_.SessionActive()) {
        hooks_.ShowCountdown(QStringLiteral("--:--:--"), nullptr, Format(IDS_SCHED_TRAY_IDLE, {InstanceNumber}));
        return;
    }
    // An overdue row (or a clock set back) never shows a negative time.
    const qint64 left = qMax<qint64>(0, InstantOf(first) - NowInstant());
    const qint64 days = left / kSecondsPerDay;
    const qint64 rest = left % kSecondsPerDay;
    const QString clock = Format(QStringLiteral("%.2d:%.2d:%.2d"), {rest / 3600, rest / 60 % 60, rest % 60});
    const QString label = Format(IDS_SCHED_NEXT_IN, {days});
    hooks_.ShowCountdown(clock, &label, Format(IDS_SCHED_TRAY_NEXT, {InstanceNumber, days}) + clock);
}

void TScheduler::CancelDueSessions(TDateTime dueTime)
{
    // The rows due at the first row's instant when it is the time given.
    const QTreeWidgetItem *top = list_.topLevelItem(0);
    const qint64 due = top && SecondsOf(DueOf(top)) == SecondsOf(WholeSecond(dueTime))
        ? InstantOf(top)
        : InstantOfLocal(WholeSecond(dueTime), NowInstant() - kRepeatedHour);
    while (QTreeWidgetItem *first = list_.topLevelItem(0)) {
        const QString name = first->text(1);
        // A cancelled slot does not come back with the rebuild, whatever the clock.
        keepLastSlot(name, SecondsOf(DueOf(first)));
        delete first;
        sessionLine(name, Format(IDS_SCHED_CANCELLED, {name}), false);
        QTreeWidgetItem *next = list_.topLevelItem(0);
        if (!next) {
            UpdateCountdown();
            break;
        }
        if (InstantOf(next) != due)
            break;
    }
}

QTreeWidgetItem *TScheduler::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = list_.selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

void TScheduler::ScheduleSessionNow()
{
    QTreeWidgetItem *row = selectedRow();
    if (!row) {
        ShowError(LoadStr(IDS_SCHED_NO_SELECTION));
        return;
    }
    const QString name = row->text(1);
    if (!AskYesNo(Format(IDS_SCHED_ASK_NOW, {name})))
        return;
    // The list may have changed while the question was up: the line is written
    // only for a row that is still there.
    row = selectedRow();
    if (!row || upper(row->text(1)) != upper(name)) {
        ShowError(LoadStr(IDS_SCHED_NO_SELECTION));
        return;
    }
    hooks_.CheckLogDayChange();
    hooks_.AddLog(QString(), 0, false);
    hooks_.AddLog(Format(IDS_SCHED_SCHEDULED_NOW, {name}), 0, false);
    SetRowDueAt(row, InstantAfterCountdown(), true);
    state_.StartDueNow = true;
}

void TScheduler::RemoveFromScheduling()
{
    QTreeWidgetItem *row = selectedRow();
    if (!row) {
        ShowError(LoadStr(IDS_SCHED_NO_SELECTION));
        return;
    }
    const QString name = row->text(1);
    if (!AskYesNo(LoadStr(IDS_SCHED_ASK_REMOVE)))
        return;
    row = selectedRow();
    if (!row || upper(row->text(1)) != upper(name)) {
        ShowError(LoadStr(IDS_SCHED_NO_SELECTION));
        return;
    }
    sessionLine(name, Format(IDS_SCHED_REMOVED, {name}), false);
    // Its slot is not told as missed later: the operator took it off.
    if (!row->data(0, kMadeDueRole).toBool())
        keepLastSlot(name, SecondsOf(DueOf(row)));
    delete row;
    // With the last row an alert made due gone, the list may be refreshed again.
    bool alertRowLeft = false;
    for (int i = 0; i < list_.topLevelItemCount() && !alertRowLeft; ++i)
        alertRowLeft = !list_.topLevelItem(i)->data(0, kAlertNodeRole).toString().isEmpty();
    if (!alertRowLeft)
        state_.AlertSessionPending = false;
    hooks_.UpdateControls();
}

// --- The clock ---------------------------------------------------------------------

int TScheduler::runCountdownDialog(TDateTime due, qint64 instant)
{
    TScheduleDlg dlg(hooks_.DialogParent());
    dlg.DueTime = due;
    dlg.DueInstant = instant;
    dlg.OnTick = [this] { UpdateCountdown(); };
    return ExecModal(&dlg);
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
    if (first->data(0, kMadeDueRole).toBool())
        madeDueStart_.insert(upper(name), now);
    else
        madeDueStart_.remove(upper(name));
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
    clockWentBack(NowInstant());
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
    const auto started = madeDueStart_.constFind(upper(s.Name));
    const auto last = lastStarted_.constFind(upper(s.Name));
    if (started == madeDueStart_.constEnd() || last == lastStarted_.constEnd())
        return false;
    // The first slot after the last one handled that came at or after the run's start.
    qint64 after = *last;
    for (int i = 0; i < 1000; ++i) {
        const TDateTime from = DateTimeOfSeconds(after + 1);
        const TDateTime slot = NextRunTime(s, from - std::trunc(from), std::trunc(from));
        qint64 first = 0, second = 0;
        InstantsOfLocal(slot, first, second);
        if (first > now || SecondsOf(slot) <= after)
            return false;
        if (first >= *started) {
            slotDue = {slot, first};
            return true;
        }
        after = SecondsOf(slot);
    }
    return false;
}

void TScheduler::tellWaiting()
{
    const qint64 now = NowInstant();
    QSet<QString> rows;
    // A slot of the session whose run made due is under way: it has no row yet.
    for (auto it = madeDueStart_.cbegin(); it != madeDueStart_.cend(); ++it) {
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

void TScheduler::clockWentBack(qint64 now)
{
    const qint64 step = lastSeenInstant_ - now;
    lastSeenInstant_ = now;
    if (step <= 0)
        return;
    // A slot that ran is not run again when the clock goes back by less than the
    // time to its session's next slot: the slot before it has passed. A larger
    // step means the slot ran while the clock was ahead: it is forgotten, and the
    // schedule goes by the clock again.
    const qint64 local = SecondsOf(WholeSecond(LocalOfInstant(now)));
    bool forgot = false;
    for (auto it = lastStarted_.begin(); it != lastStarted_.end();) {
        qint64 first = 0, second = 0;
        InstantsOfLocal(DateTimeOfSeconds(it.value()), first, second);
        int index = -1;
        const TSessionDescr *s = db_.FindSession(it.key(), index) ? db_.Sessions()[index] : nullptr;
        qint64 period = kSecondsPerDay;
        if (s && ScheduleIsValid(*s)) {
            const TDateTime after = DateTimeOfSeconds(it.value() + 1);
            period = SecondsOf(NextRunTime(*s, after - std::trunc(after), std::trunc(after))) - it.value();
        }
        if (first <= now || step < period) {
            ++it;
            continue;
        }
        const QString name = s ? s->Name : it.key();
        sessionLine(name, Format(IDS_SCHED_RAN_AHEAD, {name, when(it.value()), when(local)}), true);
        it = lastStarted_.erase(it);
        forgot = true;
    }
    if (forgot && listBuilt_)
        BuildScheduledList();
}

void TScheduler::tick()
{
    const TDateTime clock = Now();
    clockWentBack(NowInstant());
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

// --- The saved queue ---------------------------------------------------------------------

namespace {

QJsonArray jsonList(const QStringList &list)
{
    QJsonArray out;
    for (const QString &s : list)
        out.append(s);
    return out;
}

QStringList stringList(const QJsonValue &value)
{
    QStringList out;
    for (const QJsonValue &v : value.toArray())
        out << v.toString();
    return out;
}

QJsonObject jobObject(const TKzbJobValues &v)
{
    QJsonObject o;
    o[QStringLiteral("remoteConnection")] = v.RemoteConnection;
    o[QStringLiteral("useIPAddress")] = v.UseIPAddress;
    o[QStringLiteral("remotePCName")] = v.RemotePCName;
    o[QStringLiteral("remoteIPAddress")] = v.RemoteIPAddress;
    o[QStringLiteral("database")] = v.Database;
    o[QStringLiteral("username")] = v.Username;
    o[QStringLiteral("rolename")] = v.Rolename;
    o[QStringLiteral("password")] = v.Password;
    o[QStringLiteral("sessionName")] = v.SessionName;
    o[QStringLiteral("sessionDescription")] = v.SessionDescription;
    o[QStringLiteral("nodeName")] = v.NodeName;
    o[QStringLiteral("nodeDescription")] = v.NodeDescription;
    o[QStringLiteral("serialNumber")] = v.SerialNumber;
    o[QStringLiteral("moduleType")] = v.ModuleType;
    o[QStringLiteral("qvlFilename")] = v.QvlFilename;
    o[QStringLiteral("newCampaign")] = v.NewCampaign;
    o[QStringLiteral("instance")] = v.Instance;
    o[QStringLiteral("acknowledgeFile")] = v.AcknowledgeFile;
    o[QStringLiteral("checkDuplicate")] = v.CheckDuplicate;
    o[QStringLiteral("sessionId")] = v.SessionId;
    return o;
}

TKzbJobValues jobValues(const QJsonObject &o)
{
    TKzbJobValues v;
    v.RemoteConnection = o.value(QStringLiteral("remoteConnection")).toBool();
    v.UseIPAddress = o.value(QStringLiteral("useIPAddress")).toBool();
    v.RemotePCName = o.value(QStringLiteral("remotePCName")).toString();
    v.RemoteIPAddress = o.value(QStringLiteral("remoteIPAddress")).toString();
    v.Database = o.value(QStringLiteral("database")).toString();
    v.Username = o.value(QStringLiteral("username")).toString();
    v.Rolename = o.value(QStringLiteral("rolename")).toString();
    v.Password = o.value(QStringLiteral("password")).toString();
    v.SessionName = o.value(QStringLiteral("sessionName")).toString();
    v.SessionDescription = o.value(QStringLiteral("sessionDescription")).toString();
    v.NodeName = o.value(QStringLiteral("nodeName")).toString();
    v.NodeDescription = o.value(QStringLiteral("nodeDescription")).toString();
    v.SerialNumber = o.value(QStringLiteral("serialNumber")).toString();
    v.ModuleType = o.value(QStringLiteral("moduleType")).toInt();
    v.QvlFilename = o.value(QStringLiteral("qvlFilename")).toString();
    v.NewCampaign = o.value(QStringLiteral("newCampaign")).toBool(true);
    v.Instance = o.value(QStringLiteral("instance")).toInt(1);
    v.AcknowledgeFile = o.value(QStringLiteral("acknowledgeFile")).toString();
    v.CheckDuplicate = o.value(QStringLiteral("checkDuplicate")).toBool();
    v.SessionId = o.value(QStringLiteral("sessionId")).toString();
    return v;
}

} // namespace

QByteArray SavedQueueContent(const TSavedQueue &queue)
{
    QJsonArray runs;
    for (const TSavedQueue::TRun &r : queue.Runs) {
        QJsonObject run;
        run[QStringLiteral("session")] = r.Session;
        run[QStringLiteral("due")] = r.Due;
        if (r.Offset)
            run[QStringLiteral("offset")] = *r.Offset;
        run[QStringLiteral("madeDue")] = r.MadeDue;
        run[QStringLiteral("alertNode")] = r.AlertNode;
        run[QStringLiteral("nodes")] = jsonList(r.Nodes);
        runs.append(run);
    }
    QJsonArray alerts;
    for (const TSavedQueue::TAlert &a : queue.Alerts) {
        QJsonObject alert;
        alert[QStringLiteral("record")] = QString::fromLatin1(a.Record.toBase64());
        alert[QStringLiteral("received")] = a.Received;
        if (a.Offset)
            alert[QStringLiteral("offset")] = *a.Offset;
        alerts.append(alert);
    }
    QJsonObject root;
    root[QStringLiteral("version")] = kSavedQueueVersion;
    root[QStringLiteral("runs")] = runs;
    root[QStringLiteral("alerts")] = alerts;
    QJsonArray ran;
    for (const TSavedQueue::TRan &r : queue.Ran) {
        QJsonObject slot;
        slot[QStringLiteral("session")] = r.Session;
        slot[QStringLiteral("slot")] = r.Slot;
        if (r.Offset)
            slot[QStringLiteral("offset")] = *r.Offset;
        ran.append(slot);
    }
    if (!ran.isEmpty())
        root[QStringLiteral("ran")] = ran;
    if (queue.Saved)
        root[QStringLiteral("saved")] = *queue.Saved;
    if (queue.Running) {
        const TSavedQueue::TInterrupted &r = *queue.Running;
        QJsonObject run;
        run[QStringLiteral("session")] = r.Session;
        run[QStringLiteral("due")] = r.Due;
        if (r.Offset)
            run[QStringLiteral("offset")] = *r.Offset;
        run[QStringLiteral("alertNode")] = r.AlertNode;
        run[QStringLiteral("unread")] = jsonList(r.Unread);
        if (r.HandOff) {
            QJsonObject handOff;
            handOff[QStringLiteral("node")] = r.HandOff->NodeName;
            handOff[QStringLiteral("ack")] = r.HandOff->AckPath;
            handOff[QStringLiteral("pid")] = r.HandOff->LoaderPid;
            handOff[QStringLiteral("identity")] = r.HandOff->LoaderIdentity;
            handOff[QStringLiteral("job")] = jobObject(r.HandOff->Job);
            run[QStringLiteral("handOff")] = handOff;
        }
        root[QStringLiteral("running")] = run;
    }
    if (!queue.Loaders.isEmpty()) {
        QJsonArray loaders;
        for (const TLoaderLeft &l : queue.Loaders) {
            QJsonObject loader{{QStringLiteral("node"), l.NodeName},
                               {QStringLiteral("report"), l.ReportFile},
                               {QStringLiteral("ack"), l.AckPath},
                               {QStringLiteral("pid"), l.Pid},
                               {QStringLiteral("identity"), l.Identity}};
            if (l.Job)
                loader[QStringLiteral("job")] = jobObject(*l.Job);
            loaders.append(loader);
        }
        root[QStringLiteral("loaders")] = loaders;
    }
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

namespace {

// Reads the parts of a saved queue that parsed, leaving out and naming in
// `refused` an entry that cannot be right.
class TSavedQueueReader {
public:
    TSavedQueueReader(qint64 now, QStringList &refused) : now_(now), refused_(refused) {}

    std::optional<TSavedQueue::TInterrupted> running(const QJsonObject &run)
    {
        if (run.isEmpty())
            return std::nullopt;
        TSavedQueue::TInterrupted r;
        r.Session = run.value(QStringLiteral("session")).toString();
        r.Due = run.value(QStringLiteral("due")).toInteger();
        r.Offset = offsetOf(run);
        r.AlertNode = run.value(QStringLiteral("alertNode")).toString();
        r.Unread = stringList(run.value(QStringLiteral("unread")));
        const QJsonObject handOff = run.value(QStringLiteral("handOff")).toObject();
        if (!handOff.isEmpty()) {
            TKzbPendingHandOff h;
            h.NodeName = handOff.value(QStringLiteral("node")).toString();
            h.AckPath = handOff.value(QStringLiteral("ack")).toString();
            h.LoaderPid = handOff.value(QStringLiteral("pid")).toInteger();
            h.LoaderIdentity = handOff.value(QStringLiteral("identity")).toString();
            h.Job = jobValues(handOff.value(QStringLiteral("job")).toObject());
            r.HandOff = h;
        }
        // The hand-off is settled whatever else is wrong with its run. A run ahead
        // of the clock (by more than an hour the clock may repeat), or at no time
        // this program handles, is not taken up, but the nodes it left unread are
        // named.
        const QString what = Format(IDS_SCHED_QUEUE_RUN, {r.Session});
        if (tooLong("the nodes not read", r.Unread.size(), TSiteDatabase::MaxNodes)) {
            r.Unread.clear();
        } else if (badTime(what, r.Due, r.Offset)) {
            r.Refused = true;
            r.Due = 0;
            r.Offset.reset();
        } else {
            r.Refused = ahead(what, r.Due, r.Offset, kRepeatedHour);
        }
        if (r.Unread.isEmpty() && !r.HandOff)
            return std::nullopt;
        return r;
    }

    QList<TSavedQueue::TRun> runs(const QJsonArray &runs)
    {
        QList<TSavedQueue::TRun> out;
        if (tooLong("the runs", runs.size(), TSiteDatabase::MaxSessions))
            return out;
        for (const QJsonValue &value : runs) {
            const QJsonObject row = value.toObject();
            TSavedQueue::TRun r;
            r.Session = row.value(QStringLiteral("session")).toString();
            r.Due = row.value(QStringLiteral("due")).toInteger();
            r.Offset = offsetOf(row);
            r.MadeDue = row.value(QStringLiteral("madeDue")).toBool();
            r.AlertNode = row.value(QStringLiteral("alertNode")).toString();
            r.Nodes = stringList(row.value(QStringLiteral("nodes")));
            // Only a row made due is taken up ahead of its time: the countdown's.
            const QString what = Format(IDS_SCHED_QUEUE_RUN, {r.Session});
            if (tooLong("the nodes of a run", r.Nodes.size(), TSiteDatabase::MaxNodes) || badTime(what, r.Due, r.Offset)
                || (r.MadeDue && ahead(what, r.Due, r.Offset, TScheduler::kCountdownSeconds)))
                continue;
            out << r;
        }
        return out;
    }

    QList<TLoaderLeft> loaders(const QJsonArray &loaders)
    {
        QList<TLoaderLeft> out;
        if (tooLong("the loaders left running", loaders.size(), TSiteDatabase::MaxNodes))
            return out;
        for (const QJsonValue &value : loaders) {
            const QJsonObject o = value.toObject();
            TLoaderLeft loader{o.value(QStringLiteral("node")).toString(),
                               o.value(QStringLiteral("report")).toString(),
                               o.value(QStringLiteral("ack")).toString(),
                               o.value(QStringLiteral("pid")).toInteger(),
                               o.value(QStringLiteral("identity")).toString(),
                               std::nullopt};
            if (const QJsonValue job = o.value(QStringLiteral("job")); job.isObject())
                loader.Job = jobValues(job.toObject());
            out << loader;
        }
        return out;
    }

    // At most one alert is queued for a node.
    QList<TSavedQueue::TAlert> alerts(const QJsonArray &alerts)
    {
        QList<TSavedQueue::TAlert> out;
        if (tooLong("the alerts", alerts.size(), TSiteDatabase::MaxNodes))
            return out;
        for (const QJsonValue &value : alerts) {
            const QJsonObject alert = value.toObject();
            TSavedQueue::TAlert a;
            a.Record = QByteArray::fromBase64(alert.value(QStringLiteral("record")).toString().toLatin1());
            a.Received = alert.value(QStringLiteral("received")).toInteger();
            a.Offset = offsetOf(alert);
            if (a.Record.size() != kEventsAlertSize) {
                refused_ << Format(IDS_SCHED_QUEUE_BAD_RECORD, {qint64(a.Record.size()), kEventsAlertSize});
                continue;
            }
            const QString what = Format(IDS_SCHED_QUEUE_ALERT, {AlertNodeOf(a.Record)});
            if (badTime(what, a.Received, a.Offset) || ahead(what, a.Received, a.Offset, 0))
                continue;
            out << a;
        }
        return out;
    }

    QList<TSavedQueue::TRan> ran(const QJsonArray &ran)
    {
        QList<TSavedQueue::TRan> out;
        if (tooLong("the slots run", ran.size(), TSiteDatabase::MaxSessions))
            return out;
        for (const QJsonValue &value : ran) {
            const QJsonObject slot = value.toObject();
            TSavedQueue::TRan r{slot.value(QStringLiteral("session")).toString(),
                                slot.value(QStringLiteral("slot")).toInteger(), offsetOf(slot)};
            // A slot that ran while the clock was ahead would hold its session
            // back until the clock shows that time again: it is named and forgotten.
            const QString what = Format(IDS_SCHED_QUEUE_RAN, {r.Session});
            if (!r.Session.isEmpty() && !badTime(what, r.Slot, r.Offset) && !ahead(what, r.Slot, r.Offset, kRepeatedHour))
                out << r;
        }
        return out;
    }

private:
    // A list no table of this program can fill is not taken up piece by piece.
    bool tooLong(const char *what, qsizetype size, int most)
    {
        if (size <= most)
            return false;
        refused_ << Format(IDS_SCHED_QUEUE_TOO_LONG, {QString::fromLatin1(what), qint64(size), most});
        return true;
    }
    static std::optional<int> offsetOf(const QJsonObject &o)
    {
        const QJsonValue v = o.value(QStringLiteral("offset"));
        return v.isDouble() ? std::optional<int>(v.toInt()) : std::nullopt;
    }
    // A time is looked at only when it is a date of the years this program handles
    // and its offset from UTC is less than a day: nothing else is worked out from it.
    bool badTime(const QString &what, qint64 local, const std::optional<int> &offset)
    {
        if (local >= kFirstLocalSecond && local <= kLastLocalSecond
            && (!offset || (*offset > -kSecondsPerDay && *offset < kSecondsPerDay)))
            return false;
        refused_ << Format(IDS_SCHED_QUEUE_BAD_TIME, {what});
        return true;
    }
    // Compared as instants; shown as the local time the file holds.
    bool ahead(const QString &what, qint64 local, const std::optional<int> &offset, qint64 margin)
    {
        if (SavedInstant(local, offset) <= now_ + margin)
            return false;
        refused_ << Format(IDS_SCHED_QUEUE_AHEAD, {what, when(local)});
        return true;
    }

    qint64 now_;
    QStringList &refused_;
};

} // namespace

bool ReadSavedQueue(const QByteArray &content, qint64 now, TSavedQueue &queue, QString &error, QStringList &refused)
{
    queue = TSavedQueue();
    refused.clear();
    if (content.size() > kMaxSavedQueueBytes) {
        error = Format(IDS_SCHED_QUEUE_TOO_LARGE, {kMaxSavedQueueBytes});
        return false;
    }
    QJsonParseError parseError{};
    const QJsonDocument doc = QJsonDocument::fromJson(content, &parseError);
    if (!doc.isObject()) {
        error = parseError.errorString();
        return false;
    }
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    if (version.toInteger(-1) != kSavedQueueVersion) {
        const QString found = version.isDouble() ? QString::number(version.toDouble()) : QStringLiteral("missing");
        error = Format(IDS_SCHED_QUEUE_BAD_VERSION, {found, kSavedQueueVersion});
        return false;
    }
    TSavedQueueReader read(now, refused);
    queue.Running = read.running(root.value(QStringLiteral("running")).toObject());
    queue.Runs = read.runs(root.value(QStringLiteral("runs")).toArray());
    queue.Loaders = read.loaders(root.value(QStringLiteral("loaders")).toArray());
    queue.Alerts = read.alerts(root.value(QStringLiteral("alerts")).toArray());
    queue.Ran = read.ran(root.value(QStringLiteral("ran")).toArray());
    // A save ahead of the clock (a clock set back since) says no more than now.
    if (const QJsonValue saved = root.value(QStringLiteral("saved")); saved.isDouble())
        queue.Saved = qMin(saved.toInteger(), now);
    return true;
}

void RefuseForeignAnswerFile(TSavedQueue &queue, const QString &loaderFolder, QStringList &refused)
{
    // Both as the job file's folder was named: a relative folder from the current one.
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(loaderFolder));
    const auto refuse = [&](QString &ackPath, const QString &node) {
        if (ackPath.isEmpty())
            return;
        const QFileInfo answer(QDir::cleanPath(QDir::current().absoluteFilePath(ackPath)));
        const QString name = answer.fileName();
        if (!loaderFolder.isEmpty() && answer.absolutePath() == folder && name.size() > 4
            && name.endsWith(QLatin1String(".akf"), Qt::CaseInsensitive))
            return;
        refused << Format(IDS_SCHED_QUEUE_FOREIGN_ACK, {ackPath, node, loaderFolder});
        ackPath.clear();
    };
    if (queue.Running && queue.Running->HandOff)
        refuse(queue.Running->HandOff->AckPath, queue.Running->HandOff->NodeName);
    // An answer file outside the loader's folder is neither read nor deleted, and
    // the process said to be its loader is left alone: nothing shows that the
    // program started it.
    for (TLoaderLeft &loader : queue.Loaders)
        refuse(loader.AckPath, loader.NodeName);
}

void TScheduler::SaveQueue()
{
    if (QueueFile.isEmpty())
        return;
    TSavedQueue queue;
    for (int i = 0; i < list_.topLevelItemCount(); ++i) {
        const QTreeWidgetItem *row = list_.topLevelItem(i);
        const qint64 due = SecondsOf(DueOf(row));
        queue.Runs << TSavedQueue::TRun{row->text(1), due, SavedOffset(due, InstantOf(row)),
                                        row->data(0, kMadeDueRole).toBool(), row->data(0, kAlertNodeRole).toString(),
                                        row->data(0, kRunNodesRole).toStringList()};
    }
    const qint64 now = NowInstant();
    for (auto it = lastStarted_.cbegin(); it != lastStarted_.cend(); ++it) {
        // Under the session's own spelling, as the lines that name it.
        int index = -1;
        const QString name = db_.FindSession(it.key(), index) ? db_.Sessions()[index]->Name : it.key();
        queue.Ran << TSavedQueue::TRan{name, it.value(),
                                       SavedOffset(it.value(), pastInstant(DateTimeOfSeconds(it.value()), now))};
    }
    std::sort(queue.Ran.begin(), queue.Ran.end(),
              [](const TSavedQueue::TRan &a, const TSavedQueue::TRan &b) { return a.Session < b.Session; });
    for (const QByteArray &record : state_.AlertQueue) {
        const qint64 received = state_.AlertReceived.value(record, SecondsOf(WholeSecond(Now())));
        queue.Alerts << TSavedQueue::TAlert{record, received,
                                            SavedOffset(received, pastInstant(DateTimeOfSeconds(received), now))};
    }
    // Records no longer queued are forgotten.
    for (auto it = state_.AlertReceived.begin(); it != state_.AlertReceived.end();)
        it = state_.AlertQueue.contains(it.key()) ? std::next(it) : state_.AlertReceived.erase(it);
    // Rows the take-up left ahead of the clock, until the list has them.
    if (!listBuilt_)
        for (const TSavedQueue::TRun &row : pendingRows_)
            if (!FindRow(row.Session))
                queue.Runs << row;
    queue.Running = running_;
    queue.Loaders = LoadersLeftRunning();
    const QByteArray bare = SavedQueueContent(queue);
    if (bare == savedQueue_ && !stampDue_ && !hooks_.Closing())
        return;
    queue.Saved = now;
    const QByteArray content = SavedQueueContent(queue);
    QString reason;
    if (!SaveFileContents(QueueFile, content, TFileAccess::Private, &reason, TFileSync::Durable)) {
        if (!queueSaveFailed_)
            hooks_.AddLog(Format(IDS_SCHED_QUEUE_NOT_SAVED, {reason}), hooks_.ErrorColor(), false);
        queueSaveFailed_ = true;
        return;
    }
    queueSaveFailed_ = false;
    stampDue_ = false;
    savedQueue_ = bare;
}

void TScheduler::NoteRun(const QString &session, TDateTime due, const QString &alertNode, const QStringList &unread,
                         const std::optional<TKzbPendingHandOff> &handOff)
{
    const qint64 local = SecondsOf(WholeSecond(due));
    running_ = TSavedQueue::TInterrupted{session, local, SavedOffset(local, pastInstant(WholeSecond(due), NowInstant())),
                                         false, alertNode, unread, handOff};
    SaveQueue();
}

void TScheduler::NoteRunEnded(bool interrupted)
{
    if (!interrupted)
        running_.reset();
    SaveQueue();
}

void TScheduler::NoteEngineRun(const TSessionEngine &engine)
{
    if (!engine.Running()) {
        // A run the program's end cut short stays in the queue for the next start.
        NoteRunEnded(engine.EndingProgram());
        return;
    }
    const TSessionDescr *session = engine.Session();
    NoteRun(session ? session->Name : QString(), engine.SessionDueTime, engine.AlertNodeName, engine.UnreadNodes(),
            engine.PendingHandOff());
}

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
    lastSeenInstant_ = now.Instant;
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
        line(Format(LoadStr(IDS_LINK_RECOVERY_NOT_SAVED), {saveError}), true);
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
        hooks_.AddLog(Format(LoadStr(IDS_LINK_RECOVERY_NOT_SAVED), {saveError}), hooks_.ErrorColor(), false);
}

namespace {
// A run the program's end left due at the local second `due` (the instant
// `instant`) is still taken up at the next start: less than a day has passed
// since, or the session's next slot after it has not come yet.
bool stillTakenUp(const TSessionDescr &session, qint64 due, qint64 instant, qint64 now)
{
    if (now - instant < kSecondsPerDay)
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
        const QList<TRecorderNote> notes = RecorderNotesOfNode(node);
        for (const TRecorderNote &note : notes)
            sessionLine(session, Format(IDS_SCHED_RECORDERS_WAIT, {node, note.SerialNumber}), true);
        if (!notes.isEmpty())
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
    QList<qint64> named;
    for (qsizetype i = p.Listed && chosen >= 0 ? 1 : 0; i < times.size(); ++i)
        if (i != chosen)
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
