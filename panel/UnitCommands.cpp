#include "panel/UnitCommands.h"

#include "link/SetDateTime.h"
#include "panel/CommHost.h"
#include "panel/UnitRequests.h"
#include "platform/Dialogs.h"

namespace tw {

TUnitCommands::TUnitCommands(TUnitRequests &requests, TCommHost &host, QWidget *owner)
    : requests_(requests), host_(host), owner_(owner)
{
}

void TUnitCommands::RequestFailed(const QString &error)
{
    host_.Disconnect();
    Beep();
    ShowError(error);
}

void TUnitCommands::BtnSetTimeClick()
{
    TDateTimeDlg dlg(owner_);
    const bool send = ExecModal(&dlg) == mrOk;
    QString error;
    const bool sent = !send || requests_.SendDateTime(error, dlg.Date, dlg.Time);
    host_.RepaintMainWindow();
    if (!sent)
        RequestFailed(error);
}

} // namespace tw
