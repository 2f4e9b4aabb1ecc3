#pragma once
// The scheduler page of the main window ("PageScheduler"): the list of next runs
// with its pop-up menu, the clock with its countdown, the Abort button of the
// running session, the scheduler log pages, and the events alerts. The work is
// done by TScheduler, TAlertPath and TSchedulerLogPages (sessions/), which the page
// owns with the state they share; what the page needs of the rest of the program
// (the session engine, the window's state) it asks of its TSchedulerPageHost.
#include "platform/DateTime.h"
#include "sessions/RichEditWithLinks.h"
#include "sessions/Schedule.h"
#include "sessions/Session.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QAction;
class QLabel;
class QLCDNumber;
class QMenu;
class QPushButton;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QWidget;

namespace tw {

class TAlertPath;
class TAlertServer;
class TAppSettings;
class TSchedulerLog;
class TSchedulerLogPages;
class TSiteDatabase;

// What the scheduler page needs of the window that holds it.
class TSchedulerPageHost {
public:
    virtual ~TSchedulerPageHost() = default;
    virtual int InstanceNumber() const = 0;
    virtual QString ProgramFolder() const = 0; // ends with "/"; empty: no day file
    // The session engine: a session runs; start the session of the first row; a
    // line of the scheduler log; the log writer; abort the running session.
    virtual bool SessionRunning() const = 0;
    virtual void StartSession() = 0;
    virtual void AddSchedulerLog(const QString &text, int color, bool bold) = 0;
    virtual TSchedulerLog &SchedulerLog() = 0;
    virtual void AbortSession() = 0;
    // The window closes: no run starts any more.
    virtual bool Closing() const { return false; }
    // The window's controls follow the page.
    virtual void UpdateControls() = 0;
    // The notebook shows this page; the window is shown (not hidden in the tray).
    virtual bool PageShown() const = 0;
    virtual bool WindowShown() const = 0;
    // The countdown for the tray's hint (shown while the window is hidden there).
    virtual void ShowTrayHint(const QString &hint) = 0;
    virtual int CountRunningInstances() = 0;
    // The tool bar's Schedule Now is enabled.
    virtual bool ScheduleNowEnabled() const = 0;
    // The nodes of the running session that wait for their unit or device.
    virtual QList<TNodeWait> NodeWaits() const { return {}; }
    virtual QWidget *DialogParent() = 0;
    // The alert server whose records come to AlertReceived.
    virtual TAlertServer &AlertServer() = 0;
};

class TPageScheduler : public QObject {
    Q_OBJECT
public:
    // The page is made on a new widget (Page), a child of owner until the window
    // places it. The settings are read as they are at each use.
    TPageScheduler(TSiteDatabase &db, const TAppSettings &settings, TSchedulerPageHost &host, QWidget *owner);
    ~TPageScheduler() override;

    QWidget *const Page;

    // The state shared by the clock, the alert path and the session engine.
    TSchedulerState State;
    // The day of today's log page; at its change the pages are reloaded.
    TDateTime LogDate = 0;

    // --- Controls --------------------------------------------------------------------
    QTreeWidget *ListScheduler = nullptr;
    QMenu *PopupMenuScheduler = nullptr;
    QAction *ItemScheduleNow = nullptr, *ItemRemoveScheduler = nullptr;
    QLCDNumber *LCDClock = nullptr;
    QLabel *LabelConnection = nullptr;
    // The nodes the running session waits for, each with the time its wait has left.
    QLabel *LabelNodeWait = nullptr;
    QPushButton *BtnAbort = nullptr;
    // Today's log (RichScheduler in SchedulerTab) and six earlier days.
    QTabWidget *PageControlScheduler = nullptr;
    TSchedulerLogPages *LogPages = nullptr;
    QWidget *SchedulerTab = nullptr;
    TRichEditWithLinks *RichScheduler = nullptr;
    // The scheduler's clock: once a second while the page is shown.
    QTimer *TimerScheduler = nullptr;
    // Ticks the scheduler clock for the runs taken up at start-up while the page
    // (and with it TimerScheduler) is not shown; it stops once they have started.
    QTimer *TimerTakenUp = nullptr;

    // The scheduler and the alert path, made at the first use (start-up makes them
    // once the settings are read).
    void CreateScheduler();
    TScheduler &Scheduler();
    TAlertPath &AlertPath();

    // The session of the first row (empty when the list is empty).
    QString FirstScheduledSession() const;

    // --- The list and the clock ----------------------------------------------------------
    void BuildScheduledList();
    // The scheduler page shows again: the runs its stopped clock missed, logged.
    void ReportMissedRuns();
    void UpdateCountdown();
    // LabelNodeWait shows these waits (hidden when none); the page's clock shows
    // the session engine's at each tick.
    void ShowNodeWaits(const QList<TNodeWait> &waits);
    void CancelDueSessions(TDateTime dueTime);
    void ScheduleSessionNow();
    void ItemScheduleNowClick() { ScheduleSessionNow(); }
    void ListSchedulerDblClick() { ScheduleSessionNow(); }
    void BtnScheduleNowClick() { ScheduleSessionNow(); }
    void ItemRemoveSchedulerClick();
    void PopupMenuSchedulerPopup();
    void ListSchedulerChange();
    void TimerSchedulerTimer();
    // Takes up the saved queue; the runs taken up start without the page.
    void TakeUpSavedQueue();
    void TimerTakenUpTimer();
    void BtnAbortClick();

    // --- Events alerts --------------------------------------------------------------------
    // Receives an alert record from the server: queues it and routes it.
    void AlertReceived(const QByteArray &record);
    void RouteEventsAlert();
    bool StartAlertSession();

    // --- Log pages ----------------------------------------------------------------------
    // Gives the log writer today's view and day file.
    void AttachSchedulerLog(TSchedulerLog &log);
    void LoadSchedulerLogs();
    void SaveSchedulerLog();
    void ScrollSchedulerLog();
    // The day change of the scheduler log: once the calendar has passed LogDate,
    // LogDate becomes today and the log pages are reloaded. Called before a session
    // starts (StartSession, StartAlertSession, ScheduleSessionNow).
    void CheckLogDayChange();
    // Appends a line to the log file of the session named `sessionName` when its
    // log-file option is on (an unusable name switches the option off with an
    // error line); true in every case.
    bool AppendSessionLogFile(const QString &sessionName, const QString &line);
    void ItemReportDeleteClick(int page);
    void RichSchedulerOldKeyDown();
    void ItemReportLogClick();
    void RichSchedulerHyperlinkClicked(tw::TRichEditWithLinks *view, int cpMin, int cpMax, const QString &text);
    void OpenLoaderLog(const QString &sessionId);

private:
    // What the scheduler and the alert path ask of the page.
    class THooks;
    friend class THooks;

    void BuildPage();
    void ApplyLogSettings();

    TSiteDatabase &db_;
    const TAppSettings &settings_;
    TSchedulerPageHost &host_;
    bool takenUpTick_ = false; // a tick of the clock of what was taken up
    std::unique_ptr<THooks> hooks_;
    std::unique_ptr<TScheduler> scheduler_;
    std::unique_ptr<TAlertPath> alertPath_;
};

} // namespace tw
