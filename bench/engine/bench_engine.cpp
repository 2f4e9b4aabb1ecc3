// Archive reading speed: a VQM archive set read from the instrument simulator with
// the transfer engine's steps driven back to back, over loopback TCP and over a
// pseudo-terminal paced at 57600 and 9600 baud. One line per case:
//
//   <case>  <bytes> bytes  <seconds> s  <bytes/s> bytes/s  <blocks/s> blocks/s  efficiency <e>
//
// Efficiency: on the paced lines, the time the archive bytes alone need at the
// line's rate (10 bits a byte) over the time the reading took; on TCP, the
// archive bytes over every byte that crossed the socket (requests, framing).
// Not a test: nothing is compared with a target.
#include "EngineFixtures.h"
#include "SimHarness.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

using namespace enginetest;

namespace {

struct Case {
    const char *name;
    SimLine line;
    int paceBaud;
    int baudIndex;
    QList<int> sizes; // bytes per VQM archive position, 0: not read
};

QByteArray archive(int position, int size)
{
    const int recordSize = position == tw::kEventsArchive ? tw::kEventRecordSize : 64;
    QByteArray data = vqmArchiveData(position, std::max(1, size / recordSize), recordSize, 0);
    for (int i = 9; i < data.size(); ++i)
        data[i] = char((i * 131 + position) & 0xFF);
    return data;
}

bool runCase(const Case &c, QTextStream &out)
{
    SimUnit sim;
    QJsonObject config{{QStringLiteral("model"), QStringLiteral("VQM")}};
    QJsonArray archives;
    qint64 total = 0;
    QList<int> selected;
    for (int i = 0; i < c.sizes.size(); ++i) {
        const QByteArray content = c.sizes[i] > 0 ? archive(i, c.sizes[i]) : QByteArray();
        total += content.size();
        if (!content.isEmpty())
            selected << i;
        archives.append(QJsonObject{{QStringLiteral("file"), sim.writeFile(QStringLiteral("a%1.bin").arg(i), content)},
                                    {QStringLiteral("records"), content.isEmpty() ? 0 : int(getU32(content, i == 7 ? 5 : 4))}});
    }
    config[QStringLiteral("archives")] = archives;
    QString error;
    if (!sim.start(config, c.line, c.paceBaud, &error)) {
        out << c.name << "  not run: " << error << Qt::endl;
        return false;
    }
    SimLink link;
    if (!link.open(sim, c.baudIndex) || !link.readUnit(&error)) {
        out << c.name << "  not run: no line to the simulator " << error << Qt::endl;
        return false;
    }
    QTemporaryDir folder;
    SimReading r;
    r.record = reading(folder.path(), tw::mtVQM, selected);
    if (!r.init(link, TTransferSettings{})) {
        out << c.name << "  not run: " << r.descr.ArchiveCaption << Qt::endl;
        return false;
    }
    QElapsedTimer clock;
    clock.start();
    const bool done = r.run();
    const double seconds = clock.nsecsElapsed() / 1e9;
    if (!done) {
        out << c.name << "  failed: " << r.descr.ArchiveCaption << Qt::endl;
        return false;
    }
    const int blocks = r.count(TArchiveReader::evBlockStored) + r.count(TArchiveReader::evArchiveComplete);
    double efficiency;
    if (c.paceBaud > 0) {
        efficiency = (double(total) * 10.0 / c.paceBaud) / seconds;
    } else {
        // Each block: request (9 bytes) and answer (17 bytes around the data),
        // each behind a 2-byte length.
        const double wire = double(total) + blocks * (2.0 + 9.0 + 2.0 + tw::kBlockFraming);
        efficiency = double(total) / wire;
    }
    out << QStringLiteral("%1  %2 bytes  %3 s  %4 bytes/s  %5 blocks/s  efficiency %6")
               .arg(QLatin1String(c.name), -10)
               .arg(total)
               .arg(seconds, 0, 'f', 2)
               .arg(qint64(total / seconds))
               .arg(blocks / seconds, 0, 'f', 1)
               .arg(efficiency, 0, 'f', 2)
        << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    // Settings of this run only (the pty is named in them), in a home of its own.
    QTemporaryDir home;
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("TW_BINARY_DIR"))
        qputenv("TW_BINARY_DIR", TW_BENCH_BINARY_DIR);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QCoreApplication::setApplicationName(QStringLiteral("Tarnwell - Vesk Remote Manager"));

    // About 6 MB over TCP; on the paced lines about 45 s of line time each.
    const QList<Case> cases{
        {"tcp", SimLine::Tcp, 0, 8, {2000000, 0, 0, 1500000, 0, 200000, 0, 2500000, 0, 0}},
        {"pty 57600", SimLine::Pty, 57600, 8, {120000, 0, 0, 60000, 0, 20000, 0, 60000, 0, 0}},
        {"pty 9600", SimLine::Pty, 9600, 3, {24000, 0, 0, 0, 0, 4000, 0, 16000, 0, 0}},
    };
    QTextStream out(stdout);
    out << "bench_engine: VQM archive reading, steps back to back" << Qt::endl;
    bool ok = true;
    for (const Case &c : cases)
        ok = runCase(c, out) && ok;
    return ok ? 0 : 1;
}
