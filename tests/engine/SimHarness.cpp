/*
 * A test harness around a simulated unit process. SimUnit writes a JSON config into its own
 * folder, starts the simulator over TCP or a pseudo-terminal, and later reads back the requests it
 * logged. SimLink opens a TUnitLink to that unit, and SimReading drives an archive reading over
 * such a link step by step. The order of use is SimUnit::start, then SimLink::open, which takes
 * the unit's port or device, then SimReading::init and run. The free functions set benchmark
 * environment variables, list benchmark cases, build sample VQM archives for the simulator and
 * read the thread's CPU time.
 */
#include "SimHarness.h"
#include "EngineFixtures.h"

#include "link/Read.h"
#include "link/VeskComm.h"
#include "platform/Registry.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QJsonDocument>
#include <QTcpSocket>

#include <ctime>

using namespace tw;

namespace enginetest {

SimUnit::SimUnit() = default;

// The simulator process is stopped when the unit goes away.
SimUnit::~SimUnit() { stop(); }

// A failed open or write is not reported; the path is returned anyway.
QString SimUnit::writeFile(const QString &name, const QByteArray &bytes) const
{
    const QString path = dir_.filePath(name);
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
    return path;
}

bool SimUnit::start(const QJsonObject &config, SimLine line, int paceBaud, QString *error)
{
    line_ = line;
    const QString configFile = writeFile(QStringLiteral("unit.json"), QJsonDocument(config).toJson());
    QStringList args = twtest::unitsimArguments(line == SimLine::Tcp, dir_.filePath(QStringLiteral("tty")), configFile,
                                                dir_.filePath(QStringLiteral("log.jsonl")));
    if (paceBaud > 0)
        args << QStringLiteral("--pace-baud") << QString::number(paceBaud);
    // On success the TCP port or the pty device is kept for SimLink; on failure the process error
    // is handed back.
    if (process_.start(args)) {
        if (line == SimLine::Tcp)
            port_ = process_.port();
        else
            device_ = process_.device();
        return true;
    }
    if (error)
        *error = process_.error();
    return false;
}

void SimUnit::stop() { process_.stop(); }

QList<QJsonObject> SimUnit::requests() const
{
    QList<QJsonObject> out;
    // The unit may log a request just after it answered it: wait until the log
    // has been still for a moment.
    const QString log = dir_.filePath(QStringLiteral("log.jsonl"));
    QDeadlineTimer deadline(3000);
    qint64 size = -1;
    // The log size is polled every 50 ms; three equal readings in a row (about 150 ms unchanged)
    // or the 3-second deadline end the wait, and the first reading never counts because size
    // starts at -1.
    for (int still = 0; still < 3 && !deadline.hasExpired();) {
        QThread::msleep(50);
        const qint64 now = QFileInfo(log).size();
        still = now == size ? still + 1 : 0;
        size = now;
    }
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : f.readAll().split('\n')) {
        const QJsonDocument doc = QJsonDocument::fromJson(line);
        if (!doc.isObject() || doc.object().value(QStringLiteral("event")).toString() != QStringLiteral("request"))
            continue;
        // The decoded request fields sit beside the others.
        QJsonObject entry = doc.object();
        // The nested fields are lifted to the top level, where a field with the same key replaces
        // the outer value.
        const QJsonObject fields = entry.take(QStringLiteral("fields")).toObject();
        for (auto it = fields.begin(); it != fields.end(); ++it)
            entry.insert(it.key(), it.value());
        out << entry;
    }
    return out;
}

// Polls until at least `expected` requests with this code are logged or 30 seconds pass, and
// returns what it found even if that is fewer.
QList<QJsonObject> SimUnit::requests(int code, int expected) const
{
    QList<QJsonObject> out;
    const QDeadlineTimer deadline(30000);
    do {
        out.clear();
        for (const QJsonObject &o : requests()) {
            const QJsonValue c = o.value(QStringLiteral("code"));
            // A code logged as a string is parsed with base 0, so a 0x prefix is honoured; a
            // missing code reads as -1.
            const int value = c.isString() ? c.toString().toInt(nullptr, 0) : c.toInt(-1);
            if (value == code)
                out << o;
        }
    } while (out.size() < expected && !deadline.hasExpired());
    return out;
}

SimLink::SimLink() = default;

SimLink::~SimLink() { close(); }

bool SimLink::open(const SimUnit &unit, int baudIndex)
{
    // The port is kept for reconnect().
    tcpPort_ = unit.port();
    return OpenSimLine(link, unit, baudIndex);
}

bool OpenSimLine(TUnitLink &link, const SimUnit &unit, int baudIndex)
{
    link.LinkPort = 0;
    link.LinkNodeId = 1;
    if (unit.line() == SimLine::Tcp) {
        link.LinkMode = lmLanSocket;
        link.ClientSocket->connectToHost(QStringLiteral("127.0.0.1"), unit.port());
        link.OnLine = link.ClientSocket->waitForConnected(5000);
        return link.OnLine;
    }
    // The pty device is stored as COM1 under Ports before the port is opened with index 0.
    link.LinkMode = lmSerial;
    tw::Registry reg;
    if (!reg.OpenKey(QStringLiteral("Ports"), true))
        return false;
    reg.WriteString(QStringLiteral("COM1"), unit.device());
    reg.CloseKey();
    link.OnLine = VeskComm_OpenAndConfigure(link, 0, baudIndex, 0, 0, 0);
    return link.OnLine;
}

void SimLink::close()
{
    if (link.LinkMode == lmSerial)
        VeskComm_Close(link, 0);
    else
        link.ClientSocket->abort();
    link.OnLine = false;
}

// Only a TCP link can reconnect; each attempt is counted and connects again to the stored port.
bool SimLink::reconnect()
{
    if (link.LinkMode == lmSerial)
        return false;
    ++reconnects;
    link.ClientSocket->abort();
    link.ClientSocket->connectToHost(QStringLiteral("127.0.0.1"), tcpPort_);
    return link.ClientSocket->waitForConnected(3000);
}

bool SimLink::readUnit(QString *error)
{
    QString text;
    bool longAnswer = false;
    // The reads run in order and stop at the first failure, whose text becomes the error.
    const bool ok = ReadStatus(link, text) && ReadIdentification(link, text) && ReadOptions(link, text, longAnswer);
    if (!ok && error)
        *error = text;
    return ok;
}

bool SimReading::init(SimLink &line, const TTransferSettings &settings, bool resume)
{
    descr.Line = &line.link;
    descr.Settings = settings;
    descr.Resume = resume ? 1 : 0;
    // The callback captures the SimLink by reference, so the link must outlive this reading.
    descr.ReconnectSocket = [&line] { return line.reconnect(); };
    // A new reading is the unit's on the line, as the program's readings are.
    if (!resume)
        tw::SetReadingUnit(record, line.link);
    const QByteArray status(reinterpret_cast<const char *>(line.link.UnitStatus.Data), tw::kStatusSize);
    const bool ok = tw::InitArchiveTransfer(descr, record, status);
    // The reader is created even when InitArchiveTransfer fails.
    reader = std::make_unique<TArchiveReader>(descr, TArchiveReader::TOptions{});
    return ok;
}

bool SimReading::run(int maxSteps)
{
    // steps carries over between calls, so maxSteps bounds the total number of steps, not the
    // steps of one call.
    while (!reader->Finished() && steps < maxSteps) {
        events << reader->Step();
        ++steps;
    }
    return reader->State() == TArchiveReader::stCompleted;
}

void isolateBenchmark(const QTemporaryDir &home, const char *binaryDir)
{
    // HOME and XDG_CONFIG_HOME point into the temporary folder, so settings written there stay out
    // of the user's own; TW_BINARY_DIR is set only when it is empty.
    qputenv("HOME", home.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toLocal8Bit());
    if (qEnvironmentVariableIsEmpty("TW_BINARY_DIR"))
        qputenv("TW_BINARY_DIR", binaryDir);
}

QList<BenchCase> vqmBenchCases()
{
    return {
        {"tcp", SimLine::Tcp, 0, 8, {2000000, 0, 0, 1500000, 0, 200000, 0, 2500000, 0, 0}},
        {"pty 57600", SimLine::Pty, 57600, 8, {120000, 0, 0, 60000, 0, 20000, 0, 60000, 0, 0}},
        {"pty 9600", SimLine::Pty, 9600, 3, {24000, 0, 0, 0, 0, 4000, 0, 16000, 0, 0}},
    };
}

int vqmRecordCount(int position, const QByteArray &content)
{
    // The record count follows the 4-byte size, one byte later in the Waveforms archive because of
    // its lead byte.
    return content.isEmpty() ? 0 : int(getU32(content, position == tw::kWaveformsArchive ? 5 : 4));
}

SampleArchives vqmSampleArchives(const SimUnit &sim, const QList<int> &sizes)
{
    SampleArchives set;
    for (int i = 0; i < sizes.size(); ++i) {
        QByteArray content;
        if (sizes[i] > 0) {
            // A request of 2000000 bytes with 64-byte records gives 31250 records, and any
            // positive size gives at least one.
            const int recordSize = i == tw::kEventsArchive ? tw::kEventRecordSize : 64;
            content = vqmArchiveData(i, std::max(1, sizes[i] / recordSize), recordSize, 0);
            // From byte 9 on, bytes get a pattern that varies with position and archive; the
            // headers written before stay as they are.
            for (int k = 9; k < content.size(); ++k)
                content[k] = char((k * 131 + i) & 0xFF);
            set.selected << i;
        }
        set.contents << content;
        set.total += content.size();
        // Each archive, even an empty one, is written to its own file and listed with its record
        // count.
        set.archives.append(QJsonObject{{QStringLiteral("file"), sim.writeFile(QStringLiteral("a%1.bin").arg(i), content)},
                                        {QStringLiteral("records"), vqmRecordCount(i, content)}});
    }
    return set;
}

double threadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

} // namespace enginetest
