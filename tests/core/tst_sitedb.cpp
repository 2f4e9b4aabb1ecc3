/*
 * Drives TSiteDatabase through its four line files (the sites file, the sessions file and the two
 * per-instance recovery lists) by writing fixture or hand-built lines into a temporary folder,
 * then loading, saving and comparing bytes. init() gives every test a fresh folder and an empty
 * message log, so boxes() returns only the texts that test logged. makeDb() builds a database on
 * that folder with a fixed default PPP address and loader folder. nodeLine() and sessionLine()
 * build a current-version line with one field replaced, and crlf() turns lists of lines into the
 * bytes the files hold. The tests pin the Complete, Partial, Stopped and Missing outcomes, which
 * lines are set aside and kept in a ".bak" on the next save, the table caps, the file modes and
 * how dial-up passwords are protected.
 */
#include "TestMain.h"

#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/AnsiText.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tw;

namespace {

// Gives an empty array when the file cannot be opened, so a ".bak" that was never written compares
// equal to an empty QByteArray.
QByteArray readBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Lines in Windows-1252 with CR LF after each.
QByteArray crlf(const QStringList &lines)
{
    // Each line, the last one included, ends in CR LF. An empty list gives an empty array, and an
    // empty string gives a bare CR LF line, which the stop tests use.
    QByteArray out;
    for (const QString &l : lines)
        out += toAnsi(l) + "\r\n";
    return out;
}

QString fixture(const QString &name) { return twtest::fixturePath(QStringLiteral("core/fixtures/sitedb/") + name); }

// Collects the text of every logged message in order. init() clears the log before each test, so a
// test sees only the messages it caused.
QStringList boxes()
{
    QStringList out;
    for (const MessageRecord &m : messageLog())
        out << m.text;
    return out;
}

const QString kFull = QStringLiteral("Structure full.");
// Compared word for word with the message logged when an old VQM recovery line is dropped.
const QString kDropped = QStringLiteral(
    "Tarnwell version 2.1 cannot recovery VQM files created with previous version.\n"
    "VQM files will be removed from the Recovery List.");

// A node line of the current version with one field replaced (fields counted from
// the keyword as 1).
QString nodeLine(int field = 0, const QString &value = QString())
{
    // 25 fields, keyword first. The tests use field 3 as the name, 7 as the archives path, 8 to 13
    // and 17 for the numbers of outOfRangeNumbers, and 21 for the dial-up password. nodeLine(3,
    // "N2") gives "Node;VERSION 2.3;N2;G;...".
    QStringList f{QStringLiteral("Node"), QStringLiteral("VERSION 2.3"), QStringLiteral("N1"), QStringLiteral("G"),
                  QString(), QString(), QStringLiteral("/a/"), QStringLiteral("7"), QStringLiteral("2"),
                  QStringLiteral("4"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("0"), QString(),
                  QString(), QStringLiteral("0"), QStringLiteral("2"), QStringLiteral("10.0.0.1"),
                  QStringLiteral("10.0.0.2"), QString(), QString(), QString(), QStringLiteral("0"),
                  QStringLiteral("0"), QString()};
    if (field > 0)
        f[field - 1] = value;
    // The separator is added once more after the last field, so every field is ended by ';', as in
    // the other lines of these files such as "Group;G1;;;".
    return f.join(QLatin1Char(';')) + QLatin1Char(';');
}

// The file that holds lines of this kind.
TSiteFile fileOf(const QString &line)
{
    // The prefix tests are case-sensitive, and a line matching none is taken as a Recovery line.
    // outOfRangeNumbers uses this to hand ParseSiteRecord the file kind of each row's line.
    if (line.startsWith(QLatin1String("Group;")) || line.startsWith(QLatin1String("Node;")))
        return TSiteFile::Sites;
    if (line.startsWith(QLatin1String("Session;")))
        return TSiteFile::Sessions;
    if (line.startsWith(QLatin1String("RecoveryKZB;")))
        return TSiteFile::KzbRecovery;
    return TSiteFile::Recovery;
}

QString sessionLine(int field = 0, const QString &value = QString())
{
    // Builds 48 fields in the order below. outOfRangeNumbers addresses field 3 as the name, 12 as
    // the module, 16 as the hour (base 6), 46 as the instance (base 4) and 47 as the retries (base
    // 7).
    QStringList f{QStringLiteral("Session"), QStringLiteral("VERSION 2.3"), QStringLiteral("S1")};
    for (int i = 0; i < 5; ++i)
        f << QString();
    f << QStringLiteral("1") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("1")
      << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("6")
      << QStringLiteral("0");
    for (int i = 0; i < 14; ++i)
        f << QStringLiteral("1");
    f << QStringLiteral("0") << QStringLiteral("1") << QStringLiteral("N1") << QStringLiteral("0");
    for (int i = 0; i < 7; ++i)
        f << QString();
    f << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("4")
      << QStringLiteral("7") << QStringLiteral("1");
    if (field > 0)
        f[field - 1] = value;
    return f.join(QLatin1Char(';')) + QLatin1Char(';');
}

} // namespace

// A node "N1" and a recovery entry, each with the dial-up password "pw".
static void addNodeAndEntryWithPassword(TSiteDatabase &db)
{
    // Loads first; in an empty folder that leaves the single root group "Sites" (see
    // missingFiles). The node then starts from NewNodeDefaults, so its other fields are those of a
    // new node.
    db.LoadSitesFile();
    auto node = std::make_unique<TNodeDescr>(db.NewNodeDefaults());
    node->Name = QStringLiteral("N1");
    node->Ras.tcppassword = QStringLiteral("pw");
    db.AddNode(std::move(node));
    auto entry = std::make_unique<TRecovDescr>();
    entry->Ras.tcppassword = QStringLiteral("pw");
    // The entry keeps its default ReportFile; the callers only need its password.
    db.AddRecovery(std::move(entry));
}

class TestSiteDatabase : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> dir_;
    // Ends in '/' because the tests, and the database built on it, append bare file names.
    QString folder() const { return dir_->path() + QLatin1Char('/'); }
    std::unique_ptr<TSiteDatabase> makeDb(int instance = 1)
    {
        // The third argument is the loader folder; "/opt/kzbloader/kzbloader" in sessionFields and
        // recoveryFields is the loader program built from it for lines that carry none.
        auto db = std::make_unique<TSiteDatabase>(folder(), instance, QStringLiteral("/opt/kzbloader/"));
        db->SetDefaultPppAddress(QStringLiteral("10.9.9.9"));
        return db;
    }

private Q_SLOTS:
    void init()
    {
        // Runs before each test and gives it a fresh folder, so files written by one test never
        // reach the next; replacing the previous QTemporaryDir removes its folder.
        dir_ = std::make_unique<QTemporaryDir>();
        QVERIFY(dir_->isValid());
        // boxes() relies on an empty log at the start of each test.
        clearMessageLog();
    }

    // Every line type and version the files hold, loaded and written back. The
    // written file is what the current version writes; writing it again after
    // reading it back gives the same bytes.
    void goldenFiles_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("keepsCopy"); // a line was dropped
        QTest::addRow("groups and nodes") << "anagrafe_mixed.dat" << "anagrafe.dat" << false;
        QTest::addRow("sessions") << "sessioni_mixed.dat" << "sessioni.dat" << false;
        // Only the recovery fixture drops a line on loading (recoveryFields sees Partial), so only
        // its rewrite leaves a ".bak".
        QTest::addRow("recovery") << "recovery_S1.dat" << "recovery_S1.dat" << true;
        QTest::addRow("loader recovery") << "recoveryKZB_S1.dat" << "recoveryKZB_S1.dat" << false;
    }
    void goldenFiles()
    {
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(bool, keepsCopy);
        // QFile::copy refuses an existing target; the folder is new, so the copy lands as the file
        // the database loads.
        QVERIFY(QFile::copy(fixture(source), folder() + target));
        auto loadAll = [](TSiteDatabase &db) {
            db.LoadSitesFile();
            db.LoadSessionsFile();
            db.LoadRecoveryFile();
            db.LoadKzbRecoveryFile();
        };
        auto saveAll = [](TSiteDatabase &db) {
            QVERIFY(db.SaveSitesFile());
            QVERIFY(db.SaveSessionsFile());
            QVERIFY(db.SaveRecoveryFile());
            QVERIFY(db.SaveKzbRecoveryFile());
        };
        auto db = makeDb();
        // The golden files are written with kDefaultPppAddress in place of makeDb's address. The
        // second round below keeps makeDb's address and must still give the same bytes.
        db->SetDefaultPppAddress(kDefaultPppAddress);
        loadAll(*db);
        saveAll(*db);
        const QByteArray written = readBytes(folder() + target);
        const QString goldenPath = fixture(source + QStringLiteral(".golden"));
        // With TW_UPDATE_GOLDEN set, the golden file is replaced by the written bytes before the
        // compare, so such a run accepts any output and only refreshes the files.
        if (qEnvironmentVariableIsSet("TW_UPDATE_GOLDEN"))
            writeBytes(goldenPath, written);
        QCOMPARE(written, readBytes(goldenPath));
        // A ".bak" exists exactly when a line was dropped from the source.
        QCOMPARE(QFile::exists(folder() + target + QStringLiteral(".bak")), keepsCopy);

        // Reads what the first round wrote and writes it again: the current format must reproduce
        // itself byte for byte.
        auto again = makeDb();
        loadAll(*again);
        saveAll(*again);
        QCOMPARE(readBytes(folder() + target), written);
    }

    void siteFileFields()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("anagrafe_mixed.dat")), folder() + QStringLiteral("anagrafe.dat")));
        auto db = makeDb();
        // Complete means every line of the fixture was read into a table.
        QCOMPARE(db->LoadSitesFile(), TLoadOutcome::Complete);
        QCOMPARE(db->GroupCount(), 3);
        QCOMPARE(db->NodeCount(), 4);
        // A marker in a group line is skipped.
        QCOMPARE(db->Groups()[1]->Name, QStringLiteral("North"));
        QCOMPARE(db->Groups()[1]->ParentName, QStringLiteral("Sites"));
        QCOMPARE(db->Groups()[1]->Description, QStringLiteral("Northern sites \u20ac"));

        const TNodeDescr &a = *db->Nodes()[0];
        QCOMPARE(a.Description, QStringLiteral("Main cabin \u00e9"));
        QCOMPARE(a.Com.NodeId, 12);
        QCOMPARE(a.Com.ComPort, 2);
        QCOMPARE(a.Com.BaudRate, 4);
        QCOMPARE(a.Com.Parity, 1);
        QCOMPARE(a.Com.Flow, 2);
        QCOMPARE(a.Com.Modem, quint8(1));
        QCOMPARE(a.Com.ModemName, QStringLiteral("USR Modem"));
        QCOMPARE(a.Com.FastProtocol, quint8(1));
        QCOMPARE(a.Ras.tcpmode, 2);
        QCOMPARE(a.Ras.tcpipser, QStringLiteral("10.1.0.9"));
        QCOMPARE(a.Ras.tcpuserid, QStringLiteral("user1"));
        QCOMPARE(a.Ras.tcppbEntry, QStringLiteral("Office"));

        // "VERSION 2.1" and no marker: the TCP/IP settings take their defaults.
        TRasDescr old;
        // A default TRasDescr carrying makeDb's address is what a line without TCP/IP fields
        // yields.
        old.tcpipser = QStringLiteral("10.9.9.9");
        QCOMPARE(db->Nodes()[2]->Ras, old);
        QCOMPARE(db->Nodes()[3]->Ras, old);
        QCOMPARE(db->Nodes()[3]->Name, QStringLiteral("Cabin D"));
        // 254 and 15 are kept as read; outOfRangeNumbers shows 255 and 16 falling back.
        QCOMPARE(db->Nodes()[3]->Com.NodeId, 254);
        QCOMPARE(db->Nodes()[3]->Com.ComPort, 15);
    }

    void sessionFields()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("sessioni_mixed.dat")), folder() + QStringLiteral("sessioni.dat")));
        auto db = makeDb();
        QCOMPARE(db->LoadSessionsFile(), TLoadOutcome::Complete);
        QCOMPARE(db->SessionCount(), 6);

        const TSessionDescr &daily = *db->Sessions()[0];
        QCOMPARE(daily.NodeNames, QStringList({QStringLiteral("Cabin A"), QStringLiteral("Cabin B")}));
        QCOMPARE(daily.Hour, quint16(6));
        QCOMPARE(daily.Minute, quint16(30));
        // Backslashes in the loader database path are kept as read.
        QCOMPARE(daily.Kzb.Database, QStringLiteral("c:\\db\\kzb.gdb"));
        QCOMPARE(daily.Kzb.Password, QStringLiteral("A1B2C3"));
        QCOMPARE(daily.Kzb.RemoteConnection, quint8(1));
        QCOMPARE(daily.SyncClock, quint8(1));
        QCOMPARE(daily.Instance, 1);
        QCOMPARE(daily.Retries, 5);
        QCOMPARE(daily.Kzb.NewCampaign, quint8(0));

        // VQM archives 1, 3, 0: selected; selected only after events; not selected.
        const TSessionDescr &vqm = *db->Sessions()[1];
        QCOMPARE(vqm.ReadArchive[0], quint8(1));
        QCOMPARE(vqm.ReadIfEvents[0], quint8(0));
        QCOMPARE(vqm.ReadArchive[1], quint8(1));
        QCOMPARE(vqm.ReadIfEvents[1], quint8(1));
        QCOMPARE(vqm.ReadArchive[2], quint8(0));
        QCOMPARE(vqm.SmartMode, quint8(1));
        // Empty last four fields of a 2.3 line.
        QCOMPARE(vqm.SyncClock, quint8(0));
        // An empty instance field on a 2.3 line gives 1, while the 2.2 and 2.1 lines below give 0:
        // the default follows the line's version.
        QCOMPARE(vqm.Instance, 1);
        QCOMPARE(vqm.Retries, 3);
        QCOMPARE(vqm.Kzb.NewCampaign, quint8(1));

        const TSessionDescr &weekly = *db->Sessions()[2]; // VERSION 2.2
        QCOMPARE(weekly.Instance, 0);
        QCOMPARE(weekly.Retries, 3);
        QCOMPARE(weekly.Kzb.NewCampaign, quint8(1));
        QCOMPARE(weekly.SyncClock, quint8(1));
        QCOMPARE(weekly.Kzb.UseIPAddress, quint8(1));
        // For a session of another module the flags for reading only after events stay all zero.
        QCOMPARE(weekly.ReadIfEvents, TArchiveFlags{}); // not VQM

        const TSessionDescr &monthly = *db->Sessions()[3]; // VERSION 2.1, no clock flag
        QCOMPARE(monthly.SyncClock, quint8(0));
        QCOMPARE(monthly.Instance, 0);

        const TSessionDescr &legacy = *db->Sessions()[4]; // no marker: 13 archives
        QCOMPARE(legacy.Name, QStringLiteral("Legacy"));
        QCOMPARE(legacy.ReadIfEvents[2], quint8(1));
        // Index 13 lies past the 13 archives such a line holds, so it keeps zero.
        QCOMPARE(legacy.ReadArchive[13], quint8(0));
        QCOMPARE(legacy.NodeNames, QStringList{QStringLiteral("Cabin A")});
        QCOMPARE(legacy.Kzb.LoaderProgram, QStringLiteral("kz"));

        // Oldest layout: names up to the first empty field, loader defaults.
        const TSessionDescr &ancient = *db->Sessions()[5];
        QCOMPARE(ancient.NodeNames, QStringList({QStringLiteral("Cabin A"), QStringLiteral("Cabin B")}));
        QCOMPARE(ancient.Kzb.InsertIntoKzb, quint8(0));
        // The default loader program is makeDb's loader folder with "kzbloader" appended.
        QCOMPARE(ancient.Kzb.LoaderProgram, QStringLiteral("/opt/kzbloader/kzbloader"));
        QCOMPARE(ancient.Kzb.Database, QStringLiteral("/var/lib/kzb/db/kzb.gdb"));
        QCOMPARE(ancient.Kzb.NewCampaign, quint8(0));
        QCOMPARE(ancient.Instance, 0);
        QCOMPARE(ancient.Retries, 3);
    }

    void recoveryFields()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("recovery_S1.dat")), folder() + QStringLiteral("recovery_S1.dat")));
        auto db = makeDb();
        // Partial: the fixture's old VQM line was dropped, with one message, and the other five
        // lines loaded.
        QCOMPARE(db->LoadRecoveryFile(), TLoadOutcome::Partial);
        QCOMPARE(boxes(), QStringList{kDropped}); // the VQM line without marker
        QCOMPARE(db->RecoveryCount(), 5);

        const TRecovDescr &v24 = *db->Recoveries()[0];
        QCOMPARE(v24.ModuleType, 2);
        // A VERSION 2.4 entry carries 14 archive file names.
        QCOMPARE(v24.ArchiveFiles.size(), 14);
        QCOMPARE(v24.ContainerBytes[3], 123456);
        QCOMPARE(v24.ReadIfEvents[1], quint8(1));
        QCOMPARE(v24.SmartMode, quint8(1));
        QCOMPARE(v24.Kzb.NewCampaign, quint8(0));
        QCOMPARE(v24.Ras.tcpmode, 2);
        QCOMPARE(v24.Ras.tcppbEntry, QStringLiteral("Phone Entry"));
        QCOMPARE(v24.Com.NodeId, 7);
        QCOMPARE(v24.Com.TelNumber, QStringLiteral("0555123"));
        QCOMPARE(DateTimeToStr(v24.ReadingTime), QStringLiteral("06/11/2014 09:05:07"));
        QCOMPARE(v24.FirstRecorderOn, quint8(1));
        // The first-attempt recorder flags run to index 13; index 12 reads 1 and index 13 reads 0.
        QCOMPARE(v24.FirstArchiveRecorder[13], quint8(0));
        QCOMPARE(v24.FirstArchiveRecorder[12], quint8(1));

        const TRecovDescr &v23 = *db->Recoveries()[1];
        // An empty name keeps its place in the list, so positions still line up with archives.
        QCOMPARE(v23.ArchiveFiles, QStringList({"a.wms", "a.wal", "", "a.hal"}));
        QCOMPARE(v23.Ras.tcpipser, QStringLiteral("10.8.0.1"));
        QCOMPARE(v23.Kzb.NewCampaign, quint8(1));
        // A 2.3 line has no container byte counts, so they stay zero.
        QCOMPARE(v23.ContainerBytes, TArchiveValues{});

        // VERSION 2.1: no TCP/IP fields after the first-attempt recorder flags.
        const TRecovDescr &v21 = *db->Recoveries()[3];
        TRasDescr defaults;
        defaults.tcpipser = QStringLiteral("10.9.9.9");
        QCOMPARE(v21.Ras, defaults);
        QCOMPARE(v21.ArchiveFiles, QStringList{QStringLiteral("f.fms")});
        QCOMPARE(v21.Kzb.LoaderProgram, QStringLiteral("/opt/kzb/kzbloader.exe"));

        // No marker: 13 archive flags, no loader block.
        const TRecovDescr &old = *db->Recoveries()[4];
        QCOMPARE(old.ReadArchive[13], quint8(0));
        QCOMPARE(old.ArchiveRecorder[12], quint8(1));
        QCOMPARE(old.ArchiveRecorder[13], quint8(0));
        // Empty file names keep their slots here too, four in all.
        QCOMPARE(old.ArchiveFiles, QStringList({"b.wms", "", "b.hms", ""}));
        QCOMPARE(old.Kzb.InsertIntoKzb, quint8(0));
        QCOMPARE(old.Kzb.LoaderProgram, QStringLiteral("/opt/kzbloader/kzbloader"));
        QCOMPARE(old.Kzb.Database, QStringLiteral("/var/lib/kzb/db/kzb.gdb"));
        QCOMPARE(old.Ras, defaults);
    }

    void kzbRecoveryFields()
    {
        QVERIFY(QFile::copy(fixture(QStringLiteral("recoveryKZB_S1.dat")),
                            folder() + QStringLiteral("recoveryKZB_S1.dat")));
        auto db = makeDb();
        QCOMPARE(db->LoadKzbRecoveryFile(), TLoadOutcome::Complete);
        QCOMPARE(db->KzbRecoveryCount(), 2);
        const TRecovKZBDescr &e = *db->KzbRecoveries()[1];
        QCOMPARE(e.ReportFile, QStringLiteral("/arch/CABB_141107_0905.qvl"));
        QCOMPARE(e.ErrorMessage, QStringLiteral("Login failed \u00e0"));
        // A negative exit code is kept as read.
        QCOMPARE(e.ExitCode, -1);
        QCOMPARE(e.AcknowledgeFile, QStringLiteral("/k/ack_0001.akf"));
        // Archive results run to index 9; the last one reads 0.
        QCOMPARE(e.ArchiveResults[8], 9);
        QCOMPARE(e.ArchiveResults[9], 0);
        QCOMPARE(e.CheckDuplicates, quint8(0));
        QCOMPARE(DateTimeToStr(e.LoaderTime), QStringLiteral("06/11/2014 09:05:07"));
    }

    void missingFiles()
    {
        auto db = makeDb();
        // A missing sites file still leaves the root group "Sites" with no parent.
        QCOMPARE(db->LoadSitesFile(), TLoadOutcome::Missing);
        QCOMPARE(db->GroupCount(), 1);
        QCOMPARE(db->Groups()[0]->Name, QStringLiteral("Sites"));
        QVERIFY(db->Groups()[0]->ParentName.isEmpty());
        QCOMPARE(db->NodeCount(), 0);
        QCOMPARE(db->LoadSessionsFile(), TLoadOutcome::Missing);
        QCOMPARE(db->SessionCount(), 0);
        QCOMPARE(db->LoadRecoveryFile(), TLoadOutcome::Missing);
        QCOMPARE(db->LoadKzbRecoveryFile(), TLoadOutcome::Missing);
        // Missing files log no message.
        QVERIFY(boxes().isEmpty());
    }

    // The two site files read every keyword (an older file set keeps nodes in
    // "sessioni.dat"); the recovery files read their own only. A line of another
    // case or of no known kind is skipped. A line skipped, or stored in another
    // file's table, lives on in the old file: the next rewrite keeps it as ".bak"
    // first. LF-only line ends read like CR LF.
    void siteFilesReadEveryKeyword()
    {
        TRecovDescr recovery;
        recovery.ReportFile = QStringLiteral("/a/r.qvl");
        TRecovKZBDescr loader;
        loader.ReportFile = QStringLiteral("/a/k.qvl");
        // One line of each kind, plus a lower-case keyword, an unknown keyword and a second
        // session "S2"; all four files get the same bytes.
        QByteArray content = crlf({QStringLiteral("Group;G1;;;"), nodeLine(), sessionLine(),
                                   TSiteDatabase::FormatRecoveryRecord(recovery),
                                   TSiteDatabase::FormatKzbRecoveryRecord(loader), QStringLiteral("group;G2;;;"),
                                   QStringLiteral("Other;x;"), sessionLine(3, QStringLiteral("S2"))});
        // LF only, to show that such line ends read like CR LF.
        content.replace("\r\n", "\n");
        auto db = makeDb();
        const QStringList files{db->SitesFileName(), db->SessionsFileName(), db->RecoveryFileName(),
                                db->KzbRecoveryFileName()};
        for (const QString &file : files)
            writeBytes(file, content);
        // The sites file stores the group, the node, both sessions and both recovery entries.
        // "group;G2;;;" is not stored, because keywords match case.
        QCOMPARE(db->LoadSitesFile(), TLoadOutcome::Partial);
        QCOMPARE(db->GroupCount(), 1);
        QCOMPARE(db->NodeCount(), 1);
        QCOMPARE(db->SessionCount(), 2);
        QCOMPARE(db->RecoveryCount(), 1);
        QCOMPARE(db->KzbRecoveryCount(), 1);
        QCOMPARE(db->SetAsideLines(TSiteFile::Sites), 6); // 2 sessions, 2 recovery lines, 2 unknown
        // "sessioni.dat" stores its group and node lines too, like "anagrafe.dat",
        // but not those that "anagrafe.dat" holds already.
        QCOMPARE(db->LoadSessionsFile(), TLoadOutcome::Partial);
        // The counts stay as they were: this file's group, node and sessions repeat names already
        // read from anagrafe.dat, and a repeated name is not stored twice.
        QCOMPARE(db->GroupCount(), 1);
        QCOMPARE(db->NodeCount(), 1);
        QCOMPARE(db->SessionCount(), 2);
        QCOMPARE(db->Sessions()[1]->Name, QStringLiteral("S2"));
        QVERIFY(!db->Sessions()[0]->Kzb.LoaderProgram.endsWith(QLatin1Char('\r')));
        QCOMPARE(db->LoadRecoveryFile(), TLoadOutcome::Partial);
        QCOMPARE(db->LoadKzbRecoveryFile(), TLoadOutcome::Partial);
        QCOMPARE(db->RecoveryCount(), 1);
        QCOMPARE(db->KzbRecoveryCount(), 1);
        // Seven: the recovery file sets aside every line except its one Recovery line.
        QCOMPARE(db->SetAsideLines(TSiteFile::Recovery), 7);
        // Setting lines aside logs no message.
        QVERIFY(boxes().isEmpty());

        QVERIFY(db->SaveSitesFile());
        QVERIFY(db->SaveSessionsFile());
        QVERIFY(db->SaveRecoveryFile());
        QVERIFY(db->SaveKzbRecoveryFile());
        for (const QString &file : files) {
            // Each ".bak" holds the LF-only content as it was written, and each rewritten file
            // differs from it.
            QCOMPARE(readBytes(file + QStringLiteral(".bak")), content);
            QVERIFY(readBytes(file) != content);
        }
    }

    // A line without keyword stops the reading; the next rewrite first keeps the
    // old file as ".bak", once.
    void stopAndBackup_data()
    {
        QTest::addColumn<QString>("stopLine");
        // Each row puts a different line without keyword between two good sessions.
        QTest::addRow("empty line") << QString();
        QTest::addRow("no separator") << QStringLiteral("Session VERSION 2.3 S9");
        QTest::addRow("empty keyword") << QStringLiteral(";S9;");
    }
    void stopAndBackup()
    {
        QFETCH(QString, stopLine);
        const QString file = folder() + QStringLiteral("sessioni.dat");
        // The session after the stop line, S2, is never read.
        const QByteArray original = crlf({sessionLine(), stopLine, sessionLine(3, QStringLiteral("S2"))});
        writeBytes(file, original);
        auto db = makeDb();
        QCOMPARE(db->LoadSessionsFile(), TLoadOutcome::Stopped);
        QCOMPARE(db->SessionCount(), 1);

        QVERIFY(db->SaveSessionsFile());
        QCOMPARE(readBytes(file + QStringLiteral(".bak")), original);
        // The rewrite holds only what was loaded, in the current format with CR LF.
        QCOMPARE(readBytes(file), crlf({TSiteDatabase::FormatSessionRecord(*db->Sessions()[0])}));

        db->Sessions()[0]->Description = QStringLiteral("changed");
        QVERIFY(db->SaveSessionsFile());
        // A second save leaves the ".bak" alone: it still holds the first content, not the first
        // rewrite.
        QCOMPARE(readBytes(file + QStringLiteral(".bak")), original);
    }

    // Lines set aside at one start stay in the ".bak" when a later start sets
    // other lines aside: the old file's lines join the ".bak", each line once.
    void setAsideLinesAccumulate_data()
    {
        QTest::addColumn<int>("which");
        QTest::newRow("recovery list") << int(TSiteFile::Recovery);
        QTest::newRow("sessions file") << int(TSiteFile::Sessions);
    }
    void setAsideLinesAccumulate()
    {
        QFETCH(int, which);
        const bool recovery = which == int(TSiteFile::Recovery);
        auto db = makeDb();
        const QString file = recovery ? db->RecoveryFileName() : db->SessionsFileName();
        // Makes a readable line named after its argument: a session line, or a recovery record
        // whose report file is "/a/<name>.qvl".
        const auto good = [recovery](const QString &name) {
            if (!recovery)
                return sessionLine(3, name);
            TRecovDescr e;
            e.ReportFile = QStringLiteral("/a/") + name + QStringLiteral(".qvl");
            return TSiteDatabase::FormatRecoveryRecord(e);
        };
        const auto unknown = [&](const QString &name) {
            // Gives the same line with a version marker the program does not know. Recovery
            // records are written as VERSION 2.4 and sessions as 2.3, which is what the replace
            // looks for.
            return good(name).replace(recovery ? QStringLiteral("VERSION 2.4") : QStringLiteral("VERSION 2.3"),
                                      QStringLiteral("VERSION 9.9"));
        };
        const auto load = [&] { return recovery ? db->LoadRecoveryFile() : db->LoadSessionsFile(); };
        const auto save = [&] { return recovery ? db->SaveRecoveryFile() : db->SaveSessionsFile(); };

        // A loads and B is set aside, so the first save keeps this content as the ".bak".
        const QByteArray first = crlf({good(QStringLiteral("A")), unknown(QStringLiteral("B"))});
        writeBytes(file, first);
        QCOMPARE(load(), TLoadOutcome::Partial);
        QVERIFY(save());
        QCOMPARE(readBytes(file + QStringLiteral(".bak")), first);

        // A later start: B lives only in the ".bak"; C is set aside now.
        QByteArray second = readBytes(file) + crlf({unknown(QStringLiteral("C"))});
        second.replace("\r\n", "\n"); // line ends as another writer left them
        writeBytes(file, second);
        QCOMPARE(load(), TLoadOutcome::Partial);
        QVERIFY(save());
        const QByteArray kept = readBytes(file + QStringLiteral(".bak"));
        // The ".bak" keeps the first content whole. A, already in it, is not repeated, and only C
        // is appended, ending in CR LF although the file now held LF.
        QVERIFY2(kept.startsWith(first), kept.constData());
        QCOMPARE(kept.mid(first.size()), crlf({unknown(QStringLiteral("C"))}));
        QVERIFY(boxes().isEmpty());
    }

    // When the old file cannot be kept, it is not replaced either.
    void backupFailureKeepsOldFile()
    {
        const QString file = folder() + QStringLiteral("sessioni.dat");
        const QByteArray original = crlf({sessionLine(), QString(), sessionLine(3, QStringLiteral("S2"))});
        writeBytes(file, original);
        QVERIFY(QDir().mkdir(file + QStringLiteral(".bak"))); // in the way of the copy
        // The entry inside makes the directory non-empty, so removing it fails as well.
        QDir().mkdir(file + QStringLiteral(".bak/x"));
        auto db = makeDb();
        // The empty second line stops the load, so the next save wants a ".bak".
        QCOMPARE(db->LoadSessionsFile(), TLoadOutcome::Stopped);
        QString error;
        QVERIFY(!db->SaveSessionsFile(&error));
        // The error names the ".bak" path, the same text is logged once, and the old file keeps
        // its bytes.
        QVERIFY(error.contains(QStringLiteral("sessioni.dat.bak")));
        QCOMPARE(boxes(), QStringList{error});
        QCOMPARE(readBytes(file), original);
    }

    void tableCaps()
    {
        auto db = makeDb();
        // Filling the tables directly through Add reaches each cap without any message.
        for (int i = 0; i < TSiteDatabase::MaxGroups; ++i)
            QVERIFY(db->Groups().Add(std::make_unique<TGroupDescr>()));
        for (int i = 0; i < TSiteDatabase::MaxNodes; ++i)
            QVERIFY(db->Nodes().Add(std::make_unique<TNodeDescr>()));
        for (int i = 0; i < TSiteDatabase::MaxSessions; ++i)
            QVERIFY(db->Sessions().Add(std::make_unique<TSessionDescr>()));
        for (int i = 0; i < TSiteDatabase::MaxRecoveries; ++i)
            QVERIFY(db->Recoveries().Add(std::make_unique<TRecovDescr>()));
        for (int i = 0; i < TSiteDatabase::MaxKzbRecoveries; ++i)
            QVERIFY(db->KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>()));
        QVERIFY(boxes().isEmpty());

        // At the cap every AddX call refuses, and each refusal logs "Structure full.", five in
        // all.
        QVERIFY(!db->AddGroup(std::make_unique<TGroupDescr>()));
        QVERIFY(!db->AddNode(std::make_unique<TNodeDescr>()));
        QVERIFY(!db->AddSession(std::make_unique<TSessionDescr>()));
        QVERIFY(!db->AddRecovery(std::make_unique<TRecovDescr>()));
        QVERIFY(!db->AddKzbRecovery(std::make_unique<TRecovKZBDescr>()));
        QCOMPARE(boxes(), QStringList(5, kFull));
        // Each table holds 1000 records, except the node table, which holds 3000.
        QCOMPARE(db->GroupCount(), 1000);
        QCOMPARE(db->NodeCount(), 3000);
        QCOMPARE(db->SessionCount(), 1000);
        QCOMPARE(db->RecoveryCount(), 1000);
        QCOMPARE(db->KzbRecoveryCount(), 1000);

        // Deleting one node makes room for exactly one again.
        db->Nodes().Delete(0);
        QVERIFY(db->AddNode(std::make_unique<TNodeDescr>()));
        QCOMPARE(db->NodeCount(), 3000);
    }

    // A file with more groups than the table holds: the first 1000 stay,
    // "Structure full." once, and the next rewrite keeps the full file.
    void fullTableStopsLoading()
    {
        QStringList lines;
        // i runs to MaxGroups inclusive, so there are 1001 group lines, one more than fits,
        // followed by a node line.
        for (int i = 0; i <= TSiteDatabase::MaxGroups; ++i)
            lines << QStringLiteral("Group;G%1;;;").arg(i);
        lines << nodeLine();
        const QString file = folder() + QStringLiteral("anagrafe.dat");
        writeBytes(file, crlf(lines));
        auto db = makeDb();
        // Loading stops at the group that does not fit. The node line after it is never read, and
        // the message comes once.
        QCOMPARE(db->LoadSitesFile(), TLoadOutcome::Stopped);
        QCOMPARE(db->GroupCount(), 1000);
        QCOMPARE(db->NodeCount(), 0);
        QCOMPARE(boxes(), QStringList{kFull});
        QVERIFY(db->SaveSitesFile());
        // The ".bak" keeps every line, the unread group and node included.
        QCOMPARE(readBytes(file + QStringLiteral(".bak")), crlf(lines));
    }

    void oldVqmRecoveryDropped()
    {
        const QByteArray bytes = readBytes(fixture(QStringLiteral("recovery_S1.dat")));
        // Splitting at '\n' leaves any '\r' on each piece; adding '\n' back makes each piece a
        // whole line again.
        const QList<QByteArray> lines = bytes.split('\n');
        // Index 5 is the fixture's old VQM line, and the next check confirms its keyword; index 4
        // is another old line that still loads.
        const QByteArray oldVqm = lines.at(5) + '\n';
        const QByteArray oldPwh = lines.at(4) + '\n';
        QVERIFY(oldVqm.startsWith("Recovery;/arch/"));
        // Three copies of the old VQM line around one loadable line, in instance 4's file name.
        writeBytes(folder() + QStringLiteral("recovery_S4.dat"), oldVqm + oldPwh + oldVqm + oldVqm);
        auto db = makeDb(4);
        QCOMPARE(db->LoadRecoveryFile(), TLoadOutcome::Partial);
        QCOMPARE(db->RecoveryCount(), 1);
        QCOMPARE(db->Recoveries()[0]->ModuleType, 0);
        // Three lines dropped, one message.
        QCOMPARE(boxes(), QStringList{kDropped});
    }

    void onlyInstanceOneWritesSiteFiles()
    {
        // Instance 2 reports success for both site files but writes neither.
        auto db = makeDb(2);
        db->LoadSitesFile();
        db->AddSession(std::make_unique<TSessionDescr>());
        QVERIFY(db->SaveSitesFile());
        QVERIFY(db->SaveSessionsFile());
        QVERIFY(!QFile::exists(db->SitesFileName()));
        QVERIFY(!QFile::exists(db->SessionsFileName()));

        // An instance keeps its recovery files under its own number.
        auto entry = std::make_unique<TRecovDescr>();
        entry->ReportFile = QStringLiteral("/a/r.qvl");
        db->AddRecovery(std::move(entry));
        auto kzb = std::make_unique<TRecovKZBDescr>();
        kzb->ReportFile = QStringLiteral("/a/k.qvl");
        db->AddKzbRecovery(std::move(kzb));
        QVERIFY(db->SaveRecoveryFile());
        QVERIFY(db->SaveKzbRecoveryFile());
        QVERIFY(QFile::exists(folder() + QStringLiteral("recovery_S2.dat")));
        QVERIFY(QFile::exists(folder() + QStringLiteral("recoveryKZB_S2.dat")));
        // Exactly two files, so neither a site file nor a ".bak" was created.
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 2);

        // Another instance number reads a different file name and finds nothing.
        auto other = makeDb(3);
        QCOMPARE(other->LoadRecoveryFile(), TLoadOutcome::Missing);
        QCOMPARE(other->LoadKzbRecoveryFile(), TLoadOutcome::Missing);
        auto same = makeDb(2);
        QCOMPARE(same->LoadRecoveryFile(), TLoadOutcome::Complete);
        QCOMPARE(same->Recoveries()[0]->ReportFile, QStringLiteral("/a/r.qvl"));
        QCOMPARE(same->LoadKzbRecoveryFile(), TLoadOutcome::Complete);
        QCOMPARE(same->KzbRecoveries()[0]->ReportFile, QStringLiteral("/a/k.qvl"));

        // Instance 1 writes them.
        auto first = makeDb(1);
        first->LoadSitesFile();
        QVERIFY(first->SaveSitesFile());
        // Instance 1 with nothing loaded writes just the root group line.
        QCOMPARE(readBytes(first->SitesFileName()), QByteArray("Group;Sites;;;\r\n"));
    }

    // The sessions and recovery files hold loader logins and dial-up settings: only
    // the user may read them, whatever the umask and whatever mode an older file had.
    void secretFilesArePrivate()
    {
        auto db = makeDb();
        const QStringList secret{db->SessionsFileName(), db->RecoveryFileName(), db->KzbRecoveryFileName(),
                                 db->RecoveryFileName() + QStringLiteral(".bak")};
        // An older, readable file that the load cannot read whole: its copy is kept.
        writeBytes(secret.at(1), "old\r\n");
        // "old" has no ';', which stops the load (see stopAndBackup), so the next save keeps this
        // 0644 file as ".bak" first.
        QVERIFY(QFile::setPermissions(secret.at(1), QFileDevice::ReadOwner | QFileDevice::WriteOwner
                                                          | QFileDevice::ReadGroup | QFileDevice::ReadOther));
        db->LoadSitesFile();
        QCOMPARE(db->LoadRecoveryFile(), TLoadOutcome::Stopped);
        db->AddSession(std::make_unique<TSessionDescr>());
        db->AddRecovery(std::make_unique<TRecovDescr>());
        db->AddKzbRecovery(std::make_unique<TRecovKZBDescr>());
        // With the umask at 0, a mode of 0600 can only come from the save itself; under a usual
        // umask the group and other bits would be gone anyway. The old mask is restored right
        // after.
        const mode_t oldMask = ::umask(0);
        const bool saved = db->SaveSitesFile() && db->SaveSessionsFile() && db->SaveRecoveryFile()
                           && db->SaveKzbRecoveryFile();
        ::umask(oldMask);
        QVERIFY(saved);
        auto mode = [](const QString &path) {
            struct stat st {};
            return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
        };
        for (const QString &file : secret)
            QCOMPARE(mode(file), 0600);
        QCOMPARE(mode(db->SitesFileName()), 0666); // no secret in the clear: the umask decides
        QCOMPARE(readBytes(secret.at(3)), QByteArray("old\r\n"));
        // Five files: the sites file, the three secret files and the one ".bak". The sessions file
        // and the loader list had no old file to keep.
        QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 5);
    }

    // The dial-up password never reaches a file in plain form; a plain value of an
    // older file is read as it stands and protected on the next write.
    void dialUpPassword()
    {
        // Written as it stands, ';' would split the field, and 'é' is outside ASCII; both must
        // survive the round trip.
        const QString secret = QStringLiteral("pa;ss\u00e9word");
        auto db = makeDb();
        db->LoadSitesFile();
        auto node = std::make_unique<TNodeDescr>(db->NewNodeDefaults());
        node->Name = QStringLiteral("N1");
        node->Ras.tcppassword = secret;
        db->AddNode(std::move(node));
        auto entry = std::make_unique<TRecovDescr>();
        entry->Ras.tcppassword = secret;
        db->AddRecovery(std::move(entry));
        QVERIFY(db->SaveSitesFile());
        QVERIFY(db->SaveRecoveryFile());
        for (const QString &file : {db->SitesFileName(), db->RecoveryFileName()}) {
            const QByteArray bytes = readBytes(file);
            // Neither half of the password around its ';' appears in plain form in the bytes.
            QVERIFY(!bytes.contains("pa;ss"));
            QVERIFY(!bytes.contains("ss\xe9word"));
            QVERIFY(bytes.contains("$tw1$"));
        }
        auto back = makeDb();
        back->LoadSitesFile();
        back->LoadRecoveryFile();
        // Reading back gives the exact password, ';' included, whereas other texts turn ';' into
        // ','.
        QCOMPARE(back->Nodes()[0]->Ras.tcppassword, secret);
        QCOMPARE(back->Recoveries()[0]->Ras.tcppassword, secret);

        // Legacy plain value.
        writeBytes(db->SitesFileName(), crlf({nodeLine(21, QStringLiteral("plainpw"))}));
        // Field 21 holds the dial-up password, here in plain form as an older file had it.
        auto legacy = makeDb();
        legacy->LoadSitesFile();
        QCOMPARE(legacy->Nodes()[0]->Ras.tcppassword, QStringLiteral("plainpw"));
        QVERIFY(legacy->SaveSitesFile());
        // The next save protects it, and the plain text is gone from the file.
        QVERIFY(!readBytes(db->SitesFileName()).contains("plainpw"));
        auto migrated = makeDb();
        migrated->LoadSitesFile();
        QCOMPARE(migrated->Nodes()[0]->Ras.tcppassword, QStringLiteral("plainpw"));
    }

    // A key file of the wrong mode for one run: the passwords stored protected
    // cannot be read in it, and are written back as they were read, without a
    // word; the next run with the key file in order reads them again.
    void storedPasswordOutlivesARefusedKey()
    {
        auto db = makeDb();
        addNodeAndEntryWithPassword(*db);
        QVERIFY(db->SaveSitesFile());
        QVERIFY(db->SaveRecoveryFile());
        const QByteArray sites = readBytes(db->SitesFileName());
        const QByteArray recovery = readBytes(db->RecoveryFileName());
        QVERIFY(sites.contains("$tw1$") && recovery.contains("$tw1$"));

        const QString key = SecretKeyPath();
        const auto mode0644 = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
        // Under mode 0644 the key is refused for this run.
        QVERIFY(QFile::setPermissions(key, mode0644));
        {
            auto run = makeDb();
            run->LoadSitesFile();
            run->LoadRecoveryFile();
            // With the key refused, the protected passwords read as empty.
            QCOMPARE(run->Nodes()[0]->Ras.tcppassword, QString());
            QCOMPARE(run->Recoveries()[0]->Ras.tcppassword, QString());
            QString sitesError, recoveryError;
            // The saves still succeed, and no message is logged.
            QVERIFY2(run->SaveSitesFile(&sitesError), qPrintable(sitesError));
            QVERIFY2(run->SaveRecoveryFile(&recoveryError), qPrintable(recoveryError));
        }
        QCOMPARE(boxes(), QStringList());
        // Both files are byte for byte as before: the protected values were written back as read,
        // not emptied.
        QCOMPARE(readBytes(db->SitesFileName()), sites);
        QCOMPARE(readBytes(db->RecoveryFileName()), recovery);

        // With the key back at 0600 the same files yield "pw" again.
        QVERIFY(QFile::setPermissions(key, QFile::ReadOwner | QFile::WriteOwner));
        auto back = makeDb();
        back->LoadSitesFile();
        back->LoadRecoveryFile();
        QCOMPARE(back->Nodes()[0]->Ras.tcppassword, QStringLiteral("pw"));
        QCOMPARE(back->Recoveries()[0]->Ras.tcppassword, QStringLiteral("pw"));
    }

    // A password that cannot be protected (the key file is refused) is not stored
    // empty without a word: the save writes everything else and reports why.
    void unprotectedPasswordIsReported()
    {
        auto key = std::make_unique<twtest::RefusedKeyFile>();
        const QString keyPath = key->path();
        auto db = makeDb();
        addNodeAndEntryWithPassword(*db);
        QString sitesError, recoveryError;
        const bool sites = db->SaveSitesFile(&sitesError);
        const bool recovery = db->SaveRecoveryFile(&recoveryError);
        // The key file is put back only after both saves.
        key.reset();
        // Both saves report failure even though they wrote everything else.
        QVERIFY(!sites && !recovery);
        for (const QString &error : {sitesError, recoveryError}) {
            QVERIFY2(error.startsWith(QStringLiteral("A password could not be protected and was saved empty.\n")),
                     qPrintable(error));
            // Each error names the key file and its mode.
            QVERIFY2(error.contains(keyPath) && error.contains(QStringLiteral("its mode is 0604")), qPrintable(error));
        }
        // Each error is logged once, in the order of the saves.
        QCOMPARE(boxes(), (QStringList{sitesError, recoveryError}));
        // The rest is written; the password is empty, never in the clear.
        auto back = makeDb();
        back->LoadSitesFile();
        back->LoadRecoveryFile();
        QCOMPARE(back->Nodes().Count(), 1);
        QCOMPARE(back->Nodes()[0]->Ras.tcppassword, QString());
        QCOMPARE(back->Recoveries().Count(), 1);
        // The password does not appear in the clear in the sites file.
        QVERIFY(!readBytes(db->SitesFileName()).contains(";pw;"));
    }

    // ";" in a text becomes "," and a line break a blank, so the fields after it
    // stay in place.
    void fieldSanitising()
    {
        auto db = makeDb();
        auto group = std::make_unique<TGroupDescr>();
        group->Name = QStringLiteral("G;1");
        group->Description = QStringLiteral("two\r\nlines");
        db->AddGroup(std::move(group));
        auto node = std::make_unique<TNodeDescr>(db->NewNodeDefaults());
        node->Name = QStringLiteral("N;1");
        node->GroupName = QStringLiteral("G;1");
        node->Com.ModemName = QStringLiteral("a\nb");
        db->AddNode(std::move(node));
        auto session = std::make_unique<TSessionDescr>();
        session->Name = QStringLiteral("S");
        session->NodeNames = QStringList{QStringLiteral("N;1"), QStringLiteral("N2")};
        session->Retries = 9;
        db->AddSession(std::move(session));
        QVERIFY(db->SaveSitesFile());
        QVERIFY(db->SaveSessionsFile());
        // 26 bytes: the 24 of the group line, with ';' turned into ',' and each of CR and LF into
        // a blank, then the "No" that starts the node line.
        QCOMPARE(readBytes(db->SitesFileName()).left(26), QByteArray("Group;G,1;;two  lines;\r\n"
                                                                     "No"));

        auto back = makeDb();
        back->LoadSitesFile();
        back->LoadSessionsFile();
        QCOMPARE(back->Groups()[0]->Name, QStringLiteral("G,1"));
        QCOMPARE(back->Groups()[0]->Description, QStringLiteral("two  lines"));
        QCOMPARE(back->Nodes()[0]->Name, QStringLiteral("N,1"));
        QCOMPARE(back->Nodes()[0]->Com.ModemName, QStringLiteral("a b"));
        // The node's default address from NewNodeDefaults comes back, so the fields after the
        // sanitised modem name stayed in place.
        QCOMPARE(back->Nodes()[0]->Ras.tcpipser, QStringLiteral("10.9.9.9"));
        QCOMPARE(back->Sessions()[0]->NodeNames, QStringList({QStringLiteral("N,1"), QStringLiteral("N2")}));
        QCOMPARE(back->Sessions()[0]->Retries, 9);
        int index = -1;
        // Session node names are sanitised the same way, so the session still finds its node by
        // name.
        QVERIFY(back->FindNode(back->Sessions()[0]->NodeNames.at(0), index));
    }

    // Numbers out of their range, or no numbers, keep the record's default.
    void outOfRangeNumbers_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("expected");
        // The fallbacks differ per field: an out-of-range node id gives 1, baud 3, link mode 1,
        // instance 1 and retries 3, and the others give 0. Port 15, baud 8, session module 3 and
        // retries 100 are kept.
        QTest::addRow("node id 0") << nodeLine(8, "0") << "NodeId" << 1;
        QTest::addRow("node id 255") << nodeLine(8, "255") << "NodeId" << 1;
        QTest::addRow("node id text") << nodeLine(8, "x") << "NodeId" << 1;
        QTest::addRow("port 16") << nodeLine(9, "16") << "ComPort" << 0;
        QTest::addRow("port -1") << nodeLine(9, "-1") << "ComPort" << 0;
        QTest::addRow("port 15") << nodeLine(9, "15") << "ComPort" << 15;
        QTest::addRow("baud 9") << nodeLine(10, "9") << "BaudRate" << 3;
        QTest::addRow("baud 8") << nodeLine(10, "8") << "BaudRate" << 8;
        QTest::addRow("parity 3") << nodeLine(11, "3") << "Parity" << 0;
        QTest::addRow("flow 3") << nodeLine(12, "3") << "Flow" << 0;
        QTest::addRow("flow huge") << nodeLine(12, "99999999999") << "Flow" << 0;
        QTest::addRow("link mode 3") << nodeLine(17, "3") << "tcpmode" << 1;
        QTest::addRow("link mode 0") << nodeLine(17, "0") << "tcpmode" << 0;
        // A flag of 5 reads as 1.
        QTest::addRow("flag 5") << nodeLine(13, "5") << "Modem" << 1;
        QTest::addRow("session module 4") << sessionLine(12, "4") << "SessionModule" << 0;
        QTest::addRow("session module 3") << sessionLine(12, "3") << "SessionModule" << 3;
        QTest::addRow("instance 101") << sessionLine(46, "101") << "Instance" << 1;
        QTest::addRow("retries 0") << sessionLine(47, "0") << "Retries" << 3;
        QTest::addRow("retries 100") << sessionLine(47, "100") << "Retries" << 100;
        QTest::addRow("hour -1") << sessionLine(16, "-1") << "Hour" << 0;
        QTest::addRow("recovery module 9")
            << QStringLiteral("Recovery;VERSION 2.4;/r.qvl;;;;;9;") << "RecoveryModule" << 0;
        QTest::addRow("loader module -1")
            << QStringLiteral("RecoveryKZB;VERSION 2.4;0;0;;;;;;;;;;;;-1;/r.qvl;") << "KzbModule" << 0;
    }
    void outOfRangeNumbers()
    {
        QFETCH(QString, line);
        QFETCH(QString, field);
        QFETCH(int, expected);
        auto db = makeDb();
        // 1 means one record stored; fileOf picks the file kind from the line's keyword.
        QCOMPARE(db->ParseSiteRecord(line, fileOf(line)), 1);
        // Only the table of the line's kind holds a record, and each field name below belongs to
        // that kind.
        const TNodeDescr *n = db->NodeCount() ? db->Nodes()[0] : nullptr;
        const TSessionDescr *s = db->SessionCount() ? db->Sessions()[0] : nullptr;
        // A field name that no branch knows leaves this value, so the compare fails.
        int actual = -12345;
        if (field == "NodeId") actual = n->Com.NodeId;
        else if (field == "ComPort") actual = n->Com.ComPort;
        else if (field == "BaudRate") actual = n->Com.BaudRate;
        else if (field == "Parity") actual = n->Com.Parity;
        else if (field == "Flow") actual = n->Com.Flow;
        else if (field == "tcpmode") actual = n->Ras.tcpmode;
        else if (field == "Modem") actual = n->Com.Modem;
        else if (field == "SessionModule") actual = s->ModuleType;
        else if (field == "Instance") actual = s->Instance;
        else if (field == "Retries") actual = s->Retries;
        else if (field == "Hour") actual = s->Hour;
        else if (field == "RecoveryModule") actual = db->Recoveries()[0]->ModuleType;
        else if (field == "KzbModule") actual = db->KzbRecoveries()[0]->ModuleType;
        QCOMPARE(actual, expected);
    }

    // Texts of fixed character fields are cut to their size on reading and writing.
    void fixedFieldSizes()
    {
        const QString longText(250, QLatin1Char('m'));
        // Splitting keeps an empty last element after the trailing ';', so join restores the line.
        // Indices are 0-based, one less than nodeLine's field numbers.
        QStringList f = nodeLine().split(QLatin1Char(';'));
        f[13] = longText; // ModemName
        f[14] = longText; // TelNumber
        f[19] = longText; // tcpuserid
        f[24] = longText; // tcppbEntry
        auto db = makeDb();
        QCOMPARE(db->ParseSiteRecord(f.join(QLatin1Char(';')), TSiteFile::Sites), 1);
        const TNodeDescr &n = *db->Nodes()[0];
        // The 250 characters are cut to 199, 49, 99 and 99.
        QCOMPARE(n.Com.ModemName.size(), 199);
        QCOMPARE(n.Com.TelNumber.size(), 49);
        QCOMPARE(n.Ras.tcpuserid.size(), 99);
        QCOMPARE(n.Ras.tcppbEntry.size(), 99);

        TNodeDescr big;
        big.Ras.tcptelephone = longText;
        // Writing cuts as well: the 250-character tcptelephone leaves 99 characters at field index
        // 21.
        QCOMPARE(TSiteDatabase::FormatNodeRecord(big).split(QLatin1Char(';')).at(21).size(), 99);
    }

    // A recovery entry always carries as many file names as its module reads, and
    // the reading time without milliseconds.
    void recoveryLayout()
    {
        TRecovDescr e;
        e.ReportFile = QStringLiteral("/a/x.qvl");
        e.ModuleType = mtPWH;
        e.ArchiveFiles = QStringList{QStringLiteral("x.wms"), QStringLiteral("x.wal")};
        e.Kzb.LoaderProgram = QStringLiteral("/k/kzbloader.exe");
        // 600 ms is there so both the written line and the read-back time can be seen to drop it.
        e.ReadingTime = EncodeDate(2014, 11, 6) + EncodeTime(9, 5, 7, 600);
        const QString line = TSiteDatabase::FormatRecoveryRecord(e);
        QVERIFY(line.contains(QStringLiteral(";2014;11;6;9;5;7;")));
        auto db = makeDb();
        QCOMPARE(db->ParseSiteRecord(line, TSiteFile::Recovery), 1);
        const TRecovDescr &back = *db->Recoveries()[0];
        // A PWH entry with two names reads back with four; the missing two are empty.
        QCOMPARE(back.ArchiveFiles, QStringList({"x.wms", "x.wal", "", ""}));
        QCOMPARE(back.Kzb.LoaderProgram, QStringLiteral("/k/kzbloader.exe"));
        QCOMPARE(TimeToStr(back.ReadingTime), QStringLiteral("09:05:07"));
        // The LAN address, never set in the entry, comes back as kDefaultLanAddress.
        QCOMPARE(back.Ras.tcpipeth, kDefaultLanAddress);
    }

    // The mark of a cut archive goes last, only when set, after the whole serial
    // number (written empty when the first field holds all of it): a line without
    // it reads as before, and each reads back as written.
    void cutArchiveMarkLayout_data()
    {
        QTest::addColumn<QString>("full");
        QTest::addColumn<int>("cut");
        QTest::addColumn<QString>("tail");
        // With neither a whole serial nor the mark, the line ends at ";0;". The mark alone follows
        // an empty serial field, and a whole serial alone ends the line.
        QTest::newRow("neither") << "" << 0 << ";0;";
        QTest::newRow("cut") << "" << 1 << ";0;;1;";
        QTest::newRow("whole serial number") << "SN0123456789ABCDEF" << 0 << ";0;SN0123456789ABCDEF;";
        QTest::newRow("both") << "SN0123456789ABCDEF" << 1 << ";0;SN0123456789ABCDEF;1;";
    }
    void cutArchiveMarkLayout()
    {
        QFETCH(QString, full);
        QFETCH(int, cut);
        QFETCH(QString, tail);
        TRecovDescr e;
        e.ReportFile = QStringLiteral("/a/x.qvl");
        e.ModuleType = mtFLK;
        e.FullSerialNumber = full;
        // The serial field takes the first 15 characters, the most recoveryValuesChecked lets it
        // hold.
        e.SerialNumber = full.left(15);
        // Set explicitly so the end of the line does not depend on its default.
        e.Kzb.NewCampaign = 0;
        e.ArchiveCut = quint8(cut);
        const QString line = TSiteDatabase::FormatRecoveryRecord(e);
        QVERIFY2(line.endsWith(tail), qPrintable(line));
        auto db = makeDb();
        QCOMPARE(db->ParseSiteRecord(line, TSiteFile::Recovery), 1);
        const TRecovDescr &back = *db->Recoveries()[0];
        QCOMPARE(back.ArchiveCut, quint8(cut));
        QCOMPARE(back.FullSerialNumber, full);
    }

    // A group named like a marker (only an older file can hold one) is written
    // after a marker, so that it keeps its name and fields.
    void markerNamedGroupKept()
    {
        // A group line after marker 2.2 whose name is "VERSION 2.3", with parent "Sites" and
        // description "d".
        const QString line = QStringLiteral("Group;VERSION 2.2;VERSION 2.3;Sites;d;");
        auto db = makeDb();
        writeBytes(db->SitesFileName(), crlf({QStringLiteral("Group;Sites;;;"), line}));
        QCOMPARE(db->LoadSitesFile(), TLoadOutcome::Complete);
        QVERIFY(db->SaveSitesFile());
        auto back = makeDb();
        QCOMPARE(back->LoadSitesFile(), TLoadOutcome::Complete);
        const TGroupDescr &g = *back->Groups()[1];
        QCOMPARE(QStringList({g.Name, g.ParentName, g.Description}), QStringList({"VERSION 2.3", "Sites", "d"}));
        // The root group is written without a marker. The marker-named group gets "VERSION 2.3"
        // before its name, so reading it back does not take the name for a marker.
        QCOMPARE(readBytes(back->SitesFileName()), crlf({QStringLiteral("Group;Sites;;;"),
                                                         QStringLiteral("Group;VERSION 2.3;VERSION 2.3;Sites;d;")}));
    }

    // Records that cannot stand as read are set aside like unreadable lines: a
    // name read before (in either site file, any case: the first one wins), a
    // line of a version this program does not know, a group that is its own
    // ancestor. The rest loads, the counts say how many lines went, the next save
    // keeps the old file as ".bak", and what is written then reads back whole.
    void misfitRecordsSetAside_data()
    {
        QTest::addColumn<QStringList>("sites");
        QTest::addColumn<QStringList>("sessions");
        QTest::addColumn<QStringList>("groups");
        QTest::addColumn<QStringList>("nodes");
        QTest::addColumn<QStringList>("sessionNames");
        QTest::addColumn<int>("sitesAside");
        QTest::addColumn<int>("sessionsAside");
        const QString root = QStringLiteral("Group;G;;;");
        // N2 differs from N1 in its name and in field 8, which holds 9 instead of 7.
        const QString otherNode = nodeLine(3, QStringLiteral("N2")).replace(QStringLiteral(";7;2;4;"), QStringLiteral(";9;2;4;"));
        // The sessions file's N1 with "/old/" is set aside, and N1 keeps the sites file's "/a/".
        QTest::newRow("a node in both files: once, as the sites file has it")
            << QStringList{root, nodeLine()} << QStringList{nodeLine(7, QStringLiteral("/old/")), sessionLine()}
            << QStringList{"G"} << QStringList{"N1:/a/"} << QStringList{"S1"} << 0 << 1;
        // "n1" and "s1" repeat earlier names in another case, so one line from each file goes.
        QTest::newRow("a name twice in one file, another case: the first wins")
            << QStringList{root, nodeLine(), nodeLine(3, QStringLiteral("n1")).replace(QStringLiteral("/a/"), QStringLiteral("/b/")),
                           otherNode}
            << QStringList{sessionLine(), sessionLine(3, QStringLiteral("s1")), sessionLine(3, QStringLiteral("S2"))}
            << QStringList{"G"} << QStringList{"N1:/a/", "N2:/a/"} << QStringList{"S1", "S2"} << 1 << 1;
        QTest::newRow("a group twice") << QStringList{root, QStringLiteral("Group;A;G;first;"), QStringLiteral("Group;a;G;second;")}
                                       << QStringList{} << QStringList{"G", "A"} << QStringList{} << QStringList{} << 1 << 0;
        // VERSION 9.9 and VERSION 2.4 are both unknown to node lines, and VERSION 3.0 to session
        // lines.
        QTest::newRow("lines of an unknown version")
            << QStringList{root, nodeLine(2, QStringLiteral("VERSION 9.9")), nodeLine(2, QStringLiteral("VERSION 2.4")), otherNode}
            << QStringList{sessionLine(2, QStringLiteral("VERSION 3.0")), sessionLine(3, QStringLiteral("S2"))}
            << QStringList{"G"} << QStringList{"N2:/a/"} << QStringList{"S2"} << 2 << 1;
        QTest::newRow("a name like a marker after a known marker is a name")
            << QStringList{root, nodeLine(3, QStringLiteral("VERSION 9.9")), QStringLiteral("Group;VERSION 9.9;G;;")}
            << QStringList{} << QStringList{"G", "VERSION 9.9"} << QStringList{"VERSION 9.9:/a/"} << QStringList{}
            << 0 << 0;
        // A and B name each other as parent and C names itself, so those three go. D under the
        // dropped A, E under G and F under an undefined group all stay.
        QTest::newRow("groups that are their own ancestors")
            << QStringList{root, QStringLiteral("Group;A;B;;"), QStringLiteral("Group;B;A;;"), QStringLiteral("Group;C;C;;"),
                           QStringLiteral("Group;D;A;;"), QStringLiteral("Group;E;G;;"), QStringLiteral("Group;F;Missing;;")}
            << QStringList{} << QStringList{"G", "D", "E", "F"} << QStringList{} << QStringList{} << 3 << 0;
        // B from the sessions file would close a cycle with A from the sites file, so B goes.
        QTest::newRow("a cycle closed by the older file: its own group goes")
            << QStringList{root, QStringLiteral("Group;A;B;;")} << QStringList{QStringLiteral("Group;B;A;;")}
            << QStringList{"G", "A"} << QStringList{} << QStringList{} << 0 << 1;
    }
    void misfitRecordsSetAside()
    {
        QFETCH(QStringList, sites);
        QFETCH(QStringList, sessions);
        QFETCH(QStringList, groups);
        QFETCH(QStringList, nodes);
        QFETCH(QStringList, sessionNames);
        QFETCH(int, sitesAside);
        QFETCH(int, sessionsAside);
        auto db = makeDb();
        writeBytes(db->SitesFileName(), crlf(sites));
        if (!sessions.isEmpty())
            writeBytes(db->SessionsFileName(), crlf(sessions));
        // Complete when nothing was set aside, Partial otherwise.
        const auto partialWhen = [](int aside) { return aside ? TLoadOutcome::Partial : TLoadOutcome::Complete; };
        QCOMPARE(db->LoadSitesFile(), partialWhen(sitesAside));
        const TLoadOutcome sessionsOutcome = db->LoadSessionsFile();
        // Read after both loads, since the sessions file can also hold site lines that get set
        // aside.
        QCOMPARE(db->SetAsideLines(TSiteFile::Sites), sitesAside);
        QCOMPARE(db->SetAsideLines(TSiteFile::Sessions), sessionsAside);
        // Without a sessions file its outcome is not compared.
        if (!sessions.isEmpty())
            QCOMPARE(sessionsOutcome, partialWhen(sessionsAside));
        const auto loaded = [](const TSiteDatabase &d) {
            QStringList g, n, s;
            for (const auto &r : d.Groups())
                g << r->Name;
            for (const auto &r : d.Nodes())
                n << r->Name + QLatin1Char(':') + r->ArchivesPath;
            for (const auto &r : d.Sessions())
                s << r->Name;
            return QList<QStringList>{g, n, s};
        };
        QCOMPARE(loaded(*db), (QList<QStringList>{groups, nodes, sessionNames}));
        QVERIFY(boxes().isEmpty());

        QVERIFY(db->SaveSitesFile());
        QVERIFY(db->SaveSessionsFile());
        // No ".bak" is written when nothing was set aside; readBytes then returns an empty array.
        QCOMPARE(readBytes(db->SitesFileName() + QStringLiteral(".bak")), sitesAside ? crlf(sites) : QByteArray());
        if (!sessions.isEmpty())
            QCOMPARE(readBytes(db->SessionsFileName() + QStringLiteral(".bak")), sessionsAside ? crlf(sessions) : QByteArray());
        auto back = makeDb();
        QCOMPARE(back->LoadSitesFile(), TLoadOutcome::Complete);
        QCOMPARE(back->LoadSessionsFile(), TLoadOutcome::Complete);
        // A fresh database reads the rewritten files whole and finds the same tables.
        QCOMPARE(loaded(*back), loaded(*db));
    }

    // Dates before 1899-12-30 come back as they were written.
    void datesBeforeEpoch()
    {
        TDateTime when = 0;
        QVERIFY(TryEncodeDateTime(1899, 12, 29, 6, 0, 0, 0, when));
        // Day -1 is 1899-12-29, and 6 hours is 0.25 of a day carried with the day's sign, giving
        // -1.25.
        QCOMPARE(when, -1.25);
        TRecovDescr e;
        e.ReadingTime = when;
        TRecovKZBDescr k;
        QVERIFY(TryEncodeDateTime(1850, 7, 1, 23, 59, 58, 0, k.LoaderTime));
        const QString line = TSiteDatabase::FormatRecoveryRecord(e);
        // The date is written as its calendar fields, not as the day count.
        QVERIFY(line.contains(QStringLiteral(";1899;12;29;6;0;0;")));
        auto db = makeDb();
        QCOMPARE(db->ParseSiteRecord(line, TSiteFile::Recovery), 1);
        QCOMPARE(db->ParseSiteRecord(TSiteDatabase::FormatKzbRecoveryRecord(k), TSiteFile::KzbRecovery), 1);
        QCOMPARE(db->Recoveries()[0]->ReadingTime, when);
        QCOMPARE(db->KzbRecoveries()[0]->LoaderTime, k.LoaderTime);
        // Writing the read entry again gives the same line.
        QCOMPARE(TSiteDatabase::FormatRecoveryRecord(*db->Recoveries()[0]), line);
    }

    // Counts and sizes that cannot be load as their defaults; an archive name with
    // a folder part refuses the whole line, as a later step would join it to the
    // report's folder.
    void recoveryValuesChecked_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("stored");
        // Rows with stored true keep the line with the bad number reset; rows with false refuse
        // the whole line.
        QTest::addRow("negative blocks") << "BlocksRead" << "-1" << true;
        QTest::addRow("negative bytes") << "BytesRead" << "-4096" << true;
        QTest::addRow("negative size") << "ArchiveSize" << "-1" << true;
        // 5000 blocks against 3000 bytes.
        QTest::addRow("more blocks than bytes") << "BlocksRead" << "5000" << true;
        QTest::addRow("negative container bytes") << "ContainerBytes" << "-7" << true;
        QTest::addRow("parent folder") << "ArchiveFiles" << "../x.wms" << false;
        QTest::addRow("sub-folder") << "ArchiveFiles" << "sub/x.wms" << false;
        QTest::addRow("backslash") << "ArchiveFiles" << "..\\x.wms" << false;
        QTest::addRow("absolute") << "ArchiveFiles" << "/etc/x.wms" << false;
        QTest::addRow("dot dot") << "ArchiveFiles" << ".." << false;
        // A ".." inside a name is not a folder part.
        QTest::addRow("dots inside a name") << "ArchiveFiles" << "a..b.wms" << true;
        // The serial number field, then the whole number where the field lacks some.
        const QString x15 = QStringLiteral("X12345678901234");
        // The serial field holds at most 15 characters. The whole number must start with it, must
        // not be shorter than it, and may reach at most 99 characters.
        QTest::addRow("serial of 15") << "Serials" << x15 + "|" << true;
        QTest::addRow("whole serial after its start") << "Serials" << x15 + "|" + x15 + "56" << true;
        QTest::addRow("whole serial of 99") << "Serials" << x15 + "|" + x15 + QString(84, 'a') << true;
        QTest::addRow("whole serial of another unit") << "Serials" << x15 + "|Z12345678901234567" << false;
        QTest::addRow("whole serial shorter than the field") << "Serials" << x15 + "|X123" << false;
        QTest::addRow("whole serial of 100") << "Serials" << x15 + "|" + x15 + QString(85, 'a') << false;
        QTest::addRow("whole serial of 8 MiB") << "Serials" << x15 + "|" + x15 + QString(8 << 20, 'a') << false;
        QTest::addRow("serial field of 16") << "Serials" << x15 + "5|" << false;
    }
    void recoveryValuesChecked()
    {
        QFETCH(QString, field);
        QFETCH(QString, value);
        QFETCH(bool, stored);
        TRecovDescr e;
        e.ReportFile = QStringLiteral("/a/x.qvl");
        e.ModuleType = mtVQM;
        e.BlocksRead = 3;
        e.BytesRead = 3000;
        e.ArchiveSize = 9000;
        e.ContainerBytes[2] = 3000;
        // 14 names, one per archive of a VQM entry, so index 5 exists.
        e.ArchiveFiles = QStringList(14, QStringLiteral("x.rpy"));
        // Non-numeric values give 0 here; the string rows never use n.
        const int n = value.toInt();
        if (field == "BlocksRead") e.BlocksRead = n;
        else if (field == "BytesRead") e.BytesRead = n;
        else if (field == "ArchiveSize") e.ArchiveSize = n;
        else if (field == "ContainerBytes") e.ContainerBytes[2] = n;
        else if (field == "Serials") {
            e.SerialNumber = value.section(QLatin1Char('|'), 0, 0);
            e.FullSerialNumber = value.section(QLatin1Char('|'), 1);
        }
        else e.ArchiveFiles[5] = value;
        const QString line = TSiteDatabase::FormatRecoveryRecord(e);

        auto db = makeDb();
        writeBytes(db->RecoveryFileName(), crlf({line}));
        QCOMPARE(db->LoadRecoveryFile(), stored ? TLoadOutcome::Complete : TLoadOutcome::Partial);
        QCOMPARE(db->RecoveryCount(), stored ? 1 : 0);
        if (!stored) {
            QVERIFY(db->SaveRecoveryFile());
            // The refused line lives on whole in the ".bak".
            QCOMPARE(readBytes(db->RecoveryFileName() + QStringLiteral(".bak")), crlf({line}));
            return;
        }
        const TRecovDescr &back = *db->Recoveries()[0];
        // Whatever the row, the stored entry has no negative count and no more blocks than bytes.
        QVERIFY(back.BlocksRead >= 0 && back.BytesRead >= 0 && back.ArchiveSize >= 0);
        QVERIFY(back.BlocksRead <= back.BytesRead);
        QVERIFY(back.ContainerBytes[2] >= 0);
        // A negative size falls back to 0, and the other rows keep 9000.
        QCOMPARE(back.ArchiveSize, field == "ArchiveSize" ? 0 : 9000);
        // A count that cannot be restarts the archive: no byte of it is counted.
        if (field == "BlocksRead" || field == "BytesRead")
            QCOMPARE(QList<int>({back.BlocksRead, back.BytesRead}), QList<int>({0, 0}));
        if (field == "ArchiveFiles")
            QCOMPARE(back.ArchiveFiles.at(5), value);
        if (field == "Serials")
            QCOMPARE(back.SerialNumber + QLatin1Char('|') + back.FullSerialNumber, value);
    }

    void saveFailures()
    {
        // The program folder is a file: nothing can be created in it.
        const QString blocker = folder() + QStringLiteral("blocker");
        writeBytes(blocker, "x");
        // The two-argument constructor; the folder path runs through a plain file, so no file can
        // be created in it.
        TSiteDatabase db(blocker + QLatin1Char('/'), 1);
        db.LoadSitesFile();
        QString error;
        QVERIFY(!db.SaveSitesFile(&error));
        QVERIFY(error.contains(QStringLiteral("anagrafe.dat")));
        // The error is logged as a single message.
        QCOMPARE(boxes(), QStringList{error});
        // Cleared so that the next check counts only its own message.
        clearMessageLog();
        QVERIFY(!db.SaveRecoveryFile(&error));
        QCOMPARE(boxes(), QStringList{error});
        clearMessageLog();
        // The loader recovery file shows no box (unattended sessions write it) but
        // still reports the failure.
        error.clear();
        QVERIFY(!db.SaveKzbRecoveryFile(&error));
        QVERIFY(error.contains(QStringLiteral("recoveryKZB_S1.dat")));
        QVERIFY(boxes().isEmpty());
    }

    void lookups()
    {
        auto db = makeDb();
        // Copies a record into a unique_ptr of its own type for the AddX calls.
        auto add = [&](auto record) { return std::make_unique<std::decay_t<decltype(record)>>(record); };
        db->AddGroup(add(TGroupDescr{QStringLiteral("NORTH"), {}, {}}));
        TNodeDescr n1;
        n1.Name = QStringLiteral("Cabin \u00c9");
        n1.ArchivesSeed = QStringLiteral("CAB");
        n1.ArchivesPath = QStringLiteral("/a/");
        db->AddNode(add(n1));
        TSessionDescr s1;
        s1.Name = QStringLiteral("Nightly");
        // The session lists the node with lower-case 'é' against the node's 'É'.
        s1.NodeNames = QStringList{QStringLiteral("cabin \u00e9")};
        TSessionDescr s2 = s1;
        s2.Name = QStringLiteral("Second");
        // s1 keeps its default Active; s2 and s3 are set active and both list the node.
        s2.Active = 1;
        TSessionDescr s3 = s2;
        s3.Name = QStringLiteral("Third");
        db->AddSession(add(s1));
        db->AddSession(add(s2));
        db->AddSession(add(s3));
        TRecovDescr r;
        r.ReportFile = QStringLiteral("/A/x.qvl");
        db->AddRecovery(add(r));

        // -7 shows whether a lookup writes the index: a miss leaves it as it was.
        int index = -7;
        QVERIFY(db->FindGroup(QStringLiteral("north"), index));
        QCOMPARE(index, 0);
        index = -7;
        QVERIFY(!db->FindGroup(QStringLiteral("south"), index));
        QCOMPARE(index, -7);
        QVERIFY(db->FindNode(QStringLiteral("CABIN \u00e9"), index));
        // Report-file keys compare exactly, so the lower-case path misses and the index stays 0.
        QVERIFY(!db->FindRecovery(QStringLiteral("/a/x.qvl"), index));
        QCOMPARE(index, 0);
        QVERIFY(db->FindRecovery(QStringLiteral("/A/x.qvl"), index));
        QVERIFY(!db->FindKzbRecovery(QStringLiteral("/A/x.qvl"), index));

        // The first active session that lists the node wins: Second at 1, not Third at 2.
        QVERIFY(db->FindActiveSessionOfNode(QStringLiteral("CABIN \u00c9"), index));
        QCOMPARE(index, 1); // the inactive first session is skipped

        QVERIFY(boxes().isEmpty());
        QVERIFY(!db->IsNameInUse(QStringLiteral("Fresh")));
        QVERIFY(boxes().isEmpty());
        // A session name is in use in any letter case, and a hit logs the rename message once; a
        // free name logs nothing.
        QVERIFY(db->IsNameInUse(QStringLiteral("nightly")));
        QCOMPARE(boxes(), QStringList{QStringLiteral("Cannot rename. Name already exists. Input a different name.")});
    }

    void defaultPppAddress()
    {
        QCOMPARE(ReadDefaultPppAddress(), QStringLiteral("192.168.55.1"));
        {
            Registry reg;
            QVERIFY(reg.OpenKey(QStringLiteral("Defaults"), true));
            QVERIFY(reg.WriteString(QStringLiteral("DefaultPppAddress"), QStringLiteral("10.20.30.40")));
        }
        // Built directly rather than with makeDb, so the address comes from the registry and not
        // from SetDefaultPppAddress.
        TSiteDatabase db(folder(), 1);
        QCOMPARE(db.DefaultPppAddress(), QStringLiteral("10.20.30.40"));
        const TNodeDescr node = db.NewNodeDefaults();
        QCOMPARE(node.Ras.tcpipser, QStringLiteral("10.20.30.40"));
        // New nodes archive under "Archives" in the program folder.
        QCOMPARE(node.ArchivesPath, folder() + QStringLiteral("Archives"));
        QCOMPARE(node.Com.BaudRate, 3);
        QCOMPARE(node.Com.NodeId, 1);
        QCOMPARE(node.Ras.tcpmode, 1);
        QCOMPARE(node.Ras.tcpipeth, QStringLiteral("192.168.0.250"));
        // The key is removed so later runs start again from the default address.
        Registry().DeleteKey(QStringLiteral("Defaults"));
    }
};

TW_TEST_MAIN(TestSiteDatabase)
#include "tst_sitedb.moc"
