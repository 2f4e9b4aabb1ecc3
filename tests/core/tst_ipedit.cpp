// The IP-address edit control: its text and value rules, typing, leaving a field,
// and its layout.
#include "TestMain.h"

#include "platform/IPEdit.h"

#include <QApplication>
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
    // there replaces what it held.
    void typingAnAddressOverAnOldOne_data()
    {
        QTest::addColumn<bool>("byTab");
        QTest::newRow("entered with Tab") << true;
        QTest::newRow("entered with a click") << false;
    }
    void typingAnAddressOverAnOldOne()
    {
        QFETCH(bool, byTab);
        QWidget window;
        TIPEdit *edit = nullptr;
        showWithFocusOutside(window, edit);
        QVERIFY(edit);
        edit->SetText(QStringLiteral("10.200.30.40"));
        if (byTab)
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        else
            QTest::mouseClick(edit->Field(2), Qt::LeftButton);
        QTRY_VERIFY(edit->Field(0)->hasFocus());
        QCoreApplication::processEvents();
        for (const QChar c : QStringLiteral("192.168.0.1")) {
            QWidget *focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, c.toLatin1());
        }
        QCOMPARE(edit->Text(), QStringLiteral("192.168.0.1"));
        QVERIFY(edit->Field(3)->hasFocus());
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
