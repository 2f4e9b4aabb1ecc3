// The recovery lists' rows and details, the files a deleted entry takes along,
// "Truncate and Repair" on small archive files, and the loader recovery dialog
// with the stand-in loader on a pinned clock.
#include "TestMain.h"

#include "SessionRig.h"

#include "link/ArchiveFiles.h"
#include "link/GestReadArchives.h"
#include "link/ReadingRecovery.h"
#include "model/IniText.h"
#include "model/KzbFiles.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/DateTime.h"
#include "platform/FilePaths.h"
#include "sessions/ArchiveRepair.h"
#include "sessions/RecoveryKZB.h"
#include "model/ReadingReport.h"
#include "sessions/RecoveryLists.h"
#include "sessions/Session.h"
#include "sessions/SessionRecords.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtEndian>

#include <cerrno>
#include <cstring>

using namespace tw;

namespace {

// The box expected when "Truncate and Repair" is asked for an entry whose read archives are all
// done.
const QString kTooShort = QStringLiteral("Error: Archive's size is less than one record's size. Cannot repair.");

// Four bytes, least significant first, as the archive headers and container tables below hold
// their numbers.
QByteArray u32(quint32 v)
{
    QByteArray b(4, '\0');
    qToLittleEndian<quint32>(v, b.data());
    return b;
}

// Reads back a little-endian u32 at byte offset `at`; each caller keeps at + 4 within the array.
quint32 u32At(const QByteArray &b, int at) { return qFromLittleEndian<quint32>(b.constData() + at); }

// A file of records of `length` bytes whose bytes 1 and 2 hold the length.
QByteArray fixedRecords(int length, int bytes)
{
    // For example fixedRecords(120, 1000) gives 'H', the bytes 0x78 0x00, then 997 'r' bytes: 1000
    // bytes in all, which a repair cuts to 8 records of 120.
    QByteArray b(bytes, 'r');
    b[0] = 'H';
    qToLittleEndian<quint16>(quint16(length), b.data() + 1);
    return b;
}

// A length-prefixed record of `length` bytes.
QByteArray prefixed(qint32 length, int bytes = -1)
{
    // prefixed(300) is a length field of 300 followed by 296 bytes, 300 bytes in all;
    // prefixed(300, 100) keeps the field at 300 but is only 100 bytes long, a record that runs
    // past its data.
    return u32(quint32(length)) + QByteArray((bytes < 0 ? length : bytes) - 4, 'x');
}

// Header byte 0, then the two u32 fields.
QByteArray nineByteHeader(quint32 first, quint32 second) { return QByteArray(1, 'T') + u32(first) + u32(second); }

// A container with archive 0 complete (8 + 40 bytes) at 56 and `partial` behind it.
QByteArray container(int partialIndex, const QByteArray &partial)
{
    // One u32 start offset per archive: archive 0 at 56, the partial archive at 104, every other
    // archive at 0.
    QByteArray table;
    for (int i = 0; i < kArchiveCount; ++i)
        table += u32(i == 0 ? 56 : (i == partialIndex ? 104 : 0));
    // Archive 0 is its length 48 (8 header bytes and one 40-byte record), its record count 1 and
    // the record; it ends at 56 + 48 = 104, where `partial` begins.
    return table + u32(48) + u32(1) + QByteArray(40, 'a') + partial;
}

// Now reads tw::Now, which the tests pin with setNowOverride, and the waits return at once, so the
// form's timing follows the pinned clock alone.
class Clock : public TSessionClock {
public:
    TDateTime Now() override { return tw::Now(); }
    void WaitSeconds(int, int) override {}
    void DelaySeconds(int, int) override {}
};

// TDateTime counts days, so one second is 1/86400 of a day; the tests advance the pinned clock by
// it once per tick.
constexpr double kSecond = 1.0 / 86400.0;

} // namespace

// Shares one temporary folder and one queue of scripted box answers among all tests; init empties
// both before each test.
class TestRecovery : public QObject {
    Q_OBJECT

    std::unique_ptr<twtest::ScriptedMessages> messages;
    QTemporaryDir dir;
    QString folder() const { return dir.path() + QLatin1Char('/'); }

    QStringList boxTexts() const { return messages->texts(); }

    // The stand-in loader as the loader program in the loader folder, told what to
    // answer (empty: its default, success).
    void installLoader(const QString &conf)
    {
        // The loader program is copied from the build folder named by TW_BINARY_DIR; QFile::copy
        // refuses to overwrite, so each test starts from a folder without it.
        const QString loader = folder() + kLoaderProgramName;
        QVERIFY(QFile::copy(qEnvironmentVariable("TW_BINARY_DIR")
                                + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin"),
                            loader));
        QFile(loader).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // The answer script sits next to the program, named after it with ".conf" appended.
        if (!conf.isEmpty())
            twtest::writeFile(loader + QStringLiteral(".conf"), conf.toLatin1());
    }

    // A PWH reading entry whose report exists; the partial archive is written by the caller.
    std::unique_ptr<TRecovDescr> pwhEntry(const QString &stem)
    {
        // Archives 0 to 2 are read and archive 0 is done, so archive 1 (the alarms, ".wal") is the
        // one whose partial file is "<stem>.tmp"; SessionArchiveFileNames names the archives after
        // the report.
        auto e = std::make_unique<TRecovDescr>();
        e->ReportFile = folder() + stem + QStringLiteral(".qvl");
        e->NodeName = QStringLiteral("Cabin");
        e->ModuleType = mtPWH;
        e->ReadArchive = {1, 1, 1, 0};
        e->ArchiveDone = {1, 0, 0, 0};
        e->ArchiveFiles = SessionArchiveFileNames(*e);
        twtest::writeFile(e->ReportFile, "report");
        return e;
    }

private slots:
    void init()
    {
        // Each test starts with an empty folder, no queued box answers and the clock override at
        // 0, whatever the test before it left.
        messages = std::make_unique<twtest::ScriptedMessages>();
        QDir(dir.path()).removeRecursively();
        QDir().mkpath(dir.path());
        tw::setNowOverride(0);
    }
    void cleanup()
    {
        tw::setNowOverride(0);
        messages.reset();
    }

    // --- Rows and details ---------------------------------------------------------

    void detailsShowDoneCurrentAndLaterArchives()
    {
        // Three archives are read, so three rows: archive 0 done shows 100 %, archive 1 in
        // progress shows 2000 of 8000 bytes as 25 %, archive 2 not begun shows 0 %.
        TRecovDescr e;
        e.ModuleType = mtPWH;
        e.ReadArchive = {1, 1, 1, 0};
        e.ArchiveDone = {1, 0, 0, 0};
        e.ArchiveFiles = {QStringLiteral("a.wms"), QStringLiteral("a.wal"), QStringLiteral("a.hms"), QString()};
        e.BytesRead = 2000;
        e.ArchiveSize = 8000;
        const QList<TRecoveryDetail> rows = RecoveryDetails(e);
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0].Kind, QStringLiteral("Wattmeter Measures"));
        QCOMPARE(rows[0].Image, kRecoveryDoneImage);
        QCOMPARE(rows[1].FileName, QStringLiteral("a.wal"));
        QCOMPARE(rows[1].Image, kRecoveryNotDoneImage);
        QCOMPARE((QStringList{rows[0].Percent, rows[1].Percent, rows[2].Percent}),
                 (QStringList{"100 %", "25 %", "0 %"}));

        // FLK shows the bytes read whether done or not.
        TRecovDescr f;
        f.ModuleType = mtFLK;
        f.ReadArchive[0] = 1;
        f.ArchiveDone[0] = 1;
        f.BytesRead = 50;
        f.ArchiveSize = 200;
        QCOMPARE(RecoveryDetails(f).value(0).Percent, QStringLiteral("25 %"));
        QCOMPARE(RecoveryDetails(f).value(0).Kind, QStringLiteral("Flicker Measures"));
    }

    void percentIs64BitAndClamped_data()
    {
        // ReadPercent gives 0 for a size of 0 or less and clamps to 0..100; the "past 32 bits" row
        // multiplies 0x7FFFFFFF by 100, which only fits in 64-bit arithmetic.
        QTest::addColumn<qint64>("read");
        QTest::addColumn<qint64>("size");
        QTest::addColumn<int>("percent");
        QTest::newRow("plain") << qint64(2000) << qint64(8000) << 25;
        QTest::newRow("no size") << qint64(2000) << qint64(0) << 0;
        QTest::newRow("negative size") << qint64(10) << qint64(-5) << 0;
        QTest::newRow("past 32 bits") << qint64(0x7FFFFFFF) << qint64(0x7FFFFFFF) << 100;
        QTest::newRow("more than the size") << qint64(9000) << qint64(8000) << 100;
        QTest::newRow("negative read") << qint64(-9000) << qint64(8000) << 0;
    }
    void percentIs64BitAndClamped()
    {
        QFETCH(qint64, read);
        QFETCH(qint64, size);
        QFETCH(int, percent);
        QCOMPARE(ReadPercent(read, size), percent);
    }

    void loaderDetailsListArchivesWithAResult()
    {
        // Rows appear only for archives with a non-zero result: {1, 0, 5, 0} gives archives 0 and
        // 2, a result of 1 showing as done and 5 as not done, each file named from the report's
        // stem.
        TRecovKZBDescr e;
        e.ModuleType = mtPWH;
        e.ReportFile = QStringLiteral("/arch/CABA_141106_0905.qvl");
        e.ArchiveResults = {1, 0, 5, 0};
        const QList<TRecoveryDetail> rows = LoaderRecoveryDetails(e);
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0].Kind, QStringLiteral("Wattmeter Measures"));
        QCOMPARE(rows[0].Image, kRecoveryDoneImage);
        QCOMPARE(rows[0].FileName, QStringLiteral("CABA_141106_0905.wms"));
        QCOMPARE(rows[1].Kind, QStringLiteral("Harmonics Measures"));
        QCOMPARE(rows[1].Image, kRecoveryNotDoneImage);
        QCOMPARE(rows[1].FileName, QStringLiteral("CABA_141106_0905.hms"));

        // Module type 7 reads as "VQM", and column 5 of a row holds the entry's module name.
        QCOMPARE(LoaderRecoveryModuleName(7), QStringLiteral("VQM"));
        QCOMPARE(LoaderRecoveryRowTexts(e).value(5), QStringLiteral("PWH"));
        // The error column: the loader's message, or its code when it gave none;
        // a hand-off that never got an answer has its reason.
        e.ExitCode = 3;
        // With no message the error column shows the exit code; a message, once set, takes its
        // place.
        QCOMPARE(LoaderRecoveryRowTexts(e).value(3), QStringLiteral("(ExitCode 3)"));
        e.ErrorMessage = QStringLiteral("db locked");
        QCOMPARE(LoaderRecoveryRowTexts(e).value(3), QStringLiteral("db locked"));
        // Exit code -1 marks a hand-off with no answer, and the column then shows the reason kept
        // in ErrorMessage.
        e.ExitCode = -1;
        e.ErrorMessage = QStringLiteral("Timeout on data transfer to KZB.");
        QCOMPARE(LoaderRecoveryRowTexts(e).value(3), e.ErrorMessage);
    }

    void orderFollowsColumnAndDirection()
    {
        TSiteTable<TRecovDescr> table(10);
        // Each tuple is report file, node name, a time in hours added to day 40000, and module
        // type.
        const QList<std::tuple<QString, QString, double, int>> rows{
            {"/a/3.qvl", "beta", 3.0, mtVQM}, {"/a/1.qvl", "Alpha", 1.0, mtFLK}, {"/a/2.qvl", "alpha", 2.0, mtPWH}};
        for (const auto &[file, node, time, module] : rows) {
            auto e = std::make_unique<TRecovDescr>();
            e->ReportFile = file;
            e->NodeName = node;
            e->ReadingTime = 40000.0 + time / 24.0;
            e->ModuleType = module;
            table.Add(std::move(e));
        }
        // RecoveryOrder returns table indices: by report file "/a/1", "/a/2", "/a/3" are rows 1,
        // 2, 0.
        QCOMPARE(RecoveryOrder(table, 0, false), (QList<int>{1, 2, 0}));
        // Case-sensitive byte order: "Alpha" < "alpha" < "beta".
        QCOMPARE(RecoveryOrder(table, 1, false), (QList<int>{1, 2, 0}));
        // Column 3 sorts by reading time and `true` reverses it: times 3, 2, 1 hours are rows 0,
        // 2, 1.
        QCOMPARE(RecoveryOrder(table, 3, true), (QList<int>{0, 2, 1}));
        // "Flicker Analyzer" < "PowerMeter" < "Voltage Quality Meter".
        QCOMPARE(RecoveryOrder(table, 4, false), (QList<int>{1, 2, 0}));
    }

    void deletedEntryTakesOnlyFilesOfItsFolder()
    {
        QDir().mkpath(folder() + QStringLiteral("arch"));
        TRecovDescr e;
        e.ReportFile = folder() + QStringLiteral("arch/r.qvl");
        e.ArchiveFiles = {QStringLiteral("r.wms"), QStringLiteral("../x"), QStringLiteral("/etc/elsewhere/r.hms"),
                          QStringLiteral(".."), QStringLiteral("."), QString(), QStringLiteral("sub\\r.hal")};
        const QString arch = folder() + QStringLiteral("arch/");
        // The list is the report, its ".tmp", then each archive name cut to its file name inside
        // the report's folder: "../x", an absolute path and "sub\\r.hal" all land in arch/, while
        // "..", "." and an empty name are dropped.
        QCOMPARE(RecoveryFiles(e), (QStringList{arch + "r.qvl", arch + "r.tmp", arch + "r.wms", arch + "x",
                                                 arch + "r.hms", arch + "r.hal"}));
        for (const QString &f : {arch + "r.qvl", arch + "r.tmp", arch + "r.wms", folder() + "x", arch + "x"})
            twtest::writeFile(f, "data");
        // A database with no other entries, so nothing else claims any file of `e`.
        DeleteRecoveryFiles(TSiteDatabase(folder() + QStringLiteral("prog/"), 1), e);
        QVERIFY(!QFileInfo::exists(arch + "r.qvl"));
        QVERIFY(!QFileInfo::exists(arch + "r.tmp"));
        QVERIFY(!QFileInfo::exists(arch + "r.wms"));
        QVERIFY(!QFileInfo::exists(arch + "x"));
        // Only files inside the report's folder are deleted, so the file one level up survives.
        QVERIFY(QFileInfo::exists(folder() + "x")); // "../x" stays where it is
    }

    // Deleting an entry leaves every file that something else claims: another
    // entry, or a reading handed off (on no list, but its report on the disk
    // names its archives). What nothing else claims goes.
    void deletedEntrySparesFilesClaimedElsewhere_data()
    {
        QTest::addColumn<bool>("listed");
        QTest::newRow("another entry") << true;
        QTest::newRow("a report handed off") << false;
    }
    void deletedEntrySparesFilesClaimedElsewhere()
    {
        QFETCH(bool, listed);
        QTemporaryDir home;
        const QString arch = home.path() + QStringLiteral("/arch/");
        QVERIFY(QDir().mkpath(arch));
        TSiteDatabase db(home.path() + QStringLiteral("/prog/"), 1);
        TRecovDescr entry;
        entry.NodeName = QStringLiteral("N");
        entry.ModuleType = mtPWH;
        // Both readings name N.wms; the entry's own files are N_2.qvl, N_2.wal and N_2.tmp.
        entry.ReportFile = arch + QStringLiteral("N_2.qvl");
        entry.ArchiveFiles = {QStringLiteral("N.wms"), QStringLiteral("N_2.wal"), QString(), QString()};
        // The other reading: N.qvl, N.wms.
        TRecovDescr other = entry;
        other.ReportFile = arch + QStringLiteral("N.qvl");
        other.ArchiveFiles = {QStringLiteral("N.wms"), QString(), QString(), QString()};
        other.ArchiveDone[0] = 1;
        // Either the other reading is a list entry, with no report on disk, or it is only a report
        // on disk that names its archives.
        if (listed)
            db.Recoveries().Add(std::make_unique<TRecovDescr>(other));
        else
            QVERIFY(WriteReadingReport(other));
        db.Recoveries().Add(std::make_unique<TRecovDescr>(entry));
        for (const QString &f : {QStringLiteral("N.wms"), QStringLiteral("N_2.wal"), QStringLiteral("N_2.tmp")})
            QVERIFY(twtest::writeFile(arch + f, "data"));
        QVERIFY(WriteReadingReport(entry));
        // Only N.wms is claimed by something besides the entry: its other files belong to it
        // alone.
        QCOMPARE(FilesClaimedBesides(db, entry), QStringList{arch + QStringLiteral("N.wms")});
        DeleteRecoveryFiles(db, entry);
        QStringList left{QStringLiteral("N.wms")};
        // A handed-off reading's report is not the entry's, so it stays with the archive it names.
        if (!listed)
            left.prepend(QStringLiteral("N.qvl"));
        QCOMPARE(QDir(arch).entryList(QDir::Files, QDir::Name), left);
    }

    // Several entries deleted in one go (the folder's reports read once): a
    // report deleted with one entry claims nothing for the next, while a report
    // handed off keeps what it names to the end.
    void severalEntriesDeletedInOneGo()
    {
        QTemporaryDir home;
        const QString arch = home.path() + QStringLiteral("/arch/");
        QVERIFY(QDir().mkpath(arch));
        TSiteDatabase db(home.path() + QStringLiteral("/prog/"), 1);
        const auto reading = [&](const QString &stem, const QString &second) {
            TRecovDescr e;
            e.NodeName = QStringLiteral("N");
            e.ModuleType = mtPWH;
            e.ReportFile = arch + stem + QStringLiteral(".qvl");
            e.ArchiveFiles = {stem + QStringLiteral(".wms"), second, QString(), QString()};
            e.ArchiveDone = {1, 1, 0, 0};
            return e;
        };
        // H is on no list; its report on disk names H.wms and kept.wal.
        const TRecovDescr handedOff = reading(QStringLiteral("H"), QStringLiteral("kept.wal"));
        QVERIFY(WriteReadingReport(handedOff));
        QStringList left{QStringLiteral("H.qvl"), QStringLiteral("H.wms"), QStringLiteral("kept.wal")};
        // A and B both name shared.wal; C names kept.wal, which H's report also names.
        for (const QString &stem : {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")}) {
            const TRecovDescr e = reading(stem, stem == QLatin1String("C") ? QStringLiteral("kept.wal")
                                                                           : QStringLiteral("shared.wal"));
            db.Recoveries().Add(std::make_unique<TRecovDescr>(e));
            QVERIFY(WriteReadingReport(e));
            QVERIFY(twtest::writeFile(arch + stem + QStringLiteral(".wms"), "data"));
            QVERIFY(twtest::writeFile(arch + stem + QStringLiteral(".tmp"), "data"));
        }
        for (const QString &f : {QStringLiteral("H.wms"), QStringLiteral("kept.wal"), QStringLiteral("shared.wal")})
            QVERIFY(twtest::writeFile(arch + f, "data"));

        // As the list's Delete does: the files, then the entry, row by row.
        TClaimedFiles claims(db);
        while (db.RecoveryCount() > 0) {
            // Files first, then the list entry, always at row 0 until the list is empty.
            claims.DeleteFiles(*db.Recoveries()[0]);
            db.Recoveries().Delete(0);
        }
        // What is left is H's report and the two archives it names; every A, B and C file is gone.
        QCOMPARE(QDir(arch).entryList(QDir::Files, QDir::Name), left);
    }

    // No to keeping what a resumed reading read deletes the partial archive only
    // when the unit still holds its bytes: those of an archive the unit cut stay,
    // counted, and the reading stays on the list.
    void discardKeepsTheBytesOfACutArchive_data()
    {
        QTest::addColumn<bool>("cut");
        QTest::newRow("archive cut on the unit") << true;
        QTest::newRow("archive still on the unit") << false;
    }
    void discardKeepsTheBytesOfACutArchive()
    {
        QFETCH(bool, cut);
        TSiteDatabase db(folder() + QStringLiteral("prog/"), 1);
        auto e = pwhEntry(QStringLiteral("C"));
        e->BytesRead = 300;
        e->BlocksRead = 1;
        e->ArchiveCut = cut ? 1 : 0;
        const QString key = e->ReportFile;
        const QString temp = folder() + QStringLiteral("C.tmp");
        QVERIFY(twtest::writeFile(temp, QByteArray(300, 'p')));
        db.Recoveries().Add(std::move(e));
        TReadingRecovery owner(db);
        // The entry is found by its report file name, the key the list uses.
        QVERIFY(owner.StartResume(key));
        // Discard returns true when it keeps the partial file: with the archive cut on the unit
        // the 300 bytes and their count stay; otherwise the file is deleted and the count drops to
        // 0.
        QCOMPARE(owner.Discard(folder(), temp), cut);
        QCOMPARE(QFileInfo::exists(temp), cut);
        QCOMPARE(owner.Record()->BytesRead, cut ? 300 : 0);
    }

    void purgedEntryTakesItsFiles_data()
    {
        QTest::addColumn<bool>("saved");
        QTest::newRow("list saved") << true;
        QTest::newRow("list not saved") << false;
    }
    // A node about to be read afresh: its entry that holds nothing the unit erased
    // leaves the list and, once the list is saved, its files go too (no ".tmp" is
    // left for the next start to name), but for a file another entry claims. The
    // node's entry whose files hold an archive the unit erased stays whole, as does
    // one whose partial file holds bytes of an archive the unit cut since, and
    // another node's. While the list is not saved, every file stays.
    void purgedEntryTakesItsFiles()
    {
        QFETCH(bool, saved);
        QTemporaryDir home;
        const QString arch = home.path() + QStringLiteral("/arch/");
        const QString prog = home.path() + QStringLiteral("/prog/");
        QVERIFY(QDir().mkpath(arch));
        QVERIFY(QDir().mkpath(prog));
        TSiteDatabase db(prog, 1);
        if (!saved)
            QVERIFY(QDir().mkpath(db.RecoveryFileName())); // no file can be written there
        // Every entry has archive 0 done, 100 bytes read and serial number PS1; `erase` marks a
        // reading that erased the unit's archives after it.
        const auto entry = [&](const QString &node, const QString &stem, const QStringList &archives, bool erase) {
            auto e = std::make_unique<TRecovDescr>();
            e->NodeName = node;
            e->ModuleType = mtPWH;
            e->ReportFile = arch + stem + QStringLiteral(".qvl");
            e->ArchiveFiles = archives;
            e->ArchiveDone[0] = 1;
            e->EraseAfterRead = erase;
            e->BytesRead = 100;
            e->SerialNumber = QStringLiteral("PS1");
            return e;
        };
        // N and K share shared.wal, O belongs to another node, C has an archive cut on the unit,
        // and L is set up below.
        db.Recoveries().Add(entry(QStringLiteral("N"), QStringLiteral("N"), {"N.wms", "shared.wal", "", ""}, false));
        db.Recoveries().Add(entry(QStringLiteral("N"), QStringLiteral("K"), {"K.wms", "shared.wal", "", ""}, true));
        db.Recoveries().Add(entry(QStringLiteral("Other"), QStringLiteral("O"), {"O.wms", "", "", ""}, false));
        auto cut = entry(QStringLiteral("N"), QStringLiteral("C"), {"C.wms", "", "", ""}, false);
        cut->ArchiveCut = 1;
        db.Recoveries().Add(std::move(cut));
        // Its unit lost data by itself since: it gives the archive it was reading
        // smaller than when its bytes were read.
        auto lost = entry(QStringLiteral("N"), QStringLiteral("L"), {"L.wms", "", "", ""}, false);
        // L was reading archive 1 when it stopped, with the archive 5000 bytes long then; the unit
        // below reports only 1000.
        lost->ReadArchive = {1, 1, 0, 0};
        lost->ArchiveSize = 5000;
        db.Recoveries().Add(std::move(lost));
        const QByteArray data(100, 'x');
        QStringList all;
        for (const char *stem : {"N", "K", "O", "C", "L"}) {
            const QString s = QString::fromLatin1(stem);
            for (const QString &f : {s + ".qvl", s + ".tmp", s + ".wms"})
                QVERIFY(twtest::writeFile(arch + f, data));
            all << s + ".qvl" << s + ".tmp" << s + ".wms";
        }
        QVERIFY(twtest::writeFile(arch + QStringLiteral("shared.wal"), data));
        all << QStringLiteral("shared.wal");

        // Before the unit is asked, nothing that holds its data goes.
        const TNodeEntries unasked = TReadingRecovery(db).PurgeNodeEntries({QStringLiteral("N")});
        QVERIFY(unasked.Dropped.isEmpty() && unasked.NotHeld.isEmpty());
        QCOMPARE(db.RecoveryCount(), 5);
        // The unit asked (the same serial number): 1,000 bytes in each archive.
        TUnitHoldings unit;
        unit.SerialNumber = QStringLiteral("PS1");
        unit.Status = QByteArray(kStatusSize, '\0');
        // The status carries a u32 archive size at offsets 19, 29, 39 and 49, here 1000 bytes for
        // each of the four archives.
        for (int offset : {19, 29, 39, 49})
            qToLittleEndian<quint32>(1000, unit.Status.data() + offset);
        const TNodeEntries entries = TReadingRecovery(db).PurgeNodeEntries({QStringLiteral("N")}, &unit);
        // Only N goes: K erased archives, C's archive was cut, L's unit now holds 1000 of the 5000
        // bytes it counted, and O belongs to another node.
        QCOMPARE(entries.Dropped.size(), 1);
        QCOMPARE(entries.Dropped.first().ReportFile, arch + QStringLiteral("N.qvl"));
        QCOMPARE(entries.Kept.size(), 2);
        QCOMPARE(entries.NotHeld.size(), 1);
        int index = -1;
        QVERIFY(db.FindRecovery(arch + QStringLiteral("L.qvl"), index));
        // Finding L smaller on the unit marks it as cut, so later steps treat its partial bytes as
        // lost on the unit.
        QVERIFY(db.Recoveries()[index]->ArchiveCut);
        const QStringList lines = entries.Lines();
        // One line per reading: N's first, then K, C and L in list order, with the reason each one
        // stays.
        QCOMPARE(lines.size(), 4);
        QCOMPARE(lines.value(3), QStringLiteral("Reading <") + arch
                                     + QStringLiteral("L.qvl> of node <N> stays on the recovery list: the unit no "
                                                      "longer holds the data it read of its last archive."));
        QCOMPARE(lines.value(1), QStringLiteral("Reading <") + arch
                                     + QStringLiteral("K.qvl> of node <N> stays on the recovery list: archives it "
                                                      "read may have been erased on the unit since."));
        QCOMPARE(lines.value(2), QStringLiteral("Reading <") + arch
                                     + QStringLiteral("C.qvl> of node <N> stays on the recovery list: the unit no "
                                                      "longer holds the data it read of its last archive."));
        QCOMPARE(entries.SaveError.isEmpty(), saved);
        QStringList left = all;
        if (saved) {
            // Once the list is saved N's three files go; shared.wal stays because K still names
            // it.
            for (const char *gone : {"N.qvl", "N.tmp", "N.wms"})
                left.removeOne(QString::fromLatin1(gone));
            // No ".tmp" in the folder is left without an entry naming it.
            QCOMPARE(UnlistedReadingTempFiles(db, {arch}), QStringList());
        }
        left.sort();
        QCOMPARE(QDir(arch).entryList(QDir::Files, QDir::Name), left);
    }

    // --- Repairs ------------------------------------------------------------------

    void fixedRecordArchiveIsCutToWholeRecords()
    {
        QByteArray data = fixedRecords(120, 1000);
        // 1000 bytes of 120-byte records keep 8 whole records: 960 bytes.
        QVERIFY(RepairFixedRecordBytes(data, 1000));
        QCOMPARE(data.size(), 960);
    }

    void transientRecordEndingAtTheLimitDoesNotCount()
    {
        // The data is a 9-byte header plus records of 300 and 500 bytes, 809 bytes in all; with
        // 700 or 809 bytes read only the first record, ending at 309, is kept: one ending exactly
        // at the limit is dropped too.
        for (qint64 read : {qint64(700), qint64(809)}) {
            QByteArray data = nineByteHeader(0, 0) + prefixed(300) + prefixed(500);
            QVERIFY(RepairTransientBytes(data, read));
            QCOMPARE(data.size(), 309);
            // The header's two fields are rewritten as the new file length, 309, and the record
            // count, 1.
            QCOMPARE(u32At(data, 1), 309u);
            QCOMPARE(u32At(data, 5), 1u);
        }
    }

    void containerArchiveIsCutAndItsStartWritten()
    {
        // Archive 3: records of 40 bytes, 95 bytes read (8 header bytes, 2 whole records and 7 bytes).
        QByteArray data = container(3, u32(8 + 40 * 5) + u32(5) + QByteArray(87, 'v'));
        QCOMPARE(data.size(), 104 + 95);
        // Start comes from the bytes read, not from the old table.
        data.replace(12, 4, u32(0));
        QVERIFY(RepairContainerBytes(data, 95, 3));
        // The archive keeps its header and 2 whole records, 8 + 80 = 88 bytes, from offset 104.
        QCOMPARE(data.size(), 104 + 88);
        QCOMPARE(u32At(data, 12), 104u);
        QCOMPARE(u32At(data, 104), 88u);
        QCOMPARE(u32At(data, 108), 2u);
        QCOMPARE(u32At(data, 0), 56u); // the complete archive is untouched
        QCOMPARE(u32At(data, 56), 48u);

        // Waveforms: 9-byte header and length-prefixed records.
        QByteArray wave = container(7, QByteArray(1, 'W') + u32(0) + u32(0) + prefixed(30) + prefixed(30) + prefixed(30, 10));
        const qint64 read = wave.size() - 104;
        QVERIFY(RepairContainerBytes(wave, read, 7));
        QCOMPARE(wave.size(), 104 + 9 + 60);
        QCOMPARE(u32At(wave, 4 * 7), 104u);
        // The length field sits after the tag at 105: 9 + 60 = 69 bytes; the count at 109 is 2.
        QCOMPARE(u32At(wave, 105), quint32(9 + 60));
        QCOMPARE(u32At(wave, 109), 2u);
    }

    void flickerArchiveIsCutAndItsHeaderWritten()
    {
        // The header declares 9 + 20 × 10 bytes and 10 records, so a record is 20 bytes; 65 data
        // bytes hold 3 whole records, leaving 9 + 60 = 69.
        QByteArray data = nineByteHeader(9 + 20 * 10, 10) + QByteArray(20 * 3 + 5, 'f');
        QVERIFY(RepairFlickerBytes(data, data.size()));
        QCOMPARE(data.size(), 69);
        QCOMPARE(u32At(data, 1), 69u);
        QCOMPARE(u32At(data, 5), 3u);
    }

    void brokenArchiveBytesAreRefused_data()
    {
        QTest::addColumn<int>("kind"); // 0 fixed, 1 transient, 2 container, 3 flicker
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<qint64>("read");
        QTest::addColumn<int>("index");
        QTest::newRow("fixed: shorter than one record") << 0 << fixedRecords(120, 100) << qint64(100) << 0;
        // The record length sits at bytes 1 and 2, so two bytes hold no length at all.
        QTest::newRow("fixed: shorter than its header") << 0 << QByteArray("ab") << qint64(2) << 0;
        QTest::newRow("fixed: record length 0") << 0 << fixedRecords(0, 500) << qint64(500) << 0;
        QTest::newRow("fixed: bytes read past the file") << 0 << fixedRecords(100, 150) << qint64(400) << 0;
        QTest::newRow("fixed: bytes read negative") << 0 << fixedRecords(100, 150) << qint64(-400) << 0;
        QTest::newRow("transient: header cut") << 1 << QByteArray(5, 'T') << qint64(5) << 0;
        QTest::newRow("transient: record length 0") << 1 << nineByteHeader(0, 0) + u32(0) + QByteArray(400, 'x')
                                                    << qint64(409) << 0;
        QTest::newRow("transient: negative record length")
            << 1 << nineByteHeader(0, 0) + u32(quint32(-8)) + QByteArray(400, 'x') << qint64(409) << 0;
        QTest::newRow("transient: record runs past the file")
            << 1 << nineByteHeader(0, 0) + prefixed(300, 100) << qint64(109) << 0;
        QTest::newRow("transient: first record not whole")
            << 1 << nineByteHeader(0, 0) + prefixed(300) << qint64(200) << 0;
        QTest::newRow("container: shorter than its table") << 2 << QByteArray(40, '\0') << qint64(20) << 3;
        QTest::newRow("container: index past 13")
            << 2 << container(3, u32(208) + u32(5) + QByteArray(87, 'v')) << qint64(95) << 14;
        QTest::newRow("container: negative index")
            << 2 << container(3, u32(208) + u32(5) + QByteArray(87, 'v')) << qint64(95) << -1;
        QTest::newRow("container: start inside the table")
            << 2 << container(3, u32(208) + u32(5) + QByteArray(87, 'v')) << qint64(180) << 3;
        QTest::newRow("container: record count 0")
            << 2 << container(3, u32(208) + u32(0) + QByteArray(87, 'v')) << qint64(95) << 3;
        QTest::newRow("container: length below its header")
            << 2 << container(3, u32(4) + u32(5) + QByteArray(87, 'v')) << qint64(95) << 3;
        // A declared length of 10 gives (10 − 8) / 5 = 0 bytes per record.
        QTest::newRow("container: record size 0")
            << 2 << container(3, u32(10) + u32(5) + QByteArray(87, 'v')) << qint64(95) << 3;
        // 38 bytes read are 8 header bytes and 30 data bytes, short of one 40-byte record.
        QTest::newRow("container: less than one record")
            << 2 << container(3, u32(208) + u32(5) + QByteArray(30, 'v')) << qint64(38) << 3;
        QTest::newRow("container: waveforms header cut") << 2 << container(7, QByteArray(5, 'W')) << qint64(5) << 7;
        QTest::newRow("flicker: record count 0") << 3 << nineByteHeader(209, 0) + QByteArray(100, 'f') << qint64(109) << 0;
        QTest::newRow("flicker: length below its header")
            << 3 << nineByteHeader(5, 3) + QByteArray(100, 'f') << qint64(109) << 0;
        // 209 − 9 over 10 records is 20 bytes each, and 24 bytes read leave only 15 after the
        // header.
        QTest::newRow("flicker: less than one record")
            << 3 << nineByteHeader(209, 10) + QByteArray(15, 'f') << qint64(24) << 0;
    }
    void brokenArchiveBytesAreRefused()
    {
        QFETCH(int, kind);
        QFETCH(QByteArray, data);
        QFETCH(qint64, read);
        QFETCH(int, index);
        bool repaired = true;
        switch (kind) {
        case 0: repaired = RepairFixedRecordBytes(data, read); break;
        case 1: repaired = RepairTransientBytes(data, read); break;
        case 2: repaired = RepairContainerBytes(data, read, index); break;
        default: repaired = RepairFlickerBytes(data, read); break;
        }
        QVERIFY(!repaired);
    }

    void repairedEntryGetsItsFinalNameAndLeavesTheList()
    {
        TSiteDatabase db(folder(), 1);
        auto entry = pwhEntry(QStringLiteral("CABA_141106_0905"));
        entry->BytesRead = 1000;
        const QString tmp = folder() + QStringLiteral("CABA_141106_0905.tmp");
        // The partial alarms archive: 1000 bytes of 120-byte records, which become a 960-byte
        // ".wal".
        twtest::writeFile(tmp, fixedRecords(120, 1000));
        db.AddRecovery(std::move(entry));

        QVERIFY(RepairRecoveryArchive(db, 0));
        const QString wal = folder() + QStringLiteral("CABA_141106_0905.wal");
        QCOMPARE(QFileInfo(wal).size(), qint64(960));
        QVERIFY(!QFileInfo::exists(tmp));
        QCOMPARE(db.RecoveryCount(), 0);
        // The list file is written even when empty, so a restart does not find the entry again.
        QVERIFY(QFileInfo::exists(db.RecoveryFileName()));
        QCOMPARE(twtest::readFile(db.RecoveryFileName()), QByteArray());
        const QByteArray report = twtest::readFile(folder() + QStringLiteral("CABA_141106_0905.qvl"));
        QVERIFY2(report.contains("Wattmeter Alarms = \"CABA_141106_0905.wal\" -> ok\r\n"), report.constData());
        // No archive file was made for what was never read: the report names none.
        QVERIFY(report.contains("Harmonics Measures = \r\n"));
        QVERIFY(boxTexts().isEmpty());
    }

    void repairNeverOverwritesTheFinalName()
    {
        TSiteDatabase db(folder(), 1);
        auto entry = pwhEntry(QStringLiteral("r"));
        entry->BytesRead = 1000;
        const QString tmp = folder() + QStringLiteral("r.tmp");
        const QByteArray partial = fixedRecords(120, 1000);
        twtest::writeFile(tmp, partial);
        // An archive already holding the final name blocks the rename; the repair fails with one
        // box and leaves the partial file, the old archive and the entry as they were.
        twtest::writeFile(folder() + QStringLiteral("r.wal"), "older archive");
        db.AddRecovery(std::move(entry));

        QVERIFY(!RepairRecoveryArchive(db, 0));
        QCOMPARE(twtest::readFile(tmp), partial);
        QCOMPARE(twtest::readFile(folder() + QStringLiteral("r.wal")), QByteArray("older archive"));
        QCOMPARE(db.RecoveryCount(), 1);
        QCOMPARE(db.Recoveries().At(0)->ArchiveDone[1], quint8(0));
        QCOMPARE(boxTexts().size(), 1);
        QVERIFY(boxTexts().first().contains(QStringLiteral("the file already exists")));
    }

    // A partial file that holds more than its entry counts as read (bytes filed
    // after the entry was last saved, of an archive the unit may have emptied
    // since) is never removed by "Truncate and Repair": the reading is repaired
    // with what the entry counts, the file stays as it is, and the result says
    // so. One that holds no more goes.
    void repairKeepsAPartialFileHoldingMoreThanItsEntryCounts_data()
    {
        QTest::addColumn<int>("bytesRead");
        QTest::addColumn<int>("held"); // bytes in the partial file
        QTest::newRow("entry counts none of them") << 0 << 1400;
        QTest::newRow("entry counts fewer") << 960 << 1400;
        QTest::newRow("entry counts them all") << 1400 << 1400;
    }
    void repairKeepsAPartialFileHoldingMoreThanItsEntryCounts()
    {
        QFETCH(int, bytesRead);
        QFETCH(int, held);
        TSiteDatabase db(folder(), 1);
        auto entry = pwhEntry(QStringLiteral("cut"));
        entry->BytesRead = bytesRead;
        const QString tmp = folder() + QStringLiteral("cut.tmp");
        // The partial file holds 1400 bytes; the entry counts 0, 960 or 1400 of them as read.
        const QByteArray partial = fixedRecords(120, held);
        twtest::writeFile(tmp, partial);
        // Archive 0 is done, so its finished file is there for the report to name.
        twtest::writeFile(folder() + QStringLiteral("cut.wms"), fixedRecords(64, 640));
        db.AddRecovery(std::move(entry));

        TRepairLoaderEntry result;
        QVERIFY(RepairRecoveryArchive(db, 0, &result));
        QVERIFY(boxTexts().isEmpty());
        QCOMPARE(db.RecoveryCount(), 0);
        const bool more = held > bytesRead;
        QCOMPARE(QFileInfo::exists(tmp), more);
        if (more) {
            QCOMPARE(twtest::readFile(tmp), partial);
            QCOMPARE(result.PartialKept, QStringLiteral("The partial file %1 is kept: it holds %2 bytes, more than the %3 "
                                                        "bytes its recovery counted as read.")
                                             .arg(tmp)
                                             .arg(held)
                                             .arg(bytesRead));
        } else {
            QVERIFY(result.PartialKept.isEmpty());
        }
        // The archive made holds the whole records the entry counted.
        QCOMPARE(twtest::readFile(folder() + QStringLiteral("cut.wal")), partial.left(bytesRead / 120 * 120));
    }

    // "Truncate and Repair" on a nearly full disk: when the finished archive does
    // not fit, or the report that names it as read does not, the repair fails with
    // a box that says why and changes nothing (no archive, partial file, report and
    // entry as they were). With room again the same entry is repaired.
    void repairOnAFullDisk_data()
    {
        QTest::addColumn<int>("recordLength");
        QTest::addColumn<int>("bytesRead");
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<QString>("error"); // the box, after the path
        // First row: 11500 bytes of 100-byte records make an 11500-byte archive, past the
        // 8192-byte limit. Second row: 250 bytes of 120-byte records make a 240-byte archive that
        // fits under 256, but the rewritten report does not.
        QTest::newRow("the archive does not fit") << 100 << 11500 << qint64(8192) << QStringLiteral("wal>: ");
        QTest::newRow("the report does not fit") << 120 << 250 << qint64(256) << QStringLiteral("qvl: ");
    }
    void repairOnAFullDisk()
    {
        QFETCH(int, recordLength);
        QFETCH(int, bytesRead);
        QFETCH(qint64, limit);
        QFETCH(QString, error);
        TSiteDatabase db(folder(), 1);
        auto entry = pwhEntry(QStringLiteral("full"));
        entry->BytesRead = bytesRead;
        const QString tmp = folder() + QStringLiteral("full.tmp");
        const QByteArray partial = fixedRecords(recordLength, bytesRead);
        QVERIFY(twtest::writeFile(tmp, partial));
        db.AddRecovery(std::move(entry));
        // The folder listing taken now must match after the failure: no archive or half-written
        // file is left.
        const QStringList files = QDir(folder()).entryList(QDir::Files);
        const QString wal = folder() + QStringLiteral("full.wal");

        bool repaired = true;
        QVERIFY(twtest::onANearlyFullDisk(limit, [&] { repaired = RepairRecoveryArchive(db, 0); }));
        QVERIFY(!repaired);
        QCOMPARE(boxTexts().size(), 1);
        // The box ends with the file's extension, then the system's text for a file too large.
        QVERIFY2(boxTexts().first().endsWith(error + QString::fromLocal8Bit(std::strerror(EFBIG))),
                 qPrintable(boxTexts().first()));
        QCOMPARE(QDir(folder()).entryList(QDir::Files), files);
        QCOMPARE(twtest::readFile(tmp), partial);
        QCOMPARE(twtest::readFile(folder() + QStringLiteral("full.qvl")), QByteArray("report"));
        QCOMPARE(db.RecoveryCount(), 1);
        QCOMPARE(db.Recoveries().At(0)->ArchiveDone[1], quint8(0));

        // Outside the size limit the same entry repairs at once.
        QVERIFY(RepairRecoveryArchive(db, 0));
        QCOMPARE(twtest::readFile(wal), partial.left(bytesRead / recordLength * recordLength));
        QVERIFY(!QFileInfo::exists(tmp));
        QCOMPARE(db.RecoveryCount(), 0);
        QVERIFY(twtest::readFile(folder() + QStringLiteral("full.qvl")).contains("\"full.wal\" -> ok\r\n"));
    }

    // A repaired reading whose session hands its readings to the loader goes on
    // the loader recovery list, saved at once, as the job the loader would be
    // given, with a line that says so; also one completed with the archives it
    // finished. A session without the loader puts nothing there. With the loader
    // list full nothing is repaired: the reading would be on no list.
    void repairedReadingOfALoaderSession_data()
    {
        QTest::addColumn<bool>("loader");  // the session hands its readings to the loader
        QTest::addColumn<int>("bytesRead"); // of the archive being read
        QTest::addColumn<bool>("full");    // the loader list
        QTest::newRow("partial archive") << true << 1000 << false;
        QTest::newRow("no byte of the current archive") << true << 0 << false;
        QTest::newRow("session without the loader") << false << 1000 << false;
        QTest::newRow("loader list full") << true << 1000 << true;
        QTest::newRow("loader list full, no byte") << true << 0 << true;
    }
    void repairedReadingOfALoaderSession()
    {
        QFETCH(bool, loader);
        QFETCH(int, bytesRead);
        QFETCH(bool, full);
        setNowOverride(EncodeDate(2014, 11, 6) + EncodeTime(11, 0, 0, 0));
        TSiteDatabase db(folder(), 1);
        // Adds empty entries until the loader list reports full.
        while (full && !db.KzbRecoveries().IsFull())
            db.KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        auto entry = pwhEntry(QStringLiteral("CABA_141106_0905"));
        entry->NodeDescription = QStringLiteral("North feeder");
        entry->SerialNumber = QStringLiteral("VS2K004711");
        entry->BytesRead = bytesRead;
        // Whether the reading's session hands its readings to the loader decides if a loader entry
        // is made.
        entry->Kzb.InsertIntoKzb = loader ? 1 : 0;
        entry->Kzb.RemotePCName = QStringLiteral("dbhost");
        entry->Kzb.Database = QStringLiteral("feeders");
        entry->Kzb.Username = QStringLiteral("loader");
        const QString key = entry->ReportFile;
        const QString tmp = folder() + QStringLiteral("CABA_141106_0905.tmp");
        const QByteArray partial = fixedRecords(120, 1000);
        twtest::writeFile(tmp, partial);
        const QByteArray measures = fixedRecords(64, 640);
        twtest::writeFile(folder() + QStringLiteral("CABA_141106_0905.wms"), measures);
        db.AddRecovery(std::move(entry));

        TRepairLoaderEntry job;
        // The caller supplies the instance and the duplicate check for the loader entry.
        job.Instance = 3;
        job.CheckDuplicates = true;
        const bool repaired = RepairRecoveryArchive(db, 0, &job);
        if (full) {
            QVERIFY(!repaired);
            QCOMPARE(boxTexts(), QStringList{QStringLiteral("The repaired reading goes on <Transfer to KZB> recovery "
                                                            "list, which cannot take it: Structure full.\nNothing is "
                                                            "repaired.")});
            // A refused repair gives no line, and the entry, partial file and report stay
            // untouched.
            QVERIFY(job.Line.isEmpty());
            QCOMPARE(db.RecoveryCount(), 1);
            QCOMPARE(twtest::readFile(tmp), partial);
            QCOMPARE(twtest::readFile(key), QByteArray("report"));
            QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("CABA_141106_0905.wal")));
            return;
        }
        QVERIFY(repaired);
        QVERIFY(boxTexts().isEmpty());
        QCOMPARE(db.RecoveryCount(), 0);
        // Loading the list into a fresh database shows the loader entry was saved to disk and not
        // only kept in memory.
        TSiteDatabase saved(folder(), 1);
        saved.LoadKzbRecoveryFile();
        if (!loader) {
            QVERIFY(job.Line.isEmpty());
            QCOMPARE(db.KzbRecoveryCount(), 0);
            QCOMPARE(saved.KzbRecoveryCount(), 0);
            return;
        }
        QCOMPARE(job.Line, QStringLiteral("The reading, now whole, was added to <Transfer to KZB> recovery list: its "
                                          "session hands its readings to KZB."));
        QCOMPARE(saved.KzbRecoveryCount(), 1);
        const TRecovKZBDescr &e = *saved.KzbRecoveries()[0];
        QCOMPARE(e.ReportFile, key);
        QCOMPARE(e.NodeName, QStringLiteral("Cabin"));
        QCOMPARE(e.NodeDescription, QStringLiteral("North feeder"));
        QCOMPARE(e.SerialNumber, QStringLiteral("VS2K004711"));
        QCOMPARE(e.ModuleType, int(mtPWH));
        QCOMPARE(e.RemotePCName, QStringLiteral("dbhost"));
        QCOMPARE(e.Database, QStringLiteral("feeders"));
        QCOMPARE(e.Username, QStringLiteral("loader"));
        QCOMPARE(e.Instance, 3);
        // Exit code -1 and this message mark a job not yet handed to the loader; LoaderTime is the
        // pinned clock.
        QCOMPARE(e.ExitCode, -1);
        QCOMPARE(e.ErrorMessage, QStringLiteral("Completed by \"Truncate and Repair\": not yet handed to KZB."));
        QCOMPARE(e.LoaderTime, EncodeDate(2014, 11, 6) + EncodeTime(11, 0, 0, 0));
        // The report it names holds the reading as it now is.
        const QByteArray report = twtest::readFile(key);
        QVERIFY2(report.contains("Wattmeter Measures = \"CABA_141106_0905.wms\" -> ok\r\n"), report.constData());
        // With no byte of archive 1 read, no ".wal" is made and the report does not name it as
        // read.
        QCOMPARE(report.contains("Wattmeter Alarms = \"CABA_141106_0905.wal\" -> ok\r\n"), bytesRead > 0);
    }

    // A repaired reading of a loader session whose loader list cannot be saved:
    // nothing is repaired (the reading would be on no list on the disk), and the
    // box names that list. The entry, its report and its partial file stay.
    void repairOfALoaderSessionWhoseListCannotBeSaved()
    {
        TSiteDatabase db(folder(), 1);
        auto entry = pwhEntry(QStringLiteral("CABA_141106_0905"));
        entry->BytesRead = 1000;
        entry->Kzb.InsertIntoKzb = 1;
        const QString key = entry->ReportFile;
        const QString tmp = folder() + QStringLiteral("CABA_141106_0905.tmp");
        const QByteArray partial = fixedRecords(120, 1000);
        twtest::writeFile(tmp, partial);
        twtest::writeFile(folder() + QStringLiteral("CABA_141106_0905.wms"), fixedRecords(64, 640));
        db.AddRecovery(std::move(entry));
        // A folder at the loader list's path makes saving it fail.
        QVERIFY(QDir().mkpath(db.KzbRecoveryFileName())); // no file can be written there

        TRepairLoaderEntry job;
        QVERIFY(!RepairRecoveryArchive(db, 0, &job));
        QCOMPARE(boxTexts().size(), 1);
        QVERIFY2(boxTexts().first().startsWith(QStringLiteral("Cannot save the <Transfer to KZB> recovery list: ")),
                 qPrintable(boxTexts().first()));
        QVERIFY(boxTexts().first().endsWith(QStringLiteral("\nNothing is repaired.")));
        QCOMPARE(db.RecoveryCount(), 1);
        QCOMPARE(db.Recoveries().At(0)->ArchiveDone[1], quint8(0));
        // Nothing is repaired: the entry keeps archive 1 as not done, and no loader entry remains
        // in memory.
        QCOMPARE(db.KzbRecoveryCount(), 0);
        QCOMPARE(twtest::readFile(tmp), partial);
        // The report names the archive as not read, as the entry does.
        QVERIFY(!twtest::readFile(key).contains("\"CABA_141106_0905.wal\" -> ok"));
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("CABA_141106_0905.wal")));
    }

    // A repaired reading of a loader session: its report names exactly the files
    // there are, each finished archive as read (a VQM container too, though the
    // reading had archives left to read), and the loader entry made from it
    // carries the session's name.
    void repairedReportNamesWhatIsThere_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QStringList>("archiveLines");
        // In the VQM case the first six archive lines name no file.
        const QString none = QStringLiteral("Wattmeter Measures = ,Wattmeter Alarms = ,Harmonics Measures = ,"
                                            "Harmonics Alarms = ,Transient Events = ,RMS Measures = ");
        QTest::newRow("PWH") << int(mtPWH)
                             << QStringList{QStringLiteral("Wattmeter Measures = \"r.wms\" -> ok"),
                                            QStringLiteral("Wattmeter Alarms = \"r.wal\" -> ok"),
                                            QStringLiteral("Harmonics Measures = "),
                                            QStringLiteral("Harmonics Alarms = "),
                                            QStringLiteral("Transient Events = "),
                                            QStringLiteral("RMS Measures = "),
                                            QStringLiteral("Repository = "),
                                            QStringLiteral("Flicker Measures = "),
                                            QStringLiteral("END")};
        QTest::newRow("VQM") << int(mtVQM)
                             << none.split(QLatin1Char(','))
                                    + QStringList{QStringLiteral("Repository = \"r.rpy\" -> ok"),
                                                  QStringLiteral("Flicker Measures = "), QStringLiteral("END")};
    }
    void repairedReportNamesWhatIsThere()
    {
        QFETCH(int, module);
        QFETCH(QStringList, archiveLines);
        TSiteDatabase db(folder(), 1);
        auto session = std::make_unique<TSessionDescr>();
        session->Name = QStringLiteral("Night");
        session->Description = QStringLiteral("Feeders at night");
        QVERIFY(db.AddSession(std::move(session)));
        auto entry = pwhEntry(QStringLiteral("r"));
        const QString tmp = folder() + QStringLiteral("r.tmp");
        // The VQM reading uses the container: archive 0 is finished, archive 3 has 95 bytes read
        // (8 + 2 × 40 + 7), archive 4 was never begun.
        if (module == mtVQM) {
            // Archive 0 finished, 3 cut short (2 whole records and 7 bytes), 4 not begun.
            entry->ModuleType = mtVQM;
            entry->ReadArchive = {};
            entry->ArchiveDone = {};
            entry->ReadArchive[0] = entry->ReadArchive[3] = entry->ReadArchive[4] = 1;
            entry->ArchiveDone[0] = 1;
            entry->ArchiveFiles = SessionArchiveFileNames(*entry);
            entry->BytesRead = 95;
            twtest::writeFile(tmp, container(3, u32(8 + 40 * 5) + u32(5) + QByteArray(87, 'v')));
        } else {
            entry->BytesRead = 1000;
            twtest::writeFile(tmp, fixedRecords(120, 1000));
            twtest::writeFile(folder() + QStringLiteral("r.wms"), fixedRecords(64, 640));
        }
        entry->Kzb.InsertIntoKzb = 1;
        entry->Kzb.Database = QStringLiteral("feeders");
        // The loader entry looks up the session's description by this name.
        entry->SessionName = QStringLiteral("Night");
        const QString key = entry->ReportFile;
        db.AddRecovery(std::move(entry));

        QVERIFY(RepairRecoveryArchive(db, 0));
        QVERIFY(boxTexts().isEmpty());
        const QStringList lines = QString::fromLatin1(twtest::readFile(key)).split(QStringLiteral("\r\n"));
        // The archive lines start at the report's 17th line.
        QCOMPARE(lines.mid(16, archiveLines.size()), archiveLines);
        // Every file the report names exists in the folder.
        for (const QString &name : ReadingReportFiles(key))
            QVERIFY2(QFileInfo::exists(folder() + name), qPrintable(name));
        TSiteDatabase saved(folder(), 1);
        saved.LoadKzbRecoveryFile();
        QCOMPARE(saved.KzbRecoveryCount(), 1);
        QCOMPARE(saved.KzbRecoveries()[0]->ReportFile, key);
        QCOMPARE(saved.KzbRecoveries()[0]->SessionName, QStringLiteral("Night"));
        QCOMPARE(saved.KzbRecoveries()[0]->SessionDescription, QStringLiteral("Feeders at night"));
    }

    void entryWithNothingLeftToReadIsRefused()
    {
        TSiteDatabase db(folder(), 1);
        auto entry = pwhEntry(QStringLiteral("done"));
        // All three read archives are done, so there is no partial archive left to repair.
        entry->ArchiveDone = {1, 1, 1, 0};
        entry->BytesRead = 1000;
        const QByteArray partial = fixedRecords(120, 1000);
        twtest::writeFile(folder() + QStringLiteral("done.tmp"), partial);
        db.AddRecovery(std::move(entry));
        QVERIFY(!RepairRecoveryArchive(db, 0));
        QCOMPARE(twtest::readFile(folder() + QStringLiteral("done.tmp")), partial);
        QCOMPARE(db.RecoveryCount(), 1);
        QCOMPARE(boxTexts(), QStringList{kTooShort});
    }

    // A reading the unit broke off in its second archive: the engine's partial
    // file is cut back to the whole records the unit sent and finished.
    void sessionsPartialArchiveIsRepaired()
    {
        using namespace sessiontest;
        if (!QFileInfo::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        QByteArray alarms;
        // 20 records of 50 bytes, each filled after its 3-byte header with its own letter, so a
        // cut shows which records survived.
        for (int r = 0; r < 20; ++r)
            alarms += fixedRecords(50, 50).replace(3, 47, QByteArray(47, char('a' + r)));
        QJsonArray archives;
        // Only archive 1 carries these records; the others have 10 records of 32 bytes.
        for (int i = 0; i < 4; ++i)
            archives.append(i == 1 ? QJsonObject{{QStringLiteral("hex"), QString::fromLatin1(alarms.toHex())},
                                                 {QStringLiteral("records"), 20}}
                                   : QJsonObject{{QStringLiteral("records"), 10}, {QStringLiteral("record_size"), 32}});
        const QJsonObject unit{
            {QStringLiteral("model"), QStringLiteral("PWH")},
            {QStringLiteral("modules"), QJsonArray{QStringLiteral("PWH")}},
            {QStringLiteral("block_size"), 256},
            {QStringLiteral("archives"), archives},
            {QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                                              {QStringLiteral("code"), QStringLiteral("0x08")},
                                                              {QStringLiteral("archive"), 1},
                                                              {QStringLiteral("block"), 2},
                                                              {QStringLiteral("count"), 99}}}}};
        SessionRig rig;
        rig.addNode(QStringLiteral("Drop"), rig.addUnit(unit));
        rig.addSession(QStringLiteral("S"), mtPWH, {QStringLiteral("Drop")}).Retries = 1;
        QVERIFY(rig.run(QStringLiteral("S")));
        QCOMPARE(rig.db->RecoveryCount(), 1);
        const TRecovDescr entry = *rig.db->Recoveries().At(0);
        QCOMPARE(entry.ArchiveDone[0], quint8(1));
        QCOMPARE(entry.ArchiveDone[1], quint8(0));
        QVERIFY(entry.BytesRead >= 50);
        // The repaired archive must hold the whole 50-byte records read, i.e. BytesRead rounded
        // down to a multiple of 50.
        const qint64 whole = entry.BytesRead / 50 * 50;
        QVERIFY(whole < entry.BytesRead); // a record was cut off

        QVERIFY(RepairRecoveryArchive(*rig.db, 0));
        QCOMPARE(twtest::readFile(ChangeFileExt(entry.ReportFile, QStringLiteral(".wal"))), alarms.left(whole));
        QVERIFY(!QFileInfo::exists(ChangeFileExt(entry.ReportFile, QStringLiteral(".tmp"))));
        QCOMPARE(rig.db->RecoveryCount(), 0);
        QVERIFY(twtest::readFile(entry.ReportFile).contains(".wal\" -> ok"));
    }

    // --- Loader recovery dialog -----------------------------------------------------

    void loaderRecovery_data()
    {
        QTest::addColumn<QString>("conf"); // null: no loader installed
        QTest::addColumn<int>("result");
        QTest::addColumn<QString>("lastLine");
        // Each row gives the test loader's answer script, the dialog's expected result and its
        // last text line; 1 means success, -1 a loader error and -4 a missing loader.
        QTest::newRow("success") << QStringLiteral("mode=ack\nexit=1\n") << 1
                                 << QStringLiteral("Data transfer to KZB completed successfully.");
        QTest::newRow("error") << QStringLiteral("mode=ack\nexit=-7\nmessage=Database locked\n") << -1
                               << QStringLiteral("Error on data transfer to KZB. Database locked (ExitCode -7)");
        // Only 1 is a success, as in the session engine: any other code is a failure.
        QTest::newRow("exit code above 1") << QStringLiteral("mode=ack\nexit=4\nmessage=partly\n") << -1
                                           << QStringLiteral("Error on data transfer to KZB. partly (ExitCode 4)");
        // Exit code 0 with no message still reads as an error, with an empty message between the
        // two spaces.
        QTest::newRow("exit code 0") << QStringLiteral("mode=ack\nexit=0\n") << -1
                                     << QStringLiteral("Error on data transfer to KZB.  (ExitCode 0)");
        // The line names the missing program path, filled in by the test.
        QTest::newRow("loader missing") << QString() << -4 << QStringLiteral("Cannot find KZBLoader files: %1.");
    }
    void loaderRecovery()
    {
        QFETCH(QString, conf);
        QFETCH(int, result);
        QFETCH(QString, lastLine);
        const QString loader = folder() + kLoaderProgramName;
        if (!conf.isNull())
            installLoader(conf);
        TRecovKZBDescr entry;
        entry.NodeName = QStringLiteral("Cabin A");
        entry.ReportFile = folder() + QStringLiteral("CABA_141106_0905.QVL");
        entry.Database = QStringLiteral("C:\\DB\\KZB.GDB");
        entry.SessionName = QStringLiteral("Daily");
        entry.Instance = 4;
        entry.Password = QStringLiteral("0A0B");
        entry.ModuleType = mtPWH;

        Clock clock;
        TDateTime now = EncodeDate(2014, 11, 6) + EncodeTime(9, 0, 0, 0);
        tw::setNowOverride(now);
        TRecoveryKZBForm form({folder(), true, 0x0000FF}, nullptr, &clock);
        // An hour's interval keeps the timer from firing during the test, which calls the tick
        // itself once per simulated second.
        form.TimerRecovKZB->setInterval(3600 * 1000); // the test ticks
        // The second argument is the wait in minutes, shown here as 3 min.
        form.SetRecoveryEntry(&entry, 3);
        form.FormActivate();
        QCOMPARE(form.lblTime->text(), QStringLiteral("Remaining time: 3 min."));
        QCOMPARE(form.RichEdit->toPlainText().split(QLatin1Char('\n')).mid(0, 3),
                 (QStringList{QStringLiteral("Code name: Cabin A."),
                              // Paths as they stand: another case is another file here.
                              QStringLiteral("File name: %1.").arg(entry.ReportFile),
                              QStringLiteral("Database name: C:\\DB\\KZB.GDB.")}));
        // Each tick moves the pinned clock one second; step 10 is the end, and during step 3 the
        // loader runs as its own process, so the test waits briefly to let it work.
        for (int tick = 0; tick < 400 && form.RecoveryStep != 10; ++tick) {
            now += kSecond;
            tw::setNowOverride(now);
            form.TimerRecovKZBTimer();
            if (form.RecoveryStep == 3)
                QTest::qWait(20); // the loader is a process of its own
        }
        QCOMPARE(form.RecoveryStep, 10);
        QCOMPARE(form.RecoveryResult, result);
        QVERIFY(form.BtnClose->isVisibleTo(&form));
        QVERIFY(!form.TimerRecovKZB->isActive());
        QCOMPARE(form.lblTime->text(), QString());
        const QString text = form.RichEdit->toPlainText();
        if (lastLine.isEmpty())
            QVERIFY(text.endsWith(QStringLiteral("completed...\n")));
        else
            QCOMPARE(text.split(QLatin1Char('\n')).last(), lastLine.contains(QLatin1String("%1")) ? lastLine.arg(loader) : lastLine);
        if (result == -4) {
            QVERIFY(form.KzbAckPath.isEmpty());
            return;
        }
        // The job the loader got: the entry's values, this copy's setting, a new id.
        TIniText job;
        QVERIFY(TIniText::ReadFile(QFileInfo(form.KzbAckPath).path() + QLatin1Char('/')
                                       + QFileInfo(form.KzbAckPath).completeBaseName() + QStringLiteral(".kzb"),
                                   job));
        QCOMPARE(job.Value(QStringLiteral("NODE"), QStringLiteral("Instance")), QStringLiteral("4"));
        // Check Duplicate is 1 because this form was built with `true` as its second setting.
        QCOMPARE(job.Value(QStringLiteral("NODE"), QStringLiteral("Check Duplicate")), QStringLiteral("1"));
        QCOMPARE(job.Value(QStringLiteral("NODE"), QStringLiteral("AcknowledgeFile")), form.KzbAckPath);
        QCOMPARE(job.Value(QStringLiteral("NODE"), QStringLiteral("Qvl Filename")), entry.ReportFile);
        QCOMPARE(job.Value(QStringLiteral("LOGIN"), QStringLiteral("Password")), QStringLiteral("0A0B"));
        // Each run gets a new 12-character session id.
        QCOMPARE(job.Value(QStringLiteral("NODE"), QStringLiteral("Session ID")).size(), 12);
    }

    // The hand-off of a manual reading whose loader did not start names no
    // session: run again from its entry, a refusal updates the entry and a
    // success takes it off the list.
    void manualReadingsHandOffRunsAgain()
    {
        TSiteDatabase db(dir.path(), 1);
        TKzbJobValues job;
        job.Database = QStringLiteral("kzb.gdb");
        job.Username = job.Password = QStringLiteral("x");
        job.NodeName = QStringLiteral("Cabin A");
        job.SerialNumber = QStringLiteral("SN1");
        job.ModuleType = mtPWH;
        job.QvlFilename = folder() + QStringLiteral("CABA_141106_0905.qvl");
        job.Instance = 1;
        QString error;
        // Makes a loader entry as a hand-off that never started, with exit code -1 and "not
        // started" as its reason.
        QVERIFY(AddKzbRecoveryEntryForJob(db, job, EncodeDate(2014, 11, 6), QStringLiteral("not started"), error, -1));
        const QString key = job.QvlFilename;
        const auto runAgain = [&](const QString &conf) {
            installLoader(conf);
            Clock clock;
            TDateTime now = EncodeDate(2014, 11, 6) + EncodeTime(9, 0, 0, 0);
            tw::setNowOverride(now);
            TRecoveryKZBForm form({folder(), false, 0x0000FF}, nullptr, &clock);
            form.TimerRecovKZB->setInterval(3600 * 1000);
            // The form runs the stored entry itself, with a one-minute wait.
            form.SetRecoveryEntry(db.KzbRecoveries().At(0), 1);
            form.FormActivate();
            for (int tick = 0; tick < 400 && form.RecoveryStep != 10; ++tick) {
                now += kSecond;
                tw::setNowOverride(now);
                form.TimerRecovKZBTimer();
                if (form.RecoveryStep == 3)
                    QTest::qWait(20);
            }
            // The result and this run's acknowledge file decide the entry: replaced on refusal,
            // removed on success.
            ApplyKzbRecoveryResult(db, key, form.RecoveryResult, form.KzbAckPath);
            // Removing the loader lets the next run copy it again with a new script.
            QFile::remove(folder() + kLoaderProgramName);
            return form.RecoveryResult;
        };
        QCOMPARE(runAgain(QStringLiteral("mode=ack\nexit=-7\nmessage=Database locked\n")), -1);
        QCOMPARE(db.KzbRecoveryCount(), 1);
        QCOMPARE(db.KzbRecoveries().At(0)->ErrorMessage, QStringLiteral("Database locked"));
        // The refusal's message replaces the entry's, and the entry still names no session.
        QCOMPARE(db.KzbRecoveries().At(0)->SessionName, QString());
        QCOMPARE(runAgain(QStringLiteral("mode=ack\nexit=1\n")), 1);
        QCOMPARE(db.KzbRecoveryCount(), 0);
    }

    // A hand-off the loader refused in a session, run again from its entry once
    // the loader accepts: the job repeats what the session handed over, and the
    // entry goes.
    void sessionsFailedHandOffRunsAgain()
    {
        using namespace sessiontest;
        if (!QFileInfo::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        SessionRig rig;
        // TimeOutKZBLoader is set to 1 for the session's own hand-off.
        rig.engine->Settings.TimeOutKZBLoader = 1;
        rig.addNode(QStringLiteral("N"), rig.addUnit(QJsonObject{
                                             {QStringLiteral("model"), QStringLiteral("FLK")},
                                             {QStringLiteral("modules"), QJsonArray{QStringLiteral("FLK")}}}));
        TSessionDescr &s = rig.addSession(QStringLiteral("S"), mtFLK, {QStringLiteral("N")});
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.LoaderProgram =
            rig.installStandIn(kLoaderProgramName, QStringLiteral("mode=ack\nexit=-3\nmessage=db down\n"));
        s.Kzb.RemoteIPAddress = QStringLiteral("10.0.0.1");
        s.Kzb.Database = s.Kzb.Username = s.Kzb.Rolename = s.Kzb.Password = QStringLiteral("x");
        QVERIFY(rig.run(QStringLiteral("S")));
        QCOMPARE(rig.db->KzbRecoveryCount(), 1);
        const TRecovKZBDescr *entry = rig.db->KzbRecoveries().At(0);
        QCOMPARE(entry->ErrorMessage, QStringLiteral("db down"));
        // The job the session gave the loader on its first call, kept to compare with the
        // recovery's.
        const QByteArray sessionJob = rig.calls(s.Kzb.LoaderProgram, 1).value(0).second;

        rig.installStandIn(kLoaderProgramName, QStringLiteral("mode=ack\nexit=1\n"));
        Clock clock;
        TDateTime now = EncodeDate(2024, 3, 15);
        tw::setNowOverride(now);
        TRecoveryKZBForm form({rig.loaderFolder, false, 0x0000FF}, nullptr, &clock);
        form.TimerRecovKZB->setInterval(3600 * 1000);
        form.SetRecoveryEntry(entry, 1);
        form.FormActivate();
        // 55 ticks stay within the one-minute wait that SetRecoveryEntry(entry, 1) gives.
        for (int tick = 0; tick < 55 && form.RecoveryStep != 10; ++tick) {
            now += kSecond;
            tw::setNowOverride(now);
            form.TimerRecovKZBTimer();
            if (form.RecoveryStep == 3)
                QTest::qWait(20);
        }
        QCOMPARE(form.RecoveryResult, 1);
        ApplyKzbRecoveryResult(*rig.db, entry->ReportFile, form.RecoveryResult, form.KzbAckPath);
        QCOMPARE(rig.db->KzbRecoveryCount(), 0);
        // A success removes the entry and its acknowledge file.
        QVERIFY(!QFileInfo::exists(form.KzbAckPath));

        // Every key but the acknowledge file and the id is the session's.
        const auto calls = rig.calls(s.Kzb.LoaderProgram, 2);
        QCOMPARE(calls.size(), 2);
        const QByteArray recoveryJob = calls.last().second;
        // Drops the acknowledge file and session id lines, which differ on every run, before
        // comparing jobs line by line.
        auto keys = [](const QByteArray &job) {
            QList<QByteArray> kept;
            for (const QByteArray &line : job.split('\n'))
                if (!line.startsWith("AcknowledgeFile=") && !line.startsWith("Session ID="))
                    kept << line;
            return kept;
        };
        QVERIFY(!sessionJob.isEmpty() && recoveryJob != sessionJob);
        QCOMPARE(keys(recoveryJob), keys(sessionJob));
    }

    void waitCountsDownAndEndsInATimeOut()
    {
        // With no answer ever written, only the three-minute wait ends the run.
        installLoader(QStringLiteral("mode=none\n")); // a loader that never answers
        TRecovKZBDescr entry;
        entry.ReportFile = folder() + QStringLiteral("r.qvl");
        Clock clock;
        TDateTime now = EncodeDate(2014, 11, 6);
        tw::setNowOverride(now);
        TRecoveryKZBForm form({folder(), false, 0x0000FF}, nullptr, &clock);
        form.TimerRecovKZB->setInterval(3600 * 1000);
        form.SetRecoveryEntry(&entry, 3);
        form.FormActivate();
        QStringList times;
        int ticks = 0;
        while (form.RecoveryStep != 10 && ticks < 500) {
            now += kSecond;
            tw::setNowOverride(now);
            form.TimerRecovKZBTimer();
            ++ticks;
            // Ticks 1 and 121 show the countdown at 179 and 59 seconds left.
            if (ticks == 1 || ticks == 121)
                times << form.lblTime->text();
        }
        QCOMPARE(times, (QStringList{QStringLiteral("Remaining time: 2 min. 59 sec."),
                                     QStringLiteral("Remaining time: 59 sec.")}));
        // 3 minutes of one-second ticks: 180, ending in a time-out, result -2.
        QCOMPARE(ticks, 180);
        QCOMPARE(form.RecoveryResult, -2);
        QVERIFY(form.RichEdit->toPlainText().endsWith(
            QStringLiteral("Timeout on data transfer to KZB. Verify the correct data transfer to KZB.")));
        // In the error colour.
        QTextCursor cursor(form.RichEdit->document());
        cursor.movePosition(QTextCursor::End);
        // The last character's foreground is red, the colour of error lines.
        QCOMPARE(cursor.charFormat().foreground().color(), QColor(Qt::red));
    }

    void answerReadWhenTheWaitRunsOutIsATimeOut()
    {
        installLoader(QString());
        TRecovKZBDescr entry;
        entry.ReportFile = folder() + QStringLiteral("r.qvl");
        Clock clock;
        const TDateTime start = EncodeDate(2014, 11, 6);
        tw::setNowOverride(start);
        TRecoveryKZBForm form({folder(), false, 0x0000FF}, nullptr, &clock);
        form.TimerRecovKZB->setInterval(3600 * 1000);
        form.SetRecoveryEntry(&entry, 1);
        form.FormActivate();
        // Three ticks bring the form to step 3, the loader started.
        for (int tick = 1; tick <= 3; ++tick) {
            tw::setNowOverride(start + tick * kSecond);
            form.TimerRecovKZBTimer();
        }
        QCOMPARE(form.RecoveryStep, 3);
        // Waits in real time until the loader has written its acknowledge file.
        QTRY_VERIFY(QFileInfo(form.KzbAckPath).size() > 0);
        // The next tick comes late, when the minute has passed: the clock decides.
        tw::setNowOverride(start + 60 * kSecond);
        // Although the answer is there, the pinned clock says the minute has passed, so the run is
        // a time-out.
        form.TimerRecovKZBTimer();
        QCOMPARE(form.RecoveryResult, -2);
    }

    // What a run's result does to the entry: the entry is replaced only by an
    // answer of this run that reads as a whole entry.
    void resultDecidesTheEntry_data()
    {
        QTest::addColumn<int>("result");
        QTest::addColumn<QByteArray>("ack"); // null: no acknowledge file
        QTest::addColumn<QStringList>("table");
        QTest::addColumn<bool>("ackKept");
        // A complete entry as the loader writes it back, with ExitCode -1 and ErrorMessage "new".
        const QByteArray whole = "[LOGIN]\nRemote Connection=0\nUse IP Address=0\nRemote PC Name=srv\n"
                                 "Remote IP Address=\nDatabase=db\nUsername=u\nRolename=r\nPassword=0A\n"
                                 "[NODE]\nSession Name=S\nSession Description=\nNode Name=N\nNode Description=\n"
                                 "Serial Number=SN\nMode=PWH\nQvl Filename=/a/old.qvl\nNew Campaign=1\nInstance=1\n"
                                 "AcknowledgeFile=/k/a.akf\nCheck Duplicate=0\n[IMPORT]\n"
                                 "DateTime=07/11/2014 10.00.00\nExitCode=-1\nErrorMessage=new\nArchive1=1\n"
                                 "Archive2=0\nArchive3=0\nArchive4=0\nArchive5=0\nArchive6=0\nArchive7=0\n"
                                 "Archive8=0\nArchive9=0\n";
        QByteArray succeeded = whole;
        succeeded.replace("ExitCode=-1", "ExitCode=1");
        // The list starts as "old", the entry run, then "other"; each row gives the messages left,
        // in order.
        QTest::newRow("success") << 1 << whole << QStringList{"other"} << false;
        // A wait given up keeps the entry for the loader's answer, there already
        // or still to come.
        QTest::newRow("time-out") << -2 << QByteArray()
                                  << QStringList{"Timeout on data transfer to KZB. Verify the correct data transfer to KZB.",
                                                 "other"}
                                  << false;
        QTest::newRow("time-out, success answered") << -2 << succeeded << QStringList{"other"} << false;
        // An aborted run with a complete answer replaces the entry in place.
        QTest::newRow("aborted, error answered") << -3 << whole << QStringList{"new", "other"} << false;
        QTest::newRow("aborted, no answer yet") << -3 << QByteArray() << QStringList{"old", "other"} << false;
        QTest::newRow("not started") << -4 << QByteArray() << QStringList{"old", "other"} << false;
        // A failure with a complete answer removes the old entry and adds the answer at the end of
        // the list.
        QTest::newRow("failure, new answer") << -1 << whole << QStringList{"other", "new"} << false;
        QTest::newRow("failure, no answer") << -1 << QByteArray() << QStringList{"old", "other"} << false;
        // An incomplete answer changes nothing, and its file is kept.
        QTest::newRow("failure, answer not whole")
            << -1 << QByteArray("[IMPORT]\nExitCode=-1\n") << QStringList{"old", "other"} << true;
    }
    void resultDecidesTheEntry()
    {
        QFETCH(int, result);
        QFETCH(QByteArray, ack);
        QFETCH(QStringList, table);
        QFETCH(bool, ackKept);
        TSiteDatabase db(folder(), 1);
        for (const char *message : {"old", "other"}) {
            auto e = std::make_unique<TRecovKZBDescr>();
            e->ErrorMessage = QLatin1String(message);
            db.AddKzbRecovery(std::move(e));
        }
        const TRecovKZBDescr *entry = db.KzbRecoveries().At(0);
        // A result that ran no job has no acknowledge file of its own.
        const QString ackPath = result == -4 ? QString() : folder() + QStringLiteral("run.akf");
        if (!ack.isNull())
            twtest::writeFile(folder() + QStringLiteral("run.akf"), ack);
        ApplyKzbRecoveryResult(db, entry->ReportFile, result, ackPath);
        QStringList messages;
        for (int i = 0; i < db.KzbRecoveryCount(); ++i)
            messages << db.KzbRecoveries().At(i)->ErrorMessage;
        QCOMPARE(messages, table);
        QCOMPARE(QFileInfo::exists(folder() + QStringLiteral("run.akf")), ackKept);
        // A time-out or abort with no answer yet keeps this run's acknowledge path on the entry,
        // so a later answer can still be matched.
        if ((result == -2 || result == -3) && ack.isNull())
            QCOMPARE(db.KzbRecoveries().At(0)->AcknowledgeFile, ackPath);
    }

    // The dialog cannot be resized: whatever line comes last (the loader's error
    // above all) is in view without scrolling, however long the paths above it.
    void lastLineStaysInView()
    {
        TRecovKZBDescr entry;
        entry.NodeName = QStringLiteral("PowerMeterAlpha-Substation-North-07");
        entry.ReportFile = folder() + QString(60, QLatin1Char('a')) + QStringLiteral("/report_20261215_0905.txt");
        entry.Database = QStringLiteral("/srv/db/KZB.GDB");
        Clock clock;
        // The loader folder does not exist, so the run ends quickly with the missing-loader error
        // as its last line.
        TRecoveryKZBForm form({folder() + QStringLiteral("none/"), false, 0x0000FF}, nullptr, &clock);
        form.TimerRecovKZB->setInterval(3600 * 1000);
        form.SetRecoveryEntry(&entry, 3);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        for (int ticks = 0; form.RecoveryStep != 10 && ticks < 20; ++ticks)
            form.TimerRecovKZBTimer();
        QCOMPARE(form.RecoveryStep, 10);
        QVERIFY(form.RichEdit->toPlainText().contains(QStringLiteral("Cannot find KZBLoader files")));
        const QScrollBar *bar = form.RichEdit->verticalScrollBar();
        // The long texts overflow the view, and the scroll bar sits at its maximum, showing the
        // last line.
        QVERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
    }

    void closingDuringTheWaitAsksFirst()
    {
        TRecovKZBDescr entry;
        TRecoveryKZBForm form({folder() + QStringLiteral("none/"), false, 0x0000FF});
        // A title only: no close box, no system menu, no minimise or maximise button.
        const Qt::WindowFlags icons = Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint;
        // No window buttons remain, and equal minimum and maximum sizes fix the dialog's size.
        QCOMPARE(form.windowFlags() & icons, Qt::WindowFlags());
        QVERIFY(form.windowFlags().testFlag(Qt::CustomizeWindowHint));
        QCOMPARE(form.minimumSize(), form.maximumSize());
        form.TimerRecovKZB->setInterval(3600 * 1000);
        form.SetRecoveryEntry(&entry, 3);
        form.FormActivate();
        // The scripted box answers No: the close is refused, the timer keeps running and the
        // result stays 0.
        messages->push(mrNo);
        QVERIFY(!form.FormClose());
        QVERIFY(form.TimerRecovKZB->isActive());
        QCOMPARE(form.RecoveryResult, 0);
        // Yes aborts: the close goes ahead with result -3.
        messages->push(mrYes);
        QVERIFY(form.FormClose());
        QCOMPARE(form.RecoveryResult, -3);
        QCOMPARE(boxTexts(), (QStringList{QStringLiteral("Abort operation ?"), QStringLiteral("Abort operation ?")}));
        // After the end the dialog closes without a question.
        QVERIFY(form.FormClose());
        QCOMPARE(boxTexts().size(), 2);
    }
};

TW_TEST_MAIN(TestRecovery)
#include "tst_recovery.moc"
