// The IP-address edit control: its text and value rules, typing, leaving a field,
// and its layout.
#include "TestMain.h"

#include "platform/IPEdit.h"

#include <QApplication>
#include <QClipboard>
#include <QToolTip>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>

using namespace tw;

class TestIPEdit : public QObject {
    Q_OBJECT
    // A window with the control and a field before it, which has the focus.
    static void showWithFocusOutside(QWidget &window, TIPEdit *&edit)
    {
        auto *other = new QLineEdit(&window);
        edit = new TIPEdit(&window);
        edit->move(0, 40);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        other->setFocus();
        QTRY_VERIFY(other->hasFocus());
    }

private Q_SLOTS:
    void setText_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("plain") << "0.0.0.0" << "192.168.1.7" << "192.168.1.7";
        QTest::newRow("blanks around") << "0.0.0.0" << "  192.168.1.7 " << "192.168.1.7";
        QTest::newRow("above a byte") << "0.0.0.0" << "10.0.0.300" << "10.0.0.44";
        QTest::newRow("two parts keep the rest") << "9.9.9.9" << "1.2" << "1.2.9.9";
        QTest::newRow("extra parts ignored") << "0.0.0.0" << "1.2.3.4.5.6" << "1.2.3.4";
        QTest::newRow("no digits count 0") << "9.9.9.9" << "a.b.c.d" << "0.0.0.0";
        QTest::newRow("digits then letters") << "0.0.0.0" << "12x.7y.3.0" << "12.7.3.0";
        QTest::newRow("leading zeros") << "0.0.0.0" << "007.010.0.1" << "7.10.0.1";
        QTest::newRow("sign") << "0.0.0.0" << "+5. 6.-1.0" << "5.6.255.0";
        QTest::newRow("huge number") << "0.0.0.0" << "99999999999999999999.1.1.1" << "255.1.1.1";
        QTest::newRow("empty") << "1.2.3.4" << "" << "0.2.3.4";
    }

    void setText()
    {
        QFETCH(QString, start);
        QFETCH(QString, text);
        QFETCH(QString, shown);
        TIPEdit edit;
        edit.SetText(start);
        edit.SetText(text);
        QCOMPARE(edit.Text(), shown);
    }

    void value()
    {
        TIPEdit edit;
        QCOMPARE(edit.Text(), QStringLiteral("0.0.0.0"));
        QCOMPARE(edit.Value(), 0u);
        const quint32 v = (192u << 24) | (168u << 16) | (0u << 8) | 1u;
        QSignalSpy changed(&edit, &TIPEdit::changed);
        edit.SetValue(v);
        QCOMPARE(edit.Text(), QStringLiteral("192.168.0.1"));
        QCOMPARE(edit.Value(), v);
        QVERIFY(changed.count() >= 3); // each field that changed
        edit.SetText(QStringLiteral("255.255.255.255"));
        QCOMPARE(edit.Value(), 0xFFFFFFFFu);
        // A field typed beyond a byte, not yet left, never spills into its neighbour.
        edit.Field(2)->setText(QStringLiteral("999"));
        QCOMPARE(edit.Value(), 0xFFFFE7FFu);
    }

    void typing()
    {
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        QSignalSpy entered(edit, &TIPEdit::entered);
        edit->Field(2)->setFocus(); // entering anywhere puts the focus in field 0
        QTRY_VERIFY(edit->Field(0)->hasFocus());
        QCOMPARE(entered.count(), 1);
        edit->Field(0)->clear();
        QTest::keyClicks(edit->Field(0), QStringLiteral("19a2."));
        QCOMPARE(edit->Field(0)->text(), QStringLiteral("192"));
        QTRY_VERIFY(edit->Field(1)->hasFocus());
        // The click that follows a "." is swallowed once.
        QSignalSpy clicked(edit, &TIPEdit::clicked);
        QTest::mouseClick(edit->Field(1), Qt::LeftButton);
        QCOMPARE(clicked.count(), 0);
        QTest::mouseClick(edit->Field(1), Qt::LeftButton);
        QCOMPARE(clicked.count(), 1);
        QTest::mouseClick(edit->Dot(0), Qt::LeftButton);
        QCOMPARE(clicked.count(), 2);
        QCOMPARE(entered.count(), 1);
        // A dot in the last field does nothing.
        edit->Field(3)->setFocus();
        QTest::keyClicks(edit->Field(3), QStringLiteral("4."));
        QCOMPARE(edit->Field(3)->text(), QStringLiteral("04"));
        QVERIFY(edit->Field(3)->hasFocus());
    }

    // A whole address typed over an old one, key by key to whichever field has the
    // focus, as a keyboard does: each "." goes on to the next field and typing
    // there replaces what it held. Entered by Tab the focus is in field 0; entered
    // by a click, Ctrl+A takes the whole address.
    void typingAnAddressOverAnOldOne_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("entered with Tab") << true;
        QTest::newRow("a click, then Ctrl+A") << false;
    }
    void typingAnAddressOverAnOldOne()
    {
        QFETCH(bool, byTab);
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        edit->SetText(QStringLiteral("10.200.30.40"));
        if (byTab) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QTRY_VERIFY(edit->Field(0)->hasFocus());
        } else {
            QTest::mouseClick(edit->Field(2), Qt::LeftButton);
            QTRY_VERIFY(edit->Field(2)->hasFocus());
            QTest::keyClick(edit->Field(2), Qt::Key_A, Qt::ControlModifier);
            for (int i = 0; i < 4; ++i)
                QCOMPARE(edit->Field(i)->selectedText(), edit->Field(i)->text());
        }
        QCoreApplication::processEvents();
        for (const QChar c : QStringLiteral("192.168.0.1")) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, c.toLatin1());
        }
        QCOMPARE(edit->Text(), QStringLiteral("192.168.0.1"));
        QVERIFY(edit->Field(3)->hasFocus());
    }

    // Every click into a field selects its number, whether the field had the
    // focus or not, so typing replaces it; an address typed after a click gives
    // that address (a "." in the last field lays out what was typed from field 0
    // on). A number that is no byte is refused with a word, the field keeping
    // what it held.
    void typingAfterAClick_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("focused"); // the field with the caret after its number before the click (-1: none)
        QTest::addColumn<int>("clicked");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("refused"); // the number refused, empty when none
        QTest::newRow("address, click on field 0") << "192.168.0.250" << -1 << 0 << "127.0.8.1" << "127.0.8.1" << "";
        QTest::newRow("one part, click on field 3") << "127.0.8.5" << -1 << 3 << "37" << "127.0.8.37" << "";
        QTest::newRow("address, click on field 1") << "10.200.30.40" << -1 << 1 << "127.0.8.1" << "127.0.8.1" << "";
        QTest::newRow("address, click on field 2") << "10.200.30.40" << -1 << 2 << "127.0.8.1" << "127.0.8.1" << "";
        QTest::newRow("address, click on field 3") << "10.200.30.40" << -1 << 3 << "192.168.100.200"
                                                   << "192.168.100.200" << "";
        QTest::newRow("two parts from field 3, the rest kept") << "10.200.30.40" << -1 << 3 << "1.2." << "1.2.30.40" << "";
        QTest::newRow("no byte") << "10.200.30.40" << -1 << 0 << "1000" << "100.200.30.40" << "1000";
        QTest::newRow("focused field 3, click on it") << "127.0.8.5" << 3 << 3 << "12" << "127.0.8.12" << "";
        QTest::newRow("focused field 3, one digit") << "127.0.8.5" << 3 << 3 << "9" << "127.0.8.9" << "";
        QTest::newRow("focused field 1, click on it") << "10.200.30.40" << 1 << 1 << "7" << "10.7.30.40" << "";
        QTest::newRow("focused field 0, click on field 2") << "10.200.30.40" << 0 << 2 << "5" << "10.200.5.40" << "";
        QTest::newRow("no byte in a typed address") << "10.200.30.40" << -1 << 2 << "1.300" << "10.200.1.30" << "300";
    }
    void typingAfterAClick()
    {
        QFETCH(QString, start);
        QFETCH(int, focused);
        QFETCH(int, clicked);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(QString, refused);
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        edit->SetText(start);
        if (focused >= 0) {
            // As after typing the number: the caret after it, nothing selected.
            QTest::mouseClick(edit->Field(focused), Qt::LeftButton);
            QTRY_VERIFY(edit->Field(focused)->hasFocus());
            edit->Field(focused)->end(false);
            QVERIFY(!edit->Field(focused)->hasSelectedText());
        }
        QTest::mouseClick(edit->Field(clicked), Qt::LeftButton);
        QTRY_VERIFY(edit->Field(clicked)->hasFocus());
        QCoreApplication::processEvents();
        for (const QChar c : typed) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, c.toLatin1());
        }
        QCOMPARE(edit->Text(), text);
        if (refused.isEmpty())
            QVERIFY2(edit->LastRefusal().isEmpty(), qPrintable(edit->LastRefusal()));
        else
            QCOMPARE(edit->LastRefusal(),
                     refused + QStringLiteral(" is not a valid entry: each part of an IP address is a number from 0 to 255."));
    }

    // A click focuses the part clicked, from outside or inside the control, on a
    // field, on a dot (the side clicked) or on the control's margin; typing then
    // goes there.
    void clickFocusesThePartClicked_data()
    {
        QTest::addColumn<QString>("target"); // "field n", "dot n left|right", "margin n"
        QTest::addColumn<int>("field");
        QTest::newRow("field 2") << "field 2" << 2;
        QTest::newRow("field 3") << "field 3" << 3;
        QTest::newRow("field 1") << "field 1" << 1;
        QTest::newRow("dot 0, left edge") << "dot 0 left" << 0;
        QTest::newRow("dot 1, right edge") << "dot 1 right" << 2;
        QTest::newRow("dot 2, left edge") << "dot 2 left" << 2;
        QTest::newRow("margin over field 3") << "margin 3" << 3;
    }
    void clickFocusesThePartClicked()
    {
        QFETCH(QString, target);
        QFETCH(int, field);
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        edit->resize(200, 30); // room above and below the fields
        QCoreApplication::processEvents();
        const QStringList words = target.split(QLatin1Char(' '));
        const int n = words[1].toInt();
        for (int pass = 0; pass < 2; ++pass) { // from outside, then from field 0
            if (pass == 1) {
                edit->Field(0)->setFocus();
                QTRY_VERIFY(edit->Field(0)->hasFocus());
            }
            if (words[0] == QLatin1String("field")) {
                QTest::mouseClick(edit->Field(n), Qt::LeftButton);
            } else if (words[0] == QLatin1String("dot")) {
                QLabel *dot = edit->Dot(n);
                const int x = words[2] == QLatin1String("left") ? 0 : dot->width() - 1;
                QTest::mouseClick(dot, Qt::LeftButton, {}, QPoint(x, dot->height() / 2));
            } else {
                QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(edit->Field(n)->geometry().center().x(), 1));
            }
            QTRY_VERIFY2(edit->Field(field)->hasFocus(), qPrintable(target));
            QTest::qWait(20); // no later move to field 0
            QVERIFY(edit->Field(field)->hasFocus());
        }
        edit->Field(field)->selectAll();
        QTest::keyClicks(edit->Field(field), QStringLiteral("77"));
        QStringList parts{"0", "0", "0", "0"};
        parts[field] = QStringLiteral("77");
        QCOMPARE(edit->Text(), parts.join(QLatin1Char('.')));
    }

    // A number above 255 is refused with a word; the field keeps what it held.
    void aboveAByteIsRefused()
    {
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        QTest::mouseClick(edit->Field(1), Qt::LeftButton);
        QTRY_VERIFY(edit->Field(1)->hasFocus());
        edit->Field(1)->clear();
        QTest::keyClicks(edit->Field(1), QStringLiteral("25"));
        QVERIFY(edit->LastRefusal().isEmpty());
        QTest::keyClick(edit->Field(1), '6');
        QCOMPARE(edit->Field(1)->text(), QStringLiteral("25"));
        const QString refusal =
            QStringLiteral("256 is not a valid entry: each part of an IP address is a number from 0 to 255.");
        QCOMPARE(edit->LastRefusal(), refusal);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), refusal);
        QTest::keyClick(edit->Field(1), '5');
        QCOMPARE(edit->Field(1)->text(), QStringLiteral("255"));
        // A fourth digit is no byte either.
        edit->Field(2)->setFocus();
        edit->Field(2)->setText(QStringLiteral("1"));
        edit->Field(2)->end(false);
        QTest::keyClicks(edit->Field(2), QStringLiteral("00"));
        QTest::keyClick(edit->Field(2), '0');
        QCOMPARE(edit->Field(2)->text(), QStringLiteral("100"));
        QCOMPARE(edit->LastRefusal(), QStringLiteral("1000 is not a valid entry: each part of an IP address is a number from 0 to 255."));
    }

    // Pasted text: a dotted address fills the four fields wherever the focus is;
    // digits go in as typed; anything else is refused and changes nothing.
    void paste_data()
    {
        QTest::addColumn<QString>("clip");
        QTest::addColumn<bool>("selectAll");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("refused");
        QTest::newRow("address") << " 192.168.10.7 " << false << "192.168.10.7" << false;
        QTest::newRow("address after Ctrl+A") << "10.0.0.1" << true << "10.0.0.1" << false;
        QTest::newRow("three parts") << "10.0.1" << false << "1.2.3.4" << true;
        QTest::newRow("part above a byte") << "10.0.0.256" << false << "1.2.3.4" << true;
        QTest::newRow("digits into field 1") << "9" << false << "1.29.3.4" << false;
        QTest::newRow("digits after Ctrl+A") << "42" << true << "42..." << false;
        QTest::newRow("digits above a byte") << "99" << false << "1.2.3.4" << true;
        QTest::newRow("letters") << "abc" << false << "1.2.3.4" << true;
    }
    void paste()
    {
        QFETCH(QString, clip);
        QFETCH(bool, selectAll);
        QFETCH(QString, text);
        QFETCH(bool, refused);
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        edit->SetKeepTyped(true); // the fields as they stand, not normalised on leaving
        edit->SetText(QStringLiteral("1.2.3.4"));
        QTest::mouseClick(edit->Field(1), Qt::LeftButton);
        QTRY_VERIFY(edit->Field(1)->hasFocus());
        edit->Field(1)->end(false);
        if (selectAll)
            QTest::keyClick(edit->Field(1), Qt::Key_A, Qt::ControlModifier);
        QApplication::clipboard()->setText(clip);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit->Text(), text);
        QCOMPARE(!edit->LastRefusal().isEmpty(), refused);
    }

    void leavingAFieldNormalises()
    {
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        edit->Field(2)->setFocus();
        QTRY_VERIFY(edit->Field(0)->hasFocus());
        edit->Field(0)->setText(QStringLiteral("300"));
        edit->Field(1)->setFocus();
        QTRY_COMPARE(edit->Field(0)->text(), QStringLiteral("44"));
        edit->Field(1)->clear();
        edit->Field(2)->setFocus();
        QTRY_COMPARE(edit->Field(1)->text(), QStringLiteral("0"));
    }

    void disabling()
    {
        TIPEdit edit;
        edit.setEnabled(false);
        for (int i = 0; i < 4; ++i) {
            QVERIFY(!edit.Field(i)->isEnabled());
            QVERIFY(!edit.Dot(i)->isEnabled());
        }
    }

    void layoutGrowsToFit()
    {
        TIPEdit edit;
        edit.show();
        edit.resize(60, 21);
        QTRY_VERIFY(edit.width() > 60);
        const int three = edit.fontMetrics().horizontalAdvance(QStringLiteral("000"));
        const int frame = edit.width() - edit.contentsRect().width();
        QCOMPARE(edit.width(), 4 * three + 3 * edit.Dot(0)->width() + frame);
        QVERIFY(edit.height() >= edit.fontMetrics().height() + frame);
        // Wide enough: the fields share the width, each after its dot.
        edit.resize(400, 40);
        const int w = edit.Field(0)->width();
        QVERIFY(w > three);
        QCOMPARE(edit.Field(1)->x() - edit.Field(0)->x(), w + edit.Dot(0)->width());
        QCOMPARE(edit.Dot(0)->x(), edit.Field(0)->x() + w);
        QVERIFY(!edit.Dot(3)->isVisibleTo(&edit));
    }
};

TW_TEST_MAIN(TestIPEdit)
#include "tst_ipedit.moc"
