// The main window inside the test process: start-up on a clean account, the
// delayed start step, the preferences dialog by instance, the menus, the commands
// not built yet, the alert server, and a shut-down whose steps fail one by one.
#include "TestMain.h"

#include "model/MainSite.h"

#include "CoreTestHelpers.h"

#include "model/InstanceTable.h"
#include "model/KzbFiles.h"
#include "model/Launch.h"
#include "link/UnitLock.h"
#include "platform/Processes.h"
#include "core/Logo.h"
#include "core/Main.h"
#include "core/PageSites.h"
#include "core/PageScheduler.h"
#include "core/Preferences.h"
#include "core/TermSignals.h"
#include "panel/Calibration.h"
#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "platform/Registry.h"
#include "platform/SecretStore.h"
#include "sessions/RichEditWithLinks.h"
#include "sessions/SchedulerLogPages.h"
#include "setups/SetupFile.h"

#include <optional>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QStandardItemModel>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSettings>
#include <QSpinBox>
#include <QSplitter>
#include <QStackedWidget>
#include <QStatusBar>
#include <QStyle>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolBox>
#include <QToolButton>
#include <QSystemTrayIcon>
#include <QTreeWidget>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

using namespace tw;

namespace {
void setPreference(const QString &name, int value)
{
    Registry reg;
    reg.OpenKey(QStringLiteral("Preferences"), true);
    reg.WriteInteger(name, value);
    reg.CloseKey();
}

int preference(const QString &name)
{
    Registry reg;
    reg.OpenKeyReadOnly(QStringLiteral("Preferences"));
    return reg.ReadInteger(name, -1);
}

std::unique_ptr<TMainForm> makeForm(const QStringList &args = {QStringLiteral("tarnwell")})
{
    auto form = std::make_unique<TMainForm>(args);
    form->QuitOnClose = false;
    return form;
}
} // namespace

class TestMainForm : public QObject {
    Q_OBJECT
private:
    twtest::ScriptedMessages *messages_ = nullptr;
    int portBase_ = 0;
    QString docs_;

private Q_SLOTS:
    void initTestCase()
    {
        // This test's own alert ports.
        portBase_ = alertPortBaseForTest(kOverflowInstance);
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(portBase_));
        docs_ = GetProgramDocumentsFolder();
    }

    void init()
    {
        clearSettingsStore();
        QDir(docs_).removeRecursively();
        QDir(DefaultKzbLoaderPath()).removeRecursively();
        messages_ = new twtest::ScriptedMessages;
    }

    void cleanup()
    {
        delete messages_;
        messages_ = nullptr;
    }

    // A box of the start-up (all instance numbers in use, a key file others may
    // read) shows with the splash stepped aside, not under it; the splash comes
    // back when the box has closed.
    void splashStepsAsideForABox()
    {
        TLogoForm splash;
        splash.show();
        QVERIFY(QTest::qWaitForWindowExposed(&splash));
        {
            QMessageBox box(QMessageBox::Critical, QStringLiteral("Tarnwell"), QStringLiteral("All numbers in use."));
            box.show();
            QVERIFY(QTest::qWaitForWindowExposed(&box));
            QVERIFY(!splash.isVisible());
            QDialog inner(&box);
            inner.show();
            inner.hide();
            QVERIFY(!splash.isVisible());
            box.hide();
            QVERIFY(splash.isVisible());
            box.show();
            QVERIFY(!splash.isVisible());
        } // the box goes while it is shown
        QVERIFY(splash.isVisible());
    }

    // A message of the start-up waits for the splash to go: its text is in the
    // log at once, its box comes once the splash is hidden (here: a FIFO at this
    // copy's instance lock, moved aside).
    void startUpMessageAfterTheSplash()
    {
        const QString lock = TInstanceTable::DefaultFolder() + QStringLiteral("/instance-001.lock");
        QVERIFY(QDir().mkpath(TInstanceTable::DefaultFolder()));
        QVERIFY(::mkfifo(QFile::encodeName(lock).constData(), 0600) == 0);
        TLogoForm splash;
        splash.show();
        QList<bool> splashShown; // at each box
        setMessageAnswerer([&splash, &splashShown](const MessageRecord &) {
            splashShown << splash.isVisible();
            return int(mrOk);
        });
        const QString told = QStringLiteral("The lock of instance number 1 is not a plain file: ") + lock
            + QStringLiteral(" was moved to ") + lock + QStringLiteral(".kept.");
        QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("Warning: ") + told));
        auto form = makeForm();
        QCOMPARE(form->InstanceNumber, 1);
        QVERIFY(splashShown.isEmpty());
        splash.Finish();
        QCOMPARE(splashShown, QList<bool>{false});
        QCOMPARE(messages_->texts(), QStringList{told});
    }

    // Whatever stands at an instance lock, a copy never runs as number 0: a link,
    // a folder or a FIFO goes aside and the number is taken; what cannot be moved
    // (every name aside taken) is passed over for the next number.
    void instanceLockThatIsNoPlainFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("number");
        QTest::newRow("FIFO") << QStringLiteral("fifo") << 1;
        QTest::newRow("folder") << QStringLiteral("folder") << 1;
        QTest::newRow("link to a file") << QStringLiteral("link") << 1;
        QTest::newRow("link to nothing") << QStringLiteral("dangling") << 1;
        QTest::newRow("FIFO, no name aside free") << QStringLiteral("stuck") << 2;
    }
    void instanceLockThatIsNoPlainFile()
    {
        QFETCH(QString, kind);
        QFETCH(int, number);
        const QString folder = TInstanceTable::DefaultFolder();
        const QString lock = folder + QStringLiteral("/instance-001.lock");
        const QString target = docs_ + QStringLiteral("target.txt");
        QVERIFY(QDir().mkpath(folder));
        QVERIFY(twtest::writeFile(target, "not a lock"));
        const QByteArray name = QFile::encodeName(lock);
        if (kind == QLatin1String("stuck"))
            for (int n = 1; n < 100; ++n)
                QVERIFY(twtest::writeFile(lock + (n == 1 ? QStringLiteral(".kept") : QStringLiteral(".kept_%1").arg(n)), "kept"));
        if (kind == QLatin1String("fifo") || kind == QLatin1String("stuck"))
            QVERIFY(::mkfifo(name.constData(), 0600) == 0);
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(lock + QStringLiteral("/inside")));
        else
            QVERIFY(::symlink(QFile::encodeName(kind == QLatin1String("link") ? target : docs_ + QStringLiteral("none"))
                                  .constData(),
                              name.constData())
                    == 0);
        auto form = makeForm();
        QVERIFY(!form->StartRefused());
        QCOMPARE(form->InstanceNumber, number);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tarnwell #%1").arg(number));
        QVERIFY(form->ServerSocket->IsListening());
        QCOMPARE(messages_->count(), 1);
        QVERIFY2(messages_->lastText().startsWith(QStringLiteral("The lock of instance number 1")),
                 qPrintable(messages_->lastText()));
        QCOMPARE(twtest::readFile(target), QByteArray("not a lock")); // nothing written through a link
        if (number == 1)
            QVERIFY(QFileInfo(lock).isFile() && !QFileInfo(lock).isSymLink());
        form->close();
        // The next copy takes number 1 where it was moved aside, and passes over
        // what stays.
        auto next = makeForm();
        QCOMPARE(next->InstanceNumber, number);
    }

    // A copy that can take no number does not start: it says why, and touches
    // no file (here the folder of the numbers is a file).
    void refusedWithoutANumber()
    {
        QVERIFY(QDir().mkpath(docs_));
        QVERIFY(twtest::writeFile(TInstanceTable::DefaultFolder(), "a file"));
        auto form = makeForm();
        QVERIFY(form->StartRefused());
        QCOMPARE(form->InstanceNumber, 0);
        QCOMPARE(messages_->count(), 1);
        QVERIFY2(messages_->lastText().startsWith(QStringLiteral("Tarnwell cannot start: it cannot take an instance number in <")
                                                  + TInstanceTable::DefaultFolder() + QStringLiteral(">: ")),
                 qPrintable(messages_->lastText()));
        QVERIFY(!form->ServerSocket->IsListening());
        form->close();
        QVERIFY(!QFile::exists(docs_ + QStringLiteral("sessioni.dat")));
    }

    // Copies are told apart by the documents folder they share, not by their
    // runtime folder (another login, a service, su: another one, or none): the
    // number, the unit locks and the reading marks are the same files for both.
    void copiesOfOneDocumentsFolderMeetWhateverTheirRuntimeFolder()
    {
        const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
        QTemporaryDir other;
        TInstanceTable first;
        QCOMPARE(first.Attach(), 1);
        TUnitLock unit;
        TReadingMark reads(1);
        QVERIFY(unit.Acquire(TUnitLock::SerialKey(QStringLiteral("QV123")), 1));
        QCOMPARE(UnitReader(TUnitLock::SerialKey(QStringLiteral("QV123"))), 1);
        for (const bool none : {false, true}) {
            if (none)
                qunsetenv("XDG_RUNTIME_DIR");
            else
                qputenv("XDG_RUNTIME_DIR", QFile::encodeName(other.path()));
            TInstanceTable second;
            const int n = second.Attach();
            TUnitLock refused;
            const bool taken = refused.Acquire(TUnitLock::SerialKey(QStringLiteral("QV123")), n);
            const int reader = UnitReader(TUnitLock::SerialKey(QStringLiteral("QV123")));
            qputenv("XDG_RUNTIME_DIR", runtime);
            QCOMPARE(n, 2);
            QVERIFY(!taken);
            QCOMPARE(refused.Holder(), 1);
            QVERIFY(refused.HolderReads());
            QCOMPARE(reader, 1);
        }
        unit.Release();
        QCOMPARE(UnitReader(TUnitLock::SerialKey(QStringLiteral("QV123"))), 0);
    }

    void cleanStart()
    {
        auto form = makeForm();
        TPageScheduler &schedulerPage = *form->SchedulerPage;
        QCOMPARE(form->InstanceNumber, 1);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tarnwell #1"));
        for (const char *sub : {"", "Archives", "SchedulerLog", "Setup"})
            QVERIFY2(QDir(docs_ + QString::fromLatin1(sub)).exists(), sub);
        // The loader's folder too, where its job files go.
        QCOMPARE(form->Settings.KzbLoaderPath, DefaultKzbLoaderPath());
        QVERIFY(QDir(DefaultKzbLoaderPath()).exists());
        QCOMPARE(form->SiteDb.GroupCount(), 1);
        QCOMPARE(form->SiteDb.Groups()[0]->Name, QStringLiteral("Sites"));
        QCOMPARE(form->SitesPage->TreeGroups()->topLevelItemCount(), 1);
        QCOMPARE(form->SitesPage->TreeGroups()->currentItem()->text(0), QStringLiteral("Sites"));
        QCOMPARE(form->SiteDb.NodeCount(), 0);
        QCOMPARE(form->SiteDb.SessionCount(), 0);
        // Every setting at its default.
        const TAppSettings defaults;
        QCOMPARE(form->Settings.QuickConnect, defaults.QuickConnect);
        QCOMPARE(form->Settings.ArchivePaths, QStringList{docs_ + QStringLiteral("Archives")});
        QCOMPARE(form->Settings.MaxLogfile, 200);
        QCOMPARE(form->Settings.LogPageTab, 7);
        QCOMPARE(form->Settings.LocaleID, 0);
        QCOMPARE(int(form->Settings.DataBlockSize), 8000);
        QVERIFY(form->Settings.Detailed && form->Settings.SyncKZBLoader && !form->Settings.Hide && !form->Settings.StartMode);
        QVERIFY(!form->ItemStartHiddenTray->isChecked());
        // The start values.
        for (quint8 b : form->Link.PrevUnitStatus.Data)
            QCOMPARE(b, quint8(0xFF));
        QCOMPARE(quint64(form->Link.UnitOptions.FeatureBits), ~quint64(0)); // no unit, no feature
        QVERIFY(!form->Link.OnLine);
        QCOMPARE(schedulerPage.State.SchedulerMinute, quint16(0xFFFF));
        QVERIFY(schedulerPage.State.InstanceStartPending);
        QCOMPARE(form->Notebook->currentIndex(), int(pgSite));
        QCOMPARE(form->VertListViewSite->currentRow(), 0);
        QVERIFY(form->TimerTray->isActive());
        QVERIFY(!schedulerPage.TimerScheduler->isActive());
        QCOMPARE(form->StatusPanels[0]->text(), QStringLiteral("OffLine"));
        QCOMPARE(form->StatusPanels[3]->text(),
                 QStringLiteral("Instance #1 on computer <%1>").arg(form->ComputerName));
        QVERIFY(!form->ComputerName.isEmpty());
        QCOMPARE(form->ComputerName, form->ComputerName.toUpper());
        QCOMPARE(messages_->count(), 0); // a clean start says nothing
        // The alert server: port base + 1, records queued as they come; off the
        // scheduler page an unknown node is told in a box.
        QCOMPARE(form->ServerSocket->Port(), portBase_ + 1);
        QTcpSocket unit;
        unit.connectToHost(QHostAddress::LocalHost, quint16(portBase_ + 1));
        QVERIFY(unit.waitForConnected(3000));
        QByteArray two(88, 'x');
        two[44] = 'y';
        unit.write(two.left(50));
        unit.flush();
        QTRY_COMPARE(schedulerPage.State.AlertQueue.size(), 1);
        unit.write(two.mid(50));
        unit.flush();
        QTRY_COMPARE(schedulerPage.State.AlertQueue.size(), 2);
        QCOMPARE(schedulerPage.State.AlertQueue[1], two.mid(44));
        QCOMPARE(messages_->lastText(), QStringLiteral("Warning for events alert from node <yxxxxxxxxxxxxxxx>.\n"
                                                       "Cannot find node <yxxxxxxxxxxxxxxx> on Sites Map list."));
    }

    // Dial-up is offered only with a dialer that runs; a configured one that
    // cannot is reported at start-up, none configured is the quiet usual case.
    void dialUpNeedsADialer_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QStringList>("notices");
        QTest::newRow("none configured") << QString() << QStringList();
        QTest::newRow("configured, missing") << QStringLiteral("/nonexistent/dialer")
                                             << QStringList{QStringLiteral("Unable to start the dial-up program </nonexistent/dialer>.")};
    }
    void dialUpNeedsADialer()
    {
        QFETCH(QString, program);
        QFETCH(QStringList, notices);
        Registry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("Dialer"), true));
        reg.WriteString(QStringLiteral("Program"), program);
        reg.CloseKey();
        reg.Sync();
        auto form = makeForm();
        QCOMPARE(messages_->texts(), notices);
        QVERIFY(!form->Link.RasAvailable);
    }

    // A key file that others may read is refused, and the start says so, with what
    // is kept and what cannot be saved.
    void refusedKeyFileIsToldAtStart()
    {
        twtest::RefusedKeyFile key;
        auto form = makeForm();
        QCOMPARE(messages_->texts().size(), 1);
        const QString text = messages_->lastText();
        QVERIFY2(text.startsWith(SecretKeyProblem() + QLatin1Char('\n')), qPrintable(text));
        QVERIFY(text.contains(QLatin1String("its mode is 0604")));
        QVERIFY(text.contains(QLatin1String("stored passwords are kept in their files as they are")));
        QVERIFY(text.contains(QLatin1String("A password typed now cannot be saved")));
    }

    // The settings are read before the site files: an old session line without
    // loader settings takes the loader folder of the settings, not an empty one.
    void settingsComeBeforeTheSiteFiles()
    {
        Registry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("System\\Login Info"), true));
        reg.WriteString(QStringLiteral("KzbLoaderPath"), QStringLiteral("/opt/kzb/"));
        reg.CloseKey();
        reg.Sync();
        QVERIFY(QDir().mkpath(docs_));
        QFile sessions(docs_ + QStringLiteral("sessioni.dat"));
        QVERIFY(sessions.open(QIODevice::WriteOnly));
        sessions.write("Session;S1;;;;;;0;0;0;0;0;0;0;6;0;" + QByteArray("0;").repeated(13) + "0;0;\r\n");
        sessions.close();
        auto form = makeForm();
        QCOMPARE(form->SiteDb.SessionCount(), 1);
        QCOMPARE(form->SiteDb.Sessions()[0]->Kzb.LoaderProgram, QStringLiteral("/opt/kzb/kzbloader"));
    }

    // A recovery line that cannot be read is set aside at the start: the scheduler
    // log says so and where the file is kept.
    void setAsideRecoveryLinesAreLogged()
    {
        QVERIFY(QDir().mkpath(docs_));
        QFile recovery(docs_ + QStringLiteral("recoveryKZB_S1.dat"));
        QVERIFY(recovery.open(QIODevice::WriteOnly));
        recovery.write("Session;S1;\r\nUnknown;x;\r\n");
        recovery.close();
        auto form = makeForm();
        const QString log = form->SchedulerPage->LogPages->Views[0]->toPlainText();
        const QString file = docs_ + QStringLiteral("recoveryKZB_S1.dat");
        QVERIFY2(log.contains(QStringLiteral("2 line(s) of %1 could not be read").arg(file)), qPrintable(log));
        QVERIFY(log.contains(file + QStringLiteral(".bak")));
        QVERIFY(!log.contains(QStringLiteral("recovery_S1.dat")));
    }

    // A reading's temporary file that no recovery entry names (a crash before
    // the reading reached the list, or an entry removed without its files) gets
    // a scheduler log line at every start that finds it, until it is removed;
    // one that holds no data (no more than an empty container's 56-byte header)
    // gets none.
    void unlistedTempFilesAreLogged()
    {
        QVERIFY(QDir().mkpath(docs_ + QStringLiteral("Archives")));
        const auto write = [](const QString &path, int size) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write(QByteArray(size, 'x')) == size;
        };
        const QString temp = docs_ + QStringLiteral("Archives/Quick_240314_1030.tmp");
        const QString header = docs_ + QStringLiteral("Archives/Quick_240314_1100.tmp");
        QVERIFY(write(temp, 100));
        QVERIFY(write(header, 56));
        // Killed before its first archive ended: the empty report its name claim
        // left is given back, the partial file named.
        const QString claim = docs_ + QStringLiteral("Archives/Quick_240314_1030.qvl");
        QVERIFY(write(claim, 0));
        // Being read by another copy: not named, its claim kept.
        const QString reading = docs_ + QStringLiteral("Archives/Quick_240314_1200.qvl");
        const QString readingTemp = docs_ + QStringLiteral("Archives/Quick_240314_1200.tmp");
        QVERIFY(write(reading, 0));
        QVERIFY(write(readingTemp, 300));
        std::optional<TReadingHold> held(std::in_place, reading);
        QVERIFY(held->Held());
        const QString line = QStringLiteral("The file %1 holds part of a reading that no recovery entry names (a "
                                            "reading that did not end, or one whose entry was removed).");
        // The day's lines so far (each start shows the day's log again).
        const auto lines = [&line](const QString &file) {
            auto form = makeForm();
            return form->SchedulerPage->LogPages->Views[0]->toPlainText().count(line.arg(file));
        };
        QCOMPARE(lines(temp), 1);
        QCOMPARE(lines(header), 0);
        QCOMPARE(lines(readingTemp), 0);
        QVERIFY(!QFileInfo::exists(claim));
        QVERIFY(QFileInfo::exists(reading));
        // Each start (each call) names it again.
        QCOMPARE(lines(temp), 4);
        // The reading's copy killed: its partial file is named at the next start.
        held.reset();
        QCOMPARE(lines(readingTemp), 1);
        // Removed: named no more.
        QVERIFY(QFile::remove(temp));
        QCOMPARE(lines(temp), 5);
        QCOMPARE(lines(header), 0);
    }

    void secondInstanceInProcess()
    {
        TInstanceTable first;
        QCOMPARE(first.Attach(), 1);
        auto form = makeForm();
        QCOMPARE(form->InstanceNumber, 2);
        QCOMPARE(form->windowTitle(), QStringLiteral("Tarnwell #2"));
        QCOMPARE(form->ServerSocket->Port(), portBase_ + 2);
        QVERIFY(form->ServerSocket->IsListening());
        QCOMPARE(form->CountRunningInstances(), 2);
        QVERIFY(!form->BtnNewSession->isEnabled());
        // Instance 2: the New button's items are off, File > New > Group stays on.
        form->PopupBtnNewPopup();
        QVERIFY(!form->ItemNewGroup->isEnabled());
        QVERIFY(!form->ItemNewNode->isEnabled());
        form->MenuFileBtnMouseDown();
        QVERIFY(form->ItemFileNewGroup->isEnabled());
        QVERIFY(!form->ItemFileNewSession->isEnabled());
    }

    // Every number taken, 101 as well: the copy refuses to start and says why.
    void refusedWhenEveryNumberIsTaken()
    {
        std::vector<std::unique_ptr<TInstanceTable>> copies;
        for (int n = 1; n <= kOverflowInstance; ++n) {
            copies.push_back(std::make_unique<TInstanceTable>());
            QCOMPARE(copies.back()->Attach(), n);
        }
        auto form = makeForm();
        QVERIFY(form->StartRefused());
        QCOMPARE(messages_->count(), 1);
        QVERIFY(messages_->lastText().startsWith(QLatin1String("Tarnwell cannot start")));
        QVERIFY(!form->ServerSocket->IsListening());
        form->close(); // and it writes nothing over the settings and files
        QVERIFY(!QFile::exists(docs_ + QStringLiteral("sessioni.dat")));
        QVERIFY(!Registry().KeyExists(QStringLiteral("System")));
        copies.pop_back(); // 101 free again: the next copy takes it
        auto overflow = makeForm();
        QCOMPARE(overflow->InstanceNumber, kOverflowInstance);
    }

    void delayedStartStep_data()
    {
        QTest::addColumn<bool>("otherCopy"); // instance 1 is taken by another copy
        QTest::addColumn<int>("startMode");
        QTest::addColumn<int>("activate");
        QTest::addColumn<bool>("schedulerPage");
        QTest::newRow("instance 1, nothing") << false << 0 << 0 << false;
        QTest::newRow("instance 1, activate instances") << false << 0 << 1 << false;
        QTest::newRow("instance 1, start mode") << false << 1 << 0 << true;
        QTest::newRow("instance 2, activate instances") << true << 0 << 1 << true;
        QTest::newRow("instance 2, nothing") << true << 0 << 0 << false;
    }

    void delayedStartStep()
    {
        QFETCH(bool, otherCopy);
        QFETCH(int, startMode);
        QFETCH(int, activate);
        QFETCH(bool, schedulerPage);
        setPreference(QStringLiteral("StartMode"), startMode);
        setPreference(QStringLiteral("ActivateInstances"), activate);
        TInstanceTable first;
        if (otherCopy)
            QCOMPARE(first.Attach(), 1);
        auto form = makeForm();
        form->TimerTrayTimer();
        QVERIFY(!form->TimerTray->isActive()); // it runs once
        QCOMPARE(form->Notebook->currentIndex() == pgScheduler, schedulerPage);
        QCOMPARE(form->SchedulerPage->TimerScheduler->isActive(), schedulerPage);
        QCOMPARE(form->SiteButtonIndex == pgScheduler, schedulerPage);
        if (schedulerPage) {
            QCOMPARE(form->DCOutHeader->text(), QStringLiteral("Scheduler"));
            QCOMPARE(form->VertListViewSite->currentRow(), 2);
        } else {
            // The page it opens on is named from the start.
            QCOMPARE(form->DCOutHeader->text(), QStringLiteral("Sites Map"));
            QVERIFY(!form->DCOutHeaderImage->pixmap().isNull());
        }
        QVERIFY(!form->HiddenInTray);
    }

    // A start-up that takes longer than the tray step's 2 s (here a box of the
    // start-up is answered after the step's timer has run out) still ends on the
    // scheduler page with its clock running.
    void slowStartStillStartsTheScheduler()
    {
        setPreference(QStringLiteral("StartMode"), 1);
        twtest::RefusedKeyFile key; // a box in the middle of the start-up
        int fired = 0;
        tw::setMessageAnswerer([&fired](const tw::MessageRecord &) {
            for (QWidget *w : QApplication::topLevelWidgets()) {
                auto *form = qobject_cast<TMainForm *>(w);
                if (!form || !form->TimerTray->isActive())
                    continue;
                // The box stays up past the 2 s: the tray step's timer runs out.
                form->TimerTray->setInterval(0);
                QElapsedTimer waited;
                waited.start();
                while (form->TimerTray->isActive() && waited.elapsed() < 5000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
                ++fired;
            }
            return int(tw::mrOk);
        });
        auto form = makeForm();
        QCOMPARE(fired, 1);
        QVERIFY(!form->TimerTray->isActive());
        QCOMPARE(form->Notebook->currentIndex(), int(pgScheduler));
        QCOMPARE(form->DCOutHeader->text(), QStringLiteral("Scheduler"));
        QVERIFY(form->SchedulerPage->TimerScheduler->isActive());
    }

    void hideArgument_data()
    {
        QTest::addColumn<QString>("argument");
        QTest::addColumn<bool>("hidden");
        QTest::newRow("-H") << "-H" << true;
        QTest::newRow("-h") << "-h" << true;
        QTest::newRow("other") << "-x" << false;
    }

    void hideArgument()
    {
        QFETCH(QString, argument);
        QFETCH(bool, hidden);
        auto form = makeForm({QStringLiteral("tarnwell"), argument});
        form->TimerTrayTimer();
        QCOMPARE(form->HiddenInTray, hidden);
        QCOMPARE(form->Settings.Hide, hidden);
        if (hidden) {
            // Hiding runs the scheduler page.
            QCOMPARE(form->Notebook->currentIndex(), int(pgScheduler));
            QVERIFY(form->SchedulerPage->TimerScheduler->isActive());
            QVERIFY(form->isMinimized() || !form->isVisible());
            // The tray menu's Open brings it back.
            form->PopupMenuTrayPopup();
            QVERIFY(form->ItemOpenTray->isEnabled());
            QVERIFY(!form->ItemHideTray->isEnabled());
            form->ItemOpenTray->trigger();
            QVERIFY(!form->HiddenInTray);
            QVERIFY(form->isVisible() && !form->isMinimized());
        }
        // "-H" is not a preference: it is not written back.
        form->close();
        QCOMPARE(preference(QStringLiteral("Hide")), -1);
    }

    void hidePreference()
    {
        setPreference(QStringLiteral("Hide"), 1);
        auto form = makeForm();
        QVERIFY(form->ItemStartHiddenTray->isChecked());
        form->TimerTrayTimer();
        QVERIFY(form->HiddenInTray);
    }

    // Instance 2: every control is read-only but "Backward compatibility" and the
    // three buttons; "&Default" then "&OK" still writes the shared preferences.
    void preferencesByInstance_data()
    {
        QTest::addColumn<bool>("otherCopy");
        QTest::newRow("instance 1") << false;
        QTest::newRow("instance 2") << true;
    }

    void preferencesByInstance()
    {
        QFETCH(bool, otherCopy);
        setPreference(QStringLiteral("Detailed"), 0);
        setPreference(QStringLiteral("MaxLogfile(KBytes)"), 900);
        TInstanceTable first;
        if (otherCopy)
            QCOMPARE(first.Attach(), 1);
        auto form = makeForm();
        bool shown = false;
        twtest::ScriptedModal modal([&](QDialog *d) {
            auto *dlg = qobject_cast<TPreferenceForm *>(d);
            if (!dlg)
                return 0;
            shown = true;
            dlg->FormActivate();
            const bool editable = !otherCopy;
            [&] {
                QCOMPARE(dlg->CBoxDetailedLog->isChecked(), false);
                QCOMPARE(dlg->CSpinMaxLogFile->value(), 900);
                for (QWidget *w : dlg->findChildren<QWidget *>()) {
                    const bool kept = w == dlg->CBoxBackwardCompatibilty || w == dlg->BtnOk
                                      || w == dlg->BtnCancel || w == dlg->BtnDefault;
                    if (kept)
                        QVERIFY2(w->isEnabled(), qPrintable(w->objectName()));
                    else if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("Group"))
                             && !w->objectName().startsWith(QLatin1String("qt_")))
                        QVERIFY2(w->isEnabled() == editable, qPrintable(w->objectName()));
                }
            }();
            dlg->BtnDefaultClick();
            dlg->BtnOkClick();
            return int(QDialog::Accepted);
        });
        messages_->clear();
        form->ItemFilePreference->trigger();
        QVERIFY(shown);
        QCOMPARE(preference(QStringLiteral("Detailed")), 1);
        QCOMPARE(preference(QStringLiteral("MaxLogfile(KBytes)")), 200);
        QCOMPARE(form->Settings.MaxLogfile, 200);
        // The default language is the one in use: no restart notice.
        QCOMPARE(form->Settings.LocaleID, 0);
        QCOMPARE(messages_->count(), 0);
    }

    // Only English texts exist: a stored language without texts (the old default
    // Italian, a number the list does not know) shows and is stored as English, and
    // Italian cannot be chosen.
    void languageInUse_data()
    {
        QTest::addColumn<int>("stored");
        QTest::newRow("Italian") << 1;
        QTest::newRow("unknown") << 7;
    }

    void languageInUse()
    {
        QFETCH(int, stored);
        {
            Registry reg;
            reg.OpenKey(QStringLiteral("Language"), true);
            reg.WriteInteger(QStringLiteral("LocaleID"), stored);
            reg.CloseKey();
        }
        auto form = makeForm();
        QCOMPARE(form->Settings.LocaleID, 0);
        QString shown;
        bool italianOffered = true;
        twtest::ScriptedModal modal([&](QDialog *d) {
            auto *dlg = qobject_cast<TPreferenceForm *>(d);
            if (!dlg)
                return 0;
            dlg->FormActivate();
            shown = dlg->ComboBoxLanguage->currentText();
            auto *items = qobject_cast<QStandardItemModel *>(dlg->ComboBoxLanguage->model());
            italianOffered = !items || items->item(1)->isEnabled();
            dlg->BtnOkClick();
            return int(QDialog::Accepted);
        });
        messages_->clear();
        form->ItemFilePreference->trigger();
        QCOMPARE(shown, QStringLiteral("English"));
        QVERIFY(!italianOffered);
        QCOMPARE(form->Settings.LocaleID, 0);
        QCOMPARE(preference(QStringLiteral("Detailed")), 1); // the OK was pressed and saved
        Registry reg;
        QVERIFY(reg.OpenKeyReadOnly(QStringLiteral("Language")));
        QCOMPARE(reg.ReadInteger(QStringLiteral("LocaleID"), -2), 0);
        QCOMPARE(messages_->count(), 0); // nothing changed: no restart notice
    }

    // Every command of the tool bar, every page of the navigation bar and the
    // program itself (window and tray) shows an image of its own.
    void imagesOfTheWindow()
    {
        auto form = makeForm();
        QList<std::pair<QString, QImage>> seen;
        const auto take = [&](const QString &what, const QIcon &icon) {
            QVERIFY2(!icon.isNull(), qPrintable(what));
            const QImage image = icon.pixmap(32).toImage();
            for (const auto &[other, otherImage] : seen)
                QVERIFY2(image != otherImage, qPrintable(what + QStringLiteral(" looks like ") + other));
            seen.append({what, image});
        };
        for (QToolButton *b : {form->BtnNew, form->BtnNewSession, form->BtnConnect, form->BtnQuick, form->BtnDisconnect,
                               form->BtnRecovery, form->BtnScheduleNow, form->BtnSetup, form->BtnExit})
            take(b->objectName(), b->icon());
        for (QListWidget *list : {form->VertListViewSite, form->VertListViewComm, form->VertListViewRecovery})
            for (int i = 0; i < list->count(); ++i)
                take(list->item(i)->text(), list->item(i)->icon());
        take(QStringLiteral("window"), form->windowIcon());
        QCOMPARE(form->TrayIcon->icon().pixmap(32).toImage(), form->windowIcon().pixmap(32).toImage());
        QCOMPARE(seen.size(), 19);
    }

    // A window made small (a second copy on an 800x600 screen) still shows every
    // tool button, none behind the tool bar's extension arrow, the left bar's
    // captions whole, and the Sites List's root name whole.
    void smallWindowShowsEveryButtonAndCaption()
    {
        auto form = makeForm();
        form->resize(640, 480);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        QCoreApplication::processEvents();
        for (QToolButton *b : {form->BtnNew, form->BtnNewSession, form->BtnConnect, form->BtnQuick, form->BtnDisconnect,
                               form->BtnRecovery, form->BtnScheduleNow, form->BtnSetup, form->BtnExit})
            QVERIFY2(b->isVisible() && b->geometry().right() < form->ToolBarButtons->width(),
                     qPrintable(b->text() + QStringLiteral(" is behind the extension arrow")));
        for (QAbstractButton *tab : form->DCOutBar->findChildren<QAbstractButton *>(QStringLiteral("qt_toolbox_toolboxbutton")))
            QVERIFY2(tab->width() >= tab->sizeHint().width(), qPrintable(tab->text() + QStringLiteral(" is cut")));
        // The Sites List pushed as narrow as the nodes' side can make it.
        form->SitesPage->SplitterSites->setSizes({1, form->width()});
        QCoreApplication::processEvents();
        QTreeWidget *tree = form->SitesPage->TreeGroups();
        const QRect root = tree->visualItemRect(tree->topLevelItem(0));
        QVERIFY2(root.left() + tree->style()->pixelMetric(QStyle::PM_SmallIconSize)
                         + tree->fontMetrics().horizontalAdvance(QStringLiteral("Sites")) + 8
                     <= tree->viewport()->width(),
                 qPrintable(QStringLiteral("the Sites List is %1 px wide").arg(tree->viewport()->width())));
        form->DCOutBar->setCurrentIndex(1); // the widest captions
        QCoreApplication::processEvents();
        for (QListWidget *list : {form->VertListViewSite, form->VertListViewComm, form->VertListViewRecovery}) {
            if (!list->isVisible())
                continue;
            for (int i = 0; i < list->count(); ++i) {
                const QRect r = list->visualItemRect(list->item(i));
                QVERIFY2(r.width() >= list->fontMetrics().horizontalAdvance(list->item(i)->text())
                             && r.right() < list->viewport()->width(),
                         qPrintable(list->item(i)->text() + QStringLiteral(" is cut")));
            }
        }
    }

    // The scheduler page names each node that waits for its unit or device and
    // the time its wait has left; nothing while none waits.
    void schedulerPageShowsNodeWaits()
    {
        auto form = makeForm();
        QLabel *label = form->SchedulerPage->LabelNodeWait;
        form->SchedulerPage->ShowNodeWaits({{QStringLiteral("North"), 432}, {QStringLiteral("South"), 5}});
        QCOMPARE(label->text(), QStringLiteral("Node <North> waits for its unit or device, in use elsewhere: 7:12 left "
                                               "of its 10 minutes.\nNode <South> waits for its unit or device, in use "
                                               "elsewhere: 0:05 left of its 10 minutes."));
        QVERIFY(!label->isHidden());
        form->SchedulerPage->ShowNodeWaits({});
        QVERIFY(label->isHidden());
    }

    void preferencesCancelChangesNothing()
    {
        auto form = makeForm();
        twtest::ScriptedModal modal([](QDialog *d) {
            if (auto *dlg = qobject_cast<TPreferenceForm *>(d))
                dlg->BtnDefaultClick();
            return int(QDialog::Rejected);
        });
        form->ItemFilePreference->trigger();
        QCOMPARE(preference(QStringLiteral("Detailed")), -1);
        QCOMPARE(messages_->count(), 0);
    }

    void fileMenuByPage()
    {
        auto form = makeForm();
        form->MenuFileBtnMouseDown();
        QVERIFY(form->ItemFileNewGroup->isEnabled());
        QVERIFY(form->ItemFileNewNode->isEnabled());
        QVERIFY(!form->ItemFileNewSession->isEnabled());
        form->VertListViewSiteButtonClick(pgSession);
        QCOMPARE(form->Notebook->currentIndex(), int(pgSession));
        form->MenuFileBtnMouseDown();
        QVERIFY(!form->ItemFileNewGroup->isEnabled());
        QVERIFY(!form->ItemFileNewNode->isEnabled());
        QVERIFY(form->ItemFileNewSession->isEnabled());
        QVERIFY(form->BtnNewSession->isEnabled());
        QVERIFY(!form->BtnNew->isEnabled());
        // The Transfer menu follows the tool bar.
        form->MenuTransferBtnMouseDown();
        QCOMPARE(form->ItemTransferQuick->isEnabled(), form->BtnQuick->isEnabled());
        QCOMPARE(form->ItemTransferDisconnect->isEnabled(), false);
    }

    // A read button names the reading in the archive-name wizard first; a
    // cancelled wizard reads nothing and keeps the line and the ticks. A ticked
    // box that is greyed selects nothing to read or erase.
    void readButtonOpensWizard()
    {
        auto form = makeForm();
        form->Link.OnLine = true;
        form->Link.QuickConnected = true;
        form->DCOutBar->setCurrentIndex(1);
        form->VertListViewComm->setCurrentRow(0);
        auto *box = form->findChild<QCheckBox *>(QStringLiteral("CBoxPwh1"));
        QVERIFY(box);
        // Ticked but greyed (the archive has no records): nothing to read.
        box->setChecked(true);
        form->UpdateControls();
        auto *read = form->findChild<QPushButton *>(QStringLiteral("BtnReadPwh"));
        QVERIFY(!read->isEnabled());
        QVERIFY(!form->findChild<QPushButton *>(QStringLiteral("BtnResetPwh"))->isEnabled());
        // The status shows records.
        box->setEnabled(true);
        form->UpdateControls();
        QVERIFY(read->isEnabled());
        QString shown, name;
        twtest::ScriptedModal modal([&](QDialog *d) {
            shown = d->objectName();
            if (auto *edit = d->findChild<QLineEdit *>(QStringLiteral("EditName")))
                name = edit->text();
            return int(QDialog::Rejected);
        });
        read->click();
        QCOMPARE(shown, QStringLiteral("ArchiveForm"));
        QVERIFY2(name.startsWith(form->ProgramFolder + QStringLiteral("Archives/Quick_")), qPrintable(name));
        QVERIFY(box->isChecked());
        QVERIFY(form->Link.OnLine);
        QCOMPARE(form->SiteDb.RecoveryCount(), 0);
    }

    // The setup menus open the TRS and VQM editors.
    void setupMenusOpenEditors()
    {
        auto form = makeForm();
        messages_->clear();
        QTemporaryDir setupDir;
        const QString vqmFile = setupDir.filePath(QStringLiteral("unit.cfg"));
        // A new setup as the editor saves it (a file it opens without a word).
        TVQMSetup saved = TVQMSetup::Defaults();
        saved.set<TVQMSetup::VoltageFlags>(0x4143);
        TVQMSmsTarget server = saved.get<TVQMSetup::SmsTargets>(2);
        server.setTextValue(QStringLiteral("0.0.0.0"));
        saved.set<TVQMSetup::SmsTargets>(2, server);
        QVERIFY(WriteSetupFile(vqmFile, saved, SetupOrigin::Editor));
        QStringList shown;
        {
            twtest::ScriptedModal modal([&](QDialog *d) {
                shown << d->objectName() << d->windowTitle();
                return 0;
            });
            form->ItemNewTRSSetup->trigger();
            tw::setFilePrompter([&](const QString &, const QString &) { return vqmFile; });
            form->ItemOpenVQMSetup->trigger();
            tw::setFilePrompter({});
        }
        QCOMPARE(shown, (QStringList{"TRSSetupDlg", "Setup file - Untitled", "VQMSetupDlg", "Setup file - " + vqmFile}));
        QCOMPARE(messages_->count(), 0);
        form->Link.OnLine = false;
    }

    void converterMissing()
    {
        auto form = makeForm();
        form->ItemFileVendrix->trigger();
        QCOMPARE(messages_->count(), 1);
        QVERIFY(messages_->lastText().contains(kConverterProgramName));
        QCOMPARE(tw::messageLog().back().type, MsgType::Error);
    }

    void exitAsksNothingWithoutSession()
    {
        auto form = makeForm();
        form->show();
        form->ItemFileExit->trigger();
        QVERIFY(!form->isVisible());
        QCOMPARE(messages_->count(), 0);
    }

    // A failing step is logged and the rest still runs: here the sites file cannot
    // be replaced, yet the sessions and recovery files, the settings and the
    // instance number are all looked after.
    void shutdownGoesOnPastAFailure()
    {
        {
            auto form = makeForm();
            const QString sites = docs_ + QStringLiteral("anagrafe.dat");
            QFile::remove(sites);
            QVERIFY(QDir().mkpath(sites + QStringLiteral("/blocker")));
            form->Settings.QuickConnect.ComPort = 7;
            QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SaveSitesFile")));
            form->close();
            QVERIFY(QFile::exists(docs_ + QStringLiteral("sessioni.dat")));
            QVERIFY(QFile::exists(docs_ + QStringLiteral("recovery_S1.dat")));
            QVERIFY(!form->Instances.IsRunning(1));
            QVERIFY(!form->ServerSocket->IsListening());
            QDir(sites).removeRecursively();
        }
        TAppSettings back;
        back.LoadSystemSettings(docs_);
        QCOMPARE(back.QuickConnect.ComPort, 7);
        // And the number is free for the next copy.
        auto next = makeForm();
        QCOMPARE(next->InstanceNumber, 1);
    }

    // A close on a nearly full disk tells the operator that the settings were not
    // saved, and the settings file keeps what it held.
    void closeOnAFullDiskSaysTheSettingsAreKept()
    {
        auto form = makeForm();
        Registry reg;
        QVERIFY(reg.OpenKey(QStringLiteral("Ports"), true) && reg.WriteString(QStringLiteral("1"), QStringLiteral("/dev/ttyS0")));
        QVERIFY(reg.Sync());
        QFile file(settingsFileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray held = file.readAll();
        file.close();
        form->Settings.QuickConnect.ComPort = 7;
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SaveSystemSettings")));
        QVERIFY(twtest::onANearlyFullDisk(held.size(), [&] { form->close(); }));
        QVERIFY(!form->Instances.IsRunning(1));
        const QStringList said = messages_->texts().filter(QStringLiteral("The settings could not be saved"));
        QCOMPARE(said.size(), 1);
        QVERIFY(said.first().contains(QStringLiteral("The settings file keeps the settings it held before.")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), held);
    }

    // A loader that the program started and then gave up on (its wait ran out)
    // does not outlive the program: closing it ends the loader.
    void givenUpLoaderEndsAtClose()
    {
        QTemporaryDir dir;
        const QString loader = dir.filePath(QStringLiteral("kzbloader"));
        QVERIFY(QFile::copy(qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin"),
                            loader));
        QFile(loader).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QVERIFY(twtest::writeFile(loader + QStringLiteral(".conf"), "mode=hang\n"));
        const QString job = dir.filePath(QStringLiteral("job.kzb"));
        QVERIFY(twtest::writeFile(job, "[NODE]\r\nAcknowledgeFile=" + dir.filePath(QStringLiteral("job.akf")).toLocal8Bit()
                                           + "\r\n"));
        auto form = makeForm();
        qint64 pid = 0;
        QVERIFY(StartProgram(loader, {job}, QString(), nullptr, &pid));
        QVERIFY(pid > 0);
        const std::shared_ptr<TProcessHandle> handle = TProcessHandle::Take(pid);
        QVERIFY(handle);
        QTRY_VERIFY(QFile::exists(loader + QStringLiteral(".calls")));
        WatchGivenUpLoader(handle, dir.filePath(QStringLiteral("job.akf")));
        QVERIFY(ProcessAlive(pid));
        form->close();
        QTRY_VERIFY(!ProcessAlive(pid));
    }

    // SIGTERM while a dialog runs: the dialog is refused and its caller returns;
    // only then the window closes and saves. A save that fails meanwhile is
    // logged, never boxed: nobody would answer.
    void termSignalDuringADialog()
    {
        auto form = makeForm();
        QVERIFY(InstallTermSignalHandler([&form] { CloseForTermSignal(form.get()); }));
        const QString sites = docs_ + QStringLiteral("anagrafe.dat");
        QFile::remove(sites);
        QVERIFY(QDir().mkpath(sites + QStringLiteral("/blocker")));
        QFile::remove(docs_ + QStringLiteral("sessioni.dat"));
        bool closedUnderTheDialog = true;
        twtest::ScriptedModal modal([&](QDialog *d) {
            // As exec(): runs until the dialog is done. The signal comes meanwhile.
            QEventLoop loop;
            connect(d, &QDialog::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            ::raise(SIGTERM);
            loop.exec();
            closedUnderTheDialog = !form->Instances.IsRunning(1);
            return d->result();
        });
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Error: Cannot write the file <.*anagrafe.dat>")));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("SaveSitesFile")));
        form->ItemFilePreference->trigger();
        QVERIFY(!closedUnderTheDialog);
        QCOMPARE(preference(QStringLiteral("Detailed")), -1); // refused: nothing stored
        QTRY_VERIFY(!form->Instances.IsRunning(1));           // closed: its number given back
        QVERIFY(QFile::exists(docs_ + QStringLiteral("sessioni.dat")));
        QCOMPARE(messages_->count(), 0);
        // No box after that either, and no dialog.
        QTest::ignoreMessage(QtWarningMsg, "Confirm: Late");
        QCOMPARE(MessageDlg(QStringLiteral("Late"), MsgType::Confirmation, mbYesNo), int(mrNo));
        QCOMPARE(ExecModal(nullptr), int(QDialog::Rejected));
        QCOMPARE(messages_->count(), 0);
        InstallTermSignalHandler({});
        QDir(sites).removeRecursively();
    }

    // The window shrinks below the size at which the small layout takes over,
    // down to a small screen's 800 x 600, on every page.
    void shrinksToTheSmallLayout()
    {
        auto form = makeForm();
        form->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        for (int page = 0; page < form->Notebook->count(); ++page) {
            form->Notebook->setCurrentIndex(page);
            form->resize(800, 600);
            QCoreApplication::processEvents();
            const QSize minimum = form->minimumSizeHint().expandedTo(form->minimumSize());
            QVERIFY2(minimum.width() <= 800 && minimum.height() <= 600,
                     qPrintable(QStringLiteral("page %1: at least %2 x %3").arg(page).arg(minimum.width()).arg(minimum.height())));
            QCOMPARE(form->size(), QSize(800, 600));
        }
    }

    void resizeSwitchesLayout()
    {
        auto form = makeForm();
        form->showNormal();
        form->LargeScreen = false;
        form->resize(1000, 650); // wide but low: stays small
        form->FormResize();
        QVERIFY(!form->LargeScreen);
        form->resize(900, 760);
        form->FormResize();
        if (form->width() >= 850 && form->height() >= 700) { // the platform may cap the size
            QVERIFY(form->LargeScreen);
            QVERIFY(form->CommState.DisplayRefreshPending);
            QCOMPARE(form->Comm->Page()->PanelDisplay->size(), QSize(324, 260));
            QCOMPARE(form->Comm->Page()->BtnCalibrSend->geometry().left(), 200);
        }
    }

    // The control refresh of the communication page closes the calibration
    // controls; the window coming back to the front after a dialog does not, unless
    // the password button would be disabled.
    void calibrationControlsAndRefresh()
    {
        auto form = makeForm();
        form->Link.OnLine = true;
        form->Notebook->setCurrentIndex(pgComm);
        form->DCOutBar->setCurrentIndex(1);
        form->VertListViewComm->setCurrentRow(0);
        TCommPage *page = form->Comm->Page();
        TCalibration &calibration = form->Comm->Calibration();
        form->UpdateControls();
        QVERIFY(page->BtnCalibrPassword->isEnabled());
        calibration.ShowCalibrationControls(true);
        QVERIFY(!page->ComboCalibr->isHidden() && page->BtnCalibrPassword->isHidden());
        form->FormActivate();
        QVERIFY(!page->ComboCalibr->isHidden());
        form->UpdateControls();
        QVERIFY(page->ComboCalibr->isHidden() && !page->BtnCalibrPassword->isHidden());
        calibration.ShowCalibrationControls(true);
        form->Link.OnLine = false;
        form->FormActivate();
        QVERIFY(page->ComboCalibr->isHidden());
    }
};

TW_TEST_MAIN(TestMainForm)
#include "tst_mainform.moc"
