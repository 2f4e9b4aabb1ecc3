#pragma once
// One line to the program: a TCP connection, a pseudo-terminal or a serial device.
// It decodes what arrives into requests and writes answers through a queue that
// can wait, split and pace the bytes it sends. A paced line plays a serial line
// of the given baud rate (8N1): the answer's bytes go out back to back at baud / 10
// bytes a second, and only once the request's bytes would have crossed the line.
#include "Wire.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <deque>
#include <functional>
#include <memory>

class QSocketNotifier;
class QTcpSocket;

namespace unitsim {

class Channel : public QObject {
    Q_OBJECT
public:
    Channel(int id, bool serial, bool transparent, int paceBaud, QObject *parent = nullptr);
    ~Channel() override;

    int id() const { return id_; }
    bool isSerial() const { return serial_; }
    bool isOpen() const { return open_; }

    // Queues bytes: sent after `delayMs`, in `parts` pieces `gapMs` apart.
    void send(const QByteArray &bytes, int delayMs = 0, int parts = 1, int gapMs = 0);
    // Runs `action` once everything queued before it has been written.
    void then(std::function<void()> action);
    // Closes the line: queued bytes are dropped; `graceful` lets what was already
    // written go out before the connection ends.
    void close(bool graceful = false);

signals:
    void received(unitsim::Channel *channel, const unitsim::Received &request);
    void closed(unitsim::Channel *channel);

protected:
    void incoming(const QByteArray &bytes);
    void markClosed();
    virtual void writeRaw(const QByteArray &bytes) = 0;
    virtual void closeLine(bool graceful) = 0;

private:
    struct Segment {
        int waitMs = 0;
        QByteArray bytes;
        std::function<void()> action;
    };
    void pump();
    void writeSome();
    // On a paced line: when the first `bytes` bytes of a send started at `start`
    // have crossed the line (ns on lineClock_).
    qint64 lineDone(qint64 start, qint64 bytes) const;

    int id_;
    bool serial_;
    int paceBaud_;
    bool open_ = true;
    FrameReader frames_;
    MessageReader messages_;
    std::deque<Segment> queue_;
    bool busy_ = false;
    QTimer waitTimer_;
    QTimer paceTimer_;
    QElapsedTimer lineClock_;
    qint64 receivedUntil_ = 0; // ns: the last byte received has crossed the line
    qint64 sendStart_ = 0;     // ns: the first byte of writing_ started out
    QByteArray writing_;
    qint64 written_ = 0;
};

class TcpChannel : public Channel {
    Q_OBJECT
public:
    TcpChannel(int id, QTcpSocket *socket, int paceBaud, QObject *parent = nullptr);
    QString peer() const;

protected:
    void writeRaw(const QByteArray &bytes) override;
    void closeLine(bool graceful) override;

private:
    QTcpSocket *socket_;
};

// A file descriptor line: the master side of a pseudo-terminal or a serial device.
class Modem;

class FdChannel : public Channel {
    Q_OBJECT
public:
    FdChannel(int id, int fd, bool transparent, int paceBaud, QObject *parent = nullptr);
    ~FdChannel() override;
    // With a modem in front, what arrives goes to the modem, which passes on to the
    // unit (deliver) only what comes while a call is online.
    void setModem(Modem *modem) { modem_ = modem; }
    void deliver(const QByteArray &bytes) { incoming(bytes); }
    // While muted, what arrives is read and thrown away (the unit is restarting).
    void setMuted(bool muted) { muted_ = muted; }

protected:
    void writeRaw(const QByteArray &bytes) override;
    void closeLine(bool graceful) override;

private:
    void readReady();
    void flushPending();

    int fd_;
    bool muted_ = false;
    Modem *modem_ = nullptr;
    QSocketNotifier *readNotifier_;
    QSocketNotifier *writeNotifier_;
    QByteArray pending_;
};

} // namespace unitsim
