/*
 * Turns payloads into the two wire framings and gathers them back from chunks read off a port or
 * socket. Each reader keeps its partial message across calls to Feed until it reaches Complete or
 * an error code, and from then on it takes nothing more, so each new message needs a new reader.
 */
#include "link/Frames.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace tw {

namespace {

constexpr quint8 STX = 0x02;
constexpr quint8 ETX = 0x03;
constexpr quint8 ESC = 0x1B;
constexpr int kTooLarge = -11;
constexpr int kFrameError = -8;
constexpr int kBadLength = -20;

} // namespace

// --- Wire formats ------------------------------------------------------------------------------

QByteArray EncodeSerialFrame(const quint8 *payload, int length, quint8 address, bool transparent)
{
    // The length field is 16 bits, so a longer payload is cut: with length 70000, only the first
    // 65535 bytes go out.
    const int n = std::clamp(length, 0, 0xFFFF);
    QByteArray raw(n + 6, Qt::Uninitialized);
    auto *f = reinterpret_cast<quint8 *>(raw.data());
    f[0] = STX;
    f[1] = address;
    f[2] = quint8(n & 0xFF);
    f[3] = quint8(n >> 8);
    if (n > 0)
        std::memcpy(f + 4, payload, size_t(n));
    quint8 check = 0;
    for (int i = 0; i < 4 + n; ++i)
        check ^= f[i];
    f[4 + n] = check;
    f[5 + n] = ETX;
    if (transparent)
        return raw;
    QByteArray out;
    out.reserve(2 * raw.size());
    for (const char c : std::as_const(raw)) {
        const quint8 b = quint8(c);
        // ESC is 0x1B, so it is escaped too, and a raw 0x1B on the wire is always an escape
        // prefix. STX and ETX never appear raw inside a frame, which is why the output reserves
        // twice the frame size.
        if (b < 0x20) {
            out.append(char(ESC));
            out.append(char(b + 0x20));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray EncodeSocketMessage(const quint8 *payload, int length)
{
    // The prefix counts itself, so the payload may be at most 0xFFFD bytes for the total to fit in
    // 16 bits.
    const int n = std::clamp(length, 0, 0xFFFF - 2);
    QByteArray out(n + 2, Qt::Uninitialized);
    out[0] = char((n + 2) & 0xFF);
    out[1] = char((n + 2) >> 8);
    if (n > 0)
        std::memcpy(out.data() + 2, payload, size_t(n));
    return out;
}

TFrameReader::TFrameReader(int maxPayload, bool transparent)
    : max_(std::max(maxPayload, 0)), transparent_(transparent)
{
    frame_.reserve(std::min(max_ + 6, 0xFFFF + 6));
}

int TFrameReader::Feed(const quint8 *chunk, int count)
{
    // Used describes only the latest chunk, so the count starts again at each call.
    used_ = 0;
    for (int i = 0; i < count && result_ == NeedMore; ++i) {
        used_ = i + 1;
        quint8 b = chunk[i];
        if (!transparent_) {
            if (escaped_) {
                // Bytes are unescaped before any framing logic, so the length and check byte are
                // read from decoded values.
                b = quint8(b - 0x20);
                escaped_ = false;
            } else if (b == ESC) {
                escaped_ = true;
                continue;
            }
        }
        // Bytes before the first STX are skipped, so leading noise is dropped.
        if (frame_.isEmpty()) {
            if (b == STX)
                frame_.append(char(b));
            continue;
        }
        frame_.append(char(b));
        if (frame_.size() == 4) {
            // A length field of 10 gives 16 expected bytes: STX, address, two length bytes, ten
            // payload bytes, check byte and ETX.
            expected_ = (quint8(frame_[2]) | quint8(frame_[3]) << 8) + 6;
            // An oversized frame is refused as soon as its length is known, before its payload is
            // gathered.
            if (expected_ > max_ + 6) {
                result_ = kTooLarge;
                break;
            }
        }
        if (expected_ > 0 && frame_.size() == expected_) {
            // The frame is whole: what follows its ETX in this chunk is dropped.
            const auto *f = reinterpret_cast<const quint8 *>(frame_.constData());
            quint8 check = 0;
            for (int k = 1; k <= expected_ - 3; ++k)
                check ^= f[k];
            result_ = (check == f[expected_ - 2] && f[expected_ - 1] == ETX) ? int(Complete) : kFrameError;
        }
    }
    return result_;
}

TSocketMessageReader::TSocketMessageReader(int maxPayload) : max_(std::max(maxPayload, 0)) {}

int TSocketMessageReader::Feed(const quint8 *chunk, int count)
{
    int i = 0;
    while (i < count && result_ == NeedMore) {
        if (held_ < 2) {
            prefix_[held_++] = chunk[i++];
            if (held_ < 2)
                continue;
            // The prefix bytes 0x0A, 0x00 give a total of 10 bytes, which is 8 bytes of payload.
            total_ = prefix_[0] | prefix_[1] << 8;
            if (total_ < 2) {
                result_ = kBadLength;
                break;
            }
            // An oversized payload is still read to its end without being stored, so the stream
            // stays lined up with the next message.
            draining_ = total_ - 2 > max_;
            if (!draining_)
                payload_.reserve(total_ - 2);
        } else {
            const int take = std::min(count - i, total_ - held_);
            if (!draining_)
                payload_.append(reinterpret_cast<const char *>(chunk + i), take);
            i += take;
            held_ += take;
        }
        if (held_ == total_)
            result_ = draining_ ? kTooLarge : int(Complete);
    }
    return result_;
}

int TSocketMessageReader::Wanted() const
{
    // For example, with one prefix byte held it returns 1; with all 4 of a 10-byte message held it
    // returns 6.
    return held_ < 2 ? 2 - held_ : total_ - held_;
}

} // namespace tw
