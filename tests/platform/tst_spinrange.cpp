// Spin boxes: a digit that would put the number out of the field's range (over
// its top, or under its bottom for good) is refused with a word naming the range;
// digits that keep it in range, or may lead into it, are taken.
#include "TestMain.h"

#include "platform/SpinRange.h"

#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <QVBoxLayout>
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

    // What deleting leaves under the range ("0", or nothing) is put back to the
    // number the field held when the field is left (by Tab or a click elsewhere)
    // or Return is pressed, with the range told as for a refused digit; Return
    // then presses no default button. A number in range is taken without a word.
    void putBackIsTold_data()
    {
        QTest::addColumn<int>("deletes"); // Delete keys from the start of "10"
        QTest::addColumn<QString>("leave");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("told");
        for (const char *leave : {"Tab", "click", "Return"}) {
            QTest::addRow("a zero, %s", leave) << 1 << QString::fromLatin1(leave) << 10 << true;
            QTest::addRow("nothing, %s", leave) << 2 << QString::fromLatin1(leave) << 10 << true;
            QTest::addRow("in range, %s", leave) << 0 << QString::fromLatin1(leave) << 10 << false;
        }
    }
    void putBackIsTold()
    {
        QFETCH(int, deletes);
        QFETCH(QString, leave);
        QFETCH(int, value);
        QFETCH(bool, told);
        QDialog dialog;
        auto *spin = new QSpinBox(&dialog);
        spin->setRange(1, 255);
        spin->setValue(value);
        auto *other = new QLineEdit(&dialog);
        auto *ok = new QPushButton(QStringLiteral("OK"), &dialog);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, &dialog, &QDialog::accept);
        auto *box = new QVBoxLayout(&dialog);
        for (QWidget *w : {static_cast<QWidget *>(spin), static_cast<QWidget *>(other), static_cast<QWidget *>(ok)})
            box->addWidget(w);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        spin->setFocus();
        QTRY_VERIFY(spin->hasFocus());
        QTest::keyClick(spin, Qt::Key_Home);
        for (int i = 0; i < deletes; ++i)
            QTest::keyClick(spin, Qt::Key_Delete);
        QToolTip::hideText();
        if (leave == QLatin1String("Tab"))
            QTest::keyClick(spin, Qt::Key_Tab);
        else if (leave == QLatin1String("click"))
            QTest::mouseClick(other, Qt::LeftButton);
        else
            QTest::keyClick(spin, Qt::Key_Return);
        QCOMPARE(spin->value(), value);
        if (leave != QLatin1String("Return"))
            QTRY_VERIFY(other->hasFocus());
        QCOMPARE(spin->text(), QString::number(value));
        if (!told) {
            QTest::qWait(20);
            QVERIFY(!QToolTip::isVisible());
            QCOMPARE(dialog.result(), leave == QLatin1String("Return") ? int(QDialog::Accepted) : 0);
            return;
        }
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("Enter a number from 1 to 255."));
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.result(), 0);
        QToolTip::hideText();
    }
};

TW_TEST_MAIN(TestSpinRange)
#include "tst_spinrange.moc"
