#include "panel/Setup.h"

#include "model/Utils.h"
#include "link/DialSocket.h"
#include "link/GestReadArchives.h"
#include "link/Read.h"
#include "panel/StringIds.h"
#include "platform/Dialogs.h"
#include "platform/StringTable.h"
#include "platform/WrapLabel.h"
#include "setups/StringIds.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

namespace tw {

namespace {

constexpr int kTickMs = 50;
constexpr int kSerialWaitTicks = 200;   // 10 s after a VQM send on a serial line
constexpr int kSocketCloseTicks = 40;   // 2 s for the socket to close
constexpr int kSocketOpenTicks = 100;   // 5 s for it to connect again
constexpr double kReconnectDays = 2.0 / (24 * 60); // two minutes

bool connected(const QTcpSocket *s) { return s && s->state() == QAbstractSocket::ConnectedState; }

// One request of the transfer. A request over a socket that was open when it
// began and is closed when it failed: the request went out and the connection
// closed while the answer was awaited (the link's later tries then fail on the
// closed socket, "Error on write socket."), which the failure text says instead.
bool RequestWatchingTheSocket(TRArchiveDescr &context, bool socketLine, const QTcpSocket *socket,
                              const std::function<bool()> &request, int answerLostText)
{
    const bool wasConnected = socketLine && connected(socket);
    if (request())
        return true;
    const int error = context.Request.Error;
    if (wasConnected && !connected(socket)
        && (error == leSocketWrite || error == leSocketRead || error == leConnectionDropped))
        context.ArchiveCaption = LoadStr(answerLostText);
    return false;
}

// Keeps a word-wrapped label as tall as its text at its width: the layout gives
// such a label no more height when a longer text comes, and its second line
// would be cut.
class TLabelFit : public QObject {
public:
    TLabelFit(QLabel *label, QWidget *window) : QObject(window), label_(label) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::LayoutRequest || event->type() == QEvent::Resize
            || event->type() == QEvent::Show) {
            const int height = label_->heightForWidth(std::max(label_->width(), label_->minimumWidth()));
            if (height > label_->minimumHeight())
                label_->setMinimumHeight(height);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QLabel *label_;
};

QString familyName(int family)
{
    static const char *const names[] = {"Vesk", "Vesk2000", "Pemba/Pip/RTU"};
    return family >= 0 && family < 3 ? QString::fromLatin1(names[family]) : QString::number(family);
}

} // namespace

TSetupDlg::TSetupDlg(QWidget *owner, TUnitLink &link, TSocketDial *dial)
    : QDialog(owner), Context(std::make_unique<TRArchiveDescr>()), link_(link), dial_(dial)
{
    setObjectName(QStringLiteral("SetupDlg"));
    setWindowTitle(QStringLiteral("Setup"));
    auto *box = new QVBoxLayout(this);
    LabelMsg = new TWrapLabel(this);
    LabelMsg->setObjectName(QStringLiteral("LabelMsg"));
    LabelMsg->setAlignment(Qt::AlignCenter);
    LabelMsg->setMinimumWidth(300);
    new TLabelFit(LabelMsg, this);
    box->addWidget(LabelMsg);
    auto *row = new QHBoxLayout;
    BtnAbort = new QPushButton(QStringLiteral("&Abort"), this);
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    row->addStretch();
    row->addWidget(BtnAbort);
    row->addWidget(BtnOk);
    row->addStretch();
    box->addLayout(row);
    connect(BtnAbort, &QPushButton::clicked, this, &TSetupDlg::BtnAbortClick);
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(mrOk); });

    SetupTimer = new QTimer(this);
    SetupTimer->setObjectName(QStringLiteral("SetupTimer"));
    SetupTimer->setInterval(kTickMs);
    SocketTimer = new QTimer(this);
    SocketTimer->setObjectName(QStringLiteral("SocketTimer"));
    SocketTimer->setInterval(kTickMs);
    connect(SetupTimer, &QTimer::timeout, this, &TSetupDlg::SetupTimerTimer);
    connect(SocketTimer, &QTimer::timeout, this, &TSetupDlg::SocketTimerTimer);
}

TSetupDlg::~TSetupDlg() = default;

void TSetupDlg::Prepare(int moduleType, bool receive, const QString &fileName, QTcpSocket *socket,
                        const int *linkMode, const QString &nodeName, const TComDescr &connection, bool checkModem)
{
    ModuleType = moduleType;
    Receive = receive;
    FileName = fileName;
    Socket = socket;
    LinkMode = linkMode;
    NodeName = nodeName;
    Connection = connection;
    CheckModem = checkModem;
    ReconnectBusy = false;
    ReconnectStep = 0;
    if (receive) {
        State = 0;
        setWindowTitle(LoadStr(IDS_SETUP_RECEIVE_CAPTION));
        LabelMsg->setText(Format(IDS_SETUP_READING, {ModuleSetupName(moduleType)}));
    } else {
        State = 5;
        setWindowTitle(LoadStr(IDS_SETUP_SEND_CAPTION));
        LabelMsg->setText(Format(IDS_SETUP_SENDING, {ModuleSetupName(moduleType)}));
    }
}

void TSetupDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Only the first showing starts the transfer; a message box over the dialog
    // must not start it again.
    if (!activated_)
        FormActivate();
}

void TSetupDlg::FormActivate()
{
    activated_ = true;
    Transfer = TRecovDescr();
    Transfer.ModuleType = ModuleType;
    Transfer.NodeName = NodeName;
    Transfer.Com = Connection;
    InitSetupTransfer(*Context, Transfer);
    Context->Line = &link_;
    Context->CheckModemCall = CheckModem ? 1 : 0;
    Context->SetupFileName = FileName;
    BtnAbort->show();
    BtnOk->hide();
    Failed = false;
    End = endRunning;
    SetupTimer->start();
}

void TSetupDlg::FormClose()
{
    SetupTimer->stop();
    SocketTimer->stop();
    Context->TxBlock.clear();
    Context->RxBlock.clear();
    Context->SetupRecord.reset();
}

void TSetupDlg::BtnAbortClick()
{
    // Nothing more is asked or written.
    if (End == endRunning)
        End = endAborted;
    if (ticking_) {
        // A request waits for the unit: it ends at once, and the tick closes the
        // dialog once it has returned (its buffers stay until then).
        link_.Abort();
        return;
    }
    FormClose();
    done(mrAbort);
}

void TSetupDlg::TickEnded()
{
    ticking_ = false;
    if (End == endAborted && !BtnAbort->isHidden()) {
        FormClose();
        done(mrAbort);
    }
}

void TSetupDlg::reject()
{
    if (BtnAbort->isHidden())
        done(mrOk);
    else
        BtnAbortClick();
}

void TSetupDlg::Finish(TEnd end, bool failed)
{
    End = end;
    Failed = failed;
    BtnAbort->hide();
    BtnOk->show();
    SetupTimer->stop();
    SocketTimer->stop();
}

void TSetupDlg::FailFile(const QString &text)
{
    // A file that cannot be read or written is no failure of the unit: the line
    // stays open, and the transfer does not end as a success either.
    LabelMsg->setText(text);
    Finish(endFileError, false);
    ShowError(text);
}

// ---- Steps -------------------------------------------------------------------------

bool TSetupDlg::RequestDone(bool ok)
{
    // Aborted by the operator: no failure of the unit.
    if (ok || End == endAborted)
        return ok;
    LabelMsg->setText(Context->ArchiveCaption);
    Failed = true;
    return false;
}

bool TSetupDlg::ReadSetupRequest()
{
    const bool extended = link_.UnitOptions.Byte(10) != 0;
    return RequestDone(RequestWatchingTheSocket(
        *Context, LinkMode && *LinkMode != lmSerial, Socket, [this, extended] { return ReceiveSetupImage(*Context, extended); },
        IDS_SETUP_READ_ANSWER_LOST));
}

bool TSetupDlg::ReadSetupPart2()
{
    return RequestDone(RequestWatchingTheSocket(*Context, LinkMode && *LinkMode != lmSerial, Socket,
                                                [this] { return ReceiveSetupExtra(*Context); },
                                                IDS_SETUP_READ_ANSWER_LOST));
}

bool TSetupDlg::SendSetupRequest()
{
    return RequestDone(RequestWatchingTheSocket(*Context, LinkMode && *LinkMode != lmSerial, Socket,
                                                [this] { return SendSetupImage(*Context); }, IDS_SETUP_ANSWER_LOST));
}

bool TSetupDlg::SendSetupPart2()
{
    return RequestDone(RequestWatchingTheSocket(*Context, LinkMode && *LinkMode != lmSerial, Socket,
                                                [this] { return SendSetupExtra(*Context); }, IDS_SETUP_ANSWER_LOST));
}

bool TSetupDlg::SaveSetupFile()
{
    if (!Context->SetupRecord)
        return false;
    if (auto *pwh = std::get_if<TPWHSetup>(Context->SetupRecord.get()))
        pwh->set<TPWHSetup::ModelFamily>(quint8(link_.UnitOptions.Family()));
    const SetupFileResult written = WriteSetupFile(FileName, *Context->SetupRecord, SetupOrigin::Unit);
    if (!written) {
        FailFile(written.errorText);
        return false;
    }
    return true;
}

bool TSetupDlg::LoadSetupFile()
{
    if (!LoadSetupForSend(*Context)) {
        if (Context->FileFailed) {
            FailFile(Context->ArchiveCaption);
            return false;
        }
        LabelMsg->setText(LoadStr(IDS_INVALID_SETUP_TYPE));
        return false;
    }
    if (const auto *pwh = std::get_if<TPWHSetup>(Context->SetupRecord.get())) {
        const int fileFamily = pwh->get<TPWHSetup::ModelFamily>();
        const int unitFamily = link_.UnitOptions.Family();
        if (fileFamily != unitFamily &&
            !AskYesNo(Format(IDS_SETUP_FAMILY_MISMATCH, {familyName(fileFamily), familyName(unitFamily)}))) {
            LabelMsg->setText(LoadStr(IDS_INVALID_SETUP_TYPE));
            return false;
        }
    }
    return true;
}

// ---- The machine -------------------------------------------------------------------

void TSetupDlg::SetupTimerTimer()
{
    SetupTimer->stop();
    if (End != endRunning || ticking_)
        return;
    ticking_ = true;
    RunSetupState();
    TickEnded();
}

void TSetupDlg::RunSetupState()
{
    switch (State) {
    case 0:
        State = ReadSetupRequest() ? (ModuleType == mtPWH ? 1 : 2) : 10;
        break;
    case 1:
        State = ReadSetupPart2() ? 2 : 10;
        break;
    case 2:
        if (!SaveSetupFile())
            return; // the file's end state is set
        State = 3;
        break;
    case 5:
        if (!LoadSetupFile()) {
            if (End != endRunning)
                return;
            State = 10;
            break;
        }
        State = 6;
        break;
    case 6:
        TickCounter = kSerialWaitTicks;
        if (!SendSetupRequest())
            State = 10;
        else
            State = ModuleType == mtPWH ? 7 : (ModuleType == mtVQM ? 8 : 9);
        break;
    case 7:
        State = SendSetupPart2() ? 9 : 10;
        break;
    case 8:
        LabelMsg->setText(LoadStr(IDS_SETUP_WAITING));
        if (LinkMode && *LinkMode != lmSerial) {
            // The socket machine ends the wait and starts this timer again.
            if (!socketStarted_) {
                socketStarted_ = true;
                // The unit keeps its modules and features over the new
                // connection; the socket's close forgets them.
                keptOptions_ = link_.UnitOptions;
                ReconnectStep = 0;
                SocketTimer->start();
            }
            return;
        }
        if (--TickCounter <= 0)
            State = 9;
        break;
    default:
        break;
    }
    if (End != endRunning)
        return; // aborted while the request waited
    switch (State) {
    case 3:
    case 9:
        LabelMsg->setText(LoadStr(IDS_SETUP_COMPLETED));
        Finish(endCompleted, false);
        return;
    case 10:
        Finish(endFailed, true);
        return;
    default:
        break;
    }
    SetupTimer->start();
}

void TSetupDlg::EndReconnect(int state, const QString &text)
{
    State = state;
    if (!text.isEmpty())
        LabelMsg->setText(text);
    SocketTimer->stop();
    SetupTimer->start();
}

void TSetupDlg::SocketTimerTimer()
{
    if (ReconnectBusy || ticking_ || End != endRunning)
        return;
    ReconnectBusy = true;
    ticking_ = true;
    RunReconnectStep();
    ReconnectBusy = false;
    TickEnded();
}

void TSetupDlg::RunReconnectStep()
{
    switch (ReconnectStep) {
    case 0:
        if (connected(Socket)) {
            Socket->disconnectFromHost();
            if (Socket->state() != QAbstractSocket::UnconnectedState)
                Socket->abort();
        }
        TickCounter = kSocketCloseTicks;
        ReconnectStep = 1;
        break;
    case 1:
        if (--TickCounter > 0)
            break;
        if (!Socket || Socket->state() == QAbstractSocket::UnconnectedState) {
            ReconnectDeadline = Now() + kReconnectDays;
            ReconnectStep = 2;
        } else {
            ReconnectStep = 0;
        }
        break;
    case 2: {
        if (Now() > ReconnectDeadline || !Socket || !dial_) {
            EndReconnect(10, LoadStr(IDS_SETUP_SOCKET_TIMEOUT));
            break;
        }
        // On the node's address, or the dial-up server's for a node at 0.0.0.0; the
        // wait runs the event loop and Abort ends it. The link takes the socket
        // back once it is connected.
        bool noAddress = false;
        dial_->ReopenInstrumentSocket(false, dial_->ConnectTimeoutMs, &noAddress);
        if (noAddress) {
            EndReconnect(10, LoadStr(IDS_SETUP_SOCKET_TIMEOUT));
            break;
        }
        if (End != endRunning)
            break; // aborted while it waited
        TickCounter = kSocketOpenTicks;
        ReconnectStep = 3;
        break;
    }
    case 3:
        if (--TickCounter > 0)
            break;
        if (!connected(Socket)) {
            EndReconnect(10, LoadStr(IDS_SETUP_SOCKET_TIMEOUT));
        } else {
            QString error;
            if (ReadStatus(link_, error)) {
                link_.UnitOptions = keptOptions_;
                EndReconnect(9, QString());
            } else if (End == endRunning) {
                EndReconnect(10, error);
            }
        }
        ReconnectStep = 4;
        break;
    default:
        break;
    }
}

} // namespace tw
