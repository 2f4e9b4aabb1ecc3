/*
 * Drives a modem call through the modem layer (THayesModem) and shows its progress. TTapi opens
 * the layer, picks a line, opens it and places the call. It turns the layer's callbacks into text
 * lines in DialProgress and into TapiDialState. TDialForm's 100 ms timer steps that state from
 * opening the line to connected, failed or timed out, and after each step FlushTapiProgress copies
 * the DialProgress lines the memo does not yet show. StartTapiDial clears the lines and the memo
 * together, so the memo's line count stays the index of the next line to show.
 */
#include "link/DialTapi.h"

#include "link/DeviceLock.h"
#include "model/Utils.h"
#include "link/StringIds.h"
#include "platform/Dialogs.h"
#include "platform/HayesModem.h"
#include "platform/StringTable.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QSerialPort>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

namespace tw {

namespace {

// Formats a value as eight upper-case hex digits in parentheses: 0x1A gives "(0x0000001A)".
QString hex8(quint32 value)
{
    return QStringLiteral("(0x") + QString::number(value, 16).toUpper().rightJustified(8, QLatin1Char('0'))
        + QLatin1Char(')');
}

} // namespace

// --- The module ---------------------------------------------------------------------

TTapi::TTapi(THayesModem &modem) : Modem(modem)
{
    // The default wait runs through WaitSeconds; WaitMs may be replaced, and callers skip the wait
    // when it is empty.
    WaitMs = [](int ms) { WaitSeconds(0, ms); };
}

bool TTapi::InitTapi()
{
    DialProgress.clear();
    TapiDeviceCount = 0;
    TapiApiVersion = 0x00020002;
    // The callback routes every line event to TapiLineCallback, which writes DialProgress and
    // TapiDialState; the call fills TapiDeviceCount.
    const qint32 r = Modem.Initialize(
        [this](quint32 d, quint32 m, quint32 i, quint32 p1, quint32 p2, quint32 p3) {
            TapiLineCallback(d, m, i, p1, p2, p3);
        },
        TapiDeviceCount);
    // A failed initialisation leaves TapiLineApp false, so ShutdownTapi does not shut the layer
    // down.
    if (r != 0) {
        TapiLineApp = false;
        DialProgress << LoadStr(IDS_LINK_TAPI_UNDEFINED_ERROR);
        return false;
    }
    TapiLineApp = true;
    // A layer with no devices is shut down again at once, so a false return leaves nothing open.
    if (TapiDeviceCount == 0) {
        Modem.Shutdown();
        TapiLineApp = false;
        DialProgress << LoadStr(IDS_LINK_TAPI_NO_DEVICES);
        return false;
    }
    DialProgress << LoadStr(IDS_LINK_TAPI_INITIALIZED);
    return true;
}

// Appends one line per device id from 0 to TapiDeviceCount-1 and adds to the caller's count
// without resetting it.
void TTapi::EnumModemLines(QList<TModemLine> &list, int &count)
{
    // Every configured modem is a data modem.
    for (quint32 d = 0; d < TapiDeviceCount; ++d) {
        list << TModemLine{Modem.LineName(d), d};
        ++count;
    }
}

QStringList TTapi::ModemNames() const
{
    QStringList names;
    for (const TModemLine &line : ModemLineList)
        names << line.Name;
    return names;
}

int TTapi::ConfigureModemLine(QWidget *owner, int position)
{
    // An out-of-range position is refused with LINEERR_BADDEVICEID before the modem layer is
    // asked.
    if (position < 0 || position >= ModemLineList.size())
        return LINEERR_BADDEVICEID;
    return Modem.ConfigDialog(ModemLineList.at(position).DeviceId, owner);
}

void TTapi::PrepareTapiDial(int modem, const QString &number)
{
    // Sets up a dial as StartTapiDial does, but touches no form or memo.
    TapiDevice = modem;
    TapiPhoneNumber = number;
    TapiDialState = tdsOpenLine;
    DialCountdown = kDialTicks;
    DialProgress.clear();
}

bool TTapi::OpenModemLine()
{
    // Nothing to dial: refused before the modem is even opened.
    if (TapiPhoneNumber.trimmed().isEmpty()) {
        DialProgress << LoadStr(IDS_LINK_TAPI_NO_NUMBER);
        return false;
    }
    // A negative TapiDevice lets the layer choose (LINEMAPPER). A position inside ModemLineList
    // maps to that line's device id, and any other value is used as a device id itself: with three
    // lines listed, 1 gives the second line's id and 5 gives device 5.
    quint32 device = LINEMAPPER;
    if (TapiDevice >= 0)
        device = TapiDevice < ModemLineList.size() ? ModemLineList.at(TapiDevice).DeviceId : quint32(TapiDevice);
    // A line that cannot be opened fails this dial only: the modem layer stays up.
    const qint32 r = Modem.OpenLine(device, ModemLine);
    // A zero handle is a failure even when the call returns 0. The busy text naming the lock's
    // holder is preferred over the layer's last detail, and the open-error line always follows.
    if (r != 0 || ModemLine == 0) {
        ModemLine = 0;
        const TModemSettings *modem = Modem.Modem(device);
        if (Modem.LockOwner() && modem)
            DialProgress << DeviceBusyText(modem->Device, Modem.LockOwner());
        else if (!Modem.LastDetail().isEmpty())
            DialProgress << Modem.LastDetail();
        DialProgress << LoadStr(IDS_LINK_TAPI_OPEN_ERROR);
        return false;
    }
    DialProgress << LoadStr(IDS_LINK_TAPI_LINE_OPEN);
    return true;
}

bool TTapi::MakeModemCall()
{
    if (TapiPhoneNumber.trimmed().isEmpty()) {
        DialProgress << LoadStr(IDS_LINK_TAPI_NO_NUMBER);
        return false;
    }
    const qint32 r = Modem.MakeCall(ModemLine, ModemCall, TapiPhoneNumber);
    // Any non-negative result counts as success; the connection itself is reported later through
    // TapiLineCallback.
    if (r >= 0) {
        DialProgress << LoadStr(IDS_LINK_TAPI_CALL_DONE);
        return true;
    }
    // An invalid number adds its own line ahead of the general call error, and the half-made call
    // is dropped.
    if (r == LINEERR_INVALADDRESS)
        DialProgress << LoadStr(IDS_LINK_TAPI_BAD_NUMBER);
    DialProgress << LoadStr(IDS_LINK_TAPI_CALL_ERROR);
    DropModemCall();
    return false;
}

bool TTapi::LogModemCallRate()
{
    quint32 rate = 0;
    // A failed rate query returns false and adds no line; a rate of 9600 adds the connected-at
    // text, "9600" and the bps text.
    if (Modem.CallRate(ModemCall, rate) < 0)
        return false;
    DialProgress << LoadStr(IDS_LINK_TAPI_CONNECTED_AT) + QString::number(rate) + LoadStr(IDS_LINK_TAPI_BPS);
    return true;
}

bool TTapi::DropModemCall()
{
    const qint32 r = Modem.Drop(ModemCall);
    DialProgress << LoadStr(IDS_LINK_TAPI_LINE_DROPPED);
    // The drop is logged whatever the result; true only when the layer returns a positive value.
    return r > 0;
}

QSerialPort *TTapi::GetModemCommHandle()
{
    // With no call there is no port, and the layer is not asked with a zero handle.
    if (ModemCall == 0)
        return nullptr;
    return Modem.LendPort(ModemCall);
}

bool TTapi::IsModemCallConnected()
{
    // Waits a second, with the event loop running, before asking; a failed query counts as not
    // connected.
    if (WaitMs)
        WaitMs(1000);
    quint32 state = 0;
    if (Modem.CallState(ModemCall, state) < 0)
        return false;
    return state == LINECALLSTATE_CONNECTED;
}

void TTapi::CloseModemLine()
{
    // The closed line is logged only when one was open; both handles are cleared in every case, so
    // later calls see no call.
    if (ModemLine != 0) {
        Modem.CloseLine(ModemLine);
        DialProgress << LoadStr(IDS_LINK_TAPI_LINE_CLOSED);
    }
    ModemLine = 0;
    ModemCall = 0;
}

void TTapi::ShutdownTapi()
{
    // Progress is cleared first, so no lines from the close are kept; the layer is shut down only
    // when InitTapi left it initialised.
    DialProgress.clear();
    if (ModemLine != 0)
        Modem.CloseLine(ModemLine);
    if (TapiLineApp)
        Modem.Shutdown();
    ModemLine = 0;
    ModemCall = 0;
    TapiLineApp = false;
}

void TTapi::TapiLineCallback(quint32 device, quint32 message, quint32 instance, quint32 param1, quint32 param2,
                             quint32 param3)
{
    Q_UNUSED(instance);
    Q_UNUSED(param3);
    // Busy and disconnected fail the dial, proceeding makes the form restart its countdown, and
    // connected ends it. Idle and connected events for device 0 are not shown.
    if (message == LINE_CALLSTATE) {
        switch (param1) {
        case LINECALLSTATE_IDLE:
            if (device != 0)
                DialProgress << LoadStr(IDS_LINK_TAPI_IDLE);
            return;
        case LINECALLSTATE_DIALTONE: DialProgress << LoadStr(IDS_LINK_TAPI_DIALTONE); return;
        case LINECALLSTATE_DIALING: DialProgress << LoadStr(IDS_LINK_TAPI_DIALING) + TapiPhoneNumber; return;
        case LINECALLSTATE_RINGBACK: DialProgress << LoadStr(IDS_LINK_TAPI_RING); return;
        case LINECALLSTATE_BUSY:
            DialProgress << LoadStr(IDS_LINK_TAPI_BUSY);
            TapiDialState = tdsFailed;
            return;
        case LINECALLSTATE_CONNECTED:
            if (device != 0) {
                DialProgress << LoadStr(IDS_LINK_TAPI_CONNECTED_TO) + TapiPhoneNumber;
                TapiDialState = tdsConnected;
            }
            return;
        case LINECALLSTATE_PROCEEDING:
            DialProgress << LoadStr(IDS_LINK_TAPI_PROCEEDING);
            TapiDialState = tdsProceeding;
            return;
        case LINECALLSTATE_DISCONNECTED: {
            QString reason;
            switch (param2) {
            case LINEDISCONNECTMODE_NORMAL: reason = LoadStr(IDS_LINK_TAPI_REASON_NORMAL); break;
            case LINEDISCONNECTMODE_BUSY: reason = LoadStr(IDS_LINK_TAPI_REASON_BUSY); break;
            case LINEDISCONNECTMODE_NOANSWER: reason = LoadStr(IDS_LINK_TAPI_REASON_NOANSWER); break;
            case LINEDISCONNECTMODE_UNAVAIL: reason = LoadStr(IDS_LINK_TAPI_REASON_UNAVAIL); break;
            default: reason = hex8(param2); break;
            }
            DialProgress << LoadStr(IDS_LINK_TAPI_DISCONNECTED) + reason;
            TapiDialState = tdsFailed;
            return;
        }
        default: DialProgress << LoadStr(IDS_LINK_TAPI_UNDEFINED_STATE); return;
        }
    }
    if (message == LINE_REPLY) {
        // param2 carries the request's result. Read as signed, any negative value is an error and
        // fails the dial.
        const qint32 result = qint32(param2);
        if (result >= 0) {
            DialProgress << LoadStr(IDS_LINK_TAPI_REPLY_OK);
        } else if (result == LINEERR_OPERATIONFAILED) {
            DialProgress << LoadStr(IDS_LINK_TAPI_OPERATION_FAILED);
            TapiDialState = tdsFailed;
        } else {
            DialProgress << LoadStr(IDS_LINK_TAPI_REPLY_ERROR) + hex8(param2);
            TapiDialState = tdsFailed;
        }
        return;
    }
    // Any other message is logged as an undefined state and leaves TapiDialState unchanged.
    DialProgress << LoadStr(IDS_LINK_TAPI_UNDEFINED_STATE);
}

// --- The progress form ----------------------------------------------------------------

TDialProgressForm::TDialProgressForm(QWidget *owner, const QString &name, int width, int height) : QDialog(owner)
{
    setObjectName(name);
    setWindowTitle(LoadStr(IDS_LINK_DIALING_CAPTION));
    resize(width, height);
    auto *layout = new QVBoxLayout(this);
    MemoMsg = new QPlainTextEdit(this);
    MemoMsg->setObjectName(QStringLiteral("MemoMsg"));
    MemoMsg->setReadOnly(true);
    MemoMsg->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(MemoMsg, 1);
    Panel1 = new QWidget(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    // This fixed-height panel below the memo holds the subclass's buttons.
    Panel1->setFixedHeight(50);
    layout->addWidget(Panel1);
}

QStringList TDialProgressForm::MemoLines() const
{
    const QString text = MemoMsg->toPlainText();
    // An empty memo has no lines, so FlushTapiProgress starts at index 0, not at the one empty
    // line that splitting gives.
    return text.isEmpty() ? QStringList() : text.split(QLatin1Char('\n'));
}

void TDialProgressForm::AddMemoLine(const QString &line)
{
    MemoMsg->appendPlainText(line);
    // The box widens to show its longest line whole, as far as its screen allows
    // (it stays on the screen).
    const int needed = MemoMsg->fontMetrics().horizontalAdvance(line) + 2 * MemoMsg->frameWidth()
                       + 2 * int(MemoMsg->document()->documentMargin())
                       + MemoMsg->verticalScrollBar()->sizeHint().width() + layout()->contentsMargins().left()
                       + layout()->contentsMargins().right()
                       + MemoMsg->fontMetrics().averageCharWidth();
    // The needed width is the line's text width plus the memo's frames and margins, its scroll
    // bar, the layout margins and one average character. It is capped at the screen's available
    // width, or left uncapped with no screen.
    const QRect room = screen() ? screen()->availableGeometry() : QRect();
    const int wanted = room.isValid() ? qMin(needed, room.width()) : needed;
    // The form only grows. Pushed past the screen's right edge, it moves left by the overlap but
    // not past the screen's left: a right edge of 2000 on a screen ending at 1920 moves 80 to the
    // left.
    if (wanted > width()) {
        resize(wanted, height());
        if (isVisible() && room.isValid() && frameGeometry().right() > room.right())
            move(qMax(room.left(), x() - (frameGeometry().right() - room.right())), y());
    }
    // The view follows the cursor: at the start of the last line, a line wider
    // than the memo shows from its start, not scrolled to its end.
    QTextCursor cursor = MemoMsg->textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    MemoMsg->setTextCursor(cursor);
}

QTimer *TDialProgressForm::StepTimer()
{
    // Parented to the form and not started; N ticks take N/10 seconds.
    auto *timer = new QTimer(this);
    timer->setInterval(100);
    return timer;
}

TDialForm::TDialForm(QWidget *owner, TTapi &tapi)
    : TDialProgressForm(owner, QStringLiteral("DialForm"), 300, 150), Tapi(tapi)
{
    setMinimumSize(200, 80);
    // No wrapping: long lines widen the form through AddMemoLine instead.
    MemoMsg->setLineWrapMode(QPlainTextEdit::NoWrap);
    BtnOk = new QPushButton(LoadStr(IDS_LINK_BTN_OK), Panel1);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnAbort = new QPushButton(LoadStr(IDS_LINK_BTN_ABORT), Panel1);
    BtnAbort->setObjectName(QStringLiteral("BtnAbort"));
    // Only one of OK and Abort is shown at a time: Abort while a dial runs, OK once it has
    // stopped.
    BtnAbort->hide();
    TimerDial = StepTimer();
    connect(TimerDial, &QTimer::timeout, this, &TDialForm::TimerDialTimer);
    // OK closes with mrAbort, the same result as Abort; only a connection closes with mrOk.
    connect(BtnOk, &QPushButton::clicked, this, [this] { done(mrAbort); });
    connect(BtnAbort, &QPushButton::clicked, this, &TDialForm::BtnAbortClick);
}

void TDialForm::TimerDialTimer()
{
    // A step's waits run the event loop, so the timer can fire inside a step; that tick is skipped
    // instead of nesting. An abort clicked during the step runs only after it.
    if (StepBusy)
        return;
    StepBusy = true;
    runStep();
    StepBusy = false;
    if (AbortPending) {
        AbortPending = false;
        BtnAbortClick();
    }
}

void TDialForm::runStep()
{
    TTapi &t = Tapi;
    switch (t.TapiDialState) {
    case tdsOpenLine:
        // Each step's outcome picks the next state; the modem callback may also change the state
        // between ticks.
        t.TapiDialState = t.OpenModemLine() ? tdsMakeCall : tdsFailed;
        FlushTapiProgress(*this);
        break;
    case tdsMakeCall:
        t.TapiDialState = t.MakeModemCall() ? tdsWaiting : tdsFailed;
        FlushTapiProgress(*this);
        break;
    case tdsWaiting:
        FlushTapiProgress(*this);
        // kDialTicks ticks of 100 ms with no change from the callback end in a timeout.
        if (--t.DialCountdown <= 0)
            t.TapiDialState = tdsTimeout;
        break;
    case tdsProceeding:
        FlushTapiProgress(*this);
        // A proceeding call restarts the full countdown, giving it another kDialTicks ticks.
        t.DialCountdown = kDialTicks;
        t.TapiDialState = tdsWaiting;
        break;
    case tdsConnected:
        // The only state that closes the form by itself; the timer stops first so no tick runs
        // after done.
        TimerDial->stop();
        t.LogModemCallRate();
        FlushTapiProgress(*this);
        done(mrOk);
        return;
    case tdsTimeout:
        // Timeout and failure stop the machine and close the line, leaving the form open with OK
        // so the progress can be read.
        TimerDial->stop();
        FlushTapiProgress(*this);
        AddMemoLine(LoadStr(IDS_LINK_TIMEOUT));
        BtnOk->show();
        BtnAbort->hide();
        t.CloseModemLine();
        break;
    case tdsFailed:
        TimerDial->stop();
        FlushTapiProgress(*this);
        BtnOk->show();
        BtnAbort->hide();
        t.CloseModemLine();
        break;
    default: break;
    }
}

void TDialForm::BtnAbortClick()
{
    // During a step, the layer's waits end at once so the step returns quickly, and TimerDialTimer
    // calls this again afterwards.
    if (StepBusy) {
        // The step under way waits for the modem: the wait ends now and the abort
        // follows the step.
        AbortPending = true;
        Tapi.Modem.AbortWaits();
        return;
    }
    // Once: a second click while the call is dropped does nothing.
    if (!BtnAbort->isEnabled())
        return;
    // Disabled before anything else, so a second click cannot get in during the 500 ms wait, which
    // runs the event loop.
    BtnAbort->setEnabled(false);
    TimerDial->stop();
    Tapi.DropModemCall();
    // The wait gives the drop time to take effect before the line is closed.
    if (Tapi.WaitMs)
        Tapi.WaitMs(500);
    Tapi.CloseModemLine();
    FlushTapiProgress(*this);
    done(mrAbort);
}

void TDialForm::reject()
{
    // The close box acts as Abort while Abort is shown; otherwise it closes the form as usual.
    if (!BtnAbort->isHidden())
        BtnAbortClick();
    else
        TDialProgressForm::reject();
}

void TDialForm::FormResize()
{
    // Both buttons share one spot centred in the panel, which works because only one is shown at a
    // time.
    const int left = (Panel1->width() - BtnOk->width()) / 2;
    BtnOk->move(left, (Panel1->height() - BtnOk->height()) / 2);
    BtnAbort->move(left, (Panel1->height() - BtnAbort->height()) / 2);
}

void TDialForm::resizeEvent(QResizeEvent *event)
{
    QDialog::resizeEvent(event);
    FormResize();
}

void StartTapiDial(TDialForm &form, int modem, const QString &number)
{
    TTapi &t = form.Tapi;
    // Starts a fresh dial at opening the line. DialProgress and the memo are cleared together so
    // the memo's line count matches the lines already shown.
    t.TapiDevice = modem;
    t.TapiPhoneNumber = number;
    form.BtnOk->hide();
    form.BtnAbort->show();
    form.BtnAbort->setEnabled(true);
    form.AbortPending = false;
    t.DialProgress.clear();
    form.MemoMsg->clear();
    t.TapiDialState = tdsOpenLine;
    t.DialCountdown = kDialTicks;
    form.StepBusy = false;
    form.TimerDial->start();
}

void FlushTapiProgress(TDialForm &form)
{
    const QStringList &lines = form.Tapi.DialProgress;
    for (int i = int(form.MemoLines().size()); i < lines.size(); ++i)
        form.AddMemoLine(lines.at(i));
}

} // namespace tw
