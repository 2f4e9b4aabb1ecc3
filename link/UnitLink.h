#pragma once
// The line to the connected unit and what the program knows of that unit.
//
// TUnitLink is owned by the main window: it holds the port table and the
// instrument socket, the state of the open line (link mode, port, node id, fast
// protocol, modem flag, online flag), the two exchange buffers and the unit's
// status, identification texts, options, measures and display image. The link
// layer (VeskComm.h) and the instrument requests (Read.h) take it as their first
// argument.
#include "model/SiteRecords.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>
#include <memory>
#include <optional>

class QSerialPort;
class QTcpSocket;

namespace tw {

class TWaitAbort;
class TUnitLock;

// --- Constants of the link -------------------------------------------------------

constexpr int kLinkBufferSize = 10000;  // TxBuffer, RxBuffer, a socket message
constexpr int kLinkTimeout = 32000;     // ms, each wait for data of an ordinary request
constexpr int kLinkLongTimeout = 50000; // ms, sending a setup image, erasing archives
constexpr int kLinkTries = 3;
constexpr int kPortCount = 16;          // ports 0..15 are "COM1".."COM16"
constexpr int kDefaultQueueSize = 16384;
constexpr int kInstrumentTcpPort = 12000;

// The setup-image request: the request code followed by the whole 1120-byte setup
// image (tw::kSetupImageSize of the setup codec), 1121 bytes, sent with the long
// time-out. The same figure is the answer maximum of the setup read request, so a
// unit that answers with the whole image behind its code byte is taken, and so is
// one that leaves out the last (filler) byte.
constexpr int kSetupImageRequestLength = 1 + 1120;
constexpr int kSetupImageTimeout = kLinkLongTimeout;

// Link modes.
enum : int { lmSerial = 0, lmLanSocket = 1, lmDialupSocket = 2 };

// Link error codes (VeskComm_ErrorText gives their texts). Other codes are system
// error codes (errno values).
enum : int {
    leInvalidDevice = -1,
    leInvalidParameter = -2,
    leAlreadyOpen = -3,
    leNotOpen = -4,
    leTransmitTimeout = -5,
    leReceiveTimeout = -6,
    leTxTooLarge = -7,
    leFrameError = -8,
    leModemDisconnected = -9,
    leWrongAnswer = -10,
    leRxTooLarge = -11,
    leSocketWrite = -17,
    leSocketRead = -18,
    leSocketTimeout = -19,
    leSocketLength = -20,
    leConnectionDropped = -21,
    leBadBlockSequence = -22,
    leAborted = -23,          // the exchange was aborted (Abort, Disconnect, closing)
    leLineBusy = -24,         // begun inside a wait of another exchange: refused
    leSocketOpen = -25,       // socket mode without a connection: its last opening failed
    leAnswerLength = -26,     // an answer of a fixed-length record came with another length
    leUnitHeld = -27,         // the unit identified is held by another copy: the line was closed
    leDeviceLocked = -28,     // the port's device is locked by a process (COMPARAM::LockOwner)
    leDeviceLockFailed = -29, // the lock of the port's device could not be written
};

// Baud rates of a node's baud-rate index.
constexpr quint32 BaudRateTable[9] = {1200, 2400, 4800, 9600, 19200, 28800, 33600, 38400, 57600};

// --- One exchange ----------------------------------------------------------------

// The descriptor of one request and its answer.
struct TLinkRequest {
    quint8 *TxBuf = nullptr;  // request; byte 0 is the request code
    qint32 TxLen = 0;         // request length in bytes
    quint8 *RxBuf = nullptr;  // answer
    qint32 RxLen = 0;         // answer maximum on entry, received length on return
    qint32 TimeOut = kLinkTimeout; // ms, bounds each wait for data
    qint32 Tries = kLinkTries;
    qint32 NodeId = 0;        // frame address (low byte sent)
    qint32 Error = 0;         // 0, a negative link code or a system error code
    qint32 Transparent = 0;   // low byte: fast protocol, no escaping
};

// --- The port table and the socket parameters ------------------------------------

struct COMPARAM {
    quint32 BaudRate = 0;
    quint32 Parity = 0;      // 0 none, 1 odd, 2 even, 3 mark
    quint32 RtsControl = 0;  // 0 off, 1 on, 2 handshake, 3 toggle
    quint8 XonXoff = 0;      // bit 0
    quint32 InQueueSize = 0;
    quint32 OutQueueSize = 0;
    QString TraceFileName;   // empty: no trace
    QSerialPort *Handle = nullptr; // null: slot closed (an open port holds its device's lock)
    qint32 LastError = 0;
    qint64 LockOwner = 0;    // with leDeviceLocked: the process that holds the device (SerialLockOwner)
    // Line error counters of the device when it has them (frame, overrun, parity,
    // break, buffer overrun), as last read.
    quint64 LineErrorCount = 0;
    bool LineCountersKnown = false;
};

struct TCPPARAM {
    QString SocketAddress;   // local address of the connected socket
    QString TraceFileName;   // empty: no trace
    qint32 LastError = 0;
};

// --- The connected unit ------------------------------------------------------------

// The status answer less its code byte, in the layout of the unit's model; byte 0 is
// the model code. Multi-byte values are little-endian.
struct TUnitStatus {
    quint8 Data[120];

    quint8 U8(int offset) const { return Data[offset]; }
    quint16 U16(int offset) const { return quint16(Data[offset] | Data[offset + 1] << 8); }
    quint32 U32(int offset) const
    {
        return quint32(Data[offset]) | quint32(Data[offset + 1]) << 8 | quint32(Data[offset + 2]) << 16
            | quint32(Data[offset + 3]) << 24;
    }
    qint32 I32(int offset) const { return qint32(U32(offset)); }
    void Clear() { std::memset(Data, 0, sizeof Data); }
    void Fill(quint8 value) { std::memset(Data, value, sizeof Data); }
};
static_assert(sizeof(TUnitStatus) == 120);

// The six identification texts, NUL-terminated.
struct TUnitTexts {
    char SerialNumber[16];
    char CpuFirmware[40];   // later followed by " - b. " and the build text
    char DspFirmware[40];
    char Text4[40];
    char Text6[40];         // identification text 6
    char CalibrationDate[40]; // identification text 5
    void Clear() { std::memset(this, 0, sizeof *this); }
};
static_assert(sizeof(TUnitTexts) == 216);

#pragma pack(push, 1)
// The unit's options (byte offsets 0..29 as the rest of the program counts them).
struct TUnitOptions {
    quint8 ModulePresent[4];  // 0..3: PWH, TRS, VQM, FLK installed (1 or 0)
    quint8 HardwareFlags[7];  // 4..10: answer byte 6 bits 1..7. [3] extra TRS measure,
                              // [4] Vesk2000 family, [5] Pemba family, [6] RTU model
    qint32 OptionValue1;      // 11
    qint32 OptionValue2;      // 15: current-input option, 3 for a Pemba unit
    quint64 FeatureBits;      // 19..26: a feature is present when its bit is 0
    quint8 FeatureLevel;      // 27
    quint8 ModelA;            // 28
    quint8 ModelB;            // 29

    bool HasFeature(int bit) const { return ((FeatureBits >> bit) & 1u) == 0; }
    // Byte n of the record, as the setup codec and the panel read it.
    quint8 Byte(int offset) const { return reinterpret_cast<const quint8 *>(this)[offset]; }
    // No module, no hardware flag, no feature present.
    void Clear()
    {
        std::memset(this, 0, sizeof *this);
        FeatureBits = ~quint64(0);
        FeatureLevel = 0xFF;
    }
    // As Clear() leaves them: the line that read them has closed since.
    bool Cleared() const
    {
        TUnitOptions empty;
        empty.Clear();
        return std::memcmp(this, &empty, sizeof *this) == 0;
    }
    // 0 "Vesk", 1 "Vesk2000", 2 "Pemba/Pip/RTU".
    int Family() const { return (HardwareFlags[5] || HardwareFlags[6]) ? 2 : (HardwareFlags[4] ? 1 : 0); }
};
#pragma pack(pop)
static_assert(sizeof(TUnitOptions) == 30);

// Date and time as the unit takes them (SendDateTime) and keeps them in its status.
#pragma pack(push, 1)
struct TUnitDate {
    quint16 Year = 0;
    quint8 Day = 0;
    quint8 Month = 0;
};
struct TUnitTime {
    quint8 Minute = 0;
    quint8 Hour = 0;
    quint8 Hundredths = 0; // the sub-second byte
    quint8 Second = 0;
};
#pragma pack(pop)
static_assert(sizeof(TUnitDate) == 4 && sizeof(TUnitTime) == 4);

constexpr int kUnitMeasureCount = 20;
constexpr int kDisplayImageSize = 2600;
constexpr int kDisplayPageSize = 1300;
constexpr int kUnitParamsSize = 20;
constexpr int kUnitTcpIpParamsSize = 54;
constexpr int kGpsStatusSize = 208;
constexpr int kTrendMaxSize = 4032;
constexpr int kCalibrationSize = 20;

// What the link needs of its owner (the main window): the reactions of the
// communication page and the state of the modem call and the dial-up connection.
// Every member has a harmless default so a link can run without an owner.
class TLinkOwner {
public:
    virtual ~TLinkOwner() = default;
    // TMainForm::CloseLine: closes the port or the modem call, hangs up.
    virtual void CloseLine() {}
    // TMainForm::Disconnect: the full disconnect of the communication page.
    virtual void Disconnect() {}
    // True while the session engine's timer runs (no error boxes then).
    virtual bool SessionTimerEnabled() const { return false; }
    // The firmware notice (TUpgradeDlg), shown modally.
    virtual void ShowUpgradeNotice() {}
    // Runs the operating-mode dialog (TOpModeDlg, kind 0) with this caption and the
    // wanted mode; true when it saw the unit in that mode.
    virtual bool RunModeChangeDialog(const QString &caption, int mode)
    {
        Q_UNUSED(caption);
        Q_UNUSED(mode);
        return false;
    }
    // Runs the countdown dialog (TOpModeDlg) of a reboot or a reinit (kind 1 or 2)
    // with this caption and the mode the unit comes back in; true when it was seen.
    virtual bool RunRestartDialog(const QString &caption, int mode, int kind)
    {
        Q_UNUSED(caption);
        Q_UNUSED(mode);
        Q_UNUSED(kind);
        return false;
    }
    // Repaints what is pending (after a socket answer).
    virtual void RepaintPending() {}
    // The TAPI modem call is still connected.
    virtual bool IsModemCallConnected() const { return true; }
    // The dial-up connection is still up.
    virtual bool IsRasConnected() const { return true; }
};

class TUnitLink {
public:
    TUnitLink();
    ~TUnitLink();
    TUnitLink(const TUnitLink &) = delete;
    TUnitLink &operator=(const TUnitLink &) = delete;

    // --- the open line
    int LinkMode = lmSerial;      // lmSerial, lmLanSocket, lmDialupSocket
    int LinkPort = 0;             // 0..15
    int LinkNodeId = 0;
    bool LinkFastProtocol = false;
    bool LinkViaModem = false;
    bool OnLine = false;
    bool QuickConnected = false;  // the open line is the quick connection
    // The node of the open line, its description as it stood when the line was
    // opened (none for the quick connection). The line keeps its own copy: a node
    // deleted, renamed or moved on the site map meanwhile never lends its name,
    // seed or folder to the line's readings.
    std::optional<TNodeDescr> CurrentNode;
    QString LinkAddress;          // IP address of a socket line, blanks removed
    // What the line layers offer, found at start-up.
    bool TapiAvailable = false;   // a modem can be dialled
    bool RasAvailable = false;    // a dialer program is configured and answers

    quint8 TxBuffer[kLinkBufferSize];
    quint8 RxBuffer[kLinkBufferSize];
    TLinkRequest Request;         // the descriptor the instrument requests share

    // --- the connected unit
    int UnitModel = 0;            // 0/3 PWH, 4 TRS, 8 FLK, 16 VQM
    TUnitStatus UnitStatus;
    TUnitStatus PrevUnitStatus;   // 0xFF at start
    TUnitTexts UnitTexts;
    // The serial number of the last identification as the unit gave it, whole
    // (UnitTexts keeps the first 15 characters); cleared with UnitTexts.
    QString FullSerialNumber;
    // The lock of the unit identified on the line, by its serial number
    // (UnitLock.h): taken by ReadIdentification, given back when the line closes
    // (ReleaseUnitLock). None for a unit without serial number.
    std::unique_ptr<TUnitLock> UnitSerialLock;
    // The whole serial number of the unit the last identification found held by
    // another copy (leUnitHeld; empty after one that was not refused): what a
    // caller that waits for that copy looks at before it opens the line again.
    QString HeldSerialNumber;
    void ReleaseUnitLock();
    // This copy's instance number, written into the locks the line takes.
    int InstanceNumber = 0;
    TUnitOptions UnitOptions;
    float UnitMeasures[kUnitMeasureCount];
    quint8 DisplayImage[kDisplayImageSize];

    // --- ports and the socket
    QStringList ComPortList;      // "COMn (device)" of the ports found at start-up
    COMPARAM PortTable[kPortCount];
    TCPPARAM TcpParam;
    QTcpSocket *const ClientSocket; // the instrument socket (owned, for the link's whole life)
    bool SocketStreamActive = false; // socket mode started and not ended
    // The last opening of the socket failed (refused, no route, timed out) and no
    // connection was made since: a request then says so, not that writing failed.
    bool SocketOpenFailed = false;
    // Counts the starts and ends of socket mode: a wait that sees it change was
    // overtaken by a close (and maybe a new connection) of the socket.
    quint32 SocketStream = 0;

    // Scale of every wait of the link (tests shorten waits with it).
    double TimeScale = 1.0;
    TLinkOwner *Owner = nullptr;

    // Waits of `ms` milliseconds as the link really waits them.
    int ScaledWait(int ms) const;

    // --- waits and their abort
    // The waits of the link run the event loop (platform/LineWait.h), so a click, a
    // timer or the close box can act in the middle of an exchange.
    // Ends the step under way at once when it waits: the wait fails with leAborted,
    // and so does every exchange begun before the outermost step (see TLinkStep)
    // ends. Nothing to do when no step waits.
    void Abort();
    // The step under way was aborted.
    bool Aborted() const;
    // A wait for the line (of the link, the modem or the dialer) is running the
    // event loop: whatever begins now runs in the middle of it.
    bool Waiting() const;
    tw::TWaitAbort &WaitAbort() const { return *waitAbort_; }
    int StepDepth = 0;            // steps under way, one inside the other
    // No module, no feature (the state after a line closes).
    void ClearUnitOptions() { UnitOptions.Clear(); }

private:
    std::unique_ptr<tw::TWaitAbort> waitAbort_;
};

// One step of talking to the unit: an exchange, a timer tick, a command. A step
// cannot begin inside a wait of the link (a timer or a click acting in the middle of
// an exchange): Entered() is then false and the caller leaves the line alone. An
// abort lasts until the outermost step ends.
class TLinkStep {
public:
    explicit TLinkStep(TUnitLink &link);
    ~TLinkStep();
    TLinkStep(const TLinkStep &) = delete;
    TLinkStep &operator=(const TLinkStep &) = delete;
    bool Entered() const { return entered_; }

private:
    TUnitLink &link_;
    bool entered_;
};

} // namespace tw
