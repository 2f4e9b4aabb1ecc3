#include "panel/UnitRequests.h"

#include "link/Read.h"

namespace tw {

bool TUnitRequests::ReadStatus(QString &errorText) { return tw::ReadStatus(link_, errorText); }

bool TUnitRequests::ReadStatusChecked() { return tw::ReadStatusChecked(link_); }

bool TUnitRequests::ReadIdentification(QString &errorText) { return tw::ReadIdentification(link_, errorText); }

bool TUnitRequests::ReadOptionsChecked() { return tw::ReadOptionsChecked(link_); }

bool TUnitRequests::ReadMeasures(QString &errorText) { return tw::ReadMeasures(link_, errorText); }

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

bool TUnitRequests::ReadGpsStatus(QString &errorText, quint8 *buffer)
{
    return tw::ReadGpsStatus(link_, errorText, buffer);
}

bool TUnitRequests::SetOperatingModeDialog(int mode) { return tw::SetOperatingModeDialog(link_, mode); }

bool TUnitRequests::SendDateTime(QString &errorText, const TUnitDate &date, const TUnitTime &time)
{
    return tw::SendDateTime(link_, errorText, date, time);
}

} // namespace tw
