// Stand-ins for the site views' part of the main window, so that every step of
// start-up and shut-down runs until the site views land. Delete this file when
// the site views define these methods.
#include "core/Main.h"

#include <QListWidget>
#include <QStackedWidget>
#include <QTreeWidget>

void TMainForm::VertListViewSiteButtonClick(int index)
{
    if (index == SiteButtonIndex)
        return;
    if (!ConfirmStopRunningSession()) {
        SelectNavigationButton(VertListViewSite, SiteButtonIndex, false);
        return;
    }
    if (index == tw::pgScheduler) {
        SchedulerMinute = 0xFFFF;
        InstanceStartPending = true;
        BuildScheduledList();
        UpdateCountdown();
    }
    ShowSitePage(index);
}

void TMainForm::VertListViewRecoveryButtonClick(int index)
{
    if (QListWidgetItem *item = VertListViewRecovery->item(index))
        SetHeader(item->text(), item->data(kImageIndexRole).toInt());
    Notebook->setCurrentIndex(tw::pgRecovery + index);
    Notebook->repaint();
    SetReadTimers(false);
    UpdateStatusBar();
    UpdateControls();
}

// Root groups first, then each group under its parent's tree node.
void TMainForm::BuildGroupTree()
{
    TreeGroups->clear();
    QList<const TGroupDescr *> pending;
    for (const auto &group : Groups) {
        if (group->ParentName.isEmpty()) {
            auto *item = new QTreeWidgetItem(TreeGroups, {group->Name});
            item->setData(0, kImageIndexRole, tw::kGroupRowImage);
        } else {
            pending << group.get();
        }
    }
    for (const TGroupDescr *group : pending) {
        const QList<QTreeWidgetItem *> parents =
            TreeGroups->findItems(group->ParentName, Qt::MatchExactly | Qt::MatchRecursive);
        if (parents.isEmpty())
            continue;
        auto *item = new QTreeWidgetItem(parents.first(), {group->Name});
        item->setData(0, kImageIndexRole, tw::kGroupRowImage);
    }
}

void TMainForm::FillNodeList(const QString &) {}

void TMainForm::FillSessionList()
{
    ListSessions->clear();
    for (const auto &session : Sessions)
        new QTreeWidgetItem(ListSessions, {session->Name, session->Description});
}

bool TMainForm::NewGroup()
{
    return false;
}

bool TMainForm::NewNode()
{
    return false;
}

bool TMainForm::NewSession()
{
    return false;
}

QString TMainForm::ConnectionSummary(const TComDescr &, const TRasDescr &) const
{
    return QString();
}
