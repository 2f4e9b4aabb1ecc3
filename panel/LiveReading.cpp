/*
 * Drives the live reading of the communication page while a line is open. InitOnlinePanel reads
 * status, identity, options and parameters, then shows the page of the unit's module.
 * ShowModulePage and SetReadTimers prepare that page and start the timer of the tab in front. Each
 * timer tick goes through RunTick, which drains queued commands, enters the link guard, sets the
 * shared busy flag and runs one step of MeasuresStep or DisplayStep. Each step makes one group of
 * requests and advances state_.ReadStep; GSM and GPS are asked only on every second pass, and a
 * failed step disconnects and shows the error unless the line was aborted or held elsewhere.
 */
#include "panel/LiveReading.h"

#include "link/VeskComm.h"
#include "model/Utils.h"
#include "panel/ArchivePanel.h"
#include "panel/CommHost.h"
#include "panel/CommPage.h"
#include "panel/CommandQueue.h"
#include "panel/GsmGps.h"
#include "panel/MeasuresGrid.h"
#include "panel/RemoteDisplay.h"
#include "panel/StringIds.h"
#include "panel/UnitCommands.h"
#include "panel/UnitInfo.h"
#include "panel/UnitRequests.h"
#include "platform/Dialogs.h"

#include <QCheckBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

namespace tw {

namespace {

// Feature bits of the unit's options (a feature is present when its bit is clear).
constexpr int kFeatureGsm = 2;
constexpr int kFeatureGps = 3;
// The display is read again after this many display ticks when Auto is checked.
constexpr int kAutoRefreshTicks = 6;

// The module item of a model code; -1 for codes without one.
int ModuleItemOfModel(int unitModel) { return ModulePageOfModel(unitModel); }

// Starts only an inactive timer, so a running one keeps its phase instead of restarting its
// interval.
void setTimer(QTimer *timer, bool on)
{
    if (!timer)
        return;
    if (!on)
        timer->stop();
    else if (!timer->isActive())
        timer->start();
}

} // namespace

TLiveReading::TLiveReading(TUnitLink &link, TUnitRequests &requests, TCommHost &host, TCommPage &page, Parts parts,
                           QTimer *timerReadMeas, QTimer *timerReadDisplay, bool &timerBusy, TLiveState &state,
                           TCommandQueue &commands)
    : link_(link), requests_(requests), host_(host), page_(page), parts_(parts), timerReadMeas_(timerReadMeas),
      timerReadDisplay_(timerReadDisplay), timerBusy_(timerBusy), state_(state), commands_(commands)
{
}

// Each request must succeed before the next is made; a failure leaves the page as far as it got.
void TLiveReading::InitOnlinePanel()
{
    if (!link_.OnLine)
        return;
    if (!requests_.ReadStatusChecked())
        return;
    QString error;
    if (!requests_.ReadIdentification(error))
        return;
    if (!requests_.ReadOptionsChecked())
        return;
    parts_.Info.ShowModelPanel();
    parts_.Info.ShowInputRanges();
    if (!parts_.Commands.ReadParams())
        return;
    parts_.Archives.PresetVqmArchives();
    host_.ShowCommGroup();
    host_.ScrollCommPageToTop();
    // A model without a module item (-1) keeps the page currently shown.
    const int item = ModuleItemOfModel(link_.UnitModel);
    if (item >= 0) {
        // The whole page follows the unit's module, not only the item and header.
        host_.SelectCommItem(item);
        ShowModulePage(item);
    }
    host_.RepaintMainWindow();
}

void TLiveReading::Reconnected()
{
    // Options are read again only when they were cleared, and only after a successful
    // identification.
    if (link_.OnLine && link_.UnitOptions.Cleared()) {
        QString error;
        if (requests_.ReadIdentification(error))
            requests_.ReadOptionsChecked();
    }
    host_.UpdateStatusBar();
    host_.UpdateControls();
}

void TLiveReading::ShowModulePage(int index)
{
    if (index < 0 || index >= kModuleCount)
        return;
    // Makes the next status step of the Display cycle read the display again.
    state_.DisplayRefreshPending = true;
    state_.ActiveModuleIndex = index;
    host_.SetCommHeader(index);
    host_.ShowCommNotebookPage();
    page_.NotebookArchive->setCurrentIndex(index);
    parts_.Grid.BuildMeasuresGrid(index);
    // Filling the previous status with 0xFF makes the next status differ everywhere, so every
    // archive label is rewritten.
    link_.PrevUnitStatus.Fill(0xFF);
}

void TLiveReading::SetReadTimers(bool on)
{
    // Both branches restart the cycle at step 0, so the next tick reads the identity again.
    state_.ReadStep = 0;
    if (!on) {
        setTimer(timerReadMeas_, false);
        setTimer(timerReadDisplay_, false);
        return;
    }
    // Only the timer of the visible tab runs; with another tab or page in front, both stop.
    const bool front = link_.OnLine && host_.NotebookPageIndex() == kCommNotebookPage;
    const QWidget *tab = page_.PageControl->currentWidget();
    setTimer(timerReadMeas_, front && tab == page_.TabSheetGrid);
    setTimer(timerReadDisplay_, front && tab == page_.TabSheetDisplay);
}

bool TLiveReading::StatusStep(QString &error)
{
    if (!requests_.ReadStatus(error))
        return false;
    parts_.Info.ShowUnitClock();
    return true;
}

bool TLiveReading::IdentityStep(QString &error)
{
    if (!requests_.ReadIdentification(error) || !requests_.ReadOptionsChecked())
        return false;
    parts_.Info.ShowUnitIdentity();
    // Later steps return to 1, not 0, so identity is read only when a cycle starts.
    state_.ReadStep = 1;
    return true;
}

bool TLiveReading::GsmStep(int &countdown, int next, QString &error)
{
    if (!StatusStep(error))
        return false;
    // In the Measures cycle (next is 4), Next goes on to the GPS step, Back returns to step 1, and
    // Stay repeats step 3 on the next tick.
    switch (GsmPass(countdown, error)) {
    case Pass::Next: state_.ReadStep = next; return true;
    case Pass::Back: state_.ReadStep = 1; return true;
    case Pass::Stay: return true;
    case Pass::Failed: break;
    }
    return false;
}

bool TLiveReading::GpsStep(int &countdown, QString &error)
{
    if (!StatusStep(error) || GpsPass(countdown, error) == Pass::Failed)
        return false;
    // Unless it failed, the GPS pass always ends the cycle back at step 1.
    state_.ReadStep = 1;
    return true;
}

void TLiveReading::RefreshStatus()
{
    // A unit that runs another module now (its own keys, a restart) gets that
    // module's page before its status is shown.
    const int module = ModuleItemOfModel(link_.UnitModel);
    // The unit's model has changed under the page, so the item and page are switched first; this
    // also marks the display for a new read.
    if (module >= 0 && module != state_.ActiveModuleIndex) {
        host_.SelectCommItem(module);
        ShowModulePage(module);
        host_.UpdateStatusBar();
        host_.UpdateControls();
    }
    parts_.Info.ShowUnitClock();
    parts_.Archives.ShowArchiveStatus();
    parts_.Archives.DecodeRecorderFlags();
    parts_.Archives.ShowRecorderStatus();
}

TLiveReading::Pass TLiveReading::GsmPass(int &countdown, QString &error)
{
    // With the countdown at 1, this pass is skipped as Next and leaves 0. The next pass asks the
    // unit and sets 1 again, so GSM is read on every second pass.
    if (countdown-- > 0)
        return Pass::Next;
    countdown = 1;
    // With BackCompatibility the cycle returns to step 1 without any GSM request.
    if (host_.BackCompatibility())
        return Pass::Back;
    if (!link_.UnitOptions.HasFeature(kFeatureGsm))
        return Pass::Next;
    qint16 state = 0;
    if (!requests_.ReadGsmStatus(error, state)) {
        parts_.Boxes.ShowGsmPanel(false);
        return Pass::Failed;
    }
    // An error state keeps its message visible, and the step repeats on the next tick.
    if (parts_.Boxes.ShowGsmStatus(state)) {
        parts_.Boxes.ShowGsmPanel(false);
        return Pass::Stay;
    }
    parts_.Boxes.ShowGsmPanel(true);
    // Here state is 0..31, the signal quality itself.
    parts_.Boxes.ShowGsmQuality(state);
    return Pass::Next;
}

TLiveReading::Pass TLiveReading::GpsPass(int &countdown, QString &error)
{
    // GPS is skipped whenever it is unsupported; the countdown runs only when it is supported.
    if (host_.BackCompatibility() || !link_.UnitOptions.HasFeature(kFeatureGps))
        return Pass::Back;
    if (countdown-- > 0)
        return Pass::Back;
    countdown = 1;
    // Zeroed so that bytes beyond count read as 0, though TArea reads only within count.
    quint8 status[kGpsStatusSize] = {};
    int count = 0;
    if (!requests_.ReadGpsStatus(error, status, count))
        return Pass::Failed;
    parts_.Boxes.ShowGpsStatus(status, count);
    return Pass::Back;
}

void TLiveReading::FailTick(const QString &error, bool modem)
{
    host_.Disconnect();
    Beep();
    // For a modem line the error text is used as given; otherwise the measures-closed text is
    // appended.
    QString text = error;
    if (!modem)
        text += LoadStr(IDS_PANEL_MEASURES_CLOSED);
    // A request that showed its own box leaves no text: no second, empty box.
    if (!text.isEmpty())
        ShowError(text);
}

void TLiveReading::RunTick(bool (TLiveReading::*step)(QString &))
{
    // A command clicked while the line was busy goes before the next live request.
    if (commands_.Pending()) {
        // Queued commands take this tick instead of a live request, and the live step resumes on
        // the next tick.
        commands_.Drain();
        return;
    }
    {
        // The timers fire while a request waits for the unit: a tick never begins
        // inside another exchange's wait.
        const TLinkStep linkStep(link_);
        // Another exchange holds the link, so this tick is dropped with ReadStep unchanged.
        if (!linkStep.Entered())
            return;
        // Both read timers return early while this flag is set.
        timerBusy_ = true;
        // Taken before a request wrapper or the disconnect closes the line and clears it.
        const bool modem = link_.LinkViaModem;
        QString error;
        // An aborted tick (Disconnect, the close box) leaves the line to whoever
        // aborted it; a unit another copy holds was left with its own box.
        if (!(this->*step)(error) && !link_.Aborted() && !VeskComm_Interrupted(link_.Request.Error)
            && link_.Request.Error != leUnitHeld)
            FailTick(error, modem);
        // The flag is cleared inside the guard's scope; the guard itself is released at the
        // closing brace, before the drain below.
        timerBusy_ = false;
    }
    // What was clicked while the tick waited runs now that its request has ended.
    commands_.Drain();
}

void TLiveReading::TimerReadMeasTimer()
{
    // A tick is ignored once the timer has stopped or while another tick is busy.
    if (!timerReadMeas_ || !timerReadMeas_->isActive() || timerBusy_)
        return;
    RunTick(&TLiveReading::MeasuresStep);
}

void TLiveReading::TimerReadDisplayTimer()
{
    if (!timerReadDisplay_ || !timerReadDisplay_->isActive())
        return;
    // Counted even on a busy tick, so the Auto interval is measured in timer ticks, not completed
    // steps.
    ++state_.DisplayTickCount;
    if (timerBusy_)
        return;
    RunTick(&TLiveReading::DisplayStep);
}

bool TLiveReading::MeasuresStep(QString &error)
{
    // The cycle runs 0 identity, 1 status, 2 measures, 3 GSM, 4 GPS, and then returns to 1.
    switch (state_.ReadStep) {
    case 0: return IdentityStep(error);
    case 1:
        if (!requests_.ReadStatus(error))
            return false;
        RefreshStatus();
        state_.ReadStep = 2;
        return true;
    case 2:
        if (!requests_.ReadMeasures(error))
            return false;
        parts_.Grid.FillMeasuresGrid(host_.BackCompatibility());
        state_.ReadStep = 3;
        return true;
    case 3: return GsmStep(state_.MeasGsmCountdown, 4, error);
    case 4: return GpsStep(state_.MeasGpsCountdown, error);
    // A step out of range restarts the cycle at 0 on the next tick.
    default: state_.ReadStep = 0; return true;
    }
}

bool TLiveReading::DisplayStep(QString &error)
{
    bool whole = false;
    switch (state_.ReadStep) {
    case 0: return IdentityStep(error);
    case 1: {
        if (!requests_.ReadStatus(error))
            return false;
        RefreshStatus();
        // The display is read when a module page was just shown, or with Auto checked after six
        // ticks since the last page read; otherwise the cycle goes straight to GSM at step 4.
        const bool read = state_.DisplayRefreshPending
            || (page_.CBoxAuto->isChecked() && state_.DisplayTickCount >= kAutoRefreshTicks);
        state_.DisplayRefreshPending = false;
        state_.ReadStep = read ? 2 : 4;
        return true;
    }
    case 2:
        if (!StatusStep(error))
            return false;
        // Reset before the request, so a failed read also restarts the Auto count.
        state_.DisplayTickCount = 0;
        // whole tells whether this read completed the display. If it did, the display is drawn now
        // and step 3 is skipped; otherwise step 3 reads once more and then draws.
        if (!requests_.ReadDisplayPage(error, 16, whole))
            return false;
        if (whole)
            parts_.Display.DrawDisplay();
        state_.ReadStep = whole ? 4 : 3;
        return true;
    case 3:
        if (!requests_.ReadDisplayPage(error, 1, whole))
            return false;
        parts_.Display.DrawDisplay();
        state_.ReadStep = 4;
        return true;
    case 4: return GsmStep(state_.DisplayGsmCountdown, 5, error);
    case 5: return GpsStep(state_.DisplayGpsCountdown, error);
    default: state_.ReadStep = 0; return true;
    }
}

void TLiveReading::VertListViewCommButtonClick(int index)
{
    // Clicking the item already shown does nothing.
    if (index < 0 || index >= kModuleCount || index == state_.ActiveModuleIndex)
        return;
    if (link_.OnLine) {
        // Zero in ModulePresent means the unit lacks that module, and the bar goes back to the
        // current item.
        if (link_.UnitOptions.ModulePresent[index] == 0) {
            ShowError(Format(IDS_PANEL_ALM_NOT_PRESENT, {host_.CommItemCaption(index)}));
            host_.SelectCommItem(state_.ActiveModuleIndex);
            return;
        }
        // A refused or failed mode change also puts the bar back on the current item.
        if (!ChangeMode(SetupTypeToMode(index))) {
            host_.SelectCommItem(state_.ActiveModuleIndex);
            return;
        }
    }
    // While offline, the page changes without any request.
    ShowModulePage(index);
    SetReadTimers(true);
    host_.UpdateStatusBar();
    host_.UpdateControls();
}

bool TLiveReading::ChangeMode(int mode)
{
    if (!requests_.ReadStatusChecked())
        return false;
    // For model 0, mode 3 is accepted with no question and no change.
    if (link_.UnitModel == 0 && mode == 3)
        return true;
    // Timers stop during the question and the mode change, so no tick runs meanwhile.
    SetReadTimers(false);
    if (link_.UnitModel != mode && AskYesNo(LoadStr(IDS_PANEL_CHANGE_MODE))) {
        parts_.Display.ClearDisplay();
        if (!requests_.SetOperatingModeDialog(mode) || !requests_.ReadStatusChecked())
            return false;
        QString error;
        if (!requests_.ReadIdentification(error) || !requests_.ReadOptionsChecked())
            return false;
    }
    SetReadTimers(true);
    parts_.Display.DrawDisplay();
    // True only if the unit now reports the requested model; for example, it is false when the
    // operator declined the change.
    return link_.UnitModel == mode;
}

} // namespace tw
