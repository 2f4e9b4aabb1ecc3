#pragma once
// The unit commands of the communication page: the clock, the parameter block
// (ratios and input ranges), erasing archives, reinit and reboot, and the unit's network
// settings. Each command stops the live reading, runs its requests and restarts
// the live reading when it ends well; a failed request closes the line and shows
// its error text.
#include "link/UnitLink.h"
#include "panel/UnitRecords.h"

class QLineEdit;

namespace tw {

class TCommHost;
class TCommPage;
class TCommPanel;
class TUnitRequests;

class TUnitCommands {
public:
    TUnitCommands(TCommPanel &panel, TUnitLink &link, TUnitRequests &requests, TCommHost &host, TCommPage &page);

    // "Set Time": the date and time chosen in TDateTimeDlg go to the unit. The live
    // reading goes on meanwhile. A failed request closes the line and shows its
    // error.
    void BtnSetTimeClick();

    // --- Parameters
    // Reads the parameter block and shows it; false (line closed) on failure.
    bool ReadParams();
    // The same, leaving the line and the message to the caller on failure.
    bool ReadParams(QString &errorText);
    // Sends the block built from the controls; false (line closed) on failure.
    bool SendParams();
    // The check of a scale-factor edit: a number above 0. Shows the message and
    // returns false otherwise.
    bool CheckScaleFactor(QLineEdit *edit);
    void BtnSendParamClick();
    void BtnReceiveParamClick() { ReadParams(); }
    // The block the controls hold (ratios as typed; no check). A range or aux mode
    // the page could not show (the list has no such item) is the one last read.
    TUnitParams ParamsFromControls() const;
    // "%0.3f", or "%0.0f" for a whole ratio other than 0.
    static QString FormatRatio(float ratio);

    // --- Archives, restart, network
    // The archive selection of the module's check boxes (the VQM waveforms only
    // when checked and enabled).
    void ArchiveSelection(int module, quint8 flags[14]) const;
    void BtnResetClick(int module);
    // "Read": the manual reading of the module's ticked archives.
    void BtnReadClick(int module);
    void BtnReinitClick();
    void Reboot();
    void BtnRebootClick() { Reboot(); }
    void BtnSetTCPIPClick();
    // The 24-hour profile (kind pkGsm or pkGps) in the graph form.
    void ShowProfile(int kind);
    void BtnGSMTrendClick();
    void BtnGPSTrendClick();
    // The caller-number list: read, edited in its dialog, sent back.
    void BtnReadCLIClick();

    // A failed request: disconnect, beep, the error box; nothing when the request
    // was aborted (Disconnect, Abort, the close box).
    void Fail(const QString &error);
    // The last exchange was aborted, or refused inside another one's wait.
    bool Interrupted() const;

private:
    // The mode of the module item shown.
    int SelectedMode() const;
    void UncheckModule(int module);

    TCommPanel &panel_;
    TUnitLink &link_;
    TUnitRequests &requests_;
    TCommHost &host_;
    TCommPage &page_;
    // The block last read from the unit.
    TUnitParams unitParams_;
};

} // namespace tw
