// The navigation bar: group and button changes, their questions and what they
// switch.
#include "TestMain.h"

#include "sitemap/SiteNavigation.h"

using namespace tw;

namespace {
// Records what the navigation asks of the main window, as one line per call.
struct Window {
    // Answer given by the ConfirmStopRunningSession hook; when false, the navigation stops right
    // after asking, as the "session not stopped" row expects only "stop?".
    bool sessionStops = true;
    // Answer given by ConfirmDisconnect; the hook records the question text with it, so a test can
    // tell the Scheduler question from the Recovery List one.
    bool disconnects = true;
    // Read through the OnLine hook; together with model it decides which communication button and
    // header the group change picks.
    bool online = false;
    int model = 0;
    // Every hook appends exactly one line, so comparing the whole list checks both which calls
    // were made and their order.
    QStringList calls;
    // The hooks capture this, so a copy of Window would still record into the original; each test
    // keeps its Window where it was built.
    TSiteNavigation nav;

    // Wires all twelve hooks; the questions return the current member values, so a test may change
    // the answers between steps.
    Window()
    {
        auto &h = nav.Hooks;
        h.ConfirmStopRunningSession = [this] {
            calls << QStringLiteral("stop?");
            return sessionStops;
        };
        h.ConfirmDisconnect = [this](const QString &q) {
            calls << QStringLiteral("disconnect? ") + q;
            return disconnects;
        };
        // The flag prints as 1 or 0, as in the expected "timers 1" and "clock 0" lines.
        h.SetReadTimers = [this](bool on) { calls << QStringLiteral("timers %1").arg(on); };
        h.UpdateStatusBar = [this] { calls << QStringLiteral("status"); };
        h.UpdateControls = [this] { calls << QStringLiteral("controls"); };
        h.RestartScheduler = [this] { calls << QStringLiteral("scheduler"); };
        h.EnableSchedulerTimer = [this](bool on) { calls << QStringLiteral("clock %1").arg(on); };
        h.ShowPage = [this](int page) { calls << QStringLiteral("page %1").arg(page); };
        // Records the group, the caption and the image index, in that order.
        h.SetHeader = [this](int group, const QString &caption, int image) {
            calls << QStringLiteral("header %1 %2 %3").arg(group).arg(caption).arg(image);
        };
        h.SelectButton = [this](int group, int button) { calls << QStringLiteral("button %1 %2").arg(group).arg(button); };
        h.OnLine = [this] { return online; };
        h.UnitModel = [this] { return model; };
    }
};

// The line recorded when the Scheduler button asks to disconnect: the hook's "disconnect? " prefix
// followed by the question text.
const QString kScheduler = QStringLiteral("disconnect? To enable Scheduler, active communication must be interrupted.\nDisconnect now ?");
const QString kRecovery =
    QStringLiteral("disconnect? To enable Recovery List functions, active communication must be interrupted.\nDisconnect now ?");
} // namespace

// Drives TSiteNavigation through its hooks alone, with no widgets; each check is the exact
// sequence of hook calls.
class TestNavigation : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void groups_data()
    {
        QTest::addColumn<int>("group");
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("model");
        QTest::addColumn<bool>("sessionStops");
        QTest::addColumn<bool>("disconnects");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<QStringList>("calls");
        // Every accepted group change ends with these four calls, in this order: scheduler clock
        // off, read timers on, status bar, controls.
        const QStringList tail{"clock 0", "timers 1", "status", "controls"};
        QTest::newRow("site manager") << 1 << false << 0 << true << true << true
                                      << (QStringList{"stop?", "page 0", "button 1 0", "header 1 Sites Map 0"} + tail);
        // Off line the communication group shows button 0 and the generic header, whatever the
        // model; on line the model picks the button and header, as the next two rows show.
        QTest::newRow("communication, off line") << 2 << false << 16 << true << true << true
                                                 << (QStringList{"stop?", "page 3", "button 2 0", "header 2 PowerMeter 3"} + tail);
        QTest::newRow("communication, VQM unit on line")
            << 2 << true << 16 << true << true << true
            << (QStringList{"stop?", "page 3", "button 2 2", "header 2 Voltage Quality Meter 5"} + tail);
        QTest::newRow("communication, flicker unit on line")
            << 2 << true << 8 << true << true << true
            << (QStringList{"stop?", "page 3", "button 2 3", "header 2 Flicker Analyzer 6"} + tail);
        // On line, the Recovery List group asks to disconnect after the stop question and before
        // it switches the page.
        QTest::newRow("recovery list") << 3 << true << 0 << true << true << true
                                       << (QStringList{"stop?", kRecovery, "page 4", "button 3 0", "header 3 Communication 16"} + tail);
        // A declined disconnect refuses the change: DCOutBarChanging returns false and no page,
        // button or header call follows the question.
        QTest::newRow("recovery list, line kept") << 3 << true << 0 << true << false << false
                                                  << QStringList{"stop?", kRecovery};
        // A refused stop ends the change before any other question, the disconnect one included.
        QTest::newRow("session not stopped") << 1 << false << 0 << false << true << false << QStringList{"stop?"};
    }
    void groups()
    {
        QFETCH(int, group);
        QFETCH(bool, online);
        QFETCH(int, model);
        QFETCH(bool, sessionStops);
        QFETCH(bool, disconnects);
        QFETCH(bool, accepted);
        QFETCH(QStringList, calls);
        Window w;
        w.online = online;
        w.model = model;
        w.sessionStops = sessionStops;
        w.disconnects = disconnects;
        QCOMPARE(w.nav.DCOutBarChanging(group), accepted);
        QCOMPARE(w.calls, calls);
    }

    void siteButtons()
    {
        Window w;
        w.nav.VertListViewSiteButtonClick(0); // the current one: nothing
        QVERIFY(w.calls.isEmpty());

        // The Scheduler button asks the disconnect question instead of the stop question, although
        // online is false here, then restarts the scheduler and turns its clock on.
        w.nav.VertListViewSiteButtonClick(2);
        QCOMPARE(w.calls, (QStringList{kScheduler, "scheduler", "header 1 Scheduler 14", "page 2", "clock 1",
                                       "timers 0", "status", "controls"}));
        QCOMPARE(w.nav.SiteButtonIndex, 2);

        w.calls.clear();
        w.sessionStops = false;
        w.nav.VertListViewSiteButtonClick(1); // refused: the previous button again
        // A refusal puts the selection back on the previous button (group 1, button 2) and leaves
        // SiteButtonIndex unchanged.
        QCOMPARE(w.calls, (QStringList{"stop?", "button 1 2"}));
        QCOMPARE(w.nav.SiteButtonIndex, 2);

        w.calls.clear();
        w.sessionStops = true;
        w.nav.VertListViewSiteButtonClick(1);
        QCOMPARE(w.calls, (QStringList{"stop?", "header 1 Sessions 1", "page 1", "clock 0", "timers 0", "status", "controls"}));

        // Leaving the group from the Scheduler page and coming back shows the map,
        // and the Scheduler button works again.
        w.nav.VertListViewSiteButtonClick(2);
        w.nav.DCOutBarChanging(2);
        w.nav.DCOutBarChanging(1);
        // Leaving group 1 and coming back resets the remembered button to 0, the map.
        QCOMPARE(w.nav.SiteButtonIndex, 0);
        w.calls.clear();
        w.disconnects = false;
        w.nav.VertListViewSiteButtonClick(2);
        // The Scheduler button is no longer the current one, so it asks again instead of doing
        // nothing; declined, it goes back to button 0.
        QCOMPARE(w.calls, (QStringList{kScheduler, "button 1 0"}));
        QCOMPARE(w.nav.SiteButtonIndex, 0);
    }

    void recoveryButtons()
    {
        Window w;
        w.nav.VertListViewRecoveryButtonClick(1);
        // A Recovery List button asks nothing and leaves the scheduler clock alone; it only sets
        // the header and the page, stops the read timers and refreshes.
        QCOMPARE(w.calls, (QStringList{"header 3 Transfer to KZB 15", "page 5", "timers 0", "status", "controls"}));
    }
};

TW_TEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
