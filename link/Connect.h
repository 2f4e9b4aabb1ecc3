#pragma once
// Opening and closing the line to one unit: over a serial cable, a modem call, TCP/IP
// on the LAN or TCP/IP behind a dial-up connection, for a node of the site map or
// for the quick connection. TLineOpener keeps the members of the main window that
// describe the open line (the rest lives in TUnitLink) and is the link's owner: the
// main window owns one, forwards its Connect, Quick and Disconnect commands to it and
// implements TLineWindow for the reactions of its pages.
#include "model/SiteRecords.h"
#include "link/UnitLink.h"

#include <QString>
#include <QStringList>

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace tw {

class TTapi;
class TSocketDial;

class TSiteDatabase;

// What the main window does around the line. Every member has a harmless default.
class TLineWindow {
public:
    virtual ~TLineWindow() = default;
    virtual QWidget *Window() { return nullptr; }
    virtual void InitOnlinePanel() {}
    virtual void SetReadTimers(bool on) { Q_UNUSED(on); }
    virtual void UpdateStatusBar() {}
    virtual void UpdateControls() {}
    virtual void ShowGsmPanel(bool show) { Q_UNUSED(show); }
    virtual void ClearGpsTexts() {}
    virtual void ShowCalibrationControls(bool show) { Q_UNUSED(show); }
    virtual void ShowModelPanel() {}
    virtual void ClearDisplay() {}
    virtual void ShowUnitIdentity() {}
    virtual void ClearMeasuresGrid() {}
    virtual void ShowUnitClock() {}
    virtual void ShowArchiveStatus() {}
    virtual void RepaintPending() {}
    virtual bool SessionTimerEnabled() const { return false; }
    virtual void ShowUpgradeNotice() {}
};

class TLineOpener : public TLinkOwner {
public:
    TLineOpener(TUnitLink &link, TTapi &tapi, TSocketDial &dial, TLineWindow *window = nullptr);
    ~TLineOpener() override;
    TLineOpener(const TLineOpener &) = delete;
    TLineOpener &operator=(const TLineOpener &) = delete;

    TUnitLink &Link;
    TTapi &Tapi;
    TSocketDial &Dial;
    TLineWindow *Window;

    int CurrentNodeIndex = -1;        // node of the open line; -1 the quick connection
    bool QuickConnected = false;
    QString LinkAddress;              // IP address of a socket line, blanks removed
    bool DisplayRefreshPending = false;
    bool TapiAvailable = false;
    bool RasAvailable = false;
    // The quick connection's settings (the main window's; written by TQuickForm).
    TComDescr *QuickCom = nullptr;
    TRasDescr *QuickTcp = nullptr;
    // What the quick connection dialog needs besides the settings.
    QStringList *ComPortList = nullptr;
    QStringList *RasEntryList = nullptr;
    QString DefaultPppAddress;
    bool ModemAuto = false;
    // A wait that runs the event loop (WaitSeconds); tests replace it.
    std::function<void(int ms)> WaitMs;
    // Runs the quick connection dialog; true on OK (ShowQuickForm of sitemap/Quick.h).
    std::function<bool()> QuickDialog;

    // The Connect command on the nodes list's selection: hasSelection and nodeRow
    // describe the selected row, caption its text.
    void ConnectSelectedNode(const TSiteDatabase &db, bool hasSelection, bool nodeRow, const QString &caption);
    void QuickConnect();
    bool OpenLine(const TComDescr &com, const TRasDescr &ras);
    void CloseLine() override;
    void Disconnect() override;
    bool ConfirmDisconnect(const QString &question);
    void CloseDialUpAndSocket();

    // The instrument socket's events (the link starts and ends its socket mode).
    void ClientSocketConnect();
    void ClientSocketDisconnect();

    // TLinkOwner
    bool SessionTimerEnabled() const override;
    void ShowUpgradeNotice() override;
    bool RunModeChangeDialog(const QString &caption, int mode) override;
    void RepaintPending() override;
    bool IsModemCallConnected() const override;
    bool IsRasConnected() const override;

private:
    bool afterOpen();
    std::unique_ptr<QObject> context_; // owns the socket connections
};

} // namespace tw
