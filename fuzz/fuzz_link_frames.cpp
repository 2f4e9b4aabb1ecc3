// libFuzzer target of the two readers of the wire protocol: the serial frame reader
// and the socket message reader. The first input byte chooses the framing options,
// the second and third the answer maximum and the read size; the rest is the byte
// stream as it comes off the line, cut into reads of that size.
#include "link/Frames.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace tw;

namespace {

void require(bool condition)
{
    if (!condition)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 3)
        return 0;
    const bool transparent = data[0] & 1;
    const int max = ((data[0] >> 1) << 8 | data[1]) % 10001;
    const int step = data[2] == 0 ? int(size) : data[2];
    const auto *stream = reinterpret_cast<const quint8 *>(data + 3);
    const int length = int(size - 3);

    TFrameReader frame(max, transparent);
    for (int pos = 0; pos < length && frame.Result() == TFrameReader::NeedMore; pos += step) {
        const int n = pos + step > length ? length - pos : step;
        const int r = frame.Feed(stream + pos, n);
        require(r == TFrameReader::NeedMore || r == TFrameReader::Complete || r == -8 || r == -11);
    }
    if (frame.Result() == TFrameReader::Complete) {
        require(frame.PayloadLength() >= 0 && frame.PayloadLength() <= max);
        unsigned sum = 0;
        for (int i = 0; i < frame.PayloadLength(); ++i)
            sum += frame.Payload()[i];
        (void)sum;
    }

    TSocketMessageReader message(max);
    for (int pos = 0; pos < length && message.Result() == TSocketMessageReader::NeedMore; pos += step) {
        const int n = pos + step > length ? length - pos : step;
        const int r = message.Feed(stream + pos, n);
        require(r == TSocketMessageReader::NeedMore || r == TSocketMessageReader::Complete || r == -11 || r == -20);
        require(message.Result() != TSocketMessageReader::NeedMore || message.Wanted() > 0);
    }
    if (message.Result() == TSocketMessageReader::Complete) {
        require(message.PayloadLength() >= 0 && message.PayloadLength() <= max);
        unsigned sum = 0;
        for (int i = 0; i < message.PayloadLength(); ++i)
            sum += message.Payload()[i];
        (void)sum;
    }
    return 0;
}
