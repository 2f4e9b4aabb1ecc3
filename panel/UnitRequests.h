#pragma once
// The unit requests that the communication page makes, behind one seam: the
// default forwards to the link layer's request functions (link/Read.h); tests put
// a scripted unit in its place.
#include "link/UnitLink.h"

#include <QString>

namespace tw {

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
    virtual bool ReadIdentification(QString &errorText);
    // Closes the line and shows its own error or note on failure.
    virtual bool ReadOptionsChecked();
    virtual bool ReadMeasures(QString &errorText);
    // selector 16 (the whole image) or 1 (the second half).
    virtual bool ReadDisplayPage(QString &errorText, int selector, bool &wholeImage);
    // Closes the line and shows the error on failure.
    virtual bool SendKeyAndReadDisplay(quint8 key, quint8 parameter);
    virtual bool ReadGsmStatus(QString &errorText, qint16 &state);
    // buffer: room for kGpsStatusSize bytes.
    virtual bool ReadGpsStatus(QString &errorText, quint8 *buffer);
    // The mode request and the countdown dialog; on failure the line is closed.
    virtual bool SetOperatingModeDialog(int mode);
    virtual bool SendDateTime(QString &errorText, const TUnitDate &date, const TUnitTime &time);

protected:
    TUnitLink &link_;
};

} // namespace tw
