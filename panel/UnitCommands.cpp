/*
 * Carries out the commands of the online unit page: setting the clock, reading and sending
 * parameters, erasing and reading archives, restart and reboot, TCP/IP settings, the caller-number
 * list and the signal profiles. Most commands pause the panel's read timers, exchange through
 * TUnitRequests and then resume the timers and redraw. A failed exchange goes through Fail, which
 * closes the line through the host and shows the error, unless Interrupted says the exchange was
 * ended on purpose. unitParams_ keeps the last parameters read, so a range the page has no item
 * for goes back as the unit gave it. The free helpers parse the operator's numbers and build
 * calibration blocks.
 */
#include "panel/UnitCommands.h"

#include "link/SetDateTime.h"
#include "link/SetOpMode.h"
#include "link/VeskComm.h"
#include "link/StringIds.h"
#include "model/Utils.h"
#include "panel/BusyCursor.h"
#include "panel/CommHost.h"
#include "panel/CommPage.h"
#include "panel/CLIPhones.h"
#include "panel/CommPanel.h"
#include "panel/EditTCPIP.h"
#include "panel/SignalGraph.h"
#include "panel/StringIds.h"
#include "panel/UnitInfo.h"
#include "panel/UnitRequests.h"
#include "platform/Dialogs.h"
#include "setups/SetupParse.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QRadioButton>

#include <cmath>

namespace tw {

namespace {

// Restart kinds of the restart request.
constexpr quint16 kRestartModule = 1;
constexpr quint16 kRebootUnit = 0;

// Option byte 7 decides whether the aux controls are read, sent and checked.
bool hasAux(const TUnitLink &link) { return link.UnitOptions.Byte(7) != 0; }

} // namespace

bool ParseUserFloat(const QString &text, float &value)
{
    // The program's own form first, then the user's decimal separator.
    std::optional<double> d = TextToDouble(text);
    if (!d) {
        bool ok = false;
        const double v = QLocale().toDouble(text.trimmed(), &ok);
        if (ok)
            d = v;
    }
    // Infinite, NaN and out-of-float-range values are refused so that the float conversion below
    // cannot overflow; on refusal value is left untouched.
    if (!d || !std::isfinite(*d) || std::fabs(*d) > 3.4e38)
        return false;
    value = float(*d);
    return true;
}

QString NotANumberText(const QString &text) { return Format(IDS_PANEL_NOT_A_NUMBER, {text}); }

TCalibrationBlock BuildCalibrationBlock(int channel, float reference)
{
    TCalibrationBlock block;
    // Voltage uses codes 0, 2 and 4 and current uses 1, 3 and 5; any other channel gets the single
    // code 6.
    static const std::initializer_list<quint8> voltage = {0, 2, 4}, current = {1, 3, 5}, aux = {6};
    const std::initializer_list<quint8> &codes = channel == ccVoltage ? voltage : channel == ccCurrent ? current : aux;
    std::size_t at = 0;
    for (quint8 code : codes) {
        FieldAt<quint8, 0>::write(block.data() + at, code);
        FieldAt<float, 1>::write(block.data() + at, reference);
        // Each entry is 5 bytes, a code followed by the reference float.
        at += 5;
    }
    // The 0xFF ends the list: at byte 15 for voltage or current, at byte 5 for aux.
    block.data()[at] = 0xFF;
    return block;
}

TUnitCommands::TUnitCommands(TCommPanel &panel, TUnitLink &link, TUnitRequests &requests, TCommHost &host,
                             TCommPage &page)
    : panel_(panel), link_(link), requests_(requests), host_(host), page_(page)
{
}

bool TUnitCommands::Interrupted() const
{
    // True when the link was aborted or the last request's error is one VeskComm_Interrupted
    // classes as an interruption.
    return link_.Aborted() || VeskComm_Interrupted(link_.Request.Error);
}

void TUnitCommands::Fail(const QString &error)
{
    // An exchange ended by Disconnect, Abort or the close box is no failure: the
    // line is left to whoever ended it, and the operator gets no box for it.
    if (Interrupted())
        return;
    // The line is closed before the error box, so the box shows after the disconnect.
    host_.Disconnect();
    Beep();
    ShowError(error);
}

int TUnitCommands::SelectedMode() const { return SetupTypeToMode(panel_.ActiveModuleIndex); }

// --- Clock ----------------------------------------------------------------------------

void TUnitCommands::BtnSetTimeClick()
{
    TDateTimeDlg dlg(page_.window());
    // A cancelled dialog only repaints; nothing is sent.
    if (ExecModal(&dlg) != mrOk) {
        host_.RepaintMainWindow();
        return;
    }
    // The dialog ran the event loop: the line may have closed meanwhile.
    if (!link_.OnLine)
        return;
    QString error;
    const bool sent = requests_.SendDateTime(error, dlg.Date, dlg.Time);
    // Repaints before any error box from Fail.
    host_.RepaintMainWindow();
    if (!sent)
        Fail(error);
}

// --- Parameters --------------------------------------------------------------------------

QString TUnitCommands::FormatRatio(float ratio)
{
    // Whole numbers show with no decimals and others with three, e.g. 100 gives "100" and 2.5
    // gives "2.500"; zero, infinity and NaN take the three-decimal branch.
    const bool whole = ratio != 0.0f && std::isfinite(ratio) && std::trunc(ratio) / ratio == 1.0f;
    return FormatFixed(ratio, whole ? 0 : 3);
}

bool TUnitCommands::ReadParams()
{
    QString error;
    // This overload shows the failure itself; the other only reports it in errorText.
    if (!ReadParams(error)) {
        Fail(error);
        return false;
    }
    return true;
}

bool TUnitCommands::ReadParams(QString &errorText)
{
    TUnitParams params;
    // The read goes into a local block, and unitParams_ is replaced only on success, so a failed
    // read keeps the earlier values.
    if (!requests_.ReadParameters(errorText, params.data()))
        return false;
    unitParams_ = params;
    page_.EditPt->setText(FormatRatio(params.get<TUnitParams::PtRatio>()));
    page_.EditCt->setText(FormatRatio(params.get<TUnitParams::CtRatio>()));
    page_.ComboV->setCurrentIndex(params.get<TUnitParams::VoltageRange>());
    page_.ComboA->setCurrentIndex(params.get<TUnitParams::CurrentRange>());
    if (hasAux(link_)) {
        page_.EditXt->setText(FormatRatio(params.get<TUnitParams::AuxRatio>()));
        page_.ComboAux->setCurrentIndex(params.get<TUnitParams::AuxRange>());
        const int mode = params.get<TUnitParams::AuxMode>();
        page_.RadioAuxCurrent->setChecked(mode == 0);
        page_.RadioAuxVoltage->setChecked(mode == 1);
        // A mode other than 0 or 1 clears both buttons. Auto-exclusive is switched off for this,
        // because a checked button in an exclusive group cannot be unchecked.
        if (mode != 0 && mode != 1) {
            page_.RadioAuxCurrent->setAutoExclusive(false);
            page_.RadioAuxCurrent->setChecked(false);
            page_.RadioAuxVoltage->setChecked(false);
            page_.RadioAuxCurrent->setAutoExclusive(true);
        }
    }
    return true;
}

TUnitParams TUnitCommands::ParamsFromControls() const
{
    // A ratio whose text does not parse keeps the value of the freshly built block, not the
    // unit's.
    TUnitParams params;
    float v = 0;
    if (ParseUserFloat(page_.EditPt->text(), v))
        params.set<TUnitParams::PtRatio>(v);
    v = 0;
    if (ParseUserFloat(page_.EditCt->text(), v))
        params.set<TUnitParams::CtRatio>(v);
    // What the page shows no item for is not the operator's choice: it goes back
    // as the unit gave it.
    auto range = [](const QComboBox *combo, qint16 read) {
        return combo->currentIndex() >= 0 ? qint16(combo->currentIndex()) : read;
    };
    params.set<TUnitParams::VoltageRange>(range(page_.ComboV, unitParams_.get<TUnitParams::VoltageRange>()));
    params.set<TUnitParams::CurrentRange>(range(page_.ComboA, unitParams_.get<TUnitParams::CurrentRange>()));
    if (hasAux(link_)) {
        v = 0;
        if (ParseUserFloat(page_.EditXt->text(), v))
            params.set<TUnitParams::AuxRatio>(v);
        params.set<TUnitParams::AuxRange>(range(page_.ComboAux, unitParams_.get<TUnitParams::AuxRange>()));
        // With neither button checked, the unit's own aux mode goes back.
        params.set<TUnitParams::AuxMode>(page_.RadioAuxVoltage->isChecked()   ? qint16(1)
                                         : page_.RadioAuxCurrent->isChecked() ? qint16(0)
                                                                              : unitParams_.get<TUnitParams::AuxMode>());
    }
    return params;
}

bool TUnitCommands::SendParams()
{
    const TUnitParams params = ParamsFromControls();
    QString error;
    if (!requests_.WriteParameters(error, params.data())) {
        Fail(error);
        return false;
    }
    return true;
}

bool TUnitCommands::CheckScaleFactor(QLineEdit *edit)
{
    float v = 0;
    if (!ParseUserFloat(edit->text(), v)) {
        ShowError(NotANumberText(edit->text()));
        return false;
    }
    // Zero and negative factors are refused, e.g. "-2" gives the scale-factor message, while "abc"
    // gives the not-a-number message.
    if (v <= 0.0f) {
        ShowError(LoadStr(IDS_PANEL_SCALE_FACTOR));
        return false;
    }
    return true;
}

void TUnitCommands::BtnSendParamClick()
{
    // The line closed (a read of the parameters that failed closes it): what the
    // page shows is not the unit's to send back.
    if (!link_.OnLine)
        return;
    const quint8 hw9 = link_.UnitOptions.Byte(9), hw10 = link_.UnitOptions.Byte(10);
    // When all of these hold together, the warning is shown and nothing is sent: aux present, byte
    // 9 or 10 nonzero, option value 2 positive, an aux range past the first item, and a current
    // range in the first two items.
    if (hasAux(link_) && (hw9 || hw10) && link_.UnitOptions.OptionValue2 > 0 && page_.ComboAux->currentIndex() > 0
        && page_.ComboA->currentIndex() < 2) {
        ShowWarning(LoadStr(IDS_PANEL_INCOMPATIBLE_INPUTS));
        return;
    }
    // A click must not send what the exit check of a ratio would refuse.
    QList<QLineEdit *> ratios{page_.EditPt, page_.EditCt};
    if (hasAux(link_))
        ratios << page_.EditXt;
    // The ratios are checked in the order Pt, Ct, Xt; the first refused one takes the focus.
    for (QLineEdit *edit : ratios) {
        if (!CheckScaleFactor(edit)) {
            edit->setFocus();
            return;
        }
    }
    if (!AskYesNo(LoadStr(IDS_PANEL_SEND_PARAMS)))
        return;
    SendParams();
    panel_.AfterParamsSent();
}

// --- Archives --------------------------------------------------------------------------

void TUnitCommands::ArchiveSelection(int module, quint8 flags[14]) const
{
    // Zeroed first, so a module outside 0..3 sends an empty selection.
    std::fill(flags, flags + 14, quint8(0));
    if (module < 0 || module > 3)
        return;
    const TArchivePageWidgets &pw = page_.ArchivePages[module];
    // Rows past the 14th have no flag and are ignored.
    for (int i = 0; i < pw.RowCount && i < 14; ++i)
        flags[i] = ArchiveBoxSelected(pw.Rows[i].Box) ? 1 : 0;
}

void TUnitCommands::UncheckModule(int module)
{
    const TArchivePageWidgets &pw = page_.ArchivePages[module];
    // Rows without a box are skipped.
    for (int i = 0; i < pw.RowCount; ++i)
        if (pw.Rows[i].Box)
            pw.Rows[i].Box->setChecked(false);
}

void TUnitCommands::BtnResetClick(int module)
{
    // The timers stay paused while the question waits, and are resumed on No.
    panel_.SetReadTimers(false);
    if (!AskYesNo(LoadStr(IDS_PANEL_ERASE_ARCHIVES))) {
        panel_.SetReadTimers(true);
        return;
    }
    quint8 flags[14];
    ArchiveSelection(module, flags);
    if (!requests_.ResetArchives(flags)) {
        // On a failed reset the line is closed, the timers stay paused and the boxes keep their
        // ticks.
        host_.Disconnect();
        return;
    }
    UncheckModule(module);
    panel_.SetReadTimers(true);
}

void TUnitCommands::BtnReadClick(int module)
{
    panel_.SetReadTimers(false);
    quint8 flags[14];
    ArchiveSelection(module, flags);
    std::array<quint8, 14> selected{};
    std::copy(flags, flags + 14, selected.begin());
    // A reading that fails closes the line and leaves the timers paused.
    if (!host_.StartArchiveReading(module, selected)) {
        host_.Disconnect();
        return;
    }
    // The ticks stay for the next reading; an archive the reading left empty
    // only greys its box until it records again.
    // The reading may have opened the line again (a retry, an abort that kept
    // the data).
    panel_.Reconnected();
    panel_.SetReadTimers(true);
}

// --- Restart --------------------------------------------------------------------------

void TUnitCommands::BtnReinitClick()
{
    panel_.SetReadTimers(false);
    // Answering No skips the restart but still runs the rebuild of the page below.
    if (AskYesNo(LoadStr(IDS_PANEL_REINIT_ASK))) {
        TBusyCursor busy;
        host_.RepaintMainWindow();
        panel_.ClearDisplay();
        QString error;
        if (!requests_.RestartUnit(error, kRestartModule)) {
            // The busy cursor is restored before Fail can show its box.
            busy.Restore();
            Fail(error);
            return;
        }
        busy.Restore();
        // Waits for the unit to come back in the mode picked on the page.
        const bool back = requests_.WaitRestart(LoadStr(IDS_LINK_REINIT_UNIT), SelectedMode(), omkReinit);
        if (!back) {
            // The countdown's end, not a request's: always the line closed and the box.
            host_.Disconnect();
            Beep();
            ShowError(LoadStr(IDS_LINK_CONNECTION_ERROR));
            host_.RepaintMainWindow();
            return;
        }
    }
    TBusyCursor busy;
    panel_.InitOnlinePanel();
    panel_.Reconnected();
    panel_.SetReadTimers(true);
    panel_.DrawDisplay();
    busy.Restore();
    host_.RepaintMainWindow();
}

void TUnitCommands::Reboot()
{
    panel_.SetReadTimers(false);
    if (!AskYesNo(LoadStr(IDS_PANEL_REBOOT_ASK))) {
        panel_.SetReadTimers(true);
        return;
    }
    // The mode the unit comes back in, taken before the disconnect clears the page.
    const int mode = SelectedMode();
    TBusyCursor busy;
    host_.RepaintMainWindow();
    QString error;
    const bool ok = requests_.RestartUnit(error, kRebootUnit);
    // Whether a failure was an interruption is judged before the line is closed.
    const bool interrupted = !ok && Interrupted();
    // The line is closed whatever the restart request returned; the unit is then waited for as it
    // comes back.
    host_.Disconnect();
    busy.Restore();
    panel_.ClearDisplay();
    if (interrupted)
        return;
    if (!ok) {
        Beep();
        ShowError(error);
        return;
    }
    if (!requests_.WaitRestart(LoadStr(IDS_LINK_REBOOT_UNIT), mode, omkReboot)) {
        Beep();
        ShowError(LoadStr(IDS_LINK_CONNECTION_ERROR));
        return;
    }
    panel_.ClearDisplay();
    ShowInfo(LoadStr(IDS_PANEL_REBOOT_DONE));
}

// --- Network settings ----------------------------------------------------------------

void TUnitCommands::BtnSetTCPIPClick()
{
    panel_.SetReadTimers(false);
    if (!AskYesNo(LoadStr(IDS_PANEL_TCPIP_ASK))) {
        panel_.SetReadTimers(true);
        return;
    }
    TUnitTCPIPParams params;
    QString error;
    {
        TBusyCursor busy;
        host_.RepaintMainWindow();
        // The unit's current settings are read first, so the dialog edits them.
        const bool ok = requests_.ReadTcpIpSettings(error, params.data());
        busy.Restore();
        if (!ok) {
            Fail(error);
            return;
        }
    }
    bool accepted = false;
    {
        TEditTCPIPDlg dlg(page_.window());
        dlg.SetRecord(&params);
        ExecModal(&dlg);
        host_.RepaintMainWindow();
        accepted = dlg.Accepted;
    }
    if (!accepted) {
        // The settings are wiped once they are no longer needed, on both cancel and send.
        params.clear();
        panel_.SetReadTimers(true);
        panel_.DrawDisplay();
        return;
    }
    TBusyCursor busy;
    host_.RepaintMainWindow();
    const bool ok = requests_.WriteTcpIpSettings(error, params.data());
    params.clear();
    busy.Restore();
    if (!ok) {
        Fail(error);
        return;
    }
    ShowInfo(LoadStr(IDS_PANEL_TCPIP_DONE));
    // Reboot asks its own confirmation as well, so a Yes here leads to a second question.
    if (!AskYesNo(LoadStr(IDS_PANEL_TCPIP_REBOOT))) {
        panel_.SetReadTimers(true);
        panel_.DrawDisplay();
        return;
    }
    Reboot();
}

// --- Caller-number list ------------------------------------------------------------------

void TUnitCommands::BtnReadCLIClick()
{
    TBusyCursor busy;
    host_.RepaintMainWindow();
    panel_.SetReadTimers(false);
    QByteArray buffer(kCliBufferSize, '\0');
    // length starts as the buffer's capacity and is what LoadList is given after the read.
    int length = kCliBufferSize;
    QString error;
    if (!requests_.ReadCliList(error, reinterpret_cast<quint8 *>(buffer.data()), length)) {
        busy.Restore();
        // An interrupted read shows no box and leaves the timers paused.
        if (Interrupted())
            return;
        Beep();
        ShowError(error);
    } else {
        TCLIDlg dlg(page_.window());
        dlg.LoadList(reinterpret_cast<const quint8 *>(buffer.constData()), length);
        busy.Restore();
        // The list is sent only when the dialog is accepted and the send is confirmed.
        if (ExecModal(&dlg) == QDialog::Accepted && AskYesNo(LoadStr(IDS_PANEL_CLI_SEND))) {
            const QByteArray list = dlg.SaveList();
            // A refused send is told like a refused read, and the line stays open;
            // a send ended by Disconnect or Abort is no failure, as for the read.
            if (!requests_.WriteCliList(error, reinterpret_cast<const quint8 *>(list.constData()), int(list.size()))) {
                if (Interrupted())
                    return;
                Beep();
                ShowError(error);
            }
        }
        host_.RepaintMainWindow();
    }
    panel_.SetReadTimers(true);
    panel_.DrawDisplay();
}

// --- Profiles --------------------------------------------------------------------------

void TUnitCommands::ShowProfile(int kind)
{
    TBusyCursor busy;
    host_.RepaintMainWindow();
    panel_.SetReadTimers(false);
    QDate date;
    QTime time;
    // The unit's date and time come from the status already held, not from the unit, before the
    // profile is read; they fix which bar is the current half hour.
    UnitClockValue(link_.UnitStatus, link_.UnitModel, date, time);
    QByteArray buffer(kTrendMaxSize, '\0');
    // The read request sets count to the bytes it stored; ProfileBars then reads at most 48
    // records of 12 bytes.
    int count = 0;
    QString error;
    auto *data = reinterpret_cast<quint8 *>(buffer.data());
    const bool ok = kind == pkGsm ? requests_.ReadGsmTrend(error, data, count) : requests_.ReadGpsTrend(error, data, count);
    busy.Restore();
    if (ok) {
        TSignalGraphForm form(page_.window());
        // The title takes the serial number shown on the page, the node's description and the
        // node's name.
        form.SetData(data, count, page_.LabelMatrVal->text(), host_.NodeDescription(), host_.NodeName(), time, date,
                     kind);
        ExecModal(&form);
        host_.RepaintMainWindow();
    } else if (Interrupted()) {
        return;
    } else {
        // The line stays open: the live reading closes it if the unit is gone.
        Beep();
        ShowError(error);
    }
    panel_.SetReadTimers(true);
    panel_.DrawDisplay();
}

// Both profile buttons share ShowProfile; the kind picks the request, the chart's scale and its
// colours.
void TUnitCommands::BtnGSMTrendClick() { ShowProfile(pkGsm); }

void TUnitCommands::BtnGPSTrendClick() { ShowProfile(pkGps); }

} // namespace tw
