/*
 * Searches for the serial settings under which a unit answers. TDetectState walks the combinations
 * of port, baud rate index, parity and fast protocol, and TConnectDlg probes one combination per
 * timer tick. Setup must run before the dialog is shown. Each show clears the held-port list,
 * rebuilds the probe request and starts the timer. A tick opens the port, sends the one-byte probe
 * and closes the port again. It then either writes the answering combination into the caller's
 * TComDescr and ends with mrOk, or moves on; the dialog ends with mrCancel when the combinations
 * run out and mrAbort on the button.
 */
#include "link/LineDetect.h"

#include "link/DeviceLock.h"
#include "link/StringIds.h"
#include "link/VeskComm.h"
#include "platform/Dialogs.h"
#include "platform/StringTable.h"

#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

// The match may sit anywhere in the entry and ignores case, so both "com3" and "\\.\COM3" give 2.
int ComEntryPort(const QString &entry)
{
    static const QRegularExpression number(QStringLiteral("COM(\\d+)"), QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = number.match(entry);
    if (!m.hasMatch())
        return -1;
    return m.captured(1).toInt() - 1;
}

// --- The order of the trials --------------------------------------------------------

void TDetectState::Setup(const bool flags[4], const TComDescr &com, const QStringList &ports)
{
    for (int i = 0; i < 4; ++i)
        Scan[i] = flags[i];
    ports_ = ports;
    OwnPort = com.ComPort;
    PortIndex = -1;
    // The record's port is looked up in the list so that an unsearched port still shows the list's
    // name for it; when the list lacks it, PortIndex stays -1 and Current probes OwnPort.
    for (int i = 0; i < ports.size(); ++i)
        if (ComEntryPort(ports.at(i)) == com.ComPort) {
            PortIndex = i;
            break;
        }
    BaudRate = com.BaudRate;
    Parity = com.Parity;
    Fast = com.FastProtocol != 0;
    // Each searched setting restarts at the beginning of its range; baud index 8 is the top of
    // 0..8, and Next counts it down.
    if (Scan[dsfPort])
        PortIndex = 0;
    if (Scan[dsfBaud])
        BaudRate = 8;
    if (Scan[dsfParity])
        Parity = 0;
    if (Scan[dsfFast])
        Fast = true;
}

TProbeCombination TDetectState::Current() const
{
    TProbeCombination c;
    // An index outside the list, as after Next reset it to 0 over an empty list, falls back to the
    // record's own port.
    c.PortIndex = PortIndex >= 0 && PortIndex < ports_.size() ? PortIndex : -1;
    // With no list entry for it, the record's own port is probed directly.
    c.Port = c.PortIndex >= 0 ? ComEntryPort(ports_.at(c.PortIndex)) : OwnPort;
    c.BaudRate = BaudRate;
    c.Parity = Parity;
    c.Fast = Fast;
    return c;
}

// Advances like an odometer whose fastest digit is the fast protocol, then the port, then the baud
// index, then the parity, and each carry restarts the lower digits. With ports and fast searched
// over two ports, the order is (p0 fast), (p0 slow), (p1 fast), (p1 slow), then false. With all
// four searched there are ports × 9 × 3 × 2 combinations.
bool TDetectState::Next()
{
    if (Fast && Scan[dsfFast]) {
        Fast = false;
        return true;
    }
    // With an empty list, size - 1 is -1, so the port never advances and the carry goes straight
    // to the baud rate.
    if (Scan[dsfPort] && PortIndex < int(ports_.size()) - 1) {
        ++PortIndex;
    } else {
        if (Scan[dsfBaud] && BaudRate > 0) {
            --BaudRate;
        } else {
            // Parity runs from 0 to 2. Having no parity search, or reaching its end with every
            // lower setting spent, ends the sequence.
            if (!Scan[dsfParity] || Parity >= 2)
                return false;
            ++Parity;
            // A new parity retries every baud rate from the top again.
            if (Scan[dsfBaud])
                BaudRate = 8;
        }
        if (Scan[dsfPort])
            PortIndex = 0;
    }
    if (Scan[dsfFast])
        Fast = true;
    return true;
}

// Runs a fresh state through Setup, Current and Next without touching any port, so the order can
// be checked apart from the dialog. The first combination is always included.
QList<TProbeCombination> TDetectState::Sequence(const bool flags[4], const TComDescr &com, const QStringList &ports)
{
    TDetectState s;
    s.Setup(flags, com, ports);
    QList<TProbeCombination> out{s.Current()};
    while (s.Next())
        out << s.Current();
    return out;
}

// --- The dialog ---------------------------------------------------------------------

TConnectDlg::TConnectDlg(QWidget *owner, TUnitLink &link, const QStringList &comPorts)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), Link(link), ComPortList(comPorts)
{
    setObjectName(QStringLiteral("ConnectDlg"));
    setWindowTitle(LoadStr(IDS_LINK_DETECT_CAPTION));
    resize(200, 140);
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    Label1 = new QLabel(this);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label3 = new QLabel(this);
    Label3->setObjectName(QStringLiteral("Label3"));
    Label4 = new QLabel(this);
    Label4->setObjectName(QStringLiteral("Label4"));
    form->addRow(LoadStr(IDS_LINK_DETECT_PORT), Label1);
    form->addRow(LoadStr(IDS_LINK_DETECT_BAUD), Label2);
    form->addRow(LoadStr(IDS_LINK_DETECT_PARITY), Label3);
    form->addRow(LoadStr(IDS_LINK_DETECT_FAST), Label4);
    layout->addLayout(form);
    BtnAbort = new QPushButton(LoadStr(IDS_LINK_BTN_ABORT), this);
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    layout->addWidget(BtnAbort, 0, Qt::AlignHCenter);
    Timer1 = new QTimer(this);
    Timer1->setInterval(500);
    connect(Timer1, &QTimer::timeout, this, &TConnectDlg::Timer1Timer);
    // Stopping the timer first keeps a new probe from starting. During a probe the link is
    // aborted, and the flag tells Timer1Timer, when the probe returns, to leave the record alone.
    connect(BtnAbort, &QPushButton::clicked, this, [this] {
        Timer1->stop();
        if (Probing) {
            AbortedProbe = true;
            Link.Abort();
        }
        done(mrAbort);
    });
}

void TConnectDlg::Setup(const bool flags[4], TComDescr *com)
{
    Com = com;
    State.Setup(flags, *com, ComPortList);
    // The name shown when the combination has no list entry: the IDS_LINK_COM text followed by the
    // one-based number (ComPort 0 shows 1).
    PortName = LoadStr(IDS_LINK_COM) + QString::number(com->ComPort + 1);
}

void TConnectDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    FormActivate();
}

void TConnectDlg::showCombination()
{
    static const int parities[3] = {IDS_LINK_PARITY_NONE, IDS_LINK_PARITY_ODD, IDS_LINK_PARITY_EVEN};
    const TProbeCombination c = State.Current();
    if (c.PortIndex >= 0)
        PortName = ComPortList.at(c.PortIndex);
    Label1->setText(PortName);
    // Bounding the indices keeps a record holding an out-of-range baud or parity value inside the
    // tables.
    Label2->setText(QString::number(BaudRateTable[qBound(0, c.BaudRate, 8)]));
    Label3->setText(LoadStr(parities[qBound(0, c.Parity, 2)]));
    Label4->setText(LoadStr(c.Fast ? IDS_LINK_FAST_YES : IDS_LINK_FAST_NO));
}

void TConnectDlg::FormActivate()
{
    // Every show starts clean: refusals from an earlier run are dropped, and the request is
    // rebuilt around the dialog's own one-byte send and 200-byte receive buffers.
    HeldPorts.clear();
    ProbeRequest = TLinkRequest();
    ProbeRequest.TxBuf = ProbeTx;
    ProbeRequest.RxBuf = ProbeRx;
    // Without a record, the probe addresses node 1.
    ProbeRequest.NodeId = Com ? Com->NodeId : 1;
    ProbeRequest.Tries = 1;
    showCombination();
    Timer1->start();
}

bool TConnectDlg::Probe()
{
    // The lengths, timeout, tries and error are set again for each probe, since the previous
    // transaction left its own values in the request.
    ProbeRequest.TxLen = 1;
    ProbeRequest.RxLen = int(sizeof ProbeRx);
    ProbeRequest.TimeOut = 500;
    ProbeRequest.Tries = 1;
    ProbeRequest.Error = 0;
    ProbeRequest.Transparent = State.Current().Fast ? 1 : 0;
    const bool exchanged = VeskComm_Transaction(Link, ProbePort, ProbeRequest);
    // Success needs both a checked answer and the expected first byte; any other first byte counts
    // as no answer, and the search goes on.
    return VeskComm_CheckAnswer(Link, exchanged, ProbeRequest, false) && ProbeRx[0] == 0x03;
}

void TConnectDlg::Timer1Timer()
{
    // The timer fires while a probe waits for an answer.
    if (Probing || Link.Waiting())
        return;
    // The labels show the combination before it is tried, so the user sees what is being probed.
    showCombination();
    const TProbeCombination c = State.Current();
    ProbePort = c.Port;
    // The probes talk over a serial port whatever line the link had last.
    const int mode = Link.LinkMode;
    Link.LinkMode = lmSerial;
    bool answered = false;
    // No flow control while searching.
    Probing = true;
    AbortedProbe = false;
    QString held;
    // The port is opened, probed and closed within the one tick, so no port stays open between
    // trials. A port that fails to open for any reason but a lock is passed over without a
    // message.
    if (VeskComm_OpenAndConfigure(Link, ProbePort, c.BaudRate, quint32(c.Parity), 0, 0)) {
        answered = Probe();
        VeskComm_CloseUnlessSocket(Link, ProbePort);
    } else if (VeskComm_GetLastErrorCode(Link, ProbePort) == leDeviceLocked) {
        held = DeviceBusyText(VeskComm_DeviceName(ProbePort), Link.PortTable[ProbePort].LockOwner);
    }
    // Probing is cleared and the link mode restored before every return below, so an abort still
    // leaves the link in its earlier mode.
    Probing = false;
    Link.LinkMode = mode;
    // Aborted during the probe: the dialog has ended, the record stays as it was.
    if (AbortedProbe)
        return;
    // A port another copy or program holds answers no speed or parity: on the one
    // port searched its holder is named at once; a search over the ports passes it
    // by and names it at the end when no port answered.
    if (!held.isEmpty()) {
        if (!State.Scan[dsfPort]) {
            Timer1->stop();
            ShowError(held);
            done(mrCancel);
            return;
        }
        if (!HeldPorts.contains(held))
            HeldPorts << held;
    }
    // Only an answer changes the record: the port actually probed (OwnPort when no list entry
    // matched), the baud index, the parity and the fast flag.
    if (answered) {
        Com->ComPort = ProbePort;
        Com->BaudRate = c.BaudRate;
        Com->Parity = c.Parity;
        Com->FastProtocol = c.Fast ? 1 : 0;
        Timer1->stop();
        done(mrOk);
        return;
    }
    // The combinations ran out without an answer. The held-port refusals, one line each and
    // without duplicates, are shown before the dialog cancels.
    if (!State.Next()) {
        Timer1->stop();
        if (!HeldPorts.isEmpty())
            ShowError(HeldPorts.join(QLatin1Char('\n')));
        done(mrCancel);
    }
}

} // namespace tw
