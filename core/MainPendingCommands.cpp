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
    // Unit commands: manual reading of archives.
    for (QPushButton *button : {BtnReadPwh, BtnReadTrs, BtnReadVqm, BtnReadFlk})
        connect(button, &QPushButton::clicked, this, [button] { ShowCommandNotAvailable(button->text()); });
}

bool TMainForm::StartArchiveReading(int, const std::array<quint8, 14> &)
{
    ShowCommandNotAvailable(tr("Read archives"));
    return true;
}

void TMainForm::StartRecoveryReading(int) { ShowCommandNotAvailable(BtnRecovery->text()); }

} // namespace tw
