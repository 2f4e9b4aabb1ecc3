#include "link/VeskComm.h"

#include "link/StringIds.h"
#include "link/UnitLock.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/LineWait.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"
#include "platform/SerialLock.h"
#include "platform/StringTable.h"

#include <QCursor>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHostAddress>
#include <QPointer>
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QTcpSocket>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

#if defined(Q_OS_LINUX)
#include <linux/serial.h>
#include <sys/ioctl.h>

namespace tw {

#endif

namespace {

enum TraceName {
    tnOpen, tnClose, tnSettings, tnFlush, tnGetHandle, tnGetLineStatus,
    tnSendDataDirect, tnReadDataDirect, tnSendDataProtocol, tnReadDataProtocol,
};

const char *const kTraceNames[] = {
    "VeskComm_Open", "VeskComm_Close", "VeskComm_Settings", "VeskComm_Flush", "VeskComm_GetHandle",
    "VeskComm_GetLineStatus", "VeskComm_SendDataDirect", "VeskComm_ReadDataDirect",
    "VeskComm_SendDataProtocol", "VeskComm_ReadDataProtocol",
};

bool isSocketMode(const TUnitLink &link)
{
    return link.LinkMode == lmLanSocket || link.LinkMode == lmDialupSocket;
}

bool validPort(int port)
{
    return port >= 0 && port < kPortCount;
}

// The system error code of a failed serial port operation (never 0).
int systemError(QSerialPort::SerialPortError error)
{
    switch (error) {
    case QSerialPort::DeviceNotFoundError: return ENOENT;
    case QSerialPort::PermissionError: return EACCES;
    case QSerialPort::OpenError: return EBUSY;
    case QSerialPort::NotOpenError: return EBADF;
    case QSerialPort::UnsupportedOperationError: return EINVAL;
    case QSerialPort::TimeoutError: return ETIMEDOUT;
    default: return EIO;
    }
}

// Appends one line to the trace file of the slot or of the socket, when it has one.
void traceCall(TUnitLink &link, int port, TraceName name, bool ok)
{
    const bool socket = isSocketMode(link);
    QString file;
    int error = 0;
    if (socket) {
        file = link.TcpParam.TraceFileName;
        error = link.TcpParam.LastError;
    } else if (validPort(port)) {
        file = link.PortTable[port].TraceFileName;
        error = link.PortTable[port].LastError;
    }
    if (file.isEmpty())
        return;
    const TDateTime now = Now();
    QString line = DateToStr(now) + QLatin1Char(' ') + TimeToStr(now) + LoadStr(IDS_LINK_TRACE_FUNCTION)
        + QLatin1String(kTraceNames[name]);
    if (socket)
        line += LoadStr(IDS_LINK_TRACE_ON_SOCKET) + link.TcpParam.SocketAddress;
    else
        line += LoadStr(IDS_LINK_TRACE_ON_COM) + QString::number(port + 1);
    line += LoadStr(IDS_LINK_TRACE_EXIT) + (ok ? LoadStr(IDS_LINK_TRACE_SUCCESS) : VeskComm_ErrorText(error));
    AppendToRegularFile(file, toAnsi(line + QLatin1Char('\n')));
}

// Fails a port operation: stores the code in the slot (when there is one) and traces.
bool failPort(TUnitLink &link, int port, TraceName name, int code)
{
    if (validPort(port))
        link.PortTable[port].LastError = code;
    traceCall(link, port, name, false);
    return false;
}

bool failSocket(TUnitLink &link, TraceName name, int code)
{
    link.TcpParam.LastError = code;
    traceCall(link, 0, name, false);
    return false;
}

// The sign that the program waits for the unit: once an exchange has waited a
// moment, the busy cursor shows until it ends. The window still takes clicks
// meanwhile (Disconnect, Abort). Nothing without a window system.
class TWaitSign {
public:
    TWaitSign()
    {
        if (!qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
            return;
        timer_.setSingleShot(true);
        QObject::connect(&timer_, &QTimer::timeout, &timer_, [this] {
            QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
            shown_ = true;
        });
        timer_.start(kWaitSignMs);
    }
    ~TWaitSign()
    {
        if (shown_)
            QGuiApplication::restoreOverrideCursor();
    }
    TWaitSign(const TWaitSign &) = delete;
    TWaitSign &operator=(const TWaitSign &) = delete;

private:
    static constexpr int kWaitSignMs = 400;
    QTimer timer_;
    bool shown_ = false;
};

// The refusal of a public call of the link: begun inside the wait of another
// exchange, or after an abort of the step under way. 0: go on.
int stepRefusal(const TUnitLink &link, const TLinkStep &step)
{
    if (!step.Entered())
        return leLineBusy;
    return link.Aborted() ? leAborted : 0;
}

// Waits until ready() holds for the link's device, at most ms: the event loop runs
// meanwhile. The link's abort and the device's going end the wait at once.
TWaitResult waitDevice(TUnitLink &link, QIODevice *device, int ms, const std::function<bool()> &ready)
{
    TLineWait wait(&link.WaitAbort());
    wait.Watch(device)
        .WakeOn(device, &QIODevice::readyRead)
        .WakeOn(device, &QIODevice::bytesWritten)
        .WakeOn(device, &QIODevice::aboutToClose)
        .WakeOn(device, &QIODevice::readChannelFinished);
    if (auto *serial = qobject_cast<QSerialPort *>(device))
        wait.WakeOn(serial, &QSerialPort::errorOccurred);
    if (auto *socket = qobject_cast<QAbstractSocket *>(device))
        wait.WakeOn(socket, &QAbstractSocket::stateChanged).WakeOn(socket, &QAbstractSocket::errorOccurred);
    return wait.Until(ms, ready);
}

// After a wait: the slot still holds the port the wait began with (not closed, not
// deleted, not replaced by another). A port gone and an empty slot are no match.
bool samePort(const COMPARAM &slot, const QPointer<QSerialPort> &p)
{
    return p && slot.Handle == p.data();
}

// The time one try has for its whole answer, as the link waits it (scaled). The
// time-out bounds each wait for data; a unit that keeps sending a byte now and then
// must not keep a try for ever, so the whole answer must come within twice what a
// sound one needs: the wait for its first byte and its longest form at the line's
// speed (the port's rate; a socket line is taken at 9600 bit/s, the pace of a
// dial-up modem). Ten bit times a byte.
int answerDeadline(const TUnitLink &link, int port, qint64 wireBytes, int timeOut)
{
    qint64 bitsPerSecond = 9600;
    if (!isSocketMode(link) && validPort(port) && link.PortTable[port].BaudRate > 0)
        bitsPerSecond = link.PortTable[port].BaudRate;
    const qint64 transfer = (std::max<qint64>(wireBytes, 0) * 10 * 1000 + bitsPerSecond - 1) / bitsPerSecond;
    const qint64 bound = 2 * (std::max(timeOut, 0) + transfer);
    return link.ScaledWait(int(std::min<qint64>(bound, std::numeric_limits<int>::max())));
}

// The wait for more of an answer: the time-out, or what is left of the try's
// deadline when that is shorter; 0 once the deadline has passed.
int nextWait(const TUnitLink &link, int timeOut, const QElapsedTimer &started, int deadline)
{
    const qint64 left = qint64(deadline) - started.elapsed();
    if (left <= 0)
        return 0;
    return int(std::min<qint64>(link.ScaledWait(timeOut), left));
}

// After a wait: the socket message stream the wait began on is still the one the
// link runs (not ended, not ended and started again).
bool sameSocketStream(const TUnitLink &link, quint32 stream)
{
    return link.SocketStreamActive && link.SocketStream == stream
        && link.ClientSocket->state() == QAbstractSocket::ConnectedState;
}

// Reads the device's line error counters; true when any rose since the last reading.
bool lineErrorFlagged(COMPARAM &slot)
{
#if defined(Q_OS_LINUX)
    serial_icounter_struct counters{};
    const int fd = int(slot.Handle->handle());
    if (fd < 0 || ioctl(fd, TIOCGICOUNT, &counters) != 0) {
        slot.LineCountersKnown = false;
        return false;
    }
    const quint64 total = quint64(counters.frame) + quint64(counters.overrun) + quint64(counters.parity)
        + quint64(counters.brk) + quint64(counters.buf_overrun);
    const bool flagged = slot.LineCountersKnown && total != slot.LineErrorCount;
    slot.LineErrorCount = total;
    slot.LineCountersKnown = true;
    return flagged;
#else
    Q_UNUSED(slot);
    return false;
#endif
}

bool applyPortSettings(TUnitLink &link, int port)
{
    COMPARAM &slot = link.PortTable[port];
    if (!slot.Handle)
        return failPort(link, port, tnSettings, leNotOpen);
    QSerialPort *p = slot.Handle;
    static const QSerialPort::Parity parities[4] = {QSerialPort::NoParity, QSerialPort::OddParity,
                                                    QSerialPort::EvenParity, QSerialPort::MarkParity};
    QSerialPort::FlowControl flow = QSerialPort::NoFlowControl;
    if (slot.RtsControl == 2)
        flow = QSerialPort::HardwareControl;
    else if (slot.XonXoff & 1)
        flow = QSerialPort::SoftwareControl;
    p->clearError();
    const bool ok = p->setBaudRate(qint32(slot.BaudRate)) && p->setDataBits(QSerialPort::Data8)
        && p->setParity(parities[slot.Parity]) && p->setStopBits(QSerialPort::OneStop) && p->setFlowControl(flow);
    if (!ok)
        return failPort(link, port, tnSettings, systemError(p->error()));
    // The modem control lines: not every device has them (a pseudo-terminal has none).
    p->setDataTerminalReady(true);
    if (flow != QSerialPort::HardwareControl)
        p->setRequestToSend(slot.RtsControl != 0);
    p->clearError();
    if (!p->clear(QSerialPort::AllDirections))
        return failPort(link, port, tnSettings, systemError(p->error()));
    slot.LastError = 0;
    traceCall(link, port, tnSettings, true);
    return true;
}

// The serial frame reader over a port: each read waits up to timeOut for data.
bool readFrame(TUnitLink &link, int port, quint8 *buffer, int &length, int timeOut, bool transparent)
{
    COMPARAM &slot = link.PortTable[port];
    // The port may be closed while the wait runs the event loop.
    const QPointer<QSerialPort> p = slot.Handle;
    const int max = std::max(length, 0);
    TFrameReader reader(max, transparent);
    std::vector<quint8> chunk(size_t(max) + 6);
    length = 0;
    // A frame escapes at worst every byte of its payload.
    const int deadline = answerDeadline(link, port, qint64(max) * (transparent ? 1 : 2) + 6, timeOut);
    QElapsedTimer started;
    started.start();
    for (;;) {
        if (lineErrorFlagged(slot)) {
            slot.LastError = EIO;
            return false;
        }
        p->clearError();
        const int wait = nextWait(link, timeOut, started, deadline);
        if (wait <= 0) {
            slot.LastError = leReceiveTimeout;
            return false;
        }
        if (p->bytesAvailable() == 0) {
            const TWaitResult w = waitDevice(link, p, wait, [&p] {
                return p->bytesAvailable() > 0 || p->error() != QSerialPort::NoError;
            });
            if (w == TWaitResult::Aborted || w == TWaitResult::Closed || !samePort(slot, p)) {
                slot.LastError = w == TWaitResult::Aborted || link.Aborted() ? leAborted : leNotOpen;
                return false;
            }
            if (p->bytesAvailable() == 0) {
                const QSerialPort::SerialPortError e = p->error();
                slot.LastError = (e == QSerialPort::NoError || e == QSerialPort::TimeoutError) ? leReceiveTimeout
                                                                                                 : systemError(e);
                return false;
            }
        }
        // Only the bytes of this frame are taken off the line: what follows it (an
        // answer nobody waited for) stays there for whoever looks next.
        const qint64 want = std::min<qint64>(p->bytesAvailable(), qint64(chunk.size()));
        const qint64 got = p->peek(reinterpret_cast<char *>(chunk.data()), want);
        if (got < 0) {
            slot.LastError = systemError(p->error());
            return false;
        }
        if (got == 0) {
            slot.LastError = leReceiveTimeout;
            return false;
        }
        const int r = reader.Feed(chunk.data(), int(got));
        p->skip(reader.Used());
        if (r == TFrameReader::Complete) {
            length = reader.PayloadLength();
            std::memcpy(buffer, reader.Payload(), size_t(length));
            return true;
        }
        if (r < 0) {
            slot.LastError = r;
            return false;
        }
    }
}

// Drops what the socket has already received.
void dropWaitingBytes(TUnitLink &link)
{
    QTcpSocket *s = link.ClientSocket;
    if (!link.SocketStreamActive || s->state() != QAbstractSocket::ConnectedState)
        return;
    do {
        s->readAll();
    } while (s->state() == QAbstractSocket::ConnectedState && s->waitForReadyRead(0));
}

// The error of a request on a socket line without a connection.
int unconnectedError(const TUnitLink &link, int otherwise)
{
    return !link.SocketStreamActive && link.SocketOpenFailed ? leSocketOpen : otherwise;
}

bool socketSend(TUnitLink &link, const quint8 *payload, int length)
{
    QTcpSocket *s = link.ClientSocket;
    if (!link.SocketStreamActive || s->state() != QAbstractSocket::ConnectedState)
        return failSocket(link, tnSendDataProtocol, unconnectedError(link, leSocketWrite));
    if (length < 0 || length + 2 > kLinkBufferSize)
        return failSocket(link, tnSendDataProtocol, leTxTooLarge);
    const QByteArray message = EncodeSocketMessage(payload, length);
    if (s->write(message) != message.size())
        return failSocket(link, tnSendDataProtocol, leSocketWrite);
    // What the socket takes at once needs no wait; each wait lasts until some bytes
    // went out, as long as they keep going.
    const quint32 stream = link.SocketStream;
    s->flush();
    while (s->bytesToWrite() > 0) {
        const qint64 before = s->bytesToWrite();
        const TWaitResult w = waitDevice(link, s, link.ScaledWait(kLinkTimeout), [s, before] {
            return s->bytesToWrite() < before || s->state() != QAbstractSocket::ConnectedState;
        });
        if (w == TWaitResult::Aborted)
            return failSocket(link, tnSendDataProtocol, leAborted);
        // The connection may have been closed, or closed and opened again, meanwhile.
        if (!sameSocketStream(link, stream) || s->bytesToWrite() >= before)
            return failSocket(link, tnSendDataProtocol, leSocketWrite);
    }
    traceCall(link, 0, tnSendDataProtocol, true);
    return true;
}

bool socketReceive(TUnitLink &link, quint8 *buffer, int &length, int timeOut)
{
    QTcpSocket *s = link.ClientSocket;
    const int max = std::max(length, 0);
    length = 0;
    if (!link.SocketStreamActive)
        return failSocket(link, tnReadDataDirect, unconnectedError(link, leSocketRead));
    TSocketMessageReader reader(max);
    std::vector<quint8> chunk(kLinkBufferSize);
    const quint32 stream = link.SocketStream;
    const int deadline = answerDeadline(link, 0, qint64(max) + 2, timeOut);
    QElapsedTimer started;
    started.start();
    while (reader.Result() == TSocketMessageReader::NeedMore) {
        const int wait = nextWait(link, timeOut, started, deadline);
        if (wait <= 0)
            return failSocket(link, tnReadDataDirect, leSocketTimeout);
        if (s->bytesAvailable() == 0) {
            const TWaitResult w = waitDevice(link, s, wait, [s] {
                return s->bytesAvailable() > 0 || s->state() != QAbstractSocket::ConnectedState;
            });
            if (w == TWaitResult::Aborted)
                return failSocket(link, tnReadDataDirect, leAborted);
            // What a new connection brings is no part of this answer.
            if (link.SocketStream != stream)
                return failSocket(link, tnReadDataDirect, leSocketRead);
        }
        if (s->bytesAvailable() == 0) {
            if (reader.Draining())
                return failSocket(link, tnReadDataDirect, leRxTooLarge);
            const bool gone = s->state() != QAbstractSocket::ConnectedState
                || s->error() == QAbstractSocket::RemoteHostClosedError;
            return failSocket(link, tnReadDataDirect, gone ? leSocketRead : leSocketTimeout);
        }
        // Only the bytes of this message are taken: what follows it (an answer
        // nobody waited for) stays in the socket for whoever looks next.
        const int want = std::min(reader.Wanted(), kLinkBufferSize);
        const qint64 got = s->read(reinterpret_cast<char *>(chunk.data()), std::max(want, 1));
        if (got <= 0)
            return failSocket(link, tnReadDataDirect, leSocketRead);
        reader.Feed(chunk.data(), int(got));
    }
    if (reader.Result() != TSocketMessageReader::Complete)
        return failSocket(link, tnReadDataDirect, reader.Result());
    length = reader.PayloadLength();
    std::memcpy(buffer, reader.Payload(), size_t(length));
    if (link.Owner)
        link.Owner->RepaintPending();
    traceCall(link, 0, tnReadDataDirect, true);
    return true;
}

} // namespace

// --- TUnitLink ---------------------------------------------------------------------------

TUnitLink::TUnitLink() : ClientSocket(new QTcpSocket), waitAbort_(std::make_unique<TWaitAbort>())
{
    std::memset(TxBuffer, 0, sizeof TxBuffer);
    std::memset(RxBuffer, 0, sizeof RxBuffer);
    UnitStatus.Clear();
    PrevUnitStatus.Fill(0xFF);
    UnitTexts.Clear();
    UnitOptions.Clear();
    std::fill(std::begin(UnitMeasures), std::end(UnitMeasures), 0.0f);
    std::memset(DisplayImage, 0, sizeof DisplayImage);
    VeskComm_InitPortTable(*this);
    QObject::connect(ClientSocket, &QTcpSocket::connected, ClientSocket, [this] { VeskComm_StartSocketMode(*this); });
    QObject::connect(ClientSocket, &QTcpSocket::disconnected, ClientSocket, [this] { VeskComm_EndSocketMode(*this); });
    // An error while no connection stands is the failure of an opening, whoever
    // opened the socket (the connection, a reconnection, a restart's wait).
    QObject::connect(ClientSocket, &QTcpSocket::errorOccurred, ClientSocket, [this] {
        if (!SocketStreamActive)
            SocketOpenFailed = true;
    });
}

TUnitLink::~TUnitLink()
{
    VeskComm_FreePortTable(*this);
    QObject::disconnect(ClientSocket, nullptr, ClientSocket, nullptr);
    ClientSocket->abort();
    delete ClientSocket;
}

void TUnitLink::ReleaseUnitLock() { UnitSerialLock.reset(); }

void TUnitLink::Abort()
{
    if (StepDepth > 0 && Waiting())
        waitAbort_->Abort();
}

bool TUnitLink::Waiting() const
{
    return LineWaitDepth() > 0;
}

bool TUnitLink::Aborted() const
{
    return waitAbort_->Aborted();
}

TLinkStep::TLinkStep(TUnitLink &link) : link_(link), entered_(!link.Waiting())
{
    if (entered_)
        ++link_.StepDepth;
}

TLinkStep::~TLinkStep()
{
    if (entered_ && --link_.StepDepth == 0)
        link_.WaitAbort().Reset();
}

int TUnitLink::ScaledWait(int ms) const
{
    if (TimeScale == 1.0)
        return ms;
    return std::max(1, int(double(ms) * TimeScale));
}

// --- Ports -----------------------------------------------------------------------------------

void VeskComm_InitPortTable(TUnitLink &link)
{
    for (COMPARAM &slot : link.PortTable) {
        delete slot.Handle;
        slot = COMPARAM();
    }
}

void VeskComm_FreePortTable(TUnitLink &link)
{
    for (COMPARAM &slot : link.PortTable) {
        if (slot.Handle) {
            slot.Handle->close();
            delete slot.Handle;
            slot.Handle = nullptr;
        }
    }
}

QString VeskComm_DeviceName(int port)
{
    if (!validPort(port))
        return QString();
    Registry reg;
    if (reg.OpenKeyReadOnly(QStringLiteral("Ports"))) {
        const QString device = reg.ReadString(LoadStr(IDS_LINK_COM) + QString::number(port + 1));
        if (!device.isEmpty())
            return device;
    }
    QStringList devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices << info.systemLocation();
    std::sort(devices.begin(), devices.end());
    return port < devices.size() ? devices.at(port) : QString();
}

void VeskComm_EnumPorts(QStringList &list)
{
    for (int n = 1; n <= kPortCount; ++n) {
        const QString device = VeskComm_DeviceName(n - 1);
        if (device.isEmpty())
            continue;
        // A device that another copy or program holds is in use: not opened. Without
        // a lock folder to write in, a device that is there is listed (its opening
        // says why it cannot be used).
        const TSerialPortOpen probe = OpenSerialPort(device, true);
        const bool exists = probe.Port || probe.Owner || probe.Error == QSerialPort::PermissionError
            || (probe.LockNotWritten && QFileInfo::exists(device));
        delete probe.Port;
        // The port as the dialogs offer it: its number, then the device it names.
        if (exists)
            list << LoadStr(IDS_LINK_COM) + QString::number(n) + QStringLiteral(" (") + device + QLatin1Char(')');
    }
}

namespace {

// Puts an open port into its slot.
bool takeHandle(TUnitLink &link, int port, QSerialPort *handle, quint32 inQueueSize, quint32 outQueueSize)
{
    COMPARAM &slot = link.PortTable[port];
    slot.Handle = handle;
    slot.InQueueSize = inQueueSize;
    slot.OutQueueSize = outQueueSize;
    slot.LastError = 0;
    slot.LineCountersKnown = false;
    if (handle)
        lineErrorFlagged(slot); // the counters start from here
    traceCall(link, port, tnOpen, true);
    return true;
}

// -1 for a port out of range, -3 for a slot in use.
bool slotFree(TUnitLink &link, int port)
{
    if (!validPort(port))
        return failPort(link, port, tnOpen, leInvalidDevice);
    if (link.PortTable[port].Handle)
        return failPort(link, port, tnOpen, leAlreadyOpen);
    return true;
}

} // namespace

bool VeskComm_Open(TUnitLink &link, int port, quint32 inQueueSize, quint32 outQueueSize)
{
    if (!slotFree(link, port))
        return false;
    const QString device = VeskComm_DeviceName(port);
    if (device.isEmpty())
        return failPort(link, port, tnOpen, ENOENT);
    // Under the lock of the device itself: two port names of one device share it.
    const TSerialPortOpen opened = OpenSerialPort(device, true);
    link.PortTable[port].LockOwner = opened.Owner;
    if (opened.Owner)
        return failPort(link, port, tnOpen, leDeviceLocked);
    if (opened.LockNotWritten)
        return failPort(link, port, tnOpen, leDeviceLockFailed);
    if (!opened.Port)
        return failPort(link, port, tnOpen, systemError(QSerialPort::SerialPortError(opened.Error)));
    return takeHandle(link, port, opened.Port, inQueueSize, outQueueSize);
}

bool VeskComm_AttachHandle(TUnitLink &link, int port, QSerialPort *handle)
{
    return slotFree(link, port) && takeHandle(link, port, handle, kDefaultQueueSize, kDefaultQueueSize);
}

bool VeskComm_Settings(TUnitLink &link, int port, quint32 baudRate, quint32 parity, quint32 rtsMode, quint8 xonXoff)
{
    if (!validPort(port))
        return failPort(link, port, tnSettings, leInvalidDevice);
    COMPARAM &slot = link.PortTable[port];
    if (!slot.Handle)
        return failPort(link, port, tnSettings, leNotOpen);
    if (parity > 3)
        return failPort(link, port, tnSettings, leInvalidParameter);
    slot.BaudRate = baudRate;
    slot.Parity = parity;
    slot.RtsControl = rtsMode;
    slot.XonXoff = xonXoff;
    return applyPortSettings(link, port);
}

bool VeskComm_OpenAndConfigure(TUnitLink &link, int port, int baudIndex, quint32 parity, quint32 rtsMode, quint8 xonXoff)
{
    if (!VeskComm_Open(link, port, kDefaultQueueSize, kDefaultQueueSize))
        return false;
    bool ok;
    if (baudIndex < 0 || baudIndex >= int(std::size(BaudRateTable)))
        ok = failPort(link, port, tnSettings, leInvalidParameter);
    else
        ok = VeskComm_Settings(link, port, BaudRateTable[baudIndex], parity, rtsMode, xonXoff);
    if (!ok) {
        const int code = link.PortTable[port].LastError;
        VeskComm_Close(link, port);
        link.PortTable[port].LastError = code;
    }
    return ok;
}

bool VeskComm_Flush(TUnitLink &link, int port, bool transmit, bool receive)
{
    if (isSocketMode(link))
        return true;
    if (!validPort(port))
        return failPort(link, port, tnFlush, leInvalidDevice);
    COMPARAM &slot = link.PortTable[port];
    if (!slot.Handle)
        return failPort(link, port, tnFlush, leNotOpen);
    QSerialPort::Directions dirs;
    if (transmit)
        dirs |= QSerialPort::Output;
    if (receive)
        dirs |= QSerialPort::Input;
    if (dirs && !slot.Handle->clear(dirs))
        return failPort(link, port, tnFlush, systemError(slot.Handle->error()));
    traceCall(link, port, tnFlush, true);
    return true;
}

namespace {

// The device whose input a request meets: the socket in a socket mode, the port's
// device on a serial line; null when there is none.
QIODevice *inputDevice(TUnitLink &link, int port)
{
    if (isSocketMode(link)) {
        QTcpSocket *s = link.ClientSocket;
        return link.SocketStreamActive && s->state() == QAbstractSocket::ConnectedState ? s : nullptr;
    }
    return validPort(port) ? link.PortTable[port].Handle : nullptr;
}

} // namespace

bool VeskComm_InputWaiting(TUnitLink &link, int port)
{
    QIODevice *device = inputDevice(link, port);
    if (!device)
        return false;
    // What the system holds and the device has not fetched yet counts too.
    return device->bytesAvailable() > 0 || (device->waitForReadyRead(0) && device->bytesAvailable() > 0);
}

qint64 VeskComm_DropInputUntilQuiet(TUnitLink &link, int port, int quietMs, int wireMs)
{
    QIODevice *device = inputDevice(link, port);
    if (!device)
        return 0;
    const QPointer<QIODevice> guard = device;
    const quint32 stream = link.SocketStream;
    const qint64 wire = std::max(wireMs, 0);
    const int quiet = int(std::min<qint64>(std::max(link.ScaledWait(quietMs), 1) + wire, std::numeric_limits<int>::max()));
    const qint64 limit = link.ScaledWait(kLinkTimeout) + 2 * wire;
    QElapsedTimer started;
    started.start();
    qint64 dropped = 0;
    for (;;) {
        dropped += device->skip(device->bytesAvailable());
        const qint64 left = limit - started.elapsed();
        if (left <= 0)
            return dropped;
        const TWaitResult w = waitDevice(link, device, int(std::min<qint64>(quiet, left)),
                                         [device] { return device->bytesAvailable() > 0; });
        // Closed, replaced or aborted meanwhile: nothing more to drop on it.
        if (w != TWaitResult::Ready || !guard || link.SocketStream != stream || device->bytesAvailable() == 0)
            return dropped;
    }
}

bool VeskComm_Close(TUnitLink &link, int port)
{
    if (!validPort(port))
        return failPort(link, port, tnClose, leInvalidDevice);
    COMPARAM &slot = link.PortTable[port];
    if (!slot.Handle)
        return failPort(link, port, tnClose, EBADF);
    slot.Handle->close();
    delete slot.Handle;
    slot.Handle = nullptr;
    slot.LastError = 0;
    link.ClearUnitOptions();
    traceCall(link, port, tnClose, true);
    return true;
}

bool VeskComm_CloseHandle(TUnitLink &link, int port)
{
    return VeskComm_Close(link, port);
}

bool VeskComm_CloseUnlessSocket(TUnitLink &link, int port)
{
    if (isSocketMode(link))
        return true;
    return VeskComm_Close(link, port);
}

int VeskComm_GetLastErrorCode(const TUnitLink &link, int port)
{
    if (isSocketMode(link))
        return link.TcpParam.LastError;
    if (!validPort(port))
        return leInvalidDevice;
    return link.PortTable[port].LastError;
}

// --- Socket mode -------------------------------------------------------------------------

void VeskComm_StartSocketMode(TUnitLink &link)
{
    ++link.SocketStream;
    link.TcpParam = TCPPARAM();
    link.TcpParam.SocketAddress = link.ClientSocket->localAddress().toString();
    link.ClientSocket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    link.SocketStreamActive = true;
    link.SocketOpenFailed = false;
}

void VeskComm_EndSocketMode(TUnitLink &link)
{
    ++link.SocketStream;
    link.SocketStreamActive = false;
    link.ClearUnitOptions();
}

// --- Sending and receiving ----------------------------------------------------------------

bool VeskComm_SendDataDirect(TUnitLink &link, int port, const quint8 *bytes, int count)
{
    if (!validPort(port))
        return failPort(link, port, tnSendDataDirect, leInvalidDevice);
    const TLinkStep step(link);
    if (const int refusal = stepRefusal(link, step))
        return failPort(link, port, tnSendDataDirect, refusal);
    COMPARAM &slot = link.PortTable[port];
    if (!slot.Handle)
        return failPort(link, port, tnSendDataDirect, leNotOpen);
    lineErrorFlagged(slot); // read and clear
    if (count < 0 || quint32(count) > slot.OutQueueSize)
        return failPort(link, port, tnSendDataDirect, leTxTooLarge);
    // The port may be closed while a wait runs the event loop.
    const QPointer<QSerialPort> p = slot.Handle;
    p->clearError();
    const qint64 written = p->write(reinterpret_cast<const char *>(bytes), count);
    if (written < 0)
        return failPort(link, port, tnSendDataDirect, systemError(p->error()));
    // A stalled line (flow control held off) must not block the program for ever:
    // what the port takes at once needs no wait; each wait lasts until some bytes
    // went out.
    p->flush();
    while (p->bytesToWrite() > 0) {
        const qint64 before = p->bytesToWrite();
        const TWaitResult w = waitDevice(link, p, link.ScaledWait(kLinkTimeout), [&p, before] {
            return p->bytesToWrite() < before || p->error() != QSerialPort::NoError;
        });
        if (w == TWaitResult::Aborted || w == TWaitResult::Closed || !samePort(slot, p))
            return failPort(link, port, tnSendDataDirect,
                            w == TWaitResult::Aborted || link.Aborted() ? leAborted : leNotOpen);
        if (p->bytesToWrite() >= before)
            break;
    }
    if (written < count || p->bytesToWrite() > 0)
        return failPort(link, port, tnSendDataDirect, leTransmitTimeout);
    slot.LastError = 0;
    traceCall(link, port, tnSendDataDirect, true);
    return true;
}

bool VeskComm_SendDataProtocol(TUnitLink &link, int port, const quint8 *payload, int length, int timeOut,
                               int address, bool transparent)
{
    Q_UNUSED(timeOut);
    const TLinkStep step(link);
    if (const int refusal = stepRefusal(link, step)) {
        if (isSocketMode(link))
            return failSocket(link, tnSendDataProtocol, refusal);
        return failPort(link, port, tnSendDataProtocol, refusal);
    }
    if (isSocketMode(link))
        return socketSend(link, payload, length);
    if (!validPort(port))
        return failPort(link, port, tnSendDataProtocol, leInvalidDevice);
    if (!link.PortTable[port].Handle)
        return failPort(link, port, tnSendDataProtocol, leNotOpen);
    if (length < 0 || length > 0xFFFF)
        return failPort(link, port, tnSendDataProtocol, leTxTooLarge);
    const QByteArray frame = EncodeSerialFrame(payload, length, quint8(address), transparent);
    const bool ok = VeskComm_SendDataDirect(link, port, reinterpret_cast<const quint8 *>(frame.constData()),
                                            int(frame.size()));
    traceCall(link, port, tnSendDataProtocol, ok);
    return ok;
}

bool VeskComm_ReadDataProtocol(TUnitLink &link, int port, quint8 *buffer, int &length, int timeOut, bool transparent)
{
    const TLinkStep step(link);
    if (const int refusal = stepRefusal(link, step)) {
        length = 0;
        if (isSocketMode(link))
            return failSocket(link, tnReadDataDirect, refusal);
        return failPort(link, port, tnReadDataProtocol, refusal);
    }
    if (isSocketMode(link))
        return socketReceive(link, buffer, length, timeOut);
    if (!validPort(port))
        return failPort(link, port, tnReadDataProtocol, leInvalidDevice);
    COMPARAM &slot = link.PortTable[port];
    if (!slot.Handle)
        return failPort(link, port, tnReadDataProtocol, leNotOpen);
    slot.LastError = 0;
    const bool ok = readFrame(link, port, buffer, length, timeOut, transparent);
    traceCall(link, port, tnReadDataDirect, ok);
    return ok;
}

bool VeskComm_Transaction(TUnitLink &link, int port, TLinkRequest &request)
{
    const int tries = request.Tries;
    const int max = request.RxLen;
    if (!request.TxBuf || request.TxLen < 1 || !request.RxBuf) {
        request.Error = leInvalidParameter;
        return false;
    }
    const TLinkStep step(link);
    if (const int refusal = stepRefusal(link, step)) {
        request.Error = refusal;
        return false;
    }
    const TWaitSign sign;
    const quint8 expected = quint8(request.TxBuf[0] + 1);
    const bool transparent = (request.Transparent & 0xFF) != 0;
    bool wrongAnswer = false;
    bool dropped = false;
    for (int done = 0;;) {
        request.Error = 0;
        request.RxLen = max;
        wrongAnswer = false;
        if (isSocketMode(link))
            dropWaitingBytes(link);
        else
            VeskComm_Flush(link, port, true, true);
        if (VeskComm_SendDataProtocol(link, port, request.TxBuf, request.TxLen, request.TimeOut, request.NodeId,
                                      transparent)) {
            int length = max;
            if (VeskComm_ReadDataProtocol(link, port, request.RxBuf, length, request.TimeOut, transparent)) {
                request.RxLen = length;
                // An empty answer is a wrong answer: its first byte was never received.
                if (length >= 1 && request.RxBuf[0] == expected)
                    return true;
                wrongAnswer = true;
            }
        }
        if (link.Aborted()) {
            // The tries end with the abort: whoever aborted looks after the line.
            request.Error = leAborted;
            return false;
        }
        if (link.LinkMode == lmDialupSocket && link.Owner && !link.Owner->IsRasConnected()) {
            link.TcpParam.LastError = leConnectionDropped;
            dropped = true;
            break;
        }
        if (++done >= tries)
            break;
    }
    request.Error = (wrongAnswer && !dropped) ? leWrongAnswer : VeskComm_GetLastErrorCode(link, port);
    if (request.Error == 0)
        request.Error = leReceiveTimeout;
    return false;
}

bool VeskComm_CheckAnswer(TUnitLink &link, bool exchanged, TLinkRequest &request, bool checkModem)
{
    if (exchanged) {
        if (request.RxLen >= 1 && request.TxBuf && request.RxBuf && request.RxBuf[0] == quint8(request.TxBuf[0] + 1))
            return true;
        request.Error = leWrongAnswer;
        return false;
    }
    // An aborted or refused exchange is not the line's fault: nothing to ask.
    if (VeskComm_Interrupted(request.Error))
        return false;
    if (checkModem && link.Owner && !link.Owner->IsModemCallConnected())
        request.Error = leModemDisconnected;
    if (request.Error == 0 && isSocketMode(link))
        request.Error = link.TcpParam.LastError;
    return false;
}

bool VeskComm_WaitForConnected(TUnitLink &link, QTcpSocket *socket, int ms)
{
    const TLinkStep step(link);
    if (!socket || stepRefusal(link, step) != 0)
        return false;
    const QPointer<QTcpSocket> s = socket;
    const TWaitResult w = waitDevice(link, s, ms, [&s] {
        return s->state() == QAbstractSocket::ConnectedState || s->state() == QAbstractSocket::UnconnectedState;
    });
    return w != TWaitResult::Closed && s && !link.Aborted() && s->state() == QAbstractSocket::ConnectedState;
}

bool VeskComm_Interrupted(int code)
{
    return code == leAborted || code == leLineBusy;
}

QString VeskComm_ErrorText(int code)
{
    if (code <= -1 && code >= leDeviceLockFailed && HasStr(2000 - code))
        return LoadStr(2000 - code);
    // The system's own words, as they stand.
    return QString::fromLocal8Bit(std::strerror(code));
}

} // namespace tw
