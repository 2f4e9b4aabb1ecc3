// Loading and saving the site and recovery files with every table at its capacity:
// 1000 groups, 3000 nodes, 1000 sessions of 20 nodes each, 1000 entries on each
// recovery list. Prints the best and the median of several rounds per file.
#include "../BenchHome.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "sessions/SessionRecords.h"

#include <QElapsedTimer>
#include <QFileInfo>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tw;

namespace {

// Each save and each load runs this many times; with an odd count such as 7, the median is the
// fourth value of the sorted times.
constexpr int kRounds = 7;
// A median under this many milliseconds is printed as "ok" and anything else as "SLOW". It only
// labels the line: the exit code does not depend on it.
constexpr double kTargetMs = 50.0;

// The tables are filled up to the database's Max constants, so the files are saved and loaded at
// full capacity.
void fill(TSiteDatabase &db)
{
    db.Groups().Clear();
    for (int g = 0; g < TSiteDatabase::MaxGroups; ++g) {
        auto group = std::make_unique<TGroupDescr>();
        group->Name = QStringLiteral("Group %1").arg(g);
        // Builds a tree with up to ten children per parent. Groups 1 to 10 have Group 0 as parent,
        // groups 11 to 20 have Group 1, and so on. Group 0 is the root and has no parent.
        group->ParentName = g ? QStringLiteral("Group %1").arg((g - 1) / 10) : QString();
        group->Description = QStringLiteral("Substations of area %1").arg(g);
        db.AddGroup(std::move(group));
    }
    for (int n = 0; n < TSiteDatabase::MaxNodes; ++n) {
        auto node = std::make_unique<TNodeDescr>(db.NewNodeDefaults());
        node->Name = QStringLiteral("Node %1").arg(n);
        // Node n belongs to Group (n modulo MaxGroups). Every group it names was added above, so
        // each node refers to an existing group.
        node->GroupName = QStringLiteral("Group %1").arg(n % TSiteDatabase::MaxGroups);
        node->Description = QStringLiteral("Feeder %1 of the substation").arg(n);
        // The seed is zero-padded to four digits: node 7 gets "N0007".
        node->ArchivesSeed = QStringLiteral("N%1").arg(n, 4, 10, QLatin1Char('0'));
        node->Com.ModemName = QStringLiteral("Standard 56000 bps Modem");
        node->Com.TelNumber = QStringLiteral("0039055%1").arg(n);
        // The mode cycles through 0, 1 and 2, so all three values appear in the saved file.
        node->Ras.tcpmode = n % 3;
        // Node 251 gets 10.1.1.2. The last octet runs from 1 to 250, so it is never 0.
        node->Ras.tcpipeth = QStringLiteral("10.1.%1.%2").arg(n / 250).arg(n % 250 + 1);
        node->Ras.tcpuserid = QStringLiteral("vesk");
        // Only one node in ten gets a password, so the file holds both set and empty passwords.
        if (n % 10 == 0)
            node->Ras.tcppassword = QStringLiteral("dial%1").arg(n);
        node->Ras.tcppbEntry = QStringLiteral("Site dial-up");
        db.AddNode(std::move(node));
    }
    for (int s = 0; s < TSiteDatabase::MaxSessions; ++s) {
        auto session = std::make_unique<TSessionDescr>();
        session->Name = QStringLiteral("Session %1").arg(s);
        session->Description = QStringLiteral("Nightly reading %1").arg(s);
        session->LogFile = QStringLiteral("/var/log/tarnwell/session%1.log").arg(s);
        session->ModuleType = s % 4;
        session->Active = 1;
        session->Hour = static_cast<quint16>(s % 24);
        session->ReadArchive.fill(1);
        for (int k = 0; k < 20; ++k)
            session->NodeNames << QStringLiteral("Node %1").arg((s * 20 + k) % TSiteDatabase::MaxNodes);
        session->Kzb.InsertIntoKzb = 1;
        session->Kzb.LoaderProgram = db.KzbLoaderPath() + QStringLiteral("kzbloader.exe");
        session->Kzb.Database = QStringLiteral("c:\\kzb\\db\\kzb.gdb");
        session->Kzb.Username = QStringLiteral("SYSDBA");
        session->Kzb.Password = QStringLiteral("8A29D3F77B5EA427");
        db.AddSession(std::move(session));
    }
    for (int r = 0; r < TSiteDatabase::MaxRecoveries; ++r) {
        auto entry = std::make_unique<TRecovDescr>();
        entry->ModuleType = r % 4;
        entry->ReportFile = QStringLiteral("/data/archives/N%1_141106_0905.qvl").arg(r, 4, 10, QLatin1Char('0'));
        entry->NodeName = QStringLiteral("Node %1").arg(r);
        entry->SerialNumber = QStringLiteral("SN%1").arg(r);
        entry->FirmwareVersion = QStringLiteral("3.10");
        entry->ReadingTime = tw::EncodeDate(2014, 11, 6) + tw::EncodeTime(9, 5, 7, 0);
        entry->ReadArchive.fill(1);
        // The archive names as a session writes them: in the report's folder.
        entry->ArchiveFiles = tw::SessionArchiveFileNames(*entry);
        entry->ContainerBytes.fill(123456);
        db.AddRecovery(std::move(entry));

        // Each recovery entry is paired with a KZB recovery entry for the same report file, so
        // both recovery lists reach capacity together.
        auto kzb = std::make_unique<TRecovKZBDescr>();
        kzb->ReportFile = QStringLiteral("/data/archives/N%1_141106_0905.qvl").arg(r, 4, 10, QLatin1Char('0'));
        kzb->SessionName = QStringLiteral("Session %1").arg(r);
        kzb->ErrorMessage = QStringLiteral("Database not found");
        kzb->ArchiveResults.fill(1);
        db.AddKzbRecovery(std::move(kzb));
    }
}

struct Figures {
    double best = 0;
    double median = 0;
};

// Runs the work kRounds times and times each run. After sorting, the front is the best time and
// the middle element is the median.
Figures measure(const std::function<void()> &work)
{
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return {ms.front(), ms[ms.size() / 2]};
}

void report(const char *file, const char *what, const Figures &f, qint64 bytes, int records)
{
    std::printf("%-20s %-5s %5d records %8.1f KB   best %7.2f ms   median %7.2f ms   %s\n", file, what, records,
                static_cast<double>(bytes) / 1024.0, f.best, f.median, f.median < kTargetMs ? "ok" : "SLOW");
}

} // namespace

int main(int argc, char **argv)
{
    twbench::BenchHome bench(argc, argv);
    if (!bench.Ready())
        return 1;

    // The database lives in the bench's own home folder, so the files it saves and loads are
    // written there.
    TSiteDatabase db(bench.Home.path() + QLatin1Char('/'), 1);
    fill(db);

    std::printf("bench_sitedb: %d rounds per figure, target median < %.0f ms\n", kRounds, kTargetMs);
    struct Step {
        const char *name;
        std::function<bool()> save;
        std::function<void()> load;
        std::function<int()> count;
        QString file;
    };
    // Each step pairs a file's save, its load and a record count for the tables it holds. The file
    // name is taken once, when the array is built.
    const Step steps[] = {
        {"anagrafe.dat", [&] { return db.SaveSitesFile(); }, [&] { db.LoadSitesFile(); },
         [&] { return db.GroupCount() + db.NodeCount(); }, db.SitesFileName()},
        {"sessioni.dat", [&] { return db.SaveSessionsFile(); }, [&] { db.LoadSessionsFile(); },
         [&] { return db.SessionCount(); }, db.SessionsFileName()},
        {"recovery_S1.dat", [&] { return db.SaveRecoveryFile(); }, [&] { db.LoadRecoveryFile(); },
         [&] { return db.RecoveryCount(); }, db.RecoveryFileName()},
        {"recoveryKZB_S1.dat", [&] { return db.SaveKzbRecoveryFile(); }, [&] { db.LoadKzbRecoveryFile(); },
         [&] { return db.KzbRecoveryCount(); }, db.KzbRecoveryFileName()},
    };
    bool failed = false;
    for (const Step &s : steps) {
        // Counts the records before any save or load. The counts after the loads are checked
        // against this number.
        const int records = s.count();
        // Any failing save across the rounds sets failed, and it stays set for the rest of the
        // run.
        const Figures save = measure([&] { failed = !s.save() || failed; });
        // The size is read after the last save round, so it is the size of the file the loads will
        // read.
        const qint64 bytes = QFileInfo(s.file).size();
        const Figures load = measure(s.load);
        report(s.name, "save", save, bytes, records);
        report(s.name, "load", load, bytes, s.count());
        // If a load does not bring back the whole table, the count differs and the run fails.
        if (s.count() != records)
            failed = true;
    }
    // A nonzero Boxes count means a message box was shown, and that fails the run just like a
    // failed save or a short load.
    if (failed || bench.Boxes)
        std::printf("bench_sitedb: a save failed, a table did not load whole, or a message box was shown\n");
    return failed || bench.Boxes ? 1 : 0;
}
