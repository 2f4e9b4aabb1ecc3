#include "Channel.h"

#include "Modem.h"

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
    paceTimer_.setSingleShot(true);
    paceTimer_.setTimerType(Qt::PreciseTimer);
    connect(&paceTimer_, &QTimer::timeout, this, &Channel::writeSome);
    lineClock_.start();
}

Channel::~Channel() = default;

void Channel::incoming(const QByteArray &bytes)
{
    if (paceBaud_ > 0) {
        // The program's bytes come in at once; on the line they follow one another,
        // and the unit has the last of them once it has crossed.
        receivedUntil_ = lineDone(qMax(lineClock_.nsecsElapsed(), receivedUntil_), bytes.size());
    }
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
        // An answer starts out once the request has crossed the line.
        busy_ = true;
        writing_ = s.bytes;
        queue_.pop_front();
        written_ = 0;
        sendStart_ = qMax(lineClock_.nsecsElapsed(), receivedUntil_);
        writeSome();
        return;
    }
}

qint64 Channel::lineDone(qint64 start, qint64 bytes) const
{
    // Ten bit times a byte: baud / 10 bytes a second (rounded up to the ns, so
    // that writeSome finds the bytes due at that moment).
    return start + (bytes * 10'000'000'000 + paceBaud_ - 1) / paceBaud_;
}

void Channel::writeSome()
{
    // Each byte is written when it would have crossed the line: byte k (from 1)
    // k byte times after the start, back to back. Bytes falling due within about
    // a millisecond are written together; the last one is written at its own
    // moment, never early and at most a timer millisecond late.
    const qint64 now = lineClock_.nsecsElapsed();
    const qint64 size = writing_.size();
    const qint64 due = now <= sendStart_ ? 0 : qMin(size, (now - sendStart_) * paceBaud_ / 10'000'000'000);
    if (due > written_) {
        writeRaw(writing_.mid(int(written_), int(due - written_)));
        written_ = due;
    }
    if (written_ >= size) {
        writing_.clear();
        busy_ = false;
        pump();
        return;
    }
    constexpr qint64 kBatchNs = 1'000'000;
    const qint64 wake = qMin(qMax(lineDone(sendStart_, written_ + 1), now + kBatchNs), lineDone(sendStart_, size));
    // Timers count whole milliseconds: round up, so that no byte goes out early.
    paceTimer_.start(int(qMax<qint64>(0, wake - lineClock_.nsecsElapsed() + 999'999) / 1'000'000));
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
            if (muted_)
                continue;
            if (modem_)
                modem_->feed(QByteArray(buffer, int(got)));
            else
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
