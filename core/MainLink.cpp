// The main window's part of opening and closing the line: it owns the modem and
// dial-up layers and the line opener (link/Connect.h) and forwards to them.
#include "core/Main.h"

#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "platform/Dialer.h"
#include "platform/Dialogs.h"
#include "platform/HayesModem.h"
#include "sitemap/Quick.h"

#include <QTimer>
#include <QTreeWidget>

namespace tw {

namespace {

// The window's reactions around the line, for the opener.
class TMainLineWindow : public TLineWindow {
public:
    explicit TMainLineWindow(TMainForm &form) : form_(form) {}
    QWidget *Window() override { return &form_; }
    void InitOnlinePanel() override { form_.InitOnlinePanel(); }
    void SetReadTimers(bool on) override { form_.SetReadTimers(on); }
    void UpdateStatusBar() override { form_.UpdateStatusBar(); }
    void UpdateControls() override { form_.UpdateControls(); }
    void RepaintPending() override { form_.repaint(); }
    bool SessionTimerEnabled() const override { return form_.SessionTimerEnabled(); }

private:
    TMainForm &form_;
};

} // namespace

void TMainForm::CreateLineOpener()
{
    if (Line)
        return;
    Modem = std::make_unique<tw::THayesModem>();
    Dialer = std::make_unique<tw::TDialer>();
    Tapi = std::make_unique<TTapi>(*Modem);
    SocketDial = std::make_unique<TSocketDial>(*Dialer, *Tapi, Link);
    LineWindow = std::make_unique<TMainLineWindow>(*this);
    Line = std::make_unique<TLineOpener>(Link, *Tapi, *SocketDial, LineWindow.get());
    // The window stays the link's owner; it forwards what the opener answers.
    Link.Owner = this;
    Line->QuickCom = &QuickConnect;
    Line->QuickTcp = &QuickConnectTcp;
    Line->ComPortList = &ComPortList;
    Line->RasEntryList = &RasEntryList;
    Line->QuickDialog = [this] { return ShowQuickForm(*Line, this); };
}

// Copies the settings the opener reads into it, or its line state back.
void TMainForm::SyncLineState(bool fromOpener)
{
    CreateLineOpener();
    if (fromOpener) {
        QuickConnected = Line->QuickConnected;
        CurrentNodeIndex = Line->CurrentNodeIndex;
        LinkAddress = Line->LinkAddress;
        if (Line->DisplayRefreshPending)
            DisplayRefreshPending = true;
        Line->DisplayRefreshPending = false;
        return;
    }
    Line->TapiAvailable = TapiAvailable;
    Line->RasAvailable = RasAvailable;
    Line->ModemAuto = ModemAuto;
    Line->DefaultPppAddress = SiteDb.DefaultPppAddress();
    Line->QuickConnected = QuickConnected;
    Line->CurrentNodeIndex = CurrentNodeIndex;
}

bool TMainForm::OpenLine(const TComDescr &com, const TRasDescr &ras)
{
    SyncLineState(false);
    const bool open = Line->OpenLine(com, ras);
    SyncLineState(true);
    return open;
}

void TMainForm::ConnectSelectedNode()
{
    SyncLineState(false);
    QTreeWidgetItem *item = ListNodes ? ListNodes->currentItem() : nullptr;
    const bool selected = item && item->isSelected();
    const bool nodeRow = selected && item->data(0, kImageIndexRole).toInt() == 2;
    Line->ConnectSelectedNode(SiteDb, selected, nodeRow, item ? item->text(0) : QString());
    SyncLineState(true);
}

void TMainForm::QuickConnectLine()
{
    SyncLineState(false);
    Line->QuickConnect();
    SyncLineState(true);
}

void TMainForm::CloseLine()
{
    SyncLineState(false);
    Line->CloseLine();
    SyncLineState(true);
}

void TMainForm::CloseDialUpAndSocket()
{
    SyncLineState(false);
    Line->CloseDialUpAndSocket();
}

bool TMainForm::ConfirmDisconnect(const QString &question)
{
    // The question, then the window's own full disconnect.
    if (!OnLine)
        return true;
    if (tw::MessageDlg(question, tw::MsgType::Confirmation, tw::mbYesNo) == tw::mrNo)
        return false;
    Disconnect();
    return true;
}

void TMainForm::BtnConnectClick()
{
    ConnectSelectedNode();
}

void TMainForm::BtnQuickClick()
{
    QuickConnectLine();
}

void TMainForm::BtnDisconnectClick()
{
    Disconnect();
}

bool TMainForm::LinkInitTapi()
{
    CreateLineOpener();
    const bool started = Tapi->InitTapi();
    Tapi->ModemLineList.clear();
    Tapi->ModemCount = 0;
    if (started)
        Tapi->EnumModemLines(Tapi->ModemLineList, Tapi->ModemCount);
    ModemLineList = Tapi->ModemNames();
    return started;
}

void TMainForm::LinkShutdownTapi()
{
    if (Tapi)
        Tapi->ShutdownTapi();
}

bool TMainForm::LinkLoadRasApi()
{
    CreateLineOpener();
    if (!SocketDial->LoadRasApi())
        return false;
    SocketDial->EnumRasEntries(RasEntryList);
    return true;
}

void TMainForm::LinkUnloadRasApi()
{
    if (SocketDial)
        SocketDial->UnloadRasApi();
}

bool TMainForm::SessionTimerEnabled() const
{
    return TimerRunSession && TimerRunSession->isActive();
}

bool TMainForm::RunModeChangeDialog(const QString &caption, int mode)
{
    CreateLineOpener();
    return Line->RunModeChangeDialog(caption, mode);
}

void TMainForm::RepaintPending()
{
    repaint();
}

bool TMainForm::IsModemCallConnected() const
{
    return !Tapi || Tapi->IsModemCallConnected();
}

bool TMainForm::IsRasConnected() const
{
    return !SocketDial || SocketDial->IsRasConnected();
}

} // namespace tw
