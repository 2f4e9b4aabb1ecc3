#include "panel/ReadArchives.h"

#include "link/ArchiveFiles.h"
#include "link/HandOffAnswer.h"
#include "link/Read.h"
#include "link/RecorderNotes.h"
#include "model/ConnectionSummary.h"
#include "model/KzbFiles.h"
#include "model/Launch.h"
#include "model/MainSite.h"
#include "model/ReadingReport.h"
#include "link/StringIds.h"
#include "model/StringIds.h"
#include "model/Utils.h"
#include "panel/ReadArchiveName.h"
#include "panel/StringIds.h"
#include "platform/AnsiText.h"
#include "platform/DateTime.h"
#include "platform/Dialogs.h"
#include "platform/PlainText.h"
#include "platform/FilePaths.h"

#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtEndian>

#include <algorithm>

namespace tw {

namespace {

// The default loader database of a new reading.

bool plainFileName(const QString &name)
{
    return !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\')) && name != QLatin1String(".")
        && name != QLatin1String("..");
}

} // namespace

bool RecoveryEntryNamesSafe(const TRecovDescr &entry)
{
    QString report = entry.ReportFile;
    report.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (!QDir::isAbsolutePath(report) || report.endsWith(QLatin1Char('/')))
        return false;
    for (const QString &name : entry.ArchiveFiles)
        if (!name.isEmpty() && !plainFileName(name))
            return false;
    return true;
}

// --- The window ----------------------------------------------------------------------

namespace {
// The activity column's width at the start, and the least it keeps.
constexpr int kActivityWidth = 260;
} // namespace

TReadForm::TReadForm(QWidget *owner, TReadingEnv &env)
    : QDialog(owner), env_(env), readingMark_(env.Transfer.InstanceNumber)
{
    if (env_.Db)
        recovery_ = std::make_unique<TReadingRecovery>(*env_.Db);
    setObjectName(QStringLiteral("ReadForm"));
    setWindowTitle(LoadStr(IDS_RD_CAPTION));
    auto *box = new QVBoxLayout(this);
    ListBuild = new QTreeWidget;
    ListBuild->setObjectName(QStringLiteral("ListBuild"));
    ListBuild->setRootIsDecorated(false);
    ListBuild->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListBuild->setEditTriggers(QAbstractItemView::NoEditTriggers);
    ListBuild->setHeaderLabels({LoadStr(IDS_RD_COL_ACTIVITY), LoadStr(IDS_RD_COL_REPORT)});
    ListBuild->setColumnWidth(0, kActivityWidth);
    ListBuild->setMinimumSize(440, 220);
    box->addWidget(ListBuild);

    auto *grid = new QGridLayout;
    BarCurrent = new QProgressBar;
    BarCurrent->setObjectName(QStringLiteral("BarCurrent"));
    BarTotal = new QProgressBar;
    BarTotal->setObjectName(QStringLiteral("BarTotal"));
    for (QProgressBar *bar : {BarCurrent, BarTotal}) {
        bar->setRange(0, 100);
        bar->setTextVisible(false);
    }
    LabelCurVal = new QLabel(QStringLiteral("0 %"));
    LabelCurVal->setObjectName(QStringLiteral("LabelCurVal"));
    LabelTotVal = new QLabel(QStringLiteral("0 %"));
    LabelTotVal->setObjectName(QStringLiteral("LabelTotVal"));
    // Room for "100%" from the start: the percentages never wait for the layout
    // to widen them, nor move the bars.
    for (QLabel *percent : {LabelCurVal, LabelTotVal}) {
        const QString shown = percent->text();
        percent->setText(QStringLiteral("100%"));
        percent->setMinimumWidth(percent->sizeHint().width());
        percent->setText(shown);
        percent->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    grid->addWidget(new QLabel(LoadStr(IDS_RD_CURRENT)), 0, 0);
    grid->addWidget(BarCurrent, 0, 1);
    grid->addWidget(LabelCurVal, 0, 2);
    grid->addWidget(new QLabel(LoadStr(IDS_RD_TOTAL)), 1, 0);
    grid->addWidget(BarTotal, 1, 1);
    grid->addWidget(LabelTotVal, 1, 2);
    box->addLayout(grid);

    auto *buttons = new QHBoxLayout;
    BtnAbort = new QPushButton(LoadStr(IDS_RD_ABORT));
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    BtnClose = new QPushButton(LoadStr(IDS_RD_CLOSE));
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->hide();
    buttons->addStretch();
    buttons->addWidget(BtnAbort);
    buttons->addWidget(BtnClose);
    buttons->addStretch();
    box->addLayout(buttons);
    connect(BtnAbort, &QPushButton::clicked, this, &TReadForm::BtnAbortClick);
    connect(BtnClose, &QPushButton::clicked, this, [this] { done(mrOk); });

    // No fixed pause between two steps: the next one runs as soon as the events
    // that came meanwhile (the Abort click, repaints) are handled.
    TimerRead = new QTimer(this);
    TimerRead->setObjectName(QStringLiteral("TimerRead"));
    TimerRead->setInterval(0);
    connect(TimerRead, &QTimer::timeout, this, &TReadForm::TimerReadTimer);
}

TReadForm::~TReadForm()
{
    TimerRead->stop();
    reader_ = nullptr;
    descr_ = nullptr;
    driver_.reset();
}

TRecovDescr *TReadForm::Record() const { return record_; }

bool TReadForm::Running() const { return descr_ && !BtnAbort->isHidden(); }

TKZBLoaderInsert &TReadForm::Insert() { return env_.LoaderInsert ? *env_.LoaderInsert : ownInsert_; }

void TReadForm::NewArchiveDescr(std::unique_ptr<TRecovDescr> record, const QByteArray &status, bool checkCarrier)
{
    ResumeReading = false;
    if (!recovery_)
        return; // no recovery list: nothing may be read
    recovery_->StartNew(std::move(record));
    InitDescr(*recovery_->Record(), status, checkCarrier);
}

bool TReadForm::NewArchiveDescr(const QString &key, const QByteArray &status, bool checkCarrier)
{
    ResumeReading = true;
    if (!recovery_ || !recovery_->StartResume(key))
        return false;
    InitDescr(*recovery_->Record(), status, checkCarrier);
    return true;
}

void TReadForm::InitDescr(TRecovDescr &record, const QByteArray &status, bool checkCarrier)
{
    record_ = &record;
    TReadingStart start;
    start.Line = env_.Link;
    start.Settings = env_.Transfer;
    start.ReconnectSocket = env_.ReconnectSocket;
    start.Resume = ResumeReading;
    start.CheckModemCall = checkCarrier;
    start.CheckResume = true;
    start.ForLoader = record.Kzb.InsertIntoKzb;
    start.Options.ConfirmEnableRecorder = [] { return AskYesNo(LoadStr(IDS_RD_ASK_RECORDER)); };
    start.ListChanged = [this] {
        if (env_.FillRecoveryList)
            env_.FillRecoveryList();
    };
    driver_ = std::make_unique<TReadingDriver>(*recovery_, std::move(start));
    descr_ = &driver_->Descr();
    reader_ = &driver_->Reader();
    // A transfer that cannot begin (no room, a file) is told when the window shows.
    driver_->Begin(status);
    UserAborted = false;
    ReadFailed = false;
    ReadingUnfinished = true;
}

void TReadForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing starts the reading; a question box closing over the
    // window changes nothing.
    if (!activated_)
        FormActivate();
}

void TReadForm::FormActivate()
{
    activated_ = true;
    NothingKept = false;
    DataDiscarded = false;
    for (const QString &note : StartNotes)
        AddRow(note);
    const bool initFailed = !descr_ || descr_->DiskFull || descr_->FileFailed;
    if (initFailed && descr_)
        ShowError(descr_->ArchiveCaption);
    BtnAbort->setVisible(!initFailed);
    BtnClose->setVisible(initFailed);
    BtnClose->setDefault(initFailed);
    ReadState = rsDisableRecorder;
    if (!initFailed)
        TimerRead->start();
}

namespace {
// A long activity (a message with a path, with its icon) widens its column as far
// as the Report column keeps its room in view; what is longer still ends in "..."
// and reads whole in its tooltip.
void fitActivity(QTreeWidget *list, QTreeWidgetItem *item)
{
    SetCellTips(item);
    const int need = list->sizeHintForIndex(list->model()->index(list->indexOfTopLevelItem(item), 0)).width();
    int report = list->header()->sectionSizeHint(1);
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        report = std::max(report, list->sizeHintForIndex(list->model()->index(row, 1)).width());
    const int room = std::max(list->viewport()->width() - report, kActivityWidth);
    const int width = std::min(need, room);
    if (width > list->columnWidth(0))
        list->setColumnWidth(0, width);
}
} // namespace

QTreeWidgetItem *TReadForm::AddRow(const QString &caption)
{
    auto *item = new QTreeWidgetItem(ListBuild, {caption});
    fitActivity(ListBuild, item);
    ListBuild->scrollToItem(item);
    CurrentItem = item;
    return item;
}

void TReadForm::SetResult(const QString &text, int image)
{
    if (!CurrentItem)
        return;
    CurrentItem->setText(1, text);
    CurrentItem->setData(1, Qt::UserRole, image);
    // The style's icons are loaded once: loading decodes their images.
    if (image == 0 || image == 1) {
        QIcon &icon = image == 0 ? iconDone_ : iconFailed_;
        if (icon.isNull())
            icon = style()->standardIcon(image == 0 ? QStyle::SP_DialogApplyButton : QStyle::SP_DialogCancelButton);
        CurrentItem->setIcon(0, icon);
    } else {
        CurrentItem->setIcon(0, QIcon());
    }
    fitActivity(ListBuild, CurrentItem);
}

void TReadForm::EndButtons()
{
    BtnAbort->hide();
    BtnClose->show();
    // At the end Enter closes the window.
    BtnClose->setDefault(true);
    BtnClose->setFocus();
    TimerRead->stop();
}

void TReadForm::TimerReadTimer()
{
    if (stepBusy_)
        return;
    TimerRead->stop();
    // Abort pressed during a step is asked now; the reading goes on when the
    // operator keeps it.
    const auto askPending = [this] {
        abortPending_ = false;
        BtnAbortClick();
        if (!BtnAbort->isHidden() && isVisible())
            TimerRead->start();
    };
    if (abortPending_) {
        askPending();
        return;
    }
    stepBusy_ = true;
    RunState();
    stepBusy_ = false;
    if (abortPending_ && !BtnAbort->isHidden()) {
        askPending();
        return;
    }
    abortPending_ = false;
    if (closeAfterAbort_) {
        // The close box was pressed as the last step ended the reading.
        closeAfterAbort_ = false;
        if (BtnAbort->isHidden()) {
            done(mrOk);
            return;
        }
    }
    if (!BtnAbort->isHidden())
        TimerRead->start();
}

void TReadForm::RunState()
{
    using D = TReadingDriver;
    TRArchiveDescr &d = *descr_;
    // The window's own steps at the reading's end.
    switch (ReadState) {
    case rsSwapArchives: FinishReading(); return;
    case rsCompleted: CompleteReading(); return;
    case rsFailed: HandleFailed(); return;
    default: break;
    }
    switch (driver_->Phase()) {
    case D::phCheckResume: {
        const D::TStep step = driver_->ResumeChecked(CheckRecoveryFile());
        if (step.Stop) {
            // What was read is not dropped: the run says so.
            d.ArchiveCaption = LoadStr(IDS_RD_RECOVERY_KEPT);
            StopWithFailure(true, step.Stop.Unfinished, step.Stop.DataWritten);
            return;
        }
        ReadState = StateOf(driver_->Phase());
        return;
    }
    case D::phFinishResume:
        recoveryFinished_ = true;
        NothingKept = FinishRecoveryFile();
        ReadState = StateOf(driver_->Phase());
        return;
    case D::phOpenArchive:
        EraseFailed = false;
        break;
    case D::phArchiveDone:
        SetResult(LoadStr(IDS_RD_DONE), 0);
        break;
    default:
        break;
    }
    const D::TStep step = driver_->Step();
    if (step.Busy())
        return;
    ShowStep(step);
    if (step.Stop) {
        if (step.Stop.Kind == D::skTransfer)
            HandleFailed();
        else
            StopWithFailure(true, step.Stop.Unfinished, step.Stop.DataWritten);
        return;
    }
    ReadState = StateOf(driver_->Phase());
}

// The rows of what a step of the reading did.
void TReadForm::ShowStep(const TReadingDriver::TStep &step)
{
    using D = TReadingDriver;
    using R = TArchiveReader;
    TRArchiveDescr &d = *descr_;
    TRecovDescr &rec = *record_;
    switch (step.Phase) {
    case D::phDisableRecorder:
    case D::phEnableRecorder:
        ShowRecorderStep(step.Event, step.Phase == D::phEnableRecorder ? IDS_RD_ENABLING : IDS_RD_DISABLING);
        break;
    case D::phReadStatus:
        AddRow(LoadStr(IDS_RD_STATUS));
        SetResult(LoadStr(step.Stop ? IDS_RD_FAIL : IDS_RD_DONE), step.Stop ? 1 : 0);
        break;
    case D::phOpenArchive:
        switch (step.Event) {
        case R::evArchiveEmpty:
            AddRow(d.ArchiveCaption);
            SetResult(LoadStr(IDS_RD_EMPTY), 1);
            break;
        case R::evArchiveSkipped:
        case R::evFailed:
            AddRow(ArchiveLabel(rec.ModuleType, step.Archive));
            if (step.Event == R::evArchiveSkipped)
                SetResult(LoadStr(IDS_RD_EMPTY), 1);
            break;
        case R::evArchiveOpened:
            AddRow(d.ArchiveCaption);
            BlockStartTime.start();
            BlockStartBytes = std::max(0, rec.BytesRead);
            displayed_.invalidate();
            SetResult(QStringLiteral(" "), -1);
            ShowProgress();
            break;
        default:
            break;
        }
        break;
    case D::phReadBlock:
        // The display follows a few times a second, and at the archive's end: a
        // fast line stores thousands of blocks a second.
        if (!step.Stop
            && (step.Event == R::evArchiveComplete || !displayed_.isValid() || displayed_.elapsed() >= 100)) {
            displayed_.start();
            ShowProgress();
            ShowTransferRate();
        }
        break;
    case D::phArchiveDone:
        EraseFailed = step.Event == R::evEraseFailed;
        // An erase refused before it went to the unit has no row: the stop
        // that follows says why.
        if (step.EraseAsked) {
            AddRow(LoadStr(IDS_RD_ERASING) + ArchiveLabel(rec.ModuleType, step.Archive));
            SetResult(LoadStr(EraseFailed ? IDS_RD_FAIL : IDS_RD_DONE), EraseFailed ? 1 : 0);
        }
        break;
    default:
        break;
    }
}

int TReadForm::StateOf(int phase) const
{
    using D = TReadingDriver;
    switch (phase) {
    case D::phDisableRecorder: return rsDisableRecorder;
    case D::phCheckResume: return rsCheckRecovery;
    case D::phFinishResume: return rsFinishRecovery;
    case D::phReadStatus: return rsReadStatus;
    case D::phOpenArchive: return rsOpenArchive;
    case D::phReadBlock: return rsReadBlock;
    case D::phRetryBlock: return rsRetryBlock;
    case D::phArchiveDone: return rsArchiveDone;
    case D::phNextArchive: return rsNextArchive;
    case D::phEnableRecorder: return rsEnableRecorder;
    case D::phFinish: return rsSwapArchives;
    default: return rsFailed;
    }
}

void TReadForm::FinishReading()
{
    TRecovDescr &rec = *record_;
    Insert().Active = 0;
    const TReadingDriver::TEnd end = driver_->End(ReadFailed);
    if (end.CompactFailed) {
        AddRow(end.CompactError);
        SetResult(LoadStr(IDS_RD_FAIL), 1);
    }
    if (end.NothingRead) {
        EndNothingRead();
        return;
    }
    // The loader finds the report written. A reading without its report is
    // not done: it stays on the recovery list, as one the operator stopped.
    if (!WriteReport()) {
        EndRows(LoadStr(IDS_RD_OP_ABORTED), true);
        ReadState = rsFailed;
        MoveToRecoveryList();
        return;
    }
    if (rec.Kzb.InsertIntoKzb)
        RunLoader();
    ReadState = rsCompleted;
}

void TReadForm::EndRows(const QString &last, bool unfinished)
{
    AddRow(QString());
    AddRow(last);
    EndButtons();
    ReadFailed = false;
    ReadingUnfinished = unfinished;
}

void TReadForm::EndNothingRead()
{
    // The rows said each archive was empty; nothing is left to list or hand on.
    EndRows(LoadStr(IDS_RD_NOTHING_READ), false);
    ReadState = rsCompleted;
    moved_ = true;
    if (recovery_)
        recovery_->EndHold();
}

void TReadForm::CompleteReading()
{
    // An entry that could not be read further completed nothing: its run
    // ends as the box that said so began.
    EndRows(LoadStr(recoveryFinished_ ? IDS_RD_OP_ABORTED
                                      : loaderFailed_ ? IDS_RD_COMPLETED_NOT_HANDED : IDS_RD_COMPLETED),
            false);
    QString error;
    bool ran = false;
    if (!RunConverter(error, &ran)) {
        AddRow(QString());
        AddRow(error);
        SetResult(LoadStr(IDS_RD_FAIL), 1);
    }
    MoveToRecoveryList();
    if (!loaderSucceeded_.isEmpty()) {
        // Forgotten before its answer goes: a kill between leaves an answer no
        // one reads, never a hand-off that seems unanswered.
        LoaderAnswered(loaderSucceeded_);
        QFile::remove(loaderSucceeded_);
        loaderSucceeded_.clear();
    }
    // Only a converter that took the reading over closes the window: else
    // the result stays to be read, with Close.
    if (ran)
        done(mrOk);
}

bool TReadForm::ShowRecorderStep(int event, int captionId)
{
    const bool failed = event == TArchiveReader::evFailed;
    if (event == TArchiveReader::evRecorderSwitched || failed) {
        AddRow(LoadStr(captionId));
        SetResult(LoadStr(failed ? IDS_RD_FAIL : IDS_RD_DONE), failed ? 1 : 0);
    }
    return !failed;
}

void TReadForm::StopWithFailure(bool failed, bool unfinished, bool dataWritten)
{
    RestoreRecorders();
    LogFailure();
    ReadFailed = failed;
    ReadingUnfinished = unfinished;
    ReadState = rsFailed;
    // Data already on the disk keep their report and, when some are missing,
    // their recovery entry.
    if (dataWritten)
        MoveToRecoveryList();
    NoteLineLost();
}

void TReadForm::RestoreRecorders()
{
    if (!reader_ || !reader_->RecordersOff())
        return;
    const bool attempt = !reader_->EnableFailed();
    if (attempt)
        AddRow(LoadStr(IDS_RD_ENABLING));
    const TReadingDriver::TRecorderRestore restore = driver_->RestoreRecorders();
    if (restore.Event == TArchiveReader::evBusy)
        return;
    const bool switched = restore.Switched();
    if (attempt) {
        SetResult(LoadStr(switched ? IDS_RD_DONE : IDS_RD_FAIL), switched ? 0 : 1);
        if (!switched && CurrentItem)
            CurrentItem->setToolTip(1, restore.Error);
    }
    if (!switched) {
        AddRow(LoadStr(IDS_RD_RECORDERS_OFF));
        SetResult(LoadStr(IDS_RD_FAIL), 1);
    }
}

void TReadForm::LogFailure()
{
    AddRow(QString());
    AddRow(descr_->ArchiveCaption);
    AddRow(LoadStr(IDS_RD_OP_ABORTED));
    EndButtons();
}

void TReadForm::HandleFailed()
{
    TRArchiveDescr &d = *descr_;
    SetResult(LoadStr(IDS_RD_FAIL), 1);
    RestoreRecorders();
    AddRow(QString());
    AddRow(d.ArchiveCaption);
    ReadFailed = true;
    ReadingUnfinished = true;
    ReadState = rsFailed;
    EndButtons();
    MoveToRecoveryList();
    if (!UserAborted && reportWritten_ && ReadingUnfinished && record_ && record_->Kzb.InsertIntoKzb && recovery_) {
        QString report, error;
        if (recovery_->BuildPartial(report, &error)) {
            // The entry changed with the container: its file follows at once.
            SaveRecoveries();
            Insert().ReportFile = report;
            Insert().Active = 1;
            RunLoader();
        } else if (!error.isEmpty()) {
            AddRow(error);
            SetResult(LoadStr(IDS_RD_FAIL), 1);
        }
    }
    Insert().Active = 0;
    AddRow(LoadStr(IDS_RD_OP_ABORTED));
    NoteLineLost();
}

void TReadForm::NoteLineLost()
{
    if (env_.LineLost && env_.Link && !env_.Link->OnLine)
        env_.LineLost();
}

bool TReadForm::WriteReport()
{
    QString error;
    if (recovery_ && recovery_->WriteReport(&error))
        return true;
    AddRow(RecoveryStepText(TRecoveryStep::ReportNotWritten, record_ ? record_->ReportFile : QString(), error));
    SetResult(LoadStr(IDS_RD_FAIL), 1);
    return false;
}

bool TReadForm::EarlierHandOffAnswered()
{
    // A partial container's hand-off is of a report of its own.
    if (!ResumeReading || Insert().Active || !recovery_ || !env_.Db)
        return true;
    const TEarlierHandOffResult earlier = SettleEarlierHandOff(*env_.Db, *recovery_);
    if (!earlier.Line.isEmpty())
        AddRow(earlier.Line);
    if (earlier.MayHandOn())
        return true;
    if (env_.FillRecoveryList)
        env_.FillRecoveryList();
    if (earlier.State == TEarlierHandOff::Succeeded) {
        SetResult(LoadStr(IDS_RD_DONE), 0);
        return false;
    }
    // Its loader is still at work: the reading stays on the list, naming it.
    SetResult(LoadStr(IDS_RD_FAIL), 1);
    loaderFailed_ = true;
    handOffUnkept_ = true;
    return false;
}

void TReadForm::RunLoader()
{
    if (!EarlierHandOffAnswered())
        return;
    AddRow(LoadStr(IDS_RD_EXEC_LOADER));
    QString error;
    TKzbJobValues job;
    TKzbJobFile written;
    const TDateTime now = Now();
    const bool started = WriteLoaderJobForReading(*record_, Insert(), env_.Transfer.InstanceNumber,
                                                  env_.CheckDuplicates, now, error, &job,
                                                  env_.WaitForLoader ? &written : nullptr, env_.Db);
    SetResult(LoadStr(started ? IDS_RD_DONE : IDS_RD_FAIL), started ? 0 : 1);
    if (started) {
        if (env_.WaitForLoader)
            WaitForLoader(job, written);
        return;
    }
    if (CurrentItem)
        CurrentItem->setToolTip(1, error);
    // The reading is for the database: a hand-off that did not start is kept on
    // the loader recovery list, where the operator can run it again.
    KeepHandOff(job, error, -1, QString());
}

void TReadForm::KeepHandOff(const TKzbJobValues &job, const QString &reason, int exitCode, const QString &line)
{
    loaderFailed_ = true;
    QString entryError;
    if (!env_.Db || !AddKzbRecoveryEntryForJob(*env_.Db, job, Now(), reason, entryError, exitCode)) {
        if (!line.isEmpty())
            AddRow(line);
        AddRow(Format(IDS_RD_KZB_ENTRY_FAILED, {entryError}));
        SetResult(LoadStr(IDS_RD_FAIL), 1);
        NoteHandOffUnkept();
        return;
    }
    AddRow(line.isEmpty() ? LoadStr(IDS_RD_KZB_ADDED) : line + QLatin1Char(' ') + LoadStr(IDS_RD_KZB_ADDED));
    SaveLoaderList();
}

void TReadForm::NoteHandOffUnkept()
{
    // A partial container's hand-off is not the reading's: its entry keeps the rest.
    if (!Insert().Active)
        handOffUnkept_ = true;
}

bool TReadForm::SaveLoaderList()
{
    QString saveError;
    const bool saved = env_.Db && env_.Db->SaveKzbRecoveryFile(&saveError);
    if (!saved) {
        AddRow(Format(IDS_LINK_KZB_LIST_NOT_SAVED, {saveError}));
        SetResult(LoadStr(IDS_RD_FAIL), 1);
    }
    if (env_.FillLoaderRecoveryList)
        env_.FillLoaderRecoveryList();
    return saved;
}

void TReadForm::WaitForLoader(TKzbJobValues job, const TKzbJobFile &written)
{
    const QString ack = written.AckPath;
    AddRow(LoadStr(IDS_RD_WAIT_LOADER));
    // Until its answer is acted on, a kill of the program leaves the loader, and
    // the hand-off with its job, to the next start.
    NoteLoaderUnderWay(written.Process, ack, job.NodeName, job.QvlFilename, job);
    QElapsedTimer waited;
    waited.start();
    const qint64 limitMs = qint64(env_.LoaderTimeoutMinutes) * 60000;
    TKzbAnswer answer;
    bool ended = false; // the operator ended the wait
    for (;;) {
        answer = ReadLoaderAcknowledge(ack, [] { DelaySeconds(2, 0); });
        if (!answer.Pending || waited.elapsed() >= limitMs)
            break;
        if (abortPending_) {
            // Abort while the loader has the reading: the wait ends, the reading
            // stays whole.
            abortPending_ = false;
            if (AskYesNo(LoadStr(IDS_RD_ASK_ABORT))) {
                ended = true;
                break;
            }
            closeAfterAbort_ = false;
        }
        DelaySeconds(0, 250);
    }
    if (answer.Pending) {
        // Given up on: kept on the loader list, naming this answer, which settles
        // the entry if it still comes.
        SetResult(LoadStr(IDS_RD_FAIL), 1);
        const QString reason = LoadStr(ended ? IDS_RD_KZB_GIVEN_UP : IDS_RD_KZB_TIMEOUT);
        KeepHandOff(job, reason, -1, reason);
        // With no loader entry made, the reading's own entry names the answer:
        // the reading is not handed on again before it is read.
        if (handOffUnkept_ && record_)
            record_->HandOffAck = ack;
        WatchGivenUpLoader(written.Process, ack, job.NodeName, job.QvlFilename);
        return;
    }
    if (KzbAnswerSucceeded(answer)) {
        SetResult(LoadStr(IDS_RD_DONE), 0);
        AddRow(LoadStr(IDS_RD_KZB_OK));
        loaderSucceeded_ = ack;
        return;
    }
    SetResult(LoadStr(IDS_RD_FAIL), 1);
    const QString failure = LoadStr(IDS_RD_KZB_ERROR) + QLatin1Char(' ') + answer.Message
        + Format(LoadStr(IDS_RD_EXIT_CODE), {answer.ExitCode});
    loaderFailed_ = true;
    TKzbEntryError kind = TKzbEntryError::None;
    QString error;
    if (env_.Db && AddKzbRecoveryEntry(*env_.Db, ack, kind, error)) {
        AddRow(failure + QLatin1Char(' ') + LoadStr(IDS_RD_KZB_ADDED));
        if (SaveLoaderList()) {
            QFile::remove(ack);
            LoaderAnswered(ack);
        }
        return;
    }
    if (kind == TKzbEntryError::MissingField || kind == TKzbEntryError::BadValue) {
        // An answer that does not repeat the job whole: the entry is made from the
        // job as it was handed over, with the loader's code and message.
        AddRow(Format(IDS_RD_KZB_ENTRY_FROM_JOB, {ack}));
        SetResult(LoadStr(IDS_RD_FAIL), 1);
        KeepHandOff(job, answer.Message, answer.ExitCode, failure);
        QFile::remove(ack);
        LoaderAnswered(ack);
        return;
    }
    AddRow(failure);
    SetResult(LoadStr(IDS_RD_FAIL), 1);
    AddRow(Format(IDS_RD_KZB_ENTRY_FAILED, {error}));
    SetResult(LoadStr(IDS_RD_FAIL), 1);
    NoteHandOffUnkept();
    // No entry: the answer stays where it is, named by the row above.
    LoaderAnswered(ack);
}

void TReadForm::SaveRecoveries()
{
    QString error;
    if (recovery_ && !recovery_->SaveList(error)) {
        AddRow(Format(IDS_LINK_RECOVERY_NOT_SAVED, {error}));
        SetResult(LoadStr(IDS_RD_FAIL), 1);
    }
}

bool TReadForm::CheckRecoveryFile()
{
    using D = TReadingDriver;
    const D::TResumeCheck check = driver_->CheckResume();
    if (!check.Resumed)
        return true;
    AddRow(LoadStr(IDS_RD_CHECKING));
    bool go = false;
    switch (check.Verdict) {
    case D::rvGo: go = true; break;
    case D::rvAsk: go = AskYesNo(LoadStr(IDS_RD_ASK_CHANGED)); break;
    case D::rvCutKept:
    case D::rvErasedKept:
        ShowError(LoadStr(check.UnitEmpty ? IDS_RD_RECOVERY_EMPTY_KEPT : IDS_RD_RECOVERY_MODIFIED_KEPT));
        break;
    case D::rvChanged:
        ShowError(LoadStr(check.UnitEmpty ? IDS_RD_RECOVERY_EMPTY : IDS_RD_RECOVERY_MODIFIED));
        break;
    }
    SetResult(LoadStr(go ? IDS_RD_DONE : IDS_RD_FAIL), go ? 0 : 1);
    return go;
}

bool TReadForm::PartialDataKept() const { return driver_ && driver_->PartialDataKept(); }

bool TReadForm::FinishRecoveryFile() { return driver_->FinishResume(); }

void TReadForm::ShowProgress()
{
    const int current = reader_->CurrentPercent();
    const int total = reader_->TotalPercent();
    // Only a change is painted.
    if (current != CurrentPercent || LabelCurVal->text() != QString::number(current) + QLatin1Char('%')) {
        CurrentPercent = current;
        BarCurrent->setValue(current);
        LabelCurVal->setText(QString::number(current) + QLatin1Char('%'));
    }
    if (total != TotalPercent || LabelTotVal->text() != QString::number(total) + QLatin1Char('%')) {
        TotalPercent = total;
        BarTotal->setValue(total);
        LabelTotVal->setText(QString::number(total) + QLatin1Char('%'));
    }
}

void TReadForm::ShowTransferRate()
{
    if (!BlockStartTime.isValid())
        return;
    const qint64 ms = BlockStartTime.elapsed();
    // Only what this run read: a resumed archive starts with the bytes of earlier runs.
    const double rate = ms > 0 ? double(std::max(0, record_->BytesRead - BlockStartBytes)) / double(ms) : 0.0;
    SetResult(Format(IDS_RD_RATE, {rate}), -1);
}

bool TReadForm::RunConverter(QString &error, bool *ran)
{
    if (ran)
        *ran = false;
    if (record_->ModuleType != mtVQM)
        return true;
    const QString folder = env_.ConverterFolder.isEmpty() ? ProgramExecutableFolder() : env_.ConverterFolder;
    // No converter installed: the conversion is not set up, and the reading that
    // succeeded ends as one (only a converter that is there and fails to start is
    // an error).
    if (!QFileInfo::exists(folder + kConverterProgramName))
        return true;
    const bool started = StartProgram(folder + kConverterProgramName,
                                      {ChangeFileExt(record_->ReportFile, QStringLiteral(".rpy"))}, QString(), &error);
    if (ran)
        *ran = started;
    return started;
}

bool TReadForm::DeletePartialFiles()
{
    // What the unit still holds goes; what it erased stays (only this computer
    // holds it).
    return recovery_ && recovery_->Discard(descr_->TargetFolder, descr_->TempFileName);
}

bool TReadForm::AskAbort()
{
    if (stepBusy_) {
        // Asked once the step under way is back.
        abortPending_ = true;
        return false;
    }
    const bool wasRunning = TimerRead->isActive();
    TimerRead->stop();
    if (AskYesNo(LoadStr(IDS_RD_ASK_ABORT)))
        return true;
    if (wasRunning)
        TimerRead->start();
    return false;
}

void TReadForm::BtnAbortClick()
{
    if (Running() && AskAbort()) {
        ConfirmAbort();
        // Asked through the close box: the window closes after the questions.
        if (closeAfterAbort_) {
            closeAfterAbort_ = false;
            done(mrCancel);
        }
        return;
    }
    if (!abortPending_)
        closeAfterAbort_ = false;
}

void TReadForm::ConfirmAbort(bool ask)
{
    TimerRead->stop();
    SetResult(LoadStr(IDS_RD_ABORTED), 1);
    driver_->Abort();
    RestoreRecorders();
    AddRow(QString());
    AddRow(LoadStr(IDS_RD_USER_ABORTED));
    if (ask && !AskYesNo(LoadStr(IDS_RD_ASK_KEEP))) {
        if (DeletePartialFiles())
            AddRow(LoadStr(IDS_RD_ERASED_KEPT));
        else
            DataDiscarded = true;
    }
    ReadFailed = false;
    ReadingUnfinished = !DataDiscarded;
    EndButtons();
    UserAborted = true;
    MoveToRecoveryList();
}

void TReadForm::MoveToRecoveryList()
{
    if (moved_ || !record_ || !recovery_)
        return;
    moved_ = true;
    reportWritten_ = WriteReport();
    if (ResumeReading && (NothingKept || DataDiscarded))
        QFile::remove(record_->ReportFile);
    // Data missing, or a hand-off that no loader entry holds: the entry with the
    // reading's key gets the record (added for a new reading); done (or nothing
    // kept): the entry, if any, leaves the list.
    const bool keep = ReadingUnfinished || handOffUnkept_;
    QString error;
    const TRecoveryStep step = keep ? recovery_->Keep(descr_, error) : recovery_->Complete(error);
    if (step != TRecoveryStep::Done) {
        AddRow(RecoveryStepText(step, record_->ReportFile, error));
        SetResult(LoadStr(IDS_RD_FAIL), 1);
        if (step == TRecoveryStep::TableFull)
            return;
    } else if (keep && !ReadingUnfinished) {
        AddRow(LoadStr(IDS_RD_HANDOFF_KEPT));
        SetResult(LoadStr(IDS_RD_FAIL), 1);
    }
    // Its end is on the disk: the reading is no longer in progress for any copy.
    recovery_->EndHold();
    if (env_.FillRecoveryList)
        env_.FillRecoveryList();
}

void TReadForm::done(int result)
{
    if (Running()) {
        if (stepBusy_) {
            // Closed from inside a step (the program ends): the reading stops
            // after it, keeping what was read.
            abortPending_ = false;
            reader_->Abort();
        }
        ConfirmAbort(false);
    }
    TimerRead->stop();
    ResultFailed = ReadFailed;
    ResultUnfinished = ReadingUnfinished;
    QDialog::done(result);
}

void TReadForm::reject()
{
    // The close box: Abort while the reading runs, else Close.
    if (!Running()) {
        done(mrOk);
        return;
    }
    // During a step the question waits until the step is back (AskAbort); the
    // window closes then, as it does at once between two steps.
    closeAfterAbort_ = true;
    if (!AskAbort()) {
        if (!abortPending_)
            closeAfterAbort_ = false;
        return;
    }
    closeAfterAbort_ = false;
    ConfirmAbort();
    done(mrCancel);
}

// --- The two ways in -----------------------------------------------------------------

bool StartArchiveReading(QWidget *owner, TReadingEnv &env, const TReadingSource &source, int moduleType,
                         const std::array<quint8, 14> &selected)
{
    // No archive to read (the boxes ticked are greyed): no reading, so no report
    // that names an archive it did not read.
    if (std::none_of(selected.begin(), selected.end(), [](quint8 on) { return on != 0; }))
        return true;
    TSiteDatabase &db = *env.Db;
    if (db.Recoveries().IsFull()) {
        ShowError(LoadStr(IDS_STRUCTURE_FULL));
        return true;
    }
    const bool quick = source.QuickConnected || !source.Node;
    if (!quick && !QFileInfo(source.Node->ArchivesPath).isDir()) {
        ShowError(Format(IDS_RD_INVALID_FOLDER, {source.Node->Name}));
        return true;
    }
    auto rec = std::make_unique<TRecovDescr>();
    rec->ModuleType = moduleType;
    for (int i = 0; i < kArchiveCount; ++i)
        rec->ReadArchive[size_t(i)] = selected[size_t(i)] ? 1 : 0;
    rec->ArchiveRecorder = source.ArchiveRecorder;
    rec->FirstArchiveRecorder = source.ArchiveRecorder;
    rec->RecorderOn = source.RecorderOn ? 1 : 0;
    rec->FirstRecorderOn = rec->RecorderOn;
    if (quick) {
        rec->NodeName = QuickNodeName();
        rec->ReportFile = source.ProgramFolder + QStringLiteral("Archives/Quick");
        rec->Com = source.QuickCom;
        rec->Ras = source.QuickRas;
    } else {
        const TNodeDescr &node = *source.Node;
        rec->NodeName = node.Name;
        rec->NodeDescription = node.Description;
        QString path = node.ArchivesPath;
        if (!path.endsWith(QLatin1Char('/')) && !path.endsWith(QLatin1Char('\\')))
            path += QLatin1Char('/');
        rec->ReportFile = path + node.ArchivesSeed;
        rec->Com = node.Com;
        rec->Ras = node.Ras;
    }
    if (TUnitLink *link = env.Link)
        SetReadingUnit(*rec, *link);
    rec->Kzb = TKzbDescr();
    rec->Kzb.LoaderProgram = source.KzbLoaderPath + kLoaderProgramName;
    rec->Kzb.RemotePCName = QStringLiteral("localhost");
    rec->Kzb.Database = kDefaultDatabase;
    rec->Kzb.NewCampaign = 1;

    {
        TArchiveForm wizard(owner);
        wizard.InitFromRecord(rec.get(), &db);
        const int result = ExecModal(&wizard);
        if (env.RepaintMainWindow)
            env.RepaintMainWindow();
        if (result != mrOk)
            return true;
    }

    // An earlier reading of the folder keeps its files and its recovery entry:
    // the reading claims names after them when it starts (TReadingRecovery).

    const int linkMode = rec->Ras.tcpmode;
    const QString address = linkMode == lmLanSocket ? rec->Ras.tcpipeth : rec->Ras.tcpipser;

    // Handed to the loader, this reading replaces the node's earlier ones on the
    // list, except those holding archives the unit erased since: they stay.
    QStringList purged;
    if (rec->Kzb.InsertIntoKzb) {
        // What the loader answered to their earlier hand-offs comes first.
        for (const TEarlierHandOffResult &earlier : SettleEarlierHandOffs(db, {rec->NodeName}))
            purged << earlier.Line;
        // An earlier reading with data of the unit goes only when the unit holds it still.
        TUnitHoldings unit;
        if (env.Link) {
            unit.SerialNumber = UnitSerialNumber(*env.Link);
            unit.Status = QByteArray(reinterpret_cast<const char *>(env.Link->UnitStatus.Data), kStatusSize);
        }
        const TNodeEntries entries = TReadingRecovery(db).PurgeNodeEntries({rec->NodeName}, env.Link ? &unit : nullptr);
        purged += entries.Lines();
        if (!entries.SaveError.isEmpty())
            purged << Format(IDS_LINK_RECOVERY_NOT_SAVED, {entries.SaveError});
        if ((!entries.Dropped.isEmpty() || !entries.NotHeld.isEmpty()) && env.FillRecoveryList)
            env.FillRecoveryList();
    }

    bool failed = false;
    bool aborted = false;
    {
        TReadForm form(owner, env);
        const QByteArray status = env.Link ? QByteArray(reinterpret_cast<const char *>(env.Link->UnitStatus.Data),
                                                        kStatusSize)
                                           : QByteArray(kStatusSize, '\0');
        form.NewArchiveDescr(std::move(rec), status, env.Link && env.Link->LinkViaModem);
        form.StartNotes = purged;
        ExecModal(&form);
        if (env.RepaintMainWindow)
            env.RepaintMainWindow();
        failed = form.ResultFailed;
        aborted = form.UserAborted;
    }

    if (linkMode != lmSerial && aborted && env.RestoreSocket && !env.RestoreSocket(RemoveBlanks(address)))
        return false;
    return !failed;
}

void StartRecoveryReading(QWidget *owner, TReadingEnv &env, bool recorderOn, const TArchiveFlags &archiveRecorder,
                          const QString &key)
{
    TSiteDatabase &db = *env.Db;
    int index = -1;
    if (!db.FindRecovery(key, index))
        return;
    if (!RecoveryEntryNamesSafe(*db.Recoveries()[index])) {
        ShowError(LoadStr(IDS_RD_BAD_ENTRY));
        return;
    }
    // A reading is never filed under a node that is not the one it was read from:
    // one whose node has left the Sites Map, or whose name now names another
    // node, is not continued.
    switch (db.RecoveryNode(*db.Recoveries()[index])) {
    case TSiteDatabase::TRecoveryNode::Found: break;
    case TSiteDatabase::TRecoveryNode::Gone:
        ShowError(Format(IDS_RD_NODE_GONE, {db.Recoveries()[index]->NodeName}));
        return;
    case TSiteDatabase::TRecoveryNode::Another:
        ShowError(Format(IDS_RD_NODE_ANOTHER, {db.Recoveries()[index]->NodeName}));
        return;
    }
    if (env.Link && env.Link->OnLine) {
        // The request waits: the entry is looked up again after it.
        TUnitLink &link = *env.Link;
        QString error;
        const bool identified = ReadIdentification(link, error);
        // A unit another copy holds: the line is closed already.
        if (!identified && link.Request.Error == leUnitHeld) {
            ShowError(error);
            return;
        }
        if (!db.FindRecovery(key, index))
            return;
        TRecovDescr &e = *db.Recoveries()[index];
        // The entry's file goes on only with the bytes of its own unit, known by
        // a serial number on both sides. An entry that holds nothing of a unit
        // yet takes the one on the line.
        QString otherUnit;
        if (!HasReadingUnit(e) && !HasReadingData(e)) {
            if (identified) {
                const QString firmware = e.FirmwareVersion;
                SetReadingUnit(e, link);
                if (!firmware.isEmpty())
                    e.FirmwareVersion = firmware;
            }
        } else if (!identified || !SameReadingUnit(e, UnitSerialNumber(link), &otherUnit)) {
            ShowError(identified ? otherUnit : error);
            return;
        }
    }
    TRecovDescr &entry = *db.Recoveries()[index];
    entry.ArchiveRecorder = archiveRecorder;
    entry.RecorderOn = recorderOn ? 1 : 0;
    TReadForm form(owner, env);
    const QByteArray status = env.Link
        ? QByteArray(reinterpret_cast<const char *>(env.Link->UnitStatus.Data), kStatusSize)
        : QByteArray(kStatusSize, '\0');
    if (!form.NewArchiveDescr(key, status, env.Link && env.Link->LinkViaModem))
        return;
    ExecModal(&form);
    if (env.RepaintMainWindow)
        env.RepaintMainWindow();
}

} // namespace tw
