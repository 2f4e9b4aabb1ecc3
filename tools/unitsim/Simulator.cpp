/*
 * Runs one simulated unit on a pair of TCP servers, a pseudo-terminal or a serial device: each
 * received frame becomes a logged request, the configured faults are applied to it, and the unit's
 * answer goes back. start opens the log and the line. On TCP, acceptConnections and accept turn
 * each connection into a Channel, which addChannel wires to onRequest. onRequest asks the Unit to
 * inspect and handle the request, folds the faults taken for it into one plan, then shapes and
 * sends the answer bytes. restart, relisten and closeServers let the unit go away and come back,
 * sharing away_ and refuseConnections_ with accept, and every event becomes one JSON line through
 * log.
 */
#include "Simulator.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpSocket>
#include <QTimer>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace unitsim {
namespace {

// Formats a request code as "0x" and at least two upper-case hex digits, e.g. 10 gives "0x0A" and
// 300 gives "0x12C".
QString codeHex(int code)
{
    return QStringLiteral("0x") + QString::number(code, 16).rightJustified(2, QLatin1Char('0')).toUpper();
}

// Maps a numeric baud rate to its termios speed constant. A rate outside the listed set clears *ok
// and returns B9600, so the caller must check *ok before using the result.
speed_t baudConstant(int baud, bool *ok)
{
    *ok = true;
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: *ok = false; return B9600;
    }
}

// Reads errno as it is now, so it has to be called before any other call that could change errno;
// every error path in start calls it first.
QString systemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

} // namespace

// started_ is the zero point of the "t" field that log adds to every entry.
Simulator::Simulator(Unit &unit, QList<Fault> faults, const Options &options, QObject *parent)
    : QObject(parent), unit_(unit), faults_(std::move(faults)), options_(options)
{
    started_.start();
}

// Removes the pty link only while it is still a symbolic link to this simulator's own pty, so a
// link that another run made at the same path is left alone; then closes the slave side that start
// kept open.
Simulator::~Simulator()
{
    if (!options_.ptyLink.isEmpty() && options_.line == Options::Pty) {
        const QFileInfo link(options_.ptyLink);
        if (link.isSymLink() && link.symLinkTarget() == ptyName_)
            ::unlink(QFile::encodeName(options_.ptyLink).constData());
    }
    if (ptySlave_ >= 0)
        ::close(ptySlave_);
}

// The log is opened before the line, so that events from setting up the line (such as "refusing")
// are recorded; if the log cannot be written, start fails before any line is opened.
bool Simulator::start(QString *ready, QString *error)
{
    if (!options_.logFile.isEmpty()) {
        logFile_.setFileName(options_.logFile);
        if (!logFile_.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *error = QStringLiteral("cannot write the log %1: %2").arg(options_.logFile, logFile_.errorString());
            return false;
        }
    }

    // TCP returns here without an FdChannel: each connection becomes its own channel later, in
    // accept.
    if (options_.line == Options::Tcp) {
        connect(&server_, &QTcpServer::newConnection, this, &Simulator::acceptConnections);
        connect(&alsoServer_, &QTcpServer::newConnection, this, &Simulator::acceptConnections);
        if (!listen(error))
            return false;
        *ready = QStringLiteral("tcp %1:%2").arg(options_.address.toString()).arg(options_.port);
        // Refuse faults are applied once, here. Their connection counts are added together into
        // refuseConnections_, which accept spends one per connection. A positive ms also closes
        // the servers, so the system itself refuses connections until relisten opens them again.
        for (const Fault &f : faults_) {
            if (f.kind != FaultKind::Refuse)
                continue;
            refuseConnections_ += f.connections;
            if (f.ms > 0) {
                closeServers(); // connecting now is refused by the system
                log(QJsonObject{{QStringLiteral("event"), QStringLiteral("refusing")}, {QStringLiteral("ms"), f.ms}});
                QTimer::singleShot(f.ms, this, &Simulator::relisten);
            }
        }
        return true;
    }

    // For pty and serial there is one file descriptor, which becomes the unit's only channel; each
    // failure path below closes it before returning.
    int fd = -1;
    if (options_.line == Options::Pty) {
        // The master side is the channel; grantpt and unlockpt must succeed before ptsname names a
        // slave that can be opened.
        fd = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (fd < 0 || ::grantpt(fd) != 0 || ::unlockpt(fd) != 0) {
            *error = QStringLiteral("cannot make a pseudo-terminal: %1").arg(systemError());
            return false;
        }
        ptyName_ = QFile::decodeName(::ptsname(fd));
        // The unit keeps the other side open itself, so that the line stays usable
        // while the program opens and closes it; raw mode, no echo.
        ptySlave_ = ::open(::ptsname(fd), O_RDWR | O_NOCTTY);
        termios t{};
        if (ptySlave_ < 0 || ::tcgetattr(ptySlave_, &t) != 0) {
            *error = QStringLiteral("cannot open %1: %2").arg(ptyName_, systemError());
            ::close(fd);
            return false;
        }
        ::cfmakeraw(&t);
        ::tcsetattr(ptySlave_, TCSANOW, &t);
        // An existing path at the link name is replaced only when it is a symbolic link; a regular
        // file or directory there stops start with an error.
        const QFileInfo link(options_.ptyLink);
        if (link.exists() || link.isSymLink()) {
            if (!link.isSymLink()) {
                *error = QStringLiteral("%1 exists and is not a symbolic link").arg(options_.ptyLink);
                ::close(fd);
                return false;
            }
            ::unlink(QFile::encodeName(options_.ptyLink).constData());
        }
        if (::symlink(::ptsname(fd), QFile::encodeName(options_.ptyLink).constData()) != 0) {
            *error = QStringLiteral("cannot link %1 to %2: %3").arg(options_.ptyLink, ptyName_, systemError());
            ::close(fd);
            return false;
        }
        *ready = QStringLiteral("pty ") + ptyName_;
    } else {
        // O_NONBLOCK on open stops the open from waiting for the carrier of a modem line; the
        // descriptor is set non-blocking again after both branches.
        fd = ::open(QFile::encodeName(options_.serialDevice).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) {
            *error = QStringLiteral("cannot open %1: %2").arg(options_.serialDevice, systemError());
            return false;
        }
        // The rate is checked before tcgetattr, so an unsupported rate is reported as such even on
        // a device that is not a terminal.
        bool known = false;
        const speed_t speed = baudConstant(options_.baud, &known);
        termios t{};
        if (!known || ::tcgetattr(fd, &t) != 0) {
            *error = known ? QStringLiteral("%1 is not a serial device: %2").arg(options_.serialDevice, systemError())
                           : QStringLiteral("baud rate %1 is not supported").arg(options_.baud);
            ::close(fd);
            return false;
        }
        ::cfmakeraw(&t);
        // cfmakeraw leaves CLOCAL and CREAD as they were; they are set so that modem control lines
        // are ignored and the receiver is on.
        t.c_cflag |= CLOCAL | CREAD;
        ::cfsetispeed(&t, speed);
        ::cfsetospeed(&t, speed);
        if (::tcsetattr(fd, TCSANOW, &t) != 0) {
            *error = QStringLiteral("cannot set up %1: %2").arg(options_.serialDevice, systemError());
            ::close(fd);
            return false;
        }
        *ready = QStringLiteral("serial ") + options_.serialDevice;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    // Channel ids come from the same counter as TCP channels, so the "conn" values in the log stay
    // unique.
    fdChannel_ = new FdChannel(nextChannelId_++, fd, unit_.fastProtocol(), options_.paceBaud, this);
    addChannel(fdChannel_);
    // With a modem, the Modem sits between the channel and the unit: it answers on the channel,
    // the channel hands its bytes to it, and its events go into the same log.
    if (options_.modem) {
        modem_ = new Modem(options_.modemOptions, fdChannel_, [this](QJsonObject e) { log(std::move(e)); }, this);
        fdChannel_->setModem(modem_);
    }
    return true;
}

// Listens on the first address at the asked port, then on the second address at the port the first
// one got. With port 0 the system may pick a port that is taken on the second address; the first
// server is then closed and another port is tried, up to 51 tries. With a fixed port a clash fails
// at once, and options_.port is put back to the asked value.
bool Simulator::listen(QString *error)
{
    const quint16 asked = options_.port;
    // A free port of the first address may be taken on the second: another one
    // is picked then.
    for (int tries = 0;; ++tries) {
        if (!server_.listen(options_.address, asked)) {
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(options_.address.toString())
                         .arg(asked)
                         .arg(server_.errorString());
            return false;
        }
        // The port actually bound (the picked one when 0 was asked) is kept, so the ready text and
        // relisten use it.
        options_.port = server_.serverPort();
        if (options_.alsoAddress.isNull() || alsoServer_.listen(options_.alsoAddress, options_.port))
            return true;
        server_.close();
        if (asked != 0 || tries >= 50) {
            *error = QStringLiteral("cannot listen on %1:%2: %3")
                         .arg(options_.alsoAddress.toString())
                         .arg(options_.port)
                         .arg(alsoServer_.errorString());
            options_.port = asked;
            return false;
        }
    }
}

// Closing the listening sockets makes new connection attempts fail at the system level. This is
// unlike refuseConnections_, where accept takes the connection and then aborts it.
void Simulator::closeServers()
{
    server_.close();
    alsoServer_.close();
}

// Returns at once if every needed server is already listening. Otherwise it reopens whichever
// server is closed, on the stored port. If either one fails, it tries again every 100 ms, and it
// logs "listening" only once both are open.
void Simulator::relisten()
{
    const bool second = !options_.alsoAddress.isNull();
    if (server_.isListening() && (!second || alsoServer_.isListening()))
        return;
    const bool first = server_.isListening() || server_.listen(options_.address, options_.port);
    if (!first || (second && !alsoServer_.isListening() && !alsoServer_.listen(options_.alsoAddress, options_.port))) {
        QTimer::singleShot(100, this, &Simulator::relisten); // the port may still be held a moment
        return;
    }
    log(QJsonObject{{QStringLiteral("event"), QStringLiteral("listening")}});
}

void Simulator::acceptConnections()
{
    // Both servers are drained through the same accept, so the two addresses behave as one unit.
    for (QTcpServer *server : {&server_, &alsoServer_})
        while (server->hasPendingConnections())
            accept(server->nextPendingConnection());
}

void Simulator::accept(QTcpSocket *socket)
{
    // While away_ is set, every connection is refused and the refusal count is left alone.
    // Otherwise a positive refuseConnections_ refuses this connection and drops the count by one.
    // A refused socket is aborted, which discards anything pending.
    if (away_ || refuseConnections_ > 0) {
        if (!away_)
            --refuseConnections_;
        log(QJsonObject{{QStringLiteral("event"), QStringLiteral("refused")},
                        {QStringLiteral("peer"), socket->peerAddress().toString()}});
        socket->abort();
        socket->deleteLater();
        return;
    }
    // paceBaud is handed to every TCP channel as given.
    auto *channel = new TcpChannel(nextChannelId_++, socket, options_.paceBaud, this);
    log(QJsonObject{{QStringLiteral("event"), QStringLiteral("connect")},
                    {QStringLiteral("conn"), channel->id()},
                    {QStringLiteral("peer"), channel->peer()},
                    {QStringLiteral("at"), socket->localAddress().toString()}});
    addChannel(channel);
}

// The closed handler takes the channel out of channels_, so restart's loop over open channels
// never reaches a closed one; lastAnswers_ keeps its entry under the old id.
void Simulator::addChannel(Channel *channel)
{
    channels_.append(channel);
    connect(channel, &Channel::received, this, &Simulator::onRequest);
    connect(channel, &Channel::closed, this, [this](Channel *c) {
        channels_.removeAll(c);
        log(QJsonObject{{QStringLiteral("event"), QStringLiteral("disconnect")}, {QStringLiteral("conn"), c->id()}});
    });
}

// Offers the request to every fault in list order; each fault's take decides whether it acts on
// this request. The returned pointers point into faults_ and stay valid only while that list is
// unchanged.
QList<Fault *> Simulator::takeFaults(const RequestInfo &info)
{
    QList<Fault *> out;
    for (Fault &f : faults_)
        if (f.take(info))
            out.append(&f);
    return out;
}

// Frame errors and frames for another address are logged before any fault is taken, so they use up
// no fault. Acting faults are first folded into flags and then applied in a fixed order: hang-up,
// then drop or no answer, then the unit's own refusal, then lost, then shaping and sending. The
// unit runs the request only after the no-answer and drop-before exits, so those leave its state
// unchanged, while a lost answer has already changed it.
void Simulator::onRequest(Channel *channel, const Received &frame)
{
    // While restarting, requests are ignored and leave no log entry.
    if (away_)
        return;
    if (!frame.ok) {
        QJsonObject e{{QStringLiteral("event"), QStringLiteral("frame_error")},
                      {QStringLiteral("conn"), channel->id()},
                      {QStringLiteral("error"), frame.error}};
        log(e);
        if (!channel->isSerial())
            channel->close(); // a socket stream without message boundaries cannot go on
        return;
    }
    // On a serial line, frames addressed to another node id are logged and left unanswered.
    if (channel->isSerial() && frame.address != unit_.nodeId()) {
        log(QJsonObject{{QStringLiteral("event"), QStringLiteral("other_address")},
                        {QStringLiteral("conn"), channel->id()},
                        {QStringLiteral("address"), frame.address}});
        return;
    }
    const QByteArray &request = frame.payload;
    const RequestInfo info = unit_.inspect(request);
    QJsonObject entry{{QStringLiteral("event"), QStringLiteral("request")},
                      {QStringLiteral("conn"), channel->id()},
                      {QStringLiteral("code"), info.code},
                      {QStringLiteral("code_hex"), codeHex(info.code)},
                      {QStringLiteral("length"), request.size()}};
    if (channel->isSerial())
        entry[QStringLiteral("address")] = frame.address;

    const QList<Fault *> acting = takeFaults(info);
    QJsonArray faultNames;
    bool noAnswer = false, lost = false, dropBefore = false, dropAfter = false, badCheck = false, hangUp = false;
    bool previousFirst = false, emptied = false;
    int repeatMs = -1, repeatCopies = 1;
    int delay = 0, parts = 1, gap = 0, wrongCode = -1, restartMs = -1, restartRefuse = 0, cutTo = -1;
    QByteArray garbage;
    BlockTweak tweak;
    // Delays add up and garbage bytes are joined together; for the other kinds, the last acting
    // fault in list order wins. For example, Delay faults of 200 and 300 ms give 500 ms.
    for (const Fault *f : acting) {
        faultNames.append(f->name());
        switch (f->kind) {
        case FaultKind::Delay: delay += f->ms; break;
        case FaultKind::NoAnswer: noAnswer = true; break;
        case FaultKind::Lost: lost = true; break;
        // WrongCode without a value puts the request's own code in the answer's first byte.
        case FaultKind::WrongCode: wrongCode = f->value >= 0 ? f->value : info.code; break;
        case FaultKind::BadCheck: badCheck = true; break;
        case FaultKind::Garbage: garbage += f->bytes; break;
        case FaultKind::Split:
            parts = f->parts;
            gap = f->ms;
            break;
        case FaultKind::Trickle:
            // With the largest possible part count the answer goes out one byte per part, gap ms
            // apart.
            parts = std::numeric_limits<int>::max(); // one byte a part
            gap = f->ms;
            break;
        case FaultKind::WrongBlock: tweak.wrongBlock = true; break;
        case FaultKind::WrongArchive: tweak.wrongArchive = true; break;
        // answerFirst chooses between dropping after the answer has been queued and dropping
        // before the unit handles the request.
        case FaultKind::Drop: (f->answerFirst ? dropAfter : dropBefore) = true; break;
        case FaultKind::Restart:
            restartMs = f->ms;
            restartRefuse = f->connections;
            break;
        case FaultKind::HangUp: hangUp = true; break;
        // Cut without a value becomes 0, which the truncation below reads as half the answer.
        case FaultKind::Cut: cutTo = f->value >= 0 ? f->value : 0; break;
        // Refuse acts only when connections are made (in start and after a restart), so here it
        // only shows up in the logged fault names.
        case FaultKind::Refuse: break;
        case FaultKind::Repeat:
            repeatMs = f->ms;
            repeatCopies = f->copies;
            break;
        case FaultKind::Previous: previousFirst = true; break;
        // Empty acts only on block requests; the archive is emptied after the unit has built this
        // answer from it.
        case FaultKind::Empty: emptied = info.isBlock; break;
        }
    }
    if (!faultNames.isEmpty())
        entry[QStringLiteral("faults")] = faultNames;
    // A hang-up is reported through the modem only when the request came in on the modem's own
    // channel; on any other serial line nothing is closed and the request simply goes unanswered.
    if (hangUp) {
        // The far end hangs up instead of answering: a modem says so, a socket closes.
        entry[QStringLiteral("answer")] = QJsonValue::Null;
        log(entry);
        if (modem_ && channel == fdChannel_)
            modem_->remoteHangUp();
        else if (!channel->isSerial())
            channel->close();
        return;
    }
    // A serial line cannot be closed, so a Drop fault there becomes no answer, whichever side of
    // the answer it was set for.
    if (channel->isSerial() && (dropBefore || dropAfter)) {
        entry[QStringLiteral("note")] = QStringLiteral("a serial line cannot be dropped: no answer");
        noAnswer = true;
    }
    // This only adds a note; the bad check and garbage flags are used further on only when
    // building serial frames.
    if (!channel->isSerial() && (badCheck || !garbage.isEmpty()))
        entry[QStringLiteral("note")] = QStringLiteral("bad check byte and garbage apply to serial frames only");
    if (noAnswer || dropBefore) {
        entry[QStringLiteral("answer")] = QJsonValue::Null;
        log(entry);
        if (dropBefore && !channel->isSerial())
            channel->close();
        return;
    }

    const Reply reply = unit_.handle(request, tweak);
    if (!reply.fields.isEmpty())
        entry[QStringLiteral("fields")] = reply.fields;
    // The unit declined to answer; its error goes into the log and nothing is sent.
    if (!reply.answered) {
        entry[QStringLiteral("answer")] = QJsonValue::Null;
        entry[QStringLiteral("error")] = reply.error;
        log(entry);
        return;
    }
    // The unit has run the request and kept its effects, but no answer is sent.
    if (lost) {
        entry[QStringLiteral("answer")] = QJsonValue::Null;
        entry[QStringLiteral("note")] = QStringLiteral("run, the answer lost");
        log(entry);
        return;
    }
    if (emptied)
        unit_.emptyArchive(info.archive);
    QByteArray answer = reply.answer;
    if (wrongCode >= 0)
        answer[0] = char(wrongCode);
    // At least one byte is always kept. For example, cutTo 5 keeps 5 bytes, cutTo 0 on a 9-byte
    // answer keeps 4, and a 1-byte answer stays 1 byte.
    if (cutTo >= 0)
        answer.truncate(std::max<qsizetype>(1, cutTo > 0 ? qsizetype(cutTo) : answer.size() / 2));
    entry[QStringLiteral("answer")] = quint8(answer[0]);
    entry[QStringLiteral("answer_length")] = answer.size();

    QByteArray bytes;
    // Serial answers are framed with the unit's node id, and any garbage goes in front, outside
    // the frame; TCP answers are built with buildMessage from the answer alone.
    if (channel->isSerial()) {
        FrameOptions frameOptions;
        frameOptions.transparent = unit_.fastProtocol();
        frameOptions.badCheck = badCheck;
        bytes = garbage + buildUnitFrame(quint8(unit_.nodeId()), answer, frameOptions);
    } else {
        bytes = buildMessage(answer);
    }
    // A completed setup is offered to the faults as a request with kSetupCompleteCode, so a
    // Restart fault aimed at that code acts here and replaces any restart taken from the request
    // itself.
    if (reply.setupDone)
        for (Fault *f : takeFaults(RequestInfo{kSetupCompleteCode, false, -1, -1}))
            if (f->kind == FaultKind::Restart) {
                restartMs = f->ms;
                restartRefuse = f->connections;
                faultNames.append(f->name());
                entry[QStringLiteral("faults")] = faultNames;
            }
    // A reboot asked for by the unit uses the unit's rebootMs, unless a Restart fault has already
    // set a time.
    if (reply.reboot && restartMs < 0)
        restartMs = unit_.rebootMs();
    log(entry); // before the answer goes out, so that whoever got the answer finds the line
    // previous is read before lastAnswers_ is overwritten below. So Previous first sends the
    // answer to the preceding request, with the delay, and then this answer with none. On a
    // channel's first request there is nothing to send first.
    const QByteArray previous = lastAnswers_.value(channel->id());
    if (previousFirst && !previous.isEmpty())
        channel->send(previous, delay);
    channel->send(bytes, previousFirst ? 0 : delay, parts, gap);
    // Each Repeat copy is the whole framed answer again, queued with repeatMs as its delay.
    for (int copy = 0; repeatMs >= 0 && copy < repeatCopies; ++copy)
        channel->send(bytes, repeatMs);
    lastAnswers_[channel->id()] = bytes;

    // Restart and drop-after are handed to the channel's then rather than run here; when both are
    // set, only the restart is scheduled.
    if (restartMs >= 0) {
        const int ms = restartMs, refuse = restartRefuse;
        channel->then([this, ms, refuse] { restart(ms, refuse); });
    } else if (dropAfter) {
        channel->then([channel] { channel->close(true); });
    }
}

// The unit goes away. On TCP, the servers close and every open channel is closed; a copy of the
// list is walked, because closing removes channels from channels_. On a pty or serial line, the
// one channel is muted instead. After ms, away_ clears, the fault's refusals are added, and the
// line comes back.
void Simulator::restart(int ms, int refuseConnections)
{
    log(QJsonObject{{QStringLiteral("event"), QStringLiteral("restart")}, {QStringLiteral("ms"), ms}});
    away_ = true;
    if (options_.line == Options::Tcp) {
        closeServers();
        const QList<Channel *> open = channels_;
        for (Channel *c : open)
            c->close(true);
    } else if (fdChannel_) {
        fdChannel_->setMuted(true);
    }
    QTimer::singleShot(ms, this, [this, refuseConnections] {
        away_ = false;
        // The refusals are added before the servers reopen, so the first connections after the
        // restart are already counted against them.
        refuseConnections_ += refuseConnections;
        if (options_.line == Options::Tcp)
            relisten();
        else if (fdChannel_)
            fdChannel_->setMuted(false);
        log(QJsonObject{{QStringLiteral("event"), QStringLiteral("back")}});
    });
}

// Without a log file nothing is written. Each entry gets "t", the milliseconds since construction,
// and goes out as one compact JSON line, flushed at once so the line is on disk before the answer
// is sent.
void Simulator::log(QJsonObject entry)
{
    if (!logFile_.isOpen())
        return;
    entry.insert(QStringLiteral("t"), started_.elapsed());
    logFile_.write(QJsonDocument(entry).toJson(QJsonDocument::Compact));
    logFile_.write("\n");
    logFile_.flush();
}

} // namespace unitsim
