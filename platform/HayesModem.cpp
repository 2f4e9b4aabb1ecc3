#include "platform/HayesModem.h"

#include "platform/StringIds.h"
#include "platform/Dialogs.h"
#include "platform/LineWait.h"
#include "platform/Registry.h"
#include "platform/SerialLock.h"
#include "platform/StringTable.h"

#include <QCollator>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QFile>
#include <QFormLayout>
#include <QLineEdit>
#include <QSerialPort>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace tw {

namespace {

const QString kModemsKey = QStringLiteral("Modems");

bool isFinalResult(const QByteArray &line)
{
    return line == "OK" || line == "ERROR" || line.startsWith("CONNECT") || line == "BUSY" || line == "NO ANSWER"
        || line == "NO CARRIER" || line == "NO DIALTONE" || line == "NO DIAL TONE";
}

// Splits complete lines off the front of `buffer`; blank lines are dropped.
QList<QByteArray> takeLines(QByteArray &buffer)
{
    QList<QByteArray> lines;
    for (;;) {
        qsizetype end = -1;
        for (qsizetype i = 0; i < buffer.size() && end < 0; ++i)
            if (buffer.at(i) == '\r' || buffer.at(i) == '\n')
                end = i;
        if (end < 0)
            return lines;
        const QByteArray line = buffer.left(end).trimmed();
        buffer.remove(0, end + 1);
        if (!line.isEmpty())
            lines << line;
    }
}

} // namespace

THayesModem::THayesModem(QObject *parent) : QObject(parent), lock_(new TSerialLock), abort_(new TWaitAbort(this))
{
    Delay = [](int ms) { WaitWithEvents(ms); };
}

THayesModem::~THayesModem()
{
    Shutdown();
    delete lock_;
}

qint32 THayesModem::Initialize(Callback callback, quint32 &deviceCount)
{
    Shutdown();
    callback_ = std::move(callback);
    modems_.clear();
    Registry reg;
    if (reg.OpenKeyReadOnly(kModemsKey)) {
        guardMs_ = std::max(0, reg.ReadInteger(QStringLiteral("GuardTime"), 1000));
        responseMs_ = std::max(100, reg.ReadInteger(QStringLiteral("ResponseTime"), 5000));
        QStringList keys = reg.GetKeyNames();
        QCollator numeric;
        numeric.setNumericMode(true);
        std::sort(keys.begin(), keys.end(), numeric);
        for (const QString &key : keys) {
            Registry entry;
            if (!entry.OpenKeyReadOnly(kModemsKey + QLatin1Char('\\') + key))
                continue;
            TModemSettings m;
            m.Device = entry.ReadString(QStringLiteral("Device"));
            if (m.Device.isEmpty())
                continue;
            m.Name = entry.ReadString(QStringLiteral("Name"), m.Device);
            m.Speed = entry.ReadInteger(QStringLiteral("Speed"), m.Speed);
            m.Init = entry.ReadString(QStringLiteral("Init"), m.Init);
            m.UseCarrier = entry.ReadBool(QStringLiteral("UseCarrier"), m.UseCarrier);
            modems_ << m;
        }
    }
    initialized_ = true;
    deviceCount = quint32(modems_.size());
    return 0;
}

void THayesModem::Shutdown()
{
    if (openIndex_ >= 0)
        CloseLine(1);
    initialized_ = false;
}

const TModemSettings *THayesModem::Modem(quint32 device) const
{
    return device < quint32(modems_.size()) ? &modems_.at(int(device)) : nullptr;
}

QString THayesModem::LineName(quint32 device) const
{
    const TModemSettings *m = Modem(device);
    return m ? m->Name : QString();
}

bool THayesModem::IsDialString(const QString &number)
{
    static const QString allowed = QStringLiteral("0123456789+*#,WPT!@ wpt");
    if (number.trimmed().isEmpty())
        return false;
    return std::all_of(number.begin(), number.end(), [](QChar c) { return allowed.contains(c); });
}

void THayesModem::AbortWaits()
{
    abort_->Abort();
}

qint32 THayesModem::OpenLine(quint32 device, quint32 &line)
{
    line = 0;
    lastDetail_.clear();
    lockOwner_ = 0;
    abort_->Reset();
    if (!initialized_)
        return LINEERR_UNINITIALIZED;
    if (openIndex_ >= 0)
        return LINEERR_RESOURCEUNAVAIL;
    if (device == LINEMAPPER) {
        for (int i = 0; i < modems_.size() && !abort_->Aborted(); ++i)
            if (tryOpen(i))
                break;
    } else if (device < quint32(modems_.size())) {
        tryOpen(int(device));
    } else {
        return LINEERR_BADDEVICEID;
    }
    if (openIndex_ < 0)
        return modems_.isEmpty() ? LINEERR_NODEVICE : LINEERR_RESOURCEUNAVAIL;
    line = 1;
    return 0;
}

bool THayesModem::tryOpen(int index)
{
    const TModemSettings &m = modems_.at(index);
    if (!lock_->Acquire(m.Device, &lockOwner_)) {
        const QString blocker = lockOwner_ == kLockNamesNoProcess ? SerialLockBlocker(m.Device) : QString();
        lastDetail_ = !blocker.isEmpty() ? Format(LoadStr(IDS_LINK_MODEM_LOCK_NO_PROCESS), {m.Device, blocker})
            : lockOwner_                 ? Format(LoadStr(IDS_LINK_MODEM_LOCKED), {m.Device, lockOwner_})
                                         : Format(LoadStr(IDS_LINK_MODEM_NO_LOCK), {m.Device, SerialLockDir()});
        return false;
    }
    // The second descriptor: it keeps the line (and DTR) up while the port is lent
    // and closed by its borrower, and serves the hang-up.
    holdFd_ = ::open(QFile::encodeName(m.Device).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (holdFd_ < 0) {
        lastDetail_ = Format(LoadStr(IDS_LINK_MODEM_OPEN_FAILED), {m.Device, QString::fromLocal8Bit(std::strerror(errno))});
        lock_->Release();
        return false;
    }
    const TSerialPortOpen opened = OpenSerialPort(m.Device, false);
    port_ = opened.Port;
    if (!port_) {
        lastDetail_ = Format(LoadStr(IDS_LINK_MODEM_OPEN_FAILED), {m.Device, opened.ErrorText});
        closePort();
        return false;
    }
    if (!port_->setBaudRate(m.Speed) || !port_->setDataBits(QSerialPort::Data8)
        || !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop)
        || !port_->setFlowControl(QSerialPort::NoFlowControl)) {
        lastDetail_ = Format(LoadStr(IDS_LINK_MODEM_OPEN_FAILED), {m.Device, port_->errorString()});
        closePort();
        return false;
    }
    port_->setDataTerminalReady(true); // a pseudo-terminal has no modem control lines
    port_->clear(QSerialPort::AllDirections);
    openIndex_ = index;
    QByteArray reply;
    const QString init = m.Init.trimmed().isEmpty() ? QStringLiteral("AT") : m.Init.trimmed();
    bool answered = command(init.toLatin1(), &reply) && reply == "OK";
    if (!answered && !abort_->Aborted() && port_ && openIndex_ == index) {
        // A modem still in a call (one a copy of the program left up when it was
        // killed) passes the command on to the far end. It is put on hook as a
        // call is at its end, and asked once more.
        hangUpLeftCall();
        answered = !abort_->Aborted() && port_ && openIndex_ == index && command(init.toLatin1(), &reply)
                   && reply == "OK";
    }
    if (!answered) {
        lastDetail_ = Format(LoadStr(IDS_LINK_MODEM_NO_RESPONSE), {m.Name, init});
        closePort();
        return false;
    }
    phase_ = Phase::None;
    pending_.clear();
    connect(port_, &QSerialPort::readyRead, this, &THayesModem::readResults);
    return true;
}

void THayesModem::closePort()
{
    if (port_ && !lent_) {
        port_->disconnect(this);
        port_->close();
        delete port_;
    }
    port_ = nullptr;
    lent_ = false;
    lentPort_ = nullptr;
    // A wait on the held descriptor (closing from inside it) ends before it goes.
    qDeleteAll(findChildren<QSocketNotifier *>(Qt::FindDirectChildrenOnly));
    if (holdFd_ >= 0)
        ::close(holdFd_);
    holdFd_ = -1;
    lock_->Release();
    openIndex_ = -1;
    phase_ = Phase::None;
}

// A command and its final result, waiting at most the response time. The line may
// be closed or the wait aborted meanwhile: false.
bool THayesModem::command(const QByteArray &text, QByteArray *reply)
{
    reply->clear();
    QByteArray buffer;
    const QPointer<QSerialPort> port = port_;
    port->clearError();
    port->write(text + '\r');
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < responseMs_) {
        TLineWait wait(abort_);
        wait.Watch(port)
            .WakeOn(port.data(), &QIODevice::readyRead)
            .WakeOn(port.data(), &QSerialPort::errorOccurred);
        const TWaitResult w = wait.Until(int(std::max<qint64>(1, responseMs_ - timer.elapsed())), [&port] {
            return port->bytesAvailable() > 0 || port->error() != QSerialPort::NoError;
        });
        if (w == TWaitResult::Aborted || w == TWaitResult::Closed || port != port_)
            return false;
        if (port->bytesAvailable() == 0) {
            if (port->error() != QSerialPort::NoError)
                return false;
            continue;
        }
        buffer += port->readAll();
        for (const QByteArray &line : takeLines(buffer)) {
            if (isFinalResult(line)) {
                *reply = line;
                return true;
            }
        }
    }
    return false;
}

void THayesModem::post(quint32 message, quint32 p1, quint32 p2, quint32 p3)
{
    const quint32 handle = phase_ == Phase::None ? 0 : 1;
    QMetaObject::invokeMethod(
        this,
        [this, handle, message, p1, p2, p3] {
            if (callback_)
                callback_(handle, message, 0, p1, p2, p3);
        },
        Qt::QueuedConnection);
}

void THayesModem::readResults()
{
    if (!port_ || lent_)
        return;
    pending_ += port_->readAll();
    for (const QByteArray &line : takeLines(pending_)) {
        if (phase_ != Phase::Dialing)
            continue;
        result(line);
        if (phase_ == Phase::Connected) {
            // What follows belongs to the unit: leave it to the port's borrower.
            port_->disconnect(this);
            pending_.clear();
            return;
        }
    }
}

void THayesModem::result(const QByteArray &line)
{
    if (line.startsWith("CONNECT")) {
        bool ok = false;
        const quint32 rate = line.mid(7).trimmed().split('/').value(0).toUInt(&ok);
        rate_ = ok && rate > 0 ? rate : quint32(modems_.at(openIndex_).Speed);
        phase_ = Phase::Connected;
        post(LINE_CALLSTATE, LINECALLSTATE_CONNECTED, 0);
    } else if (line == "BUSY") {
        phase_ = Phase::Ended;
        post(LINE_CALLSTATE, LINECALLSTATE_BUSY, 0);
    } else if (line == "NO ANSWER") {
        phase_ = Phase::Ended;
        post(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NOANSWER);
    } else if (line == "NO CARRIER") {
        phase_ = Phase::Ended;
        post(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_UNAVAIL);
    } else if (line == "NO DIALTONE" || line == "NO DIAL TONE") {
        phase_ = Phase::Ended;
        post(LINE_CALLSTATE, LINECALLSTATE_DISCONNECTED, LINEDISCONNECTMODE_NODIALTONE);
    } else if (line == "ERROR") {
        phase_ = Phase::Ended;
        post(LINE_REPLY, requestId_, quint32(LINEERR_OPERATIONFAILED));
    } else if (line == "RINGING" || line == "RING") {
        post(LINE_CALLSTATE, LINECALLSTATE_RINGBACK, 0);
    }
}

qint32 THayesModem::MakeCall(quint32 line, quint32 &call, const QString &number)
{
    call = 0;
    if (line != 1 || openIndex_ < 0 || !port_ || lent_)
        return LINEERR_INVALLINEHANDLE;
    if (phase_ == Phase::Dialing || phase_ == Phase::Connected)
        return LINEERR_RESOURCEUNAVAIL;
    if (!IsDialString(number))
        return LINEERR_INVALADDRESS;
    pending_.clear();
    port_->readAll();
    port_->write("ATD" + number.toLatin1() + '\r');
    port_->flush();
    phase_ = Phase::Dialing;
    call = 1;
    requestId_ = requestId_ % 0x7FFF + 1;
    post(LINE_REPLY, requestId_, 0);
    post(LINE_CALLSTATE, LINECALLSTATE_DIALING, 0);
    return qint32(requestId_);
}

void THayesModem::writeRaw(const QByteArray &bytes)
{
    qsizetype at = 0;
    QElapsedTimer timer;
    timer.start();
    // The line may be closed while a wait runs the event loop: holdFd_ is then -1.
    while (holdFd_ >= 0 && at < bytes.size() && timer.elapsed() < responseMs_) {
        const ssize_t put = ::write(holdFd_, bytes.constData() + at, size_t(bytes.size() - at));
        if (put > 0)
            at += put;
        else if (put < 0 && errno != EINTR && errno != EAGAIN)
            return;
        else if (put < 0 && errno == EAGAIN)
            waitHeld(QSocketNotifier::Write, int(std::max<qint64>(1, responseMs_ - timer.elapsed())));
    }
    if (holdFd_ >= 0)
        ::tcdrain(holdFd_);
}

// The port open on the device while the layer talks to the modem itself: its own
// (dialling) or the call's port that its borrower still has open. Null when none.
QSerialPort *THayesModem::replyPort() const
{
    if (port_ && !lent_)
        return port_;
    return lentPort_.data();
}

// Waits until the held descriptor can be read (or written), at most waitMs. False
// when the time is up or the line was closed meanwhile.
bool THayesModem::waitHeld(QSocketNotifier::Type type, int waitMs)
{
    if (holdFd_ < 0)
        return false;
    pollfd p{holdFd_, short(type == QSocketNotifier::Read ? POLLIN : POLLOUT), 0};
    if (::poll(&p, 1, 0) > 0)
        return true;
    // A child of the layer: closing the line deletes it, which ends the wait.
    const QPointer<QSocketNotifier> notifier = new QSocketNotifier(holdFd_, type, this);
    bool fired = false;
    TLineWait wait;
    wait.Watch(notifier).WakeOn(notifier.data(), &QSocketNotifier::activated);
    connect(notifier.data(), &QSocketNotifier::activated, this, [&fired] { fired = true; });
    wait.Until(waitMs, [&fired] { return fired; });
    const bool ready = fired && notifier;
    delete notifier.data();
    return ready;
}

// What the modem sends within waitMs: empty when nothing came or the line closed.
// A port open on the device reads it (one reader for the device); else the held
// descriptor does.
QByteArray THayesModem::readSome(int waitMs)
{
    if (const QPointer<QSerialPort> port = replyPort()) {
        port->clearError();
        TLineWait wait;
        wait.Watch(port)
            .WakeOn(port.data(), &QIODevice::readyRead)
            .WakeOn(port.data(), &QSerialPort::errorOccurred);
        const TWaitResult w = wait.Until(waitMs, [&port] {
            return port->bytesAvailable() > 0 || port->error() != QSerialPort::NoError;
        });
        return w == TWaitResult::Ready && port ? port->readAll() : QByteArray();
    }
    if (!waitHeld(QSocketNotifier::Read, waitMs))
        return QByteArray();
    char buffer[256];
    const ssize_t n = ::read(holdFd_, buffer, sizeof buffer);
    return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
}

// What the modem sends within waitMs, until a final result line; with commandReply
// only the reply to a plain command (OK or ERROR) ends the wait, so a late result
// of an earlier dial is not taken for it.
QByteArray THayesModem::drainRaw(int waitMs, bool commandReply)
{
    const auto ends = [commandReply](const QByteArray &line) {
        return commandReply ? line == "OK" || line == "ERROR" : isFinalResult(line);
    };
    QByteArray got;
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        const qint64 left = waitMs - timer.elapsed();
        if (left <= 0)
            return got;
        const QByteArray chunk = readSome(int(left));
        if (chunk.isEmpty())
            return got;
        got += chunk;
        QByteArray copy = got;
        const QList<QByteArray> lines = takeLines(copy);
        if (std::any_of(lines.begin(), lines.end(), ends) && (got.endsWith('\n') || got.endsWith('\r')))
            return got;
    }
}

bool THayesModem::escapeToCommandMode()
{
    Delay(guardMs_);
    if (holdFd_ < 0)
        return false; // closed meanwhile
    writeRaw("+++");
    Delay(guardMs_);
    QByteArray reply = drainRaw(guardMs_ + 200, true);
    return reply.contains("OK");
}

bool THayesModem::pulseDtr()
{
    int dtr = TIOCM_DTR;
    if (holdFd_ < 0 || ::ioctl(holdFd_, TIOCMBIC, &dtr) != 0)
        return false;
    Delay(std::max(guardMs_, 500));
    if (holdFd_ >= 0) // not closed meanwhile
        ::ioctl(holdFd_, TIOCMBIS, &dtr);
    return true;
}

void THayesModem::escapeAndHangUp()
{
    if (!escapeToCommandMode() && holdFd_ < 0)
        return;
    writeRaw("ATH\r");
    drainRaw(std::min(responseMs_, 2000), true);
}

void THayesModem::hangUpConnected()
{
    if (holdFd_ < 0 || pulseDtr())
        return;
    // No modem control lines: the escape sequence, then the hang-up command.
    escapeAndHangUp();
}

void THayesModem::hangUpLeftCall()
{
    // Both: a modem may be set to ignore DTR, and a device may have no such line.
    pulseDtr();
    if (holdFd_ >= 0)
        escapeAndHangUp();
    if (port_ && !lent_)
        port_->readAll(); // what the far end or the modem sent meanwhile
}

qint32 THayesModem::Drop(quint32 call)
{
    if (call != 1 || openIndex_ < 0 || phase_ == Phase::None)
        return LINEERR_INVALCALLHANDLE;
    // The phase first: the waits below run the event loop, and a drop or a close
    // coming meanwhile finds no call left to hang up.
    const Phase phase = phase_;
    phase_ = Phase::None;
    if (phase == Phase::Dialing) {
        // Any character ends the dialling; then make sure the line is on hook.
        if (port_ && !lent_)
            port_->disconnect(this);
        // The modem answers the abort (NO CARRIER) before it takes a command.
        writeRaw("\r");
        Delay(200);
        drainRaw(std::min(responseMs_, 2000));
        writeRaw("ATH\r");
        drainRaw(std::min(responseMs_, 2000), true);
    } else if (phase == Phase::Connected) {
        hangUpConnected();
    }
    if (port_ && !lent_) {
        port_->readAll();
        pending_.clear();
        connect(port_, &QSerialPort::readyRead, this, &THayesModem::readResults, Qt::UniqueConnection);
    }
    requestId_ = requestId_ % 0x7FFF + 1;
    return qint32(requestId_);
}

qint32 THayesModem::CallRate(quint32 call, quint32 &rate) const
{
    rate = 0;
    if (call != 1 || phase_ != Phase::Connected)
        return LINEERR_INVALCALLHANDLE;
    rate = rate_;
    return 0;
}

QSerialPort *THayesModem::LendPort(quint32 call)
{
    if (call != 1 || phase_ != Phase::Connected || !port_ || lent_)
        return nullptr;
    port_->disconnect(this);
    lent_ = true;
    QSerialPort *p = port_;
    port_ = nullptr;
    lentPort_ = p;
    return p;
}

qint32 THayesModem::CallState(quint32 call, quint32 &state)
{
    state = 0;
    if (call != 1 || openIndex_ < 0)
        return LINEERR_INVALCALLHANDLE;
    switch (phase_) {
    case Phase::None: state = LINECALLSTATE_IDLE; return 0;
    case Phase::Dialing: state = LINECALLSTATE_DIALING; return 0;
    case Phase::Ended: state = LINECALLSTATE_DISCONNECTED; return 0;
    case Phase::Connected: break;
    }
    if (!lent_) {
        state = LINECALLSTATE_CONNECTED;
        return 0;
    }
    int lines = 0;
    if (modems_.at(openIndex_).UseCarrier && ::ioctl(holdFd_, TIOCMGET, &lines) == 0) {
        state = (lines & TIOCM_CAR) ? LINECALLSTATE_CONNECTED : LINECALLSTATE_DISCONNECTED;
    } else {
        // Ask the modem: back online means the call is still there.
        escapeToCommandMode();
        writeRaw("ATO\r");
        const QByteArray reply = drainRaw(responseMs_);
        // Dropped or closed while the modem was asked: the call is gone.
        if (openIndex_ < 0 || phase_ != Phase::Connected) {
            state = LINECALLSTATE_DISCONNECTED;
            return 0;
        }
        state = reply.contains("CONNECT") ? LINECALLSTATE_CONNECTED : LINECALLSTATE_DISCONNECTED;
    }
    if (state == LINECALLSTATE_DISCONNECTED)
        phase_ = Phase::Ended;
    return 0;
}

qint32 THayesModem::CloseLine(quint32 line)
{
    if (line != 1 || openIndex_ < 0)
        return LINEERR_INVALLINEHANDLE;
    // Closing the port need not put the modem on hook: a call still dialling or up
    // is hung up first.
    if (phase_ == Phase::Dialing || phase_ == Phase::Connected)
        Drop(1);
    closePort();
    return 0;
}

qint32 THayesModem::ConfigDialog(quint32 device, QWidget *owner)
{
    if (device >= quint32(modems_.size()))
        return LINEERR_BADDEVICEID;
    TModemSettings &m = modems_[int(device)];
    QDialog dialog(owner);
    dialog.setObjectName(QStringLiteral("ModemConfigDlg"));
    dialog.setWindowTitle(m.Name);
    auto *form = new QFormLayout(&dialog);
    auto *editDevice = new QLineEdit(m.Device, &dialog);
    editDevice->setObjectName(QStringLiteral("EditDevice"));
    auto *comboSpeed = new QComboBox(&dialog);
    comboSpeed->setObjectName(QStringLiteral("ComboSpeed"));
    for (int speed : {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200})
        comboSpeed->addItem(QString::number(speed), speed);
    comboSpeed->setCurrentIndex(std::max(0, comboSpeed->findData(m.Speed)));
    auto *editInit = new QLineEdit(m.Init, &dialog);
    editInit->setObjectName(QStringLiteral("EditInit"));
    form->addRow(LoadStr(IDS_LINK_MODEM_CFG_DEVICE), editDevice);
    form->addRow(LoadStr(IDS_LINK_MODEM_CFG_SPEED), comboSpeed);
    form->addRow(LoadStr(IDS_LINK_MODEM_CFG_INIT), editInit);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    form->addRow(buttons);
    connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    if (ExecModal(&dialog) != QDialog::Accepted)
        return 0;
    // The initialisation command is one command line: no line breaks in it.
    QString init = editInit->text();
    init.remove(QLatin1Char('\r'));
    init.remove(QLatin1Char('\n'));
    m.Device = editDevice->text().trimmed();
    m.Speed = comboSpeed->currentData().toInt();
    m.Init = init;
    Registry reg;
    QStringList keys;
    if (reg.OpenKeyReadOnly(kModemsKey))
        keys = reg.GetKeyNames();
    QCollator numeric;
    numeric.setNumericMode(true);
    std::sort(keys.begin(), keys.end(), numeric);
    // The n-th listed modem is the n-th key that names a device.
    int seen = -1;
    for (const QString &key : keys) {
        Registry entry;
        if (!entry.OpenKeyReadOnly(kModemsKey + QLatin1Char('\\') + key)
            || entry.ReadString(QStringLiteral("Device")).isEmpty())
            continue;
        if (++seen != int(device))
            continue;
        entry.CloseKey();
        if (entry.OpenKey(kModemsKey + QLatin1Char('\\') + key, true)) {
            entry.WriteString(QStringLiteral("Device"), m.Device);
            entry.WriteInteger(QStringLiteral("Speed"), m.Speed);
            entry.WriteString(QStringLiteral("Init"), m.Init);
            entry.SyncAndSay();
        }
        break;
    }
    return 0;
}

} // namespace tw
