// What windows show: message boxes, labels and tooltips show the system's texts and
// users' names as written (never as markup), and a window is as wide as its title.
#include "TestMain.h"
#include "TextChecks.h"

#include "platform/Dialogs.h"
#include "platform/PlainText.h"

#include <QDialog>
#include <QHelpEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QToolTip>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// What a box showed while it was up.
struct Shown {
    Qt::TextFormat format = Qt::AutoText;
    QString text;
    int textWidth = 0;   // the width the label asks for its text
    int width = 0;       // the box's width once shown
    int titleWidth = 0;  // the width its title bar needs
};

// A box run without a window system's loop: shown, looked at, answered with Yes
// (or OK).
Shown runBox(const QString &text, MsgType type, unsigned buttons, int &result)
{
    Shown shown;
    tw::setMessageAnswerer(nullptr);
    tw::setModalRunner([&](QDialog *d) {
        auto *box = qobject_cast<QMessageBox *>(d);
        if (!box)
            return int(QDialog::Rejected);
        box->show();
        auto *label = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"));
        shown.format = label->textFormat();
        shown.text = label->text();
        label->setWordWrap(false);
        shown.textWidth = label->sizeHint().width();
        shown.width = box->width();
        shown.titleWidth = tw::TitleBarWidth(box);
        QAbstractButton *answer = box->button(QMessageBox::Yes) ? box->button(QMessageBox::Yes)
                                                                 : box->button(QMessageBox::Ok);
        answer->click();
        box->hide();
        return int(QDialog::Accepted);
    });
    result = MessageDlg(text, type, buttons);
    tw::setModalRunner(nullptr);
    return shown;
}

} // namespace

class TestPlainText : public QObject {
    Q_OBJECT
    twtest::ScriptedMessages boxes;

private Q_SLOTS:
    void init() { QGuiApplication::setApplicationDisplayName(QStringLiteral("Tarnwell #1")); }

    void messageBoxShowsTheTextAsWritten_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("session name") << QStringLiteral("Schedule the session <S> now ?");
        QTest::newRow("bold") << QStringLiteral("<B>x</B>");
        QTest::newRow("several") << QStringLiteral("Node <I> of group <U>: <P> & <BR> done.");
    }
    void messageBoxShowsTheTextAsWritten()
    {
        QFETCH(QString, text);
        int result = 0;
        const Shown shown = runBox(text, MsgType::Confirmation, mbYesNo, result);
        QCOMPARE(shown.format, Qt::PlainText);
        QCOMPARE(shown.text, text);
        // Every character takes its room: nothing was read as a tag.
        const QFontMetrics fm(QApplication::font());
        QVERIFY2(shown.textWidth >= fm.horizontalAdvance(text), qPrintable(QString::number(shown.textWidth)));
        QCOMPARE(result, int(mrYes));
        QCOMPARE(tw::messageLog().back().text, text);
    }

    // "Error — Tarnwell #1" shows whole over a box with a one-word text.
    void messageBoxAsWideAsItsTitle()
    {
        for (const MsgType type : {MsgType::Error, MsgType::Information, MsgType::Confirmation}) {
            int result = 0;
            const Shown shown = runBox(QStringLiteral("No."), type, mbOK, result);
            QVERIFY2(shown.width >= shown.titleWidth,
                     qPrintable(QStringLiteral("%1 < %2").arg(shown.width).arg(shown.titleWidth)));
        }
    }

    void shownTitleCarriesTheDisplayName()
    {
        QDialog d;
        d.setWindowTitle(QStringLiteral("Calibration Password"));
        QCOMPARE(tw::ShownWindowTitle(&d), QStringLiteral("Calibration Password \u2014 Tarnwell #1"));
        d.setWindowTitle(QStringLiteral("Tarnwell #1"));
        QCOMPARE(tw::ShownWindowTitle(&d), QStringLiteral("Tarnwell #1"));
    }

    // Every window, shown or retitled, is at least as wide as its title.
    void dialogAsWideAsItsTitle()
    {
        QDialog d;
        auto *layout = new QVBoxLayout(&d);
        layout->addWidget(new QPushButton(QStringLiteral("OK"), &d));
        d.setWindowTitle(QStringLiteral("Calibration Password"));
        d.show();
        QVERIFY(QTest::qWaitForWindowExposed(&d));
        QVERIFY(d.width() >= tw::TitleBarWidth(&d));
        d.setWindowTitle(QStringLiteral("Calibration Password of a much longer kind than before"));
        QTRY_VERIFY(d.width() >= tw::TitleBarWidth(&d));
    }

    // Labels show plain text unless they say otherwise; tooltips that look like
    // markup, a widget's or an item's, show as written.
    void labelsAndTooltips()
    {
        QVERIFY(tw::PlainTextGuardInstalled());
        QWidget w;
        auto *layout = new QVBoxLayout(&w);
        auto *name = new QLabel(QStringLiteral("<B>x</B>"), &w);
        auto *rich = new QLabel(QStringLiteral("<b>bold on purpose</b>"), &w);
        tw::AllowRichText(rich);
        auto *button = new QPushButton(QStringLiteral("Node"), &w);
        button->setToolTip(QStringLiteral("<S> node"));
        auto *tree = new QTreeWidget(&w);
        auto *item = new QTreeWidgetItem(tree, {QStringLiteral("<I>")});
        item->setToolTip(0, QStringLiteral("<U>underlined?</U>"));
        for (QWidget *c : {static_cast<QWidget *>(name), static_cast<QWidget *>(rich),
                           static_cast<QWidget *>(button), static_cast<QWidget *>(tree)})
            layout->addWidget(c);
        w.show();
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        QCOMPARE(name->textFormat(), Qt::PlainText);
        QCOMPARE(rich->textFormat(), Qt::AutoText);
        QCOMPARE(twtest::markupLabels(&w), QStringList());

        QHelpEvent tip(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(button, &tip);
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), tw::PlainToolTip(QStringLiteral("<S> node")));
        QVERIFY(QToolTip::text().contains(QLatin1String("&lt;S&gt; node")));

        const QPoint at = tree->visualItemRect(item).center();
        QHelpEvent itemTip(QEvent::ToolTip, at, tree->viewport()->mapToGlobal(at));
        QApplication::sendEvent(tree->viewport(), &itemTip);
        QTRY_COMPARE(QToolTip::text(), tw::PlainToolTip(QStringLiteral("<U>underlined?</U>")));
        QToolTip::hideText();
        QCOMPARE(tw::PlainToolTip(QStringLiteral("plain")), QStringLiteral("plain"));
    }

    // A cell that its column cuts reads whole in a tooltip, also without one of
    // its own (a group whose name is longer than the narrow Sites List); a cell
    // that shows whole gets none.
    void cutCellsReadWholeInATooltip()
    {
        QTreeWidget tree;
        tree.setHeaderHidden(true);
        auto *top = new QTreeWidgetItem(&tree, {QStringLiteral("Sites")});
        auto *cut = new QTreeWidgetItem(top, {QStringLiteral("North: Bay <2> & \"A\" feeder")});
        tree.expandAll();
        tree.resize(120, 200);
        tree.show();
        QVERIFY(QTest::qWaitForWindowExposed(&tree));
        const auto tipAt = [&tree](QTreeWidgetItem *item) {
            QToolTip::hideText();
            (void)QTest::qWaitFor([] { return !QToolTip::isVisible(); });
            const QPoint at = tree.visualItemRect(item).center();
            QHelpEvent help(QEvent::ToolTip, at, tree.viewport()->mapToGlobal(at));
            QApplication::sendEvent(tree.viewport(), &help);
            QCoreApplication::processEvents();
            return QToolTip::isVisible() ? QToolTip::text() : QString();
        };
        QCOMPARE(tipAt(cut), tw::PlainToolTip(QStringLiteral("North: Bay <2> & \"A\" feeder")));
        QCOMPARE(tipAt(top), QString());
        QToolTip::hideText();
    }
};

TW_TEST_MAIN(TestPlainText)
#include "tst_plaintext.moc"
