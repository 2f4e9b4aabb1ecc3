// The caller-number list: parsing the unit's raw list, the bytes sent back, the
// dialog's actions with their refusals, import and export, and the command
// against the simulator.
#include "TestMain.h"

#include "../engine/SimHarness.h"
#include "PanelRig.h"
#include "panel/CLIPhones.h"
#include "panel/UnitCommands.h"

#include <QAction>
#include <QApplication>
#include <QFileInfo>
#include <QInputDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTreeWidget>

using enginetest::SimLine;
using enginetest::SimUnit;

namespace {

// Builds a CR LF separated list, without a final line end, of count numbers: each is i + 1 padded
// on the left with '5' to the given width. For example, numbers(3, 2) gives "51\r\n52\r\n53".
// Because only digits are used, every entry is a valid phone number, so only the count or the
// length can make a case fail.
QString numbers(int count, int width)
{
    QStringList out;
    for (int i = 0; i < count; ++i)
        out << QString::number(i + 1).rightJustified(width, QLatin1Char('5'));
    return out.join(QStringLiteral("\r\n"));
}

} // namespace

class TestCallerList : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Each row pairs the unit's raw bytes with the numbers the parser should return and the note
    // it should write, where an empty note means no note.
    void parse_data()
    {
        QTest::addColumn<QByteArray>("raw");
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("note");
        QTest::newRow("CR LF") << QByteArray("+3902\r\n335\r\n") << QStringList{"+3902", "335"} << QString();
        QTest::newRow("CR only") << QByteArray("1\r2\r") << QStringList{"1", "2"} << QString();
        QTest::newRow("LF, no last end") << QByteArray("1\n2") << QStringList{"1", "2"} << QString();
        // The explicit length of 8 keeps the NUL and the "3\r\n" after it inside the array. The
        // expected list shows that the text ends at the NUL, so "3" is never read.
        QTest::newRow("NUL ends the text") << QByteArray("1\r\n2\0" "3\r\n", 8) << QStringList{"1", "2"} << QString();
        QTest::newRow("blank lines") << QByteArray("\r\n1\r\n\r\n2\r\n") << QStringList{"1", "2"} << QString();
        QTest::newRow("empty") << QByteArray() << QStringList{} << QString();
        // There are 31 three-digit numbers. Only the first 30 are returned, and the note gives the
        // full count of 31.
        QTest::newRow("31 numbers") << numbers(31, 3).toLatin1() << numbers(30, 3).split(QStringLiteral("\r\n"))
                                    << "The unit's list holds 31 numbers; only the first 30 are shown.";
        // A 30-character line is kept as its first 24 characters, and the note counts how many
        // numbers were cut (1 here).
        QTest::newRow("30 characters")
            << QByteArray("123456789012345678901234567890\r\n") << QStringList{"123456789012345678901234"}
            << "1 numbers of the unit's list are longer than 24 characters; they are shown cut to 24.";
    }
    void parse()
    {
        QFETCH(QByteArray, raw);
        QFETCH(QStringList, numbers);
        QFETCH(QString, note);
        QString n;
        // The note is written through the pointer. n starts empty, so an expected empty note
        // checks that nothing was written.
        QCOMPARE(ParseCliList(raw, &n), numbers);
        QCOMPARE(n, note);
    }

    void build()
    {
        // An empty list gives no bytes at all, not a lone line end. Every number, the last
        // included, ends with CR LF, and "+" and "#" pass through unchanged.
        QCOMPARE(BuildCliList({}), QByteArray());
        QCOMPARE(BuildCliList({QStringLiteral("1"), QStringLiteral("+2#")}), QByteArray("1\r\n+2#\r\n"));
    }

    void importRefusals_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("rowsNow");
        QTest::addColumn<int>("taken");
        QTest::addColumn<QString>("error");
        // Blank lines are skipped rather than refused, and "*" and "#" count as phone-number
        // characters.
        QTest::newRow("good, blank lines skipped") << QByteArray("1\n\n*2#\n") << 0 << 2 << QString();
        QTest::newRow("letters") << QByteArray("1\nabc\n") << 0 << 0 << "Line 2 of the file is not a phone number: abc";
        QTest::newRow("25 digits") << QByteArray("1234567890123456789012345\n") << 0 << 0
                                   << "Line 1 of the file is not a phone number: 1234567890123456789012345";
        // The file's 3 numbers plus the 28 already listed make 31, which is over 30, so the whole
        // file is refused and none of it is taken.
        QTest::newRow("beyond 30") << numbers(3, 2).toLatin1() << 28 << 0
                                   << "The file holds 3 numbers and the list 28; the list holds at most 30. Nothing was imported.";
        // 2 + 28 = 30 is accepted, so the limit of 30 is inclusive.
        QTest::newRow("up to 30") << numbers(2, 2).toLatin1() << 28 << 2 << QString();
    }
    void importRefusals()
    {
        QFETCH(QByteArray, file);
        QFETCH(int, rowsNow);
        QFETCH(int, taken);
        QFETCH(QString, error);
        QStringList out;
        QString e;
        // The return value is true exactly when no error is expected. out is checked even on
        // refusal, where it must stay empty.
        QCOMPARE(ParseCliImport(file, rowsNow, out, e), error.isEmpty());
        QCOMPARE(out.size(), taken);
        QCOMPARE(e, error);
    }

    void dialogActions()
    {
        twtest::ScriptedMessages messages;
        TCLIDlg dlg;
        // A null pointer with length 0 loads an empty list. With no rows and nothing changed,
        // Export and Update start disabled.
        dlg.LoadList(nullptr, 0);
        QVERIFY(dlg.ActionNew->isEnabled() && !dlg.ActionExport->isEnabled() && !dlg.ActionUpdate->isEnabled());
        QString typed;
        // The answerer stands in for the input box. It receives the text the box would offer in
        // value, writes the reply into it, and returns true for OK.
        tw::setInputAnswerer([&typed](const QString &, const QString &, QString &value) {
            value = typed;
            return true;
        });
        // A refused number: the error, then the box again with the text as typed;
        // cancelled there, nothing added.
        {
            QStringList offered;
            QStringList answers{QStringLiteral("1234567890123456789012345"), QStringLiteral("12a4")};
            // This answerer records every offered text and returns false (cancel) once the answers
            // run out. Trace: the box first offers an empty text, and the 25 digits are refused.
            // The box comes back offering those digits, and "12a4" is refused. It comes back
            // offering "12a4", and the cancel adds nothing. That makes two error boxes.
            tw::setInputAnswerer([&](const QString &, const QString &, QString &value) {
                offered << value;
                if (answers.isEmpty())
                    return false;
                value = answers.takeFirst();
                return true;
            });
            dlg.ActionNewExecute();
            QCOMPARE(offered, (QStringList{QString(), QStringLiteral("1234567890123456789012345"), QStringLiteral("12a4")}));
            QCOMPARE(dlg.Numbers(), QStringList{});
            QCOMPARE(messages.texts(),
                     QStringList(2, QStringLiteral("A phone number has 1 to 24 characters: digits, \"+\", \"*\" and \"#\".")));
            // Mended in the box that came back: taken.
            answers = QStringList{QStringLiteral("33x"), QStringLiteral("335")};
            offered.clear();
            // "33x" is refused, so the box returns offering "33x", and "335" is then taken. The
            // box is offered twice in all.
            dlg.ActionNewExecute();
            QCOMPARE(offered, (QStringList{QString(), QStringLiteral("33x")}));
            QCOMPARE(dlg.Numbers(), QStringList{QStringLiteral("335")});
            // The list and the changed flag are cleared so that the three additions below start
            // from an empty, unchanged dialog.
            dlg.NumberList->clear();
            dlg.ListChanged = false;
        }
        tw::setInputAnswerer([&typed](const QString &, const QString &, QString &value) {
            value = typed;
            return true;
        });
        // Rows are numbered from 1 in column 0, so the third number added shows "3" there.
        for (const char *n : {"+39021", "335", "*22#"}) {
            typed = QString::fromLatin1(n);
            dlg.ActionNewExecute();
        }
        QCOMPARE(dlg.Numbers(), (QStringList{"+39021", "335", "*22#"}));
        QCOMPARE(dlg.NumberList->topLevelItem(2)->text(0), QStringLiteral("3"));
        QVERIFY(dlg.ListChanged && dlg.ActionUpdate->isEnabled());
        // Modify the selected row; a letter is refused and the box comes back with
        // it, to be mended.
        dlg.NumberList->topLevelItem(1)->setSelected(true);
        {
            QStringList offered;
            QStringList answers{QStringLiteral("33x"), QStringLiteral("337")};
            // Modify first offers the selected row's current text, "335". The refused "33x" is
            // then offered back for mending.
            tw::setInputAnswerer([&](const QString &, const QString &, QString &value) {
                offered << value;
                value = answers.takeFirst();
                return true;
            });
            dlg.ActionChangeExecute();
            QCOMPARE(offered, (QStringList{QStringLiteral("335"), QStringLiteral("33x")}));
            QCOMPARE(dlg.Numbers().at(1), QStringLiteral("337"));
        }
        tw::setInputAnswerer([&typed](const QString &, const QString &, QString &value) {
            value = typed;
            return true;
        });
        // Row 1 is still selected from the modification above, so this second change replaces
        // "337" with "336".
        typed = QStringLiteral("336");
        dlg.ActionChangeExecute();
        QCOMPARE(dlg.Numbers().at(1), QStringLiteral("336"));
        // Two neighbouring rows deleted, the rest renumbered.
        dlg.NumberList->topLevelItem(0)->setSelected(true);
        messages.push(mrYes);
        dlg.ActionDeleteExecute();
        QCOMPARE(dlg.Numbers(), QStringList{QStringLiteral("*22#")});
        QCOMPARE(dlg.NumberList->topLevelItem(0)->text(0), QStringLiteral("1"));
        // The answerer is reset to cancel so that no later test calls a lambda holding a reference
        // to this test's local typed.
        tw::setInputAnswerer([](const QString &, const QString &, QString &) { return false; });
    }

    // Enter in the shown dialog clicks no button: Add is not the default, so no
    // "New CLI List Item" box opens and the list stays open as it is.
    void enterClicksNoButton()
    {
        twtest::ScriptedMessages messages;
        TCLIDlg dlg;
        const QByteArray list("335\r\n");
        // LoadList takes the raw bytes as a pointer and a length, as they come from the unit.
        dlg.LoadList(reinterpret_cast<const quint8 *>(list.constData()), int(list.size()));
        int asked = 0;
        tw::setInputAnswerer([&asked](const QString &, const QString &, QString &) {
            ++asked;
            return false;
        });
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // The button's object name is given as the failure text, so a default button is named in
        // the report.
        for (QPushButton *b : dlg.findChildren<QPushButton *>())
            QVERIFY2(!b->isDefault(), qPrintable(b->objectName()));
        dlg.NumberList->setFocus();
        // Return is sent to the dialog and Enter to the focused list. Neither may open an input
        // box, which the asked counter would record.
        QTest::keyClick(&dlg, Qt::Key_Return);
        QTest::keyClick(dlg.NumberList, Qt::Key_Enter);
        QCOMPARE(asked, 0);
        QVERIFY(dlg.isVisible());
        QCOMPARE(dlg.Numbers(), QStringList{QStringLiteral("335")});
        tw::setInputAnswerer([](const QString &, const QString &, QString &) { return false; });
    }

    // The real input box takes at most 24 characters.
    void inputBoxTakesTwentyFourCharacters()
    {
        twtest::ScriptedMessages messages;
        // With no answerer installed, the dialog's real QInputDialog opens, so its own length
        // limit is what gets tested.
        tw::setInputAnswerer(nullptr);
        TCLIDlg dlg;
        dlg.LoadList(nullptr, 0);
        QString seen;
        QTimer typing;
        typing.setInterval(10);
        // ActionNewExecute blocks in the box's own event loop, so this timer polls every 10 ms
        // until the box is the active modal widget. It then types 30 characters, keeps what the
        // line edit took, and accepts.
        QObject::connect(&typing, &QTimer::timeout, &typing, [&] {
            auto *box = qobject_cast<QInputDialog *>(QApplication::activeModalWidget());
            QLineEdit *line = box ? box->findChild<QLineEdit *>() : nullptr;
            if (!line)
                return;
            // The timer is stopped before typing, so its next timeout cannot fire again while
            // keyClicks runs events.
            typing.stop();
            QTest::keyClicks(line, QStringLiteral("123456789012345678901234567890"));
            seen = line->text();
            box->accept();
        });
        typing.start();
        dlg.ActionNewExecute();
        // The answerer is reset before the comparisons, because a failing QCOMPARE returns from
        // the test early.
        tw::setInputAnswerer([](const QString &, const QString &, QString &) { return false; });
        QCOMPARE(seen, QStringLiteral("123456789012345678901234"));
        QCOMPARE(dlg.Numbers(), QStringList{QStringLiteral("123456789012345678901234")});
        QCOMPARE(messages.count(), 0);
    }

    void importAndExport()
    {
        twtest::ScriptedMessages messages;
        QTemporaryDir dir;
        const QString good = dir.filePath(QStringLiteral("good.txt"));
        const QString bad = dir.filePath(QStringLiteral("bad.txt"));
        const QString out = dir.filePath(QStringLiteral("out.txt"));
        QFile g(good);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write("111\r\n\r\n222\n");
        g.close();
        QFile b(bad);
        QVERIFY(b.open(QIODevice::WriteOnly));
        b.write("333\nfour\n");
        b.close();
        QString next;
        // The prompter ignores the caption and filter and returns whatever path next holds at that
        // moment.
        tw::setFilePrompter([&next](const QString &, const QString &) { return next; });
        TCLIDlg dlg;
        const QByteArray unitList("9\r\n");
        dlg.LoadList(reinterpret_cast<const quint8 *>(unitList.constData()), int(unitList.size()));
        next = bad;
        // The bad file's second line, "four", is refused. The list keeps only the unit's "9", and
        // the message prefixes the parser's error.
        dlg.ActionImportExecute();
        QCOMPARE(dlg.Numbers(), QStringList{QStringLiteral("9")});
        QCOMPARE(messages.lastText(), QStringLiteral("Error importing phone numbers list.\nLine 2 of the file is not a phone number: four"));
        next = good;
        // The good file's numbers are appended after the existing "9", and its blank line is
        // skipped.
        dlg.ActionImportExecute();
        QCOMPARE(dlg.Numbers(), (QStringList{"9", "111", "222"}));
        next = out;
        dlg.ActionExportExecute();
        QFile o(out);
        QVERIFY(o.open(QIODevice::ReadOnly));
        QCOMPARE(o.readAll(), QByteArray("9\r\n111\r\n222\r\n"));
        // The folder of the last export is remembered.
        QCOMPARE(dlg.ExportFolder, dir.path());
        // A name without an extension gets ".txt"; a file of that name is asked
        // about first, and No writes nothing.
        messages.clear();
        // "plain" has no extension, so ".txt" is added. No file of that name exists, so nothing is
        // asked.
        next = dir.filePath(QStringLiteral("plain"));
        dlg.ActionExportExecute();
        QCOMPARE(twtest::readFile(next + QStringLiteral(".txt")), QByteArray("9\r\n111\r\n222\r\n"));
        QVERIFY(!QFileInfo::exists(next));
        QCOMPARE(messages.count(), 0);
        // "out" becomes "out.txt", which was written above, so the overwrite question appears. No
        // leaves the earlier content in place.
        next = dir.filePath(QStringLiteral("out"));
        delete dlg.NumberList->takeTopLevelItem(0);
        messages.push(mrNo);
        dlg.ActionExportExecute();
        QCOMPARE(messages.texts(), QStringList{QStringLiteral("File already exists. Overwrite ?")});
        QCOMPARE(twtest::readFile(out), QByteArray("9\r\n111\r\n222\r\n"));
        messages.push(mrYes);
        dlg.ActionExportExecute();
        QCOMPARE(twtest::readFile(out), QByteArray("111\r\n222\r\n"));
        tw::setFilePrompter([](const QString &, const QString &) { return QString(); });
    }

    // Read from the unit, edited, sent: the bytes as the unit logs them.
    void commandAgainstSimulator_data()
    {
        QTest::addColumn<QString>("rawHex");
        QTest::addColumn<QStringList>("shown");
        QTest::addColumn<bool>("deleteAll");
        QTest::addColumn<QString>("sentHex");
        // The raw list is handed to the simulator in hex. The expected bytes sent back always use
        // CR LF, whatever line ends the unit used, with "333" added at the end.
        QTest::newRow("CR only list, one added") << QString::fromLatin1(QByteArray("1\r22\r").toHex()) << QStringList{"1", "22"} << false
                                                 << QString::fromLatin1(QByteArray("1\r\n22\r\n333\r\n").toHex());
        // The explicit length of 6 keeps the NUL. "99" after it is never read, so only "1" is
        // shown.
        QTest::newRow("NUL inside") << QString::fromLatin1(QByteArray("1\n\0" "99\n", 6).toHex()) << QStringList{"1"} << false
                                    << QString::fromLatin1(QByteArray("1\r\n333\r\n").toHex());
        // With every row deleted, the write still happens once and carries an empty list_hex.
        QTest::newRow("all deleted: empty list") << QString::fromLatin1(QByteArray("1\r\n").toHex()) << QStringList{"1"} << true << QString();
    }
    void commandAgainstSimulator()
    {
        QFETCH(QString, rawHex);
        QFETCH(QStringList, shown);
        QFETCH(bool, deleteAll);
        QFETCH(QString, sentHex);
        SimUnit unit;
        QVERIFY(unit.start(QJsonObject{{"caller_list_hex", rawHex}}, SimLine::Tcp));
        PanelRig rig{PanelRig::LinkRequests{}};
        QVERIFY(rig.openTcp(unit.port()));
        QStringList seen;
        tw::setInputAnswerer([](const QString &, const QString &, QString &value) {
            value = QStringLiteral("333");
            return true;
        });
        // The scripted modal runs in place of the caller-list dialog's exec. It records the
        // numbers shown, edits the list, and returns Accepted so the panel goes on to the send
        // question.
        twtest::ScriptedModal modal([&](QDialog *d) {
            auto *dlg = qobject_cast<TCLIDlg *>(d);
            seen = dlg->Numbers();
            if (deleteAll) {
                dlg->NumberList->selectAll();
                rig.messages.push(mrYes);
                dlg->ActionDeleteExecute();
            } else {
                dlg->ActionNewExecute();
            }
            return int(QDialog::Accepted);
        });
        // This Yes answers the send question asked after the dialog closes. In the delete-all
        // case, the dialog pushes its own Yes first for the delete confirmation.
        rig.messages.push(mrYes); // send?
        rig.panel->Commands().BtnReadCLIClick();
        tw::setInputAnswerer([](const QString &, const QString &, QString &) { return false; });
        QCOMPARE(seen, shown);
        // 0x70 is the write request, as logged by the simulator.
        const QList<QJsonObject> writes = unit.requests(0x70);
        QCOMPARE(writes.size(), 1);
        QCOMPARE(writes[0].value("list_hex").toString(), sentHex);
        QVERIFY(rig.link.OnLine);
    }

    void commandFailures_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("code");
        QTest::addColumn<bool>("stillOnline");
        QTest::addColumn<bool>("disconnect"); // Disconnect pressed while the unit is awaited
        // A failed send keeps the line open, as a failed read does.
        for (const char *kind : {"no_answer", "wrong_code"}) {
            QTest::addRow("%s read", kind) << kind << 0x72 << true << false;
            QTest::addRow("%s write", kind) << kind << 0x70 << true << false;
        }
        // Ended by Disconnect: no box, whichever request it ended.
        QTest::addRow("read ended by Disconnect") << "no_answer" << 0x72 << false << true;
        QTest::addRow("write ended by Disconnect") << "no_answer" << 0x70 << false << true;
    }
    void commandFailures()
    {
        QFETCH(QString, kind);
        QFETCH(int, code);
        QFETCH(bool, stillOnline);
        QFETCH(bool, disconnect);
        SimUnit unit;
        QVERIFY(unit.start(QJsonObject{{"faults", QJsonArray{QJsonObject{{"kind", kind}, {"code", code}, {"count", 0}}}}},
                           SimLine::Tcp));
        PanelRig rig{PanelRig::LinkRequests{}};
        // A wait long enough to be ended from inside when Disconnect is pressed.
        rig.link.TimeScale = disconnect ? 1.0 : 0.005;
        QVERIFY(rig.openTcp(unit.port()));
        // Disconnect is pressed from inside the wait of the request that fails (the
        // send's once the list was read).
        QTimer press;
        // The timer acts only while the link is inside a wait. It aborts that wait and then
        // disconnects, as pressing Disconnect does.
        QObject::connect(&press, &QTimer::timeout, [&] {
            if (!rig.link.Waiting())
                return;
            press.stop();
            rig.link.Abort();
            rig.host.Disconnect();
        });
        int shown = 0;
        twtest::ScriptedModal modal([&](QDialog *) {
            ++shown;
            // For the write fault, the timer is started only once the dialog is shown, i.e. after
            // the read succeeded. It therefore fires during the send's wait.
            if (disconnect)
                press.start(5);
            return int(QDialog::Accepted);
        });
        // For the read fault, the timer is started before the click, so it fires during the read's
        // wait.
        if (disconnect && code != 0x70)
            press.start(5);
        rig.messages.push(mrYes);
        rig.panel->Commands().BtnReadCLIClick();
        // The dialog appears only when the read succeeds, which here means only when the fault is
        // on the write (0x70).
        QCOMPARE(shown, code == 0x70 ? 1 : 0);
        QCOMPARE(rig.link.OnLine, stillOnline);
        if (disconnect) {
            // Only the question before the send, when there was one.
            QCOMPARE(rig.messages.count(), code == 0x70 ? 1 : 0);
            QVERIFY(!press.isActive());
        } else if (kind == QLatin1String("wrong_code")) {
            QCOMPARE(rig.messages.lastText(), QStringLiteral("Wrong Answer."));
        } else {
            QVERIFY(!rig.messages.lastText().isEmpty());
        }
    }
};

TW_TEST_MAIN(TestCallerList)
#include "tst_callerlist.moc"
