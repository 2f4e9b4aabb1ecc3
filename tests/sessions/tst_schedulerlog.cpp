// The scheduler log: the link view, the writer's lines and day file, the seven day
// pages with move-aside and the page commands, and the loader's log viewer.
#include "TestMain.h"

#include "platform/DateTime.h"
#include "sessions/RichEditWithLinks.h"
#include "sessions/SchedulerLog.h"
#include "sessions/SchedulerLogPages.h"

#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <tuple>
#include <unistd.h>

namespace {

// A Monday.
#define kToday EncodeDate(2026, 12, 14)
const int kRed = 0x0000FF;

// The middle of the character at a document position, in viewport coordinates.
QPoint pointOf(TRichEditWithLinks &view, int position)
{
    QTextCursor c(view.document());
    c.setPosition(position);
    const QRect left = view.cursorRect(c);
    c.setPosition(position + 1);
    const QRect right = view.cursorRect(c);
    return QPoint((left.left() + right.left()) / 2, left.center().y());
}

// The link ranges of a view: (start, text).
QList<QPair<int, QString>> linksOf(const TRichEditWithLinks &view)
{
    QList<QPair<int, QString>> links;
    for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            if (it.fragment().charFormat().isAnchor())
                links.append({it.fragment().position(), it.fragment().text()});
    return links;
}

QStringList linesOf(const TRichEditWithLinks &view)
{
    return view.document()->isEmpty() && view.LineCount() == 0 ? QStringList()
                                                                : view.toPlainText().split(QLatin1Char('\n'));
}

// Pages on a tab widget of their own, in a temporary program folder, with the
// log writer attached and the clock pinned at 10:00:00 of kToday.
struct Rig {
    QTemporaryDir dir;
    QTabWidget tabs;
    TSchedulerLogPages pages{&tabs};
    TSchedulerLog log;
    Rig()
    {
        setNowOverride(kToday + EncodeTime(10, 0, 0, 0));
        QDir(dir.path()).mkpath(QStringLiteral("SchedulerLog"));
        QDir(dir.path()).mkpath(QStringLiteral("loader"));
        pages.LogFolder = dir.path() + QStringLiteral("/SchedulerLog/");
        pages.LoaderFolder = dir.path() + QStringLiteral("/loader/");
        pages.LogDate = kToday;
        pages.LogPageTab = 7;
        pages.MaxLogfileKBytes = 1;
        log.ErrorColor = kRed;
        pages.Attach(log);
    }
    ~Rig() { setNowOverride(0); }
    TRichEditWithLinks &today() { return *pages.Views[0]; }
    QString dayFile(int daysBack) const { return pages.DayFile(kToday - daysBack); }
};

QList<QJsonObject> viewerCalls(const QString &viewer)
{
    QList<QJsonObject> calls;
    for (const QByteArray &line : twtest::completeLines(viewer + QStringLiteral(".calls")))
        if (!line.isEmpty())
            calls << QJsonDocument::fromJson(line).object();
    return calls;
}

} // namespace

class TestSchedulerLog : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void viewReportsLeftPressOnLinksOnly()
    {
        TRichEditWithLinks view;
        view.resize(600, 200);
        view.show();
        view.AppendLine(QStringLiteral("before [Session ID:141226100000] after"), 0, false);
        view.AppendLine(QStringLiteral("abcdef"), kRed, true);
        // Marking an empty selection changes nothing.
        view.Select(3, 0);
        view.SetSelectionLink(true);
        QVERIFY(linksOf(view).isEmpty());
        view.Select(19, 12);
        view.SetSelectionLink(true);
        // Two touching ranges are two links.
        const int second = 40;
        view.Select(second, 2);
        view.SetSelectionLink(true);
        view.Select(second + 2, 2);
        view.SetSelectionLink(true);
        QSignalSpy spy(&view, &TRichEditWithLinks::OnHyperlinkClicked);

        QTest::mouseMove(view.viewport(), pointOf(view, 22));
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, pointOf(view, 22));
        QTest::mouseRelease(view.viewport(), Qt::RightButton, {}, pointOf(view, 22));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(view, 2)); // plain text
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(view, 2));
        QCOMPARE(spy.count(), 0);

        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, pointOf(view, 25));
        QCOMPARE(spy.count(), 1);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, pointOf(view, 25));
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy[0][1].toInt(), 19);
        QCOMPARE(spy[0][2].toInt(), 31);
        QCOMPARE(spy[0][3].toString(), QStringLiteral("141226100000"));

        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, pointOf(view, second + 3));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(spy[1][1].toInt(), second + 2);
        QCOMPARE(spy[1][3].toString(), QStringLiteral("de"));

        // The link format: blue and underlined; the rest keeps its line's format.
        QTextCursor c(view.document());
        c.setPosition(20);
        QCOMPARE(c.charFormat().foreground().color(), QColor(0, 0, 255));
        QVERIFY(c.charFormat().fontUnderline());
        c.setPosition(second);
        QCOMPARE(c.charFormat().foreground().color(), QColor(255, 0, 0));
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));
        // Text goes in as plain text: markup stays as it was written.
        view.AppendLine(QStringLiteral("<b>node</b> &amp;"), 0, false);
        QCOMPARE(linesOf(view).last(), QStringLiteral("<b>node</b> &amp;"));
    }

    // A copy left running for months: today's view holds no more after thousands
    // of lines with links than after a few hundred (a format of its own per link
    // stayed in the document for good), and links marked on both sides of a range
    // first still tell the range apart.
    void todayViewStaysFlatWithLinks()
    {
        Rig rig;
        rig.today().MaxLines = 50;
        rig.pages.Load();
        QTextDocument &doc = *rig.today().document();
        qsizetype formats = 0;
        for (int i = 0; i < 1500; ++i) {
            rig.log.Add(QStringLiteral("Transfer to KZB [Session ID:%1] done").arg(141226100000LL + i), i % 3 ? 0 : kRed,
                        i % 2, nullptr);
            if (i == 299)
                formats = doc.allFormats().size();
        }
        QVERIFY2(doc.allFormats().size() <= formats, qPrintable(QString::number(doc.allFormats().size())));
        QVERIFY(rig.today().LineCount() <= 55);

        TRichEditWithLinks view;
        view.AppendLine(QStringLiteral("aabbcc"), 0, false);
        view.MarkLinks({{0, 2}, {4, 2}});
        view.MarkLink(2, 2);
        for (const auto &[at, from, to] : {std::tuple{1, 0, 2}, {3, 2, 4}, {5, 4, 6}}) {
            int cpMin = -1, cpMax = -1;
            QVERIFY(view.LinkAt(at, cpMin, cpMax));
            QCOMPARE(std::pair(cpMin, cpMax), std::pair(from, to));
        }
    }

    void writerLinesColoursLinksAndDayFile()
    {
        Rig rig;
        rig.pages.Load();
        rig.log.Add(QStringLiteral("Starting run session <A>."), 0, true, nullptr);
        rig.log.Add(QString(), 0, false, nullptr);
        rig.log.Add(QStringLiteral("Error on node <N\r\nx\t>. Fail"), kRed, false, nullptr);
        rig.log.Add(QStringLiteral("Data transfer to KZB completed successfully. [Session ID:141226095959]"), 0, false,
                    nullptr);
        rig.log.Add(QStringLiteral("Not a tag: [session id:141226095959]"), 0, false, nullptr);
        const QStringList expected{
            QStringLiteral("14/12/2026 10:00:00 - Starting run session <A>."), QString(),
            QStringLiteral("14/12/2026 10:00:00 - Error on node <N  x >. Fail"),
            QStringLiteral("14/12/2026 10:00:00 - Data transfer to KZB completed successfully. [Session ID:141226095959]"),
            QStringLiteral("14/12/2026 10:00:00 - Not a tag: [session id:141226095959]")};
        QCOMPARE(linesOf(rig.today()), expected);
        // Only the 12 characters after the tag are a link.
        const int line4 = int(rig.today().document()->findBlockByNumber(3).position());
        const QList<QPair<int, QString>> links{{line4 + int(expected[3].indexOf(QLatin1Char(':'), 25)) + 1,
                                                QStringLiteral("141226095959")}};
        QCOMPARE(linksOf(rig.today()), links);
        QTextCursor c(rig.today().document()->findBlockByNumber(2));
        c.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(c.charFormat().foreground().color(), QColor(255, 0, 0));
        c.setPosition(1);
        QCOMPARE(c.charFormat().fontWeight(), int(QFont::Bold));

        // The day file holds the whole view and reads back as it was shown.
        const QByteArray file = twtest::readFile(rig.dayFile(0));
        QVERIFY(file.startsWith("{\\rtf1"));
        QCOMPARE(rig.pages.TodayFile(), rig.pages.LogFolder + QStringLiteral("Scheduler_S1_14-12-2026.log"));
        rig.pages.Load();
        QCOMPARE(linesOf(rig.today()), expected);
        QCOMPARE(linksOf(rig.today()).size(), 2); // a loaded page marks every tag
    }

    // A line goes into the day file in place: the same file after every line (not
    // a new one renamed over it), a valid RTF file each time, that reads back as
    // the view shows it, the progress line that replaced the last line included. A
    // file that another hand changed is written whole again.
    void dayFileGrowsInPlace()
    {
        Rig rig;
        rig.pages.Load();
        rig.log.Add(QStringLiteral("first"), 0, false, nullptr);
        rig.log.Add(QStringLiteral("an error"), kRed, false, nullptr); // a new colour: written whole
        const auto inode = [&rig] {
            struct stat st {};
            return ::stat(QFile::encodeName(rig.dayFile(0)).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t file = inode();
        QVERIFY(file != 0);
        for (int i = 0; i < 40; ++i) {
            rig.log.Add(QStringLiteral("line %1").arg(i), i % 2 ? kRed : 0, i % 3 == 0, nullptr);
            const QByteArray bytes = twtest::readFile(rig.dayFile(0));
            QVERIFY(bytes.startsWith("{\\rtf1") && bytes.endsWith("}\r\n"));
            QCOMPARE(ReadRtf(bytes).size(), i + 3);
        }
        rig.log.Add(QStringLiteral("Reading Flicker Measures"), 0, false, nullptr);
        rig.log.ReplaceLast(QStringLiteral("Reading Flicker Measures 50%"));
        rig.log.Add(QStringLiteral("Archive done"), 0, false, nullptr);
        QCOMPARE(inode(), file);
        const auto sameAsView = [&rig] {
            const TRtfDocument read = ReadRtf(twtest::readFile(rig.dayFile(0)));
            const TRtfDocument shown = rig.today().LastLines(-1);
            if (read.size() != shown.size())
                return false;
            for (qsizetype i = 0; i < read.size(); ++i) {
                if (read[i].text() != shown[i].text())
                    return false;
                if (!shown[i].runs.isEmpty()
                    && (read[i].runs.first().color != shown[i].runs.first().color
                        || read[i].runs.first().bold != shown[i].runs.first().bold))
                    return false;
            }
            return true;
        };
        QVERIFY(sameAsView());
        QVERIFY(rig.today().toPlainText().contains(QStringLiteral("Reading Flicker Measures 50%\n")));

        QVERIFY(twtest::writeFile(rig.dayFile(0), "{\\rtf1 changed elsewhere\\par}"));
        rig.log.Add(QStringLiteral("after"), 0, false, nullptr);
        QVERIFY(sameAsView());
    }

    // Today's view holds its last lines only (and a few more between two trims);
    // the day file keeps every line, also when it is written whole again (a new
    // colour, a load, a delete in the view).
    void todayViewKeepsTheLastLines()
    {
        Rig rig;
        QCOMPARE(rig.today().MaxLines, 5000);
        rig.today().MaxLines = 5;
        rig.pages.Load();
        QStringList all;
        for (int i = 0; i < 12; ++i) {
            // A new colour at the 11th line: the file is written whole then.
            rig.log.Add(QStringLiteral("line %1").arg(i), i == 10 ? 0x00FF00 : (i % 2 ? kRed : 0), false, nullptr);
            all << QStringLiteral("14/12/2026 10:00:00 - line %1").arg(i);
        }
        const auto fileLines = [&rig] {
            QStringList out;
            for (const TRtfParagraph &p : ReadRtf(twtest::readFile(rig.dayFile(0))))
                out << p.text();
            return out;
        };
        // Up to a tenth (here one line) beyond the last five, then the oldest go at once.
        QCOMPARE(linesOf(rig.today()), all.mid(6));
        QCOMPARE(rig.today().DroppedLines(), 6);
        QCOMPARE(fileLines(), all);
        rig.pages.Load();
        QCOMPARE(linesOf(rig.today()), all.mid(7));
        // A line deleted in the view leaves the file's older lines where they are.
        const QTextBlock line9 = rig.today().document()->findBlockByNumber(2);
        rig.today().Select(line9.position(), line9.length());
        rig.today().DeleteSelection();
        QVERIFY(rig.log.SaveDayFile());
        all.removeAt(9);
        QCOMPARE(fileLines(), all);
        rig.log.Add(QStringLiteral("line 12"), 0, false, nullptr);
        all << QStringLiteral("14/12/2026 10:00:00 - line 12");
        QCOMPARE(fileLines(), all);
    }

    // A session log file grows in place; at the cap each line drops the oldest.
    void sessionLogGrowsInPlace()
    {
        Rig rig;
        TSessionDescr s;
        s.LogEnabled = 1;
        s.LogFile = rig.dir.filePath(QStringLiteral("night.log"));
        QByteArray content;
        for (int i = 0; i < 9999; ++i)
            content += "line " + QByteArray::number(i) + "\r\n";
        QVERIFY(twtest::writeFile(s.LogFile, content));
        const auto inode = [&s] {
            struct stat st {};
            return ::stat(QFile::encodeName(s.LogFile).constData(), &st) == 0 ? st.st_ino : ino_t(0);
        };
        const ino_t file = inode();
        rig.log.Add(QStringLiteral("a"), 0, false, &s);
        rig.log.Add(QStringLiteral("b"), 0, false, &s);
        QCOMPARE(inode(), file);
        QList<QByteArray> lines = twtest::readFile(s.LogFile).split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), 10001);
        QCOMPARE(lines.first(), QByteArray("line 0\r"));
        rig.log.Add(QStringLiteral("c"), 0, false, &s);
        lines = twtest::readFile(s.LogFile).split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), 10001);
        QCOMPARE(lines.first(), QByteArray("line 1\r"));
        QCOMPARE(lines.last(), QByteArray("14/12/2026 10:00:00 - c\r"));
        // Another writer's line counts too.
        QFile other(s.LogFile);
        QVERIFY(other.open(QIODevice::Append));
        other.write("elsewhere\r\n");
        other.close();
        rig.log.Add(QStringLiteral("d"), 0, false, &s);
        lines = twtest::readFile(s.LogFile).split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), 10001);
        QCOMPARE(lines.first(), QByteArray("line 3\r"));
        QCOMPARE(lines.mid(lines.size() - 2), (QList<QByteArray>{"elsewhere\r", "14/12/2026 10:00:00 - d\r"}));
    }

    void sessionLogKeepsAtMost10001Lines_data()
    {
        QTest::addColumn<int>("before");
        QTest::addColumn<QByteArray>("first");
        QTest::newRow("10000 grows") << 10000 << QByteArray("line 0\r");
        QTest::newRow("10001 drops the oldest") << 10001 << QByteArray("line 1\r");
    }
    void sessionLogKeepsAtMost10001Lines()
    {
        QFETCH(int, before);
        QFETCH(QByteArray, first);
        Rig rig;
        TSessionDescr s;
        s.LogEnabled = 1;
        s.LogFile = rig.dir.filePath(QStringLiteral("night.log"));
        QByteArray content;
        for (int i = 0; i < before; ++i)
            content += "line " + QByteArray::number(i) + "\r\n";
        QVERIFY(twtest::writeFile(s.LogFile, content));
        rig.log.Add(QStringLiteral("new"), 0, false, &s);
        QList<QByteArray> lines = twtest::readFile(s.LogFile).split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QCOMPARE(lines.size(), 10001);
        QCOMPARE(lines.first(), first);
        QCOMPARE(lines.last(), QByteArray("14/12/2026 10:00:00 - new\r"));
    }

    // A disk that fills while a log file is rewritten whole (a full session log
    // that drops its oldest line, or the day file): the rewrite fails and the file
    // stays as it was, with no cut or temporary file beside it.
    void logRewritesOnAFullDisk_data()
    {
        QTest::addColumn<bool>("dayFile");
        QTest::newRow("session log") << false;
        QTest::newRow("day file") << true;
    }
    void logRewritesOnAFullDisk()
    {
        QFETCH(bool, dayFile);
        QTemporaryDir dir;
        const QString path = dir.filePath(dayFile ? QStringLiteral("day.log") : QStringLiteral("night.log"));
        QByteArray content;
        for (int i = 0; i < 10001; ++i)
            content += "line " + QByteArray::number(i) + "\r\n";
        QVERIFY(twtest::writeFile(path, content));
        TSchedulerLog log;
        QStringList noted;
        log.DayFilePath = [&] { return path; };
        log.ViewContent = [&] { return content + "new\r\n"; };
        log.AppendToView = [&](const QString &line, int, bool) { noted << line; };
        bool written = true;
        QString error;
        QVERIFY(twtest::onANearlyFullDisk(65536, [&] {
            written = dayFile ? log.SaveDayFile() : TSchedulerLog::AppendSessionLogFile(path, QStringLiteral("new"), &error);
        }));
        QVERIFY(!written);
        if (dayFile)
            QCOMPARE(noted.size(), 1);
        else
            QCOMPARE(error, QString::fromLocal8Bit(std::strerror(EFBIG)));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QFileInfo(path).fileName()});
        QCOMPARE(twtest::readFile(path), content);
    }

    // A disk that fills while a line is appended to the day file (after a plain
    // line, or after a progress line that the append writes again): the file is
    // put back as it was, closing brace included, and the next line that can be
    // written brings the missed one along.
    void dayFileAppendOnAFullDisk_data()
    {
        QTest::addColumn<bool>("afterProgress");
        QTest::newRow("after a line") << false;
        QTest::newRow("after a progress line") << true;
    }
    void dayFileAppendOnAFullDisk()
    {
        QFETCH(bool, afterProgress);
        Rig rig;
        rig.pages.Load();
        rig.log.Add(QStringLiteral("first"), 0, false, nullptr);
        rig.log.Add(QStringLiteral("Reading Flicker Measures"), 0, false, nullptr);
        if (afterProgress)
            rig.log.ReplaceLast(QStringLiteral("Reading Flicker Measures 50%"));
        const QByteArray before = twtest::readFile(rig.dayFile(0));
        QVERIFY(before.endsWith("}\r\n"));
        const QString longText = QStringLiteral("long-").repeated(60);
        // Room for a part of the new line only.
        QVERIFY(twtest::onANearlyFullDisk(before.size() + 40,
                                          [&] { rig.log.Add(longText, 0, false, nullptr); }));
        QCOMPARE(twtest::readFile(rig.dayFile(0)), before);
        rig.log.Add(QStringLiteral("later"), 0, false, nullptr);
        const TRtfDocument read = ReadRtf(twtest::readFile(rig.dayFile(0)));
        QStringList texts;
        for (const auto &paragraph : read)
            texts << paragraph.text();
        QCOMPARE(texts.size(), 5); // first, the progress line, long, the note, later
        QCOMPARE(texts[1].endsWith(QLatin1String("50%")), afterProgress);
        QCOMPARE(texts[2].right(longText.size()), longText);
        QVERIFY(texts[3].contains(QStringLiteral("Error on opening Tarnwell log file")));
        QCOMPARE(texts.last(), QStringLiteral("14/12/2026 10:00:00 - later"));
    }

    void unwritableDayFileNotesOnceAndSavesLater()
    {
        Rig rig;
        rig.pages.Load();
        twtest::ScriptedMessages boxes;
        // A folder in the file's place (the tests may run as root).
        QVERIFY(QDir().mkdir(rig.dayFile(0)));
        rig.log.Add(QStringLiteral("one"), 0, false, nullptr);
        rig.log.Add(QStringLiteral("two"), 0, false, nullptr);
        const QString note = QStringLiteral("14/12/2026 10:00:00 - Error on opening Tarnwell log file: %1. Check if "
                                            "this file is already in use.")
                                 .arg(QDir::toNativeSeparators(rig.dayFile(0)));
        QCOMPARE(linesOf(rig.today()),
                 (QStringList{QStringLiteral("14/12/2026 10:00:00 - one"), note, QStringLiteral("14/12/2026 10:00:00 - two")}));
        QCOMPARE(boxes.count(), 0);
        QCOMPARE(rig.today().document()->findBlockByNumber(1).begin().fragment().charFormat().foreground().color(),
                 QColor(255, 0, 0));

        QVERIFY(QDir().rmdir(rig.dayFile(0)));
        rig.log.Add(QStringLiteral("three"), 0, false, nullptr);
        rig.pages.Load();
        QCOMPARE(linesOf(rig.today()).size(), 4);
        QCOMPARE(linesOf(rig.today()).last(), QStringLiteral("14/12/2026 10:00:00 - three"));

        // After a good write, the next failure notes again.
        QFile::remove(rig.dayFile(0));
        QVERIFY(QDir().mkdir(rig.dayFile(0)));
        rig.log.Add(QStringLiteral("four"), 0, false, nullptr);
        QCOMPARE(linesOf(rig.today()).size(), 6);
        // A page that cannot be read shows the note in its view.
        rig.pages.Load();
        QCOMPARE(linesOf(rig.today()), QStringList{note.mid(22)});
        QCOMPARE(boxes.count(), 0);
    }

    void pagesFollowLogPageTab_data()
    {
        QTest::addColumn<int>("logPageTab");
        QTest::addColumn<int>("shown");
        QTest::newRow("0") << 0 << 1;
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("3") << 3 << 3;
        QTest::newRow("7") << 7 << 7;
        QTest::newRow("9") << 9 << 7;
    }
    void pagesFollowLogPageTab()
    {
        QFETCH(int, logPageTab);
        QFETCH(int, shown);
        Rig rig;
        for (int k = 0; k < 7; ++k)
            if (k != 2) // a day without a file
                QVERIFY(twtest::writeFile(rig.dayFile(k), "day " + QByteArray::number(k) + "\r\n"));
        rig.pages.LogPageTab = logPageTab;
        rig.pages.Load();
        static const char *const weekdays[] = {"Monday", "Sunday", "Saturday", "Friday",
                                               "Thursday", "Wednesday", "Tuesday"};
        for (int k = 0; k < 7; ++k) {
            QCOMPARE(rig.tabs.isTabVisible(k), k < shown);
            if (k >= shown)
                continue;
            QCOMPARE(rig.tabs.tabText(k), DateToStr(kToday - k) + QStringLiteral(", ") + QLatin1String(weekdays[k]));
            QCOMPARE(linesOf(*rig.pages.Views[k]),
                     k == 2 ? QStringList() : QStringList{QStringLiteral("day %1").arg(k)});
        }
    }

    // Today's page opens at the start of its last line, however long that line is
    // (the view does not wrap), and below every earlier line.
    void todayOpensAtTheStartOfItsLastLine()
    {
        Rig rig;
        QByteArray day;
        for (int i = 0; i < 60; ++i)
            day += "10:00:00 - line " + QByteArray::number(i) + "\r\n";
        day += "10:00:01 - " + QByteArray(600, 'x') + " end\r\n";
        QVERIFY(twtest::writeFile(rig.dayFile(0), day));
        rig.pages.PageShown = [] { return true; };
        rig.tabs.resize(400, 300);
        rig.tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.tabs));
        rig.pages.Load();
        rig.pages.ScrollToday();
        TRichEditWithLinks &view = rig.today();
        QVERIFY(view.horizontalScrollBar()->maximum() > 0);
        QCOMPARE(view.horizontalScrollBar()->value(), 0);
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QVERIFY(view.textCursor().block().text().endsWith(QLatin1String(" end")));
        QCOMPARE(view.textCursor().positionInBlock(), 0);

        // A line written afterwards: the same.
        rig.log.Add(QString(600, QLatin1Char('y')), 0, false, nullptr);
        QCOMPARE(view.horizontalScrollBar()->value(), 0);
        QVERIFY(view.textCursor().block().text().endsWith(QLatin1String("yyy")));
        QCOMPARE(view.textCursor().positionInBlock(), 0);
    }

    // After a restart: the day file read (its long lines before a short last one)
    // while another page is shown, with or without lines added since; the
    // scheduler page then opens at the start of the last line, not scrolled to
    // the right.
    void todayOpensAtItsLastLineAfterARestart_data()
    {
        QTest::addColumn<bool>("lineAdded");
        QTest::newRow("the day file only") << false;
        QTest::newRow("a line added while hidden") << true;
    }
    void todayOpensAtItsLastLineAfterARestart()
    {
        QFETCH(bool, lineAdded);
        Rig rig;
        QByteArray day;
        for (int i = 0; i < 40; ++i)
            day += "10:00:00 - line " + QByteArray::number(i) + " " + QByteArray(i % 3 ? 10 : 300, 'w') + "\r\n";
        day += "10:00:01 - short end\r\n";
        QVERIFY(twtest::writeFile(rig.dayFile(0), day));
        bool shown = false;
        rig.pages.PageShown = [&shown] { return shown; };
        rig.pages.Load();
        if (lineAdded)
            rig.log.Add(QString(600, QLatin1Char('x')) + QStringLiteral(" end"), 0, false, nullptr);
        rig.tabs.resize(400, 300);
        shown = true;
        rig.tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.tabs));
        TRichEditWithLinks &view = rig.today();
        QTRY_VERIFY(view.horizontalScrollBar()->maximum() > 0);
        QCoreApplication::processEvents();
        QCOMPARE(view.horizontalScrollBar()->value(), 0);
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QVERIFY(view.textCursor().block().text().endsWith(QLatin1String(" end")));
        QCOMPARE(view.textCursor().positionInBlock(), 0);
    }

    // After a restart today's view shows the whole day: lines added at once after
    // the day file was read (more lines than the view keeps, or fewer) leave no
    // line of the file unshown between the first ones and the new ones.
    void restartShowsTheWholeDay_data()
    {
        QTest::addColumn<int>("fileLines");
        QTest::addColumn<bool>("hidden"); // the window is shown after the first lines
        QTest::newRow("more than the view keeps") << 3000 << false;
        QTest::newRow("fewer") << 1500 << false;
        QTest::newRow("more, hidden at first") << 3000 << true;
        QTest::newRow("fewer, hidden at first") << 1500 << true;
    }
    void restartShowsTheWholeDay()
    {
        QFETCH(int, fileLines);
        QFETCH(bool, hidden);
        Rig rig;
        rig.today().MaxLines = 2000;
        TRtfDocument day;
        for (int i = 0; i < fileLines; ++i)
            day << TRtfParagraph{{TRtfRun{QStringLiteral("14/12/2026 09:%1 - line %2 of the day")
                                              .arg(i % 60, 2, 10, QLatin1Char('0'))
                                              .arg(i),
                                          i % 7 ? QColor() : QColor(255, 0, 0), i % 5 == 0, false}}};
        QVERIFY(twtest::writeFile(rig.dayFile(0), WriteRtf(day)));
        rig.pages.PageShown = [&rig] { return rig.tabs.isVisible(); };
        rig.tabs.resize(500, 300);
        const auto show = [&rig] {
            rig.tabs.show();
            return QTest::qWaitForWindowExposed(&rig.tabs);
        };
        if (!hidden)
            QVERIFY(show());
        rig.pages.Load();
        for (int i = 0; i < 3; ++i)
            rig.log.Add(QStringLiteral("new %1").arg(i), 0, false, nullptr);
        if (hidden)
            QVERIFY(show());
        QTest::qWait(300);
        TRichEditWithLinks &view = rig.today();
        const int kept = std::min(fileLines, 2000);
        QCOMPARE(view.document()->blockCount(), kept + 3);
        QCOMPARE(view.document()->firstBlock().text(), day[fileLines - kept].text());
        // Every line is laid out, one below the other.
        QAbstractTextDocumentLayout *layout = view.document()->documentLayout();
        qreal bottom = -1;
        for (QTextBlock b = view.document()->begin(); b.isValid(); b = b.next()) {
            const QRectF r = layout->blockBoundingRect(b);
            QVERIFY2(r.height() > 0 && r.top() >= bottom, qPrintable(b.text()));
            bottom = r.bottom();
        }
        QVERIFY(layout->documentSize().height() >= bottom);
    }

    // The day as the log wrote it (links, progress lines rewritten in place,
    // colours, non-ASCII text, RTF's own marks, line breaks in a text) is the day a
    // restarted program shows.
    void restartShowsWhatTheLogWrote()
    {
        QTemporaryDir dir;
        QString before;
        {
            Rig rig;
            rig.pages.LogFolder = dir.path() + QStringLiteral("/");
            rig.pages.Load();
            for (int i = 0; i < 400; ++i) {
                if (i % 9 == 0)
                    rig.log.Add(QStringLiteral("Session <S> started. [Session ID:1412261000%1]")
                                    .arg(i % 100, 2, 10, QLatin1Char('0')),
                                0, true, nullptr);
                else if (i % 9 == 1) {
                    rig.log.Add(QStringLiteral("Reading 0%"), 0, false, nullptr);
                    for (int p = 10; p <= 100; p += 30)
                        rig.log.ReplaceLast(QStringLiteral("Reading %1%").arg(p));
                } else
                    rig.log.Add(QStringLiteral("line %1 é € \\ {x}").arg(i)
                                    + (i % 50 == 2 ? QStringLiteral("\nsecond\r\nthird\tend") : QString()),
                                i % 3 ? 0 : kRed, i % 4 == 0, nullptr);
            }
            before = rig.today().toPlainText();
        }
        Rig rig;
        rig.pages.LogFolder = dir.path() + QStringLiteral("/");
        rig.pages.Load();
        const QString after = rig.today().toPlainText();
        QCOMPARE(after.split(QLatin1Char('\n')).size(), before.split(QLatin1Char('\n')).size());
        QCOMPARE(after, before);
    }

    // A long line that brings the horizontal scroll bar lands above it, readable.
    void newLongLineLandsAboveTheScrollBar()
    {
        Rig rig;
        rig.pages.PageShown = [] { return true; };
        rig.tabs.resize(400, 300);
        rig.tabs.show();
        QVERIFY(QTest::qWaitForWindowExposed(&rig.tabs));
        rig.pages.Load();
        for (int i = 0; i < 40; ++i)
            rig.log.Add(QStringLiteral("line %1").arg(i), 0, false, nullptr);
        TRichEditWithLinks &view = rig.today();
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);
        rig.log.Add(QString(600, QLatin1Char('y')) + QStringLiteral(" end"), 0, false, nullptr);
        QTRY_VERIFY(view.horizontalScrollBar()->isVisible());
        QCoreApplication::processEvents();
        QCOMPARE(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
        QCOMPARE(view.horizontalScrollBar()->value(), 0);
        QVERIFY(view.textCursor().block().text().endsWith(QLatin1String(" end")));
        const QRect line = view.cursorRect();
        QVERIFY2(line.top() >= 0 && line.bottom() <= view.viewport()->height(),
                 qPrintable(QStringLiteral("%1..%2 of %3").arg(line.top()).arg(line.bottom()).arg(view.viewport()->height())));
    }

    void earlierDaysAtTheLimitAreMovedAside()
    {
        Rig rig;
        const int limit = 1024;
        // Today over the limit, day 1 one byte short of it, day 2 at it; tags in
        // any letter case.
        const QByteArray tagged = "x [SESSION id:141226000001] y [Session ID:131226000002]\r\n";
        QVERIFY(twtest::writeFile(rig.dayFile(0), tagged + QByteArray(limit * 2, 'a')));
        QVERIFY(twtest::writeFile(rig.dayFile(1), tagged + QByteArray(limit - 1 - tagged.size(), 'b')));
        QVERIFY(twtest::writeFile(rig.dayFile(2), QByteArray(limit, 'c')));
        rig.pages.Load();

        QCOMPARE(linesOf(rig.today()).size(), 2);
        for (int k : {0, 1}) {
            QCOMPARE(linksOf(*rig.pages.Views[k]).size(), 2);
            QCOMPARE(linksOf(*rig.pages.Views[k])[0].second, QStringLiteral("141226000001"));
            QCOMPARE(linksOf(*rig.pages.Views[k])[1].second, QStringLiteral("131226000002"));
        }
        const QString moved = rig.pages.LogFolder + QStringLiteral("Scheduler_S1_12-12-2026 Saved on 14-12-2026 10 00 00.log");
        QCOMPARE(linesOf(*rig.pages.Views[2]),
                 (QStringList{QStringLiteral("This log file exceeded 1 Kbytes and has been saved as: "),
                              QLatin1Char('<') + QDir::toNativeSeparators(moved) + QLatin1Char('>'), QString()}));
        QVERIFY(!QFile::exists(rig.dayFile(2)));
        QCOMPARE(twtest::readFile(moved), QByteArray(limit, 'c'));
        QVERIFY(QFile::exists(rig.dayFile(0)) && QFile::exists(rig.dayFile(1)));

        rig.pages.Load();
        QVERIFY(linesOf(*rig.pages.Views[2]).isEmpty());
        // A moved-aside name already taken is never overwritten.
        QVERIFY(twtest::writeFile(rig.dayFile(2), QByteArray(limit, 'd')));
        rig.pages.Load();
        QCOMPARE(twtest::readFile(moved), QByteArray(limit, 'c'));
        QCOMPARE(twtest::readFile(rig.dayFile(2)), QByteArray(limit, 'd'));
        QVERIFY(linesOf(*rig.pages.Views[2]).last().startsWith(QLatin1String("Error on opening Tarnwell log file")));
    }

    void deleteAsksAndRewritesToday()
    {
        Rig rig;
        rig.pages.Load();
        for (const char *text : {"keep", "drop", "also kept"})
            rig.log.Add(QString::fromLatin1(text), 0, false, nullptr);
        QVERIFY(twtest::writeFile(rig.dayFile(1), "yesterday\r\n"));
        rig.pages.Load();
        const auto save = [&] { rig.log.SaveDayFile(); };

        // Without a selection Delete is offered disabled.
        rig.pages.MenuOpened(0);
        QVERIFY(!rig.pages.ItemDelete[0]->isEnabled());
        QVERIFY(!rig.pages.ItemLog[0]->isEnabled());
        QVERIFY(twtest::writeFile(rig.pages.LoaderLogFile(), "loader\n"));
        const int line2 = int(rig.today().document()->findBlockByNumber(1).position());
        rig.today().Select(line2, int(rig.today().document()->findBlockByNumber(1).length()));
        rig.pages.MenuOpened(0);
        QVERIFY(rig.pages.ItemDelete[0]->isEnabled());
        QVERIFY(rig.pages.ItemLog[0]->isEnabled());

        twtest::ScriptedMessages answers;
        answers.push(mrNo);
        rig.pages.Delete(0, save);
        QCOMPARE(answers.texts(), QStringList{QStringLiteral("Delete selected text ?")});
        QCOMPARE(linesOf(rig.today()).size(), 3);

        // The Delete key in another page's view acts on today's selection.
        QSignalSpy key(&rig.pages, &TSchedulerLogPages::DeleteKeyPressed);
        QTest::keyClick(rig.pages.Views[1], Qt::Key_Delete);
        QCOMPARE(key.count(), 1);
        answers.push(mrYes);
        rig.pages.DeleteKey(save);
        const QStringList left{QStringLiteral("14/12/2026 10:00:00 - keep"), QStringLiteral("14/12/2026 10:00:00 - also kept")};
        QCOMPARE(linesOf(rig.today()), left);
        rig.pages.Load();
        QCOMPARE(linesOf(rig.today()), left);
        QCOMPARE(linesOf(*rig.pages.Views[1]), QStringList{QStringLiteral("yesterday")});
        // Without today's selection the key does nothing.
        QTest::keyClick(rig.pages.Views[0], Qt::Key_Delete);
        QCOMPARE(key.count(), 1);
        rig.pages.SelectAll(1);
        QCOMPARE(rig.pages.Views[1]->textCursor().selectedText(), QStringLiteral("yesterday"));
    }

    // A FIFO, a link or a folder at the name of the viewer's copy: the copy is
    // refused at once with a word, and nothing is written through the link.
    void viewerCopyOnlyAsAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::newRow("FIFO") << "FIFO";
        QTest::newRow("link") << "link";
        QTest::newRow("folder") << "folder";
    }
    void viewerCopyOnlyAsAFile()
    {
        QFETCH(QString, kind);
        Rig rig;
        twtest::ScriptedMessages boxes;
        QVERIFY(twtest::writeFile(rig.pages.LoaderLogFile(), "loader log\r\n"));
        const QString copy = rig.pages.ViewerCopyFile(1);
        QTemporaryDir dir;
        const QString target = dir.filePath(QStringLiteral("target"));
        QVERIFY(twtest::writeFile(target, "kept\n"));
        QDir().mkpath(QFileInfo(copy).absolutePath());
        if (kind == QLatin1String("FIFO"))
            QVERIFY(::mkfifo(QFile::encodeName(copy).constData(), 0600) == 0);
        else if (kind == QLatin1String("link"))
            QVERIFY(QFile::link(target, copy));
        else
            QVERIFY(QDir().mkdir(copy));
        // A writer that waits at the FIFO is let go after five seconds: failed then.
        std::atomic<bool> done{false};
        std::atomic<bool> waited{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 250 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            int reader = -1;
            if (!done) {
                waited = true;
                reader = ::open(QFile::encodeName(copy).constData(), O_RDONLY | O_NONBLOCK);
            }
            while (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (reader >= 0)
                ::close(reader);
        });
        rig.pages.OpenLoaderLog(QString());
        done = true;
        watchdog.join();
        QVERIFY(!waited);
        QCOMPARE(boxes.lastText(), QStringLiteral("Cannot create file %1").arg(QDir::toNativeSeparators(copy)));
        QCOMPARE(twtest::readFile(target), QByteArray("kept\n"));
        QVERIFY(QFile::remove(copy) || QDir(copy).removeRecursively());
    }

    void loaderLogViewer()
    {
        Rig rig;
        const QString standin = QString::fromLocal8Bit(qgetenv("TW_BINARY_DIR"))
            + QStringLiteral("/tools/viewer-standin/viewer-standin");
        QVERIFY2(QFile::exists(standin), "the viewer stand-in is not built");
        twtest::ScriptedMessages boxes;

        // No loader log: nothing copied or started.
        rig.pages.OpenLoaderLog(QString());
        QCOMPARE(boxes.lastText(), QStringLiteral("Cannot open file %1").arg(QDir::toNativeSeparators(rig.pages.LoaderLogFile())));
        QVERIFY(twtest::writeFile(rig.pages.LoaderLogFile(), "loader log\r\n"));
        // No viewer: the copy is removed.
        rig.pages.OpenLoaderLog(QString());
        QCOMPARE(boxes.lastText(),
                 QStringLiteral("Cannot find any executable file associated with the specified filename: %1.")
                     .arg(QDir::toNativeSeparators(rig.pages.ViewerCopyFile(1))));
        QVERIFY(!QFile::exists(rig.pages.ViewerCopyFile(1)));

        const QString viewer = rig.pages.ViewerProgram();
        QVERIFY(QFile::copy(standin, viewer));
        QVERIFY(QFile::setPermissions(viewer, QFile::permissions(viewer) | QFile::ExeOwner));
        int expected = 0;
        QStringList copiesDuringWait;
        rig.pages.Wait = [&](int ms) {
            QCOMPARE(ms, 4000);
            ++expected;
            QTRY_COMPARE_WITH_TIMEOUT(viewerCalls(viewer).size(), expected, 10000);
            for (int copy = 1; copy <= 3; ++copy)
                if (QFile::exists(rig.pages.ViewerCopyFile(copy)))
                    copiesDuringWait << QString::number(copy);
        };
        rig.pages.OpenLoaderLog(QStringLiteral("141226100000"));
        rig.pages.OpenLoaderLog(QStringLiteral("14122610000x")); // not a session id
        rig.pages.OpenLoaderLog(QString());
        QCOMPARE(copiesDuringWait, (QStringList{"1", "2", "3"}));
        const QList<QJsonObject> calls = viewerCalls(viewer);
        QCOMPARE(calls.size(), 3);
        QCOMPARE(calls[0][QStringLiteral("argv")].toArray(),
                 (QJsonArray{rig.pages.ViewerCopyFile(1), QStringLiteral("141226100000")}));
        QCOMPARE(calls[1][QStringLiteral("argv")].toArray(), QJsonArray{rig.pages.ViewerCopyFile(2)});
        QCOMPARE(calls[2][QStringLiteral("argv")].toArray(), QJsonArray{rig.pages.ViewerCopyFile(3)});
        QCOMPARE(QByteArray::fromBase64(calls[0][QStringLiteral("content")].toString().toLatin1()),
                 QByteArray("loader log\r\n"));
        for (int copy = 1; copy <= 3; ++copy)
            QVERIFY(!QFile::exists(rig.pages.ViewerCopyFile(copy)));
        QCOMPARE(rig.pages.CopiesInUse(), (QList<int>{1, 2, 3}));

        // Once the viewers have ended, copy 1 is free again.
        QVERIFY(twtest::writeFile(viewer + QStringLiteral(".release"), QByteArray()));
        QTRY_VERIFY_WITH_TIMEOUT(rig.pages.CopiesInUse().isEmpty(), 10000);
        rig.pages.OpenLoaderLog(QString());
        QCOMPARE(viewerCalls(viewer).last()[QStringLiteral("argv")].toArray(), QJsonArray{rig.pages.ViewerCopyFile(1)});
    }
};

TW_TEST_MAIN(TestSchedulerLog)
#include "tst_schedulerlog.moc"
