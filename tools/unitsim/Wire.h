#pragma once
// The unit's side of the wire: serial frames and socket messages.
//
// Written on its own, without the program's link code, so that a mistake in one
// cannot hide the same mistake in the other.
//
// Serial frame: STX, address, 16-bit little-endian payload length n, payload,
// check byte, ETX. The program's frames carry a check byte over STX through the
// last payload byte; the unit's frames carry one over the address through the last
// payload byte (STX not included). Unless the line is transparent (fast protocol)
// every byte below 0x20 of the whole frame travels as 0x1B, value + 0x20.
//
// Socket message: 16-bit little-endian length (payload + 2), then the payload.
#include <QByteArray>
#include <QList>
#include <QString>

namespace unitsim {

constexpr char kStx = 0x02;
constexpr char kEtx = 0x03;
constexpr char kEsc = 0x1B;

// Largest payload the unit takes in one request (the program's buffers hold 10000).
constexpr int kMaxPayload = 10000;

struct FrameOptions {
    bool transparent = false;
    bool badCheck = false; // fault: a check byte that does not match
};

// One answer frame of the unit, escaped unless transparent.
QByteArray buildUnitFrame(quint8 address, const QByteArray &payload, const FrameOptions &options);

// One socket message.
QByteArray buildMessage(const QByteArray &payload);

// What the receiver found in the byte stream.
struct Received {
    bool ok = false;
    quint8 address = 0; // serial only
    QByteArray payload;
    QString error; // frame error (bad check, bad end byte, too long, bad length)
};

// Receiver of the program's serial frames. Feed it bytes as they come; it hands
// back every complete frame (good or bad). Bytes outside a frame are dropped.
class FrameReader {
public:
    explicit FrameReader(bool transparent) : transparent_(transparent) {}
    QList<Received> feed(const QByteArray &bytes);
    int droppedBytes() const { return dropped_; }

private:
    bool transparent_;
    bool escaped_ = false;
    bool inFrame_ = false;
    int expected_ = 0;
    int dropped_ = 0;
    QByteArray frame_;
};

// Receiver of socket messages.
class MessageReader {
public:
    QList<Received> feed(const QByteArray &bytes);
    // A length prefix below 2 leaves the stream without a message boundary.
    bool broken() const { return broken_; }

private:
    QByteArray buffer_;
    bool broken_ = false;
};

} // namespace unitsim
