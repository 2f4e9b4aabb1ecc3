/*
 * Runs the KZB loader once more for a single recovery entry inside a fixed-size dialog driven by a
 * one-second timer, then turns the run's result into a change of the recovery table.
 * SetRecoveryEntry sets the entry and the wait before the form is shown. The first show starts the
 * countdown, and each tick moves RecoveryStep from 0 through 3 to 10, where the Close button
 * appears. Closing earlier asks the operator, and an aborted or timed-out loader goes to
 * WatchGivenUpLoader. ApplyKzbRecoveryResult takes a result code and an acknowledge path and
 * deletes, updates or replaces the matching table entry.
 */
#include "sessions/RecoveryKZB.h"

#include "model/AppSettings.h"
#include "model/KzbFiles.h"
#include "model/MainSite.h"
#include "model/Utils.h"
#include "platform/Dialogs.h"
#include "platform/Processes.h"
#include "sessions/Session.h"
#include "sessions/StringIds.h"

#include <QCloseEvent>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace tw {

TRecoveryKZBForm::TRecoveryKZBForm(const TKzbRecoverySettings &settings, QWidget *owner, TSessionClock *clock)
    : QDialog(owner), settings_(settings), clock_(clock)
{
    setObjectName(QStringLiteral("RecoveryKZBForm"));
    setWindowTitle(LoadStr(IDS_REC_KZB_CAPTION));
    // A title and nothing else: no close box, no minimise or maximise button.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, false);
    setWindowFlag(Qt::WindowCloseButtonHint, false);
    setWindowFlag(Qt::WindowSystemMenuHint, false);
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    OfferNoMinimiseOrMaximise(this);
    setFixedSize(393, 209);
    RichEdit = new QTextEdit(this);
    RichEdit->setObjectName(QStringLiteral("RichEdit"));
    RichEdit->setReadOnly(true);
    RichEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // The dialog has a fixed size: as lines come (or wrap), the newest stays in view.
    QScrollBar *scroll = RichEdit->verticalScrollBar();
    connect(scroll, &QScrollBar::rangeChanged, scroll, [scroll](int, int max) { scroll->setValue(max); });
    Bar = new QProgressBar(this);
    Bar->setObjectName(QStringLiteral("Bar"));
    Bar->setTextVisible(false);
    lblTime = new QLabel(this);
    lblTime->setObjectName(QStringLiteral("lblTime"));
    lblTime->setAlignment(Qt::AlignCenter);
    BtnClose = new QPushButton(LoadStr(IDS_REC_KZB_CLOSE), this);
    BtnClose->setObjectName(QStringLiteral("BtnClose"));
    BtnClose->hide();
    TimerRecovKZB = new QTimer(this);
    TimerRecovKZB->setObjectName(QStringLiteral("TimerRecovKZB"));
    // The handler stops the timer on entry and restarts it only at its end. A slow tick, such as
    // the two-second delay in step 3, therefore never queues a second tick behind it.
    TimerRecovKZB->setInterval(1000);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(RichEdit, 1);
    layout->addWidget(Bar);
    layout->addWidget(lblTime);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(BtnClose);
    buttons->addStretch(1);
    layout->addLayout(buttons);

    connect(TimerRecovKZB, &QTimer::timeout, this, &TRecoveryKZBForm::TimerRecovKZBTimer);
    connect(BtnClose, &QPushButton::clicked, this, &TRecoveryKZBForm::BtnCloseClick);
}

TRecoveryKZBForm::~TRecoveryKZBForm() = default;

TDateTime TRecoveryKZBForm::now() const { return clock_ ? clock_->Now() : tw::Now(); }

// Call this before the first show, because FormActivate reads SecondsLeft only once. With a null
// entry, RecoveryEntry stays empty and step 2 ends with ResultNotStarted.
void TRecoveryKZBForm::SetRecoveryEntry(const TRecovKZBDescr *entry, int minutes)
{
    RecoveryEntry.reset();
    if (entry)
        RecoveryEntry = *entry;
    SecondsLeft = minutes * 60;
}

void TRecoveryKZBForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TRecoveryKZBForm::FormActivate()
{
    // showEvent fires on every show, and this flag keeps a later show from restarting the
    // countdown and clearing the log.
    if (activated_)
        return;
    activated_ = true;
    RecoveryStep = 0;
    totalSeconds_ = SecondsLeft;
    started_ = now();
    // A negative wait becomes an empty bar, not a negative range. With SecondsLeft at 0 or below,
    // step 3 times out on its first poll.
    Bar->setMaximum(std::max(SecondsLeft, 0));
    Bar->setValue(std::max(SecondsLeft, 0));
    RichEdit->clear();
    if (RecoveryEntry) {
        addLine(Format(IDS_REC_KZB_CODE_NAME, {RecoveryEntry->NodeName}));
        addLine(Format(IDS_REC_KZB_FILE_NAME, {RecoveryEntry->ReportFile}));
        addLine(Format(IDS_REC_KZB_DATABASE, {RecoveryEntry->Database}));
        addLine(QString());
    }
    TimerRecovKZB->start();
    lblTime->setText(Format(IDS_REC_KZB_REMAINING_MIN, {SecondsLeft / 60}));
}

void TRecoveryKZBForm::addLine(const QString &text, bool error)
{
    QTextCursor cursor(RichEdit->document());
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    if (error)
        format.setForeground(ColorFromRef(settings_.ErrorColor));
    // The first line fills the empty document's existing block and each later line opens a new
    // block, so the log never starts with a blank line.
    if (!RichEdit->document()->isEmpty())
        cursor.insertBlock(QTextBlockFormat(), format);
    else
        cursor.setCharFormat(format);
    // The loader's message is outside text: plain text, one line.
    QString plain = text;
    for (QChar &c : plain)
        if (c.unicode() < 0x20)
            c = QLatin1Char(' ');
    cursor.insertText(plain, format);
}

void TRecoveryKZBForm::TimerRecovKZBTimer()
{
    TimerRecovKZB->stop();
    // The bar shows the count from before this tick's decrement.
    Bar->setValue(std::clamp(SecondsLeft, 0, Bar->maximum()));
    // One second per tick, or what the clock says has passed when ticks came late.
    const qint64 elapsed = std::llround((now() - started_) * 86400.0);
    // Example: with 300 seconds and ticks at 1, 2 and then 5 seconds, the counts are
    // min(299,299)=299, min(298,298)=298 and then min(297,295)=295. The count catches up with the
    // clock instead of drifting behind it.
    SecondsLeft = int(std::min<qint64>(SecondsLeft - 1, totalSeconds_ - elapsed));
    if (SecondsLeft >= 60)
        lblTime->setText(Format(IDS_REC_KZB_REMAINING_MIN_SEC, {SecondsLeft / 60, SecondsLeft % 60}));
    else
        lblTime->setText(Format(IDS_REC_KZB_REMAINING_SEC, {SecondsLeft}));

    switch (RecoveryStep) {
    case 0:
        addLine(LoadStr(IDS_REC_KZB_RUNNING));
        addLine(LoadStr(IDS_SES_WAIT_LOADER));
        addLine(QString());
        RecoveryStep = 1;
        break;
    // Step 1 only lets one tick pass, so the job is written on the third tick, after the start
    // lines have been shown.
    case 1:
        RecoveryStep = 2;
        break;
    case 2: {
        TKzbJobFile job;
        if (RecoveryEntry
            && WriteLoaderJobForRecovery(*RecoveryEntry, settings_.KzbLoaderPath, settings_.CheckDuplicates, now(),
                                         job, StartError)) {
            KzbAckPath = job.AckPath;
            Loader = job.Process;
            // Until its answer is acted on, a kill of the program leaves the
            // loader to the next start.
            NoteLoaderUnderWay(Loader, KzbAckPath, RecoveryEntry->NodeName, RecoveryEntry->ReportFile);
            RecoveryStep = 3;
        } else {
            // Also reached when no entry was set.
            RecoveryResult = ResultNotStarted;
            RecoveryStep = 10;
            const QString program = RecoveryLoaderProgram(settings_.KzbLoaderPath);
            // A loader that is there but was not given the job: the reason.
            addLine(IsUsableLoaderProgram(program) && !StartError.isEmpty() ? StartError
                                                                            : Format(IDS_REC_KZB_NO_LOADER, {program}));
        }
        break;
    }
    case 3: {
        // The two-second delay goes through the form's clock when one is given, as now() does.
        const TKzbAnswer answer = ReadLoaderAcknowledge(KzbAckPath, [this] {
            if (clock_)
                clock_->DelaySeconds(2, 0);
            else
                DelaySeconds(2, 0);
        });
        // Time left decides first: once SecondsLeft reaches 0 the run counts as timed out even if
        // an answer is already there, and the loader is watched as given up.
        const bool timedOut = SecondsLeft <= 0;
        if (answer.Pending && !timedOut)
            break;
        if (timedOut) {
            RecoveryResult = ResultTimeout;
            addLine(LoadStr(IDS_SES_KZB_TIMEOUT), true);
            // Given up on: the entry keeps waiting for its answer.
            WatchGivenUpLoader(Loader, KzbAckPath, RecoveryEntry->NodeName, RecoveryEntry->ReportFile);
        } else if (KzbAnswerSucceeded(answer)) {
            RecoveryResult = ResultSuccess;
            addLine(LoadStr(IDS_SES_KZB_OK));
        } else {
            RecoveryResult = ResultFailure;
            addLine(LoadStr(IDS_SES_KZB_ERROR) + QLatin1Char(' ') + answer.Message
                        + Format(LoadStr(IDS_SES_EXIT_CODE), {answer.ExitCode}),
                    true);
        }
        // This form's handle is dropped on every outcome of the poll. Any further watching goes
        // through WatchGivenUpLoader.
        Loader.reset();
        RecoveryStep = 10;
        break;
    }
    default:
        break;
    }
    // Step 10 returns without restarting the timer, so the countdown ends here and FormClose then
    // lets the dialog close without asking.
    if (RecoveryStep == 10) {
        BtnClose->show();
        Bar->setValue(0);
        Bar->hide();
        lblTime->clear();
        return;
    }
    TimerRecovKZB->start();
}

void TRecoveryKZBForm::BtnCloseClick() { close(); }

bool TRecoveryKZBForm::FormClose()
{
    // A finished run and a form that was never shown close without the question.
    if (!TimerRecovKZB->isActive() && RecoveryStep == 10)
        return true;
    if (!activated_)
        return true;
    if (!AskYesNo(LoadStr(IDS_SES_ABORT_QUESTION)))
        return false;
    TimerRecovKZB->stop();
    RecoveryResult = ResultAborted;
    RecoveryStep = 10;
    // Without an entry, the loader is watched with no node or report name.
    if (RecoveryEntry)
        WatchGivenUpLoader(Loader, KzbAckPath, RecoveryEntry->NodeName, RecoveryEntry->ReportFile);
    else
        WatchGivenUpLoader(Loader, KzbAckPath);
    Loader.reset();
    return true;
}

void TRecoveryKZBForm::closeEvent(QCloseEvent *event)
{
    if (!FormClose()) {
        event->ignore();
        return;
    }
    event->accept();
    // Only success maps to Accepted. RecoveryResult tells the other outcomes apart.
    done(RecoveryResult == ResultSuccess ? Accepted : Rejected);
}

// Escape reaches QDialog::reject rather than closeEvent, so this override asks the same abort
// question before closing.
void TRecoveryKZBForm::reject()
{
    if (FormClose())
        QDialog::reject();
}

void ApplyKzbRecoveryResult(TSiteDatabase &db, const QString &key, int result, const QString &ackPath)
{
    // The entry of the key as the table holds it now, before a new answer is added
    // at the end (it may name the same report).
    int index = -1;
    const bool found = db.FindKzbRecovery(key, index);
    // Both removals act only on the entry and acknowledge file found before any new entry is
    // appended.
    auto removeEntry = [&db, found, index] {
        if (found)
            db.KzbRecoveries().Delete(index);
    };
    auto removeAck = [&ackPath] {
        if (!ackPath.isEmpty() && QFileInfo::exists(ackPath))
            QFile::remove(ackPath);
    };
    switch (result) {
    case TRecoveryKZBForm::ResultSuccess:
        removeEntry();
        removeAck();
        break;
    case TRecoveryKZBForm::ResultTimeout:
    case TRecoveryKZBForm::ResultAborted: {
        // Without the entry or an acknowledge path there is nothing to point at, so the table is
        // left as it is.
        if (!found || ackPath.isEmpty())
            break;
        TRecovKZBDescr &entry = *db.KzbRecoveries()[index];
        entry.AcknowledgeFile = ackPath;
        // An abort keeps the entry's existing message and exit code; only a time-out overwrites
        // them.
        if (result == TRecoveryKZBForm::ResultTimeout) {
            entry.ExitCode = -1;
            entry.ErrorMessage = LoadStr(IDS_SES_KZB_TIMEOUT);
        }
        db.KzbRecoveries().Touch();
        TKzbAnswer answer;
        QString node;
        // An answer already in the file settles the entry at once. The answer and node it returns
        // are not used here.
        SettleLateLoaderAnswer(db, ackPath, answer, node);
        break;
    }
    case TRecoveryKZBForm::ResultNotStarted:
        break; // nothing ran: the entry stays as it was
    // ResultFailure and any other code come here. The old entry goes only when the new answer was
    // added as a whole entry, and its index stays valid because the new one is appended after it.
    default: {
        if (ackPath.isEmpty())
            break;
        TKzbEntryError kind = TKzbEntryError::None;
        QString error;
        if (AddKzbRecoveryEntry(db, ackPath, kind, error)) {
            removeEntry();
            removeAck();
        }
        break;
    }
    }
}

} // namespace tw
