#include "setups/SetupEditor.h"

#include "platform/Dialogs.h"
#include "platform/PlainText.h"
#include "platform/RegularFile.h"
#include "platform/StringTable.h"
#include "setups/SetupControls.h"
#include "setups/StringIds.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScreen>
#include <QTabBar>
#include <QScrollArea>
#include <QStackedWidget>
#include <QStyle>
#include <QTabWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cstring>
#include <variant>

namespace tw {

TSetupEditor::TSetupEditor(QWidget *owner, TSetupFolders &folders, int moduleType)
    : QDialog(owner), folders_(folders), moduleType_(moduleType)
{
    buttonPanel_ = new QWidget(this);
    buttonPanel_->setObjectName(QStringLiteral("PanelButtons"));
    auto *row = new QHBoxLayout(buttonPanel_);
    const auto button = [&](const char *name, const QString &text) {
        auto *b = new QPushButton(text, buttonPanel_);
        b->setObjectName(QString::fromLatin1(name));
        // The buttons leave the focus where it is, so that the focused field's
        // check decides whether they act (see FrameActionAllowed).
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoDefault(false);
        return b;
    };
    row->addStretch();
    BtnSave = button("BtnSave", QStringLiteral("&Save"));
    BtnRename = button("BtnRename", QStringLiteral("Save &As"));
    BtnCancel = button("BtnCancel", QStringLiteral("&Close"));
    row->addWidget(BtnSave);
    row->addWidget(BtnRename);
    row->addWidget(BtnCancel);
    connect(BtnSave, &QPushButton::clicked, this, &TSetupEditor::BtnSaveClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TSetupEditor::BtnCancelClick);
    connect(BtnRename, &QPushButton::clicked, this, &TSetupEditor::BtnRenameClick);

    // The Save As dialog starts in the program's "Setup" folder, or where the main
    // window's save dialog does.
    saveFolder_ = QDir(folders_.Documents).exists() ? folders_.Documents : folders_.Save;
}

TSetupEditor::~TSetupEditor() = default;

void TSetupEditor::SetCaption(const QString &name)
{
    setWindowTitle(Format(IDS_SETUP_CAPTION, {LoadStr(IDS_SETUP_FILE_WORD), name}));
}

void TSetupEditor::NewSetup()
{
    NewSetupFile = true;
    SetupFileName = LoadStr(IDS_SETUP_UNTITLED);
    SetCaption(SetupFileName);
    SetDefaults();
    unshown_.clear();
    RecordToControls();
    Modified = false;
    BtnSave->setEnabled(false);
    BtnRename->setEnabled(false);
}

bool TSetupEditor::OpenSetupFile(const QString &path)
{
    const auto refuse = [this](const QString &message) {
        if (!message.isEmpty())
            ShowError(message);
        closed_ = true;
        done(QDialog::Rejected);
        return false;
    };
    QByteArray head;
    {
        QFile file(path);
        if (!OpenRegularFile(file))
            return refuse(QString());
        head = file.read(HeaderBytes());
        if (file.error() != QFileDevice::NoError)
            return refuse(LoadStr(IDS_SETUP_READ_FAILED));
    }
    if (!HasSetupHeader(reinterpret_cast<const Byte *>(head.constData()), std::size_t(head.size()), moduleType_))
        return refuse(LoadStr(IDS_INVALID_SETUP_FILE_FORMAT));

    SetupRecord record;
    const SetupFileResult read = ReadSetupFile(path, moduleType_, record, SetupReader::Editor);
    switch (read.status) {
    case SetupFileStatus::Ok:
        break;
    case SetupFileStatus::WrongHeader:
        return refuse(LoadStr(IDS_INVALID_SETUP_FILE_FORMAT));
    case SetupFileStatus::CannotOpen:
        return refuse(QString());
    default:
        return refuse(LoadStr(IDS_SETUP_READ_FAILED));
    }
    // The editor takes the file's name only once the file has loaded.
    SetRecord(record);
    SetupFileName = path;
    NewSetupFile = false;
    SetCaption(path);
    BtnRename->setEnabled(true);
    unshown_.clear();
    RecordToControls();
    Modified = false;
    BtnSave->setEnabled(false);
    FindUnshownFields(record);
    return true;
}

namespace {

QByteArray recordBytes(const SetupRecord &record)
{
    return std::visit([](const auto &r) { return r.toByteArray(); }, record);
}

void putBytes(SetupRecord &record, std::size_t at, const QByteArray &bytes)
{
    std::visit(
        [&](auto &r) {
            if (at + std::size_t(bytes.size()) <= r.Size)
                std::memcpy(r.data() + at, bytes.constData(), std::size_t(bytes.size()));
        },
        record);
}

} // namespace

void TSetupEditor::FindUnshownFields(const SetupRecord &opened)
{
    unshown_.clear();
    const QList<TSetupField> fields = Fields();
    if (fields.isEmpty())
        return;
    // What the controls give back untouched: the record and the change state
    // stay as showing it left them.
    const SetupRecord kept = Record();
    bool taken = false;
    SetupRecord shown;
    ShowOnly([&] {
        taken = ControlsToRecord();
        shown = Record();
        SetRecord(kept);
    });
    if (!taken)
        return;
    const QByteArray was = recordBytes(opened), now = recordBytes(shown);
    QStringList names;
    for (const TSetupField &f : fields) {
        const QByteArray a = was.mid(qsizetype(f.offset), qsizetype(f.size));
        const QByteArray b = now.mid(qsizetype(f.offset), qsizetype(f.size));
        if (a == b)
            continue;
        unshown_.push_back({f, a, b});
        if (!names.contains(f.caption))
            names << f.caption;
    }
    if (!names.isEmpty())
        ShowWarning(Format(IDS_SETUP_VALUES_KEPT, {names.join(QStringLiteral(", "))}));
}

void TSetupEditor::KeepUnshownFields()
{
    if (unshown_.isEmpty())
        return;
    SetupRecord record = Record();
    const QByteArray now = recordBytes(record);
    for (const TUnshown &u : unshown_)
        if (now.mid(qsizetype(u.field.offset), qsizetype(u.field.size)) == u.shown)
            putBytes(record, u.field.offset, u.opened);
    SetRecord(record);
}

void TSetupEditor::SaveSetupFile()
{
    if (NewSetupFile) {
        SaveSetupFileAs();
        return;
    }
    if (!SaveChecksPass() || !ControlsToRecord())
        return;
    KeepUnshownFields();
    if (!WriteSetupFile(SetupFileName, Record(), SetupOrigin::Editor)) {
        ShowError(LoadStr(IDS_SETUP_WRITE_FAILED));
        return;
    }
    Modified = false;
    BtnSave->setEnabled(false);
    ShowInfo(LoadStr(IDS_SETUP_SAVED));
}

void TSetupEditor::SaveSetupFileAs()
{
    if (!SaveChecksPass() || !ControlsToRecord())
        return;
    KeepUnshownFields();
    const QString chosen = WithSetupExtension(
        PromptSaveFile(this, LoadStr(IDS_SETUP_SAVE_AS_TITLE), saveFolder_, LoadStr(IDS_SETUP_FILTER)));
    if (chosen.isEmpty())
        return;
    const QString folder = QFileInfo(chosen).absolutePath();
    folders_.Open = folder;
    folders_.Save = folder;
    // The program's "Setup" folder stays the start while it exists.
    saveFolder_ = QDir(folders_.Documents).exists() ? folders_.Documents : folder;
    // A failed write keeps the old name, so that Save never writes where the
    // caption does not say.
    if (!WriteSetupFile(chosen, Record(), SetupOrigin::Editor)) {
        ShowError(LoadStr(IDS_SETUP_WRITE_FAILED));
        return;
    }
    SetupFileName = chosen;
    NewSetupFile = false;
    Modified = false;
    BtnRename->setEnabled(true);
    BtnSave->setEnabled(false);
    ShowInfo(LoadStr(IDS_SETUP_SAVED));
    SetCaption(chosen);
}

void TSetupEditor::ShowOnly(const std::function<void()> &show)
{
    const bool modified = Modified, saveEnabled = BtnSave->isEnabled();
    show();
    Modified = modified;
    BtnSave->setEnabled(saveEnabled);
}

void TSetupEditor::SetupChanged()
{
    Modified = true;
    BtnSave->setEnabled(true);
}

void TSetupEditor::BtnSaveClick()
{
    if (!FrameActionAllowed())
        return;
    if (NewSetupFile)
        Modified = true;
    CloseEditor();
}

void TSetupEditor::BtnCancelClick()
{
    // A recorder interval's order matters to a save only, and the close
    // question's Yes saves only once it passes: Close does not wait for it.
    QWidget *focused = focusWidget();
    if (!(focused && exitGroups_.contains(focused)) && !FrameActionAllowed())
        return;
    CloseEditor();
}

void TSetupEditor::BtnRenameClick()
{
    if (!FrameActionAllowed())
        return;
    SaveSetupFileAs();
}

bool TSetupEditor::FormCloseQuery()
{
    if (NewSetupFile && !Modified)
        return true;
    if (Modified && AskYesNo(LoadStr(IDS_SETUP_SAVE_CHANGES))) {
        // Saved (or not, after a failure): the editor stays open either way, and
        // the next Close ends it.
        if (NewSetupFile)
            SaveSetupFileAs();
        else
            SaveSetupFile();
        return false;
    }
    return true;
}

void TSetupEditor::FormClose() { BtnSave->setEnabled(false); }

bool TSetupEditor::CloseEditor()
{
    if (closed_)
        return true;
    if (!FormCloseQuery())
        return false;
    FormClose();
    closed_ = true;
    done(QDialog::Rejected);
    return true;
}

void TSetupEditor::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing: a message box over the editor brings it back
    // without moving its pages.
    if (!activated_) {
        activated_ = true;
        // An editor has no default button: Enter in a field presses none of the
        // buttons, which change the setup or open a dialog.
        for (QPushButton *b : findChildren<QPushButton *>())
            b->setAutoDefault(false);
        FitTabsToScreen(this);
        FitWindowToTitle(this);
        FitToScreen();
        // Pages whose tabs still scroll: the editor takes the screen's width, so
        // that as many tabs as it can show are in view.
        auto *pages = findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
        if (pages && pages->tabBar()->usesScrollButtons() && screen() && layout()) {
            layout()->activate();
            const int missing = pages->tabBar()->sizeHint().width() - pages->tabBar()->width();
            const int room = screen()->availableGeometry().width() - FrameWidthOf(this);
            if (missing > 0 && width() < room && maximumWidth() > width())
                resize(std::min({room, width() + missing, maximumWidth()}), height());
        }
        FormActivate();
    }
}

void TSetupEditor::FitToScreen()
{
    const QScreen *shown = screen();
    auto *pages = findChild<QTabWidget *>(QString(), Qt::FindDirectChildrenOnly);
    if (!shown || !layout() || !pages)
        return;
    const QSize frame(FrameWidthOf(this), frameGeometry().height() - height());
    const QSize room = shown->availableGeometry().size() - frame - QSize(0, kTitleBarHeight);
    layout()->activate();
    const QSize least = layout()->totalMinimumSize();
    if (least.height() <= room.height())
        return;
    // A screen lower than the editor: the content of each page scrolls under its
    // tab, the pages themselves stay the same widgets.
    for (int i = 0; i < pages->count(); ++i) {
        QWidget *page = pages->widget(i);
        QLayout *content = page->layout();
        if (!content)
            continue;
        auto *inner = new QWidget;
        inner->setObjectName(page->objectName() + QStringLiteral("Content"));
        inner->setLayout(content); // takes the layout and its widgets off the page
        auto *area = new QScrollArea(page);
        area->setObjectName(page->objectName() + QStringLiteral("Scroll"));
        area->setFrameShape(QFrame::NoFrame);
        area->setWidgetResizable(true);
        area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        area->setWidget(inner);
        auto *box = new QVBoxLayout(page);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(area);
    }
    const int bar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this);
    setMinimumWidth(least.width() + bar);
    pages->updateGeometry();
    layout()->invalidate();
    layout()->activate();
    resize(qMin(qMax(width(), least.width() + bar), room.width()), room.height());
}

void TSetupEditor::closeEvent(QCloseEvent *event)
{
    if (closed_ || CloseEditor())
        event->accept();
    else
        event->ignore();
}

void TSetupEditor::reject() { CloseEditor(); }

// ---- Exit checks -----------------------------------------------------------------

void TSetupEditor::AddExitCheck(QWidget *field, std::function<bool()> check)
{
    if (const auto it = exitChecks_.constFind(field); it != exitChecks_.constEnd())
        check = [first = *it, second = std::move(check)] { return first() && second(); };
    exitChecks_.insert(field, std::move(check));
    field->installEventFilter(this);
}

void TSetupEditor::AddIntervalCheck(TDateRangeEdit *range, QCheckBox *always)
{
    for (QWidget *part : {static_cast<QWidget *>(range->StartEdit), static_cast<QWidget *>(range->FinishEdit),
                          static_cast<QWidget *>(always)}) {
        if (!part)
            continue;
        exitGroups_.insert(part, range);
        AddExitCheck(part, [range] { return CheckIntervalOrder(*range); });
    }
    if (always)
        intervalBoxes_.insert(range, always);
}

void TSetupEditor::BringToFront(QWidget *widget)
{
    for (QWidget *child = widget, *parent = widget ? widget->parentWidget() : nullptr; parent;
         child = parent, parent = parent->parentWidget()) {
        if (auto *stack = qobject_cast<QStackedWidget *>(parent)) {
            if (auto *tabs = qobject_cast<QTabWidget *>(stack->parentWidget()))
                tabs->setCurrentWidget(child);
            else
                stack->setCurrentWidget(child);
        }
    }
}

bool TSetupEditor::RunExitCheck(QWidget *field)
{
    const auto it = exitChecks_.constFind(field);
    if (it == exitChecks_.constEnd() || checking_)
        return true;
    checking_ = true;
    const bool ok = (*it)();
    if (!ok) {
        BringToFront(field);
        field->setFocus(Qt::OtherFocusReason);
    }
    checking_ = false;
    return ok;
}

bool TSetupEditor::FrameActionAllowed()
{
    QWidget *focused = focusWidget();
    return !focused || RunExitCheck(focused);
}

bool TSetupEditor::SaveChecksPass() { return FrameActionAllowed(); }

bool TSetupEditor::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut && !checking_) {
        auto *field = qobject_cast<QWidget *>(watched);
        const auto reason = static_cast<QFocusEvent *>(event)->reason();
        // A pop-up or another window taking the focus is no leaving of the field.
        // Nor is a move between the parts of one field (a recorder interval's
        // start, finish and "always active" box).
        QWidget *group = field ? exitGroups_.value(field) : nullptr;
        QWidget *now = QApplication::focusWidget();
        const bool inside =
            group && now && (now == group || group->isAncestorOf(now) || now == intervalBoxes_.value(group));
        if (field && exitChecks_.contains(field) && reason != Qt::PopupFocusReason &&
            reason != Qt::ActiveWindowFocusReason && !inside) {
            const std::function<bool()> check = exitChecks_.value(field);
            checking_ = true;
            const bool ok = check();
            checking_ = false;
            if (!ok) {
                // Back to the field once the focus change in progress is over.
                QTimer::singleShot(0, field, [field] {
                    BringToFront(field);
                    field->setFocus(Qt::OtherFocusReason);
                });
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace tw
