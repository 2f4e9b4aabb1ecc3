/*
 * A countdown dialog that waits for the unit to run in a wanted mode again. Init must be called
 * before showing; showing calls FormActivate, which starts the one-second countdown timer and, on
 * a socket line, a second timer that closes the instrument socket and later opens it again. Each
 * countdown tick sends a one-byte request with the dialog's own buffers and closes the dialog with
 * 1 once answer byte 1 equals the wanted mode, or when the countdown runs out (2, except for a
 * reboot). Both handlers wait with the event loop running, so the Polling and Guard flags keep a
 * tick from acting in the middle of another.
 */
#include "link/SetOpMode.h"

#include "link/DialSocket.h"
#include "link/Read.h"
#include "link/StringIds.h"
#include "link/VeskComm.h"
#include "platform/StringTable.h"

#include <QLabel>
#include <QProgressBar>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

TOpModeDlg::TOpModeDlg(QWidget *owner, TUnitLink &link, TSocketDial *dial)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Link(link), Dial(dial)
{
    setObjectName(QStringLiteral("OpModeDlg"));
    auto *layout = new QVBoxLayout(this);
    LabelWait = new QLabel(LoadStr(IDS_LINK_OPMODE_WAITING), this);
    LabelWait->setObjectName(QStringLiteral("LabelWait"));
    LabelSec = new QLabel(this);
    LabelSec->setObjectName(QStringLiteral("LabelSec"));
    Bar1 = new QProgressBar(this);
    Bar1->setObjectName(QStringLiteral("Bar1"));
    Bar1->setTextVisible(false);
    layout->addWidget(LabelWait);
    layout->addWidget(LabelSec);
    layout->addWidget(Bar1);
    Timer1 = new QTimer(this);
    Timer1->setInterval(1000);
    Timer2 = new QTimer(this);
    Timer2->setInterval(1000);
    connect(Timer1, &QTimer::timeout, this, &TOpModeDlg::Timer1Timer);
    connect(Timer2, &QTimer::timeout, this, &TOpModeDlg::Timer2Timer);
}

void TOpModeDlg::Init(const QString &caption, int mode, int kind, QTcpSocket *socket, bool modemCheck,
                      bool transparent, int nodeId, int port)
{
    Caption = caption;
    Mode = mode;
    Kind = kind;
    Socket = socket;
    ModemCheck = modemCheck;
    Port = port;
    // The poll uses the dialog's own buffers, never the link's TxBuffer and RxBuffer.
    Request = TLinkRequest();
    Request.TxBuf = RequestBuffer;
    Request.RxBuf = AnswerBuffer;
    Request.NodeId = nodeId;
    Request.Transparent = transparent ? 1 : 0;
    Request.Tries = 1;
    RequestBuffer[0] = 0x02;
    Success = true;
    ReconnectStep = 0;
    Guard = false;
    ConnectWait = 10;
    Countdown = 30;
    // Counted in ticks of the socket timer: a reboot gets 150, as many seconds of countdown as of
    // waiting before the socket is given up.
    ReconnectBudget = Link.LinkMode == lmDialupSocket ? 16 : 10;
    if (kind == omkReboot) {
        ReconnectBudget = 150;
        Countdown = 150;
    }
}

QString TOpModeDlg::RemainingText(int seconds)
{
    // 45 gives the seconds text; 150 gives 2 minutes and 30 seconds.
    if (seconds < 60)
        return Format(LoadStr(IDS_LINK_OPMODE_SECONDS), {seconds});
    return Format(LoadStr(IDS_LINK_OPMODE_MINUTES), {seconds / 60, seconds % 60});
}

void TOpModeDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TOpModeDlg::FormActivate()
{
    Bar1->setMaximum(Countdown);
    Bar1->setValue(Countdown);
    Ticks = 0;
    LabelSec->setText(RemainingText(Countdown));
    Timer1->start();
    if (Link.LinkMode == lmLanSocket || Link.LinkMode == lmDialupSocket)
        Timer2->start();
    // On a socket line no poll is made until the socket timer has opened the socket again.
    Connected = false;
    setWindowTitle(Caption);
}

void TOpModeDlg::Timer1Timer()
{
    // A tick that comes during a wait is dropped, not counted later, so the countdown can last
    // longer than its seconds.
    if (Polling || Link.Waiting())
        return;
    --Countdown;
    ++Ticks;
    Bar1->setValue(std::max(0, Countdown));
    LabelSec->setText(RemainingText(std::max(0, Countdown)));
    repaint();
    // For a reboot an exhausted countdown is no failure: the dialog still closes with 1.
    if (Countdown <= 0 && Kind != omkReboot)
        Success = false;
    bool polled = false;
    if (Countdown > 0) {
        Polling = true;
        polled = PollMode();
        Polling = false;
        if (!polled)
            return;
    }
    Timer1->stop();
    Timer2->stop();
    done(Success ? 1 : 2);
}

bool TOpModeDlg::PollMode()
{
    const bool socketMode = Link.LinkMode == lmLanSocket || Link.LinkMode == lmDialupSocket;
    if (socketMode && !Connected)
        return false;
    // On a serial line the first 16 counted ticks send nothing, leaving the unit time to restart.
    if (!socketMode && Ticks < 16)
        return false;
    Request.TxLen = 1;
    // The code byte followed by the 120 status bytes TUnitStatus holds.
    Request.RxLen = 121;
    Request.TimeOut = kLinkTimeout;
    Request.Tries = kLinkTries;
    Request.Error = 0;
    const bool exchanged = VeskComm_Transaction(Link, Port, Request);
    if (!VeskComm_CheckAnswer(Link, exchanged, Request, ModemCheck))
        return false;
    // An answer of its code byte alone has no mode byte to compare.
    return Request.RxLen > 1 && AnswerBuffer[1] == quint8(Mode);
}

void TOpModeDlg::Timer2Timer()
{
    // Only a socket line has a socket to close and open again; never in the middle
    // of a poll.
    if (Guard || Polling || !Socket || (Link.LinkMode != lmLanSocket && Link.LinkMode != lmDialupSocket))
        return;
    // Set because the reopening below runs the event loop, where this timer fires again.
    Guard = true;
    const bool connected = Socket->state() == QAbstractSocket::ConnectedState;
    // Step 0 closes the socket; step 1 counts the budget down while it stays closed; step 2 does
    // nothing more. With a budget of 10 the reopening comes on the tenth tick of step 1, eleven
    // ticks in all.
    switch (ReconnectStep) {
    case 0:
        if (connected) {
            Socket->disconnectFromHost();
            if (Socket->state() != QAbstractSocket::UnconnectedState)
                Socket->abort();
        }
        ReconnectStep = 1;
        break;
    case 1:
        // A socket found open again is closed again from step 0.
        if (connected) {
            ReconnectStep = 0;
            break;
        }
        --ReconnectBudget;
        if (ReconnectBudget > 0)
            break;
        if (Kind == omkReboot) {
            Timer2->stop();
            break;
        }
        {
            // The node's address, or the dial-up server's for a node at 0.0.0.0;
            // the wait runs the event loop (the countdown's ticks meanwhile are
            // skipped, as during a poll) and ends at an abort.
            bool noAddress = !Dial;
            // ConnectWait of 10 gives a wait of 10000 ms.
            const bool opened = Dial && Dial->ReopenInstrumentSocket(false, ConnectWait * 1000, &noAddress);
            Connected = opened;
            Timer2->stop();
            // Nowhere to connect to: the wait cannot succeed.
            if (noAddress)
                Success = false;
        }
        ReconnectStep = 2;
        break;
    default: break;
    }
    Guard = false;
}

} // namespace tw
