// Throughput of the wire formats: encoding and decoding serial frames (escaped and
// fast protocol) and socket messages, for the payload sizes the program sends and
// receives (a status answer, a setup image, a trend, an archive block). Prints MB/s
// of payload; runs about a second in all.
#include "FakePeer.h" // a unit's answer frame
#include "link/Frames.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdio>
#include <random>

using namespace tw;

namespace {

volatile int g_sink = 0;

template <typename F>
double megabytesPerSecond(qint64 payloadBytes, F &&body)
{
    // Repeat until at least 40 ms have passed.
    QElapsedTimer timer;
    timer.start();
    qint64 rounds = 0;
    do {
        body();
        ++rounds;
    } while (timer.nsecsElapsed() < 40'000'000);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    return double(payloadBytes) * double(rounds) / seconds / 1e6;
}

} // namespace

int main()
{
    std::mt19937 random(12345);
    const int sizes[] = {121, 1121, 4033, 9990};
    std::printf("%-28s %8s %12s\n", "operation", "payload", "MB/s");
    for (const int size : sizes) {
        QByteArray payload(size, '\0');
        for (char &c : payload)
            c = char(random() & 0xFF); // about one byte in eight is escaped
        const auto *p = reinterpret_cast<const quint8 *>(payload.constData());
        for (const bool transparent : {false, true}) {
            const double enc = megabytesPerSecond(size, [&] {
                g_sink = g_sink + int(EncodeSerialFrame(p, size, 1, transparent).size());
            });
            const QByteArray wire = serialFrame(payload, transparent, 1);
            const double dec = megabytesPerSecond(size, [&] {
                TFrameReader reader(size, transparent);
                g_sink = g_sink + reader.Feed(reinterpret_cast<const quint8 *>(wire.constData()), int(wire.size()));
            });
            std::printf("%-28s %8d %12.1f\n", transparent ? "encode frame (fast)" : "encode frame (escaped)", size, enc);
            std::printf("%-28s %8d %12.1f\n", transparent ? "decode frame (fast)" : "decode frame (escaped)", size, dec);
        }
        const double enc = megabytesPerSecond(size, [&] { g_sink = g_sink + int(EncodeSocketMessage(p, size).size()); });
        const QByteArray message = EncodeSocketMessage(p, size);
        const double dec = megabytesPerSecond(size, [&] {
            TSocketMessageReader reader(size);
            g_sink = g_sink + reader.Feed(reinterpret_cast<const quint8 *>(message.constData()), int(message.size()));
        });
        std::printf("%-28s %8d %12.1f\n", "encode socket message", size, enc);
        std::printf("%-28s %8d %12.1f\n", "decode socket message", size, dec);
    }
    return 0;
}
