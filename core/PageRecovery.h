#pragma once
// The two recovery pages of the main window's notebook: the communication recovery
// list (readings to resume, "PageRecovery") and the loader recovery list (readings
// to hand to the loader again, "PageRecoveryKZB"), each with its detail list and
// pop-up menu; their shared sort, delete, and the three runs (resume a reading,
// hand a reading to the loader again, truncate and repair a partial archive).
//
// The logic of the lists lives in sessions/RecoveryLists, sessions/ArchiveRepair
// and sessions/RecoveryKZB; this object owns the pages' widgets and handlers and
// reaches the rest of the program through TRecoveryHost.
#include "model/AppSettings.h"
#include "model/MainSite.h"
#include "sessions/ArchiveRepair.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

class QAction;
class QMenu;
class QStackedWidget;
class QToolButton;
class QTreeWidget;
class QWidget;

namespace tw {

// The recovery lists' date column (the order set when a recovery file is loaded).
constexpr int kRecoveryDateColumn = 3;

// What the recovery pages need of the main window that holds them.
class TRecoveryHost {
public:
    virtual ~TRecoveryHost() = default;

    virtual void UpdateStatusBar() = 0;
    virtual void UpdateControls() = 0;
    // Lets the main window paint what is pending (after a modal dialog).
    virtual void RepaintMainWindow() = 0;
    // The objectName of the notebook page shown.
    virtual QString NotebookPageName() const = 0;
    // Before a change of the recovery tables or a use of the line: true when no
    // session runs, or when the operator agreed to stop it and it has ended.
    virtual bool ConfirmStopRunningSession() = 0;

    // Resuming a reading: the line opened with the entry's parameters, the unit's
    // module chosen, its recorder flags decoded, the reading continued in the
    // reading window and the line closed again.
    virtual bool OpenLine(const TComDescr &com, const TRasDescr &ras) = 0;
    virtual bool ChangeMode(int mode) = 0;
    virtual void DecodeRecorderFlags() = 0;
    // The recorders a reading of the unit on this node left off come back on.
    virtual void RestoreNotedRecorders(const QString &nodeName) { Q_UNUSED(nodeName); }
    // The entry is named by its key (its report), never by a position.
    virtual void StartRecoveryReading(const QString &key) = 0;
    virtual void CloseLine() = 0;
};

class TRecoveryPages {
public:
    // The two pages are created as children of `notebook` (the caller adds them to
    // it); `window` owns the pop-up menus and the dialogs.
    TRecoveryPages(TSiteDatabase &db, const TAppSettings &settings, TRecoveryHost &host, QStackedWidget *notebook,
                   QWidget *window);
    TRecoveryPages(const TRecoveryPages &) = delete;
    TRecoveryPages &operator=(const TRecoveryPages &) = delete;

    QWidget *PageRecovery() const { return pageRecovery_; }
    QWidget *PageRecoveryKZB() const { return pageRecoveryKzb_; }
    // The tool bar's Recovery button: its hint follows the page shown.
    void AttachRecoveryButton(QToolButton *button);

    // The lists, their detail lists and pop-up menus.
    QTreeWidget *ListRecovery = nullptr;
    QTreeWidget *ListRecoveryKZB = nullptr;
    QTreeWidget *ListRecoveryNames = nullptr;
    QTreeWidget *ListRecoveryKZBNames = nullptr;
    QMenu *PopupMenuRecovery = nullptr, *PopupMenuRecoveryKZB = nullptr;
    QAction *ItemRunRecovery = nullptr, *ItemDeleteRecovery = nullptr, *ItemSelectAllRecovery = nullptr,
            *ItemRepairRecovery = nullptr, *ItemRunRecoveryKZB = nullptr, *ItemDeleteRecoveryKZB = nullptr,
            *ItemSelectAllRecoveryKZB = nullptr;
    // The order both lists share.
    int RecoverySortColumn = 0;
    bool RecoverySortReverse = false;

    // What the window's control and status refresh reads: the selected rows, and
    // the key of the first one ("File name" of either list).
    int SelectedRecoveryCount() const;
    int SelectedLoaderRecoveryCount() const;
    std::optional<QString> SelectedRecoveryKey() const;
    std::optional<QString> SelectedLoaderRecoveryKey() const;

    // The recovery files loaded; a file that exists sets the lists' order (date,
    // newest first).
    void LoadRecoveryFile();
    void LoadKzbRecoveryFile();

    void FillRecoveryList();
    void FillLoaderRecoveryList();
    bool DeleteRecovery(int index);
    bool DeleteLoaderRecovery(int index);
    void ShowRecoveryDetails(const QString &key);
    void ShowLoaderRecoveryDetails(const QString &key);
    void ListRecoverySelectItem();
    void ListRecoveryKZBSelectItem();
    void ListRecoveryColumnClick(int column);
    void ListRecoveryKZBColumnClick(int column);
    void ListRecoveryDblClick();
    void ListRecoveryKZBDblClick();
    void PopupMenuRecoveryPopup();
    void PopupMenuRecoveryKZBPopup();
    void ItemDeleteRecoveryClick();
    void ItemDeleteRecoveryKZBClick();
    void ItemSelectAllRecoveryClick();
    void ItemSelectAllRecoveryKZBClick();
    void ItemRepairRecoveryClick() { RepairArchive(); }
    void BtnRecoveryClick() { RunRecovery(); }
    void BtnRecoveryMouseMove();
    // The run of the page shown: resume the reading or hand it to the loader again.
    void RunRecovery();
    void RecoverFailedCommunication();
    void RecoverFailedKzbTransfer();
    void RepairArchive();
    // The loader entry of a repaired reading gets this copy's instance and settings.
    bool RepairRecoveryArchive(int index, TRepairLoaderEntry &loader);
    void RunKzbRecoveryDialog(const QString &key);

private:
    void buildPages(QStackedWidget *notebook);
    void buildMenus();
    // After a table changed here: its file saved, its list rebuilt, the window's state.
    void recoveriesChanged();
    void loaderRecoveriesChanged();
    // The keys of the selected rows of `list` once the operator agreed to delete
    // them and no session runs any more; none otherwise.
    QStringList keysToDelete(const QTreeWidget *list, int keyColumn);
    // The communication entry of `key` with its files: its index; without them the
    // entry is dropped (told, removed, saved) and the result is -1.
    int recoveryWithFiles(const QString &key);

    TSiteDatabase &db_;
    const TAppSettings &settings_;
    TRecoveryHost &host_;
    QWidget *window_;
    QWidget *pageRecovery_ = nullptr;
    QWidget *pageRecoveryKzb_ = nullptr;
    QToolButton *btnRecovery_ = nullptr;
    // The context of the connections to this object: they end with it.
    QObject context_;
};

} // namespace tw
