// The manual reading against the engine it drives: one VQM archive set read from
// the instrument simulator twice per line kind, once with the transfer engine's
// steps back to back and once through the reading window, run modally on its own
// timer as the operator sees it. One line per case:
//
//   tcp        engine <bytes/s> bytes/s  manual <bytes/s> bytes/s  manual/engine <r>
//
// The window does one engine step per tick and runs the next as soon as the
// events that came meanwhile are handled, so the ratio shows what the window
// itself costs. Options: --quick reads a tenth of each set.
// Not a test: nothing is compared with a target.
#include "EngineFixtures.h"
#include "SimHarness.h"

#include "model/MainSite.h"
#include "panel/ReadArchives.h"
#include "platform/Dialogs.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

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

// Seconds of the reading window run modally; negative when it did not complete.
double manualRun(SimLink &link, const QList<int> &selected, const QString &converterFolder)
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
    clock.start();
    form.exec();
    const double seconds = clock.nsecsElapsed() / 1e9;
    return form.ResultFailed || form.ResultIncomplete ? -1 : seconds;
}

bool runCase(const Case &c, bool quick, const QString &converterFolder, QTextStream &out)
{
    QList<int> sizes;
    for (int size : c.sizes)
        sizes << (quick ? size / 10 : size);
    double seconds[2] = {};
    qint64 total = 0;
    for (int pass = 0; pass < 2; ++pass) {
        SimUnit sim;
        SimLink link;
        const SampleArchives set = vqmSampleArchives(sim, sizes);
        total = set.total;
        QString error;
        if (!openUnit(sim, link, c, set, error)) {
            out << c.name << "  not run: " << error << Qt::endl;
            return false;
        }
        seconds[pass] = pass == 0 ? engineRun(link, set.selected) : manualRun(link, set.selected, converterFolder);
        if (seconds[pass] < 0) {
            out << c.name << "  failed: the " << (pass == 0 ? "engine" : "manual") << " reading did not complete"
                << Qt::endl;
            return false;
        }
    }
    const double engine = double(total) / seconds[0];
    const double manual = double(total) / seconds[1];
    out << QStringLiteral("%1  engine %2 bytes/s  manual %3 bytes/s  manual/engine %4")
               .arg(QLatin1String(c.name), -10)
               .arg(qint64(engine))
               .arg(qint64(manual))
               .arg(manual / engine, 0, 'f', 3)
        << Qt::endl;
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    QTemporaryDir home;
    isolateBenchmark(home, TW_BENCH_BINARY_DIR);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Corvalis"));
    QApplication::setApplicationName(QStringLiteral("Tarnwell - Vesk Remote Manager"));
    // No box waits for an answer during a run.
    setMessageAnswerer([](const MessageRecord &) { return int(mrNo); });

    bool quick = false;
    for (const QString &arg : QCoreApplication::arguments().mid(1)) {
        if (arg == QStringLiteral("--quick")) {
            quick = true;
        } else {
            QTextStream(stderr) << "usage: bench_manual [--quick]" << Qt::endl;
            return 2;
        }
    }
    // A converter that starts and ends at once, so the window closes itself.
    const QString converterFolder = home.path() + QStringLiteral("/bin/");
    QDir().mkpath(converterFolder);
    const QString converter = converterFolder + QStringLiteral("Vendrix.exe");
    QFile::copy(qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin"),
                converter);
    QFile(converter).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const QList<Case> cases = vqmBenchCases();
    QTextStream out(stdout);
    out << "bench_manual: VQM archive reading, engine stepped back to back against the reading window"
        << (quick ? ", a tenth of each set" : "") << Qt::endl;
    bool ok = true;
    for (const Case &c : cases)
        ok = runCase(c, quick, converterFolder, out) && ok;
    return ok ? 0 : 1;
}
