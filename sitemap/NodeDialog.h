#pragma once
// TNewNodeDlg: one node's name, description, Archives Seed and Path, and how it is
// reached: a serial line, a modem, TCP/IP on the LAN or TCP/IP over a dial-up
// (PPP) connection with its phonebook entry. The caller runs the table-wide checks
// (names, seed and path pair) after the dialog closes with OK.
#include "core/SiteRecords.h"

#include <QDialog>
#include <QGroupBox>
#include <QStringList>
#include <functional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QTabWidget;
class QToolButton;

namespace tw {
class TIPEdit;
}

// A group box of exclusive radio buttons with an item index (-1: none checked).
class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString &title, const QStringList &items, QWidget *parent = nullptr);
    int ItemIndex() const;
    void SetItemIndex(int index);
    QRadioButton *Button(int index) const;

private:
    QButtonGroup *group_;
};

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
    // tells which (0: cancelled).
    std::function<bool(QWidget *owner, const QString &entryName, unsigned flags, int &errorCode)> RasEntryDlg;
};

constexpr unsigned kRasEntryNew = 2;
constexpr unsigned kRasEntryNoRename = 8;

// The lists and settings of the main window that the dialog reads and changes.
struct TNodeDialogEnv {
    QStringList *ArchivePaths = nullptr;      // recent archive folders; replaced on OK
    const QStringList *ComPortList = nullptr; // "\\.\COMn" of the ports found
    const QStringList *ModemList = nullptr;   // the modem lines
    QStringList *RasEntryList = nullptr;      // the phonebook entries; replaced after "New RAS"
    QString DefaultPppAddress;                // the default serial-line (PPP) address
    bool ModemAuto = false;                   // dial-up lines take the next free modem
    TLinkDialogHooks Link;
};

// The port number (1 for COM1) that a port list entry names, 0 when none.
int PortNumberOfEntry(const QString &entry);

class TNewNodeDlg : public QDialog {
    Q_OBJECT
public:
    TNewNodeDlg(QWidget *owner, const TNodeDialogEnv &env);

    // Binds the record (not owned) and the caller's flags; sets the caption.
    void Setup(TNodeDescr *record, bool isNew, int instanceNumber, bool rasAvailable, bool tapiAvailable);

    // Handlers, as the controls call them.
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
    void RBEthernetClick();
    void RBSerialClick();
    void BtnNewRASClick();
    void BtnEditRASClick();
    void EditNodeItemEthernetClick();
    void EditNodeItemUSBClick();
    void BtnDefaultAddressClick();

    QString PortText() const { return portText_; }

    // Controls.
    QLineEdit *EditName = nullptr;
    QLineEdit *EditDescr = nullptr;
    QLineEdit *EditSeed = nullptr;
    QComboBox *ComboPath = nullptr;
    QPushButton *BtnBrowse = nullptr;
    QCheckBox *CBoxTCPIP = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr; // "Serial"
    QWidget *TabSheet2 = nullptr; // "TCP/IP"
    QComboBox *ComboPort = nullptr;
    QComboBox *ComboBaud = nullptr;
    TRadioGroup *GroupParity = nullptr;
    TRadioGroup *GroupFlow = nullptr;
    QCheckBox *CBoxModem = nullptr;
    QComboBox *ComboModem = nullptr;
    QPushButton *BtnConfig = nullptr;
    QLineEdit *EditPhone = nullptr;
    QSpinBox *SpinNodeId = nullptr;
    QCheckBox *CBoxFast = nullptr;
    QTabWidget *PageControl2 = nullptr;
    QWidget *TabSerialEthernet = nullptr; // "Ethernet/Serial Settings"
    QWidget *TabSerial = nullptr;         // "RAS Settings"
    QRadioButton *RBEthernet = nullptr;
    tw::TIPEdit *IPAddressEthernet = nullptr;
    QRadioButton *RBSerial = nullptr;
    tw::TIPEdit *IPAddressSerial = nullptr;
    QToolButton *BtnDefaultAddress = nullptr;
    QMenu *PopupMenuDefault = nullptr;
    QAction *EditNodeItemEthernet = nullptr;
    QAction *EditNodeItemUSB = nullptr;
    QLineEdit *EditUserID = nullptr;
    QLineEdit *EditPassword = nullptr;
    QCheckBox *ChBoxSavePassword = nullptr;
    QLineEdit *EditTelephone = nullptr;
    QCheckBox *ChBoxTelephone = nullptr;
    QLabel *LabelPbEntry = nullptr; // "PhoneBook Entry"
    QComboBox *ComboRAS = nullptr;
    QPushButton *BtnEditRAS = nullptr;
    QPushButton *BtnNewRAS = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;

public Q_SLOTS:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildLayout();
    QWidget *BuildSerialPage();
    QWidget *BuildTcpipPage();
    void ConnectHandlers();
    void UpdateOkButton();
    // Enabling rules: at activation, and when the TCP/IP sub-page changes.
    void RuleActivation();
    void RuleSubPage();
    void ApplyModemAuto();
    void EnableAddressEdits();
    void EnablePortGroup(bool on);
    void EnableModemGroup(bool on);
    void EnableRasGroup(bool on);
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
