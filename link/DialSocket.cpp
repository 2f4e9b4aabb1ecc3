/*
 * Connects the line to the instrument's TCP socket, either directly on the LAN or after a dial-up
 * connection made through TDialer, and drives both paths from the timers of a progress form.
 * TSocketDial holds the state the dial shares: the step number RasDialStep, the dial state and the
 * first error that the dialer's callback hands over, the progress lines, and the devices held by a
 * serial lock and an open descriptor so that a later dial picks another modem.
 * StartLanSocketConnect or StartRasDial prepares the form and this state before the form runs.
 * Each timer tick then runs one step of lanStep or rasStep through runStep, and FlushDialProgress
 * copies the new progress lines into the memo. The form closes with OK once the socket is
 * connected and a first status request has gone out, with Abort on the abort button, and otherwise
 * leaves only Close.
 */
#include "link/DialSocket.h"

#include "model/ConnectionSummary.h"
#include "model/Utils.h"
#include "link/DialTapi.h"
#include "link/Read.h"
#include "link/StringIds.h"
#include "link/VeskComm.h"
#include "platform/Dialer.h"
#include "platform/Dialogs.h"
#include "platform/SerialLock.h"
#include "platform/StringTable.h"

#include <QFile>
#include <QHostAddress>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tw {

namespace {

bool socketConnected(const QTcpSocket *s)
{
    return s && s->state() == QAbstractSocket::ConnectedState;
}

// One tick of waiting for the instrument socket, on either path of the dial form:
// true once it is connected; when the ticks run out first, the dial goes on to the
// timeout step.
bool instrumentSocketStep(TDialSocketForm &form)
{
    TSocketDial &d = form.Dial;
    // When the socket is connected this adds the connected line to the form's own progress list;
    // the flush that follows shows it.
    const bool connected = d.IsInstrumentSocketConnected(false);
    FlushDialProgress(form);
    // Each unconnected tick uses up one unit of Tapi.DialCountdown, which the path's start set to
    // kSocketTicks; at zero, step 9 shows the timeout on the next tick.
    if (!connected && --d.Tapi.DialCountdown <= 0)
        d.RasDialStep = 9;
    return connected;
}

// The end of either path once the instrument answered: the form closes with OK.
void finishConnected(TDialSocketForm &form, QTimer *timer)
{
    timer->stop();
    FlushDialProgress(form);
    form.BtnAbort->hide();
    form.repaint();
    // Ending the modal run with mrOk is what the line opener reads as the line being online.
    form.done(mrOk);
}

} // namespace

// --- The module -------------------------------------------------------------------------

TSocketDial::TSocketDial(TDialer &dialer, TTapi &tapi, TUnitLink &link) : Dialer(dialer), Tapi(tapi), Link(link)
{
    // DelayMs can be replaced; HangUpRas and ReconnectSocket wait only when it is set.
    DelayMs = [](int ms) { DelaySeconds(0, ms); };
    // The instrument socket starts as the link's client socket; SetInstrumentSocketAddress can
    // replace it.
    InstrumentSocket = link.ClientSocket;
}

TSocketDial::~TSocketDial()
{
    ReleaseHeldDevices();
}

QStringList &TSocketDial::progress(bool forSession)
{
    // A session dial writes into the Tapi's progress list, and the form's dial into its own list,
    // which FlushDialProgress shows.
    return forSession ? Tapi.DialProgress : SocketDialProgress;
}

QString TSocketDial::ErrorLine(int code)
{
    // The dialer's text for the code plus a suffix that names the code; a code with no text gets
    // the undefined-error line instead.
    const QString text = TDialer::ErrorString(code);
    if (text.isEmpty())
        return Format(LoadStr(IDS_LINK_RAS_UNDEFINED_ERROR), {code});
    return text + Format(LoadStr(IDS_LINK_RAS_ERROR_SUFFIX), {code});
}

QString TSocketDial::StepErrorLine(int code)
{
    const QString text = TDialer::ErrorString(code);
    if (text.isEmpty())
        return Format(LoadStr(IDS_LINK_RAS_UNDEFINED_ERROR), {code});
    // Same as ErrorLine, but with the step-error suffix.
    return text + Format(LoadStr(IDS_LINK_RAS_STEP_ERROR_SUFFIX), {code});
}

TSocketDial::TSessionDialError TSocketDial::SessionDialError(int code, bool modemAuto)
{
    // The connection is hung up before the error is handled, so the session can dial again from
    // scratch.
    HangUpRas();
    TSessionDialError result;
    QStringList &progress = Tapi.DialProgress;
    auto waitingLine = [&] {
        // Codes from 600 to 955 get the dialer's text inside the waiting line; any other code gets
        // the undefined-error line.
        if (code >= 600 && code <= 955)
            progress << Format(LoadStr(IDS_LINK_RAS_WAITING), {ErrorLine(code)});
        else
            progress << Format(LoadStr(IDS_LINK_RAS_UNDEFINED_ERROR), {code});
    };
    if (code == dlErrDeviceInUse) {
        progress << Format(LoadStr(IDS_LINK_RAS_DEVICE_IN_USE), {RasDialDevice, code});
        result.DeviceInUse = true;
        // An allowance of 1 makes the callback hand the next error over again instead of ending
        // the dial.
        if (modemAuto)
            RasErrorAllowance = 1;
    } else if (code == dlErrHardwareFailure && !modemAuto) {
        progress << Format(LoadStr(IDS_LINK_RAS_WAITING), {ErrorLine(code)});
    } else if (code == dlErrHardwareFailure) {
        // A failure that names no device has nothing to hold: it is waited out and
        // dialled again like any other error.
        QString error;
        // Holding locks and opens the failed device so that the next dial has to use another one;
        // if holding fails, the error is treated like any other.
        if (!RasDialDevice.isEmpty() && HoldDevice(RasDialDevice, error)) {
            progress << Format(LoadStr(IDS_LINK_RAS_HARDWARE_FAILURE), {RasDialDevice})
                    + Format(LoadStr(IDS_LINK_RAS_STEP_ERROR_SUFFIX), {code});
            RasErrorAllowance = 1;
            result.ErrorColoured = true;
        } else {
            waitingLine();
        }
    } else {
        waitingLine();
    }
    return result;
}

// Resets the connection and the error allowance, loads the dialer and counts its devices.
// ModemCount stays 0 when loading or listing fails; step 2 of rasStep compares it with
// DialHeldCount.
bool TSocketDial::LoadRasApi()
{
    RasConnection = 0;
    RasErrorAllowance = 1;
    RasLibraryLoaded = Dialer.Load();
    ModemCount = 0;
    if (RasLibraryLoaded) {
        QList<TDialDevice> devices;
        if (Dialer.EnumDevices(devices) == 0)
            ModemCount = int(devices.size());
    }
    return RasLibraryLoaded;
}

bool TSocketDial::EnumRasEntries(QStringList &list, QString &errorText)
{
    QStringList entries;
    const int r = Dialer.EnumEntries(entries);
    if (r != 0) {
        errorText = ErrorLine(r);
        return false;
    }
    // Entries are appended to the caller's list; on failure the list is left untouched.
    list << entries;
    return true;
}

void TSocketDial::UnloadRasApi()
{
    // Only a connection this object dialled is hung up before unloading; one found already up is
    // left as it is.
    if (RasConnection != 0 && !RasExistingConnection)
        HangUpRas();
    Dialer.Unload();
    RasLibraryLoaded = false;
}

void TSocketDial::SetInstrumentSocketAddress(QTcpSocket *socket, const QString &address)
{
    InstrumentSocket = socket;
    // Any earlier connection is ended, gracefully first and then by abort, so the next connect
    // starts from an unconnected socket. The address is only stored here and is parsed when the
    // socket opens.
    if (socketConnected(InstrumentSocket))
        InstrumentSocket->disconnectFromHost();
    if (InstrumentSocket && InstrumentSocket->state() != QAbstractSocket::UnconnectedState)
        InstrumentSocket->abort();
    SocketHost = address;
}

namespace {
// 0.0.0.0 (or ::): no address of a peer; a connection to it reaches this computer.
bool isAnyAddress(const QString &address)
{
    QHostAddress a;
    // An address that does not parse does not count as the any-address, so InstrumentHostFor uses
    // it as given.
    return a.setAddress(RemoveBlanks(address))
        && (a == QHostAddress(QHostAddress::AnyIPv4) || a == QHostAddress(QHostAddress::AnyIPv6));
}
} // namespace

QString TSocketDial::InstrumentHostFor(const QString &nodeAddress, const QString &serverAddress)
{
    if (!isAnyAddress(nodeAddress))
        return RemoveBlanks(nodeAddress);
    if (serverAddress.isEmpty() || isAnyAddress(serverAddress))
        return QString();
    return RemoveBlanks(serverAddress);
}

QString TSocketDial::InstrumentHost(bool forSession)
{
    QString server;
    // The dialer is asked for the PPP server address only on a dial-up line with a connection, and
    // only when the node's address is the any-address.
    if (isAnyAddress(SocketHost) && Link.LinkMode == lmDialupSocket && RasConnection != 0)
        server = GetPppServerAddress(RasConnection, forSession);
    return InstrumentHostFor(SocketHost, server);
}

bool TSocketDial::OpenInstrumentSocket(bool forSession)
{
    QHostAddress host;
    // A missing socket or a host that does not parse fails before any connect is attempted, with
    // the open-error line.
    if (!InstrumentSocket || !host.setAddress(InstrumentHost(forSession))) {
        progress(forSession) << LoadStr(IDS_LINK_SOCK_OPEN_ERROR);
        return false;
    }
    if (InstrumentSocket->state() != QAbstractSocket::UnconnectedState)
        InstrumentSocket->abort();
    // On success the socket's connected signal has put the link into socket mode
    // before this returns.
    InstrumentSocket->connectToHost(host, InstrumentPort);
    if (!VeskComm_WaitForConnected(Link, InstrumentSocket, ConnectTimeoutMs)) {
        // A timed-out or failed attempt is aborted so that the socket is unconnected for the next
        // try.
        InstrumentSocket->abort();
        progress(forSession) << LoadStr(IDS_LINK_SOCK_OPEN_ERROR);
        return false;
    }
    return true;
}

bool TSocketDial::IsInstrumentSocketConnected(bool forSession)
{
    if (!socketConnected(InstrumentSocket))
        return false;
    // Every call that finds the socket connected adds another line; the steps move on after the
    // first such call.
    progress(forSession) << LoadStr(IDS_LINK_SOCK_CONNECTED);
    return true;
}

// Unlike OpenInstrumentSocket, this writes no progress line, reports a host that does not parse
// through *noAddress, and waits for the given time. The result is whether the socket ends up
// connected.
bool TSocketDial::ReopenInstrumentSocket(bool forSession, int timeoutMs, bool *noAddress)
{
    if (noAddress)
        *noAddress = false;
    if (!InstrumentSocket)
        return false;
    if (socketConnected(InstrumentSocket))
        InstrumentSocket->disconnectFromHost();
    if (InstrumentSocket->state() != QAbstractSocket::UnconnectedState)
        InstrumentSocket->abort();
    QHostAddress host;
    if (!host.setAddress(InstrumentHost(forSession))) {
        if (noAddress)
            *noAddress = true;
        return false;
    }
    InstrumentSocket->connectToHost(host, InstrumentPort);
    // On success the socket's connected signal has put the link into socket mode
    // before this returns.
    VeskComm_WaitForConnected(Link, InstrumentSocket, timeoutMs);
    // An abort during the wait fails the reopen and drops a half-open attempt; a socket that did
    // connect is left connected.
    if (Link.Aborted()) {
        if (InstrumentSocket->state() != QAbstractSocket::ConnectedState)
            InstrumentSocket->abort();
        return false;
    }
    return socketConnected(InstrumentSocket);
}

bool TSocketDial::ReconnectSocket()
{
    // A serial line has no socket, and a dial-up line needs its connection to be still up.
    if (Link.LinkMode == lmSerial)
        return false;
    if (Link.LinkMode == lmDialupSocket && !IsRasConnected())
        return false;
    if (!InstrumentSocket)
        return false;
    bool noAddress = false;
    ReopenInstrumentSocket(RasForSession, ConnectTimeoutMs, &noAddress);
    if (noAddress || Link.Aborted())
        return false;
    // The reopen's own result is not used: after a 3-second delay the socket's state decides.
    if (DelayMs)
        DelayMs(3000);
    return socketConnected(InstrumentSocket);
}

// Only the first connection the dialer lists is looked at. It is returned when its status reads
// connected, along with lines naming its device and its entry. Any failure adds a line and returns
// 0, which means no connection; an empty list with no error adds nothing.
quint32 TSocketDial::EnumRasConnections()
{
    QList<TDialConnection> connections;
    const int r = Dialer.EnumConnections(connections);
    if (connections.isEmpty()) {
        if (r != 0)
            SocketDialProgress << ErrorLine(r);
        return 0;
    }
    const TDialConnection &c = connections.first();
    TDialConnection status;
    const int s = Dialer.GetConnectStatus(c.Handle, status);
    if (s != 0) {
        SocketDialProgress << ErrorLine(s);
        return 0;
    }
    if (status.State != dsConnected) {
        SocketDialProgress << LoadStr(IDS_LINK_CONNECTION_ERROR);
        return 0;
    }
    SocketDialProgress << LoadStr(IDS_LINK_RAS_EXISTING) << LoadStr(IDS_LINK_RAS_DEVICE_TYPE) + status.DeviceType
                       << LoadStr(IDS_LINK_RAS_DEVICE_NAME) + status.DeviceName
                       << LoadStr(IDS_LINK_RAS_CONNECTED_TO) + status.Entry;
    return c.Handle;
}

bool TSocketDial::CheckExistingRasConnection(bool forSession)
{
    RasConnection = EnumRasConnections();
    if (RasConnection != 0) {
        SocketDialProgress << LoadStr(IDS_LINK_RAS_EXISTING);
        // Marked as existing so that UnloadRasApi leaves it up.
        RasExistingConnection = true;
        return true;
    }
    RasExistingConnection = false;
    // Without a connection already up, the dial goes on only with an entry name (the first
    // parameter, empty when none was given) or with automatic modem choice.
    if (RasDialParams.value(0).isEmpty() && !ModemAuto) {
        progress(forSession) << LoadStr(IDS_LINK_RAS_DIAL_ABORTED) + QStringLiteral("\r\n");
        return false;
    }
    return true;
}

QString TSocketDial::NotLoadedLine() const
{
    if (Dialer.Program().isEmpty())
        return LoadStr(IDS_LINK_NO_DIALER);
    return Format(LoadStr(IDS_LINK_RAS_UNABLE_TO_LOAD), {Dialer.Program()});
}

bool TSocketDial::DialRas(bool forSession)
{
    // RasDialCallback picks its progress list from RasForSession, so this must be set before the
    // dial starts.
    RasForSession = forSession;
    TDialParams params;
    // With automatic modem choice no entry is named.
    params.Entry = ModemAuto ? QString() : RasDialParams.value(0);
    params.User = RasDialParams.value(1);
    params.Password = RasDialParams.value(2);
    params.Phone = RasDialParams.value(3);
    RasDialDevice.clear();
    RasConnection = 0;
    if (!RasLibraryLoaded) {
        progress(forSession) << NotLoadedLine();
        return false;
    }
    // The dialer fills RasConnection. The result only says whether the dial started; the rest of
    // its progress arrives through the callback.
    const int r = Dialer.Dial(
        params, [this](quint32 c, int state, int error) { RasDialCallback(c, state, error); }, RasConnection);
    if (r != 0) {
        progress(forSession) << ErrorLine(r);
        return false;
    }
    return true;
}

void TSocketDial::RasDialCallback(quint32 connection, int state, int error)
{
    Q_UNUSED(connection);
    QStringList &list = progress(RasForSession);
    if (error != 0) {
        // Example: with an allowance of 1, the first error is stored for the waiting step and the
        // allowance drops to 0; a second error marks the dial failed and restores the allowance
        // for the next dial.
        if (RasErrorAllowance > 0) {
            RasDialError = error;
            --RasErrorAllowance;
            return;
        }
        RasDialState = rdsFailed;
        list << ErrorLine(error);
        RasErrorAllowance = 1;
        return;
    }
    switch (state) {
    case dsPortOpened: {
        TDialConnection status;
        // The device name learned here is the one that a later hardware failure holds or reports
        // as in use.
        if (Dialer.GetConnectStatus(RasConnection, status) == 0)
            RasDialDevice = status.DeviceName;
        list << LoadStr(IDS_LINK_RAS_PORT_OPENED) + QLatin1Char(' ') + RasDialDevice;
        break;
    }
    case dsDeviceConnected: list << LoadStr(IDS_LINK_RAS_DEVICE_CONNECTED); break;
    case dsAuthenticate: list << LoadStr(IDS_LINK_RAS_LOGGING_ON); break;
    case dsAuthenticated: list << LoadStr(IDS_LINK_RAS_AUTHENTICATED); break;
    case dsConnected:
        list << LoadStr(IDS_LINK_RAS_LOGON_COMPLETE);
        // A completed logon restores the allowance, so a later dial again gets one error handed
        // over.
        RasErrorAllowance = 1;
        RasDialState = rdsConnected;
        break;
    case dsDisconnected: list << LoadStr(IDS_LINK_RAS_DISCONNECTED); break;
    default: break;
    }
}

QString TSocketDial::GetPppServerAddress(quint32 connection, bool forSession)
{
    // Also sets RasForSession, so the callback lines that follow go to the same list.
    RasForSession = forSession;
    QString address;
    const int r = Dialer.GetProjection(connection, address);
    if (r != 0) {
        progress(forSession) << ErrorLine(r);
        return QString();
    }
    return address;
}

bool TSocketDial::HangUpRas()
{
    // True when there is nothing to hang up; false after hanging up and waiting one second through
    // DelayMs.
    if (RasConnection == 0)
        return true;
    // A connection that another program made is used, never ended.
    Dialer.HangUp(RasConnection);
    RasExistingConnection = false;
    RasConnection = 0;
    if (DelayMs)
        DelayMs(1000);
    return false;
}

void TSocketDial::AbortWaits()
{
    Link.Abort();
    Dialer.AbortWaits();
}

bool TSocketDial::IsRasConnected()
{
    TDialConnection status;
    // Counts as connected as long as the dialer can still give a status for the handle.
    return RasConnection != 0 && Dialer.GetConnectStatus(RasConnection, status) == 0;
}

// Readies the state for a session dial: new parameters when given, cleared form progress, the
// dialling state with no error, and the socket countdown.
void TSocketDial::PrepareRasDial(const QStringList *list, bool forSession)
{
    Q_UNUSED(forSession);
    if (list)
        RasDialParams = *list;
    SocketDialProgress.clear();
    RasDialState = rdsDialling;
    RasDialError = 0;
    Tapi.DialCountdown = kSocketTicks;
}

void TSocketDial::ResetDialProgress(bool keep)
{
    // With keep set, the earlier lines stay and only the countdown is reset.
    if (!keep)
        SocketDialProgress.clear();
    Tapi.DialCountdown = 1200;
}

bool TSocketDial::HoldDevice(const QString &name, QString &error)
{
    // Full slots give the EMFILE text, a lock held by another the EBUSY text, and a failed open
    // the open's own error.
    if (DialHeldCount >= kHeldDeviceSlots) {
        error = QString::fromLocal8Bit(std::strerror(EMFILE));
        return false;
    }
    auto lock = std::make_shared<TSerialLock>();
    qint64 owner = 0;
    if (!lock->Acquire(name, &owner)) {
        error = QString::fromLocal8Bit(std::strerror(EBUSY));
        return false;
    }
    // Opened without becoming the controlling terminal and without blocking; the descriptor stays
    // open until RestoreDevicesInUse or ReleaseHeldDevices.
    const int fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    // Slots fill in order; step 2 of rasStep ends the dial once DialHeldCount reaches ModemCount.
    THeldDevice &slot = DialHeldDevices[size_t(DialHeldCount++)];
    slot.Handle = fd;
    slot.Name = name;
    slot.Lock = lock;
    return true;
}

// With list set, DialDevicesListed is first refreshed from the dialer. The first listed device's
// name comes back, with its lock holder in *owner, only when every listed device has a holder; one
// free device, or an empty list, gives an empty name.
QString TSocketDial::HeldDialDevice(bool list, qint64 *owner)
{
    if (list) {
        DialDevicesListed.clear();
        QList<TDialDevice> devices;
        if (RasLibraryLoaded && Dialer.EnumDevices(devices) == 0)
            for (const TDialDevice &device : std::as_const(devices))
                if (!device.Name.isEmpty())
                    DialDevicesListed << device.Name;
    }
    QString first;
    for (const QString &name : std::as_const(DialDevicesListed)) {
        const qint64 holder = SerialLockOwner(name);
        if (!holder)
            return QString();
        if (first.isEmpty()) {
            first = name;
            *owner = holder;
        }
    }
    return first;
}

void TSocketDial::ReleaseHeldDevices()
{
    // Closes every open descriptor and empties each slot, which drops the slot's reference to its
    // lock.
    for (THeldDevice &slot : DialHeldDevices) {
        if (slot.Handle >= 0)
            ::close(slot.Handle);
        slot = THeldDevice();
    }
    DialHeldCount = 0;
}

// --- The progress form ------------------------------------------------------------------

TDialSocketForm::TDialSocketForm(QWidget *owner, TSocketDial &dial)
    : TDialProgressForm(owner, QStringLiteral("DialSocketForm"), 342, 173), Dial(dial)
{
    auto *buttons = new QHBoxLayout(Panel1);
    BtnClose = new QPushButton(LoadStr(IDS_LINK_BTN_CLOSE_AMP), Panel1);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnAbort = new QPushButton(LoadStr(IDS_LINK_BTN_ABORT_AMP), Panel1);
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    BtnAbort->hide();
    buttons->addStretch();
    buttons->addWidget(BtnClose);
    buttons->addWidget(BtnAbort);
    buttons->addStretch();
    // There is one step timer per path: TimerSocketDial for dial-up, TimerSocketDial1 for the LAN.
    // Each start function starts only its own.
    TimerSocketDial = StepTimer();
    TimerSocketDial1 = StepTimer();
    connect(TimerSocketDial, &QTimer::timeout, this, &TDialSocketForm::TimerSocketDialTimer);
    connect(TimerSocketDial1, &QTimer::timeout, this, &TDialSocketForm::TimerSocketDial1Timer);
    // Close ends the form as cancelled; Abort goes through BtnAbortClick.
    connect(BtnClose, &QPushButton::clicked, this, [this] { done(mrCancel); });
    connect(BtnAbort, &QPushButton::clicked, this, &TDialSocketForm::BtnAbortClick);
    Dial.PppServerAddress.clear();
    // The form's dial hands its first error over to the waiting step, as the
    // session engine's does, so a device in use or a failing device is dealt with.
    Dial.RasErrorAllowance = 1;
}

// The end of a path that did not connect: the timer stops and only Close is left.
void TDialSocketForm::offerClose(QTimer *timer)
{
    timer->stop();
    BtnClose->show();
    BtnAbort->hide();
}

void TDialSocketForm::runStep(void (TDialSocketForm::*step)())
{
    // A step's waits run the event loop, so the timer can fire inside a step; the busy flag and
    // the link's own wait keep a second step from starting. An abort clicked meanwhile is carried
    // out once the step returns.
    if (StepBusy || Dial.Link.Waiting())
        return;
    StepBusy = true;
    (this->*step)();
    StepBusy = false;
    if (AbortPending) {
        AbortPending = false;
        BtnAbortClick();
    }
}

void TDialSocketForm::TimerSocketDial1Timer()
{
    runStep(&TDialSocketForm::lanStep);
}

void TDialSocketForm::TimerSocketDialTimer()
{
    runStep(&TDialSocketForm::rasStep);
}

// The LAN path: 0 shows the connecting line, 1 opens the socket, 2 polls until it is connected or
// the ticks run out, 3 sends the first status request and closes with OK. 9 is the timeout and 10
// a failure; both leave Close.
void TDialSocketForm::lanStep()
{
    TSocketDial &d = Dial;
    switch (d.RasDialStep) {
    case 0:
        d.SocketDialProgress << LoadStr(IDS_LINK_SOCK_CONNECTING);
        FlushDialProgress(*this);
        d.RasDialStep = 1;
        break;
    case 1:
        if (!d.OpenInstrumentSocket(false)) {
            FlushDialProgress(*this);
            d.RasDialStep = 10;
            break;
        }
        FlushDialProgress(*this);
        d.RasDialStep = 2;
        // A socket that connects at once is checked in the same tick.
        [[fallthrough]];
    case 2:
        if (!instrumentSocketStep(*this))
            break;
        d.RasDialStep = 3;
        [[fallthrough]];
    case 3: {
        QString error;
        ReadStatus(d.Link, error); // the first exchange; its answer is not used
        BtnClose->show();
        finishConnected(*this, TimerSocketDial1);
        return;
    }
    case 9:
        offerClose(TimerSocketDial1);
        FlushDialProgress(*this);
        AddMemoLine(LoadStr(IDS_LINK_TIMEOUT));
        break;
    case 10:
        offerClose(TimerSocketDial1);
        FlushDialProgress(*this);
        break;
    default: break;
    }
}

// The waiting step's handling of a dial error handed over by the notification.
void TDialSocketForm::waitingStep()
{
    TSocketDial &d = Dial;
    const int code = d.RasDialError;
    // Hung up first, so that a new dial can start again from step 0.
    d.HangUpRas();
    if (code == dlErrDeviceInUse) {
        d.SocketDialProgress << Format(LoadStr(IDS_LINK_RAS_DEVICE_IN_USE), {d.RasDialDevice, code});
        d.RasDialStep = 10;
    } else if (code == dlErrHardwareFailure && d.ModemAuto && !d.RasDialDevice.isEmpty()) {
        QString error;
        if (d.HoldDevice(d.RasDialDevice, error)) {
            d.SocketDialProgress << Format(LoadStr(IDS_LINK_RAS_HARDWARE_FAILURE), {d.RasDialDevice})
                    + Format(LoadStr(IDS_LINK_RAS_STEP_ERROR_SUFFIX), {code});
            // Restored so that the next dial's first error is handed over again.
            d.RasErrorAllowance = 1;
        } else {
            d.SocketDialProgress << Format(LoadStr(IDS_LINK_RAS_WAITING),
                                           {error + Format(LoadStr(IDS_LINK_RAS_STEP_ERROR_SUFFIX), {code})});
        }
        d.RasDialStep = 0;
    } else {
        // Also a hardware failure whose device is unknown: without it no other
        // device can be chosen, so the dial ends here.
        d.SocketDialProgress << TSocketDial::StepErrorLine(code);
        d.RasDialStep = 10;
    }
    FlushDialProgress(*this);
    repaint();
    // Cleared last, so that step 2 does not hand the same error over twice.
    d.RasDialError = 0;
}

// The dial-up path: 0 looks for a connection already up, 1 dials, 2 waits on the callback's state,
// 5 and 6 get the PPP server address and open the socket, 7 polls it, 8 sends the first status
// request. 9 is the timeout and 10 a failure.
void TDialSocketForm::rasStep()
{
    TSocketDial &d = Dial;
    switch (d.RasDialStep) {
    case 0:
        d.RasDialState = rdsDialling;
        d.RasDialError = 0;
        {
            // Example: no connection and no entry gives step 10; a connection already up gives
            // step 5; otherwise step 1 dials.
            const bool go = d.CheckExistingRasConnection(false);
            d.Tapi.DialCountdown = kRasDialTicks;
            FlushDialProgress(*this);
            repaint();
            // A connection that is up already is used as it is, not dialled again.
            d.RasDialStep = !go ? 10 : (d.RasConnection != 0 ? 5 : 1);
        }
        break;
    case 1:
        d.RasDialStep = d.DialRas(false) ? 2 : 10;
        FlushDialProgress(*this);
        repaint();
        break;
    case 2:
        FlushDialProgress(*this);
        // Checked in order: an error handed over by the callback, then connected, then failed,
        // then the countdown, and last whether every listed modem is held.
        if (d.RasDialState == rdsDialling && d.RasDialError != 0)
            waitingStep();
        else if (d.RasDialState == rdsConnected)
            d.RasDialStep = 5;
        else if (d.RasDialState == rdsFailed)
            d.RasDialStep = 10;
        else if (--d.Tapi.DialCountdown <= 0)
            d.RasDialStep = 9;
        else if (d.ModemCount <= d.DialHeldCount) {
            // Every modem the dialer listed is held after failures, so no device is left to dial
            // with.
            d.SocketDialProgress << LoadStr(IDS_LINK_RAS_NO_MODEM);
            d.RasDialError = 0;
            d.RasDialStep = 10;
        }
        break;
    case 5:
        d.SocketDialProgress << LoadStr(IDS_LINK_SOCK_CONNECTING);
        FlushDialProgress(*this);
        d.RasDialStep = 6;
        break;
    case 6:
        // The countdown is reset because the dial's wait in step 2 used it up.
        d.Tapi.DialCountdown = kSocketTicks;
        d.PppServerAddress = d.GetPppServerAddress(d.RasConnection, false);
        d.SocketDialProgress << LoadStr(IDS_LINK_RAS_PPP_SERVER) + d.PppServerAddress;
        FlushDialProgress(*this);
        repaint();
        // Without a server address the dial ends here, whatever the node's own address is.
        if (d.PppServerAddress.isEmpty()) {
            d.RasDialStep = 10;
            break;
        }
        if (!d.OpenInstrumentSocket(false)) {
            FlushDialProgress(*this);
            d.RasDialStep = 10;
            break;
        }
        FlushDialProgress(*this);
        repaint();
        d.RasDialStep = 7;
        [[fallthrough]];
    case 7:
        if (!instrumentSocketStep(*this)) {
            repaint();
            break;
        }
        repaint();
        d.RasDialStep = 8;
        [[fallthrough]];
    case 8: {
        QString error;
        ReadStatus(d.Link, error); // sent for its effect; the answer is not used
        // Devices held during the dial are closed again once connected, with one line for each.
        RestoreDevicesInUse(*this);
        finishConnected(*this, TimerSocketDial);
        return;
    }
    case 9:
        offerClose(TimerSocketDial);
        RestoreDevicesInUse(*this);
        AddMemoLine(LoadStr(IDS_LINK_TIMEOUT));
        repaint();
        // On timeout and on failure the connection is hung up after the held devices have been
        // given back.
        d.HangUpRas();
        FlushDialProgress(*this);
        break;
    case 10:
        offerClose(TimerSocketDial);
        RestoreDevicesInUse(*this);
        repaint();
        d.HangUpRas();
        FlushDialProgress(*this);
        break;
    default: break;
    }
}

void TDialSocketForm::BtnAbortClick()
{
    if (StepBusy) {
        // The step under way waits: the wait ends now and the abort follows the step.
        AbortPending = true;
        Dial.AbortWaits();
        return;
    }
    // Once: a second click while the dial-up connection is hung up does nothing.
    if (!BtnAbort->isEnabled())
        return;
    // The timers stop so that no further step runs while the connection is being hung up.
    BtnAbort->setEnabled(false);
    TimerSocketDial->stop();
    TimerSocketDial1->stop();
    Dial.HangUpRas();
    FlushDialProgress(*this);
    // Held devices are released without the restoring lines that RestoreDevicesInUse writes.
    Dial.ReleaseHeldDevices();
    done(mrAbort);
}

void TDialSocketForm::reject()
{
    // Escape or the close box while a dial runs (Abort showing) aborts it; otherwise the form
    // closes as a plain reject.
    if (!BtnAbort->isHidden())
        BtnAbortClick();
    else
        TDialProgressForm::reject();
}

// Called before the form runs modally: shows Abort, clears the progress, sets the countdown and
// starts the LAN timer at step 0. The host is the address SetInstrumentSocketAddress stored.
void StartLanSocketConnect(TDialSocketForm &form)
{
    TSocketDial &d = form.Dial;
    form.BtnClose->hide();
    form.BtnAbort->show();
    form.BtnAbort->setEnabled(true);
    form.AbortPending = false;
    d.SocketDialProgress.clear();
    d.Tapi.DialCountdown = kSocketTicks;
    form.StepBusy = false;
    form.TimerSocketDial1->start();
    d.RasDialStep = 0;
    d.SocketDialShown = 0;
}

void StartRasDial(TDialSocketForm &form, const QStringList &list)
{
    TSocketDial &d = form.Dial;
    form.BtnClose->hide();
    form.BtnAbort->show();
    form.BtnAbort->setEnabled(true);
    form.AbortPending = false;
    form.MemoMsg->clear();
    d.SocketDialProgress.clear();
    d.SocketDialShown = 0;
    // Without a loaded dialer the reason is shown and no timer starts, so no step runs and only
    // Abort ends the form.
    if (!d.RasLibraryLoaded) {
        d.SocketDialProgress << d.NotLoadedLine();
        FlushDialProgress(form);
        return;
    }
    d.RasDialParams = list;
    d.RasDialState = rdsDialling;
    d.RasDialError = 0;
    d.RasDialStep = 0;
    d.Tapi.DialCountdown = kRasDialTicks;
    form.StepBusy = false;
    // Devices held by an earlier dial are released, and the allowance restored, before the new
    // dial starts.
    d.ReleaseHeldDevices();
    d.RasErrorAllowance = 1;
    form.TimerSocketDial->start();
}

void RestoreDevicesInUse(TDialSocketForm &form)
{
    TSocketDial &d = form.Dial;
    // Closes each held descriptor, empties its slot (dropping its lock) and writes a restoring
    // line for each device that has a name.
    for (THeldDevice &slot : d.DialHeldDevices) {
        if (slot.Handle < 0)
            continue;
        ::close(slot.Handle);
        const QString name = slot.Name;
        slot = THeldDevice();
        if (!name.isEmpty()) {
            d.SocketDialProgress << Format(LoadStr(IDS_LINK_RAS_RESTORING_DEVICE), {name});
            FlushDialProgress(form);
        }
    }
    d.DialHeldCount = 0;
}

void FlushDialProgress(TDialSocketForm &form)
{
    TSocketDial &d = form.Dial;
    if (d.SocketDialShown >= d.SocketDialProgress.size())
        return;
    form.MemoMsg->setFocus();
    for (int i = d.SocketDialShown; i < d.SocketDialProgress.size(); ++i)
        form.AddMemoLine(d.SocketDialProgress.at(i));
    d.SocketDialShown = int(d.SocketDialProgress.size());
    form.repaint();
}

} // namespace tw
