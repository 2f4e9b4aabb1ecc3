// What the main window enables and writes in its status bar, its layout switch and
// the cascading of the copies' windows, as pure functions of the program's state.
#include "TestMain.h"

#include "core/InstanceWindows.h"
#include "core/Main.h"
#include "core/MainState.h"

#include <QRect>

using namespace tw;

namespace {
enum Rule { Nothing = 0, Unit = 1 };

// Feature bits with the given features present (their bits cleared).
quint64 features(std::initializer_list<int> present)
{
    // Starts with all 64 bits set, so every feature reads as absent, then clears one bit per
    // listed number; features({0, 3}) yields every bit set except bits 0 and 3, and features({})
    // leaves all 64 set.
    quint64 bits = ~quint64(0);
    for (int b : present)
        bits &= ~(quint64(1) << b);
    return bits;
}

// Returns a default TControlState with only onLine and page changed. The page defaults to pgComm,
// the one page on which controls() expects applyCommPage to be true.
TControlState online(int page = pgComm)
{
    TControlState s;
    s.onLine = true;
    s.page = page;
    return s;
}
} // namespace

// Registers both state structs with Qt's meta-type system, which QTest::addColumn and QFETCH need
// to carry them as data columns.
Q_DECLARE_METATYPE(TControlState)
Q_DECLARE_METATYPE(TStatusState)

class TestMainState : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row: a state and the controls that must be enabled, by name; every
    // other control of the list is checked to be disabled.
    void controls_data()
    {
        QTest::addColumn<TControlState>("state");
        QTest::addColumn<QStringList>("enabled");

        // The rows below share this one state and change it step by step, so each row keeps
        // everything set by the rows above it; the sessions-page rows still carry nodeRowSelected
        // from the row before them.
        TControlState s;
        QTest::newRow("offline sites page") << s << QStringList{"BtnNew", "BtnQuick"};
        s.nodeRowSelected = true;
        QTest::newRow("offline node selected") << s << QStringList{"BtnNew", "BtnConnect", "BtnQuick"};
        s.page = pgSession;
        s.instanceNumber = 2;
        // A node selected on the Sites Map is not offered from the sessions page,
        // whose status bar names the session.
        QTest::newRow("sessions page, instance 2") << s << QStringList{"BtnQuick"};
        // The two sessions-page rows differ only in instanceNumber, so they pin that BtnNewSession
        // is offered for instance 1 and withheld for instance 2.
        s.instanceNumber = 1;
        QTest::newRow("sessions page, instance 1") << s << QStringList{"BtnNewSession", "BtnQuick"};

        // On the scheduler page the session owns the line.
        TControlState sched = online(pgScheduler);
        // Both a node row and a scheduler row are selected, yet online this page enables neither
        // BtnConnect, BtnScheduleNow nor BtnDisconnect.
        sched.nodeRowSelected = true;
        sched.schedulerRowSelected = true;
        QTest::newRow("scheduler page online")
            << sched << QStringList{"UnitCommands", "Keypad"};
        // With the line down and the scheduler row still selected, BtnScheduleNow is the only
        // enabled control; the selected node row still gives no BtnConnect here.
        sched.onLine = false;
        QTest::newRow("scheduler page offline, row") << sched << QStringList{"BtnScheduleNow"};

        TControlState rec;
        rec.page = pgRecovery;
        // recoverySelected counts the selected rows: one row enables BtnRecovery, and the next row
        // shows that two rows enable nothing.
        rec.recoverySelected = 1;
        QTest::newRow("one recovery row") << rec << QStringList{"BtnRecovery"};
        rec.recoverySelected = 2;
        QTest::newRow("two recovery rows") << rec << QStringList{};
        rec.recoverySelected = 1;
        // Online, the same single row no longer offers BtnRecovery; the line's own controls take
        // over.
        rec.onLine = true;
        QTest::newRow("recovery row while online")
            << rec << QStringList{"BtnDisconnect", "UnitCommands", "Keypad"};
        // Unlike the plain recovery page, a selected row of the loader recovery list keeps
        // BtnRecovery enabled while online.
        TControlState kzb;
        kzb.page = pgRecoveryKZB;
        kzb.kzbRecoverySelected = 1;
        kzb.onLine = true;
        QTest::newRow("loader recovery row while online")
            << kzb << QStringList{"BtnRecovery", "BtnDisconnect", "UnitCommands", "Keypad"};

        TControlState unit = online();
        QTest::newRow("online, no features")
            << unit << QStringList{"BtnDisconnect", "UnitCommands", "Keypad"};
        // Each listed feature is marked present by clearing its bit. linkMode and
        // commFirstButtonSelected are still at their defaults, so BtnSetTCPIP and
        // BtnCalibrPassword stay off despite kFeatureTcpip.
        unit.featureBits = features({kFeatureRestart, kFeatureGsm, kFeatureGps, kFeatureTrends, kFeatureCli,
                                     kFeatureTcpip});
        QTest::newRow("online, every feature, serial line")
            << unit << QStringList{"BtnDisconnect", "UnitCommands", "Keypad", "BtnReboot", "BtnGSMTrend",
                                   "BtnGPSTrend", "BtnReadCLI"};
        // With linkMode 1 and the first module button selected, the same features add BtnSetTCPIP
        // and BtnCalibrPassword.
        unit.linkMode = 1;
        unit.commFirstButtonSelected = true;
        QTest::newRow("online, every feature, LAN, first module")
            << unit << QStringList{"BtnDisconnect", "UnitCommands", "Keypad", "BtnReboot", "BtnGSMTrend",
                                   "BtnGPSTrend", "BtnReadCLI", "BtnSetTCPIP", "BtnCalibrPassword"};
        // On top of the previous row, backCompatibility withdraws reboot, both trends, CLI and
        // TCP/IP setup, keeps BtnCalibrPassword and sets hideGsmGps.
        unit.backCompatibility = true;
        QTest::newRow("backward compatibility")
            << unit << QStringList{"BtnDisconnect", "UnitCommands", "Keypad", "BtnCalibrPassword", "hideGsmGps"};
        TControlState noTrends = online();
        // The GSM and GPS bits are cleared but the trends bit stays set, so this row pins that
        // each trend button also needs kFeatureTrends.
        noTrends.featureBits = features({kFeatureGsm, kFeatureGps});
        QTest::newRow("trend bit set: neither trend")
            << noTrends << QStringList{"BtnDisconnect", "UnitCommands", "Keypad"};

        // One box checked in each of the four archive groups enables the matching Read button.
        TControlState boxes = online();
        boxes.vqmChecked[9] = true; // energy
        boxes.pwhChecked[3] = true;
        boxes.trsChecked[1] = true;
        boxes.flkChecked = true;
        QTest::newRow("archive boxes")
            << boxes << QStringList{"BtnDisconnect", "UnitCommands", "Keypad", "ReadPwh", "ReadTrs", "ReadVqm",
                                    "ReadFlk"};
        TControlState waveforms = online();
        waveforms.vqmChecked[7] = true; // waveforms only: nothing to read
        QTest::newRow("waveforms box alone")
            << waveforms << QStringList{"BtnDisconnect", "UnitCommands", "Keypad"};
        // The same checked boxes, offline on the sites page, enable no Read button: reading
        // archives depends on the line.
        TControlState offBoxes = boxes;
        offBoxes.onLine = false;
        offBoxes.page = pgSite;
        QTest::newRow("boxes while offline") << offBoxes << QStringList{"BtnNew", "BtnQuick"};
    }

    void controls()
    {
        QFETCH(TControlState, state);
        QFETCH(QStringList, enabled);
        const TControlEnables e = ComputeControlEnables(state);
        // The table names every enable field, so a row must list exactly the fields that are true.
        // A field left out of this table is never checked.
        const std::pair<const char *, bool> all[] = {
            {"BtnNew", e.BtnNew}, {"BtnNewSession", e.BtnNewSession}, {"BtnConnect", e.BtnConnect},
            {"BtnQuick", e.BtnQuick}, {"BtnDisconnect", e.BtnDisconnect}, {"BtnRecovery", e.BtnRecovery},
            {"BtnScheduleNow", e.BtnScheduleNow}, {"UnitCommands", e.UnitCommands}, {"BtnReboot", e.BtnReboot},
            {"BtnSetTCPIP", e.BtnSetTCPIP}, {"BtnCalibrPassword", e.BtnCalibrPassword}, {"Keypad", e.Keypad},
            {"ReadPwh", e.ReadPwh}, {"ReadTrs", e.ReadTrs}, {"ReadVqm", e.ReadVqm}, {"ReadFlk", e.ReadFlk},
            {"BtnGSMTrend", e.BtnGSMTrend}, {"BtnGPSTrend", e.BtnGPSTrend}, {"BtnReadCLI", e.BtnReadCLI},
            {"hideGsmGps", e.hideGsmGps},
        };
        // The control's name is the failure message, so a failing row says which control
        // disagreed.
        for (const auto &[name, value] : all)
            QVERIFY2(value == enabled.contains(QLatin1String(name)), name);
        // applyCommPage is kept out of the row lists and checked on its own: it must be true
        // exactly when the page is pgComm.
        QCOMPARE(e.applyCommPage, state.page == pgComm);
    }

    void statusBar_data()
    {
        QTest::addColumn<TStatusState>("state");
        QTest::addColumn<QString>("panel0");
        QTest::addColumn<QString>("panel1");
        QTest::addColumn<QString>("panel2");

        // Answers only for "alpha", in any letter case, so the "Ghost" row shows what an unknown
        // selected node leaves in panels 1 and 2.
        const auto nodeSummary = [](const QString &name) -> std::optional<QString> {
            if (name.compare(QLatin1String("alpha"), Qt::CaseInsensitive) == 0)
                return QStringLiteral("COM1 9600");
            return std::nullopt;
        };
        // Matches the key exactly, letter case included; the row with "/A/X.qvl" relies on that.
        const auto recoveryInfo = [](const QString &key) -> std::optional<std::pair<QString, QString>> {
            if (key == QLatin1String("/a/x.qvl"))
                return std::make_pair(QStringLiteral("Alpha"), QStringLiteral("LAN 10.0.0.1"));
            return std::nullopt;
        };
        TStatusState base;
        base.nodeSummary = nodeSummary;
        base.recoveryInfo = recoveryInfo;

        // Again the rows share one state changed step by step; the quick-connection row below
        // still has "Ghost" selected.
        TStatusState s = base;
        // With nothing selected, panel 1 keeps its prefix with an empty name and panel 2 is empty.
        QTest::newRow("offline, nothing") << s << "OffLine" << "Selected node: " << "";
        s.selectedNodeRow = QStringLiteral("Alpha");
        QTest::newRow("node selected") << s << "OffLine" << "Selected node: Alpha" << "COM1 9600";
        s.page = pgComm;
        s.onLine = true;
        QTest::newRow("comm page") << s << "OnLine" << "Selected node: Alpha" << "COM1 9600";
        s.selectedNodeRow = QStringLiteral("Ghost");
        // An unknown node drops its name from panel 1 as well as its summary from panel 2.
        QTest::newRow("unknown node") << s << "OnLine" << "Selected node: " << "";
        // Connected to a node that was deleted or renamed since: the line's node,
        // not the map's selection.
        TStatusState connected = s;
        connected.selectedNodeRow = QStringLiteral("Alpha");
        connected.currentNodeName = QStringLiteral("Beta");
        connected.currentNodeSummary = QStringLiteral("LAN 10.0.0.2");
        QTest::newRow("connected, another node selected") << connected << "OnLine" << "Selected node: Beta"
                                                          << "LAN 10.0.0.2";
        // While the line is open, the connected node stays in the panels even on the sites page.
        connected.page = pgSite;
        QTest::newRow("connected, sites page") << connected << "OnLine" << "Selected node: Beta" << "LAN 10.0.0.2";
        // Once the line closes, the map's selection Alpha and its looked-up summary come back.
        connected.onLine = false;
        QTest::newRow("line closed, selection again") << connected << "OffLine" << "Selected node: Alpha"
                                                      << "COM1 9600";
        // A quick connection replaces the node panels whatever node row is selected.
        s.quickConnected = true;
        s.quickSummary = QStringLiteral("quick");
        QTest::newRow("quick connection") << s << "OnLine" << "Quick connection" << "quick";

        TStatusState sessions = base;
        sessions.page = pgSession;
        sessions.selectedSession = QStringLiteral("Nightly");
        // On the sessions page panel 1 names the selected session and panel 2 stays empty.
        QTest::newRow("sessions page") << sessions << "OffLine" << "Selected node: Nightly" << "";

        TStatusState sched = base;
        sched.page = pgScheduler;
        sched.currentNodeName = QStringLiteral("Beta");
        sched.currentNodeSummary = QStringLiteral("dial-up");
        // Offline, the scheduler page shows no node although currentNodeName is set; the next row
        // shows it once the line is open.
        QTest::newRow("scheduler offline") << sched << "OffLine" << "Selected node: " << "";
        sched.onLine = true;
        QTest::newRow("scheduler online") << sched << "OnLine" << "Selected node: Beta" << "dial-up";

        TStatusState rec = base;
        rec.page = pgRecovery;
        rec.selectedRecoveryKey = QStringLiteral("/a/x.qvl");
        // Panel 1 takes the first string of the recovery entry's info and panel 2 the second.
        QTest::newRow("recovery entry") << rec << "OffLine" << "Selected node: Alpha" << "LAN 10.0.0.1";
        rec.selectedRecoveryKey = QStringLiteral("/A/X.qvl"); // keys compare exactly
        QTest::newRow("recovery key other case") << rec << "OffLine" << "Selected node: " << "";
        // On the loader recovery page neither the selected node row nor the recovery key fills the
        // panels.
        rec.page = pgRecoveryKZB;
        rec.selectedNodeRow = QStringLiteral("Alpha");
        QTest::newRow("loader recovery page") << rec << "OffLine" << "Selected node: " << "";
    }

    void statusBar()
    {
        QFETCH(TStatusState, state);
        const TStatusTexts t = ComputeStatusTexts(state);
        // QTEST compares against the current row's column of that name.
        QTEST(t.panel0, "panel0");
        QTEST(t.panel1, "panel1");
        QTEST(t.panel2, "panel2");
    }

    void resizeThresholds_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<int>("height");
        QTest::addColumn<bool>("large");
        QTest::addColumn<int>("result"); // -1 stays, 0 small, 1 large
        // Read together, the rows pin a dead band. A small layout grows only when the width is at
        // least 850 and the height at least 700. A large one shrinks only when the width is below
        // 850 and the height below 700. Every size in between keeps the current layout.
        QTest::newRow("small grows to 850x700") << 850 << 700 << false << 1;
        QTest::newRow("small at 849x700 stays") << 849 << 700 << false << -1;
        QTest::newRow("small at 1000x650 stays") << 1000 << 650 << false << -1;
        QTest::newRow("large at 800x750 stays") << 800 << 750 << true << -1;
        QTest::newRow("large at 1000x650 stays") << 1000 << 650 << true << -1;
        QTest::newRow("large shrinks to 849x699") << 849 << 699 << true << 0;
        QTest::newRow("large at 850x700 stays") << 850 << 700 << true << -1;
        QTest::newRow("small at 600x400 stays") << 600 << 400 << false << -1;
    }

    void resizeThresholds()
    {
        QFETCH(int, width);
        QFETCH(int, height);
        QFETCH(bool, large);
        QFETCH(int, result);
        const auto r = ResizeLayoutSwitch(width, height, large);
        // An empty optional, meaning keep the current layout, maps to -1; otherwise the value
        // converts to the 0 or 1 of the column.
        QCOMPARE(r.has_value() ? int(*r) : -1, result);
    }

    void screenLayout()
    {
        // These three points put the large screen layout at 900 wide and 700 high or more: 899
        // wide fails even at 1200 high, and 699 high fails even at 1920 wide.
        QVERIFY(ScreenWantsLargeLayout(900, 700));
        QVERIFY(!ScreenWantsLargeLayout(899, 1200));
        QVERIFY(!ScreenWantsLargeLayout(1920, 699));
    }

    void cascadeLayout()
    {
        // Each window is 0.8 of the area's width and 0.6 of its height, and the leftover space is
        // split into equal steps. 1920 - 1536 = 384 over two steps gives 192 across, and 1080 -
        // 648 = 432 gives 216 down.
        const QList<QRect> three = CascadeLayout(QRect(0, 0, 1920, 1080), 3);
        QCOMPARE(three, (QList<QRect>{QRect(0, 0, 1536, 648), QRect(192, 216, 1536, 648),
                                      QRect(384, 432, 1536, 648)}));
        // A single window sits in the area's corner at 0.8 x 1000 by 0.6 x 800, and zero windows
        // give an empty list.
        QCOMPARE(CascadeLayout(QRect(0, 0, 1000, 800), 1), QList<QRect>{QRect(0, 0, 800, 480)});
        QVERIFY(CascadeLayout(QRect(0, 0, 1000, 800), 0).isEmpty());
        // A window that cannot be laid out in 0.8 x 0.6 of a small screen gets the
        // size it needs, and every place still lies whole on the screen.
        const QRect small(0, 24, 800, 576);
        // 700 x 500 exceeds 0.8 x 800 = 640 and 0.6 x 576 = 345.6, so the needed size wins. The
        // leftover 100 across and 76 down make one step, which puts the second window at 0 + 100
        // and 24 + 76 = 100.
        const QList<QRect> two = CascadeLayout(small, 2, QSize(700, 500));
        QCOMPARE(two, (QList<QRect>{QRect(0, 24, 700, 500), QRect(100, 100, 700, 500)}));
        // The needed 900 x 700 is larger than the 800 x 576 area itself, so for these places to
        // lie inside it their size must be cut down to fit.
        for (const QRect &r : CascadeLayout(small, 4, QSize(900, 700)))
            QVERIFY(small.contains(r));        // A further copy opens offset from the one before it, whole on the screen.
        const QRect area(0, 0, 1600, 1000);
        // The copy is 0.8 of the area, 1280 x 800, and copy n sits (n - 1) twentieths of the width
        // and height in: 80, 50 for copy 2 and 160, 100 for copy 3.
        QCOMPARE(FurtherCopyPlace(area, 2), QRect(80, 50, 1280, 800));
        QCOMPARE(FurtherCopyPlace(area, 3), QRect(160, 100, 1280, 800));
        // Following that step plainly, copy 6 would start at 400 across and end at 1680, past the
        // 1600 width; the loop still requires every copy up to 11 to stay inside.
        for (int n = 2; n < 12; ++n)
            QVERIFY(area.contains(FurtherCopyPlace(area, n)));
    }
};

// The test class with Q_OBJECT is declared in this .cpp, so moc's output for it is included at the
// end of the file.
TW_TEST_MAIN(TestMainState)
#include "tst_mainstate.moc"
