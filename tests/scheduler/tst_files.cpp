// Files that are not what they should be: a FIFO where the program reads a file, a
// link where it writes a lock, a saved queue that names a process the program did
// not start, the Session IDs file that cannot be kept, and a setting item that is
// no address. Each is refused with a word, and nothing waits for good.
#include "SchedulerRig.h"
#include "TestMain.h"
#include "TestSupport.h"

#include "link/ArchiveFiles.h"
#include "link/UnitLock.h"
#include "model/InstanceTable.h"
#include "model/KzbFiles.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/RegularFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace twtest;

namespace {

// Runs `reader` on a FIFO at `path`. A reader that waits at it is let go after
// five seconds (a writer opens and closes the FIFO): false then.
bool readsWithoutWaiting(const QString &path, const std::function<void()> &reader)
{
    std::atomic<bool> done{false};
    std::atomic<bool> waited{false};
    std::thread watchdog([&] {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        while (!done) {
            waited = true;
            const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
                ::close(fd);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    reader();
    done = true;
    watchdog.join();
    return !waited;
}

bool makeFifo(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
}

bool isFifo(const QString &path)
{
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

// Puts a FIFO, a link (to `target`, which gets `content`) or a folder at `path`.
bool plant(const QString &path, const QString &kind, const QString &target, const QByteArray &content)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile::remove(path);
    if (kind == QLatin1String("FIFO"))
        return ::mkfifo(QFile::encodeName(path).constData(), 0600) == 0;
    if (kind == QLatin1String("folder"))
        return QDir().mkdir(path);
    return twtest::writeFile(target, content) && QFile::link(target, path);
}

// The kind of what has the name itself (a link is not followed): "FIFO", "link",
// "folder", "file", or "" when nothing has it.
QString kindAt(const QString &path)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return QString();
    return S_ISFIFO(st.st_mode) ? QStringLiteral("FIFO")
         : S_ISLNK(st.st_mode)  ? QStringLiteral("link")
         : S_ISDIR(st.st_mode)  ? QStringLiteral("folder")
                                : QStringLiteral("file");
}

// Runs `act`; past five seconds a watchdog lets go whatever it waits at: the FIFO
// at `path` opened from both ends, a folder there moved away. False then.
bool doneWithoutWaiting(const QString &path, const std::function<void()> &act)
{
    std::atomic<bool> done{false};
    std::atomic<bool> waited{false};
    std::thread watchdog([&] {
        const QByteArray name = QFile::encodeName(path);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::vector<int> readers; // kept open: a writer let go never writes into a closed pipe
        while (!done) {
            waited = true;
            if (const int r = ::open(name.constData(), O_RDONLY | O_NONBLOCK); r >= 0)
                readers.push_back(r);
            if (const int w = ::open(name.constData(), O_WRONLY | O_NONBLOCK); w >= 0)
                ::close(w);
            ::rename(name.constData(), (name + ".freed").constData());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        for (const int r : readers)
            ::close(r);
    });
    act();
    done = true;
    watchdog.join();
    return !waited;
}

QString settingsFile()
{
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, QString::fromLatin1(kOrganizationName),
                     QString::fromLatin1(kApplicationName))
        .fileName();
}

} // namespace

class TestFiles : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // A FIFO where the saved queue, a recovery list, the settings or the loader's
    // Session IDs are read: the reader does not wait at it, and says that it is
    // not a regular file. The files the program keeps are moved aside; the
    // Session IDs stop the hand-off.
    void fifoInPlaceOfAFile_data()
    {
        QTest::addColumn<QString>("place");
        QTest::newRow("saved queue") << "queue";
        QTest::newRow("recovery list") << "recovery";
        QTest::newRow("loader recovery list") << "kzbrecovery";
        QTest::newRow("settings") << "settings";
        QTest::newRow("Session IDs") << "ids";
    }
    void fifoInPlaceOfAFile()
    {
        QFETCH(QString, place);
        Sites sites;
        const QString folder = sites.dir.path() + QLatin1Char('/');
        const QString path = place == QLatin1String("queue")         ? folder + QStringLiteral("schedule_S1.dat")
                           : place == QLatin1String("recovery")      ? folder + QStringLiteral("recovery_S1.dat")
                           : place == QLatin1String("kzbrecovery")   ? folder + QStringLiteral("recoveryKZB_S1.dat")
                           : place == QLatin1String("settings")      ? settingsFile()
                                                                     : folder + QStringLiteral("kzbids.dat");
        QVERIFY(makeFifo(path));
        ScriptedMessages boxes;
        QString said;
        const bool movedAside = place != QLatin1String("ids");
        const bool waited = !readsWithoutWaiting(path, [&] {
            if (place == QLatin1String("queue")) {
                Copy copy(sites.db, 1);
                copy.scheduler.QueueFile = path;
                QVERIFY(!copy.scheduler.TakeUpSavedQueue());
                said = copy.hooks.texts().join(QLatin1Char('\n'));
            } else if (place == QLatin1String("recovery")) {
                sites.db.LoadRecoveryFile();
                said = boxes.texts().join(QLatin1Char('\n'));
            } else if (place == QLatin1String("kzbrecovery")) {
                sites.db.LoadKzbRecoveryFile();
                said = boxes.texts().join(QLatin1Char('\n'));
            } else if (place == QLatin1String("settings")) {
                Registry reg;
                QVERIFY(!reg.KeyExists(QStringLiteral("System")));
                said = boxes.texts().join(QLatin1Char('\n'));
            } else {
                SetKzbSessionIdFile(path);
                QCOMPARE(NewKzbSessionId(at(6, 11, 2014, 10, 30), &said), QString());
                SetKzbSessionIdFile(QString());
            }
        });
        QVERIFY2(!waited, qPrintable(place));
        QVERIFY2(said.contains(path) && said.contains(NotARegularFileText()), qPrintable(said));
        QCOMPARE(!isFifo(path), movedAside);
        if (movedAside) {
            const QString aside = path + QStringLiteral(".kept");
            QVERIFY2(isFifo(aside), qPrintable(said));
            QVERIFY(said.contains(aside));
            QFile::remove(aside);
        }
        QFile::remove(path);
    }

    // A FIFO, a link or a folder where the program writes or locks a file of its
    // own (the settings' lock, taken at every save and close; a reading's hold in
    // the runtime folder, looked at by every start; the block trace of a VQM
    // reading): nothing waits at it, and nothing is written through the link. The
    // settings' lock is moved aside (the operator told) and the settings saved.
    void nothingOpenedWaits_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("kind");
        for (const char *place : {"settings lock", "reading hold", "block trace"})
            for (const char *kind : {"FIFO", "link", "folder"})
                QTest::newRow(qPrintable(QStringLiteral("%1, %2").arg(QLatin1String(place), QLatin1String(kind))))
                    << QString::fromLatin1(place) << QString::fromLatin1(kind);
    }
    void nothingOpenedWaits()
    {
        QFETCH(QString, place);
        QFETCH(QString, kind);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        const QByteArray content("kept as it was\n");
        const QString report = QStringLiteral("/archives/N_240314_1030.qvl");
        const QString holds = dir.filePath(QStringLiteral("runtime"));
        QString path;
        if (place == QLatin1String("settings lock")) {
            path = settingsFile() + QStringLiteral(".lock");
        } else if (place == QLatin1String("reading hold")) {
            QStringList names;
            {
                TReadingHold hold(report, holds);
                QVERIFY(hold.Held());
                names = QDir(holds).entryList(QDir::Files);
            }
            QCOMPARE(names.size(), 1);
            path = holds + QLatin1Char('/') + names.first();
        } else {
            path = BlockTraceFileName(9, false);
        }
        QVERIFY(plant(path, kind, target, content));
        ScriptedMessages boxes;
        bool inProgress = false;
        const bool waited = !doneWithoutWaiting(path, [&] {
            if (place == QLatin1String("settings lock")) {
                Registry reg;
                QVERIFY(reg.OpenKey(QStringLiteral("Probe"), true));
                reg.WriteString(QStringLiteral("Value"), QStringLiteral("saved"));
                QVERIFY(reg.Sync());
            } else if (place == QLatin1String("reading hold")) {
                inProgress = ReadingInProgress(report, holds);
            } else {
                WriteBlockTrace(9, QStringLiteral("rejected block\n"));
            }
        });
        QVERIFY2(!waited, qPrintable(path));
        if (kind == QLatin1String("link"))
            QCOMPARE(twtest::readFile(target), content);
        if (place == QLatin1String("settings lock")) {
            const QString aside = path + QStringLiteral(".kept");
            QCOMPARE(kindAt(aside), kind);
            QCOMPARE(kindAt(path), QString());
            const QString said = boxes.texts().join(QLatin1Char('\n'));
            QVERIFY2(said.contains(path) && said.contains(aside), qPrintable(said));
            Registry reg;
            QVERIFY(reg.OpenKeyReadOnly(QStringLiteral("Probe")));
            QCOMPARE(reg.ReadString(QStringLiteral("Value")), QStringLiteral("saved"));
            QVERIFY(reg.DeleteKey(QStringLiteral("Probe")) && reg.Sync());
            QVERIFY(QFile::remove(aside) || QDir(aside).removeRecursively());
        } else {
            QVERIFY(!inProgress);
            QCOMPARE(kindAt(path), kind);
            QVERIFY(QFile::remove(path) || QDir(path).removeRecursively());
        }
    }

    // A link in place of an instance lock file: it is moved aside and the number
    // taken with a lock of its own; the file the link names keeps what it held.
    void linkInPlaceOfTheInstanceFile()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("copies"));
        const QString target = dir.filePath(QStringLiteral("precious.txt"));
        const QString lock = folder + QStringLiteral("/instance-001.lock");
        QVERIFY(twtest::writeFile(target, "the operator's text\n"));
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        QVERIFY(QFile::link(target, lock));
        TInstanceTable table(folder);
        QCOMPARE(table.Attach(), 1);
        QCOMPARE(table.SetAside().size(), 1);
        QCOMPARE(table.SetAside()[0].Aside, lock + QStringLiteral(".kept"));
        QVERIFY(QFileInfo(lock + QStringLiteral(".kept")).isSymLink());
        QCOMPARE(twtest::readFile(target), QByteArray("the operator's text\n"));
        QVERIFY(table.IsRunning(1));
        QCOMPARE(table.NumberOfProcess(::getpid()), 1);
    }

    // A saved queue that names a running process with its true identity, but not
    // one started on the job the queue names: it is not signalled.
    void savedQueueNamingAForeignProcess()
    {
        Sites sites;
        QProcess foreign;
        foreign.start(QStringLiteral("sleep"), {QStringLiteral("60")});
        QVERIFY(foreign.waitForStarted());
        const qint64 pid = foreign.processId();
        const QString identity = ProcessIdentity(pid);
        QVERIFY(!identity.isEmpty());
        const QString ack = sites.db.KzbLoaderPath() + QStringLiteral("kzb_0123456789.akf");
        const QJsonObject loader{{QStringLiteral("node"), QStringLiteral("N")},
                                 {QStringLiteral("report"), QString()},
                                 {QStringLiteral("ack"), ack},
                                 {QStringLiteral("pid"), pid},
                                 {QStringLiteral("identity"), identity}};
        const QJsonObject queue{{QStringLiteral("version"), kSavedQueueVersion},
                                {QStringLiteral("loaders"), QJsonArray{loader}}};
        const QString queueFile = sites.dir.filePath(QStringLiteral("schedule_S1.dat"));
        QVERIFY(twtest::writeFile(queueFile, QJsonDocument(queue).toJson()));
        Copy copy(sites.db, 1);
        copy.scheduler.QueueFile = queueFile;
        copy.scheduler.TakeUpSavedQueue();
        QVERIFY(!foreign.waitForFinished(300));
        QCOMPARE(foreign.state(), QProcess::Running);
        QVERIFY2(!copy.hooks.texts().join(QLatin1Char('\n')).contains(QStringLiteral("it is ended")),
                 qPrintable(copy.hooks.texts().join(QLatin1Char('\n'))));
        foreign.kill();
        foreign.waitForFinished();
    }

    // The Session IDs given cannot be kept (the file or its lock is a folder): no
    // id is given, and the hand-offs of the manual reading and the loader recovery
    // stop with the reason, before a job is written.
    void idsThatCannotBeKeptStopTheHandOff_data()
    {
        QTest::addColumn<QString>("obstacle");
        QTest::newRow("the file") << "kzbids.dat";
        QTest::newRow("its lock") << "kzbids.dat.lock";
    }
    void idsThatCannotBeKeptStopTheHandOff()
    {
        QFETCH(QString, obstacle);
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        QVERIFY(QDir().mkpath(folder + obstacle));
        const QString loader = folder + kLoaderProgramName;
        QVERIFY(twtest::writeFile(loader, "#!/bin/sh\nexit 0\n"));
        QVERIFY(QFile::setPermissions(loader, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
        SetKzbSessionIdFile(folder + QStringLiteral("kzbids.dat"));
        const TDateTime now = at(6, 11, 2014, 10, 30);
        QString error;
        QCOMPARE(NewKzbSessionId(now, &error), QString());
        QVERIFY2(error.contains(folder + obstacle), qPrintable(error));

        TRecovKZBDescr entry;
        entry.ReportFile = folder + QStringLiteral("N_141106_1030.qvl");
        TKzbJobFile job;
        error.clear();
        QVERIFY(!WriteLoaderJobForRecovery(entry, folder, false, now, job, error));
        QVERIFY2(error.contains(folder + obstacle), qPrintable(error));
        TRecovDescr reading;
        reading.ReportFile = entry.ReportFile;
        reading.Kzb.LoaderProgram = loader;
        error.clear();
        QVERIFY(!WriteLoaderJobForReading(reading, TKZBLoaderInsert(), 1, false, now, error));
        QVERIFY2(error.contains(folder + obstacle), qPrintable(error));
        QVERIFY(QDir(folder).entryList({QStringLiteral("*.kzb")}, QDir::Files).isEmpty());
        SetKzbSessionIdFile(QString());
    }

    // An "AllowFrom" item that is no address or subnet is named in a line; the
    // items around it are taken.
    void allowFromItemThatIsNoAddress()
    {
        Sites sites;
        Copy copy(sites.db, 1);
        copy.alerts.SetAllowFrom(QStringLiteral("10.1.2.3, 127.0.3.*,10.9.0.0/16 10.7.0.0/99"));
        const QStringList log = copy.hooks.texts();
        for (const char *item : {"127.0.3.*", "10.7.0.0/99"})
            QVERIFY2(log.filter(QStringLiteral("\"%1\"").arg(QLatin1String(item))).size() == 1,
                     qPrintable(log.join(QLatin1Char('\n'))));
        QVERIFY(copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("10.1.2.3"))));
        QVERIFY(copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("10.9.4.5"))));
        QVERIFY(!copy.alerts.PeerAllowed(QHostAddress(QStringLiteral("10.7.0.1"))));
    }
};

TW_TEST_MAIN(TestFiles)
#include "tst_files.moc"
