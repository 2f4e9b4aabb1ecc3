/*
 * Runs the simulator as a child process and reads the first line it prints to learn where it
 * listens. start() stops any earlier run, launches the program and waits for a "READY <transport>
 * <address>" line, keeping what follows it in ready_. The accessors split that text, and stop()
 * ends the child on failure, on a restart and on destruction.
 */
#include "UnitSimProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>


namespace twtest {

QString unitsimPath()
{
    const QByteArray given = qgetenv("TW_UNITSIM");
    if (!given.isEmpty())
        return QString::fromLocal8Bit(given);
    QString binary = QString::fromLocal8Bit(qgetenv("TW_BINARY_DIR"));
    if (binary.isEmpty())
        binary = QCoreApplication::applicationDirPath() + QStringLiteral("/../..");
    return binary + QStringLiteral("/tools/unitsim/unitsim");
}

QStringList unitsimArguments(bool tcp, const QString &ptyLink, const QString &config, const QString &log)
{
    QStringList args;
    if (tcp)
        args << QStringLiteral("--tcp") << QStringLiteral("127.0.0.1:0");
    else
        args << QStringLiteral("--pty") << ptyLink;
    args << QStringLiteral("--config") << config << QStringLiteral("--log") << log;
    return args;
}

void endWithParent(QProcess &process)
{
    // The kernel ends the child when its parent goes. A parent already gone before
    // the request took effect is caught by the check after it.
    const pid_t parent = ::getpid();
    // The modifier runs in the child between fork and exec; it exits with 127 there so that a
    // child whose parent already died never runs the simulator.
    process.setChildProcessModifier([parent] {
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
    });
}

UnitSimProcess::UnitSimProcess(QString program) : program_(std::move(program)) {}

UnitSimProcess::~UnitSimProcess() { stop(); }

bool UnitSimProcess::start(const QStringList &args, int timeoutMs)
{
    // Stopping first ends an earlier run, and the cleared strings keep no result from it.
    stop();
    ready_.clear();
    error_.clear();
    process_.setProcessChannelMode(QProcess::SeparateChannels);
    endWithParent(process_);
    process_.start(program_, args);
    if (!process_.waitForStarted(5000)) {
        error_ = program_ + QStringLiteral(" did not start: ") + process_.errorString();
        return false;
    }
    QByteArray out;
    QDeadlineTimer deadline(timeoutMs);
    // Polls in 100 ms steps until a whole line, the deadline, or the child ending with nothing
    // left to read.
    while (!process_.canReadLine()) {
        if (deadline.hasExpired() || (!process_.waitForReadyRead(100) && process_.state() == QProcess::NotRunning))
            break;
    }
    if (process_.canReadLine()) {
        out = process_.readLine();
        const QString line = QString::fromLocal8Bit(out).trimmed();
        if (line.startsWith(QLatin1String("READY ")) && line.count(QLatin1Char(' ')) >= 2) {
            ready_ = line.mid(6);
            return true;
        }
    }
    error_ = QStringLiteral("unitsim did not get ready: ") + QString::fromLocal8Bit(out + process_.readAllStandardOutput())
             + QString::fromLocal8Bit(process_.readAllStandardError());
    stop();
    return false;
}

void UnitSimProcess::stop()
{
    if (process_.state() == QProcess::NotRunning)
        return;
    // Asks it to end first and kills it only after five seconds.
    process_.terminate();
    if (!process_.waitForFinished(5000)) {
        process_.kill();
        process_.waitForFinished(3000);
    }
}

quint16 UnitSimProcess::port() const
{
    if (transport() != QLatin1String("tcp"))
        return 0;
    return quint16(address().section(QLatin1Char(':'), -1).toUInt());
}

} // namespace twtest
