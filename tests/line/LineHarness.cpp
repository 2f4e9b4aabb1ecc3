/*
 * Provides the line test fixtures. Sim starts one unitsim process inside its own temporary folder
 * and reads its unit.log back as JSON lines. Line wires the link, modem, TAPI, dialer, socket-dial
 * and opener objects together, shortens their waits, and points the modem lock folder at its
 * temporary folder. installModalRunner replaces modal execution so dialogs run without a user.
 * Outside the mode dialog, the runner stores the last dialog's memo and result in Line's static
 * fields, which tests read after an open attempt.
 */
#include "LineHarness.h"

#include "TestSupport.h"
#include "link/SetOpMode.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QThread>

using namespace tw;

namespace linetest {

// Shared by every Line instance and written only by the modal runner, so it holds whatever the
// most recent dial form left behind, even one from an earlier Line.
QStringList Line::lastMemo;
int Line::lastResult = 0;

QString standinPath() { return twtest::dialerStandinPath(); }

QString example(const QString &name)
{
    return twtest::sourceDir() + QStringLiteral("/tools/unitsim/examples/") + name + QStringLiteral(".json");
}

// The tcp flag for the simulator comes from the transport argument. The port or device is then
// filled from the transport the running process reports. For pty the device is the same unit-tty
// path handed to the simulator.
bool Sim::start(const QString &transport, const QString &config, const QStringList &extra)
{
    const QStringList args = twtest::unitsimArguments(transport == QLatin1String("tcp"), dir.filePath(QStringLiteral("unit-tty")),
                                                         config, dir.filePath(QStringLiteral("unit.log")));
    if (!process.start(args + extra))
        return false;
    if (process.transport() == QLatin1String("tcp"))
        port = process.port();
    else
        device = dir.filePath(QStringLiteral("unit-tty"));
    return true;
}

QList<QJsonObject> Sim::log() const
{
    // Every non-blank line of unit.log is parsed as one JSON object. A line that is not valid JSON
    // yields an empty object, and a missing log yields an empty list.
    QList<QJsonObject> out;
    QFile f(dir.filePath(QStringLiteral("unit.log")));
    if (f.open(QIODevice::ReadOnly))
        for (const QByteArray &l : f.readAll().split('\n'))
            if (!l.trimmed().isEmpty())
                out << QJsonDocument::fromJson(l).object();
    return out;
}

QString Sim::logText() const
{
    QFile f(dir.filePath(QStringLiteral("unit.log")));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// Rereads and parses the whole log on each call, counting entries whose "event" string equals
// event exactly.
int Sim::count(const QString &event) const
{
    int n = 0;
    for (const QJsonObject &o : log())
        if (o.value(QStringLiteral("event")).toString() == event)
            ++n;
    return n;
}

Line::Line()
{
    link.TimeScale = 0.02;
    // Modem delays still sleep for real, while the TAPI, dial and opener waits below return at
    // once.
    modem.Delay = [](int ms) { QThread::msleep(ulong(ms)); };
    tapi.WaitMs = [](int) {};
    dial.DelayMs = [](int) {};
    // The opener keeps the link, TAPI and dial objects and reports to the recording window, so it
    // is created only after those members exist.
    opener = std::make_unique<TLineOpener>(link, tapi, dial, &window);
    opener->WaitMs = [](int) {};
    // The lock folder goes into the registry before any modem is opened, so locks land in this
    // Line's temporary folder.
    tw::Registry reg;
    reg.OpenKey(QStringLiteral("Modems"), true);
    reg.WriteString(QStringLiteral("LockDir"), dir.path());
    reg.Sync();
}

Line::~Line()
{
    // dir is declared after opener, so by default it would be removed first; resetting here
    // destroys the opener while the lock folder still exists.
    opener.reset();
}

void Line::configureModem(const QString &device)
{
    twtest::writeModemSettings(device);
    // Settings must be written before InitTapi, which decides TapiAvailable; enumeration then
    // fills the modem line list and its count.
    link.TapiAvailable = tapi.InitTapi();
    tapi.EnumModemLines(tapi.ModemLineList, tapi.ModemCount);
}

QString Line::configureDialer(QJsonObject description)
{
    const QString path = dir.filePath(QStringLiteral("dialer.json"));
    QFile f(path);
    // The description is written in full and closed before the dialer settings point at it and the
    // RAS API is loaded.
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(QJsonDocument(description).toJson());
    f.close();
    twtest::writeDialerSettings(path);
    link.RasAvailable = dial.LoadRasApi();
    return path;
}

void Line::mapCom1(const QString &device)
{
    tw::Registry reg;
    reg.OpenKey(QStringLiteral("Ports"), true);
    reg.WriteString(QStringLiteral("COM1"), device);
    reg.Sync();
}

namespace {

// Returns the form's MemoMsg text split into non-empty lines, or an empty list when the form has
// no such child.
QStringList memoOf(QDialog *d)
{
    if (auto *memo = d->findChild<QPlainTextEdit *>(QStringLiteral("MemoMsg")))
        return memo->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {};
}

} // namespace

void installModalRunner()
{
    tw::setModalRunner([](QDialog *d) {
        if (auto *op = qobject_cast<TOpModeDlg *>(d)) {
            // One second a tick, on an injected clock: the socket steps, then the poll.
            op->FormActivate();
            // Both form timers are stopped so only the loop below drives ticks, in a fixed order.
            op->Timer1->stop();
            op->Timer2->stop();
            // At most 200 ticks. Each tick runs Timer2, about 40 ms of event processing, then
            // Timer1, and the loop ends once the dialog has a result.
            for (int i = 0; i < 200 && d->result() == 0; ++i) {
                op->Timer2Timer();
                QElapsedTimer t;
                t.start();
                while (t.elapsed() < 40)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                op->Timer1Timer();
            }
            return d->result();
        }
        QElapsedTimer timer;
        timer.start();
        // Any other dialog gets up to 30 seconds of event processing to set its own result.
        while (d->result() == 0 && timer.elapsed() < 30000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            // A form that stopped with its Close or OK button shown waits for the user.
            auto *ok = d->findChild<QPushButton *>(QStringLiteral("BtnOk"));
            auto *close = d->findChild<QPushButton *>(QStringLiteral("BtnClose"));
            auto *abort = d->findChild<QPushButton *>(QStringLiteral("BtnAbort"));
            const bool waiting = abort && abort->isHidden() && ((ok && !ok->isHidden()) || (close && !close->isHidden()));
            // Only DialForm and DialSocketForm are ended this way. The result is mrCancel whenever
            // the form has a BtnClose at all, even if the visible button is BtnOk.
            if (waiting && d->result() == 0 && (d->objectName() == QLatin1String("DialForm") || d->objectName() == QLatin1String("DialSocketForm"))) {
                Line::lastMemo = memoOf(d);
                Line::lastResult = close ? tw::mrCancel : tw::mrAbort;
                return Line::lastResult;
            }
        }
        // Reached on a result or on the 30-second timeout, in which case the recorded result is
        // still 0.
        Line::lastMemo = memoOf(d);
        Line::lastResult = d->result();
        return d->result();
    });
}

} // namespace linetest
