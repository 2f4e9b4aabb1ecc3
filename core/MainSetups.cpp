// The main window's setup commands: the Setup menu's editors and the
// communication page's Receive and Send of the connected unit's setup.
#include "core/Main.h"

#include "panel/CommPage.h"
#include "panel/CommPanel.h"
#include "model/Utils.h"

#include "model/Utils.h"
#include "panel/Setup.h"
#include "panel/StringIds.h"
#include "platform/Dialogs.h"
#include "setups/SetupPWHDlg.h"
#include "setups/SetupTRSDlg.h"
#include "setups/SetupVQMDlg.h"

#include <QAction>
#include <QFileInfo>
#include <QListWidget>

#include <memory>

namespace tw {


void TMainForm::RunNewSetup(int moduleType)
{
    Comm->SetReadTimers(false);
    try {
        ShowSetupEditor(moduleType, QString());
    } catch (...) {
        // An editor that fails is freed without a box.
        LogCaughtFailure("ShowSetupEditor");
    }
    Comm->SetReadTimers(true);
}

void TMainForm::RunOpenSetup(int moduleType)
{
    Comm->SetReadTimers(false);
    const QString file = PromptOpenFile(this, OpenSetupDlgTitle, SetupFolders.Open, OpenSetupDlgFilter);
    if (!file.isEmpty()) {
        SetupFolders.Open = QFileInfo(file).absolutePath();
        try {
            ShowSetupEditor(moduleType, file);
        } catch (...) {
            LogCaughtFailure("ShowSetupEditor");
        }
    }
    Comm->SetReadTimers(true);
}

void TMainForm::ShowSetupEditor(int moduleType, const QString &fileName)
{
    std::unique_ptr<TSetupEditor> editor;
    switch (moduleType) {
    case mtPWH:
        editor = std::make_unique<TPWHSetupDlg>(this, SetupFolders);
        break;
    case mtTRS:
        editor = std::make_unique<TTRSSetupDlg>(this, SetupFolders);
        break;
    case mtVQM:
        editor = std::make_unique<TVQMSetupDlg>(this, SetupFolders);
        break;
    default:
        return;
    }
    if (fileName.isEmpty())
        editor->NewSetup();
    else if (!editor->OpenSetupFile(fileName))
        return;
    ExecModal(editor.get());
    repaint();
}

namespace {

// What a setup transfer needs of the open line's connection.
struct TTransferLine {
    TComDescr Com;
    TRasDescr Ras;
    QString NodeName;
};

} // namespace

// Runs the transfer dialog; true when it failed on the unit's side (the caller
// then closes the line).
static bool RunSetupTransfer(TMainForm &form, int moduleType, bool receive, const QString &file)
{
    TTransferLine line;
    if (form.Link.QuickConnected || !form.Link.CurrentNode) {
        line.Com = form.Settings.QuickConnect;
        line.Ras = form.Settings.QuickConnectTcp;
    } else {
        const TNodeDescr *node = &*form.Link.CurrentNode;
        line.Com = node->Com;
        line.Ras = node->Ras;
        line.NodeName = node->Name;
    }
    TSetupDlg dlg(&form, form.Link, form.SocketDial.get());
    dlg.Prepare(moduleType, receive, file, form.Link.ClientSocket, &line.Ras.tcpmode,
                receive ? QString() : line.NodeName, line.Com, form.Link.LinkViaModem);
    ExecModal(&dlg);
    form.repaint();
    return dlg.Failed;
}

void TMainForm::BtnReadSetupClick()
{
    Comm->SetReadTimers(false);
    const QString file =
        WithSetupExtension(PromptSaveFile(this, OpenSetupDlgTitle, SetupFolders.Save, OpenSetupDlgFilter));
    if (!file.isEmpty()) {
        SetupFolders.Save = QFileInfo(file).absolutePath();
        // The module item chosen on the page, or else the module the unit runs.
        const int item = VertListViewComm->selectedItems().isEmpty() ? -1 : VertListViewComm->currentRow();
        const int moduleType = item >= mtPWH && item <= mtFLK ? item : ModeToSetupType(Link.UnitModel);
        if (RunSetupTransfer(*this, moduleType, true, file)) {
            Disconnect();
            return;
        }
        Comm->Reconnected();
    }
    Comm->SetReadTimers(true);
}

void TMainForm::BtnSendSetupClick()
{
    Comm->SetReadTimers(false);
    if (AskYesNo(LoadStr(IDS_SETUP_SEND_ERASES), MsgType::Confirmation)) {
        const QString file = PromptOpenFile(this, OpenSetupDlgTitle, SetupFolders.Open, OpenSetupDlgFilter);
        if (!file.isEmpty()) {
            SetupFolders.Open = QFileInfo(file).absolutePath();
            if (RunSetupTransfer(*this, ModeToSetupType(Link.UnitModel), false, file)) {
                Disconnect();
                return;
            }
            // A VQM setup sent over TCP/IP opened the socket again.
            Comm->Reconnected();
        }
    }
    Comm->SetReadTimers(true);
}

} // namespace tw
