#pragma once
// The commands of the communication page that talk to the connected unit through
// its buttons (the clock so far).
#include <QString>

class QWidget;

namespace tw {

class TCommHost;
class TUnitRequests;

class TUnitCommands {
public:
    // owner: the window the command's dialogs open over.
    TUnitCommands(TUnitRequests &requests, TCommHost &host, QWidget *owner);

    // "Set Time": the date and time chosen in TDateTimeDlg go to the unit. The live
    // reading goes on meanwhile. A failed request closes the line and shows its
    // error.
    void BtnSetTimeClick();

private:
    // The full disconnect, a beep and the request's error text.
    void RequestFailed(const QString &error);

    TUnitRequests &requests_;
    TCommHost &host_;
    QWidget *owner_;
};

} // namespace tw
