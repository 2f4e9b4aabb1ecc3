// The instance table, and several real copies of the program side by side: their
// numbers, their alert ports, a killed copy, and what a closed copy leaves for the
// next one.
#include "TestMain.h"

#include "CoreTestHelpers.h"
#include "UnitSimProcess.h"

#include "model/InstanceTable.h"
#include "core/InstanceWindows.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QWidget>
#include <memory>
#include <vector>

#include <csignal>

using namespace tw;

namespace {

QString tarnwellBinary()
{
    return QFile::decodeName(qgetenv("TW_BINARY_DIR")) + QStringLiteral("/tarnwell");
}

// A home of its own for a group of copies of the program.
class CopyHome {
public:
    CopyHome()
    {
        for (const char *sub : {"config", "runtime", "Documents"})
            QDir(dir.path()).mkpath(QString::fromLatin1(sub));
        QFile::setPermissions(dir.filePath(QStringLiteral("runtime")),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // runtime: the copy's runtime folder; empty: the home's; "-": none.
    QProcessEnvironment environment(int portBase, const QString &runtime = QString()) const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        if (runtime == QLatin1String("-"))
            env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        else
            env.insert(QStringLiteral("XDG_RUNTIME_DIR"),
                       runtime.isEmpty() ? dir.filePath(QStringLiteral("runtime")) : runtime);
        env.insert(QStringLiteral("XDG_DATA_HOME"), dir.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("TW_ALERT_PORT_BASE"), QString::number(portBase));
        return env;
    }
    QString documents() const { return dir.filePath(QStringLiteral("Documents/Tarnwell/")); }
    QString runtime() const { return dir.filePath(QStringLiteral("runtime/Tarnwell")); }
    // The copies' table, beside the documents folder they share.
    QString table() const { return documents() + QStringLiteral(".copies"); }
    QString settingsFile() const
    {
        return dir.filePath(QStringLiteral("config/Corvalis/Tarnwell - Vesk Remote Manager.conf"));
    }
    // The copies' sockets lie in the runtime folder, and a local socket's path has
    // a short limit: the home lies at a path of one length wherever TMPDIR points.
    QTemporaryDir dir{QStringLiteral("/tmp/twci-XXXXXX")};
};

bool portListening(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    return socket.waitForConnected(300);
}

bool waitForPort(int port, bool listening, int ms = 15000)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms) {
        if (portListening(port) == listening)
            return true;
        QTest::qWait(100);
    }
    return false;
}

std::unique_ptr<QProcess> startCopy(const CopyHome &home, int portBase, const QStringList &args = {},
                                    const QString &runtime = QString())
{
    auto p = std::make_unique<QProcess>();
    p->setProcessEnvironment(home.environment(portBase, runtime));
    p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    twtest::endWithParent(*p);
    p->start(tarnwellBinary(), args);
    return p;
}

bool stopCopy(QProcess &p, int signal = SIGTERM)
{
    ::kill(pid_t(p.processId()), signal);
    return p.waitForFinished(15000);
}

} // namespace

class TestInstances : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void claimsLowestFreeNumber()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("table"));
        TInstanceTable a(folder), b(folder), c(folder), d(folder);
        QCOMPARE(TInstanceTable(folder).CountRunning(), 1); // no table yet: this copy alone
        QCOMPARE(a.Attach(), 1);
        QCOMPARE(b.Attach(), 2);
        QCOMPARE(c.Attach(), 3);
        QCOMPARE(a.CountRunning(), 3);
        QVERIFY(b.IsRunning(2));
        b.Release();
        QVERIFY(!a.IsRunning(2));
        QCOMPARE(a.CountRunning(), 2);
        QCOMPARE(d.Attach(), 2); // the freed number is taken again
        QCOMPARE(QFileInfo(folder).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
    }

    void fullTableGives101ThenRefuses()
    {
        QTemporaryDir dir;
        const QString folder = dir.filePath(QStringLiteral("table"));
        std::vector<std::unique_ptr<TInstanceTable>> copies;
        for (int n = 1; n <= kMaxInstances; ++n) {
            copies.push_back(std::make_unique<TInstanceTable>(folder));
            QCOMPARE(copies.back()->Attach(), n);
        }
        TInstanceTable overflow(folder);
        QCOMPARE(overflow.Attach(), kOverflowInstance);
        QCOMPARE(overflow.CountRunning(), kMaxInstances); // 101 is not counted
        TInstanceTable refused(folder);
        QCOMPARE(refused.Attach(), kInstanceTableFull);
        QCOMPARE(refused.Number(), 0);
    }

    void unusableFolder()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath(QStringLiteral("plain")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        TInstanceTable t(dir.filePath(QStringLiteral("plain/table")));
        QCOMPARE(t.Attach(), 0);
        QCOMPARE(t.error(), TInstanceTable::Error::Create);
    }

    void cascadeOfOneCopy_data()
    {
        QTest::addColumn<QRect>("desktop");
        QTest::newRow("room for it") << QRect(0, 0, 1600, 1000);
        QTest::newRow("a small screen") << QRect(0, 24, 800, 576);
        QTest::newRow("lower only") << QRect(10, 0, 1280, 600);
    }
    // Window > Cascade with this copy alone: the window leaves its maximised
    // state for its normal size (its frame included) in the desktop's top-left
    // corner, cut to the desktop where that is smaller.
    void cascadeOfOneCopy()
    {
        QFETCH(QRect, desktop);
        QTemporaryDir dir;
        TInstanceTable table(dir.filePath(QStringLiteral("table")));
        QCOMPARE(table.Attach(), 1);
        QWidget window;
        window.resize(1024, 720);
        window.showMaximized();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QRect placed;
        TWindowControl control;
        control.setGeometry = [&](const QRect &r) { placed = r; };
        TInstanceLink link(table, std::move(control));
        link.Cascade(1, &window, desktop);
        const QSize whole = QSize(1024, 720) + (window.frameGeometry().size() - window.geometry().size());
        QCOMPARE(placed.topLeft(), desktop.topLeft());
        QCOMPARE(placed.size(), whole.boundedTo(desktop.size()));
        QVERIFY(desktop.contains(placed));
    }

    // Two real copies: numbers 1 and 2, ports base+1 and base+2; a copy killed
    // with SIGKILL gives its number back to the next copy at once.
    void copiesSideBySide()
    {
        CopyHome home;
        const int base = alertPortBaseForTest(3);
        auto first = startCopy(home, base);
        QVERIFY(first->waitForStarted());
        QVERIFY(waitForPort(base + 1, true));
        auto second = startCopy(home, base);
        QVERIFY(waitForPort(base + 2, true));
        TInstanceTable probe(home.table(), home.runtime());
        QTRY_COMPARE(probe.CountRunning(), 2);
        QVERIFY(probe.IsRunning(1) && probe.IsRunning(2));
        // Each copy answers on its socket (window arrangement).
        TInstanceLink link(probe, TWindowControl{});
        // The copy opens its socket and shows its window a moment after its alert
        // port listens: ask until it answers.
        QTRY_COMPARE_WITH_TIMEOUT(link.Send(2, QStringLiteral("STATE"), 1000), QStringLiteral("VISIBLE"), 20000);
        QCOMPARE(link.Send(2, QStringLiteral("GEOMETRY 10 20 640 480"), 5000), QStringLiteral("OK"));
        QCOMPARE(link.Send(2, QStringLiteral("BOGUS"), 5000), QStringLiteral("ERROR"));
        QCOMPARE(link.Send(7, QStringLiteral("STATE"), 500), QString()); // no such copy

        QVERIFY(stopCopy(*first, SIGKILL));
        QTRY_VERIFY(!probe.IsRunning(1));
        auto third = startCopy(home, base);
        QVERIFY(waitForPort(base + 1, true)); // it took number 1 again
        QCOMPARE(probe.CountRunning(), 2);

        QVERIFY(stopCopy(*second));
        QCOMPARE(second->exitStatus(), QProcess::NormalExit);
        QVERIFY(stopCopy(*third));
        QCOMPARE(probe.CountRunning(), 0);
    }

    // Copies of one home started from other environments (a second login, a
    // service, su: another runtime folder, or none) are copies 2 and 3 of the
    // same table, not a second copy 1.
    void copiesOfOneHomeWithOtherRuntimeFolders()
    {
        CopyHome home;
        const int base = alertPortBaseForTest(3);
        auto first = startCopy(home, base);
        QVERIFY(waitForPort(base + 1, true));
        QTemporaryDir otherRuntime(QStringLiteral("/tmp/twci-XXXXXX"));
        auto second = startCopy(home, base, {}, otherRuntime.path());
        QVERIFY(waitForPort(base + 2, true));
        auto third = startCopy(home, base, {}, QStringLiteral("-"));
        QVERIFY(waitForPort(base + 3, true));
        TInstanceTable probe(home.table(), home.runtime());
        QCOMPARE(probe.CountRunning(), 3);
        for (auto *copy : {first.get(), second.get(), third.get()}) {
            QVERIFY(stopCopy(*copy));
            QCOMPARE(copy->exitCode(), 0);
        }
        QCOMPARE(probe.CountRunning(), 0);
    }

    // SIGTERM while a box is shown at start-up (here: a configured dialer that
    // cannot run): the box ends, the start finishes, and the window closes and
    // saves.
    void termSignalDuringAStartUpBox()
    {
        CopyHome home;
        {
            QSettings s(home.settingsFile(), QSettings::IniFormat);
            s.setValue(QStringLiteral("Dialer/Program"), QStringLiteral("/nonexistent/dialer"));
        }
        const int base = alertPortBaseForTest(1);
        auto copy = startCopy(home, base);
        QVERIFY(copy->waitForStarted());
        // Once it holds its number, its signal handler is in place.
        TInstanceTable probe(home.table(), home.runtime());
        QTRY_VERIFY_WITH_TIMEOUT(probe.IsRunning(1), 15000);
        QVERIFY(stopCopy(*copy));
        QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
        QCOMPARE(copy->exitCode(), 0);
        QVERIFY(QFile::exists(home.documents() + QStringLiteral("anagrafe.dat")));
        QVERIFY(!probe.IsRunning(1));
    }

    // SIGTERM closes the window as its close box does: files and settings are
    // written, and the next start reads them back.
    void closeSavesAndNextStartReads()
    {
        CopyHome home;
        const int base = alertPortBaseForTest(2);
        auto copy = startCopy(home, base);
        QVERIFY(waitForPort(base + 1, true));
        QVERIFY(stopCopy(*copy));
        QCOMPARE(copy->exitCode(), 0);
        QVERIFY(QFile::exists(home.documents() + QStringLiteral("anagrafe.dat")));
        QVERIFY(QFile::exists(home.documents() + QStringLiteral("sessioni.dat")));
        QVERIFY(QFile::exists(home.documents() + QStringLiteral("recovery_S1.dat")));
        for (const char *sub : {"Archives", "SchedulerLog", "Setup"})
            QVERIFY(QDir(home.documents() + QString::fromLatin1(sub)).exists());
        QVERIFY(QFile::exists(home.settingsFile()));

        // Change what the next copy must read back.
        QFile sites(home.documents() + QStringLiteral("anagrafe.dat"));
        QVERIFY(sites.open(QIODevice::Append));
        sites.write("Group;Plant North;Sites;Roof;\r\n");
        sites.close();
        {
            QSettings s(home.settingsFile(), QSettings::IniFormat);
            s.setValue(QStringLiteral("System/Quick Connect/ComPort"), 5);
        }
        copy = startCopy(home, base);
        QVERIFY(waitForPort(base + 1, true));
        QVERIFY(stopCopy(*copy));
        QFile back(home.documents() + QStringLiteral("anagrafe.dat"));
        QVERIFY(back.open(QIODevice::ReadOnly));
        QVERIFY(back.readAll().contains("Plant North"));
        QSettings s(home.settingsFile(), QSettings::IniFormat);
        QCOMPARE(s.value(QStringLiteral("System/Quick Connect/ComPort")).toInt(), 5);
    }
};

TW_TEST_MAIN(TestInstances)
#include "tst_instances.moc"
