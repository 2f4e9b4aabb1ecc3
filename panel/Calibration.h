#pragma once
// Gain calibration on the Measures tab: behind the access code the operator picks
// a channel (voltage, current or aux) and types a reference value within the
// limits of the unit's family and input range; Send checks that the unit's ratios
// are 1 and sends the calibration block. Access also reads the parameters back
// and gives the power-meter setup an average time of 3 s, after asking: the unit
// erases its archives when it takes a setup.
#include "link/UnitLink.h"

#include <QString>

class QLineEdit;

namespace tw {

class TCommHost;
class TCommPage;
class TCommPanel;
class TUnitRequests;

// What the reference field takes for one family, channel and input range.
struct TCalibrationRange {
    // The unit text; empty when it stays as it is.
    QString Unit;
    // A row of the table matched: the limits and the proposal apply.
    bool Matched = false;
    float Min = 0, Max = 0;
    int Proposed = 0;
};

// family: 0 "Vesk", 1 "Vesk2000", 2 "Pemba/Pip/RTU"; channel: ccVoltage, ccCurrent,
// ccAux; the selected item of ComboV, ComboA and ComboAux (-1: none); the unit's
// current-input option.
TCalibrationRange CalibrationRangeOf(int family, int channel, int voltageItem, int currentItem, int auxItem,
                                     int currentOption);

class TCalibration {
public:
    TCalibration(TCommPanel &panel, TUnitLink &link, TUnitRequests &requests, TCommHost &host, TCommPage &page);

    // The limits of the reference for the channel and range shown; they keep their
    // last values while no row matches.
    float CalibrationMin = 0, CalibrationMax = 0;

    // The access sequence: the code, then the controls, the parameters, the ranges
    // and the setup's average time.
    void BtnCalibrPasswordClick();
    // The controls shown (ComboCalibr back on "Voltage") and BtnCalibrPassword
    // hidden, or the other way round.
    void ShowCalibrationControls(bool show);
    bool ControlsShown() const { return shown_; }
    // The main window's control refresh of the communication page: the controls
    // hidden, unless the refresh only follows the window coming back to the front
    // (windowActivating) and access stays allowed; BtnCalibrPassword enabled
    // exactly when access is allowed (a unit connected, its first module item
    // selected).
    void RefreshAccess(bool allowed, bool windowActivating);
    // The unit text, the limits and the proposed reference of the chosen channel.
    void ShowCalibrationRanges();
    void ComboCalibrChange() { ShowCalibrationRanges(); }
    // The power-meter setup read; its average time set to 3 s when it is not. The
    // unit erases its archives when it takes a setup, so that write is asked first.
    enum class TPrepared { Done, Declined, Failed };
    // Failed: a request failed (line closed, error shown); Declined: the operator
    // kept the unit's setup (nothing written).
    TPrepared PrepareCalibrationSetup();
    // The check of the reference on leaving its field: a number within the limits.
    // Shows the message and returns false otherwise.
    bool EditCalibrGainExit();
    // The send sequence.
    void BtnCalibrSendClick();

private:
    // The reference as a number within the limits (*value), or the message.
    bool CheckReference(float *value);
    // The ratio edit holds exactly 1; otherwise the message (message id) or the
    // conversion's message, and the focus on the edit.
    bool RatioIsOne(QLineEdit *edit, int messageId);

    TCommPanel &panel_;
    TUnitLink &link_;
    TUnitRequests &requests_;
    TCommHost &host_;
    TCommPage &page_;
    bool shown_ = false;
};

} // namespace tw
