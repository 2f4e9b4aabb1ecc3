// Stand-ins for the commands of the main window that are not built yet: each says,
// when the operator reaches it, that it is not available yet. When a command
// lands, its line goes from here (and the file when the last one has gone; the
// helper stays for the other stand-ins of core/MainPending*.cpp).
#include "core/Main.h"

#include "model/StringIds.h"
#include "platform/Dialogs.h"
#include "platform/StringTable.h"

#include <QPushButton>

namespace tw {

namespace {

// A control's caption as the operator reads it: without its accelerator marks and
// a trailing ellipsis.
QString PlainCaption(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    text = text.trimmed();
    if (text.endsWith(QLatin1String("...")))
        text.chop(3);
    return text;
}

} // namespace

void TMainForm::CommandNotAvailable(const QString &caption)
{
    ShowInfo(Format(IDS_COMMAND_NOT_AVAILABLE, {PlainCaption(caption)}));
}

void TMainForm::ConnectPendingCommands()
{
    // Unit commands: parameters, setups, restarts, network, caller numbers,
    // calibration, GSM and GPS profiles; manual reading and erasing of archives.
    for (QPushButton *button :
         {BtnReceiveParam, BtnSendParam, BtnReadSetup, BtnSendSetup, BtnReinit, BtnReboot, BtnSetTCPIP, BtnReadCLI,
          BtnCalibrPassword, BtnCalibrSend, BtnGSMTrend, BtnGPSTrend, BtnReadPwh, BtnResetPwh, BtnReadTrs, BtnResetTrs,
          BtnReadVqm, BtnResetVqm, BtnReadFlk, BtnResetFlk})
        connect(button, &QPushButton::clicked, this, [this, button] { CommandNotAvailable(button->text()); });
}

} // namespace tw
