#pragma once
// The instrument simulator (tools/unitsim) as a child process of a test or a
// benchmark: started with its arguments, ready once it printed its READY line,
// stopped when destroyed. Needs nothing but Qt, so the benchmarks use it too.
#include <QProcess>
#include <QString>
#include <QStringList>


namespace twtest {

// Where the simulator was built: $TW_UNITSIM when set, else
// $TW_BINARY_DIR/tools/unitsim/unitsim, else that path two folders above the
// running program.
QString unitsimPath();

// The usual arguments: "--tcp 127.0.0.1:0" (any free loopback port) or
// "--pty <ptyLink>", then "--config <config> --log <log>".
QStringList unitsimArguments(bool tcp, const QString &ptyLink, const QString &config, const QString &log);

// A child process that a test starts ends with it: a test that dies (a crash, a
// kill, a time-out of ctest) leaves nothing running. Call before start(); the
// process must be started from the thread that lives as long as the test.
void endWithParent(QProcess &process);

class UnitSimProcess {
public:
    explicit UnitSimProcess(QString program = unitsimPath());
    ~UnitSimProcess();
    UnitSimProcess(const UnitSimProcess &) = delete;
    UnitSimProcess &operator=(const UnitSimProcess &) = delete;

    // Starts the simulator with these arguments and waits until it prints
    // "READY <transport> <address>". False when it did not start, ended or said
    // something else first; error() then holds what it printed.
    bool start(const QStringList &args, int timeoutMs = 15000);
    // Terminates it (kills it when it does not end).
    void stop();

    // What followed "READY ": "tcp 127.0.0.1:40123", "pty /dev/pts/4".
    QString ready() const { return ready_; }
    QString transport() const { return ready_.section(QLatin1Char(' '), 0, 0); }
    QString address() const { return ready_.section(QLatin1Char(' '), 1); }
    // The TCP port it listens on (tcp), or the terminal it opened (pty).
    quint16 port() const;
    QString device() const { return transport() == QLatin1String("tcp") ? QString() : address(); }

    QString error() const { return error_; }
    qint64 processId() const { return process_.processId(); }

private:
    QString program_;
    QProcess process_;
    QString ready_;
    QString error_;
};

} // namespace twtest
