#pragma once
// The live reading of the communication page: what follows the opening of a line,
// the module items of the navigation bar with the change of operating mode, and
// the two timer-driven step machines (TimerReadMeas for the Measures tab,
// TimerReadDisplay for the Display tab) with the switch that runs them.
//
// The timers and their re-entrancy guard belong to the main window (the guard is
// shared with the session engine's timer); the live reading keeps its own step.
#include "link/UnitLink.h"

#include <QString>

class QTimer;

namespace tw {

class TArchivePanel;
class TCommandQueue;
class TCommHost;
class TCommPage;
class TMeasuresGrid;
class TRemoteDisplay;
class TGsmGpsBoxes;
class TUnitCommands;
class TUnitInfo;
class TUnitRequests;

// The state of the page that outlives a tick.
struct TLiveState {
    int ReadStep = 0;             // step of the live cycle of the tab shown
    bool DisplayRefreshPending = false;
    int ActiveModuleIndex = -1;   // module item whose page is shown
    // GSM and GPS are asked on every second pass through their step.
    int MeasGsmCountdown = 1;
    int MeasGpsCountdown = 1;
    int DisplayGsmCountdown = 1;
    int DisplayGpsCountdown = 1;
    int DisplayTickCount = 0;
};

class TLiveReading {
public:
    struct Parts {
        TUnitInfo &Info;
        TArchivePanel &Archives;
        TMeasuresGrid &Grid;
        TRemoteDisplay &Display;
        TUnitCommands &Commands;
        TGsmGpsBoxes &Boxes;
    };
    TLiveReading(TUnitLink &link, TUnitRequests &requests, TCommHost &host, TCommPage &page, Parts parts,
                 QTimer *timerReadMeas, QTimer *timerReadDisplay, bool &timerBusy, TLiveState &state,
                 TCommandQueue &commands);

    // Right after a line has opened (and after a reinit): status, identification,
    // options, model panel, input ranges, parameters, the VQM preset and the module
    // item of the unit. Stops at the first failure.
    void InitOnlinePanel();
    // After the line was opened again under the page (a reading, a setup transfer,
    // a reinit): a closed line forgets the unit's options, which decide the page's
    // commands (GSM and GPS profiles, Reinit, Reboot, TCP/IP, caller numbers).
    // Options forgotten are read again; then the commands follow them. Every
    // reconnection ends here.
    void Reconnected();
    // ReadStep 0; off: both timers off; on: the timer of the tab shown, while
    // online and the communication page is in front.
    void SetReadTimers(bool on);
    void PageControlChange() { SetReadTimers(true); }
    void TimerReadMeasTimer();
    void TimerReadDisplayTimer();
    // The operator clicked module item `index`.
    void VertListViewCommButtonClick(int index);
    // Sets up the page of module `index` (0 PWH .. 3 FLK): header, notebook page,
    // archive page and measures grid; every archive label is rewritten at the next
    // status and the display is read again. No request, no mode change.
    void ShowModulePage(int index);
    // Puts the unit into the operating mode (a model code); true when it runs that
    // mode afterwards.
    bool ChangeMode(int mode);

private:
    enum class Pass { Next, Stay, Back, Failed };
    // One tick: the commands clicked meanwhile first, then the guard set, the step
    // run, a failure closing the line, and what was clicked during its wait.
    void RunTick(bool (TLiveReading::*step)(QString &));
    // The step ReadStep of each cycle; false when a request failed.
    bool MeasuresStep(QString &error);
    bool DisplayStep(QString &error);
    // The steps shared by both cycles; false when a request failed.
    // ReadIdentification, ReadOptionsChecked and the identity; then step 1.
    bool IdentityStep(QString &error);
    // ReadStatus and the clock.
    bool StatusStep(QString &error);
    // ReadStatus, the clock and the GSM pass; then step `next`, 1 or this step.
    bool GsmStep(int &countdown, int next, QString &error);
    // ReadStatus, the clock and the GPS pass; then step 1.
    bool GpsStep(int &countdown, QString &error);
    void RefreshStatus();
    // The GSM and GPS passes: Next (the following step), Stay (an error state:
    // the step runs once more), Back (step 1) or Failed.
    Pass GsmPass(int &countdown, QString &error);
    Pass GpsPass(int &countdown, QString &error);
    // Disconnect, beep and the error box; modem: the line was a modem call.
    void FailTick(const QString &error, bool modem);

    TUnitLink &link_;
    TUnitRequests &requests_;
    TCommHost &host_;
    TCommPage &page_;
    Parts parts_;
    QTimer *timerReadMeas_;
    QTimer *timerReadDisplay_;
    bool &timerBusy_;
    TLiveState &state_;
    TCommandQueue &commands_;
};

} // namespace tw
