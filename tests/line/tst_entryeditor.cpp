// "New RAS" and "Edit RAS" of the node dialog and of the quick-connection dialog,
// run against the dialer stand-in's entry editor: the list rules of each dialog, the
// failures, and the wait that an Abort or the program's close ends.
#include "LineHarness.h"
#include "TestMain.h"

#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "sitemap/NodeDialog.h"
#include "sitemap/Quick.h"

#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>

using namespace linetest;

namespace {

const QStringList kStandinEntries{QStringLiteral("Office"), QStringLiteral("Home")};

QJsonObject description(const QString &outcome, int error = 0)
{
    QJsonObject editor{{QStringLiteral("outcome"), outcome}, {QStringLiteral("name"), QStringLiteral("Plant")}};
    if (error)
        editor.insert(QStringLiteral("error"), error);
    return QJsonObject{{QStringLiteral("entries"), QJsonArray::fromStringList(kStandinEntries)},
                       {QStringLiteral("editor"), editor}};
}

QStringList items(const QComboBox *combo)
{
    QStringList list;
    for (int i = 0; i < combo->count(); ++i)
        list << combo->itemText(i);
    return list;
}

// The arguments of every start of the stand-in, from its log.
QList<QStringList> starts(const QString &logPath)
{
    QList<QStringList> list;
    QFile f(logPath);
    if (!f.open(QIODevice::ReadOnly))
        return list;
    for (const QByteArray &line : f.readAll().split('\n'))
        if (!line.isEmpty())
            list << QJsonDocument::fromJson(line).object().value(QStringLiteral("args")).toVariant().toStringList();
    return list;
}

} // namespace

class TestEntryEditor : public QObject {
    Q_OBJECT

    twtest::ScriptedMessages boxes;
    QStringList rasEntries;
    QStringList ports;
    QStringList archivePaths;

    // A node dialog wired to the line's dialer as the main window wires it.
    std::unique_ptr<TNewNodeDlg> openNode(Line &l, TNodeDescr &node)
    {
        TNodeDialogEnv env;
        env.ArchivePaths = &archivePaths;
        env.ComPortList = &ports;
        env.RasEntryList = &rasEntries;
        env.Link.EnumRasEntries = [&l] {
            QStringList entries;
            QString error;
            l.dial.EnumRasEntries(entries, error);
            return entries;
        };
        env.Link.RasEntryDlg = [&l](QWidget *owner, const QString &entry, unsigned flags, int &code) {
            return DialerRasEntryDlg(l.dialer, owner, entry, flags, code);
        };
        auto dlg = std::make_unique<TNewNodeDlg>(nullptr, env);
        dlg->Setup(&node, false, 1, l.link.RasAvailable, false);
        dlg->show();
        dlg->PageControl2->setCurrentWidget(dlg->TabSerial);
        return dlg;
    }

    static TNodeDescr dialUpNode()
    {
        TNodeDescr node;
        node.Name = QStringLiteral("Node1");
        node.ArchivesSeed = QStringLiteral("Node1");
        node.Ras.tcpmode = 2;
        node.Ras.tcppbEntry = QStringLiteral("Office");
        return node;
    }

    // The quick-connection dialog as the quick command shows it; `act` runs on it.
    bool runQuick(Line &l, TRasDescr &ras, const std::function<void(TQuickForm &)> &act)
    {
        TComDescr com;
        l.opener->QuickCom = &com;
        l.opener->QuickTcp = &ras;
        l.opener->ComPortList = &ports;
        l.opener->RasEntryList = &rasEntries;
        bool ran = false;
        twtest::ScriptedModal modal([&](QDialog *d) {
            auto *form = qobject_cast<TQuickForm *>(d);
            if (!form)
                return int(mrCancel);
            form->FormActivate();
            act(*form);
            ran = true;
            return int(mrCancel);
        });
        ShowQuickForm(*l.opener, nullptr);
        return ran;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (!QFile::exists(standinPath()))
            QSKIP("the dialer stand-in is not built");
    }

    void init()
    {
        boxes.clear();
        rasEntries = QStringList{QStringLiteral("Office")}; // read before the stand-in had Home
        ports.clear();
        archivePaths.clear();
    }

    // New: the list is read again whether an entry was saved or not, and its last
    // entry chosen; a failure is reported and leaves the list as it was.
    void nodeDialogNewEntry_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("selected");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("saved") << QStringLiteral("save")
                               << QStringList{QStringLiteral("Office"), QStringLiteral("Home"), QStringLiteral("Plant")}
                               << QStringLiteral("Plant") << QStringList();
        QTest::newRow("cancelled") << QStringLiteral("cancel") << kStandinEntries << QStringLiteral("Home")
                                   << QStringList();
        QTest::newRow("failed") << QStringLiteral("fail") << QStringList{QStringLiteral("Office")}
                                << QStringLiteral("Office")
                                << QStringList{QStringLiteral("Error editing the dial-up entry (error: 625)")};
    }

    void nodeDialogNewEntry()
    {
        QFETCH(QString, outcome);
        QFETCH(QStringList, listed);
        QFETCH(QString, selected);
        QFETCH(QStringList, texts);
        Line l;
        QJsonObject d = description(outcome, 625);
        d.insert(QStringLiteral("log"), l.dir.filePath(QStringLiteral("dialer.log")));
        const QString config = l.configureDialer(d);
        TNodeDescr node = dialUpNode();
        auto dlg = openNode(l, node);
        QVERIFY(dlg->BtnNewRAS->isEnabled() && dlg->BtnEditRAS->isEnabled());
        dlg->BtnNewRAS->click();
        QCOMPARE(boxes.texts(), texts);
        QCOMPARE(items(dlg->ComboRAS), listed);
        QCOMPARE(rasEntries, listed);
        QCOMPARE(dlg->ComboRAS->currentText(), selected);
        const QList<QStringList> runs = starts(l.dir.filePath(QStringLiteral("dialer.log")));
        QCOMPARE(runs.size(), 1);
        QCOMPARE(runs.first(), (QStringList{QStringLiteral("--config"), config, QStringLiteral("--new-entry")}));
        // Confirmed, the node keeps the entry chosen.
        dlg->BtnOk->click();
        QCOMPARE(node.Ras.tcppbEntry, selected);
    }

    // Edit runs the editor on the entry chosen, passed as one argument; the list
    // stays; a failure is reported with the dialer's code.
    void nodeDialogEditEntry()
    {
        Line l;
        QJsonObject d = description(QStringLiteral("save"));
        d.insert(QStringLiteral("log"), l.dir.filePath(QStringLiteral("dialer.log")));
        const QString config = l.configureDialer(d);
        rasEntries = QStringList{QStringLiteral("Office"), QStringLiteral("Home"), QStringLiteral("Gone")};
        TNodeDescr node = dialUpNode();
        auto dlg = openNode(l, node);
        // No entry chosen: what to do, and the editor is not started.
        dlg->ComboRAS->setCurrentIndex(-1);
        dlg->BtnEditRAS->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Choose the dial-up entry to edit in the list first, or make "
                                                           "one with New RAS.")});
        boxes.clear();
        dlg->ComboRAS->setCurrentIndex(1);
        dlg->BtnEditRAS->click();
        QCOMPARE(boxes.count(), 0);
        // An entry the dialer does not know: its own error code.
        dlg->ComboRAS->setCurrentIndex(2);
        dlg->BtnEditRAS->click();
        QCOMPARE(boxes.texts(), QStringList{QStringLiteral("Error editing the dial-up entry (error: 623)")});
        QCOMPARE(items(dlg->ComboRAS), rasEntries);
        QCOMPARE(starts(l.dir.filePath(QStringLiteral("dialer.log"))),
                 (QList<QStringList>{
                     {QStringLiteral("--config"), config, QStringLiteral("--edit-entry"), QStringLiteral("Home")},
                     {QStringLiteral("--config"), config, QStringLiteral("--edit-entry"), QStringLiteral("Gone")}}));
    }

    // New in the quick dialog: only a saved entry reads the list again, and then
    // its first entry is chosen; Edit looks at no result. A dialer that cannot be
    // loaded again after the save is said so, and the list stays.
    void quickDialogEntries_data()
    {
        QTest::addColumn<QString>("outcome");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<bool>("dialerGone"); // the settings name a missing program meanwhile
        QTest::newRow("saved") << QStringLiteral("save")
                               << QStringList{QStringLiteral("Office"), QStringLiteral("Home"), QStringLiteral("Plant")}
                               << false;
        QTest::newRow("cancelled") << QStringLiteral("cancel") << QStringList{QStringLiteral("Office")} << false;
        QTest::newRow("failed") << QStringLiteral("fail") << QStringList{QStringLiteral("Office")} << false;
        QTest::newRow("saved, the dialer then gone") << QStringLiteral("save") << QStringList{QStringLiteral("Office")}
                                                     << true;
    }

    void quickDialogEntries()
    {
        QFETCH(QString, outcome);
        QFETCH(QStringList, listed);
        QFETCH(bool, dialerGone);
        Line l;
        QJsonObject d = description(outcome, 625);
        d.insert(QStringLiteral("log"), l.dir.filePath(QStringLiteral("dialer.log")));
        l.configureDialer(d);
        const QString missing = l.dir.filePath(QStringLiteral("no-dialer"));
        TRasDescr ras;
        ras.tcpmode = 2;
        ras.tcppbEntry = QStringLiteral("Office");
        const bool ran = runQuick(l, ras, [&](TQuickForm &form) {
            form.PageControl2->setCurrentWidget(form.TabRAS);
            QVERIFY(form.BtnNewRAS->isEnabled() && form.BtnEditRAS->isEnabled());
            if (dialerGone) {
                Registry reg;
                reg.OpenKey(QStringLiteral("Dialer"), true);
                reg.WriteString(QStringLiteral("Program"), missing);
                reg.Sync();
            }
            form.BtnNewRAS->click();
            QCOMPARE(items(form.ComboRAS), listed);
            // The entry just saved, else the first.
            QCOMPARE(form.ComboRAS->currentText(),
                     listed.contains(QStringLiteral("Plant")) ? QStringLiteral("Plant") : listed.first());
            if (dialerGone)
                return;
            form.BtnEditRAS->click();
            QCOMPARE(items(form.ComboRAS), listed);
        });
        QVERIFY(ran);
        QCOMPARE(rasEntries, listed);
        QCOMPARE(l.link.RasAvailable, !dialerGone);
        QCOMPARE(boxes.texts(), dialerGone ? QStringList{QStringLiteral("Unable to start the dial-up program <%1>.").arg(missing)}
                                           : QStringList());
        QCOMPARE(starts(l.dir.filePath(QStringLiteral("dialer.log"))).size(), dialerGone ? 1 : 2);
    }

    // Every name the dialer lists is offered, blanks and all; after New the entry
    // just saved is chosen wherever the dialer lists it, and OK stores it. Only a
    // name that begins with "-" or "." is refused, by OK, with a word.
    void everyListedNameOffered()
    {
        Line l;
        const QStringList listed{QStringLiteral("Zeta"), QStringLiteral("Site 2 (north)"), QStringLiteral("-opt"),
                                 QStringLiteral(".hidden"), QStringLiteral("Home+Office")};
        QJsonObject d{{QStringLiteral("entries"), QJsonArray::fromStringList(listed)},
                      {QStringLiteral("editor"), QJsonObject{{QStringLiteral("outcome"), QStringLiteral("save")},
                                                             {QStringLiteral("name"), QStringLiteral("Plant North")}}}};
        d.insert(QStringLiteral("log"), l.dir.filePath(QStringLiteral("dialer.log")));
        l.configureDialer(d);
        TNodeDescr node = dialUpNode();
        auto dlg = openNode(l, node);
        dlg->BtnNewRAS->click();
        QCOMPARE(items(dlg->ComboRAS), listed + QStringList{QStringLiteral("Plant North")});
        QCOMPARE(dlg->ComboRAS->currentText(), QStringLiteral("Plant North"));
        QCOMPARE(boxes.count(), 0);

        for (const QString &refused : {QStringLiteral("-opt"), QStringLiteral(".hidden")}) {
            boxes.clear();
            dlg->ComboRAS->setCurrentText(refused);
            dlg->BtnOk->click();
            QCOMPARE(dlg->result(), int(QDialog::Rejected));
            QCOMPARE(boxes.count(), 1);
            QVERIFY2(boxes.texts().first().contains(QStringLiteral("\"%1\" cannot be used").arg(refused)),
                     qPrintable(boxes.texts().first()));
            QCOMPARE(node.Ras.tcppbEntry, QStringLiteral("Office"));
        }
        boxes.clear();
        dlg->ComboRAS->setCurrentText(QStringLiteral("Site 2 (north)"));
        dlg->BtnOk->click();
        QVERIFY(boxes.texts().filter(QStringLiteral("cannot be used")).isEmpty());
        QCOMPARE(node.Ras.tcppbEntry, QStringLiteral("Site 2 (north)"));

        // The entry with blanks goes to the editor as one argument.
        boxes.clear();
        auto again = openNode(l, node);
        QCOMPARE(again->ComboRAS->currentText(), QStringLiteral("Site 2 (north)"));
        again->BtnEditRAS->click();
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(starts(l.dir.filePath(QStringLiteral("dialer.log"))).last().mid(2),
                 (QStringList{QStringLiteral("--edit-entry"), QStringLiteral("Site 2 (north)")}));
    }

    // The editor stays open as long as the operator likes: the window goes on
    // meanwhile under a note modal over the dialog, and the note's Abort or the
    // program's close (every wait aborted) ends it, the editor with it.
    void waitEndedFromInside_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("abort") << false;
        QTest::newRow("program closes") << true;
    }

    void waitEndedFromInside()
    {
        QFETCH(bool, close);
        Line l;
        l.configureDialer(description(QStringLiteral("hang")));
        TNodeDescr node = dialUpNode();
        auto dlg = openNode(l, node);
        bool noteSeen = false, modal = false;
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            ++ticks;
            auto *note = dlg->findChild<QDialog *>(QStringLiteral("DialerEntryWait"));
            if (!note || !note->isVisible() || ticks < 5)
                return;
            noteSeen = true;
            modal = note->windowModality() == Qt::ApplicationModal && note->isModal();
            if (close)
                l.dialer.AbortWaits();
            else
                note->findChild<QPushButton *>(QStringLiteral("BtnAbort"))->click();
        });
        tick.start(20);
        // A bound, should the wait not end.
        QTimer::singleShot(30000, &l.dialer, [&] { l.dialer.AbortWaits(); });
        QElapsedTimer t;
        t.start();
        dlg->BtnNewRAS->click();
        tick.stop();
        QVERIFY(noteSeen);
        QVERIFY(modal);
        QVERIFY2(t.elapsed() < 25000, "the wait did not end");
        QVERIFY(!l.dialer.EditingEntry());
        // Ended like a cancel: the list is read again, nothing is reported.
        QCOMPARE(items(dlg->ComboRAS), kStandinEntries);
        QCOMPARE(boxes.count(), 0);
        // The editor process is gone: a second one can start.
        l.configureDialer(description(QStringLiteral("cancel")));
        int code = -1;
        QCOMPARE(l.dialer.NewEntry(code), TEntryEdit::Cancelled);
    }

    // Once the program is asked to end, no editor starts: an end that came while
    // the entry list was read is not lost with the editor's own wait.
    void noEditorOnceTheProgramEnds()
    {
        Line l;
        l.configureDialer(description(QStringLiteral("hang")));
        tw::EndModalLoops();
        // A bound, should the editor start all the same.
        QTimer::singleShot(10000, &l.dialer, [&] { l.dialer.AbortWaits(); });
        QElapsedTimer t;
        t.start();
        int code = -1;
        const TEntryEdit result = l.dialer.NewEntry(code);
        tw::resumeModalLoops();
        QCOMPARE(result, TEntryEdit::Aborted);
        QVERIFY2(t.elapsed() < 5000, "an editor ran after the end");
        QVERIFY(!l.dialer.EditingEntry());
    }

    // Without a dialer, or without its editor, both buttons stay disabled.
    void noDialerNoButtons()
    {
        Line l;
        TNodeDescr node = dialUpNode();
        auto dlg = openNode(l, node);
        QVERIFY(!dlg->BtnNewRAS->isEnabled() && !dlg->BtnEditRAS->isEnabled());
        TRasDescr ras;
        ras.tcpmode = 2;
        QVERIFY(runQuick(l, ras, [](TQuickForm &form) {
            QVERIFY(!form.BtnNewRAS->isEnabled() && !form.BtnEditRAS->isEnabled());
        }));
        int code = 0;
        QCOMPARE(l.dialer.NewEntry(code), TEntryEdit::Failed);
        QCOMPARE(code, int(dlErrCannotLoadPhonebook));
    }
};

TW_TEST_MAIN(TestEntryEditor)
#include "tst_entryeditor.moc"
