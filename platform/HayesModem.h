#pragma once
// The modem layer: one Hayes (AT command) modem call at a time on a serial device.
//
// The modems come from the settings, one key per modem below "Modems" ("Modems\1",
// "Modems\2" ...) with the values "Name" (the line name shown to the operator),
// "Device" (e.g. "/dev/ttyUSB0"), "Speed" (the port's baud rate, 9600 by default),
// "Init" (the initialisation command, "ATE0V1" by default) and "UseCarrier" (1: the
// device's carrier-detect line tells whether a call is up; 0: the modem is asked).
// The key "Modems" itself may hold "GuardTime" (ms of silence around the escape
// sequence, 1000), "ResponseTime" (ms to wait for a command's result, 5000) and
// "LockDir" (see platform/SerialLock.h).
//
// The layer works like a telephony line: it is opened, a call is made, and the
// progress of the call arrives later, between the event loop's other work, as
// notifications of the callback given to Initialize: call states and replies with
// the codes below. A connected call's port is lent to whoever takes it (the link
// layer then owns the QSerialPort); the layer keeps a second descriptor of the
// device for the hang-up (DTR dropped, or "+++" and "ATH" where the device has no
// modem control lines) and for asking whether the call is still up. The device's
// UUCP lock is held from the opening to the closing of the line, and its port is
// opened under a name of its own (platform/SerialLock.h).
//
// Every wait for the modem runs the event loop (platform/LineWait.h), so the line
// may be dropped or closed from inside one: the layer puts its state right before
// it waits and looks again after. While a port is open on the device, the modem's
// replies are read through it, so that one reader takes them.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSocketNotifier>
#include <QString>

#include <functional>

class QSerialPort;
class QWidget;

namespace tw {

// Notification messages and call states.
enum : quint32 { LINE_CALLSTATE = 2, LINE_REPLY = 12 };
enum : quint32 {
    LINECALLSTATE_IDLE = 0x1,
    LINECALLSTATE_DIALTONE = 0x8,
    LINECALLSTATE_DIALING = 0x10,
    LINECALLSTATE_RINGBACK = 0x20,
    LINECALLSTATE_BUSY = 0x40,
    LINECALLSTATE_CONNECTED = 0x100,
    LINECALLSTATE_PROCEEDING = 0x200,
    LINECALLSTATE_DISCONNECTED = 0x4000,
};
// Reasons of a disconnection (parameter 2 of LINECALLSTATE_DISCONNECTED).
enum : quint32 {
    LINEDISCONNECTMODE_NORMAL = 0x1,
    LINEDISCONNECTMODE_BUSY = 0x20,
    LINEDISCONNECTMODE_NOANSWER = 0x40,
    LINEDISCONNECTMODE_UNAVAIL = 0x800,
    LINEDISCONNECTMODE_NODIALTONE = 0x1000,
};
constexpr quint32 LINEMAPPER = 0xFFFFFFFFu;
// Error results (negative as 32-bit signed values).
constexpr qint32 LINEERR_BADDEVICEID = qint32(0x80000002u);
constexpr qint32 LINEERR_INVALADDRESS = qint32(0x80000015u);
constexpr qint32 LINEERR_INVALCALLHANDLE = qint32(0x80000018u);
constexpr qint32 LINEERR_INVALLINEHANDLE = qint32(0x8000002Bu);
constexpr qint32 LINEERR_NODEVICE = qint32(0x80000040u);
constexpr qint32 LINEERR_RESOURCEUNAVAIL = qint32(0x80000047u);
constexpr qint32 LINEERR_OPERATIONFAILED = qint32(0x80000048u);
constexpr qint32 LINEERR_UNINITIALIZED = qint32(0x80000050u);

struct TModemSettings {
    QString Name;
    QString Device;
    int Speed = 9600;
    QString Init = QStringLiteral("ATE0V1");
    bool UseCarrier = true;
};

class THayesModem : public QObject {
    Q_OBJECT
public:
    // (device or call handle, message, instance, parameter 1, parameter 2, parameter 3)
    using Callback = std::function<void(quint32, quint32, quint32, quint32, quint32, quint32)>;

    explicit THayesModem(QObject *parent = nullptr);
    ~THayesModem() override;

    // Reads the modems from the settings; 0, or LINEERR_NODEVICE... never fails
    // otherwise. deviceCount is the number of modems.
    qint32 Initialize(Callback callback, quint32 &deviceCount);
    void Shutdown();
    bool Initialized() const { return initialized_; }
    quint32 DeviceCount() const { return quint32(modems_.size()); }
    const TModemSettings *Modem(quint32 device) const;
    QString LineName(quint32 device) const;

    // Opens the device's port (LINEMAPPER: the first modem that can be opened), takes
    // its lock and initialises the modem. A modem that does not answer the
    // initialisation may still be in a call nobody hung up: it is hung up as at
    // the end of a call (DTR dropped, then the escape sequence and "ATH") and
    // asked once more. 0 and line 1, or an error (LastDetail then says why).
    qint32 OpenLine(quint32 device, quint32 &line);
    // Dials; a positive request number when the dial command went out (the outcome
    // follows as notifications), or an error (LINEERR_INVALADDRESS for a number that
    // holds anything but dial characters).
    qint32 MakeCall(quint32 line, quint32 &call, const QString &number);
    // Hangs the call up; a positive request number, or an error when there is none.
    qint32 Drop(quint32 call);
    // The rate the modem reported with CONNECT (the port speed when it gave none).
    qint32 CallRate(quint32 call, quint32 &rate) const;
    // The port of the connected call, handed over to the caller (which owns it from
    // then on); null when there is no connected call or it was handed over already.
    QSerialPort *LendPort(quint32 call);
    // The call's state (LINECALLSTATE_...). A handed-over call is checked on the
    // carrier-detect line, or by asking the modem (escape, then "ATO").
    qint32 CallState(quint32 call, quint32 &state);
    // Hangs up a call that is still dialling or connected, then closes the port.
    qint32 CloseLine(quint32 line);
    // The configuration dialog of a modem: its device, speed and initialisation
    // command, saved to the settings on OK. 0, or LINEERR_BADDEVICEID.
    qint32 ConfigDialog(quint32 device, QWidget *owner);

    // Why the last OpenLine failed, for the progress list.
    QString LastDetail() const { return lastDetail_; }
    // The process whose lock of the device refused the last OpenLine (as
    // SerialLockOwner); 0 when no lock refused it.
    qint64 LockOwner() const { return lockOwner_; }
    // Ends the wait of an OpenLine under way at once (the dial's Abort): it fails.
    void AbortWaits();
    // Only digits, "+", "*", "#", ",", "W", "P", "T", "!", "@" and blanks: nothing a
    // modem could take as a command.
    static bool IsDialString(const QString &number);

    // The escape guard times and the DTR drop (the event loop runs); tests replace it.
    std::function<void(int ms)> Delay;
    int GuardTimeMs() const { return guardMs_; }

private:
    enum class Phase { None, Dialing, Connected, Ended };
    bool tryOpen(int index);
    void closePort();
    bool command(const QByteArray &text, QByteArray *reply);
    void readResults();
    void result(const QByteArray &line);
    void post(quint32 message, quint32 p1, quint32 p2, quint32 p3 = 0);
    void writeRaw(const QByteArray &bytes);
    QByteArray drainRaw(int waitMs, bool commandReply = false);
    QByteArray readSome(int waitMs);
    bool waitHeld(QSocketNotifier::Type type, int waitMs);
    QSerialPort *replyPort() const;
    bool escapeToCommandMode();
    // Drops DTR for a moment (a modem that follows it hangs up); false where the
    // device has no modem control lines.
    bool pulseDtr();
    // The escape sequence, then the hang-up command.
    void escapeAndHangUp();
    void hangUpConnected();
    // At the opening: a call a modem is still in, whoever left it, is ended.
    void hangUpLeftCall();

    Callback callback_;
    bool initialized_ = false;
    QList<TModemSettings> modems_;
    int guardMs_ = 1000;
    int responseMs_ = 5000;
    int openIndex_ = -1;
    class TSerialLock *lock_ = nullptr;
    int holdFd_ = -1;
    QSerialPort *port_ = nullptr;
    bool lent_ = false;
    QPointer<QSerialPort> lentPort_; // the call's port while its borrower has it open
    class TWaitAbort *abort_;
    Phase phase_ = Phase::None;
    quint32 rate_ = 0;
    QByteArray pending_;
    QString lastDetail_;
    qint64 lockOwner_ = 0;
    quint32 requestId_ = 0;
};

} // namespace tw
