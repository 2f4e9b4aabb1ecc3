// A program that runs one session of the engine against a unit of the simulator,
// for tests that stop a reading the hard way (SIGKILL). It reads a PWH unit at
// <address>:<port> as node "N" (archives erased after reading), with the site
// files in <program folder>, and prints "ERASED" once the unit erased its first
// archive; it then waits for its end without another step. With a loader program
// the session hands its readings to it ("Insert data into KZB").
//
//   session-driver <program folder> <address> <port> [<loader program>]
#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/DialTapi.h"
#include "link/UnitLink.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/DateTime.h"
#include "platform/Dialer.h"
#include "platform/HayesModem.h"
#include "sessions/SchedulerLog.h"
#include "sessions/Session.h"

#include <QCoreApplication>
#include <QDir>

#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace tw;

namespace {

class Clock : public TSessionClock {
public:
    TDateTime Now() override { return EncodeDate(2024, 3, 14) + EncodeTime(10, 30, 20, 0); }
    void WaitSeconds(int, int) override {}
    void DelaySeconds(int, int) override {}
};

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 4 && args.size() != 5) {
        std::fprintf(stderr, "usage: session-driver <program folder> <address> <port> [<loader program>]\n");
        return 2;
    }
    const QString folder = args[1];
    QDir().mkpath(folder + QStringLiteral("archives"));
    TSiteDatabase db(folder, 1, folder + QStringLiteral("loader/"));
    auto node = std::make_unique<TNodeDescr>();
    node->Name = QStringLiteral("N");
    node->ArchivesSeed = QStringLiteral("N");
    node->ArchivesPath = folder + QStringLiteral("archives");
    node->Ras.tcpmode = lmLanSocket;
    node->Ras.tcpipeth = args[2];
    db.Nodes().Add(std::move(node));
    auto session = std::make_unique<TSessionDescr>();
    session->Name = QStringLiteral("S");
    session->ModuleType = mtPWH;
    session->NodeNames = {QStringLiteral("N")};
    session->Instance = 1;
    session->Retries = 1;
    session->EraseAfterRead = 1;
    if (args.size() == 5) {
        session->Kzb.InsertIntoKzb = 1;
        session->Kzb.LoaderProgram = args[4];
    }
    for (int i = 0; i < 4; ++i)
        session->ReadArchive[size_t(i)] = 1;
    db.Sessions().Add(std::move(session));

    TUnitLink link;
    THayesModem modem;
    TDialer dialer;
    TTapi tapi(modem);
    TSocketDial dial(dialer, tapi, link);
    dial.DelayMs = [](int) {};
    dial.InstrumentPort = quint16(args[3].toUInt());
    tapi.WaitMs = [](int) {};
    TLineOpener line(link, tapi, dial);
    line.WaitMs = [](int) {};
    TSchedulerLog log;
    Clock clock;
    log.Now = [&clock] { return clock.Now(); };
    TSessionWindow window;
    TSessionEngine engine(db, line, log, clock, window);
    if (!engine.Start(QStringLiteral("S"), clock.Now()))
        return 1;
    while (engine.Running()) {
        const int state = engine.ReadStep;
        engine.Step();
        if (state == ssArchiveDone && !engine.ArchiveEraseFailed) {
            std::printf("ERASED\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
    }
    return 3;
}
