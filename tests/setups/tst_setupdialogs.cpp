// The VQM editor's sub-dialogs, never shown: the harmonics selection with the
// editor's copy and cancel buttons, the transients dialog and the SMS thresholds;
// and Enter in the fields of every editor and dialog, shown.
#include "TestMain.h"

#include "platform/Dialogs.h"
#include "platform/RadioGroup.h"
#include "setups/ExpHarm.h"
#include "setups/SMSThreshold.h"
#include "setups/SetupPWHDlg.h"
#include "setups/SetupTRSDlg.h"
#include "setups/SetupTransients.h"
#include "setups/SetupVQMDlg.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace tw;
using R = TVQMSetup;

namespace {

// Texts of every row, top to bottom, so a list's contents can be compared with QCOMPARE.
QStringList items(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Replaces the selection with the rows whose text matches exactly; every text must be in the list,
// since first() is taken on the matches without a check.
void select(QListWidget *list, const QStringList &texts)
{
    list->clearSelection();
    for (const QString &t : texts)
        list->findItems(t, Qt::MatchExactly).first()->setSelected(true);
}

// Harmonic orders for a voltage list: 0, then 2 to 40, 40 values with 1 left out; with {0} as the
// destination, 39 of them stay in the source.
QVector<qint16> voltageSource()
{
    QVector<qint16> s{0};
    for (qint16 i = 2; i <= 40; ++i)
        s << i;
    return s;
}

} // namespace

// Drives the setup editors' sub-dialogs, either directly or through the editor's buttons, and
// checks what each writes back into the setup record.
class TestSetupDialogs : public QObject {
    Q_OBJECT

private:
    // Backs the three setup folders that every editor is built with.
    QTemporaryDir dir_;
    TSetupFolders folders_;

    // Runs the editor's next modal dialog through `drive`, which returns its result.
    template <typename Dialog>
    static twtest::ScriptedModal driving(std::function<int(Dialog *)> drive)
    {
        return twtest::ScriptedModal([drive](QDialog *d) {
            auto *dlg = qobject_cast<Dialog *>(d);
            // The callback gets whatever dialog opens; a dialog of another class is rejected
            // without calling drive, so a script never drives the wrong dialog.
            return dlg ? drive(dlg) : int(QDialog::Rejected);
        });
    }

private slots:
    void init()
    {
        // Qt Test calls init before each test function, so every test starts with all three
        // folders in the temporary directory and an empty message log.
        folders_ = {dir_.path(), dir_.path(), dir_.path()};
        clearMessageLog();
    }

    // Enter in a field presses no button that changes or opens something: the
    // editors have no default button, the dialogs only their OK button. A button
    // that closes without a change (Cancel) takes Enter only while it has the focus.
    void enterInFieldsPressesOnlyOk()
    {
        twtest::ScriptedMessages msgs;
        // Every modal dialog reached while the fields are exercised is rejected by this callback.
        twtest::ScriptedModal modal([](QDialog *) { return int(QDialog::Rejected); });
        // The SMS thresholds form edits this record through a pointer, so the record must outlive
        // the form held in dialogs.
        TVQMSetup record = TVQMSetup::Defaults();
        std::vector<std::unique_ptr<QDialog>> dialogs;
        {
            // Each editor gets NewSetup before it is shown, and the TRS and VQM editors get the
            // settings that enable their extra fields and buttons.
            auto pwh = std::make_unique<TPWHSetupDlg>(nullptr, folders_);
            pwh->NewSetup();
            dialogs.push_back(std::move(pwh));
            auto trs = std::make_unique<TTRSSetupDlg>(nullptr, folders_);
            trs->NewSetup();
            trs->RadioType->SetItemIndex(1); // the trigger's fields enabled
            trs->RadioTypeClick();
            dialogs.push_back(std::move(trs));
            auto vqm = std::make_unique<TVQMSetupDlg>(nullptr, folders_);
            vqm->NewSetup();
            vqm->CBoxModelRTU->setChecked(true);  // "Advanced..." enabled
            vqm->CBoxSMS[0][9]->setChecked(true); // "Thresholds..." enabled
            dialogs.push_back(std::move(vqm));
        }
        dialogs.push_back(std::make_unique<THarmListDlg>(nullptr));
        dialogs.push_back(std::make_unique<TSetupTransientDlg>(nullptr));
        dialogs.push_back(std::make_unique<TSMSThresholdForm>(nullptr, &record));
        QStringList pressed;
        for (const auto &d : dialogs) {
            d->show();
            // Editors are told apart from the plain dialogs by their TSetupEditor base; only
            // editors get the Enter check below.
            const bool editor = qobject_cast<TSetupEditor *>(d.get()) != nullptr;
            int ok = 0;
            pressed.clear();
            const QString dialog = QString::fromLatin1(d->metaObject()->className());
            // Only a button named BtnOk or BtnOK may be default. autoDefault lets a focused button
            // take Enter, and it is allowed only on OK and, in a plain dialog, on Cancel.
            for (QPushButton *b : d->findChildren<QPushButton *>()) {
                const QString name = b->objectName();
                const bool isOk = name == QLatin1String("BtnOk") || name == QLatin1String("BtnOK");
                const bool closes = name == QLatin1String("BtnCancel") && !editor;
                ok += isOk && b->isDefault();
                QVERIFY2(isOk || !b->isDefault(), qPrintable(dialog + QLatin1Char(' ') + name));
                QVERIFY2(isOk || closes || !b->autoDefault(), qPrintable(dialog + QLatin1Char(' ') + name));
                // Records each click by button name; pressed is cleared for each dialog and must
                // stay empty after every Enter.
                QObject::connect(b, &QPushButton::clicked, d.get(), [&pressed, name] { pressed << name; });
            }
            // Each dialog has exactly one default OK button, and an editor has none.
            QCOMPARE(ok, editor ? 0 : 1);
            if (!editor)
                continue;
            auto *e = static_cast<TSetupEditor *>(d.get());
            e->activateWindow();
            // The window must be active for the key clicks to reach the focused field.
            QVERIFY(QTest::qWaitForWindowActive(e));
            for (QLineEdit *field : e->findChildren<QLineEdit *>()) {
                // Read-only and disabled fields are skipped, and so are the line edits inside spin
                // boxes, found by their parent.
                if (field->isReadOnly() || !field->isEnabled() || qobject_cast<QAbstractSpinBox *>(field->parentWidget()))
                    continue;
                // BringToFront is called before the visibility check; a field that is still not
                // visible gets no key click.
                TSetupEditor::BringToFront(field);
                if (!field->isVisible())
                    continue;
                field->setFocus();
                QTest::keyClick(field, Qt::Key_Return);
                QVERIFY2(pressed.isEmpty(), qPrintable(dialog + QLatin1Char(' ') + field->objectName() +
                                                       QStringLiteral(": ") + pressed.join(QLatin1Char(' '))));
            }
            // Hidden so that the next editor can become the active window.
            e->hide();
        }
    }

    void harmonicListOpens()
    {
        THarmListDlg v(nullptr);
        // With the source 0, 2..40 and {0} already chosen, Thd starts in the destination and the
        // other 39 orders fill the source; the limit label counts all 40 orders given.
        v.Setup(voltageSource(), {0}, THarmListDlg::CopyVoltage);
        QCOMPARE(v.windowTitle(), QStringLiteral("Copy Setup on the selected Harmonics"));
        QCOMPARE(items(v.DstList), QStringList{"Thd"});
        QCOMPARE(v.SrcList->count(), 39);
        QCOMPARE(v.SrcList->item(0)->text(), QStringLiteral("2nd"));
        QCOMPARE(v.SrcList->item(38)->text(), QStringLiteral("40th"));
        QCOMPARE(v.Label1->text(), QStringLiteral("Max 40 items"));
        QVERIFY(v.BtnOk->isEnabled());

        THarmListDlg c(nullptr);
        QVector<qint16> current;
        for (qint16 i = 0; i <= 26; ++i)
            current << i;
        // The current variant gets 27 orders, 0 to 26; with 0 in the destination, 26 remain,
        // including DC and 1st, which the voltage source lacks.
        c.Setup(current, {0}, THarmListDlg::CancelCurrent);
        QCOMPARE(c.windowTitle(), QStringLiteral("Cancel Setup on the selected Harmonics"));
        QCOMPARE(c.Label1->text(), QStringLiteral("Max 27 items"));
        QCOMPARE(c.SrcList->count(), 26);
        QVERIFY(items(c.SrcList).contains("DC"));
        QVERIFY(items(c.SrcList).contains("1st"));
    }

    void harmonicListMoves()
    {
        THarmListDlg d(nullptr);
        d.Setup(voltageSource(), {0}, THarmListDlg::CopyVoltage);
        // Moved from the last up: order 5, then "3rd"; the item now where "3rd" stood
        // is selected.
        select(d.SrcList, {"3rd", "5th"});
        // The selected 3rd and 5th follow Thd as 5th, 3rd, and GetResult returns the orders in
        // that destination order: 0, 5, 3.
        d.IncludeBtnClick();
        QCOMPARE(items(d.DstList), (QStringList{"Thd", "5th", "3rd"}));
        QCOMPARE(d.SrcList->selectedItems().size(), 1);
        QCOMPARE(d.SrcList->selectedItems().first()->text(), QStringLiteral("4th"));
        QCOMPARE(d.GetResult(), (QVector<qint16>{0, 5, 3}));
        // Everything over and back: the source keeps the destination's order.
        d.IncAllBtnClick();
        // With everything moved over, the source is empty and Include is disabled.
        QCOMPARE(d.SrcList->count(), 0);
        QVERIFY(!d.IncludeBtn->isEnabled());
        const QStringList all = items(d.DstList);
        // Excluding everything empties the destination, disables OK and both exclude buttons, and
        // enables both include buttons again.
        d.ExcAllBtnClick();
        QCOMPARE(items(d.SrcList), all);
        QVERIFY(!d.BtnOk->isEnabled());
        QVERIFY(!d.ExcludeBtn->isEnabled());
        QVERIFY(!d.ExAllBtn->isEnabled());
        QVERIFY(d.IncludeBtn->isEnabled());
        QVERIFY(d.IncAllBtn->isEnabled());
        // Nothing selected: the first item goes.
        d.SrcList->clearSelection();
        // With the destination empty and nothing selected, Include moves nothing: the destination
        // stays empty and the first source row, Thd, becomes selected.
        d.IncludeBtnClick();
        QCOMPARE(d.DstList->count(), 0);
        QCOMPARE(d.SrcList->selectedItems().first()->text(), QStringLiteral("Thd"));
    }

    void copyAndCancelOnTheRecord()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetupDlg e(nullptr, folders_);
        e.NewSetup();
        // Orders 7 and 9 start at 0x0C and only boxes 0 and 6 are ticked, so the copy's effect
        // shows in which orders change.
        e.SetupRecord.set<R::VoltageHarmonicFlags>(7, 0x0C);
        e.SetupRecord.set<R::VoltageHarmonicFlags>(9, 0x0C);
        for (QCheckBox *c : e.CBoxH)
            c->setChecked(false);
        e.CBoxH[0]->setChecked(true);
        e.CBoxH[6]->setChecked(true);
        {
            auto modal = driving<THarmListDlg>([](THarmListDlg *d) {
                select(d->SrcList, {"7th"});
                d->IncludeBtnClick();
                return int(QDialog::Accepted);
            });
            // Cleared so the check after the click shows that the copy itself marked the editor
            // modified.
            e.Modified = false;
            e.BtnLinkArm->click();
        }
        // Order 7, picked in the list, goes from 0x0C to 0x4D, which is 0x0C | 0x41, the same bits
        // order 0 gains; order 9 was not picked and stays 0x0C.
        QCOMPARE(e.SetupRecord.get<R::VoltageHarmonicFlags>(7), quint16(0x4D));
        QCOMPARE(e.SetupRecord.get<R::VoltageHarmonicFlags>(9), quint16(0x0C));
        QCOMPARE(e.SetupRecord.get<R::VoltageHarmonicFlags>(0), quint16(0x43)); // "Thd" was in the list: 0x43 | 0x41
        QVERIFY(e.Modified);
        // Cancel of the dialog leaves the record.
        const QByteArray before = e.SetupRecord.toByteArray();
        {
            // The dialog moves every order over but is rejected, so the record's bytes must match
            // the copy taken before.
            auto modal = driving<THarmListDlg>([](THarmListDlg *d) {
                d->IncAllBtnClick();
                return int(QDialog::Rejected);
            });
            e.BtnCancelArm->click();
        }
        QCOMPARE(e.SetupRecord.toByteArray(), before);
        // Voltage cancel on the order shown unticks its boxes.
        {
            // Accepted with no change, the list holds only order 0, so its voltage flags are
            // cleared to 0.
            auto modal = driving<THarmListDlg>([](THarmListDlg *) { return int(QDialog::Accepted); });
            e.BtnCancelArm->click();
        }
        QCOMPARE(e.SetupRecord.get<R::VoltageHarmonicFlags>(0), quint16(0));
        for (QCheckBox *c : e.CBoxH)
            QVERIFY(!c->isChecked());
        // Current cancel clears the bits of the unticked boxes.
        e.SetupRecord.set<R::CurrentHarmonicFlags>(4, 0x07);
        // The current flags at indexes 4 and 5 start at 0x07, with box 0 ticked and boxes 1 and 2
        // unticked.
        e.SetupRecord.set<R::CurrentHarmonicFlags>(5, 0x07);
        e.CBoxHi[0]->setChecked(true);
        e.CBoxHi[1]->setChecked(false);
        e.CBoxHi[2]->setChecked(false);
        {
            auto modal = driving<THarmListDlg>([](THarmListDlg *d) {
                select(d->SrcList, {"3rd"});
                d->IncludeBtnClick();
                return int(QDialog::Accepted);
            });
            e.BtnCancelArmCurr->click();
        }
        // Cancelling the 3rd leaves index 4 with only 0x01 once the two unticked boxes' bits are
        // gone; index 5 was not picked and keeps 0x07.
        QCOMPARE(e.SetupRecord.get<R::CurrentHarmonicFlags>(4), quint16(0x01));
        QCOMPARE(e.SetupRecord.get<R::CurrentHarmonicFlags>(5), quint16(0x07));
        // With every box ticked, cancelling the 4th must leave index 5 at 0x07.
        for (QCheckBox *c : e.CBoxHi)
            c->setChecked(true);
        {
            auto modal = driving<THarmListDlg>([](THarmListDlg *d) {
                select(d->SrcList, {"4th"});
                d->IncludeBtnClick();
                return int(QDialog::Accepted);
            });
            e.BtnCancelArmCurr->click();
        }
        QCOMPARE(e.SetupRecord.get<R::CurrentHarmonicFlags>(5), quint16(0x07));
    }

    void transientsDialog()
    {
        TSetupTransientDlg d(nullptr);
        // A threshold of 30 against 230 shows 30% of 230, 69.000, and one step up to 31 shows
        // 71.300; with 0x1000 given as flags, only the current waveform box is ticked.
        d.Init(30, 1, 0x1000, 230.0f);
        d.FormActivate();
        QCOMPARE(d.panelTrsVolt->text(), QStringLiteral("69.000  "));
        QVERIFY(!d.CBoxWaveForm->isChecked());
        QVERIFY(d.CBoxWaveFormCurrent->isChecked());
        d.CSpinTreshold->stepUp();
        QCOMPARE(d.panelTrsVolt->text(), QStringLiteral("71.300  "));

        TSetupTransientDlg low(nullptr);
        // A threshold of 5 shows as 10 in the spin box. Reject keeps Threshold at the 5 given, and
        // only BtnOkClick takes the spin box's 10.
        low.Init(5, 0, 0x3000, 230.0f);
        low.FormActivate();
        QCOMPARE(low.CSpinTreshold->value(), 10);
        low.reject();
        QCOMPARE(low.Threshold, quint16(5));
        low.BtnOkClick();
        QCOMPARE(low.Threshold, quint16(10));
    }

    void transientsButtonTakesTheResults()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetupDlg e(nullptr, folders_);
        e.NewSetup();
        e.CBoxModelRTU->setChecked(true);
        // A threshold of 5 is below what the dialog shows, so an OK writes back 10.
        e.SetupRecord.set<R::TransientThreshold>(5);
        {
            auto modal = driving<TSetupTransientDlg>([](TSetupTransientDlg *d) {
                d->CBoxWaveForm->setChecked(false);
                return int(QDialog::Rejected);
            });
            // Cleared so the check below shows that even a rejected transients dialog marks the
            // editor modified.
            e.Modified = false;
            e.BtnTransientsAdvClick();
        }
        // Cancelled: what it was given, the samples from the record's bits (clear).
        QCOMPARE(e.SetupRecord.get<R::TransientThreshold>(), quint16(5));
        QVERIFY(e.Modified);
        {
            auto modal = driving<TSetupTransientDlg>([](TSetupTransientDlg *d) {
                d->CBoxWaveFormCurrent->setChecked(true);
                d->BtnOkClick();
                return int(QDialog::Accepted);
            });
            // Accepted after BtnOkClick, the editor copies the dialog's threshold and waveform
            // boxes into its own fields.
            e.BtnTransientsAdvClick();
        }
        QCOMPARE(e.SetupRecord.get<R::TransientThreshold>(), quint16(10));
        QVERIFY(!e.WaveFormVoltage);
        QVERIFY(e.WaveFormCurrent);
        // ControlsToRecord writes those fields into VoltageFlags, where 0x1000 is the only bit
        // left set within 0x3000.
        QVERIFY(e.ControlsToRecord());
        QCOMPARE(e.SetupRecord.get<R::VoltageFlags>() & 0x3000, 0x1000);
    }

    void smsThresholds()
    {
        TVQMSetup r = TVQMSetup::Defaults();
        // 0x25 has bits 0, 2 and 5 set, so the form ticks boxes 0, 2 and 5 and enables only their
        // spin boxes; the counts are 10 + k, with index 2 raised to 150.
        r.set<R::SummaryEventTypes>(0x25);
        for (std::size_t k = 0; k < 8; ++k)
            r.set<R::SummaryCounts>(k, quint16(10 + k));
        r.set<R::SummaryCounts>(2, 150);
        {
            TSMSThresholdForm f(nullptr, &r);
            f.FormActivate();
            for (std::size_t k = 0; k < 8; ++k) {
                const bool on = k == 0 || k == 2 || k == 5;
                QCOMPARE(f.CBox[k]->isChecked(), on);
                QCOMPARE(f.CSpinEdit[k]->isEnabled(), on);
            }
            // The stored 150 shows as 99, and an unticked type shows 0 rather than its stored 11.
            QCOMPARE(f.CSpinEdit[2]->value(), 99);
            QCOMPARE(f.CSpinEdit[1]->value(), 0);
            // Unticking "Flicker", ticking "Under Voltages" (left at 0), then OK.
            f.CBox[5]->setChecked(false);
            f.CBox[1]->setChecked(true);
            QVERIFY(f.CSpinEdit[1]->isEnabled());
            f.BtnOKClick();
        }
        // Types 0, 1 and 2 are now ticked, giving 0x07. The unticked type 5 keeps its stored 15,
        // ticked type 1 writes its 0, and type 2 writes the 99 shown.
        QCOMPARE(r.get<R::SummaryEventTypes>(), quint16(0x07));
        QCOMPARE(r.get<R::SummaryCounts>(5), quint16(15));
        QCOMPARE(r.get<R::SummaryCounts>(1), quint16(0));
        QCOMPARE(r.get<R::SummaryCounts>(2), quint16(99));
        // Disable all, then OK: no type, no count written.
        {
            TSMSThresholdForm f(nullptr, &r);
            f.FormActivate();
            // ItemDisable unticks every type, so OK writes 0 to the types and no count, and count
            // 0 stays at 10.
            f.ItemDisable->trigger();
            f.BtnOKClick();
        }
        QCOMPARE(r.get<R::SummaryEventTypes>(), quint16(0));
        QCOMPARE(r.get<R::SummaryCounts>(0), quint16(10));
        // Cancel after changes leaves the record.
        const QByteArray before = r.toByteArray();
        {
            TSMSThresholdForm f(nullptr, &r);
            f.FormActivate();
            // ItemEnable changes only the form; reject writes nothing back.
            f.ItemEnable->trigger();
            f.reject();
        }
        QCOMPARE(r.toByteArray(), before);
    }

    void thresholdsButtonMarksOnlyOnOk()
    {
        twtest::ScriptedMessages msgs;
        TVQMSetupDlg e(nullptr, folders_);
        e.NewSetup();
        // Cleared after NewSetup so that only the thresholds dialog can set it.
        e.Modified = false;
        {
            auto modal = driving<TSMSThresholdForm>([](TSMSThresholdForm *f) {
                f->CBox[3]->setChecked(true);
                return int(QDialog::Rejected);
            });
            e.BtnThresholdsClick();
        }
        // The form was rejected, so neither Modified nor the types change, even with box 3 ticked.
        QVERIFY(!e.Modified);
        QCOMPARE(e.SetupRecord.get<R::SummaryEventTypes>(), quint16(0));
        {
            auto modal = driving<TSMSThresholdForm>([](TSMSThresholdForm *f) {
                f->CBox[3]->setChecked(true);
                f->BtnOKClick();
                return int(QDialog::Accepted);
            });
            e.BtnThresholdsClick();
        }
        QVERIFY(e.Modified);
        // Box 3 alone gives the types 0x08.
        QCOMPARE(e.SetupRecord.get<R::SummaryEventTypes>(), quint16(0x08));
    }
};

TW_TEST_MAIN(TestSetupDialogs)
#include "tst_setupdialogs.moc"
