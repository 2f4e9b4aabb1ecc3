// Stand-ins for the scheduler's part of the main window, so that every step of
// start-up and shut-down runs until the scheduler lands. Delete this file when the
// scheduler defines these methods.
#include "core/Main.h"

#include "model/Utils.h"

#include <QTabWidget>
#include <QTextEdit>
#include <QToolButton>
#include <QTreeWidget>

namespace tw {

// Until the scheduler computes next run times: one row per active session of this
// copy, so that "Schedule Now" can start it.
void TMainForm::BuildScheduledList()
{
    ListScheduler->clear();
    for (const auto &session : Sessions)
        if (session->Active && session->Instance == InstanceNumber)
            new QTreeWidgetItem(ListScheduler, {QString(), session->Name});
}

void TMainForm::UpdateCountdown() {}

// Today's log page, empty.
void TMainForm::LoadSchedulerLogs()
{
    if (PageControlScheduler->count() == 0) {
        auto *today = new QTextEdit(PageControlScheduler);
        today->setObjectName(QStringLiteral("RichEditToday"));
        today->setReadOnly(true);
        PageControlScheduler->addTab(today, tw::DateToStr(LogDate));
    }
}

void TMainForm::ScrollSchedulerLog() {}

// Alerts stay queued until the engine routes them.
void TMainForm::RouteEventsAlert() {}

void TMainForm::TimerSchedulerTimer() {}

// Until the scheduler lands: the selected row's session starts at once.
void TMainForm::BtnScheduleNowClick()
{
    QTreeWidgetItem *item = ListScheduler->currentItem();
    if (!item || !item->isSelected() || SessionRunning)
        return;
    // StartSession takes the first row.
    const int row = ListScheduler->indexOfTopLevelItem(item);
    if (row > 0)
        ListScheduler->insertTopLevelItem(0, ListScheduler->takeTopLevelItem(row));
    SessionDueTime = tw::Now();
    StartSession();
}

} // namespace tw
