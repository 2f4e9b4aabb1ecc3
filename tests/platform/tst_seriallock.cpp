// The UUCP device locks: who counts as the owner of a lock file (also one another
// program wrote), which locks are stale and taken over, what a release removes, a
// temporary file that never follows a link planted in the shared lock folder, and a
// lock that Qt's serial port layer cannot take from its owner.
#include "TestMain.h"

#include "platform/Registry.h"
#include "platform/SerialLock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tw;

namespace {

QByteArray pidText(qint64 pid) { return QByteArray::number(pid).rightJustified(10, ' ') + '\n'; }

QByteArray binaryPid(qint32 pid)
{
    QByteArray bytes(4, 0);
    std::memcpy(bytes.data(), &pid, 4);
    return bytes;
}

// The id of a process that has ended (and been reaped).
qint64 endedPid()
{
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    ::waitpid(child, nullptr, 0);
    return child;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// What a QLockFile (Qt's serial port layer, any Qt program) writes: the id, then the
// program and the host on lines of their own.
QByteArray qtLockText(qint64 pid) { return QByteArray::number(pid) + "\nprogram\nhost\n"; }

// The forms other serial-line programs write their locks in.
enum LockForm { ftText, ftTextWithNames, ftBinary, ftQtLock };
QByteArray lockText(LockForm form, qint64 pid)
{
    switch (form) {
    case ftText: return pidText(pid);
    case ftTextWithNames: return QByteArray::number(pid).rightJustified(10, ' ') + " minicom operator\n";
    case ftBinary: return binaryPid(qint32(pid));
    case ftQtLock: return qtLockText(pid);
    }
    return QByteArray();
}

void addLockForms()
{
    QTest::addColumn<int>("form");
    QTest::newRow("text") << int(ftText);
    QTest::newRow("text, then the program and user") << int(ftTextWithNames);
    QTest::newRow("binary") << int(ftBinary);
    QTest::newRow("QLockFile") << int(ftQtLock);
}

// A second process that takes something (`take` runs in it) and holds it until the
// object goes.
class SecondProcess {
public:
    explicit SecondProcess(const std::function<bool()> &take)
    {
        if (::pipe(ready_) != 0 || ::pipe(done_) != 0)
            return;
        pid_ = ::fork();
        if (pid_ == 0) {
            const char took = take() ? '1' : '0';
            (void)!::write(ready_[1], &took, 1);
            char c;
            (void)!::read(done_[0], &c, 1);
            ::_exit(0);
        }
        char took = '0';
        took_ = pid_ > 0 && ::read(ready_[0], &took, 1) == 1 && took == '1';
    }
    ~SecondProcess()
    {
        (void)!::write(done_[1], "d", 1);
        if (pid_ > 0)
            ::waitpid(pid_, nullptr, 0);
        for (int fd : {ready_[0], ready_[1], done_[0], done_[1]})
            ::close(fd);
    }
    SecondProcess(const SecondProcess &) = delete;
    SecondProcess &operator=(const SecondProcess &) = delete;
    bool took() const { return took_; }
    qint64 pid() const { return pid_; }

private:
    int ready_[2] = {-1, -1};
    int done_[2] = {-1, -1};
    pid_t pid_ = -1;
    bool took_ = false;
};

} // namespace

class TestSerialLock : public QObject {
    Q_OBJECT
private:
    QTemporaryDir dir_;
    QString device_; // any path stands for a device
    QString lock_;

private Q_SLOTS:
    void init()
    {
        QVERIFY(dir_.isValid());
        Registry reg;
        reg.OpenKey(QStringLiteral("Modems"), true);
        reg.WriteString(QStringLiteral("LockDir"), dir_.path());
        reg.Sync();
        device_ = dir_.filePath(QStringLiteral("ttyTEST"));
        QVERIFY(writeFile(device_, QByteArray()));
        lock_ = SerialLockFile(device_, dir_.path());
        QFile::remove(lock_);
    }

    void lockFileNames()
    {
        QCOMPARE(SerialLockFile(QStringLiteral("/dev/ttyS0"), QStringLiteral("/run/lock")),
                 QStringLiteral("/run/lock/LCK..ttyS0"));
        QCOMPARE(SerialLockFile(QStringLiteral("/dev/nonexistent/3"), QStringLiteral("/x")),
                 QStringLiteral("/x/LCK..nonexistent_3"));
    }

    // A free device: the lock holds our id in the ten-digit text form; a second
    // lock of this process is refused with our id; the release removes it.
    void acquireAndRelease()
    {
        TSerialLock lock;
        QVERIFY(lock.Acquire(device_));
        QVERIFY(lock.Held());
        QCOMPARE(readFile(lock_), pidText(QCoreApplication::applicationPid()));
        QCOMPARE(SerialLockOwner(device_), QCoreApplication::applicationPid());
        TSerialLock second;
        qint64 owner = 0;
        QVERIFY(!second.Acquire(device_, &owner));
        QCOMPARE(owner, QCoreApplication::applicationPid());
        lock.Release();
        QVERIFY(!QFile::exists(lock_));
        QCOMPARE(SerialLockOwner(device_), 0);
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("LTMP.*")}, QDir::Files | QDir::System), QStringList());
    }

    // The id a lock names, in either form: a binary id whose bytes are ASCII
    // digits (12345 is "90" and two NULs) is not read as the text "90".
    void lockFilePids_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<qint64>("pid");
        QTest::newRow("text") << pidText(4321) << qint64(4321);
        QTest::newRow("short text") << QByteArray("123\n") << qint64(123);
        QTest::newRow("text, then the program and user") << QByteArray("      4321 minicom operator\n") << qint64(4321);
        QTest::newRow("text, no line feed") << QByteArray("4321") << qint64(4321);
        QTest::newRow("binary") << binaryPid(4321) << qint64(4321);
        QTest::newRow("binary, digit bytes") << binaryPid(12345) << qint64(12345);
        QTest::newRow("empty") << QByteArray() << qint64(0);
        QTest::newRow("garbage") << QByteArray("not a pid\n") << qint64(0);
        QTest::newRow("QLockFile") << qtLockText(4321) << qint64(4321);
        QTest::newRow("QLockFile, newer") << qtLockText(4321) + "machine-id\nboot-id\n" << qint64(4321);
        QTest::newRow("words, then an id") << QByteArray("program\n4321\n") << qint64(0);
        QTest::newRow("an id glued to words") << QByteArray("4321minicom\n") << qint64(0);
        QTest::newRow("zero") << QByteArray("0\n") << qint64(0);
        QTest::newRow("negative") << QByteArray("-1\n") << qint64(0);
        QTest::newRow("beyond the pid range") << QByteArray("4294967297\n") << qint64(0);
        QTest::newRow("binary, negative") << binaryPid(-5) << qint64(0);
    }
    void lockFilePids()
    {
        QFETCH(QByteArray, content);
        QFETCH(qint64, pid);
        QCOMPARE(LockFilePid(content), pid);
    }

    // A lock of a live process (a child of the test) is left alone, in every form
    // it may be written.
    void liveOwnerRefuses_data() { addLockForms(); }
    void liveOwnerRefuses()
    {
        QFETCH(int, form);
        SecondProcess child([] { return true; });
        QVERIFY(child.took());
        const QByteArray content = lockText(LockForm(form), child.pid());
        QVERIFY(writeFile(lock_, content));
        TSerialLock lock;
        qint64 owner = 0;
        QVERIFY(!lock.Acquire(device_, &owner));
        QCOMPARE(owner, child.pid());
        QCOMPARE(SerialLockOwner(device_), child.pid());
        QCOMPARE(readFile(lock_), content);
    }

    // A file under the lock's name that names no process (a form not known here,
    // or a lock another program is writing at this moment) is never taken over:
    // the refusal has the file to name, and the file stays as it is.
    void unreadableLockRefuses_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("garbage") << QByteArray("not a pid\n");
        QTest::newRow("zero") << QByteArray("0\n");
        QTest::newRow("beyond the pid range") << QByteArray("4294967297\n");
        QTest::newRow("minus one as unsigned") << QByteArray("4294967295\n");
        QTest::newRow("minus one") << QByteArray("-1\n");
    }
    void unreadableLockRefuses()
    {
        QFETCH(QByteArray, content);
        QVERIFY(writeFile(lock_, content));
        QCOMPARE(SerialLockOwner(device_), kLockNamesNoProcess);
        QCOMPARE(SerialLockBlocker(device_), lock_);
        TSerialLock lock;
        qint64 owner = 0;
        QVERIFY(!lock.Acquire(device_, &owner));
        QCOMPARE(owner, kLockNamesNoProcess);
        QCOMPARE(readFile(lock_), content);
        QVERIFY(QFile::remove(lock_));
        QCOMPARE(SerialLockBlocker(device_), QString());
        QVERIFY(lock.Acquire(device_));
    }

    // Another program's lock under the device's name, while a second process holds
    // it: a Qt program's QLockFile is honoured like a UUCP lock, and so is a file
    // held under an flock that names no process this one can see (its holder in
    // another process id space); neither is touched.
    void foreignLockIsHonoured_data()
    {
        QTest::addColumn<bool>("qtLock");
        QTest::newRow("QLockFile") << true;
        QTest::newRow("flock, no live id") << false;
    }
    void foreignLockIsHonoured()
    {
        QFETCH(bool, qtLock);
        const qint64 ended = endedPid();
        const QString lock = lock_;
        SecondProcess other([&] {
            if (qtLock)
                return (new QLockFile(lock))->tryLock();
            const int fd = ::open(QFile::encodeName(lock).constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
            const QByteArray text = pidText(ended);
            return fd >= 0 && ::write(fd, text.constData(), size_t(text.size())) == text.size()
                && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        });
        QVERIFY(other.took());
        const QByteArray before = readFile(lock_);
        const qint64 expected = qtLock ? other.pid() : -1;
        QCOMPARE(SerialLockOwner(device_), expected);
        TSerialLock mine;
        qint64 owner = 0;
        QVERIFY(!mine.Acquire(device_, &owner));
        QCOMPARE(owner, expected);
        QCOMPARE(readFile(lock_), before);
    }

    // Qt's serial port layer opens a device under a QLockFile of the same name, and
    // takes a lock without its owner's program name for stale (so it would delete
    // ours, and any UUCP lock, whose owner is alive). Ours is held under an flock:
    // the layer of any process finds it held, and the lock stays its owner's.
    void qtLayerCannotTakeOurLock()
    {
        const QString device = device_;
        SecondProcess holder([&] { return (new TSerialLock)->Acquire(device); });
        QVERIFY(holder.took());
        QLockFile qtLayer(lock_);
        QVERIFY(!qtLayer.tryLock());
        QCOMPARE(readFile(lock_), pidText(holder.pid()));
        QCOMPARE(SerialLockOwner(device_), holder.pid());
    }

    // A lock whose owner is gone is stale, in every form: taken over; and so is
    // one left by an earlier process that had this process's id.
    void staleLockIsTakenOver_data()
    {
        addLockForms();
        QTest::newRow("our own id") << -1;
    }
    void staleLockIsTakenOver()
    {
        QFETCH(int, form);
        const QByteArray content = form < 0 ? pidText(QCoreApplication::applicationPid())
                                            : lockText(LockForm(form), endedPid());
        QVERIFY(writeFile(lock_, content));
        QCOMPARE(SerialLockOwner(device_), 0);
        TSerialLock lock;
        QVERIFY(lock.Acquire(device_));
        QCOMPARE(readFile(lock_), pidText(QCoreApplication::applicationPid()));
    }

    // Processes that find the same stale lock at the same moment: one of them takes
    // it, the others are told who has it. Never two, also when a third one comes
    // while a second is looking at the lock the first has just put there; and the
    // file under the name is the winner's.
    void staleLockRaceHasOneWinner_data()
    {
        QTest::addColumn<int>("contenders");
        QTest::addColumn<int>("rounds");
        QTest::newRow("two") << 2 << 60;
        QTest::newRow("six") << 6 << 150;
    }
    void staleLockRaceHasOneWinner()
    {
        QFETCH(int, contenders);
        QFETCH(int, rounds);
        const QByteArray stale = pidText(endedPid());
        int doubles = 0;
        for (int round = 0; round < rounds; ++round) {
            QVERIFY(writeFile(lock_, stale));
            int start[2], results[2], done[2];
            QVERIFY(::pipe(start) == 0 && ::pipe(results) == 0 && ::pipe(done) == 0);
            QList<pid_t> children(contenders);
            for (pid_t &child : children) {
                child = ::fork();
                QVERIFY(child >= 0);
                if (child == 0) {
                    char c;
                    (void)!::read(start[0], &c, 1);
                    TSerialLock lock;
                    const char won = lock.Acquire(device_) ? '1' : '0';
                    (void)!::write(results[1], &won, 1);
                    (void)!::read(done[0], &c, 1); // hold the lock until all have answered
                    ::_exit(0);
                }
            }
            (void)!::write(start[1], QByteArray(contenders, 'g').constData(), size_t(contenders));
            int winners = 0;
            for (int i = 0; i < contenders; ++i) {
                char w = 0;
                QVERIFY(::read(results[0], &w, 1) == 1);
                winners += w == '1';
            }
            const qint64 holder = LockFilePid(readFile(lock_));
            (void)!::write(done[1], QByteArray(contenders, 'd').constData(), size_t(contenders));
            for (pid_t child : children)
                ::waitpid(child, nullptr, 0);
            for (int fd : {start[0], start[1], results[0], results[1], done[0], done[1]})
                ::close(fd);
            QVERIFY2(winners > 0, "nobody took the stale lock");
            if (winners > 1)
                ++doubles;
            else
                QVERIFY2(children.contains(pid_t(holder)), readFile(lock_).constData());
        }
        QCOMPARE(doubles, 0);
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("LSTALE.*"), QStringLiteral("LTMP.*")},
                                             QDir::Files | QDir::System),
                 QStringList());
    }

    // A lock file that another process rewrote meanwhile, or that another program
    // put under the name (a Qt layer's, naming this very process), is not ours to
    // remove.
    void releaseLeavesAnotherOwnersLock_data()
    {
        QTest::addColumn<bool>("replaced");
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("rewritten") << false << pidText(::getppid());
        QTest::newRow("replaced, naming another process") << true << pidText(::getppid());
        QTest::newRow("replaced, a QLockFile naming this process")
            << true << qtLockText(QCoreApplication::applicationPid());
    }
    void releaseLeavesAnotherOwnersLock()
    {
        QFETCH(bool, replaced);
        QFETCH(QByteArray, content);
        TSerialLock lock;
        QVERIFY(lock.Acquire(device_));
        if (replaced) {
            const QString other = dir_.filePath(QStringLiteral("other"));
            QVERIFY(writeFile(other, content));
            QVERIFY(::rename(QFile::encodeName(other).constData(), QFile::encodeName(lock_).constData()) == 0);
        } else {
            QVERIFY(writeFile(lock_, content));
        }
        lock.Release();
        QVERIFY(!lock.Held());
        QCOMPARE(readFile(lock_), content);
    }

    // A device reached through a link (/dev/modem, a /dev/serial/by-id/ name) is
    // locked under the name given and under the link's last element as well as
    // under the resolved device: another program's lock under either name is
    // honoured, and ours stands under all three while it is held.
    void lockOfTheNameGiven_data()
    {
        QTest::addColumn<QString>("linkName");
        QTest::addColumn<int>("otherLock"); // 1: the whole name given, 2: its last element
        QTest::newRow("modem, whole name") << "modem" << 1;
        QTest::newRow("modem, last element") << "modem" << 2;
        QTest::newRow("by-id, whole name") << "serial/by-id/usb-Maker_Modem_A1-if00-port0" << 1;
        QTest::newRow("by-id, last element") << "serial/by-id/usb-Maker_Modem_A1-if00-port0" << 2;
    }
    void lockOfTheNameGiven()
    {
        QFETCH(QString, linkName);
        QFETCH(int, otherLock);
        const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
        QVERIFY(master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0);
        const QString pty = QString::fromLocal8Bit(::ptsname(master));
        const QString link = dir_.filePath(linkName);
        QVERIFY(QDir().mkpath(QFileInfo(link).absolutePath()));
        QFile::remove(link); // an earlier row's
        QVERIFY(QFile::link(pty, link));
        const QStringList files = SerialLockFiles(link, dir_.path());
        QCOMPARE(files.size(), 3);
        QCOMPARE(files.first(), SerialLockFile(pty, dir_.path()));
        QCOMPARE(files.last(), dir_.filePath(QStringLiteral("LCK..") + QFileInfo(link).fileName()));

        SecondProcess other([] { return true; });
        const QString othersFile = files.at(otherLock);
        QVERIFY(writeFile(othersFile, lockText(ftTextWithNames, other.pid())));
        QCOMPARE(SerialLockOwner(link), other.pid());
        TSerialLock lock;
        qint64 owner = 0;
        QVERIFY(!lock.Acquire(link, &owner));
        QCOMPARE(owner, other.pid());
        QVERIFY(!QFile::exists(files.first()));
        QCOMPARE(readFile(othersFile), lockText(ftTextWithNames, other.pid()));

        QVERIFY(QFile::remove(othersFile));
        QVERIFY(lock.Acquire(link));
        for (const QString &file : files)
            QCOMPARE(readFile(file), pidText(QCoreApplication::applicationPid()));
        TSerialLock byDevice;
        QVERIFY(!byDevice.Acquire(pty, &owner));
        QCOMPARE(owner, QCoreApplication::applicationPid());
        lock.Release();
        for (const QString &file : files)
            QVERIFY(!QFile::exists(file));
        ::close(master);
    }

    // The lock folder is shared: a link planted under the temporary file's name is
    // removed, not followed, and the file it points at keeps its content.
    void plantedLinkIsNotFollowed()
    {
        const QString victim = dir_.filePath(QStringLiteral("victim"));
        QVERIFY(writeFile(victim, "keep me\n"));
        const QString temp = dir_.filePath(QStringLiteral("LTMP.%1").arg(QCoreApplication::applicationPid()));
        QVERIFY(QFile::link(victim, temp));
        TSerialLock lock;
        QVERIFY(lock.Acquire(device_));
        QCOMPARE(readFile(victim), QByteArray("keep me\n"));
        QVERIFY(!QFileInfo(temp).isSymLink() && !QFileInfo::exists(temp));
        QCOMPARE(readFile(lock_), pidText(QCoreApplication::applicationPid()));
    }

    void unwritableFolderFails()
    {
        Registry reg;
        reg.OpenKey(QStringLiteral("Modems"), true);
        reg.WriteString(QStringLiteral("LockDir"), dir_.filePath(QStringLiteral("missing")));
        reg.Sync();
        TSerialLock lock;
        qint64 owner = -1;
        QVERIFY(!lock.Acquire(device_, &owner));
        QCOMPARE(owner, 0);
        QVERIFY(!lock.Held());
    }
};

TW_TEST_MAIN(TestSerialLock)
#include "tst_seriallock.moc"
