// The cost of one scheduler log line as the day grows: the line goes to today's
// page and into the day file (RTF, valid after every line), and to a session's own
// log file. Prints, for a day of 100 and of 6,000 lines, the median and the worst
// time per line over 200 more lines, and the same for a session log file of 100
// and of 9,000 lines. A line should cost the same however long the day is (target:
// under 2 ms per line at 6,000 lines).
//
// Not a test: nothing is compared with a target.
#include "platform/DateTime.h"
#include "sessions/SchedulerLog.h"
#include "sessions/SchedulerLogPages.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTabWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

using namespace tw;

namespace {

constexpr int kMeasured = 200;

struct Figures {
    double median = 0, worst = 0;
};

Figures figures(std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

// Writes `before` lines, then times kMeasured more.
Figures dayLines(int before)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("SchedulerLog"));
    QTabWidget tabs;
    TSchedulerLogPages pages{&tabs};
    TSchedulerLog log;
    pages.LogFolder = dir.path() + QStringLiteral("/SchedulerLog/");
    pages.LogDate = Date();
    pages.LogPageTab = 1;
    log.ErrorColor = 0x0000FF;
    pages.Attach(log);
    pages.Load();
    for (int i = 0; i < before; ++i)
        log.Add(QStringLiteral("Session <Night> node <Cabin %1>: reading archive 3 of 5").arg(i), i % 7 ? 0 : 0x0000FF,
                i % 11 == 0, nullptr);
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < kMeasured; ++i) {
        t.start();
        log.Add(QStringLiteral("Session <Night> node <Cabin %1>: done").arg(i), 0, false, nullptr);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return figures(ms);
}

Figures sessionLines(int before)
{
    QTemporaryDir dir;
    TSchedulerLog log;
    TSessionDescr s;
    s.LogEnabled = 1;
    s.LogFile = dir.filePath(QStringLiteral("night.log"));
    for (int i = 0; i < before; ++i)
        log.Add(QStringLiteral("Session <Night> node <Cabin %1>: reading archive 3 of 5").arg(i), 0, false, &s);
    std::vector<double> ms;
    QElapsedTimer t;
    for (int i = 0; i < kMeasured; ++i) {
        t.start();
        log.Add(QStringLiteral("Session <Night> node <Cabin %1>: done").arg(i), 0, false, &s);
        ms.push_back(double(t.nsecsElapsed()) / 1e6);
    }
    return figures(ms);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    for (const int lines : {100, 6000}) {
        const Figures f = dayLines(lines);
        std::printf("day file     %5d lines: %.3f ms per line (median), %.3f ms worst\n", lines, f.median, f.worst);
    }
    for (const int lines : {100, 9000}) {
        const Figures f = sessionLines(lines);
        std::printf("session file %5d lines: %.3f ms per line (median), %.3f ms worst\n", lines, f.median, f.worst);
    }
    return 0;
}
