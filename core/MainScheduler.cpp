// The main window's part of the scheduler: the list of next runs, the clock with
// its countdown, the operator's commands on the list, and the events alerts. The
// work is done by TScheduler and TAlertPath (sessions/); this file gives them the
// window through TSchedulerHooks and forwards the window's handlers to them.
#include "core/Main.h"

#include "model/Launch.h"
#include "sitemap/SiteNavigation.h"

#include <QCoreApplication>
#include <QLCDNumber>
#include <QLabel>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>

namespace tw {

namespace {

// The scheduler's and alert path's view of the main window. It holds a reference to the form.
class TMainSchedulerHooks : public tw::TSchedulerHooks {
public:
    explicit TMainSchedulerHooks(TMainForm &form) : form_(form) {}
    bool SessionActive() const override { return form_.SessionRunning(); }
    void StartSession() override { form_.StartSession(); }
    void AddLog(const QString &text, int color, bool bold) override
    {
        form_.AddSchedulerLog(text, false, color, bold, false);
    }
    int ErrorColor() const override { return form_.ColorErrLog; }
    void AppendSessionLogFile(const QString &sessionName, const QString &text) override
    {
        form_.AppendSessionLogFile(sessionName, text);
    }
    void CheckLogDayChange() override { form_.CheckLogDayChange(); }
    void UpdateControls() override { form_.UpdateControls(); }
    bool SchedulerPageShown() const override { return form_.Notebook->currentIndex() == pgScheduler; }
    // A null label leaves the connection label as it is. The tray tooltip changes only while the
    // window is hidden in the tray.
    void ShowCountdown(const QString &clock, const QString *label, const QString &trayHint) override
    {
        form_.LCDClock->display(clock);
        if (label)
            form_.LabelConnection->setText(*label);
        if (form_.HiddenInTray)
            form_.TrayIcon->setToolTip(trayHint);
    }
    int CountRunningInstances() override { return form_.CountRunningInstances(); }
    // Starts this same executable again with no arguments and reports whether the start succeeded.
    bool StartCopy() override { return tw::StartProgram(QCoreApplication::applicationFilePath(), {}); }
    QWidget *DialogParent() const override { return &form_; }

private:
    TMainForm &form_;
};

} // namespace

// The hooks, scheduler and alert path are made once, in that order, because each takes the
// previous by reference. The allow list is read and the server socket attached only on that first
// call, while the fields set after the block are refreshed on every call. Every forwarder below
// therefore sees the current InstanceNumber.
void TMainForm::CreateScheduler()
{
    if (!Scheduler) {
        SchedulerHooks = std::make_unique<TMainSchedulerHooks>(*this);
        Scheduler = std::make_unique<tw::TScheduler>(SiteDb, SchedulerState, *ListScheduler, *SchedulerHooks);
        AlertPath = std::make_unique<tw::TAlertPath>(SiteDb, SchedulerState, *Scheduler, *SchedulerHooks);
        AlertPath->PortBase = tw::AlertPortBase();
        AlertPath->Attach(*ServerSocket);
        // On an idle tick an alert is routed first, and only then is an alert session started.
        Scheduler->IdleTickAlerts = [this] {
            RouteEventsAlert();
            StartAlertSession();
        };
        AlertPath->SetAllowFrom(Settings.AlertsAllowFrom); // read once, at start-up
    }
    // What may change while the program runs.
    Scheduler->InstanceNumber = InstanceNumber;
    Scheduler->ActivateInstances = ActivateInstances;
    AlertPath->InstanceNumber = InstanceNumber;
}

void TMainForm::BuildScheduledList()
{
    CreateScheduler();
    Scheduler->BuildScheduledList();
}

void TMainForm::ReportMissedRuns()
{
    CreateScheduler();
    Scheduler->ReportMissedRuns();
}

void TMainForm::UpdateCountdown()
{
    CreateScheduler();
    Scheduler->UpdateCountdown();
}

void TMainForm::CancelDueSessions(TDateTime dueTime)
{
    CreateScheduler();
    Scheduler->CancelDueSessions(dueTime);
}

void TMainForm::ScheduleSessionNow()
{
    CreateScheduler();
    Scheduler->ScheduleSessionNow();
    // The controls are updated after scheduling, so buttons reflect the new list.
    UpdateControls();
}

void TMainForm::BtnScheduleNowClick() { ScheduleSessionNow(); }

void TMainForm::ItemRemoveSchedulerClick()
{
    CreateScheduler();
    Scheduler->RemoveFromScheduling();
}

// Remove is enabled only when Schedule Now is enabled and the first selected item is the list's
// top row. Selecting only the second row leaves it disabled.
void TMainForm::PopupMenuSchedulerPopup()
{
    const bool now = BtnScheduleNow->isEnabled();
    ItemScheduleNow->setEnabled(now);
    const QList<QTreeWidgetItem *> selected = ListScheduler->selectedItems();
    ItemRemoveScheduler->setEnabled(now && !selected.isEmpty()
                                    && selected.first() == ListScheduler->topLevelItem(0));
}

void TMainForm::ListSchedulerChange() { UpdateControls(); }

// Each timer tick makes sure the scheduler exists and refreshes its instance fields before ticking
// it.
void TMainForm::TimerSchedulerTimer()
{
    CreateScheduler();
    Scheduler->Tick();
}

void TMainForm::RouteEventsAlert()
{
    CreateScheduler();
    AlertPath->RouteEventsAlert();
}

bool TMainForm::StartAlertSession()
{
    CreateScheduler();
    return AlertPath->StartAlertSession();
}

} // namespace tw
