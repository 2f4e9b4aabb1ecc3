// How long the event loop stalls while the program reads a unit: a 5 ms timer
// records the gaps between its ticks while the transfer engine reads a VQM archive
// set, its steps driven by a timer as the program drives them (stopped during a
// step). The cases: a silent unit (it answers the status, never a block: the reading
// waits out its tries, each shortened to 1.6 s), a slow unit (a pseudo-terminal
// paced at 9600 and 57600 baud) and a fast one (loopback TCP). One line per case:
//
//   <case>  <s> s  <outcome>
//       longest gap <ms> ms (own CPU <ms> ms)  most own CPU in a gap <ms> ms
//       mean gap <ms> ms  ticks <n>  gaps over 50 ms <n>
//
// longest gap: the longest time between two ticks, the tick's own 5 ms included;
// a window that repaints and takes clicks keeps it well under 50 ms. own CPU: what
// the program's thread spent in that gap; on a loaded machine a long gap with
// little own CPU is the scheduler's, not the program's. most own CPU in a gap: the
// longest the program itself kept the loop from running.
//
// Options: --quick reads a tenth of each set. Not a test: nothing is compared with
// a target.
#include "EngineFixtures.h"
#include "SimHarness.h"
#include "TestSupport.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

using namespace enginetest;

namespace {

constexpr int kTickMs = 5;
constexpr double kSilentTimeScale = 0.05; // 32 s waits last 1.6 s

struct Case {
    const char *name;
    SimLine line;
    int paceBaud;
    int baudIndex;
    bool silent;
    QList<int> sizes; // bytes per VQM archive position, 0: not read
};

qint64 threadCpuNs()
{
    return qint64(threadCpuSeconds() * 1e9);
}

// The gaps between the ticks of a timer that should fire every kTickMs, and the
// CPU time the thread spent in each.
class GapProbe {
public:
    GapProbe()
    {
        timer_.setInterval(kTickMs);
        timer_.setTimerType(Qt::PreciseTimer);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const qint64 now = clock_.nsecsElapsed();
            const qint64 gap = now - last_;
            last_ = now;
            const qint64 cpu = threadCpuNs();
            const qint64 busy = cpu - lastCpu_;
            lastCpu_ = cpu;
            if (gap > longest_) {
                longest_ = gap;
                longestBusy_ = busy;
            }
            mostBusy_ = std::max(mostBusy_, busy);
            total_ += gap;
            ++ticks_;
            if (gap > 50000000)
                ++over50_;
        });
    }
    void start()
    {
        clock_.start();
        last_ = 0;
        lastCpu_ = threadCpuNs();
        timer_.start();
    }
    void stop() { timer_.stop(); }
    double longestMs() const { return longest_ / 1e6; }
    double longestBusyMs() const { return longestBusy_ / 1e6; }
    double mostBusyMs() const { return mostBusy_ / 1e6; }
    double meanMs() const { return ticks_ ? total_ / 1e6 / ticks_ : 0.0; }
    int ticks() const { return ticks_; }
    int over50() const { return over50_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 last_ = 0;
    qint64 longest_ = 0;
    qint64 longestBusy_ = 0;
    qint64 mostBusy_ = 0;
    qint64 lastCpu_ = 0;
    qint64 total_ = 0;
    int ticks_ = 0;
    int over50_ = 0;
};

bool runCase(const Case &c, bool quick, QTextStream &out)
{
    SimUnit sim;
    QJsonObject config{{QStringLiteral("model"), QStringLiteral("VQM")}};
    QList<int> sizes;
    for (int size : c.sizes)
        sizes << (quick ? size / 10 : size);
    const SampleArchives set = vqmSampleArchives(sim, sizes);
    config[QStringLiteral("archives")] = set.archives;
    if (c.silent)
        config[QStringLiteral("faults")] = QJsonArray{QJsonObject{
            {QStringLiteral("kind"), QStringLiteral("no_answer")}, {QStringLiteral("code"), 8}, {QStringLiteral("count"), 0}}};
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
    if (c.silent)
        link.link.TimeScale = kSilentTimeScale;
    QTemporaryDir folder;
    SimReading r;
    r.record = reading(folder.path(), tw::mtVQM, set.selected);
    if (!r.init(link, TTransferSettings{})) {
        out << c.name << "  not run: " << r.descr.ArchiveCaption << Qt::endl;
        return false;
    }

    // One step a tick of a zero timer, stopped while the step runs.
    QEventLoop loop;
    QTimer stepper;
    stepper.setInterval(0);
    QObject::connect(&stepper, &QTimer::timeout, [&] {
        stepper.stop();
        r.events << r.reader->Step();
        if (r.reader->Finished())
            loop.quit();
        else
            stepper.start();
    });
    GapProbe probe;
    QElapsedTimer clock;
    clock.start();
    probe.start();
    stepper.start();
    loop.exec();
    probe.stop();
    const double seconds = clock.nsecsElapsed() / 1e9;

    const bool completed = r.reader->State() == TArchiveReader::stCompleted;
    const QString outcome = completed ? QStringLiteral("read") : QStringLiteral("failed (%1)").arg(r.descr.ArchiveCaption);
    out << QStringLiteral("%1  %2 s  %3\n    longest gap %4 ms (own CPU %5 ms)  most own CPU in a gap %6 ms  "
                          "mean gap %7 ms  ticks %8  gaps over 50 ms %9")
               .arg(QLatin1String(c.name), -11)
               .arg(seconds, 0, 'f', 2)
               .arg(outcome)
               .arg(probe.longestMs(), 0, 'f', 1)
               .arg(probe.longestBusyMs(), 0, 'f', 1)
               .arg(probe.mostBusyMs(), 0, 'f', 1)
               .arg(probe.meanMs(), 0, 'f', 2)
               .arg(probe.ticks())
               .arg(probe.over50())
        << Qt::endl;
    return completed != c.silent;
}

} // namespace

int main(int argc, char *argv[])
{
    // Settings of this run only (the pty is named in them), in a home of its own.
    QTemporaryDir home;
    isolateBenchmark(home, twtest::kBinaryDir);
    QCoreApplication app(argc, argv);
    tw::SetApplicationNames();

    bool quick = false;
    for (const QString &arg : QCoreApplication::arguments().mid(1)) {
        if (arg == QStringLiteral("--quick")) {
            quick = true;
        } else {
            QTextStream(stderr) << "usage: bench_waits [--quick]" << Qt::endl;
            return 2;
        }
    }

    // The paced lines carry about 10 s of line time each.
    const QList<Case> cases{
        {"silent tcp", SimLine::Tcp, 0, 8, true, {20000, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"silent pty", SimLine::Pty, 57600, 8, true, {20000, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"pty 9600", SimLine::Pty, 9600, 3, false, {6000, 0, 0, 0, 0, 1000, 0, 3000, 0, 0}},
        {"pty 57600", SimLine::Pty, 57600, 8, false, {40000, 0, 0, 10000, 0, 2000, 0, 10000, 0, 0}},
        {"tcp", SimLine::Tcp, 0, 8, false, {2000000, 0, 0, 1500000, 0, 200000, 0, 2500000, 0, 0}},
    };
    QTextStream out(stdout);
    out << "bench_waits: the event loop's longest gap (timer of " << kTickMs
        << " ms) during VQM archive readings" << (quick ? ", a tenth of each set" : "") << Qt::endl;
    bool ok = true;
    for (const Case &c : cases)
        ok = runCase(c, quick, out) && ok;
    return ok ? 0 : 1;
}
