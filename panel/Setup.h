#pragma once
// TSetupDlg: receives the connected unit's setup into a setup file, or sends a
// setup file to the unit, one request per tick of its timer, over the main
// window's open line. A PWH setup travels in two parts; the family of a PWH file
// to send is compared with the unit's first; after a VQM setup was sent over
// TCP/IP the instrument socket is closed, opened again and the status read.
//
// The requests and the file steps are the transfer engine's (link/GestReadArchives.h).
#include "model/SiteRecords.h"
#include "link/UnitLink.h"
#include "platform/DateTime.h"

#include <QDialog>
#include <QString>

#include <memory>

class QLabel;
class QPushButton;
class QTcpSocket;
class QTimer;

namespace tw {

class TSocketDial;
struct TRArchiveDescr;

class TSetupDlg : public QDialog {
    Q_OBJECT
public:
    // How the transfer ended.
    enum TEnd { endRunning, endCompleted, endFailed, endFileError, endAborted };

    // dial: the instrument socket's address for the reopening after a VQM send
    // (may be null on a serial line).
    TSetupDlg(QWidget *owner, TUnitLink &link, TSocketDial *dial);
    ~TSetupDlg() override;

    // linkMode: the link mode of the connection's TCP/IP settings (0 serial line).
    void Prepare(int moduleType, bool receive, const QString &fileName, QTcpSocket *socket, const int *linkMode,
                 const QString &nodeName, const TComDescr &connection, bool checkModem);
    // The first showing: buffers, buttons, the timer.
    void FormActivate();
    void FormClose();
    void BtnAbortClick();

    // One tick of each timer (public for the tests, which step them directly).
    void SetupTimerTimer();
    void SocketTimerTimer();

    // The steps.
    bool ReadSetupRequest();
    bool ReadSetupPart2();
    bool SaveSetupFile();
    bool LoadSetupFile();
    bool SendSetupRequest();
    bool SendSetupPart2();

    int ModuleType = 0;
    bool Receive = true;
    bool CheckModem = false;
    TComDescr Connection;
    QString FileName;
    int State = 0;
    int TickCounter = 0;
    const int *LinkMode = nullptr;
    QTcpSocket *Socket = nullptr;
    bool ReconnectBusy = false;
    int ReconnectStep = 0;
    TDateTime ReconnectDeadline = 0;
    QString NodeName;
    // Read by the caller: the transfer failed on the unit's side (the caller then
    // closes the line).
    bool Failed = false;
    TEnd End = endRunning;

    QLabel *LabelMsg = nullptr;
    QPushButton *BtnAbort = nullptr;
    QPushButton *BtnOk = nullptr;
    QTimer *SetupTimer = nullptr;
    QTimer *SocketTimer = nullptr;

    // The transfer engine's context of this transfer.
    TRecovDescr Transfer;
    std::unique_ptr<TRArchiveDescr> Context;

protected:
    void showEvent(QShowEvent *event) override;
    void reject() override;

private:
    // A request's end: on failure its text is shown and Failed set.
    bool RequestDone(bool ok);
    // The machine stops: OK in place of Abort.
    void Finish(TEnd end, bool failed);
    void FailFile(const QString &text);
    void EndReconnect(int state, const QString &text);
    // The work of one tick of each timer.
    void RunSetupState();
    void RunReconnectStep();
    // After a tick: an abort that came while it waited closes the dialog now.
    void TickEnded();

    TUnitLink &link_;
    TSocketDial *dial_;
    bool activated_ = false;
    bool socketStarted_ = false;
    bool ticking_ = false;       // a tick runs (its request may wait for the unit)
    TUnitOptions keptOptions_{}; // the unit's options across the reconnect
};

} // namespace tw
