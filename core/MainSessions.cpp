// The main window's part of running a session: it owns the session engine and
// gives it its timer, the scheduler page's abort button and the questions before
// operations that need the line; the engine's lines go to today's log view. And
// what the scheduler page asks of the window.
#include "core/Main.h"
#include "core/PageRecovery.h"
#include "core/PageScheduler.h"
#include "sitemap/SiteNavigation.h"

#include "model/StringIds.h"
#include "sessions/KzbError.h"
#include "sessions/SchedulerLog.h"
#include "sessions/Session.h"
#include "sitemap/EditSession.h"
#include "platform/Dialogs.h"
#include "platform/LineWait.h"
#include "sessions/StringIds.h"

#include <QPushButton>
#include <QStackedWidget>
#include <QSystemTrayIcon>
#include <QToolButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>
#include <memory>

namespace tw {

namespace {

// The window's reactions to the engine.
class TMainSessionWindow : public tw::TSessionWindow {
public:
    explicit TMainSessionWindow(TMainForm &form) : form_(form) {}
    void SessionTimerChanged(bool on, int intervalMs) override
    {
        form_.TimerRunSession->setInterval(intervalMs);
        if (on)
            form_.TimerRunSession->start();
        else
            form_.TimerRunSession->stop();
    }
    void UpdateStatusBar() override { form_.UpdateStatusBar(); }
    void UpdateControls() override { form_.UpdateControls(); }
    void AbortButtonEnabled(bool enabled) override { form_.SchedulerPage->BtnAbort->setEnabled(enabled); }
    void FillRecoveryList() override { form_.Recovery->FillRecoveryList(); }
    void FillLoaderRecoveryList() override { form_.Recovery->FillLoaderRecoveryList(); }
    void StatusMessage(const QString &text) override { form_.StatusBar->showMessage(text); }
    void ClearAlertQueue() override
    {
        form_.SchedulerPage->State.AlertQueue.clear();
        form_.SchedulerPage->Scheduler().SaveQueue();
    }
    void RunNodesChanged() override { form_.SchedulerPage->Scheduler().NoteEngineRun(*form_.SessionEngine); }

private:
    TMainForm &form_;
};

// What the scheduler page asks of the window.
class TMainSchedulerPageHost : public tw::TSchedulerPageHost {
public:
    explicit TMainSchedulerPageHost(TMainForm &form) : form_(form) {}
    int InstanceNumber() const override { return form_.InstanceNumber; }
    QString ProgramFolder() const override { return form_.ProgramFolder; }
    bool SessionRunning() const override { return form_.SessionRunning(); }
    bool Closing() const override { return form_.Closing(); }
    void StartSession() override { form_.StartSession(); }
    void AddSchedulerLog(const QString &text, int color, bool bold) override
    {
        form_.AddSchedulerLog(text, false, color, bold, false);
    }
    tw::TSchedulerLog &SchedulerLog() override
    {
        form_.CreateSessionEngine();
        return *form_.SchedulerLog;
    }
    void AbortSession() override
    {
        if (form_.SessionEngine)
            form_.SessionEngine->AbortSession();
    }
    void UpdateControls() override { form_.UpdateControls(); }
    bool PageShown() const override { return form_.Notebook->currentIndex() == pgScheduler; }
    bool WindowShown() const override { return form_.isVisible() && !form_.HiddenInTray; }
    void ShowTrayHint(const QString &hint) override
    {
        if (form_.HiddenInTray)
            form_.TrayIcon->setToolTip(hint);
    }
    int CountRunningInstances() override { return form_.CountRunningInstances(); }
    bool ScheduleNowEnabled() const override { return form_.BtnScheduleNow->isEnabled(); }
    QList<TNodeWait> NodeWaits() const override
    {
        return form_.SessionEngine ? form_.SessionEngine->NodeWaits() : QList<TNodeWait>();
    }
    QWidget *DialogParent() override { return &form_; }
    TAlertServer &AlertServer() override { return *form_.ServerSocket; }

private:
    TMainForm &form_;
};

} // namespace

void TMainForm::BuildSchedulerPage()
{
    SchedulerPageHost = std::make_unique<TMainSchedulerPageHost>(*this);
    SchedulerPage = new TPageScheduler(SiteDb, Settings, *SchedulerPageHost, this);
}

void TMainForm::CreateSessionEngine()
{
    if (SessionEngine)
        return;
    CreateLineOpener();
    SchedulerLog = std::make_unique<tw::TSchedulerLog>();
    SchedulerLog->StatusMessage = [this](const QString &text) { StatusBar->showMessage(text); };
    SessionClock = std::make_unique<tw::TSessionClock>();
    SessionWindow = std::make_unique<TMainSessionWindow>(*this);
    SchedulerPage->AttachSchedulerLog(*SchedulerLog);
    SessionEngine = std::make_unique<tw::TSessionEngine>(SiteDb, *Line, *SchedulerLog, *SessionClock, *SessionWindow);
    // The session dialog asks for the loader through the missing-loader dialog.
    tw::TNewSessionDlg::setMissingLoaderPrompt(tw::RunMissingLoaderPrompt);
}

void TMainForm::AddSchedulerLog(const QString &text, bool withArgs, int color, bool bold, bool toSessionFile)
{
    CreateSessionEngine();
    TSessionDescr *session = SessionEngine->Session();
    QString line = text;
    if (withArgs) {
        const int i = SessionEngine->SessionNodeIndex;
        const auto &nodes = SessionEngine->SessionNodes;
        line = tw::Format(text, {session ? session->Name : QString(),
                                 i >= 0 && i < nodes.size() ? nodes[i].NodeName : QString()});
    }
    SchedulerLog->ErrorColor = Settings.ColorErrLog;
    SchedulerLog->Add(line, color, bold, toSessionFile ? session : nullptr);
}

void TMainForm::StartSession()
{
    SchedulerPage->CheckLogDayChange();
    CreateSessionEngine();
    const QString session = SchedulerPage->FirstScheduledSession();
    // Nothing starts while the window closes.
    if (session.isEmpty() || SessionEngine->Running() || closeStage_ > 0)
        return;
    tw::TSessionSettings &s = SessionEngine->Settings;
    s.InstanceNumber = InstanceNumber;
    s.Detailed = Settings.Detailed;
    s.SyncKZBLoader = Settings.SyncKZBLoader;
    s.TimeOutKZBLoader = Settings.TimeOutKZBLoader;
    s.CheckDuplicates = Settings.CheckDuplicates;
    s.KzbLoaderPath = Settings.KzbLoaderPath;
    s.ModemAuto = Settings.ModemAuto;
    s.BackCompatibility = Settings.BackCompatibility;
    s.DataBlockSize = Settings.DataBlockSize;
    s.ErrorColor = Settings.ColorErrLog;
    const TSchedulerState &state = SchedulerPage->State;
    SessionEngine->Start(session, state.SessionDueTime, state.AlertNodeName, state.RunNodes);
    UpdateStatusBar();
    UpdateControls();
}

void TMainForm::TimerRunSessionTimer()
{
    if (!SessionEngine || !TimerRunSession->isActive() || TimerBusy)
        return;
    TimerBusy = true;
    SessionEngine->Step();
    TimerBusy = false;
}

bool TMainForm::SessionRunning() const { return SessionEngine && SessionEngine->Running(); }

bool TMainForm::WorkOnStack() const
{
    return TimerBusy || (SessionEngine && SessionEngine->InStep()) || LineWaitDepth() > 0 || ModalDepth() > 0;
}

bool TMainForm::ConfirmStopRunningSession()
{
    if (!SessionRunning())
        return true;
    if (!SessionEngine->ConfirmStopRunningSession())
        return false;
    if (!SessionRunning())
        return true;
    if (WorkOnStack()) {
        // The step on the stack returns first (its waits were ended), then the
        // session ends at its next ticks; the command is not carried out under it.
        ShowInfo(LoadStr(IDS_SES_STOPPING_RETRY));
        return false;
    }
    // Nothing waits: the aborted session ends here, in order, before the command.
    TimerBusy = true;
    SessionEngine->RunToEnd();
    TimerBusy = false;
    return !SessionRunning();
}

void TMainForm::CloseInOrder(bool endSignal)
{
    if (closeStage_ > 0 || closed_)
        return;
    closeStage_ = 1;
    if (SessionEngine)
        SessionEngine->RequestAbort(endSignal ? tw::TSessionEngine::TAbortCause::EndSignal
                                              : tw::TSessionEngine::TAbortCause::ProgramClose);
    AbortLineWaits();
    // The calls on the stack return first; then the session runs its last states
    // (one per pass: a state may still wait for the line, and the pass then only
    // waits for it), and the window closes once nothing is left. A session that
    // does not end within its bound is left as it stands.
    auto *waiter = new QTimer(this);
    waiter->setInterval(10);
    auto passes = std::make_shared<int>(0);
    connect(waiter, &QTimer::timeout, this, [this, waiter, passes] {
        if (WorkOnStack())
            return;
        if (SessionRunning() && ++*passes < 2000) {
            TimerBusy = true;
            SessionEngine->Step();
            TimerBusy = false;
            return;
        }
        waiter->stop();
        waiter->deleteLater();
        closeStage_ = 2;
        close();
    });
    waiter->start();
}

} // namespace tw
