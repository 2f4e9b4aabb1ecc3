// The main window's Receive and Send of a unit's setup, against the simulator.
#include "TestMain.h"

#include "UnitSimProcess.h"
#include "core/Main.h"
#include "panel/Setup.h"
#include "platform/Dialogs.h"

#include <QFile>
#include <QListWidget>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace tw;

// Drives the main window's setup Receive and Send buttons against a simulator process, with modal
// dialogs, message boxes and file prompts answered by script.
class TestSetupCommands : public QObject {
    Q_OBJECT

private slots:
    // Each step depends on the last: the queued file names, the shown list and the link's online
    // state carry over between button clicks.
    void windowHandlers()
    {
        twtest::ScriptedMessages msgs;
        QTemporaryDir dir;
        QFile config(dir.filePath(QStringLiteral("unit.json")));
        // The simulator reads this config, so it reports the PWH model.
        QVERIFY(config.open(QIODevice::WriteOnly) && config.write("{\"model\": \"PWH\"}") > 0);
        config.close();
        twtest::UnitSimProcess sim;
        // The fault option is passed to the simulator as given; the third Receive expects its
        // extra part to fail.
        QVERIFY2(sim.start(twtest::unitsimArguments(true, QString(), config.fileName(), dir.filePath("log"))
                           << QStringLiteral("--fault") << QStringLiteral("wrong_code:code=0x26,count=0")),
                 qPrintable(sim.error()));
        TMainForm form(QStringList{QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        // The form is marked online and quick-connected by hand, over a socket already connected
        // to the simulator's port.
        form.Link.LinkMode = lmLanSocket;
        form.Link.ClientSocket->connectToHost(QStringLiteral("127.0.0.1"), sim.port());
        QVERIFY(form.Link.ClientSocket->waitForConnected(5000));
        form.Link.OnLine = true;
        form.Link.QuickConnected = true;
        form.Settings.QuickConnect.NodeId = 1;
        form.Settings.QuickConnectTcp.tcpmode = lmLanSocket;
        form.Link.TimeScale = 0.01;

        QList<int> shown; // module type of each dialog run
        bool fail = false;
        // A non-setup dialog is cancelled. A setup dialog records its module type and, while fail
        // is false, returns abort without running. Otherwise it runs up to 100 timer ticks by hand
        // until End leaves endRunning, then returns OK.
        twtest::ScriptedModal modal([&](QDialog *dialog) {
            auto *d = qobject_cast<TSetupDlg *>(dialog);
            if (!d)
                return int(mrCancel);
            shown << d->ModuleType;
            if (!fail)
                return int(mrAbort); // closed before a tick
            d->FormActivate();
            for (int tick = 0; tick < 100 && d->End == TSetupDlg::endRunning; ++tick)
                d->SetupTimerTimer();
            return int(mrOk);
        });
        // Prompts are answered in order: r1, then an empty name meaning no file chosen, then
        // r2.cfg. Once the list is empty, every prompt gets an empty name.
        QStringList files{dir.filePath(QStringLiteral("r1")), QString(), dir.filePath(QStringLiteral("r2.cfg"))};
        setFilePrompter([&](const QString &, const QString &) { return files.isEmpty() ? QString() : files.takeFirst(); });

        // A module item chosen: its type. The dialog closed at once: the line stays.
        form.VertListViewComm->setCurrentRow(1);
        form.BtnReadSetupClick();
        QCOMPARE(shown, QList<int>{int(mtTRS)});
        QVERIFY(form.Link.OnLine);
        // The checked name is r1.cfg, not r1.
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("r1.cfg"))));
        // The save folder follows the chosen file's folder.
        QCOMPARE(form.SetupFolders.Save, dir.path());
        // No file chosen: no dialog.
        form.BtnReadSetupClick();
        QCOMPARE(shown.size(), 1);
        // No item: the module the unit runs; the extra part fails, the line closes.
        form.VertListViewComm->clearSelection();
        // With no item selected, this model value leads to the PWH module type checked next.
        form.Link.UnitModel = 3;
        fail = true;
        form.BtnReadSetupClick();
        QCOMPARE(shown.last(), int(mtPWH));
        QVERIFY(!form.Link.OnLine);
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("r2.cfg"))));

        // Send asks first; No sends nothing.
        msgs.clear();
        form.BtnSendSetupClick();
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Sending Setup will erase all archives. Continue ?")});
        // The size stays 2, so no setup dialog ran after the answer.
        QCOMPARE(shown.size(), 2);
        // The prompter is cleared because its lambda captures the local files list by reference.
        setFilePrompter(nullptr);
        form.close();
    }
};

TW_TEST_MAIN(TestSetupCommands)
#include "tst_setupcommands.moc"
