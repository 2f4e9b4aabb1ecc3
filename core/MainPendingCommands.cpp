// Stand-ins for the commands of the main window that are not built yet: each says,
// when the operator reaches it, that it is not available yet (ShowCommandNotAvailable,
// as the other stand-ins of core/MainPending*.cpp do). When a command lands, its
// line goes from here, and the file when the last one has gone.
#include "core/Main.h"

#include "model/Utils.h"

#include <QPushButton>
#include <QToolButton>

namespace tw {

void TMainForm::ConnectPendingCommands()
{
    // Unit commands: calibration.
    for (QPushButton *button : {BtnCalibrPassword, BtnCalibrSend})
        connect(button, &QPushButton::clicked, this, [button] { ShowCommandNotAvailable(button->text()); });
}

} // namespace tw
