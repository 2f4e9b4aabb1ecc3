// The recovery pages of the main window: the two lists from the recovery files,
// their details, the order they share, delete, and the runs: resuming a reading
// against the simulator in the reading window, a loader hand-off run
// again with the stand-in loader, and truncate and repair.
#include "TestMain.h"

#include "model/MainSite.h"

#include "UnitSimProcess.h"
#include "core/Main.h"
#include "core/PageRecovery.h"
#include "link/ArchiveFiles.h"
#include "model/KzbFiles.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/FilePaths.h"
#include "sessions/RecoveryKZB.h"
#include "panel/ReadArchives.h"
#include "sessions/SessionRecords.h"
#include "sitemap/SessionList.h"
#include "core/PageSites.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QToolButton>
#include <QLabel>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>
#include <utility>

using namespace tw;

namespace {

constexpr double kSecond = 1.0 / 86400.0;
const QString kMissing = QStringLiteral("Cannot find Recovery files.");

QStringList column(const QTreeWidget *list, int col)
{
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(col);
    return out;
}

QTreeWidgetItem *rowOf(const QTreeWidget *list, int col, const QString &text)
{
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        if (list->topLevelItem(i)->text(col) == text)
            return list->topLevelItem(i);
    return nullptr;
}

void selectOnly(QTreeWidget *list, QTreeWidgetItem *item)
{
    list->clearSelection();
    item->setSelected(true);
}

QString standInSource()
{
    return qEnvironmentVariable("TW_BINARY_DIR") + QStringLiteral("/tools/kzbloader-standin/kzbloader-standin");
}

// Runs the socket connection forms until they end.
void runDialSockets()
{
    tw::setModalRunner([](QDialog *d) {
        QElapsedTimer t;
        t.start();
        while (d->result() == 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return d->result();
    });
}

} // namespace

class TestRecoveryWindow : public QObject {
    Q_OBJECT

    std::unique_ptr<twtest::ScriptedMessages> messages;
    std::unique_ptr<TMainForm> form;
    std::unique_ptr<QTemporaryDir> archives;
    QString folder() const { return archives->path() + QLatin1Char('/'); }

    TRecovDescr &addEntry(const QString &stem, const QString &node, double hour, int module, bool withFiles = true)
    {
        auto e = std::make_unique<TRecovDescr>();
        e->ReportFile = folder() + stem + QStringLiteral(".qvl");
        e->NodeName = node;
        e->NodeDescription = node + QStringLiteral(" site");
        e->ReadingTime = EncodeDate(2014, 11, 6) + hour / 24.0;
        e->ModuleType = module;
        e->ReadArchive[0] = 1;
        e->ReadArchive[1] = 1;
        e->ArchiveFiles = SessionArchiveFileNames(*e);
        e->Ras.tcpmode = 1;
        e->Ras.tcpipeth = QStringLiteral("127.0.0.1");
        if (withFiles)
            twtest::writeFile(e->ReportFile, "report");
        TRecovDescr &ref = *e;
        form->SiteDb.AddRecovery(std::move(e));
        return ref;
    }

    // Two and a half records of 100 bytes (the length in bytes 1 and 2).
    static QByteArray partialArchive()
    {
        QByteArray partial(250, 'r');
        partial[1] = char(100);
        partial[2] = 0;
        return partial;
    }
    // An entry "part" that read 250 bytes of its second archive into "part.tmp".
    TRecovDescr &addPartialEntry(const QByteArray &partial)
    {
        TRecovDescr &e = addEntry(QStringLiteral("part"), QStringLiteral("Node"), 2, mtPWH);
        e.BytesRead = 250;
        twtest::writeFile(folder() + QStringLiteral("part.tmp"), partial);
        return e;
    }

    // A node of the Sites Map: a kept reading is continued only for a node there.
    void addSiteNode(const QString &name)
    {
        auto n = std::make_unique<TNodeDescr>(form->SiteDb.NewNodeDefaults());
        n->Name = name;
        form->SiteDb.AddNode(std::move(n));
    }

    TRecovKZBDescr &addLoaderEntry(const QString &stem, const QString &message, double hour)
    {
        auto e = std::make_unique<TRecovKZBDescr>();
        e->NodeName = stem.left(4);
        e->NodeDescription = QStringLiteral("descr ") + stem;
        e->ReportFile = folder() + stem + QStringLiteral(".qvl");
        e->ErrorMessage = message;
        e->LoaderTime = EncodeDate(2014, 11, 6) + hour / 24.0;
        e->Database = QStringLiteral("C:\\DB\\KZB.GDB");
        e->RemotePCName = QStringLiteral("dbserver");
        e->Username = QStringLiteral("SYSDBA");
        e->Rolename = QStringLiteral("ADMIN");
        e->Password = QStringLiteral("0A0B");
        e->SerialNumber = QStringLiteral("SN-1");
        e->SessionName = QStringLiteral("Daily");
        e->Instance = 2;
        e->ArchiveResults = {1, 2, 0, 0};
        twtest::writeFile(e->ReportFile, "report");
        TRecovKZBDescr &ref = *e;
        form->SiteDb.AddKzbRecovery(std::move(e));
        return ref;
    }

    QString installLoader(const QString &conf)
    {
        QDir().mkpath(form->Settings.KzbLoaderPath);
        const QString loader = form->Settings.KzbLoaderPath + kLoaderProgramName;
        QFile::remove(loader);
        QFile::copy(standInSource(), loader);
        QFile(loader).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        twtest::writeFile(loader + QStringLiteral(".conf"), conf.toLatin1());
        return loader;
    }

    // The reading window (on a fast clock) and the connection forms run until they end.
    int runToItsEnd(QDialog *d)
    {
        auto *f = qobject_cast<TReadForm *>(d);
        if (f) {
            form->Link.TimeScale = 0.02;
            f->show();
        }
        QElapsedTimer t;
        t.start();
        while (f ? f->isVisible() && f->Running() && t.elapsed() < 60000 : d->result() == 0 && t.elapsed() < 20000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (f && f->isVisible())
            f->done(mrOk);
        return d->result();
    }

private slots:
    void initTestCase()
    {
        // The window's alert server listens on base + instance: ports of this test.
        qputenv("TW_ALERT_PORT_BASE", QByteArray::number(twtest::freeTcpPort() - 1));
    }

    void init()
    {
        messages = std::make_unique<twtest::ScriptedMessages>();
        archives = std::make_unique<QTemporaryDir>();
        form = std::make_unique<TMainForm>(QStringList{QStringLiteral("tarnwell")});
        form->QuitOnClose = false;
        form->SiteDb.Recoveries().Clear();
        form->SiteDb.KzbRecoveries().Clear();
        form->Recovery->RecoverySortColumn = 0;
        form->Recovery->RecoverySortReverse = false;
        form->Settings.KzbLoaderPath = folder() + QStringLiteral("loader/");
        messages->clear();
        runDialSockets();
    }

    void cleanup()
    {
        tw::setNowOverride(0);
        if (form) {
            QFile::remove(form->SiteDb.RecoveryFileName());
            QFile::remove(form->SiteDb.KzbRecoveryFileName());
            form->close();
        }
        form.reset();
        messages.reset();
    }

    void listsShowTheRecoveryFiles()
    {
        const QString fixtures = twtest::fixturePath(QStringLiteral("core/fixtures/sitedb/"));
        QFile::remove(form->SiteDb.RecoveryFileName());
        QFile::remove(form->SiteDb.KzbRecoveryFileName());
        QVERIFY(QFile::copy(fixtures + QStringLiteral("recovery_S1.dat"), form->SiteDb.RecoveryFileName()));
        QVERIFY(QFile::copy(fixtures + QStringLiteral("recoveryKZB_S1.dat"), form->SiteDb.KzbRecoveryFileName()));
        form->Recovery->LoadRecoveryFile();
        form->Recovery->LoadKzbRecoveryFile();
        form->Recovery->FillRecoveryList();
        form->Recovery->FillLoaderRecoveryList();

        QCOMPARE(form->Recovery->ListRecovery->topLevelItemCount(), form->SiteDb.RecoveryCount());
        QTreeWidgetItem *pwh = rowOf(form->Recovery->ListRecovery, 0, QStringLiteral("/arch/CABA_141106_1000.qvl"));
        QVERIFY(pwh);
        QCOMPARE((QStringList{pwh->text(1), pwh->text(2), pwh->text(3), pwh->text(4)}),
                 (QStringList{"Cabin A", "Main cabin", "06/11/2014 09:05:07", "PowerMeter"}));
        QTreeWidgetItem *loader = rowOf(form->Recovery->ListRecoveryKZB, 4, QStringLiteral("/arch/CABA_141106_0905.qvl"));
        QVERIFY(loader);
        QCOMPARE((QStringList{loader->text(0), loader->text(3), loader->text(5)}),
                 (QStringList{"Cabin A", "Database not found", "PWH"}));
        // The dates and times show whole in both lists: they tell two entries of
        // one node apart; the loader list's description and file name too.
        for (const auto &[list, dates] : {std::pair{form->Recovery->ListRecovery, 3},
                                          std::pair{form->Recovery->ListRecoveryKZB, 2},
                                          std::pair{form->Recovery->ListRecoveryKZB, 1},
                                          std::pair{form->Recovery->ListRecoveryKZB, 4}})
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                QVERIFY2(list->columnWidth(dates) >= list->sizeHintForIndex(list->model()->index(row, dates)).width(),
                         qPrintable(list->topLevelItem(row)->text(dates)));

        // A long node name and a long loader message show whole as well.
        QFile fixture(fixtures + QStringLiteral("recoveryKZB_S1.dat"));
        QVERIFY(fixture.open(QIODevice::ReadOnly));
        QByteArray lines = fixture.readAll();
        lines.replace("Cabin A;Main cabin", "Cabin A of the north substation, feeder twelve;Main cabin");
        lines.replace("Database not found", "Database not found on the server named in the login parameters");
        QVERIFY(twtest::writeFile(form->SiteDb.KzbRecoveryFileName(), lines));
        form->Recovery->LoadKzbRecoveryFile();
        form->Recovery->FillLoaderRecoveryList();
        QTreeWidgetItem *longer = rowOf(form->Recovery->ListRecoveryKZB, 4, QStringLiteral("/arch/CABA_141106_0905.qvl"));
        QVERIFY(longer);
        for (const int whole : {0, 3}) {
            const QTreeWidget *list = form->Recovery->ListRecoveryKZB;
            const QModelIndex cell = list->model()->index(list->indexOfTopLevelItem(longer), whole);
            QVERIFY2(list->columnWidth(whole) >= list->sizeHintForIndex(cell).width(), qPrintable(longer->text(whole)));
        }
        // The communication list's report paths, names and descriptions as well.
        QFile comm(fixtures + QStringLiteral("recovery_S1.dat"));
        QVERIFY(comm.open(QIODevice::ReadOnly));
        QByteArray commLines = comm.readAll();
        commLines.replace("/arch/", "/srv/archives/north substation/feeder twelve/");
        commLines.replace("Cabin A;Main cabin", "Cabin A of the north;Main cabin of the north substation, feeder twelve");
        QVERIFY(twtest::writeFile(form->SiteDb.RecoveryFileName(), commLines));
        form->Recovery->LoadRecoveryFile();
        form->Recovery->FillRecoveryList();
        QVERIFY(form->Recovery->ListRecovery->topLevelItemCount() > 0);
        for (const int whole : {1, 2, 3}) {
            const QTreeWidget *list = form->Recovery->ListRecovery;
            for (int row = 0; row < list->topLevelItemCount(); ++row)
                QVERIFY2(list->columnWidth(whole) >= list->sizeHintForIndex(list->model()->index(row, whole)).width(),
                         qPrintable(list->topLevelItem(row)->text(whole)));
        }
        // A long report path is cut at its start: its file name shows, and the
        // columns after it with it; the cell's tip is the whole path.
        {
            const QTreeWidget *list = form->Recovery->ListRecovery;
            QCOMPARE(list->textElideMode(), Qt::ElideLeft);
            const QFontMetrics fm(list->font());
            for (int row = 0; row < list->topLevelItemCount(); ++row) {
                const QTreeWidgetItem *item = list->topLevelItem(row);
                const QString path = item->text(0);
                QVERIFY2(path.startsWith(QLatin1String("/srv/archives/north substation/feeder twelve/")), qPrintable(path));
                QCOMPARE(item->toolTip(0), path);
                QVERIFY2(list->columnWidth(0) >= fm.horizontalAdvance(QFileInfo(path).fileName()), qPrintable(path));
                QVERIFY2(list->columnWidth(0) < list->sizeHintForIndex(list->model()->index(row, 0)).width(),
                         qPrintable(path));
            }
        }
        QVERIFY(QFile::remove(form->SiteDb.RecoveryFileName()));
        QVERIFY(QFile::copy(fixtures + QStringLiteral("recovery_S1.dat"), form->SiteDb.RecoveryFileName()));
        form->Recovery->LoadRecoveryFile();
        form->Recovery->FillRecoveryList();
        pwh = rowOf(form->Recovery->ListRecovery, 0, QStringLiteral("/arch/CABA_141106_1000.qvl"));
        QVERIFY(pwh);
        QVERIFY(QFile::remove(form->SiteDb.KzbRecoveryFileName()));
        QVERIFY(QFile::copy(fixtures + QStringLiteral("recoveryKZB_S1.dat"), form->SiteDb.KzbRecoveryFileName()));
        form->Recovery->LoadKzbRecoveryFile();
        form->Recovery->FillLoaderRecoveryList();
        loader = rowOf(form->Recovery->ListRecoveryKZB, 4, QStringLiteral("/arch/CABA_141106_0905.qvl"));
        QVERIFY(loader);

        // The loader entry's details and its status line.
        form->Notebook->setCurrentIndex(5);
        selectOnly(form->Recovery->ListRecoveryKZB, loader);
        QCOMPARE(column(form->Recovery->ListRecoveryKZBNames, 0),
                 (QStringList{"Wattmeter Measures", "Wattmeter Alarms", "Harmonics Measures", "Harmonics Alarms"}));
        QCOMPARE(form->Recovery->ListRecoveryKZBNames->topLevelItem(0)->data(0, kImageIndexRole).toInt(), 5);
        QCOMPARE(form->Recovery->ListRecoveryKZBNames->topLevelItem(1)->data(0, kImageIndexRole).toInt(), 6);
        QCOMPARE(form->StatusPanels[2]->text(), QStringLiteral("Database name: c:\\db\\kzb.gdb"));
        QVERIFY(form->StatusPanels[1]->text().endsWith(QStringLiteral("Cabin A")));

        // A single selection shows its archives; two rows show none.
        form->Notebook->setCurrentIndex(4);
        selectOnly(form->Recovery->ListRecovery, pwh);
        QVERIFY(form->Recovery->ListRecoveryNames->topLevelItemCount() > 0);
        form->Recovery->ListRecovery->topLevelItem(0)->setSelected(true);
        form->Recovery->ListRecovery->topLevelItem(1)->setSelected(true);
        QCOMPARE(form->Recovery->ListRecoveryNames->topLevelItemCount(), 0);
    }

    // The archives of a selected entry, on both pages, show whole: their data
    // types and archive names are not cut while the list has room.
    void archivesOfAnEntryShowWhole()
    {
        const QString stem = QStringLiteral("Substation_North_Feeder_Line_Twelve_141106_1000");
        TRecovDescr &e = addEntry(stem, QStringLiteral("Node"), 1, mtVQM);
        for (int i = 0; i < 10; ++i)
            e.ReadArchive[size_t(i)] = 1;
        e.ArchiveFiles = SessionArchiveFileNames(e);
        TRecovKZBDescr &l = addLoaderEntry(stem, QStringLiteral("error"), 1);
        l.ModuleType = mtVQM;
        l.ArchiveResults = {1, 2, 2, 2, 2, 2, 1, 2, 2, 2};
        form->Recovery->FillRecoveryList();
        form->Recovery->FillLoaderRecoveryList();
        const auto showsWhole = [](const QTreeWidget *list) {
            QVERIFY(list->topLevelItemCount() >= 10);
            for (int column = 0; column < list->columnCount(); ++column)
                for (int row = 0; row < list->topLevelItemCount(); ++row)
                    QVERIFY2(list->columnWidth(column) >= list->sizeHintForIndex(list->model()->index(row, column)).width(),
                             qPrintable(list->topLevelItem(row)->text(column)));
        };
        selectOnly(form->Recovery->ListRecovery, form->Recovery->ListRecovery->topLevelItem(0));
        showsWhole(form->Recovery->ListRecoveryNames);
        selectOnly(form->Recovery->ListRecoveryKZB, form->Recovery->ListRecoveryKZB->topLevelItem(0));
        showsWhole(form->Recovery->ListRecoveryKZBNames);
    }

    void bothListsShareTheSortOrder()
    {
        addEntry(QStringLiteral("b"), QStringLiteral("Beta"), 10, mtPWH);
        addEntry(QStringLiteral("a"), QStringLiteral("Alpha"), 12, mtVQM);
        addEntry(QStringLiteral("c"), QStringLiteral("Gamma"), 8, mtTRS);
        addLoaderEntry(QStringLiteral("L1"), QStringLiteral("b error"), 1);
        addLoaderEntry(QStringLiteral("L2"), QStringLiteral("a error"), 2);
        addLoaderEntry(QStringLiteral("L3"), QStringLiteral("c error"), 3);
        form->Recovery->FillRecoveryList();
        form->Recovery->FillLoaderRecoveryList();
        QCOMPARE(column(form->Recovery->ListRecovery, 1), (QStringList{"Alpha", "Beta", "Gamma"}));

        emit form->Recovery->ListRecovery->header()->sectionClicked(3); // "Date and time"
        QCOMPARE(column(form->Recovery->ListRecovery, 1), (QStringList{"Gamma", "Beta", "Alpha"}));
        emit form->Recovery->ListRecovery->header()->sectionClicked(3);
        QCOMPARE(column(form->Recovery->ListRecovery, 1), (QStringList{"Alpha", "Beta", "Gamma"}));
        // The loader list's column 3 is its error message, now descending too.
        form->Recovery->FillLoaderRecoveryList();
        QCOMPARE(column(form->Recovery->ListRecoveryKZB, 3), (QStringList{"c error", "b error", "a error"}));
        emit form->Recovery->ListRecoveryKZB->header()->sectionClicked(1);
        QCOMPARE(column(form->Recovery->ListRecoveryKZB, 1), (QStringList{"descr L1", "descr L2", "descr L3"}));
        QCOMPARE(form->Recovery->RecoverySortColumn, 1);
        QVERIFY(!form->Recovery->RecoverySortReverse);
    }

    // A node renamed on the Sites Map: both list pages show its entries under the
    // new name at once, not only after a run refreshes them.
    void listsFollowARename()
    {
        addSiteNode(QStringLiteral("Cabi"));
        addEntry(QStringLiteral("r1"), QStringLiteral("Cabi"), 1, mtPWH);
        addEntry(QStringLiteral("r2"), QStringLiteral("Other"), 2, mtPWH);
        addLoaderEntry(QStringLiteral("CabiL"), QStringLiteral("e"), 1);
        form->Recovery->FillRecoveryList();
        form->Recovery->FillLoaderRecoveryList();
        QCOMPARE(column(form->Recovery->ListRecovery, 1), (QStringList{"Cabi", "Other"}));
        form->SitesPage->RenameNode(QStringLiteral("Cabi"), QStringLiteral("Cabin"));
        QCOMPARE(column(form->Recovery->ListRecovery, 1), (QStringList{"Cabin", "Other"}));
        QCOMPARE(column(form->Recovery->ListRecoveryKZB, 0), QStringList{"Cabin"});
    }

    // A recovery run, or "Truncate and Repair", while a session runs: the entry's
    // files are looked at only once the operator has agreed to stop the session
    // and it has ended; after No nothing of the entry is touched.
    void recoveryRunChecksItsFilesAfterTheStop_data()
    {
        QTest::addColumn<bool>("repair");
        QTest::addColumn<bool>("stop");
        QTest::newRow("recovery run, No") << false << false;
        QTest::newRow("recovery run, Yes") << false << true;
        QTest::newRow("Truncate and Repair, No") << true << false;
        QTest::newRow("Truncate and Repair, Yes") << true << true;
    }
    void recoveryRunChecksItsFilesAfterTheStop()
    {
        QFETCH(bool, repair);
        QFETCH(bool, stop);
        addSiteNode(QStringLiteral("Node"));
        int n = -1;
        QVERIFY(form->SiteDb.FindNode(QStringLiteral("Node"), n));
        form->SiteDb.Nodes()[n]->ArchivesPath = archives->path();
        form->SiteDb.Nodes()[n]->Ras.tcpipeth = QStringLiteral("127.0.0.1");
        auto s = std::make_unique<TSessionDescr>(NewSessionDefaults(folder(), form->SiteDb.KzbLoaderPath()));
        s->Name = QStringLiteral("Night");
        s->NodeNames = {QStringLiteral("Node")};
        s->Instance = form->InstanceNumber;
        s->ReadArchive[0] = 1;
        form->SiteDb.AddSession(std::move(s));
        // No report and nothing read: the files check drops the entry.
        const QString key = addEntry(QStringLiteral("gone"), QStringLiteral("Node"), 1, mtPWH, false).ReportFile;
        form->SiteDb.Recoveries()[0]->BytesRead = 100;
        form->Recovery->FillRecoveryList();
        QVERIFY(form->SessionEngine->Start(QStringLiteral("Night"), Now()));
        QVERIFY(form->SessionRunning());
        form->Notebook->setCurrentIndex(4);
        selectOnly(form->Recovery->ListRecovery, form->Recovery->ListRecovery->topLevelItem(0));
        messages->push(mrYes);                // run the recovery, or repair
        messages->push(stop ? mrYes : mrNo);  // stop the running session
        if (stop)
            messages->push(mrYes);            // abort it
        if (repair)
            form->Recovery->ItemRepairRecoveryClick();
        else
            form->Recovery->RunRecovery();
        const QStringList texts = messages->texts();
        QCOMPARE(texts.value(1), QStringLiteral("There is a running session.\nTo perform this operation the active "
                                                "session must be interrupted.\nContinue ?"));
        int index = -1;
        if (!stop) {
            QCOMPARE(texts.size(), 2);
            QVERIFY(form->SessionRunning());
            QVERIFY(form->SiteDb.FindRecovery(key, index));
            form->SessionEngine->RequestAbort();
            form->SessionEngine->RunToEnd();
            return;
        }
        QVERIFY(!form->SessionRunning());
        QCOMPARE(texts.last(), kMissing);
        QCOMPARE(texts.size(), 4);
        QVERIFY(!form->SiteDb.FindRecovery(key, index));
    }

    void deleteAsksOnceAndRemovesOnlyTheEntriesFiles()
    {
        QDir().mkpath(folder() + QStringLiteral("arch"));
        for (const char *stem : {"arch/r1", "arch/r2", "arch/r3"}) {
            TRecovDescr &e = addEntry(QLatin1String(stem), QStringLiteral("Node"), 1, mtPWH);
            twtest::writeFile(ChangeFileExt(e.ReportFile, QStringLiteral(".tmp")), "partial");
            twtest::writeFile(ChangeFileExt(e.ReportFile, QStringLiteral(".wms")), "archive");
        }
        form->SiteDb.Recoveries()[1]->ArchiveFiles << QStringLiteral("../x");
        twtest::writeFile(folder() + QStringLiteral("x"), "not ours");
        TRecovDescr &kept = addEntry(QStringLiteral("arch/kept"), QStringLiteral("Other"), 2, mtPWH);
        const QString keptReport = kept.ReportFile;
        form->Recovery->FillRecoveryList();
        form->Recovery->ItemSelectAllRecoveryClick();
        rowOf(form->Recovery->ListRecovery, 0, keptReport)->setSelected(false);
        form->Recovery->PopupMenuRecoveryPopup();
        QVERIFY(form->Recovery->ItemDeleteRecovery->isEnabled());
        QVERIFY(!form->Recovery->ItemRunRecovery->isEnabled());

        messages->push(mrYes);
        form->Recovery->ItemDeleteRecoveryClick();
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("Remove selected recovery ?")});
        QCOMPARE(QDir(folder() + QStringLiteral("arch")).entryList(QDir::Files), QStringList{"kept.qvl"});
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("x")));
        QCOMPARE(column(form->Recovery->ListRecovery, 0), QStringList{keptReport});
        QCOMPARE(form->SiteDb.RecoveryCount(), 1);
        const QByteArray saved = twtest::readFile(form->SiteDb.RecoveryFileName());
        QCOMPARE(saved.count("Recovery;"), 1);
        QVERIFY(saved.contains("kept.qvl"));

        // No: nothing goes.
        messages->clear();
        form->Recovery->ItemSelectAllRecoveryClick();
        form->Recovery->ItemDeleteRecoveryClick();
        QCOMPARE(form->SiteDb.RecoveryCount(), 1);

        // The loader list removes entries, never files.
        addLoaderEntry(QStringLiteral("L1"), QStringLiteral("e"), 1);
        form->Recovery->FillLoaderRecoveryList();
        form->Recovery->ItemSelectAllRecoveryKZBClick();
        messages->push(mrYes);
        form->Recovery->ItemDeleteRecoveryKZBClick();
        QCOMPARE(form->SiteDb.KzbRecoveryCount(), 0);
        QVERIFY(QFileInfo::exists(folder() + QStringLiteral("L1.qvl")));
        QCOMPARE(twtest::readFile(form->SiteDb.KzbRecoveryFileName()), QByteArray());
    }

    // Delete of an entry whose files are all that is left of archives the unit
    // erased, or of bytes of an archive it cut, names it in a warning the operator
    // must confirm (No keeps entry and files); an entry whose archives the unit
    // still holds, or whose only copy's file is gone, gets the plain question.
    void deleteOfErasedArchivesSaysSo_data()
    {
        QTest::addColumn<int>("module");
        QTest::addColumn<bool>("erase");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("held"); // the file that holds the finished archive
        QTest::addColumn<bool>("warned");
        QTest::newRow("erased archive held") << int(mtPWH) << true << false << "e.wms" << true;
        QTest::newRow("VQM container of erased archives") << int(mtVQM) << true << false << "e.tmp" << true;
        QTest::newRow("archives still on the unit") << int(mtPWH) << false << false << "e.wms" << false;
        QTest::newRow("erased archive's file gone") << int(mtPWH) << true << false << "" << false;
        QTest::newRow("bytes of a cut archive held") << int(mtTRS) << false << true << "e.tmp" << true;
        QTest::newRow("cut archive's partial file gone") << int(mtTRS) << false << true << "" << false;
    }
    void deleteOfErasedArchivesSaysSo()
    {
        QFETCH(int, module);
        QFETCH(bool, erase);
        QFETCH(bool, cut);
        QFETCH(QString, held);
        QFETCH(bool, warned);
        addEntry(QStringLiteral("plain"), QStringLiteral("Node"), 1, mtPWH);
        TRecovDescr &e = addEntry(QStringLiteral("e"), QStringLiteral("Node"), 2, module);
        e.EraseAfterRead = erase ? 1 : 0;
        e.ArchiveDone[0] = 1;
        e.ArchiveCut = cut ? 1 : 0;
        e.BytesRead = cut ? 300 : e.BytesRead;
        const QString key = e.ReportFile;
        if (!held.isEmpty())
            QVERIFY(twtest::writeFile(folder() + held, QByteArray(300, 'a')));
        form->Recovery->FillRecoveryList();
        form->Recovery->ItemSelectAllRecoveryClick();
        form->Recovery->ItemDeleteRecoveryClick(); // No
        QCOMPARE(messageLog().size(), size_t(1));
        const MessageRecord asked = messageLog().back();
        QCOMPARE(form->SiteDb.RecoveryCount(), 2);
        QVERIFY(QFileInfo::exists(key));
        if (!warned) {
            QCOMPARE(asked.text, QStringLiteral("Remove selected recovery ?"));
            return;
        }
        QCOMPARE(asked.type, MsgType::Warning);
        QCOMPARE(asked.buttons, unsigned(mbYesNo));
        QCOMPARE(asked.defaultButton, unsigned(mbNo)); // Return keeps the data
        QCOMPARE(asked.text, QStringLiteral("The files of these recoveries hold archives that were erased on the unit "
                                            "after they were read: they are the only copy of those data, and they "
                                            "are deleted with the recovery.\n")
                                 + key + QStringLiteral("\nRemove selected recovery ?"));
        QVERIFY(QFileInfo::exists(folder() + held));
        messages->push(mrYes);
        form->Recovery->ItemDeleteRecoveryClick();
        QCOMPARE(form->SiteDb.RecoveryCount(), 0);
        QVERIFY(!QFileInfo::exists(folder() + held));
    }

    void deleteKeyAndRecoveryButtonHint()
    {
        addEntry(QStringLiteral("r1"), QStringLiteral("Node"), 1, mtPWH);
        form->Recovery->FillRecoveryList();
        form->Notebook->setCurrentIndex(4);
        form->show();
        QVERIFY(QTest::qWaitForWindowExposed(form.get()));
        form->Recovery->ListRecovery->setFocus();
        selectOnly(form->Recovery->ListRecovery, form->Recovery->ListRecovery->topLevelItem(0));
        messages->push(mrYes);
        QTest::keyClick(form->Recovery->ListRecovery, Qt::Key_Delete);
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("Remove selected recovery ?")});
        QCOMPARE(form->SiteDb.RecoveryCount(), 0);

        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(form->BtnRecovery, &enter);
        QCOMPARE(form->BtnRecovery->toolTip(), QStringLiteral("Recovery a failed communication."));
        form->Notebook->setCurrentIndex(5);
        QCoreApplication::sendEvent(form->BtnRecovery, &enter);
        QCOMPARE(form->BtnRecovery->toolTip(), QStringLiteral("Recovery a failed transfer to KZB."));
        form->Notebook->setCurrentIndex(0);
        QCoreApplication::sendEvent(form->BtnRecovery, &enter);
        QCOMPARE(form->BtnRecovery->toolTip(), QStringLiteral("Recovery a failed transfer to KZB."));
    }

    // An entry whose ".tmp" is gone while it has bytes of it: dropped when none
    // of its files holds data; kept, with a word naming what is missing, while an
    // archive file of it does.
    void entryWithoutItsFilesIsDropped()
    {
        TRecovDescr &gone = addEntry(QStringLiteral("gone"), QStringLiteral("Node"), 1, mtPWH, false);
        gone.BytesRead = 100;
        const QString key = gone.ReportFile;
        TRecovDescr &partial = addEntry(QStringLiteral("partial"), QStringLiteral("Node"), 2, mtPWH);
        partial.BytesRead = 100; // its ".tmp" is missing
        TRecovDescr &held = addEntry(QStringLiteral("held"), QStringLiteral("Node"), 3, mtPWH, false);
        held.BytesRead = 100;
        held.ArchiveDone[0] = 1;
        const QString heldKey = held.ReportFile;
        const QString heldTemp = ChangeFileExt(heldKey, QStringLiteral(".tmp"));
        twtest::writeFile(folder() + held.ArchiveFiles.value(0), "erased on the unit");
        form->Recovery->FillRecoveryList();
        form->Notebook->setCurrentIndex(4);
        const QString ask = QStringLiteral("Recovery a failed communication.\nContinue ? ");
        for (const QString &caption : {key, partial.ReportFile, heldKey}) {
            messages->clear();
            selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, caption));
            messages->push(mrYes);
            form->Recovery->RunRecovery();
            QCOMPARE(messages->texts(),
                     (QStringList{ask, caption == heldKey ? QStringLiteral("Cannot find Recovery files:\n") + heldTemp
                                          + QStringLiteral("\nThe recovery stays on the list: other files of it "
                                                           "hold data.")
                                                    : kMissing}));
        }
        QCOMPARE(form->SiteDb.RecoveryCount(), 1);
        QCOMPARE(column(form->Recovery->ListRecovery, 0), QStringList{heldKey});
        QVERIFY(!twtest::readFile(form->SiteDb.RecoveryFileName()).contains("partial"));
        QVERIFY(twtest::readFile(form->SiteDb.RecoveryFileName()).contains("held"));
        QVERIFY(QFile::exists(folder() + held.ArchiveFiles.value(0)));

        // The loader list: a report that is gone drops its entry too.
        TRecovKZBDescr &loader = addLoaderEntry(QStringLiteral("L1"), QStringLiteral("e"), 1);
        QFile::remove(loader.ReportFile);
        form->Settings.SyncKZBLoader = true;
        form->Recovery->FillLoaderRecoveryList();
        form->Notebook->setCurrentIndex(5);
        selectOnly(form->Recovery->ListRecoveryKZB, form->Recovery->ListRecoveryKZB->topLevelItem(0));
        messages->clear();
        messages->push(mrYes);
        form->Recovery->RunRecovery();
        QCOMPARE(messages->texts(),
                 (QStringList{QStringLiteral("Recovery a failed transfer to KZB.\nContinue ? "), kMissing}));
        QCOMPARE(form->SiteDb.KzbRecoveryCount(), 0);
    }

    // A reading broken off by the unit (it drops the line in the second archive)
    // resumed from the list: while the fault lasts the entry stays with what was
    // read; once the unit answers, the reading window completes the archives and
    // the entry leaves the list and the file.
    void resumeRunsTheReadingWindowOnTheLine()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        QByteArray held[2];
        for (int a = 0; a < 2; ++a) {
            held[a] = QByteArray(a == 0 ? 3000 : 12000, '\0');
            for (int i = 0; i < held[a].size(); ++i)
                held[a][i] = char((i * 7 + a * 13 + (i >> 8)) & 0xFF);
            twtest::writeFile(folder() + QStringLiteral("a%1.bin").arg(a), held[a]);
        }
        auto startUnit = [&](twtest::UnitSimProcess &sim, bool drop) {
            QJsonObject unit{{QStringLiteral("model"), QStringLiteral("PWH")},
                             {QStringLiteral("modules"), QJsonArray{QStringLiteral("PWH")}},
                             {QStringLiteral("block_size"), 256},
                             {QStringLiteral("archives"),
                              QJsonArray{QJsonObject{{QStringLiteral("file"), folder() + QStringLiteral("a0.bin")},
                                                     {QStringLiteral("records"), 10}},
                                         QJsonObject{{QStringLiteral("file"), folder() + QStringLiteral("a1.bin")},
                                                     {QStringLiteral("records"), 10}},
                                         QJsonObject{{QStringLiteral("records"), 0}},
                                         QJsonObject{{QStringLiteral("records"), 0}}}}};
            if (drop)
                unit[QStringLiteral("faults")] = QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("drop")},
                                                                        {QStringLiteral("code"), QStringLiteral("0x08")},
                                                                        {QStringLiteral("archive"), 1},
                                                                        {QStringLiteral("block"), 2},
                                                                        {QStringLiteral("count"), 0}}};
            const QString config = folder() + QStringLiteral("unit.json");
            twtest::writeFile(config, QJsonDocument(unit).toJson());
            const bool started = sim.start(
                twtest::unitsimArguments(true, QString(), config, folder() + QStringLiteral("unit.log")));
            form->SocketDial->InstrumentPort = sim.port();
            return started;
        };

        // The reading window runs on its own timer; a line that breaks ends it.
        QStringList rows;
        twtest::ScriptedModal modal([&](QDialog *d) {
            auto *f = qobject_cast<TReadForm *>(d);
            if (!f) {
                QElapsedTimer t;
                t.start();
                while (d->result() == 0 && t.elapsed() < 20000)
                    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
                return d->result();
            }
            form->Link.TimeScale = 0.02;
            f->show();
            QElapsedTimer t;
            t.start();
            while (f->isVisible() && f->Running() && t.elapsed() < 60000)
                QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            rows.clear();
            for (int i = 0; i < f->ListBuild->topLevelItemCount(); ++i)
                rows << f->ListBuild->topLevelItem(i)->text(0);
            if (f->isVisible())
                f->done(mrOk);
            return f->result();
        });

        addSiteNode(QStringLiteral("Node"));
        TRecovDescr &e = addEntry(QStringLiteral("resume"), QStringLiteral("Node"), 1, mtPWH);
        e.ArchiveSize = held[0].size();
        // The unit's recorder was on when the reading began, as it is now.
        e.FirstRecorderOn = 1;
        e.FirstArchiveRecorder[0] = e.FirstArchiveRecorder[1] = 1;
        const QString key = e.ReportFile;
        const QString tmp = ChangeFileExt(key, QStringLiteral(".tmp"));
        const QStringList finals = e.ArchiveFiles;
        form->Notebook->setCurrentIndex(4);
        auto resume = [&] {
            form->Recovery->FillRecoveryList();
            selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, key));
            messages->clear();
            messages->push(mrYes);
            form->Recovery->RunRecovery();
            // The window tells its outcome in its own rows: the only box is the question.
            QCOMPARE(messages->texts(), QStringList{QStringLiteral("Recovery a failed communication.\nContinue ? ")});
        };

        {
            twtest::UnitSimProcess sim;
            QVERIFY(startUnit(sim, true));
            // No: nothing runs.
            form->Recovery->FillRecoveryList();
            selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, key));
            form->Recovery->RunRecovery();
            QCOMPARE(messages->count(), 1);
            QVERIFY(!twtest::readFile(folder() + QStringLiteral("unit.log")).contains("\"event\":\"connect\""));

            resume();
            QVERIFY2(rows.contains(QStringLiteral("Operation aborted.")), qPrintable(rows.join(QLatin1Char('\n'))));
        }
        QVERIFY(!form->Link.OnLine);
        int index = -1;
        QVERIFY(form->SiteDb.FindRecovery(key, index));
        TRecovDescr kept = *form->SiteDb.Recoveries()[index];
        QCOMPARE(kept.ArchiveDone[0], quint8(1));
        QCOMPARE(kept.ArchiveDone[1], quint8(0));
        QVERIFY(kept.BytesRead > 0);
        QCOMPARE(kept.ArchiveSize, qint32(held[1].size()));
        QCOMPARE(twtest::readFile(folder() + finals.value(0)), held[0]);
        QCOMPARE(twtest::readFile(tmp), held[1].left(kept.BytesRead));
        QCOMPARE(column(form->Recovery->ListRecovery, 0), QStringList{key});
        {
            // What the file holds is what the list holds.
            TSiteDatabase reloaded(form->SiteDb.ProgramFolder(), form->InstanceNumber);
            reloaded.LoadRecoveryFile();
            QCOMPARE(reloaded.RecoveryCount(), 1);
            QCOMPARE(reloaded.Recoveries()[0]->BytesRead, kept.BytesRead);
            QCOMPARE(reloaded.Recoveries()[0]->ArchiveDone, kept.ArchiveDone);
        }

        {
            twtest::UnitSimProcess sim;
            QVERIFY(startUnit(sim, false));
            resume();
            QVERIFY2(!rows.contains(QStringLiteral("Operation aborted.")), qPrintable(rows.join(QLatin1Char('\n'))));
        }
        QVERIFY(!form->Link.OnLine);
        QVERIFY(!form->SiteDb.FindRecovery(key, index));
        QCOMPARE(form->Recovery->ListRecovery->topLevelItemCount(), 0);
        QVERIFY(!twtest::readFile(form->SiteDb.RecoveryFileName()).contains("resume"));
        QCOMPARE(twtest::readFile(folder() + finals.value(0)), held[0]);
        QCOMPARE(twtest::readFile(folder() + finals.value(1)), held[1]);
        QVERIFY(!QFile::exists(tmp));
        QVERIFY(twtest::readFile(key).contains(QByteArray(finals.value(1).toLatin1() + "\" -> ok")));
    }

    // A session's program killed (SIGKILL) right after the unit erased its first
    // archive: at the next start the entry passes the files check (its report
    // was written before the erase), and the recovery run completes the reading:
    // both archives in their files byte for byte, the entry off the list.
    void killedAfterAnEraseIsRecovered()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        QByteArray held[2];
        QJsonArray archivesOfUnit;
        for (int a = 0; a < 2; ++a) {
            held[a] = QByteArray(a == 0 ? 3000 : 12000, '\0');
            for (int i = 0; i < held[a].size(); ++i)
                held[a][i] = char((i * 5 + a * 31 + (i >> 7)) & 0xFF);
            twtest::writeFile(folder() + QStringLiteral("a%1.bin").arg(a), held[a]);
            archivesOfUnit.append(QJsonObject{{QStringLiteral("file"), folder() + QStringLiteral("a%1.bin").arg(a)},
                                              {QStringLiteral("records"), 10}});
        }
        archivesOfUnit.append(QJsonObject{{QStringLiteral("records"), 0}});
        archivesOfUnit.append(QJsonObject{{QStringLiteral("records"), 0}});
        const QJsonObject unit{{QStringLiteral("model"), QStringLiteral("PWH")},
                               {QStringLiteral("modules"), QJsonArray{QStringLiteral("PWH")}},
                               {QStringLiteral("block_size"), 256},
                               {QStringLiteral("archives"), archivesOfUnit}};
        const QString config = folder() + QStringLiteral("unit.json");
        twtest::writeFile(config, QJsonDocument(unit).toJson());
        twtest::UnitSimProcess sim;
        QVERIFY(sim.start(twtest::unitsimArguments(true, QString(), config, folder() + QStringLiteral("unit.log"))));
        form->SocketDial->InstrumentPort = sim.port();

        // The session's program, in the window's program folder.
        QString error;
        QVERIFY2(twtest::killSessionDriverAfterFirstErase(form->SiteDb.ProgramFolder(), QStringLiteral("127.0.0.1"),
                                                          sim.port(), &error),
                 qPrintable(error));

        // The next start; the node the driver read is on the Sites Map.
        addSiteNode(QStringLiteral("N"));
        form->SiteDb.Recoveries().Clear();
        form->SiteDb.LoadRecoveryFile();
        QCOMPARE(form->SiteDb.RecoveryCount(), 1);
        const TRecovDescr entry = *form->SiteDb.Recoveries()[0];
        const QString key = entry.ReportFile;
        QVERIFY2(key.endsWith(QLatin1String("/archives/N_240314_1030.qvl")), qPrintable(key));
        QVERIFY2(twtest::readFile(key).endsWith("END\r\n"), qPrintable(key));

        twtest::ScriptedModal modal([this](QDialog *d) { return runToItsEnd(d); });
        form->Recovery->FillRecoveryList();
        form->Notebook->setCurrentIndex(4);
        selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, key));
        messages->clear();
        for (int i = 0; i < 3; ++i)
            messages->push(mrYes); // the run, and whatever the unit's recorders ask
        form->Recovery->RunRecovery();
        // Nothing of the archive to continue was read: its size is the one the unit
        // has, and no question about a changed file comes.
        for (const QString &text : {kMissing, QStringLiteral("The file to recovery is changed. Continue ?")})
            QVERIFY2(!messages->texts().contains(text), qPrintable(messages->texts().join(QLatin1Char('\n'))));
        int index = -1;
        QVERIFY2(!form->SiteDb.FindRecovery(key, index), qPrintable(messages->texts().join(QLatin1Char('\n'))));
        const QString archives = ExtractFilePath(key);
        QCOMPARE(twtest::readFile(archives + entry.ArchiveFiles.value(0)), held[0]);
        QCOMPARE(twtest::readFile(archives + entry.ArchiveFiles.value(1)), held[1]);
        QVERIFY(!QFile::exists(ChangeFileExt(key, QStringLiteral(".tmp"))));
        QVERIFY(twtest::readFile(key).contains(QByteArray(entry.ArchiveFiles.value(1).toLatin1() + "\" -> ok")));
    }

    // The list shown newest first, in another order than the file: the run works on
    // the entry of the selected row by its key, also when the table changes while
    // it waits (here: an entry ahead of it in the file goes while the unit is
    // asked for the serial number the entry lacks). That serial number fills the
    // entry's report.
    void resumeFindsItsEntryByKeyAcrossAWait()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        QByteArray held(3000, '\0');
        for (int i = 0; i < held.size(); ++i)
            held[i] = char((i * 7 + (i >> 8)) & 0xFF);
        twtest::writeFile(folder() + QStringLiteral("a0.bin"), held);
        const QJsonObject unit{
            {QStringLiteral("model"), QStringLiteral("PWH")},
            {QStringLiteral("modules"), QJsonArray{QStringLiteral("PWH")}},
            {QStringLiteral("texts"), QJsonArray{QStringLiteral("VS2K004711"), QStringLiteral("v.7.25")}},
            {QStringLiteral("archives"),
             QJsonArray{QJsonObject{{QStringLiteral("file"), folder() + QStringLiteral("a0.bin")}, {QStringLiteral("records"), 10}},
                        QJsonObject{{QStringLiteral("records"), 0}}, QJsonObject{{QStringLiteral("records"), 0}},
                        QJsonObject{{QStringLiteral("records"), 0}}}},
            {QStringLiteral("faults"), QJsonArray{QJsonObject{{QStringLiteral("kind"), QStringLiteral("delay")},
                                                              {QStringLiteral("code"), QStringLiteral("0x1C")},
                                                              {QStringLiteral("ms"), 300},
                                                              {QStringLiteral("count"), 0}}}}};
        const QString config = folder() + QStringLiteral("unit.json");
        twtest::writeFile(config, QJsonDocument(unit).toJson());
        twtest::UnitSimProcess sim;
        QVERIFY(sim.start(twtest::unitsimArguments(true, QString(), config, folder() + QStringLiteral("unit.log"))));
        form->SocketDial->InstrumentPort = sim.port();

        // File order: newest, run, middle; shown newest first: newest, middle, run.
        const QString newest = addEntry(QStringLiteral("newest"), QStringLiteral("Cabin"), 3, mtPWH).ReportFile;
        addSiteNode(QStringLiteral("Node"));
        TRecovDescr &e = addEntry(QStringLiteral("run"), QStringLiteral("Node"), 1, mtPWH);
        e.ReadArchive[1] = 0;
        e.ArchiveFiles = SessionArchiveFileNames(e);
        e.ArchiveSize = held.size();
        e.FirstRecorderOn = 1;
        e.FirstArchiveRecorder[0] = 1;
        QVERIFY(e.SerialNumber.isEmpty());
        const QString key = e.ReportFile;
        const QStringList finals = e.ArchiveFiles;
        const QString middle = addEntry(QStringLiteral("middle"), QStringLiteral("Pump"), 2, mtPWH).ReportFile;
        form->Recovery->RecoverySortColumn = kRecoveryDateColumn;
        form->Recovery->RecoverySortReverse = true;
        form->Recovery->FillRecoveryList();
        QCOMPARE(column(form->Recovery->ListRecovery, 0), (QStringList{newest, middle, key}));
        form->Notebook->setCurrentIndex(4);
        selectOnly(form->Recovery->ListRecovery, form->Recovery->ListRecovery->topLevelItem(2));

        bool removed = false;
        QTimer inWait;
        inWait.setInterval(1);
        QObject::connect(&inWait, &QTimer::timeout, [&] {
            const TLinkRequest &r = form->Link.Request;
            if (removed || !form->Link.Waiting() || !r.TxBuf || r.TxBuf[0] != 0x1C)
                return;
            int index = -1;
            if (form->SiteDb.FindRecovery(newest, index)) {
                form->SiteDb.Recoveries().Delete(index);
                removed = true;
            }
        });
        inWait.start();
        twtest::ScriptedModal modal([this](QDialog *d) { return runToItsEnd(d); });
        messages->push(mrYes);
        form->Recovery->RunRecovery();
        inWait.stop();
        QVERIFY(removed);
        QVERIFY(!form->Link.OnLine);
        int index = -1;
        QVERIFY(!form->SiteDb.FindRecovery(key, index)); // read whole: off the list
        QVERIFY(form->SiteDb.FindRecovery(middle, index));
        QVERIFY(form->SiteDb.Recoveries()[index]->BytesRead == 0);
        QCOMPARE(column(form->Recovery->ListRecovery, 0), QStringList{middle});
        QCOMPARE(twtest::readFile(folder() + finals.value(0)), held);
        QCOMPARE(twtest::readFile(middle), QByteArray("report"));
        QCOMPARE(QString::fromLatin1(twtest::readFile(key)).split(QStringLiteral("\r\n")).value(3),
                 QStringLiteral("VS2K004711"));
    }

    // The operator's recovery run opens the entry's line and holds that line's
    // lock, not the one of the node connected last or of the quick connection:
    // while another copy reads the entry's unit the run is refused with a box
    // naming that copy, and nothing reaches the unit; once that copy ends the run
    // reads, and no other copy can take the unit until the run closes the line.
    void recoveryRunHoldsTheLockOfTheLineItOpens()
    {
        if (!QFile::exists(twtest::unitsimPath()))
            QSKIP("the instrument simulator is not built");
        QByteArray held(3000, '\0');
        for (int i = 0; i < held.size(); ++i)
            held[i] = char((i * 11 + (i >> 8)) & 0xFF);
        twtest::writeFile(folder() + QStringLiteral("a0.bin"), held);
        const QJsonObject unit{
            {QStringLiteral("model"), QStringLiteral("PWH")},
            {QStringLiteral("modules"), QJsonArray{QStringLiteral("PWH")}},
            {QStringLiteral("archives"),
             QJsonArray{QJsonObject{{QStringLiteral("file"), folder() + QStringLiteral("a0.bin")}, {QStringLiteral("records"), 10}},
                        QJsonObject{{QStringLiteral("records"), 0}}, QJsonObject{{QStringLiteral("records"), 0}},
                        QJsonObject{{QStringLiteral("records"), 0}}}}};
        const QString config = folder() + QStringLiteral("unit.json");
        twtest::writeFile(config, QJsonDocument(unit).toJson());
        twtest::UnitSimProcess sim;
        QVERIFY(sim.start(twtest::unitsimArguments(true, QString(), config, folder() + QStringLiteral("unit.log"))));
        form->SocketDial->InstrumentPort = sim.port();

        // The window last connected another node (another address).
        TNodeDescr elsewhere = form->SiteDb.NewNodeDefaults();
        elsewhere.Name = QStringLiteral("Far");
        elsewhere.Ras.tcpipeth = QStringLiteral("127.0.0.2");
        form->Link.CurrentNode = elsewhere;
        addSiteNode(QStringLiteral("Node"));
        TRecovDescr &e = addEntry(QStringLiteral("run"), QStringLiteral("Node"), 1, mtPWH);
        e.ReadArchive[1] = 0;
        e.ArchiveFiles = SessionArchiveFileNames(e);
        e.ArchiveSize = held.size();
        e.FirstRecorderOn = 1;
        e.FirstArchiveRecorder[0] = 1;
        const QString key = e.ReportFile;
        const QStringList finals = e.ArchiveFiles;
        form->Notebook->setCurrentIndex(4);
        const auto run = [&] {
            form->Recovery->FillRecoveryList();
            selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, key));
            messages->clear();
            messages->push(mrYes);
            form->Recovery->RunRecovery();
        };

        twtest::UnitHolder other;
        QString error;
        QVERIFY2(other.start(QStringLiteral("127.0.0.1"), sim.port(), 5, &error), qPrintable(error));
        twtest::ScriptedModal modal([this](QDialog *d) { return runToItsEnd(d); });
        run();
        QCOMPARE(messages->texts(),
                 (QStringList{QStringLiteral("Recovery a failed communication.\nContinue ? "),
                              QStringLiteral("The unit is being read by Tarnwell #5. Try again when that reading "
                                             "has ended.")}));
        QVERIFY(!form->Link.OnLine);
        QVERIFY(!twtest::readFile(folder() + QStringLiteral("unit.log")).contains("\"event\":\"connect\""));
        int index = -1;
        QVERIFY(form->SiteDb.FindRecovery(key, index));
        QCOMPARE(twtest::readFile(key), QByteArray("report"));

        other.end();
        bool othersRefused = false;
        twtest::ScriptedModal whileRead([&](QDialog *d) {
            if (qobject_cast<TReadForm *>(d))
                othersRefused = !twtest::UnitHolder().start(QStringLiteral("127.0.0.1"), sim.port(), 6);
            return runToItsEnd(d);
        });
        run();
        QVERIFY(othersRefused);
        QVERIFY(!form->Link.OnLine);
        QVERIFY2(!form->SiteDb.FindRecovery(key, index), qPrintable(messages->texts().join(QLatin1Char('\n'))));
        QCOMPARE(twtest::readFile(folder() + finals.value(0)), held);
        QVERIFY2(other.start(QStringLiteral("127.0.0.1"), sim.port(), 5, &error), qPrintable(error));
    }

    void lineThatDoesNotOpenLeavesTheEntry()
    {
        // The operator gives up the connection.
        tw::setModalRunner([](QDialog *) { return int(mrCancel); });
        TRecovDescr &e = addEntry(QStringLiteral("resume"), QStringLiteral("Node"), 1, mtPWH);
        const QString key = e.ReportFile;
        form->Recovery->FillRecoveryList();
        form->Notebook->setCurrentIndex(4);
        selectOnly(form->Recovery->ListRecovery, form->Recovery->ListRecovery->topLevelItem(0));
        messages->push(mrYes);
        form->Recovery->RunRecovery();
        QVERIFY(!form->Link.OnLine);
        QVERIFY(!messages->texts().contains(QStringLiteral("The command <Recovery> is not available yet.")));
        int index = -1;
        QVERIFY(form->SiteDb.FindRecovery(key, index));
    }

    void loaderRecoveryRunsOnlySynchronised()
    {
        addLoaderEntry(QStringLiteral("L1"), QStringLiteral("e"), 1);
        form->Recovery->FillLoaderRecoveryList();
        form->Notebook->setCurrentIndex(5);
        selectOnly(form->Recovery->ListRecoveryKZB, form->Recovery->ListRecoveryKZB->topLevelItem(0));
        form->Settings.SyncKZBLoader = false;
        messages->push(mrYes);
        form->Recovery->RunRecovery();
        QCOMPARE(messages->texts().value(1),
                 QStringLiteral("To recovery a failed transfer to KZB,\ncheck option <Synchronized> on Tarnwell "
                                "Preferences menu'."));
        QCOMPARE(tw::messageLog().back().buttons, unsigned(mbCancel));
        QCOMPARE(form->SiteDb.KzbRecoveryCount(), 1);
    }

    // The dialog's result decides what happens to the entry.
    void loaderRecoveryResults_data()
    {
        QTest::addColumn<QString>("conf"); // null: no loader
        QTest::addColumn<bool>("answer");  // false: close (abort) while waiting
        QTest::addColumn<QStringList>("messagesAfter"); // the error messages of the table afterwards
        QTest::newRow("success: entry gone") << QStringLiteral("exit=1\n") << true << QStringList{"other"};
        // The new answer replaces the entry, at the end of the table.
        QTest::newRow("failure: entry replaced")
            << QStringLiteral("exit=-2\nmessage=Locked again\n") << true << QStringList{"other", "Locked again"};
        QTest::newRow("loader missing: entry kept") << QString() << true << QStringList{"old", "other"};
        QTest::newRow("aborted: entry kept") << QStringLiteral("mode=none\n") << false << QStringList{"old", "other"};
    }
    void loaderRecoveryResults()
    {
        QFETCH(QString, conf);
        QFETCH(bool, answer);
        QFETCH(QStringList, messagesAfter);
        addLoaderEntry(QStringLiteral("L1"), QStringLiteral("old"), 1);
        addLoaderEntry(QStringLiteral("L2"), QStringLiteral("other"), 2);
        if (!conf.isNull())
            installLoader(conf);
        form->Settings.SyncKZBLoader = true;
        form->Settings.TimeOutKZBLoader = 1;
        form->Recovery->FillLoaderRecoveryList();
        form->Notebook->setCurrentIndex(5);
        selectOnly(form->Recovery->ListRecoveryKZB, rowOf(form->Recovery->ListRecoveryKZB, 3, QStringLiteral("old")));

        QString ack;
        TDateTime now = EncodeDate(2014, 11, 7);
        twtest::ScriptedModal modal([&](QDialog *dialog) {
            auto *dlg = qobject_cast<TRecoveryKZBForm *>(dialog);
            if (!dlg)
                return int(QDialog::Rejected);
            dlg->TimerRecovKZB->setInterval(3600 * 1000);
            tw::setNowOverride(now);
            dlg->FormActivate();
            for (int tick = 0; tick < 100 && dlg->RecoveryStep != 10; ++tick) {
                now += kSecond;
                tw::setNowOverride(now);
                dlg->TimerRecovKZBTimer();
                if (dlg->RecoveryStep == 3) {
                    if (!answer) {
                        messages->push(mrYes);
                        dlg->FormClose();
                        break;
                    }
                    QTest::qWait(20);
                }
            }
            ack = dlg->KzbAckPath;
            return int(QDialog::Accepted);
        });
        messages->push(mrYes);
        form->Recovery->RunRecovery();
        QCOMPARE(column(form->Recovery->ListRecoveryKZB, 3).size(), messagesAfter.size());
        QStringList inTable;
        for (int i = 0; i < form->SiteDb.KzbRecoveryCount(); ++i)
            inTable << form->SiteDb.KzbRecoveries()[i]->ErrorMessage;
        QCOMPARE(inTable, messagesAfter);
        if (!ack.isEmpty())
            QVERIFY(!QFileInfo::exists(ack));
        // The file follows the table.
        QCOMPARE(twtest::readFile(form->SiteDb.KzbRecoveryFileName()).count("RecoveryKZB;"),
                 qsizetype(form->SiteDb.KzbRecoveryCount()));
    }

    // A run whose wait ran out leaves its loader at work: a second run of the same
    // record while that loader runs is refused with a word and starts no loader
    // (the reading would be loaded twice); once it has ended, the record runs.
    void loaderRecoveryRefusedWhileItsLoaderRuns()
    {
        addLoaderEntry(QStringLiteral("L1"), QStringLiteral("old"), 1);
        const QString loader = installLoader(QStringLiteral("mode=hang\n"));
        form->Settings.SyncKZBLoader = true;
        form->Settings.TimeOutKZBLoader = 1;
        form->Recovery->FillLoaderRecoveryList();
        form->Notebook->setCurrentIndex(5);
        int runs = 0;
        TDateTime now = EncodeDate(2014, 11, 7);
        twtest::ScriptedModal modal([&](QDialog *dialog) {
            auto *dlg = qobject_cast<TRecoveryKZBForm *>(dialog);
            if (!dlg)
                return int(QDialog::Rejected);
            ++runs;
            dlg->TimerRecovKZB->setInterval(3600 * 1000);
            tw::setNowOverride(now);
            dlg->FormActivate();
            for (int tick = 0; tick < 100 && dlg->RecoveryStep != 10; ++tick) {
                now += kSecond;
                tw::setNowOverride(now);
                dlg->TimerRecovKZBTimer();
            }
            return int(QDialog::Rejected);
        });
        const auto runIt = [&] {
            selectOnly(form->Recovery->ListRecoveryKZB, form->Recovery->ListRecoveryKZB->topLevelItem(0));
            messages->push(mrYes);
            form->Recovery->RunRecovery();
        };
        runIt();
        QCOMPARE(runs, 1);
        QCOMPARE(form->SiteDb.KzbRecoveryCount(), 1);
        QVERIFY(!form->SiteDb.KzbRecoveries()[0]->AcknowledgeFile.isEmpty());
        QCOMPARE(twtest::waitForLines(loader + QStringLiteral(".calls"), 1).size(), 1);
        const qsizetype before = messages->texts().size();
        runIt();
        QCOMPARE(runs, 1);
        QCOMPARE(messages->texts().mid(before).value(1),
                 QStringLiteral("The loader started for this record still runs. Run the record again once that "
                                "loader has ended."));
        QCOMPARE(twtest::completeLines(loader + QStringLiteral(".calls")).size(), 1);
        QCOMPARE(EndGivenUpLoaders(), 1);
        runIt();
        QCOMPARE(runs, 2);
        EndGivenUpLoaders();
        tw::setNowOverride(0);
    }

    // "Truncate and Repair" of an entry whose archive being read has no byte yet
    // (the unit it came from gone, say): the reading is completed with the
    // archives it finished. Their files stay byte for byte (a VQM container is
    // written under its final name without the archive that has nothing), the
    // report names them as read and nothing else, the entry leaves the list.
    void repairWithNoByteOfTheCurrentArchive_data()
    {
        QTest::addColumn<int>("module");
        QTest::newRow("PWH") << int(mtPWH);
        QTest::newRow("VQM") << int(mtVQM);
    }
    void repairWithNoByteOfTheCurrentArchive()
    {
        QFETCH(int, module);
        TRecovDescr &e = addEntry(QStringLiteral("held"), QStringLiteral("Node"), 1, module);
        e.EraseAfterRead = 1;
        e.ArchiveDone[0] = 1;
        e.BytesRead = 0;
        const QString key = e.ReportFile;
        // Archive 0: an 8-byte header and two records of 40 bytes.
        QByteArray archive(88, 'r');
        archive.replace(0, 8, QByteArray::fromHex("5800000002000000"));
        QByteArray partial;
        if (module == mtVQM) {
            // The container: archive 0 at 56, archive 1 begun at its end with no byte.
            QByteArray table(56, '\0');
            table.replace(0, 4, QByteArray::fromHex("38000000"));
            table.replace(4, 4, QByteArray::fromHex("90000000"));
            partial = table + archive;
            QVERIFY(twtest::writeFile(folder() + QStringLiteral("held.tmp"), partial));
        } else {
            QVERIFY(twtest::writeFile(folder() + QStringLiteral("held.wms"), archive));
        }
        form->Recovery->FillRecoveryList();
        form->Notebook->setCurrentIndex(4);
        selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, key));
        messages->push(mrYes);
        form->Recovery->ItemRepairRecoveryClick();
        QCOMPARE(messages->texts(),
                 (QStringList{QStringLiteral("The archive being read has no byte yet: the reading will be completed "
                                             "with the archives already read.\nSelected item will be removed from "
                                             "the recovery list. Continue ?"),
                              QStringLiteral("Operation completed successfully.")}));
        int index = -1;
        QVERIFY(!form->SiteDb.FindRecovery(key, index));
        QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("held.tmp")));
        const QByteArray report = twtest::readFile(key);
        if (module == mtVQM) {
            QByteArray finished = partial;
            finished.replace(4, 4, QByteArray(4, '\0'));
            QCOMPARE(twtest::readFile(folder() + QStringLiteral("held.rpy")), finished);
            QVERIFY2(report.contains("Repository = \"held.rpy\" -> ok"), report.constData());
        } else {
            QCOMPARE(twtest::readFile(folder() + QStringLiteral("held.wms")), archive);
            QVERIFY2(report.contains("Wattmeter Measures = \"held.wms\" -> ok"), report.constData());
            // No file was made for the archive never begun: no line names one.
            QVERIFY2(report.contains("Wattmeter Alarms = \r\n"), report.constData());
            QVERIFY(!QFileInfo::exists(folder() + QStringLiteral("held.wal")));
        }
    }

    void repairFromTheList()
    {
        TRecovDescr &empty = addEntry(QStringLiteral("empty"), QStringLiteral("Node"), 1, mtPWH);
        const QString emptyKey = empty.ReportFile;
        const QByteArray partial = partialArchive();
        const QString key = addPartialEntry(partial).ReportFile;
        form->Recovery->FillRecoveryList();
        form->Notebook->setCurrentIndex(4);

        selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, emptyKey));
        form->Recovery->ItemRepairRecoveryClick();
        QCOMPARE(messages->texts(), QStringList{QStringLiteral("Error: Archive that you're trying to repair is empty.")});

        messages->clear();
        selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, key));
        form->Recovery->ItemRepairRecoveryClick(); // No
        QCOMPARE(twtest::readFile(folder() + QStringLiteral("part.tmp")), partial);
        messages->clear();
        messages->push(mrYes);
        form->Recovery->ItemRepairRecoveryClick();
        QCOMPARE(messages->texts(),
                 (QStringList{QStringLiteral("The archive will be truncated and repaired.\nSelected item will be "
                                             "removed from the recovery list. Continue ?"),
                              QStringLiteral("Operation completed successfully.")}));
        QCOMPARE(twtest::readFile(folder() + QStringLiteral("part.wms")).size(), 200);
        QCOMPARE(column(form->Recovery->ListRecovery, 0), QStringList{emptyKey});
    }

    // The repaired reading of a session that hands its readings to the loader
    // shows on the loader list at once, and the result's box says it went there.
    void repairOfALoaderSessionsReading()
    {
        TRecovDescr &e = addPartialEntry(partialArchive());
        e.Kzb.InsertIntoKzb = 1;
        e.Kzb.Database = QStringLiteral("feeders");
        const QString key = e.ReportFile;
        form->Recovery->FillRecoveryList();
        form->Notebook->setCurrentIndex(4);
        selectOnly(form->Recovery->ListRecovery, rowOf(form->Recovery->ListRecovery, 0, key));
        messages->push(mrYes);
        form->Recovery->ItemRepairRecoveryClick();
        QCOMPARE(messages->texts().value(1),
                 QStringLiteral("Operation completed successfully.\nThe reading, now whole, was added to <Transfer to "
                                "KZB> recovery list: its session hands its readings to KZB."));
        QCOMPARE(column(form->Recovery->ListRecoveryKZB, 4), QStringList{key});
        QCOMPARE(form->SiteDb.KzbRecoveryCount(), 1);
        QCOMPARE(form->SiteDb.KzbRecoveries()[0]->Database, QStringLiteral("feeders"));
        QCOMPARE(form->SiteDb.KzbRecoveries()[0]->Instance, form->SiteDb.InstanceNumber());
    }
};

TW_TEST_MAIN(TestRecoveryWindow)
#include "tst_recovery.moc"
