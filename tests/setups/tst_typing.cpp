// Times and dates typed as a keyboard types them (":" with Shift, which arrives as
// its own key press first), into a field that has the focus, after a click on a
// section: the time field of the session dialog and the recorder-interval dates.
#include "TestMain.h"

#include "platform/TimeOfDayEdit.h"
#include "setups/SetupControls.h"

#include <QLineEdit>
#include <QTest>

using namespace tw;

namespace {

// Types as a keyboard does: ":" is Shift+";" (Shift pressed on its own first).
void typeKeys(QWidget *w, const QString &keys)
{
    for (const QChar c : keys) {
        if (c == QLatin1Char(':'))
            QTest::keyClick(w, Qt::Key_Colon, Qt::ShiftModifier);
        else
            QTest::keyClick(w, c.toLatin1());
    }
}

// A click on the section that starts at character `at` of the shown text.
void clickAt(QAbstractSpinBox *field, int at)
{
    auto *text = field->findChild<QLineEdit *>();
    const QString shown = text->text();
    const int x = field->fontMetrics().horizontalAdvance(shown.left(at)) + field->fontMetrics().horizontalAdvance(QLatin1Char('0')) / 2 + 2;
    QTest::mouseClick(text, Qt::LeftButton, {}, QPoint(x, text->height() / 2));
}

} // namespace

class TestTyping : public QObject {
    Q_OBJECT

private slots:
    void typedTime_data()
    {
        QTest::addColumn<int>("section"); // character of the shown text clicked, -1: none
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QTime>("time");
        // From the hour (the focus coming in, or a click on it): a whole time.
        for (int at : {-1, 0}) {
            const QByteArray where = at < 0 ? "focus" : "hours";
            QTest::newRow(where + " 22:30") << at << QStringLiteral("22:30") << QTime(22, 30);
            QTest::newRow(where + " 9:05") << at << QStringLiteral("9:05") << QTime(9, 5);
            QTest::newRow(where + " 0715") << at << QStringLiteral("0715") << QTime(7, 15);
            QTest::newRow(where + " 930") << at << QStringLiteral("930") << QTime(9, 30);
            QTest::newRow(where + " 7.05") << at << QStringLiteral("7.05") << QTime(7, 5);
        }
        // On the minutes, the minutes; on the seconds (always 0), nothing.
        QTest::newRow("minutes 45") << 3 << QStringLiteral("45") << QTime(8, 45);
        QTest::newRow("minutes 45:") << 3 << QStringLiteral("45:") << QTime(8, 45);
        QTest::newRow("minutes 4530") << 3 << QStringLiteral("4530") << QTime(8, 45);
        QTest::newRow("seconds 30") << 6 << QStringLiteral("30") << QTime(8, 15);
    }
    void typedTime()
    {
        QFETCH(int, section);
        QFETCH(QString, keys);
        QFETCH(QTime, time);
        QWidget window;
        auto *field = new TTimeOfDayEdit(&window);
        field->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        field->setTime(QTime(8, 15));
        auto *other = new QLineEdit(&window);
        other->move(0, 40);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        field->setFocus(Qt::TabFocusReason);
        QVERIFY(field->hasFocus());
        if (section >= 0)
            clickAt(field, section);
        typeKeys(field, keys);
        QCOMPARE(field->time(), time);
        other->setFocus();
        QCOMPARE(field->time(), time);
    }

    void typedDate_data()
    {
        QTest::addColumn<int>("section");
        QTest::addColumn<QString>("keys");
        QTest::addColumn<QDateTime>("value");
        const QDateTime typed(QDate(2024, 3, 5), QTime(8, 30));
        QTest::newRow("day, whole") << 0 << QStringLiteral("05/03/2024 08:30") << typed;
        QTest::newRow("day, no separators") << 0 << QStringLiteral("050320240830") << typed;
        QTest::newRow("day, 5/3/2024 8:30") << 0 << QStringLiteral("5/3/2024 8:30") << typed;
        QTest::newRow("month, 06") << 3 << QStringLiteral("06") << QDateTime(QDate(2024, 6, 15), QTime(8, 30));
        QTest::newRow("minutes, 45") << 14 << QStringLiteral("45") << QDateTime(QDate(2024, 3, 15), QTime(8, 45));
    }
    void typedDate()
    {
        QFETCH(int, section);
        QFETCH(QString, keys);
        QFETCH(QDateTime, value);
        QWidget window;
        auto *range = new TDateRangeEdit(&window);
        auto *other = new QLineEdit(&window);
        other->move(0, 40);
        range->SetStart(QDateTime(QDate(2024, 3, 15), QTime(8, 30)));
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        range->StartEdit->setFocus(Qt::TabFocusReason);
        clickAt(range->StartEdit, section);
        typeKeys(range->StartEdit, keys);
        other->setFocus();
        QCOMPARE(range->Start(), value);
    }

    // While the digits make no date ("31/02"), the field shows them as typed, not
    // another date; the typing's end refuses them and the date before comes back.
    void impossibleDateShownAsTyped()
    {
        twtest::ScriptedMessages boxes;
        QWidget window;
        auto *range = new TDateRangeEdit(&window);
        auto *other = new QLineEdit(&window);
        other->move(0, 40);
        const QDateTime before(QDate(2024, 3, 15), QTime(8, 30));
        range->SetStart(before);
        window.show();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        range->StartEdit->setFocus(Qt::TabFocusReason);
        clickAt(range->StartEdit, 0);
        typeKeys(range->StartEdit, QStringLiteral("31/02/2025"));
        QCOMPARE(range->StartEdit->text(), QStringLiteral("31/02/2025 08:30"));
        typeKeys(range->StartEdit, QStringLiteral(" 9"));
        QCOMPARE(range->StartEdit->text(), QStringLiteral("31/02/2025 9:30"));
        QCOMPARE(boxes.count(), 0);
        other->setFocus();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(range->Start(), before);
        QCOMPARE(range->StartEdit->text(), QStringLiteral("15/03/2024 08:30"));
        // A year typed digit by digit: shown as typed until its digits make the
        // date the field already holds, which it then shows again.
        range->StartEdit->setFocus(Qt::TabFocusReason);
        clickAt(range->StartEdit, 0);
        typeKeys(range->StartEdit, QStringLiteral("29/02/202"));
        QCOMPARE(range->StartEdit->text(), QStringLiteral("29/02/202 08:30"));
        QCOMPARE(range->Start(), QDateTime(QDate(2024, 2, 29), QTime(8, 30)));
        typeKeys(range->StartEdit, QStringLiteral("4"));
        QCOMPARE(range->StartEdit->text(), QStringLiteral("29/02/2024 08:30"));
        other->setFocus();
        QCOMPARE(boxes.count(), 1);
        QCOMPARE(range->Start(), QDateTime(QDate(2024, 2, 29), QTime(8, 30)));
    }
};

TW_TEST_MAIN(TestTyping)
#include "tst_typing.moc"
