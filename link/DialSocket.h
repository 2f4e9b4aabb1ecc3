#pragma once
// The socket and dial-up connection: the instrument socket on port 12000 of a unit on
// the LAN, or behind a dial-up (PPP) connection made through the dial-up layer
// (platform/Dialer.h), with the progress form TDialSocketForm and its two
// timer-driven machines (LAN, and dial-up followed by the socket). The session
// engine calls the same steps one by one with forSession set, which sends their
// progress lines to the modem dialling's DialProgress.
#include "link/DialTapi.h"
#include "link/UnitLink.h"

#include <QDialog>
#include <QString>
#include <QStringList>

#include <array>
#include <functional>
#include <memory>

class QPlainTextEdit;
class QPushButton;
class QTcpSocket;
class QTimer;

namespace tw {

class TTapi;
class TDialSocketForm;

class TDialer;
class TSerialLock;

constexpr int kRasDialTicks = 3600;   // 100 ms ticks for the dial-up connection
constexpr int kSocketTicks = 600;     // 100 ms ticks for the socket
constexpr int kHeldDeviceSlots = 16;

// Dial-up dial states.
enum : int { rdsFailed = -1, rdsDialling = 1, rdsConnected = 2 };

// A device held open (and locked) for the rest of one dial so that the dialer
// passes it over.
struct THeldDevice {
    int Handle = -1;
    QString Name;
    std::shared_ptr<tw::TSerialLock> Lock;
};

// The module state of the socket and dial-up connection.
class TSocketDial {
public:
    TSocketDial(tw::TDialer &dialer, TTapi &tapi, TUnitLink &link);
    ~TSocketDial();

    tw::TDialer &Dialer;
    TTapi &Tapi;          // DialProgress and DialCountdown are shared with it
    TUnitLink &Link;      // the link mode, the unit's status request

    bool RasLibraryLoaded = false;
    quint32 RasConnection = 0;
    bool RasExistingConnection = false;
    QString RasDialDevice;
    QStringList RasDialParams;     // phonebook entry, user id, password, telephone number
    int RasDialState = rdsDialling;
    int RasDialError = 0;
    int RasErrorAllowance = 1;
    bool RasForSession = false;
    QTcpSocket *InstrumentSocket = nullptr;
    QString SocketHost;
    quint16 InstrumentPort = kInstrumentTcpPort; // tests point it elsewhere
    int ConnectTimeoutMs = 30000;
    QString PppServerAddress;
    QStringList SocketDialProgress;
    int SocketDialShown = 0;
    int RasDialStep = 0;
    std::array<THeldDevice, kHeldDeviceSlots> DialHeldDevices;
    int DialHeldCount = 0;
    // Dial-up on the first free device with the telephone number (the setting).
    bool ModemAuto = false;
    // The number of dialling devices the dialer offers.
    int ModemCount = 0;
    QStringList DialDevicesListed; // by the last HeldDialDevice that asked the dialer
    // A wait that runs the event loop (DelaySeconds); tests replace it.
    std::function<void(int ms)> DelayMs;

    bool LoadRasApi();
    // Appends the dialer's entry names; false with the reason when it cannot list them.
    bool EnumRasEntries(QStringList &list, QString &errorText);
    void UnloadRasApi();
    void SetInstrumentSocketAddress(QTcpSocket *socket, const QString &address);
    bool OpenInstrumentSocket(bool forSession);
    // The address a node's instrument socket is opened on: its own address, or,
    // when that is 0.0.0.0 (a unit that answers at the far end of its dial-up
    // link), the address of the dial-up server. Empty when there is none: a
    // socket is never opened on 0.0.0.0, which is this computer.
    static QString InstrumentHostFor(const QString &nodeAddress, const QString &serverAddress);
    // The same for the line under way (SocketHost, and the server of the dial-up
    // connection that is up). Every opening of the instrument socket asks it:
    // the connection, a session, a recovery run and an alert alike.
    QString InstrumentHost(bool forSession);
    bool IsInstrumentSocketConnected(bool forSession);
    // Closes the instrument socket (when it is open) and opens it again on
    // InstrumentHost(forSession), waiting at most timeoutMs for the connection as
    // every wait for the line does: the event loop runs and the link's abort ends
    // the wait at once. True when connected. The one reopening of the socket: the
    // link's reconnect, the mode change and the setup send all come here.
    // noAddress: set when there was no address to open it on.
    bool ReopenInstrumentSocket(bool forSession, int timeoutMs, bool *noAddress = nullptr);
    // A reading's reconnect: ReopenInstrumentSocket, then 3 s for the unit.
    bool ReconnectSocket();
    bool CheckExistingRasConnection(bool forSession);
    quint32 EnumRasConnections();
    bool DialRas(bool forSession);
    void RasDialCallback(quint32 connection, int state, int error);
    QString GetPppServerAddress(quint32 connection, bool forSession);
    bool HangUpRas();
    bool IsRasConnected();
    // Ends the wait of a step under way at once (the instrument socket, a request,
    // the dialer): the step fails.
    void AbortWaits();
    void PrepareRasDial(const QStringList *list, bool forSession);
    void ResetDialProgress(bool keep);
    // Holds a device for the rest of the dial; false (with the system's text) when
    // it cannot be opened.
    bool HoldDevice(const QString &name, QString &error);
    void ReleaseHeldDevices();
    // The device a dial-up line waits for, as a serial line waits for its port:
    // when every device the dialer lists is locked (another copy's dial, another
    // program), the first of them, its holder in *owner (SerialLockOwner); empty
    // when one is free, or when the dialer lists none. The dialer is asked for
    // its devices with `list`, else the last listing is looked at again.
    QString HeldDialDevice(bool list, qint64 *owner);

    // A session's dial that failed with `code` (RasDialError) while dialling: hangs
    // up and tells why in Tapi.DialProgress. A device in use (633) is waited for
    // (the session waits, then dials again); a hardware failure (692), with the
    // device chosen automatically, holds that device for the rest of the session
    // (told in the error colour: ErrorColoured); any other error is waited out and
    // dialled again. modemAuto: the session's setting.
    struct TSessionDialError {
        bool DeviceInUse = false;
        bool ErrorColoured = false;
    };
    TSessionDialError SessionDialError(int code, bool modemAuto);

    // The line of a failed call of the dial-up layer: its text and
    // " (Dial-up networking error: N.)", or the undefined-error text.
    static QString ErrorLine(int code);
    // The same with the step's suffix " (Dial-up networking error: N)".
    static QString StepErrorLine(int code);
    // Why no dial can start when the dialer is not loaded: none is configured, or
    // the one configured cannot run.
    QString NotLoadedLine() const;

private:
    QStringList &progress(bool forSession);
};

// The progress form of the LAN and dial-up connections. A step's waits run the
// event loop: Abort during a step ends its wait at once and the dial right after
// the step; the close box while the dial runs is Abort.
class TDialSocketForm : public TDialProgressForm {
    Q_OBJECT
public:
    TDialSocketForm(QWidget *owner, TSocketDial &dial);

    void TimerSocketDialTimer();  // the dial-up machine
    void TimerSocketDial1Timer(); // the LAN machine
    void BtnAbortClick();

    TSocketDial &Dial;
    QPushButton *BtnClose = nullptr;
    QPushButton *BtnAbort = nullptr;
    QTimer *TimerSocketDial = nullptr;
    QTimer *TimerSocketDial1 = nullptr;
    bool StepBusy = false;
    bool AbortPending = false;

    void reject() override;

private:
    // One tick of a machine: never inside another step's wait; a pending abort after.
    void runStep(void (TDialSocketForm::*step)());
    void rasStep();
    void lanStep();
    void waitingStep();
    // The machine stopped: Close is offered instead of Abort.
    void offerClose(QTimer *timer);
};

void StartLanSocketConnect(TDialSocketForm &form);
void StartRasDial(TDialSocketForm &form, const QStringList &list);
void RestoreDevicesInUse(TDialSocketForm &form);
void FlushDialProgress(TDialSocketForm &form);

} // namespace tw
