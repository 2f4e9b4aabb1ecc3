#pragma once
// Helpers shared by the tests.
#include "platform/Dialogs.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <memory>

class QProcess;

using namespace tw;

namespace twtest {

// Gives each test process a temporary home of its own (HOME, XDG_CONFIG_HOME,
// XDG_DATA_HOME, XDG_CACHE_HOME, XDG_RUNTIME_DIR), so settings, the documents
// folder, the key file and the instance table never touch the user's or another
// test's; TW_TEST_PID names this process for the stand-ins. Called by
// TW_TEST_MAIN before the application object exists.
void isolateEnvironment();
QString tempHome();

// Called by TW_TEST_MAIN once the application object exists: the copies' alert
// ports of this process are its own (TW_ALERT_PORT_BASE moved to a free port, so a
// running program or another test on 12001 changes nothing; a test may move it
// again), and a message box or modal dialog that nothing answers fails the test at
// once instead of waiting for a click until ctest's timeout.
void isolatePortsAndBoxes();

// The source and build folders of this build (tests/CMakeLists.txt).
extern const char kSourceDirDefault[];
extern const char kBinaryDir[];

// The source tree (TW_SOURCE_DIR, else this build's) and a fixture below tests/.
QString sourceDir();
QString fixturePath(const QString &relative);

// A TCP port, free on every address a moment ago, outside the range the kernel
// hands out for outgoing connections.
quint16 freeTcpPort();

// A sender of events alerts on loopback that sends one 44-byte record of `node`
// to `port` and hangs up at once.
void sendAlertAndHangUp(int port, const char *node);

// A file's bytes (empty when it cannot be read), and a file written whole.
QByteArray readFile(const QString &path);
bool writeFile(const QString &path, const QByteArray &bytes);

// Runs `act` on a nearly full disk: no file of this process may grow beyond
// `bytes` meanwhile (a write past it fails with EFBIG; SIGXFSZ is ignored).
// False when the limit could not be set (`act` is then not run).
bool onANearlyFullDisk(qint64 bytes, const std::function<void()> &act);

// For what another process writes: a test waits for what it expects, with a
// bound, and never reads once. waitUntil runs the event loop until `done` holds
// or timeoutMs has passed, and answers `done` then. completeLines gives the
// lines of a file that end with "\n" (a line being written is left out);
// waitForLines waits until there are at least `count` of them.
bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000);
QList<QByteArray> completeLines(const QString &path);
QList<QByteArray> waitForLines(const QString &path, int count, int timeoutMs = 30000);

// Runs the session driver ($TW_BINARY_DIR/tests/sessions/session-driver, one PWH
// session of node "N" in `programFolder` against the unit at address:port) and
// kills it (SIGKILL) once the unit erased its first archive. False, with the
// reason in *error, when it did not get that far or did not die of the kill.
bool killSessionDriverAfterFirstErase(const QString &programFolder, const QString &address, int port,
                                      QString *error);
// The session driver with these arguments, killed (SIGKILL) once it printed `marker`.
bool killSessionDriver(const QStringList &arguments, const QByteArray &marker, QString *error);
// The same with the loader `loader`: killed once the session waits for its answer
// (with `erase`, the archives were erased after reading).
bool killSessionDriverWhileItWaitsForTheLoader(const QString &programFolder, const QString &address, int port,
                                               const QString &loader, QString *error, bool erase = false);

// Another copy of the program that reads the LAN unit at address:port as instance
// `instance` (the session driver's "hold-unit": it holds the unit's lock and its
// reading mark; with `reads` false only the lock, as a copy only connected to the
// unit) until end() or its destruction. start is true once it holds the lock;
// false when the lock was refused (this or another copy holds it) or the driver
// did not start. holdSerial does the same with the lock of the unit's serial
// number.
class UnitHolder {
public:
    UnitHolder();
    ~UnitHolder();
    UnitHolder(const UnitHolder &) = delete;
    UnitHolder &operator=(const UnitHolder &) = delete;
    bool start(const QString &address, int port, int instance, QString *error = nullptr, bool reads = true);
    bool holdSerial(const QString &serialNumber, int instance, QString *error = nullptr, bool reads = true);
    // The session driver with these arguments ("hold-port" ..., "hold-modem" ...),
    // once it holds what they name.
    bool startHolding(const QStringList &arguments, QString *error = nullptr);
    // The instance number the driver took (what it printed after "HELD"), and its
    // process id.
    int instance() const { return instance_; }
    qint64 pid() const;
    // Ends it (SIGTERM, as a copy that closes; SIGKILL when it does not end).
    void end();

private:
    bool hold(QStringList arguments, bool reads, QString *error);
    std::unique_ptr<QProcess> process_;
    int instance_ = 0;
};

// The settings of one modem, "Sim modem", on `device` (short guard and response
// times), and of the dialer stand-in with its description at `descriptionPath`.
void writeModemSettings(const QString &device);
void writeDialerSettings(const QString &descriptionPath);
// Where the dialer stand-in was built ($TW_BINARY_DIR/tools/dialer-standin/...).
QString dialerStandinPath();

// The values as the unit sends floats: 4 bytes each, IEEE single, little-endian.
QByteArray floatBytes(const QList<float> &values);

// Scripted answers for the message service. Boxes are answered from the queue, in
// order; with the queue empty a box gets mrNo when it has a No button, else mrCancel
// when it has Cancel, else mrOk. Every box is recorded (tw::messageLog()). One made
// while another lives answers in its place until it goes; the outer one then
// answers again.
class ScriptedMessages {
public:
    ScriptedMessages();
    ~ScriptedMessages();
    void push(int result) { answers_.push_back(result); }
    // Texts of the boxes shown since construction or clear().
    QStringList texts() const;
    QString lastText() const;
    int count() const;
    void clear();

private:
    void install();
    std::deque<int> answers_;
};

// For its lifetime, the secret store uses a key file of its own that others may
// read (mode 0604): the store refuses it, so no secret can be protected.
class RefusedKeyFile {
public:
    RefusedKeyFile();
    ~RefusedKeyFile();
    QString path() const;

private:
    QTemporaryDir dir_;
};

// Runs modal dialogs through a function instead of exec().
class ScriptedModal {
public:
    explicit ScriptedModal(tw::ModalRunner runner);
    ~ScriptedModal();
};

} // namespace twtest
