// The main window's scheduler log: AddSchedulerLog's lines on today's page and in
// the day file, the focus and scroll only while the page is shown, the day change,
// Delete through the window, and a press on a session id opening the viewer.
#include "TestMain.h"

#include "model/MainSite.h"

#include "core/Main.h"
#include "core/PageScheduler.h"
#include "platform/DateTime.h"
#include "sessions/SchedulerLogPages.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

using namespace tw;

class TestMainLogs : public QObject {
    Q_OBJECT
private Q_SLOTS:
    // Runs after every test function, so setting the override back to 0 keeps a clock fixed by one
    // test from carrying over into the next.
    void cleanup() { setNowOverride(0); }

    void linesPagesAndDayChange()
    {
        const TDateTime monday = EncodeDate(2026, 12, 14);
        // The clock is fixed two seconds before midnight, so every line logged until the step at
        // 00:00:05 on the next day carries 23:59:58, and that later step crosses the day boundary.
        setNowOverride(monday + EncodeTime(23, 59, 58, 0));
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        TPageScheduler &schedulerPage = *form.SchedulerPage;
        // With this value, the check below expects tab 2 to be visible and tab 3 hidden.
        form.Settings.LogPageTab = 3;
        schedulerPage.LogDate = monday;
        schedulerPage.LoadSchedulerLogs();
        // Tab 0 names today's log date as day/month/year followed by the weekday.
        QCOMPARE(schedulerPage.PageControlScheduler->tabText(0), QStringLiteral("14/12/2026, Monday"));
        QTabWidget *tabs = schedulerPage.PageControlScheduler;
        QVERIFY(tabs->isTabVisible(2) && !tabs->isTabVisible(3));

        // With no session running the arguments are empty texts.
        schedulerPage.PageControlScheduler->setCurrentIndex(2);
        // Both placeholders come out empty. Although tab 2 was selected just before, this call
        // (with these flags) brings today's tab, index 0, forward.
        form.AddSchedulerLog(QStringLiteral("Session <%0:s> node <%1:s>."), true, 0, true, true);
        QCOMPARE(schedulerPage.PageControlScheduler->currentIndex(), 0);
        QCOMPARE(schedulerPage.RichScheduler->toPlainText(),
                 QStringLiteral("14/12/2026 23:59:58 - Session <> node <>."));
        // Today's day file sits under ProgramFolder and is named from the instance number and the
        // date written as dd-mm-yyyy.
        const QString dayFile = form.ProgramFolder + QStringLiteral("SchedulerLog/Scheduler_S%1_14-12-2026.log")
                                                         .arg(form.InstanceNumber);
        QVERIFY(twtest::readFile(dayFile).contains("Session <> node <>."));

        // The focus moves only while the scheduler page is shown; the caret goes to
        // the start of the last line either way, so the view opens there.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        // Putting the caret at the very start lets the next check show that adding a line moved
        // it.
        schedulerPage.RichScheduler->Select(0, 0);
        // The window is exposed, but the scheduler page has not been shown through ShowSitePage.
        // The caret still moves to the last line while the view gets no focus.
        form.AddSchedulerLog(QStringLiteral("hidden page"), false, 0, false, false);
        QCOMPARE(schedulerPage.RichScheduler->textCursor().position(),
                 schedulerPage.RichScheduler->document()->lastBlock().position());
        QVERIFY(!schedulerPage.RichScheduler->hasFocus());
        // Showing site page 2 makes the scheduler page the visible one before the next line is
        // added.
        form.ShowSitePage(2);
        form.AddSchedulerLog(QStringLiteral("shown page"), false, 0, false, false);
        QCOMPARE(schedulerPage.RichScheduler->textCursor().position(),
                 schedulerPage.RichScheduler->document()->lastBlock().position());

        // Delete through the window rewrites today's file.
        schedulerPage.RichScheduler->Select(0, int(schedulerPage.RichScheduler->document()->firstBlock().length()));
        // The queued mrYes answers the question the delete asks, so the deletion goes ahead and
        // today's file is rewritten without the selected line.
        twtest::ScriptedMessages answers;
        answers.push(mrYes);
        schedulerPage.ItemReportDeleteClick(0);
        QVERIFY(!twtest::readFile(dayFile).contains("Session <> node <>."));
        QVERIFY(twtest::readFile(dayFile).contains("shown page"));

        // Past midnight the next line (a run's that goes on) moves the log to the
        // new day: it goes to the new day's file, the earlier ones stay in theirs.
        setNowOverride(monday + 1 + EncodeTime(0, 0, 5, 0));
        form.AddSchedulerLog(QStringLiteral("past midnight"), false, 0, false, false);
        QCOMPARE(schedulerPage.LogDate, monday + 1);
        // After the day change, today's page holds only the new line.
        QCOMPARE(schedulerPage.RichScheduler->toPlainText(), QStringLiteral("15/12/2026 00:00:05 - past midnight"));
        const QString nextDayFile = form.ProgramFolder + QStringLiteral("SchedulerLog/Scheduler_S%1_15-12-2026.log")
                                                             .arg(form.InstanceNumber);
        QVERIFY(twtest::readFile(nextDayFile).contains("past midnight"));
        QVERIFY(!twtest::readFile(dayFile).contains("past midnight"));
        QVERIFY(twtest::readFile(dayFile).contains("shown page"));
        // A further check right after the switch leaves LogDate on the new day. The earlier day
        // now appears as tab 1 with the two lines that survived the delete.
        schedulerPage.CheckLogDayChange();
        QCOMPARE(schedulerPage.LogDate, monday + 1);
        QCOMPARE(schedulerPage.PageControlScheduler->tabText(1), QStringLiteral("14/12/2026, Monday"));
        QCOMPARE(schedulerPage.LogPages->Views[1]->toPlainText(),
                 QStringLiteral("14/12/2026 23:59:58 - hidden page\n14/12/2026 23:59:58 - shown page"));
        form.close();
    }

    void sessionLogFileByName()
    {
        // The temporary directory is removed when it goes out of scope, so the session's log file
        // exists only for this test.
        QTemporaryDir dir;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        TPageScheduler &schedulerPage = *form.SchedulerPage;
        auto s = std::make_unique<TSessionDescr>();
        s->Name = QStringLiteral("Night");
        s->LogEnabled = 1;
        s->LogFile = dir.filePath(QStringLiteral("night.log"));
        TSessionDescr *session = s.get();
        form.SiteDb.Sessions().Add(std::move(s));
        // The name lookup ignores case, since "NIGHT" finds "Night". An unknown name still returns
        // true, but nothing reaches this session's file, which holds just the first line ending in
        // CRLF.
        QVERIFY(schedulerPage.AppendSessionLogFile(QStringLiteral("NIGHT"), QStringLiteral("Session cancelled.")));
        QVERIFY(schedulerPage.AppendSessionLogFile(QStringLiteral("nobody"), QStringLiteral("x")));
        QCOMPARE(twtest::readFile(session->LogFile), QByteArray("Session cancelled.\r\n"));
        // An unusable file name does not make the append return false. Instead it clears
        // LogEnabled and writes a notice to the scheduler log.
        session->LogFile = QStringLiteral("bad*name");
        QVERIFY(schedulerPage.AppendSessionLogFile(QStringLiteral("Night"), QStringLiteral("y")));
        QCOMPARE(session->LogEnabled, quint8(0));
        QVERIFY(schedulerPage.RichScheduler->toPlainText().endsWith(
            QStringLiteral("Invalid Log filename. The Log file management for this session will be disabled.")));
        form.close();
    }

    void pressOnSessionIdOpensTheViewer()
    {
        QTemporaryDir loader;
        // A helper program from TW_BINARY_DIR is copied into the loader folder under the viewer's
        // program name and made executable, with an empty ".release" file beside it.
        const QString standin = QString::fromLocal8Bit(qgetenv("TW_BINARY_DIR"))
            + QStringLiteral("/tools/viewer-standin/viewer-standin");
        const QString viewer = loader.filePath(kLogViewerProgramName);
        QVERIFY(QFile::copy(standin, viewer));
        QVERIFY(QFile::setPermissions(viewer, QFile::permissions(viewer) | QFile::ExeOwner));
        QVERIFY(twtest::writeFile(viewer + QStringLiteral(".release"), QByteArray()));

        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        TPageScheduler &schedulerPage = *form.SchedulerPage;
        // The loader path ends with a slash. A loader log named with the instance number is
        // written there before the line is logged.
        form.Settings.KzbLoaderPath = loader.path() + QLatin1Char('/');
        QVERIFY(twtest::writeFile(loader.filePath(QStringLiteral("KZBLoader%1.log").arg(form.InstanceNumber)), "log"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ShowSitePage(2);
        form.AddSchedulerLog(QStringLiteral("Data transfer to KZB completed successfully. [Session ID:%s]")
                                 .replace(QStringLiteral("%s"), QStringLiteral("141226100005")),
                             false, 0, false, false);
        bool waited = false;
        // Replacing the Wait hook records that the view waited (its argument is ignored) and
        // checks that the helper has already written at least one line to ".calls".
        schedulerPage.LogPages->Wait = [&](int) {
            waited = true;
            QVERIFY(!twtest::waitForLines(viewer + QStringLiteral(".calls"), 1).isEmpty());
        };
        const QString line = schedulerPage.RichScheduler->toPlainText();
        // Finding the id's first ten digits and adding 3 lands inside the id. The click goes 2
        // pixels right of that caret's centre, so it hits a character of the id.
        const int at = int(line.indexOf(QStringLiteral("1412261000")));
        QTextCursor c(schedulerPage.RichScheduler->document());
        c.setPosition(at + 3);
        QRect r = schedulerPage.RichScheduler->cursorRect(c);
        QTest::mouseClick(schedulerPage.RichScheduler->viewport(), Qt::LeftButton, {}, r.center() + QPoint(2, 0));
        QVERIFY(waited);
        const QJsonObject call
            = QJsonDocument::fromJson(twtest::waitForLines(viewer + QStringLiteral(".calls"), 1).value(0)).object();
        // The helper's recorded call must have exactly two arguments: the path from
        // ViewerCopyFile(1) and the session id 141226100005.
        QCOMPARE(call[QStringLiteral("argv")].toArray(),
                 (QJsonArray{schedulerPage.LogPages->ViewerCopyFile(1), QStringLiteral("141226100005")}));
        form.close();
    }
};

TW_TEST_MAIN(TestMainLogs)
#include "tst_mainlogs.moc"
