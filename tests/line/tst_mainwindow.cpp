// The main window's Quick, Connect and Disconnect commands reach the line opener: a
// quick connection over the LAN to the simulator, its line state in the window's
// members, and the disconnect; after a connect the communication page is the one of
// the unit's module.
#include "LineHarness.h"
#include "TestMain.h"

#include "core/Main.h"
#include "core/PageSites.h"
#include "core/MainState.h"
#include "core/TermSignals.h"
#include "link/Read.h"
#include "link/SetDateTime.h"
#include "panel/CommHost.h"
#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "ArchiveWizard.h"
#include "TextChecks.h"
#include "platform/PlainText.h"
#include "panel/ReadArchiveName.h"
#include "panel/ReadArchives.h"
#include "platform/Dialogs.h"
#include "sitemap/NodeDialog.h"
#include "sitemap/Quick.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QTimeEdit>
#include <QLabel>
#include <QListWidget>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QLineEdit>
#include <QStyle>
#include <QHeaderView>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTimer>
#include <QToolBox>
#include <QTreeWidget>

#include <csignal>

using namespace linetest;

namespace {

// Runs the quick connection dialog (OK while *confirm holds, else Cancel) and the
// dial forms until they end; other dialogs go to `other` when given.
void runDialogs(const bool *confirm, std::function<int(QDialog *)> other = {})
{
    tw::setModalRunner([confirm, other](QDialog *d) {
        if (auto *quick = qobject_cast<TQuickForm *>(d)) {
            quick->FormActivate();
            if (!*confirm)
                return int(tw::mrCancel);
            quick->BtnOkClick();
            return quick->result();
        }
        if (other && !qobject_cast<tw::TDialProgressForm *>(d))
            return other(d);
        QElapsedTimer t;
        t.start();
        while (d->result() == 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return d->result();
    });
}

// A quick connection over the LAN to the simulator on `port`. Other dialogs go to
// `other` when given.
void quickConnect(TMainForm &form, quint16 port, std::function<int(QDialog *)> other = {})
{
    static const bool confirm = true;
    form.SocketDial->InstrumentPort = port;
    form.Settings.QuickConnectTcp.tcpmode = 1;
    form.Settings.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
    runDialogs(&confirm, std::move(other));
    form.BtnQuickClick();
}

QStringList rowTitles(const QTableWidget *grid)
{
    QStringList out;
    for (int r = 0; r < grid->rowCount(); ++r)
        out << (grid->verticalHeaderItem(r) ? grid->verticalHeaderItem(r)->text() : QString());
    return out;
}

// A manual reading runs through: the name wizard finished with its defaults, the
// reading window shown until it ends. `shown` collects the dialogs' classes.
void runReadingDialogs(QStringList *shown = nullptr)
{
    runDialogs(nullptr, [shown](QDialog *d) {
        if (shown)
            *shown << d->metaObject()->className();
        if (auto *wizard = qobject_cast<TArchiveForm *>(d))
            return twtest::finishArchiveWizard(wizard);
        if (auto *reading = qobject_cast<TReadForm *>(d)) {
            reading->show();
            QElapsedTimer t;
            t.start();
            while (reading->isVisible() && reading->Running() && t.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (reading->isVisible())
                reading->done(mrOk);
            return reading->result();
        }
        return int(mrOk);
    });
}

} // namespace

class TestLineMainWindow : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(unitsimPath()))
            QSKIP("the instrument simulator is not built");
        // The window's alert server listens on base + instance: ports of this test.
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }

    void quickConnectionOverTheLan()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QCOMPARE(messages.count(), 0); // no dialer configured: no notice at start-up
        QVERIFY(form.Line);
        form.SocketDial->InstrumentPort = sim.port;
        form.Settings.QuickConnectTcp.tcpmode = 1;
        form.Settings.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
        TNodeDescr before;
        before.Name = QStringLiteral("Before");
        form.Link.CurrentNode = before;

        bool confirm = false;
        runDialogs(&confirm);
        form.BtnQuickClick();
        QVERIFY(!form.Link.OnLine);
        QCOMPARE(form.Link.CurrentNode->Name, QStringLiteral("Before")); // cancelled: nothing changed

        confirm = true;
        form.BtnQuickClick();
        QVERIFY(form.Link.OnLine);
        QVERIFY(form.Link.QuickConnected);
        QVERIFY(!form.Link.CurrentNode);
        QCOMPARE(form.Link.LinkMode, 1);
        QCOMPARE(form.Link.LinkAddress, QStringLiteral("127.0.0.1"));
        QVERIFY(form.Link.UnitModel == 3 || form.Link.UnitModel == 0); // the panel read the unit

        form.BtnDisconnectClick();
        QVERIFY(!form.Link.OnLine);
        QVERIFY(!form.Link.QuickConnected);
        form.close();
    }

    // Connecting shows the whole page of the unit's module (item, header, archive
    // page, grid rows) whatever page was shown before, without a click on the item;
    // the first live pass fills that page.
    void connectShowsTheUnitsModule_data()
    {
        QTest::addColumn<QString>("config");
        QTest::addColumn<int>("module");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("firstArchive");
        QTest::addColumn<QString>("records");
        QTest::newRow("power meter") << "pwh" << 0 << QStringList{"V", "A", "W", "Hz"} << "LabelRecPwh1" << "400";
        QTest::newRow("transient") << "trs" << 1 << QStringList{"V", "A"} << "LabelRecTrs1" << "6";
        QTest::newRow("voltage quality") << "vqm" << 2
                                         << QStringList{"V", "Pst", "Thd", "Hz", "Unb", "A", "Thd", "W", "VAr", "VA"}
                                         << "LabelRecVqm1" << "300";
        QTest::newRow("flicker") << "flk" << 3 << QStringList{"V", "Pst", "Plt"} << "LabelRecFlk1" << "144";
    }
    void connectShowsTheUnitsModule()
    {
        QFETCH(QString, config);
        QFETCH(int, module);
        QFETCH(QStringList, rows);
        QFETCH(QString, firstArchive);
        QFETCH(QString, records);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(config)));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        // Opening the communication group offline shows the first module's page;
        // then the operator looks at another module's page.
        form.DCOutBar->setCurrentIndex(1);
        QCOMPARE(form.Comm->ActiveModuleIndex, 0);
        QCOMPARE(form.Comm->Page()->NotebookArchive->currentIndex(), 0);
        const int other = (module + 2) % 4;
        form.VertListViewComm->setCurrentRow(other);
        form.Comm->VertListViewCommButtonClick(other);
        QCOMPARE(form.Comm->ActiveModuleIndex, other);

        quickConnect(form, sim.port);
        QVERIFY(form.Link.OnLine);
        QCOMPARE(form.Notebook->currentIndex(), int(tw::pgComm));
        QCOMPARE(form.Comm->ActiveModuleIndex, module);
        QCOMPARE(form.VertListViewComm->currentRow(), module);
        QCOMPARE(form.DCOutHeader->text(), form.VertListViewComm->item(module)->text());
        QCOMPARE(form.Comm->Page()->NotebookArchive->currentIndex(), module);
        QCOMPARE(rowTitles(form.Comm->Page()->HGrid), rows);

        // Identification, then status, then measures.
        QVERIFY(form.TimerReadMeas->isActive());
        for (int step = 0; step < 3 && form.Link.OnLine; ++step)
            form.Comm->TimerReadMeasTimer();
        QVERIFY(form.Link.OnLine);
        QCOMPARE(form.findChild<QLabel *>(firstArchive)->text(), records);
        QVERIFY(!form.Comm->Page()->HGrid->item(0, 0)->text().isEmpty());
        form.BtnDisconnectClick();
        form.close();
    }

    // On an 800x600 screen the connected unit's page shows each text whole or
    // scrolls it into view, whatever the unit's module: the input ranges, the
    // measures grid's columns, the calibration controls and their unit; and the
    // next Connect shows it from its top.
    void pageTextsWholeOnASmallScreen_data()
    {
        QTest::addColumn<QString>("config");
        for (const char *config : {"pwh", "trs", "vqm", "flk"})
            QTest::newRow(config) << QString::fromLatin1(config);
    }
    void pageTextsWholeOnASmallScreen()
    {
        QFETCH(QString, config);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(config)));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        // A maximised window on an 800x600 screen, less its title bar.
        form.resize(800, 600 - tw::kTitleBarHeight);
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        quickConnect(form, sim.port);
        QVERIFY(form.Link.OnLine);
        for (int step = 0; step < 3 && form.Link.OnLine; ++step)
            form.Comm->TimerReadMeasTimer();
        QVERIFY(form.Link.OnLine);
        TCommPage *page = form.Comm->Page();
        QVERIFY(page->ComboV->count() > 0);
        // Every column of the grid in view, the last one to its edge.
        QCoreApplication::processEvents();
        const int shown = page->HGrid->horizontalHeader()->count() - page->HGrid->horizontalHeader()->hiddenSectionCount();
        QVERIFY2(page->HGrid->viewport()->width() >= page->HGrid->horizontalHeader()->length(),
                 qPrintable(QStringLiteral("%1 columns need %2 px, the grid shows %3")
                                .arg(shown).arg(page->HGrid->horizontalHeader()->length()).arg(page->HGrid->viewport()->width())));
        QVERIFY(!page->HGrid->horizontalScrollBar()->isVisible());
        // A ratio as the unit may send it reads whole in its field.
        for (QLineEdit *edit : {page->EditPt, page->EditCt, page->EditXt}) {
            const QString ratio = QStringLiteral("3464.102");
            const int frame = 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, edit);
            QVERIFY2(edit->width() >= edit->fontMetrics().horizontalAdvance(ratio) + 4 + frame,
                     qPrintable(QStringLiteral("%1 is %2 px wide").arg(edit->objectName()).arg(edit->width())));
        }
        form.Comm->Calibration().ShowCalibrationControls(true);
        QStringList problems;
        const auto look = [&](const QString &where) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QCoreApplication::processEvents();
            for (const QString &p : twtest::cutTexts(page))
                if (!problems.contains(p + where))
                    problems << p + where;
        };
        for (int channel = 0; channel < page->ComboCalibr->count(); ++channel) {
            page->ComboCalibr->setCurrentIndex(channel);
            form.Comm->Calibration().ShowCalibrationRanges();
            look(QStringLiteral(" (channel %1)").arg(channel));
        }
        page->PageControl->setCurrentIndex(1);
        look(QStringLiteral(" (Display)"));
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
        form.Comm->Calibration().ShowCalibrationControls(false);
        // The next Connect shows the page from its top, wherever it was scrolled,
        // so Read is where the operator left it.
        auto *scroll = form.findChild<QScrollArea *>(QStringLiteral("ScrollComm"));
        QVERIFY(scroll);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY2(scroll->verticalScrollBar()->value() > 0, "the page does not scroll at 800x600");
        form.BtnDisconnectClick();
        quickConnect(form, sim.port);
        QVERIFY(form.Link.OnLine);
        QCOMPARE(scroll->verticalScrollBar()->value(), 0);
        form.BtnDisconnectClick();
        form.close();
    }

    // "Set Time" opens the clock dialog; Send takes its date and time to the unit,
    // Cancel sends nothing; a failed request closes the line and says why.
    void setTimeSendsTheClock()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("wrong_code:code=0x2E,skip=1,count=0")}));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        bool send = false;
        int shown = 0;
        quickConnect(form, sim.port, [&](QDialog *d) {
            auto *clock = qobject_cast<TDateTimeDlg *>(d);
            if (!clock)
                return int(tw::mrCancel);
            ++shown;
            clock->FormActivate();
            if (!send) {
                clock->BtnCancel->click();
                return clock->result();
            }
            clock->CBoxSystem->click(); // "User defined"
            clock->DateTimePicker1->setDate(QDate(2025, 6, 30));
            clock->DateTimePicker2->setTime(QTime(12, 34, 56));
            clock->BtnSend->click();
            return clock->result();
        });
        QVERIFY(form.Link.OnLine);
        QVERIFY(form.Comm->Page()->BtnSetTime->isEnabled());
        const auto clockRequests = [&sim] {
            QList<QJsonObject> out;
            for (const QJsonObject &o : sim.log())
                if (o.value(QStringLiteral("code")).toInt() == 0x2E)
                    out << o.value(QStringLiteral("fields")).toObject();
            return out;
        };
        form.Comm->Page()->BtnSetTime->click();
        QCOMPARE(shown, 1);
        QVERIFY(clockRequests().isEmpty());
        send = true;
        form.Comm->Page()->BtnSetTime->click();
        QCOMPARE(shown, 2);
        const QList<QJsonObject> sent = clockRequests();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().value(QStringLiteral("date")).toString(), QStringLiteral("2025-06-30"));
        QCOMPARE(sent.first().value(QStringLiteral("time")).toString(), QStringLiteral("12:34:56"));
        QVERIFY(form.Link.OnLine);
        QCOMPARE(messages.count(), 0);

        form.Comm->Page()->BtnSetTime->click();
        QCOMPARE(clockRequests().size(), 4); // three tries
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("Wrong Answer.")});
        QVERIFY(!form.Link.OnLine);
        form.close();
    }

    // The connected node deleted or renamed on the site map, then a manual reading:
    // the reading is filed under the node that was connected (its name, seed and
    // folder), never under the node that took its place in the table.
    void connectedNodeChangedBeforeAReading_data()
    {
        QTest::addColumn<bool>("deleted");
        QTest::newRow("deleted") << true;
        QTest::newRow("renamed") << false;
    }
    void connectedNodeChangedBeforeAReading()
    {
        QFETCH(bool, deleted);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        QTemporaryDir folderA, folderB;
        form.SiteDb.Nodes().Clear(); // what an earlier row saved
        const auto addNode = [&form](const QString &name, const QString &seed, const QString &folder) {
            auto node = std::make_unique<TNodeDescr>();
            node->Name = name;
            node->Description = name + QStringLiteral(" site");
            node->ArchivesSeed = seed;
            node->ArchivesPath = folder;
            node->Ras.tcpmode = lmLanSocket;
            node->Ras.tcpipeth = QStringLiteral("127.0.0.1");
            QVERIFY(form.SiteDb.Nodes().Add(std::move(node)));
        };
        addNode(QStringLiteral("Plant"), QStringLiteral("PLA"), folderA.path());
        addNode(QStringLiteral("Cabin B"), QStringLiteral("CABB"), folderB.path());
        runReadingDialogs();
        form.Line->ConnectNode(*form.SiteDb.Nodes()[0]);
        QVERIFY(form.Link.OnLine);
        form.Link.TimeScale = 0.05;

        if (deleted)
            QVERIFY(form.SitesPage->DeleteNode(QStringLiteral("Plant")));
        else
            form.SitesPage->RenameNode(QStringLiteral("Plant"), QStringLiteral("Works"));
        QCOMPARE(form.CommHost->NodeName(), QStringLiteral("Plant"));
        std::array<quint8, 14> selected{};
        selected[0] = 1;
        QVERIFY(form.StartArchiveReading(mtPWH, selected));

        const QStringList filed = QDir(folderA.path()).entryList({QStringLiteral("PLA_*.qvl")}, QDir::Files);
        QCOMPARE(filed.size(), 1);
        const QByteArray report = twtest::readFile(folderA.filePath(filed.first()));
        QVERIFY2(report.startsWith("Vesk files.\r\nPlant\r\nPlant site\r\n"), report.left(60).constData());
        QCOMPARE(QDir(folderB.path()).entryList(QDir::Files), QStringList());
        for (int i = 0; i < form.SiteDb.RecoveryCount(); ++i)
            QCOMPARE(form.SiteDb.Recoveries()[i]->NodeName, QStringLiteral("Plant"));
        form.BtnDisconnectClick();
        form.close();
    }

    // While another copy of the program reads the unit, or is only connected to
    // it, neither Connect nor the quick connection opens the line to it: a box
    // names that copy and says which of the two it is, and nothing reaches the
    // unit (no recorder switched back on from that copy's note). Once it ends,
    // Connect opens the line, which holds the unit's lock until it is closed:
    // meanwhile no other copy can take it, and what the page sends (a manual
    // reading here) runs under it.
    void unitReadByAnotherCopyKeepsTheLineClosed_data()
    {
        QTest::addColumn<bool>("reads");
        QTest::addColumn<QString>("busy");
        QTest::newRow("that copy reads") << true
                                         << "The unit is being read by Tarnwell #7. Try again when that reading has ended.";
        QTest::newRow("that copy is connected")
            << false << "The unit is in use by Tarnwell #7. Try again when that copy has disconnected from it.";
    }
    void unitReadByAnotherCopyKeepsTheLineClosed()
    {
        QFETCH(bool, reads);
        QFETCH(QString, busy);
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        QTemporaryDir folder;
        form.SiteDb.Nodes().Clear();
        auto added = std::make_unique<TNodeDescr>();
        added->Name = QStringLiteral("Plant");
        added->ArchivesSeed = QStringLiteral("PLA");
        added->ArchivesPath = folder.path();
        added->Ras.tcpmode = lmLanSocket;
        added->Ras.tcpipeth = QStringLiteral("127.0.0.1");
        const TNodeDescr &node = *added;
        QVERIFY(form.SiteDb.Nodes().Add(std::move(added)));

        twtest::UnitHolder other;
        QString error;
        QVERIFY2(other.start(QStringLiteral("127.0.0.1"), sim.port, 7, &error, reads), qPrintable(error));
        QStringList shown;
        runReadingDialogs(&shown);
        form.Line->ConnectNode(node);
        QCOMPARE(messages.texts(), QStringList{busy});
        QVERIFY(!form.Link.OnLine);
        messages.clear();
        quickConnect(form, sim.port);
        QCOMPARE(messages.texts(), QStringList{busy});
        QVERIFY(!form.Link.OnLine);
        QVERIFY(!form.Link.QuickConnected);
        QCOMPARE(sim.count(QStringLiteral("connect")), 0);

        other.end(); // that copy's reading ended
        messages.clear();
        runReadingDialogs(&shown);
        form.Line->ConnectNode(node);
        QVERIFY(form.Link.OnLine);
        QVERIFY2(!other.start(QStringLiteral("127.0.0.1"), sim.port, 8), "the open line does not hold its unit");
        form.Link.TimeScale = 0.05;
        std::array<quint8, 14> selected{};
        selected[0] = 1;
        QVERIFY(form.StartArchiveReading(mtPWH, selected));
        QCOMPARE(shown, (QStringList{QStringLiteral("tw::TArchiveForm"), QStringLiteral("tw::TReadForm")}));
        QCOMPARE(QDir(folder.path()).entryList({QStringLiteral("PLA_*.qvl")}, QDir::Files).size(), 1);
        QVERIFY(!messages.texts().contains(busy));
        QVERIFY(form.Link.OnLine);
        QVERIFY(!other.start(QStringLiteral("127.0.0.1"), sim.port, 8));
        form.BtnDisconnectClick();
        QVERIFY2(other.start(QStringLiteral("127.0.0.1"), sim.port, 8, &error), qPrintable(error));
        form.close();
    }

    // One unit reached at two addresses. While another copy of the program (a
    // process of its own) reads it at the first one, Connect at the second reads
    // the unit's status and identification and nothing more: the line closes
    // before any command that changes the unit (no recorder of that copy's note
    // switched back on, no Erase possible), and a box says which copy reads the
    // unit. That copy's reading then goes on to its end, and erases each archive
    // it read once, itself.
    void unitReadAtAnotherAddressIsLeftAlone()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--also-tcp"), QStringLiteral("127.0.0.2")}));
        QTemporaryDir copyFolder;
        QProcess copy;
        twtest::endWithParent(copy);
        copy.start(qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tests/sessions/session-driver"),
                   {copyFolder.path() + QLatin1Char('/'), QStringLiteral("127.0.0.1"), QString::number(sim.port),
                    QStringLiteral("3"), QStringLiteral("pause")});
        QByteArray out;
        const auto readOut = [&](const QByteArray &until) {
            for (int n = 0; n < 1200 && !out.contains(until) && copy.state() == QProcess::Running; ++n) {
                copy.waitForReadyRead(100);
                out += copy.readAllStandardOutput();
            }
            out += copy.readAllStandardOutput();
            return out.contains(until);
        };
        QVERIFY2(copy.waitForStarted() && readOut("READING\n"), out.constData());

        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        form.SiteDb.Nodes().Clear();
        auto added = std::make_unique<TNodeDescr>();
        added->Name = QStringLiteral("Annex");
        added->Ras.tcpmode = lmLanSocket;
        added->Ras.tcpipeth = QStringLiteral("127.0.0.2");
        const TNodeDescr &node = *added;
        QVERIFY(form.SiteDb.Nodes().Add(std::move(added)));
        static const bool confirm = true;
        runDialogs(&confirm);
        form.Line->ConnectNode(node);
        QCOMPARE(messages.texts(),
                 QStringList{QStringLiteral("The unit with the serial number VS2K004711 is being read by Tarnwell #3, "
                                            "which reaches it at another address. The line was closed before anything "
                                            "was changed on the unit.")});
        QVERIFY(!form.Link.OnLine);
        QVERIFY(!form.findChild<QPushButton *>(QStringLiteral("BtnResetPwh"))->isEnabled());

        // The requests of each copy, by the address it reached the unit at.
        const auto requestsAt = [&sim](const QString &address) {
            QSet<int> connections;
            QList<int> codes;
            for (const QJsonObject &o : sim.log()) {
                const QString event = o.value(QStringLiteral("event")).toString();
                const int conn = o.value(QStringLiteral("conn")).toInt();
                if (event == QLatin1String("connect") && o.value(QStringLiteral("at")).toString() == address)
                    connections << conn;
                else if (event == QLatin1String("request") && connections.contains(conn))
                    codes << o.value(QStringLiteral("code")).toInt();
            }
            return codes;
        };
        const QList<int> second = requestsAt(QStringLiteral("127.0.0.2"));
        QVERIFY2(second.contains(rqIdentification), qPrintable(sim.logText()));
        for (int code : second)
            QVERIFY2(code == rqStatus || code == rqIdentification, qPrintable(sim.logText()));

        copy.write("go\n");
        QVERIFY2(readOut("END\n"), out.constData());
        QVERIFY2(out.contains("Session <S> completed successfully."), out.constData());
        QVERIFY(copy.waitForFinished(10000));
        // The three archives that hold records.
        QCOMPARE(requestsAt(QStringLiteral("127.0.0.1")).count(rqEraseArchives), 3);
        form.close();
    }

    // Connect looks the selected row up in the site map and passes the node's link
    // description to the opener; the window asks before it disconnects.
    void connectSelectedNodeAndConfirmDisconnect()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh"))));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        TPageSites &sitesPage = *form.SitesPage;
        form.SocketDial->InstrumentPort = sim.port;
        auto node = std::make_unique<TNodeDescr>();
        node->Name = QStringLiteral("Plant");
        node->Ras.tcpmode = lmLanSocket;
        node->Ras.tcpipeth = QStringLiteral("127.0.0.1");
        QVERIFY(form.SiteDb.Nodes().Add(std::move(node)));
        installModalRunner();

        sitesPage.ListNodes()->clear();
        form.BtnConnectClick();
        QCOMPARE(messages.lastText(), QStringLiteral("No selected item"));
        auto *row = new QTreeWidgetItem(sitesPage.ListNodes(), QStringList{QStringLiteral("plant")});
        row->setData(0, kImageIndexRole, kNodeRowImage);
        sitesPage.ListNodes()->setCurrentItem(row);
        row->setSelected(true);
        form.BtnConnectClick();
        QVERIFY(form.Link.OnLine);
        QCOMPARE(form.Link.CurrentNode->Name, QStringLiteral("Plant"));
        QVERIFY(!form.Link.QuickConnected);
        QCOMPARE(form.Link.LinkAddress, QStringLiteral("127.0.0.1"));

        const int asked = messages.count();
        messages.push(tw::mrNo);
        QVERIFY(!form.ConfirmDisconnect(QStringLiteral("Disconnect now ?")));
        QVERIFY(form.Link.OnLine);
        messages.push(tw::mrYes);
        QVERIFY(form.ConfirmDisconnect(QStringLiteral("Disconnect now ?")));
        QVERIFY(!form.Link.OnLine);
        QCOMPARE(messages.count(), asked + 2);
        QVERIFY(form.ConfirmDisconnect(QStringLiteral("Disconnect now ?")));
        QCOMPARE(messages.count(), asked + 2); // no line: no question
        form.close();
    }

    // The close box while a tick of the live reading waits for a silent unit: the
    // wait ends at once, the tick unwinds without a box, and the window closes in
    // order.
    void closedWhileATickWaits()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("no_answer:code=0x0c,count=0")}));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        form.Settings.QuickConnectTcp.tcpmode = 1;
        form.Settings.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
        const bool confirm = true;
        runDialogs(&confirm);
        form.BtnQuickClick();
        QVERIFY(form.Link.OnLine);
        QCOMPARE(messages.count(), 0);

        // The measures step of the tick: the unit never answers it.
        form.Link.TimeScale = 1.0;
        form.Comm->State.ReadStep = 2;
        form.TimerReadMeas->start();
        QTimer::singleShot(200, &form, [&form] { form.close(); });
        QElapsedTimer elapsed;
        elapsed.start();
        form.Comm->TimerReadMeasTimer();
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        // The window closes from the main loop once the tick has returned.
        QTRY_VERIFY(!form.isVisible());
        QVERIFY(!form.Link.OnLine);
        QVERIFY(!form.TimerBusy);
        QCOMPARE(form.Link.Request.Error, int(leAborted));
        QCOMPARE(messages.count(), 0);
    }

    // SIGTERM while the quick connection's dial form waits for a silent unit: the
    // wait ends at once, the form and its caller return without a box, and the
    // window closes in order.
    void termSignalWhileTheConnectWaits()
    {
        Sim sim;
        QVERIFY(sim.start(QStringLiteral("tcp"), example(QStringLiteral("pwh")),
                          {QStringLiteral("--fault"), QStringLiteral("no_answer:code=0x02,count=0")}));
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.SocketDial->InstrumentPort = sim.port;
        form.Link.TimeScale = 1.0;
        form.Settings.QuickConnectTcp.tcpmode = 1;
        form.Settings.QuickConnectTcp.tcpipeth = QStringLiteral("127.0.0.1");
        QVERIFY(tw::InstallTermSignalHandler([&form] { tw::CloseForTermSignal(&form); }));
        tw::setModalRunner([](QDialog *d) {
            if (auto *quick = qobject_cast<TQuickForm *>(d)) {
                quick->FormActivate();
                quick->BtnOkClick();
                return quick->result();
            }
            // The dial form runs as exec() runs it; the signal comes while it waits.
            QEventLoop loop;
            QObject::connect(d, &QDialog::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(500, [] { ::raise(SIGTERM); });
            loop.exec();
            return d->result();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        form.BtnQuickClick();
        QTRY_VERIFY(!form.isVisible());
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(!form.Link.OnLine);
        // It waited for the unit, and once refused, the connect went no further.
        QTRY_COMPARE(sim.count(QStringLiteral("request")), 1);
        QTest::qWait(200);
        QCOMPARE(sim.count(QStringLiteral("request")), 1);
        QCOMPARE(messages.count(), 0);
        tw::InstallTermSignalHandler({});
    }

    // As an operator: a dial-up node's properties from the site map, "New RAS" saved
    // in the dialer's editor (the stand-in), the new entry chosen and kept with the
    // node, "Edit RAS" on it; then SIGTERM while the editor is open: the editor
    // ends, the dialog and its caller return without a box, the window closes.
    void dialUpEntriesThroughTheNodeProperties()
    {
        QTemporaryDir dir;
        const QString description = dir.filePath(QStringLiteral("dialer.json"));
        const QString log = dir.filePath(QStringLiteral("dialer.log"));
        const auto describe = [&](const QString &outcome) {
            QFile f(description);
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(QJsonDocument(QJsonObject{
                                      {QStringLiteral("entries"), QJsonArray{QStringLiteral("Office"), QStringLiteral("Home")}},
                                      {QStringLiteral("editor"), QJsonObject{{QStringLiteral("outcome"), outcome},
                                                                             {QStringLiteral("name"), QStringLiteral("Plant")}}},
                                      {QStringLiteral("log"), log}})
                        .toJson());
        };
        describe(QStringLiteral("save"));
        twtest::writeDialerSettings(description);
        twtest::ScriptedMessages messages;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        QVERIFY(form.Link.RasAvailable);
        QCOMPARE(form.RasEntryList, (QStringList{QStringLiteral("Office"), QStringLiteral("Home")}));
        auto node = std::make_unique<TNodeDescr>();
        node->Name = QStringLiteral("Substation");
        node->ArchivesSeed = QStringLiteral("Subst");
        node->ArchivesPath = dir.path();
        node->Ras.tcpmode = lmDialupSocket;
        node->Ras.tcppbEntry = QStringLiteral("Office");
        QVERIFY(form.SiteDb.Nodes().Add(std::move(node)));
        QString name = QStringLiteral("Substation");

        // The node dialog as the operator sees it, on its dial-up settings page.
        const auto dialUpPage = [](QDialog *d) {
            auto *dlg = qobject_cast<TNewNodeDlg *>(d);
            if (dlg) {
                dlg->show();
                dlg->PageControl2->setCurrentWidget(dlg->TabSerial);
            }
            return dlg;
        };
        QStringList shownEntries;
        tw::setModalRunner([&](QDialog *d) {
            TNewNodeDlg *dlg = dialUpPage(d);
            if (!dlg)
                return int(tw::mrCancel);
            dlg->BtnNewRAS->click();
            for (int i = 0; i < dlg->ComboRAS->count(); ++i)
                shownEntries << dlg->ComboRAS->itemText(i);
            shownEntries << dlg->ComboRAS->currentText();
            dlg->BtnEditRAS->click();
            dlg->BtnOk->click();
            dlg->hide();
            return d->result();
        });
        QVERIFY(form.SitesPage->EditNode(name));
        QCOMPARE(shownEntries, (QStringList{QStringLiteral("Office"), QStringLiteral("Home"), QStringLiteral("Plant"),
                                            QStringLiteral("Plant")}));
        QCOMPARE(form.SiteDb.Nodes()[form.SiteDb.NodeCount() - 1]->Ras.tcppbEntry, QStringLiteral("Plant"));
        QCOMPARE(form.RasEntryList, (QStringList{QStringLiteral("Office"), QStringLiteral("Home"), QStringLiteral("Plant")}));
        QCOMPARE(messages.count(), 0);
        // The editor ran on a new entry, then on the one chosen, one argument each.
        const QList<QByteArray> runs = twtest::waitForLines(log, 2);
        QCOMPARE(runs.size(), 2);
        QVERIFY(runs[0].contains("\"--new-entry\"]"));
        QVERIFY(runs[1].contains("\"--edit-entry\",\"Plant\"]"));

        describe(QStringLiteral("hang"));
        QVERIFY(tw::InstallTermSignalHandler([&form] { tw::CloseForTermSignal(&form); }));
        bool editorWaited = false;
        tw::setModalRunner([&](QDialog *d) {
            TNewNodeDlg *dlg = dialUpPage(d);
            if (!dlg)
                return int(tw::mrCancel);
            // The end comes once the editor runs, however long the entry list took.
            QTimer watch;
            QObject::connect(&watch, &QTimer::timeout, [&form, &editorWaited, &watch] {
                if (!form.Dialer->EditingEntry())
                    return;
                watch.stop();
                editorWaited = true;
                ::raise(SIGTERM);
            });
            watch.start(100);
            dlg->BtnNewRAS->click();
            dlg->hide();
            return d->result();
        });
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!form.SitesPage->EditNode(name));
        QVERIFY(editorWaited);
        QVERIFY(!form.Dialer->EditingEntry());
        QVERIFY2(elapsed.elapsed() < 10000, qPrintable(QString::number(elapsed.elapsed())));
        QTRY_VERIFY(!form.isVisible());
        QCOMPARE(messages.count(), 0);
        tw::InstallTermSignalHandler({});
    }
};

TW_TEST_MAIN(TestLineMainWindow)
#include "tst_mainwindow.moc"

using namespace tw;
