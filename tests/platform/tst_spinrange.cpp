// Spin boxes: a digit that would put the number out of the field's range (over
// its top, or under its bottom for good) is refused with a word naming the range;
// digits that keep it in range, or may lead into it, are taken.
#include "TestMain.h"

#include "platform/SpinRange.h"

#include <QSpinBox>
#include <QTest>
#include <QToolTip>

class TestSpinRange : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { tw::TSpinRangeHints::Install(); }

    void typedDigits_data()
    {
        QTest::addColumn<int>("min");
        QTest::addColumn<int>("max");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("value");
        QTest::addColumn<QString>("refusal");
        QTest::newRow("in range") << 1 << 255 << "200" << 200 << QString();
        QTest::newRow("a digit over the largest") << 1 << 255 << "300" << 30
                                                  << "Enter a number from 1 to 255.";
        QTest::newRow("an hour of the day") << 0 << 23 << "25" << 2 << "Enter a number from 0 to 23.";
        QTest::newRow("a letter") << 1 << 20 << "1x" << 1 << QString();
        QTest::newRow("a zero under the smallest") << 1 << 255 << "0" << 255 << "Enter a number from 1 to 255.";
        QTest::newRow("a zero, then a digit") << 1 << 255 << "07" << 7 << "Enter a number from 1 to 255.";
        QTest::newRow("a first digit under the smallest") << 10 << 255 << "12" << 12 << QString();
        QTest::newRow("a digit no number in range starts with") << 50 << 99 << "3" << 99
                                                                << "Enter a number from 50 to 99.";
        QTest::newRow("a zero where the range starts at it") << 0 << 23 << "0" << 0 << QString();
    }
    void typedDigits()
    {
        QFETCH(int, min);
        QFETCH(int, max);
        QFETCH(QString, typed);
        QFETCH(int, value);
        QFETCH(QString, refusal);
        QSpinBox spin;
        spin.setRange(min, max);
        spin.setValue(max);
        spin.show();
        QVERIFY(QTest::qWaitForWindowExposed(&spin));
        spin.setFocus();
        spin.selectAll();
        QToolTip::hideText();
        QTest::keyClicks(&spin, typed);
        QCOMPARE(spin.value(), value);
        if (refusal.isEmpty()) {
            QVERIFY(!QToolTip::isVisible());
        } else {
            QTRY_VERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), refusal);
        }
        QToolTip::hideText();
    }
};

TW_TEST_MAIN(TestSpinRange)
#include "tst_spinrange.moc"
