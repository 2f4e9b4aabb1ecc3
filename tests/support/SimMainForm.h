#pragma once
// A unit on the simulator over TCP, and a main window whose socket dialling
// reaches it at once: for tests that run sessions through the window.
#include "UnitSimProcess.h"
#include "core/Main.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

namespace twtest {

struct SimUnit {
    QTemporaryDir dir;
    UnitSimProcess sim;

    // A PWH unit with one archive of `records` records of 32 bytes, read in blocks
    // of 200 bytes.
    bool start(int records)
    {
        const QString config = dir.filePath(QStringLiteral("unit.json"));
        QFile f(config);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.write(QJsonDocument(QJsonObject{{QStringLiteral("model"), QStringLiteral("PWH")},
                                          {QStringLiteral("block_size"), 200},
                                          {QStringLiteral("archives"),
                                           QJsonArray{QJsonObject{{QStringLiteral("records"), records},
                                                                  {QStringLiteral("record_size"), 32}}}}})
                    .toJson());
        f.close();
        return sim.start(unitsimArguments(true, QString(), config, dir.filePath(QStringLiteral("log"))));
    }

    // The window dials the simulator, without waits, on a fast line clock.
    void attach(tw::TMainForm &form) const
    {
        form.QuitOnClose = false;
        form.CreateSessionEngine();
        form.SocketDial->InstrumentPort = sim.port();
        form.SocketDial->DelayMs = [](int) {};
        form.Link.TimeScale = 0.05;
    }
};

} // namespace twtest
