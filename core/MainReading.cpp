// The manual reading of the main window: the read buttons and the recovery list
// run the reading window of panel/ReadArchives.h on the open line.
#include "core/Main.h"
#include "core/PageRecovery.h"

#include "link/Connect.h"
#include "link/DialSocket.h"
#include "link/RecorderFlags.h"
#include "platform/Dialogs.h"
#include "panel/CommPanel.h"
#include "panel/ReadArchiveName.h"
#include "panel/ReadArchives.h"
#include "sessions/KzbError.h"
#include "sessions/Login.h"
#include "sessions/Session.h"

namespace tw {

namespace {

TReadingEnv readingEnv(TMainForm &form)
{
    form.CreateSessionEngine();
    TReadingEnv env;
    env.Link = &form.Link;
    env.Db = &form.SiteDb;
    if (TSocketDial *dial = form.SocketDial.get()) {
        env.ReconnectSocket = [dial] { return dial->ReconnectSocket(); };
        // Only on a line that still holds the lock it held when the reading
        // began: a line closed meanwhile gave it back, and only Connect opens it
        // again.
        const bool locked = form.Line && form.Line->LineLocked();
        env.RestoreSocket = [&form, dial, locked](const QString &address) {
            if (locked && !form.Line->LineLocked())
                return false;
            TDialSocketForm connect(&form, *dial);
            dial->SetInstrumentSocketAddress(form.Link.ClientSocket, address);
            StartLanSocketConnect(connect);
            return ExecModal(&connect) == mrOk;
        };
    }
    env.LoaderInsert = form.SessionEngine ? &form.SessionEngine->KzbLoaderInsert : nullptr;
    env.Transfer.BackCompatibility = form.Settings.BackCompatibility;
    env.Transfer.DataBlockSize = form.Settings.DataBlockSize;
    env.Transfer.InstanceNumber = form.InstanceNumber;
    env.CheckDuplicates = form.Settings.CheckDuplicates;
    env.WaitForLoader = form.Settings.SyncKZBLoader;
    env.LoaderTimeoutMinutes = form.Settings.TimeOutKZBLoader;
    env.FillRecoveryList = [&form] { form.Recovery->FillRecoveryList(); };
    env.FillLoaderRecoveryList = [&form] { form.Recovery->FillLoaderRecoveryList(); };
    env.RepaintMainWindow = [&form] { form.repaint(); };
    env.LineLost = [&form] {
        form.Comm->SetReadTimers(false);
        form.Comm->ClearOnDisconnect();
        form.UpdateStatusBar();
        form.UpdateControls();
    };
    // The wizard's login and missing-loader dialogs are the session layer's.
    TArchiveForm::setLoginPrompt(RunReadingLoginPrompt);
    TArchiveForm::setMissingLoaderPrompt(RunMissingLoaderPrompt);
    return env;
}

// The live reading stops while a manual reading runs, and starts again (when the
// line is still open and its page shown) once it has ended: the reading sends a
// block request in one step and takes its answer in the next, and a live request
// between the two would take the answer meant for it.
class TLiveReadingPaused {
public:
    explicit TLiveReadingPaused(TMainForm &form) : form_(form) { form_.Comm->SetReadTimers(false); }
    ~TLiveReadingPaused() { form_.Comm->SetReadTimers(true); }
    TLiveReadingPaused(const TLiveReadingPaused &) = delete;
    TLiveReadingPaused &operator=(const TLiveReadingPaused &) = delete;

private:
    TMainForm &form_;
};

TArchiveFlags recorderFlags(const TMainForm &form)
{
    TArchiveFlags flags{};
    for (int i = 0; i < kArchiveCount && i < kArchiveSlots; ++i)
        flags[size_t(i)] = form.Recorder.ArchiveRecorder[i];
    return flags;
}

} // namespace

bool TMainForm::StartArchiveReading(int moduleType, const std::array<quint8, 14> &selected)
{
    TReadingEnv env = readingEnv(*this);
    TReadingSource source;
    source.QuickConnected = Link.QuickConnected;
    // The reading's node is the line's own copy of the connected node, kept here
    // for the whole reading (its waits may connect the line again).
    const std::optional<TNodeDescr> node = Link.CurrentNode;
    if (!Link.QuickConnected && node)
        source.Node = &*node;
    source.QuickCom = Settings.QuickConnect;
    source.QuickRas = Settings.QuickConnectTcp;
    source.ProgramFolder = ProgramFolder;
    source.KzbLoaderPath = Settings.KzbLoaderPath;
    source.RecorderOn = Recorder.RecorderOn;
    source.ArchiveRecorder = recorderFlags(*this);
    const TLiveReadingPaused paused(*this);
    return tw::StartArchiveReading(this, env, source, moduleType, selected);
}

void TMainForm::StartRecoveryReading(const QString &key)
{
    TReadingEnv env = readingEnv(*this);
    const TLiveReadingPaused paused(*this);
    tw::StartRecoveryReading(this, env, Recorder.RecorderOn, recorderFlags(*this), key);
}

} // namespace tw
