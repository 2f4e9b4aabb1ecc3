// The main window's scheduler log pages: today's log and the earlier days on the
// scheduler page, the day file, and the loader's log viewer. The work is done by
// TSchedulerLogPages and the log writer TSchedulerLog; this file passes the
// window's settings and state to them.
#include "core/Main.h"

#include "sessions/SchedulerLog.h"
#include "sessions/SchedulerLogPages.h"

#include <QStackedWidget>
#include <QTabWidget>

namespace tw {

void TMainForm::BuildSchedulerLogPages()
{
    LogPages = new tw::TSchedulerLogPages(PageControlScheduler, this);
    SchedulerTab = LogPages->Tabs[0];
    RichScheduler = LogPages->Views[0];
    LogPages->PageShown = [this] { return isVisible() && !HiddenInTray && Notebook->currentIndex() == 2; };
    connect(LogPages, &tw::TSchedulerLogPages::HyperlinkClicked, this, &TMainForm::RichSchedulerHyperlinkClicked);
    connect(LogPages, &tw::TSchedulerLogPages::OpenLoaderLogRequested, this, &TMainForm::ItemReportLogClick);
    connect(LogPages, &tw::TSchedulerLogPages::DeleteRequested, this, &TMainForm::ItemReportDeleteClick);
    connect(LogPages, &tw::TSchedulerLogPages::DeleteKeyPressed, this, &TMainForm::RichSchedulerOldKeyDown);
}

void TMainForm::ApplyLogSettings()
{
    LogPages->LogFolder = ProgramFolder + QStringLiteral("SchedulerLog/");
    LogPages->LoaderFolder = KzbLoaderPath;
    LogPages->InstanceNumber = InstanceNumber;
    LogPages->MaxLogfileKBytes = MaxLogfile;
    LogPages->LogPageTab = LogPageTab;
    LogPages->ErrorColor = ColorErrLog;
    LogPages->LogDate = LogDate;
}

void TMainForm::AttachSchedulerLog()
{
    LogPages->Attach(*SchedulerLog);
    // The day file follows LogDate and the settings as they are at each line.
    SchedulerLog->DayFilePath = [this] {
        if (ProgramFolder.isEmpty())
            return QString();
        ApplyLogSettings();
        return LogPages->TodayFile();
    };
}

void TMainForm::LoadSchedulerLogs()
{
    ApplyLogSettings();
    LogPages->Load();
}

void TMainForm::SaveSchedulerLog()
{
    CreateSessionEngine();
    SchedulerLog->ErrorColor = ColorErrLog;
    SchedulerLog->SaveDayFile();
}

bool TMainForm::AppendSessionLogFile(const QString &sessionName, const QString &line)
{
    CreateSessionEngine();
    int index = -1;
    if (FindSession(sessionName, index)) {
        SchedulerLog->ErrorColor = ColorErrLog;
        SchedulerLog->AppendToSessionFile(*Sessions[index], line);
    }
    return true;
}

void TMainForm::ScrollSchedulerLog() { LogPages->ScrollToday(); }

void TMainForm::ItemReportDeleteClick(int page)
{
    LogPages->Delete(page, [this] { SaveSchedulerLog(); });
}

void TMainForm::RichSchedulerOldKeyDown()
{
    LogPages->DeleteKey([this] { SaveSchedulerLog(); });
}

void TMainForm::ItemReportLogClick() { OpenLoaderLog(QString()); }

void TMainForm::RichSchedulerHyperlinkClicked(tw::TRichEditWithLinks *view, int cpMin, int cpMax,
                                              const QString &text)
{
    Q_UNUSED(view);
    Q_UNUSED(cpMin);
    Q_UNUSED(cpMax);
    OpenLoaderLog(text);
}

void TMainForm::OpenLoaderLog(const QString &sessionId)
{
    ApplyLogSettings();
    LogPages->OpenLoaderLog(sessionId);
}

} // namespace tw
