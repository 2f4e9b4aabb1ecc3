#pragma once
// Opening and closing the line to one unit: over a serial cable, a modem call, TCP/IP
// on the LAN or TCP/IP behind a dial-up connection, for a node of the site map or
// for the quick connection. The state of the open line lives in TUnitLink alone; the
// main window owns one TLineOpener, forwards its Connect, Quick and Disconnect
// commands to it, reads the line's state in the link, and implements TLineWindow for
// the reactions of its pages and for every message shown to the user.
#include "model/SiteRecords.h"
#include "link/UnitLink.h"
#include "link/UnitLock.h"

#include <QString>
#include <QStringList>

#include <QObject>

#include <functional>
#include <memory>

class QWidget;

namespace tw {

class TTapi;
class TSocketDial;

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
    // The display is to be read again at the next pass of the live reading.
    virtual void RequestDisplayRefresh() {}
    // A line that could not be opened, with the reason.
    virtual void ShowLineError(const QString &text) { Q_UNUSED(text); }
    // The node's modem is not installed: true dials with the first modem instead.
    virtual bool UseDefaultModem() { return false; }
    // A line for the program's log (error: in the error colour).
    virtual void LogLine(const QString &text, bool error)
    {
        Q_UNUSED(text);
        Q_UNUSED(error);
    }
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

    // The quick connection's settings (the main window's; written by TQuickForm).
    TComDescr *QuickCom = nullptr;
    TRasDescr *QuickTcp = nullptr;
    // What the quick connection dialog needs besides the settings.
    QStringList *ComPortList = nullptr;
    QStringList *RasEntryList = nullptr;
    // Settings read when they are needed (empty: the defaults).
    std::function<QString()> DefaultPppAddress;
    std::function<bool()> ModemAuto;
    // A wait that runs the event loop (WaitSeconds); tests replace it.
    std::function<void(int ms)> WaitMs;
    // Runs the quick connection dialog; true on OK (ShowQuickForm of sitemap/Quick.h).
    std::function<bool()> QuickDialog;
    // This copy's instance number, written into the lock of the line it opens.
    std::function<int()> InstanceNumber;

    // Connects to a node of the site map, reached as its link description says,
    // and starts the live reading. The line keeps its own copy of the node.
    void ConnectNode(const TNodeDescr &node);
    void QuickConnect();
    // Opens the line and holds its lock (UnitLock.h) until CloseLine: everything
    // sent on the line while it is open is covered by it. A line that another copy
    // of the program uses is not opened: a box names that copy and says whether it
    // reads the unit or is only connected to it. The lock of the unit's serial
    // number, which the line takes once the unit has identified itself, goes with
    // CloseLine too.
    bool OpenLine(const TComDescr &com, const TRasDescr &ras);
    void CloseLine() override;
    // The line's lock is held (it goes with CloseLine).
    bool LineLocked() const { return lineLocked_; }
    // Lets the line's lock go without closing the line: the session engine, which
    // takes over the line, holds the locks of its own nodes.
    void ReleaseLineLock();
    void Disconnect() override;
    void CloseDialUpAndSocket();
    // Ends at once every wait for the line, the modem or the dialer under way;
    // what waited sees it aborted.
    void AbortWaits();
    bool ModemAutoSetting() const { return ModemAuto && ModemAuto(); }
    QString DefaultPppAddressSetting() const { return DefaultPppAddress ? DefaultPppAddress() : QString(); }

    // The instrument socket's events (the link starts and ends its socket mode).
    void ClientSocketConnect();
    void ClientSocketDisconnect();

    // TLinkOwner
    bool SessionTimerEnabled() const override;
    void ShowUpgradeNotice() override;
    bool RunModeChangeDialog(const QString &caption, int mode) override;
    bool RunRestartDialog(const QString &caption, int mode, int kind) override;
    void RepaintPending() override;
    bool IsModemCallConnected() const override;
    bool IsRasConnected() const override;

    // On the open line: the recorders a reading of the connected unit left off come
    // back on (RecorderRestore.h), with its lines for the log. The unit's
    // identification is read first when the line has not read it yet.
    void RestoreNotedRecorders(const QString &nodeName);

private:
    bool afterOpen();
    bool openLine(const TComDescr &com, const TRasDescr &ras);
    // Takes the lock of the line com and ras open; false, with the box, when
    // another copy holds it. A lock of another line held before is given back once
    // the new one is taken.
    bool lockLine(const TComDescr &com, const TRasDescr &ras);
    std::unique_ptr<QObject> context_; // owns the socket connections
    std::unique_ptr<TUnitLock> lineLock_;
    QString lineKey_;
    bool lineLocked_ = false;
};

} // namespace tw
