#pragma once
// The communication page with its logic: the page widget (TCommPage), the unit
// requests, the identity and model panel, the archive panel, the measures grid,
// the remote display and the live reading. The main window owns one and forwards
// its TMainForm:: methods of the page here; the names are the same.
#include "panel/ArchivePanel.h"
#include "panel/Calibration.h"
#include "panel/CommandQueue.h"
#include "panel/GsmGps.h"
#include "panel/LiveReading.h"
#include "panel/MeasuresGrid.h"
#include "panel/RemoteDisplay.h"
#include "panel/UnitCommands.h"
#include "panel/UnitInfo.h"
#include "panel/UnitRequests.h"

#include <QObject>

#include <memory>

class QTimer;
class QWidget;

namespace tw {

class TCommHost;
class TCommPage;

// State that the owner keeps itself (null: the panel keeps its own).
struct TCommStorage {
    TLiveState *State = nullptr;
    TRecorderFlags *Recorder = nullptr;
};

class TCommPanel {
public:
    // The timers (TimerReadMeas 500 ms, TimerReadDisplay 1000 ms, their timeouts
    // connected by the owner to TimerReadMeasTimer and TimerReadDisplayTimer) and
    // timerBusy (the guard shared with the session engine) belong to the owner.
    // requests: the unit requests; null takes the link layer's.
    TCommPanel(TUnitLink &link, TCommHost &host, QTimer *timerReadMeas, QTimer *timerReadDisplay, bool &timerBusy,
               QWidget *pageParent = nullptr, std::unique_ptr<TUnitRequests> requests = nullptr,
               TCommStorage storage = {});
    ~TCommPanel();
    TCommPanel(const TCommPanel &) = delete;
    TCommPanel &operator=(const TCommPanel &) = delete;

    TCommPage *Page() const { return page_; }
    TUnitRequests &Requests() const { return *requests_; }

    // Every command of the page that talks to the unit goes through here: it runs
    // now when the line is free, else as soon as the exchange under way has ended
    // (TCommandQueue). needsLine: dropped when the line closed in the meantime.
    // source: the button clicked (clicked again while its command waits: taken once).
    void Post(std::function<void()> command, bool needsLine = true, const void *source = nullptr)
    {
        queue_->Post(std::move(command), needsLine, source);
    }
    TCommandQueue &Queue() const { return *queue_; }

    // State the rest of the program reads or sets.
    TLiveState &State;
    TRecorderFlags &Recorder; // RecorderOn and ArchiveRecorder
    int &ReadStep = State.ReadStep;
    bool &DisplayRefreshPending = State.DisplayRefreshPending;
    int &ActiveModuleIndex = State.ActiveModuleIndex;

    // --- Live reading
    void InitOnlinePanel() { live_->InitOnlinePanel(); }
    void Reconnected() { live_->Reconnected(); }
    void SetReadTimers(bool on) { live_->SetReadTimers(on); }
    void PageControlChange() { live_->PageControlChange(); }
    void TimerReadMeasTimer() { live_->TimerReadMeasTimer(); }
    void TimerReadDisplayTimer() { live_->TimerReadDisplayTimer(); }
    // The module item: a mode change talks to the unit, so it waits its turn too.
    void VertListViewCommButtonClick(int index)
    {
        Post([this, index] { live_->VertListViewCommButtonClick(index); }, false);
    }
    void ShowModulePage(int index) { live_->ShowModulePage(index); }
    bool ChangeMode(int mode) { return live_->ChangeMode(mode); }

    // --- Identity, model, ranges, clock
    void ShowUnitIdentity() { info_->ShowUnitIdentity(); }
    void ShowModelPanel() { info_->ShowModelPanel(); }
    void ShowInputRanges() { info_->ShowInputRanges(); }
    void ShowUnitClock() { info_->ShowUnitClock(); }

    // --- Archive panel
    void ShowArchiveStatus() { archives_->ShowArchiveStatus(); }
    void DecodeRecorderFlags() { archives_->DecodeRecorderFlags(); }
    void ShowRecorderStatus() { archives_->ShowRecorderStatus(); }
    void PresetVqmArchives() { archives_->PresetVqmArchives(); }
    void SetAllItemClick() { archives_->SetAllItemClick(); }
    void DeselectAllItemClick() { archives_->DeselectAllItemClick(); }
    void LabelArchivesClick(QLabel *label) { archives_->LabelArchivesClick(label); }

    // --- Measures grid
    void BuildMeasuresGrid(int modulePage) { grid_->BuildMeasuresGrid(modulePage); }
    void FillMeasuresGrid(bool backCompatibility) { grid_->FillMeasuresGrid(backCompatibility); }
    TMeasuresGrid &Grid() const { return *grid_; }

    // --- Remote display and keypad
    void DrawDisplay() { display_->DrawDisplay(); }
    void ClearDisplay() { display_->ClearDisplay(); }
    TRemoteDisplay &Display() const { return *display_; }

    // --- GSM and GPS boxes
    TGsmGpsBoxes &Boxes() const { return *boxes_; }
    void ShowGsmPanel(bool on) { boxes_->ShowGsmPanel(on); }
    void ClearGpsTexts() { boxes_->ClearGpsTexts(); }

    // --- Unit commands
    TUnitCommands &Commands() const { return *commands_; }
    bool ReadParams() { return commands_->ReadParams(); }
    bool SendParams() { return commands_->SendParams(); }
    // After the parameter send: the calibration ranges again while they are shown.
    void AfterParamsSent();
    void BtnSetTimeClick() { commands_->BtnSetTimeClick(); }

    // --- Gain calibration
    TCalibration &Calibration() const { return *calibration_; }
    void ShowCalibrationControls(bool show) { calibration_->ShowCalibrationControls(show); }
    void ShowCalibrationRanges() { calibration_->ShowCalibrationRanges(); }

    // The page's part of TMainForm::Disconnect, after the line has closed: the grey
    // model panel, the cleared display, empty identity texts, the cleared grid, the
    // zeroed status (the previous one all 0xFF), the empty clock, the archive
    // panel refreshed, and the GSM quality and GPS texts gone.
    void ClearOnDisconnect();

private:
    TLiveState ownState_;
    TRecorderFlags ownRecorder_;
    TUnitLink &link_;
    TCommPage *page_;
    std::unique_ptr<QObject> context_;
    std::unique_ptr<TCommandQueue> queue_;
    std::unique_ptr<TUnitRequests> requests_;
    std::unique_ptr<TUnitInfo> info_;
    std::unique_ptr<TArchivePanel> archives_;
    std::unique_ptr<TMeasuresGrid> grid_;
    std::unique_ptr<TRemoteDisplay> display_;
    std::unique_ptr<TGsmGpsBoxes> boxes_;
    std::unique_ptr<TUnitCommands> commands_;
    std::unique_ptr<TCalibration> calibration_;
    std::unique_ptr<TLiveReading> live_;
};

} // namespace tw
