#pragma once
// TQuickForm: the quick connection's parameters (a unit that is not in the site
// map), edited in the main window's QuickConnect and QuickConnectTcp and written
// there on OK; its "Auto Detect" finds a unit's serial settings (TSearchDlg for
// what to search, then the link layer's TConnectDlg).
#include "model/SiteRecords.h"
#include "sitemap/LinkPages.h"

#include <QDialog>
#include <QStringList>

#include <functional>

class QCheckBox;
class QPushButton;

namespace tw {

class TLineOpener;
class TUnitLink;

// What the dialog works on and with. Hooks may be empty: the buttons of the
// dial-up entries then say that they are not available, the others do nothing.
struct TQuickFormEnv {
    TComDescr *QuickConnect = nullptr;
    TRasDescr *QuickConnectTcp = nullptr;
    const QStringList *ComPortList = nullptr; // "COMn (device)"
    QStringList ModemList;                    // names of the modem lines
    QStringList *RasEntryList = nullptr;      // dial-up entries; replaced after "New RAS"
    QString DefaultPppAddress;
    bool ModemAuto = false;
    TUnitLink *Link = nullptr;                // the auto-detection's probes
    std::function<void(QWidget *owner, int position)> ConfigureModemLine;
    // A new dial-up entry: 0 when one was made. Editing one.
    std::function<int(QWidget *owner)> CreateRasEntry;
    std::function<void(QWidget *owner, const QString &entry)> EditRasEntry;
    // Loads the dial-up layer again; true when loaded. The entry names.
    std::function<bool()> ReloadRasApi;
    std::function<bool(QStringList &)> EnumRasEntries;
    // The dialer program as the settings name it now: named in the notice of a
    // layer that does not load again.
    std::function<QString()> DialerName;
};

class TSearchDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSearchDlg(QWidget *owner);
    QCheckBox *CBox1 = nullptr; // "Communication Port"
    QCheckBox *CBox2 = nullptr; // "Baud Rate"
    QCheckBox *CBox3 = nullptr; // "Parity"
    QCheckBox *CBox4 = nullptr; // "Fast Protocol"
    QPushButton *BtnConnect = nullptr;
    QPushButton *BtnCancel = nullptr;
};

// The serial and TCP/IP controls come from TLinkPages.
class TQuickForm : public QDialog, public TLinkPages {
    Q_OBJECT
public:
    TQuickForm(QWidget *owner, const TQuickFormEnv &env);

    void SetAvailability(bool tapi, bool ras);

    void FormActivate();
    void CBoxModemClick();
    void EditPhoneChange();
    void BtnConfigClick();
    void BtnOkClick();
    void BtnSearchClick();
    void CBoxTCPIPClick();
    void BtnNewRASClick();
    void BtnEditRASClick();
    void PageControl2Change();

    bool TapiAvailable = false;
    bool RasAvailable = false;
    QString PortText;

    QWidget *TabSerial = nullptr;   // "Serial"
    QWidget *TabTCPIP = nullptr;    // "TCP/IP"
    QWidget *TabEthernet = nullptr; // "Ethernet/Serial Settings"
    QWidget *TabRAS = nullptr;      // "RAS Settings"
    QPushButton *BtnSearch = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildLayout();
    void updateOkButton();

    TQuickFormEnv env_;
};

// The quick connection dialog on the opener's settings and lists, with the modem
// lines of its modem dialling; true when it closed with OK.
bool ShowQuickForm(TLineOpener &opener, QWidget *owner);

} // namespace tw
