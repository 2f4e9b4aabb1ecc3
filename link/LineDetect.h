#pragma once
// Line auto-detection: TConnectDlg probes a unit on the serial ports with one
// combination of port, baud rate, parity and fast protocol every half second until
// the unit answers the status request, and writes the settings that worked back
// into the connection record. TDetectState is the order of the trials. A probe
// waits with the event loop running: no probe begins inside another wait, and
// Abort during a probe ends it at once.
#include "model/SiteRecords.h"
#include "link/UnitLink.h"

#include <QDialog>
#include <QList>
#include <QStringList>

class QLabel;
class QPushButton;
class QTimer;

namespace tw {

// Which settings are searched, in this order.
enum : int { dsfPort = 0, dsfBaud = 1, dsfParity = 2, dsfFast = 3 };

// The port (0 for COM1) that a port list entry ("\\.\COM12") names; -1 when none.
int ComEntryPort(const QString &entry);

// One combination to probe.
struct TProbeCombination {
    int PortIndex = -1; // position in the port list; -1: the record's own port
    int Port = 0;       // 0 for COM1
    int BaudRate = 0;   // 0..8
    int Parity = 0;     // 0 none, 1 odd, 2 even
    bool Fast = false;
    friend bool operator==(const TProbeCombination &, const TProbeCombination &) = default;
};

class TDetectState {
public:
    // The first combination: the record's values, with each searched setting at
    // its start (first port, 57600 baud, no parity, fast protocol on).
    void Setup(const bool flags[4], const TComDescr &com, const QStringList &ports);
    TProbeCombination Current() const;
    // Moves to the next combination; false when none is left.
    bool Next();
    // Every combination in probing order.
    static QList<TProbeCombination> Sequence(const bool flags[4], const TComDescr &com, const QStringList &ports);

    bool Scan[4] = {false, false, false, false};
    int PortIndex = -1;
    int OwnPort = 0;
    int BaudRate = 0;
    int Parity = 0;
    bool Fast = false;

private:
    QStringList ports_;
};

class TConnectDlg : public QDialog {
    Q_OBJECT
public:
    TConnectDlg(QWidget *owner, TUnitLink &link, const QStringList &comPorts);

    void Setup(const bool flags[4], TComDescr *com);
    void FormActivate();
    void Timer1Timer();
    bool Probe();

    QLabel *Label1 = nullptr; // port
    QLabel *Label2 = nullptr; // baud rate
    QLabel *Label3 = nullptr; // parity
    QLabel *Label4 = nullptr; // fast protocol
    QPushButton *BtnAbort = nullptr;
    QTimer *Timer1 = nullptr;

    TUnitLink &Link;
    QStringList ComPortList;
    TComDescr *Com = nullptr;
    TDetectState State;
    QString PortName;
    int ProbePort = 0;
    TLinkRequest ProbeRequest;
    quint8 ProbeTx[1] = {0x02};
    quint8 ProbeRx[200] = {};
    bool Probing = false;     // a probe is under way
    bool AbortedProbe = false; // Abort came during it
    QStringList HeldPorts;     // the refusals of ports another copy or program holds

protected:
    void showEvent(QShowEvent *event) override;

private:
    void showCombination();
};

} // namespace tw
