// What the PWH, TRS and VQM editors share through their frame: the recorder
// interval that a save takes, the state of a new setup and the values of an
// opened file that the controls cannot show.
#include "TestMain.h"

#include "SetupSamples.h"
#include "platform/Dialogs.h"
#include "setups/SetupControls.h"
#include "setups/SetupPWHDlg.h"
#include "setups/SetupTRSDlg.h"
#include "setups/SetupVQMDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QToolButton>

#include <functional>
#include <memory>

using namespace tw;
using twtest::readAll;
using twtest::writeRaw;

namespace {

// An editor of one module type, its record as a file holds it, and the names of
// one of its recorder intervals.
struct EditorKind {
    std::function<std::unique_ptr<TSetupEditor>(TSetupFolders &)> make;
    std::function<QByteArray()> sampleFile;
    QString always;
    QString calendar;
};

EditorKind kind(const QString &name)
{
    if (name.startsWith(QLatin1String("PWH")))
        return {[](TSetupFolders &f) { return std::make_unique<TPWHSetupDlg>(nullptr, f); },
                [] { return twtest::samplePwh().toByteArray(); },
                name.endsWith(QLatin1String("harmonics")) ? QStringLiteral("CheckBoxHRec") : QStringLiteral("CheckBoxWRec"),
                name.endsWith(QLatin1String("harmonics")) ? QStringLiteral("ODHCalendar") : QStringLiteral("ODWCalendar")};
    if (name == QLatin1String("TRS"))
        return {[](TSetupFolders &f) { return std::make_unique<TTRSSetupDlg>(nullptr, f); },
                [] { return SetupFileImage(twtest::sampleTrs(), SetupOrigin::Editor); },
                QStringLiteral("CBoxStartStop"), QStringLiteral("CalendarStartStop")};
    return {[](TSetupFolders &f) { return std::make_unique<TVQMSetupDlg>(nullptr, f); },
            [] { return SetupFileImage(twtest::sampleVqm(), SetupOrigin::Editor); }, QStringLiteral("CBoxStartStop"),
            QStringLiteral("CalendarStartStop")};
}


const QStringList kEditors{QStringLiteral("PWH"), QStringLiteral("TRS"), QStringLiteral("VQM")};

} // namespace

class TestEditorFrame : public QObject {
    Q_OBJECT

private:
    QTemporaryDir dir_;
    TSetupFolders folders_;

    std::unique_ptr<TSetupEditor> open(const EditorKind &k, const QByteArray &file, const QString &name = "s.cfg")
    {
        const QString path = dir_.filePath(name);
        if (!writeRaw(path, file))
            return nullptr;
        auto e = k.make(folders_);
        return e->OpenSetupFile(path) ? std::move(e) : nullptr;
    }

    // The Close button, a question answered No: what the editor asked.
    static QStringList closeAnsweringNo(TSetupEditor &e, twtest::ScriptedMessages &msgs)
    {
        msgs.clear();
        msgs.push(mrNo);
        e.BtnCancel->click();
        return msgs.texts();
    }

private slots:
    void init()
    {
        folders_ = {dir_.path(), dir_.path(), dir_.path()};
        clearMessageLog();
    }

    void recorderIntervalNeedsBothSides_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("start");
        QTest::addColumn<bool>("finish");
        for (const char *editor : {"PWH wattmeter", "PWH harmonics", "TRS", "VQM"}) {
            QTest::addRow("%s, start only", editor) << QString::fromLatin1(editor) << true << false;
            QTest::addRow("%s, finish only", editor) << QString::fromLatin1(editor) << false << true;
            QTest::addRow("%s, neither", editor) << QString::fromLatin1(editor) << false << false;
        }
    }
    // "Recorder is always ..." unticked with a side of the range left without a
    // date: the save is refused with a message naming the box, the file keeps
    // what it held and the editor stays open on the side that lacks its date;
    // with both sides given, the interval is saved.
    void recorderIntervalNeedsBothSides()
    {
        QFETCH(QString, editor);
        QFETCH(bool, start);
        QFETCH(bool, finish);
        const EditorKind k = kind(editor);
        twtest::ScriptedMessages msgs;
        auto e = open(k, k.sampleFile());
        QVERIFY(e);
        const QByteArray before = readAll(e->SetupFileName);
        auto *always = e->findChild<QCheckBox *>(k.always);
        auto *range = e->findChild<TDateRangeEdit *>(k.calendar);
        QVERIFY(always && range);
        always->setChecked(true);
        always->setChecked(false);
        const QDateTime from(QDate(2031, 5, 2), QTime(6, 15)), to(QDate(2031, 6, 1), QTime(18, 0));
        range->SetStart(start ? from : QDateTime());
        range->SetFinish(finish ? to : QDateTime());
        e->SetupChanged();
        msgs.clear();
        e->SaveSetupFile();
        const QString boxText = always->text().remove(QLatin1Char('&'));
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("The recorder interval needs a start and a finish. "
                                                          "Give both, or tick \"%1\".")
                                               .arg(boxText)});
        QCOMPARE(readAll(e->SetupFileName), before);
        QVERIFY(e->Modified);
        QVERIFY(!e->IsClosed());
        QCOMPARE(e->focusWidget(), start ? static_cast<QWidget *>(range->FinishEdit) : range->StartEdit);

        range->SetStart(from);
        range->SetFinish(to);
        msgs.clear();
        e->SaveSetupFile();
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Configuration parameters saved.")});
        auto again = k.make(folders_);
        QVERIFY(again->OpenSetupFile(e->SetupFileName));
        auto *shown = again->findChild<TDateRangeEdit *>(k.calendar);
        QVERIFY(!again->findChild<QCheckBox *>(k.always)->isChecked());
        QCOMPARE(shown->Start(), from);
        QCOMPARE(shown->Finish(), to);
    }

    void newSetupsAgree_data()
    {
        QTest::addColumn<QString>("editor");
        for (const QString &editor : kEditors)
            QTest::addRow("%s", qPrintable(editor)) << editor;
    }
    // A new setup of each editor, shown: Save and Save As are off and Close ends
    // it without a question, also after every page was turned to; after a change
    // Save is on and Close asks.
    void newSetupsAgree()
    {
        QFETCH(QString, editor);
        const EditorKind k = kind(editor);
        twtest::ScriptedMessages msgs;
        for (const bool change : {false, true}) {
            auto e = k.make(folders_);
            e->NewSetup();
            e->show();
            QVERIFY(QTest::qWaitForWindowExposed(e.get()));
            for (QTabWidget *pages : e->findChildren<QTabWidget *>())
                for (int i = pages->count() - 1; i >= 0; --i)
                    pages->setCurrentIndex(i);
            QVERIFY(!e->Modified);
            QVERIFY(!e->BtnSave->isEnabled());
            QVERIFY(!e->BtnRename->isEnabled());
            if (change) {
                e->findChild<QCheckBox *>(k.always)->click();
                QVERIFY(e->Modified);
                QVERIFY(e->BtnSave->isEnabled());
            }
            QCOMPARE(closeAnsweringNo(*e, msgs), change ? QStringList{QStringLiteral("Save changes to active Setup file ?")}
                                                        : QStringList());
            QVERIFY(e->IsClosed());
        }
    }

    void browsingIsNoChange_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("browser"); // what chooses the values shown
        QTest::addColumn<QString>("value");   // an edit among them, changed after
        QTest::addColumn<bool>("opened");
        const struct {
            const char *editor, *browser, *value;
        } rows[] = {
            {"TRS", "ComboTrgInt", "EditLevel"},
            {"VQM", "SpinOrderLim", "EditHHigh"},
            {"VQM", "SpinOrderFlag", "EditHHigh"},
            {"VQM", "SpinOrderLimHi", "EditHiHigh"},
            {"VQM", "SpinOrderFlagHi", "EditHiHigh"},
            {"PWH", "UpDownAlarm", "EditWThreshold"},
            {"PWH", "UpDownHAlarmNo", "EditHThreshold"},
            {"PWH", "EditWAlarmNo", "EditWThreshold"},
            {"PWH", "UpDownHAlarmNo", "EditMaxOrder"},
        };
        for (const auto &r : rows)
            for (const bool opened : {false, true})
                QTest::addRow("%s %s, %s, %s", r.editor, r.browser, r.value, opened ? "opened" : "new")
                    << QString::fromLatin1(r.editor) << QString::fromLatin1(r.browser) << QString::fromLatin1(r.value)
                    << opened;
    }
    // Choosing another trigger, harmonic order or alarm row only changes what the
    // page shows: Save stays off and Close asks nothing. A value changed there is
    // a change, which browsing on keeps.
    void browsingIsNoChange()
    {
        QFETCH(QString, editor);
        QFETCH(QString, browser);
        QFETCH(QString, value);
        QFETCH(bool, opened);
        const EditorKind k = kind(editor);
        twtest::ScriptedMessages msgs;
        std::unique_ptr<TSetupEditor> e;
        if (opened) {
            e = open(k, k.sampleFile());
        } else {
            e = k.make(folders_);
            e->NewSetup();
        }
        QVERIFY(e);
        const auto browse = [&] {
            if (auto *combo = e->findChild<QComboBox *>(browser)) {
                for (const int i : {3, 1, 0})
                    combo->setCurrentIndex(i);
            } else if (auto *number = e->findChild<QLineEdit *>(browser)) {
                for (const char *n : {"5", "2", "1"})
                    number->setText(QLatin1String(n));
            } else {
                // The arrows of an up-down, or of an order row (named after it).
                QList<QToolButton *> buttons;
                if (auto *upDown = e->findChild<TUpDown *>(browser))
                    buttons = upDown->findChildren<QToolButton *>();
                for (const char *side : {"Up", "Down"})
                    if (auto *b = e->findChild<QToolButton *>(browser + QLatin1String(side)))
                        buttons << b;
                QVERIFY2(!buttons.isEmpty(), qPrintable(browser));
                for (QToolButton *b : buttons)
                    for (int i = 0; i < 3; ++i)
                        b->click();
            }
        };
        browse();
        QVERIFY(!e->Modified);
        QVERIFY(!e->BtnSave->isEnabled());

        auto *edit = e->findChild<QLineEdit *>(value);
        QVERIFY(edit);
        edit->setText(QStringLiteral("7"));
        QVERIFY(e->Modified);
        browse();
        QVERIFY(e->Modified);
        QVERIFY(e->BtnSave->isEnabled());
        QCOMPARE(closeAnsweringNo(*e, msgs), QStringList{QStringLiteral("Save changes to active Setup file ?")});
        QVERIFY(e->IsClosed());
    }

    void finishBeforeStartLetsTheBoxAndCloseAct_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<bool>("close");
        for (const char *editor : {"PWH wattmeter", "PWH harmonics", "TRS", "VQM"}) {
            QTest::addRow("%s, always active ticked", editor) << QString::fromLatin1(editor) << false;
            QTest::addRow("%s, Close", editor) << QString::fromLatin1(editor) << true;
        }
    }
    // A finish before its start, the focus still in the range: ticking "always
    // active" (the range no longer counts) takes no error box and the setup then
    // saves; Close asks its usual question and, answered No, closes.
    void finishBeforeStartLetsTheBoxAndCloseAct()
    {
        QFETCH(QString, editor);
        QFETCH(bool, close);
        const EditorKind k = kind(editor);
        twtest::ScriptedMessages msgs;
        auto e = open(k, k.sampleFile());
        QVERIFY(e);
        e->show();
        e->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(e.get()));
        auto *always = e->findChild<QCheckBox *>(k.always);
        auto *range = e->findChild<TDateRangeEdit *>(k.calendar);
        QVERIFY(always && range);
        always->setChecked(true);
        always->setChecked(false);
        range->setEnabled(true);
        range->SetStart(QDateTime(QDate(2031, 6, 2), QTime(6, 15)));
        range->SetFinish(QDateTime(QDate(2031, 6, 1), QTime(18, 0)));
        TSetupEditor::BringToFront(range);
        range->FinishEdit->setFocus();
        QTRY_VERIFY(range->FinishEdit->hasFocus());
        msgs.clear();
        if (close) {
            msgs.push(mrNo);
            e->BtnCancel->click();
            QVERIFY(e->IsClosed());
            QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Save changes to active Setup file ?")});
            return;
        }
        QTest::mouseClick(always, Qt::LeftButton, {}, QPoint(6, always->height() / 2));
        QTRY_VERIFY(always->hasFocus());
        QVERIFY(always->isChecked());
        QVERIFY(!range->isEnabled());
        QCOMPARE(msgs.texts(), QStringList());
        e->SaveSetupFile();
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("Configuration parameters saved.")});
        e->hide();
    }

    void untouchedFieldsSaveAsTheyCame_data()
    {
        QTest::addColumn<QString>("editor");
        QTest::addColumn<QString>("named");
        QTest::newRow("TRS") << "TRS" << "Recording channels, Printer Type, RMS period";
        QTest::newRow("VQM") << "VQM" << "General, Voltage, System Events";
    }
    // A received file with values the controls cannot show: one message when it
    // opens names them, and a save with nothing changed writes the file again
    // with the same values (the editor's checksums apart).
    void untouchedFieldsSaveAsTheyCame()
    {
        QFETCH(QString, editor);
        QFETCH(QString, named);
        twtest::ScriptedMessages msgs;
        QByteArray file;
        QList<std::pair<int, int>> checksums;
        if (editor == QLatin1String("TRS")) {
            using R = TTRSSetup;
            TTRSSetup s = twtest::sampleTrs();
            s.set<R::RecordingChannels>(-2);
            s.set<R::PrinterType>(9);
            s.set<R::RmsPeriod>(7);
            file = SetupFileImage(s, SetupOrigin::Unit);
            checksums = {{int(R::Checksum1::offset), 2}, {int(R::Checksum2::offset), 2}};
        } else {
            using R = TVQMSetup;
            TVQMSetup s = twtest::sampleVqm();
            s.set<R::Wiring>(5);
            s.set<R::SummaryHour>(30);
            file = SetupFileImage(s, SetupOrigin::Unit);
            checksums = {{int(R::Checksum::offset), 2}};
        }
        auto e = open(kind(editor), file);
        QVERIFY(e);
        QCOMPARE(msgs.texts(), QStringList{QStringLiteral("This setup holds values that the editor cannot show as "
                                                          "they are: %1. Each is saved as it came until you change it.")
                                               .arg(named)});
        e->SetupChanged();
        e->SaveSetupFile();
        QByteArray written = readAll(e->SetupFileName);
        QCOMPARE(written.size(), file.size());
        for (const auto &[at, size] : checksums) {
            written.replace(at, size, QByteArray(size, '\0'));
            file.replace(at, size, QByteArray(size, '\0'));
        }
        QCOMPARE(written.toHex(' '), file.toHex(' '));
    }
};

TW_TEST_MAIN(TestEditorFrame)
#include "tst_editorframe.moc"
