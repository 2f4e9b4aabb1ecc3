#pragma once
// Modem dialling: the modem lines, the dial of one call with its progress lines and
// its dial state, the port of the connected call, and the progress form TDialForm.
// The calls go through the modem layer (platform/HayesModem.h); its notifications
// arrive in TTapi::TapiLineCallback between the event loop's other work.
#include <QDialog>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

class QPlainTextEdit;
class QPushButton;
class QSerialPort;
class QTimer;
class QWidget;

namespace tw {

class THayesModem;

// One data-modem line: its name and the modem layer's device number.
struct TModemLine {
    QString Name;
    quint32 DeviceId = 0;
};

// Dial states.
enum : int {
    tdsOpenLine = 0,
    tdsMakeCall = 1,
    tdsWaiting = 2,
    tdsProceeding = 3,
    tdsConnected = 8,
    tdsTimeout = 9,
    tdsFailed = 10,
};

constexpr int kDialTicks = 600; // 100 ms ticks without progress before a time-out

// The module state of modem dialling: one modem call at a time.
class TTapi {
public:
    explicit TTapi(tw::THayesModem &modem);

    tw::THayesModem &Modem;
    bool TapiLineApp = false;        // the modem layer is started
    quint32 TapiDeviceCount = 0;
    quint32 TapiApiVersion = 0x00020002;
    quint32 ModemLine = 0;
    quint32 ModemCall = 0;
    int TapiDevice = -1;             // position in ModemLineList, -1 the default modem
    QString TapiPhoneNumber;
    int TapiDialState = tdsOpenLine;
    int DialCountdown = 0;           // 100 ms ticks; shared with the socket and dial-up steps
    QStringList DialProgress;        // lines not yet shown or logged
    QList<TModemLine> ModemLineList; // filled by EnumModemLines at start-up
    int ModemCount = 0;
    // A wait that runs the event loop (WaitSeconds); tests replace it.
    std::function<void(int ms)> WaitMs;

    bool InitTapi();
    void EnumModemLines(QList<TModemLine> &list, int &count);
    // The names of ModemLineList, in order (the dialogs' modem list).
    QStringList ModemNames() const;
    int ConfigureModemLine(QWidget *owner, int position);
    void PrepareTapiDial(int modem, const QString &number);
    bool OpenModemLine();
    bool MakeModemCall();
    bool LogModemCallRate();
    bool DropModemCall();
    // The port of the connected call, handed over to the caller; null when none.
    QSerialPort *GetModemCommHandle();
    bool IsModemCallConnected();
    void CloseModemLine();
    void ShutdownTapi();
    void TapiLineCallback(quint32 device, quint32 message, quint32 instance, quint32 param1, quint32 param2,
                          quint32 param3);
};

// A dial's progress form: the memo of progress lines above a bottom panel of buttons.
class TDialProgressForm : public QDialog {
    Q_OBJECT
public:
    TDialProgressForm(QWidget *owner, const QString &name, int width, int height);

    QPlainTextEdit *MemoMsg = nullptr;
    QWidget *Panel1 = nullptr;

    // The memo's lines.
    QStringList MemoLines() const;
    void AddMemoLine(const QString &line);
    // A 100 ms step timer of the form.
    QTimer *StepTimer();
};

// The modem dial's progress form: "OK" and "Abort" under the memo. A step's waits
// for the modem run the event loop: Abort during a step ends its wait at once and
// the dial right after the step; the close box while the dial runs is Abort.
class TDialForm : public TDialProgressForm {
    Q_OBJECT
public:
    TDialForm(QWidget *owner, TTapi &tapi);

    void TimerDialTimer();
    void BtnAbortClick();
    void FormResize();

    TTapi &Tapi;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnAbort = nullptr;
    QTimer *TimerDial = nullptr;
    bool StepBusy = false;
    bool AbortPending = false;

    void reject() override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void runStep();
};

void StartTapiDial(TDialForm &form, int modem, const QString &number);
void FlushTapiProgress(TDialForm &form);

} // namespace tw
