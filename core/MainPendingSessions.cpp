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

void TMainForm::BtnRecoveryClick() { ShowCommandNotAvailable(BtnRecovery->text()); }

} // namespace tw
