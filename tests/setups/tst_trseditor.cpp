// The TRS setup editor, never shown: hundredths, the record and the controls, the
// one trigger shown at a time, the masks, the field checks, the close questions.
#include "TestMain.h"

#include "EditorFixture.h"
#include "platform/Dialogs.h"
#include "platform/Help.h"
#include "platform/RadioGroup.h"
#include "setups/SetupFile.h"
#include "setups/SetupTRSDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTemporaryDir>

#include <memory>

using namespace tw;
using twtest::readAll;
using twtest::writeRaw;
using R = TTRSSetup;

// Each test drives a real editor built through the shared fixture. init resets the fixture before
// each test, and files the editors save or open are read back as raw bytes.
class TestTrsEditor : public QObject {
    Q_OBJECT

private:
    twtest::EditorFixture<TTRSSetupDlg, TTRSSetup> fx_;
    // These references bind to members of fx_, which is declared first and so is constructed
    // before them; moving fx_ below them would bind them to an unbuilt object.
    QTemporaryDir &dir_ = fx_.dir;
    TSetupFolders &folders_ = fx_.folders;

    std::unique_ptr<TTRSSetupDlg> newEditor() { return fx_.newEditor(); }
    std::unique_ptr<TTRSSetupDlg> openBytes(const QByteArray &bytes) { return fx_.openBytes(bytes); }
    std::unique_ptr<TTRSSetupDlg> openEditor(const TTRSSetup &record) { return fx_.openEditor(record); }
    static TTRSSetup savedRecord(TTRSSetupDlg &e) { return decltype(fx_)::savedRecord(e); }

private slots:
    // QtTest calls init before every test function, so each test starts from a freshly reset
    // fixture.
    void init() { fx_.reset(); }

    void hundredths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("value");
        QTest::addColumn<QStringList>("messages");
        QTest::newRow("0.5") << "0.5" << true << 50 << QStringList();
        QTest::newRow("0.29") << "0.29" << true << 29 << QStringList();
        QTest::newRow("1") << "1" << true << 100 << QStringList();
        QTest::newRow("10") << "10" << true << 1000 << QStringList();
        // 0.125 s is 12.5 hundredths, which is not whole. The call reports the integer message and
        // returns false.
        QTest::newRow("0.125") << "0.125" << false << -1 << QStringList{"'12.5' is not a valid integer value"};
        // Text that is not a number shows the float message, yet the call still returns true with
        // 0 stored.
        QTest::newRow("abc") << "abc" << true << 0 << QStringList{"Invalid float conversion"};
    }
    void hundredths()
    {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(int, value);
        QFETCH(QStringList, messages);
        twtest::ScriptedMessages msgs;
        // h starts at 0xFFFF, so an ignored result would show as 65535 rather than as a plausible
        // value.
        quint16 h = 0xFFFF;
        QCOMPARE(SecondsToHundredths(text, h), ok);
        // h is compared only on success; a failed row compares -1 on both sides.
        QCOMPARE(int(ok ? h : -1), value);
        QCOMPARE(msgs.texts(), messages);
    }

    void newSetupShowsTheDefaults()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        QCOMPARE(e->RadioPrnType->ItemIndex(), 0);
        QVERIFY(!e->CBoxTrg->isChecked());
        QCOMPARE(e->GBoxRec->ItemIndex(), 0);
        QCOMPARE(e->GBoxPer->ItemIndex(), 0);
        QCOMPARE(e->CBVMode->currentText(), QStringLiteral("Phase to Neutral"));
        QCOMPARE(e->ComboTrgInt->currentText(), QStringLiteral("Trigger 1"));
        QCOMPARE(e->RadioType->ItemIndex(), 0);
        for (QWidget *w : std::initializer_list<QWidget *>{e->RadioChannel, e->EditLevel, e->EditInsens, e->RadioOutput})
            QVERIFY(!w->isEnabled());
        // The level text carries two trailing spaces, so the comparison must include them.
        QCOMPARE(e->EditLevel->text(), QStringLiteral("0.00  "));
        QCOMPARE(e->EditInsens->text(), QStringLiteral("0.00"));
        // A new setup has every one of the 18 OR boxes checked and no AND box checked.
        for (std::size_t k = 0; k < 18; ++k) {
            QVERIFY(e->CBoxOR[k]->isChecked());
            QVERIFY(!e->CBoxAND[k]->isChecked());
        }
        QCOMPARE(e->RadioGroups->ItemIndex(), 0);
        QCOMPARE(e->RadioRec->ItemIndex(), 0);
        QCOMPARE(e->EditPreTrigger->text(), QStringLiteral("0.020"));
        QCOMPARE(e->EditPostTrigger->text(), QStringLiteral("0.050"));
        QVERIFY(e->CBoxStartStop->isChecked());
        // The start/stop box is ticked, so the calendar and its label stay disabled.
        QVERIFY(!e->CalendarStartStop->isEnabled());
        QVERIFY(!e->LabelCalendar->isEnabled());
        QVERIFY(!e->Modified);
        QVERIFY(!e->BtnSave->isEnabled());
        QVERIFY(!e->BtnRename->isEnabled());
        // Untouched, it closes without a question.
        e->BtnCancel->click();
        QVERIFY(e->IsClosed());
        QCOMPARE(msgs.count(), 0);
    }

    void openedFixtureSavesBackUnchanged()
    {
        twtest::ScriptedMessages msgs;
        const TTRSSetup sample = twtest::sampleTrs();
        auto e = openEditor(sample);
        QVERIFY(e);
        QVERIFY(!e->Modified);
        QVERIFY(!e->BtnSave->isEnabled());
        e->SaveSetupFile();
        // Saving a setup that was opened and not edited reproduces the exact editor-origin file
        // image of the sample.
        QCOMPARE(readAll(e->SetupFileName), SetupFileImage(sample, SetupOrigin::Editor));
        // The record in memory keeps its calendar years: a second save writes the same.
        QCOMPARE(e->SetupRecord.get<R::StartDate>().year, quint16(2094));
        e->SaveSetupFile();
        QCOMPARE(readAll(e->SetupFileName), SetupFileImage(sample, SetupOrigin::Editor));
        QCOMPARE(msgs.lastText(), QStringLiteral("Configuration parameters saved."));
    }

    void outOfRangeChoices_data()
    {
        QTest::addColumn<int>("period");
        QTest::addColumn<int>("channels");
        QTest::addColumn<int>("printer");
        QTest::addColumn<int>("voltageMode");
        QTest::addColumn<int>("shownPeriod");
        QTest::addColumn<int>("shownChannels");
        QTest::addColumn<int>("shownPrinter");
        QTest::addColumn<int>("shownMode");
        // Stored values outside the lists are shown as the shown columns give. Period 7 and 6 both
        // show item 2; printer -1 and voltage mode 2 show no selection (-1).
        QTest::newRow("period 7, channels -3") << 7 << -3 << 0 << 0 << 2 << 3 << 0 << 0;
        QTest::newRow("beyond the last") << 6 << 9 << 8 << 1 << 2 << 6 << 3 << 1;
        QTest::newRow("below 0, outside the list") << 0 << 0 << -1 << 2 << 0 << 0 << -1 << -1;
    }
    void outOfRangeChoices()
    {
        twtest::ScriptedMessages msgs;
        QFETCH(int, period);
        QFETCH(int, channels);
        QFETCH(int, printer);
        QFETCH(int, voltageMode);
        QFETCH(int, shownPeriod);
        QFETCH(int, shownChannels);
        QFETCH(int, shownPrinter);
        QFETCH(int, shownMode);
        TTRSSetup s = TTRSSetup::Defaults();
        s.set<R::RmsPeriod>(quint16(period));
        s.set<R::RecordingChannels>(qint16(channels));
        s.set<R::PrinterType>(qint16(printer));
        s.set<R::VoltageMode>(qint16(voltageMode));
        auto e = openEditor(s);
        QVERIFY(e);
        QCOMPARE(e->GBoxPer->ItemIndex(), shownPeriod);
        QCOMPARE(e->RadioRec->ItemIndex(), shownChannels);
        QCOMPARE(e->RadioPrnType->ItemIndex(), shownPrinter);
        QCOMPARE(e->CBVMode->currentIndex(), shownMode);
        // Untouched, they are saved as they came; chosen again, as chosen.
        TTRSSetup saved = savedRecord(*e);
        QCOMPARE(int(saved.get<R::RmsPeriod>()), period);
        QCOMPARE(int(saved.get<R::RecordingChannels>()), channels);
        QCOMPARE(int(saved.get<R::PrinterType>()), printer);
        QCOMPARE(int(saved.get<R::VoltageMode>()), voltageMode);
        // A period other than the one shown is picked, so this is a real selection, and the chosen
        // index is what gets stored.
        e->GBoxPer->SetItemIndex(shownPeriod == 2 ? 1 : 2);
        saved = savedRecord(*e);
        QCOMPARE(int(saved.get<R::RmsPeriod>()), shownPeriod == 2 ? 1 : 2);
    }

    void triggersAreStoredWhenLeft()
    {
        twtest::ScriptedMessages msgs;
        TTRSSetup s = TTRSSetup::Defaults();
        auto e = openEditor(s);
        QVERIFY(e);
        // Edits belong to trigger index 2 and reach the record only when the combo moves away from
        // it.
        e->ComboTrgInt->setCurrentIndex(2);
        e->RadioType->Button(1)->click();
        QVERIFY(e->EditLevel->isEnabled());
        e->RadioChannel->SetItemIndex(3);
        e->EditLevel->setText(QStringLiteral("120.5"));
        e->EditInsens->setText(QStringLiteral("0.25"));
        e->ComboTrgInt->setCurrentIndex(6);
        // Moving to trigger 6 shows that trigger's own values, so the type control returns to 0.
        QCOMPARE(e->CurrentTrigger, 6);
        QCOMPARE(e->RadioType->ItemIndex(), 0);
        const TTRSSetup saved = savedRecord(*e);
        const TTRSTrigger t = saved.get<R::Triggers>(2);
        QCOMPARE(t.Type, qint16(1));
        QCOMPARE(t.Channel, qint16(3));
        QCOMPARE(t.Level, 120.5f);
        // The level is stored as a float, and the insensitiveness 0.25 is stored as 25 hundredths.
        QCOMPARE(t.Insensitiveness, quint16(25));
        // Shown again with its formats.
        e->ComboTrgInt->setCurrentIndex(2);
        // When trigger 2 is shown again, the level is formatted with two decimals, so 120.5 reads
        // 120.50.
        QCOMPARE(e->EditLevel->text(), QStringLiteral("120.50"));
        QCOMPARE(e->EditInsens->text(), QStringLiteral("0.25"));
        QVERIFY(msgs.texts().filter(QStringLiteral("conversion")).isEmpty());
    }

    void failedHundredthsKeepTheShownTrigger()
    {
        twtest::ScriptedMessages msgs;
        const TTRSSetup sample = twtest::sampleTrs();
        auto e = openEditor(sample);
        QVERIFY(e);
        const QByteArray before = readAll(e->SetupFileName);
        e->EditInsens->setText(QStringLiteral("0.125"));
        // Storing the shown trigger fails on 0.125 s. The combo snaps back to trigger 0 and the
        // bad text stays for correction.
        e->ComboTrgInt->setCurrentIndex(4);
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("'12.5' is not a valid integer value")});
        QCOMPARE(e->CurrentTrigger, 0);
        QCOMPARE(e->ComboTrgInt->currentIndex(), 0);
        QCOMPARE(e->EditInsens->text(), QStringLiteral("0.125"));
        // Nothing is written, and the close that asked to save is refused.
        QVERIFY(!e->ControlsToRecord());
        msgs.clear();
        // mrYes answers the save question, but the failed conversion stops both the save and the
        // close.
        msgs.push(mrYes);
        e->BtnCancel->click();
        QVERIFY(!e->IsClosed());
        QCOMPARE(msgs.texts(), (QStringList{"Save changes to active Setup file ?", "'12.5' is not a valid integer value"}));
        QCOMPARE(readAll(e->SetupFileName), before);
        // The same for a trigger time.
        e->EditInsens->setText(QStringLiteral("0.5"));
        // The insensitiveness is fixed first so that only the trigger time fails: 0.055 s is 5.5
        // hundredths, not whole.
        e->EditPostTrigger->setText(QStringLiteral("0.055"));
        QVERIFY(!e->ControlsToRecord());
    }

    void fieldChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString insens = "Insensitiveness must be from 0 to 1";
        const QString pre = "Pre-Trigger must be from 0.02 to 0.5";
        const QString post = "Post-Trigger must be from 0.05 to 10";
        // The bounds are inclusive: 0 and 1 pass, while -0.01 and 1.01 fail with the range
        // message.
        QTest::newRow("insens 0") << "EditInsens" << "0" << "";
        QTest::newRow("insens 1") << "EditInsens" << "1" << "";
        QTest::newRow("insens -0.01") << "EditInsens" << "-0.01" << insens;
        QTest::newRow("insens 1.01") << "EditInsens" << "1.01" << insens;
        QTest::newRow("insens text") << "EditInsens" << "x" << "Invalid float conversion";
        QTest::newRow("pre 0.02") << "EditPreTrigger" << "0.02" << "";
        QTest::newRow("pre 0.5") << "EditPreTrigger" << "0.5" << "";
        QTest::newRow("pre 0.01") << "EditPreTrigger" << "0.01" << pre;
        QTest::newRow("pre 0.51") << "EditPreTrigger" << "0.51" << pre;
        QTest::newRow("post 0.05") << "EditPostTrigger" << "0.05" << "";
        QTest::newRow("post 10") << "EditPostTrigger" << "10" << "";
        QTest::newRow("post 0.04") << "EditPostTrigger" << "0.04" << post;
        QTest::newRow("post 10.5") << "EditPostTrigger" << "10.5" << post;
    }
    void fieldChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        auto e = newEditor();
        e->ComboTrgInt->setCurrentIndex(1);
        e->RadioType->SetItemIndex(2); // the trigger's fields enabled
        auto *edit = e->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(text);
        twtest::ScriptedMessages msgs;
        QCOMPARE(e->RunExitCheck(edit), message.isEmpty());
        QCOMPARE(msgs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) {
            // On failure, focus goes back to the field and the page holding it is the one shown.
            QCOMPARE(e->focusWidget(), edit);
            QVERIFY(e->Page->currentWidget()->isAncestorOf(edit));
        }
    }

    void boundsAreStoredAsHundredths()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->EditInsens->setText(QStringLiteral("1"));
        e->EditPreTrigger->setText(QStringLiteral("0.02"));
        e->EditPostTrigger->setText(QStringLiteral("10"));
        // The inclusive bounds convert exactly to 100, 2 and 1000 hundredths.
        QVERIFY(e->ControlsToRecord());
        QCOMPARE(e->SetupRecord.get<R::Triggers>(0).Insensitiveness, quint16(100));
        QCOMPARE(e->SetupRecord.get<R::PreTrigger>(), qint16(2));
        QCOMPARE(e->SetupRecord.get<R::PostTrigger>(), qint16(1000));
    }

    void masksAndTheirBoxes()
    {
        twtest::ScriptedMessages msgs;
        TTRSSetup s = TTRSSetup::Defaults();
        // Bit k of a mask maps to box k. 0x20001 sets bits 0 and 17, and 0x18000 sets bits 15 and
        // 16.
        s.set<R::OrMask>(0x20001);  // Int. 1 and Ext. 2
        s.set<R::AndMask>(0x18000); // Int. 16 and Ext. 1
        s.set<R::GroupLogic>(1);
        auto e = openEditor(s);
        QVERIFY(e);
        for (std::size_t k = 0; k < 18; ++k) {
            QCOMPARE(e->CBoxOR[k]->isChecked(), k == 0 || k == 17);
            QCOMPARE(e->CBoxAND[k]->isChecked(), k == 15 || k == 16);
        }
        QCOMPARE(e->CBoxOR[17]->objectName(), QStringLiteral("CBoxORExt2"));
        QCOMPARE(e->CBoxAND[15]->objectName(), QStringLiteral("CBoxANDInt16"));
        QCOMPARE(e->CBoxAND[15]->text(), QStringLiteral("Int. 16"));
        e->CBoxOR[4]->setChecked(true);
        e->CBoxAND[16]->setChecked(false);
        QVERIFY(e->ControlsToRecord());
        // Checking OR box 4 adds 0x10 to give 0x20011. Unchecking AND box 16 removes 0x10000,
        // leaving 0x08000.
        QCOMPARE(e->SetupRecord.get<R::OrMask>(), quint32(0x20011));
        QCOMPARE(e->SetupRecord.get<R::AndMask>(), quint32(0x08000));
        e->BtnDefault->click();
        for (std::size_t k = 0; k < 18; ++k) {
            QVERIFY(e->CBoxOR[k]->isChecked());
            QVERIFY(!e->CBoxAND[k]->isChecked());
        }
        // The defaults button resets the boxes but not the group logic, which still shows the
        // loaded 1 rather than the new-setup 0.
        QCOMPARE(e->RadioGroups->ItemIndex(), 1);
    }

    void clearAllShowsTriggerOne()
    {
        twtest::ScriptedMessages msgs;
        const TTRSSetup sample = twtest::sampleTrs();
        auto e = openEditor(sample);
        QVERIFY(e);
        e->ComboTrgInt->setCurrentIndex(8);
        // In the sample, trigger 8 is not type 0, so the clear below visibly resets the type
        // shown.
        QCOMPARE(e->RadioType->ItemIndex(), 8);
        e->BtnClearAll->click();
        QCOMPARE(e->CurrentTrigger, 0);
        QCOMPARE(e->ComboTrgInt->currentText(), QStringLiteral("Trigger 1"));
        QCOMPARE(e->RadioType->ItemIndex(), 0);
        QVERIFY(e->ControlsToRecord());
        for (std::size_t i = 0; i < R::Triggers::count; ++i)
            QCOMPARE(e->SetupRecord.get<R::Triggers>(i), TTRSTrigger{});
        QCOMPARE(e->SetupRecord.get<R::OrMask>(), sample.get<R::OrMask>());
        QCOMPARE(e->SetupRecord.get<R::AndMask>(), sample.get<R::AndMask>());
    }

    void recorderInterval()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->CBoxStartStop->setChecked(false);
        QVERIFY(e->CalendarStartStop->isEnabled());
        e->CalendarStartStop->SetStart(QDateTime(QDate(2014, 3, 5), QTime(8, 30)));
        e->CalendarStartStop->SetFinish(QDateTime(QDate(2014, 3, 6), QTime(18, 0)));
        QVERIFY(e->ControlsToRecord());
        const QByteArray image = SetupFileImage(e->SetupRecord, SetupOrigin::Editor);
        // Each side is four time bytes, then the year as a two-digit word, then a day byte and a
        // month byte. 2014-03-05 08:30 gives 30 8 0 0, 14 0, 5, 3.
        const QByteArray expected = twtest::bytesOf({30, 8, 0, 0, 14, 0, 5, 3, 0, 18, 0, 0, 14, 0, 6, 3});
        QCOMPARE(image.mid(322, 16), expected);
        const QString path = dir_.filePath(QStringLiteral("interval.cfg"));
        QVERIFY(writeRaw(path, image));
        TTRSSetupDlg again(nullptr, folders_);
        QVERIFY(again.OpenSetupFile(path));
        QVERIFY(!again.CBoxStartStop->isChecked());
        QCOMPARE(again.CalendarStartStop->Start(), QDateTime(QDate(2014, 3, 5), QTime(8, 30)));
        QCOMPARE(again.CalendarStartStop->Finish(), QDateTime(QDate(2014, 3, 6), QTime(18, 0)));
        // Ticked: both day bytes 255, the rest of the interval kept.
        again.CBoxStartStop->setChecked(true);
        QVERIFY(again.ControlsToRecord());
        // Ticking sets both day bytes to 255 while keeping the year, month and stop time.
        QCOMPARE(again.SetupRecord.get<R::StartDate>(), (TSetupDate{2014, 255, 3}));
        QCOMPARE(again.SetupRecord.get<R::StopDate>(), (TSetupDate{2014, 255, 3}));
        QCOMPARE(again.SetupRecord.get<R::StopTime>(), (TSetupTime{0, 18, 0, 0}));
        // Opening the calendar on a side without a date puts the present there.
        again.CalendarStartStopPopup();
        QVERIFY(again.CalendarStartStop->Start().isValid());
    }

    void closeQuestions()
    {
        twtest::ScriptedMessages msgs;
        // Only the voltage mode changed: Save stays disabled, the close asks.
        auto e = openEditor(twtest::sampleTrs());
        QVERIFY(e);
        e->CBVMode->setCurrentIndex(0);
        QVERIFY(e->Modified);
        QVERIFY(!e->BtnSave->isEnabled());
        // mrNo answers the save question, so the editor closes without writing.
        msgs.push(mrNo);
        e->BtnCancel->click();
        QVERIFY(e->IsClosed());
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Save changes to active Setup file ?")});
        // Pages only looked at.
        msgs.clear();
        auto f = openEditor(twtest::sampleTrs());
        QVERIFY(f);
        // Only the page changes, with nothing edited, yet the close still asks.
        f->Page->setCurrentWidget(f->TabRecorder);
        msgs.push(mrNo);
        f->BtnCancel->click();
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Save changes to active Setup file ?")});
    }

    void f1AsksForTheSetupTopic()
    {
        twtest::ScriptedMessages msgs;
        QStringList topics;
        setHelpHandler([&](const QString &topic) { topics << topic; });
        auto e = newEditor();
        QTest::keyClick(e.get(), Qt::Key_F1);
        QTest::keyClick(e->EditLevel, Qt::Key_F1);
        // The handler is cleared afterwards so that no later test records into topics, which goes
        // out of scope here.
        setHelpHandler({});
        // F1 on the dialog and F1 on a child field ask for the same topic.
        QCOMPARE(topics, (QStringList{"Setup_Window", "Setup_Window"}));
    }
};

TW_TEST_MAIN(TestTrsEditor)
#include "tst_trseditor.moc"
