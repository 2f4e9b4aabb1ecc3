#pragma once
// TOpModeDlg: waits, with a countdown, until the unit runs again in the wanted
// operating mode after a mode change, a reboot or a reinit; on a TCP/IP line it
// closes the instrument socket while the unit restarts and opens it again. A poll
// waits with the event loop running: the countdown's ticks meanwhile are skipped.
#include "link/UnitLink.h"

#include <QDialog>
#include <QString>

class QLabel;
class QProgressBar;
class QTcpSocket;
class QTimer;

namespace tw {

class TSocketDial;

// Kinds of wait.
enum : int { omkModeChange = 0, omkReboot = 1, omkReinit = 2 };

class TOpModeDlg : public QDialog {
    Q_OBJECT
public:
    // dial gives the instrument socket's address for the reopening (may be null on
    // a serial line).
    TOpModeDlg(QWidget *owner, TUnitLink &link, TSocketDial *dial);

    void Init(const QString &caption, int mode, int kind, QTcpSocket *socket, bool modemCheck, bool transparent,
              int nodeId, int port);
    void FormActivate();
    void Timer1Timer();
    bool PollMode();
    void Timer2Timer();
    // "%d s" below a minute, else "%d min. %d sec.".
    static QString RemainingText(int seconds);

    QLabel *LabelWait = nullptr;
    QLabel *LabelSec = nullptr;
    QProgressBar *Bar1 = nullptr;
    QTimer *Timer1 = nullptr;
    QTimer *Timer2 = nullptr;

    TUnitLink &Link;
    TSocketDial *Dial;
    QString Caption;
    int Mode = 0;
    int Kind = omkModeChange;
    int Port = 0;
    bool ModemCheck = false;
    QTcpSocket *Socket = nullptr;
    TLinkRequest Request;
    quint8 RequestBuffer[10] = {};
    quint8 AnswerBuffer[kLinkBufferSize] = {};
    int Countdown = 30;
    int Ticks = 0;
    int ReconnectBudget = 10;
    int ConnectWait = 10;
    int ReconnectStep = 0;
    bool Connected = false;
    bool Guard = false;
    bool Polling = false;
    bool Success = true;

protected:
    void showEvent(QShowEvent *event) override;
};

} // namespace tw
