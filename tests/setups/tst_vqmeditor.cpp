// The VQM setup editor, never shown: order labels, record and controls, the checks,
// the order navigation, the System Events and SMS rules, the presets and the close
// questions.
#include "TestMain.h"

#include "EditorFixture.h"
#include "platform/Dialogs.h"
#include "platform/IPEdit.h"
#include "platform/RadioGroup.h"
#include "setups/HarmonicOrders.h"
#include "setups/SetupFile.h"
#include "setups/SetupVQMDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimeEdit>

#include <memory>

using namespace tw;
using twtest::readAll;
using twtest::writeRaw;
using R = TVQMSetup;

// Each private slot is a QtTest case. Tests build editors through the fixture, change controls or
// record fields, then compare the controls, the record words or the saved file bytes.
class TestVqmEditor : public QObject {
    Q_OBJECT

private:
    // folders_ below binds to a member of fx_, so fx_ must stay declared first; members are
    // initialised in declaration order.
    twtest::EditorFixture<TVQMSetupDlg, TVQMSetup> fx_;
    TSetupFolders &folders_ = fx_.folders;

    std::unique_ptr<TVQMSetupDlg> newEditor() { return fx_.newEditor(); }
    std::unique_ptr<TVQMSetupDlg> openBytes(const QByteArray &bytes) { return fx_.openBytes(bytes); }
    std::unique_ptr<TVQMSetupDlg> openEditor(const TVQMSetup &record) { return fx_.openEditor(record); }
    // decltype(fx_) reaches the fixture type's static helper without repeating its template
    // arguments. The second editor in modelBoxAndSampleChoice reopens e->SetupFileName after this
    // call, so the file has been written by then.
    static TVQMSetup savedRecord(TVQMSetupDlg &e) { return decltype(fx_)::savedRecord(e); }

private slots:
    // QtTest calls init() before every test function, so no editor, file or folder state carries
    // from one case to the next.
    void init() { fx_.reset(); }

    // Index 0 is "Thd" in both tables. The DC table puts "DC" at index 1, so from index 2 on it
    // names one order lower than its index: 2 is "1st" and 26 is "25th".
    void orderLabels()
    {
        const QStringList voltage{"Thd", "1st", "2nd", "3rd", "4th", "5th"};
        const QStringList current{"Thd", "DC", "1st", "2nd", "3rd", "4th"};
        for (int i = 0; i < 6; ++i) {
            QCOMPARE(HarmonicOrderName(i), voltage[i]);
            QCOMPARE(HarmonicOrderNameDC(i), current[i]);
        }
        // Orders 21 and 22 are pinned as "21th" and "22th": names past 20 take the "th" suffix
        // here.
        QCOMPARE(HarmonicOrderName(21), QStringLiteral("21th"));
        QCOMPARE(HarmonicOrderName(22), QStringLiteral("22th"));
        QCOMPARE(HarmonicOrderNameDC(26), QStringLiteral("25th"));
        // Each name must read back to its own index. The ranges, 0..40 and 0..26, are the ones
        // orderNavigation reaches for voltage flags and current flags.
        for (int i = 0; i <= 40; ++i)
            QCOMPARE(HarmonicLabelToOrder(HarmonicOrderName(i)), i);
        for (int i = 0; i <= 26; ++i)
            QCOMPARE(HarmonicLabelToOrderDC(HarmonicOrderNameDC(i)), i);
    }

    void newSetupShowsTheDefaults()
    {
        // msgs collects the message texts the editor raises, so each case can assert on them or on
        // their count.
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Reads the caption of the button the voltage period group has checked.
        QCOMPARE(e->GroupVPeriod->Button(e->GroupVPeriod->ItemIndex())->text(), QStringLiteral("10 minutes"));
        QCOMPARE(e->EditVLow->text(), QStringLiteral("10.0"));
        QCOMPARE(e->EditVHigh->text(), QStringLiteral("10.0"));
        QCOMPARE(e->EditVDelta->text(), QStringLiteral("5.0"));
        // Sample choice 1 is the one modelBoxAndSampleChoice gets from bits 8 and 14; the default
        // word 0x4143 has both of those bits.
        QCOMPARE(e->GroupVSamples->ItemIndex(), 1);
        QVERIFY(!e->CBoxModelRTU->isChecked());
        // Transients start unticked and disabled along with their advanced button.
        // modelBoxAndSampleChoice shows that ticking the RTU box enables both.
        QVERIFY(!e->CBoxV[8]->isChecked());
        QVERIFY(!e->CBoxV[8]->isEnabled());
        QVERIFY(!e->BtnTransientsAdv->isEnabled());
        QVERIFY(e->CBoxStartStop->isChecked());
        QCOMPARE(e->CSpinInterrSec->value(), 3);
        QCOMPARE(e->CSpinInterrMsec->value(), 0);
        QCOMPARE(e->EditOrderLim->text(), QStringLiteral("Thd"));
        QCOMPARE(e->EditFlkPlt->text(), QStringLiteral(" 12"));
        // A fresh editor counts as unmodified, so Save and Rename stay disabled until something
        // changes.
        QVERIFY(!e->Modified);
        QVERIFY(!e->BtnSave->isEnabled());
        QVERIFY(!e->BtnRename->isEnabled());
        // Shown and untouched, it still has nothing to save: closing asks nothing.
        e->show();
        QVERIFY(QTest::qWaitForWindowExposed(e.get()));
        QVERIFY(!e->BtnSave->isEnabled());
        // Because Modified is still false, Cancel closes at once, and msgs confirms no question
        // was shown.
        e->BtnCancel->click();
        QVERIFY(e->IsClosed());
        QCOMPARE(msgs.count(), 0);
    }

    void newSetupSavesItsDefaults()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // ControlsToRecord reports success; the defaults must pass every check.
        QVERIFY(e->ControlsToRecord());
        TVQMSetup expected = TVQMSetup::Defaults();
        // A model other than RTU writes the start waveform as bits 8 and 14: bit 9
        // of the new record's word is not kept.
        expected.set<R::VoltageFlags>(0x4143);
        // The server's address as the page shows it.
        TVQMSmsTarget server = expected.get<R::SmsTargets>(2);
        server.setTextValue(QStringLiteral("0.0.0.0"));
        expected.set<R::SmsTargets>(2, server);
        // The loop compares byte by byte over the expected size, so a failure names the first
        // offset that differs instead of dumping two arrays.
        const QByteArray got = e->SetupRecord.toByteArray(), want = expected.toByteArray();
        for (qsizetype i = 0; i < want.size(); ++i)
            QVERIFY2(got[i] == want[i], qPrintable(QStringLiteral("offset %1").arg(i)));
        // A new setup has all 16 System Events bits set.
        QCOMPARE(e->SetupRecord.get<R::SystemEventFlags>(), quint16(0xFFFF));
    }

    void openedFixtureSavesBackUnchanged()
    {
        twtest::ScriptedMessages msgs;
        const TVQMSetup sample = twtest::sampleVqm();
        auto e = openEditor(sample);
        QVERIFY(e);
        QVERIFY(!e->Modified);
        e->SaveSetupFile();
        // Bit 9 of the voltage word, no sample choice of an RTU, is not shown:
        // untouched, it is saved as it came.
        QCOMPARE(readAll(e->SetupFileName), SetupFileImage(sample, SetupOrigin::Editor));
        // The start year 2030 is still in the record after the save.
        QCOMPARE(e->SetupRecord.get<R::StartDate>().year, quint16(2030));
    }

    // The file holds the server address the page shows: "0.0.0.0" for none. A
    // record that held no text at all keeps it while the address is not changed.
    void serverAddressSavedAsShown()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetup s = twtest::sampleVqm();
        TVQMSmsTarget server = s.get<R::SmsTargets>(2);
        // Zeroing the text leaves the server target with no text at all, while the address box
        // still shows four zero parts.
        server.text.fill(0);
        s.set<R::SmsTargets>(2, server);
        auto e = openEditor(s);
        QVERIFY(e);
        QCOMPARE(e->EditIP->Text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(savedRecord(*e).get<R::SmsTargets>(2).textValue(), QString());
        e->EditIP->Field(2)->clear(); // a part left blank is 0
        e->EditIP->Field(3)->setText(QStringLiteral("7"));
        QCOMPARE(savedRecord(*e).get<R::SmsTargets>(2).textValue(), QStringLiteral("0.0.0.7"));
    }

    // The SMS boxes of every target page sit level with their event rows.
    void smsBoxesLevelWithTheirEvents()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->resize(1000, 760);
        e->show();
        e->PageControl->setCurrentWidget(e->TabSystem);
        // Labels are matched by exact text among TabSystem's QLabel descendants; the lambda
        // returns null when none matches.
        const QList<QLabel *> labels = e->TabSystem->findChildren<QLabel *>();
        const auto label = [&](const QString &text) -> QWidget * {
            for (QLabel *l : labels)
                if (l->text() == text)
                    return l;
            return nullptr;
        };
        // rows[b] is the widget that box b of each page must line up with: CBoxS from index 1 on,
        // then the two labels. The loop below reads ten rows, so CBoxS needs at least nine
        // entries.
        QList<QWidget *> rows;
        for (std::size_t b = 1; b < e->CBoxS.size(); ++b)
            rows << e->CBoxS[b];
        rows << label(QStringLiteral("Interruption")) << label(QStringLiteral("Events summary"));
        // Makes sure both labels were found before any geometry is read.
        QVERIFY(!rows.contains(nullptr));
        // Maps each widget's vertical centre into TabSystem coordinates, so boxes on different
        // target pages are measured on one scale.
        const auto middle = [&](QWidget *w) { return w->mapTo(e->TabSystem, QPoint(0, w->height() / 2)).y(); };
        for (int p = 0; p < 4; ++p) {
            e->PageControlPhone->setCurrentIndex(p);
            // QTRY_COMPARE waits for the layout to settle after the page switch before the
            // one-pixel checks below.
            QTRY_COMPARE(middle(e->CBoxSMS[std::size_t(p)][0]), middle(rows[0]));
            for (int b = 0; b < 10; ++b)
                QVERIFY2(qAbs(middle(e->CBoxSMS[std::size_t(p)][std::size_t(b)]) - middle(rows[b])) <= 1,
                         qPrintable(QStringLiteral("page %1, box %2: %3 against %4")
                                        .arg(p)
                                        .arg(b)
                                        .arg(middle(e->CBoxSMS[std::size_t(p)][std::size_t(b)]))
                                        .arg(middle(rows[b]))));
        }
        e->hide();
    }

    void rtuFileKeepsItsTransientChoices()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetup s = twtest::sampleVqm();
        // 0x2183 sets bits 0, 1, 7, 8 and 13. Bit 13 is one of the pair 0x3000 that
        // modelBoxAndSampleChoice treats as waveform members.
        s.set<R::VoltageFlags>(0x2183); // transients on, voltage samples only
        auto e = openEditor(s);
        QVERIFY(e);
        // Bit 8 ticks the transients box, and only WaveFormVoltage comes out true.
        QVERIFY(e->CBoxV[8]->isChecked());
        QVERIFY(e->WaveFormVoltage);
        QVERIFY(!e->WaveFormCurrent);
        // Saving writes back the same word, 0x2183.
        QCOMPARE(savedRecord(*e).get<R::VoltageFlags>(), quint16(0x2183));
    }

    void yearsAndOlderSizes()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetup s = TVQMSetup::Defaults();
        // The braced values come out as day, then month: {94, 1, 2} is shown as 1 February.
        s.set<R::StartDate>({94, 1, 2});
        s.set<R::StopDate>({95, 3, 4});
        auto e = openBytes(s.toByteArray());
        QVERIFY(e);
        // The two-digit years are widened differently: start 94 becomes 2094, finish 95 becomes
        // 1995.
        QCOMPARE(e->CalendarStartStop->Start().date(), QDate(2094, 2, 1));
        QCOMPARE(e->CalendarStartStop->Finish().date(), QDate(1995, 4, 3));
        e->CalendarStartStop->SetFinish(QDateTime(QDate(2003, 4, 3), QTime(1, 2)));
        e->SaveSetupFile();
        // The word at byte offset 80 of the saved file is 3 for the finish year 2003.
        QCOMPARE(twtest::wordAt(readAll(e->SetupFileName), 80), quint16(3));

        // 400 bytes: the current harmonics of a new setup, global enable clear.
        TVQMSetup full = TVQMSetup::Defaults();
        // This flag for order 0 is set past byte 400. The unticked boxes below show that the short
        // file's missing part is not read.
        full.set<R::CurrentHarmonicFlags>(0, 7);
        auto old = openBytes(full.toByteArray().left(400));
        QVERIFY(old);
        // Period index 2, high limit "8.0" and limit 1 = 1.0 are what the editor fills in for the
        // missing current harmonics.
        QCOMPARE(old->GroupHiPeriod->ItemIndex(), 2);
        QCOMPARE(old->EditHiHigh->text(), QStringLiteral("8.0"));
        QCOMPARE(old->SetupRecord.get<R::CurrentHarmonicLimits>(1), 1.0f);
        for (QCheckBox *c : old->CBoxHi)
            QVERIFY(!c->isChecked());
        QVERIFY(!old->CBoxHiGlobal->isChecked());
        old->SaveSetupFile();
        // The short file is written back at full size: 735 bytes.
        QCOMPARE(readAll(old->SetupFileName).size(), qsizetype(735));
    }

    void modelBoxAndSampleChoice_data()
    {
        QTest::addColumn<bool>("rtu");
        QTest::addColumn<int>("flags");
        QTest::addColumn<int>("shown");
        QTest::addColumn<bool>("transients");
        // Columns: model, voltage word, expected sample choice, expected transients tick. Bits 8
        // and 14 tick transients only for RTU. Bit 9 alone shows choice 0; bit 15, with or without
        // bit 9, shows choice 2.
        QTest::newRow("RTU bits 8, 14") << true << 0x4100 << 1 << true;
        QTest::newRow("other bits 8, 14") << false << 0x4100 << 1 << false;
        QTest::newRow("other bit 9 alone") << false << 0x0200 << 0 << false;
        QTest::newRow("other bits 9, 15") << false << 0x8200 << 2 << false;
        QTest::newRow("RTU bit 15") << true << 0x8000 << 2 << false;
        QTest::newRow("RTU none") << true << 0x0000 << 0 << false;
    }
    void modelBoxAndSampleChoice()
    {
        QFETCH(bool, rtu);
        QFETCH(int, flags);
        QFETCH(int, shown);
        QFETCH(bool, transients);
        twtest::ScriptedMessages msgs;
        TVQMSetup s = TVQMSetup::Defaults();
        s.set<R::AnalyzerModel>(rtu ? R::RtuModel : 0);
        s.set<R::VoltageFlags>(quint16(flags));
        auto e = openEditor(s);
        QVERIFY(e);
        QCOMPARE(e->CBoxModelRTU->isChecked(), rtu);
        QCOMPARE(e->GroupVSamples->ItemIndex(), shown);
        QCOMPARE(e->CBoxV[8]->isChecked(), transients);
        // Written back by the model's rule.
        QVERIFY(e->ControlsToRecord());
        TVQMSetup expected = s;
        // The expected word is rebuilt by rule. Transients give 0x100, and setWaveform adds the
        // bits for the shown choice. For example, RTU with 0x4100 gives 0x100, then choice 1 is
        // added, and 0x4100 & 0x3000 adds nothing.
        expected.set<R::VoltageFlags>(quint16(transients ? 0x100 : 0));
        expected.setWaveform(VqmWaveform(shown));
        // An RTU record also keeps whatever bits 12 and 13 the file had.
        if (rtu) // the waveform members start ticked when no file bit clears them
            expected.set<R::VoltageFlags>(expected.get<R::VoltageFlags>() | quint16(flags & 0x3000));
        QCOMPARE(e->SetupRecord.get<R::VoltageFlags>(), expected.get<R::VoltageFlags>());
        // Ticking the model box and saving stores 2; reopened, it is ticked.
        if (!rtu) {
            e->CBoxModelRTU->setChecked(true);
            // Ticking the RTU box enables the transients box and its advanced button at once.
            QVERIFY(e->CBoxV[8]->isEnabled());
            QVERIFY(e->BtnTransientsAdv->isEnabled());
            QCOMPARE(savedRecord(*e).get<R::AnalyzerModel>(), quint8(2));
            // A second editor on the stack opens the file e has just saved, to prove the model
            // tick comes back from disk.
            TVQMSetupDlg again(nullptr, folders_);
            QVERIFY(again.OpenSetupFile(e->SetupFileName));
            QVERIFY(again.CBoxModelRTU->isChecked());
        }
    }

    void interruptionBothWays_data()
    {
        QTest::addColumn<int>("stored");
        QTest::addColumn<int>("seconds");
        QTest::addColumn<int>("msec");
        // The stored value counts in 10 ms steps. 45000 is 450 s. 60099 is 600 s plus 99 steps,
        // shown as 990 ms. Writing the controls back must give the stored number exactly.
        QTest::newRow("45000") << 45000 << 450 << 0;
        QTest::newRow("60099") << 60099 << 600 << 990;
        QTest::newRow("300") << 300 << 3 << 0;
    }
    void interruptionBothWays()
    {
        QFETCH(int, stored);
        QFETCH(int, seconds);
        QFETCH(int, msec);
        twtest::ScriptedMessages msgs;
        TVQMSetup s = TVQMSetup::Defaults();
        s.set<R::MinInterruption>(quint16(stored));
        auto e = openEditor(s);
        QVERIFY(e);
        QCOMPARE(e->CSpinInterrSec->value(), seconds);
        QCOMPARE(e->CSpinInterrMsec->value(), msec);
        QVERIFY(e->ControlsToRecord());
        QCOMPARE(int(e->SetupRecord.get<R::MinInterruption>()), stored);
    }

    void summaryTime()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetup s = TVQMSetup::Defaults();
        // Hour 25 is not a valid time, so the time box shows 00:00, and the minute 10 does not
        // show either.
        s.set<R::SummaryHour>(25);
        s.set<R::SummaryMinute>(10);
        auto e = openEditor(s);
        QVERIFY(e);
        QCOMPARE(e->DataTimeSMS->time(), QTime(0, 0));
        e->DataTimeSMS->setTime(QTime(21, 45));
        QVERIFY(e->ControlsToRecord());
        QCOMPARE(e->SetupRecord.get<R::SummaryHour>(), quint8(21));
        // Setting 21:45 writes hour 21 and minute 45 as separate bytes.
        QCOMPARE(e->SetupRecord.get<R::SummaryMinute>(), quint8(45));
    }

    void orderNavigation()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Voltage limits: 0 and 2 are neighbours, 25 the last.
        e->SpinOrderLimClick(-1);
        QCOMPARE(e->OrderLim, 0);
        // Voltage limits skip order 1, so one step up from Thd lands on "2nd", whose default limit
        // shows as "2.0".
        e->SpinOrderLimClick(1);
        QCOMPARE(e->EditOrderLim->text(), QStringLiteral("2nd"));
        QCOMPARE(e->EditHHigh->text(), QStringLiteral("2.0"));
        e->SpinOrderLimClick(-1);
        QCOMPARE(e->EditOrderLim->text(), QStringLiteral("Thd"));
        // Thirty steps up stop at order 25, the last order with a limit.
        for (int i = 0; i < 30; ++i)
            e->SpinOrderLimClick(1);
        QCOMPARE(e->OrderLim, 25);
        QCOMPARE(e->EditOrderLim->text(), QStringLiteral("25th"));
        // A limit out of range stops the move, and stays stored.
        e->EditHHigh->setText(QStringLiteral("150"));
        // A limit of 150 is refused when leaving the order: the message appears and OrderLim stays
        // at 25.
        e->SpinOrderLimClick(-1);
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Harmonic Range must be from 0.0 to 100 %")});
        QCOMPARE(e->OrderLim, 25);
        e->EditHHigh->setText(QStringLiteral("7.5"));
        // Once 7.5 is valid, leaving order 25 writes it into that order's slot of the voltage
        // limit table.
        e->SpinOrderLimClick(-1);
        QCOMPARE(e->SetupRecord.get<R::VoltageHarmonicLimits>(25), 7.5f);
        // Voltage flags run to order 40.
        for (int i = 0; i < 45; ++i)
            e->SpinOrderFlagClick(1);
        QCOMPARE(e->OrderFlag, 40);
        QCOMPARE(e->EditOrderFlag->text(), QStringLiteral("40th"));
        // Current tables skip the fundamental: DC, then "2nd"; 26 the last.
        e->SpinOrderLimHiClick(1);
        QCOMPARE(e->EditOrderLimCurr->text(), QStringLiteral("DC"));
        e->SpinOrderLimHiClick(1);
        QCOMPARE(e->EditOrderLimCurr->text(), QStringLiteral("2nd"));
        e->SpinOrderLimHiClick(-1);
        QCOMPARE(e->OrderLimCurr, 1);
        // Current flag steps stop at index 26, named "25th".
        for (int i = 0; i < 30; ++i)
            e->SpinOrderFlagHiClick(1);
        QCOMPARE(e->OrderFlagCurr, 26);
        QCOMPARE(e->EditOrderFlagCurr->text(), QStringLiteral("25th"));
        // Flags are stored when left.
        e->CBoxHi[1]->setChecked(true);
        e->SpinOrderFlagHiClick(-1);
        QCOMPARE(e->SetupRecord.get<R::CurrentHarmonicFlags>(26), quint16(0x02));
        QCOMPARE(e->OrderFlagCurr, 25);
    }

    void rangeChecks_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        const QString vnom = "Nominal Value must be from 0.0 to 500000 V";
        const QString volt = "Voltage Range must be from 0.0 to 100 %";
        const QString delta = "Voltage Increment must be from 0.0 to 10 %";
        const QString hz = "Frequency Range must be from 0.0 to 100 %";
        const QString unb = "Unbalance Range must be from 0.0 to 100 %";
        const QString harm = "Harmonic Range must be from 0.0 to 100 %";
        const QString flk = "Flicker Range must be from 0.0 to 100 p.u.";
        const QString plt = "Sliding PLT window duration must be from 1 to 150 periods";
        const QString power = "Power and Current limits must be positive values.";
        const QString soglia = "Harmonic current threshold must be from 0.0 to 1000 A";
        const struct {
            const char *field;
            const char *low, *lowOut, *high, *highOut;
            QString message;
        } rows[] = {
            {"EditVNom", "0", "-0.1", "500000", "500000.5", vnom},
            {"EditVLow", "0", "-0.1", "100", "100.1", volt},
            {"EditVHigh", "0", "-0.1", "100", "100.1", volt},
            {"EditVDelta", "0", "-0.1", "10", "10.1", delta},
            {"EditHzLow", "0", "-0.1", "100", "100.1", hz},
            {"EditHzHigh", "0", "-0.1", "100", "100.1", hz},
            {"EditUnbHigh", "0", "-0.1", "100", "100.1", unb},
            {"EditHHigh", "0", "-0.1", "100", "100.1", harm},
            {"EditIHHigh", "0", "-0.1", "100", "100.1", harm},
            {"EditHiHigh", "0", "-0.1", "100", "100.1", harm},
            {"EditFlkHigh", "0", "-0.1", "100", "100.1", flk},
            {"EditFlkPlt", "1", "0", "150", "151", plt},
            {"EditWHighP", "0", "-1", "1e9", "-0.5", power},
            {"EditWHighC", "0", "-1", "5", "-5", power},
            {"EditHiSoglia", "0", "-0.1", "1000", "1000.5", soglia},
        };
        // Each range row gives four cases: both edges accepted with no message, and a value just
        // past each edge refused with that field's message.
        for (const auto &r : rows) {
            QTest::addRow("%s %s", r.field, r.low) << r.field << r.low << QString();
            QTest::addRow("%s %s", r.field, r.lowOut) << r.field << r.lowOut << r.message;
            QTest::addRow("%s %s", r.field, r.high) << r.field << r.high << QString();
            QTest::addRow("%s %s", r.field, r.highOut) << r.field << r.highOut << r.message;
        }
        // These cases pin the exact outcomes: 65537 passes and 65535 is refused for EditFlkPlt.
        // Text with letters fails conversion, with separate messages for integer and float fields.
        QTest::newRow("EditFlkPlt 65537") << "EditFlkPlt" << "65537" << QString();
        QTest::newRow("EditFlkPlt 65535") << "EditFlkPlt" << "65535" << plt;
        QTest::newRow("EditFlkPlt letters") << "EditFlkPlt" << "1x" << "Invalid integer conversion";
        QTest::newRow("EditVLow letters") << "EditVLow" << "x" << "Invalid float conversion";
    }
    void rangeChecks()
    {
        QFETCH(QString, field);
        QFETCH(QString, text);
        QFETCH(QString, message);
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Fields are found by objectName, so each data row's field must match a control's object
        // name exactly.
        auto *edit = e->findChild<QLineEdit *>(field);
        QVERIFY(edit);
        edit->setText(text);
        QCOMPARE(e->RunExitCheck(edit), message.isEmpty());
        QCOMPARE(msgs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
        // After a refusal, focus returns to the refused field and the tab holding it becomes
        // current.
        if (!message.isEmpty()) {
            QCOMPARE(e->focusWidget(), edit);
            QVERIFY(e->PageControl->currentWidget()->isAncestorOf(edit));
        }
    }

    void limitIsStoredEvenWhenRefused()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->EditHiHigh->setText(QStringLiteral("120"));
        // 120 is over the 100 % limit, so the check fails, yet 120 is already stored in current
        // limit 0.
        QVERIFY(!e->RunExitCheck(e->EditHiHigh));
        QCOMPARE(e->SetupRecord.get<R::CurrentHarmonicLimits>(0), 120.0f);
        e->EditVNom->setText(QStringLiteral("400"));
        // An accepted value is stored the same way: 400 V nominal.
        QVERIFY(e->RunExitCheck(e->EditVNom));
        QCOMPARE(e->SetupRecord.get<R::NominalVoltage>(), 400.0f);
    }

    void phoneNumbers_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        // Empty and up to 24 digits pass; 25 digits or a letter is refused. "1e5" is pinned as
        // accepted.
        QTest::newRow("empty") << "" << "";
        QTest::newRow("24 digits") << QString(24, QLatin1Char('1')) << "";
        QTest::newRow("25 digits") << QString(25, QLatin1Char('1')) << "Phone number is too long: max. length is 24 digits.";
        QTest::newRow("12a4") << "12a4" << "Wrong phone number: only numeric digits are allowed.";
        QTest::newRow("1e5") << "1e5" << "";
    }
    void phoneNumbers()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->EditPhoneNo->setText(text);
        QCOMPARE(e->RunExitCheck(e->EditPhoneNo), message.isEmpty());
        QCOMPARE(msgs.texts(), message.isEmpty() ? QStringList() : QStringList{message});
    }

    void phoneFieldsHoldWhatTheRecordHolds()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // Phone 1 holds up to 31 characters; phones 2 and 3 hold 15.
        QCOMPARE(e->EditPhoneNo->maxLength(), 31);
        QCOMPARE(e->EditPhoneNo_2->maxLength(), 15);
        QCOMPARE(e->EditPhoneNo_3->maxLength(), 15);
        // QLineEdit cuts text set past its maxLength, so only 15 sevens remain.
        e->EditPhoneNo_2->setText(QString(20, QLatin1Char('7'))); // typed: cut at 15
        QVERIFY(e->ControlsToRecord());
        // SmsTargets index 0 holds phone 2's number, and index 1 holds phone 3's, which is empty
        // here.
        QCOMPARE(e->SetupRecord.get<R::SmsTargets>(0).textValue(), QString(15, QLatin1Char('7')));
        QCOMPARE(e->SetupRecord.get<R::SmsTargets>(1).textValue(), QString());
    }

    void smsNeedsATarget()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->PageControl->setCurrentWidget(e->TabGeneral);
        // Phone 2: the focus goes to its number, its pages brought forward.
        e->CBoxSMS[1][3]->setChecked(true);
        // A missing number is only warned about: the check still returns true.
        QVERIFY(e->RunExitCheck(e->CBoxSMS[1][3]));
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Cannot dial SMS without phone number.")});
        // The warning moves focus to the phone 2 number and brings TabSystem and page Phone2 to
        // the front.
        QCOMPARE(e->focusWidget(), e->EditPhoneNo_2);
        QCOMPARE(e->PageControl->currentWidget(), e->TabSystem);
        QCOMPARE(e->PageControlPhone->currentWidget(), e->Phone2);
        e->EditPhoneNo_2->setText(QStringLiteral("12345"));
        msgs.clear();
        QVERIFY(e->RunExitCheck(e->CBoxSMS[1][3]));
        QCOMPARE(msgs.count(), 0);
        // Leaving "Clock calendar preset" checks page Phone 1.
        e->CBoxSMS[0][9]->setChecked(true);
        // The check of row 9 on page Phone 1 runs here when CBoxS[1] is left, not when the SMS box
        // itself is left.
        QVERIFY(e->RunExitCheck(e->CBoxS[1]));
        QCOMPARE(e->focusWidget(), e->EditPhoneNo);
        QCOMPARE(e->PageControlPhone->currentWidget(), e->Phone1);
        // The server: blank fields and 0.0.0.0 are no address.
        e->CBoxSMS[3][8]->setChecked(true);
        for (const QString &address : {QStringLiteral("0.0.0.0"), QStringLiteral("10.1.7.4")}) {
            e->EditIP->SetText(address);
            if (address.startsWith(QLatin1String("10")))
                e->EditIP->Field(2)->clear(); // a field left blank
            msgs.clear();
            e->RunExitCheck(e->CBoxSMS[3][8]);
            QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Cannot active a server connection without IP address.")});
            QCOMPARE(e->PageControlPhone->currentWidget(), e->IPAddress);
        }
        e->EditIP->SetText(QStringLiteral("10.1.2.4"));
        msgs.clear();
        e->RunExitCheck(e->CBoxSMS[3][8]);
        QCOMPARE(msgs.count(), 0);
        // A full address passes, and ControlsToRecord writes it as the server target's text.
        QVERIFY(e->ControlsToRecord());
        QCOMPARE(e->SetupRecord.get<R::SmsTargets>(2).textValue(), QStringLiteral("10.1.2.4"));
    }

    void smsEnabling()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        // With no SMS box ticked, the thresholds button and the interruption spin start disabled.
        QVERIFY(!e->BtnThresholds->isEnabled());
        QVERIFY(!e->CSpinInterrSec->isEnabled());
        // Row 9 of page 3 enables the thresholds button and the summary time, and unticking it
        // disables them again.
        e->CBoxSMS[2][9]->setChecked(true); // CBoxSMS11_3
        QCOMPARE(e->CBoxSMS[2][9]->objectName(), QStringLiteral("CBoxSMS11_3"));
        QVERIFY(e->BtnThresholds->isEnabled());
        QVERIFY(e->DataTimeSMS->isEnabled());
        e->CBoxSMS[2][9]->setChecked(false);
        QVERIFY(!e->BtnThresholds->isEnabled());
        QVERIFY(!e->DataTimeSMS->isEnabled());
        // Row 8 of the server page enables both interruption spins.
        e->CBoxSMS[3][8]->setChecked(true); // CBoxSMS10_4
        QVERIFY(e->CSpinInterrSec->isEnabled());
        QVERIFY(e->CSpinInterrMsec->isEnabled());
        // Unticking "Archives erasing" disables its four boxes and keeps their ticks.
        QCOMPARE(e->CBoxS[4]->objectName(), QStringLiteral("CBoxS5"));
        e->CBoxSMS[1][3]->setChecked(true);
        // Unticking CBoxS[4] disables row 3 on all four pages, but page 2's tick stays.
        e->CBoxS[4]->setChecked(false);
        for (const auto &page : e->CBoxSMS)
            QVERIFY(!page[3]->isEnabled());
        QVERIFY(e->CBoxSMS[1][3]->isChecked());
        // The page label follows the target page.
        e->PageControlPhone->setCurrentWidget(e->IPAddress);
        QVERIFY(!e->LabelServerIP->isHidden());
        QVERIFY(e->LabelPhoneNo->isHidden());
    }

    // Each target page's caption sits right above the box it names, below the
    // page's last "Send SMS" box.
    void targetCaptionsAboveTheirBoxes()
    {
        twtest::ScriptedMessages msgs;
        auto e = newEditor();
        e->show();
        QVERIFY(QTest::qWaitForWindowExposed(e.get()));
        e->PageControl->setCurrentWidget(e->TabSystem);
        const std::array<QWidget *, 4> boxes{e->EditPhoneNo, e->EditPhoneNo_2, e->EditPhoneNo_3, e->EditIP};
        for (int p = 0; p < 4; ++p) {
            e->PageControlPhone->setCurrentIndex(p);
            // The short wait plus the posted LayoutRequest lets the page switch finish its layout
            // before geometry is read.
            QTest::qWait(1);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            QLabel *caption = p == 3 ? e->LabelServerIP : e->LabelPhoneNo;
            QVERIFY(caption->isVisible());
            const QWidget *page = e->PageControlPhone->currentWidget();
            const QRect label(caption->mapTo(page, QPoint(0, 0)), caption->size());
            const QRect box(boxes[size_t(p)]->mapTo(page, QPoint(0, 0)), boxes[size_t(p)]->size());
            const QRect last(e->CBoxSMS[size_t(p)][9]->mapTo(page, QPoint(0, 0)), e->CBoxSMS[size_t(p)][9]->size());
            // The caption must end above its box with at most 12 pixels between them, and must
            // start below the page's row 9 box.
            QVERIFY2(label.bottom() < box.top() && box.top() - label.bottom() <= 12 && label.top() > last.bottom(),
                     qPrintable(QStringLiteral("page %1: caption %2, box %3, last box %4").arg(p)
                                    .arg(label.y()).arg(box.y()).arg(last.y())));
        }
    }

    void smsWords()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetup s = TVQMSetup::Defaults();
        // Phone 1's word sets bit 0; target 1, which is page 3, has bits 1 and 10 but not bit 0.
        s.set<R::Phone1SmsFlags>(0x0001);          // bit 0 alone
        TVQMSmsTarget t = s.get<R::SmsTargets>(1);
        t.flags = 0x0402;                           // clock preset and summary, no bit 0
        s.set<R::SmsTargets>(1, t);
        auto e = openEditor(s);
        QVERIFY(e);
        // Bit 0 of Phone1SmsFlags shows as row 0 of page 3.
        QVERIFY(e->CBoxSMS[2][0]->isChecked());
        QVERIFY(e->CBoxSMS[2][9]->isChecked());
        QVERIFY(e->ControlsToRecord());
        // Writing back clears Phone1SmsFlags and moves bit 0 into target 1's word: 0x0402 | 0x0001
        // = 0x0403.
        QCOMPARE(e->SetupRecord.get<R::Phone1SmsFlags>(), quint16(0));
        QCOMPARE(e->SetupRecord.get<R::SmsTargets>(1).flags, quint16(0x0403));
    }

    void presetsAsData()
    {
        const TVQMSetup fixture = twtest::sampleVqm();
        // Each call applies a preset to a copy of the sample and compares every flag word. Voltage
        // harmonic orders 0..25 expect hLow and 26..40 expect hHigh. A summary or targets argument
        // of -1 means the sample's own value must survive.
        const auto check = [&](VqmPreset preset, quint16 v, quint16 hz, quint16 unb, quint16 hLow, quint16 hHigh,
                               quint16 hEnable, quint16 flk, quint16 power, quint16 hi, quint16 hiEnable, quint16 ih,
                               quint16 sys, quint16 phone1, int summary, int targets) {
            TVQMSetup r = fixture;
            ApplyVqmPreset(r, preset);
            QCOMPARE(r.get<R::VoltageFlags>(), v);
            QCOMPARE(r.get<R::FrequencyFlags>(), hz);
            QCOMPARE(r.get<R::UnbalanceFlags>(), unb);
            for (std::size_t i = 0; i < 41; ++i)
                QCOMPARE(r.get<R::VoltageHarmonicFlags>(i), i <= 25 ? hLow : hHigh);
            QCOMPARE(r.get<R::VoltageHarmonicEnable>(), hEnable);
            QCOMPARE(r.get<R::FlickerFlags>(), flk);
            QCOMPARE(r.get<R::PowerFlags>(), power);
            for (std::size_t i = 0; i < 27; ++i)
                QCOMPARE(r.get<R::CurrentHarmonicFlags>(i), hi);
            QCOMPARE(r.get<R::CurrentHarmonicEnable>(), hiEnable);
            QCOMPARE(r.get<R::InterharmonicRecorder>(), ih);
            QCOMPARE(r.get<R::SystemEventFlags>(), sys);
            QCOMPARE(r.get<R::Phone1SmsFlags>(), phone1);
            QCOMPARE(int(r.get<R::SummaryEventTypes>()), summary < 0 ? int(fixture.get<R::SummaryEventTypes>()) : summary);
            for (std::size_t t = 0; t < 4; ++t)
                QCOMPARE(int(r.get<R::SmsTargets>(t).flags),
                         targets < 0 ? int(fixture.get<R::SmsTargets>(t).flags) : targets);
            // Limits, periods, texts, dates and the energy recorder stay.
            QCOMPARE(r.get<R::CurrentHarmonicLimits>(5), 7.5f);
            QCOMPARE(r.get<R::VoltagePeriod>(), fixture.get<R::VoltagePeriod>());
            QCOMPARE(r.nodeName(), fixture.nodeName());
            QCOMPARE(r.get<R::StartDate>(), fixture.get<R::StartDate>());
            QCOMPARE(r.get<R::EnergyEnable>(), fixture.get<R::EnergyEnable>());
            QCOMPARE(r.get<R::SmsTargets>(2).textValue(), QStringLiteral("192.168.10.200"));
        };
        // Standard leaves the summary types and the target words as the sample has them.
        check(VqmPreset::Standard, 0x4043, 0x43, 0x43, 0x43, 0, 1, 0x13, 0x1FE, 7, 0, 3, 0, 0, -1, -1);
        check(VqmPreset::DisableAll, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        // Full sets every flag word to 0xFFFF, both enables to 1 and the interharmonic recorder to
        // 3.
        check(VqmPreset::Full, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 1, 0xFFFF, 0xFFFF, 0xFFFF, 1, 3, 0xFFFF, 0xFFFF,
              0xFFFF, 0xFFFF);
        TVQMSetup r = fixture;
        ApplyVqmPreset(r, VqmPreset::Full);
        // Unlike the others, Default replaces the whole record: after Full, the bytes equal
        // Defaults exactly, texts and limits included.
        ApplyVqmPreset(r, VqmPreset::Default);
        QCOMPARE(r.toByteArray(), TVQMSetup::Defaults().toByteArray());
    }

    void presetsRefillTheControls()
    {
        twtest::ScriptedMessages msgs;
        auto e = openEditor(twtest::sampleVqm());
        QVERIFY(e);
        e->EditVLow->setText(QStringLiteral("15"));
        // The edited voltage low value passes its check before the preset runs.
        QVERIFY(e->RunExitCheck(e->EditVLow));
        // The navigation moved the shown current entries.
        e->SpinOrderFlagHiClick(1);
        // Four steps from Thd reach position 5, whose limit in the sample is 7.5, as presetsAsData
        // checks.
        for (int i = 0; i < 4; ++i) // Thd, DC, 2nd, 3rd, 4th: entry 5
            e->SpinOrderLimHiClick(1);
        e->Modified = false;
        e->ItemVQMDisableAll->trigger();
        // After the preset, the controls show 10.0 rather than the 15 typed before.
        QCOMPARE(e->EditVLow->text(), QStringLiteral("10.0"));
        // The current flag position is back on DC, and the current limit box matches the name of
        // the order it keeps.
        QCOMPARE(e->EditOrderFlagCurr->text(), QStringLiteral("DC"));
        QCOMPARE(e->EditOrderLimCurr->text(), HarmonicOrderNameDC(e->OrderLimCurr));
        QCOMPARE(e->EditHiHigh->text(), QStringLiteral("7.5"));
        QVERIFY(e->Modified);
        QVERIFY(!e->CBoxV[0]->isChecked());
        // A preset that changes nothing a control shows still marks the change.
        e->ItemVQMDisableAll->trigger();
        e->Modified = false;
        e->ItemVQMDisableAll->trigger();
        QVERIFY(e->Modified);
        // Enable Medium leaves power box 0 unticked and ticks boxes 1 to 8.
        e->ItemVQMEnableMedium->trigger();
        QVERIFY(!e->CBoxW[0]->isChecked());
        for (std::size_t k = 1; k < 9; ++k)
            QVERIFY(e->CBoxW[k]->isChecked());
    }

    void changesThatMarkTheSetup()
    {
        twtest::ScriptedMessages msgs;
        auto e = openEditor(twtest::sampleVqm());
        QVERIFY(e);
        // Choosing another harmonic mode marks the setup; saving clears the mark.
        e->GroupHMode->SetItemIndex(1);
        QVERIFY(e->Modified);
        e->SaveSetupFile();
        QVERIFY(!e->Modified);
        // Editing the address box marks the setup again and re-enables Save.
        e->EditIP->SetText(QStringLiteral("10.0.0.9"));
        QVERIFY(e->Modified);
        QVERIFY(e->BtnSave->isEnabled());
    }
};

TW_TEST_MAIN(TestVqmEditor)
#include "tst_vqmeditor.moc"
