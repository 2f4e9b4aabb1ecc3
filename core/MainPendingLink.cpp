// Stand-ins for the part of the main window that opens and closes the line,
// dials and connects (modem lines, dial-up), so that every step of start-up and
// shut-down runs until that part lands. Delete this file when it defines these
// methods.
#include "core/Main.h"

void TMainForm::CloseLine()
{
    OnLine = false;
    QuickConnected = false;
    LinkViaModem = false;
    CurrentNodeIndex = -1;
}

void TMainForm::CloseDialUpAndSocket() {}

bool TMainForm::ConfirmDisconnect(const QString &)
{
    return !OnLine;
}

void TMainForm::BtnConnectClick() {}

void TMainForm::BtnQuickClick() {}

void TMainForm::BtnDisconnectClick()
{
    CloseLine();
    UpdateStatusBar();
    UpdateControls();
}

// Modem lines: none until the link layer lists them.
bool TMainForm::LinkInitTapi()
{
    return false;
}
void TMainForm::LinkShutdownTapi() {}

// Dial-up: taken as available with no phonebook entries, so that start-up shows
// no failure notice for a library that does not exist on this platform.
bool TMainForm::LinkLoadRasApi()
{
    return true;
}
void TMainForm::LinkUnloadRasApi() {}
