// Stand-ins for the session engine's part of the main window, so that every step
// of start-up and shut-down runs until the session engine lands. Delete this file
// when the session engine defines these methods.
#include "core/Main.h"

#include <QTabWidget>
#include <QTextEdit>
#include <QTreeWidget>

namespace tw {

void TMainForm::BuildScheduledList() {}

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

// One row per entry, keyed by its caption.
void TMainForm::FillRecoveryList()
{
    ListRecovery->clear();
    for (const auto &entry : Recoveries)
        new QTreeWidgetItem(ListRecovery, {entry->ReportFile, entry->NodeName, entry->NodeDescription});
}

void TMainForm::FillLoaderRecoveryList()
{
    ListRecoveryKZB->clear();
    for (const auto &entry : KzbRecoveries)
        new QTreeWidgetItem(ListRecoveryKZB, {entry->NodeName, entry->NodeDescription});
}

// No session runs until the engine lands.
bool TMainForm::ConfirmStopRunningSession()
{
    return !SessionRunning;
}

// Alerts stay queued until the engine routes them.
void TMainForm::RouteEventsAlert() {}

void TMainForm::TimerSchedulerTimer() {}

void TMainForm::TimerRunSessionTimer() {}

void TMainForm::BtnRecoveryClick() {}

void TMainForm::BtnScheduleNowClick() {}

} // namespace tw
