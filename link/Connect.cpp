#include "link/Connect.h"

#include "model/ConnectionSummary.h"
#include "model/Utils.h"
#include "link/DeviceLock.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/Read.h"
#include "link/RecorderNotes.h"
#include "link/RecorderRestore.h"
#include "link/SetOpMode.h"
#include "link/StringIds.h"
#include "link/VeskComm.h"
#include "platform/HayesModem.h"
#include "platform/Dialogs.h"
#include "platform/StringTable.h"

#include <QApplication>
#include <QSerialPort>
#include <QTcpSocket>

namespace tw {

TLineOpener::TLineOpener(TUnitLink &link, TTapi &tapi, TSocketDial &dial, TLineWindow *window)
    : Link(link), Tapi(tapi), Dial(dial), Window(window), context_(std::make_unique<QObject>())
{
    WaitMs = [](int ms) { WaitSeconds(0, ms); };
    Link.Owner = this;
    // After the link's own handlers, which start and end its socket mode.
    QObject::connect(Link.ClientSocket, &QTcpSocket::connected, context_.get(), [this] { ClientSocketConnect(); });
    QObject::connect(Link.ClientSocket, &QTcpSocket::disconnected, context_.get(), [this] { ClientSocketDisconnect(); });
}

TLineOpener::~TLineOpener()
{
    if (Link.Owner == this)
        Link.Owner = nullptr;
}

void TLineOpener::ClientSocketConnect()
{
    Link.OnLine = true;
}

void TLineOpener::ClientSocketDisconnect()
{
    Link.OnLine = false;
}

bool TLineOpener::OpenLine(const TComDescr &com, const TRasDescr &ras)
{
    // Never from inside a wait of the line under way (a click while it waits).
    if (Link.Waiting())
        return false;
    if (!lockLine(com, ras))
        return false;
    if (openLine(com, ras))
        return true;
    ReleaseLineLock();
    return false;
}

bool TLineOpener::lockLine(const TComDescr &com, const TRasDescr &ras)
{
    const QString key = TUnitLock::UnitKey(com, ras, Dial.InstrumentPort);
    // The line already open is held by this copy (a second lock of it would be
    // refused by the first).
    if (lineLocked_ && key == lineKey_)
        return true;
    auto lock = std::make_unique<TUnitLock>();
    if (!lock->Acquire(key, InstanceNumber ? InstanceNumber() : 0)) {
        if (Window)
            Window->ShowLineError(lock->RefusalText({IDS_LINK_UNIT_BUSY, IDS_LINK_UNIT_IN_USE, IDS_LINK_UNIT_BUSY_OTHER}));
        return false;
    }
    lineLock_ = std::move(lock);
    lineKey_ = key;
    lineLocked_ = true;
    return true;
}

void TLineOpener::ReleaseLineLock()
{
    lineLock_.reset();
    lineKey_.clear();
    lineLocked_ = false;
}

bool TLineOpener::openLine(const TComDescr &com, const TRasDescr &ras)
{
    Link.LinkPort = com.ComPort;
    Link.LinkNodeId = com.NodeId;
    Link.LinkFastProtocol = com.FastProtocol != 0;
    Link.LinkMode = ras.tcpmode;
    Link.LinkAddress.clear();
    QWidget *owner = Window ? Window->Window() : nullptr;

    if (ras.tcpmode == lmLanSocket) {
        Link.LinkAddress = RemoveBlanks(ras.tcpipeth);
        TDialSocketForm form(owner, Dial);
        Dial.SetInstrumentSocketAddress(Link.ClientSocket, Link.LinkAddress);
        StartLanSocketConnect(form);
        Link.OnLine = ExecModal(&form) == mrOk;
        return Link.OnLine;
    }
    if (ras.tcpmode == lmDialupSocket) {
        Link.LinkAddress = RemoveBlanks(ras.tcpipser);
        const QStringList params{ras.tcppbEntry, ras.tcpuserid, ras.tcppassword, ras.tcptelephone};
        Dial.ModemAuto = ModemAutoSetting();
        {
            TDialSocketForm form(owner, Dial);
            Dial.SetInstrumentSocketAddress(Link.ClientSocket, Link.LinkAddress);
            StartRasDial(form, params);
            Link.OnLine = ExecModal(&form) == mrOk;
        }
        RepaintPending();
        return Link.OnLine;
    }
    if (!com.Modem) {
        // Flow control 0 none, 1 XON/XOFF, 2 the RTS handshake.
        const quint32 rts = com.Flow == 2 ? 2 : 0;
        const quint8 xon = com.Flow == 1 ? 1 : 0;
        Link.OnLine = VeskComm_OpenAndConfigure(Link, Link.LinkPort, com.BaudRate, quint32(com.Parity), rts, xon);
        if (!Link.OnLine && Window) {
            const int error = VeskComm_GetLastErrorCode(Link, Link.LinkPort);
            // A port another copy or program holds: the box names it.
            Window->ShowLineError(error == leDeviceLocked
                                      ? DeviceBusyText(VeskComm_DeviceName(Link.LinkPort),
                                                       Link.PortTable[Link.LinkPort].LockOwner)
                                      : VeskComm_ErrorText(error));
        }
        Link.LinkViaModem = false;
        return Link.OnLine;
    }

    int modem = int(Tapi.ModemNames().indexOf(com.ModemName));
    if (modem < 0) {
        if (!Window || !Window->UseDefaultModem())
            return false;
        modem = -1;
    }
    {
        TDialForm form(owner, Tapi);
        StartTapiDial(form, modem, com.TelNumber);
        Link.OnLine = ExecModal(&form) == mrOk;
    }
    if (Link.OnLine) {
        QSerialPort *handle = Tapi.GetModemCommHandle();
        if (!handle || !VeskComm_AttachHandle(Link, Link.LinkPort, handle)) {
            // A call whose port cannot be used is ended at once rather than left
            // off-hook until the next dial.
            delete handle;
            Tapi.DropModemCall();
            Tapi.CloseModemLine();
            Link.OnLine = false;
            Link.LinkViaModem = false;
            return false;
        }
        // A call from here on: closing the line during the wait below (the wait
        // runs the event loop) hangs it up.
        Link.LinkViaModem = true;
        if (WaitMs)
            WaitMs(2000);
    }
    Link.LinkViaModem = Link.OnLine;
    return Link.OnLine;
}

void TLineOpener::CloseLine()
{
    // Closing in the middle of a request (Disconnect, the close box, SIGTERM): its
    // wait ends at once, and the request fails as aborted.
    Link.Abort();
    if (Link.LinkViaModem) {
        VeskComm_CloseHandle(Link, Link.LinkPort);
        Tapi.DropModemCall();
        if (WaitMs)
            WaitMs(500);
        Tapi.CloseModemLine();
    } else {
        VeskComm_CloseUnlessSocket(Link, Link.LinkPort);
    }
    CloseDialUpAndSocket();
    Link.OnLine = false;
    Link.LinkViaModem = false;
    Link.QuickConnected = false;
    ReleaseLineLock();
    Link.ReleaseUnitLock();
}

void TLineOpener::AbortWaits()
{
    Link.Abort();
    Dial.AbortWaits();
    Tapi.Modem.AbortWaits();
}

void TLineOpener::CloseDialUpAndSocket()
{
    if (Link.RasAvailable)
        Dial.HangUpRas();
    QTcpSocket *s = Link.ClientSocket;
    if (s->state() != QAbstractSocket::UnconnectedState) {
        s->disconnectFromHost();
        if (s->state() != QAbstractSocket::UnconnectedState)
            s->abort();
    }
}

void TLineOpener::Disconnect()
{
    QApplication::setOverrideCursor(Qt::WaitCursor);
    RepaintPending();
    if (Window) {
        Window->SetReadTimers(false);
        Window->ShowGsmPanel(false);
        Window->ClearGpsTexts();
        Window->ShowCalibrationControls(false);
    }
    CloseLine();
    if (Window) {
        Window->UpdateStatusBar();
        Window->UpdateControls();
        Window->ShowModelPanel();
        Window->ClearDisplay();
    }
    Link.UnitTexts.Clear();
    Link.FullSerialNumber.clear();
    if (Window) {
        Window->ShowUnitIdentity();
        Window->ClearMeasuresGrid();
    }
    Link.UnitStatus.Clear();
    Link.PrevUnitStatus.Fill(0xFF);
    if (Window) {
        Window->ShowUnitClock();
        Window->ShowArchiveStatus();
    }
    QApplication::restoreOverrideCursor();
}

bool TLineOpener::afterOpen()
{
    if (Window) {
        // The line is open: Disconnect can end the first requests while they wait
        // for a unit that does not answer.
        Window->UpdateStatusBar();
        Window->UpdateControls();
        Window->InitOnlinePanel();
    }
    RestoreNotedRecorders(Link.CurrentNode ? Link.CurrentNode->Name : QuickNodeName());
    const bool online = Link.OnLine;
    if (online && Window)
        Window->RequestDisplayRefresh();
    if (Window) {
        Window->SetReadTimers(true);
        Window->UpdateStatusBar();
        Window->UpdateControls();
    }
    return online;
}

void TLineOpener::ConnectNode(const TNodeDescr &node)
{
    // A click while a request of the line waits opens nothing.
    if (Link.Waiting())
        return;
    Link.CurrentNode = node;
    // The dial runs the event loop: it works on the line's own copy.
    const TNodeDescr &own = *Link.CurrentNode;
    if (!OpenLine(own.Com, own.Ras))
        return;
    afterOpen();
}

void TLineOpener::QuickConnect()
{
    if (Link.Waiting())
        return;
    const bool ok = QuickDialog && QuickDialog();
    RepaintPending();
    if (!ok || !QuickCom || !QuickTcp)
        return;
    Link.CurrentNode.reset();
    if (!OpenLine(*QuickCom, *QuickTcp))
        return;
    // The status bar names the quick connection from the start (closing clears it).
    Link.QuickConnected = true;
    if (Window) {
        Window->UpdateStatusBar();
        Window->UpdateControls();
        Window->InitOnlinePanel();
    }
    RestoreNotedRecorders(QuickNodeName());
    if (Link.OnLine) {
        if (Window)
            Window->RequestDisplayRefresh();
        Link.QuickConnected = true;
    }
    if (Window) {
        Window->SetReadTimers(true);
        Window->UpdateStatusBar();
        Window->UpdateControls();
    }
}

void TLineOpener::RestoreNotedRecorders(const QString &nodeName)
{
    if (!Link.OnLine || Link.Waiting())
        return;
    const TLinkStep step(Link);
    // The page reads the identification as it opens; without it, it is read here.
    if (Link.UnitTexts.SerialNumber[0] == '\0') {
        QString error;
        if (!ReadIdentification(Link, error)) {
            // Another copy holds the unit: the line is closed, nothing went to it.
            if (Link.Request.Error == leUnitHeld && Window)
                Window->ShowLineError(error);
            return;
        }
    }
    QList<TNotedRecordersLine> lines;
    tw::RestoreNotedRecorders(Link, nodeName, lines);
    if (Window)
        for (const TNotedRecordersLine &line : lines)
            Window->LogLine(line.Text, line.Error);
}

bool TLineOpener::SessionTimerEnabled() const
{
    return Window && Window->SessionTimerEnabled();
}

void TLineOpener::ShowUpgradeNotice()
{
    if (Window)
        Window->ShowUpgradeNotice();
}

bool TLineOpener::RunModeChangeDialog(const QString &caption, int mode)
{
    return RunRestartDialog(caption, mode, omkModeChange);
}

bool TLineOpener::RunRestartDialog(const QString &caption, int mode, int kind)
{
    TOpModeDlg dlg(Window ? Window->Window() : nullptr, Link, &Dial);
    dlg.Init(caption, mode, kind, Link.ClientSocket, Link.LinkViaModem, Link.LinkFastProtocol, Link.LinkNodeId,
             Link.LinkPort);
    ExecModal(&dlg);
    return dlg.Success;
}

void TLineOpener::RepaintPending()
{
    if (Window)
        Window->RepaintPending();
}

bool TLineOpener::IsModemCallConnected() const
{
    return Tapi.IsModemCallConnected();
}

bool TLineOpener::IsRasConnected() const
{
    return Dial.IsRasConnected();
}

} // namespace tw
