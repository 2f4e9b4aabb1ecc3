// The live reading of the communication page: the request sequences of both
// cycles, their failures, the tick guard, the timer switch, the module items with
// the change of operating mode, and what follows the opening of a line.
#include "TestMain.h"

#include "PanelRig.h"
#include "panel/CommPage.h"

#include "model/Utils.h"

#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTableWidget>

using namespace tw;

namespace {

// The short constants are the call names that the rig's unit records in Calls, so each expected
// sequence can be written as a list of them; the two display entries carry the page argument
// inside the name, which lets a row tell the first-half request from the second-half one.
const QString I = QStringLiteral("ReadIdentification");
const QString O = QStringLiteral("ReadOptionsChecked");
const QString S = QStringLiteral("ReadStatus");
const QString SC = QStringLiteral("ReadStatusChecked");
const QString M = QStringLiteral("ReadMeasures");
const QString G = QStringLiteral("ReadGsmStatus");
const QString P = QStringLiteral("ReadGpsStatus");
const QString D16 = QStringLiteral("ReadDisplayPage 16");
const QString D1 = QStringLiteral("ReadDisplayPage 1");
// In the data rows this text is either appended to the error in one box or shown as a box of its
// own when the options wrapper has already shown the error; on a modem line it does not appear at
// all.
const QString Closed = QStringLiteral("\nError reading measures. Communication closed.");

// A whole image of one run; a half image (page indicator 0).
QByteArray wholeImage() { return QByteArray::fromHex("2d10020000ff"); }
// 0x2D, then the page byte, then 1300 bytes of 0x55; the two-halves row pairs halfImage(0) with
// the D16 request and halfImage(1) with the D1 request that follows it.
QByteArray halfImage(int page) { return QByteArray(1, char(0x2D)) + char(page) + QByteArray(1300, '\x55'); }

// The timer slot is called directly, once per iteration, whether or not its timer is active, so a
// test controls exactly how many ticks happen and can show the slot's own guards (tickGuard relies
// on this).
void tick(PanelRig &rig, bool display, int times)
{
    for (int i = 0; i < times; ++i) {
        if (display)
            rig.panel->TimerReadDisplayTimer();
        else
            rig.panel->TimerReadMeasTimer();
    }
}

} // namespace

// Each test slot builds its own PanelRig, so no unit answers, calls, messages or timer states
// carry over from one test to the next.
class TestLiveReading : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row lists every call expected over ten measures ticks; start holds the first eight,
    // which are common to all rows, and the tail shows how the model and features shape the later
    // passes.
    void measuresCycle_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<quint64>("features");
        QTest::addColumn<bool>("backCompatibility");
        QTest::addColumn<bool>("gsmError");
        QTest::addColumn<QStringList>("expected");
        const QStringList start = {I, O, S, M, S, S, S, M};
        QTest::newRow("PWH, no GSM, no GPS") << 3 << kNoFeatures << false << false << start + QStringList{S, S, S};
        QTest::newRow("PWH code 0, GSM and GPS") << 0 << kGsmGps << false << false
                                                 << start + QStringList{S, G, S, P, S};
        QTest::newRow("TRS, GSM and GPS") << 4 << kGsmGps << false << false << start + QStringList{S, G, S, P, S};
        QTest::newRow("FLK, GSM and GPS") << 8 << kGsmGps << false << false << start + QStringList{S, G, S, P, S};
        QTest::newRow("VQM, GSM and GPS") << 16 << kGsmGps << false << false << start + QStringList{S, G, S, P, S};
        // Compared with the GSM-and-GPS rows, the P slot turns into a plain S, so the same ten
        // ticks give one call fewer.
        QTest::newRow("GSM only: never a GPS request")
            << 16 << kGsmOnly << false << false << start + QStringList{S, G, S, S};
        QTest::newRow("GPS only") << 16 << kGpsOnly << false << false << start + QStringList{S, S, P, S};
        // From step 3 straight back to step 1 on every second pass.
        QTest::newRow("BackCompatibility: status only")
            << 16 << kGsmGps << true << false << start + QStringList{S, S, M};
        // The error state repeats step 3 once with a status read.
        QTest::newRow("GSM error state") << 16 << kGsmGps << false << true << start + QStringList{S, G, S, S, P};
    }
    // The test runs ten measures ticks on the grid tab, then checks the exact call order, that no
    // message box appeared and that the busy flag was released.
    void measuresCycle()
    {
        QFETCH(int, model);
        QFETCH(quint64, features);
        QFETCH(bool, backCompatibility);
        QFETCH(bool, gsmError);
        QFETCH(QStringList, expected);
        PanelRig rig(unitOf(model, 0, features));
        rig.host.backCompatibility = backCompatibility;
        // 99 selects the GSM error branch; with 17 the checks below expect "54%" and no message.
        rig.unit->GsmState = gsmError ? 99 : 17;
        rig.goLive(rig.page().TabSheetGrid, ModulePageOfModel(model));
        // Going live on the grid tab must start only the measures timer; the display timer stays
        // off.
        QVERIFY(rig.timerReadMeas.isActive());
        QVERIFY(!rig.timerReadDisplay.isActive());
        tick(rig, false, 10);
        QCOMPARE(rig.unit->Calls, expected);
        QCOMPARE(rig.messages.count(), 0);
        // A flag left set would make every later tick skip its work, as tickGuard shows.
        QVERIFY(!rig.timerBusy);
        // The GSM box shows the quality, or the error state's message over the bar.
        const TCommPage &page = rig.page();
        // The GSM widgets are checked only in rows where a GSM request was actually made.
        if (expected.contains(G)) {
            QCOMPARE(page.PrgBarGSM->isHidden(), gsmError);
            QCOMPARE(page.panelGSMmsg->text(), gsmError ? QStringLiteral("Signal quality not detectable.") : QString());
            QCOMPARE(page.lblGSMPercQuality->text(), gsmError ? QStringLiteral("0%") : QStringLiteral("54%"));
        }
        // The GPS label is filled exactly when a GPS request appears in the sequence, and is
        // otherwise left empty.
        QCOMPARE(!page.StaticTextGPSEnabled->text().isEmpty(), expected.contains(P));
    }

    // The answers are queued in DisplayAnswers and consumed in order by the display reads; drawn
    // says whether the canvas must differ from the background at the end.
    void displayCycle_data()
    {
        QTest::addColumn<QList<QByteArray>>("answers");
        QTest::addColumn<bool>("automatic");
        QTest::addColumn<QStringList>("expected");
        QTest::addColumn<bool>("drawn");
        // The module click asked for a refresh; then nothing more is read.
        QTest::newRow("whole image") << QList<QByteArray>{wholeImage()} << false
                                     << QStringList{I, O, S, S, D16, S, S, S, S, S, S, S} << true;
        // A half image: the second half at the next tick, then the drawing.
        QTest::newRow("two halves") << QList<QByteArray>{halfImage(0), halfImage(1)} << false
                                    << QStringList{I, O, S, S, D16, D1, S, S, S, S, S, S} << true;
        // Auto: again once six ticks have passed since the last read began.
        QTest::newRow("auto") << QList<QByteArray>{wholeImage()} << true
                              << QStringList{I, O, S, S, D16, S, S, S, S, S, S, S, D16} << true;
    }
    // The test runs ten display ticks on the display tab with module 0, then checks the calls,
    // that the pending refresh was consumed and whether the image was drawn.
    void displayCycle()
    {
        QFETCH(QList<QByteArray>, answers);
        QFETCH(bool, automatic);
        QFETCH(QStringList, expected);
        QFETCH(bool, drawn);
        PanelRig rig(unitOf(3));
        for (const QByteArray &a : answers)
            rig.unit->DisplayAnswers.push_back(a);
        rig.goLive(rig.page().TabSheetDisplay, 0);
        // The auto box is set after going live, so only the later ticks see it.
        rig.page().CBoxAuto->setChecked(automatic);
        QVERIFY(rig.timerReadDisplay.isActive());
        QVERIFY(!rig.timerReadMeas.isActive());
        tick(rig, true, 10);
        QCOMPARE(rig.unit->Calls, expected);
        // In every row the refresh requested by going live must have been served within the ten
        // ticks.
        QVERIFY(!rig.panel->DisplayRefreshPending);
        // The first run filled the image with zero bytes: every dot lit.
        const QImage &canvas = rig.panel->Display().Canvas();
        // The background colour depends on the CBoxDisplay state, so the expected colour is taken
        // with the same flag the page uses.
        QCOMPARE(canvas.pixelColor(0, 0) != DisplayBackground(rig.page().CBoxDisplay->isChecked()), drawn);
    }

    // After the first read the display cycle sends no more page requests; a click on the refresh
    // button sets the pending flag, and the page is read again within two ticks, after two status
    // reads.
    void displayRefreshButton()
    {
        PanelRig rig(unitOf(16, 0, kNoFeatures));
        rig.unit->DisplayAnswers.push_back(wholeImage());
        rig.goLive(rig.page().TabSheetDisplay, 2);
        tick(rig, true, 5); // the first read, then the passes of steps 4, 5 and 1
        // Calls are cleared so that only the requests made after the click are compared.
        rig.unit->Calls.clear();
        rig.page().BtnRefresh->setEnabled(true); // as while online
        rig.page().BtnRefresh->click();
        QVERIFY(rig.panel->DisplayRefreshPending);
        tick(rig, true, 2);
        QCOMPARE(rig.unit->Calls, (QStringList{S, S, D16}));
    }

    // Each row makes one named call fail and gives the message boxes expected afterwards; the
    // modem column decides whether the closing line is added.
    void failedRequestClosesLine_data()
    {
        QTest::addColumn<bool>("display");
        QTest::addColumn<QString>("call");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("modem");
        QTest::addColumn<QStringList>("boxes");
        const QString timeout = QStringLiteral("Receive timeout.");
        QTest::newRow("measures") << false << M << timeout << false << QStringList{timeout + Closed};
        QTest::newRow("measures on a modem line") << false << M << timeout << true << QStringList{timeout};
        QTest::newRow("identification") << false << I << timeout << false << QStringList{timeout + Closed};
        // The options wrapper shows its own box; the tick adds only the closing line.
        QTest::newRow("options") << false << O << timeout << false << QStringList{timeout, Closed};
        QTest::newRow("options on a modem line: no empty box") << false << O << timeout << true
                                                               << QStringList{timeout};
        // An empty error text on a modem line produces no box at all, yet the line is still
        // closed.
        QTest::newRow("status without a text on a modem line") << false << S << QString() << true << QStringList{};
        QTest::newRow("GSM state") << false << G << timeout << false << QStringList{timeout + Closed};
        QTest::newRow("GPS state") << false << P << timeout << false << QStringList{timeout + Closed};
        QTest::newRow("display, first half") << true << D16 << timeout << false << QStringList{timeout + Closed};
        QTest::newRow("display, second half") << true << D1 << timeout << false << QStringList{timeout + Closed};
        QTest::newRow("display status") << true << S << timeout << true << QStringList{timeout};
    }
    // Whatever call fails, the tick must close the line once, stop both timers, release the busy
    // flag, clear the page and send nothing more.
    void failedRequestClosesLine()
    {
        QFETCH(bool, display);
        QFETCH(QString, call);
        QFETCH(QString, error);
        QFETCH(bool, modem);
        QFETCH(QStringList, boxes);
        PanelRig rig(unitOf(16, 0, kGsmGps));
        // The half image is queued so that the display rows get as far as the D1 request; the
        // measures rows ignore it.
        rig.unit->DisplayAnswers.push_back(halfImage(0));
        rig.open(modem);
        rig.goLive(display ? rig.page().TabSheetDisplay : rig.page().TabSheetGrid, 2);
        // failOn is set after going live, so the setup calls succeed and only the reading fails.
        rig.unit->failOn(call, error);
        // Twelve ticks are enough to reach any of the failing calls; the check that follows shows
        // that the remaining ticks send nothing once the timers are off.
        tick(rig, display, 12);
        QCOMPARE(rig.unit->Calls.last(), call);
        QCOMPARE(rig.host.disconnects, 1);
        QVERIFY(!rig.link.OnLine);
        QVERIFY(!rig.timerReadMeas.isActive());
        QVERIFY(!rig.timerReadDisplay.isActive());
        QVERIFY(!rig.timerBusy);
        QCOMPARE(rig.messages.texts(), boxes);
        // A GSM failure also turns the GSM box grey, (0x80, 0x80, 0x80).
        if (call == G) // the GSM box greyed
            QCOMPARE(rig.page().panelGSMLow->palette().color(QPalette::Window), QColor(0x80, 0x80, 0x80));
        // The page is cleared: no identity, no clock.
        QVERIFY(rig.page().LabelMatrVal->text().isEmpty());
        QVERIFY(rig.page().LabelDateVal->text().isEmpty());
    }

    // Model 5 has no module page: three ticks give I, O, S and M after the calls made before
    // ticking, and the failing measures read produces only the closing line, with no error text of
    // its own.
    void unknownModelFailsMeasures()
    {
        PanelRig rig(unitOf(5));
        rig.link.OnLine = true;
        rig.open();
        rig.page().PageControl->setCurrentWidget(rig.page().TabSheetGrid);
        // The timers are started directly instead of through goLive, so no module item is
        // selected.
        rig.panel->SetReadTimers(true);
        tick(rig, false, 3);
        QCOMPARE(rig.unit->Calls, (QStringList{SC, I, O, I, O, S, M}));
        QCOMPARE(rig.messages.texts(), QStringList{Closed});
        QCOMPARE(rig.host.disconnects, 1);
    }

    // The test covers three guards: a busy flag, a timer that is off, and timers stopped through
    // SetReadTimers.
    void tickGuard()
    {
        PanelRig rig(unitOf(3));
        rig.goLive(rig.page().TabSheetDisplay, 0);
        // Another tick (or the session engine) is at work.
        rig.timerBusy = true;
        const int before = rig.panel->State.DisplayTickCount;
        tick(rig, true, 2);
        QVERIFY(rig.unit->Calls.isEmpty());
        // While busy, a display tick still counts itself but reads nothing, and it leaves the flag
        // as it found it.
        QCOMPARE(rig.panel->State.DisplayTickCount, before + 2);
        QVERIFY(rig.timerBusy);
        rig.timerBusy = false;
        // A measures tick queued before the switch to the display tab finds its
        // timer off.
        rig.panel->TimerReadMeasTimer();
        QVERIFY(rig.unit->Calls.isEmpty());
        // Switching the tab alone turns the measures timer on, with no SetReadTimers call, and
        // switching back turns it off again, which is why the next measures tick sends nothing.
        rig.page().PageControl->setCurrentWidget(rig.page().TabSheetGrid);
        QVERIFY(rig.timerReadMeas.isActive());
        rig.page().PageControl->setCurrentWidget(rig.page().TabSheetDisplay);
        rig.panel->TimerReadMeasTimer();
        QVERIFY(rig.unit->Calls.isEmpty());
        rig.panel->SetReadTimers(false);
        const int count = rig.panel->State.DisplayTickCount;
        tick(rig, true, 1);
        QVERIFY(rig.unit->Calls.isEmpty());
        // With both timers stopped, a display tick returns before counting.
        QCOMPARE(rig.panel->State.DisplayTickCount, count);
    }

    // The rows expect a timer to run only when the line is online, the host shows notebook page 3
    // and the matching tab is current.
    void setReadTimers_data()
    {
        QTest::addColumn<bool>("online");
        QTest::addColumn<int>("notebookPage");
        QTest::addColumn<bool>("displayTab");
        QTest::addColumn<bool>("meas");
        QTest::addColumn<bool>("display");
        QTest::newRow("measures tab") << true << 3 << false << true << false;
        QTest::newRow("display tab") << true << 3 << true << false << true;
        QTest::newRow("offline") << false << 3 << false << false << false;
        QTest::newRow("other page") << true << 0 << true << false << false;
    }
    // Whatever timer the rows start, SetReadTimers(false) must stop both.
    void setReadTimers()
    {
        QFETCH(bool, online);
        QFETCH(int, notebookPage);
        QFETCH(bool, displayTab);
        QFETCH(bool, meas);
        QFETCH(bool, display);
        PanelRig rig(unitOf(3));
        if (online)
            rig.open();
        rig.page().PageControl->setCurrentWidget(displayTab ? rig.page().TabSheetDisplay : rig.page().TabSheetGrid);
        rig.host.notebookPage = notebookPage;
        rig.panel->SetReadTimers(true);
        QCOMPARE(rig.timerReadMeas.isActive(), meas);
        QCOMPARE(rig.timerReadDisplay.isActive(), display);
        rig.panel->SetReadTimers(false);
        QVERIFY(!rig.timerReadMeas.isActive());
        QVERIFY(!rig.timerReadDisplay.isActive());
    }

    // Stopping and restarting the timers resets ReadStep to 0, so the next tick begins again with
    // identification and options instead of continuing from step 3.
    void setReadTimersRestartsOwnStep()
    {
        PanelRig rig(unitOf(3));
        rig.goLive(rig.page().TabSheetGrid, 0);
        tick(rig, false, 3);
        QCOMPARE(rig.panel->ReadStep, 3);
        // A command ends: the cycle starts over with identification and options.
        rig.panel->SetReadTimers(false);
        rig.panel->SetReadTimers(true);
        QCOMPARE(rig.panel->ReadStep, 0);
        rig.unit->Calls.clear();
        tick(rig, false, 1);
        QCOMPARE(rig.unit->Calls, (QStringList{I, O}));
    }

    // Clicking the item of the module already active sends nothing, shows no box and leaves the
    // control count unchanged.
    void moduleItemAlreadyShown()
    {
        PanelRig rig(unitOf(3));
        rig.goLive(rig.page().TabSheetGrid, 0);
        // The host's control counter is saved so the test can prove that no control update
        // followed the click.
        const int controls = rig.host.controls;
        rig.panel->VertListViewCommButtonClick(0);
        QVERIFY(rig.unit->Calls.isEmpty());
        QCOMPARE(rig.messages.count(), 0);
        QCOMPARE(rig.host.controls, controls);
    }

    // The options answer lists only the power meter module, so a click on item 2 is refused with a
    // box; the selection and the archive page go back to item 0.
    void moduleNotPresentSendsNothing()
    {
        UnitAnswers pwhOnly = unitOf(3);
        pwhOnly.Options = optionsAnswer(modPwh, 0, 0, kNoFeatures, 0xFF);
        PanelRig rig(pwhOnly);
        rig.goLive(rig.page().TabSheetGrid, 0);
        // The selection list is cleared so that the check below sees only the reselection made by
        // the click.
        rig.host.selectedItems.clear();
        rig.panel->VertListViewCommButtonClick(2);
        QCOMPARE(rig.messages.texts(), QStringList{QStringLiteral("The <Voltage Quality Meter> ALM is not present.")});
        QVERIFY(rig.unit->Calls.isEmpty());
        QCOMPARE(rig.host.selectedItems, QList<int>{0});
        QCOMPARE(rig.panel->ActiveModuleIndex, 0);
        QCOMPARE(rig.page().NotebookArchive->currentIndex(), 0);
    }

    // No answer is pushed, which this test treats as No: only the checked status is read, item 0
    // is selected again and the cycle restarts at step 0 with the measures timer running.
    void changeModeAnsweredNo()
    {
        PanelRig rig(unitOf(3));
        rig.goLive(rig.page().TabSheetGrid, 0);
        rig.host.selectedItems.clear();
        rig.panel->VertListViewCommButtonClick(1);
        QCOMPARE(rig.messages.texts(), QStringList{QStringLiteral("Change mode ?")});
        // The status is read; no mode request.
        QCOMPARE(rig.unit->Calls, QStringList{SC});
        QCOMPARE(rig.host.selectedItems, QList<int>{0});
        QCOMPARE(rig.panel->ActiveModuleIndex, 0);
        QVERIFY(rig.timerReadMeas.isActive());
        QCOMPARE(rig.panel->ReadStep, 0);
    }

    // Modes maps mode 4 to the answers of a model-4 unit, so after the mode request the unit
    // identifies as model 4; the page then moves to item 1 with a two-row grid and a pending
    // display refresh.
    void changeModeAnsweredYes()
    {
        PanelRig rig(unitOf(3));
        rig.unit->Modes.insert(4, unitOf(4));
        rig.goLive(rig.page().TabSheetGrid, 0);
        rig.messages.push(mrYes);
        rig.panel->VertListViewCommButtonClick(1);
        QCOMPARE(rig.unit->Calls, (QStringList{SC, QStringLiteral("SetOperatingModeDialog 4"), SC, I, O}));
        QCOMPARE(rig.link.UnitModel, 4);
        QCOMPARE(rig.panel->ActiveModuleIndex, 1);
        QCOMPARE(rig.host.header, 1);
        QCOMPARE(rig.page().NotebookArchive->currentIndex(), 1);
        QCOMPARE(rig.page().HGrid->rowCount(), 2);
        QVERIFY(rig.panel->DisplayRefreshPending);
        // After the change, the first 32-bit word of the previous status must be all ones.
        QCOMPARE(rig.link.PrevUnitStatus.U32(0), 0xFFFFFFFFu);
        QVERIFY(rig.timerReadMeas.isActive());
    }

    // When the mode dialog is not seen, ChangeMode returns false right after its request, and no
    // further calls follow.
    void changeModeNotSeen()
    {
        PanelRig rig(unitOf(3));
        rig.unit->ModeDialogSeen = false;
        rig.goLive(rig.page().TabSheetGrid, 0);
        rig.host.selectedItems.clear();
        rig.messages.push(mrYes);
        QVERIFY(!rig.panel->ChangeMode(16));
        QCOMPARE(rig.unit->Calls, (QStringList{SC, QStringLiteral("SetOperatingModeDialog 16")}));
        // The live reading stays stopped.
        QVERIFY(!rig.timerReadMeas.isActive());
    }

    // For model 0, clicking item 0 reads only the checked status, asks no question and keeps
    // module 0 active.
    void powerMeterCodeZeroAsksNothing()
    {
        PanelRig rig(unitOf(0));
        rig.open();
        rig.unit->Calls.clear();
        rig.panel->VertListViewCommButtonClick(0);
        QCOMPARE(rig.unit->Calls, QStringList{SC});
        QCOMPARE(rig.messages.count(), 0);
        QCOMPARE(rig.panel->ActiveModuleIndex, 0);
    }

    // Offline, a click only switches the view to the communication notebook page and to the
    // archive page of item 2 (10 grid rows); nothing is sent and no timer starts.
    void moduleItemOffline()
    {
        PanelRig rig(unitOf(3));
        rig.host.notebookPage = 0;
        rig.panel->VertListViewCommButtonClick(2);
        QVERIFY(rig.unit->Calls.isEmpty());
        QCOMPARE(rig.host.notebookPage, kCommNotebookPage);
        QCOMPARE(rig.page().NotebookArchive->currentIndex(), 2);
        QCOMPARE(rig.page().HGrid->rowCount(), 10);
        QVERIFY(!rig.timerReadMeas.isActive());
    }

    // The calls column joins the unit's calls with the host's, so a Disconnect made by the host
    // shows up at the end of the sequence.
    void initOnlinePanel_data()
    {
        QTest::addColumn<int>("model");
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("calls");
        QTest::addColumn<QList<int>>("selected");
        QTest::newRow("VQM") << 16 << QString() << QStringList{SC, I, O, QStringLiteral("ReadParams")} << QList<int>{2};
        QTest::newRow("FLK") << 8 << QString() << QStringList{SC, I, O, QStringLiteral("ReadParams")} << QList<int>{3};
        QTest::newRow("unknown model: no item") << 5 << QString() << QStringList{SC, I, O, QStringLiteral("ReadParams")}
                                                << QList<int>{};
        QTest::newRow("identification fails") << 16 << I << QStringList{SC, I} << QList<int>{};
        QTest::newRow("parameters fail") << 16 << QStringLiteral("ReadParams")
                                         << QStringList{SC, I, O, QStringLiteral("ReadParams"),
                                                        QStringLiteral("Disconnect")}
                                         << QList<int>{};
    }
    // After InitOnlinePanel, the active module, header, archive page and grid size all follow the
    // selected item, or stay at -1 when nothing is selected.
    void initOnlinePanel()
    {
        QFETCH(int, model);
        QFETCH(QString, failing);
        QFETCH(QStringList, calls);
        QFETCH(QList<int>, selected);
        PanelRig rig(unitOf(model));
        rig.link.OnLine = true;
        if (!failing.isEmpty())
            rig.unit->failOn(failing, QStringLiteral("Receive timeout."));
        rig.panel->InitOnlinePanel();
        // Host calls are appended after the unit calls, matching the order used in the data rows.
        QCOMPARE(rig.unit->Calls + rig.host.calls, calls);
        QCOMPARE(rig.host.selectedItems, selected);
        // The whole page follows the selected item.
        QCOMPARE(rig.panel->ActiveModuleIndex, selected.isEmpty() ? -1 : selected.first());
        if (!selected.isEmpty()) {
            QCOMPARE(rig.host.header, selected.first());
            QCOMPARE(rig.page().NotebookArchive->currentIndex(), selected.first());
            // Only models 16 and 8 reach here with a selection, so 3 rows means the FLK layout.
            QCOMPARE(rig.page().HGrid->rowCount(), model == 16 ? 10 : 3);
        }
        // The unknown-model row counts as having no failure, so the group is shown even though no
        // item is selected.
        QCOMPARE(rig.host.commGroupShown, failing.isEmpty() ? 1 : 0);
        // A failed parameter read closes the line with its error; a failed
        // identification ends without a message.
        const bool params = failing == QLatin1String("ReadParams");
        QCOMPARE(rig.messages.texts(), params ? QStringList{QStringLiteral("Receive timeout.")} : QStringList{});
        QCOMPARE(rig.host.disconnects, params ? 1 : 0);
        // The VQM preset ran only when the procedure got that far.
        QCOMPARE(rig.page().ArchivePages[mtVQM].Rows[0].Box->isChecked(), model == 16 && failing.isEmpty());
    }

    // A unit that now runs another module (changed on the unit itself) gets that
    // module's page at the next status, on either tab.
    void unitOnAnotherModuleGetsItsPage_data()
    {
        QTest::addColumn<bool>("display");
        QTest::newRow("measures") << false;
        QTest::newRow("display") << true;
    }
    // The unit's answers are swapped to model 16 mid-run; the next status seen in step 1 moves the
    // whole page to item 2 and loads its records, with no box and no mode request.
    void unitOnAnotherModuleGetsItsPage()
    {
        QFETCH(bool, display);
        PanelRig rig(unitOf(3));
        rig.goLive(display ? rig.page().TabSheetDisplay : rig.page().TabSheetGrid, 0);
        tick(rig, display, 2);
        QCOMPARE(rig.panel->ActiveModuleIndex, 0);
        // Answers are replaced directly rather than through Modes, so the panel sends no mode
        // request.
        rig.unit->Answers = unitOf(16);
        rig.host.selectedItems.clear();
        // Six ticks carry the cycle through step 1 again, where the status with the new model is
        // read.
        tick(rig, display, 6); // through step 1 of the cycle again
        QCOMPARE(rig.link.UnitModel, 16);
        QCOMPARE(rig.panel->ActiveModuleIndex, 2);
        QCOMPARE(rig.host.selectedItems, QList<int>{2});
        QCOMPARE(rig.page().NotebookArchive->currentIndex(), 2);
        QCOMPARE(rig.page().HGrid->rowCount(), 10);
        QCOMPARE(rig.page().ArchivePages[mtVQM].Rows[0].Records->text(), QStringLiteral("100"));
        QCOMPARE(rig.messages.count(), 0);
    }

    // Without an open line, InitOnlinePanel returns before sending any request.
    void initOnlinePanelOffline()
    {
        PanelRig rig(unitOf(3));
        rig.panel->InitOnlinePanel();
        QVERIFY(rig.unit->Calls.isEmpty());
    }
};

TW_TEST_MAIN(TestLiveReading)
#include "tst_livereading.moc"
