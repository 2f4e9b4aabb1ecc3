// The unit status panel: the archive rows of each model from its status fixture,
// the recorder flags, what a repeated status leaves alone, the selection boxes,
// the VQM preset and the archive menu.
#include "TestMain.h"

#include "PanelRig.h"
#include "model/Utils.h"
#include "panel/ArchivePanel.h"
#include "panel/CommPage.h"

#include <QAction>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>

using namespace tw;

namespace {

// Rows of a module page by row number n.
QStringList column(PanelRig &rig, int m, QLabel *TArchiveRowWidgets::*label)
{
    QStringList out;
    // Rows are numbered from 1, so row n sits at Rows[n - 1], and only the first RowCount rows of
    // the page are read. The label argument is a pointer to member, so one helper can read the
    // Records, Size or Recorder column alike. The result holds one text per shown row, in row
    // order, ready to compare with a QStringList column of the data rows.
    const TArchivePageWidgets &pw = rig.page().ArchivePages[m];
    for (int n = 1; n <= pw.RowCount; ++n)
        out << (pw.Rows[n - 1].*label)->text();
    return out;
}

QList<bool> enabledBoxes(PanelRig &rig, int m)
{
    // Returns one flag per shown row, in row order, telling whether that row's selection box is
    // enabled. It is compared with the enabled column of the data rows and with the all-false list
    // after a disconnect.
    QList<bool> out;
    const TArchivePageWidgets &pw = rig.page().ArchivePages[m];
    for (int n = 1; n <= pw.RowCount; ++n)
        out << pw.Rows[n - 1].Box->isEnabled();
    return out;
}

// A rig whose unit status has been read and shown once.
void refresh(PanelRig &rig)
{
    QString error;
    // The error text of ReadStatus is dropped, because the tests check only what the panel shows.
    // The order matters: the archive rows are shown from the status just read, and the recorder
    // flags are decoded from that same status before the recorder labels are shown.
    rig.unit->ReadStatus(error);
    rig.panel->ShowArchiveStatus();
    rig.panel->DecodeRecorderFlags();
    rig.panel->ShowRecorderStatus();
}

} // namespace

using Flags = QList<int>;

// Each private slot is one test. A slot ending in _data only adds rows, and the slot with the same
// name without _data runs once per row, reading each column with QFETCH.
class TestStatusPanel : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void panelPerModel_data()
    {
        // Model codes 3, 4, 8 and 16 give pages of 4, 2, 1 and 10 rows, and every list in a row
        // has one entry per page row. The flags column holds the decoded ArchiveRecorder slots,
        // and the recorders column holds the ON/OFF labels.
        QTest::addColumn<int>("model");
        QTest::addColumn<QStringList>("records");
        QTest::addColumn<QStringList>("sizes");
        QTest::addColumn<QList<bool>>("enabled");
        QTest::addColumn<QStringList>("recorders");
        QTest::addColumn<Flags>("flags");
        const QString on = QStringLiteral("ON");
        const QString off = QStringLiteral("OFF");
        const QString k0 = QStringLiteral("0.000 Kb");
        // On the PWH page, row 4 holds -2 records: the count is shown as it is, its size reads
        // 0.000 Kb and its box is greyed as for 0. Row 2 holds 0 records but 1023 bytes, shown as
        // 0.999 Kb, and its box is still greyed, so whether a box is enabled follows the record
        // count and not the size.
        QTest::newRow("PWH") << 3 << QStringList{"12", "0", "7", "-2"}
                             << QStringList{"2.000 Kb", "0.999 Kb", "1.000 Mb", k0}
                             << QList<bool>{true, false, true, false} << QStringList{on, off, off, on}
                             << Flags{1, 0, 0, 1};
        QTest::newRow("TRS") << 4 << QStringList{"3", "0"} << QStringList{"5.000 Kb", k0} << QList<bool>{true, false}
                             << QStringList{on, on} << Flags{1, 1};
        QTest::newRow("FLK") << 8 << QStringList{"9"} << QStringList{"3.000 Kb"} << QList<bool>{true}
                             << QStringList{on} << Flags{1};
        // Rows by number: 6 Events, 7 Powers && Currents, 8 Waveforms. Events shows
        // status byte 7 (off), Powers && Currents byte 6 (on); the waveform box stays
        // disabled while Events is unchecked.
        QTest::newRow("VQM") << 16 << QStringList{"100", "0", "0", "5", "0", "4", "8", "3", "2", "6"}
                             << QStringList{"100.0 Kb", k0, k0, "2.000 Kb", k0, "0.500 Kb", "4.000 Kb", "8.000 Kb",
                                            "1.000 Kb", "2.000 Kb"}
                             << QList<bool>{true, false, false, true, false, true, true, false, true, true}
                             << QStringList{on, off, off, on, off, off, on, on, on, on}
                             << Flags{1, 0, 0, 1, 0, 1, 0, 1, 1, 1};
    }
    void panelPerModel()
    {
        QFETCH(int, model);
        QFETCH(QStringList, records);
        QFETCH(QStringList, sizes);
        QFETCH(QList<bool>, enabled);
        QFETCH(QStringList, recorders);
        QFETCH(Flags, flags);
        PanelRig rig(unitOf(model));
        // Filling the previous copy with 0xFF means the first refresh finds the status changed, so
        // every label is written. The later checks with "kept" rely on the panel comparing each
        // new status with this copy.
        rig.link.PrevUnitStatus.Fill(0xFF);
        refresh(rig);
        // m is the notebook page of the model, and it is also the index into ArchivePages.
        const int m = ModulePageOfModel(model);
        QCOMPARE(column(rig, m, &TArchiveRowWidgets::Records), records);
        QCOMPARE(column(rig, m, &TArchiveRowWidgets::Size), sizes);
        QCOMPARE(enabledBoxes(rig, m), enabled);
        QCOMPARE(column(rig, m, &TArchiveRowWidgets::Recorder), recorders);
        Flags decoded;
        // Every slot is read, and not only those of the model. The first flags.size() slots must
        // match the row, and all the slots after them must be 0.
        for (int i = 0; i < kArchiveSlots; ++i)
            decoded << rig.panel->Recorder.ArchiveRecorder[i];
        QCOMPARE(decoded.mid(0, flags.size()), flags);
        QCOMPARE(decoded.mid(flags.size()), Flags(kArchiveSlots - flags.size(), 0));
        // RecorderOn is true for each of the four status fixtures.
        QVERIFY(rig.panel->Recorder.RecorderOn);
        // After a refresh, the first 120 status bytes have been copied into PrevUnitStatus. The
        // next refresh compares against this copy.
        QCOMPARE(std::memcmp(rig.link.PrevUnitStatus.Data, rig.link.UnitStatus.Data, 120), 0);

        // The same status again rewrites no label.
        TArchivePageWidgets &pw = rig.page().ArchivePages[m];
        // Each label is overwritten with "kept" by hand. If the second refresh redrew a label, the
        // text "kept" would be gone.
        for (int n = 1; n <= pw.RowCount; ++n) {
            pw.Rows[n - 1].Records->setText(QStringLiteral("kept"));
            pw.Rows[n - 1].Size->setText(QStringLiteral("kept"));
        }
        refresh(rig);
        QCOMPARE(column(rig, m, &TArchiveRowWidgets::Records), QStringList(pw.RowCount, QStringLiteral("kept")));
        QCOMPARE(column(rig, m, &TArchiveRowWidgets::Size), QStringList(pw.RowCount, QStringLiteral("kept")));

        // One changed count rewrites that label only.
        const int recordsAt = ArchiveRows(m, *std::make_unique<int>().get())[0].RecordsAt;
        // The answer carries one byte ahead of the status, so status byte k is at Status[1 + k].
        // Writing 42 to the first byte of the count shows "42" for each of the four models. The
        // Size label keeps "kept", so only the changed field's label is written again.
        rig.unit->Answers.Status[1 + recordsAt] = char(42);
        refresh(rig);
        QCOMPARE(pw.Rows[0].Records->text(), QStringLiteral("42"));
        QCOMPARE(pw.Rows[0].Size->text(), QStringLiteral("kept"));
    }

    void otherModelChangesNothing()
    {
        PanelRig rig(unitOf(3));
        rig.open();
        rig.link.PrevUnitStatus.Fill(0xFF);
        refresh(rig);
        // The unit now reports model 5, for which the shown code has no archive page.
        rig.unit->Answers = unitOf(5);
        // Answer index 2 is status byte 1, which the decoder reads as a recorder byte for a PWH
        // (see decodeRecorderFlags_data).
        rig.unit->Answers.Status[2] = char(0xFF); // recorder bytes that a PWH would read
        refresh(rig);
        QCOMPARE(rig.link.UnitModel, 5);
        // The PWH page still shows what the first refresh wrote, even though the new status has
        // other bytes.
        QCOMPARE(column(rig, mtPWH, &TArchiveRowWidgets::Records), (QStringList{"12", "0", "7", "-2"}));
        QCOMPARE(column(rig, mtPWH, &TArchiveRowWidgets::Recorder), (QStringList{"ON", "OFF", "OFF", "ON"}));
        for (const quint8 f : rig.panel->Recorder.ArchiveRecorder)
            QCOMPARE(f, quint8(0));
        // RecorderOn keeps its last value, while every ArchiveRecorder slot is cleared to 0.
        QVERIFY(rig.panel->Recorder.RecorderOn); // kept from the last known model
        // The status is still copied to PrevUnitStatus, so byte 0 now holds model code 5.
        QCOMPARE(rig.link.PrevUnitStatus.U8(0), quint8(5));
    }

    void decodeRecorderFlags_data()
    {
        QTest::addColumn<int>("model");
        // In the first row, model code 0 decodes like a PWH. Status byte 2 = 0x02 sets only slot 4
        // and turns the recorder on, while status bytes 1 and 2 both at 0 leave it off. For a TRS,
        // state 1 sets slot 1. For an FLK, state 2 turns the recorder on but sets no slot. In the
        // second VQM row, byte 8 = 1, byte 9 = 4 and byte 119 = 1 set slots 8 to 10 while
        // RecorderOn stays false.
        QTest::addColumn<QByteArray>("bytes"); // status bytes 1..9 and 119
        QTest::addColumn<bool>("on");
        QTest::addColumn<Flags>("flags");
        QTest::newRow("PWH archive 4 only") << 0 << QByteArray::fromHex("0002") << true << Flags{0, 0, 0, 1};
        QTest::newRow("PWH off") << 3 << QByteArray::fromHex("0000") << false << Flags{0, 0, 0, 0};
        QTest::newRow("TRS state 1") << 4 << QByteArray::fromHex("01") << true << Flags{1, 0};
        QTest::newRow("FLK state 2: on, no archive") << 8 << QByteArray::fromHex("02") << true << Flags{0};
        // Energy is on from 1 up (signed): 0x80 is off.
        QTest::newRow("VQM events and energy") << 16 << QByteArray::fromHex("000000000000010000") + char(0x80)
                                               << true << Flags{0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
        QTest::newRow("VQM waveforms and currents only") << 16
                                                         << QByteArray::fromHex("000000000000000104") + char(1)
                                                         << false << Flags{0, 0, 0, 0, 0, 0, 0, 1, 1, 1};
    }
    void decodeRecorderFlags()
    {
        QFETCH(int, model);
        QFETCH(QByteArray, bytes);
        QFETCH(bool, on);
        QFETCH(Flags, flags);
        TUnitStatus s;
        s.Clear();
        // Byte 0 of the status is the model code, and the model is also passed to the decoder on
        // its own.
        s.Data[0] = quint8(model);
        // The first nine bytes go to status bytes 1 to 9. A tenth byte, if there is one, goes to
        // byte 119.
        for (int i = 0; i < qMin(9, int(bytes.size())); ++i)
            s.Data[1 + i] = quint8(bytes[i]);
        if (bytes.size() > 9)
            s.Data[119] = quint8(bytes[9]);
        TRecorderFlags f;
        // The outputs are preset to the opposite of the expected values: every slot at 1, and
        // RecorderOn inverted. A decoder that left any output unwritten would then fail the test.
        std::fill(std::begin(f.ArchiveRecorder), std::end(f.ArchiveRecorder), quint8(1));
        f.RecorderOn = !on;
        DecodeRecorderFlags(s, model, f);
        QCOMPARE(f.RecorderOn, on);
        Flags decoded;
        for (const quint8 x : f.ArchiveRecorder)
            decoded << x;
        // Slots after the model's own are expected to be 0.
        QCOMPARE(decoded, flags + Flags(kArchiveSlots - flags.size(), 0));
    }

    void archiveSize_data()
    {
        // Sizes are shown in Kb of 1024 bytes, then go up by steps of 1000, with four significant
        // digits. For example, 1073741824 / 1024 = 1048576 Kb, divided by 1000 gives 1048.576 Mb,
        // and divided by 1000 again gives 1.048576 Gb, shown as "1.049 Gb". Likewise, 1024000
        // bytes = 1000 Kb is shown as "1.000 Mb", and 101888 bytes = 99.5 Kb is shown as "99.50
        // Kb". 0xFFFFFFFF is read as signed -1 and shown as 0.
        QTest::addColumn<quint32>("size");
        QTest::addColumn<QString>("text");
        QTest::newRow("0") << 0u << "0.000 Kb";
        QTest::newRow("1023") << 1023u << "0.999 Kb";
        QTest::newRow("2048") << 2048u << "2.000 Kb";
        QTest::newRow("99.5 K") << 101888u << "99.50 Kb";
        QTest::newRow("1000 K moves up") << 1024000u << "1.000 Mb";
        QTest::newRow("1 G") << 1073741824u << "1.049 Gb";
        QTest::newRow("signed -1") << 0xFFFFFFFFu << "0.000 Kb";
    }
    void archiveSize()
    {
        QFETCH(quint32, size);
        QFETCH(QString, text);
        QCOMPARE(FormatArchiveSize(size), text);
    }

    // A box greyed because its archive has no records now keeps its tick for the
    // next reading but selects nothing: the read and erase buttons follow the
    // boxes ticked and not greyed, also when the status greys a box or enables
    // it again.
    void emptiedArchiveKeepsCheckMark()
    {
        PanelRig rig(unitOf(3));
        rig.open();
        refresh(rig);
        TArchivePageWidgets &pw = rig.page().ArchivePages[mtPWH];
        QCheckBox *box = pw.Rows[0].Box;
        box->setChecked(true);
        QVERIFY(ArchiveBoxSelected(box));
        QVERIFY(pw.BtnRead->isEnabled() && pw.BtnReset->isEnabled());
        // Status bytes 23 to 26 hold the record count of the first PWH row. They are saved here
        // and then zeroed, so the next refresh sees that archive as empty.
        const QByteArray records = rig.unit->Answers.Status.mid(1 + 23, 4);
        rig.unit->Answers.Status.replace(1 + 23, 4, QByteArray(4, '\0'));
        refresh(rig);
        QVERIFY(!box->isEnabled());
        QVERIFY(box->isChecked());
        QVERIFY(!ArchiveBoxSelected(box));
        QVERIFY(!pw.BtnRead->isEnabled() && !pw.BtnReset->isEnabled());
        // Putting the count back enables the box again, and the tick it kept selects it once more.
        rig.unit->Answers.Status.replace(1 + 23, 4, records);
        refresh(rig);
        QVERIFY(pw.BtnRead->isEnabled() && pw.BtnReset->isEnabled());
    }

    void buttonsFollowBoxes()
    {
        PanelRig rig(unitOf(16));
        rig.open();
        refresh(rig);
        TArchivePageWidgets &pw = rig.page().ArchivePages[mtVQM];
        // r[5] is row 6 (Events), and r[7] is row 8 (Waveforms).
        TArchiveRowWidgets *r = pw.Rows;
        // Checking Events enables Waveforms (it has records); unchecking disables it.
        r[5].Box->setChecked(true);
        QVERIFY(r[7].Box->isEnabled());
        QVERIFY(pw.BtnRead->isEnabled() && pw.BtnReset->isEnabled());
        r[7].Box->setChecked(true);
        r[5].Box->setChecked(false);
        QVERIFY(!r[7].Box->isEnabled());
        // The waveform box alone selects nothing.
        QVERIFY(!pw.BtnRead->isEnabled() && !pw.BtnReset->isEnabled());
        // A refresh does not enable Waveforms while Events is unchecked, even though Waveforms has
        // records.
        refresh(rig);
        QVERIFY(!r[7].Box->isEnabled());
        r[5].Box->setChecked(true);
        refresh(rig);
        QVERIFY(r[7].Box->isEnabled());
        // Offline the buttons stay off.
        rig.link.OnLine = false;
        r[0].Box->setChecked(true);
        QVERIFY(!pw.BtnRead->isEnabled());
    }

    void captionClickAndMenu()
    {
        PanelRig rig(unitOf(3));
        rig.open();
        refresh(rig);
        // The PWH page is made current before the caption clicks and menu items are used on its
        // rows.
        rig.page().NotebookArchive->setCurrentIndex(mtPWH);
        TArchiveRowWidgets *r = rig.page().ArchivePages[mtPWH].Rows;
        rig.panel->LabelArchivesClick(r[0].Caption);
        QVERIFY(r[0].Box->isChecked());
        rig.panel->LabelArchivesClick(r[0].Caption);
        QVERIFY(!r[0].Box->isChecked());
        // Row 2 holds 0 records, so its box is disabled, and a click on its caption changes
        // nothing.
        rig.panel->LabelArchivesClick(r[1].Caption); // disabled: no change
        QVERIFY(!r[1].Box->isChecked());

        // setChecked from code ticks the disabled box anyway.
        r[1].Box->setChecked(true);
        // Select all ticks rows 1 and 3. Row 2 stays ticked from the line above, and row 4, which
        // is disabled with -2 records, stays unticked.
        rig.page().SetAllItem->trigger();
        QCOMPARE((QList<bool>{r[0].Box->isChecked(), r[1].Box->isChecked(), r[2].Box->isChecked(),
                              r[3].Box->isChecked()}),
                 (QList<bool>{true, true, true, false}));
        QVERIFY(rig.page().ArchivePages[mtPWH].BtnRead->isEnabled());
        // Deselect all clears every box, including the disabled row 2, and Read is then disabled.
        rig.page().DeselectAllItem->trigger();
        for (int i = 0; i < 4; ++i)
            QVERIFY(!r[i].Box->isChecked());
        QVERIFY(!rig.page().ArchivePages[mtPWH].BtnRead->isEnabled());
    }

    void vqmPreset_data()
    {
        QTest::addColumn<int>("model");
        // Each byte of the clear column is a status offset, so "0177" zeroes status bytes 1 and
        // 119. With every box ticked first, only boxes 1 and 10 end up unticked.
        QTest::addColumn<QByteArray>("clear"); // status bytes set to 0 first
        QTest::addColumn<bool>("start");           // every box checked before
        QTest::addColumn<QList<bool>>("checked"); // boxes 1 .. 10
        QTest::newRow("fixture") << 16 << QByteArray() << false << QList<bool>{1, 0, 0, 1, 0, 0, 1, 0, 1, 1};
        QTest::newRow("voltage and energy recorders off: unchecked")
            << 16 << QByteArray::fromHex("0177") << true << QList<bool>{0, 1, 1, 1, 1, 1, 1, 1, 1, 0};
        QTest::newRow("not a VQM") << 3 << QByteArray() << false << QList<bool>(10, false);
    }
    void vqmPreset()
    {
        QFETCH(int, model);
        QFETCH(QByteArray, clear);
        QFETCH(bool, start);
        QFETCH(QList<bool>, checked);
        // The rig is always a VQM, so the VQM page exists. The row's model code is only written
        // into the status below.
        PanelRig rig(unitOf(16));
        for (const char at : clear)
            rig.unit->Answers.Status[1 + quint8(at)] = 0;
        // Answer index 1 is status byte 0, the model code. With code 3 the preset ticks nothing.
        rig.unit->Answers.Status[1] = char(model);
        TArchiveRowWidgets *r = rig.page().ArchivePages[mtVQM].Rows;
        for (int i = 0; i < 10; ++i)
            r[i].Box->setChecked(start);
        QString error;
        rig.unit->ReadStatus(error);
        rig.panel->PresetVqmArchives();
        QList<bool> now;
        for (int i = 0; i < 10; ++i)
            now << r[i].Box->isChecked();
        QCOMPARE(now, checked);
    }

    void disconnectClearsPanel()
    {
        PanelRig rig(unitOf(16));
        rig.open();
        refresh(rig);
        QVERIFY(column(rig, mtVQM, &TArchiveRowWidgets::Recorder).contains(QStringLiteral("ON")));
        // Going offline resets every row of the page: the count to 0, the size to 0.000 Kb, and
        // the box to disabled.
        rig.host.Disconnect();
        QVERIFY(!rig.link.OnLine);
        QCOMPARE(column(rig, mtVQM, &TArchiveRowWidgets::Records), QStringList(10, QStringLiteral("0")));
        QCOMPARE(column(rig, mtVQM, &TArchiveRowWidgets::Size), QStringList(10, QStringLiteral("0.000 Kb")));
        QCOMPARE(enabledBoxes(rig, mtVQM), QList<bool>(10, false));
        // The first four bytes of the previous status are zeroed, including the model code at byte
        // 0.
        QCOMPARE(rig.link.PrevUnitStatus.U32(0), 0u);
        // No unit, no recorder state: no ON or OFF next to the counts of 0, on
        // any page.
        for (int m = 0; m < kModuleCount; ++m)
            QCOMPARE(column(rig, m, &TArchiveRowWidgets::Recorder),
                     QStringList(rig.page().ArchivePages[m].RowCount, QString()));
    }

    // Read and Erase look different enabled and disabled (the panel's red is for
    // what can be used).
    void buttonsLookDisabled()
    {
        PanelRig rig(unitOf(3));
        TCommPage &p = rig.page();
        // The page is shown and exposed so that grab() renders the buttons as they would be
        // painted on screen.
        p.resize(900, 700);
        p.show();
        QVERIFY(QTest::qWaitForWindowExposed(&p));
        for (const TArchivePageWidgets &pw : p.ArchivePages) {
            p.NotebookArchive->setCurrentWidget(pw.Page);
            // The check runs on both buttons of each archive page in turn, with that page made
            // current first.
            for (QPushButton *b : {pw.BtnRead, pw.BtnReset}) {
                b->setEnabled(false);
                const QImage off = b->grab().toImage();
                const QColor offText = b->palette().color(QPalette::Disabled, QPalette::ButtonText);
                b->setEnabled(true);
                const QImage on = b->grab().toImage();
                // The rendered image must differ between the enabled and disabled states. The
                // object name tells which button failed.
                QVERIFY2(on != off, qPrintable(b->objectName()));
                QCOMPARE(b->palette().color(QPalette::Active, QPalette::ButtonText), QColor(Qt::red));
                QVERIFY(offText != QColor(Qt::red));
            }
        }
    }
};

TW_TEST_MAIN(TestStatusPanel)
#include "tst_statuspanel.moc"
