/*
 * Builds and reads the two link formats. The unit frame is STX, address, 16-bit length low byte
 * first, payload, XOR check and ETX, with bytes below 0x20 escaped unless the link is transparent.
 * The message format is a payload behind a 16-bit length prefix that counts the prefix too.
 * FrameReader undoes the escaping and rebuilds frames byte by byte, keeping escape and frame state
 * between feed calls; MessageReader buffers partial messages and stops for good at an impossible
 * prefix.
 */
#include "Wire.h"

namespace unitsim {

QByteArray buildUnitFrame(quint8 address, const QByteArray &payload, const FrameOptions &options)
{
    const int n = payload.size();
    QByteArray raw;
    raw.reserve(n + 6);
    raw.append(kStx);
    raw.append(char(address));
    raw.append(char(n & 0xFF));
    raw.append(char((n >> 8) & 0xFF));
    raw.append(payload);
    quint8 check = 0;
    for (int i = 1; i < raw.size(); ++i) // the unit's check leaves STX out
        check ^= quint8(raw[i]);
    if (options.badCheck)
        check ^= 0xFF;
    raw.append(char(check));
    raw.append(kEtx);
    if (options.transparent)
        return raw;
    QByteArray out;
    out.reserve(raw.size() * 2);
    for (char c : raw) {
        // Every byte below 0x20 goes out as kEsc followed by the byte plus 0x20, so 0x03 becomes
        // kEsc 0x23; this also covers the check and framing bytes.
        if (quint8(c) < 0x20) {
            out.append(kEsc);
            out.append(char(quint8(c) + 0x20));
        } else {
            out.append(c);
        }
    }
    return out;
}

QByteArray buildMessage(const QByteArray &payload)
{
    // The prefix counts its own two bytes, so a 5-byte payload gets the prefix 07 00.
    const int length = payload.size() + 2;
    QByteArray out;
    out.reserve(length);
    out.append(char(length & 0xFF));
    out.append(char((length >> 8) & 0xFF));
    out.append(payload);
    return out;
}

QList<Received> FrameReader::feed(const QByteArray &bytes)
{
    QList<Received> result;
    for (char raw : bytes) {
        quint8 b = quint8(raw);
        if (!transparent_) {
            // Escape state is kept in members, so an escape byte at the end of one chunk applies
            // to the first byte of the next.
            if (escaped_) {
                b = quint8(b - 0x20);
                escaped_ = false;
            } else if (b == quint8(kEsc)) {
                escaped_ = true;
                continue;
            }
        }
        if (!inFrame_) {
            if (b == quint8(kStx)) {
                inFrame_ = true;
                frame_ = QByteArray(1, kStx);
                expected_ = 0;
            } else {
                // Bytes outside a frame are only counted, and an STX inside a frame is taken as
                // data, not as a new start.
                ++dropped_;
            }
            continue;
        }
        frame_.append(char(b));
        // The length is known once STX, address and the two length bytes have arrived; the whole
        // frame is n + 6 bytes.
        if (frame_.size() == 4) {
            const int n = quint8(frame_[2]) | (quint8(frame_[3]) << 8);
            if (n > kMaxPayload) {
                Received r;
                r.address = quint8(frame_[1]);
                r.error = QStringLiteral("frame length %1 too large").arg(n);
                result.append(r);
                // After an oversize length, the rest of that frame is skipped as dropped bytes
                // until the next STX.
                inFrame_ = false;
                continue;
            }
            expected_ = n + 6;
        }
        if (expected_ > 0 && frame_.size() == expected_) {
            Received r;
            r.address = quint8(frame_[1]);
            quint8 check = 0;
            for (int i = 0; i < expected_ - 2; ++i) // the program's check covers STX too
                check ^= quint8(frame_[i]);
            if (check != quint8(frame_[expected_ - 2]))
                r.error = QStringLiteral("bad check byte");
            else if (frame_[expected_ - 1] != kEtx)
                r.error = QStringLiteral("bad end byte");
            else {
                r.ok = true;
                r.payload = frame_.mid(4, expected_ - 6);
            }
            result.append(r);
            inFrame_ = false;
        }
    }
    return result;
}

QList<Received> MessageReader::feed(const QByteArray &bytes)
{
    QList<Received> result;
    if (broken_)
        return result;
    buffer_.append(bytes);
    // One chunk may hold several messages; a partial one waits in the buffer for the next feed.
    while (buffer_.size() >= 2) {
        const int length = quint8(buffer_[0]) | (quint8(buffer_[1]) << 8);
        // A prefix below 2 cannot count itself, so the stream cannot be resynchronised, and all
        // later input is ignored.
        if (length < 2) {
            Received r;
            r.error = QStringLiteral("message length prefix %1").arg(length);
            result.append(r);
            broken_ = true;
            buffer_.clear();
            break;
        }
        if (buffer_.size() < length)
            break;
        Received r;
        r.ok = true;
        r.payload = buffer_.mid(2, length - 2);
        buffer_.remove(0, length);
        result.append(r);
    }
    return result;
}

} // namespace unitsim
