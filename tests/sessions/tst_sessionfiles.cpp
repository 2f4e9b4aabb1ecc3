// The files of a session's readings and hand-offs: the loader's job and
// acknowledge files, loader recovery entries, the reading report, the target
// names of a reading and the session log file.
#include "TestMain.h"

#include "model/IniText.h"
#include "model/KzbFiles.h"
#include "model/MainSite.h"
#include "model/ReadingReport.h"
#include "model/Utils.h"
#include "platform/DateTime.h"
#include "sessions/Schedule.h"
#include "sessions/SchedulerLog.h"
#include "sessions/RecoveryLists.h"
#include "sessions/SessionRecords.h"
#include "link/ArchiveFiles.h"
#include "link/ReadingRecovery.h"
#include "link/Read.h"
#include "platform/AnsiText.h"

#include <csignal>
#include <sys/resource.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtEndian>

#include <cmath>
#include <cstring>

using namespace tw;

namespace {

using twtest::readFile;

// Wraps the shared writer in QVERIFY so that a failed write is recorded against the running case.
// QVERIFY returns only from this helper, so the calling slot goes on, and its later checks will
// usually fail as well.
void writeAll(const QString &path, const QByteArray &bytes) { QVERIFY(twtest::writeFile(path, bytes)); }

// An acknowledge file as a loader writes it, with one key replaced (or left out
// when the value is null).
QByteArray ackText(const QByteArray &key = {}, const QByteArray &value = {})
{
    // The keys of the three sections, one per line. A key is found by the exact prefix "key=", so
    // "Archive1" matches only its own line, not a line whose key merely starts with it.
    QList<QByteArray> lines{"[LOGIN]", "Remote Connection=1", "Use IP Address=0", "Remote PC Name=dbhost",
                            "Remote IP Address=10.0.0.5", "Database=c:\\kzb\\kzb.gdb", "Username=SYSDBA",
                            "Rolename=R1", "Password=A1B2C3", "[NODE]", "Session Name=Night",
                            "Session Description=", "Node Name=Site1", "Node Description=", "Serial Number=SN1",
                            "Mode=VQM", "Qvl Filename=/data/Site1_141106_1030.qvl", "New Campaign=0", "Instance=3",
                            "AcknowledgeFile=/kzb/x.akf", "Check Duplicate=1", "[IMPORT]",
                            "DateTime=06/11/2014 15.30.45", "ExitCode=3", "ErrorMessage=db 100% down",
                            "Archive1=1", "Archive2=0", "Archive3=2", "Archive4=1", "Archive5=1", "Archive6=1",
                            "Archive7=1", "Archive8=1", "Archive9=7"};
    // Lines end in a bare LF, not CR LF, so every reader fed this text must take both endings.
    QByteArray out;
    for (const QByteArray &line : lines) {
        // The default key is empty, which keeps every line. Otherwise the matching line is
        // replaced or dropped.
        if (!key.isEmpty() && line.startsWith(key + '=')) {
            // A null value drops the key, while an empty but non-null one writes it bare:
            // ackText("Session Name") gives no such line at all, and ackText("Session Name", "")
            // gives "Session Name=".
            if (!value.isNull())
                out += key + '=' + value + '\n';
            continue;
        }
        out += line + '\n';
    }
    return out;
}

} // namespace

// Qt Test runs each private slot as one case. A slot ending in _data fills the rows that the slot
// of the same name reads with QFETCH, and that slot runs once per row.
class TestSessionFiles : public QObject {
    Q_OBJECT

private slots:
    void iniKeepsOrderAndTextAsItIs()
    {
        TIniText ini;
        // The value holds ';', '=', quotes and "%s"; all are written as they are, with no quoting
        // or escaping.
        ini.SetValue(QStringLiteral("NODE"), QStringLiteral("B"), QStringLiteral("x;y=\"z\" %s"));
        ini.SetValue(QStringLiteral("LOGIN"), QStringLiteral("A"), QStringLiteral("two\r\nlines"));
        // Sections are found without regard to case, so "node" adds key "c" to the existing NODE
        // section, and the key keeps the case it was given.
        ini.SetValue(QStringLiteral("node"), QStringLiteral("c"), QString(QChar(0xE9)));
        // Sections keep the order they were first set, and every line ends in CR LF. The CR and
        // the LF inside a value each become one space ("two\r\nlines" turns into "two  lines").
        // The non-ASCII character is written as the single byte \xE9, not as a UTF-8 pair.
        QCOMPARE(ini.ToBytes(), QByteArray("[NODE]\r\nB=x;y=\"z\" %s\r\nc=\xE9\r\n[LOGIN]\r\nA=two  lines\r\n"));
        // Reading back trims the spaces around '=', takes LF and CR LF endings alike, and skips a
        // line without '=', such as "junk".
        const TIniText back = TIniText::FromBytes("[NODE]\nB = v1\r\njunk\n[LOGIN]\nA=\n");
        QCOMPARE(back.Value(QStringLiteral("node"), QStringLiteral("b")), QStringLiteral("v1"));
        // A key that is present with an empty value yields the empty string, not the default. Only
        // an absent key falls back to the default, as the next check shows.
        QCOMPARE(back.Value(QStringLiteral("LOGIN"), QStringLiteral("A"), QStringLiteral("d")), QString());
        QCOMPARE(back.Value(QStringLiteral("LOGIN"), QStringLiteral("Z"), QStringLiteral("d")), QStringLiteral("d"));
    }

    // Builds a loader job from the values a session passes on, then checks the written bytes, the
    // paired acknowledge name and the file mode.
    void jobFileBytesNameAndMode()
    {
        QTemporaryDir dir;
        TKzbJobValues v;
        TKzbDescr kzb;
        kzb.RemoteConnection = 1;
        kzb.RemotePCName = QStringLiteral("dbhost");
        kzb.Database = QStringLiteral("c:\\kzb\\kzb.gdb");
        kzb.Username = QStringLiteral("SYSDBA");
        kzb.Password = QStringLiteral("0A1B");
        kzb.NewCampaign = 0;
        // SetKzbLogin copies the login part of the descriptor into the job values. Fields left at
        // their defaults here, such as the remote IP address and the role name, come out empty in
        // the job file.
        SetKzbLogin(v, kzb);
        // The line break in the name is written as a space ("Night run"); a raw newline would end
        // the ini line early.
        v.SessionName = QStringLiteral("Night\nrun");
        v.NodeName = QStringLiteral("Site1");
        v.SerialNumber = QStringLiteral("SN1");
        v.ModuleType = mtVQM;
        v.QvlFilename = QStringLiteral("/data/Site1_141106_1030.qvl");
        v.Instance = 2;
        v.CheckDuplicate = true;
        // The id is twelve digits in the order day, month, two-digit year, hour, minute, second.
        v.SessionId = KzbSessionIdOf(EncodeDate(2014, 11, 6) + EncodeTime(15, 30, 45, 0));
        QCOMPARE(v.SessionId, QStringLiteral("061114153045"));
        TKzbJobFile job;
        QString error;
        // The folder is given with a trailing slash here and without one for the second job; both
        // must work.
        QVERIFY(CreateKzbJobFile(dir.path() + QLatin1Char('/'), v, true, job, error));
        QVERIFY(job.JobPath.endsWith(QLatin1String(".kzb")));
        // The acknowledge path is the job path with its four-character ".kzb" replaced by ".akf".
        // It must not exist yet when the job is made.
        QCOMPARE(job.AckPath, job.JobPath.left(job.JobPath.size() - 4) + QStringLiteral(".akf"));
        QVERIFY(!QFileInfo::exists(job.AckPath));
        // The job holds the database password, so neither group nor others may read it, and others
        // may not write it.
        QCOMPARE(QFileInfo(job.JobPath).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteOther),
                 QFile::Permissions());
        // Keys come in a fixed order, each section complete, with empty values written bare;
        // "Session ID" is the last key.
        const QByteArray expected = "[LOGIN]\r\nRemote Connection=1\r\nUse IP Address=0\r\nRemote PC Name=dbhost\r\n"
                                    "Remote IP Address=\r\nDatabase=c:\\kzb\\kzb.gdb\r\nUsername=SYSDBA\r\n"
                                    "Rolename=\r\nPassword=0A1B\r\n[NODE]\r\nSession Name=Night run\r\n"
                                    "Session Description=\r\nNode Name=Site1\r\nNode Description=\r\n"
                                    "Serial Number=SN1\r\nMode=VQM\r\n"
                                    "Qvl Filename=/data/Site1_141106_1030.qvl\r\nNew Campaign=0\r\n"
                                    "Instance=2\r\nAcknowledgeFile="
            + job.AckPath.toLatin1() + "\r\nCheck Duplicate=1\r\nSession ID=061114153045\r\n";
        QCOMPARE(readFile(job.JobPath), expected);

        // Without an acknowledgement the key stays, empty.
        TKzbJobFile second;
        // With false no acknowledge file is asked for, yet the AcknowledgeFile key is still
        // written, empty.
        QVERIFY(CreateKzbJobFile(dir.path(), v, false, second, error));
        // Two jobs in one folder never share a name.
        QVERIFY(second.JobPath != job.JobPath);
        QVERIFY(readFile(second.JobPath).contains("\r\nAcknowledgeFile=\r\n"));
    }

    // A stem whose acknowledge file or job file exists is passed over.
    void jobNameCollision()
    {
        // setKzbJobStemSource replaces the generated stem so that collisions can be forced. "a" is
        // passed over because a.akf exists, "b" because b.kzb exists, and "c" is used.
        QTemporaryDir dir;
        QVERIFY(twtest::writeFile(dir.filePath(QStringLiteral("a.akf")), "old answer"));
        QVERIFY(twtest::writeFile(dir.filePath(QStringLiteral("b.kzb")), "old job"));
        QStringList stems{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")};
        setKzbJobStemSource([&] { return stems.takeFirst(); });
        TKzbJobValues v;
        TKzbJobFile job;
        QString error;
        const bool made = CreateKzbJobFile(dir.path(), v, true, job, error);
        // The default source is put back before any check. A failing QVERIFY returns at once and
        // would otherwise leave the fixed list in place for later cases.
        setKzbJobStemSource({});
        QVERIFY(made);
        QCOMPARE(job.JobPath, dir.filePath(QStringLiteral("c.kzb")));
        // Names that are passed over are only skipped: the old files keep their bytes.
        QCOMPARE(readFile(dir.filePath(QStringLiteral("a.akf"))), QByteArray("old answer"));
        QCOMPARE(readFile(dir.filePath(QStringLiteral("b.kzb"))), QByteArray("old job"));
    }

    // Loader Session IDs keep their twelve digits of a local second but never
    // repeat: not for two jobs in one second, not when the wall clock repeats a
    // second (an hour that comes twice, a clock set back), and not for an id that
    // another copy on the same home gave (kept in the shared file, and after a
    // restart).
    void loaderSessionIdsNeverRepeat()
    {
        // NewKzbSessionId starts from the wall second it is given. When that id was handed out
        // already, it moves on to the next free second, and the shared file records each id given.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("kzbids.dat"));
        const TDateTime second = EncodeDate(2015, 10, 25) + EncodeTime(2, 40, 0, 0);
        SetKzbSessionIdFile(file);
        // Another copy gave 02:40:00 already.
        QVERIFY(twtest::writeFile(file, QByteArray::number(qint64(std::llround(second * 86400.0))) + "\n"));
        // 02:40:00 is already taken in the file, so the first id is 02:40:01, then 02:40:02, then
        // 02:40:03, although all three calls ask for 02:40:00.
        QCOMPARE(NewKzbSessionId(second), QStringLiteral("251015024001"));
        QCOMPARE(NewKzbSessionId(second), QStringLiteral("251015024002"));
        // The same wall second an hour later (the repeated hour), and a later one.
        QCOMPARE(NewKzbSessionId(second), QStringLiteral("251015024003"));
        // A request ten seconds later finds its second free and keeps it as it is.
        QCOMPARE(NewKzbSessionId(second + EncodeTime(0, 0, 10, 0)), QStringLiteral("251015024010"));
        // Five lines: the one written above plus the four ids just given.
        QCOMPARE(readFile(file).count('\n'), 5);
        // With no file set, the ids given in this process are still remembered. A later request
        // for 02:40:01 finds :01, :02 and :03 taken and returns :04.
        SetKzbSessionIdFile(QString());
        // Without the file the process still never repeats itself.
        QCOMPARE(NewKzbSessionId(second + EncodeTime(0, 0, 1, 0)), QStringLiteral("251015024004"));
    }

    // A loader that is there but does not start (its interpreter is missing): the
    // job written for it, which holds the loader's login, does not stay behind, in
    // the loader recovery run and in the manual reading's hand-off alike.
    void jobRemovedWhenTheLoaderDoesNotStart_data()
    {
        // The same missing-loader case, run through both hand-offs that write a loader job.
        QTest::addColumn<bool>("recovery");
        QTest::newRow("loader recovery") << true;
        QTest::newRow("manual reading") << false;
    }
    void jobRemovedWhenTheLoaderDoesNotStart()
    {
        QFETCH(bool, recovery);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        // The loader is a script whose "#!" line names an interpreter that does not exist: the
        // file is there and executable, yet starting it fails.
        const QString loader = folder + kLoaderProgramName;
        writeAll(loader, "#!/nonexistent/interpreter\n");
        // Owner read, write and execute only, so the failure comes from the interpreter and not
        // from the file mode.
        QVERIFY(QFile::setPermissions(loader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QString error;
        if (recovery) {
            TRecovKZBDescr entry;
            entry.ReportFile = folder + QStringLiteral("N_141106_1030.qvl");
            entry.Password = QStringLiteral("A1B2C3");
            TKzbJobFile job;
            // The recovery hand-off is given the folder that holds the loader. It must report
            // failure and leave no acknowledge path for a caller to wait on.
            QVERIFY(!WriteLoaderJobForRecovery(entry, folder, false, EncodeDate(2014, 11, 6), job, error));
            QVERIFY(job.AckPath.isEmpty());
        } else {
            TRecovDescr reading;
            reading.ReportFile = folder + QStringLiteral("N_141106_1030.qvl");
            reading.Kzb.LoaderProgram = loader;
            reading.Kzb.Password = QStringLiteral("A1B2C3");
            // The manual reading names the loader program itself in its Kzb descriptor.
            QVERIFY(!WriteLoaderJobForReading(reading, TKZBLoaderInsert(), 1, false, EncodeDate(2014, 11, 6), error));
        }
        // In both branches the failure carries a message, and only the loader is left in the
        // folder: no job file holding the password and no acknowledge file.
        QVERIFY(!error.isEmpty());
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{kLoaderProgramName});
    }

    // A kept reading handed on by the operator (its Recovery, a repair) gives the
    // loader the session that made it: its name, and its description while the
    // session is still there. A manual reading names none.
    void jobOfAKeptReadingNamesItsSession_data()
    {
        // Three rows: the session is still in the database, the session was deleted since the
        // reading, and the reading has no session name.
        QTest::addColumn<QString>("sessionName");
        QTest::addColumn<bool>("sessionThere");
        QTest::addColumn<QString>("description");
        QTest::newRow("its session") << QStringLiteral("Nightly") << true << QStringLiteral("Feeders, every night");
        QTest::newRow("session deleted since") << QStringLiteral("Nightly") << false << QString();
        QTest::newRow("manual reading") << QString() << true << QString();
    }
    void jobOfAKeptReadingNamesItsSession()
    {
        QFETCH(QString, sessionName);
        QFETCH(bool, sessionThere);
        QFETCH(QString, description);
        QTemporaryDir dir;
        // The site database starts empty in the temporary folder; the session is added only in the
        // rows that keep it.
        TSiteDatabase db(dir.path() + QLatin1Char('/'), 1);
        if (sessionThere) {
            auto session = std::make_unique<TSessionDescr>();
            session->Name = QStringLiteral("Nightly");
            session->Description = QStringLiteral("Feeders, every night");
            QVERIFY(db.Sessions().Add(std::move(session)));
        }
        TRecovDescr reading;
        reading.ReportFile = dir.path() + QStringLiteral("/N_141106_1030.qvl");
        reading.NodeName = QStringLiteral("N");
        reading.SessionName = sessionName;
        // The loader program does not exist, so the call fails. The job values it prepared still
        // come back through the pointer, and the checks below rely on that.
        reading.Kzb.LoaderProgram = dir.path() + QStringLiteral("/missing.exe");
        TKzbJobValues job;
        QString error;
        QVERIFY(!WriteLoaderJobForReading(reading, TKZBLoaderInsert(), 1, false, EncodeDate(2014, 11, 6), error, &job,
                                          nullptr, &db));
        // The description is looked up in db by session name. When the session is found, its
        // description is copied; when it is gone, the description stays empty while the name is
        // kept.
        QCOMPARE(job.SessionName, sessionName);
        QCOMPARE(job.SessionDescription, description);
        // The report file named by the reading is what the loader is told to import.
        QCOMPARE(job.QvlFilename, reading.ReportFile);
    }

    // Two unusable folders: a path that runs through a regular file, which can never be opened,
    // and a folder that is missing.
    void jobFileInUnusableFolder()
    {
        QTemporaryDir dir;
        const QString regular = dir.filePath(QStringLiteral("plain"));
        writeAll(regular, "x");
        TKzbJobValues v;
        TKzbJobFile job;
        QString error;
        QVERIFY(!CreateKzbJobFile(regular + QStringLiteral("/sub/"), v, true, job, error));
        QVERIFY(!error.isEmpty());
        // The failure leaves nothing behind next to "plain".
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("plain")});
        // A missing folder is named, not only the system's "No such file".
        const QString missing = dir.filePath(QStringLiteral("kzbloader/"));
        QVERIFY(!CreateKzbJobFile(missing, v, true, job, error));
        // For a missing folder the message names it in exactly this wording, and the folder is not
        // created.
        QCOMPARE(error, QStringLiteral("The loader folder %1 does not exist.").arg(missing));
        QVERIFY(!QFileInfo::exists(missing));
    }

    // Rows for ReadLoaderAcknowledge. "settled" means the wait callback ran: it runs for each file
    // with content, but not for a missing or empty file, which stays pending.
    void acknowledgeAnswers_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("pending");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("settled");
        QTest::newRow("missing") << QByteArray() << true << 0 << QString() << false;
        QTest::newRow("empty") << QByteArray("") << true << 0 << QString() << false;
        // "ExitCode=1" drops the message, while "ExitCode=01" reads as 1 and keeps it, as these
        // two rows show. A zero keeps its message too.
        QTest::newRow("success ignores message")
            << QByteArray("[IMPORT]\nExitCode=1\nErrorMessage=x\n") << false << 1 << QString() << true;
        QTest::newRow("01 keeps message")
            << QByteArray("[IMPORT]\r\nExitCode=01\r\nErrorMessage=m\r\n") << false << 1 << QStringLiteral("m") << true;
        QTest::newRow("zero") << QByteArray("[IMPORT]\nExitCode=0\nErrorMessage=bad\n") << false << 0
                              << QStringLiteral("bad") << true;
        // Without a usable exit code the answer is settled with -1. With no key, or no [IMPORT]
        // section, the message is empty, while a value that is not a number keeps it.
        QTest::newRow("no exit code") << QByteArray("[IMPORT]\nErrorMessage=x\n") << false << -1 << QString() << true;
        QTest::newRow("sectionless") << QByteArray("ExitCode=1\n") << false << -1 << QString() << true;
        QTest::newRow("not a number") << QByteArray("[IMPORT]\nExitCode=abc\nErrorMessage=e\n") << false << -1
                                      << QStringLiteral("e") << true;
        // A negative code is taken as written.
        QTest::newRow("negative") << QByteArray("[IMPORT]\nExitCode=-5\n") << false << -5 << QString() << true;
    }
    void acknowledgeAnswers()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, pending);
        QFETCH(int, exitCode);
        QFETCH(QString, message);
        QFETCH(bool, settled);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.akf"));
        // The "missing" row writes nothing, while the "empty" row writes a file of no bytes.
        if (!content.isNull())
            writeAll(path, content);
        bool waited = false;
        // The callback stands for the wait for a loader still writing; recording that it ran is
        // how "settled" is checked.
        const TKzbAnswer a = ReadLoaderAcknowledge(path, [&] { waited = true; });
        QCOMPARE(a.Pending, pending);
        QCOMPARE(waited, settled);
        // A pending answer has no exit code or message worth comparing.
        if (!pending) {
            QCOMPARE(a.ExitCode, exitCode);
            QCOMPARE(a.Message, message);
        }
    }

    // An answer of 3 GB (sparse: no byte of it on the disk) is no loader's: it is
    // refused at once, unread and without the wait for a loader still writing, as
    // an answer without an exit code is (the reading stays listed), its size named.
    void answerOfThreeGigabytesIsRefused()
    {
        // Resizing the new file makes it 3 << 30 = 3221225472 bytes without writing any data.
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.akf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(qint64(3) << 30));
        f.close();
        QElapsedTimer clock;
        clock.start();
        bool waited = false;
        const TKzbAnswer a = ReadLoaderAcknowledge(path, [&] { waited = true; });
        // A result in under a second shows the file was not read through; the elapsed time is
        // printed if the check fails.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        QVERIFY(!waited);
        QVERIFY(!a.Pending);
        QVERIFY(!KzbAnswerSucceeded(a));
        QCOMPARE(a.ExitCode, -1);
        // The message starts with the file path and names the size in bytes, 3221225472.
        QVERIFY2(a.Message.startsWith(path) && a.Message.contains(QStringLiteral("3221225472")), qPrintable(a.Message));
    }

    // Rows for AddKzbRecoveryEntry, each changing one key of ackText. An empty "field" on a
    // failing row means a bad value. A named field means that key was missing or, for the serial
    // number, empty.
    void loaderEntryFromAcknowledge_data()
    {
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("value");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("field");
        QTest::newRow("complete") << QByteArray() << QByteArray() << true << QString();
        QTest::newRow("empty session description") << QByteArray("Session Description") << QByteArray("")
                                                   << true << QString();
        // A manual reading's job has an empty session name, so an empty value is allowed; a
        // missing key is not.
        QTest::newRow("empty session name (a manual reading's job)")
            << QByteArray("Session Name") << QByteArray("") << true << QString();
        QTest::newRow("missing session name") << QByteArray("Session Name") << QByteArray() << false
                                              << QStringLiteral("Session Name");
        // Either the remote PC name or the IP address may be empty while the other is set.
        QTest::newRow("pc name empty, ip set") << QByteArray("Remote PC Name") << QByteArray("") << true << QString();
        QTest::newRow("ip empty, pc name set") << QByteArray("Remote IP Address") << QByteArray("") << true
                                               << QString();
        QTest::newRow("missing login key") << QByteArray("Remote Connection") << QByteArray() << false
                                           << QStringLiteral("Remote Connection");
        QTest::newRow("empty serial") << QByteArray("Serial Number") << QByteArray("") << false
                                      << QStringLiteral("Serial Number");
        QTest::newRow("missing archive 9") << QByteArray("Archive9") << QByteArray() << false
                                           << QStringLiteral("Archive9");
        // A non-numeric instance and an impossible day both fail as bad values, without a field
        // name.
        QTest::newRow("instance not a number") << QByteArray("Instance") << QByteArray("x") << false << QString();
        QTest::newRow("bad date") << QByteArray("DateTime") << QByteArray("31/02/2014 10.00.00") << false
                                  << QString();
        // An unknown mode is not refused; it is read as VQM.
        QTest::newRow("other mode is VQM") << QByteArray("Mode") << QByteArray("XYZ") << true << QString();
    }
    void loaderEntryFromAcknowledge()
    {
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, value);
        QFETCH(bool, ok);
        QFETCH(QString, field);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("a.akf"));
        writeAll(path, ackText(key, value));
        // Each row works on a fresh, empty site database, so the count below is either 1 or 0.
        TSiteDatabase db(dir.path(), 3);
        TKzbEntryError kind;
        QString error;
        QCOMPARE(AddKzbRecoveryEntry(db, path, kind, error), ok);
        QCOMPARE(db.KzbRecoveryCount(), ok ? 1 : 0);
        if (!ok) {
            QCOMPARE(error, field);
            // The kind follows from the field: a named field gives MissingField, an empty one
            // gives BadValue.
            QCOMPARE(kind, field.isEmpty() ? TKzbEntryError::BadValue : TKzbEntryError::MissingField);
            return;
        }
        // The fields of the single entry, taken from ackText's unchanged lines.
        const TRecovKZBDescr &e = *db.KzbRecoveries()[0];
        QCOMPARE(e.ModuleType, int(mtVQM));
        QCOMPARE(e.Instance, 3);
        QCOMPARE(e.ExitCode, 3);
        QCOMPARE(e.ErrorMessage, QStringLiteral("db 100% down"));
        QCOMPARE(e.ReportFile, QStringLiteral("/data/Site1_141106_1030.qvl"));
        QCOMPARE(e.CheckDuplicates, quint8(1));
        QCOMPARE(e.Password, QStringLiteral("A1B2C3"));
        // DateTime is read day first, with dots between the time parts.
        QCOMPARE(e.LoaderTime, EncodeDate(2014, 11, 6) + EncodeTime(15, 30, 45, 0));
        // ArchiveN lands at index N - 1. Archive3=2 puts 2 at index 2, Archive9=7 puts 7 at index
        // 8, and index 9, which no key fills, stays 0.
        QCOMPARE(e.ArchiveResults[2], 2);
        QCOMPARE(e.ArchiveResults[8], 7);
        QCOMPARE(e.ArchiveResults[9], 0);
    }

    // The two ways an entry fails before the file is parsed: no file, and a table with no free
    // place.
    void loaderEntryMissingFileOrFullTable()
    {
        QTemporaryDir dir;
        TSiteDatabase db(dir.path(), 1);
        TKzbEntryError kind;
        QString error;
        const QString path = dir.filePath(QStringLiteral("a.akf"));
        QVERIFY(!AddKzbRecoveryEntry(db, path, kind, error));
        QCOMPARE(kind, TKzbEntryError::FileMissing);
        // The message is this fixed text followed by the path.
        QCOMPARE(error, QStringLiteral("File not exists: ") + path);
        writeAll(path, ackText());
        // Empty entries fill the table until IsFull reports it; a real file is then refused with
        // Full.
        while (!db.KzbRecoveries().IsFull())
            db.KzbRecoveries().Add(std::make_unique<TRecovKZBDescr>());
        QVERIFY(!AddKzbRecoveryEntry(db, path, kind, error));
        QCOMPARE(kind, TKzbEntryError::Full);
        QCOMPARE(error, QStringLiteral("Structure full."));
        // A refused acknowledge file is not deleted.
        QVERIFY(QFileInfo::exists(path));
    }

    // Rows of expected archive names per module. The list has one slot per archive of the module:
    // four for PWH, two for TRS, one for FLK and fourteen for VQM. An unselected slot is empty.
    void targetNames_data()
    {
        QTest::addColumn<QString>("seed");
        QTest::addColumn<int>("module");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QString>("report");
        QTest::addColumn<QStringList>("files");
        // In PWH, slot 0 takes ".wms" and slot 2 takes ".hms".
        QTest::newRow("pwh 0 and 2") << QStringLiteral("A") << int(mtPWH) << QList<int>{0, 2}
                                     << QStringLiteral("/data/A_141106_1030.qvl")
                                     << QStringList{QStringLiteral("A_141106_1030.wms"), QString(),
                                                    QStringLiteral("A_141106_1030.hms"), QString()};
        // With no seed the names start at the time, with no leading underscore. TRS slot 1 takes
        // ".wms".
        QTest::newRow("no seed trs") << QString() << int(mtTRS) << QList<int>{1}
                                     << QStringLiteral("/data/141106_1030.qvl")
                                     << QStringList{QString(), QStringLiteral("141106_1030.wms")};
        // The single FLK archive is named even though no slot was selected.
        QTest::newRow("flk unselected") << QStringLiteral("F") << int(mtFLK) << QList<int>{}
                                        << QStringLiteral("/data/F_141106_1030.qvl")
                                        << QStringList{QStringLiteral("F_141106_1030.fms")};
        // Both selected VQM slots, 0 and 5, take one and the same ".rpy" name.
        QStringList vqm(14);
        vqm[0] = vqm[5] = QStringLiteral("V_141106_1030.rpy");
        QTest::newRow("vqm") << QStringLiteral("V") << int(mtVQM) << QList<int>{0, 5}
                             << QStringLiteral("/data/V_141106_1030.qvl") << vqm;
    }
    void targetNames()
    {
        QFETCH(QString, seed);
        QFETCH(int, module);
        QFETCH(QList<int>, selected);
        QFETCH(QString, report);
        QFETCH(QStringList, files);
        TNodeDescr node;
        node.Name = QStringLiteral("N");
        node.ArchivesSeed = seed;
        node.ArchivesPath = QStringLiteral("/data");
        TSessionDescr session;
        session.ModuleType = module;
        for (int i : selected)
            session.ReadArchive[size_t(i)] = 1;
        // The reading time carries 59 seconds, but names use hours and minutes only ("1030"), with
        // the date as two-digit year, month and day.
        const auto r = NewSessionReading(session, node, EncodeDate(2014, 11, 6) + EncodeTime(10, 30, 59, 0));
        QCOMPARE(r->ReportFile, report);
        QCOMPARE(r->ArchiveFiles, files);
        // The report name is built from ArchivesPath, with or without its trailing slash, without
        // doubling the slash. For this time the date part has eight digits.
        node.ArchivesPath = QStringLiteral("/data/");
        QCOMPARE(SessionReportFileName(node, EncodeDate(1999, 1, 2) + EncodeTime(3, 4, 0, 0)),
                 QStringLiteral("/data/") + (seed.isEmpty() ? QString() : seed + QLatin1Char('_'))
                     + QStringLiteral("19990102_0304.qvl"));
    }

    // A reading keeps the names it is given unless an earlier reading of the
    // folder holds one of them (a file, or a recovery entry's key): then every
    // name takes the first suffix that frees them all.
    void uniqueNames_data()
    {
        // Each row gives the files already in the data folder, a recovery entry's report name, and
        // the suffix the reading must end with.
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("suffix");
        // A ".old" file with the same stem does not block the name.
        QTest::newRow("first reading") << QStringList{QStringLiteral("A_141106_1030.old")} << QString() << QString();
        QTest::newRow("report") << QStringList{QStringLiteral("A_141106_1030.qvl")} << QString() << QStringLiteral("_2");
        QTest::newRow("temporary file") << QStringList{QStringLiteral("A_141106_1030.tmp")} << QString()
                                        << QStringLiteral("_2");
        QTest::newRow("an archive") << QStringList{QStringLiteral("A_141106_1030.hms")} << QString()
                                    << QStringLiteral("_2");
        // The recovery entry blocks the name although its stem and extension differ in case.
        QTest::newRow("recovery entry") << QStringList{} << QStringLiteral("a_141106_1030.QVL") << QStringLiteral("_2");
        // ".wms" blocks the plain name and "_2.tmp" blocks "_2", so "_3" is the first suffix that
        // frees all the names.
        QTest::newRow("suffix taken too") << QStringList{QStringLiteral("A_141106_1030.wms"),
                                                        QStringLiteral("A_141106_1030_2.tmp")}
                                          << QString() << QStringLiteral("_3");
    }
    void uniqueNames()
    {
        QFETCH(QStringList, files);
        QFETCH(QString, entry);
        QFETCH(QString, suffix);
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/data/");
        QVERIFY(QDir().mkpath(folder));
        for (const QString &name : files) {
            QFile f(folder + name);
            QVERIFY(f.open(QIODevice::WriteOnly));
        }
        // The database lives in its own folder beside the data folder; only its recovery list is
        // used here.
        TSiteDatabase db(home.path() + QStringLiteral("/prog/"), 1);
        if (!entry.isEmpty()) {
            auto e = std::make_unique<TRecovDescr>();
            e->ReportFile = folder + entry;
            db.Recoveries().Add(std::move(e));
        }
        TNodeDescr node;
        node.ArchivesSeed = QStringLiteral("A");
        node.ArchivesPath = folder;
        TSessionDescr session;
        session.ModuleType = mtPWH;
        session.ReadArchive[0] = session.ReadArchive[2] = 1;
        const auto r = NewSessionReading(session, node, EncodeDate(2014, 11, 6) + EncodeTime(10, 30, 0, 0));
        // Returns true only when a suffix had to be added.
        QCOMPARE(MakeReadingNamesUnique(*r, &db), !suffix.isEmpty());
        const QString stem = QStringLiteral("A_141106_1030") + suffix;
        // One suffix applies to the report and to every archive name; empty slots stay empty.
        QCOMPARE(r->ReportFile, folder + stem + QStringLiteral(".qvl"));
        QCOMPARE(r->ArchiveFiles, (QStringList{stem + QStringLiteral(".wms"), QString(), stem + QStringLiteral(".hms"),
                                              QString()}));
    }

    // Two copies of the program start a reading of one node in one minute: each
    // has its own list, and neither has written a file yet. The names are claimed
    // on the disk, so the second gets "_2" from the claim, for all its names. A
    // claim whose report was never written is given back; a written report stays.
    void namesAreClaimedAcrossCopies()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/data/");
        QVERIFY(QDir().mkpath(folder));
        // Both databases share one program folder but are numbered 1 and 2, each with its own
        // lists.
        TSiteDatabase one(home.path() + QStringLiteral("/prog/"), 1), two(home.path() + QStringLiteral("/prog/"), 2);
        TNodeDescr node;
        node.ArchivesSeed = QStringLiteral("A");
        node.ArchivesPath = folder;
        TSessionDescr session;
        session.ModuleType = mtPWH;
        session.ReadArchive[0] = session.ReadArchive[2] = 1;
        const TDateTime due = EncodeDate(2014, 11, 6) + EncodeTime(10, 30, 0, 0);
        TReadingRecovery first(one), second(two);
        // StartNew claims the report name on disk at once; the second reading sees that claim and
        // takes "_2".
        first.StartNew(NewSessionReading(session, node, due));
        second.StartNew(NewSessionReading(session, node, due));
        const QString plain = folder + QStringLiteral("A_141106_1030.qvl");
        const QString other = folder + QStringLiteral("A_141106_1030_2.qvl");
        QCOMPARE(first.Record()->ReportFile, plain);
        QCOMPARE(second.Record()->ReportFile, other);
        QCOMPARE(second.Record()->ArchiveFiles, (QStringList{QStringLiteral("A_141106_1030_2.wms"), QString(),
                                                             QStringLiteral("A_141106_1030_2.hms"), QString()}));
        // The claim is the report file itself, present although nothing has written the report.
        QVERIFY(QFileInfo::exists(plain));
        QVERIFY(second.WriteReport());
        // Clear removes the first reading's claim, whose report was never written. The second
        // reading's written report stays.
        first.Clear();
        second.Clear();
        QVERIFY(!QFileInfo::exists(plain));
        QVERIFY(QFileInfo(other).size() > 0);
        // The name given back is free again: the next reading takes it.
        TReadingRecovery third(one);
        // The freed plain name is taken again by a new reading.
        third.StartNew(NewSessionReading(session, node, due));
        QCOMPARE(third.Record()->ReportFile, plain);
    }

    // At a start, the temporary files of readings that no recovery entry names
    // are found in every archives folder, each once; one of no more than an empty
    // container's header holds no data and is not.
    void unlistedTempFiles()
    {
        // Three folders: one is a node's archives folder, one is passed in the extra list, and one
        // is known only through a recovery entry's report.
        QTemporaryDir home;
        const QString nodes = home.path() + QStringLiteral("/nodes/");
        const QString quick = home.path() + QStringLiteral("/quick/");
        const QString other = home.path() + QStringLiteral("/other/");
        for (const QString &folder : {nodes, quick, other})
            QVERIFY(QDir().mkpath(folder));
        for (const QString &path : {nodes + QStringLiteral("listed.tmp"), nodes + QStringLiteral("orphan.TMP"),
                                    nodes + QStringLiteral("report.qvl"), quick + QStringLiteral("q.tmp"),
                                    other + QStringLiteral("entry.tmp"), other + QStringLiteral("lost.tmp"),
                                    other + QStringLiteral("header.tmp"), other + QStringLiteral("empty.tmp")}) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // header.tmp is exactly the container header and empty.tmp has no bytes. Every other
            // file is one byte over the header, enough to count as data.
            const qint64 size = path.endsWith(QLatin1String("header.tmp")) ? kContainerHeaderSize
                : path.endsWith(QLatin1String("empty.tmp"))                ? 0
                                                                           : kContainerHeaderSize + 1;
            QCOMPARE(f.write(QByteArray(size, '\0')), size);
        }
        TSiteDatabase db(home.path() + QStringLiteral("/prog/"), 1);
        // listed.tmp and entry.tmp share their stems with these reports, so they are named and not
        // returned.
        for (const QString &report : {nodes + QStringLiteral("listed.qvl"), other + QStringLiteral("entry.qvl")}) {
            auto e = std::make_unique<TRecovDescr>();
            e->ReportFile = report;
            db.Recoveries().Add(std::move(e));
        }
        for (int i = 0; i < 2; ++i) {
            auto n = std::make_unique<TNodeDescr>();
            n->Name = QStringLiteral("N%1").arg(i);
            // The same folder is given once with and once without its trailing slash. It must be
            // scanned once, so no file shows up twice.
            n->ArchivesPath = i == 0 ? nodes : nodes.chopped(1); // one folder, written two ways
            db.Nodes().Add(std::move(n));
        }
        // orphan.TMP is found despite its upper-case extension, and report.qvl is not a temporary
        // file. The list is compared in exactly this order.
        QCOMPARE(UnlistedReadingTempFiles(db, {quick}),
                 (QStringList{nodes + QStringLiteral("orphan.TMP"), other + QStringLiteral("lost.tmp"),
                              quick + QStringLiteral("q.tmp")}));
    }

    // A reading in progress (in another copy, or this one) has its report claimed
    // and its partial file growing before any list names it: the start of a copy
    // does not call its ".tmp" unlisted, a fresh reading of its node does not take
    // its entry and files off the list, and no new reading takes its names. Once
    // the reading is no longer in progress (its owner gone, as a kill leaves it),
    // its partial file is named as any other. A ".tmp" of no reading still is.
    void readingInProgressIsNobodysOrphan()
    {
        QTemporaryDir home;
        const QString folder = home.path() + QStringLiteral("/data/");
        QVERIFY(QDir().mkpath(folder));
        // Two databases in one program folder: the reading runs in "other", and the checks are
        // made from "mine".
        TSiteDatabase mine(home.path() + QStringLiteral("/prog/"), 1), other(home.path() + QStringLiteral("/prog/"), 2);
        TNodeDescr node;
        node.Name = QStringLiteral("A");
        node.ArchivesSeed = QStringLiteral("A");
        node.ArchivesPath = folder;
        // Only "mine" knows the node, so the node's archives folder is scanned from "mine".
        mine.Nodes().Add(std::make_unique<TNodeDescr>(node));
        TSessionDescr session;
        session.ModuleType = mtPWH;
        session.ReadArchive[0] = 1;
        const TDateTime due = EncodeDate(2014, 11, 6) + EncodeTime(10, 30, 0, 0);
        // A temporary file of another stem that no reading claims; it must be returned at each
        // step.
        const QString orphan = folder + QStringLiteral("B_141106_1030.tmp");
        QVERIFY(twtest::writeFile(orphan, QByteArray(kContainerHeaderSize + 1, 'o')));

        auto reading = std::make_unique<TReadingRecovery>(other);
        // The other copy's reading claims its report name; its ".tmp" then grows while no list
        // names it.
        reading->StartNew(NewSessionReading(session, node, due));
        const QString report = reading->Record()->ReportFile;
        const QString temp = report.chopped(4) + QStringLiteral(".tmp");
        QVERIFY(twtest::writeFile(temp, QByteArray(5000, 'r')));
        // ReadingInProgress sees the claim, so the scan from "mine" does not return this ".tmp".
        QVERIFY(ReadingInProgress(report));
        QCOMPARE(UnlistedReadingTempFiles(mine), QStringList{orphan});
        // This copy's entry of that reading (a resumed one) stays, files and all.
        auto entry = std::make_unique<TRecovDescr>(*reading->Record());
        entry->NodeName = node.Name;
        mine.Recoveries().Add(std::move(entry));
        // Purging the node's entries takes nothing off the list, neither dropped nor kept aside,
        // because the reading is in progress. The entry and both files stay.
        const TNodeEntries purged = TReadingRecovery(mine).PurgeNodeEntries({node.Name});
        QVERIFY(purged.Dropped.isEmpty() && purged.Kept.isEmpty());
        QCOMPARE(mine.RecoveryCount(), 1);
        QVERIFY(QFileInfo::exists(temp) && QFileInfo::exists(report));
        QString claimant;
        // FilesClaimedBesides returns the report as claimed and names its claimant, which is the
        // report path.
        QCOMPARE(FilesClaimedBesides(mine, *mine.Recoveries()[0], true, &claimant).first(), report);
        QCOMPARE(claimant, report);
        // The list is emptied so that no entry names the ".tmp" once its owner is gone.
        mine.Recoveries().Clear();

        // Its owner gone without an entry (killed): its partial file is orphaned.
        reading.reset();
        QVERIFY(!ReadingInProgress(report));
        // Now the partial file is returned along with the old orphan.
        QCOMPARE(UnlistedReadingTempFiles(mine), (QStringList{temp, orphan}));
    }

    // A reading's ".tmp" is unlisted only when nothing names it: neither list of
    // this copy, nor a line of any copy's lists or their ".bak" copies (a line set
    // aside), nor a copy's saved queue. A file that nothing names still is.
    void tempFilesNamedByAnyCopy_data()
    {
        // Each row either writes a list file into the program folder or, with an empty name, adds
        // an entry to this copy's loader table. "kind" picks the line format.
        QTest::addColumn<QString>("file"); // in the documents folder, or "loader list" for this copy's table
        QTest::addColumn<QString>("kind");
        QTest::newRow("another copy's recovery list") << "recovery_S2.dat" << "recovery";
        QTest::newRow("another copy's loader list") << "recoveryKZB_S3.dat" << "loader";
        QTest::newRow("a line set aside at an earlier start") << "recovery_S1.dat.bak" << "unknown version";
        QTest::newRow("another copy's set-aside loader line") << "recoveryKZB_S2.dat.bak" << "loader";
        QTest::newRow("another copy's saved queue") << "schedule_S2.dat" << "queue";
        QTest::newRow("this copy's loader list") << "" << "loader";
    }
    void tempFilesNamedByAnyCopy()
    {
        QFETCH(QString, file);
        QFETCH(QString, kind);
        QTemporaryDir home;
        const QString prog = home.path() + QStringLiteral("/prog/");
        const QString arch = home.path() + QStringLiteral("/arch/");
        QVERIFY(QDir().mkpath(prog) && QDir().mkpath(arch));
        // kept.tmp is named by the row's line and lost.tmp by nothing. Both are one byte over the
        // header, so size alone does not exclude either.
        for (const QString &name : {QStringLiteral("kept.tmp"), QStringLiteral("lost.tmp")})
            QVERIFY(twtest::writeFile(arch + name, QByteArray(kContainerHeaderSize + 1, 'x')));
        const QString report = arch + QStringLiteral("kept.qvl");
        QByteArray content;
        if (kind == "recovery" || kind == "unknown version") {
            TRecovDescr e;
            e.ReportFile = report;
            e.NodeName = QStringLiteral("N");
            // FormatRecoveryRecord gives the line as the list files hold it, so the written file
            // reads like a real list.
            QString line = TSiteDatabase::FormatRecoveryRecord(e);
            // Changing the version mark turns it into the line of an unknown version, which must
            // still name the file.
            if (kind == "unknown version")
                line.replace(QStringLiteral("VERSION 2.4"), QStringLiteral("VERSION 9.9"));
            content = line.toLatin1() + "\r\n";
        } else if (kind == "loader") {
            TRecovKZBDescr e;
            e.ReportFile = report;
            content = TSiteDatabase::FormatKzbRecoveryRecord(e).toLatin1() + "\r\n";
        } else {
            TSavedQueue queue;
            // The saved queue holds one loader item naming the report.
            queue.Loaders << TLoaderLeft{QStringLiteral("N"), report, arch + QStringLiteral("kept.akf"), 42, QString()};
            content = SavedQueueContent(queue);
        }
        TSiteDatabase db(prog, 1);
        if (file.isEmpty()) {
            auto e = std::make_unique<TRecovKZBDescr>();
            e->ReportFile = report;
            db.KzbRecoveries().Add(std::move(e));
        } else {
            QVERIFY(twtest::writeFile(prog + file, content));
        }
        // Only lost.tmp is returned, for every row.
        QCOMPARE(UnlistedReadingTempFiles(db, {arch}), QStringList{arch + QStringLiteral("lost.tmp")});
    }

    // Rows of the eight archive lines of the report: "selected" names the archives read, "done"
    // the ones finished.
    void readingReport_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QList<int>>("done");
        QTest::addColumn<QStringList>("archiveLines"); // lines 17 to 24
        const QString pwh = QStringLiteral("\"S_140305_0907.wms\"");
        // A selected archive shows its quoted name, and a done one adds " -> ok"; the other labels
        // stay bare.
        QTest::newRow("pwh") << int(mtPWH) << QList<int>{0, 2} << QList<int>{0}
                             << QStringList{QStringLiteral("Wattmeter Measures = ") + pwh + QStringLiteral(" -> ok"),
                                            QStringLiteral("Wattmeter Alarms = "),
                                            QStringLiteral("Harmonics Measures = \"S_140305_0907.hms\""),
                                            QStringLiteral("Harmonics Alarms = "),
                                            QStringLiteral("Transient Events = "), QStringLiteral("RMS Measures = "),
                                            QStringLiteral("Repository = "), QStringLiteral("Flicker Measures = ")};
        const QStringList blank{QStringLiteral("Wattmeter Measures = "), QStringLiteral("Wattmeter Alarms = "),
                                QStringLiteral("Harmonics Measures = "), QStringLiteral("Harmonics Alarms = "),
                                QStringLiteral("Transient Events = "), QStringLiteral("RMS Measures = ")};
        // In VQM the Repository line carries the name. With 0 and 1 done but not 5 it has no " ->
        // ok"; with 5 done as well, it has.
        QTest::newRow("vqm incomplete") << int(mtVQM) << QList<int>{0, 1, 5} << QList<int>{0, 1}
                                        << (blank + QStringList{QStringLiteral("Repository = \"S_140305_0907.rpy\""),
                                                                QStringLiteral("Flicker Measures = ")});
        QTest::newRow("vqm complete") << int(mtVQM) << QList<int>{0, 1, 5} << QList<int>{0, 1, 5}
                                      << (blank
                                          + QStringList{QStringLiteral("Repository = \"S_140305_0907.rpy\" -> ok"),
                                                        QStringLiteral("Flicker Measures = ")});
        // TRS's archive 1 appears on the "RMS Measures" line, and FLK's archive 0 on the "Flicker
        // Measures" line.
        QTest::newRow("trs") << int(mtTRS) << QList<int>{1} << QList<int>{}
                             << QStringList{QStringLiteral("Wattmeter Measures = "), QStringLiteral("Wattmeter Alarms = "),
                                            QStringLiteral("Harmonics Measures = "), QStringLiteral("Harmonics Alarms = "),
                                            QStringLiteral("Transient Events = "),
                                            QStringLiteral("RMS Measures = \"S_140305_0907.wms\""),
                                            QStringLiteral("Repository = "), QStringLiteral("Flicker Measures = ")};
        QTest::newRow("flk") << int(mtFLK) << QList<int>{0} << QList<int>{0}
                             << (blank + QStringList{QStringLiteral("Repository = "),
                                                     QStringLiteral("Flicker Measures = \"S_140305_0907.fms\" -> ok")});
    }
    void readingReport()
    {
        QFETCH(int, module);
        QFETCH(QList<int>, selected);
        QFETCH(QList<int>, done);
        QFETCH(QStringList, archiveLines);
        QTemporaryDir dir;
        TNodeDescr node;
        node.Name = QStringLiteral("Site1");
        node.Description = QStringLiteral("Substation");
        node.ArchivesSeed = QStringLiteral("S");
        node.ArchivesPath = dir.path();
        TSessionDescr session;
        session.ModuleType = module;
        for (int i : selected)
            session.ReadArchive[size_t(i)] = 1;
        // The report writes the time with DateToStr and TimeToStr, so the expected text is built
        // with the same functions.
        const TDateTime when = EncodeDate(2014, 3, 5) + EncodeTime(9, 7, 0, 0);
        auto r = NewSessionReading(session, node, when);
        for (int i : done)
            r->ArchiveDone[size_t(i)] = 1;
        r->SerialNumber = QStringLiteral("SN1");
        r->FirmwareVersion = QStringLiteral("v.7.25");
        QVERIFY(WriteReadingReport(*r));
        // Six header lines, ten empty ones, the eight archive lines and "END" make 25 lines, each
        // ending in CR LF.
        QByteArray expected = "Vesk files.\r\nSite1\r\nSubstation\r\nSN1\r\n"
            + (DateToStr(when) + QLatin1Char(' ') + TimeToStr(when)).toLatin1() + "\r\nv.7.25\r\n"
            + QByteArray("\r\n").repeated(10);
        for (const QString &l : archiveLines)
            expected += l.toLatin1() + "\r\n";
        expected += "END\r\n";
        QCOMPARE(readFile(r->ReportFile), expected);
        // A report that cannot be written says why.
        r->ReportFile = dir.filePath(QStringLiteral("none/x.qvl"));
        QString error;
        QVERIFY(!WriteReadingReport(*r, &error));
        QVERIFY(!error.isEmpty());
    }

    // What a unit sends never breaks the report's lines: a build text with line
    // ends (taken through the options decoder) and a serial number holding them
    // (as an older recovery entry may) leave 25 lines, each text on its own.
    void unitTextsKeepTheReportAt25Lines()
    {
        // A PWH reading with archive 0 selected, whose name lands on the first archive line.
        QTemporaryDir dir;
        TNodeDescr node;
        node.Name = QStringLiteral("Site1");
        node.ArchivesSeed = QStringLiteral("S");
        node.ArchivesPath = dir.path();
        TSessionDescr session;
        session.ModuleType = mtPWH;
        session.ReadArchive[0] = 1;
        auto r = NewSessionReading(session, node, EncodeDate(2014, 3, 5) + EncodeTime(9, 7, 0, 0));
        TUnitTexts texts;
        texts.Clear();
        std::strcpy(texts.CpuFirmware, "v.7.25");
        TUnitOptions options;
        // The options answer fed to DecodeOptionsAnswer. The six bytes copied at offset 18 hold
        // CR, LF, "END" and CR: texts that could split the report or end it early.
        QByteArray answer(29, '\0');
        answer[0] = char(0x2B);
        answer[1] = char(0x01);
        qToLittleEndian<quint64>(~(quint64(1) << 6), answer.data() + 9); // a build text
        std::memcpy(answer.data() + 18, "\r\nEND\r", 6);
        QVERIFY(DecodeOptionsAnswer(options, texts, 3, reinterpret_cast<const quint8 *>(answer.constData()),
                                    int(answer.size())));
        // fromAnsiField turns the fixed-size firmware field into the text the report writes.
        r->FirmwareVersion = fromAnsiField(texts.CpuFirmware, sizeof texts.CpuFirmware);
        r->SerialNumber = QStringLiteral("SN\r\n1");
        QVERIFY(WriteReadingReport(*r));
        // Splitting on LF leaves an empty piece after the last CR LF, hence 26 pieces for 25
        // lines.
        const QList<QByteArray> lines = readFile(r->ReportFile).split('\n');
        QCOMPARE(lines.size(), 26); // 25 lines, each ended by CR LF
        // Each CR and LF of the serial number is written as a space.
        QCOMPARE(lines[3], QByteArray("SN  1\r"));
        // The decoded build text, joined to the firmware, keeps none of its line ends; the
        // expected line holds the exact result.
        QCOMPARE(lines[5], QByteArray("v.7.25 - b.   end \r"));
        QCOMPARE(lines[16], QByteArray("Wattmeter Measures = \"S_140305_0907.wms\"\r"));
        QCOMPARE(lines[24], QByteArray("END\r"));
        // In each of the 25 lines the only CR is the last byte.
        for (const QByteArray &line : lines.mid(0, 25))
            QVERIFY(!line.chopped(1).contains('\r'));
    }

    void sessionLogKeepsTheNewest10001Lines()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("s.log"));
        QByteArray content;
        for (int i = 0; i < 10001; ++i)
            content += "line " + QByteArray::number(i) + "\r\n";
        writeAll(path, content);
        QVERIFY(TSchedulerLog::AppendSessionLogFile(path, QStringLiteral("new")));
        QList<QByteArray> lines = readFile(path).split('\n');
        // The trailing CR LF leaves an empty last piece, which is removed before counting.
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), 10001);
        QCOMPARE(lines.first(), QByteArray("line 1\r"));
        QCOMPARE(lines.last(), QByteArray("new\r"));

        const QString small = dir.filePath(QStringLiteral("t.log"));
        // A missing file is created, and an empty message writes an empty line.
        QVERIFY(TSchedulerLog::AppendSessionLogFile(small, QString()));
        QVERIFY(TSchedulerLog::AppendSessionLogFile(small, QStringLiteral("x")));
        QCOMPARE(readFile(small), QByteArray("\r\nx\r\n"));
    }

    void logWriterLinesAndFileFailures()
    {
        QTemporaryDir dir;
        TSchedulerLog log;
        // A fixed clock makes each line's time stamp the same in every run.
        log.Now = [] { return EncodeDate(2024, 3, 14) + EncodeTime(10, 47, 5, 0); };
        QStringList view, status;
        // The view and status callbacks collect what the log shows, so the file can be compared
        // with the view line for line.
        log.AppendToView = [&](const QString &line, int, bool) { view << line; };
        log.StatusMessage = [&](const QString &m) { status << m; };
        TSessionDescr s;
        s.LogEnabled = 1;
        s.LogFile = dir.filePath(QStringLiteral("s.log"));
        log.Add(QStringLiteral("hello"), 0, false, &s);
        // An empty message is shown and written as an empty line, without a time stamp.
        log.Add(QString(), 0, false, &s);
        QCOMPARE(view.size(), 2);
        QVERIFY(view[0].endsWith(QLatin1String(" - hello")));
        QCOMPARE(view[1], QString());
        // The file holds the view's lines, each followed by CR LF.
        QCOMPARE(readFile(s.LogFile), view[0].toLatin1() + "\r\n\r\n");

        // A log file that cannot be written (a file size limit): one status
        // message, the lines still shown.
        s.LogFile = dir.filePath(QStringLiteral("full.log"));
        // A file size limit of zero makes each write that grows a file fail. SIGXFSZ, which would
        // end the process, is ignored so that the write returns an error instead.
        rlimit old{};
        QCOMPARE(getrlimit(RLIMIT_FSIZE, &old), 0);
        // The hard limit stays as it was, so the soft limit can be raised back afterwards.
        const rlimit none{0, old.rlim_max};
        auto previous = std::signal(SIGXFSZ, SIG_IGN);
        QCOMPARE(setrlimit(RLIMIT_FSIZE, &none), 0);
        log.Add(QStringLiteral("a"), 0, false, &s);
        log.Add(QStringLiteral("b"), 0, false, &s);
        // The limit and the signal are restored before any check; a failing check returns at once
        // and would leave them set for later cases.
        setrlimit(RLIMIT_FSIZE, &old);
        std::signal(SIGXFSZ, previous);
        // Two failed lines give one status message, and both lines still reach the view, four in
        // all.
        QCOMPARE(status.size(), 1);
        QCOMPARE(view.size(), 4);

        // A folder is no log file name, no more than a name with a wildcard.
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder.log")));
        // A folder with that name switches logging off for the session.
        s.LogFile = dir.filePath(QStringLiteral("folder.log"));
        log.Add(QStringLiteral("c"), 0, false, &s);
        QCOMPARE(s.LogEnabled, quint8(0));
        s.LogEnabled = 1;
        // A name with a wildcard switches logging off too, and the view shows the message as
        // formatted by LineOf. The fixed clock makes that line match the one shown.
        s.LogFile = QStringLiteral("bad*name");
        log.Add(QStringLiteral("c"), 0, false, &s);
        QCOMPARE(s.LogEnabled, quint8(0));
        QVERIFY(view.contains(log.LineOf(QStringLiteral(
            "Invalid Log filename.\nThe Log file management for this session will be disabled."))));
    }
};

// A Q_OBJECT class declared in a .cpp file has its meta-object code generated into the ".moc"
// file, which is included after this line.
TW_TEST_MAIN(TestSessionFiles)
#include "tst_sessionfiles.moc"
