/*
 * Helpers shared by the tests. They make a temporary home and XDG environment once per process,
 * wait by polling with event processing, and read and write files. A stack of ScriptedMessages
 * objects answers message boxes and stubs modal dialogs, file, input and print prompts. Wrappers
 * run the session-driver helper program, either to hold a unit or to be killed when it prints a
 * marker. The scripted answerers nest: each constructor pushes itself and installs its hooks, and
 * each destructor removes itself and reinstalls the innermost one still alive, or clears the hooks
 * when none remain.
 */
#include "TestSupport.h"
#include "UnitSimProcess.h"

#include "platform/DialogsProbe.h"
#include "platform/SecretStore.h"

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QtEndian>
#include <QTemporaryDir>
#include <QStandardPaths>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace tw;

namespace twtest {
namespace {
// Owns the temporary home made by isolateEnvironment; it is null until then and deleted at exit,
// and tempHome falls back to the real home while it is null.
QTemporaryDir *g_home = nullptr;
// The scripted answerers alive, innermost last.
std::vector<ScriptedMessages *> g_scripted;

void setEnv(const char *name, const QString &value)
{
    qputenv(name, QFile::encodeName(value));
}
} // namespace

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Polls done every ten milliseconds, processing events in between so signals and sockets in this
// thread make progress. On timeout done is asked once more, so a condition met during the last
// sleep still counts.
bool waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return done();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(10);
    }
    return true;
}

// Keeps only lines ended by a line break, so a line another process is still writing is left out.
// For "a\nb\r\nc" the text is cut to "a\nb\r\n" and split into "a", "b\r", "". Dropping the last
// entry and the carriage return gives "a", "b". With no line break at all the list is empty.
QList<QByteArray> completeLines(const QString &path)
{
    QByteArray all = readFile(path);
    const qsizetype end = all.lastIndexOf('\n');
    all.truncate(end + 1);
    QList<QByteArray> lines = all.split('\n');
    lines.removeLast(); // what follows the last line break
    for (QByteArray &l : lines)
        if (l.endsWith('\r'))
            l.chop(1);
    return lines;
}

QList<QByteArray> waitForLines(const QString &path, int count, int timeoutMs)
{
    QList<QByteArray> lines;
    // The lambda stores each read in lines, so the caller gets the last read even when count was
    // not reached in time.
    waitUntil([&] { return (lines = completeLines(path)).size() >= count; }, timeoutMs);
    return lines;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Fails on a short write as well as on a failed open.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// Runs act with the process's file-size limit lowered to bytes, so writes past that size fail as
// they would on a full disk. SIGXFSZ is ignored meanwhile, so an oversized write returns an error
// instead of ending the process. Returns false without running act when the limit cannot be read
// or set.
bool onANearlyFullDisk(qint64 bytes, const std::function<void()> &act)
{
    rlimit old{};
    if (getrlimit(RLIMIT_FSIZE, &old) != 0)
        return false;
    // Keeping old.rlim_max lets the later setrlimit raise the soft limit back; a lowered hard
    // limit could not be raised again without privilege.
    const rlimit small{rlim_t(bytes), old.rlim_max};
    auto previous = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = setrlimit(RLIMIT_FSIZE, &small) == 0;
    if (limited)
        act();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    return limited;
}

// Writes the modem timings and one modem entry under key 1 that names device at 9600 baud; Sync
// writes them out before the caller goes on.
void writeModemSettings(const QString &device)
{
    tw::Registry reg;
    reg.OpenKey(QStringLiteral("Modems"), true);
    reg.WriteInteger(QStringLiteral("GuardTime"), 100);
    reg.WriteInteger(QStringLiteral("ResponseTime"), 2000);
    reg.CloseKey();
    reg.OpenKey(QStringLiteral("Modems\\1"), true);
    reg.WriteString(QStringLiteral("Name"), QStringLiteral("Sim modem"));
    reg.WriteString(QStringLiteral("Device"), device);
    reg.WriteInteger(QStringLiteral("Speed"), 9600);
    reg.Sync();
}

QString dialerStandinPath()
{
    return qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/dialer-standin/dialer-standin");
}

void writeDialerSettings(const QString &descriptionPath)
{
    const QString config = QStringLiteral("--config \"") + descriptionPath + QStringLiteral("\" ");
    tw::Registry reg;
    reg.OpenKey(QStringLiteral("Dialer"), true);
    reg.WriteString(QStringLiteral("Program"), dialerStandinPath());
    reg.WriteString(QStringLiteral("DialArguments"),
                    config + QStringLiteral("--entry {entry} --phone {phone} --user {user} --lock-dir {lockdir}"));
    reg.WriteString(QStringLiteral("ListEntriesArguments"), config + QStringLiteral("--list-entries"));
    reg.WriteString(QStringLiteral("ListDevicesArguments"), config + QStringLiteral("--list-devices"));
    reg.WriteString(QStringLiteral("ListConnectionsArguments"), config + QStringLiteral("--list-connections"));
    reg.WriteString(QStringLiteral("NewEntryArguments"), config + QStringLiteral("--new-entry"));
    reg.WriteString(QStringLiteral("EditEntryArguments"), config + QStringLiteral("--edit-entry {entry}"));
    reg.WriteInteger(QStringLiteral("HangUpTime"), 5);
    reg.Sync();
}

// Later calls return at once. It makes config, data, cache, runtime and Documents under a fresh
// temporary directory and points HOME and the XDG variables at them, so settings and files written
// by tests stay out of the user's home.
void isolateEnvironment()
{
    if (g_home)
        return;
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/tw-test-XXXXXX"));
    const QString home = g_home->path();
    for (const char *sub : {"config", "data", "cache", "runtime", "Documents"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    ::chmod(QFile::encodeName(home + QStringLiteral("/runtime")).constData(), 0700);
    // The runtime directory was given mode 0700 above, the mode the XDG base-directory rules
    // require of XDG_RUNTIME_DIR.
    setEnv("HOME", home);
    setEnv("XDG_CONFIG_HOME", home + QStringLiteral("/config"));
    setEnv("XDG_DATA_HOME", home + QStringLiteral("/data"));
    setEnv("XDG_CACHE_HOME", home + QStringLiteral("/cache"));
    setEnv("XDG_RUNTIME_DIR", home + QStringLiteral("/runtime"));
    // The stand-ins that the program starts end when this process is gone
    // (tools/EndWithTest.h), however they were started.
    setEnv("TW_TEST_PID", QString::number(QCoreApplication::applicationPid()));
    // Deleting the QTemporaryDir at exit removes the directory with its contents.
    std::atexit([] { delete g_home; g_home = nullptr; });
}

void isolatePortsAndBoxes()
{
    qputenv("TW_ALERT_PORT_BASE", QByteArray::number(freeTcpPort() - 1));
    // Any box or dialog that no scripted answerer took becomes a test failure inside a test
    // function, and a fatal error ending the process outside one.
    tw::setUnansweredHandler([](const QString &what) {
        const QByteArray message = "A box or dialog that nothing answers was shown: " + what.toUtf8();
        if (QTest::currentTestFunction())
            QTest::qFail(message.constData(), __FILE__, __LINE__);
        else
            qFatal("%s", message.constData());
    });
}

QString tempHome() { return g_home ? g_home->path() : QDir::homePath(); }

// TW_SOURCE_DIR is used when set and not empty; otherwise kSourceDirDefault.
QString sourceDir()
{
    const QByteArray dir = qgetenv("TW_SOURCE_DIR");
    return dir.isEmpty() ? QFile::decodeName(kSourceDirDefault) : QFile::decodeName(dir);
}

QString fixturePath(const QString &relative) { return sourceDir() + QStringLiteral("/tests/") + relative; }

// Builds a zeroed 44-byte record with node's first 16 bytes at offset 0, the little-endian 16-bit
// value 16 at offset 16 and 1 at offset 38, sends it and closes. A longer node is cut to 16 bytes,
// and a 16-byte one has no terminating zero in its field. Returns without sending if no connection
// is made within three seconds.
void sendAlertAndHangUp(int port, const char *node)
{
    QByteArray record(44, '\0');
    std::memcpy(record.data(), node, std::min<size_t>(16, std::strlen(node)));
    qToLittleEndian<quint16>(16, reinterpret_cast<uchar *>(record.data()) + 16);
    qToLittleEndian<qint16>(1, reinterpret_cast<uchar *>(record.data()) + 38);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(port));
    if (!s.waitForConnected(3000))
        return;
    s.write(record);
    s.waitForBytesWritten(3000);
    s.disconnectFromHost();
    if (s.state() != QAbstractSocket::UnconnectedState)
        s.waitForDisconnected(3000);
}

quint16 freeTcpPort()
{
    // Below the kernel's ephemeral range (32768 and up on Linux): a port given out
    // there can be taken a moment later as the local end of any test's outgoing
    // connection. The port must be free on every address, as the alert server
    // listens on all of them.
    constexpr int kFirst = 20000;
    // Up to 500 random ports from 20000 to 31999 are tried on all addresses. If none is free, the
    // kernel picks one on localhost, which may lie in the ephemeral range. Each server closes on
    // return, so a port is only known free at that moment.
    constexpr int kCount = 12000;
    auto *random = QRandomGenerator::global();
    for (int attempt = 0; attempt < 500; ++attempt) {
        const auto port = quint16(kFirst + int(random->bounded(kCount)));
        QTcpServer any;
        if (any.listen(QHostAddress::Any, port))
            return port;
    }
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    return server.serverPort();
}

// Each float becomes four little-endian bytes, in order; {1.0f} gives 00 00 80 3F.
QByteArray floatBytes(const QList<float> &values)
{
    QByteArray out;
    for (const float v : values) {
        char b[4];
        qToLittleEndian<float>(v, b);
        out.append(b, 4);
    }
    return out;
}

// Clears the shared message log, so texts and count cover boxes shown from here on, then becomes
// the innermost answerer.
ScriptedMessages::ScriptedMessages()
{
    tw::resumeModalLoops();
    tw::clearMessageLog();
    g_scripted.push_back(this);
    install();
}

void ScriptedMessages::install()
{
    // Queued answers are used first, one per box, in order. Once they run out a box gets No if it
    // has that button, else Cancel, else Ok.
    tw::setMessageAnswerer([this](const tw::MessageRecord &box) {
        if (!answers_.empty()) {
            const int r = answers_.front();
            answers_.pop_front();
            return r;
        }
        if (box.buttons & tw::mbNo)
            return int(tw::mrNo);
        if (box.buttons & tw::mbCancel)
            return int(tw::mrCancel);
        return int(tw::mrOk);
    });
    // No test may block on a real modal dialog.
    tw::setModalRunner([](QDialog *) { return 0; });
    tw::setFilePrompter([](const QString &, const QString &) { return QString(); });
    tw::setInputAnswerer([](const QString &, const QString &, QString &) { return false; });
    tw::setPrintPrompter([](QPrinter &) { return false; });
}

// Reinstalls the innermost guard still alive, so guards ended out of order still leave the most
// recent one answering. When none remain, only the answerer, modal runner and file prompter are
// reset.
ScriptedMessages::~ScriptedMessages()
{
    std::erase(g_scripted, this);
    if (!g_scripted.empty()) {
        g_scripted.back()->install();
        return;
    }
    tw::setMessageAnswerer(nullptr);
    tw::setModalRunner(nullptr);
    tw::setFilePrompter(nullptr);
}

// Reads the shared log, so boxes shown under any guard since the last clear are included.
QStringList ScriptedMessages::texts() const
{
    QStringList out;
    for (const auto &m : tw::messageLog())
        out << m.text;
    return out;
}

QString ScriptedMessages::lastText() const
{
    return tw::messageLog().empty() ? QString() : tw::messageLog().back().text;
}

int ScriptedMessages::count() const { return static_cast<int>(tw::messageLog().size()); }

// Drops unused queued answers as well as the log.
void ScriptedMessages::clear()
{
    answers_.clear();
    tw::clearMessageLog();
}

// Writes a 32-byte key file readable by others and points the secret store at it; the destructor
// clears the override with an empty path.
RefusedKeyFile::RefusedKeyFile()
{
    QFile key(path());
    if (key.open(QIODevice::WriteOnly))
        key.write(QByteArray(32, 'k'));
    key.close();
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    tw::setSecretKeyPathOverride(path());
}

RefusedKeyFile::~RefusedKeyFile() { tw::setSecretKeyPathOverride(QString()); }

QString RefusedKeyFile::path() const { return dir_.filePath(QStringLiteral("open.key")); }

// The runner stays in place until this object ends; then a runner returning 0 at once is put back,
// not whatever was installed before.
ScriptedModal::ScriptedModal(tw::ModalRunner runner) { tw::setModalRunner(std::move(runner)); }
ScriptedModal::~ScriptedModal() { tw::setModalRunner([](QDialog *) { return 0; }); }


namespace {
// The arguments are the folder, address and port, then the loader only if it is not empty and
// "erase" only when asked.
bool killSessionDriverAt(const QString &programFolder, const QString &address, int port, const QString &loader,
                         const QByteArray &marker, QString *error, bool erase = false)
{
    QStringList arguments{programFolder, address, QString::number(port)};
    if (!loader.isEmpty())
        arguments << loader;
    if (erase)
        arguments << QStringLiteral("erase");
    return killSessionDriver(arguments, marker, error);
}
} // namespace

// Reads the driver's output in 100 ms steps, at most 600 (about a minute), until marker appears or
// the driver exits. Without the marker the driver is killed and its error output returned.
// Otherwise it gets SIGKILL, and success needs it to end within ten seconds as a crash exit, Qt's
// status for a signal death. error must not be null.
bool killSessionDriver(const QStringList &arguments, const QByteArray &marker, QString *error)
{
    QProcess driver;
    driver.start(qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tests/sessions/session-driver"), arguments);
    if (!driver.waitForStarted()) {
        *error = driver.errorString();
        return false;
    }
    QByteArray out;
    for (int i = 0; i < 600 && !out.contains(marker) && driver.state() == QProcess::Running; ++i) {
        driver.waitForReadyRead(100);
        out += driver.readAllStandardOutput();
    }
    if (!out.contains(marker)) {
        driver.kill();
        driver.waitForFinished(10000);
        *error = QString::fromLocal8Bit(driver.readAllStandardError());
        return false;
    }
    ::kill(pid_t(driver.processId()), SIGKILL);
    if (!driver.waitForFinished(10000) || driver.exitStatus() != QProcess::CrashExit) {
        *error = QStringLiteral("the session driver did not end by the kill");
        return false;
    }
    return true;
}

UnitHolder::UnitHolder() = default;

UnitHolder::~UnitHolder() { end(); }

bool UnitHolder::start(const QString &address, int port, int instance, QString *error, bool reads)
{
    return hold({QStringLiteral("hold-unit"), address, QString::number(port), QString::number(instance)}, reads, error);
}

bool UnitHolder::holdSerial(const QString &serialNumber, int instance, QString *error, bool reads)
{
    return hold({QStringLiteral("hold-serial"), serialNumber, QString::number(instance)}, reads, error);
}

// When reads is false, "connected" is added as the last argument.
bool UnitHolder::hold(QStringList arguments, bool reads, QString *error)
{
    if (!reads)
        arguments << QStringLiteral("connected");
    return startHolding(arguments, error);
}

// Zero when no driver is held.
qint64 UnitHolder::pid() const { return process_ ? process_->processId() : 0; }

// Ends any earlier hold first, so one object has at most one driver. Success needs HELD in the
// output with the output ending in a line break; for "HELD 3\n" instance_ becomes 3. Waits up to
// 300 steps of 100 ms while the driver runs, then reads once more for output left at exit. On
// failure error, if given, gets Qt's error string and the driver's error output.
bool UnitHolder::startHolding(const QStringList &arguments, QString *error)
{
    end();
    process_ = std::make_unique<QProcess>();
    endWithParent(*process_);
    process_->start(qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tests/sessions/session-driver"),
                    arguments);
    QByteArray out;
    const auto held = [&out] { return out.contains("HELD") && out.endsWith('\n'); };
    if (process_->waitForStarted())
        for (int i = 0; i < 300 && !held() && process_->state() == QProcess::Running; ++i) {
            process_->waitForReadyRead(100);
            out += process_->readAllStandardOutput();
        }
    out += process_->readAllStandardOutput();
    if (held()) {
        instance_ = out.mid(out.indexOf("HELD") + 4).trimmed().toInt();
        return true;
    }
    if (error)
        *error = process_->errorString() + QLatin1Char(' ') + QString::fromLocal8Bit(process_->readAllStandardError());
    end();
    return false;
}

// Waits up to ten seconds for terminate before killing, and up to ten more after; with no driver
// it only zeroes instance_.
void UnitHolder::end()
{
    instance_ = 0;
    if (!process_)
        return;
    // Ended as a copy that closes (what it holds is given back), else killed.
    if (process_->state() != QProcess::NotRunning) {
        process_->terminate();
        if (!process_->waitForFinished(10000)) {
            process_->kill();
            process_->waitForFinished(10000);
        }
    }
    process_.reset();
}

// Kills the driver when it prints ERASED, with no loader and no erase argument.
bool killSessionDriverAfterFirstErase(const QString &programFolder, const QString &address, int port, QString *error)
{
    return killSessionDriverAt(programFolder, address, port, QString(), "ERASED\n", error);
}

// Kills the driver when it prints WAITING; erase adds the erase argument.
bool killSessionDriverWhileItWaitsForTheLoader(const QString &programFolder, const QString &address, int port,
                                               const QString &loader, QString *error, bool erase)
{
    return killSessionDriverAt(programFolder, address, port, loader, "WAITING\n", error, erase);
}

} // namespace twtest
