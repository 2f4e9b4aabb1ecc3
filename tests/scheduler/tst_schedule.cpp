// Next run times, the scheduled list, and the scheduler clock with its countdown
// dialog, on a pinned clock with scripted dialogs.
#include "SchedulerRig.h"
#include "TestMain.h"
#include "TextChecks.h"
#include "link/RecorderNotes.h"
#include "link/UnitLock.h"
#include "platform/PlainText.h"
#include "sessions/ScheduleDlg.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <ctime>
#include <limits>
#include <optional>

using namespace twtest;

namespace {

TSessionDescr schedule(int kind, int days, int every, int hour, int minute)
{
    TSessionDescr s;
    s.DateKind = kind;
    s.Days = days;
    s.EveryHours = every;
    s.Hour = static_cast<quint16>(hour);
    s.Minute = static_cast<quint16>(minute);
    return s;
}

void tickAt(Copy &copy, TDateTime now)
{
    setNowOverride(now);
    copy.scheduler.Tick();
}

void buildAt(Copy &copy, TDateTime now)
{
    setNowOverride(now);
    copy.scheduler.BuildScheduledList();
}

TDateTime nextRun(const TSessionDescr &s, TDateTime now)
{
    return NextRunTime(s, now - std::trunc(now), std::trunc(now));
}

// A zone with summer time for one test: Rome, whose clock went from 03:00 back to
// 02:00 on 25/10/2015 at 01:00 UTC.
struct RomeTime {
    QByteArray old = qgetenv("TZ");
    bool had = qEnvironmentVariableIsSet("TZ");
    RomeTime()
    {
        qputenv("TZ", "Europe/Rome");
        tzset();
    }
    ~RomeTime()
    {
        if (had)
            qputenv("TZ", old);
        else
            qunsetenv("TZ");
        tzset();
        setNowOverride(0);
    }
};

// An events alert record from a node (a two-letter name).
QByteArray alertRecord(const char *node)
{
    QByteArray record(44, '\0');
    std::memcpy(record.data(), node, 2);
    record[16] = 16;
    return record;
}

qint64 utc(int day, int month, int year, int hh, int mm, int ss = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hh, mm, ss), Qt::UTC).toSecsSinceEpoch();
}

void tickAtInstant(Copy &copy, qint64 instant)
{
    setNowInstantOverride(instant);
    copy.scheduler.Tick();
}

// The note a reading leaves when it switched a unit's recorders off (PWH, the
// first archive's), for the life of the object.
struct RecordersLeftOff {
    QString serial, node;
    bool noted = false;
    RecordersLeftOff(const QString &serialNumber, const QString &nodeName) : serial(serialNumber), node(nodeName)
    {
        TRecorderNote note;
        note.SerialNumber = serial;
        note.NodeName = node;
        note.ModuleType = mtPWH;
        note.Mask = 1;
        noted = NoteRecordersOff(note);
    }
    ~RecordersLeftOff() { ForgetRecorderNotes(serial, mtPWH, node); }
};

// A run of the program, its list built at `built`, that starts `session` at
// `slot` and is killed while `unread` are still to be read.
void cutRun(Sites &sites, const QString &file, const QString &session, TDateTime built, TDateTime slot,
            const QStringList &unread)
{
    Copy first(sites.db, 1);
    first.scheduler.QueueFile = file;
    buildAt(first, built);
    tickAt(first, slot);
    QCOMPARE(first.hooks.starts.size(), 1);
    first.hooks.active = true;
    first.scheduler.NoteRun(session, slot, QString(), unread);
}

// Scripted countdown dialogs: each gets the next result; the due times are kept.
struct Dialogs {
    QList<int> results;
    QList<TDateTime> shown;
    std::function<void(TScheduleDlg *)> during;
    ScriptedModal modal{[this](QDialog *d) {
        auto *dlg = qobject_cast<TScheduleDlg *>(d);
        if (!dlg)
            return int(mrCancel);
        shown << dlg->DueTime;
        if (during)
            during(dlg);
        return results.isEmpty() ? int(mrCancel) : results.takeFirst();
    }};
};

} // namespace

class TestSchedule : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void cleanup() { setNowOverride(0); }

    void nextRunTimes_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("every");
        QTest::addColumn<int>("hour");
        QTest::addColumn<int>("minute");
        QTest::addColumn<double>("now");
        QTest::addColumn<double>("expected");
        const auto row = [](const char *name, int kind, int days, int every, int hour, int minute, TDateTime now,
                            TDateTime expected) {
            QTest::newRow(name) << kind << days << every << hour << minute << now << expected;
        };
        row("daily before", 0, 0, 0, 8, 0, at(10, 12, 2014, 7, 59, 59), at(10, 12, 2014, 8, 0));
        row("daily exactly", 0, 0, 0, 8, 0, at(10, 12, 2014, 8, 0, 0), at(10, 12, 2014, 8, 0));
        row("daily half a second late", 0, 0, 0, 8, 0, at(10, 12, 2014, 8, 0, 0, 500), at(11, 12, 2014, 8, 0));
        row("daily over the year", 0, 0, 0, 23, 59, at(31, 12, 2014, 23, 59, 30), at(1, 1, 2015, 23, 59));
        row("every 5 h mid-morning", 0, 0, 1, 5, 0, at(10, 12, 2014, 9, 12), at(10, 12, 2014, 10, 0));
        row("every 5 h on the slot", 0, 0, 1, 5, 0, at(10, 12, 2014, 20, 0, 0), at(10, 12, 2014, 20, 0));
        row("every 5 h just after the last", 0, 0, 1, 5, 0, at(10, 12, 2014, 20, 0, 1), at(11, 12, 2014, 0, 0));
        row("every 7 h", 0, 0, 1, 7, 0, at(10, 12, 2014, 14, 30), at(10, 12, 2014, 21, 0));
        row("every 23 h", 0, 0, 1, 23, 0, at(10, 12, 2014, 0, 0, 1), at(10, 12, 2014, 23, 0));
        row("Saturday from Wednesday", 1, 1 << 6, 0, 8, 0, at(10, 12, 2014, 9, 0), at(13, 12, 2014, 8, 0));
        row("Saturday before the time", 1, 1 << 6, 0, 8, 0, at(13, 12, 2014, 7, 0), at(13, 12, 2014, 8, 0));
        row("Saturday after the time", 1, 1 << 6, 0, 8, 0, at(13, 12, 2014, 9, 0), at(20, 12, 2014, 8, 0));
        row("Mon+Thu every 6 h from Tuesday", 1, (1 << 1) | (1 << 4), 1, 6, 0, at(9, 12, 2014, 13, 0),
            at(11, 12, 2014, 0, 0));
        row("last day from 31 January 2015", 2, 0, 0, 8, 0, at(31, 1, 2015, 9, 0), at(28, 2, 2015, 8, 0));
        row("last day from 31 January 2016", 2, 0, 0, 8, 0, at(31, 1, 2016, 9, 0), at(29, 2, 2016, 8, 0));
        row("day 15 over the year", 2, 15, 0, 8, 0, at(20, 12, 2014, 9, 0), at(15, 1, 2015, 8, 0));
        row("day 29 in February, before the time", 2, 29, 0, 8, 0, at(28, 2, 2015, 7, 0), at(28, 2, 2015, 8, 0));
        row("day 31 in November", 2, 31, 0, 8, 0, at(10, 11, 2014, 9, 0), at(30, 11, 2014, 8, 0));
        row("day 31 after its November run", 2, 31, 0, 8, 0, at(30, 11, 2014, 9, 0), at(31, 12, 2014, 8, 0));
    }
    void nextRunTimes()
    {
        QFETCH(int, kind);
        QFETCH(int, days);
        QFETCH(int, every);
        QFETCH(int, hour);
        QFETCH(int, minute);
        QFETCH(double, now);
        QFETCH(double, expected);
        const TSessionDescr s = schedule(kind, days, every, hour, minute);
        QVERIFY(ScheduleIsValid(s));
        QCOMPARE(DateTimeToStr(nextRun(s, now)), DateTimeToStr(expected));
    }

    void invalidSchedules()
    {
        const TSessionDescr bad[] = {schedule(0, 0, 1, 0, 0),  schedule(0, 0, 1, 24, 0), schedule(0, 0, 0, 24, 0),
                                     schedule(0, 0, 0, 8, 60), schedule(3, 0, 0, 8, 0),  schedule(-1, 0, 0, 8, 0),
                                     schedule(2, 32, 0, 8, 0), schedule(2, -1, 0, 8, 0)};
        for (const TSessionDescr &s : bad)
            QVERIFY(!ScheduleIsValid(s));
        // The slot function never loops on them either.
        QCOMPARE(TimeSlotOfDay(bad[0], 0.5), 0.0);
    }

    // This copy's active sessions, in run order; others and broken ones left out.
    void scheduledList()
    {
        Sites sites;
        sites.session(QStringLiteral("Ten"), 1, 10, 0);
        sites.session(QStringLiteral("Other"), 2, 9, 0);
        sites.session(QStringLiteral("Nobody"), 0, 9, 0);
        sites.session(QStringLiteral("Idle"), 1, 9, 0)->Active = 0;
        sites.session(QStringLiteral("Broken"), 1, 25, 0);
        sites.session(QStringLiteral("Nine"), 1, 9, 0);
        sites.session(QStringLiteral("TenToo"), 1, 10, 0);
        Copy copy(sites.db, 1);
        buildAt(copy, at(10, 12, 2014, 8, 0));
        copy.scheduler.BuildScheduledList();
        QCOMPARE(copy.rows(), QStringList({QStringLiteral("10/12/2014 09:00:00 Nine"),
                                           QStringLiteral("10/12/2014 10:00:00 Ten"),
                                           QStringLiteral("10/12/2014 10:00:00 TenToo")}));
        QCOMPARE(copy.list.topLevelItem(0)->text(2), QStringLiteral("Nine description"));
        QCOMPARE(copy.hooks.texts(),
                 QStringList{QStringLiteral("Session <Broken> has an invalid schedule and is not scheduled.")});
        QCOMPARE(copy.hooks.log[0].color, copy.hooks.ErrorColor());
        // A copy whose number no session names lists nothing; instance 0 none either.
        Copy zero(sites.db, 0);
        zero.scheduler.BuildScheduledList();
        QCOMPARE(zero.list.topLevelItemCount(), 0);
        zero.scheduler.UpdateCountdown();
        QCOMPARE(zero.hooks.clock, QStringLiteral("--:--:--"));
    }

    // A sessions file of several versions: sessions of files before 2.3 name no
    // copy and are run by none.
    void scheduledListFromFile()
    {
        Sites sites;
        QVERIFY(QFile::copy(twtest::fixturePath(QStringLiteral("core/fixtures/sitedb/sessioni_mixed.dat")),
                            sites.dir.filePath(QStringLiteral("sessioni.dat"))));
        QCOMPARE(sites.db.LoadSessionsFile(), TLoadOutcome::Complete);
        Copy copy(sites.db, 1);
        buildAt(copy, at(10, 12, 2014, 9, 0)); // a Wednesday
        QCOMPARE(copy.rows(), QStringList({QStringLiteral("11/12/2014 06:30:00 Daily PWH"),
                                           QStringLiteral("12/12/2014 07:00:00 Quality")}));
        QVERIFY(copy.hooks.log.isEmpty());
    }

    // Copies 1, 2 and 4 needed: one further copy per opening of the page.
    void furtherCopies()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 2, 10, 0);
        sites.session(QStringLiteral("D"), 4, 10, 0);
        Copy copy(sites.db, 1);
        copy.scheduler.ActivateInstances = true;
        const struct {
            int running;
            bool pending;
            int started;
        } cases[] = {{1, true, 1}, {1, false, 0}, {3, true, 1}, {4, true, 0}};
        for (const auto &c : cases) {
            copy.hooks.copiesStarted = 0;
            copy.hooks.running = c.running;
            copy.state.InstanceStartPending = c.pending;
            copy.scheduler.BuildScheduledList();
            copy.scheduler.BuildScheduledList();
            QCOMPARE(copy.hooks.copiesStarted, c.started);
        }
        copy.scheduler.ActivateInstances = false;
        copy.state.InstanceStartPending = true;
        copy.scheduler.BuildScheduledList();
        QCOMPARE(copy.hooks.copiesStarted, 0);
    }

    void countdownTexts()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        Copy copy(sites.db, 1);
        buildAt(copy, at(9, 12, 2014, 8, 58, 45));
        copy.scheduler.UpdateCountdown();
        QCOMPARE(copy.hooks.clock, QStringLiteral("01:01:15"));
        QCOMPARE(copy.hooks.label, QStringLiteral("Next session is scheduled in 00 days and"));
        setNowOverride(at(8, 12, 2014, 9, 0));
        copy.scheduler.UpdateCountdown();
        QCOMPARE(copy.hooks.label, QStringLiteral("Next session is scheduled in 01 days and"));
        setNowOverride(at(9, 12, 2014, 10, 5)); // overdue: never negative
        copy.scheduler.UpdateCountdown();
        QCOMPARE(copy.hooks.clock, QStringLiteral("00:00:00"));
        copy.hooks.active = true;
        copy.scheduler.UpdateCountdown();
        QCOMPARE(copy.hooks.clock, QStringLiteral("--:--:--"));
    }

    // The dialog opens 30 s ahead, closes itself and the session starts at its time.
    void dueSessionStarts()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        int barAtOpen = -1;
        bool openAt58 = false;
        dialogs.during = [&](TScheduleDlg *dlg) {
            dlg->Timer1Timer();
            barAtOpen = dlg->Bar->value();
            setNowOverride(at(10, 12, 2014, 9, 59, 58));
            dlg->Timer1Timer();
            openAt58 = dlg->Timer1->isActive();
            setNowOverride(at(10, 12, 2014, 9, 59, 58, 500));
            dlg->Timer1Timer();
            QVERIFY(!dlg->Timer1->isActive());
            QCOMPARE(dlg->result(), int(mrCancel));
        };
        buildAt(copy, at(10, 12, 2014, 9, 0));
        tickAt(copy, at(10, 12, 2014, 9, 59, 29));
        QVERIFY(dialogs.shown.isEmpty());
        tickAt(copy, at(10, 12, 2014, 9, 59, 30));
        QCOMPARE(dialogs.shown, QList<TDateTime>{at(10, 12, 2014, 10, 0)});
        QCOMPARE(barAtOpen, 30);
        QVERIFY(openAt58);
        QVERIFY(copy.hooks.starts.isEmpty());
        tickAt(copy, at(10, 12, 2014, 10, 0, 0));
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.hooks.starts[0].session, QStringLiteral("A"));
        QCOMPARE(copy.hooks.starts[0].due, at(10, 12, 2014, 10, 0));
        QCOMPARE(copy.list.topLevelItemCount(), 0);
        // The next new minute brings tomorrow's run back; no second start.
        tickAt(copy, at(10, 12, 2014, 10, 1, 0));
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("11/12/2014 10:00:00 A")});
        QCOMPARE(copy.hooks.starts.size(), 1);
    }

    // The queue outlives the program. Each change is written at once, so the file
    // a kill leaves is the file as it stands: the next start takes up the rest of
    // the run under way (its nodes not read named), the run queued behind it and
    // the alert still queued when they are less than a day old, and names and
    // drops them when they are older; then a later slot of their sessions that
    // passed meanwhile runs. An orderly stop keeps the run under way as a kill
    // does; a run that ended is not taken up.
    void savedQueueTakenUpAtTheNextStart_data()
    {
        QTest::addColumn<QString>("end");
        QTest::addColumn<TDateTime>("restart");
        QTest::addColumn<bool>("otherCopyReads"); // N2's unit, at the restart
        QTest::newRow("kill, same day") << "kill" << at(10, 12, 2014, 10, 20) << false;
        QTest::newRow("orderly stop, same day") << "stop" << at(10, 12, 2014, 10, 20) << false;
        QTest::newRow("run ended, same day") << "ended" << at(10, 12, 2014, 10, 20) << false;
        QTest::newRow("kill, a day later") << "kill" << at(11, 12, 2014, 10, 20) << false;
        // The note is then that copy's reading's: nothing stays off.
        QTest::newRow("kill, another copy reads N2's unit") << "kill" << at(10, 12, 2014, 10, 20) << true;
    }

    void savedQueueTakenUpAtTheNextStart()
    {
        QFETCH(QString, end);
        QFETCH(TDateTime, restart);
        QFETCH(bool, otherCopyReads);
        const bool sameDay = std::trunc(restart) == std::trunc(at(10, 12, 2014, 0, 0));
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0, {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
        sites.session(QStringLiteral("B"), 1, 10, 0);
        sites.session(QStringLiteral("C"), 1, 23, 0);
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        QByteArray alert(44, '\0');
        std::memcpy(alert.data(), "N9", 2);
        alert[16] = 16;
        Dialogs dialogs;
        {
            auto first = std::make_unique<Copy>(sites.db, 1);
            first->scheduler.QueueFile = file;
            buildAt(*first, at(10, 12, 2014, 9, 0));
            tickAt(*first, at(10, 12, 2014, 10, 0));
            QCOMPARE(first->hooks.starts.size(), 1);
            QCOMPARE(first->hooks.starts[0].session, QStringLiteral("A"));
            // The engine reports the run: N1 read, N2 under way.
            first->hooks.active = true;
            const TDateTime due = at(10, 12, 2014, 10, 0);
            first->scheduler.NoteRun(QStringLiteral("A"), due, QString(), {QStringLiteral("N1"), QStringLiteral("N2"), QStringLiteral("N3")});
            first->scheduler.NoteRun(QStringLiteral("A"), due, QString(), {QStringLiteral("N2"), QStringLiteral("N3")});
            setNowOverride(at(10, 12, 2014, 10, 5));
            first->alerts.Received(alert);
            QVERIFY(first->hooks.texts().contains(QStringLiteral("Events alert received from node <N9>.")));
            if (end == QLatin1String("stop"))
                first->scheduler.NoteRunEnded(true);
            else if (end == QLatin1String("ended"))
                first->scheduler.NoteRunEnded(false);
            // "kill": nothing more happens; the copy's memory is gone.
        }
        // The reading of N2 under way had switched its unit's recorders off.
        const RecordersLeftOff note(QStringLiteral("SN-2"), QStringLiteral("N2"));
        QVERIFY(note.noted);
        TUnitLock otherCopy;
        std::optional<TReadingMark> otherReads;
        if (otherCopyReads) {
            QVERIFY(otherCopy.Acquire(TUnitLock::SerialKey(QStringLiteral("SN-2")), 2));
            otherReads.emplace(2);
        }
        Copy second(sites.db, 1);
        second.scheduler.QueueFile = file;
        setNowOverride(restart);
        // What it takes up runs without the Scheduler page.
        QVERIFY(second.scheduler.TakeUpSavedQueue());
        QVERIFY(second.scheduler.TakenUpRunsWaiting());
        const QStringList log = second.hooks.texts();
        const QString interrupted = QStringLiteral(
            "Session <A>, due at 10/12/2014 10:00:00, was interrupted when the program ended; nodes not read: N2, N3.");
        QCOMPARE(log.contains(interrupted), end != QLatin1String("ended"));
        QCOMPARE(log.contains(QStringLiteral("Node <N2>: the recorders of unit SN-2 stay off until the node is read again.")),
                 end != QLatin1String("ended") && !otherCopyReads);
        if (!sameDay) {
            QVERIFY(log.contains(QStringLiteral("Session <A>: the nodes not read are not read now, the run was due on an earlier day.")));
            QVERIFY(log.contains(QStringLiteral("Session <B>, due at 10/12/2014 10:00:00, had not run when the program ended: it is not run, it was due on an earlier day.")));
            QVERIFY(log.contains(QStringLiteral("Events alert from node <N9>, received at 10/12/2014 10:05:00, was still queued when the program ended: it is dropped, it came on an earlier day.")));
            QVERIFY(second.state.AlertQueue.isEmpty());
            for (const char *session : {"A", "B"})
                QVERIFY(log.contains(QStringLiteral("Session <%1>, due at 11/12/2014 10:00:00, fell due while the "
                                                    "program was not running: it runs now.")
                                         .arg(QLatin1String(session))));
            // C's slot came after the end.
            QVERIFY(log.contains(QStringLiteral("Session <C>, due at 10/12/2014 23:00:00, fell due while the program "
                                                "was not running: it runs now.")));
            QCOMPARE(second.rows(), (QStringList{QStringLiteral("10/12/2014 23:00:00 C"),
                                                 QStringLiteral("11/12/2014 10:00:00 A"),
                                                 QStringLiteral("11/12/2014 10:00:00 B")}));
            return;
        }
        QVERIFY(log.contains(QStringLiteral("Session <B>, due at 10/12/2014 10:00:00, had not run when the program ended: it runs now.")));
        QVERIFY(log.contains(end == QLatin1String("ended")
                                 ? QStringLiteral("Taken up: B. The scheduler clock runs for them although the "
                                                  "Scheduler page is not shown.")
                                 : QStringLiteral("Taken up: A, B. The scheduler clock runs for them although the "
                                                  "Scheduler page is not shown.")));
        QVERIFY(log.contains(QStringLiteral("Events alert from node <N9>, received at 10/12/2014 10:05:00, was still queued when the program ended: it is taken up.")));
        QCOMPARE(second.state.AlertQueue, QList<QByteArray>{alert});
        // The list keeps the taken-up rows through its rebuild, before today's others.
        buildAt(second, restart);
        const QStringList rows = end == QLatin1String("ended")
            ? QStringList{QStringLiteral("10/12/2014 10:00:00 B"), QStringLiteral("10/12/2014 23:00:00 C"),
                          QStringLiteral("11/12/2014 10:00:00 A")}
            : QStringList{QStringLiteral("10/12/2014 10:00:00 A"), QStringLiteral("10/12/2014 10:00:00 B"),
                          QStringLiteral("10/12/2014 23:00:00 C")};
        QCOMPARE(second.rows(), rows);
        // They start one after the other; the rest of A reads N2 and N3 alone.
        tickAt(second, restart);
        QCOMPARE(second.hooks.starts.size(), 1);
        if (end != QLatin1String("ended")) {
            QCOMPARE(second.hooks.starts[0].session, QStringLiteral("A"));
            QCOMPARE(second.hooks.starts[0].nodes, (QStringList{QStringLiteral("N2"), QStringLiteral("N3")}));
            tickAt(second, restart + 1.0 / 86400);
            QCOMPARE(second.hooks.starts.size(), 2);
        }
        QCOMPARE(second.hooks.starts.last().session, QStringLiteral("B"));
        QVERIFY(second.hooks.starts.last().nodes.isEmpty());
        // What was named or taken up is not taken up again by a further start.
        Copy third(sites.db, 1);
        third.scheduler.QueueFile = file;
        third.scheduler.TakeUpSavedQueue();
        QVERIFY(!third.hooks.texts().contains(interrupted));
    }

    // A daily run at 23:50 killed in the middle of a node's reading, which had
    // switched its unit's recorders off. A start after midnight takes the rest up
    // by how long ago it was due, not by its date: the node is read at once, and
    // its reading asks the unit to record again. When the rest is not taken up
    // (too old, or ahead of a clock set back) the node is read at the start all
    // the same: by the session's own run when one is due, else on its own.
    void interruptedRunAcrossMidnight_data()
    {
        QTest::addColumn<TDateTime>("restart");
        QTest::addColumn<QStringList>("nodes"); // of the run started (empty: all)
        QTest::addColumn<QString>("line");
        const QStringList n2{QStringLiteral("N2")};
        const QString rest = QStringLiteral("Session <Nightly>: the nodes not read are read now.");
        QTest::newRow("start at 00:02") << at(11, 12, 2014, 0, 2) << n2 << rest;
        QTest::newRow("start at 00:05") << at(11, 12, 2014, 0, 5) << n2 << rest;
        QTest::newRow("start two days later")
            << at(12, 12, 2014, 0, 2) << QStringList()
            << QStringLiteral("Session <Nightly>, due at 11/12/2014 23:50:00, fell due while the program was not "
                              "running: it runs now.");
        QTest::newRow("clock set back before the run")
            << at(10, 12, 2014, 21, 0) << n2
            << QStringLiteral("Session <Nightly>: N2 read now, so that the recorders the interrupted run left off "
                              "come back on.");
    }
    void interruptedRunAcrossMidnight()
    {
        QFETCH(TDateTime, restart);
        QFETCH(QStringList, nodes);
        QFETCH(QString, line);
        Sites sites;
        sites.session(QStringLiteral("Nightly"), 1, 23, 50, {QStringLiteral("N1"), QStringLiteral("N2")});
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        Dialogs dialogs;
        // Killed while N2's reading had its unit's recorders off.
        cutRun(sites, file, QStringLiteral("Nightly"), at(10, 12, 2014, 23, 0), at(10, 12, 2014, 23, 50),
               {QStringLiteral("N2")});
        const RecordersLeftOff note(QStringLiteral("SN-MIDNIGHT"), QStringLiteral("N2"));
        QVERIFY(note.noted);
        setNowOverride(restart);
        Copy second(sites.db, 1);
        second.scheduler.QueueFile = file;
        QVERIFY(second.scheduler.TakeUpSavedQueue());
        const QStringList log = second.hooks.texts();
        QVERIFY2(log.contains(QStringLiteral("Node <N2>: the recorders of unit SN-MIDNIGHT stay off until the node is "
                                             "read again.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY2(log.contains(line), qPrintable(log.join(QLatin1Char('\n'))));
        tickAt(second, restart + 1.0 / 86400);
        QCOMPARE(second.hooks.starts.size(), 1);
        QCOMPARE(second.hooks.starts[0].session, QStringLiteral("Nightly"));
        QCOMPARE(second.hooks.starts[0].nodes, nodes);
    }

    // A saved queue is outside input: content this program did not write is named
    // in a line and taken up no further than it can be right.
    void savedQueueRefusesBadContent_data()
    {
        const auto seconds = [](int hh, int mm) { return SecondsOf(at(10, 12, 2014, hh, mm)); };
        QByteArray alert(44, '\0');
        std::memcpy(alert.data(), "N9", 2);
        alert[16] = 16;
        const QJsonObject b{{QStringLiteral("session"), QStringLiteral("B")},
                            {QStringLiteral("due"), seconds(10, 0)},
                            {QStringLiteral("madeDue"), false}};
        const auto alertOf = [](const QByteArray &record, qint64 received) {
            return QJsonObject{{QStringLiteral("record"), QString::fromLatin1(record.toBase64())},
                               {QStringLiteral("received"), received}};
        };
        QTest::addColumn<QJsonObject>("queue");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("bTakenUp");
        QTest::newRow("another version") << QJsonObject{{QStringLiteral("version"), 2},
                                                        {QStringLiteral("runs"), QJsonArray{b}}}
                                         << "its version is 2, this program reads version 1" << false;
        QJsonArray many;
        for (int i = 0; i <= TSiteDatabase::MaxNodes; ++i)
            many.append(alertOf(alert, seconds(10, 5)));
        QTest::newRow("more alerts than nodes")
            << QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("runs"), QJsonArray{b}}, {QStringLiteral("alerts"), many}}
            << "the alerts are left out, 3001 of them where there can be 3000 at most." << true;
        QTest::newRow("an alert of another size")
            << QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("runs"), QJsonArray{b}},
                           {QStringLiteral("alerts"), QJsonArray{alertOf(alert.left(10), seconds(10, 5))}}}
            << "an events alert is left out, its record has 10 bytes, not 44." << true;
        QTest::newRow("an alert from the future")
            << QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("runs"), QJsonArray{b}},
                           {QStringLiteral("alerts"), QJsonArray{alertOf(alert, seconds(11, 0))}}}
            << "the events alert from node <N9> is left out, its time 10/12/2014 11:00:00 is ahead of the clock." << true;
        QTest::newRow("a run under way at no date")
            << QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("runs"), QJsonArray{b}},
                           {QStringLiteral("running"),
                            QJsonObject{{QStringLiteral("session"), QStringLiteral("A")},
                                        {QStringLiteral("due"), double(std::numeric_limits<qint64>::min())},
                                        {QStringLiteral("unread"), QJsonArray{QStringLiteral("N1")}}}}}
            << "the run of session <A> is left out, its time is not a date this program handles" << true;
        QTest::newRow("an alert at no date")
            << QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("runs"), QJsonArray{b}},
                           {QStringLiteral("alerts"), QJsonArray{alertOf(alert, std::numeric_limits<qint64>::max() / 2)}}}
            << "the events alert from node <N9> is left out, its time is not a date this program handles" << true;
        QJsonObject madeDueFar = b;
        madeDueFar.insert(QStringLiteral("madeDue"), true);
        madeDueFar.insert(QStringLiteral("offset"), 1 << 30);
        QTest::newRow("an offset of no zone")
            << QJsonObject{{QStringLiteral("version"), 1}, {QStringLiteral("runs"), QJsonArray{b, madeDueFar}}}
            << "the run of session <B> is left out, its time is not a date this program handles" << true;
        QTest::newRow("a run under way in the future")
            << QJsonObject{{QStringLiteral("version"), 1},
                           {QStringLiteral("runs"), QJsonArray{b}},
                           {QStringLiteral("running"),
                            QJsonObject{{QStringLiteral("session"), QStringLiteral("A")},
                                        {QStringLiteral("due"), seconds(12, 0)},
                                        {QStringLiteral("unread"), QJsonArray{QStringLiteral("N1")}}}}}
            << "the run of session <A> is left out, its time 10/12/2014 12:00:00 is ahead of the clock." << true;
    }
    void savedQueueRefusesBadContent()
    {
        QFETCH(QJsonObject, queue);
        QFETCH(QString, line);
        QFETCH(bool, bTakenUp);
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0, {QStringLiteral("N1")});
        sites.session(QStringLiteral("B"), 1, 10, 0);
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        QVERIFY(twtest::writeFile(file, QJsonDocument(queue).toJson()));
        setNowOverride(at(10, 12, 2014, 10, 20));
        Copy copy(sites.db, 1);
        copy.scheduler.QueueFile = file;
        QCOMPARE(copy.scheduler.TakeUpSavedQueue(), bTakenUp);
        const QString log = copy.hooks.texts().join(QLatin1Char('\n'));
        QVERIFY2(log.contains(file + QStringLiteral(": ") + line), qPrintable(log));
        QCOMPARE(copy.rows(), bTakenUp ? QStringList{QStringLiteral("10/12/2014 10:00:00 B")} : QStringList());
        QVERIFY(copy.state.AlertQueue.isEmpty());
        // A run left out still names the nodes it left unread.
        QCOMPARE(log.contains(QStringLiteral("Session <A>, due at 10/12/2014 12:00:00, was interrupted when the "
                                             "program ended; nodes not read: N1.")),
                 QByteArray(QTest::currentDataTag()) == "a run under way in the future");
    }

    // A saved queue that cannot be read is put aside, with a line, before the next
    // save replaces it: what it holds (a hand-off, runs due) is the operator's. A
    // second one does not replace the first kept aside.
    void unreadableQueueIsKeptAside_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("reason");
        QTest::newRow("damaged") << QByteArray("{\"version\": 1, \"running\": {\"session\": \"A\", \"handOff\"")
                                 << "unterminated string";
        QTest::newRow("another version") << QByteArray("{\"version\": 7}")
                                         << "its version is 7, this program reads version 1";
        QTest::newRow("too large") << QByteArray(kMaxSavedQueueBytes + 1, ' ')
                                   << "it is larger than 16777216 bytes";
    }
    void unreadableQueueIsKeptAside()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, reason);
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        setNowOverride(at(10, 12, 2014, 9, 0));
        for (const QString &kept : {file + QStringLiteral(".kept"), file + QStringLiteral(".kept_2")}) {
            QVERIFY(twtest::writeFile(file, content));
            Copy copy(sites.db, 1);
            copy.scheduler.QueueFile = file;
            QVERIFY(!copy.scheduler.TakeUpSavedQueue());
            QCOMPARE(copy.hooks.texts(),
                     (QStringList{QStringLiteral("Cannot read the scheduler's queue ") + file + QStringLiteral(": ")
                                      + reason,
                                  QStringLiteral("The scheduler's queue that could not be read is kept as ") + kept
                                      + QLatin1Char('.')}));
            QCOMPARE(twtest::readFile(kept), content);
            buildAt(copy, at(10, 12, 2014, 9, 0));
            copy.scheduler.SaveQueue();
            QVERIFY(QFile::exists(file));
            QCOMPARE(twtest::readFile(kept), content);
        }
    }

    // The loader's answer a saved hand-off names is read (and deleted) only where the
    // program names answers: "<name>.akf" in the loader's folder. Any other file
    // named by an edited queue is left as it is, with a line, and the hand-off
    // counts as not answered: its reading goes on the loader list.
    void savedQueueReadsAnswersOfTheLoaderFolderOnly_data()
    {
        QTest::addColumn<QString>("ack"); // below the program folder
        QTest::addColumn<bool>("refused");
        QTest::newRow("an answer in the loader's folder") << "loader/kzb_0123456789.akf" << false;
        QTest::newRow("a file of the program folder") << "sites.dat" << true;
        QTest::newRow("climbing out of the loader's folder") << "loader/../precious.akf" << true;
        QTest::newRow("a sub-folder") << "loader/sub/kzb_1.akf" << true;
        QTest::newRow("not an answer's name") << "loader/notes.txt" << true;
    }
    void savedQueueReadsAnswersOfTheLoaderFolderOnly()
    {
        QFETCH(QString, ack);
        QFETCH(bool, refused);
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0, {QStringLiteral("N1")});
        const QString loader = sites.dir.filePath(QStringLiteral("loader")) + QLatin1Char('/');
        sites.db.SetKzbLoaderPath(loader);
        QVERIFY(QDir().mkpath(loader));
        const QString answer = sites.dir.filePath(ack);
        QVERIFY(QDir().mkpath(QFileInfo(answer).absolutePath()));
        const QByteArray content = "[IMPORT]\r\nExitCode=1\r\n";
        QVERIFY(twtest::writeFile(answer, content));
        const qint64 due = SecondsOf(at(10, 12, 2014, 10, 0));
        const QJsonObject job{{QStringLiteral("nodeName"), QStringLiteral("N1")},
                              {QStringLiteral("sessionName"), QStringLiteral("A")},
                              {QStringLiteral("qvlFilename"), sites.dir.filePath(QStringLiteral("N1.qvl"))}};
        const QJsonObject queue{
            {QStringLiteral("version"), 1},
            {QStringLiteral("running"),
             QJsonObject{{QStringLiteral("session"), QStringLiteral("A")},
                         {QStringLiteral("due"), due},
                         {QStringLiteral("unread"), QJsonArray{QStringLiteral("N1")}},
                         {QStringLiteral("handOff"), QJsonObject{{QStringLiteral("node"), QStringLiteral("N1")},
                                                                 {QStringLiteral("ack"), answer},
                                                                 {QStringLiteral("job"), job}}}}}};
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        QVERIFY(twtest::writeFile(file, QJsonDocument(queue).toJson()));
        setNowOverride(at(10, 12, 2014, 10, 20));
        Copy copy(sites.db, 1);
        copy.scheduler.QueueFile = file;
        copy.scheduler.TakeUpSavedQueue();
        const QString log = copy.hooks.texts().join(QLatin1Char('\n'));
        const QString line = file + QStringLiteral(": the loader's answer <") + answer
            + QStringLiteral("> that the hand-off of node <N1> names is not read");
        QVERIFY2(log.contains(line) == refused, qPrintable(log));
        QCOMPARE(QFile::exists(answer), refused);
        if (refused) {
            QCOMPARE(twtest::readFile(answer), content);
            QVERIFY2(log.contains(QStringLiteral("Data transfer to KZB of node <N1> not confirmed")), qPrintable(log));
            QCOMPARE(sites.db.KzbRecoveryCount(), 1);
        } else {
            QVERIFY2(log.contains(QStringLiteral("Data transfer to KZB of node <N1> completed successfully")),
                     qPrintable(log));
            QCOMPARE(sites.db.KzbRecoveryCount(), 0);
        }
    }

    // A loader left running that an edited queue gives a foreign answer file: the
    // loader is still named (to be ended), but its answer is never read or deleted.
    void loaderLeftRunningReadsAnswersOfTheLoaderFolderOnly()
    {
        TSavedQueue queue;
        queue.Loaders << TLoaderLeft{QStringLiteral("N1"), QString(), QStringLiteral("/srv/loader/kzb_1.akf"), 42,
                                     QStringLiteral("id")}
                      << TLoaderLeft{QStringLiteral("N2"), QString(), QStringLiteral("/srv/loader/../sites.dat"), 43,
                                     QStringLiteral("id")};
        QStringList refused;
        RefuseForeignAnswerFile(queue, QStringLiteral("/srv/loader/"), refused);
        QCOMPARE(queue.Loaders.size(), 2);
        QCOMPARE(queue.Loaders[0].AckPath, QStringLiteral("/srv/loader/kzb_1.akf"));
        QVERIFY(queue.Loaders[1].AckPath.isEmpty());
        QCOMPARE(queue.Loaders[1].Pid, 43);
        QCOMPARE(refused.size(), 1);
        QVERIFY2(refused[0].contains(QStringLiteral("<N2>")), qPrintable(refused[0]));
    }

    // The clock stops with the page: when the page shows again, each run that fell
    // due meanwhile gets its line, in the log and in the session's file; a run due
    // this very second is still ahead, and nothing is told twice.
    void missedRunsWhileThePageIsHidden()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 4, 0, {}, 1); // every 4 hours
        sites.session(QStringLiteral("Other"), 2, 11, 0);
        sites.session(QStringLiteral("Off"), 1, 11, 0)->Active = 0;
        setNowOverride(at(10, 12, 2014, 9, 0));
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        buildAt(copy, at(10, 12, 2014, 9, 0));
        tickAt(copy, at(10, 12, 2014, 9, 0, 1));

        // Hidden from 09:00:01 to 16:00:00.
        setNowOverride(at(10, 12, 2014, 16, 0));
        copy.scheduler.ReportMissedRuns();
        const QString why = QStringLiteral(": the scheduler clock runs only while the Scheduler page is shown.");
        const QStringList missed{QStringLiteral("Session <A> did not run at 10/12/2014 10:00:00") + why,
                                 QStringLiteral("Session <B> did not run at 10/12/2014 12:00:00") + why};
        QCOMPARE(copy.hooks.texts(), missed);
        QCOMPARE(copy.hooks.log[0].color, copy.hooks.ErrorColor());
        QCOMPARE(copy.hooks.sessionFile, QStringList({QStringLiteral("A:") + missed[0], QStringLiteral("B:") + missed[1]}));
        copy.scheduler.ReportMissedRuns();
        QCOMPARE(copy.hooks.texts(), missed);
        // B's 16:00 run starts as the list is rebuilt.
        buildAt(copy, at(10, 12, 2014, 16, 0));
        QCOMPARE(copy.rows().first(), QStringLiteral("10/12/2014 16:00:00 B"));
        QVERIFY(dialogs.shown.isEmpty());

        // Days away: at most kMissedLines lines a session, then one for the rest.
        copy.hooks.log.clear();
        setNowOverride(at(10, 1, 2015, 9, 0));
        copy.scheduler.ReportMissedRuns();
        QStringList forB;
        for (const QString &line : copy.hooks.texts())
            if (line.startsWith(QLatin1String("Session <B>")))
                forB << line;
        QCOMPARE(forB.size(), TScheduler::kMissedLines + 1);
        QCOMPARE(forB[0], QStringLiteral("Session <B> did not run at 10/12/2014 20:00:00") + why);
        QCOMPARE(forB.last(), QStringLiteral("Session <B> did not run at its further times up to 10/01/2015 "
                                             "09:00:00 either: the Scheduler page was not shown."));
        QCOMPARE(copy.hooks.texts().size() - forB.size(), 30); // A: 11/12 to 09/01, at 10:00
    }

    // The countdown takes its 30 s on a steady clock: a wall clock that stalls or
    // is set back does not stretch it (a busy event loop only delays its ticks).
    void countdownKeepsItsTime()
    {
        setNowOverride(at(10, 12, 2014, 9, 59, 30));
        TScheduleDlg dlg;
        qint64 steady = 5000;
        dlg.Clock = [&steady] { return steady; };
        dlg.DueTime = at(10, 12, 2014, 10, 0);
        dlg.Timer1Timer();
        QCOMPARE(dlg.Bar->value(), 30);
        steady += 20000; // the wall clock stood still meanwhile
        dlg.Timer1Timer();
        QCOMPARE(dlg.Bar->value(), 10);
        QVERIFY(dlg.Timer1->isActive());
        steady += 8500;
        setNowOverride(at(10, 12, 2014, 9, 0)); // and is now set back an hour
        dlg.Timer1Timer();
        QVERIFY(!dlg.Timer1->isActive());
        QCOMPARE(dlg.result(), int(mrCancel));
    }

    // Every text of the countdown dialog shows whole at the font in use, at the
    // dialog's least sizes; Cancel grows it for the confirmation panel, No gives the
    // height back.
    void countdownDialogShowsItsTextsWhole()
    {
        TScheduleDlg dlg;
        dlg.Timer1->stop();
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QVERIFY2(twtest::cutTexts(&dlg).isEmpty(), qPrintable(twtest::cutTexts(&dlg).join(QLatin1Char('\n'))));
        QVERIFY(dlg.width() >= TScheduleDlg::kClientWidth);
        QVERIFY(dlg.height() >= TScheduleDlg::kClientHeight);
        QVERIFY(dlg.width() >= TitleBarWidth(&dlg));
        const QSize counting = dlg.size();

        dlg.BtnCancel->click();
        QVERIFY(dlg.PanelStop->isVisible() && !dlg.Label2->isVisible() && !dlg.BtnCancel->isVisible());
        QVERIFY(dlg.height() >= TScheduleDlg::kClientHeightAsking);
        QCOMPARE(dlg.width(), counting.width());
        QCoreApplication::processEvents();
        QVERIFY2(twtest::cutTexts(&dlg).isEmpty(), qPrintable(twtest::cutTexts(&dlg).join(QLatin1Char('\n'))));
        // The panel's text over the dialog's width, not in a column beside the buttons.
        QVERIFY(dlg.LabelStop1->width() > dlg.width() / 2);

        dlg.BtnNo->click();
        QVERIFY(!dlg.PanelStop->isVisible() && dlg.Label2->isVisible());
        QCOMPARE(dlg.size(), counting);
    }

    void okStartsAtOnce()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        dialogs.results = {mrOk};
        dialogs.during = [](TScheduleDlg *) { setNowOverride(at(10, 12, 2014, 9, 59, 40)); };
        buildAt(copy, at(10, 12, 2014, 9, 0));
        tickAt(copy, at(10, 12, 2014, 9, 59, 30));
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.hooks.starts[0].due, at(10, 12, 2014, 9, 59, 30));
    }

    void cancelRemovesEveryDueRow()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 10, 0);
        sites.session(QStringLiteral("C"), 1, 11, 0);
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        dialogs.results = {mrYes};
        buildAt(copy, at(10, 12, 2014, 9, 0));
        copy.state.AlertQueue = {QByteArray(44, 'x'), QByteArray(44, 'y'), QByteArray(44, 'z')};
        copy.state.SchedulerMinute = 59; // the minute's due check has run
        tickAt(copy, at(10, 12, 2014, 9, 59, 30));
        QCOMPARE(copy.hooks.texts(), QStringList({QStringLiteral("Session <A> cancelled."),
                                                  QStringLiteral("Session <B> cancelled.")}));
        QCOMPARE(copy.hooks.sessionFile,
                 QStringList({QStringLiteral("A:Session <A> cancelled."), QStringLiteral("B:Session <B> cancelled.")}));
        QVERIFY(copy.state.AlertQueue.isEmpty());
        // The cancelled sessions are back at once with their next runs, for
        // "Schedule Now", and the cancelled slot does not start.
        const QStringList after{QStringLiteral("10/12/2014 11:00:00 C"), QStringLiteral("11/12/2014 10:00:00 A"),
                                QStringLiteral("11/12/2014 10:00:00 B")};
        QCOMPARE(copy.rows(), after);
        tickAt(copy, at(10, 12, 2014, 9, 59, 40));
        QCOMPARE(copy.rows(), after);
        tickAt(copy, at(10, 12, 2014, 10, 0, 0));
        QVERIFY(copy.hooks.starts.isEmpty());
        QCOMPARE(copy.rows(), after);
        QCOMPARE(dialogs.shown.size(), 1);
    }

    // Two rows due together: the second starts after the first without a dialog; a
    // row that fell due during a long session starts in the first tick after it.
    void rowsDueDuringASession()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 10, 0);
        sites.session(QStringLiteral("Late"), 1, 10, 3);
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        buildAt(copy, at(10, 12, 2014, 9, 0));
        tickAt(copy, at(10, 12, 2014, 9, 59, 30));
        tickAt(copy, at(10, 12, 2014, 10, 0, 0));
        QCOMPARE(copy.hooks.starts.size(), 1);
        copy.hooks.active = true;
        tickAt(copy, at(10, 12, 2014, 10, 0, 30));
        copy.hooks.active = false;
        tickAt(copy, at(10, 12, 2014, 10, 0, 31));
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].session, QStringLiteral("B"));
        QCOMPARE(dialogs.shown.size(), 1);
        // "Late" falls due at 10:03 while B runs until 10:05.
        copy.hooks.active = true;
        tickAt(copy, at(10, 12, 2014, 10, 5, 0));
        copy.hooks.active = false;
        tickAt(copy, at(10, 12, 2014, 10, 5, 10));
        QCOMPARE(dialogs.shown.size(), 2);
        QCOMPARE(copy.hooks.starts.size(), 3);
        QCOMPARE(copy.hooks.starts[2].session, QStringLiteral("Late"));
        QCOMPARE(copy.hooks.starts[2].due, at(10, 12, 2014, 10, 3));
    }

    // What waits behind a run gets one line as it falls due: another session's
    // slot and an events alert; both run once the run has ended.
    void runsWaitingBehindARunAreNamed()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 10, 3);
        sites.session(QStringLiteral("C"), 1, 23, 0, {QStringLiteral("N9")});
        sites.node(QStringLiteral("N9"), QStringLiteral("10.0.0.9"));
        Copy copy(sites.db, 1);
        copy.hooks.keepReceipts = false;
        Dialogs dialogs;
        buildAt(copy, at(10, 12, 2014, 9, 0));
        tickAt(copy, at(10, 12, 2014, 10, 0, 0));
        QCOMPARE(copy.hooks.starts.size(), 1);
        copy.hooks.active = true; // A runs until 10:10
        QByteArray alert(44, '\0');
        std::memcpy(alert.data(), "N9", 2);
        alert[16] = 16;
        for (int s = 30; s < 600; s += 30) {
            if (s == 240) {
                setNowOverride(at(10, 12, 2014, 10, 4, 0));
                copy.alerts.Received(alert);
            }
            tickAt(copy, at(10, 12, 2014, 10, s / 60, s % 60));
        }
        QCOMPARE(copy.hooks.texts(),
                 (QStringList{QStringLiteral("Session <B>, due at 10/12/2014 10:03:00, waits for the session under way "
                                             "to end."),
                              QStringLiteral("Events alert from node <N9> waits for the session under way to end.")}));
        QVERIFY(copy.hooks.sessionFile.contains(
            QStringLiteral("B:Session <B>, due at 10/12/2014 10:03:00, waits for the session under way to end.")));
        copy.hooks.active = false;
        tickAt(copy, at(10, 12, 2014, 10, 10, 0));
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].session, QStringLiteral("B"));
        tickAt(copy, at(10, 12, 2014, 10, 10, 1));
        QVERIFY(copy.state.AlertQueue.isEmpty());
        QCOMPARE(copy.scheduler.FindRow(QStringLiteral("C"))->data(0, TScheduler::kAlertNodeRole).toString(),
                 QStringLiteral("N9"));
    }

    // A session's row is back with its next run at the first tick after the run,
    // in the same minute: "Schedule Now" reaches it at once.
    void rowBackRightAfterItsRun()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 18, 0);
        Copy copy(sites.db, 1);
        ScriptedMessages messages;
        Dialogs dialogs;
        buildAt(copy, at(10, 12, 2014, 9, 0));
        tickAt(copy, at(10, 12, 2014, 9, 59, 30));
        tickAt(copy, at(10, 12, 2014, 10, 0, 0));
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("10/12/2014 18:00:00 B")});
        copy.hooks.active = true;
        tickAt(copy, at(10, 12, 2014, 10, 0, 20));
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("10/12/2014 18:00:00 B")});
        copy.hooks.active = false;
        tickAt(copy, at(10, 12, 2014, 10, 0, 21));
        QCOMPARE(copy.rows(), (QStringList{QStringLiteral("10/12/2014 18:00:00 B"), QStringLiteral("11/12/2014 10:00:00 A")}));
        copy.list.setCurrentItem(copy.scheduler.FindRow(QStringLiteral("A")));
        messages.push(mrYes);
        setNowOverride(at(10, 12, 2014, 10, 0, 25));
        copy.scheduler.ScheduleSessionNow();
        QCOMPARE(copy.rows().first(), QStringLiteral("10/12/2014 10:00:55 A"));
        tickAt(copy, at(10, 12, 2014, 10, 0, 55));
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].session, QStringLiteral("A"));
    }

    // Schedule now: 30 s ahead; the row keeps its time through the refresh after a
    // session that ended in the same minute.
    void scheduleNow()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 18, 0);
        Copy copy(sites.db, 1);
        ScriptedMessages messages;
        Dialogs dialogs;
        buildAt(copy, at(10, 12, 2014, 9, 0));
        tickAt(copy, at(10, 12, 2014, 9, 59, 30));
        tickAt(copy, at(10, 12, 2014, 10, 0, 0)); // A starts; a refresh is pending
        copy.hooks.active = true;
        tickAt(copy, at(10, 12, 2014, 10, 15, 20));
        copy.hooks.active = false;
        // No row selected.
        copy.scheduler.ScheduleSessionNow();
        QCOMPARE(messages.lastText(), QStringLiteral("No selected item"));
        copy.list.setCurrentItem(copy.scheduler.FindRow(QStringLiteral("B")));
        messages.push(mrNo);
        copy.scheduler.ScheduleSessionNow();
        QCOMPARE(messages.lastText(), QStringLiteral("Schedule the session <B> now ?"));
        QCOMPARE(copy.hooks.log.size(), 0);
        // The row loses its selection while the question is up: "No selected item",
        // and no line says that anything was scheduled.
        setMessageAnswerer([&copy](const MessageRecord &box) {
            if (box.buttons & mbYes) {
                copy.list.clearSelection();
                return int(mrYes);
            }
            return int(mrOk);
        });
        copy.scheduler.ScheduleSessionNow();
        QCOMPARE(messageLog().back().text, QStringLiteral("No selected item"));
        QCOMPARE(copy.hooks.log.size(), 0);
        QVERIFY(!copy.state.StartDueNow);
        ScriptedMessages again;
        copy.list.setCurrentItem(copy.scheduler.FindRow(QStringLiteral("B")));
        again.push(mrYes);
        setNowOverride(at(10, 12, 2014, 10, 15, 42, 700));
        copy.scheduler.ScheduleSessionNow();
        QCOMPARE(copy.hooks.texts(), QStringList({QString(), QStringLiteral("Session <B> scheduled now.")}));
        QCOMPARE(copy.rows().first(), QStringLiteral("10/12/2014 10:16:12 B"));
        QVERIFY(copy.state.StartDueNow);
        // The refresh rebuild in the next tick keeps the made-due row.
        tickAt(copy, at(10, 12, 2014, 10, 15, 43));
        QCOMPARE(copy.rows().first(), QStringLiteral("10/12/2014 10:16:12 B"));
        tickAt(copy, at(10, 12, 2014, 10, 16, 12));
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].session, QStringLiteral("B"));
        QCOMPARE(copy.hooks.starts[1].due, at(10, 12, 2014, 10, 16, 12));
    }

    void removeFromScheduling()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 11, 0);
        Copy copy(sites.db, 1);
        ScriptedMessages messages;
        buildAt(copy, at(10, 12, 2014, 9, 0));
        // A row an alert made due: its removal lets the list be refreshed again.
        copy.scheduler.SetRowDue(copy.list.topLevelItem(0), at(10, 12, 2014, 9, 0, 30), true, QStringLiteral("N1"));
        copy.state.AlertSessionPending = true;
        copy.list.setCurrentItem(copy.list.topLevelItem(0));
        messages.push(mrYes);
        copy.scheduler.RemoveFromScheduling();
        QVERIFY(!copy.state.AlertSessionPending);
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("Remove the session temporarily from scheduling ?")});
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("10/12/2014 11:00:00 B")});
        QCOMPARE(copy.hooks.texts(), QStringList{QStringLiteral("Session <A> temporarily removed from scheduling.")});
        QCOMPARE(copy.hooks.sessionFile.size(), 1);
        copy.list.clearSelection();
        copy.scheduler.RemoveFromScheduling();
        QCOMPARE(messages.lastText(), QStringLiteral("No selected item"));
    }

    // An alert's node goes to the engine only with its own row.
    void alertNodeRidesOnItsRow()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 11, 0);
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        buildAt(copy, at(10, 12, 2014, 9, 59, 0));
        copy.scheduler.SetRowDue(copy.scheduler.FindRow(QStringLiteral("B")), at(10, 12, 2014, 10, 0, 10), true,
                                 QStringLiteral("N1"));
        for (int s = 30; s < 60; s += 10) {
            tickAt(copy, at(10, 12, 2014, 9, 59, s));
        }
        tickAt(copy, at(10, 12, 2014, 10, 0, 0));
        copy.state.StartDueNow = true;
        tickAt(copy, at(10, 12, 2014, 10, 0, 10));
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[0].session, QStringLiteral("A"));
        QCOMPARE(copy.hooks.starts[0].alertNode, QString());
        QCOMPARE(copy.hooks.starts[1].session, QStringLiteral("B"));
        QCOMPARE(copy.hooks.starts[1].alertNode, QStringLiteral("N1"));
        QVERIFY(copy.state.AlertNodeName.isEmpty());
    }

    // A restart inside the hour the clock repeats: what ran in its first pass
    // (kept in the saved queue with the slot each session last ran) does not run
    // again in the second; the next slots run once, at their instants.
    void restartInTheRepeatedHour()
    {
        RomeTime rome;
        Sites sites;
        sites.session(QStringLiteral("Daily"), 1, 2, 15);
        sites.session(QStringLiteral("Hourly"), 1, 1, 0, {}, 1);
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        Dialogs dialogs;
        {
            Copy first(sites.db, 1);
            first.scheduler.QueueFile = file;
            setNowInstantOverride(utc(24, 10, 2015, 23, 50)); // 01:50 summer time
            first.scheduler.BuildScheduledList();
            for (qint64 t = utc(24, 10, 2015, 23, 59); t <= utc(25, 10, 2015, 0, 40); t += 60)
                tickAtInstant(first, t);
            QCOMPARE(first.hooks.starts.size(), 2); // Hourly at 02:00, Daily at 02:15
            // Killed at 02:40 summer time.
        }
        Copy second(sites.db, 1);
        second.scheduler.QueueFile = file;
        setNowInstantOverride(utc(25, 10, 2015, 1, 10)); // 02:10 winter time
        second.scheduler.TakeUpSavedQueue();
        second.scheduler.BuildScheduledList();
        QCOMPARE(second.rows(), (QStringList{QStringLiteral("25/10/2015 03:00:00 Hourly"),
                                             QStringLiteral("26/10/2015 02:15:00 Daily")}));
        for (qint64 t = utc(25, 10, 2015, 1, 10); t <= utc(25, 10, 2015, 2, 1); t += 60)
            tickAtInstant(second, t);
        QCOMPARE(second.hooks.starts.size(), 1);
        QCOMPARE(second.hooks.starts[0].session, QStringLiteral("Hourly"));
        QCOMPARE(second.hooks.starts[0].due, at(25, 10, 2015, 3, 0));
    }

    // A run killed in the last hour of summer time is taken up in the repeated
    // hour after it: it is not ahead of the clock. A file written without offsets
    // reads its times as local ones.
    void interruptedRunTakenUpInTheRepeatedHour_data()
    {
        QTest::addColumn<bool>("offsets");
        QTest::newRow("with offsets") << true;
        QTest::newRow("local times only") << false;
    }
    void interruptedRunTakenUpInTheRepeatedHour()
    {
        QFETCH(bool, offsets);
        RomeTime rome;
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 2, 40, {QStringLiteral("N1"), QStringLiteral("N2")});
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        QJsonObject running{{QStringLiteral("session"), QStringLiteral("A")},
                            {QStringLiteral("due"), SecondsOf(at(25, 10, 2015, 2, 40))},
                            {QStringLiteral("unread"), QJsonArray{QStringLiteral("N2")}}};
        if (offsets)
            running.insert(QStringLiteral("offset"), 7200);
        QVERIFY(twtest::writeFile(file, QJsonDocument(QJsonObject{{QStringLiteral("version"), 1},
                                                                  {QStringLiteral("running"), running}})
                                            .toJson()));
        Dialogs dialogs;
        Copy copy(sites.db, 1);
        copy.scheduler.QueueFile = file;
        setNowInstantOverride(utc(25, 10, 2015, 1, 10)); // 02:10 winter time
        QVERIFY(copy.scheduler.TakeUpSavedQueue());
        const QStringList log = copy.hooks.texts();
        QVERIFY2(log.contains(QStringLiteral("Session <A>, due at 25/10/2015 02:40:00, was interrupted when the "
                                             "program ended; nodes not read: N2.")),
                 qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(log.contains(QStringLiteral("Session <A>: the nodes not read are read now.")));
        tickAtInstant(copy, utc(25, 10, 2015, 1, 10));
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.hooks.starts[0].nodes, QStringList{QStringLiteral("N2")});
        QCOMPARE(copy.hooks.starts[0].due, at(25, 10, 2015, 2, 40));
    }

    // "Schedule Now" and an events alert in the last 30 s before the clock goes
    // back start 30 s later, not an hour later.
    void madeDueJustBeforeTheClockGoesBack()
    {
        RomeTime rome;
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0, {QStringLiteral("N1")});
        sites.session(QStringLiteral("B"), 1, 11, 0, {QStringLiteral("N2")});
        sites.node(QStringLiteral("N2"), QStringLiteral("10.0.0.2"));
        Copy copy(sites.db, 1);
        ScriptedMessages messages;
        Dialogs dialogs;
        setNowInstantOverride(utc(25, 10, 2015, 0, 59, 45)); // 02:59:45 summer time
        copy.scheduler.BuildScheduledList();
        copy.list.setCurrentItem(copy.scheduler.FindRow(QStringLiteral("A")));
        messages.push(mrYes);
        copy.scheduler.ScheduleSessionNow();
        QByteArray alert(44, '\0');
        std::memcpy(alert.data(), "N2", 2);
        alert[16] = 16;
        copy.state.AlertQueue << alert;
        QVERIFY(copy.alerts.StartAlertSession());
        QCOMPARE(copy.rows(), (QStringList{QStringLiteral("25/10/2015 02:00:15 A"),
                                           QStringLiteral("25/10/2015 02:00:15 B")}));
        tickAtInstant(copy, utc(25, 10, 2015, 1, 0, 14));
        QVERIFY(copy.hooks.starts.isEmpty());
        tickAtInstant(copy, utc(25, 10, 2015, 1, 0, 15));
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.hooks.starts[0].session, QStringLiteral("A"));
        tickAtInstant(copy, utc(25, 10, 2015, 1, 0, 16));
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].alertNode, QStringLiteral("N2"));
    }

    // A slot that falls due while the program is starting: with the program started
    // on the Scheduler page it runs late, at its time; with the page opened later
    // it is named as missed. Never passed over in silence, also when it falls in
    // the very second the scheduler is made, or the saved queue held it ahead.
    void slotWhileTheProgramStarts_data()
    {
        QTest::addColumn<TDateTime>("made");
        QTest::addColumn<bool>("onPage");
        QTest::addColumn<bool>("queued"); // the last run of the program listed it
        QTest::newRow("0.5 s before, on the page") << at(10, 12, 2014, 9, 59, 59, 500) << true << false;
        QTest::newRow("in its second, on the page") << at(10, 12, 2014, 10, 0, 0, 300) << true << false;
        QTest::newRow("queued ahead, on the page") << at(10, 12, 2014, 9, 59, 59, 300) << true << true;
        QTest::newRow("0.5 s before, page opened later") << at(10, 12, 2014, 9, 59, 59, 500) << false << false;
        QTest::newRow("in its second, page opened later") << at(10, 12, 2014, 10, 0, 0, 300) << false << false;
    }
    void slotWhileTheProgramStarts()
    {
        QFETCH(TDateTime, made);
        QFETCH(bool, onPage);
        QFETCH(bool, queued);
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0);
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        Dialogs dialogs;
        if (queued) {
            Copy last(sites.db, 1);
            last.scheduler.QueueFile = file;
            buildAt(last, at(10, 12, 2014, 9, 50));
            last.scheduler.SaveQueue();
        }
        setNowOverride(made);
        Copy copy(sites.db, 1);
        copy.scheduler.QueueFile = file;
        QVERIFY(!copy.scheduler.TakeUpSavedQueue());
        // The page is shown: by the start-up step two seconds on, or by the operator.
        setNowOverride(made + (onPage ? 2.0 : 60.0) / 86400);
        if (onPage)
            copy.scheduler.ClockRunsFromStart();
        copy.scheduler.ReportMissedRuns();
        copy.scheduler.BuildScheduledList();
        copy.scheduler.Tick();
        if (onPage) {
            QCOMPARE(copy.hooks.starts.size(), 1);
            QCOMPARE(copy.hooks.starts[0].due, at(10, 12, 2014, 10, 0));
            QCOMPARE(copy.hooks.texts(), QStringList{QStringLiteral(
                                             "Session <A>, due at 10/12/2014 10:00:00, fell due while the program was "
                                             "starting: it runs now.")});
        } else {
            QVERIFY(copy.hooks.starts.isEmpty());
            QCOMPARE(copy.hooks.texts(), QStringList{QStringLiteral(
                                             "Session <A> did not run at 10/12/2014 10:00:00: the scheduler clock "
                                             "runs only while the Scheduler page is shown.")});
        }
        // Either way its next run is tomorrow's, and the queue holds that.
        tickAt(copy, made + 120.0 / 86400);
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("11/12/2014 10:00:00 A")});
        QVERIFY(twtest::readFile(file).contains(QByteArray::number(SecondsOf(at(11, 12, 2014, 10, 0)))));
    }

    // A run made due by "Schedule Now" or by an events alert at a time the clock
    // has shown before (the hour it repeats, a clock set back) counts as run at the
    // later of its time and the slot that ran: that slot does not run again.
    void madeDueRunKeepsTheSlotThatRan_data()
    {
        QTest::addColumn<bool>("alert");
        QTest::addColumn<qint64>("ran");     // the slot's run, daily at 02:15
        QTest::addColumn<qint64>("madeDue"); // the clock then, at which the run is made due
        QTest::addColumn<qint64>("until");
        // 02:15 summer time (00:15 UTC), then 02:05 winter time (01:05 UTC).
        const qint64 autumnRan = utc(25, 10, 2015, 0, 15), autumnMade = utc(25, 10, 2015, 1, 5);
        // 02:15 on an ordinary day, then the clock set back to 01:50.
        const qint64 dayRan = utc(10, 12, 2014, 1, 15), dayMade = utc(10, 12, 2014, 0, 50);
        QTest::newRow("schedule now, repeated hour") << false << autumnRan << autumnMade << utc(25, 10, 2015, 1, 30);
        QTest::newRow("alert, repeated hour") << true << autumnRan << autumnMade << utc(25, 10, 2015, 1, 30);
        QTest::newRow("schedule now, clock set back") << false << dayRan << dayMade << utc(10, 12, 2014, 1, 30);
        QTest::newRow("alert, clock set back") << true << dayRan << dayMade << utc(10, 12, 2014, 1, 30);
    }
    void madeDueRunKeepsTheSlotThatRan()
    {
        QFETCH(bool, alert);
        QFETCH(qint64, ran);
        QFETCH(qint64, madeDue);
        QFETCH(qint64, until);
        RomeTime rome;
        Sites sites;
        sites.session(QStringLiteral("Daily"), 1, 2, 15, {QStringLiteral("N1")});
        sites.node(QStringLiteral("N1"), QStringLiteral("10.0.0.1"));
        Copy copy(sites.db, 1);
        ScriptedMessages messages;
        Dialogs dialogs;
        setNowInstantOverride(ran - 600);
        copy.scheduler.BuildScheduledList();
        for (qint64 t = ran - 60; t <= ran + 60; t += 10)
            tickAtInstant(copy, t);
        QCOMPARE(copy.hooks.starts.size(), 1);
        setNowInstantOverride(madeDue);
        if (alert) {
            QByteArray record(44, '\0');
            std::memcpy(record.data(), "N1", 2);
            record[16] = 16;
            copy.state.AlertQueue << record;
            QVERIFY(copy.alerts.StartAlertSession());
        } else {
            copy.list.setCurrentItem(copy.scheduler.FindRow(QStringLiteral("Daily")));
            messages.push(mrYes);
            copy.scheduler.ScheduleSessionNow();
        }
        for (qint64 t = madeDue; t <= until; t += 10)
            tickAtInstant(copy, t);
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].alertNode, alert ? QStringLiteral("N1") : QString());
        QCOMPARE(copy.rows().size(), 1);
        QVERIFY2(copy.rows()[0].endsWith(QStringLiteral(" 02:15:00 Daily")), qPrintable(copy.rows()[0]));
        QVERIFY(copy.scheduler.InstantOf(copy.list.topLevelItem(0)) > until + 12 * 3600);
    }

    // Slots that pass without running are each named (one line a session): a clock
    // set forward a day, the program closed for two hours or for two days.
    void passedSlotsAreNamed()
    {
        const QString why = QStringLiteral(": the time passed before it could start.");
        {
            Sites sites;
            sites.session(QStringLiteral("Hourly"), 1, 1, 0, {}, 1);
            Copy copy(sites.db, 1);
            Dialogs dialogs;
            buildAt(copy, at(10, 12, 2014, 10, 30));
            tickAt(copy, at(10, 12, 2014, 11, 0)); // runs
            tickAt(copy, at(10, 12, 2014, 11, 1));
            copy.hooks.log.clear();
            copy.stepClock(at(11, 12, 2014, 11, 2), 1000); // the clock is set a day forward
            copy.scheduler.Tick();
            tickAt(copy, at(11, 12, 2014, 11, 3));
            // The slot due first runs late; the 23 after it are named.
            QCOMPARE(copy.hooks.starts.size(), 2);
            QStringList times;
            for (int h = 13; h < 24; ++h)
                times << QStringLiteral("10/12/2014 %1:00:00").arg(h, 2, 10, QLatin1Char('0'));
            for (int h = 0; h <= 11; ++h)
                times << QStringLiteral("11/12/2014 %1:00:00").arg(h, 2, 10, QLatin1Char('0'));
            QCOMPARE(copy.hooks.texts(), QStringList{QStringLiteral("Session <Hourly> did not run at ")
                                                     + times.join(QStringLiteral(", ")) + why});
            QCOMPARE(copy.rows(), QStringList{QStringLiteral("11/12/2014 12:00:00 Hourly")});
        }
        // `waited`: a run was under way from the build to then, the rows waiting.
        const auto closed = [&](const QStringList &sessions, TDateTime stop, TDateTime restart, TDateTime waited = 0) {
            auto sites = std::make_unique<Sites>();
            sites->session(QStringLiteral("Hourly"), 1, 1, 0, {}, 1);
            sites->session(QStringLiteral("Daily"), 1, 10, 0);
            const QString file = sites->dir.filePath(QStringLiteral("schedule_S1.dat"));
            Dialogs dialogs;
            {
                Copy first(sites->db, 1);
                first.scheduler.QueueFile = file;
                buildAt(first, stop);
                first.scheduler.SaveQueue();
                if (waited != 0) {
                    first.hooks.active = true;
                    tickAt(first, waited);
                }
            }
            Copy second(sites->db, 1);
            second.scheduler.QueueFile = file;
            setNowOverride(restart);
            second.scheduler.TakeUpSavedQueue();
            QStringList lines;
            for (const QString &line : second.hooks.texts())
                for (const QString &s : sessions)
                    if (line.startsWith(QStringLiteral("Session <") + s + QLatin1Char('>')))
                        lines << line;
            return lines;
        };
        // Closed from 10:30 to 12:45: 11:00, due after the end, runs now, 12:00 is
        // named.
        QCOMPARE(closed({QStringLiteral("Hourly")}, at(10, 12, 2014, 10, 30), at(10, 12, 2014, 12, 45)),
                 (QStringList{QStringLiteral("Session <Hourly> did not run at 10/12/2014 12:00:00") + why,
                              QStringLiteral("Session <Hourly>, due at 10/12/2014 11:00:00, fell due while the "
                                             "program was not running: it runs now.")}));
        // Closed from Monday 09:00 to Wednesday 15:00: Monday's and Tuesday's runs
        // are named, Wednesday's, the first of the last day, runs now.
        QCOMPARE(closed({QStringLiteral("Daily")}, at(8, 12, 2014, 9, 0), at(10, 12, 2014, 15, 0)),
                 (QStringList{QStringLiteral("Session <Daily> did not run at 08/12/2014 10:00:00, 09/12/2014 "
                                             "10:00:00") + why,
                              QStringLiteral("Session <Daily>, due at 10/12/2014 10:00:00, fell due while the program "
                                             "was not running: it runs now.")}));
        // Closed from Monday 09:00 to Tuesday 08:00: Monday's run, less than a day
        // old, runs now.
        QCOMPARE(closed({QStringLiteral("Daily")}, at(8, 12, 2014, 9, 0), at(9, 12, 2014, 8, 0)),
                 QStringList{QStringLiteral("Session <Daily>, due at 08/12/2014 10:00:00, fell due while the program "
                                            "was not running: it runs now.")});
        // Closed at 10:30 with the 10:00 run waiting behind another: it had not run
        // when the program ended.
        QCOMPARE(closed({QStringLiteral("Daily")}, at(10, 12, 2014, 9, 0), at(10, 12, 2014, 12, 0), at(10, 12, 2014, 10, 30)),
                 QStringList{QStringLiteral("Session <Daily>, due at 10/12/2014 10:00:00, had not run when the program "
                                            "ended: it runs now.")});
    }

    // A slot run while the clock was ahead (a date typed wrong, a hardware clock a
    // time service corrects later) does not hold its session back until the clock
    // shows that time again: once the clock is right, in the same run or at the
    // next start, it is named and forgotten and the session runs by the clock.
    // A clock set back by less than the session's period never runs a slot twice.
    void slotRunWhileTheClockWasAhead_data()
    {
        QTest::addColumn<int>("aheadDays");
        QTest::addColumn<int>("aheadHours");
        QTest::addColumn<bool>("restart");
        QTest::addColumn<QString>("line"); // empty: the slot that ran is kept
        QTest::addColumn<QString>("next");
        const QString forgotten = QStringLiteral(
            "Session <Nightly> ran at %1 23:50:00 while the clock was ahead; the clock went back to 10/12/2014 "
            "23:55:00: that run is forgotten, and the session runs by the clock from now on.");
        const QString refused = QStringLiteral(
            "The scheduler's queue %1: the last run of session <Nightly> is left out, its time %2 23:50:00 is ahead "
            "of the clock.");
        const QString tomorrow = QStringLiteral("11/12/2014 23:50:00 Nightly");
        QTest::newRow("a day, same run") << 1 << 0 << false << forgotten.arg(QStringLiteral("11/12/2014")) << tomorrow;
        QTest::newRow("a year, same run") << 365 << 0 << false << forgotten.arg(QStringLiteral("10/12/2015")) << tomorrow;
        QTest::newRow("a day, restart") << 1 << 0 << true << refused.arg(QStringLiteral("%1"), QStringLiteral("11/12/2014"))
                                        << tomorrow;
        QTest::newRow("a year, restart")
            << 365 << 0 << true << refused.arg(QStringLiteral("%1"), QStringLiteral("10/12/2015")) << tomorrow;
        // Five hours fast: the 23:50 run was made at 18:50; the night's slot runs.
        QTest::newRow("5 h, same run")
            << 0 << 5 << false
            << QStringLiteral("Session <Nightly> ran at 10/12/2014 23:50:00 while the clock was ahead; the clock went "
                              "back to 10/12/2014 18:55:00: that run is forgotten, and the session runs by the clock "
                              "from now on.")
            << QStringLiteral("10/12/2014 23:50:00 Nightly");
    }
    void slotRunWhileTheClockWasAhead()
    {
        QFETCH(int, aheadDays);
        QFETCH(int, aheadHours);
        QFETCH(bool, restart);
        QFETCH(QString, line);
        QFETCH(QString, next);
        Sites sites;
        sites.session(QStringLiteral("Nightly"), 1, 23, 50);
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        Dialogs dialogs;
        const double ahead = aheadDays + aheadHours / 24.0;
        // The clock shows 10/12/2014 23:40 plus `ahead`; the slot of that day runs.
        auto first = std::make_unique<Copy>(sites.db, 1);
        first->scheduler.QueueFile = file;
        buildAt(*first, at(10, 12, 2014, 23, 40) - aheadHours / 24.0 + ahead);
        tickAt(*first, at(10, 12, 2014, 23, 50) - aheadHours / 24.0 + ahead);
        QCOMPARE(first->hooks.starts.size(), 1);
        tickAt(*first, at(10, 12, 2014, 23, 50, 5) - aheadHours / 24.0 + ahead);
        Copy *copy = first.get();
        std::unique_ptr<Copy> second;
        const TDateTime right = at(10, 12, 2014, 23, 55) - aheadHours / 24.0;
        if (restart) {
            first.reset(); // killed; started again with the right clock
            setNowOverride(right);
            second = std::make_unique<Copy>(sites.db, 1);
            second->scheduler.QueueFile = file;
            second->scheduler.TakeUpSavedQueue();
            second->scheduler.BuildScheduledList();
            copy = second.get();
        } else {
            tickAt(*copy, right + ahead - 1.0 / 86400); // the last second of the clock ahead
            copy->stepClock(right, 1000);                // the clock is put right
            copy->scheduler.Tick();
        }
        const QStringList log = copy->hooks.texts();
        if (line.isEmpty())
            QVERIFY2(log.isEmpty(), qPrintable(log.join(QLatin1Char('\n'))));
        else
            QVERIFY2(log.contains(restart ? line.arg(file) : line), qPrintable(log.join(QLatin1Char('\n'))));
        QCOMPARE(copy->rows(), QStringList{next});
        // The session runs at its next slot by the clock, once.
        const int before = int(copy->hooks.starts.size());
        const TDateTime slot = DateTimeOfSeconds(SecondsOf(LocalOfInstant(copy->scheduler.InstantOf(copy->list.topLevelItem(0)))));
        for (TDateTime t = right; t < slot + 60.0 / 86400; t += 600.0 / 86400)
            tickAt(*copy, t);
        tickAt(*copy, slot);
        QCOMPARE(copy->hooks.starts.size(), before + 1);
        QCOMPARE(copy->hooks.starts.last().due, slot);
    }

    // A program started while the clock was fast (two hours, a day, a year), the
    // clock put right by a time service 5 s later: the list goes by the right
    // clock at once, the slots in between run, and the saved queue holds them.
    void clockPutRightAfterTheStart_data()
    {
        QTest::addColumn<double>("fastDays");
        QTest::newRow("2 hours") << 2.0 / 24;
        QTest::newRow("a day") << 1.0;
        QTest::newRow("a year") << 365.0;
    }
    void clockPutRightAfterTheStart()
    {
        QFETCH(double, fastDays);
        Sites sites;
        const TSessionDescr *daily = sites.session(QStringLiteral("Daily"), 1, 10, 0);
        sites.session(QStringLiteral("Hourly"), 1, 1, 0, {}, 1);
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        Dialogs dialogs;
        const TDateTime right = at(10, 12, 2014, 8, 30);
        setNowOverride(right + fastDays);
        Copy copy(sites.db, 1);
        copy.scheduler.QueueFile = file;
        copy.scheduler.TakeUpSavedQueue();
        copy.scheduler.ClockRunsFromStart();
        copy.scheduler.ReportMissedRuns();
        copy.scheduler.BuildScheduledList();
        copy.scheduler.Tick();
        copy.stepClock(right + 5.0 / 86400, 5000);
        copy.scheduler.Tick();
        QCOMPARE(copy.rows(), (QStringList{QStringLiteral("10/12/2014 09:00:00 Hourly"),
                                           QStringLiteral("10/12/2014 10:00:00 Daily")}));
        const QByteArray saved = twtest::readFile(file);
        QVERIFY(saved.contains(QByteArray::number(SecondsOf(at(10, 12, 2014, 10, 0)))));
        QVERIFY(!saved.contains(QByteArray::number(SecondsOf(nextRun(*daily, right + fastDays)))));
        for (TDateTime t = right + 10.0 / 86400; t <= at(10, 12, 2014, 10, 0, 30); t += 10.0 / 86400)
            tickAt(copy, t);
        QStringList started;
        for (const Start &start : copy.hooks.starts)
            started << start.session + QLatin1Char(' ') + DateTimeToStr(start.due);
        QCOMPARE(started, (QStringList{QStringLiteral("Hourly 10/12/2014 09:00:00"),
                                       QStringLiteral("Daily 10/12/2014 10:00:00"),
                                       QStringLiteral("Hourly 10/12/2014 10:00:00")}));
        for (const QString &line : copy.hooks.texts())
            QVERIFY2(!line.contains(QLatin1String("did not run")), qPrintable(line));
    }

    // A clock ahead, put right while the program runs: the step is the wall
    // clock's against the monotonic clock's, so a clock exactly one period fast
    // is seen, and a slot that ran ahead is named and forgotten whatever its
    // session's period (weekly, monthly); the true slot runs.
    void clockPutRightAfterASlotRanAhead_data()
    {
        QTest::addColumn<int>("kind");    // DateKind
        QTest::addColumn<int>("days");    // its day mask or day of the month
        QTest::addColumn<int>("every");   // hourly: 1
        QTest::addColumn<int>("aheadMinutes");
        QTest::addColumn<TDateTime>("slot"); // the slot that ran ahead, and runs again
        QTest::newRow("daily, a day fast") << 0 << 0 << 0 << 24 * 60 << at(10, 12, 2014, 10, 0);
        QTest::newRow("hourly, an hour fast") << 0 << 0 << 1 << 60 << at(10, 12, 2014, 10, 0);
        // Wednesday's run, two days fast.
        QTest::newRow("weekly, two days fast") << 1 << (1 << 3) << 0 << 2 * 24 * 60 << at(10, 12, 2014, 10, 0);
        QTest::newRow("monthly, ten days fast") << 2 << 10 << 0 << 10 * 24 * 60 << at(10, 12, 2014, 10, 0);
    }
    void clockPutRightAfterASlotRanAhead()
    {
        QFETCH(int, kind);
        QFETCH(int, days);
        QFETCH(int, every);
        QFETCH(int, aheadMinutes);
        QFETCH(TDateTime, slot);
        Sites sites;
        TSessionDescr *s = sites.session(QStringLiteral("S"), 1, every ? 1 : 10, 0, {}, every);
        s->DateKind = kind;
        s->Days = days;
        Dialogs dialogs;
        const double ahead = aheadMinutes / 1440.0;
        Copy copy(sites.db, 1);
        buildAt(copy, slot - 600.0 / 86400);
        tickAt(copy, slot); // by the clock ahead
        QCOMPARE(copy.hooks.starts.size(), 1);
        tickAt(copy, slot + 1200.0 / 86400);
        // A second later the clock is put right.
        copy.stepClock(slot + 1201.0 / 86400 - ahead, 1000);
        copy.scheduler.Tick();
        QVERIFY2(copy.hooks.texts().contains(
                     QStringLiteral("Session <S> ran at %1 while the clock was ahead; the clock went back to %2: that "
                                    "run is forgotten, and the session runs by the clock from now on.")
                         .arg(DateTimeToStr(slot), DateTimeToStr(WholeSecond(slot + 1201.0 / 86400 - ahead)))),
                 qPrintable(copy.hooks.texts().join(QLatin1Char('\n'))));
        QCOMPARE(copy.rows(), QStringList{DateTimeToStr(slot) + QStringLiteral(" S")});
        tickAt(copy, slot - 30.0 / 86400);
        tickAt(copy, slot);
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].due, slot);
    }

    // Runs that follow one another across another session's slot: the slot waits
    // behind them with its line and runs when they end (its next slot had not
    // come); of two slots passed, the first is named, the second runs.
    void slotWaitsBehindAChainOfRuns()
    {
        Sites sites;
        sites.session(QStringLiteral("H"), 1, 1, 0, {}, 1);
        sites.session(QStringLiteral("A"), 1, 10, 0);
        sites.session(QStringLiteral("B"), 1, 10, 40);
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        buildAt(copy, at(10, 12, 2014, 9, 30));
        tickAt(copy, at(10, 12, 2014, 10, 0)); // H, then A at once
        const auto runUntil = [&copy](TDateTime end) {
            copy.hooks.active = true;
            for (TDateTime t = Now() + 60.0 / 86400; t < end; t += 60.0 / 86400)
                tickAt(copy, t);
            copy.hooks.active = false;
            tickAt(copy, end);
        };
        runUntil(at(10, 12, 2014, 10, 10)); // H ends, A starts
        runUntil(at(10, 12, 2014, 10, 45)); // A ends, B (due 10:40) starts
        runUntil(at(10, 12, 2014, 11, 20)); // B ends: H's 11:00 is listed, and starts
        tickAt(copy, at(10, 12, 2014, 11, 21));
        QStringList started;
        for (const Start &start : copy.hooks.starts)
            started << start.session + QLatin1Char(' ') + DateTimeToStr(start.due);
        QCOMPARE(started, (QStringList{QStringLiteral("H 10/12/2014 10:00:00"), QStringLiteral("A 10/12/2014 10:00:00"),
                                       QStringLiteral("B 10/12/2014 10:40:00"),
                                       QStringLiteral("H 10/12/2014 11:00:00")}));
        QCOMPARE(copy.hooks.texts(),
                 (QStringList{QStringLiteral("Session <A>, due at 10/12/2014 10:00:00, waits for the session under way "
                                             "to end."),
                              QStringLiteral("Session <B>, due at 10/12/2014 10:40:00, waits for the session under way "
                                             "to end."),
                              QStringLiteral("Session <H>, due at 10/12/2014 11:00:00, waits for the session under way "
                                             "to end.")}));
        // H's run lasts past its 12:00 and 13:00: 12:00 is named, 13:00 runs.
        runUntil(at(10, 12, 2014, 13, 10));
        tickAt(copy, at(10, 12, 2014, 13, 11));
        QCOMPARE(copy.hooks.starts.size(), 5);
        QCOMPARE(copy.hooks.starts[4].due, at(10, 12, 2014, 13, 0));
        QVERIFY2(copy.hooks.texts().contains(QStringLiteral(
                     "Session <H> did not run at 10/12/2014 12:00:00: the time passed before it could start.")),
                 qPrintable(copy.hooks.texts().join(QLatin1Char('\n'))));
    }

    // The countdown comes up while the operator types elsewhere: no key starts
    // the run, and any end of it but OK leaves the run to its slot.
    void countdownTakesNoKeys()
    {
        setNowOverride(at(10, 12, 2014, 9, 59, 30));
        {
            TScheduleDlg dlg;
            dlg.DueTime = at(10, 12, 2014, 10, 0);
            QVERIFY(dlg.testAttribute(Qt::WA_ShowWithoutActivating));
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            for (const Qt::Key key : {Qt::Key_Return, Qt::Key_Enter, Qt::Key_Space, Qt::Key_Return}) {
                QTest::keyClick(&dlg, key);
                if (QWidget *focus = dlg.focusWidget())
                    QTest::keyClick(focus, key);
            }
            QVERIFY(dlg.isVisible());
            QVERIFY(dlg.result() != mrOk && dlg.result() != mrYes);
            QVERIFY(!dlg.BtnOk->hasFocus() && !dlg.BtnYes->hasFocus());
        }
        for (const int result : {int(QDialog::Rejected), int(mrCancel), int(mrNo)}) {
            Sites sites;
            sites.session(QStringLiteral("A"), 1, 10, 0);
            Copy copy(sites.db, 1);
            Dialogs dialogs;
            dialogs.results = {result};
            buildAt(copy, at(10, 12, 2014, 9, 0));
            for (int sec = 30; sec < 60; ++sec)
                tickAt(copy, at(10, 12, 2014, 9, 59, sec));
            QVERIFY(copy.hooks.starts.isEmpty());
            QCOMPARE(dialogs.shown.size(), 1);
            tickAt(copy, at(10, 12, 2014, 10, 0));
            QCOMPARE(copy.hooks.starts.size(), 1);
            QCOMPARE(copy.hooks.starts[0].due, at(10, 12, 2014, 10, 0));
        }
    }

    // The take-up of the saved queue at a start: a run made due in the countdown
    // before the end (an events alert's) keeps its time and is named; a second end
    // right after the take-up's save loses no row the take-up left for the list.
    void takeUpKeepsTimesAndRows()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 23, 0, {QStringLiteral("N1")});
        sites.session(QStringLiteral("B"), 1, 22, 0);
        sites.node(QStringLiteral("N1"), QStringLiteral("10.0.0.1"));
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        const QByteArray alert = alertRecord("N1");
        Dialogs dialogs;
        {
            Copy first(sites.db, 1);
            first.scheduler.QueueFile = file;
            buildAt(first, at(10, 12, 2014, 10, 0));
            first.state.AlertQueue << alert;
            QVERIFY(first.alerts.StartAlertSession()); // A's row due at 10:00:30 for N1
            // Killed in the countdown.
        }
        {
            Copy second(sites.db, 1);
            second.scheduler.QueueFile = file;
            setNowOverride(at(10, 12, 2014, 10, 0, 15));
            QVERIFY(second.scheduler.TakeUpSavedQueue());
            QVERIFY2(second.hooks.texts().contains(QStringLiteral(
                         "Session <A>, due at 10/12/2014 10:00:30 for the events alert from node <N1>, had not run when "
                         "the program ended: it is taken up.")),
                     qPrintable(second.hooks.texts().join(QLatin1Char('\n'))));
            tickAt(second, at(10, 12, 2014, 10, 0, 16));
            QVERIFY(second.hooks.starts.isEmpty());
            tickAt(second, at(10, 12, 2014, 10, 0, 30));
            QCOMPARE(second.hooks.starts.size(), 1);
            QCOMPARE(second.hooks.starts[0].alertNode, QStringLiteral("N1"));
            QCOMPARE(second.hooks.starts[0].due, at(10, 12, 2014, 10, 0, 30));
            // Killed again before the list was built: B's row at 22:00 is kept.
        }
        Copy third(sites.db, 1);
        third.scheduler.QueueFile = file;
        setNowOverride(at(10, 12, 2014, 22, 30));
        QVERIFY(third.scheduler.TakeUpSavedQueue());
        QVERIFY2(third.hooks.texts().contains(QStringLiteral("Session <B>, due at 10/12/2014 22:00:00, fell due while "
                                                             "the program was not running: it runs now.")),
                 qPrintable(third.hooks.texts().join(QLatin1Char('\n'))));
        third.scheduler.BuildScheduledList();
        QCOMPARE(third.rows().first(), QStringLiteral("10/12/2014 22:00:00 B"));
    }

    // A run's rest taken up at a start just under a day after a cut (also on the
    // 23-hour spring day): the session's own slot, which falls due while the rest
    // runs, waits for it with a line and runs after it, never named as missed.
    void ownSlotWaitsBehindTheRest_data()
    {
        QTest::addColumn<bool>("spring");
        QTest::newRow("ordinary day") << false;
        QTest::newRow("spring day") << true;
    }
    void ownSlotWaitsBehindTheRest()
    {
        QFETCH(bool, spring);
        RomeTime rome;
        const int day = spring ? 28 : 10, month = spring ? 3 : 12, year = spring ? 2015 : 2014;
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 10, 0, {QStringLiteral("N1"), QStringLiteral("N2")});
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        Dialogs dialogs;
        cutRun(sites, file, QStringLiteral("A"), at(day, month, year, 9, 0), at(day, month, year, 10, 0),
               {QStringLiteral("N2")}); // cut at 10:05
        const TDateTime next = at(day + 1, month, year, 10, 0);
        setNowOverride(next - 30.0 / 86400);
        Copy copy(sites.db, 1);
        copy.scheduler.QueueFile = file;
        QVERIFY(copy.scheduler.TakeUpSavedQueue());
        copy.scheduler.ClockRunsFromStart();
        copy.scheduler.ReportMissedRuns();
        copy.scheduler.BuildScheduledList();
        tickAt(copy, next - 29.0 / 86400);
        QCOMPARE(copy.hooks.starts.size(), 1);
        QCOMPARE(copy.hooks.starts[0].nodes, QStringList{QStringLiteral("N2")});
        copy.hooks.active = true; // the rest runs until 10:02
        for (int s = -28; s <= 120; s += 4)
            tickAt(copy, next + s / 86400.0);
        copy.hooks.active = false;
        tickAt(copy, next + 121.0 / 86400);
        tickAt(copy, next + 180.0 / 86400);
        QCOMPARE(copy.hooks.starts.size(), 2);
        QCOMPARE(copy.hooks.starts[1].due, next);
        QVERIFY(copy.hooks.starts[1].nodes.isEmpty());
        const QStringList log = copy.hooks.texts();
        QVERIFY2(log.contains(QStringLiteral("Session <A>, due at %1, waits for the session under way to end.")
                                  .arg(DateTimeToStr(next))),
                 qPrintable(log.join(QLatin1Char('\n'))));
        for (const QString &line : log)
            QVERIFY2(!line.contains(QLatin1String("did not run")), qPrintable(line));
    }

    // The hour the clock skips in spring: an hourly session's 02:00 slot runs at
    // the instant of 03:00, and 03:00 is not named as missed.
    void hourlySlotInTheSkippedHour()
    {
        RomeTime rome;
        Sites sites;
        sites.session(QStringLiteral("Hourly"), 1, 1, 0, {}, 1);
        Copy copy(sites.db, 1);
        Dialogs dialogs;
        setNowInstantOverride(utc(29, 3, 2015, 0, 30)); // 01:30 winter time
        copy.scheduler.BuildScheduledList();
        for (qint64 t = utc(29, 3, 2015, 0, 59); t <= utc(29, 3, 2015, 1, 10); t += 30)
            tickAtInstant(copy, t);
        QCOMPARE(copy.hooks.starts.size(), 1);
        QVERIFY2(copy.hooks.texts().isEmpty(), qPrintable(copy.hooks.texts().join(QLatin1Char('\n'))));
        QCOMPARE(copy.rows(), QStringList{QStringLiteral("29/03/2015 04:00:00 Hourly")});
    }

    // The spring day (Rome, 29/03/2015, 23 hours) at a restart: the evening's slot
    // that came runs, not the rest of yesterday's cut run (a day is the
    // calendar's); after a cut on the night, the hourly 02:00 (skipped: 03:00's
    // instant) runs and 03:00, the same instant, is not named as missed.
    void springDayTakeUp()
    {
        RomeTime rome;
        Dialogs dialogs;
        {
            Sites sites;
            sites.session(QStringLiteral("A"), 1, 20, 0, {QStringLiteral("N1"), QStringLiteral("N2")});
            const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
            cutRun(sites, file, QStringLiteral("A"), at(28, 3, 2015, 19, 0), at(28, 3, 2015, 20, 0),
                   {QStringLiteral("N2")});
            setNowOverride(at(29, 3, 2015, 20, 30));
            Copy copy(sites.db, 1);
            copy.scheduler.QueueFile = file;
            QVERIFY(copy.scheduler.TakeUpSavedQueue());
            QCOMPARE(copy.rows(), QStringList{QStringLiteral("29/03/2015 20:00:00 A")});
            QVERIFY(copy.list.topLevelItem(0)->data(0, TScheduler::kRunNodesRole).toStringList().isEmpty());
            for (const QString &line : copy.hooks.texts())
                QVERIFY2(!line.contains(QLatin1String("did not run")), qPrintable(line));
        }
        {
            Sites sites;
            sites.session(QStringLiteral("Hourly"), 1, 1, 0, {}, 1);
            const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
            {
                Copy first(sites.db, 1);
                first.scheduler.QueueFile = file;
                buildAt(first, at(29, 3, 2015, 1, 30));
                first.scheduler.SaveQueue();
                setNowOverride(at(29, 3, 2015, 1, 45)); // cut
            }
            setNowOverride(at(29, 3, 2015, 3, 30));
            Copy copy(sites.db, 1);
            copy.scheduler.QueueFile = file;
            QVERIFY(copy.scheduler.TakeUpSavedQueue());
            QCOMPARE(copy.rows(), QStringList{QStringLiteral("29/03/2015 02:00:00 Hourly")});
            for (const QString &line : copy.hooks.texts())
                QVERIFY2(!line.contains(QLatin1String("did not run")), qPrintable(line));
            tickAt(copy, at(29, 3, 2015, 3, 30, 1));
            QCOMPARE(copy.hooks.starts.size(), 1);
            copy.scheduler.BuildScheduledList();
            QCOMPARE(copy.rows(), QStringList{QStringLiteral("29/03/2015 04:00:00 Hourly")});
        }
    }

    // An events alert taken up at a start is handled by the clock of what was
    // taken up, as a run is, without the Scheduler page.
    void alertTakenUpAtAStartRuns()
    {
        Sites sites;
        sites.session(QStringLiteral("A"), 1, 23, 0, {QStringLiteral("N1")});
        sites.node(QStringLiteral("N1"), QStringLiteral("10.0.0.1"));
        const QString file = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        const QByteArray alert = alertRecord("N1");
        Dialogs dialogs;
        {
            Copy first(sites.db, 1);
            first.scheduler.QueueFile = file;
            setNowOverride(at(10, 12, 2014, 10, 0));
            first.hooks.active = true; // a session runs: the alert waits
            first.alerts.Received(alert);
        }
        Copy second(sites.db, 1);
        second.scheduler.QueueFile = file;
        setNowOverride(at(10, 12, 2014, 10, 5));
        QVERIFY(second.scheduler.TakeUpSavedQueue());
        QVERIFY(second.hooks.texts().contains(QStringLiteral(
            "Events alerts taken up, from: N1. The scheduler clock runs for them although the Scheduler page is "
            "not shown.")));
        QVERIFY(second.scheduler.TakenUpRunsWaiting());
        tickAt(second, at(10, 12, 2014, 10, 5, 1));
        QVERIFY(second.scheduler.TakenUpRunsWaiting());
        tickAt(second, at(10, 12, 2014, 10, 5, 31));
        QCOMPARE(second.hooks.starts.size(), 1);
        QCOMPARE(second.hooks.starts[0].alertNode, QStringLiteral("N1"));
        QVERIFY(!second.scheduler.TakenUpRunsWaiting());
    }

    // Summer time: a skipped slot runs once after the jump; after the clock goes
    // back, no slot runs twice.
    void daylightSavingNights()
    {
        {
            Sites sites;
            sites.session(QStringLiteral("A"), 1, 2, 30);
            Copy copy(sites.db, 1);
            Dialogs dialogs;
            buildAt(copy, at(29, 3, 2015, 1, 50));
            tickAt(copy, at(29, 3, 2015, 1, 59, 59));
            for (int s = 0; s < 70; ++s) {
                tickAt(copy, at(29, 3, 2015, 3, s / 60, s % 60));
            }
            QCOMPARE(copy.hooks.starts.size(), 1);
            QCOMPARE(copy.rows(), QStringList{QStringLiteral("30/03/2015 02:30:00 A")});
        }
        {
            Sites sites;
            sites.session(QStringLiteral("A"), 1, 2, 30);
            sites.session(QStringLiteral("Hourly"), 1, 1, 0, {}, 1);
            Copy copy(sites.db, 1);
            Dialogs dialogs;
            dialogs.during = [](TScheduleDlg *dlg) {
                dlg->Timer1Timer();
                QVERIFY(dlg->Bar->value() >= 0 && dlg->Bar->value() <= 30);
            };
            const auto tick = [&](int h, int m, int s) {
                tickAt(copy, at(25, 10, 2015, h, m, s));
            };
            buildAt(copy, at(25, 10, 2015, 1, 59));
            tick(1, 59, 30);
            tick(2, 0, 0); // Hourly
            tick(2, 1, 0);
            tick(2, 29, 30);
            tick(2, 30, 0); // A, which runs until the clock goes back
            copy.hooks.active = true;
            tick(2, 59, 59);
            copy.hooks.active = false;
            for (int m = 0; m < 60; ++m)
                tick(2, m, 0);
            QCOMPARE(copy.hooks.starts.size(), 2);
            tick(3, 0, 0);
            QCOMPARE(copy.hooks.starts.size(), 3);
            QCOMPARE(copy.hooks.starts[2].session, QStringLiteral("Hourly"));
        }
    }
};

TW_TEST_MAIN(TestSchedule)
#include "tst_schedule.moc"
