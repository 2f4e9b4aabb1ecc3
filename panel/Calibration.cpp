/*
 * Picks the reference limits for gain calibration from a table keyed by the unit's family, the
 * channel and the selected input range, and runs the access and send sequences on the
 * communication page. Access goes through the password dialog, then shows the controls, reads the
 * parameters, fills in the ranges and makes sure the power-meter setup uses a 3 s average time.
 * Send reads the parameters again, requires every ratio edit to hold 1 and the reference to be
 * within the limits, asks for confirmation, then sends the block. Polling timers stay off while
 * these requests run.
 */
#include "panel/Calibration.h"

#include "model/Utils.h"
#include "panel/BusyCursor.h"
#include "panel/CalibrPassword.h"
#include "panel/CommHost.h"
#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "panel/StringIds.h"
#include "panel/UnitRecords.h"
#include "panel/UnitRequests.h"
#include "platform/Dialogs.h"
#include "setups/PwhSetup.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>

namespace tw {

namespace {

// The average time the unit calibrates with, s.
constexpr qint16 kCalibrationAverageTime = 3;

const QString kVacDc = QStringLiteral("Vac/dc");
const QString kAac = QStringLiteral("Aac");
const QString kAacDc = QStringLiteral("Aac/dc");
const QString kA = QStringLiteral("A");

// A matched row: unit text, limits and the proposed reference all apply.
TCalibrationRange row(const QString &unit, float min, float max, int proposed)
{
    return {unit, true, min, max, proposed};
}

// No row: only a unit text that the channel always has.
TCalibrationRange none(const QString &unitAlways = QString()) { return {unitAlways, false, 0, 0, 0}; }

// Example: a current channel with item 2 gives "A", 30 to 300, proposing 200. Aux item 1 with
// option 3 and current item 3 gives 30 to 3000. A voltage item of -1 (nothing selected) changes
// only the unit text.
TCalibrationRange pembaRange(int channel, int v, int a, int aux, int option)
{
    switch (channel) {
    case ccVoltage:
        return v == 0 ? row(kVacDc, 1.0f, 600.0f, 400) : v > 0 ? row(kVacDc, 1.0f, 100.0f, 100) : none(kVacDc);
    case ccCurrent:
        switch (a) {
        case 0: return row(kAac, 0.1f, 5.0f, 5);
        case 1: return row(kVacDc, 1.0f, 3.0f, 3);
        case 2:
        case 3: return row(kA, 30.0f, 300.0f, 200);
        default: return none();
        }
    default:
        if (aux == 0)
            return row(kVacDc, 1.0f, 3.0f, 3);
        if (aux != 1)
            return none();
        if (option == 1 || (option == 3 && a == 2))
            return row(kA, 30.0f, 300.0f, 200);
        if (option == 3 && a == 3)
            return row(kA, 30.0f, 3000.0f, 200);
        return none();
    }
}

TCalibrationRange vesk2000Range(int channel, int v, int a, int aux)
{
    switch (channel) {
    case ccVoltage:
        return v == 0 ? row(kVacDc, 10.0f, 600.0f, 400) : v > 0 ? row(kVacDc, 10.0f, 100.0f, 100) : none(kVacDc);
    case ccCurrent:
        switch (a) {
        case 0: return row(kAacDc, 0.1f, 5.0f, 5);
        case 1: return row(kVacDc, 0.1f, 1.0f, 1);
        case 2: return row(kVacDc, 0.1f, 3.0f, 1);
        default: return none();
        }
    default:
        switch (aux) {
        case 0: return row(kVacDc, 0.1f, 1.0f, 1);
        case 1: return row(kVacDc, 1.0f, 3.0f, 3);
        default: return none();
        }
    }
}

// The aux channel uses the current combo's item and the "A" unit. Example: aux with current item 1
// gives 1 to 3, proposing 3; with item 2 no row matches.
TCalibrationRange veskRange(int channel, int v, int a)
{
    // The aux input follows the current input's range.
    const bool voltage = channel == ccVoltage;
    const int item = voltage ? v : a;
    const QString unit = voltage ? kVacDc : kA;
    switch (item) {
    case 0:
        if (voltage)
            return row(unit, 10.0f, 600.0f, 400);
        return channel == ccCurrent ? row(unit, 0.1f, 5.0f, 5) : row(unit, 0.1f, 1.0f, 1);
    case 1:
        return channel == ccAux ? row(unit, 1.0f, 3.0f, 3) : row(unit, 0.1f, 1.0f, 1);
    case 2:
        return channel == ccAux ? none(unit) : row(unit, 1.0f, 3.0f, 3);
    default:
        return none(unit);
    }
}

} // namespace

TCalibrationRange CalibrationRangeOf(int family, int channel, int voltageItem, int currentItem, int auxItem,
                                     int currentOption)
{
    switch (family) {
    case 2: return pembaRange(channel, voltageItem, currentItem, auxItem, currentOption);
    case 1: return vesk2000Range(channel, voltageItem, currentItem, auxItem);
    // Any family other than 1 or 2 uses the Vesk table.
    default: return veskRange(channel, voltageItem, currentItem);
    }
}

TCalibration::TCalibration(TCommPanel &panel, TUnitLink &link, TUnitRequests &requests, TCommHost &host,
                           TCommPage &page)
    : panel_(panel), link_(link), requests_(requests), host_(host), page_(page)
{
}

void TCalibration::RefreshAccess(bool allowed, bool windowActivating)
{
    // The controls stay visible only when the refresh comes from window activation and access is
    // still allowed.
    if (!windowActivating || !allowed)
        ShowCalibrationControls(false);
    page_.BtnCalibrPassword->setEnabled(allowed);
}

void TCalibration::ShowCalibrationControls(bool show)
{
    // Before the hiding: the field's check does not run for a field that goes.
    shown_ = show;
    {
        // Back on "Voltage" without the change handler: the ranges follow when shown.
        const QSignalBlocker block(page_.ComboCalibr);
        page_.ComboCalibr->setCurrentIndex(ccVoltage);
    }
    // BtnCalibrPassword is left out of this list; it takes the opposite visibility below.
    const QList<QWidget *> controls{page_.lblCalibrVolt,  page_.ComboCalibr,     page_.lblCalibrGain,
                                    page_.EditCalibrGain, page_.lblCalibrGainVA, page_.BtnCalibrSend};
    for (QWidget *w : controls)
        w->setVisible(show);
    page_.BtnCalibrPassword->setVisible(!show);
}

void TCalibration::ShowCalibrationRanges()
{
    const TCalibrationRange r =
        CalibrationRangeOf(link_.UnitOptions.Family(), page_.ComboCalibr->currentIndex(), page_.ComboV->currentIndex(),
                           page_.ComboA->currentIndex(), page_.ComboAux->currentIndex(), link_.UnitOptions.OptionValue2);
    // An unmatched channel still gets its unit text when it has one.
    if (!r.Unit.isEmpty())
        page_.lblCalibrGainVA->setText(r.Unit);
    // With no row, the limits and the edit keep their previous values. Example: for Vesk2000,
    // current item 1 sets 0.1 to 1 Vac/dc and the edit shows "1".
    if (!r.Matched)
        return;
    CalibrationMin = r.Min;
    CalibrationMax = r.Max;
    page_.EditCalibrGain->setText(QString::number(r.Proposed));
}

TCalibration::TPrepared TCalibration::PrepareCalibrationSetup()
{
    TPWHSetup setup;
    QString error;
    if (!requests_.ReadSetupBlock(error, setup)) {
        panel_.Commands().Fail(error);
        return TPrepared::Failed;
    }
    // A setup that already has 3 s is not written again, so the archives are not erased and no
    // question is asked.
    if (setup.get<TPWHSetup::AverageTime>() == kCalibrationAverageTime)
        return TPrepared::Done;
    // The unit erases every archive when it takes a setup.
    if (!AskYesNo(LoadStr(IDS_SETUP_SEND_ERASES), MsgType::Confirmation))
        return TPrepared::Declined;
    setup.set<TPWHSetup::AverageTime>(kCalibrationAverageTime);
    if (!requests_.WriteSetupBlock(error, setup)) {
        panel_.Commands().Fail(error);
        return TPrepared::Failed;
    }
    return TPrepared::Done;
}

void TCalibration::BtnCalibrPasswordClick()
{
    // Offline, the button does nothing.
    if (!link_.OnLine)
        return;
    // Polling stops while the dialog and the following requests run; every path below turns it
    // back on.
    panel_.SetReadTimers(false);
    bool granted = false;
    {
        // Scoped so the dialog is destroyed, and its code wiped, before the requests start.
        TCalibrPasswordDlg dlg(page_.window());
        ExecModal(&dlg);
        granted = dlg.Granted;
    }
    host_.RepaintMainWindow();
    TBusyCursor busy;
    if (granted) {
        ShowCalibrationControls(true);
        // A failed request has closed the line and said why.
        if (panel_.Commands().ReadParams()) {
            ShowCalibrationRanges();
            busy.Restore(); // the question may come
            // Kept setup: no calibration with another average time.
            if (PrepareCalibrationSetup() == TPrepared::Declined)
                ShowCalibrationControls(false);
        }
    }
    busy.Restore();
    panel_.SetReadTimers(true);
}

bool TCalibration::CheckReference(float *value)
{
    const QString text = page_.EditCalibrGain->text();
    float v = 0;
    if (!ParseUserFloat(text, v)) {
        ShowError(NotANumberText(text));
        return false;
    }
    const QString unit = page_.lblCalibrGainVA->text();
    // The comparisons are strict, so both limits themselves are accepted. Example: with limits 0.1
    // and 5, "6" gets the maximum message and "5" passes.
    if (v < CalibrationMin) {
        ShowError(Format(IDS_PANEL_CALIBR_MIN, {CalibrationMin, unit}));
        return false;
    }
    if (v > CalibrationMax) {
        ShowError(Format(IDS_PANEL_CALIBR_MAX, {CalibrationMax, unit}));
        return false;
    }
    if (value)
        *value = v;
    return true;
}

// With the controls hidden the check always passes. This is why shown_ is set before the controls
// are hidden.
bool TCalibration::EditCalibrGainExit() { return !shown_ || CheckReference(nullptr); }

bool TCalibration::RatioIsOne(QLineEdit *edit, int messageId)
{
    float v = 0;
    if (!ParseUserFloat(edit->text(), v)) {
        ShowError(NotANumberText(edit->text()));
        return false;
    }
    // An exact comparison: text that parses to 1, such as "1.0", passes, while "0.999" gets the
    // warning.
    if (v != 1.0f) {
        ShowWarning(LoadStr(messageId));
        edit->setFocus();
        return false;
    }
    return true;
}

void TCalibration::BtnCalibrSendClick()
{
    // No polling request between the requests of the send.
    panel_.SetReadTimers(false);
    QString error;
    // A failed read disconnects the unit, beeps and shows the read error.
    if (!panel_.Commands().ReadParams(error)) {
        host_.Disconnect();
        Beep();
        ShowError(LoadStr(IDS_PANEL_CALIBR_READ_ERROR));
        return;
    }
    const int channel = page_.ComboCalibr->currentIndex();
    // Short-circuit: checking stops at the first ratio that fails. The aux ratio is checked only
    // when the unit's option byte 7 is non-zero.
    const bool ratiosOne = RatioIsOne(page_.EditPt, IDS_PANEL_CALIBR_PT)
                           && RatioIsOne(page_.EditCt, IDS_PANEL_CALIBR_CT)
                           && (link_.UnitOptions.Byte(7) == 0 || RatioIsOne(page_.EditXt, IDS_PANEL_CALIBR_AUX));
    float reference = 0;
    // A click must not send what the check on leaving the field refuses.
    if (!ratiosOne || !CheckReference(&reference)) {
        // When a ratio failed, RatioIsOne has already focused that ratio's edit.
        if (ratiosOne)
            page_.EditCalibrGain->setFocus();
        panel_.SetReadTimers(true);
        return;
    }
    // The input combo of the chosen channel supplies the range text for the question.
    const QComboBox *inputs = channel == ccVoltage ? page_.ComboV : channel == ccCurrent ? page_.ComboA : page_.ComboAux;
    if (!AskYesNo(Format(IDS_PANEL_CALIBR_ASK, {page_.ComboCalibr->currentText(), reference,
                                                 page_.lblCalibrGainVA->text(), inputs->currentText()}))) {
        panel_.SetReadTimers(true);
        return;
    }
    TBusyCursor busy;
    host_.RepaintMainWindow();
    // The block is built from the channel index and the checked reference.
    const TCalibrationBlock block = BuildCalibrationBlock(channel, reference);
    const bool sent = requests_.SendCalibration(error, block.data());
    busy.Restore();
    if (!sent) {
        // On a failed send, Fail reports the error and the timers are not restarted on this path.
        panel_.Commands().Fail(error);
        return;
    }
    panel_.SetReadTimers(true);
}

} // namespace tw
