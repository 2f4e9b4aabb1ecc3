/*
 * Tests the session properties dialog against a site with one group and one node, Rome. Most tests
 * build a session record with ready, which already satisfies the OK rule. open hands the record's
 * address to a fresh dialog, and the test then changes controls found by name. Each test checks
 * either whether OK is enabled or what OK wrote back into the record. Message boxes are read back
 * through boxes by text and count. Nested dialogs, such as attach nodes and login, are answered by
 * the lambdas given to ScriptedModal, each of which returns that dialog's result.
 */
#include "TestMain.h"

#include "model/MainSite.h"

#include "SessionFixture.h"
#include "model/Encrypt.h"
#include "platform/Dialogs.h"
#include "platform/PlainText.h"
#include "sessions/Login.h"
#include "sitemap/AddNode.h"
#include "sitemap/EditSession.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTimeEdit>
#include <QToolTip>

using namespace tw;
using twtest::control;

namespace {

// The read boxes are numbered from 1, while ReadArchive is indexed from 0. Box n therefore stands
// for ReadArchive[n-1]: for example, box 6, Events, is ReadArchive[5].
QCheckBox *box(const QWidget *d, int number)
{
    return control<QCheckBox>(d, QStringLiteral("CBoxRead%1").arg(number).toLatin1().constData());
}

// The SmartImage label numbered like a read box; it is not hidden while smart mode marks that box.
bool markShown(const QWidget *d, int number)
{
    return !control<QLabel>(d, QStringLiteral("SmartImage%1").arg(number).toLatin1().constData())->isHidden();
}

// The captions of the boxes the Read page shows.
QStringList shownBoxes(const QWidget *d)
{
    // isHidden reports only an explicit hide, unlike isVisible, which also needs the Read page and
    // the window on screen. This lets the list be read while another page is current.
    QStringList out;
    for (int i = 1; i <= kArchiveBoxCount; ++i)
        if (!box(d, i)->isHidden())
            out << box(d, i)->text();
    return out;
}

// Creates an empty file. Only when executable is true does it get owner read, write and execute.
// closeChecks relies on a plain file of this kind being refused as a program.
void makeFile(const QString &path, bool executable)
{
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.close();
    if (executable)
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

class TestEditSession : public QObject {
    Q_OBJECT

    std::unique_ptr<twtest::ScriptedMessages> boxes;
    std::unique_ptr<twtest::SiteFixture> site;
    std::unique_ptr<TNewSessionDlg> dlg;
    // Log file names of other sessions, passed to Setup. closeChecks puts Shared.LOG here and
    // expects shared.log to be refused, so the check ignores case.
    QStringList logNames;

    // A VQM session with one node that reads Voltages: OK is enabled for it.
    TSessionDescr ready()
    {
        // Fills in a name, a node and one archive, which are the three things the OK rule asks of
        // a new session.
        TSessionDescr s = NewSessionDefaults(site->folder(), site->db->KzbLoaderPath());
        s.Name = QStringLiteral("S");
        s.NodeNames = QStringList{QStringLiteral("Rome")};
        s.ReadArchive[0] = 1;
        return s;
    }
    // The false passed to Setup marks an existing session (okRule passes true and gets the "Add a
    // new Session" title). An instance other than 1 opens the dialog read-only.
    TNewSessionDlg *open(TSessionDescr &s, int instance = 1)
    {
        dlg = std::make_unique<TNewSessionDlg>(nullptr, *site->db);
        dlg->Setup(&s, false, &logNames, instance);
        dlg->show();
        return dlg.get();
    }
    QPushButton *ok() const { return control<QPushButton>(dlg.get(), "BtnOk"); }
    template <typename T>
    T *c(const char *name) const { return control<T>(dlg.get(), name); }

private Q_SLOTS:
    // The host resolver is fixed to the loopback address, and the missing-loader prompt is
    // removed. A test that installs its own prompt then cannot affect the next test.
    void init()
    {
        boxes = std::make_unique<twtest::ScriptedMessages>();
        site = std::make_unique<twtest::SiteFixture>();
        site->group(QStringLiteral("Sites"));
        site->node(QStringLiteral("Rome"), QStringLiteral("Sites"));
        logNames.clear();
        TLoginDlg::setHostResolver([](const QString &) { return QStringLiteral("127.0.0.1"); });
        TNewSessionDlg::setMissingLoaderPrompt(nullptr);
    }
    void cleanup()
    {
        dlg.reset();
        site.reset();
        boxes.reset();
    }

    // OK starts disabled and becomes enabled once a name, a node and a read box are all present.
    // After that, each option below disables OK again until its own field is filled.
    void okRule()
    {
        TSessionDescr s = NewSessionDefaults(site->folder(), site->db->KzbLoaderPath());
        dlg = std::make_unique<TNewSessionDlg>(nullptr, *site->db);
        dlg->Setup(&s, true, &logNames, 1);
        dlg->show();
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Add a new Session"));
        QVERIFY(!ok()->isEnabled()); // no name, no node, no archive

        // Stands in for the attach-nodes dialog that BtnAddNode opens. Its OK writes Rome into the
        // record's NodeNames.
        twtest::ScriptedModal attach([](QDialog *d) {
            auto *add = qobject_cast<TAddNodeDlg *>(d);
            add->show();
            add->AddNodeName(QStringLiteral("Rome"));
            add->BtnOkClick();
            return add->result();
        });
        c<QPushButton>("BtnAddNode")->click();
        QCOMPARE(s.NodeNames, QStringList({"Rome"}));
        QCOMPARE(c<QListWidget>("ListNodes")->count(), 1);
        box(dlg.get(), 1)->setChecked(true);
        QVERIFY(!ok()->isEnabled());
        c<QLineEdit>("EditName")->setText(QStringLiteral("S"));
        QVERIFY(ok()->isEnabled());

        // Each of these disables OK until it is put right.
        c<QCheckBox>("CBoxLogFile")->setChecked(true);
        c<QLineEdit>("EditLogFile")->clear();
        QVERIFY(!ok()->isEnabled());
        c<QLineEdit>("EditLogFile")->setText(QStringLiteral("x.log"));
        QVERIFY(ok()->isEnabled());

        c<QCheckBox>("CBoxSetupFile")->setChecked(true);
        QVERIFY(!ok()->isEnabled());
        c<QLineEdit>("EditSetupFile")->setText(QStringLiteral("a.cfg"));
        QVERIFY(ok()->isEnabled());

        c<QRadioButton>("RadioRunKzb")->setChecked(true);
        QVERIFY(!ok()->isEnabled()); // no login yet
        s.Kzb.Username = QStringLiteral("ADVANCED");
        s.Kzb.Password = EncryptToHex(QStringLiteral("pw"));
        // The login fields were written straight into the record rather than through a control, so
        // the OK state is recomputed by hand.
        dlg->UpdateOkButton();
        QVERIFY(ok()->isEnabled());

        c<QRadioButton>("RadioDate2")->setChecked(true);
        QVERIFY(!ok()->isEnabled()); // a week without a day never runs
        c<QCheckBox>("CBoxDay2")->setChecked(true);
        QVERIFY(ok()->isEnabled());

        // Unchecking the only ticked read box disables OK again.
        box(dlg.get(), 1)->setChecked(false);
        QVERIFY(!ok()->isEnabled());
    }

    // The dialog opens with the keyboard in its Name field, so a name typed at
    // once is kept; and it takes the keyboard back when Attach Nodes closes,
    // wherever a window manager put it meanwhile, so Return reaches its OK.
    void keyboardAtOpeningAndAfterAttachNodes()
    {
        TSessionDescr s = NewSessionDefaults(site->folder(), site->db->KzbLoaderPath());
        dlg = std::make_unique<TNewSessionDlg>(nullptr, *site->db);
        dlg->Setup(&s, true, &logNames, 1);
        dlg->show();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        QTRY_COMPARE(QApplication::focusWidget(), c<QLineEdit>("EditName"));
        QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("Nightly"));
        QCOMPARE(c<QLineEdit>("EditName")->text(), QStringLiteral("Nightly"));

        QWidget elsewhere; // where the keyboard goes as Attach Nodes closes
        elsewhere.resize(100, 50);
        // QVERIFY returns from the function it is in, which a lambda returning int cannot use. The
        // lambda therefore records whether Attach Nodes had the keyboard, and the test checks that
        // after the click.
        bool attachHadIt = false;
        twtest::ScriptedModal attach([&](QDialog *d) {
            auto *add = qobject_cast<TAddNodeDlg *>(d);
            add->show();
            attachHadIt = QTest::qWaitForWindowActive(add);
            add->AddNodeName(QStringLiteral("Rome"));
            add->BtnOkClick();
            add->hide();
            elsewhere.show();
            elsewhere.activateWindow();
            if (!QTest::qWaitForWindowActive(&elsewhere))
                return int(QDialog::Rejected);
            return add->result();
        });
        c<QPushButton>("BtnAddNode")->click();
        QVERIFY(attachHadIt);
        QCOMPARE(s.NodeNames, QStringList({"Rome"}));
        // Polls, because reactivating the dialog after the nested one closes goes through the
        // window system and is not immediate.
        QTRY_VERIFY(dlg->isActiveWindow());
        QCOMPARE(QApplication::focusWidget(), c<QLineEdit>("EditName")); // where it was
    }

    void closeChecks_data()
    {
        // Each row gives the check to break, the single message expected, the tab that must become
        // current and the field that must get the keyboard.
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("focus");
        const QString invalidFile = QStringLiteral("Invalid filename.");
        const QString invalidProgram = QStringLiteral("Invalid Program filename.");
        QTest::newRow("setup file") << 0 << invalidFile << "TabSend" << "EditSetupFile";
        QTest::newRow("log file") << 1 << invalidFile << "TabLog" << "EditLogFile";
        QTest::newRow("log of another session") << 2 << "Log FileName already used in another session."
                                                << "TabLog" << "EditLogFile";
        QTest::newRow("scheduler log") << 3 << "The selected Log Filename is not valid. Input a different value."
                                       << "TabLog" << "EditLogFile";
        QTest::newRow("program before") << 4 << invalidProgram << "TabRun" << "EditBefore";
        QTest::newRow("program after") << 5 << invalidProgram << "TabRun" << "EditAfter";
    }
    // Each row makes one field invalid while OK stays enabled, because these checks run only when
    // OK is clicked.
    void closeChecks()
    {
        QFETCH(int, which);
        TSessionDescr s = ready();
        open(s);
        // A path inside a folder that does not exist.
        const QString missing = site->folder() + QStringLiteral("missing/x");
        switch (which) {
        case 0:
            c<QCheckBox>("CBoxSetupFile")->setChecked(true);
            c<QLineEdit>("EditSetupFile")->setText(missing + QStringLiteral(".cfg"));
            break;
        case 1:
            c<QCheckBox>("CBoxLogFile")->setChecked(true);
            c<QLineEdit>("EditLogFile")->setText(missing + QStringLiteral(".log"));
            break;
        case 2:
            // The other session's log differs from this one only in case.
            logNames << site->folder() + QStringLiteral("Shared.LOG");
            c<QCheckBox>("CBoxLogFile")->setChecked(true);
            c<QLineEdit>("EditLogFile")->setText(site->folder() + QStringLiteral("shared.log"));
            break;
        case 3:
            // A log in the scheduler's own folder with this name is refused. checksThatPass
            // accepts SchedulerLog/mine.log from the same folder, so the folder alone does not
            // decide.
            QDir(site->folder()).mkpath(QStringLiteral("SchedulerLog"));
            c<QCheckBox>("CBoxLogFile")->setChecked(true);
            c<QLineEdit>("EditLogFile")->setText(site->folder() + QStringLiteral("SchedulerLog/Scheduler_S1_14-12-2026.log"));
            break;
        case 4:
            // The file exists but is not executable, which is refused as the program to run
            // before.
            makeFile(site->folder() + QStringLiteral("run.txt"), false);
            c<QLineEdit>("EditBefore")->setText(site->folder() + QStringLiteral("run.txt"));
            break;
        case 5: c<QLineEdit>("EditAfter")->setText(missing); break;
        }
        // Both tab widgets are put back on their first page, so a passing row shows that the check
        // switched to the right page itself.
        c<QTabWidget>("PageControl2")->setCurrentIndex(0);
        c<QTabWidget>("PageControl1")->setCurrentIndex(0);
        QVERIFY(ok()->isEnabled());
        ok()->click();

        // A refused OK leaves the dialog open with a result other than 1. It shows exactly one
        // message, logs it as an Error and leaves OkPressed at 0.
        QVERIFY(dlg->isVisible());
        QVERIFY(dlg->result() != 1);
        QTEST(boxes->lastText(), "message");
        QCOMPARE(boxes->count(), 1);
        QCOMPARE(tw::messageLog().back().type, MsgType::Error);
        QFETCH(QString, page);
        QFETCH(QString, focus);
        auto *pages = c<QTabWidget>(page == QLatin1String("TabLog") ? "PageControl1" : "PageControl2");
        QCOMPARE(pages->currentWidget()->objectName(), page);
        QVERIFY(dlg->focusWidget());
        QCOMPARE(dlg->focusWidget()->objectName(), focus);
        QCOMPARE(dlg->OkPressed, quint8(0));

        // The record holds what OK stored; once put right, OK closes the dialog.
        switch (which) {
        case 0: c<QCheckBox>("CBoxSetupFile")->setChecked(false); break;
        case 1:
        case 2:
        // Rows 1 to 3 are all put right with a log name that only this session uses.
        case 3: c<QLineEdit>("EditLogFile")->setText(site->folder() + QStringLiteral("own.log")); break;
        case 4: c<QLineEdit>("EditBefore")->clear(); break;
        case 5: c<QLineEdit>("EditAfter")->clear(); break;
        }
        ok()->click();
        QCOMPARE(dlg->result(), 1);
        QVERIFY(!dlg->isVisible());
    }

    void checksThatPass()
    {
        // Programs the user may run, a log name of the session's own, and a program
        // after that does not run while the readings go to the loader.
        const QString program = site->folder() + QStringLiteral("prepare");
        makeFile(program, true);
        makeFile(site->folder() + QStringLiteral("kzbloader.exe"), true);
        QDir(site->folder()).mkpath(QStringLiteral("SchedulerLog"));
        TSessionDescr s = ready();
        s.Kzb.LoaderProgram = site->folder() + QStringLiteral("kzbloader.exe");
        s.Kzb.Username = QStringLiteral("ADVANCED");
        s.Kzb.Password = EncryptToHex(QStringLiteral("pw"));
        logNames << site->folder() + QStringLiteral("other.log");
        open(s);
        c<QLineEdit>("EditBefore")->setText(program);
        // This is accepted and stored because the loader radio is chosen, so the program after is
        // not what runs.
        c<QLineEdit>("EditAfter")->setText(QStringLiteral("no such program"));
        c<QRadioButton>("RadioRunKzb")->setChecked(true);
        c<QCheckBox>("CBoxLogFile")->setChecked(true);
        c<QLineEdit>("EditLogFile")->setText(site->folder() + QStringLiteral("SchedulerLog/mine.log"));
        ok()->click();
        QCOMPARE(boxes->count(), 0);
        QCOMPARE(dlg->result(), 1);
        QCOMPARE(s.RunAfter, QStringLiteral("no such program")); // kept, though not run
        // Choosing RadioRunKzb is stored as InsertIntoKzb set to 1.
        QCOMPARE(s.Kzb.InsertIntoKzb, quint8(1));
    }

    // An OK with no edits must write the stored name back whole.
    void longStoredNameSurvivesOk()
    {
        TSessionDescr s = ready();
        s.Name = QStringLiteral("A session renamed in place");
        open(s);
        ok()->click();
        QCOMPARE(dlg->result(), 1);
        QCOMPARE(s.Name, QStringLiteral("A session renamed in place"));
    }

    // A greyed file field cannot be scrolled: a path it cuts reads whole in its tooltip.
    void greyedLongPathReadsWholeInATooltip()
    {
        TSessionDescr s = ready();
        s.LogEnabled = 0;
        s.LogFile = site->folder() + QStringLiteral("Documents/Tarnwell/Logs of <every> session & node/Weekly readings.log");
        open(s);
        auto *edit = c<QLineEdit>("EditLogFile");
        QVERIFY(!edit->isEnabled());
        c<QTabWidget>("PageControl1")->setCurrentWidget(c<QWidget>("TabLog"));
        QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
        // Confirms that the path really is wider than the field, so the case under test occurs.
        QVERIFY(edit->fontMetrics().horizontalAdvance(s.LogFile) > edit->width());
        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), edit->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(edit, &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        // The path holds <, > and &, so the tooltip is compared with PlainToolTip of the path
        // rather than with the raw text.
        QCOMPARE(QToolTip::text(), tw::PlainToolTip(s.LogFile));
        QToolTip::hideText();
    }

    // The loader path points into a folder that does not exist, while a runnable loader of the
    // same name sits in the site folder.
    void badLoaderOpensTheMissingLoaderDialog()
    {
        TSessionDescr s = ready();
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.Username = QStringLiteral("ADVANCED");
        s.Kzb.Password = EncryptToHex(QStringLiteral("pw"));
        s.Kzb.LoaderProgram = site->folder() + QStringLiteral("nowhere/") + kLoaderProgramName;
        const QString found = site->folder() + kLoaderProgramName;
        makeFile(found, true);
        QStringList asked;
        QWidget *askedOwner = nullptr;
        // The prompt receives the dialog as owner and the loader path by reference. It replaces
        // the path with the one found and returns 1.
        TNewSessionDlg::setMissingLoaderPrompt([&](QWidget *owner, QString &loader) {
            asked << loader;
            askedOwner = owner;
            loader = found;
            return 1;
        });
        open(s);
        QVERIFY(c<QRadioButton>("RadioRunKzb")->isChecked());
        ok()->click();
        QCOMPARE(asked, QStringList({site->folder() + QStringLiteral("nowhere/") + kLoaderProgramName}));
        QCOMPARE(askedOwner, dlg.get());
        // The first OK only corrects the loader. A second OK closes the dialog without asking
        // again, so asked still holds one entry.
        QVERIFY(dlg->isVisible()); // the user presses OK again
        QCOMPARE(s.Kzb.LoaderProgram, found);
        ok()->click();
        QCOMPARE(dlg->result(), 1);
        QCOMPARE(asked.size(), 1);

        // Without the dialog installed, the bad program is refused on the Run page.
        TNewSessionDlg::setMissingLoaderPrompt(nullptr);
        // A copy of the accepted record, with a loader whose name is not a program.
        TSessionDescr t = s;
        t.Kzb.LoaderProgram = QStringLiteral("kzbloader.txt");
        open(t);
        ok()->click();
        QVERIFY(dlg->isVisible());
        QCOMPARE(boxes->lastText(), QStringLiteral("Invalid Program filename."));
        QCOMPARE(c<QTabWidget>("PageControl2")->currentWidget()->objectName(), QStringLiteral("TabRun"));
    }

    void archiveBoxesPerModule_data()
    {
        // The captions of each row are in box order, CBoxRead1 first.
        QTest::addColumn<QString>("radio");
        QTest::addColumn<QStringList>("captions");
        QTest::newRow("PWH") << "RadioPwh"
                             << QStringList{"Wattmeter Measures", "Wattmeter Alarms", "Harmonics Measures", "Harmonics Alarms"};
        QTest::newRow("TRS") << "RadioTrs" << QStringList{"Transient Events", "RMS Measures"};
        QTest::newRow("VQM") << "RadioVqm"
                             << QStringList{"Voltages", "Frequencies", "Unbalance", "Voltage Harmonics", "Flicker", "Events",
                                            "Powers and Currents", "Waveforms", "Current Harmonics", "Energy"};
        QTest::newRow("FLK") << "RadioFlk" << QStringList{"Flicker Measures"};
    }
    void archiveBoxesPerModule()
    {
        QFETCH(QString, radio);
        QFETCH(QStringList, captions);
        // A VQM session that reads only Events: no other module has that box.
        TSessionDescr s = ready();
        s.ReadArchive.fill(0);
        s.ReadArchive[5] = 1;
        open(s);
        QVERIFY(ok()->isEnabled());
        control<QRadioButton>(dlg.get(), radio.toLatin1().constData())->setChecked(true);
        QCOMPARE(shownBoxes(dlg.get()), captions); // at once, without opening the Read page
        // Only VQM has an Events box. Under any other module no ticked box remains, so OK is
        // disabled.
        QCOMPARE(ok()->isEnabled(), radio == QLatin1String("RadioVqm"));
        const bool vqm = radio == QLatin1String("RadioVqm");
        QCOMPARE(c<QRadioButton>("RadioRunKzb")->isEnabled(), vqm);
        QCOMPARE(c<QCheckBox>("CBoxSmart")->isEnabled(), vqm);
        // Outside VQM the loader radio is disabled, and the dialog switches to running a program
        // after.
        if (!vqm)
            QVERIFY(c<QRadioButton>("RadioRunAfter")->isChecked());
    }

    // Voltages (box 1) and Events (box 6) are ticked when the dialog opens.
    void smartModeRoundTripThroughTheSessionsFile()
    {
        TSessionDescr s = ready();
        s.ReadArchive[5] = 1; // Voltages and Events
        open(s);
        auto *smart = c<QCheckBox>("CBoxSmart");
        QVERIFY(smart->isEnabled());
        QVERIFY(!markShown(dlg.get(), 1));
        smart->setChecked(true);
        // In smart mode, box 1 becomes partly checked and shows its mark, while Events stays fully
        // checked and never offers a third state.
        QCOMPARE(box(dlg.get(), 1)->checkState(), Qt::PartiallyChecked);
        QCOMPARE(box(dlg.get(), 6)->checkState(), Qt::Checked); // Events is never grayed
        QVERIFY(box(dlg.get(), 2)->isTristate());
        QVERIFY(!box(dlg.get(), 6)->isTristate());
        QVERIFY(markShown(dlg.get(), 1));
        QVERIFY(!markShown(dlg.get(), 2));
        QVERIFY(!c<QLabel>("SmartImageOn")->isHidden());
        ok()->click();
        QCOMPARE(dlg->result(), 1);
        // Both ReadArchive flags stay set; ReadIfEvents[0] records that Voltages is read only with
        // events.
        QCOMPARE(s.ReadArchive[0], quint8(1));
        QCOMPARE(s.ReadArchive[5], quint8(1));
        QCOMPARE(s.ReadIfEvents[0], quint8(1));
        QCOMPARE(s.SmartMode, quint8(1));
        int selected = 0;
        for (quint8 f : s.ReadArchive)
            selected += f;
        // No other ReadArchive flag was set along the way.
        QCOMPARE(selected, 2);

        site->db->AddSession(std::make_unique<TSessionDescr>(s));
        QVERIFY(site->db->SaveSessionsFile());
        // A second database on the same folder reads the file back in, so the values compared
        // below come from the saved text.
        TSiteDatabase again(site->folder(), 1);
        QCOMPARE(again.LoadSessionsFile(), TLoadOutcome::Complete);
        TSessionDescr loaded = *again.Sessions().At(0);
        QCOMPARE(loaded.ReadArchive, s.ReadArchive);
        QCOMPARE(loaded.ReadIfEvents, s.ReadIfEvents);
        QCOMPARE(loaded.SmartMode, quint8(1));

        open(loaded);
        QVERIFY(c<QCheckBox>("CBoxSmart")->isChecked());
        QCOMPARE(box(dlg.get(), 1)->checkState(), Qt::PartiallyChecked);
        QVERIFY(markShown(dlg.get(), 1));
        QCOMPARE(box(dlg.get(), 6)->checkState(), Qt::Checked);
        QCOMPARE(box(dlg.get(), 2)->checkState(), Qt::Unchecked);
    }

    // The session opens in smart mode with boxes 3, 6 and 8 ticked, and with boxes 1 and 3 marked
    // to be read only with events.
    void clearingEventsEndsSmartMode()
    {
        TSessionDescr s = ready();
        s.ReadArchive[2] = 1;
        s.ReadArchive[5] = 1;
        s.ReadArchive[7] = 1;
        s.ReadIfEvents[0] = 1;
        s.ReadIfEvents[2] = 1;
        s.SmartMode = 1;
        open(s);
        QCOMPARE(box(dlg.get(), 3)->checkState(), Qt::PartiallyChecked);
        QVERIFY(box(dlg.get(), 8)->isEnabled());
        // Unticking Events turns smart mode off and disables its checkbox. Partly checked boxes
        // become plainly checked, box 8 is disabled, and every mark and the smart-on image are
        // hidden.
        box(dlg.get(), 6)->setChecked(false);
        auto *smart = c<QCheckBox>("CBoxSmart");
        QVERIFY(!smart->isChecked());
        QVERIFY(!smart->isEnabled());
        QCOMPARE(box(dlg.get(), 1)->checkState(), Qt::Checked);
        QCOMPARE(box(dlg.get(), 3)->checkState(), Qt::Checked);
        QVERIFY(!box(dlg.get(), 1)->isTristate());
        QVERIFY(!box(dlg.get(), 8)->isEnabled());
        QVERIFY(!markShown(dlg.get(), 1) && !markShown(dlg.get(), 3));
        QVERIFY(c<QLabel>("SmartImageOn")->isHidden());
    }

    // All ten flags, smart mode and the loader are set under VQM before the module becomes TRS.
    void anotherModuleStoresOnlyItsOwnFlags()
    {
        TSessionDescr s = ready();
        for (int i = 0; i < 10; ++i)
            s.ReadArchive[i] = 1;
        s.ReadIfEvents[0] = 1;
        s.SmartMode = 1;
        s.Kzb.InsertIntoKzb = 1;
        open(s);
        c<QRadioButton>("RadioTrs")->setChecked(true);
        QVERIFY(!c<QCheckBox>("CBoxSmart")->isChecked());
        QVERIFY(c<QRadioButton>("RadioRunAfter")->isChecked());
        box(dlg.get(), 2)->setChecked(false);
        ok()->click();
        QCOMPARE(dlg->result(), 1);
        QCOMPARE(s.ModuleType, int(mtTRS));
        // TRS stores only its own two boxes. ReadArchive[1] follows the unticked box 2.
        QCOMPARE(s.ReadArchive[0], quint8(1));
        QCOMPARE(s.ReadArchive[1], quint8(0));
        for (int i = 2; i < 10; ++i)
            QCOMPARE(s.ReadArchive[i], quint8(1)); // left from VQM, as they were
        QCOMPARE(s.ReadIfEvents, TArchiveFlags{});
        QCOMPARE(s.SmartMode, quint8(0));
        // Only the VQM-only settings are cleared: the events flags, smart mode and the loader
        // choice.
        QCOMPARE(s.Kzb.InsertIntoKzb, quint8(0));

        // What is stored is what the sessions file gives back.
        TSiteDatabase again(site->folder(), 1);
        // The record is formatted as text and its fields from the second on are parsed back.
        // Exactly one session comes back, carrying the same flags.
        QCOMPARE(again.ParseSessionRecord(TSiteDatabase::FormatSessionRecord(s).section(QLatin1Char(';'), 1)), 1);
        QCOMPARE(again.Sessions().At(0)->ReadIfEvents, s.ReadIfEvents);
        QCOMPARE(again.Sessions().At(0)->SmartMode, s.SmartMode);
    }

    void enableAndDisableAll_data()
    {
        QTest::addColumn<QString>("radio");
        QTest::addColumn<int>("count");
        // Each count is the number of boxes that module shows, matching the captions in
        // archiveBoxesPerModule.
        QTest::newRow("PWH") << "RadioPwh" << 4;
        QTest::newRow("TRS") << "RadioTrs" << 2;
        QTest::newRow("VQM") << "RadioVqm" << 10;
        QTest::newRow("FLK") << "RadioFlk" << 1;
    }
    void enableAndDisableAll()
    {
        QFETCH(QString, radio);
        QFETCH(int, count);
        TSessionDescr s = ready();
        open(s);
        control<QRadioButton>(dlg.get(), radio.toLatin1().constData())->setChecked(true);
        control<QAction>(dlg.get(), "ItemEnable")->trigger();
        for (int i = 1; i <= count; ++i)
            QCOMPARE(box(dlg.get(), i)->checkState(), Qt::Checked);
        QVERIFY(ok()->isEnabled());
        control<QAction>(dlg.get(), "ItemDisable")->trigger();
        for (int i = 1; i <= count; ++i)
            QCOMPARE(box(dlg.get(), i)->checkState(), Qt::Unchecked);
        // With every box unticked, OK is disabled, and smart mode is not left on.
        QVERIFY(!ok()->isEnabled());
        QVERIFY(!c<QCheckBox>("CBoxSmart")->isChecked());
    }

    // Smart mode is stored with box 1 ticked by hand first. Enable All keeps smart mode on.
    void enableAllKeepsAStoredSmartMode()
    {
        TSessionDescr s = ready();
        s.ReadArchive[5] = 1;
        s.ReadIfEvents[0] = 1;
        s.SmartMode = 1;
        open(s);
        box(dlg.get(), 1)->setCheckState(Qt::Checked);
        control<QAction>(dlg.get(), "ItemEnable")->trigger();
        QVERIFY(c<QCheckBox>("CBoxSmart")->isChecked());
        // After Enable All, every box except Events, Waveforms and Energy (6, 8 and 10) is partly
        // checked and shows its mark.
        for (int i : {1, 2, 3, 4, 5, 7, 9}) {
            QCOMPARE(box(dlg.get(), i)->checkState(), Qt::PartiallyChecked);
            QVERIFY(markShown(dlg.get(), i));
        }
        for (int i : {6, 8, 10})
            QCOMPARE(box(dlg.get(), i)->checkState(), Qt::Checked);
    }

    // DateKind 1 shows the days. 0x22 has bits 1 and 5 set, and the test expects CBoxDay2 and
    // CBoxDay6 ticked, with the date spin box disabled.
    void scheduleIsStoredByTheChosenKind()
    {
        TSessionDescr s = ready();
        s.DateKind = 1;
        s.Days = 0x22;
        open(s);
        QVERIFY(c<QCheckBox>("CBoxDay2")->isChecked() && c<QCheckBox>("CBoxDay6")->isChecked());
        QVERIFY(c<QCheckBox>("CBoxDay2")->isEnabled());
        QVERIFY(!c<QSpinBox>("CSpinDate")->isEnabled());
        c<QRadioButton>("RadioDate1")->setChecked(true);
        // The days stay ticked on screen but are disabled. OK stores Days as 0 for the first kind.
        QVERIFY(c<QCheckBox>("CBoxDay2")->isChecked()); // kept, but not stored
        QVERIFY(!c<QCheckBox>("CBoxDay2")->isEnabled());
        c<QTimeEdit>("DateTimePicker")->setTime(QTime(23, 59, 45));
        ok()->click();
        QCOMPARE(s.DateKind, 0);
        QCOMPARE(s.Days, 0);
        QCOMPARE(s.EveryHours, 0);
        // Only the hour and minute are stored, so the 45 seconds are lost.
        QCOMPARE(s.Hour, quint16(23));
        QCOMPARE(s.Minute, quint16(59));

        open(s);
        c<QRadioButton>("RadioDate3")->setChecked(true);
        c<QSpinBox>("CSpinDate")->setValue(0);
        c<QRadioButton>("RadioTime2")->setChecked(true);
        QVERIFY(!c<QTimeEdit>("DateTimePicker")->isEnabled());
        c<QSpinBox>("CSpinTime")->setValue(5);
        ok()->click();
        // The third date kind stores DateKind 2 with Days 0. RadioTime2 stores EveryHours 1 and
        // puts the spin value 5 in Hour, with Minute 0.
        QCOMPARE(s.DateKind, 2);
        QCOMPARE(s.Days, 0);
        QCOMPARE(s.EveryHours, 1);
        QCOMPARE(s.Hour, quint16(5));
        QCOMPARE(s.Minute, quint16(0));
    }

    // "Once a day at" 09:05: digits typed after a click on a section go to that
    // section and on; from the hour a whole time is typed. The seconds stay 0.
    void typedTimeGoesToItsSections_data()
    {
        QTest::addColumn<int>("at"); // the character of the shown text clicked
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QTime>("time");
        QTest::newRow("minutes 45") << 3 << QStringLiteral("45") << QTime(9, 45);
        QTest::newRow("minutes 7") << 3 << QStringLiteral("7") << QTime(9, 7);
        QTest::newRow("seconds refused") << 6 << QStringLiteral("30") << QTime(9, 5);
        QTest::newRow("hour, digits") << 0 << QStringLiteral("2230") << QTime(22, 30);
        QTest::newRow("hour, colon") << 0 << QStringLiteral("22:30") << QTime(22, 30);
        QTest::newRow("hour, dot") << 0 << QStringLiteral("7.05") << QTime(7, 5);
        QTest::newRow("hour, one digit") << 0 << QStringLiteral("930") << QTime(9, 30);
        QTest::newRow("hour only") << 0 << QStringLiteral("18") << QTime(18, 5);
        QTest::newRow("hour over 23 refused") << 0 << QStringLiteral("25") << QTime(2, 5);
        QTest::newRow("minutes over 59 refused") << 0 << QStringLiteral("2279") << QTime(22, 7);
        QTest::newRow("fifth digit refused") << 0 << QStringLiteral("22301") << QTime(22, 30);
    }
    void typedTimeGoesToItsSections()
    {
        QFETCH(int, at);
        QFETCH(QString, typed);
        QFETCH(QTime, time);
        TSessionDescr s = ready();
        s.Hour = 9;
        s.Minute = 5;
        open(s);
        dlg->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(dlg.get()));
        c<QTabWidget>("PageControl1")->setCurrentWidget(c<QWidget>("TabTime"));
        auto *field = c<QTimeEdit>("DateTimePicker");
        auto *text = field->findChild<QLineEdit *>();
        QCOMPARE(text->text(), QStringLiteral("09:05:00"));
        const QFontMetrics fm = field->fontMetrics();
        // The click lands just inside the character at index at of "09:05:00", half a digit width
        // plus 2 pixels in. Positions 0, 3 and 6 are the first digits of the hour, minute and
        // second.
        const QPoint where(fm.horizontalAdvance(text->text().left(at)) + fm.horizontalAdvance(QLatin1Char('0')) / 2 + 2,
                           text->height() / 2);
        QTest::mouseClick(text, Qt::LeftButton, {}, where);
        QVERIFY(field->hasFocus());
        // at/3 maps 0, 3 and 6 to sections 0, 1 and 2. For example, at=3 selects the minutes.
        QCOMPARE(field->currentSectionIndex(), at / 3);
        for (const QChar ch : typed) {
            // The colon is sent as Key_Colon with Shift rather than as a Latin-1 character.
            if (ch == QLatin1Char(':'))
                QTest::keyClick(field, Qt::Key_Colon, Qt::ShiftModifier);
            else
                QTest::keyClick(field, ch.toLatin1());
        }
        QCOMPARE(field->time(), time);
        ok()->click();
        QCOMPARE(s.Hour, quint16(time.hour()));
        QCOMPARE(s.Minute, quint16(time.minute()));
    }

    // With the loader chosen and a remote host set but no login, OK is disabled, the program after
    // is disabled, and Login is offered.
    void loginStoresTheRoleAndOnlyTheEncryptedPassword()
    {
        TSessionDescr s = ready();
        s.Kzb.InsertIntoKzb = 1;
        s.Kzb.RemotePCName = QStringLiteral("dbhost");
        open(s);
        QVERIFY(!ok()->isEnabled());
        QVERIFY(c<QPushButton>("BtnLogin")->isEnabled());
        QVERIFY(!c<QLineEdit>("EditAfter")->isEnabled());

        // Cancelled: nothing changes.
        {
            twtest::ScriptedModal cancel([](QDialog *d) {
                control<QComboBox>(d, "ComboUserName")->setCurrentIndex(1);
                control<QLineEdit>(d, "EditPassword")->setText(QStringLiteral("secret"));
                d->reject();
                return d->result();
            });
            c<QPushButton>("BtnLogin")->click();
        }
        QVERIFY(s.Kzb.Username.isEmpty() && s.Kzb.Password.isEmpty());
        QCOMPARE(s.Kzb.RemotePCName, QStringLiteral("dbhost"));

        twtest::ScriptedModal confirm([](QDialog *d) {
            control<QComboBox>(d, "ComboUserName")->setCurrentIndex(1);
            control<QLineEdit>(d, "EditPassword")->setText(QStringLiteral("s3cret;x"));
            control<QComboBox>(d, "ComboDbName")->setEditText(QStringLiteral("/data/site.gdb"));
            // setEditText does not leave the field, so the handler for leaving the database name
            // is called by hand.
            static_cast<TLoginDlg *>(d)->ComboDbNameExit();
            control<QPushButton>(d, "BtnOk")->click();
            return d->result();
        });
        c<QPushButton>("BtnLogin")->click();
        // Index 1 of the user combo stores ADMINISTRATOR together with its role. The password,
        // which contains ';', is stored only through EncryptToHex.
        QCOMPARE(s.Kzb.Username, QStringLiteral("ADMINISTRATOR"));
        QCOMPARE(s.Kzb.Rolename, QStringLiteral("ROLE_ADMINISTRATOR"));
        QCOMPARE(s.Kzb.Password, EncryptToHex(QStringLiteral("s3cret;x")));
        QVERIFY(!s.Kzb.Password.contains(QStringLiteral("s3cret")));
        QCOMPARE(s.Kzb.Database, QStringLiteral("/data/site.gdb"));
        QCOMPARE(s.Kzb.RemotePCName, QStringLiteral("dbhost"));
        QCOMPARE(s.Kzb.RemoteConnection, quint8(0));
        QVERIFY(ok()->isEnabled());
    }

    void readOnlyInOtherInstances()
    {
        TSessionDescr s = ready();
        // Instance 2 opens the same record read-only.
        open(s, 2);
        QCOMPARE(dlg->windowTitle(), QStringLiteral("Session properties (read-only)"));
        // A single Information message explains the read-only state when the dialog is first
        // shown.
        QCOMPARE(boxes->texts(),
                 QStringList({"Since this program is not running at instance level #1, this Properties form is read "
                              "only.\nAll configuration changes are allowed only at program instance level #1."}));
        QCOMPARE(tw::messageLog().back().type, MsgType::Information);
        QVERIFY(!ok()->isEnabled());
        c<QLineEdit>("EditName")->setText(QStringLiteral("T"));
        box(dlg.get(), 2)->setChecked(true);
        // Edits made to a read-only dialog never enable OK.
        QVERIFY(!ok()->isEnabled());
        dlg->hide();
        dlg->show(); // shown again: the note is not repeated
        QCOMPARE(boxes->count(), 1);
        c<QPushButton>("BtnCancel")->click();
        QCOMPARE(dlg->result(), 2);
        // Cancel gives result 2 and leaves the record's name as it was.
        QCOMPARE(s.Name, QStringLiteral("S"));
    }

    void textsRefuseFieldBreakingCharacters()
    {
        TSessionDescr s = ready();
        open(s);
        auto *name = c<QLineEdit>("EditName");
        name->clear();
        // A typed ';' is dropped from the name.
        QTest::keyClicks(name, QStringLiteral("a;b"));
        QCOMPARE(name->text(), QStringLiteral("ab"));
        // The file prompter returns a path containing ';'. That path is refused with a message,
        // and the field stays empty. A later valid path is taken as given.
        tw::setFilePrompter([](const QString &, const QString &) { return QStringLiteral("/tmp/a;b.cfg"); });
        c<QCheckBox>("CBoxSetupFile")->setChecked(true);
        c<QPushButton>("BtnSetupFile")->click();
        QCOMPARE(boxes->lastText(), QStringLiteral("The text may not contain \";\" or line breaks."));
        QVERIFY(c<QLineEdit>("EditSetupFile")->text().isEmpty());
        tw::setFilePrompter([](const QString &, const QString &) { return QStringLiteral("/tmp/setup.cfg"); });
        c<QPushButton>("BtnSetupFile")->click();
        QCOMPARE(c<QLineEdit>("EditSetupFile")->text(), QStringLiteral("/tmp/setup.cfg"));
    }
};

TW_TEST_MAIN(TestEditSession)
#include "tst_editsession.moc"
