// Session speed: a session of 20 LAN nodes with the same archives, the engine
// stepped back to back, against the raw transfer engine (TArchiveReader) reading
// the same archives from the same unit, node after node. One line each:
//
//   reader   <bytes> bytes  <s> s  <bytes/s> bytes/s
//   session  <bytes> bytes  <s> s  <bytes/s> bytes/s  own <ms> ms/node
//   ratio <session/reader throughput>
//   cpu  reader <s> s  session <s> s  own <ms> ms/node
//
// own: the session's time per node beyond the raw reading's (opening the line,
// identification, reports, recovery bookkeeping, logging). The cpu line counts
// this process's processor time only (the units run apart): on a loaded machine
// it shows the session's own cost when the elapsed times wander.
// Options: --quick reads a tenth of the archives. Not a test: nothing is compared
// with a target. Three rounds of each, alternating; each side keeps its best.
#include "SessionRig.h"
#include "SimHarness.h"

#include "model/Utils.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QTcpSocket>
#include <QTextStream>

using namespace tw;

namespace {

constexpr int kNodes = 20;

QJsonObject unitConfig(int records)
{
    QJsonArray archives;
    for (int i = 0; i < 4; ++i)
        archives.append(QJsonObject{{QStringLiteral("records"), records}, {QStringLiteral("record_size"), 64},
                                    {QStringLiteral("recording"), false}});
    return QJsonObject{{QStringLiteral("model"), QStringLiteral("PWH")}, {QStringLiteral("archives"), archives}};
}

qint64 folderBytes(const QString &folder, const QString &suffixless)
{
    qint64 total = 0;
    for (const QFileInfo &f : QDir(folder).entryInfoList(QDir::Files))
        if (!f.fileName().endsWith(suffixless))
            total += f.size();
    return total;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const bool quick = app.arguments().contains(QStringLiteral("--quick"));
    if (qEnvironmentVariableIsEmpty("TW_BINARY_DIR"))
        qputenv("TW_BINARY_DIR", QFileInfo(app.applicationDirPath() + QStringLiteral("/../..")).absoluteFilePath().toLocal8Bit());
    const int records = quick ? 1500 : 15000; // 4 archives of records x 64 bytes
    QTextStream out(stdout);

    sessiontest::SessionRig rig;
    sessiontest::Unit &unit = rig.addUnit(unitConfig(records));
    QStringList names;
    for (int i = 0; i < kNodes; ++i) {
        names << QStringLiteral("N%1").arg(i);
        rig.addNode(names.last(), unit);
    }
    rig.addSession(QStringLiteral("Bench"), mtPWH, names);

    // The raw reader, node after node, on the same unit.
    auto runReader = [&](double &seconds, double &cpu, qint64 &bytes) {
        QTemporaryDir readerDir;
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = enginetest::threadCpuSeconds();
        for (int i = 0; i < kNodes; ++i) {
            enginetest::SimLink line;
            line.link.LinkMode = lmLanSocket;
            line.link.ClientSocket->connectToHost(unit.address, rig.dial->InstrumentPort);
            line.link.OnLine = line.link.ClientSocket->waitForConnected(5000);
            QString error;
            if (!line.link.OnLine || !line.readUnit(&error)) {
                out << "reader: " << error << Qt::endl;
                return false;
            }
            enginetest::SimReading reading;
            reading.record.ModuleType = mtPWH;
            reading.record.ReportFile = readerDir.filePath(QStringLiteral("R%1.qvl").arg(i));
            for (int a = 0; a < 4; ++a) {
                reading.record.ReadArchive[size_t(a)] = 1;
                reading.record.ArchiveFiles << QStringLiteral("R%1_%2.arc").arg(i).arg(a);
            }
            if (!reading.init(line, TTransferSettings{}) || !reading.run()) {
                out << "reader failed: " << reading.descr.ArchiveCaption << Qt::endl;
                return false;
            }
            line.close();
        }
        seconds = clock.nsecsElapsed() / 1e9;
        cpu = enginetest::threadCpuSeconds() - cpuStart;
        bytes = folderBytes(readerDir.path(), QStringLiteral(".qvl"));
        return true;
    };
    // The engine's steps back to back, as the 10 ms timer would run them with no
    // time between.
    auto runSession = [&](double &seconds, double &cpu, qint64 &bytes) {
        const QString folder = rig.db->Nodes()[0]->ArchivesPath;
        rig.lines.clear();
        QElapsedTimer clock;
        clock.start();
        const double cpuStart = enginetest::threadCpuSeconds();
        bool started = rig.engine->Start(QStringLiteral("Bench"), rig.clock.now);
        while (started && rig.engine->Running())
            rig.engine->Step();
        seconds = clock.nsecsElapsed() / 1e9;
        cpu = enginetest::threadCpuSeconds() - cpuStart;
        if (!started || !rig.hasLine(QStringLiteral("completed successfully"))) {
            out << "session failed: " << rig.errorLines().join(QLatin1Char('\n')) << Qt::endl;
            return false;
        }
        bytes = folderBytes(folder, QStringLiteral(".qvl"));
        // Gone again before the next round, as the reader's folder is.
        for (const QString &f : QDir(folder).entryList(QDir::Files))
            QFile::remove(folder + QLatin1Char('/') + f);
        return true;
    };
    rig.link.TimeScale = 1.0;
    // Rounds alternate, and each side keeps its best, so that other work on the
    // machine weighs on neither side alone.
    double readerSeconds = 1e9, sessionSeconds = 1e9, readerCpu = 1e9, sessionCpu = 1e9;
    qint64 readerBytes = 0, sessionBytes = 0;
    for (int round = 0; round < 3; ++round) {
        double s = 0, cpu = 0;
        if (!runReader(s, cpu, readerBytes))
            return 1;
        readerSeconds = std::min(readerSeconds, s);
        readerCpu = std::min(readerCpu, cpu);
        if (!runSession(s, cpu, sessionBytes))
            return 1;
        sessionSeconds = std::min(sessionSeconds, s);
        sessionCpu = std::min(sessionCpu, cpu);
    }

    const double readerRate = readerBytes / readerSeconds;
    const double sessionRate = sessionBytes / sessionSeconds;
    out << "reader   " << readerBytes << " bytes  " << readerSeconds << " s  " << qint64(readerRate) << " bytes/s\n";
    out << "session  " << sessionBytes << " bytes  " << sessionSeconds << " s  " << qint64(sessionRate)
        << " bytes/s  own " << (sessionSeconds - readerSeconds) * 1000.0 / kNodes << " ms/node\n";
    out << "ratio " << sessionRate / readerRate << '\n';
    out << "cpu  reader " << readerCpu << " s  session " << sessionCpu << " s  own "
        << (sessionCpu - readerCpu) * 1000.0 / kNodes << " ms/node" << Qt::endl;
    return 0;
}
