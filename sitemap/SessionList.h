#pragma once
// The sessions page of the main window: every session in ListSessions and the
// nodes of the selected one in ListSelNodes. Sessions are created, edited,
// activated, renamed and deleted here; they are edited in TNewSessionDlg.
//
// The main window's sessions page (TPageSessions) is one TSessionList on its own
// two lists and the site database.
#include "model/SiteRecords.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tw {

class TSiteDatabase;

// The defaults of a new session: log file `programFolder` + "Tarnwell.log",
// active, VQM, every day at 00:00, erase after read, instance 1, 3 retries, loader
// kLoaderProgramName in `kzbLoaderPath`, server "localhost", the default database
// and a new campaign.
TSessionDescr NewSessionDefaults(const QString &programFolder, const QString &kzbLoaderPath);
// The schedule text: "Every Mon Fri - At 07:30", "Every 15 of the month - Every 02 hour(s)".
QString FormatScheduleText(const TSessionDescr &session);

// Lays out the sessions page ("PageSession"): ListSessions, a splitter, and under
// it the panel "Attached Nodes" with ListSelNodes. Both lists are made here.
void BuildSessionsPage(QWidget *page, QTreeWidget *&listSessions, QTreeWidget *&listSelNodes);

class TSessionList : public QObject {
    Q_OBJECT
public:
    // Columns of ListSessions.
    enum Column { ColName, ColDescription, ColScheduled, ColMode, ColSyncClock, ColInstance, ColRetries };
    enum Image { ImageActiveSession = 3, ImageInactiveSession = 4 };

    // Sets up both lists (columns, selection, sorting, the pop-up menu and the key
    // handling of ListSessions). owner is the parent of the dialogs.
    TSessionList(TSiteDatabase &db, QTreeWidget *listSessions, QTreeWidget *listSelNodes, QWidget *owner);

    // The number of running copies of the program (for the note after a change);
    // the main window installs its own. Without it: 1.
    std::function<int()> CountRunningInstances;
    // Told the new loader folder after every confirmed session dialog (the main
    // window keeps it as its setting "KzbLoaderPath").
    std::function<void(const QString &folder)> KzbLoaderPathChanged;
    // Before a session is changed or deleted: false when a running session is
    // kept (or still stopping); the change is then not made. Empty: true.
    std::function<bool()> ConfirmStopRunningSession;

    // The page's two lists (given to the constructor).
    QTreeWidget *const ListSessions;
    QTreeWidget *const ListSelNodes;

    quint8 SessionSortReverse = 0;
    quint8 SelNodeSortReverse = 0;

    QMenu *PopupMenuSession() const { return popup_; }

    // --- The main window's session operations ------------------------------------
    void FillSessionList();
    void UpdateSessionItem();
    bool NewSession();
    bool EditSession(const QString &name);
    bool DeleteSession(const QString &name);
    bool RenameSession(const QString &oldName, const QString &newName);
    void SetSessionActive(const QString &name, bool active);
    bool IsSessionActive(const QString &name) const;
    void FillSessionNodesList(const QString &name);

    // --- Handlers ------------------------------------------------------------------
    void ItemFileNewSessionClick();
    void ItemEditSessionClick();
    void ItemDeleteSessionClick();
    void ItemRenameSessionClick();
    void ItemActiveSessionClick();
    void PopupMenuSessionPopup();
    void ListSessionsChange(QTreeWidgetItem *item);
    void ListSessionsDblClick();
    void ListSessionsKeyDown(int key);
    // The end of an in-place rename: true when the new text is taken.
    bool ListSessionsEdited(QTreeWidgetItem *item, const QString &newText);
    void ListSessionsColumnClick(int column);
    void ListSelNodesColumnClick(int column);

    // The record a row stands for.
    static TSessionDescr *SessionOf(const QTreeWidgetItem *item);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QTreeWidgetItem *Selected() const;
    void SetRowTexts(QTreeWidgetItem *item, const TSessionDescr &session);
    void SortSessions();
    void SortSelNodes();
    QStringList LogNamesInUse(const TSessionDescr *except) const;
    void AfterConfirmedDialog(const TSessionDescr &session);
    int RunSessionDialog(TSessionDescr *session, bool isNew, const QStringList &logNames);
    bool MayChange() const;

    TSiteDatabase &db_;
    QWidget *owner_;
    QMenu *popup_ = nullptr;
    QAction *ItemNewSession1 = nullptr;
    QAction *ItemActiveSession = nullptr;
    QAction *ItemRenameSession = nullptr;
    QAction *ItemDeleteSession = nullptr;
    QAction *ItemEditSession = nullptr;
};

} // namespace tw
