#include "sessions/Schedule.h"

#include "model/MainSite.h"
#include "platform/Dialogs.h"
#include "sessions/ScheduleInternal.h"
#include "sessions/StringIds.h"

#include <QTreeWidget>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tw {

using namespace schedule_internal;

TDateTime DateTimeOfSeconds(qint64 seconds)
{
    const qint64 day = seconds >= 0 ? seconds / kSecondsPerDay : -((-seconds + kSecondsPerDay - 1) / kSecondsPerDay);
    const qint64 rest = seconds - day * kSecondsPerDay;
    return static_cast<double>(day)
        + EncodeTime(static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60), 0);
}

namespace {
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
    // The run is over (a rebuild during a run keeps its mark).
    if (!hooks_.SessionActive())
        runStart_.remove(upper(s.Name));
    if (waiting && (!ran || SecondsOf(waiting->Local) > *last)) {
        due = waiting->Local;
        instant = waiting->Instant;
    } else if (late) {
        // It fell due during its own run or the runs after it: it runs now, late.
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

} // namespace tw
