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
    void cleanup() { setNowOverride(0); }

    void linesPagesAndDayChange()
    {
        const TDateTime monday = EncodeDate(2026, 12, 14);
        setNowOverride(monday + EncodeTime(23, 59, 58, 0));
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.LogPageTab = 3;
        form.SchedulerPage->LogDate = monday;
        form.SchedulerPage->LoadSchedulerLogs();
        QCOMPARE(form.SchedulerPage->PageControlScheduler->tabText(0), QStringLiteral("14/12/2026, Monday"));
        QVERIFY(form.SchedulerPage->PageControlScheduler->isTabVisible(2) && !form.SchedulerPage->PageControlScheduler->isTabVisible(3));

        // With no session running the arguments are empty texts.
        form.SchedulerPage->PageControlScheduler->setCurrentIndex(2);
        form.AddSchedulerLog(QStringLiteral("Session <%0:s> node <%1:s>."), true, 0, true, true);
        QCOMPARE(form.SchedulerPage->PageControlScheduler->currentIndex(), 0);
        QCOMPARE(form.SchedulerPage->RichScheduler->toPlainText(), QStringLiteral("14/12/2026 23:59:58 - Session <> node <>."));
        const QString dayFile = form.ProgramFolder + QStringLiteral("SchedulerLog/Scheduler_S%1_14-12-2026.log")
                                                         .arg(form.InstanceNumber);
        QVERIFY(twtest::readFile(dayFile).contains("Session <> node <>."));

        // The focus and the scroll move only while the scheduler page is shown.
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.SchedulerPage->RichScheduler->Select(0, 0);
        form.AddSchedulerLog(QStringLiteral("hidden page"), false, 0, false, false);
        QCOMPARE(form.SchedulerPage->RichScheduler->textCursor().position(), 0);
        form.ShowSitePage(2);
        form.AddSchedulerLog(QStringLiteral("shown page"), false, 0, false, false);
        QCOMPARE(form.SchedulerPage->RichScheduler->textCursor().position(), form.SchedulerPage->RichScheduler->document()->lastBlock().position());

        // Delete through the window rewrites today's file.
        form.SchedulerPage->RichScheduler->Select(0, int(form.SchedulerPage->RichScheduler->document()->firstBlock().length()));
        twtest::ScriptedMessages answers;
        answers.push(mrYes);
        form.SchedulerPage->ItemReportDeleteClick(0);
        QVERIFY(!twtest::readFile(dayFile).contains("Session <> node <>."));
        QVERIFY(twtest::readFile(dayFile).contains("shown page"));

        // Past midnight the next session start moves the log to the new day.
        setNowOverride(monday + 1 + EncodeTime(0, 0, 5, 0));
        form.SchedulerPage->CheckLogDayChange();
        QCOMPARE(form.SchedulerPage->LogDate, monday + 1);
        QCOMPARE(form.SchedulerPage->RichScheduler->toPlainText(), QString());
        QCOMPARE(form.SchedulerPage->PageControlScheduler->tabText(1), QStringLiteral("14/12/2026, Monday"));
        QCOMPARE(form.SchedulerPage->LogPages->Views[1]->toPlainText(),
                 QStringLiteral("14/12/2026 23:59:58 - hidden page\n14/12/2026 23:59:58 - shown page"));
        form.close();
    }

    void sessionLogFileByName()
    {
        QTemporaryDir dir;
        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        auto s = std::make_unique<TSessionDescr>();
        s->Name = QStringLiteral("Night");
        s->LogEnabled = 1;
        s->LogFile = dir.filePath(QStringLiteral("night.log"));
        TSessionDescr *session = s.get();
        form.Sessions.Add(std::move(s));
        QVERIFY(form.SchedulerPage->AppendSessionLogFile(QStringLiteral("NIGHT"), QStringLiteral("Session cancelled.")));
        QVERIFY(form.SchedulerPage->AppendSessionLogFile(QStringLiteral("nobody"), QStringLiteral("x")));
        QCOMPARE(twtest::readFile(session->LogFile), QByteArray("Session cancelled.\r\n"));
        session->LogFile = QStringLiteral("bad*name");
        QVERIFY(form.SchedulerPage->AppendSessionLogFile(QStringLiteral("Night"), QStringLiteral("y")));
        QCOMPARE(session->LogEnabled, quint8(0));
        QVERIFY(form.SchedulerPage->RichScheduler->toPlainText().endsWith(
            QStringLiteral("Invalid Log filename. The Log file management for this session will be disabled.")));
        form.close();
    }

    void pressOnSessionIdOpensTheViewer()
    {
        QTemporaryDir loader;
        const QString standin = QString::fromLocal8Bit(qgetenv("TW_BINARY_DIR"))
            + QStringLiteral("/tools/viewer-standin/viewer-standin");
        const QString viewer = loader.filePath(kLogViewerProgramName);
        QVERIFY(QFile::copy(standin, viewer));
        QVERIFY(QFile::setPermissions(viewer, QFile::permissions(viewer) | QFile::ExeOwner));
        QVERIFY(twtest::writeFile(viewer + QStringLiteral(".release"), QByteArray()));

        TMainForm form({QStringLiteral("tarnwell")});
        form.QuitOnClose = false;
        form.KzbLoaderPath = loader.path() + QLatin1Char('/');
        QVERIFY(twtest::writeFile(loader.filePath(QStringLiteral("KZBLoader%1.log").arg(form.InstanceNumber)), "log"));
        form.show();
        QVERIFY(QTest::qWaitForWindowExposed(&form));
        form.ShowSitePage(2);
        form.AddSchedulerLog(QStringLiteral("Data transfer to KZB completed successfully. [Session ID:%s]")
                                 .replace(QStringLiteral("%s"), QStringLiteral("141226100005")),
                             false, 0, false, false);
        bool waited = false;
        form.SchedulerPage->LogPages->Wait = [&](int) {
            waited = true;
            QVERIFY(!twtest::waitForLines(viewer + QStringLiteral(".calls"), 1).isEmpty());
        };
        const QString line = form.SchedulerPage->RichScheduler->toPlainText();
        const int at = int(line.indexOf(QStringLiteral("1412261000")));
        QTextCursor c(form.SchedulerPage->RichScheduler->document());
        c.setPosition(at + 3);
        QRect r = form.SchedulerPage->RichScheduler->cursorRect(c);
        QTest::mouseClick(form.SchedulerPage->RichScheduler->viewport(), Qt::LeftButton, {}, r.center() + QPoint(2, 0));
        QVERIFY(waited);
        const QJsonObject call
            = QJsonDocument::fromJson(twtest::waitForLines(viewer + QStringLiteral(".calls"), 1).value(0)).object();
        QCOMPARE(call[QStringLiteral("argv")].toArray(),
                 (QJsonArray{form.SchedulerPage->LogPages->ViewerCopyFile(1), QStringLiteral("141226100005")}));
        form.close();
    }
};

TW_TEST_MAIN(TestMainLogs)
#include "tst_mainlogs.moc"
