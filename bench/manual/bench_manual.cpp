// The manual reading against the engine it drives: one VQM archive set read from
// the instrument simulator per line kind, once with the transfer engine's steps
// back to back and once through the reading window, run modally on its own timer
// as the operator sees it. One line per case:
//
//   tcp        engine <bytes/s> bytes/s  manual <bytes/s> bytes/s  manual/engine <r>  (...)
//
// The window does one engine step per tick and runs the next as soon as the
// events that came meanwhile are handled. Its rate counts from the window's
// showing to the end of the transfer (first paint, every tick and repaint
// included); the work after the transfer, which the engine alone does not do
// (report, loader, converter, closing), is printed beside it in milliseconds.
// On an unpaced line the two run in rounds, in turns, and the ratio is the median
// of the rounds' ratios (rates: the medians of each side), so that other work on
// the machine weighs on neither side alone; the spread of the rounds is printed.
// Options: --quick reads a tenth of each set; --only <name> runs one case ("tcp",
// "pty 57600", "pty 9600"); --rounds <n> rounds on an unpaced line (7).
// Not a test: nothing is compared with a target.
#include "EngineFixtures.h"
#include "SimHarness.h"
#include "TestSupport.h"

#include "model/MainSite.h"
#include "panel/ReadArchives.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>

using namespace tw;
using namespace enginetest;

namespace {

using Case = BenchCase;

// Starts the unit with the set and opens a line to it.
bool openUnit(SimUnit &sim, SimLink &link, const Case &c, const SampleArchives &set, QString &error)
{
    QJsonObject config{{QStringLiteral("model"), QStringLiteral("VQM")}};
    config[QStringLiteral("archives")] = set.archives;
    if (!sim.start(config, c.line, c.paceBaud, &error))
        return false;
    if (!link.open(sim, c.baudIndex) || !link.readUnit(&error)) {
        error = QStringLiteral("no line to the simulator ") + error;
        return false;
    }
    return true;
}

// Seconds of the engine's steps back to back; negative when it did not complete.
double engineRun(SimLink &link, const QList<int> &selected)
{
    QTemporaryDir folder;
    SimReading r;
    r.record = reading(folder.path(), mtVQM, selected);
    if (!r.init(link, TTransferSettings{}))
        return -1;
    QElapsedTimer clock;
    clock.start();
    r.run();
    const double seconds = clock.nsecsElapsed() / 1e9;
    return r.reader->State() == TArchiveReader::stCompleted ? seconds : -1;
}

struct ManualTimes {
    double transfer = -1; // showing to the end of the transfer
    double window = -1;   // showing to closing
};

// Seconds of the reading window run modally; negative when it did not complete.
ManualTimes manualRun(SimLink &link, const QList<int> &selected, const QString &converterFolder)
{
    QTemporaryDir folder;
    TSiteDatabase db(folder.path(), 1);
    TReadingEnv env;
    env.Link = &link.link;
    env.Db = &db;
    env.ReconnectSocket = [&link] { return link.reconnect(); };
    env.ConverterFolder = converterFolder;
    auto record = std::make_unique<TRecovDescr>(reading(folder.path(), mtVQM, selected));
    TReadForm form(nullptr, env);
    const QByteArray status(reinterpret_cast<const char *>(link.link.UnitStatus.Data), kStatusSize);
    form.NewArchiveDescr(std::move(record), status, false);
    // Without a converter the window stays open after the reading: close it then.
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, &form, [&form] {
        if (!form.Running())
            form.done(mrOk);
    });
    watch.start(50);
    QElapsedTimer clock;
    ManualTimes times;
    // After the window's own handler: the tick that ended the transfer.
    QObject::connect(form.TimerRead, &QTimer::timeout, &form, [&] {
        if (times.transfer < 0 && form.ReadState == TReadForm::rsSwapArchives)
            times.transfer = clock.nsecsElapsed() / 1e9;
    });
    clock.start();
    form.exec();
    times.window = clock.nsecsElapsed() / 1e9;
    if (form.ResultFailed || form.ResultUnfinished || times.transfer < 0)
        return {};
    return times;
}

double median(QList<double> values)
{
    if (values.isEmpty())
        return 0;
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

bool runCase(const Case &c, bool quick, int rounds, const QString &converterFolder, QTextStream &out)
{
    QList<int> sizes;
    for (int size : c.sizes)
        sizes << (quick ? size / 10 : size);
    if (c.paceBaud > 0)
        rounds = 1; // the line sets the pace
    QList<double> engineSeconds, manualSeconds, afterSeconds, ratios;
    qint64 total = 0;
    for (int round = 0; round < rounds; ++round) {
        double seconds[2] = {-1, -1}; // engine, manual
        for (int i = 0; i < 2; ++i) {
            const bool engine = (i + round) % 2 == 0;
            SimUnit sim;
            SimLink link;
            const SampleArchives set = vqmSampleArchives(sim, sizes);
            total = set.total;
            QString error;
            if (!openUnit(sim, link, c, set, error)) {
                out << c.name << "  not run: " << error << Qt::endl;
                return false;
            }
            if (engine) {
                seconds[0] = engineRun(link, set.selected);
            } else {
                const ManualTimes times = manualRun(link, set.selected, converterFolder);
                seconds[1] = times.transfer;
                if (times.transfer >= 0)
                    afterSeconds << times.window - times.transfer;
            }
            if (seconds[engine ? 0 : 1] < 0) {
                out << c.name << "  failed: the " << (engine ? "engine" : "manual") << " reading did not complete"
                    << Qt::endl;
                return false;
            }
        }
        engineSeconds << seconds[0];
        manualSeconds << seconds[1];
        ratios << seconds[0] / seconds[1];
    }
    const double engine = double(total) / median(engineSeconds);
    const double manual = double(total) / median(manualSeconds);
    QString spread;
    if (rounds > 1)
        spread = QStringLiteral("%1 rounds, ratios %2-%3; ")
                     .arg(rounds)
                     .arg(*std::min_element(ratios.begin(), ratios.end()), 0, 'f', 3)
                     .arg(*std::max_element(ratios.begin(), ratios.end()), 0, 'f', 3);
    out << QStringLiteral("%1  engine %2 bytes/s  manual %3 bytes/s  manual/engine %4  (%5after the transfer %6 ms)")
               .arg(QLatin1String(c.name), -10)
               .arg(qint64(engine))
               .arg(qint64(manual))
               .arg(median(ratios), 0, 'f', 3)
               .arg(spread)
               .arg(median(afterSeconds) * 1000, 0, 'f', 1)
        << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    isolateBenchmark(home, twtest::kBinaryDir);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tw::SetApplicationNames();
    // No box waits for an answer during a run.
    setMessageAnswerer([](const MessageRecord &) { return int(mrNo); });

    bool quick = false;
    QString only;
    int rounds = 7;
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        bool ok = true;
        if (args[i] == QStringLiteral("--quick"))
            quick = true;
        else if (args[i] == QStringLiteral("--only") && i + 1 < args.size())
            only = args[++i];
        else if (args[i] == QStringLiteral("--rounds") && i + 1 < args.size())
            rounds = args[++i].toInt(&ok);
        else
            ok = false;
        if (!ok || rounds < 1) {
            QTextStream(stderr) << "usage: bench_manual [--quick] [--only <case>] [--rounds <n>]" << Qt::endl;
            return 2;
        }
    }
    // A converter that starts and ends at once, so the window closes itself.
    const QString converterFolder = home.path() + QStringLiteral("/bin/");
    QDir().mkpath(converterFolder);
    const QString converter = converterFolder + kConverterProgramName;
    QFile::copy(qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin"),
                converter);
    QFile(converter).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QList<Case> cases = vqmBenchCases();
    QTextStream out(stdout);
    out << "bench_manual: VQM archive reading, engine stepped back to back against the reading window"
        << (quick ? ", a tenth of each set" : "") << Qt::endl;
    bool ok = true;
    for (const Case &c : cases) {
        if (only.isEmpty() || only == QLatin1String(c.name))
            ok = runCase(c, quick, rounds, converterFolder, out) && ok;
    }
    return ok ? 0 : 1;
}
