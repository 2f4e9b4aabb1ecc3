/*
 * Edits the calling line identification list: phone numbers held as Latin-1 text lines.
 * ParseCliList turns the unit's buffer into at most kCliMaxNumbers entries for LoadList.
 * BuildCliList writes the entries back, with CR LF after each, for SaveList and for export.
 * ParseCliImport checks an imported file as a whole before any row is added. TCLIDlg shows the
 * numbers in a two-column tree (row number, number); each command is a QAction mirrored by a push
 * button, and UpdateActions sets their enabled states from the row count, the selection and
 * ListChanged. Add, Modify and Import end in Changed, which renumbers the rows and enables Update,
 * whose trigger accepts the dialog.
 */
#include "panel/CLIPhones.h"

#include "model/Utils.h"
#include "panel/StringIds.h"
#include "platform/Dialogs.h"
#include "platform/RegularFile.h"
#include "platform/SaveFile.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace tw {

namespace {

// The lines of a text: CR LF, LF or CR end a line; a zero byte ends the text;
// blank lines are left out (with their numbers kept for messages).
QList<QPair<int, QByteArray>> textLines(QByteArray bytes)
{
    // A zero byte ends the text, so zero padding after the list adds no lines.
    const qsizetype nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    bytes.replace("\r\n", "\n");
    bytes.replace('\r', '\n');
    QList<QPair<int, QByteArray>> out;
    const QList<QByteArray> lines = bytes.split('\n');
    for (int i = 0; i < lines.size(); ++i)
        if (!lines[i].trimmed().isEmpty())
            out.append({i + 1, lines[i]});
    return out;
}

} // namespace

QStringList ParseCliList(const QByteArray &bytes, QString *note)
{
    const auto lines = textLines(bytes);
    QStringList numbers;
    int cut = 0;
    for (const auto &line : lines) {
        // Lines past the limit are not read, but they still count in the note.
        if (numbers.size() == kCliMaxNumbers)
            break;
        // Unit data is shown as sent, neither trimmed nor checked, only shortened to kCliMaxDigits
        // characters.
        QString n = QString::fromLatin1(line.second);
        if (n.size() > kCliMaxDigits) {
            n.truncate(kCliMaxDigits);
            ++cut;
        }
        numbers << n;
    }
    if (note) {
        QStringList notes;
        // The note reports all non-blank lines, not just the extra ones.
        if (lines.size() > kCliMaxNumbers)
            notes << Format(IDS_PANEL_CLI_TOO_MANY, {int(lines.size())});
        if (cut > 0)
            notes << Format(IDS_PANEL_CLI_CUT, {cut});
        *note = notes.join(QLatin1Char('\n'));
    }
    return numbers;
}

QByteArray BuildCliList(const QStringList &numbers)
{
    QByteArray out;
    for (const QString &n : numbers)
        out += n.toLatin1() + "\r\n";
    return out;
}

bool IsCliNumber(const QString &text)
{
    // The allowed characters may stand anywhere and in any order: "+44*1#" passes if it is short
    // enough, and "12 34" fails on the space.
    if (text.isEmpty() || text.size() > kCliMaxDigits)
        return false;
    for (QChar c : text)
        if (!(c >= QLatin1Char('0') && c <= QLatin1Char('9')) && c != QLatin1Char('+') && c != QLatin1Char('*')
            && c != QLatin1Char('#'))
            return false;
    return true;
}

bool ParseCliImport(const QByteArray &content, int rowsNow, QStringList &numbers, QString &error)
{
    // Cleared first, so the caller gets an empty list on any failure.
    numbers.clear();
    QStringList found;
    for (const auto &line : textLines(content)) {
        const QString n = QString::fromLatin1(line.second).trimmed();
        // The first bad line stops the whole import and is reported with its 1-based number and
        // its raw text.
        if (!IsCliNumber(n)) {
            error = Format(IDS_PANEL_CLI_IMPORT_LINE, {line.first, QString::fromLatin1(line.second)});
            return false;
        }
        found << n;
    }
    // All or nothing: if the numbers found do not fit after the rowsNow existing rows, none is
    // added. An empty file passes with no numbers.
    if (rowsNow + found.size() > kCliMaxNumbers) {
        error = Format(IDS_PANEL_CLI_IMPORT_FULL, {int(found.size()), rowsNow});
        return false;
    }
    numbers = found;
    return true;
}

TCLIDlg::TCLIDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("CLIDlg"));
    setWindowTitle(QStringLiteral("Calling Line Identification"));
    ShowCloseBoxOnly(this);
    auto *v = new QVBoxLayout(this);
    v->addWidget(new QLabel(LoadStr(IDS_PANEL_CLI_HEADER), this));
    auto *h = new QHBoxLayout;
    NumberList = new QTreeWidget(this);
    NumberList->setObjectName(QStringLiteral("NumberList"));
    NumberList->setHeaderLabels({QStringLiteral("No."), QStringLiteral("Calling Phone Number")});
    NumberList->setRootIsDecorated(false);
    NumberList->setSelectionMode(QAbstractItemView::ExtendedSelection);
    NumberList->setSelectionBehavior(QAbstractItemView::SelectRows);
    NumberList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    h->addWidget(NumberList, 1);
    auto *buttons = new QVBoxLayout;
    const auto action = [&](const char *name, const QString &caption, const QString &hint) {
        auto *a = new QAction(caption, this);
        a->setObjectName(QString::fromLatin1(name));
        a->setToolTip(hint);
        auto *b = new QPushButton(caption, this);
        // Each name passed starts with the six characters "Action", so "ActionNew" gives "BtnNew".
        b->setObjectName(QStringLiteral("Btn") + QString::fromLatin1(name).mid(6));
        b->setToolTip(hint);
        // Enter opens no box of its own: no command is the dialog's default.
        b->setAutoDefault(false);
        connect(b, &QPushButton::clicked, a, &QAction::trigger);
        // The buttons are never enabled directly; each one follows its action's enabled state
        // through this connection.
        connect(a, &QAction::changed, b, [a, b] { b->setEnabled(a->isEnabled()); });
        buttons->addWidget(b);
        return a;
    };
    ActionNew = action("ActionNew", QStringLiteral("&Add"), QStringLiteral("Add new phone number"));
    ActionChange = action("ActionChange", QStringLiteral("&Modify"), QStringLiteral("Change the selected phone number"));
    ActionDelete = action("ActionDelete", QStringLiteral("&Delete"), QStringLiteral("Delete the selected phone number"));
    ActionImport = action("ActionImport", QStringLiteral("&Import..."),
                          QStringLiteral("Import the phone numbers list from a text file"));
    ActionExport = action("ActionExport", QStringLiteral("&Export..."),
                          QStringLiteral("Export the phone numbers list to a text file"));
    ActionUpdate = action("ActionUpdate", QStringLiteral("&Update"), QStringLiteral("Send the updated CLI list to the unit"));
    buttons->addStretch(1);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    cancel->setAutoDefault(false);
    buttons->addWidget(cancel);
    h->addLayout(buttons);
    v->addLayout(h);

    connect(ActionNew, &QAction::triggered, this, [this] { ActionNewExecute(); });
    connect(ActionChange, &QAction::triggered, this, [this] { ActionChangeExecute(); });
    connect(ActionDelete, &QAction::triggered, this, [this] { ActionDeleteExecute(); });
    connect(ActionImport, &QAction::triggered, this, [this] { ActionImportExecute(); });
    connect(ActionExport, &QAction::triggered, this, [this] { ActionExportExecute(); });
    connect(ActionUpdate, &QAction::triggered, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(NumberList, &QTreeWidget::itemSelectionChanged, this, [this] { UpdateActions(); });
    // Runs after all connections exist, so the changed signals also set the buttons' first states.
    UpdateActions();
}

void TCLIDlg::UpdateActions()
{
    const int rows = NumberList->topLevelItemCount();
    const bool selected = !NumberList->selectedItems().isEmpty();
    // Add is greyed at the limit, while Import stays enabled and ParseCliImport refuses an
    // overflow. Update is enabled only after an edit.
    ActionNew->setEnabled(rows < kCliMaxNumbers);
    ActionChange->setEnabled(selected);
    ActionDelete->setEnabled(selected);
    ActionImport->setEnabled(true);
    ActionExport->setEnabled(rows > 0);
    ActionUpdate->setEnabled(ListChanged);
}

void TCLIDlg::AddRow(const QString &number)
{
    auto *item = new QTreeWidgetItem(NumberList);
    // Column 0 is left empty; each caller runs RenumberList afterwards.
    item->setText(1, number);
}

void TCLIDlg::Changed()
{
    RenumberList();
    ListChanged = true;
    UpdateActions();
}

bool TCLIDlg::LoadList(const quint8 *buffer, int length)
{
    // Loading replaces the rows and does not merge with them.
    NumberList->clear();
    QString note;
    // A negative length reads as an empty buffer.
    const QStringList numbers =
        ParseCliList(QByteArray(reinterpret_cast<const char *>(buffer), std::max(length, 0)), &note);
    for (const QString &n : numbers)
        AddRow(n);
    RenumberList();
    // A freshly loaded list counts as unchanged, so Update stays greyed until an edit. The result
    // is true in every case.
    ListChanged = false;
    UpdateActions();
    if (!note.isEmpty())
        ShowInfo(note);
    return true;
}

QStringList TCLIDlg::Numbers() const
{
    QStringList out;
    for (int i = 0; i < NumberList->topLevelItemCount(); ++i)
        out << NumberList->topLevelItem(i)->text(1);
    return out;
}

QByteArray TCLIDlg::SaveList() const { return BuildCliList(Numbers()); }

void TCLIDlg::RenumberList()
{
    for (int i = 0; i < NumberList->topLevelItemCount(); ++i)
        NumberList->topLevelItem(i)->setText(0, QString::number(i + 1));
}

bool TCLIDlg::AskNumber(const QString &caption, QString &text)
{
    // A refused number comes back in the box as it was typed, to be mended.
    for (;;) {
        // Cancel or an empty entry ends with no change; the box limits input to kCliMaxDigits
        // characters.
        if (!InputQuery(this, caption, LoadStr(IDS_PANEL_CLI_PROMPT), text, kCliMaxDigits) || text.isEmpty())
            return false;
        if (IsCliNumber(text))
            return true;
        ShowError(LoadStr(IDS_PANEL_CLI_BAD_NUMBER));
    }
}

void TCLIDlg::ActionNewExecute()
{
    // The same limit UpdateActions uses to grey Add.
    if (NumberList->topLevelItemCount() >= kCliMaxNumbers)
        return;
    QString text;
    if (!AskNumber(LoadStr(IDS_PANEL_CLI_NEW_TITLE), text))
        return;
    AddRow(text);
    Changed();
}

void TCLIDlg::ActionChangeExecute()
{
    // The current item is used only when it is also selected, for example after a ctrl-click
    // cleared it; otherwise the first selected row is used.
    QTreeWidgetItem *item = NumberList->currentItem();
    if (!item || !item->isSelected()) {
        const auto selected = NumberList->selectedItems();
        item = selected.isEmpty() ? nullptr : selected.first();
    }
    if (!item)
        return;
    QString text = item->text(1);
    if (!AskNumber(LoadStr(IDS_PANEL_CLI_CHANGE_TITLE), text))
        return;
    // The row may have gone while the box was open.
    if (NumberList->indexOfTopLevelItem(item) < 0)
        return;
    item->setText(1, text);
    Changed();
}

void TCLIDlg::ActionDeleteExecute()
{
    // The question comes before the selection is examined. ListChanged is set only when rows were
    // deleted, and deleting a tree item removes it from the tree.
    if (!AskYesNo(LoadStr(IDS_PANEL_CLI_DELETE)))
        return;
    const auto selected = NumberList->selectedItems();
    for (QTreeWidgetItem *item : selected)
        delete item;
    if (!selected.isEmpty())
        ListChanged = true;
    RenumberList();
    UpdateActions();
}

void TCLIDlg::ActionExportExecute()
{
    // ExportFolder is shared by import and export and starts at the documents folder.
    const QString dir = ExportFolder.isEmpty() ? GetProgramDocumentsFolder() : ExportFolder;
    QString path = PromptSaveFile(this, QStringLiteral("Export Calling Phone Numbers List"), dir,
                                        QStringLiteral("Text file (*.txt)"));
    if (path.isEmpty())
        return;
    // A name without an extension gets ".txt", the type Import lists; the file
    // dialog asked about the name as typed, so a file of the new name is asked here.
    if (QFileInfo(path).suffix().isEmpty()) {
        path += QStringLiteral(".txt");
        if (QFileInfo::exists(path) && !AskYesNo(LoadStr(IDS_RD_FILE_EXISTS)))
            return;
    }
    // Remembered even when saving fails.
    ExportFolder = QFileInfo(path).absolutePath();
    // The same bytes SaveList gives the unit.
    if (!SaveFileContents(path, BuildCliList(Numbers()), TFileAccess::Shared))
        ShowError(LoadStr(IDS_PANEL_CLI_EXPORT_ERROR));
}

void TCLIDlg::ActionImportExecute()
{
    const QString dir = ExportFolder.isEmpty() ? GetProgramDocumentsFolder() : ExportFolder;
    const QString path = PromptOpenFile(this, QStringLiteral("Import Calling Phone Numbers List"), dir,
                                        QStringLiteral("Text file (*.txt)"));
    if (path.isEmpty())
        return;
    // Remembered before the file is read, so a failed import still keeps the folder.
    ExportFolder = QFileInfo(path).absolutePath();
    QFile f(path);
    // A list of 30 numbers is well under a kilobyte; a large file is no such list.
    if (!OpenRegularFile(f) || f.size() > 64 * 1024) {
        ShowError(LoadStr(IDS_PANEL_CLI_IMPORT_ERROR));
        return;
    }
    QStringList numbers;
    QString error;
    // The existing row count is passed so the limit covers old and new rows together.
    if (!ParseCliImport(f.readAll(), NumberList->topLevelItemCount(), numbers, error)) {
        ShowError(LoadStr(IDS_PANEL_CLI_IMPORT_ERROR) + QLatin1Char('\n') + error);
        return;
    }
    // Imported numbers are appended after the existing rows and are trimmed, unlike the lines
    // LoadList takes from the unit.
    for (const QString &n : numbers)
        AddRow(n);
    // An empty file leaves ListChanged and the row numbers as they were.
    if (!numbers.isEmpty())
        Changed();
}

} // namespace tw
