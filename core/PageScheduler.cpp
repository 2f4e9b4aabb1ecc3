/*
 * Builds the scheduler page's widgets and wires their signals to a TScheduler and a TAlertPath,
 * which are made on first use, share State, and reach the page and its host only through THooks.
 * Most slots forward to Scheduler() or AlertPath(), and both call CreateScheduler first, so the
 * pair exists and has the current instance number. Two one-second timers drive Tick:
 * TimerScheduler, and TimerTakenUp, which ticks only while TimerScheduler is stopped and runs
 * taken up from the saved queue still wait. Log actions copy the current settings into LogPages
 * through ApplyLogSettings before acting, and the pages reload once the date passes LogDate.
 */
#include "core/PageScheduler.h"

#include "core/ReportList.h"
#include "model/AlertServer.h"
#include "model/AppSettings.h"
#include "model/Launch.h"
#include "model/MainSite.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "sessions/EventAlerts.h"
#include "sessions/RichEditWithLinks.h"
#include "sessions/SchedulerLog.h"
#include "sessions/SchedulerLogPages.h"
#include "sessions/StringIds.h"
#include "platform/Dialogs.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QLCDNumber>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

// Adapts the page and its host to TSchedulerHooks; it holds only a reference to the page, which
// owns it through hooks_.
class TPageScheduler::THooks : public TSchedulerHooks {
public:
    explicit THooks(TPageScheduler &page) : page_(page) {}
    bool SessionActive() const override { return page_.host_.SessionRunning(); }
    void StartSession() override { page_.host_.StartSession(); }
    void AddLog(const QString &text, int color, bool bold) override { page_.host_.AddSchedulerLog(text, color, bold); }
    int ErrorColor() const override { return page_.settings_.ColorErrLog; }
    void AppendSessionLogFile(const QString &sessionName, const QString &text) override
    {
        page_.AppendSessionLogFile(sessionName, text);
    }
    void CheckLogDayChange() override { page_.CheckLogDayChange(); }
    void UpdateControls() override { page_.host_.UpdateControls(); }
    // The clock of what was taken up at the start runs as the page's would: its
    // alerts are handled without boxes.
    bool SchedulerPageShown() const override { return page_.host_.PageShown() || page_.takenUpTick_; }
    bool Closing() const override { return page_.host_.Closing(); }
    // A null label leaves LabelConnection's text as it was; the clock and the tray hint are always
    // updated.
    void ShowCountdown(const QString &clock, const QString *label, const QString &trayHint) override
    {
        page_.LCDClock->display(clock);
        if (label)
            page_.LabelConnection->setText(*label);
        page_.host_.ShowTrayHint(trayHint);
    }
    int CountRunningInstances() override { return page_.host_.CountRunningInstances(); }
    // Launches the same executable again with no arguments and reports StartProgram's result.
    bool StartCopy() override { return StartProgram(QCoreApplication::applicationFilePath(), {}); }
    QWidget *DialogParent() const override { return page_.host_.DialogParent(); }

private:
    TPageScheduler &page_;
};

// hooks_ can be built from *this in the initializer list because THooks only stores the reference;
// the scheduler itself is not made here.
TPageScheduler::TPageScheduler(TSiteDatabase &db, const TAppSettings &settings, TSchedulerPageHost &host,
                               QWidget *owner)
    : QObject(owner)
    , Page(new QWidget(owner))
    , db_(db)
    , settings_(settings)
    , host_(host)
    , hooks_(std::make_unique<THooks>(*this))
{
    setObjectName(QStringLiteral("SchedulerPage"));
    Page->setObjectName(QStringLiteral("PageScheduler"));
    BuildPage();
}

// Members are destroyed in reverse order, so alertPath_ and scheduler_ go before the hooks_ they
// were given.
TPageScheduler::~TPageScheduler() = default;

void TPageScheduler::BuildPage()
{
    // The log tabs get stretch 2 and the list 1, so the logs take twice the list's share of spare
    // height.
    auto *layout = new QVBoxLayout(Page);
    ListScheduler = NewReportList(
        Page, "ListScheduler",
        {QStringLiteral("Date and Time"), QStringLiteral("Session"), QStringLiteral("Description")}, false);
    ListScheduler->setColumnWidth(0, 140);
    ListScheduler->setColumnWidth(1, 110);
    ListScheduler->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenuScheduler = new QMenu(Page);
    PopupMenuScheduler->setObjectName(QStringLiteral("PopupMenuScheduler"));
    ItemScheduleNow = PopupMenuScheduler->addAction(QStringLiteral("&Schedule Now"));
    ItemScheduleNow->setObjectName(QStringLiteral("ItemScheduleNow"));
    ItemRemoveScheduler = PopupMenuScheduler->addAction(QStringLiteral("&Remove from scheduling..."));
    ItemRemoveScheduler->setObjectName(QStringLiteral("ItemRemoveScheduler"));
    connect(PopupMenuScheduler, &QMenu::aboutToShow, this, &TPageScheduler::PopupMenuSchedulerPopup);
    connect(ItemScheduleNow, &QAction::triggered, this, &TPageScheduler::ItemScheduleNowClick);
    connect(ItemRemoveScheduler, &QAction::triggered, this, &TPageScheduler::ItemRemoveSchedulerClick);
    // The request position is in viewport coordinates, so it is mapped from the viewport, not the
    // tree, to place the menu.
    connect(ListScheduler, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenuScheduler->popup(ListScheduler->viewport()->mapToGlobal(at)); });
    connect(ListScheduler, &QTreeWidget::itemDoubleClicked, this, &TPageScheduler::ListSchedulerDblClick);

    // Eight digits fit the "--:--:--" placeholder and hh:mm:ss countdowns.
    LCDClock = new QLCDNumber(8, Page);
    LCDClock->setObjectName(QStringLiteral("LCDClock"));
    LCDClock->setSegmentStyle(QLCDNumber::Flat);
    LCDClock->display(QStringLiteral("--:--:--"));
    LabelConnection = new QLabel(Page);
    LabelConnection->setObjectName(QStringLiteral("LabelConnection"));
    LabelNodeWait = new QLabel(Page);
    LabelNodeWait->setObjectName(QStringLiteral("LabelNodeWait"));
    LabelNodeWait->setTextFormat(Qt::PlainText);
    LabelNodeWait->setWordWrap(true);
    LabelNodeWait->hide();

    PageControlScheduler = new QTabWidget(Page);
    PageControlScheduler->setObjectName(QStringLiteral("PageControlScheduler"));
    LogPages = new TSchedulerLogPages(PageControlScheduler, this);
    // Tab 0 is today's log; these aliases point into LogPages and are not owned separately.
    SchedulerTab = LogPages->Tabs[0];
    RichScheduler = LogPages->Views[0];
    // Today's page counts as shown only when both the window and this notebook page are visible.
    LogPages->PageShown = [this] { return host_.WindowShown() && host_.PageShown(); };
    connect(LogPages, &TSchedulerLogPages::HyperlinkClicked, this, &TPageScheduler::RichSchedulerHyperlinkClicked);
    connect(LogPages, &TSchedulerLogPages::OpenLoaderLogRequested, this, &TPageScheduler::ItemReportLogClick);
    connect(LogPages, &TSchedulerLogPages::DeleteRequested, this, &TPageScheduler::ItemReportDeleteClick);
    connect(LogPages, &TSchedulerLogPages::DeleteKeyPressed, this, &TPageScheduler::RichSchedulerOldKeyDown);

    BtnAbort = new QPushButton(LoadStr(IDS_SCHED_BTN_ABORT), Page);
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    BtnAbort->setEnabled(false);
    connect(BtnAbort, &QPushButton::clicked, this, &TPageScheduler::BtnAbortClick);

    auto *abortRow = new QHBoxLayout;
    abortRow->addWidget(LabelConnection);
    abortRow->addWidget(LCDClock);
    abortRow->addWidget(LabelNodeWait, 1);
    abortRow->addStretch(1);
    abortRow->addWidget(BtnAbort);
    layout->addWidget(ListScheduler, 1);
    layout->addLayout(abortRow);
    layout->addWidget(PageControlScheduler, 2);

    // Both timers are created stopped; only TakeUpSavedQueue starts TimerTakenUp in this file.
    TimerScheduler = new QTimer(this);
    TimerScheduler->setObjectName(QStringLiteral("TimerScheduler"));
    TimerScheduler->setInterval(1000);
    connect(TimerScheduler, &QTimer::timeout, this, &TPageScheduler::TimerSchedulerTimer);
    TimerTakenUp = new QTimer(this);
    TimerTakenUp->setObjectName(QStringLiteral("TimerTakenUp"));
    TimerTakenUp->setInterval(1000);
    connect(TimerTakenUp, &QTimer::timeout, this, &TPageScheduler::TimerTakenUpTimer);
}

// --- The scheduler and the alert path ------------------------------------------------------

void TPageScheduler::CreateScheduler()
{
    // The scheduler is made before the alert path because the alert path takes it by reference;
    // later calls skip this block.
    if (!scheduler_) {
        scheduler_ = std::make_unique<TScheduler>(db_, State, *ListScheduler, *hooks_);
        alertPath_ = std::make_unique<TAlertPath>(db_, State, *scheduler_, *hooks_);
        alertPath_->PortBase = AlertPortBase();
        alertPath_->Attach(host_.AlertServer());
        // On idle ticks, queued alerts are routed first, then an alert session is tried.
        scheduler_->IdleTickAlerts = [this] {
            RouteEventsAlert();
            StartAlertSession();
        };
        alertPath_->SetAllowFrom(settings_.AlertsAllowFrom); // read once, at start-up
    }
    // What may change while the program runs.
    scheduler_->InstanceNumber = host_.InstanceNumber();
    scheduler_->ActivateInstances = settings_.ActivateInstances;
    alertPath_->InstanceNumber = host_.InstanceNumber();
}

TScheduler &TPageScheduler::Scheduler()
{
    CreateScheduler();
    return *scheduler_;
}

TAlertPath &TPageScheduler::AlertPath()
{
    CreateScheduler();
    return *alertPath_;
}

QString TPageScheduler::FirstScheduledSession() const
{
    // Column 1 is the Session column; an empty list has no item 0 and yields an empty string.
    const QTreeWidgetItem *first = ListScheduler->topLevelItem(0);
    return first ? first->text(1) : QString();
}

// --- The list and the clock --------------------------------------------------------------

void TPageScheduler::BuildScheduledList() { Scheduler().BuildScheduledList(); }

void TPageScheduler::ReportMissedRuns() { Scheduler().ReportMissedRuns(); }

void TPageScheduler::UpdateCountdown() { Scheduler().UpdateCountdown(); }

void TPageScheduler::CancelDueSessions(TDateTime dueTime) { Scheduler().CancelDueSessions(dueTime); }

void TPageScheduler::ScheduleSessionNow()
{
    Scheduler().ScheduleSessionNow();
    host_.UpdateControls();
}

void TPageScheduler::ItemRemoveSchedulerClick() { Scheduler().RemoveFromScheduling(); }

void TPageScheduler::PopupMenuSchedulerPopup()
{
    // Remove is allowed only for the first row: with row 2 selected it stays disabled even when
    // Schedule Now is enabled.
    const bool now = host_.ScheduleNowEnabled();
    ItemScheduleNow->setEnabled(now);
    const QList<QTreeWidgetItem *> selected = ListScheduler->selectedItems();
    ItemRemoveScheduler->setEnabled(now && !selected.isEmpty()
                                    && selected.first() == ListScheduler->topLevelItem(0));
}

void TPageScheduler::ListSchedulerChange() { host_.UpdateControls(); }

void TPageScheduler::TimerSchedulerTimer()
{
    // The scheduler ticks first, then the label shows the host's current node waits.
    Scheduler().Tick();
    ShowNodeWaits(host_.NodeWaits());
}

void TPageScheduler::ShowNodeWaits(const QList<TNodeWait> &waits)
{
    QStringList lines;
    for (const TNodeWait &wait : waits)
        lines << Format(IDS_SCHED_NODE_WAITS,
                        {wait.Node,
                         Format(QStringLiteral("%d:%.2d"), {wait.SecondsLeft / 60, wait.SecondsLeft % 60}),
                         kUnitWaitSeconds / 60});
    // An empty list leaves the label empty and hidden.
    LabelNodeWait->setText(lines.join(QLatin1Char('\n')));
    LabelNodeWait->setVisible(!lines.isEmpty());
}

void TPageScheduler::TakeUpSavedQueue()
{
    // The timer runs only when taking up the saved queue reports runs to start.
    if (Scheduler().TakeUpSavedQueue())
        TimerTakenUp->start();
}

void TPageScheduler::TimerTakenUpTimer()
{
    // The timer stops itself once no taken-up run waits.
    if (!Scheduler().TakenUpRunsWaiting()) {
        TimerTakenUp->stop();
        return;
    }
    // The page's own clock ticks while it is shown.
    if (!TimerScheduler->isActive()) {
        // takenUpTick_ is set only around this Tick so SchedulerPageShown reports true during it;
        // skipping the tick while TimerScheduler runs avoids two ticks a second.
        takenUpTick_ = true;
        Scheduler().Tick();
        takenUpTick_ = false;
    }
}

void TPageScheduler::BtnAbortClick()
{
    host_.AbortSession();
    // StartDueNow is cleared after the abort.
    State.StartDueNow = false;
}

// --- Events alerts --------------------------------------------------------------------------

void TPageScheduler::AlertReceived(const QByteArray &record)
{
    // All exceptions stop here, so none reach the caller that delivered the record.
    try {
        AlertPath().Received(record);
    } catch (...) {
        // A failure while routing leaves the alert queued.
        LogCaughtFailure("RouteEventsAlert");
    }
}

void TPageScheduler::RouteEventsAlert() { AlertPath().RouteEventsAlert(); }

bool TPageScheduler::StartAlertSession() { return AlertPath().StartAlertSession(); }

// --- Log pages -------------------------------------------------------------------------------

void TPageScheduler::ApplyLogSettings()
{
    // The path is built by concatenation, relying on ProgramFolder's trailing "/".
    LogPages->LogFolder = host_.ProgramFolder() + QStringLiteral("SchedulerLog/");
    LogPages->LoaderFolder = settings_.KzbLoaderPath;
    LogPages->InstanceNumber = host_.InstanceNumber();
    LogPages->MaxLogfileKBytes = settings_.MaxLogfile;
    LogPages->LogPageTab = settings_.LogPageTab;
    LogPages->ErrorColor = settings_.ColorErrLog;
    // LogPages gets LogDate so it knows which day is today's page.
    LogPages->LogDate = LogDate;
}

void TPageScheduler::AttachSchedulerLog(TSchedulerLog &log)
{
    LogPages->Attach(log);
    // The day file follows LogDate and the settings as they are at each line.
    log.DayFilePath = [this] {
        if (host_.ProgramFolder().isEmpty())
            return QString();
        ApplyLogSettings();
        return LogPages->TodayFile();
    };
    log.DayChange = [this] { CheckLogDayChange(); };
}

void TPageScheduler::LoadSchedulerLogs()
{
    ApplyLogSettings();
    LogPages->Load();
}

void TPageScheduler::SaveSchedulerLog()
{
    TSchedulerLog &log = host_.SchedulerLog();
    // The error colour is refreshed from the settings before each save.
    log.ErrorColor = settings_.ColorErrLog;
    log.SaveDayFile();
}

void TPageScheduler::ScrollSchedulerLog() { LogPages->ScrollToday(); }

void TPageScheduler::CheckLogDayChange()
{
    const TDateTime today = Date();
    // Only a later date reloads: LogDate starts at 0, so the first call loads, and a clock set
    // back changes nothing.
    if (today > LogDate) {
        LogDate = today;
        LoadSchedulerLogs();
    }
}

bool TPageScheduler::AppendSessionLogFile(const QString &sessionName, const QString &line)
{
    TSchedulerLog &log = host_.SchedulerLog();
    int index = -1;
    // An unknown session name appends nothing, yet the method still returns true.
    if (db_.FindSession(sessionName, index)) {
        log.ErrorColor = settings_.ColorErrLog;
        log.AppendToSessionFile(*db_.Sessions()[index], line);
    }
    return true;
}

void TPageScheduler::ItemReportDeleteClick(int page)
{
    // After the pages delete, the log is saved through SaveSchedulerLog.
    LogPages->Delete(page, [this] { SaveSchedulerLog(); });
}

void TPageScheduler::RichSchedulerOldKeyDown()
{
    LogPages->DeleteKey([this] { SaveSchedulerLog(); });
}

void TPageScheduler::ItemReportLogClick() { OpenLoaderLog(QString()); }

void TPageScheduler::RichSchedulerHyperlinkClicked(TRichEditWithLinks *view, int cpMin, int cpMax,
                                                   const QString &text)
{
    Q_UNUSED(view);
    Q_UNUSED(cpMin);
    Q_UNUSED(cpMax);
    // Only the link text is used, as the session id of the loader log to open.
    OpenLoaderLog(text);
}

void TPageScheduler::OpenLoaderLog(const QString &sessionId)
{
    // The settings are reapplied first so the loader folder and instance number are current.
    ApplyLogSettings();
    LogPages->OpenLoaderLog(sessionId);
}

} // namespace tw
