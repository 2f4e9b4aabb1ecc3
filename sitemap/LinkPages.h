#pragma once
// TLinkPages: the "Serial" and "TCP/IP" pages that tell how a unit is reached, as
// the node dialog and the quick-connection dialog both show them: port, baud rate,
// parity, flow control, modem, phone number, node id and fast protocol; LAN or
// dial-up (PPP) addresses with their default-address menu; the dial-up account and
// its phonebook entry. A dialog derives from it next to QDialog, builds the pages
// with BuildLinkPages, lays out CBoxTCPIP and PageControl1 and connects the
// controls to its own handlers, which use the shared rules below.
#include "model/SiteRecords.h"
#include "platform/RadioGroup.h"

#include <QGroupBox>
#include <QString>
#include <QStringList>

class QAction;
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

class TDialer;
class TIPEdit;


// The port number (1 for COM1) that a port list entry names, 0 when none.
int PortNumberOfEntry(const QString &entry);

// How much the modem phone number and the dial-up edits admit.
enum class TLinkTextLimits {
    Record, // no more than the record keeps
    None,   // any length; the record's field cuts it when stored
};

// What differs between the dialogs that show the pages.
struct TLinkPagesSetup {
    // The object names of the "Serial" and "TCP/IP" pages and of the two sub-pages.
    const char *SerialPageName;
    const char *TcpipPageName;
    const char *NetworkPageName;
    const char *RasPageName;
    QString RasPageCaption;
    TLinkTextLimits Limits;
    QString DefaultPppAddress; // what "Default IP" sets on the serial-line address
};

class TLinkPages {
public:
    // The selected parity and flow-control indexes; the record's default when
    // none is checked.
    int ParityIndex() const;
    int FlowIndex() const;
    // Checks the entry of the index; an index outside the table checks none.
    void SetParityIndex(int index);
    void SetFlowIndex(int index);

    // Handlers both dialogs share. A click on one of the two radios: the other
    // takes the opposite.
    void RBEthernetClick();
    void RBSerialClick();
    // "Default IP": the menu when the LAN address is enabled, the default PPP
    // address when the serial-line one is.
    void BtnDefaultAddressClick();
    // The menu items: the LAN address of a unit on Ethernet or on USB, and the
    // default PPP address, each where its edit is enabled.
    void EditNodeItemEthernetClick();
    void EditNodeItemUSBClick();

    // "Use TCP/IP Protocol" and the page control with the two pages.
    QCheckBox *CBoxTCPIP = nullptr;
    QTabWidget *PageControl1 = nullptr;
    QWidget *SerialPage = nullptr; // "Serial"
    QWidget *TcpipPage = nullptr;  // "TCP/IP"
    // The serial page.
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
    // The TCP/IP page and its two sub-pages.
    QTabWidget *PageControl2 = nullptr;
    QWidget *NetworkPage = nullptr; // "Ethernet/Serial Settings"
    QWidget *RasPage = nullptr;     // "RAS Settings"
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

protected:
    ~TLinkPages() = default;

    // Creates CBoxTCPIP (unchecked) and PageControl1 as children of `owner`, which
    // also owns the default-address menu. The owner lays them out.
    void BuildLinkPages(QWidget *owner, const TLinkPagesSetup &setup);

    // Named controls: the object name is the control's name.
    static QLineEdit *NewEdit(const char *name, QWidget *parent, int maxLength = 0);
    static QComboBox *NewCombo(const char *name, QWidget *parent);
    static QCheckBox *NewCheck(const char *name, const QString &text, QWidget *parent);
    static QPushButton *NewButton(const char *name, const QString &text, QWidget *parent);

    // The control's own enabled state, whatever the state of its parents.
    static bool OwnEnabled(const QWidget *w);
    // The combo box's list is wide enough for its widest item (a path, a device).
    static void FitListToItems(QComboBox *combo);

    // Every entry the dialer lists is offered, but one whose name begins with "-"
    // or "." cannot go to it: false, after saying so, when such an entry is chosen.
    bool RasEntryUsable();
    // The entry of `after` that `before` did not list (-1: none), that is the one
    // an entry editor has just saved, wherever the dialer lists it.
    static int NewEntryIndex(const QStringList &before, const QStringList &after);

    // --- Showing and storing a record's link fields ------------------------------
    // Port list (the entry of the record's port selected, none when it is
    // missing), baud rate, parity, flow control, "Modem", the modem list (the
    // `modems` offered, the record's modem selected when named, else "No
    // devices"), phone number, fast protocol and node id.
    void ShowComFields(const TComDescr &com, const QStringList *ports, const QStringList &modems);
    // Dial-up account, the two addresses and the phonebook list (the `entries`
    // offered, the record's entry selected when named; empty without them).
    void ShowRasFields(const TRasDescr &ras, const QStringList *entries);
    // Parity, flow control, modem flag and name, phone number, node id and fast
    // protocol (port and baud rate are the dialog's).
    void StoreComFields(TComDescr &com) const;
    // Everything but the link mode; the phonebook entry only while its list is on.
    void StoreRasFields(TRasDescr &ras) const;
    // A password typed in the dialog that cannot be protected (the key file is
    // refused) cannot be saved: false after saying so, with the field emptied (a
    // password stored before stays). Also run when the password field is left.
    bool TypedPasswordTaken();

    // The COM port index (port number - 1) of the selected port entry; 0 when
    // none is selected. Selecting the entry of a COM port index (none if missing).
    int SelectedComPort() const;
    void SelectPort(int comPort);

    // --- Enabling ------------------------------------------------------------------
    void EnablePortGroup(bool on);
    void EnableModemGroup(bool on);
    void EnableRasGroup(bool on);
    // Each address edit: its radio checked and enabled.
    void EnableAddressEdits();
    // With the automatic modem choice the dial-up line takes the next free modem
    // and the link's own telephone number: no phonebook entry is chosen.
    void ApplyModemAuto(bool modemAuto);
    // The TCP/IP side of a click on "Modem".
    void RuleModemTcpip(bool modem);
    // A click on "Use TCP/IP Protocol".
    void RuleTcpipClicked();
    // A change of the TCP/IP sub-page.
    void RuleSubPage(bool modemAuto);
    // The pages' part of the enabling at activation, after the serial controls.
    void RuleActivationPages(bool modemAuto);
    // Dial-up (the "Serial (PPP)" choice and its settings page) is offered only
    // with a dialer at hand; a record that has it keeps it shown. Before the
    // enabling rules run.
    void OfferDialUp(bool offered);
    // "New RAS" and "Edit RAS" are offered only where the dialer's entry editor
    // can be run (they stay disabled otherwise). Before the enabling rules run.
    void OfferEntryEditor(bool offered) { entryEditorOffered_ = offered; }

private:
    QWidget *BuildSerialPage(TLinkTextLimits limits);
    QWidget *BuildTcpipPage(QWidget *owner, const TLinkPagesSetup &setup);
    void SetDefaultAddresses(const QString &lanAddress);
    // "Serial (PPP)" on or off, never on while dial-up is not offered.
    void EnableDialUpChoice(bool on);

    QString defaultPppAddress_;
    bool dialUpOffered_ = true;
    bool entryEditorOffered_ = true;
};

// The dialer's entry editor on a new entry or on `entry`, run over `owner`: while it
// is open a note modal over `owner` says so (the window repaints meanwhile), and
// its Abort or close box ends the editor. Saved: true. Otherwise false with
// `errorCode` 0 when it was cancelled or aborted, else the dialer's code.
bool RunDialerEntryEditor(TDialer &dialer, QWidget *owner, bool newEntry, const QString &entry, int &errorCode);

// The LAN address a unit answers on over its USB port.
inline const QString kUsbDefaultAddress = QStringLiteral("192.168.200.1");

} // namespace tw
