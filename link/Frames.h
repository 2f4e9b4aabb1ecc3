#pragma once
// The two framings of the wire protocol, as pure functions and readers (no I/O):
// serial frames and socket messages. Used by the link layer, the fuzzer and the
// benchmark.
#include <QByteArray>
#include <QtGlobal>

namespace tw {

// --- The wire formats (pure; used by the layer, the tests, the fuzzer, the bench) ----

// A serial frame of the payload: STX, address, length (u16 LE), payload, check byte
// (XOR of STX through the last payload byte), ETX; unless transparent, every byte
// below 0x20 goes out as 0x1B, byte + 0x20.
QByteArray EncodeSerialFrame(const quint8 *payload, int length, quint8 address, bool transparent);
// A socket message: u16 LE length (payload + 2), then the payload.
QByteArray EncodeSocketMessage(const quint8 *payload, int length);

// Gathers one serial frame from the chunks read from a port.
class TFrameReader {
public:
    enum Status { NeedMore = 0, Complete = 1 };
    // maxPayload: the answer maximum; the reader never holds more than maxPayload + 6.
    TFrameReader(int maxPayload, bool transparent);
    // Takes the next chunk. Returns NeedMore, Complete (a checked frame; bytes after
    // its ETX are dropped), -11 (too large) or -8 (check byte or ETX wrong). After Complete or an error
    // the reader takes nothing more.
    int Feed(const quint8 *chunk, int count);
    // The bytes of the last chunk Feed took: up to the frame's ETX (or the byte that
    // ended it in error), the whole chunk while more is needed.
    int Used() const { return used_; }
    const quint8 *Payload() const { return reinterpret_cast<const quint8 *>(frame_.constData()) + 4; }
    int PayloadLength() const { return expected_ - 6; }
    int Result() const { return result_; }

private:
    int max_;
    bool transparent_;
    bool escaped_ = false;
    QByteArray frame_;
    int expected_ = 0;
    int result_ = NeedMore;
    int used_ = 0;
};

// Gathers one socket message.
class TSocketMessageReader {
public:
    enum Status { NeedMore = 0, Complete = 1 };
    // maxPayload: the answer maximum. A message with a larger payload is read to its
    // end and refused (-11); a length prefix below 2 is refused (-20).
    explicit TSocketMessageReader(int maxPayload);
    // Takes the next chunk; bytes after the message in the same chunk are dropped.
    int Feed(const quint8 *chunk, int count);
    // How many more bytes the message needs (the prefix first).
    int Wanted() const;
    const quint8 *Payload() const { return reinterpret_cast<const quint8 *>(payload_.constData()); }
    int PayloadLength() const { return int(payload_.size()); }
    int Result() const { return result_; }
    bool Draining() const { return draining_; }

private:
    int max_;
    quint8 prefix_[2] = {0, 0};
    int held_ = 0;       // bytes of the message taken so far, prefix included
    int total_ = 0;      // the length prefix once known
    bool draining_ = false;
    QByteArray payload_;
    int result_ = NeedMore;
};

} // namespace tw
