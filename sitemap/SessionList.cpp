/*
 * Shows the site database's sessions on a page with two lists: the upper one has a row per session
 * with its schedule and options, the lower one shows the nodes attached to the current session.
 * TSessionList connects the context menu, keys, header clicks and in-place rename to handlers,
 * which change the database through NewSession, EditSession, DeleteSession and RenameSession and
 * then save the sessions file. Each row stores a raw pointer to its TSessionDescr, so rows are
 * rebuilt after an add and removed together with their session on delete. Changes to an existing
 * session first pass MayChange, and names are looked up again after any box or dialog, because
 * these run the event loop.
 */
#include "sitemap/SessionList.h"

#include "model/MainSite.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/PlainText.h"
#include "sitemap/AddNode.h"
#include "sitemap/EditSession.h"
#include "sitemap/InPlaceRename.h"
#include "sitemap/SiteChecks.h"
#include "sitemap/StringIds.h"

#include <QAbstractItemModel>
#include <QEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QSplitter>
#include <QStyledItemDelegate>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

namespace {

// The row's session (pointer).
constexpr int kSessionRole = Qt::UserRole;

// A row of the two lists, sorted by its caption without regard to case.
class TCaptionRow : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    // sortItems orders rows with this, by the first column and ignoring case, so "beta" follows
    // "Alpha"; descending order reverses it.
    bool operator<(const QTreeWidgetItem &other) const override
    {
        return text(0).compare(other.text(0), Qt::CaseInsensitive) < 0;
    }
};

// Sorting stays off, so rows are reordered only when SortSessions or SortSelNodes call sortItems.
void SetupReportList(QTreeWidget *list, const QStringList &columns, const QList<int> &widths)
{
    list->setColumnCount(columns.size());
    list->setHeaderLabels(columns);
    list->setRootIsDecorated(false);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setSortingEnabled(false);
    list->header()->setSectionsClickable(true);
    list->header()->setStretchLastSection(true);
    // The given widths are the least: a column is never narrower than its title.
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, qMax(widths.at(i), list->header()->sectionSizeHint(i)));
}

// Each column of a list as wide as its longest text (the list scrolls sideways
// rather than cut a name); the last one takes the rest of the row.
void ShowColumnsWhole(QTreeWidget *list)
{
    // column + 1 < count skips the last column, which stretches: with seven columns, columns 0 to
    // 5 are sized.
    for (int column = 0; column + 1 < list->columnCount(); ++column)
        ShowColumnWhole(list, column);
}

// An unknown module type gives an empty Mode cell.
QString ModeName(int moduleType)
{
    switch (moduleType) {
    case mtPWH: return LoadStr(IDS_SES_MODE_PWH);
    case mtTRS: return LoadStr(IDS_SES_MODE_TRS);
    case mtVQM: return LoadStr(IDS_SES_MODE_VQM);
    case mtFLK: return LoadStr(IDS_SES_MODE_FLK);
    default: return QString();
    }
}

} // namespace

// --- Free helpers ----------------------------------------------------------------------

void BuildSessionsPage(QWidget *page, QTreeWidget *&listSessions, QTreeWidget *&listSelNodes)
{
    // An existing layout on the page is reused; otherwise a vertical one is made.
    auto *layout = page->layout() ? page->layout() : new QVBoxLayout(page);
    auto *splitter = new QSplitter(Qt::Vertical, page);
    splitter->setObjectName(QStringLiteral("SplitterSessions"));
    listSessions = new QTreeWidget(splitter);
    listSessions->setObjectName(QStringLiteral("ListSessions"));
    auto *panel = new QWidget(splitter);
    panel->setObjectName(QStringLiteral("PanelSelNodes"));
    auto *panelLayout = new QVBoxLayout(panel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    auto *caption = new QLabel(QStringLiteral("Attached Nodes"), panel);
    caption->setObjectName(QStringLiteral("HPSelNodes"));
    listSelNodes = new QTreeWidget(panel);
    listSelNodes->setObjectName(QStringLiteral("ListSelNodes"));
    panelLayout->addWidget(caption);
    panelLayout->addWidget(listSelNodes);
    // Extra height is shared 3:1, so the sessions list gets three quarters of it.
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter);
}

TSessionDescr NewSessionDefaults(const QString &programFolder, const QString &kzbLoaderPath)
{
    TSessionDescr s;
    s.LogFile = programFolder + LoadStr(IDS_SES_DEFAULT_LOG_FILE);
    s.Active = 1;
    s.SendSetup = 0;
    s.LogEnabled = 0;
    s.ModuleType = mtVQM;
    s.DateKind = 0;
    s.Days = 0;
    s.EveryHours = 0;
    s.Hour = 0;
    s.Minute = 0;
    s.ReadArchive.fill(0);
    s.ReadIfEvents.fill(0);
    s.SmartMode = 0;
    s.EraseAfterRead = 1;
    s.SyncClock = 0;
    s.Instance = 1;
    s.Retries = 3;
    QString folder = kzbLoaderPath;
    // The separator added matches the path's style. "C:\Loader" becomes "C:\Loader\",
    // "/opt/loader" becomes "/opt/loader/", and a path that uses both kinds gets '\'. An empty
    // path stays empty, so LoaderProgram is then just the program name.
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\')) && !folder.endsWith(QLatin1Char('/')))
        folder += folder.contains(QLatin1Char('/')) && !folder.contains(QLatin1Char('\\')) ? QLatin1Char('/')
                                                                                              : QLatin1Char('\\');
    s.Kzb.InsertIntoKzb = 0;
    s.Kzb.RemoteConnection = 0;
    s.Kzb.UseIPAddress = 0;
    s.Kzb.LoaderProgram = folder + kLoaderProgramName;
    s.Kzb.RemotePCName = LoadStr(IDS_SES_DEFAULT_SERVER);
    s.Kzb.Database = kDefaultDatabase;
    s.Kzb.NewCampaign = 1;
    return s;
}

// DateKind 0 means every day, 1 means weekdays from the Days bitmask, and 2 means a day of the
// month. EveryHours 0 gives a time from Hour and Minute, and 1 means every Hour hours. Any other
// value leaves its part empty, so the text can start with " - ".
QString FormatScheduleText(const TSessionDescr &s)
{
    QString text;
    switch (s.DateKind) {
    case 0: text = LoadStr(IDS_SES_EVERY) + QLatin1Char(' ') + LoadStr(IDS_SES_DAY); break;
    case 1:
        text = LoadStr(IDS_SES_EVERY);
        for (int bit = 0; bit < 7; ++bit)
            if ((s.Days >> bit) & 1)
                text += QLatin1Char(' ') + LoadStr(IDS_SES_SUN + bit);
        break;
    case 2:
        text = LoadStr(IDS_SES_EVERY) + QLatin1Char(' ')
               + (s.Days != 0 ? QString::number(s.Days) : LoadStr(IDS_SES_LAST_DAY)) + QLatin1Char(' ')
               + LoadStr(IDS_SES_OF_THE_MONTH);
        break;
    default: break;
    }
    text += QStringLiteral(" - ");
    switch (s.EveryHours) {
    case 0: text += Format(IDS_SES_FMT_AT_TIME, {LoadStr(IDS_SES_AT), int(s.Hour), int(s.Minute)}); break;
    case 1: text += Format(IDS_SES_FMT_EVERY_HOURS, {LoadStr(IDS_SES_EVERY), int(s.Hour), LoadStr(IDS_SES_HOURS)}); break;
    default: break;
    }
    return text;
}

// --- TSessionList -------------------------------------------------------------------------

TSessionList::TSessionList(TSiteDatabase &db, QTreeWidget *listSessions, QTreeWidget *listSelNodes, QWidget *owner)
    : QObject(owner)
    , ListSessions(listSessions)
    , ListSelNodes(listSelNodes)
    , db_(db)
    , owner_(owner)
{
    // Six widths for seven columns: Retries, the last column, stretches.
    SetupReportList(ListSessions,
                    {QStringLiteral("Name"), QStringLiteral("Description"), QStringLiteral("Scheduled"),
                     QStringLiteral("Mode"), QStringLiteral("Sync. Clock"), QStringLiteral("Instance"),
                     QStringLiteral("Retries")},
                    {130, 200, 180, 190, 70, 60});
    SetupReportList(ListSelNodes, {QStringLiteral("Name"), QStringLiteral("Description")}, {130});

    popup_ = new QMenu(ListSessions);
    popup_->setObjectName(QStringLiteral("PopupMenuSession"));
    ItemNewSession1 = popup_->addAction(QStringLiteral("&New Session..."));
    ItemNewSession1->setObjectName(QStringLiteral("ItemNewSession1"));
    popup_->addSeparator();
    ItemActiveSession = popup_->addAction(QStringLiteral("Session &Active"));
    ItemActiveSession->setObjectName(QStringLiteral("ItemActiveSession"));
    ItemActiveSession->setCheckable(true);
    ItemRenameSession = popup_->addAction(QStringLiteral("&Rename"));
    ItemRenameSession->setObjectName(QStringLiteral("ItemRenameSession"));
    ItemDeleteSession = popup_->addAction(QStringLiteral("&Delete"));
    ItemDeleteSession->setObjectName(QStringLiteral("ItemDeleteSession"));
    popup_->addSeparator();
    ItemEditSession = popup_->addAction(QStringLiteral("&Properties..."));
    ItemEditSession->setObjectName(QStringLiteral("ItemEditSession"));
    QFont bold = ItemEditSession->font();
    bold.setBold(true);
    ItemEditSession->setFont(bold);
    popup_->setDefaultAction(ItemEditSession);

    connect(ItemNewSession1, &QAction::triggered, this, [this] { ItemFileNewSessionClick(); });
    connect(ItemActiveSession, &QAction::triggered, this, [this] { ItemActiveSessionClick(); });
    connect(ItemRenameSession, &QAction::triggered, this, [this] { ItemRenameSessionClick(); });
    connect(ItemDeleteSession, &QAction::triggered, this, [this] { ItemDeleteSessionClick(); });
    connect(ItemEditSession, &QAction::triggered, this, [this] { ItemEditSessionClick(); });

    ListSessions->setContextMenuPolicy(Qt::CustomContextMenu);
    // The menu entries are enabled for the current selection first; the click point is in viewport
    // coordinates, so it is mapped from there.
    connect(ListSessions, &QWidget::customContextMenuRequested, this, [this](const QPoint &at) {
        PopupMenuSessionPopup();
        popup_->popup(ListSessions->viewport()->mapToGlobal(at));
    });
    // Both a change of the current row and an edited row refresh the attached-nodes list.
    connect(ListSessions, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem *current) { ListSessionsChange(current); });
    connect(ListSessions, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item) { ListSessionsChange(item); });
    connect(ListSessions, &QTreeWidget::itemDoubleClicked, this, [this] { ListSessionsDblClick(); });
    connect(ListSessions->header(), &QHeaderView::sectionClicked, this, [this](int c) { ListSessionsColumnClick(c); });
    connect(ListSelNodes->header(), &QHeaderView::sectionClicked, this, [this](int c) { ListSelNodesColumnClick(c); });
    // The commit callback finds the row by index.row() among top-level rows only, and the editor's
    // length limit is kSessionNameLength.
    ListSessions->setItemDelegateForColumn(
        ColName, new TRenameDelegate(
                     this,
                     [this](const QModelIndex &index, const QString &text) {
                         QTreeWidgetItem *row = ListSessions->topLevelItem(index.row());
                         if (row)
                             ListSessionsEdited(row, text);
                     },
                     [](const QModelIndex &) { return kSessionNameLength; }));
    // The filter turns Delete, Insert and Enter on the list into menu commands.
    ListSessions->installEventFilter(this);
}

TSessionDescr *TSessionList::SessionOf(const QTreeWidgetItem *item)
{
    // The pointer is stored as a quintptr under kSessionRole in the name column; it is valid only
    // while the database still holds that session. A null item gives null.
    return item ? reinterpret_cast<TSessionDescr *>(item->data(ColName, kSessionRole).value<quintptr>()) : nullptr;
}

QTreeWidgetItem *TSessionList::Selected() const
{
    const QList<QTreeWidgetItem *> rows = ListSessions->selectedItems();
    // Selection is single, so the first selected row is the only one.
    return rows.isEmpty() ? nullptr : rows.first();
}

void TSessionList::SetRowTexts(QTreeWidgetItem *row, const TSessionDescr &s)
{
    const int image = s.Active ? ImageActiveSession : ImageInactiveSession;
    row->setText(ColName, s.Name);
    // The image index is also stored under ImageRole, next to the icon.
    row->setData(ColName, TAddNodeDlg::ImageRole, image);
    row->setIcon(ColName, ToolbarImage(image));
    row->setText(ColDescription, s.Description);
    row->setText(ColScheduled, FormatScheduleText(s));
    row->setText(ColMode, ModeName(s.ModuleType));
    row->setText(ColSyncClock, LoadStr(s.SyncClock ? IDS_SES_YES : IDS_SES_NO));
    // Instance 0 is shown as all instances.
    row->setText(ColInstance, s.Instance == 0 ? LoadStr(IDS_SES_ALL_INSTANCES) : QString::number(s.Instance));
    row->setText(ColRetries, QString::number(s.Retries));
}

void TSessionList::SortSessions()
{
    ListSessions->sortItems(ColName, SessionSortReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TSessionList::SortSelNodes()
{
    ListSelNodes->sortItems(0, SelNodeSortReverse ? Qt::DescendingOrder : Qt::AscendingOrder);
}

void TSessionList::FillSessionList()
{
    // Signals are blocked so that adding rows does not fire the change handlers for each row.
    ListSessions->blockSignals(true);
    ListSessions->clear();
    for (const auto &session : db_.Sessions()) {
        auto *row = new TCaptionRow(ListSessions);
        row->setFlags(row->flags() | Qt::ItemIsEditable);
        row->setData(ColName, kSessionRole, QVariant::fromValue(reinterpret_cast<quintptr>(session.get())));
        SetRowTexts(row, *session);
    }
    SortSessions();
    ShowColumnsWhole(ListSessions);
    ListSessions->blockSignals(false);
    // After unblocking, making the first row current fires currentItemChanged, which fills the
    // nodes list; an empty list clears the nodes directly instead.
    if (ListSessions->topLevelItemCount() > 0)
        ListSessions->setCurrentItem(ListSessions->topLevelItem(0));
    else
        ListSelNodes->clear();
}

void TSessionList::UpdateSessionItem()
{
    QTreeWidgetItem *row = Selected();
    const TSessionDescr *s = SessionOf(row);
    if (!s)
        return;
    // setText would fire itemChanged, so signals are blocked and the nodes list is refreshed
    // explicitly afterwards.
    ListSessions->blockSignals(true);
    SetRowTexts(row, *s);
    ShowColumnsWhole(ListSessions);
    ListSessions->blockSignals(false);
    ListSessionsChange(row);
}

QStringList TSessionList::LogNamesInUse(const TSessionDescr *except) const
{
    QStringList names;
    // Only sessions with logging on count; except is left out, so the edited session's own file is
    // not in the list.
    for (const auto &session : db_.Sessions())
        if (session.get() != except && session->LogEnabled)
            names << session->LogFile;
    return names;
}

int TSessionList::RunSessionDialog(TSessionDescr *session, bool isNew, const QStringList &logNames)
{
    TNewSessionDlg dlg(owner_, db_);
    dlg.Setup(session, isNew, &logNames, db_.InstanceNumber());
    // Callers treat a result of 1 as confirmed.
    return ExecModal(&dlg);
}

void TSessionList::AfterConfirmedDialog(const TSessionDescr &session)
{
    // Without the hook the count is 1 and no notice appears; for example, 3 running instances
    // report 2 others.
    const int running = CountRunningInstances ? CountRunningInstances() : 1;
    if (running > 1)
        ShowInfo(LoadStr(IDS_SES_OTHER_INSTANCES_1) + QString::number(running - 1) + LoadStr(IDS_SES_OTHER_INSTANCES_2));
    // The loader folder of the confirmed session becomes the database's default and is reported to
    // the hook.
    const QString folder = FolderOfPath(session.Kzb.LoaderProgram);
    db_.SetKzbLoaderPath(folder);
    if (KzbLoaderPathChanged)
        KzbLoaderPathChanged(folder);
}

bool TSessionList::NewSession()
{
    // A full session list is refused before any dialog opens.
    if (db_.Sessions().IsFull()) {
        ShowError(LoadStr(IDS_STRUCTURE_FULL));
        return false;
    }
    auto record = std::make_unique<TSessionDescr>(NewSessionDefaults(db_.ProgramFolder(), db_.KzbLoaderPath()));
    const QStringList logNames = LogNamesInUse(nullptr);
    // The same record is shown again after a duplicate name, so what the user typed is kept;
    // cancel drops it.
    for (;;) {
        if (RunSessionDialog(record.get(), true, logNames) != 1)
            return false;
        int index = 0;
        if (!db_.FindSession(record->Name, index))
            break;
        ShowError(LoadStr(IDS_SES_NAME_EXISTS_ADD));
    }
    AfterConfirmedDialog(*record);
    // Ownership of the record passes to the database; AfterConfirmedDialog has already run.
    return db_.AddSession(std::move(record));
}

bool TSessionList::MayChange() const { return !ConfirmStopRunningSession || ConfirmStopRunningSession(); }

bool TSessionList::EditSession(const QString &name)
{
    int index = 0;
    if (!db_.FindSession(name, index))
        return false;
    TSessionDescr *stored = db_.Sessions().At(index);
    // The dialog edits a copy, so cancel or refusal leaves the stored session untouched.
    TSessionDescr copy = *stored;
    const QStringList logNames = LogNamesInUse(stored);
    for (;;) {
        if (RunSessionDialog(&copy, false, logNames) != 1 || !MayChange())
            return false;
        // The boxes ran the event loop: the session is looked up again.
        if (!db_.FindSession(name, index))
            return false;
        stored = db_.Sessions().At(index);
        if (copy.Name == stored->Name)
            break;
        // A new name that is already in use reopens the dialog without a message.
        if (!db_.IsNameInUse(copy.Name)) {
            RenameSession(stored->Name, copy.Name);
            break;
        }
    }
    AfterConfirmedDialog(copy);
    *stored = copy;
    return true;
}

bool TSessionList::DeleteSession(const QString &name)
{
    int index = 0;
    if (!db_.FindSession(name, index))
        return false;
    const TSessionDescr *record = db_.Sessions().At(index);
    // Rows pointing at the record are taken out before Delete, which would leave their pointers
    // dangling; counting down keeps the indexes valid while rows are removed.
    for (int i = ListSessions->topLevelItemCount() - 1; i >= 0; --i)
        if (SessionOf(ListSessions->topLevelItem(i)) == record)
            delete ListSessions->takeTopLevelItem(i);
    db_.Sessions().Delete(index);
    if (ListSessions->topLevelItemCount() == 0)
        ListSelNodes->clear();
    return true;
}

bool TSessionList::RenameSession(const QString &oldName, const QString &newName)
{
    // Renames every session with that name and always returns true; the rows are not touched.
    for (const auto &session : db_.Sessions())
        if (session->Name == oldName)
            session->Name = newName;
    return true;
}

void TSessionList::SetSessionActive(const QString &name, bool active)
{
    int index = 0;
    if (db_.FindSession(name, index))
        db_.Sessions().At(index)->Active = active ? 1 : 0;
}

bool TSessionList::IsSessionActive(const QString &name) const
{
    int index = 0;
    return db_.FindSession(name, index) && db_.Sessions().At(index)->Active;
}

void TSessionList::FillSessionNodesList(const QString &name)
{
    ListSelNodes->clear();
    int index = 0;
    if (!db_.FindSession(name, index))
        return;
    for (const QString &nodeName : db_.Sessions().At(index)->NodeNames) {
        int node = 0;
        // Attached names with no matching node are skipped.
        if (!db_.FindNode(nodeName, node))
            continue;
        const TNodeDescr *n = db_.Nodes().At(node);
        new TCaptionRow(ListSelNodes, {n->Name, n->Description});
    }
    SortSelNodes();
    ShowColumnsWhole(ListSelNodes);
}

// --- Handlers -------------------------------------------------------------------------------

void TSessionList::ItemFileNewSessionClick()
{
    if (!NewSession())
        return;
    // The new session has no row yet, so the whole list is rebuilt before saving.
    FillSessionList();
    db_.SaveSessionsFile();
}

void TSessionList::ItemEditSessionClick()
{
    QTreeWidgetItem *row = Selected();
    if (!row) {
        ShowError(LoadStr(IDS_SES_NO_SELECTED_ITEM));
        return;
    }
    // Nothing is saved when the edit is cancelled or refused.
    if (!EditSession(row->text(ColName)))
        return;
    UpdateSessionItem();
    db_.SaveSessionsFile();
}

void TSessionList::ListSessionsDblClick() { ItemEditSessionClick(); }

void TSessionList::ItemDeleteSessionClick()
{
    QTreeWidgetItem *row = Selected();
    if (!row) {
        ShowError(LoadStr(IDS_SES_NO_SELECTED_ITEM));
        return;
    }
    // The name is read before the boxes, since they run the event loop.
    const QString name = row->text(ColName);
    if (!AskYesNo(LoadStr(IDS_SES_REMOVE_SESSION)) || !MayChange())
        return;
    // On disk when the command ends, like every confirmed change of a session.
    if (DeleteSession(name))
        db_.SaveSessionsFile();
}

void TSessionList::ItemRenameSessionClick()
{
    QTreeWidgetItem *row = Selected();
    if (!row) {
        ShowError(LoadStr(IDS_SES_NO_SELECTED_ITEM));
        return;
    }
    // The TRenameDelegate editor opens; its commit reaches ListSessionsEdited.
    ListSessions->editItem(row, ColName);
}

bool TSessionList::ListSessionsEdited(QTreeWidgetItem *row, const QString &newText)
{
    // Rejects an empty, unchanged, invalid or already used name, or one that is too long. A
    // current name longer than kSessionNameLength may keep its own length: a 25-character name
    // accepts up to 25. The delegate's callback ignores the result.
    if (newText.isEmpty() || newText == row->text(ColName)
        || newText.size() > qMax(kSessionNameLength, int(row->text(ColName).size()))
        || !CheckFieldText(newText, IDS_SITE_FIELD_NAME) || db_.IsNameInUse(newText))
        return false;
    const QString old = row->text(ColName);
    if (!MayChange())
        return false;
    // The box may have run the event loop: the row is found again by its name.
    row = nullptr;
    for (int i = 0; i < ListSessions->topLevelItemCount() && !row; ++i)
        if (ListSessions->topLevelItem(i)->text(ColName) == old)
            row = ListSessions->topLevelItem(i);
    if (!row)
        return false;
    RenameSession(old, newText);
    row->setText(ColName, newText);
    ShowColumnsWhole(ListSessions);
    db_.SaveSessionsFile();
    return true;
}

void TSessionList::ItemActiveSessionClick()
{
    QTreeWidgetItem *row = Selected();
    if (!row) {
        ShowError(LoadStr(IDS_SES_NO_SELECTED_ITEM));
        return;
    }
    const QString name = row->text(ColName);
    // The new state is worked out before MayChange, from the database rather than the menu check
    // mark.
    const bool active = !IsSessionActive(name);
    if (!MayChange())
        return;
    ItemActiveSession->setChecked(active);
    SetSessionActive(name, active);
    UpdateSessionItem();
    db_.SaveSessionsFile();
}

void TSessionList::PopupMenuSessionPopup()
{
    const QTreeWidgetItem *row = Selected();
    const bool first = db_.InstanceNumber() == 1;
    // New, Active, Rename and Delete are only for instance number 1; Properties needs just a
    // selected row.
    ItemNewSession1->setEnabled(first);
    ItemActiveSession->setEnabled(row && first);
    ItemActiveSession->setChecked(row && IsSessionActive(row->text(ColName)));
    ItemRenameSession->setEnabled(row && first);
    ItemDeleteSession->setEnabled(row && first);
    ItemEditSession->setEnabled(row != nullptr);
}

void TSessionList::ListSessionsChange(QTreeWidgetItem *item)
{
    if (item)
        FillSessionNodesList(item->text(ColName));
    else if (ListSessions->topLevelItemCount() == 0)
        ListSelNodes->clear();
}

void TSessionList::ListSessionsKeyDown(int key)
{
    // Every key needs a selected row, Insert included.
    if (!Selected())
        return;
    switch (key) {
    case Qt::Key_Delete: ItemDeleteSessionClick(); break;
    case Qt::Key_Insert: ItemFileNewSessionClick(); break;
    case Qt::Key_Return:
    case Qt::Key_Enter: ItemEditSessionClick(); break;
    default: break;
    }
}

void TSessionList::ListSessionsColumnClick(int column)
{
    // Only the name column's header toggles the sort; other headers do nothing.
    if (column != ColName)
        return;
    SessionSortReverse = SessionSortReverse ? 0 : 1;
    SortSessions();
}

void TSessionList::ListSelNodesColumnClick(int column)
{
    if (column != 0)
        return;
    SelNodeSortReverse = SelNodeSortReverse ? 0 : 1;
    SortSelNodes();
}

bool TSessionList::eventFilter(QObject *watched, QEvent *event)
{
    // Keys typed into the in-place editor go to the editor, not to the list.
    if (watched == ListSessions && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Delete || key == Qt::Key_Insert || key == Qt::Key_Return || key == Qt::Key_Enter) {
            ListSessionsKeyDown(key);
            // Returning true keeps the tree view from also handling these keys.
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

} // namespace tw
