#include "panel/UnitCommands.h"

#include "link/SetDateTime.h"
#include "link/UnitLink.h"
#include "link/VeskComm.h"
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
    TUnitLink &link = requests_.Link();
    // A click while another request waits for the unit leaves the line alone.
    if (link.Waiting())
        return;
    TDateTimeDlg dlg(owner_);
    if (ExecModal(&dlg) != mrOk) {
        host_.RepaintMainWindow();
        return;
    }
    const TLinkStep step(link);
    if (!step.Entered())
        return;
    QString error;
    const bool sent = requests_.SendDateTime(error, dlg.Date, dlg.Time);
    host_.RepaintMainWindow();
    // An abort (Disconnect, the close box) leaves the line to whoever aborted it.
    if (!sent && !link.Aborted() && !VeskComm_Interrupted(link.Request.Error))
        RequestFailed(error);
}

} // namespace tw
