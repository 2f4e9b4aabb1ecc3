#pragma once
// TNewNodeDlg: one node's name, description, Archives Seed and Path, and how it is
// reached: a serial line, a modem, TCP/IP on the LAN or TCP/IP over a dial-up
// (PPP) connection with its phonebook entry. The caller runs the table-wide checks
// (names, seed and path pair) after the dialog closes with OK.
#include "model/SiteRecords.h"
#include "sitemap/LinkPages.h"

#include <QDialog>
#include <QStringList>
#include <functional>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace tw {

// What the dialog needs of the modem and dial-up layers. Every hook may be empty:
// the button then does nothing.
struct TLinkDialogHooks {
    // The platform's configuration dialog of the modem line at `lineIndex` of the
    // modem list.
    std::function<void(QWidget *owner, int lineIndex)> ConfigureModemLine;
    // The entry names of the dial-up phonebook.
    std::function<QStringList()> EnumRasEntries;
    // The dial-up layer's own entry dialog on `entryName` with `flags` (2 new
    // entry, 8 no rename). False when it was cancelled or failed; `errorCode` then
    // tells which (0: cancelled). Without it "New RAS" and "Edit RAS" stay disabled.
    std::function<bool(QWidget *owner, const QString &entryName, unsigned flags, int &errorCode)> RasEntryDlg;
};

constexpr unsigned kRasEntryNew = 2;
constexpr unsigned kRasEntryNoRename = 8;

// The entry dialog of TLinkDialogHooks on the dialer's entry editor.
bool DialerRasEntryDlg(TDialer &dialer, QWidget *owner, const QString &entryName, unsigned flags, int &errorCode);

// The lists and settings of the main window that the dialog reads and changes.
struct TNodeDialogEnv {
    QStringList *ArchivePaths = nullptr;      // recent archive folders; replaced on OK
    const QStringList *ComPortList = nullptr; // "COMn (device)" of the ports found
    const QStringList *ModemList = nullptr;   // the modem lines
    QStringList *RasEntryList = nullptr;      // the phonebook entries; replaced after "New RAS"
    QString DefaultPppAddress;                // the default serial-line (PPP) address
    bool ModemAuto = false;                   // dial-up lines take the next free modem
    TLinkDialogHooks Link;
};

// The serial and TCP/IP controls come from TLinkPages.
class TNewNodeDlg : public QDialog, public TLinkPages {
    Q_OBJECT
public:
    TNewNodeDlg(QWidget *owner, const TNodeDialogEnv &env);

    // Binds the record (not owned) and the caller's flags; sets the caption.
    void Setup(TNodeDescr *record, bool isNew, int instanceNumber, bool rasAvailable, bool tapiAvailable);

    // Handlers, as the controls call them (those of the radios and the default
    // addresses are TLinkPages').
    void FormActivate();
    void EditNameChange();
    void EditNameExit();
    void CBoxModemClick();
    void EditPhoneChange();
    void BtnConfigClick();
    void BtnBrowseClick();
    void BtnOkClick();
    // The checks of a close with OK; false keeps the dialog open.
    bool FormClose();
    void PageControl2Change();
    void CBoxTCPIPClick();
    void BtnNewRASClick();
    void BtnEditRASClick();

    QString PortText() const { return portText_; }

    // Controls besides those of the two link pages.
    QLineEdit *EditName = nullptr;
    QLineEdit *EditDescr = nullptr;
    QLineEdit *EditSeed = nullptr;
    QComboBox *ComboPath = nullptr;
    QPushButton *BtnBrowse = nullptr;
    QWidget *TabSheet1 = nullptr;         // "Serial"
    QWidget *TabSheet2 = nullptr;         // "TCP/IP"
    QWidget *TabSerialEthernet = nullptr; // "Ethernet/Serial Settings"
    QWidget *TabSerial = nullptr;         // "RAS Settings"
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildLayout();
    void ConnectHandlers();
    void UpdateOkButton();
    // The enabling rule of activation.
    void RuleActivation();
    bool CheckTexts();
    void FocusField(QWidget *field);
    void SelectPath(const QString &path);

    TNodeDialogEnv env_;
    TNodeDescr *record_ = nullptr;
    bool isNew_ = false;
    int instanceNumber_ = 1;
    bool rasAvailable_ = false;
    bool tapiAvailable_ = false;
    bool validateAtClose_ = false;
    QString portText_;
};

} // namespace tw
