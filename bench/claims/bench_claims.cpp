// What other readings claim, in a folder of 20,000 reports (a year of about 55
// units read nightly): a Delete of 1, 10 and 50 recovery entries in one go, and
// a node's 1 and 50 entries taken off the list as it is read afresh, each an
// operation that reads the folder's reports once. The figures stay flat in the
// number of entries; the last line gives the cost when each entry read the
// folder again (one FilesClaimedBesides per entry, as a one-off call does).
#include "../BenchHome.h"
#include "link/ReadingRecovery.h"
#include "model/MainSite.h"
#include "model/ReadingReport.h"
#include "model/Utils.h"
#include "sessions/SessionRecords.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tw;

namespace {

constexpr int kReports = 20000;
constexpr int kRounds = 3;

TRecovDescr reading(const QString &folder, const QString &stem, const QString &node)
{
    TRecovDescr e;
    e.NodeName = node;
    e.ModuleType = mtPWH;
    e.ReportFile = folder + stem + QStringLiteral(".qvl");
    e.ReadArchive = {1, 1, 1, 1};
    e.ArchiveDone = {1, 1, 1, 1};
    e.ReadingTime = EncodeDate(2024, 3, 14) + EncodeTime(2, 0, 0, 0);
    e.ArchiveFiles = SessionArchiveFileNames(e);
    return e;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// `count` entries of node `node` on the list, each with its report, ".tmp" and archives.
bool listEntries(TSiteDatabase &db, const QString &folder, const QString &node, int count)
{
    for (int i = 0; i < count; ++i) {
        const TRecovDescr e = reading(folder, QStringLiteral("%1_%2").arg(node).arg(i), node);
        if (!WriteReadingReport(e, nullptr, TFileSync::Later))
            return false;
        for (const QString &file : RecoveryFiles(e).mid(1))
            if (!writeFile(file, "data"))
                return false;
        db.Recoveries().Add(std::make_unique<TRecovDescr>(e));
    }
    return true;
}

double median(const std::function<bool()> &prepare, const std::function<void()> &work, bool &failed)
{
    std::vector<double> ms;
    for (int i = 0; i < kRounds; ++i) {
        if (!prepare()) {
            failed = true;
            return 0;
        }
        QElapsedTimer t;
        t.start();
        work();
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    std::sort(ms.begin(), ms.end());
    return ms[ms.size() / 2];
}

} // namespace

int main(int argc, char **argv)
{
    twbench::BenchHome bench(argc, argv);
    if (!bench.Ready())
        return 1;
    const QTemporaryDir &home = bench.Home;

    const QString folder = home.filePath(QStringLiteral("arch/"));
    const QString prog = home.filePath(QStringLiteral("prog/"));
    QDir().mkpath(folder);
    QDir().mkpath(prog);
    std::printf("bench_claims: writing %d reports...\n", kReports);
    for (int i = 0; i < kReports; ++i)
        if (!WriteReadingReport(reading(folder, QStringLiteral("U%1_%2").arg(i % 55).arg(i), QStringLiteral("U")),
                                nullptr, TFileSync::Later))
            return 1;

    TSiteDatabase db(prog, 1);
    bool failed = false;
    const auto clear = [&] {
        while (db.RecoveryCount() > 0) {
            DeleteRecoveryFiles(db, *db.Recoveries()[0]);
            db.Recoveries().Delete(0);
        }
    };
    std::printf("bench_claims: %d reports in the folder, median of %d rounds\n", kReports, kRounds);
    for (const int count : {1, 10, 50}) {
        const double ms = median(
            [&] {
                clear();
                return listEntries(db, folder, QStringLiteral("D"), count);
            },
            [&] {
                TClaimedFiles claims(db);
                while (db.RecoveryCount() > 0) {
                    claims.DeleteFiles(*db.Recoveries()[0]);
                    db.Recoveries().Delete(0);
                }
            },
            failed);
        std::printf("  Delete of %2d entries in one go     %8.1f ms\n", count, ms);
    }
    for (const int count : {1, 50}) {
        const double ms = median(
            [&] {
                clear();
                return listEntries(db, folder, QStringLiteral("P"), count);
            },
            [&] {
                const TNodeEntries entries = TReadingRecovery(db).PurgeNodeEntries({QStringLiteral("P")});
                failed = failed || entries.Dropped.size() != count;
            },
            failed);
        std::printf("  a node's %2d entries taken off      %8.1f ms\n", count, ms);
    }
    const double each = median(
        [&] {
            clear();
            return listEntries(db, folder, QStringLiteral("E"), 10);
        },
        [&] {
            for (int i = 0; i < db.RecoveryCount(); ++i)
                FilesClaimedBesides(db, *db.Recoveries()[i]);
        },
        failed);
    std::printf("  10 entries, the folder read for each %6.1f ms\n", each);
    clear();
    if (failed || bench.Boxes || QDir(folder).entryList({QStringLiteral("*.qvl")}, QDir::Files).size() != kReports) {
        std::printf("bench_claims: an entry could not be listed, a file was lost, or a message box was shown\n");
        return 1;
    }
    return 0;
}
