#pragma once
// The instrument simulator on a loopback TCP port or a pseudo-terminal, and a
// link to it, for the engine tests and the engine benchmark.
#include "link/GestReadArchives.h"
#include "link/UnitLink.h"
#include "UnitSimProcess.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QTemporaryDir>
#include <memory>

using namespace tw;

namespace enginetest {

enum class SimLine { Tcp, Pty };

// The unitsim tool: started with a JSON description, stopped when destroyed.
class SimUnit {
public:
    SimUnit();
    ~SimUnit();

    // Writes the description, starts the tool and waits for its READY line.
    bool start(const QJsonObject &config, SimLine line, int paceBaud = 0, QString *error = nullptr);
    void stop();

    SimLine line() const { return line_; }
    quint16 port() const { return port_; }
    QString device() const { return device_; }
    QString folder() const { return dir_.path(); }
    // Writes a file next to the description (archive contents).
    QString writeFile(const QString &name, const QByteArray &bytes) const;

    // The requests the unit received, in order: one JSON object each, with the
    // decoded request fields (archive, block, block_size, mask, ...) beside the
    // code and the length.
    QList<QJsonObject> requests() const;
    // Those of one request code, once there are `expected` of them or the wait
    // (bounded) has ended: a request that was never answered may be logged after
    // the reader has given up on it.
    QList<QJsonObject> requests(int code, int expected = 0) const;


private:
    QTemporaryDir dir_;
    twtest::UnitSimProcess process_;
    SimLine line_ = SimLine::Tcp;
    quint16 port_ = 0;
    QString device_;
};

// Opens the link to the simulator as the program does: TCP/IP on the LAN to
// 127.0.0.1:port, or the serial line on the pty (as port 0, "COM1") at the given
// baud-rate index.
bool OpenSimLine(TUnitLink &link, const SimUnit &unit, int baudIndex = 8);

// A line to the simulator as the program opens it.
class SimLink {
public:
    SimLink();
    ~SimLink();
    TUnitLink link;

    // TCP/IP on the LAN to 127.0.0.1:port, or the serial line on the pty (as
    // port 0, "COM1") at the given baud-rate index.
    bool open(const SimUnit &unit, int baudIndex = 8);
    void close();
    // Closes and reopens the instrument socket (socket lines); false on a serial
    // line, like the program's own.
    bool reconnect();
    int reconnects = 0;

    // Status and options of the unit, as the callers read them before a reading.
    bool readUnit(QString *error = nullptr);

private:
    quint16 tcpPort_ = 0;
};

// A reading of the given archives: the record's report lies in `folder`.
struct SimReading {
    TRecovDescr record;
    TRArchiveDescr descr;
    std::unique_ptr<TArchiveReader> reader;
    QList<TArchiveReader::TEvent> events;
    int steps = 0;

    // Initialises the descriptor over the link (InitArchiveTransfer result).
    bool init(SimLink &line, const TTransferSettings &settings, bool resume = false);
    // Steps until the reading ends or `maxSteps` pass; true when it completed.
    bool run(int maxSteps = 1000000);
    int count(TArchiveReader::TEvent e) const { return int(events.count(e)); }
};

// --- For the benchmarks ------------------------------------------------------------

// Settings of a benchmark's run only (the pty is named in them), in `home`; the
// simulator is looked for below binaryDir unless TW_BINARY_DIR says otherwise.
// Before the application object.
void isolateBenchmark(const QTemporaryDir &home, const char *binaryDir);

// A VQM unit's archive set: position i holds about sizes[i] bytes of a fixed
// pattern (nothing for 0), in files next to the unit's description.
struct SampleArchives {
    QJsonArray archives;        // the description's "archives"
    QList<QByteArray> contents; // per position
    QList<int> selected;        // the positions that hold data
    qint64 total = 0;
};
SampleArchives vqmSampleArchives(const SimUnit &sim, const QList<int> &sizes);
// The lines the benchmarks read a VQM set over: loopback TCP (about 6 MB) and the
// pty paced at 57600 and 9600 baud (about 50 s of line time each); sizes are the
// bytes per archive position, 0: not read.
struct BenchCase {
    const char *name;
    SimLine line;
    int paceBaud;
    int baudIndex;
    QList<int> sizes;
};
QList<BenchCase> vqmBenchCases();

// The record count at the head of a VQM archive's content (0 for none).
int vqmRecordCount(int position, const QByteArray &content);

// CPU time of the calling thread, in seconds.
double threadCpuSeconds();

} // namespace enginetest
