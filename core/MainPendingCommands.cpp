// Stand-ins for the commands of the main window that are not built yet: each says,
// when the operator reaches it, that it is not available yet (ShowCommandNotAvailable,
// as the other stand-ins of core/MainPending*.cpp do). When a command lands, its
// line goes from here, and the file when the last one has gone.
#include "core/Main.h"

#include "model/Utils.h"

#include <QPushButton>

namespace tw {

void TMainForm::ConnectPendingCommands()
{
    // Unit commands: parameters, restarts, network, caller numbers, calibration,
    // GSM and GPS profiles; manual reading and erasing of archives.
    for (QPushButton *button :
         {BtnReceiveParam, BtnSendParam, BtnReinit, BtnReboot, BtnSetTCPIP, BtnReadCLI,
          BtnCalibrPassword, BtnCalibrSend, BtnGSMTrend, BtnGPSTrend, BtnReadPwh, BtnResetPwh, BtnReadTrs, BtnResetTrs,
          BtnReadVqm, BtnResetVqm, BtnReadFlk, BtnResetFlk})
        connect(button, &QPushButton::clicked, this, [button] { ShowCommandNotAvailable(button->text()); });
}

} // namespace tw
