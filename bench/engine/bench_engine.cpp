// Archive reading speed: a VQM archive set read from the instrument simulator with
// the transfer engine's steps driven back to back, over loopback TCP and over a
// pseudo-terminal paced at 57600 and 9600 baud. One line per case:
//
//   tcp        <bytes> bytes  <s> s  <bytes/s> bytes/s  <blocks/s> blocks/s  efficiency <e>
//              <ms> ms/block  own <ms> ms/block
//   pty <baud> <bytes> bytes  <s> s  <bytes/s> bytes/s  <blocks/s> blocks/s  efficiency <e>
//              ceiling <c>  lost <ms> ms/block
//
// efficiency: on the paced lines, the time the archive bytes alone need at the
//   line's limit (baud / 10 bytes a second: 8N1, ten bit times a byte) over the
//   time the whole reading took (the status request included); on TCP, the
//   archive bytes over every byte that crossed the socket (requests, framing).
// ms/block: wall time per block over TCP (the unit's time included); own: the CPU
//   time of the program's own thread per block (the unit runs in its own process).
// ceiling: the archive bytes over every byte the block exchanges put on the line
//   (the requests and the answers, framed and escaped as they travel): the
//   efficiency of a reading that lost no time between the bytes.
// lost: per block, the time the block exchanges took beyond their line time
//   (the program's and the unit's turnaround).
//
// Options: --quick reads a tenth of each set (for trying things out); --fast-protocol
// reads over the transparent framing (no escaping) instead of the default one.
// Not a test: nothing is compared with a target.
#include "EngineFixtures.h"
#include "SimHarness.h"
#include "TestSupport.h"

#include "link/Frames.h"
#include "link/Read.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>

using namespace tw;

using namespace enginetest;

namespace {

using Case = BenchCase;

struct RunOptions {
    bool quick = false;
    bool fastProtocol = false;
};

// Bytes a serial frame puts on the line. The unit's check byte leaves STX out.
qint64 frameBytes(const QByteArray &payload, quint8 address, bool fromUnit, bool transparent)
{
    QByteArray frame = EncodeSerialFrame(reinterpret_cast<const quint8 *>(payload.constData()), int(payload.size()),
                                         address, true);
    if (fromUnit)
        frame[frame.size() - 2] = char(quint8(frame[frame.size() - 2]) ^ 0x02);
    if (transparent)
        return frame.size();
    qint64 n = frame.size();
    for (const char c : std::as_const(frame))
        n += quint8(c) < 0x20 ? 1 : 0;
    return n;
}

// Every byte the block exchanges of the reading put on a serial line: the block
// requests (with their block size) and the unit's answers.
qint64 blockLineBytes(const QList<QByteArray> &contents, int blockSize, quint8 address, bool transparent)
{
    qint64 total = 0;
    for (int i = 0; i < contents.size(); ++i) {
        const QByteArray &content = contents[i];
        for (qint64 at = 0, block = 0; at < content.size(); at += blockSize, ++block) {
            const QByteArray data = content.mid(at, blockSize);
            const QByteArray request = QByteArray(1, char(rqArchiveBlock)) + u32(quint32(block))
                + u16(quint16(i)) + u16(quint16(blockSize));
            const QByteArray answer = vqmAnswer(data, quint32(content.size()), quint32(vqmRecordCount(i, content)),
                                                quint32(block), qint16(i));
            total += frameBytes(request, address, false, transparent) + frameBytes(answer, address, true, transparent);
        }
    }
    return total;
}

bool runCase(const Case &c, const RunOptions &options, QTextStream &out)
{
    SimUnit sim;
    QJsonObject config{{QStringLiteral("model"), QStringLiteral("VQM")}};
    if (options.fastProtocol)
        config[QStringLiteral("fast_protocol")] = true;
    QList<int> sizes;
    for (int size : c.sizes)
        sizes << (options.quick ? size / 10 : size);
    const SampleArchives set = vqmSampleArchives(sim, sizes);
    const QList<QByteArray> &contents = set.contents;
    const qint64 total = set.total;
    const QList<int> &selected = set.selected;
    config[QStringLiteral("archives")] = set.archives;
    QString error;
    if (!sim.start(config, c.line, c.paceBaud, &error)) {
        out << c.name << "  not run: " << error << Qt::endl;
        return false;
    }
    SimLink link;
    link.link.LinkFastProtocol = options.fastProtocol;
    if (!link.open(sim, c.baudIndex) || !link.readUnit(&error)) {
        out << c.name << "  not run: no line to the simulator " << error << Qt::endl;
        return false;
    }
    QTemporaryDir folder;
    SimReading r;
    r.record = reading(folder.path(), tw::mtVQM, selected);
    r.record.Com.FastProtocol = options.fastProtocol ? 1 : 0;
    const TTransferSettings settings;
    if (!r.init(link, settings)) {
        out << c.name << "  not run: " << r.descr.ArchiveCaption << Qt::endl;
        return false;
    }
    // The steps back to back, with the status step timed on its own.
    QElapsedTimer clock;
    clock.start();
    const double cpuStart = threadCpuSeconds();
    qint64 statusNs = 0;
    while (!r.reader->Finished()) {
        const qint64 before = clock.nsecsElapsed();
        const TArchiveReader::TEvent e = r.reader->Step();
        r.events << e;
        if (e == TArchiveReader::evStatusRead)
            statusNs += clock.nsecsElapsed() - before;
    }
    const double seconds = clock.nsecsElapsed() / 1e9;
    const double cpu = threadCpuSeconds() - cpuStart;
    if (r.reader->State() != TArchiveReader::stCompleted) {
        out << c.name << "  failed: " << r.descr.ArchiveCaption << Qt::endl;
        return false;
    }
    const int blocks = r.count(TArchiveReader::evBlockStored) + r.count(TArchiveReader::evArchiveComplete);
    QString figures;
    if (c.paceBaud > 0) {
        const double byteSeconds = 10.0 / c.paceBaud;
        const double efficiency = double(total) * byteSeconds / seconds;
        const qint64 line = blockLineBytes(contents, settings.DataBlockSize, quint8(r.record.Com.NodeId),
                                           options.fastProtocol);
        const double lost = (seconds - statusNs / 1e9 - double(line) * byteSeconds) / blocks;
        figures = QStringLiteral("efficiency %1  ceiling %2  lost %3 ms/block")
                      .arg(efficiency, 0, 'f', 3)
                      .arg(double(total) / double(line), 0, 'f', 3)
                      .arg(lost * 1e3, 0, 'f', 1);
    } else {
        // Each block: request (9 bytes) and answer (17 bytes around the data),
        // each behind a 2-byte length.
        const double wire = double(total) + blocks * (2.0 + 9.0 + 2.0 + tw::kBlockFraming);
        figures = QStringLiteral("efficiency %1  %2 ms/block  own %3 ms/block")
                      .arg(double(total) / wire, 0, 'f', 3)
                      .arg(seconds * 1e3 / blocks, 0, 'f', 3)
                      .arg(cpu * 1e3 / blocks, 0, 'f', 3);
    }
    out << QStringLiteral("%1  %2 bytes  %3 s  %4 bytes/s  %5 blocks/s  %6")
               .arg(QLatin1String(c.name), -10)
               .arg(total)
               .arg(seconds, 0, 'f', 2)
               .arg(qint64(total / seconds))
               .arg(blocks / seconds, 0, 'f', 1)
               .arg(figures)
        << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Settings of this run only (the pty is named in them), in a home of its own.
    QTemporaryDir home;
    isolateBenchmark(home, twtest::kBinaryDir);
    QCoreApplication app(argc, argv);
    tw::SetApplicationNames();

    RunOptions options;
    for (const QString &arg : QCoreApplication::arguments().mid(1)) {
        if (arg == QStringLiteral("--quick")) {
            options.quick = true;
        } else if (arg == QStringLiteral("--fast-protocol")) {
            options.fastProtocol = true;
        } else {
            QTextStream(stderr) << "usage: bench_engine [--quick] [--fast-protocol]" << Qt::endl;
            return 2;
        }
    }

    const QList<Case> cases = vqmBenchCases();
    QTextStream out(stdout);
    out << "bench_engine: VQM archive reading, steps back to back"
        << (options.quick ? ", a tenth of each set" : "") << (options.fastProtocol ? ", fast protocol" : "")
        << Qt::endl;
    bool ok = true;
    for (const Case &c : cases)
        ok = runCase(c, options, out) && ok;
    return ok ? 0 : 1;
}
