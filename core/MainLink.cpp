// The main window's part of opening and closing the line: it owns the modem and
// dial-up layers and the line opener (link/Connect.h) and forwards to them.
#include "core/Main.h"

#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "core/PageSites.h"

#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/StringIds.h"
#include "core/MainState.h"
#include "platform/Dialer.h"
#include "platform/Dialogs.h"
#include "platform/HayesModem.h"
#include "platform/StringTable.h"
#include "sitemap/Quick.h"

#include <QTimer>
#include <QTreeWidget>

namespace tw {

namespace {

// The window's reactions around the line, for the opener.
class TMainLineWindow : public TLineWindow {
public:
    // The adapter keeps a reference to the form, so it must not outlive the form. CreateLineOpener
    // stores it in the form's own LineWindow member.
    explicit TMainLineWindow(TMainForm &form) : form_(form) {}
    QWidget *Window() override { return &form_; }
    void InitOnlinePanel() override { form_.Comm->InitOnlinePanel(); }
    void SetReadTimers(bool on) override { form_.Comm->SetReadTimers(on); }
    void UpdateStatusBar() override { form_.UpdateStatusBar(); }
    void UpdateControls() override { form_.UpdateControls(); }
    void RepaintPending() override { form_.repaint(); }
    bool SessionTimerEnabled() const override { return form_.SessionTimerEnabled(); }
    void RequestDisplayRefresh() override { form_.CommState.DisplayRefreshPending = true; }
    void ShowLineError(const QString &text) override { MessageDlg(text, MsgType::Error, mbOK); }
    // Only an mrYes answer to the modem-not-found question returns true. Any other result counts
    // as no.
    bool UseDefaultModem() override
    {
        return MessageDlg(LoadStr(IDS_LINK_MODEM_NOT_FOUND), MsgType::Error, mbYesNo) == mrYes;
    }
    // Error lines take the settings' error colour and all other lines pass colour 0. Every line
    // goes to the scheduler log without bold.
    void LogLine(const QString &text, bool error) override
    {
        form_.AddSchedulerLog(text, false, error ? form_.Settings.ColorErrLog : 0, false, false);
    }

private:
    TMainForm &form_;
};

} // namespace

// Instance 0 or below gets an empty path. Instance 3 gets ProgramFolder followed by
// "dialer_S3.dat".
QString TMainForm::DialerRecordFile() const
{
    return InstanceNumber > 0 ? ProgramFolder + Format(QStringLiteral("dialer_S%d.dat"), {InstanceNumber}) : QString();
}

// Builds the whole set of link layers on the first call only, so each entry point below can call
// it freely. The order is needed because each layer takes the ones before it by reference: modem,
// then dialer, then Tapi (on the modem), then SocketDial (on dialer and Tapi), then the opener on
// all of them.
void TMainForm::CreateLineOpener()
{
    // Line is the one guard for the whole set. A second call leaves every layer and hook as it is.
    if (Line)
        return;
    Modem = std::make_unique<tw::THayesModem>();
    Dialer = std::make_unique<tw::TDialer>();
    // The record file is set before any other layer is given the dialer.
    Dialer->SetRecordFile(DialerRecordFile());
    Tapi = std::make_unique<TTapi>(*Modem);
    SocketDial = std::make_unique<TSocketDial>(*Dialer, *Tapi, Link);
    LineWindow = std::make_unique<TMainLineWindow>(*this);
    // The opener gets the link by reference and the window adapter as a raw pointer. The form
    // keeps ownership of LineWindow.
    Line = std::make_unique<TLineOpener>(Link, *Tapi, *SocketDial, LineWindow.get());
    // The window stays the link's owner; it forwards what the opener answers.
    Link.Owner = this;
    // These are pointers into the form's settings and lists, so the opener reads their current
    // contents each time rather than values taken now.
    Line->QuickCom = &Settings.QuickConnect;
    Line->QuickTcp = &Settings.QuickConnectTcp;
    Line->ComPortList = &Link.ComPortList;
    Line->RasEntryList = &RasEntryList;
    Line->QuickDialog = [this] { return ShowQuickForm(*Line, this); };
    // The callbacks are evaluated when the opener asks, so later changes to settings, the site
    // database or InstanceNumber reach it without a rebuild.
    Line->ModemAuto = [this] { return Settings.ModemAuto; };
    Line->DefaultPppAddress = [this] { return SiteDb.DefaultPppAddress(); };
    Line->InstanceNumber = [this] { return InstanceNumber; };
}

bool TMainForm::OpenLine(const TComDescr &com, const TRasDescr &ras)
{
    CreateLineOpener();
    return Line->OpenLine(com, ras);
}

// Needs a selected node row in the sites tree. No sites page, no selection or a group row gives
// the error box. A node whose caption is not found in the site database returns silently without
// connecting.
void TMainForm::ConnectSelectedNode()
{
    CreateLineOpener();
    QTreeWidgetItem *item = SitesPage ? SitesPage->ListNodes()->currentItem() : nullptr;
    const bool selected = item && item->isSelected();
    // A row counts as a node only by its image index. Group rows carry a different image and are
    // refused here.
    if (!selected || item->data(0, kImageIndexRole).toInt() != kNodeRowImage) {
        MessageDlg(LoadStr(IDS_LINK_NO_SELECTED_ITEM), MsgType::Error, mbOK);
        return;
    }
    int index = -1;
    if (!SiteDb.FindNode(item->text(0), index))
        return;
    Line->ConnectNode(*SiteDb.Nodes().At(index));
}

void TMainForm::QuickConnectLine()
{
    CreateLineOpener();
    Line->QuickConnect();
}

void TMainForm::CloseLine()
{
    CreateLineOpener();
    Line->CloseLine();
}

void TMainForm::CloseDialUpAndSocket()
{
    CreateLineOpener();
    Line->CloseDialUpAndSocket();
}

// Does not create the opener. Without one there is no opener wait to abort, so the link itself is
// aborted.
void TMainForm::AbortLineWaits()
{
    if (Line) {
        Line->AbortWaits();
        return;
    }
    Link.Abort();
}

// With no line open it returns true without asking. Only a No answer returns false; any other
// answer runs the full Disconnect and returns true.
bool TMainForm::ConfirmDisconnect(const QString &question)
{
    // The question, then the window's own full disconnect.
    if (!Link.OnLine)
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

// The modem list is cleared and the count zeroed even when the start fails, so a failed start
// leaves an empty list. The form's ModemLineList then mirrors Tapi's names, and the sites page
// reads it through NodeEnv.ModemList.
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

// Only shuts down a layer that exists; it never creates one.
void TMainForm::LinkShutdownTapi()
{
    if (Tapi)
        Tapi->ShutdownTapi();
}

// Returns false only when the dial-up library fails to load. A failure to list the entries shows
// its error but still returns true.
bool TMainForm::LinkLoadRasApi()
{
    CreateLineOpener();
    if (!SocketDial->LoadRasApi())
        return false;
    QString error;
    if (!SocketDial->EnumRasEntries(RasEntryList, error))
        MessageDlg(error, MsgType::Custom, mbOK);
    return true;
}

void TMainForm::LinkUnloadRasApi()
{
    if (SocketDial)
        SocketDial->UnloadRasApi();
}

bool TMainForm::SessionTimerEnabled() const
{
    return SessionEngine && SessionEngine->Running();
}

bool TMainForm::RunModeChangeDialog(const QString &caption, int mode)
{
    CreateLineOpener();
    return Line->RunModeChangeDialog(caption, mode);
}

bool TMainForm::RunRestartDialog(const QString &caption, int mode, int kind)
{
    CreateLineOpener();
    return Line->RunRestartDialog(caption, mode, kind);
}

void TMainForm::RepaintPending()
{
    repaint();
}

// Both checks report true while the layer in question has not been created yet.
bool TMainForm::IsModemCallConnected() const
{
    return !Tapi || Tapi->IsModemCallConnected();
}

bool TMainForm::IsRasConnected() const
{
    return !SocketDial || SocketDial->IsRasConnected();
}

} // namespace tw
