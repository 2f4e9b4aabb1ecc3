// The main window's recovery pages: the communication and loader recovery lists
// with their detail lists, the shared sort, delete, and the three runs (resume a
// reading, hand a reading to the loader again, truncate and repair a partial
// archive). The logic lives in sessions/RecoveryLists, sessions/ArchiveRepair and
// sessions/RecoveryKZB; this file wires it to the window.
#include "core/Main.h"
#include "platform/Icons.h"

#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/FilePaths.h"
#include "sessions/ArchiveRepair.h"
#include "sessions/RecoveryKZB.h"
#include "sessions/RecoveryLists.h"
#include "sessions/StringIds.h"

#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QShortcut>
#include <QStackedWidget>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

namespace {

// The keys of the selected rows, and of the first selected row (the one the runs
// work on). Message boxes run the event loop, in which a session may rebuild the
// lists: the handlers hold keys, never rows, across a box.
QStringList selectedKeys(const QTreeWidget *list, int keyColumn)
{
    QStringList keys;
    for (const QTreeWidgetItem *row : list->selectedItems())
        keys << row->text(keyColumn);
    return keys;
}

QString selectedKey(const QTreeWidget *list, int keyColumn) { return selectedKeys(list, keyColumn).value(0); }

// After a table changed here: its file saved, its list rebuilt, the window's state.
// The loader recovery file is saved without a box of its own: a failure is told here.
void loaderRecoveriesChanged(TMainForm &form)
{
    QString error;
    if (!form.SiteDb.SaveKzbRecoveryFile(&error))
        ShowError(Format(IDS_SES_RECOVERY_NOT_SAVED, {error}));
    form.FillLoaderRecoveryList();
    form.UpdateStatusBar();
    form.UpdateControls();
}

void recoveriesChanged(TMainForm &form)
{
    form.SaveRecoveryFile();
    form.FillRecoveryList();
    form.UpdateStatusBar();
    form.UpdateControls();
}

// The loader list's key column ("File name").
constexpr int kKzbKeyColumn = 4;

// Sets the recovery button's hint when the pointer comes over it.
class THintFilter : public QObject {
public:
    THintFilter(QObject *parent, std::function<void()> onEnter) : QObject(parent), onEnter_(std::move(onEnter)) {}
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Enter || event->type() == QEvent::ToolTip)
            onEnter_();
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> onEnter_;
};

void fillDetails(QTreeWidget *list, const QList<TRecoveryDetail> &rows, bool withPercent)
{
    list->clear();
    for (const TRecoveryDetail &d : rows) {
        QStringList texts{d.Kind, d.FileName};
        if (withPercent)
            texts << d.Percent;
        auto *item = new QTreeWidgetItem(list, texts);
        item->setIcon(0, AppIcon(d.Image == kRecoveryDoneImage ? TIcon::Done : TIcon::NotDone));
        item->setData(0, kImageIndexRole, d.Image);
    }
}

QTreeWidget *detailList(QWidget *page, const char *name, const QStringList &columns, const QList<int> &widths)
{
    auto *list = new QTreeWidget(page);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    list->setSelectionMode(QAbstractItemView::NoSelection);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths.at(i));
    if (auto *layout = qobject_cast<QVBoxLayout *>(page->layout()))
        layout->addWidget(list);
    return list;
}

} // namespace

void TMainForm::BuildRecoveryViews()
{
    QWidget *page = ListRecovery->parentWidget();
    auto *title = new QLabel(LoadStr(IDS_REC_DATA_TYPE_TITLE), page);
    title->setObjectName(QStringLiteral("HPRecoveryNames"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    if (auto *layout = qobject_cast<QVBoxLayout *>(page->layout()))
        layout->addWidget(title);
    ListRecoveryNames = detailList(page, "ListRecoveryNames",
                                   {QStringLiteral("Data type"), QStringLiteral("Archive name"),
                                    QStringLiteral("% of bytes read")},
                                   {200, 200, 100});
    ListRecoveryKZBNames = detailList(ListRecoveryKZB->parentWidget(), "ListRecoveryKZBNames",
                                      {QStringLiteral("Data type"), QStringLiteral("Archive name")}, {200, 200});
    const QList<int> widths{300, 80, 200, 120, 130};
    for (int i = 0; i < widths.size(); ++i)
        ListRecovery->setColumnWidth(i, widths.at(i));
    const QList<int> kzbWidths{70, 100, 130, 220, 320};
    for (int i = 0; i < kzbWidths.size(); ++i)
        ListRecoveryKZB->setColumnWidth(i, kzbWidths.at(i));

    auto menu = [this](const char *name) {
        auto *m = new QMenu(this);
        m->setObjectName(QString::fromLatin1(name));
        return m;
    };
    PopupMenuRecovery = menu("PopupMenuRecovery");
    PopupMenuRecoveryKZB = menu("PopupMenuRecoveryKZB");
    struct Item {
        QMenu *menu;
        QAction **action;
        const char *name;
        const char *text;
        void (TMainForm::*slot)();
    };
    const Item items[] = {
        {PopupMenuRecovery, &ItemRunRecovery, "ItemRunRecovery", "&Recovery", &TMainForm::BtnRecoveryClick},
        {PopupMenuRecovery, &ItemDeleteRecovery, "ItemDeleteRecovery", "&Delete", &TMainForm::ItemDeleteRecoveryClick},
        {PopupMenuRecovery, &ItemSelectAllRecovery, "ItemSelectAllRecovery", "&Select All",
         &TMainForm::ItemSelectAllRecoveryClick},
        {PopupMenuRecovery, &ItemRepairRecovery, "ItemRepairRecovery", "&Truncate and Repair",
         &TMainForm::ItemRepairRecoveryClick},
        {PopupMenuRecoveryKZB, &ItemRunRecoveryKZB, "ItemRunRecoveryKZB", "&Recovery", &TMainForm::BtnRecoveryClick},
        {PopupMenuRecoveryKZB, &ItemDeleteRecoveryKZB, "ItemDeleteRecoveryKZB", "&Delete",
         &TMainForm::ItemDeleteRecoveryKZBClick},
        {PopupMenuRecoveryKZB, &ItemSelectAllRecoveryKZB, "ItemSelectAllRecoveryKZB", "&Select All",
         &TMainForm::ItemSelectAllRecoveryKZBClick},
    };
    for (const Item &item : items) {
        if (item.action == &ItemRepairRecovery)
            item.menu->addSeparator();
        *item.action = item.menu->addAction(QString::fromLatin1(item.text));
        (*item.action)->setObjectName(QString::fromLatin1(item.name));
        connect(*item.action, &QAction::triggered, this, item.slot);
    }

    struct Wiring {
        QTreeWidget *list;
        QMenu *popup;
        void (TMainForm::*select)();
        void (TMainForm::*column)(int);
        void (TMainForm::*dblClick)();
        void (TMainForm::*popupShown)();
        void (TMainForm::*remove)();
    };
    const Wiring wiring[] = {
        {ListRecovery, PopupMenuRecovery, &TMainForm::ListRecoverySelectItem, &TMainForm::ListRecoveryColumnClick,
         &TMainForm::ListRecoveryDblClick, &TMainForm::PopupMenuRecoveryPopup, &TMainForm::ItemDeleteRecoveryClick},
        {ListRecoveryKZB, PopupMenuRecoveryKZB, &TMainForm::ListRecoveryKZBSelectItem,
         &TMainForm::ListRecoveryKZBColumnClick, &TMainForm::ListRecoveryKZBDblClick,
         &TMainForm::PopupMenuRecoveryKZBPopup, &TMainForm::ItemDeleteRecoveryKZBClick},
    };
    for (const Wiring &w : wiring) {
        w.list->setSortingEnabled(false);
        w.list->header()->setSectionsClickable(true);
        connect(w.list, &QTreeWidget::itemSelectionChanged, this, w.select);
        connect(w.list->header(), &QHeaderView::sectionClicked, this, w.column);
        connect(w.list, &QTreeWidget::itemDoubleClicked, this, w.dblClick);
        w.list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(w.list, &QWidget::customContextMenuRequested, this, [this, w](const QPoint &at) {
            (this->*w.popupShown)();
            w.popup->popup(w.list->viewport()->mapToGlobal(at));
        });
        auto *del = new QShortcut(QKeySequence::Delete, w.list, nullptr, nullptr, Qt::WidgetShortcut);
        connect(del, &QShortcut::activated, this, w.remove);
    }
    BtnRecovery->installEventFilter(new THintFilter(BtnRecovery, [this] { BtnRecoveryMouseMove(); }));
}

// --- Filling -------------------------------------------------------------------------

void TMainForm::FillRecoveryList()
{
    ListRecovery->clear();
    for (int index : RecoveryOrder(Recoveries, RecoverySortColumn, RecoverySortReverse))
        new QTreeWidgetItem(ListRecovery, RecoveryRowTexts(*Recoveries[index]));
}

void TMainForm::FillLoaderRecoveryList()
{
    ListRecoveryKZB->clear();
    for (int index : LoaderRecoveryOrder(KzbRecoveries, RecoverySortColumn, RecoverySortReverse))
        new QTreeWidgetItem(ListRecoveryKZB, LoaderRecoveryRowTexts(*KzbRecoveries[index]));
}

bool TMainForm::DeleteRecovery(int index)
{
    if (index >= 0 && index < RecoveryCount())
        Recoveries.Delete(index);
    return true;
}

bool TMainForm::DeleteLoaderRecovery(int index)
{
    if (index >= 0 && index < KzbRecoveryCount())
        KzbRecoveries.Delete(index);
    return true;
}

void TMainForm::ShowRecoveryDetails(const QString &key)
{
    ListRecoveryNames->clear();
    int index = 0;
    if (FindRecovery(key, index))
        fillDetails(ListRecoveryNames, RecoveryDetails(*Recoveries[index]), true);
}

void TMainForm::ShowLoaderRecoveryDetails(const QString &key)
{
    ListRecoveryKZBNames->clear();
    int index = 0;
    if (FindKzbRecovery(key, index))
        fillDetails(ListRecoveryKZBNames, LoaderRecoveryDetails(*KzbRecoveries[index]), false);
}

void TMainForm::ListRecoverySelectItem()
{
    UpdateControls();
    const QList<QTreeWidgetItem *> rows = ListRecovery->selectedItems();
    if (rows.size() == 1)
        ShowRecoveryDetails(rows.first()->text(0));
    else
        ListRecoveryNames->clear();
}

void TMainForm::ListRecoveryKZBSelectItem()
{
    UpdateControls();
    const QList<QTreeWidgetItem *> rows = ListRecoveryKZB->selectedItems();
    if (rows.size() == 1)
        ShowLoaderRecoveryDetails(rows.first()->text(kKzbKeyColumn));
    else
        ListRecoveryKZBNames->clear();
}

// --- Sorting, selecting, deleting ------------------------------------------------------

// Both lists share one order: a click on a new column sorts by it ascending, on the
// same column again reverses it.
static void sortBy(int column, int &sortColumn, bool &reverse)
{
    reverse = column == sortColumn && !reverse;
    sortColumn = column;
}

void TMainForm::ListRecoveryColumnClick(int column)
{
    sortBy(column, RecoverySortColumn, RecoverySortReverse);
    FillRecoveryList();
}

void TMainForm::ListRecoveryKZBColumnClick(int column)
{
    sortBy(column, RecoverySortColumn, RecoverySortReverse);
    FillLoaderRecoveryList();
}

void TMainForm::ItemSelectAllRecoveryClick() { ListRecovery->selectAll(); }
void TMainForm::ItemSelectAllRecoveryKZBClick() { ListRecoveryKZB->selectAll(); }

void TMainForm::PopupMenuRecoveryPopup()
{
    const qsizetype selected = ListRecovery->selectedItems().size();
    ItemRunRecovery->setEnabled(selected == 1);
    ItemRepairRecovery->setEnabled(selected == 1);
    ItemDeleteRecovery->setEnabled(selected > 0);
}

void TMainForm::PopupMenuRecoveryKZBPopup()
{
    const qsizetype selected = ListRecoveryKZB->selectedItems().size();
    ItemRunRecoveryKZB->setEnabled(selected == 1);
    ItemDeleteRecoveryKZB->setEnabled(selected > 0);
}

void TMainForm::ItemDeleteRecoveryClick()
{
    const QStringList keys = selectedKeys(ListRecovery, 0);
    if (keys.isEmpty() || !AskYesNo(LoadStr(IDS_REC_REMOVE_SELECTED)))
        return;
    // A running session reads and writes its entries in this table.
    if (!ConfirmStopRunningSession())
        return;
    for (const QString &key : keys) {
        int index = 0;
        if (FindRecovery(key, index)) {
            DeleteRecoveryFiles(*Recoveries[index]);
            DeleteRecovery(index);
        }
    }
    recoveriesChanged(*this);
}

void TMainForm::ItemDeleteRecoveryKZBClick()
{
    const QStringList keys = selectedKeys(ListRecoveryKZB, kKzbKeyColumn);
    if (keys.isEmpty() || !AskYesNo(LoadStr(IDS_REC_REMOVE_SELECTED)))
        return;
    // A running session adds its failed hand-offs to this table.
    if (!ConfirmStopRunningSession())
        return;
    for (const QString &key : keys) {
        int index = 0;
        if (FindKzbRecovery(key, index))
            DeleteLoaderRecovery(index);
    }
    loaderRecoveriesChanged(*this);
}

// --- Runs -------------------------------------------------------------------------------

void TMainForm::BtnRecoveryClick() { RunRecovery(); }

void TMainForm::BtnRecoveryMouseMove()
{
    const QString page = Notebook->currentWidget() ? Notebook->currentWidget()->objectName() : QString();
    if (page == QLatin1String("PageRecovery"))
        BtnRecovery->setToolTip(LoadStr(IDS_REC_HINT_COMM));
    else if (page == QLatin1String("PageRecoveryKZB"))
        BtnRecovery->setToolTip(LoadStr(IDS_REC_HINT_KZB));
}

void TMainForm::ListRecoveryDblClick()
{
    if (!selectedKey(ListRecovery, 0).isNull())
        RunRecovery();
}

void TMainForm::ListRecoveryKZBDblClick()
{
    if (!selectedKey(ListRecoveryKZB, kKzbKeyColumn).isNull())
        RecoverFailedKzbTransfer();
}

void TMainForm::RunRecovery()
{
    const QString page = Notebook->currentWidget() ? Notebook->currentWidget()->objectName() : QString();
    if (page == QLatin1String("PageRecovery"))
        RecoverFailedCommunication();
    else if (page == QLatin1String("PageRecoveryKZB"))
        RecoverFailedKzbTransfer();
}

namespace {

// The entry's files are there: its report and, once bytes were read, its partial
// archive.
bool recoveryFilesPresent(const TRecovDescr &entry)
{
    return QFileInfo(entry.ReportFile).isFile()
        && (entry.BytesRead <= 0 || QFileInfo(ChangeFileExt(entry.ReportFile, QStringLiteral(".tmp"))).isFile());
}

// The communication entry of `key` with its files: its index. Without its files
// the entry is dropped (told, removed, saved) and the result is -1, as it is when
// no entry has the key.
int recoveryWithFiles(TMainForm &form, const QString &key)
{
    int index = -1;
    if (!form.FindRecovery(key, index))
        return -1;
    if (recoveryFilesPresent(*form.Recoveries[index]))
        return index;
    ShowError(LoadStr(IDS_REC_MISSING_FILES));
    if (form.FindRecovery(key, index))
        form.DeleteRecovery(index);
    recoveriesChanged(form);
    return -1;
}

} // namespace

void TMainForm::RecoverFailedCommunication()
{
    const QString key = selectedKey(ListRecovery, 0);
    if (key.isNull())
        return;
    if (MessageDlg(LoadStr(IDS_REC_RUN_COMM) + QLatin1Char('\n') + LoadStr(IDS_REC_CONTINUE), MsgType::Information,
                   mbYesNo)
        != mrYes)
        return;
    if (recoveryWithFiles(*this, key) < 0)
        return;
    // The line, and the entries, are the session's while one runs.
    if (!ConfirmStopRunningSession())
        return;
    int index = -1;
    if (!FindRecovery(key, index))
        return;
    const TRecovDescr entry = *Recoveries[index];
    if (!OpenLine(entry.Com, entry.Ras)) {
        UpdateStatusBar();
        UpdateControls();
        return;
    }
    if (!ChangeMode(SetupTypeToMode(entry.ModuleType)) || !FindRecovery(key, index)) {
        // The line stays open for the operator.
        UpdateStatusBar();
        UpdateControls();
        return;
    }
    DecodeRecorderFlags();
    StartRecoveryReading(index);
    CloseLine();
    FillRecoveryList();
    UpdateStatusBar();
    UpdateControls();
}

void TMainForm::RecoverFailedKzbTransfer()
{
    const QString key = selectedKey(ListRecoveryKZB, kKzbKeyColumn);
    if (key.isNull())
        return;
    if (MessageDlg(LoadStr(IDS_REC_RUN_KZB) + QLatin1Char('\n') + LoadStr(IDS_REC_CONTINUE), MsgType::Information,
                   mbYesNo)
        != mrYes)
        return;
    if (!SyncKZBLoader) {
        MessageDlg(LoadStr(IDS_REC_NEED_SYNC), MsgType::Warning, mbCancel);
        return;
    }
    if (!ConfirmStopRunningSession())
        return;
    int index = 0;
    if (!FindKzbRecovery(key, index))
        return;
    if (QFileInfo(KzbRecoveries[index]->ReportFile).isFile()) {
        RunKzbRecoveryDialog(index);
    } else {
        ShowError(LoadStr(IDS_REC_MISSING_FILES));
        if (FindKzbRecovery(key, index))
            DeleteLoaderRecovery(index);
    }
    loaderRecoveriesChanged(*this);
}

void TMainForm::RunKzbRecoveryDialog(int index)
{
    if (index < 0 || index >= KzbRecoveryCount())
        return;
    const TRecovKZBDescr *entry = KzbRecoveries[index];
    TKzbRecoverySettings settings;
    settings.KzbLoaderPath = KzbLoaderPath;
    settings.CheckDuplicates = CheckDuplicates;
    settings.ErrorColor = ColorErrLog;
    TRecoveryKZBForm form(settings, this);
    form.SetRecoveryEntry(entry, TimeOutKZBLoader);
    ExecModal(&form);
    repaint();
    ApplyKzbRecoveryResult(SiteDb, entry, form.RecoveryResult, form.KzbAckPath);
}

void TMainForm::RepairArchive()
{
    const QString key = selectedKey(ListRecovery, 0);
    int index = key.isNull() ? -1 : recoveryWithFiles(*this, key);
    if (index < 0)
        return;
    if (Recoveries[index]->BytesRead == 0) {
        ShowError(LoadStr(IDS_REC_REPAIR_EMPTY));
        return;
    }
    if (!AskYesNo(LoadStr(IDS_REC_REPAIR_ASK)))
        return;
    if (!ConfirmStopRunningSession())
        return;
    if (FindRecovery(key, index) && RepairRecoveryArchive(index))
        ShowInfo(LoadStr(IDS_REC_REPAIR_DONE));
    FillRecoveryList();
    UpdateStatusBar();
    UpdateControls();
}

bool TMainForm::RepairRecoveryArchive(int index) { return tw::RepairRecoveryArchive(SiteDb, index); }

} // namespace tw
