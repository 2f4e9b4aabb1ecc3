#include "Channel.h"

#include <QSocketNotifier>
#include <QTcpSocket>

#include <cerrno>
#include <unistd.h>

namespace unitsim {

Channel::Channel(int id, bool serial, bool transparent, int paceBaud, QObject *parent)
    : QObject(parent), id_(id), serial_(serial), paceBaud_(paceBaud), frames_(transparent)
{
    waitTimer_.setSingleShot(true);
    connect(&waitTimer_, &QTimer::timeout, this, [this] {
        Segment &s = queue_.front();
        s.waitMs = 0;
        busy_ = false;
        pump();
    });
    paceTimer_.setInterval(2);
    connect(&paceTimer_, &QTimer::timeout, this, &Channel::writeSome);
}

Channel::~Channel() = default;

void Channel::incoming(const QByteArray &bytes)
{
    const QList<Received> got = serial_ ? frames_.feed(bytes) : messages_.feed(bytes);
    for (const Received &r : got) {
        if (!open_)
            return;
        emit received(this, r);
    }
}

void Channel::send(const QByteArray &bytes, int delayMs, int parts, int gapMs)
{
    if (!open_)
        return;
    parts = qBound(1, parts, qMax(1, int(bytes.size())));
    int at = 0;
    for (int p = 0; p < parts; ++p) {
        const int end = int(qint64(bytes.size()) * (p + 1) / parts);
        queue_.push_back(Segment{p == 0 ? delayMs : gapMs, bytes.mid(at, end - at), {}});
        at = end;
    }
    pump();
}

void Channel::then(std::function<void()> action)
{
    if (!open_)
        return;
    queue_.push_back(Segment{0, {}, std::move(action)});
    pump();
}

void Channel::close(bool graceful)
{
    if (!open_)
        return;
    queue_.clear();
    waitTimer_.stop();
    paceTimer_.stop();
    busy_ = false;
    closeLine(graceful);
    markClosed();
}

void Channel::markClosed()
{
    if (!open_)
        return;
    open_ = false;
    queue_.clear();
    waitTimer_.stop();
    paceTimer_.stop();
    emit closed(this);
}

void Channel::pump()
{
    while (open_ && !busy_ && !queue_.empty()) {
        Segment &s = queue_.front();
        if (s.waitMs > 0) {
            busy_ = true;
            waitTimer_.start(s.waitMs);
            return;
        }
        if (s.action) {
            auto action = std::move(s.action);
            queue_.pop_front();
            action();
            continue;
        }
        if (paceBaud_ <= 0) {
            writeRaw(s.bytes);
            queue_.pop_front();
            continue;
        }
        busy_ = true;
        writing_ = s.bytes;
        queue_.pop_front();
        written_ = 0;
        paceClock_.start();
        paceTimer_.start();
        writeSome();
        return;
    }
}

void Channel::writeSome()
{
    // Ten bit times a byte: baud / 10 bytes a second.
    const qint64 allowed = qMin<qint64>(writing_.size(), paceClock_.nsecsElapsed() / 1000 * paceBaud_ / 10000000 + 1);
    if (allowed > written_) {
        writeRaw(writing_.mid(int(written_), int(allowed - written_)));
        written_ = allowed;
    }
    if (written_ >= writing_.size()) {
        paceTimer_.stop();
        writing_.clear();
        busy_ = false;
        pump();
    }
}

// ---------------------------------------------------------------- TCP

TcpChannel::TcpChannel(int id, QTcpSocket *socket, int paceBaud, QObject *parent)
    : Channel(id, false, false, paceBaud, parent), socket_(socket)
{
    socket_->setParent(this);
    connect(socket_, &QTcpSocket::readyRead, this, [this] { incoming(socket_->readAll()); });
    // The channel ends with its connection.
    connect(socket_, &QTcpSocket::disconnected, this, [this] {
        markClosed();
        deleteLater();
    });
}

QString TcpChannel::peer() const
{
    return socket_->peerAddress().toString() + QLatin1Char(':') + QString::number(socket_->peerPort());
}

void TcpChannel::writeRaw(const QByteArray &bytes)
{
    socket_->write(bytes);
    socket_->flush();
}

void TcpChannel::closeLine(bool graceful)
{
    if (graceful && socket_->state() == QAbstractSocket::ConnectedState) {
        socket_->disconnectFromHost(); // written bytes still go out; deleted on disconnected
        QTimer::singleShot(3000, this, &QObject::deleteLater);
        return;
    }
    socket_->abort();
    deleteLater();
}

// ---------------------------------------------------------------- file descriptor

FdChannel::FdChannel(int id, int fd, bool transparent, int paceBaud, QObject *parent)
    : Channel(id, true, transparent, paceBaud, parent), fd_(fd)
{
    readNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    writeNotifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    writeNotifier_->setEnabled(false);
    connect(readNotifier_, &QSocketNotifier::activated, this, &FdChannel::readReady);
    connect(writeNotifier_, &QSocketNotifier::activated, this, &FdChannel::flushPending);
}

FdChannel::~FdChannel()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void FdChannel::readReady()
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd_, buffer, sizeof buffer);
        if (got > 0) {
            if (!muted_)
                incoming(QByteArray(buffer, int(got)));
            continue;
        }
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        // EIO: nobody holds the other side (cannot happen while the unit keeps
        // its own handle on the pseudo-terminal); stop reading for a moment.
        readNotifier_->setEnabled(false);
        QTimer::singleShot(100, this, [this] { readNotifier_->setEnabled(true); });
        return;
    }
}

void FdChannel::writeRaw(const QByteArray &bytes)
{
    pending_.append(bytes);
    flushPending();
}

void FdChannel::flushPending()
{
    while (!pending_.isEmpty()) {
        const ssize_t put = ::write(fd_, pending_.constData(), size_t(pending_.size()));
        if (put > 0) {
            pending_.remove(0, int(put));
            continue;
        }
        if (put < 0 && errno == EINTR)
            continue;
        break; // full: wait until it can be written again
    }
    writeNotifier_->setEnabled(!pending_.isEmpty());
}

void FdChannel::closeLine(bool)
{
    // A serial line has no connection to drop: the channel stays.
}

} // namespace unitsim
