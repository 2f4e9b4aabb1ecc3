// The recovery pages of the main window (see core/PageRecovery.h).
#include "core/PageRecovery.h"
#include "link/GestReadArchives.h"
#include "link/ReadingRecovery.h"

#include "platform/Dialogs.h"
#include "platform/FilePaths.h"
#include "platform/Icons.h"
#include "platform/PlainText.h"
#include "model/KzbFiles.h"
#include "model/Utils.h"
#include "sessions/ArchiveRepair.h"
#include "sessions/RecoveryKZB.h"
#include "sessions/RecoveryLists.h"
#include "link/StringIds.h"
#include "sessions/StringIds.h"
#include "sitemap/SiteItems.h"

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

// The loader list's key column ("File name").
constexpr int kKzbKeyColumn = 4;
// The loader list's "Name", "Description", "Date and time" and "Error message".
constexpr int kLoaderNameColumn = 0;
constexpr int kLoaderDescriptionColumn = 1;
constexpr int kLoaderDateColumn = 2;
constexpr int kLoaderMessageColumn = 3;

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
        SetCellTips(item);
        item->setIcon(0, AppIcon(d.Image == kRecoveryDoneImage ? TIcon::Done : TIcon::NotDone));
        item->setData(0, kImageRole, d.Image);
    }
    // The data types and archive names show whole.
    for (int column = 0; column < list->columnCount(); ++column)
        ShowColumnWhole(list, column);
}

// A list of a recovery page, added to the page's layout: a main list (rows
// selected, several at once) or a detail list (no selection).
QTreeWidget *pageList(QWidget *page, const char *name, const QStringList &columns, const QList<int> &widths,
                      bool detail)
{
    auto *list = new QTreeWidget(page);
    list->setObjectName(QString::fromLatin1(name));
    list->setRootIsDecorated(false);
    list->setHeaderLabels(columns);
    if (detail) {
        list->setSelectionMode(QAbstractItemView::NoSelection);
    } else {
        list->setSelectionBehavior(QAbstractItemView::SelectRows);
        list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    }
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths.at(i));
    if (auto *layout = qobject_cast<QVBoxLayout *>(page->layout()))
        layout->addWidget(list);
    return list;
}

// A column of paths, cut at their start: as wide as the widest file name with
// the ellipsis before it (a path that is shorter shows whole), so that the
// columns beside it show at once. Each cell's tip holds the whole path.
void showFileNamesWhole(QTreeWidget *list, int column)
{
    list->setTextElideMode(Qt::ElideLeft);
    const QFontMetrics fm(list->font());
    int width = list->header()->sectionSizeHint(column);
    for (int row = 0; row < list->topLevelItemCount(); ++row) {
        const QString path = list->topLevelItem(row)->text(column);
        const int whole = list->sizeHintForIndex(list->model()->index(row, column)).width();
        const QString name = QFileInfo(path).fileName();
        const int cut = whole - fm.horizontalAdvance(path) + fm.horizontalAdvance(QStringLiteral("\u2026/") + name)
                        + fm.averageCharWidth();
        width = qMax(width, qMin(whole, cut));
    }
    list->setColumnWidth(column, width);
}

std::optional<QString> firstKey(const QTreeWidget *list, int keyColumn)
{
    const QList<QTreeWidgetItem *> rows = list->selectedItems();
    return rows.isEmpty() ? std::nullopt : std::optional<QString>(rows.first()->text(keyColumn));
}

// The entry's files are there: its report and, once bytes were read, its partial
// archive.
// Both lists share one order: a click on a new column sorts by it ascending, on the
// same column again reverses it.
void sortBy(int column, int &sortColumn, bool &reverse)
{
    reverse = column == sortColumn && !reverse;
    sortColumn = column;
}

} // namespace

TRecoveryPages::TRecoveryPages(TSiteDatabase &db, const TAppSettings &settings, TRecoveryHost &host,
                               QStackedWidget *notebook, QWidget *window)
    : db_(db), settings_(settings), host_(host), window_(window)
{
    buildPages(notebook);
    buildMenus();
}

void TRecoveryPages::buildPages(QStackedWidget *notebook)
{
    pageRecovery_ = new QWidget(notebook);
    pageRecovery_->setObjectName(QStringLiteral("PageRecovery"));
    new QVBoxLayout(pageRecovery_);
    ListRecovery = pageList(pageRecovery_, "ListRecovery",
                            {QStringLiteral("File name"), QStringLiteral("Name"), QStringLiteral("Description"),
                             QStringLiteral("Date and time"), QStringLiteral("Mode")},
                            {300, 80, 200, 120, 130}, false);
    auto *title = new QLabel(LoadStr(IDS_REC_DATA_TYPE_TITLE), pageRecovery_);
    title->setObjectName(QStringLiteral("HPRecoveryNames"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    pageRecovery_->layout()->addWidget(title);
    ListRecoveryNames = pageList(pageRecovery_, "ListRecoveryNames",
                                 {QStringLiteral("Data type"), QStringLiteral("Archive name"),
                                  QStringLiteral("% of bytes read")},
                                 {200, 200, 100}, true);

    pageRecoveryKzb_ = new QWidget(notebook);
    pageRecoveryKzb_->setObjectName(QStringLiteral("PageRecoveryKZB"));
    new QVBoxLayout(pageRecoveryKzb_);
    ListRecoveryKZB = pageList(pageRecoveryKzb_, "ListRecoveryKZB",
                               {QStringLiteral("Name"), QStringLiteral("Description"), QStringLiteral("Date and time"),
                                QStringLiteral("Error message"), QStringLiteral("File name"), QStringLiteral("Mode")},
                               {70, 100, 130, 220, 320}, false);
    ListRecoveryKZBNames = pageList(pageRecoveryKzb_, "ListRecoveryKZBNames",
                                    {QStringLiteral("Data type"), QStringLiteral("Archive name")}, {200, 200}, true);
}

void TRecoveryPages::buildMenus()
{
    auto menu = [this](const char *name) {
        auto *m = new QMenu(window_);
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
        void (TRecoveryPages::*slot)();
    };
    const Item items[] = {
        {PopupMenuRecovery, &ItemRunRecovery, "ItemRunRecovery", "&Recovery", &TRecoveryPages::BtnRecoveryClick},
        {PopupMenuRecovery, &ItemDeleteRecovery, "ItemDeleteRecovery", "&Delete",
         &TRecoveryPages::ItemDeleteRecoveryClick},
        {PopupMenuRecovery, &ItemSelectAllRecovery, "ItemSelectAllRecovery", "&Select All",
         &TRecoveryPages::ItemSelectAllRecoveryClick},
        {PopupMenuRecovery, &ItemRepairRecovery, "ItemRepairRecovery", "&Truncate and Repair",
         &TRecoveryPages::ItemRepairRecoveryClick},
        {PopupMenuRecoveryKZB, &ItemRunRecoveryKZB, "ItemRunRecoveryKZB", "&Recovery",
         &TRecoveryPages::BtnRecoveryClick},
        {PopupMenuRecoveryKZB, &ItemDeleteRecoveryKZB, "ItemDeleteRecoveryKZB", "&Delete",
         &TRecoveryPages::ItemDeleteRecoveryKZBClick},
        {PopupMenuRecoveryKZB, &ItemSelectAllRecoveryKZB, "ItemSelectAllRecoveryKZB", "&Select All",
         &TRecoveryPages::ItemSelectAllRecoveryKZBClick},
    };
    for (const Item &item : items) {
        if (item.action == &ItemRepairRecovery)
            item.menu->addSeparator();
        *item.action = item.menu->addAction(QString::fromLatin1(item.text));
        (*item.action)->setObjectName(QString::fromLatin1(item.name));
        QObject::connect(*item.action, &QAction::triggered, &context_, [this, slot = item.slot] { (this->*slot)(); });
    }

    struct Wiring {
        QTreeWidget *list;
        QMenu *popup;
        void (TRecoveryPages::*select)();
        void (TRecoveryPages::*column)(int);
        void (TRecoveryPages::*dblClick)();
        void (TRecoveryPages::*popupShown)();
        void (TRecoveryPages::*remove)();
    };
    const Wiring wiring[] = {
        {ListRecovery, PopupMenuRecovery, &TRecoveryPages::ListRecoverySelectItem,
         &TRecoveryPages::ListRecoveryColumnClick, &TRecoveryPages::ListRecoveryDblClick,
         &TRecoveryPages::PopupMenuRecoveryPopup, &TRecoveryPages::ItemDeleteRecoveryClick},
        {ListRecoveryKZB, PopupMenuRecoveryKZB, &TRecoveryPages::ListRecoveryKZBSelectItem,
         &TRecoveryPages::ListRecoveryKZBColumnClick, &TRecoveryPages::ListRecoveryKZBDblClick,
         &TRecoveryPages::PopupMenuRecoveryKZBPopup, &TRecoveryPages::ItemDeleteRecoveryKZBClick},
    };
    for (const Wiring &w : wiring) {
        w.list->setSortingEnabled(false);
        w.list->header()->setSectionsClickable(true);
        // The window's status bar and controls follow the selection, then the
        // page's details.
        QObject::connect(w.list, &QTreeWidget::itemSelectionChanged, &context_, [this] {
            host_.UpdateStatusBar();
            host_.UpdateControls();
        });
        QObject::connect(w.list, &QTreeWidget::itemSelectionChanged, &context_, [this, w] { (this->*w.select)(); });
        QObject::connect(w.list->header(), &QHeaderView::sectionClicked, &context_,
                         [this, w](int column) { (this->*w.column)(column); });
        QObject::connect(w.list, &QTreeWidget::itemDoubleClicked, &context_, [this, w] { (this->*w.dblClick)(); });
        w.list->setContextMenuPolicy(Qt::CustomContextMenu);
        QObject::connect(w.list, &QWidget::customContextMenuRequested, &context_, [this, w](const QPoint &at) {
            (this->*w.popupShown)();
            w.popup->popup(w.list->viewport()->mapToGlobal(at));
        });
        auto *del = new QShortcut(QKeySequence::Delete, w.list, nullptr, nullptr, Qt::WidgetShortcut);
        QObject::connect(del, &QShortcut::activated, &context_, [this, w] { (this->*w.remove)(); });
    }
}

void TRecoveryPages::AttachRecoveryButton(QToolButton *button)
{
    btnRecovery_ = button;
    button->installEventFilter(new THintFilter(&context_, [this] { BtnRecoveryMouseMove(); }));
}

// --- The window's refresh ------------------------------------------------------------

int TRecoveryPages::SelectedRecoveryCount() const { return int(ListRecovery->selectedItems().size()); }
int TRecoveryPages::SelectedLoaderRecoveryCount() const { return int(ListRecoveryKZB->selectedItems().size()); }
std::optional<QString> TRecoveryPages::SelectedRecoveryKey() const { return firstKey(ListRecovery, 0); }
std::optional<QString> TRecoveryPages::SelectedLoaderRecoveryKey() const
{
    return firstKey(ListRecoveryKZB, kKzbKeyColumn);
}

// --- Loading and filling ---------------------------------------------------------------

void TRecoveryPages::LoadRecoveryFile()
{
    if (db_.LoadRecoveryFile() != TLoadOutcome::Missing) {
        RecoverySortColumn = kRecoveryDateColumn; // newest first
        RecoverySortReverse = true;
    }
}

void TRecoveryPages::LoadKzbRecoveryFile()
{
    if (db_.LoadKzbRecoveryFile() != TLoadOutcome::Missing) {
        RecoverySortColumn = kRecoveryDateColumn;
        RecoverySortReverse = true;
    }
}

void TRecoveryPages::FillRecoveryList()
{
    ListRecovery->clear();
    for (int index : RecoveryOrder(db_.Recoveries(), RecoverySortColumn, RecoverySortReverse))
        SetCellTips(new QTreeWidgetItem(ListRecovery, RecoveryRowTexts(*db_.Recoveries()[index])));
    // The report's file name shows whole, its folder cut (the whole path is the
    // cell's tip), so that the node's name, the date and the mode show beside it;
    // they show whole: the node's name and description, the date and time (two
    // entries of one node differ only there), the mode.
    showFileNamesWhole(ListRecovery, 0);
    for (int column = 1; column < ListRecovery->columnCount(); ++column)
        ShowColumnWhole(ListRecovery, column);
}

void TRecoveryPages::FillLoaderRecoveryList()
{
    ListRecoveryKZB->clear();
    for (int index : LoaderRecoveryOrder(db_.KzbRecoveries(), RecoverySortColumn, RecoverySortReverse))
        SetCellTips(new QTreeWidgetItem(ListRecoveryKZB, LoaderRecoveryRowTexts(*db_.KzbRecoveries()[index])));
    // The node's name, the description, the loader's message and the report's
    // name show whole too (the list scrolls sideways rather than cut them).
    for (const int column :
         {kLoaderNameColumn, kLoaderDescriptionColumn, kLoaderDateColumn, kLoaderMessageColumn, kKzbKeyColumn})
        ShowColumnWhole(ListRecoveryKZB, column);
}

void TRecoveryPages::recoveriesChanged()
{
    db_.SaveRecoveryFile();
    FillRecoveryList();
    host_.UpdateStatusBar();
    host_.UpdateControls();
}

// The loader recovery file is saved without a box of its own: a failure is told here.
void TRecoveryPages::loaderRecoveriesChanged()
{
    QString error;
    if (!db_.SaveKzbRecoveryFile(&error))
        ShowError(Format(IDS_LINK_KZB_LIST_NOT_SAVED, {error}));
    FillLoaderRecoveryList();
    host_.UpdateStatusBar();
    host_.UpdateControls();
}

bool TRecoveryPages::DeleteRecovery(int index)
{
    if (index >= 0 && index < db_.RecoveryCount())
        db_.Recoveries().Delete(index);
    return true;
}

bool TRecoveryPages::DeleteLoaderRecovery(int index)
{
    if (index >= 0 && index < db_.KzbRecoveryCount())
        db_.KzbRecoveries().Delete(index);
    return true;
}

void TRecoveryPages::ShowRecoveryDetails(const QString &key)
{
    ListRecoveryNames->clear();
    int index = 0;
    if (db_.FindRecovery(key, index))
        fillDetails(ListRecoveryNames, RecoveryDetails(*db_.Recoveries()[index]), true);
}

void TRecoveryPages::ShowLoaderRecoveryDetails(const QString &key)
{
    ListRecoveryKZBNames->clear();
    int index = 0;
    if (db_.FindKzbRecovery(key, index))
        fillDetails(ListRecoveryKZBNames, LoaderRecoveryDetails(*db_.KzbRecoveries()[index]), false);
}

void TRecoveryPages::ListRecoverySelectItem()
{
    host_.UpdateControls();
    const QList<QTreeWidgetItem *> rows = ListRecovery->selectedItems();
    if (rows.size() == 1)
        ShowRecoveryDetails(rows.first()->text(0));
    else
        ListRecoveryNames->clear();
}

void TRecoveryPages::ListRecoveryKZBSelectItem()
{
    host_.UpdateControls();
    const QList<QTreeWidgetItem *> rows = ListRecoveryKZB->selectedItems();
    if (rows.size() == 1)
        ShowLoaderRecoveryDetails(rows.first()->text(kKzbKeyColumn));
    else
        ListRecoveryKZBNames->clear();
}

// --- Sorting, selecting, deleting ------------------------------------------------------

void TRecoveryPages::ListRecoveryColumnClick(int column)
{
    sortBy(column, RecoverySortColumn, RecoverySortReverse);
    FillRecoveryList();
}

void TRecoveryPages::ListRecoveryKZBColumnClick(int column)
{
    sortBy(column, RecoverySortColumn, RecoverySortReverse);
    FillLoaderRecoveryList();
}

void TRecoveryPages::ItemSelectAllRecoveryClick() { ListRecovery->selectAll(); }
void TRecoveryPages::ItemSelectAllRecoveryKZBClick() { ListRecoveryKZB->selectAll(); }

void TRecoveryPages::PopupMenuRecoveryPopup()
{
    const qsizetype selected = ListRecovery->selectedItems().size();
    ItemRunRecovery->setEnabled(selected == 1);
    ItemRepairRecovery->setEnabled(selected == 1);
    ItemDeleteRecovery->setEnabled(selected > 0);
}

void TRecoveryPages::PopupMenuRecoveryKZBPopup()
{
    const qsizetype selected = ListRecoveryKZB->selectedItems().size();
    ItemRunRecoveryKZB->setEnabled(selected == 1);
    ItemDeleteRecoveryKZB->setEnabled(selected > 0);
}

namespace {

// The entries of `keys` whose files hold archives the unit erased after they
// were read: the only copy of those data.
QStringList erasedReadings(const TSiteDatabase &db, const QStringList &keys)
{
    QStringList erased;
    for (const QString &key : keys) {
        int index = -1;
        if (db.FindRecovery(key, index) && HoldsOnlyCopy(*db.Recoveries()[index]))
            erased << key;
    }
    return erased;
}

bool askRemove(const QStringList &erased)
{
    if (erased.isEmpty())
        return AskYesNo(LoadStr(IDS_REC_REMOVE_SELECTED));
    // The only copy of those data: Return keeps them.
    return AskYesNo(Format(LoadStr(IDS_REC_REMOVE_ERASED), {erased.join(QLatin1Char('\n'))}), MsgType::Warning, mbNo);
}

} // namespace

QStringList TRecoveryPages::keysToDelete(const QTreeWidget *list, int keyColumn)
{
    const QStringList keys = selectedKeys(list, keyColumn);
    if (keys.isEmpty())
        return {};
    // A reading whose files are all that is left of archives the unit erased is
    // named in the question.
    const bool readings = list == ListRecovery;
    const QStringList erased = readings ? erasedReadings(db_, keys) : QStringList();
    if (!askRemove(erased))
        return {};
    // A running session reads and writes the entries of the communication table
    // and adds its failed hand-offs to the loader's.
    if (!host_.ConfirmStopRunningSession())
        return {};
    if (readings) {
        // The session's last steps may have erased archives of an entry since.
        const QStringList now = erasedReadings(db_, keys);
        for (const QString &key : now)
            if (!erased.contains(key))
                return askRemove(now) ? keys : QStringList();
    }
    return keys;
}

void TRecoveryPages::ItemDeleteRecoveryClick()
{
    const QStringList keys = keysToDelete(ListRecovery, 0);
    if (keys.isEmpty())
        return;
    // The reports of a folder are read once for all the rows.
    TClaimedFiles claims(db_);
    for (const QString &key : keys) {
        int index = 0;
        if (db_.FindRecovery(key, index)) {
            claims.DeleteFiles(*db_.Recoveries()[index]);
            DeleteRecovery(index);
        }
    }
    recoveriesChanged();
}

void TRecoveryPages::ItemDeleteRecoveryKZBClick()
{
    const QStringList keys = keysToDelete(ListRecoveryKZB, kKzbKeyColumn);
    if (keys.isEmpty())
        return;
    for (const QString &key : keys) {
        int index = 0;
        if (db_.FindKzbRecovery(key, index))
            DeleteLoaderRecovery(index);
    }
    loaderRecoveriesChanged();
}

// --- Runs -------------------------------------------------------------------------------

void TRecoveryPages::BtnRecoveryMouseMove()
{
    if (!btnRecovery_)
        return;
    const QString page = host_.NotebookPageName();
    if (page == pageRecovery_->objectName())
        btnRecovery_->setToolTip(LoadStr(IDS_REC_HINT_COMM));
    else if (page == pageRecoveryKzb_->objectName())
        btnRecovery_->setToolTip(LoadStr(IDS_REC_HINT_KZB));
}

void TRecoveryPages::ListRecoveryDblClick()
{
    if (!selectedKey(ListRecovery, 0).isNull())
        RunRecovery();
}

void TRecoveryPages::ListRecoveryKZBDblClick()
{
    if (!selectedKey(ListRecoveryKZB, kKzbKeyColumn).isNull())
        RecoverFailedKzbTransfer();
}

void TRecoveryPages::RunRecovery()
{
    const QString page = host_.NotebookPageName();
    if (page == pageRecovery_->objectName())
        RecoverFailedCommunication();
    else if (page == pageRecoveryKzb_->objectName())
        RecoverFailedKzbTransfer();
}

int TRecoveryPages::recoveryWithFiles(const QString &key)
{
    int index = -1;
    if (!db_.FindRecovery(key, index))
        return -1;
    const TRecoveryFilesCheck check = CheckRecoveryFiles(db_, key);
    if (check.Usable)
        return db_.FindRecovery(key, index) ? index : -1;
    if (!check.ReportError.isEmpty())
        ShowError(Format(LoadStr(IDS_LINK_REPORT_NOT_WRITTEN), {check.Missing.value(0), check.ReportError}));
    else if (check.Kept)
        ShowError(Format(LoadStr(IDS_REC_MISSING_KEPT), {check.Missing.join(QLatin1Char('\n'))}));
    else
        ShowError(LoadStr(IDS_REC_MISSING_FILES));
    recoveriesChanged();
    return -1;
}

void TRecoveryPages::RecoverFailedCommunication()
{
    const QString key = selectedKey(ListRecovery, 0);
    if (key.isNull())
        return;
    if (MessageDlg(LoadStr(IDS_REC_RUN_COMM) + QLatin1Char('\n') + LoadStr(IDS_REC_CONTINUE), MsgType::Information,
                   mbYesNo)
        != mrYes)
        return;
    // The line, and the entries and their files, are the session's while one
    // runs: they are looked at once it has stopped.
    if (!host_.ConfirmStopRunningSession())
        return;
    int index = recoveryWithFiles(key);
    if (index < 0)
        return;
    const TRecovDescr entry = *db_.Recoveries()[index];
    if (!host_.OpenLine(entry.Com, entry.Ras)) {
        host_.UpdateStatusBar();
        host_.UpdateControls();
        return;
    }
    if (!host_.ChangeMode(SetupTypeToMode(entry.ModuleType)) || !db_.FindRecovery(key, index)) {
        // The line stays open for the operator.
        host_.UpdateStatusBar();
        host_.UpdateControls();
        return;
    }
    host_.RestoreNotedRecorders(entry.NodeName);
    host_.DecodeRecorderFlags();
    host_.StartRecoveryReading(key);
    host_.CloseLine();
    FillRecoveryList();
    host_.UpdateStatusBar();
    host_.UpdateControls();
}

void TRecoveryPages::RecoverFailedKzbTransfer()
{
    const QString key = selectedKey(ListRecoveryKZB, kKzbKeyColumn);
    if (key.isNull())
        return;
    if (MessageDlg(LoadStr(IDS_REC_RUN_KZB) + QLatin1Char('\n') + LoadStr(IDS_REC_CONTINUE), MsgType::Information,
                   mbYesNo)
        != mrYes)
        return;
    if (!settings_.SyncKZBLoader) {
        MessageDlg(LoadStr(IDS_REC_NEED_SYNC), MsgType::Warning, mbCancel);
        return;
    }
    if (!host_.ConfirmStopRunningSession())
        return;
    int index = 0;
    if (!db_.FindKzbRecovery(key, index))
        return;
    if (QFileInfo(db_.KzbRecoveries()[index]->ReportFile).isFile()) {
        RunKzbRecoveryDialog(key);
    } else {
        ShowError(LoadStr(IDS_REC_MISSING_FILES));
        if (db_.FindKzbRecovery(key, index))
            DeleteLoaderRecovery(index);
    }
    loaderRecoveriesChanged();
}

void TRecoveryPages::RunKzbRecoveryDialog(const QString &key)
{
    int index = 0;
    if (!db_.FindKzbRecovery(key, index))
        return;
    const TRecovKZBDescr *entry = db_.KzbRecoveries()[index];
    // Its loader, given up on, may still load the reading: a second one would
    // load it twice.
    if (GivenUpLoaderRunning(entry->AcknowledgeFile)) {
        ShowError(LoadStr(IDS_REC_KZB_LOADER_RUNS));
        return;
    }
    TKzbRecoverySettings settings;
    settings.KzbLoaderPath = settings_.KzbLoaderPath;
    settings.CheckDuplicates = settings_.CheckDuplicates;
    settings.ErrorColor = settings_.ColorErrLog;
    // The form works on its own copy of the entry; after its wait the entry is
    // found again by its key.
    TRecoveryKZBForm form(settings, window_);
    form.SetRecoveryEntry(entry, settings_.TimeOutKZBLoader);
    ExecModal(&form);
    host_.RepaintMainWindow();
    ApplyKzbRecoveryResult(db_, key, form.RecoveryResult, form.KzbAckPath);
    // The answer acted on is on the disk before the saved queue forgets its loader
    // (one given up on stays noted until it ends; a failed save is the caller's
    // to say).
    QString saveError;
    if ((form.RecoveryResult == TRecoveryKZBForm::ResultSuccess
         || form.RecoveryResult == TRecoveryKZBForm::ResultFailure)
        && db_.SaveKzbRecoveryFile(&saveError))
        LoaderAnswered(form.KzbAckPath);
}

void TRecoveryPages::RepairArchive()
{
    const QString key = selectedKey(ListRecovery, 0);
    int index = -1;
    if (key.isNull() || !db_.FindRecovery(key, index))
        return;
    // An entry that read nothing at all is said to be empty before any question.
    if (!HasReadingData(*db_.Recoveries()[index])) {
        ShowError(LoadStr(IDS_REC_REPAIR_EMPTY));
        return;
    }
    // With no byte of the archive being read, the archives it finished make the
    // reading.
    const bool partial = db_.Recoveries()[index]->BytesRead > 0;
    if (!AskYesNo(LoadStr(partial ? IDS_REC_REPAIR_ASK : IDS_REC_COMPLETE_ASK)))
        return;
    // The entries and their files are the running session's while one runs: they
    // are looked at once it has stopped, as for a recovery run.
    if (!host_.ConfirmStopRunningSession())
        return;
    index = recoveryWithFiles(key);
    if (index < 0)
        return;
    const bool nowPartial = db_.Recoveries()[index]->BytesRead > 0;
    if (!nowPartial && !HoldsDoneArchives(*db_.Recoveries()[index])) {
        ShowError(LoadStr(IDS_REC_REPAIR_EMPTY));
    } else if (nowPartial == partial || AskYesNo(LoadStr(nowPartial ? IDS_REC_REPAIR_ASK : IDS_REC_COMPLETE_ASK))) {
        // (Asked again when the session's last steps changed what the entry holds.)
        TRepairLoaderEntry loader;
        const bool repaired = db_.FindRecovery(key, index) && RepairRecoveryArchive(index, loader);
        // A repaired reading of a session that hands its readings to the loader
        // is on the loader list now, and a partial file that holds more than the
        // entry counted stays: said with the result.
        QStringList said{LoadStr(IDS_REC_REPAIR_DONE)};
        for (const QString &l : {loader.Line, loader.PartialKept})
            if (!l.isEmpty())
                said << l;
        if (repaired)
            ShowInfo(said.join(QLatin1Char('\n')));
        else if (said.size() > 1)
            ShowInfo(said.mid(1).join(QLatin1Char('\n')));
        if (!loader.Line.isEmpty())
            FillLoaderRecoveryList();
    }
    FillRecoveryList();
    host_.UpdateStatusBar();
    host_.UpdateControls();
}

bool TRecoveryPages::RepairRecoveryArchive(int index, TRepairLoaderEntry &loader)
{
    loader.Instance = db_.InstanceNumber();
    loader.CheckDuplicates = settings_.CheckDuplicates;
    return tw::RepairRecoveryArchive(db_, index, &loader);
}

} // namespace tw
