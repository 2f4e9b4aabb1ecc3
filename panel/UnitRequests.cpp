/*
 * Binds each request function of link/Read to the held link_, so panel code can call it without
 * passing the link. Each wrapper returns the request's success, and error text goes to errorText
 * where the signature has one. Only ReadIdentification and WaitRestart add behaviour of their own.
 */
#include "panel/UnitRequests.h"

#include "link/Read.h"
#include "platform/Dialogs.h"
#include "setups/PwhSetup.h"

namespace tw {

bool TUnitRequests::ReadStatus(QString &errorText) { return tw::ReadStatus(link_, errorText); }

bool TUnitRequests::ReadStatusChecked() { return tw::ReadStatusChecked(link_); }

// On any failure other than leUnitHeld, errorText is left filled for the caller to show. After
// leUnitHeld it returns empty, because the box has already been shown here.
bool TUnitRequests::ReadIdentification(QString &errorText)
{
    if (tw::ReadIdentification(link_, errorText))
        return true;
    // A unit another copy holds: the line was closed before anything changed on
    // the unit, and the box says why (its text is not shown a second time).
    if (link_.Request.Error == leUnitHeld) {
        ShowError(errorText);
        errorText.clear();
    }
    return false;
}

bool TUnitRequests::ReadOptionsChecked() { return tw::ReadOptionsChecked(link_); }

bool TUnitRequests::ReadMeasures(QString &errorText) { return tw::ReadMeasures(link_, errorText); }

// wholeImage is an out flag set by the request. selector is passed through unchanged.
bool TUnitRequests::ReadDisplayPage(QString &errorText, int selector, bool &wholeImage)
{
    return tw::ReadDisplayPage(link_, errorText, selector, wholeImage);
}

bool TUnitRequests::SendKeyAndReadDisplay(quint8 key, quint8 parameter)
{
    return tw::SendKeyAndReadDisplay(link_, key, parameter);
}

bool TUnitRequests::ReadGsmStatus(QString &errorText, qint16 &state)
{
    return tw::ReadGsmStatus(link_, errorText, state);
}

// count is passed by reference for the request to set. The buffer must be large enough for what
// the request writes.
bool TUnitRequests::ReadGpsStatus(QString &errorText, quint8 *buffer, int &count)
{
    return tw::ReadGpsStatus(link_, errorText, buffer, count);
}

bool TUnitRequests::SetOperatingModeDialog(int mode) { return tw::SetOperatingModeDialog(link_, mode); }

bool TUnitRequests::ReadParameters(QString &errorText, quint8 *params)
{
    return tw::ReadParameters(link_, errorText, params);
}

bool TUnitRequests::WriteParameters(QString &errorText, const quint8 *params)
{
    return tw::WriteParameters(link_, errorText, params);
}

// This request and the Checked variants take no error text, so any report of a failure happens
// inside the called function, not in the panel.
bool TUnitRequests::ResetArchives(const quint8 flags[14]) { return tw::ResetArchives(link_, flags); }

bool TUnitRequests::RestartUnit(QString &errorText, quint16 kind) { return tw::RestartUnit(link_, errorText, kind); }

// The result is false when link_.Owner is null; the short-circuit keeps the dialog call from
// running then. Otherwise the owner's restart dialog decides, with the caption, mode and kind
// passed through.
bool TUnitRequests::WaitRestart(const QString &caption, int mode, int kind)
{
    return link_.Owner && link_.Owner->RunRestartDialog(caption, mode, kind);
}

bool TUnitRequests::ReadTcpIpSettings(QString &errorText, quint8 *network)
{
    return tw::ReadTcpIpSettings(link_, errorText, network);
}

bool TUnitRequests::WriteTcpIpSettings(QString &errorText, const quint8 *network)
{
    return tw::WriteTcpIpSettings(link_, errorText, network);
}

bool TUnitRequests::ReadGsmTrend(QString &errorText, quint8 *buffer, int &count)
{
    return tw::ReadGsmTrend(link_, errorText, buffer, count);
}

bool TUnitRequests::ReadGpsTrend(QString &errorText, quint8 *buffer, int &count)
{
    return tw::ReadGpsTrend(link_, errorText, buffer, count);
}

bool TUnitRequests::SendCalibration(QString &errorText, const quint8 *block)
{
    return tw::SendCalibration(link_, errorText, block);
}

// length is passed by reference for the request to set. WriteCliList takes the list and its length
// back in the same form.
bool TUnitRequests::ReadCliList(QString &errorText, quint8 *buffer, int &length)
{
    return tw::ReadCliList(link_, errorText, buffer, length);
}

bool TUnitRequests::WriteCliList(QString &errorText, const quint8 *list, int length)
{
    return tw::WriteCliList(link_, errorText, list, length);
}

bool TUnitRequests::ReadSetupBlock(QString &errorText, TPWHSetup &setup)
{
    return tw::ReadSetupBlock(link_, errorText, setup);
}

bool TUnitRequests::WriteSetupBlock(QString &errorText, TPWHSetup &setup)
{
    return tw::WriteSetupBlock(link_, errorText, setup);
}

// The date and time are given in the unit's own TUnitDate and TUnitTime forms, so the caller
// converts them before this call.
bool TUnitRequests::SendDateTime(QString &errorText, const TUnitDate &date, const TUnitTime &time)
{
    return tw::SendDateTime(link_, errorText, date, time);
}

} // namespace tw
