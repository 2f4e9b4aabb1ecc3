// libFuzzer target of the site and recovery files: the first input byte chooses one
// of the four files ("anagrafe.dat", "sessioni.dat" and this instance's two
// recovery files), the rest is written as that file; a database loads the four
// files and writes them back (keeping a copy of a file it did not load whole).
// What it wrote must load whole into a second database, and writing that one must
// give the same files again: a line that changes on its second trip means a field
// that the writer and the reader place or render differently.
#include "FuzzSupport.h"

#include "model/MainSite.h"
#include "platform/SecretStore.h"

#include <QFile>
#include <QList>

#include <array>

using namespace tw;
using twfuzz::require;

namespace {

constexpr int kFiles = 4;

std::array<QString, kFiles> fileNames(const TSiteDatabase &db)
{
    return {db.SitesFileName(), db.SessionsFileName(), db.RecoveryFileName(), db.KzbRecoveryFileName()};
}

std::array<TLoadOutcome, kFiles> loadAll(TSiteDatabase &db)
{
    return {db.LoadSitesFile(), db.LoadSessionsFile(), db.LoadRecoveryFile(), db.LoadKzbRecoveryFile()};
}

bool saveAll(TSiteDatabase &db)
{
    // Each is tried, so that a failing one does not hide the others.
    const bool sites = db.SaveSitesFile();
    const bool sessions = db.SaveSessionsFile();
    const bool recovery = db.SaveRecoveryFile();
    const bool kzb = db.SaveKzbRecoveryFile();
    return sites && sessions && recovery && kzb;
}

// A protected secret is written with a fresh nonce each time: the files are
// compared with each one replaced by what it protects.
QByteArray comparable(const QByteArray &file)
{
    QList<QByteArray> fields = file.split(';');
    for (QByteArray &field : fields) {
        const QString text = QString::fromLatin1(field);
        if (IsProtectedSecret(text))
            field = "<secret " + RevealSecret(text).toUtf8().toHex() + '>';
    }
    return fields.join(';');
}

std::array<QByteArray, kFiles> readAll(const TSiteDatabase &db)
{
    std::array<QByteArray, kFiles> out;
    const auto names = fileNames(db);
    for (int i = 0; i < kFiles; ++i)
        out[size_t(i)] = comparable(twfuzz::ReadFile(names[size_t(i)]));
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString folder = twfuzz::Prepare();
    if (size < 1)
        return 0;
    const QByteArray input = twfuzz::Bytes(data + 1, size - 1);
    const int chosen = data[0] % kFiles;

    TSiteDatabase first(folder, 1);
    const auto names = fileNames(first);
    for (const QString &name : names) {
        QFile::remove(name);
        QFile::remove(name + QStringLiteral(".bak"));
    }
    require(twfuzz::WriteFile(names[size_t(chosen)], input));
    const auto outcomes = loadAll(first);
    require(saveAll(first));
    // A file that did not load whole is kept as it was before it is replaced.
    const QString backup = names[size_t(chosen)] + QStringLiteral(".bak");
    require(outcomes[size_t(chosen)] == TLoadOutcome::Complete ? !QFile::exists(backup)
                                                               : twfuzz::ReadFile(backup) == input);
    const auto written = readAll(first);

    TSiteDatabase second(folder, 1);
    for (TLoadOutcome outcome : loadAll(second))
        require(outcome == TLoadOutcome::Complete);
    require(second.GroupCount() == first.GroupCount() && second.NodeCount() == first.NodeCount()
            && second.SessionCount() == first.SessionCount() && second.RecoveryCount() == first.RecoveryCount()
            && second.KzbRecoveryCount() == first.KzbRecoveryCount());
    require(saveAll(second));
    const auto again = readAll(second);
    for (int i = 0; i < kFiles; ++i)
        twfuzz::requireSame(written[size_t(i)], again[size_t(i)]);
    return 0;
}
