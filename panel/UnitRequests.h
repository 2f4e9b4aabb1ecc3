#pragma once
// The unit requests that the communication page makes, behind one seam: the
// default forwards to the link layer's request functions (link/Read.h); tests put
// a scripted unit in its place.
#include "link/UnitLink.h"

#include <QString>

namespace tw {

class TPWHSetup;

class TUnitRequests {
public:
    explicit TUnitRequests(TUnitLink &link) : link_(link) {}
    virtual ~TUnitRequests() = default;
    TUnitRequests(const TUnitRequests &) = delete;
    TUnitRequests &operator=(const TUnitRequests &) = delete;

    TUnitLink &Link() const { return link_; }

    virtual bool ReadStatus(QString &errorText);
    // Closes the line and shows its own error on failure.
    virtual bool ReadStatusChecked();
    // A unit another copy holds (leUnitHeld): the line is closed already, the box
    // is shown here and errorText left empty.
    virtual bool ReadIdentification(QString &errorText);
    // Closes the line and shows its own error or note on failure.
    virtual bool ReadOptionsChecked();
    virtual bool ReadMeasures(QString &errorText);
    // selector 16 (the whole image) or 1 (the second half).
    virtual bool ReadDisplayPage(QString &errorText, int selector, bool &wholeImage);
    // Closes the line and shows the error on failure.
    virtual bool SendKeyAndReadDisplay(quint8 key, quint8 parameter);
    virtual bool ReadGsmStatus(QString &errorText, qint16 &state);
    // buffer: room for kGpsStatusSize bytes; count: the bytes the unit sent.
    virtual bool ReadGpsStatus(QString &errorText, quint8 *buffer, int &count);
    // The mode request and the countdown dialog; on failure the line is closed.
    virtual bool SetOperatingModeDialog(int mode);
    virtual bool SendDateTime(QString &errorText, const TUnitDate &date, const TUnitTime &time);

    // The unit commands. params: kUnitParamsSize bytes; network: kUnitTcpIpParamsSize.
    virtual bool ReadParameters(QString &errorText, quint8 *params);
    virtual bool WriteParameters(QString &errorText, const quint8 *params);
    // The erase of the flagged archives; on failure it disconnects and shows the error.
    virtual bool ResetArchives(const quint8 flags[14]);
    virtual bool RestartUnit(QString &errorText, quint16 kind);
    // The countdown dialog that waits for the unit after a reboot or a reinit
    // (kind omkReboot, omkReinit); true when the unit was seen back in the mode.
    virtual bool WaitRestart(const QString &caption, int mode, int kind);
    virtual bool ReadTcpIpSettings(QString &errorText, quint8 *network);
    virtual bool WriteTcpIpSettings(QString &errorText, const quint8 *network);
    // buffer: room for kTrendMaxSize bytes.
    virtual bool ReadGsmTrend(QString &errorText, quint8 *buffer, int &count);
    virtual bool ReadGpsTrend(QString &errorText, quint8 *buffer, int &count);
    virtual bool SendCalibration(QString &errorText, const quint8 *block);
    // length: the room of buffer on entry, the list's size on return.
    virtual bool ReadCliList(QString &errorText, quint8 *buffer, int &length);
    virtual bool WriteCliList(QString &errorText, const quint8 *list, int length);
    virtual bool ReadSetupBlock(QString &errorText, TPWHSetup &setup);
    virtual bool WriteSetupBlock(QString &errorText, TPWHSetup &setup);

protected:
    TUnitLink &link_;
};

} // namespace tw
