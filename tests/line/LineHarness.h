#pragma once
// A simulated unit (tools/unitsim) and the line's objects wired to it: the link, the
// modem and dial-up layers, the dialling modules and the line opener. Long waits of
// the layers are no-ops; the dial forms run until they finish.
#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "platform/Dialer.h"
#include "platform/HayesModem.h"
#include "UnitSimProcess.h"

#include <QJsonObject>
#include <QTemporaryDir>

#include <memory>

using namespace tw;

namespace linetest {

using twtest::unitsimPath;
QString standinPath();
QString example(const QString &name);

// One simulator process.
class Sim {
public:
    // "tcp" or "pty"; extra arguments (faults, --modem ...). ready holds the device
    // or the port.
    bool start(const QString &transport, const QString &config, const QStringList &extra = {});
    QList<QJsonObject> log() const;
    QString logText() const; // the raw log, for failure messages
    int count(const QString &event) const;
    QTemporaryDir dir;
    twtest::UnitSimProcess process;
    QString device; // pty: the link path
    quint16 port = 0;
};

// Records every dial form's memo when it ends.
struct TRecordingWindow : TLineWindow {
    int initCount = 0;
    QList<bool> timers;
    void InitOnlinePanel() override { ++initCount; }
    void SetReadTimers(bool on) override { timers << on; }
    int refreshRequests = 0;
    void RequestDisplayRefresh() override { ++refreshRequests; }
    QStringList lineErrors;
    void ShowLineError(const QString &text) override { lineErrors << text; }
    QStringList logLines;
    void LogLine(const QString &text, bool error) override { logLines << (error ? QStringLiteral("! ") : QString()) + text; }
    int defaultModemQuestions = 0;
    bool useDefaultModem = false;
    bool UseDefaultModem() override
    {
        ++defaultModemQuestions;
        return useDefaultModem;
    }
};

class Line {
public:
    Line();
    ~Line();
    TUnitLink link;
    tw::THayesModem modem;
    TTapi tapi{modem};
    tw::TDialer dialer;
    TSocketDial dial{dialer, tapi, link};
    TRecordingWindow window;
    std::unique_ptr<TLineOpener> opener;
    QTemporaryDir dir;
    // The memo of the last dial form.
    static QStringList lastMemo;
    static int lastResult;

    // A modem "Sim modem" on the device; the lock folder inside dir.
    void configureModem(const QString &device);
    // The dialer stand-in with this description; returns the description's path.
    QString configureDialer(QJsonObject description);
    // COM1 is this device.
    static void mapCom1(const QString &device);
};

// Runs modal dialogs: dial forms until they end (their memo goes to Line::lastMemo).
void installModalRunner();

} // namespace linetest
