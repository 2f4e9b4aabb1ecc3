// The PWH setup editor and the frame it shares with the other editors, never
// shown: parsers, controls, record and controls, alarm rows, quantity trees,
// field checks and the close questions.
#include "TestMain.h"

#include "SetupSamples.h"
#include "platform/Dialogs.h"
#include "platform/DialogsProbe.h"
#include "platform/RadioGroup.h"
#include "setups/SetupParse.h"
#include "setups/SetupControls.h"
#include "setups/SetupPWHDlg.h"

#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <memory>

using namespace tw;
using twtest::readAll;
using twtest::writeRaw;
using R = TPWHSetup;

// Registering TSetupDate as a metatype lets the recorderIntervals table carry dates as data
// columns through QTest::addColumn and QFETCH.
Q_DECLARE_METATYPE(tw::TSetupDate)

namespace {

// Answers the save dialog with the given paths, in turn ("" cancels).
struct SavePrompts {
    // Queue of answers taken from the front, one per prompt; once it is empty each further prompt
    // gets an empty string, which the editor treats as a cancelled dialog.
    QStringList answers;
    // Counts every prompt, answered or not, so a test can prove that no save dialog appeared, as
    // finishBeforeStartIsNeverSaved does with 0.
    int asked = 0;
    SavePrompts()
    {
        // The prompter captures this, so the object must outlive every prompt it answers; the
        // destructor swaps it out before the captured pointer dies.
        setFilePrompter([this](const QString &, const QString &) {
            ++asked;
            return answers.isEmpty() ? QString() : answers.takeFirst();
        });
    }
    // Leaves behind a prompter that always cancels, so a later test without its own SavePrompts
    // gets a cancelled dialog rather than a call into a destroyed object.
    ~SavePrompts() { setFilePrompter([](const QString &, const QString &) { return QString(); }); }
};

// The sample record with the ranges of a family whose lists hold them.
TPWHSetup sampleForEditor()
{
    // The sample also carries values the editor cannot show as they are, which is why some tests
    // clear the message log after opening it.
    TPWHSetup s = twtest::samplePwh();
    s.set<R::ModelFamily>(pfPemba);
    return s;
}

} // namespace

// Each slot builds its own editor, so no widget state carries over between tests. The temporary
// folder and the folder record live for the whole run, and init resets the folders before every
// slot.
class TestPwhEditor : public QObject {
    Q_OBJECT

private:
    // Shared by all slots, so files from earlier tests remain; openEditor overwrites s.cfg each
    // time, and the other tests pick their own names.
    QTemporaryDir dir_;
    // saveAsMovesTheMainWindowsFolders sees these fields change after the editor's Save As, so the
    // editor works on this very object and not on a copy.
    TSetupFolders folders_;

    // NewSetup leaves the editor untitled, holding the default record, and unmodified. With no
    // parent, the unique_ptr is the only owner.
    std::unique_ptr<TPWHSetupDlg> newEditor()
    {
        auto e = std::make_unique<TPWHSetupDlg>(nullptr, folders_);
        e->NewSetup();
        return e;
    }
    // Writes the record's bytes straight to the file and opens it, returning null if either the
    // write or the open fails, so callers must QVERIFY the result before use.
    std::unique_ptr<TPWHSetupDlg> openEditor(const TPWHSetup &record, const QString &name = QStringLiteral("s.cfg"))
    {
        const QString path = dir_.filePath(name);
        if (!writeRaw(path, record.toByteArray()))
            return nullptr;
        auto e = std::make_unique<TPWHSetupDlg>(nullptr, folders_);
        return e->OpenSetupFile(path) ? std::move(e) : nullptr;
    }
    // Saves the editor's setup to its file and returns the bytes written.
    QByteArray saved(TPWHSetupDlg &e)
    {
        // Meant for editors that already have a file name; on an untitled editor SaveSetupFile
        // asks for a name first, as newSetupSavesTheDefaultRecord shows.
        e.SaveSetupFile();
        return readAll(e.SetupFileName);
    }

private slots:
    void init()
    {
        // saveAsMovesTheMainWindowsFolders moves the folders, so each slot starts again with all
        // three pointing at the temporary folder, and with an empty message log.
        folders_ = {dir_.path(), dir_.path(), dir_.path()};
        clearMessageLog();
    }

    // ---- Parsers and controls --------------------------------------------------------

    void parsers_data()
    {
        // Each row gives a text, then the expected result and value of ParseDouble followed by
        // those of ParseWord. A failed parse must leave 0 in the output, not the value it held
        // before.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isDouble");
        QTest::addColumn<double>("doubleValue");
        QTest::addColumn<bool>("isWord");
        QTest::addColumn<int>("wordValue");
        // The word parser keeps only the low 16 bits. 65537 − 65536 gives 1, and −5 wraps to 65536
        // − 5 = 65531. 2147483648 is past the 32-bit signed range, so only the double succeeds.
        // Trailing blanks pass for a double but not for a word.
        QTest::newRow("integer") << "12" << true << 12.0 << true << 12;
        QTest::newRow("own output, blanks") << " 12" << true << 12.0 << true << 12;
        QTest::newRow("own %-8.3f output") << "1.000   " << true << 1.0 << false << 0;
        QTest::newRow("sign and point") << "-0.25" << true << -0.25 << false << 0;
        QTest::newRow("exponent") << "1e5" << true << 1e5 << false << 0;
        QTest::newRow("comma") << "1,5" << false << 0.0 << false << 0;
        QTest::newRow("letters") << "abc" << false << 0.0 << false << 0;
        QTest::newRow("empty") << "" << false << 0.0 << false << 0;
        QTest::newRow("int32 overflow") << "2147483648" << true << 2147483648.0 << false << 0;
        QTest::newRow("low 16 bits") << "65537" << true << 65537.0 << true << 1;
        QTest::newRow("negative word") << "-5" << true << -5.0 << true << 65531;
    }
    void parsers()
    {
        QFETCH(QString, text);
        QFETCH(bool, isDouble);
        QFETCH(double, doubleValue);
        QFETCH(bool, isWord);
        QFETCH(int, wordValue);
        twtest::ScriptedMessages msgs;
        // Starting from 99 proves that a failed parse writes 0, since each failing row expects 0
        // and not 99.
        double d = 99;
        QCOMPARE(ParseDouble(text, d), isDouble);
        QCOMPARE(d, doubleValue);
        quint16 w = 99;
        QCOMPARE(ParseWord(text, w), isWord);
        QCOMPARE(int(w), wordValue);
        // Each failed parse posts exactly one message. The float message comes first because
        // ParseDouble runs before ParseWord.
        QStringList expected;
        if (!isDouble)
            expected << "Invalid float conversion";
        if (!isWord)
            expected << "Invalid integer conversion";
        QCOMPARE(msgs.texts(), expected);
    }

    void upDownClampsAndVetoes()
    {
        QLineEdit edit;
        // Range 1 to 16. In the cases below, 0 and −300 are raised to 1, while 17 and 65535 are
        // cut to 16.
        TUpDown upDown(&edit, 1, 16);
        const struct {
            int set;
            QString shown;
        } cases[] = {{0, "1"}, {-300, "1"}, {16, "16"}, {17, "16"}, {65535, "16"}, {7, "7"}};
        for (const auto &c : cases) {
            upDown.SetPosition(c.set);
            QCOMPARE(edit.text(), c.shown);
        }
        // A click starts from the typed number, and stays in range.
        edit.setText(QStringLiteral("16"));
        // The step starts from the typed 16, is clamped back to 16 and still reports success; from
        // a typed 9, a step down gives 8.
        QVERIFY(upDown.Step(1));
        QCOMPARE(edit.text(), QStringLiteral("16"));
        edit.setText(QStringLiteral("9"));
        QVERIFY(upDown.Step(-1));
        QCOMPARE(edit.text(), QStringLiteral("8"));
        // OnChanging returning false vetoes the step: Step reports false and the text stays at 8.
        upDown.OnChanging = [] { return false; };
        QVERIFY(!upDown.Step(1));
        QCOMPARE(edit.text(), QStringLiteral("8"));
    }

    // ---- Record and controls -----------------------------------------------------------

    void newSetupSavesTheDefaultRecord()
    {
        twtest::ScriptedMessages msgs;
        SavePrompts prompts;
        // The answer has no extension, and the file appears as new.cfg, so the editor adds the
        // extension before writing.
        prompts.answers << dir_.filePath(QStringLiteral("new"));
        auto e = newEditor();
        QCOMPARE(e->windowTitle(), QStringLiteral("Setup file - Untitled"));
        QVERIFY(!e->Modified);
        // A new, unchanged setup offers neither Save nor Save As.
        QVERIFY(!e->BtnSave->isEnabled());
        QVERIFY(!e->BtnRename->isEnabled());
        e->SaveSetupFile(); // untitled: Save As
        const QByteArray bytes = readAll(dir_.filePath(QStringLiteral("new.cfg")));
        QCOMPARE(bytes, TPWHSetup::Defaults().toByteArray());
        QCOMPARE(e->SetupFileName, dir_.filePath(QStringLiteral("new.cfg")));
        QVERIFY(!e->NewSetupFile);
        QCOMPARE(msgs.lastText(), QStringLiteral("Configuration parameters saved."));
    }

    // A setup received from a unit with values the editor cannot show as they
    // are: one message at opening names them; PT and CT changed and saved, every
    // other byte of the file stays as it came. A field changed is saved as changed.
    void untouchedFieldsSaveAsTheyCame()
    {
        twtest::ScriptedMessages msgs;
        TPWHSetup received = sampleForEditor();
        // 900 is shown as 100 further down, while the file keeps 900 until the field is edited.
        received.set<R::PulseIntegrationTime>(900);
        received.set<R::PrintInterval>(0);
        received.set<R::HarmWindow>(0);
        // Slot 3 of the recorder quantities holds a number no tree item has.
        received.set<R::RecorderQuantities>(3, 999); // no such quantity
        const QString path = dir_.filePath(QStringLiteral("received.cfg"));
        // Written as coming from a unit, so the file bytes below are the reference that every
        // untouched byte must match after the save.
        QVERIFY(WriteSetupFile(path, received, SetupOrigin::Unit));
        const QByteArray file = readAll(path);
        auto e = std::make_unique<TPWHSetupDlg>(nullptr, folders_);
        QVERIFY(e->OpenSetupFile(path));
        // The message names seven items, more than the three set here; the others come with the
        // sample record itself.
        QCOMPARE(msgs.texts(),
                 QStringList{QStringLiteral(
                     "This setup holds values that the editor cannot show as they are: Wattmeter alarm "
                     "insensitiveness, Wattmeter recorder quantities, Print Interval, Timed print quantities, "
                     "Harmonics computation window, Pulse integration time, Harmonic alarm 1. Each is saved as "
                     "it came until you change it.")});
        QCOMPARE(e->EditPulse->text(), QStringLiteral("100"));
        e->EditPT->setText(QStringLiteral("20"));
        e->EditCT->setText(QStringLiteral("5.5"));
        QVERIFY(e->Modified);
        QByteArray bytes = saved(*e);
        QCOMPARE(msgs.lastText(), QStringLiteral("Configuration parameters saved."));
        TPWHSetup back;
        back.assign(bytes);
        QCOMPARE(back.get<R::PtRatio>(), 20.0f);
        QCOMPARE(back.get<R::CtRatio>(), 5.5f);
        // The 8 bytes from PtRatio's offset cover both ratios, as the compare needs. After
        // restoring them from the original file, the saved file must equal it byte for byte.
        bytes.replace(qsizetype(R::PtRatio::offset), 8, file.mid(qsizetype(R::PtRatio::offset), 8));
        QCOMPARE(bytes.toHex(' '), file.toHex(' '));

        // Changed: the operator's value; the others still as they came.
        e->EditPulse->setText(QStringLiteral("50"));
        // Only the edited pulse time takes the typed 50; print interval 0 and quantity 999 still
        // travel through unchanged.
        back.assign(saved(*e));
        QCOMPARE(back.get<R::PulseIntegrationTime>(), qint16(50));
        QCOMPARE(back.get<R::PrintInterval>(), qint16(0));
        QCOMPARE(back.get<R::RecorderQuantities>(3), quint16(999));
    }

    void firstRowsAreShownAndStoredWithTwoDecimals()
    {
        // Threshold 1.234 is put in watt rows 0 and 4 and harmonic row 0. Only the first row of
        // each list is on screen when the editor opens.
        TPWHSetup s = TPWHSetup::Defaults();
        TPWHAlarmRow row;
        row.threshold = 1.234f;
        s.set<R::WattAlarms>(0, row);
        s.set<R::WattAlarms>(4, row);
        s.set<R::HarmAlarms>(0, row);
        auto e = openEditor(s);
        QVERIFY(e);
        // Shown with two decimals and padded to eight characters, left aligned.
        QCOMPARE(e->EditWThreshold->text(), QStringLiteral("1.23    "));
        e->ControlsToRecord();
        // Storing takes the shown text back, so the shown rows become 1.23, while row 4, never
        // shown, keeps 1.234.
        QCOMPARE(e->Setup.get<R::WattAlarms>(0).threshold, 1.23f);
        QCOMPARE(e->Setup.get<R::HarmAlarms>(0).threshold, 1.23f);
        QCOMPARE(e->Setup.get<R::WattAlarms>(4).threshold, 1.234f); // never shown
    }

    void alarmRowsKeepWhatWasEnteredForThem()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Row numbers are 1-based on screen and 0-based in the record: row 3 is index 2 and row 5
        // is index 4.
        e->EditWAlarmNo->setText(QStringLiteral("3"));
        e->CBoxWAlarm->setCurrentIndex(52);
        e->EditWThreshold->setText(QStringLiteral("1.5"));
        e->EditHAlarmNo->setText(QStringLiteral("2"));
        e->CBoxHAlarm->setCurrentIndex(6); // order 5
        e->EditHThreshold->setText(QStringLiteral("4"));
        // Moving to row 5 stores what was typed for row 3 before showing the new row; the mode is
        // then set on row 5.
        e->EditWAlarmNo->setText(QStringLiteral("5"));
        e->CBoxWMode->setCurrentIndex(2);
        e->ControlsToRecord(); // stores the rows on show too
        QCOMPARE(e->Setup.get<R::WattAlarms>(2).measure, quint16(52));
        QCOMPARE(e->Setup.get<R::WattAlarms>(2).threshold, 1.5f);
        QCOMPARE(e->Setup.get<R::WattAlarms>(4).mode, quint16(2));
        // The combo index 6 is stored as it is as the harmonic measure.
        QCOMPARE(e->Setup.get<R::HarmAlarms>(1).measure, quint16(6));
        QCOMPARE(e->Setup.get<R::HarmAlarms>(1).threshold, 4.0f);
        // Rows never shown must still equal a default row, so showing and storing touch only the
        // rows that were displayed.
        for (std::size_t i : {0, 1, 3, 5, 15})
            QCOMPARE(e->Setup.get<R::WattAlarms>(i), TPWHAlarmRow{});
        QCOMPARE(e->Setup.get<R::HarmAlarms>(0), TPWHAlarmRow{});
        // Shown again: two decimals, eight characters.
        e->EditWAlarmNo->setText(QStringLiteral("3"));
        QCOMPARE(e->EditWThreshold->text(), QStringLiteral("1.50    "));
        QVERIFY(msgs.texts().isEmpty());
    }

    void alarmNumberChecks()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->EditWAlarmNo->setText(QStringLiteral("4"));
        // Text that does not convert posts the integer message and leaves row 4 (index 3) on show.
        e->EditWAlarmNo->setText(QStringLiteral("abc"));
        QCOMPARE(msgs.lastText(), QStringLiteral("Invalid integer conversion"));
        QCOMPARE(e->ShownWRow, 3);
        // Out of the range: brought into it.
        e->EditWAlarmNo->setText(QStringLiteral("40"));
        QCOMPARE(e->ShownWRow, 15);
        QCOMPARE(e->EditWAlarmNo->text(), QStringLiteral("16"));
        e->EditHAlarmNo->setText(QStringLiteral("0"));
        QCOMPARE(e->ShownHRow, 0);
        QCOMPARE(e->EditHAlarmNo->text(), QStringLiteral("1"));
        // The up-down does not move while the threshold does not convert.
        msgs.clear();
        // A threshold that does not convert vetoes the up-down, and exactly one float message
        // appears between setting the text and the refused step.
        e->EditWThreshold->setText(QStringLiteral("x"));
        QVERIFY(!e->UpDownAlarm->Step(-1));
        QCOMPARE(e->EditWAlarmNo->text(), QStringLiteral("16"));
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Invalid float conversion")});
    }

    void quantityTrees()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Stored values are item index plus one, in item order and not click order: items 0 and 90
        // become 1 and 91.
        e->DCTreeWRec->SetChecked(90, true); // "Frequency"
        e->DCTreeWRec->SetChecked(0, true);  // "3ph. Voltage"
        e->ControlsToRecord();
        QCOMPARE(e->Setup.get<R::RecorderQuantities>(0), quint16(1));
        QCOMPARE(e->Setup.get<R::RecorderQuantities>(1), quint16(91));
        for (std::size_t i = 2; i < R::RecorderQuantities::count; ++i)
            QCOMPARE(e->Setup.get<R::RecorderQuantities>(i), quint16(0));
        QCOMPARE(e->LabelRecSel->text(), QStringLiteral("Measures (2/24 selected)"));

        // A 25th quantity is counted, and the tree cannot be left.
        for (int i = 1; i <= 24; ++i)
            e->DCTreeWRec->SetChecked(i, true);
        QCOMPARE(e->LabelRecSel->text(), QStringLiteral("Measures (26/24 selected)"));
        // Leaving the tree with too many items fails and brings its page and tab to the front.
        QVERIFY(!e->RunExitCheck(e->DCTreeWRec));
        QCOMPARE(msgs.lastText(), QStringLiteral("Too many measures selected."));
        QCOMPARE(e->Page->currentWidget(), e->TabPowerMeter);
        QCOMPARE(e->PageControlW->currentWidget(), e->TabWRecorder);
        // Past the last slot, further quantities overwrite it.
        e->ControlsToRecord();
        QCOMPARE(e->Setup.get<R::RecorderQuantities>(23), quint16(91));

        // "Unselect all" empties the timed-print tree; the menu offers it only then.
        for (int i = 0; i < 5; ++i)
            e->DCTreeTP->SetChecked(i * 3, true);
        // Opening the popup sets whether "Unselect all" is enabled, so it is enabled only while
        // something is checked.
        e->PopupMenuTPTreePopup();
        QVERIFY(e->DCTreeTP->UnselectAllItem->isEnabled());
        e->DCTreeTP->UnselectAllItem->trigger();
        QCOMPARE(e->LabelTPSel->text(), QStringLiteral("Measures (0/16 selected)"));
        e->PopupMenuTPTreePopup();
        QVERIFY(!e->DCTreeTP->UnselectAllItem->isEnabled());
        e->ControlsToRecord();
        for (std::size_t i = 0; i < R::PrintQuantities::count; ++i)
            QCOMPARE(e->Setup.get<R::PrintQuantities>(i), quint16(0));
        // The timed-print tree follows its check box.
        e->CheckBoxTP->setChecked(true);
        QVERIFY(e->DCTreeTP->isEnabled());
        e->CheckBoxTP->setChecked(false);
        QVERIFY(!e->DCTreeTP->isEnabled());
    }

    void familyChangesKeepPositions_data()
    {
        // from and to are model combo indices; positions are the voltage, current and aux indices
        // picked before the change; shown lists the texts the new family's lists show after it.
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QList<int>>("positions"); // voltage, current, aux before
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("Vesk to Pemba") << 0 << 2 << QList<int>{2, 2, 1}
                                       << QStringList{"0-100 V", "Flex300 A", "Flex300 A"};
        QTest::newRow("Pemba to Vesk") << 2 << 0 << QList<int>{1, 3, 2}
                                       << QStringList{"0-1 V", "0-1 V", "0-3 V"};
        QTest::newRow("Vesk2000 to Vesk") << 1 << 0 << QList<int>{1, 2, 0}
                                          << QStringList{"0-1 V", "0-3 V", "0-1 V"};
    }
    void familyChangesKeepPositions()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QList<int>, positions);
        QFETCH(QStringList, shown);
        auto e = newEditor();
        e->CBoxModel->setCurrentIndex(from);
        e->CBoxVInput->setCurrentIndex(positions[0]);
        e->CBoxCInput->setCurrentIndex(positions[1]);
        e->CBoxAInput->setCurrentIndex(positions[2]);
        // Cleared so the check below proves that the family change alone marks the setup changed.
        e->Modified = false;
        e->CBoxModel->setCurrentIndex(to);
        QCOMPARE((QStringList{e->CBoxVInput->currentText(), e->CBoxCInput->currentText(), e->CBoxAInput->currentText()}),
                 shown);
        QVERIFY(e->Modified);
        e->ControlsToRecord();
        // The model combo index is stored as it is as the family.
        QCOMPARE(int(e->Setup.get<R::ModelFamily>()), to);
    }

    void recorderIntervals_data()
    {
        QTest::addColumn<TSetupDate>("start");
        QTest::addColumn<TSetupDate>("stop");
        QTest::addColumn<bool>("always");
        // Rows marked always expect the recorder box ticked and the calendar disabled. An
        // impossible date such as 31 February also counts as always active.
        QTest::newRow("always active") << TSetupDate{2020, 255, 1} << TSetupDate{2020, 255, 1} << true;
        QTest::newRow("stop without limit") << TSetupDate{2020, 1, 6} << TSetupDate{2020, 255, 1} << true;
        QTest::newRow("31 February") << TSetupDate{2021, 31, 2} << TSetupDate{2021, 1, 3} << true;
        QTest::newRow("real interval") << TSetupDate{2021, 28, 2} << TSetupDate{2022, 1, 3} << false;
    }
    void recorderIntervals()
    {
        QFETCH(TSetupDate, start);
        QFETCH(TSetupDate, stop);
        QFETCH(bool, always);
        TPWHSetup s = TPWHSetup::Defaults();
        s.set<R::WattStartDate>(start);
        s.set<R::WattStartTime>({15, 10, 0, 0});
        s.set<R::WattStopDate>(stop);
        auto e = openEditor(s);
        QVERIFY(e);
        QCOMPARE(e->CheckBoxWRec->isChecked(), always);
        QCOMPARE(e->ODWCalendar->isEnabled(), !always);
        // When always active, storing puts kNoLimitDay in both days but leaves the other date
        // fields, such as the year, as they were.
        e->ControlsToRecord();
        if (always) {
            QCOMPARE(e->Setup.get<R::WattStartDate>().day, kNoLimitDay);
            QCOMPARE(e->Setup.get<R::WattStopDate>().day, kNoLimitDay);
            QCOMPARE(e->Setup.get<R::WattStartDate>().year, start.year); // the rest stays
        } else {
            // A real interval is stored back as it came, with the start time 15:10.
            QCOMPARE(e->Setup.get<R::WattStartDate>(), start);
            QCOMPARE(e->Setup.get<R::WattStartTime>(), (TSetupTime{15, 10, 0, 0}));
            QCOMPARE(e->Setup.get<R::WattStopDate>(), stop);
        }
        // A calendar change marks the setup changed.
        e->Modified = false;
        // A change made only through the calendar must also mark the setup changed.
        e->ODWCalendar->SetStart(QDateTime(QDate(2030, 5, 1), QTime(1, 2)));
        QVERIFY(e->Modified);
    }

    void preTrigger_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("stored");
        QTest::addColumn<QString>("message");
        // Stored values are cut to a multiple of ten toward zero: 127 gives 120, −15 gives −10 and
        // 59.9 gives 50. Text that does not convert stores 0 with the float message.
        QTest::newRow("127") << "127" << 120 << "";
        QTest::newRow("negative, toward zero") << "-15" << -10 << "";
        QTest::newRow("fraction") << "59.9" << 50 << "";
        QTest::newRow("abc") << "abc" << 0 << "Invalid float conversion";
    }
    void preTrigger()
    {
        QFETCH(QString, text);
        QFETCH(int, stored);
        QFETCH(QString, message);
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->EditPreTrg->setText(text);
        // ControlsToRecord still succeeds with these texts; the range rules are applied only by
        // the check on leaving a field.
        QVERIFY(e->ControlsToRecord());
        QCOMPARE(int(e->Setup.get<R::PreTrigger>()), stored);
        QCOMPARE(msgs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void fieldChecks_data()
    {
        // field is the object name looked up with findChild, so each name must match a line edit
        // in the editor.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("message");
        QTest::newRow("threshold decimal") << "EditWThreshold" << "2.5" << true << "";
        QTest::newRow("threshold text") << "EditHThreshold" << "2,5" << false << "Invalid float conversion";
        QTest::newRow("ratio text") << "EditPT" << "x" << false << "Invalid float conversion";
        // Average time takes only whole numbers, so 1.5 fails with the integer message.
        QTest::newRow("average time") << "EditAvgTime" << "1.5" << false << "Invalid integer conversion";
        QTest::newRow("pre-trigger negative")
            << "EditPreTrg" << "-10" << false << "PreTrigger Time (ms) must be from 0 to 32767";
        QTest::newRow("pre-trigger 0") << "EditPreTrg" << "0" << true << "";
        QTest::newRow("pre-trigger text") << "EditPreTrg" << "a" << false << "Invalid integer conversion";
        // 40000 is beyond 32767, the largest signed 16-bit value, so it is refused.
        QTest::newRow("pre-trigger signed 16 bits")
            << "EditPreTrg" << "40000" << false << "PreTrigger Time (ms) must be from 0 to 32767";
        QTest::newRow("minimum time 0") << "EditMinTime" << "0" << true << "";
        QTest::newRow("minimum time 1") << "EditHMinTime" << "1" << true << "";
        QTest::newRow("minimum time negative")
            << "EditHMinTime" << "-1" << false << "Minimum Working Time after trigger (sec.) must be from 0 to 32767";
        QTest::newRow("harmonic insensitiveness 0") << "EditHInsens" << "0" << true << "";
        QTest::newRow("harmonic insensitiveness 101")
            << "EditHInsens" << "101" << false << "Insensitiveness (sec.) must be from 0 to 100";
        QTest::newRow("print interval 0") << "EditTP" << "0" << false << "Print Interval (sec.) must be from 1 to 9999";
        QTest::newRow("print interval text") << "EditTP" << "q" << false << "Invalid integer conversion";
        // Typed numbers outside an up-down's range are refused, not wrapped.
        QTest::newRow("average time beyond its range")
            << "EditAvgTime" << "70000" << false << "Average Time (sec.) must be from 1 to 9999";
        QTest::newRow("average time at its end") << "EditAvgTime" << "9999" << true << "";
        QTest::newRow("computation window 0")
            << "EditHW" << "0" << false << "Computation Window (periods) must be from 1 to 150";
        // For this field even text that does not convert gets the range message, not the
        // conversion message.
        QTest::newRow("pulse time not a number")
            << "EditPulse" << "x" << false << "Pulse Integration Time (sec.) must be from 0 to 100";
        QTest::newRow("max. order 51") << "EditMaxOrder" << "51" << false << "Max. Order must be from 1 to 50";
        QTest::newRow("print interval beyond its range")
            << "EditTP" << "10000" << false << "Print Interval (sec.) must be from 1 to 9999";
    }
    void fieldChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(bool, passes);
        QFETCH(QString, message);
        auto e = newEditor();
        auto *edit = e->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        {
            // Blocking the edit's signals keeps any check on text change from running, so only the
            // check on leaving is measured.
            const QSignalBlocker quiet(edit); // the check on leaving, alone
            edit->setText(text);
        }
        twtest::ScriptedMessages msgs;
        QCOMPARE(e->RunExitCheck(edit), passes);
        QCOMPARE(msgs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!passes) {
            // On failure the focus goes back to the field, and the page now showing holds it.
            QCOMPARE(e->focusWidget(), edit);
            QWidget *page = e->Page->currentWidget();
            QVERIFY(page->isAncestorOf(edit));
        }
    }

    // A new setup's values pass every field's check: clicked into any field, the
    // frame's Close still closes, without a word.
    void newSetupPassesEveryCheck()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Every line edit is tested, whether or not it is on a visible page; the failure text
        // names the field and its content.
        for (QLineEdit *edit : e->findChildren<QLineEdit *>())
            QVERIFY2(e->RunExitCheck(edit), qPrintable(edit->objectName() + QLatin1Char(' ') + edit->text()));
        QCOMPARE(msgs.texts(), QStringList());
        e = newEditor(); // the checks of some fields mark the setup changed
        // Leaves the focus in a field on a harmonic tab, so Cancel has to run that field's check
        // before closing.
        e->PageControlH->setCurrentWidget(e->TabSheet6);
        e->EditHInsens->setFocus();
        e->BtnCancel->click();
        QVERIFY(e->IsClosed());
        QVERIFY2(msgs.texts().isEmpty(), qPrintable(msgs.texts().join(QLatin1Char('|'))));
    }

    // A stored value that no list item has shows no choice and is saved as it was
    // stored; a choice the user makes is saved.
    void valuesNoItemHasAreKept()
    {
        twtest::ScriptedMessages msgs;
        TPWHSetup s = sampleForEditor();
        // A wiring mode of 3, rates of 60 and a measure of 500 match no list item, so those combos
        // show no choice.
        s.set<R::WiringMode>(3);
        s.set<R::WattRecorderRate>(60);
        s.set<R::WattAlarmRate>(60);
        s.set<R::HarmRecorderRate>(60);
        s.set<R::HarmAlarmRate>(60);
        TPWHAlarmRow row = s.get<R::WattAlarms>(0);
        row.measure = 500;
        s.set<R::WattAlarms>(0, row);
        auto e = openEditor(s);
        QVERIFY(e);
        QCOMPARE(e->CBoxWM->currentIndex(), -1);
        TPWHSetup back;
        // Saving with no choice made keeps each stored value, including the alarm measure.
        back.assign(saved(*e));
        QCOMPARE(back.get<R::WiringMode>(), s.get<R::WiringMode>());
        QCOMPARE(back.get<R::WattRecorderRate>(), s.get<R::WattRecorderRate>());
        QCOMPARE(back.get<R::WattAlarmRate>(), s.get<R::WattAlarmRate>());
        QCOMPARE(back.get<R::HarmRecorderRate>(), s.get<R::HarmRecorderRate>());
        QCOMPARE(back.get<R::HarmAlarmRate>(), s.get<R::HarmAlarmRate>());
        QCOMPARE(back.get<R::WattAlarms>(0).measure, quint16(500));
        // A choice picked by the user replaces the stored value: index 1 saves 1.
        e->CBoxWM->setCurrentIndex(1);
        back.assign(saved(*e));
        QCOMPARE(back.get<R::WiringMode>(), decltype(s.get<R::WiringMode>())(1));
    }

    // The recorder calendars: without a date they open on today; a typed date
    // keeps its "/" and Enter keeps it; a finish before the start is refused on
    // leaving the range, not on moving from its start to its finish.
    void recorderCalendars()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Focus changes are only delivered in an active window, so the editor is shown and
        // activated before any focus test.
        e->show();
        e->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.get()));
        // Brings the page holding the calendar to the front, then unticks always-active so the
        // calendar is enabled.
        TSetupEditor::BringToFront(e->ODWCalendar);
        e->CheckBoxWRec->setChecked(false);
        TDateRangeEdit *calendar = e->ODWCalendar;
        QVERIFY(!calendar->Start().isValid());
        // A new setup's calendar has no date; the popup signal fills both ends with today.
        emit calendar->AboutToPopup();
        QCOMPARE(calendar->Start().date(), QDate::currentDate());
        QCOMPARE(calendar->Finish().date(), QDate::currentDate());

        calendar->SetStart(QDateTime());
        calendar->StartEdit->setFocus();
        // The typed text keeps its "/" separators, and Enter keeps the value instead of resetting
        // it.
        QTest::keyClicks(calendar->StartEdit, QStringLiteral("15/06/2024 10:30"));
        QTest::keyClick(calendar->StartEdit, Qt::Key_Return);
        QCOMPARE(calendar->StartEdit->text(), QStringLiteral("15/06/2024 10:30"));
        QCOMPARE(calendar->Start(), QDateTime(QDate(2024, 6, 15), QTime(10, 30)));

        calendar->SetFinish(QDateTime(QDate(2024, 6, 14), QTime(9, 0)));
        msgs.clear();
        // Moving from start to finish inside the same range posts nothing; leaving the range for
        // another field posts the order error and puts the focus back in the calendar.
        calendar->FinishEdit->setFocus();
        QCOMPARE(msgs.texts(), QStringList());
        e->EditMinTime->setFocus();
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("The finish of the recorder interval is before its start.")});
        // QTRY waits because the focus may come back after events still queued.
        QTRY_VERIFY(calendar->isAncestorOf(QApplication::focusWidget()));
        calendar->SetFinish(QDateTime(QDate(2024, 6, 16), QTime(9, 0)));
        QVERIFY(e->RunExitCheck(calendar->FinishEdit));
        e->hide();
    }

    void finishBeforeStartIsNeverSaved_data()
    {
        QTest::addColumn<QString>("path");
        // Each row names one path that can save: the two buttons, the window close box, and Close,
        // the last two with their question answered Yes.
        QTest::newRow("Save") << "save";
        QTest::newRow("Save As") << "save as";
        QTest::newRow("close box, question answered Yes") << "close box";
        QTest::newRow("Close, question answered Yes") << "close";
    }
    // A finish before its start, the focus still in the range: no path that
    // saves writes it (the close box's question answered Yes included); each
    // shows the order error once and leaves the editor open on the range.
    void finishBeforeStartIsNeverSaved()
    {
        QFETCH(QString, path);
        twtest::ScriptedMessages msgs;
        SavePrompts prompts;
        // A Save As that went on would write other.cfg; the checks below need that file to be
        // missing and the prompt count to be zero.
        prompts.answers << dir_.filePath(QStringLiteral("other.cfg"));
        TPWHSetup s = sampleForEditor();
        auto e = openEditor(s);
        QVERIFY(e);
        e->show();
        e->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.get()));
        const QByteArray before = readAll(e->SetupFileName);
        e->CheckBoxWRec->setChecked(false);
        // Enabled explicitly so the finish can be set even though it lies before the start.
        e->ODWCalendar->setEnabled(true);
        e->ODWCalendar->SetStart(QDateTime(QDate(2024, 6, 15), QTime(10, 30)));
        e->ODWCalendar->SetFinish(QDateTime(QDate(2024, 6, 14), QTime(9, 0)));
        // Marks the setup changed, so both close paths ask their question before trying to save.
        e->SetupChanged();
        TSetupEditor::BringToFront(e->ODWCalendar);
        e->ODWCalendar->FinishEdit->setFocus();
        QTRY_VERIFY(e->ODWCalendar->FinishEdit->hasFocus());
        msgs.clear();
        if (path == QLatin1String("save")) {
            e->BtnSave->click();
        } else if (path == QLatin1String("save as")) {
            e->BtnRename->click();
        } else {
            // The Yes is queued for the "save changes" question that both close paths ask.
            msgs.push(mrYes);
            if (path == QLatin1String("close box"))
                e->close();
            else
                e->BtnCancel->click();
        }
        QVERIFY(!e->IsClosed());
        QCOMPARE(readAll(e->SetupFileName), before);
        QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("other.cfg"))));
        QCOMPARE(prompts.asked, 0);
        // Whatever the path, the order error appears exactly once, and the focus is back in the
        // range.
        QCOMPARE(msgs.texts().filter(QStringLiteral("before its start")).size(), 1);
        QTRY_VERIFY(e->ODWCalendar->isAncestorOf(QApplication::focusWidget()));
        // Put right, it saves.
        e->ODWCalendar->SetFinish(QDateTime(QDate(2024, 6, 16), QTime(9, 0)));
        msgs.clear();
        e->SaveSetupFile();
        QVERIFY(readAll(e->SetupFileName) != before);
        e->hide();
    }

    void emptiedFieldIsReportedAtOnce()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Emptying the field reports at once, on the text change itself, without leaving the
        // field.
        e->EditHW->setText(QString());
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Invalid integer conversion")});
    }

    // ---- The frame ---------------------------------------------------------------------

    void newSetupSaveAsksAndStaysOpen()
    {
        twtest::ScriptedMessages msgs;
        SavePrompts prompts;
        prompts.answers << dir_.filePath(QStringLiteral("first.cfg"));
        auto e = newEditor();
        e->EditPT->setText(QStringLiteral("2"));
        QVERIFY(e->BtnSave->isEnabled());
        // Answers the question that Save asks before the name prompt for an untitled setup.
        msgs.push(mrYes);
        e->BtnSave->click();
        // The question comes first, then exactly one name prompt; the editor stays open and the
        // file exists.
        QCOMPARE(msgs.texts().first(), QStringLiteral("Save changes to active Setup file ?"));
        QCOMPARE(prompts.asked, 1);
        QVERIFY(!e->IsClosed());
        QVERIFY(QFile::exists(dir_.filePath(QStringLiteral("first.cfg"))));
        msgs.clear();
        // Once saved, Cancel closes without asking anything.
        e->BtnCancel->click();
        QVERIFY(e->IsClosed());
        QVERIFY(msgs.texts().isEmpty());
    }

    void newSetupUnchangedClosesAtOnce()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->BtnCancel->click();
        QVERIFY(e->IsClosed());
        QCOMPARE(msgs.count(), 0);
    }

    void changedFileAnsweredNoIsLeftAlone()
    {
        twtest::ScriptedMessages msgs;
        auto e = openEditor(sampleForEditor());
        QVERIFY(e);
        const QByteArray before = readAll(e->SetupFileName);
        e->EditCT->setText(QStringLiteral("7"));
        QVERIFY(e->Modified);
        // No closes the editor without writing, so the file's bytes are unchanged.
        msgs.push(mrNo);
        e->BtnCancel->click();
        QVERIFY(e->IsClosed());
        QCOMPARE(readAll(e->SetupFileName), before);
    }

    void saveAsCancelledChangesNothing()
    {
        twtest::ScriptedMessages msgs;
        SavePrompts prompts; // answers "" : cancelled
        auto e = openEditor(sampleForEditor());
        QVERIFY(e);
        // Clears the message that names, at opening, the sample's values the editor cannot show.
        msgs.clear(); // the values the editor cannot show, named at opening
        const QString name = e->SetupFileName;
        e->EditCT->setText(QStringLiteral("7"));
        // The cancelled name prompt keeps the old name and the changed state, and posts no
        // message.
        e->BtnRename->click();
        QCOMPARE(prompts.asked, 1);
        QCOMPARE(e->SetupFileName, name);
        QVERIFY(e->Modified);
        QCOMPARE(msgs.count(), 0);
    }

    void saveAsMovesTheMainWindowsFolders()
    {
        twtest::ScriptedMessages msgs;
        SavePrompts prompts;
        QVERIFY(QDir(dir_.path()).mkpath(QStringLiteral("other")));
        prompts.answers << dir_.filePath(QStringLiteral("other/moved.cfg"));
        auto e = newEditor();
        // Saving into a subfolder moves both the open and the save folders there, and the title
        // shows the full new path.
        e->SaveSetupFileAs();
        QCOMPARE(folders_.Open, dir_.filePath(QStringLiteral("other")));
        QCOMPARE(folders_.Save, dir_.filePath(QStringLiteral("other")));
        QCOMPARE(e->windowTitle(), "Setup file - " + dir_.filePath(QStringLiteral("other/moved.cfg")));
        // The editor's own Save As starts in the program's "Setup" folder again
        // while that folder exists.
        e->SaveSetupFileAs();
        // The editor's own Save As starts again in the Documents folder, not in the folder just
        // used.
        QCOMPARE(lastFilePrompt().dir, folders_.Documents);
    }

    void failingSaveRefusesTheCloseAndKeepsTheFile()
    {
        twtest::ScriptedMessages msgs;
        SavePrompts prompts;
        prompts.answers << dir_.filePath(QStringLiteral("missing/x.cfg"));
        auto e = openEditor(sampleForEditor());
        QVERIFY(e);
        const QString name = e->SetupFileName;
        e->EditCT->setText(QStringLiteral("7"));
        // Save As to a folder that does not exist: the old name stays.
        e->SaveSetupFileAs();
        QCOMPARE(msgs.lastText(), QStringLiteral("Error writing VQM Setup file. Operation failed."));
        QCOMPARE(e->SetupFileName, name);
        QVERIFY(e->Modified);
        // The file's place taken by a folder: the save fails, the close is refused.
        QVERIFY(QFile::remove(name));
        // A folder now sits where the file was, so the save that Close triggers fails.
        QVERIFY(QDir().mkdir(name));
        msgs.clear();
        msgs.push(mrYes);
        e->BtnCancel->click();
        // Yes leads to the save, the save fails, and the editor stays open and changed with the
        // folder untouched.
        QCOMPARE(msgs.texts(), (QStringList{"Save changes to active Setup file ?",
                                            "Error writing VQM Setup file. Operation failed."}));
        QVERIFY(!e->IsClosed());
        QVERIFY(e->Modified);
        QVERIFY(QFileInfo(name).isDir());
    }

    void filesThatDoNotLoadAreNotShown()
    {
        twtest::ScriptedMessages msgs;
        // A record of another setup kind fails the format check: one message, the editor closed
        // and no file name set.
        TTRSSetup trs = TTRSSetup::Defaults();
        const QString path = dir_.filePath(QStringLiteral("trs.cfg"));
        QVERIFY(writeRaw(path, trs.toByteArray()));
        TPWHSetupDlg e(nullptr, folders_);
        QVERIFY(!e.OpenSetupFile(path));
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Invalid Setup file format.")});
        QVERIFY(e.IsClosed());
        QVERIFY(e.SetupFileName.isEmpty());
        msgs.clear();
        TPWHSetupDlg missing(nullptr, folders_);
        // A missing file fails to open without any message.
        QVERIFY(!missing.OpenSetupFile(dir_.filePath(QStringLiteral("none.cfg"))));
        QCOMPARE(msgs.count(), 0);
        // A short file with the right header opens; the rest of the record is zero.
        const QString shortPath = dir_.filePath(QStringLiteral("short.cfg"));
        // Only the first 100 bytes are written, header included; opening still succeeds, and the
        // rest of the record reads as zero.
        QVERIFY(writeRaw(shortPath, TPWHSetup::Defaults().toByteArray().left(100)));
        TPWHSetupDlg opened(nullptr, folders_);
        QVERIFY(opened.OpenSetupFile(shortPath));
    }

    void aFailingFieldStopsTheFrameButtons()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // A field that does not convert, with the focus in it, blocks Cancel: one integer message,
        // the editor stays open and its tab stays on show.
        e->EditMinTime->setText(QStringLiteral("abc"));
        e->EditMinTime->setFocus();
        msgs.clear();
        e->BtnCancel->click();
        QVERIFY(!e->IsClosed());
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Invalid integer conversion")});
        QCOMPARE(e->PageControlW->currentWidget(), e->TabWRecorder);
    }
};

// The moc include that follows is needed because the Q_OBJECT class is declared in this .cpp file.
TW_TEST_MAIN(TestPwhEditor)
#include "tst_pwheditor.moc"
