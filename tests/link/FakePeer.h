#pragma once
// A scripted unit on the other end of a link, run on a thread of its own: over
// loopback TCP (socket messages) or over a pseudo-terminal (serial frames). Each
// request it receives is recorded and answered by the script with chunks of raw
// bytes, each after an optional delay.
#include <QByteArray>
#include <QList>
#include <QString>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>


struct PeerChunk {
    QByteArray bytes;
    int delayMs = 0;
    bool close = false; // close the connection instead of writing (TCP)
};
using PeerChunks = std::vector<PeerChunk>;
// Called with the request payload and its number (0, 1, ...).
using PeerScript = std::function<PeerChunks(const QByteArray &request, int index)>;

class FakePeer {
public:
    // Listens on 127.0.0.1 (any free port); answers the first connection.
    static FakePeer *tcp(PeerScript script, PeerChunks onConnect = {});
    // Opens a pseudo-terminal; the link opens slavePath(). Requests are read as serial
    // frames (escaped unless transparent).
    static FakePeer *pty(PeerScript script, bool transparent);
    ~FakePeer();

    quint16 port() const { return port_; }
    QString slavePath() const { return slave_; }
    QList<QByteArray> requests() const;
    int requestCount() const;
    // Raw bytes received (pty), for checks of the wire form.
    QByteArray received() const;
    // Frame addresses of the requests (pty).
    QList<int> addresses() const;

private:
    FakePeer() = default;
    void runTcp(PeerChunks onConnect);
    void runPty();
    void answer(int fd, const QByteArray &request);

    PeerScript script_;
    bool transparent_ = false;
    int listenFd_ = -1;
    int masterFd_ = -1;
    quint16 port_ = 0;
    QString slave_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    QList<QByteArray> requests_;
    QByteArray received_;
    QList<int> addresses_;
    std::thread thread_;
};

// Reads the program's request frames as a unit does (the check byte covers STX).
class RequestFrameReader {
public:
    explicit RequestFrameReader(bool transparent);
    // True when a frame ended with this byte; then valid(), payload(), address().
    bool feed(quint8 byte);
    bool valid() const { return valid_; }
    QByteArray payload() const { return payload_; }
    int address() const { return address_; }

private:
    bool transparent_;
    bool escaped_ = false;
    bool valid_ = false;
    QByteArray frame_;
    QByteArray payload_;
    int address_ = 0;
};

// Escapes every byte below 0x20.
QByteArray escapeFrame(const QByteArray &raw);
// Answers for scripts: a unit's serial frame (check byte over the address through
// the payload), a socket message.
QByteArray serialFrame(const QByteArray &payload, bool transparent = false, quint8 address = 0);
QByteArray socketMessage(const QByteArray &payload);
// The answer payload: the request code + 1 and the given bytes.
QByteArray answerTo(const QByteArray &request, const QByteArray &rest = QByteArray());
