#include "panel/UnitRequests.h"

#include "link/Read.h"

bool TUnitRequests::ReadStatus(QString &errorText) { return ::ReadStatus(link_, errorText); }

bool TUnitRequests::ReadStatusChecked() { return ::ReadStatusChecked(link_); }

bool TUnitRequests::ReadIdentification(QString &errorText) { return ::ReadIdentification(link_, errorText); }

bool TUnitRequests::ReadOptionsChecked() { return ::ReadOptionsChecked(link_); }

bool TUnitRequests::ReadMeasures(QString &errorText) { return ::ReadMeasures(link_, errorText); }

bool TUnitRequests::ReadDisplayPage(QString &errorText, int selector, bool &wholeImage)
{
    return ::ReadDisplayPage(link_, errorText, selector, wholeImage);
}

bool TUnitRequests::SendKeyAndReadDisplay(quint8 key, quint8 parameter)
{
    return ::SendKeyAndReadDisplay(link_, key, parameter);
}

bool TUnitRequests::ReadGsmStatus(QString &errorText, qint16 &state)
{
    return ::ReadGsmStatus(link_, errorText, state);
}

bool TUnitRequests::ReadGpsStatus(QString &errorText, quint8 *buffer)
{
    return ::ReadGpsStatus(link_, errorText, buffer);
}

bool TUnitRequests::SetOperatingModeDialog(int mode) { return ::SetOperatingModeDialog(link_, mode); }

bool TUnitRequests::SendDateTime(QString &errorText, const TUnitDate &date, const TUnitTime &time)
{
    return ::SendDateTime(link_, errorText, date, time);
}
