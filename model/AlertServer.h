#pragma once
// The events-alert server of this copy: TCP port 12000 plus the instance number.
//
// Instruments connect and send 44-byte alert records, never answered. The server
// takes every whole record off a connection for as long as its peer keeps it open,
// and hands each to the main window (recordReceived), which queues it.
//
// What keeps the port usable under a trickle or a flood:
// - The sender is checked before a socket is made for the connection: a refused
//   peer costs a look-up and a close, whatever the size of the site map.
// - A connection that holds an incomplete record longer than IncompleteTimeoutMs is
//   closed (the time runs from the first byte of the record, not from the last).
//   One that sends whole records, or nothing, stays open.
// - At most MaxPerPeer connections per peer address and MaxConnections in all, one
//   of them kept for loopback (the passing-on between copies); a connection beyond
//   either limit closes one to make room: first one that holds an incomplete
//   record and never sent a whole one (the one that began it first), then one
//   that has sent nothing yet (the newest), then one that sent records (one that
//   holds an incomplete record, then the one idle the longest). A unit's kept-open
//   connection, whether it has sent its record or not yet, so outlasts any number
//   of half-record connections, also when they reconnect as soon as they are cut.
// - Each sender has a budget of records (a token bucket: a burst, then a steady
//   rate); records over it are dropped (RecordDropped). The buckets are kept for
//   at most MaxSenders senders (an IPv6 sender is its /64), the one not heard
//   from for the longest time forgotten first. The beep sounds at most once a
//   second.
// - Records are handed on after the socket's signal has returned (a queued call),
//   and sockets are only ever deleted later from the event loop: whatever the
//   receiver does (a message box, a wait) cannot free a socket under its signal.
//
// The base port can be moved with the environment variable TW_ALERT_PORT_BASE
// (tests run copies side by side).
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

#include "model/SenderTable.h"

class QTcpServer;
class QTcpSocket;
class QTimer;

namespace tw {

constexpr int kEventsAlertSize = 44;
constexpr int kAlertPortBase = 12000;

// One alert record, as its bytes say.
struct TEventsAlert {
    QString NodeName;
    quint16 Kind = 0;
    quint8 Minute = 0, Hour = 0, Hundredths = 0, Second = 0;
    quint16 Year = 0;
    qint8 Day = 0, Month = 0;
    quint16 Flags = 0;
    qint16 Code = 0;

    // False unless the record is exactly 44 bytes. The name ends at the first NUL
    // within its 16 bytes, or is all 16 of them; its control characters are blanks.
    static bool Parse(const QByteArray &record, TEventsAlert &out);
};
constexpr quint16 kEventsAlertKind = 16;

// The node name of a record (empty when it is not 44 bytes).
QString AlertNodeOf(const QByteArray &record);


// 12000, or the value of TW_ALERT_PORT_BASE when it is set to a number.
int AlertPortBase();

class TAlertServer : public QObject {
    Q_OBJECT
public:
    explicit TAlertServer(QObject *parent = nullptr);
    ~TAlertServer() override;

    void SetPort(int port) { port_ = port; }
    int Port() const { return port_; }
    // Opens the server (listening on every address); false with errorText() when
    // the port cannot be taken.
    bool Open();
    void Close();
    bool IsListening() const;
    QString errorText() const { return error_; }

    // The checks of the senders: a connection whose peer AcceptPeer refuses is
    // closed before a socket is made for it; a record that AcceptRecord refuses
    // closes its connection. Unset, everything is taken.
    std::function<bool(const QHostAddress &peer)> AcceptPeer;
    std::function<bool(const QByteArray &record, const QHostAddress &peer)> AcceptRecord;
    // A record over its sender's budget, dropped; perSecond is the steady rate of
    // that sender's budget.
    std::function<void(const QHostAddress &peer, double perSecond)> RecordDropped;

    // Limits (tests make them small).
    int MaxConnections = 32;
    int MaxPerPeer = 2;
    int IncompleteTimeoutMs = 5000;
    // The senders whose budgets are kept (the table is made again when it changes).
    int MaxSenders = 1024;
    // The budget of a sender: Burst records at once, then PerSecond. Loopback
    // carries the alerts that copy 1 passes on for all of its units, so it gets
    // a larger one.
    struct TBudget {
        double Burst;
        double PerSecond;
    };
    TBudget SenderBudget{5, 1};
    TBudget LoopbackBudget{50, 10};
    int BeepIntervalMs = 1000;
    // Milliseconds of a steady clock (the budgets, the beep, the idle order).
    std::function<qint64()> Clock;

    int OpenConnections() const { return int(connections_.size()); }
    // Open connections that hold an incomplete record.
    int IncompleteConnections() const;
    // Senders whose budget is kept now.
    int KnownSenders() const { return buckets_.Size(); }
    // Connections refused or closed by the server since it was made (tests,
    // benchmarks).
    int RefusedConnections() const { return refused_; }
    int ClosedConnections() const { return closed_; }
    int AcceptErrors() const { return acceptErrors_; }

    // True when the address is 127.0.0.1 or ::1 (also written IPv4-mapped).
    static bool IsLocal(const QHostAddress &address);

Q_SIGNALS:
    // A whole record, from the event loop (never inside a socket's signal).
    void recordReceived(const QByteArray &record);

private:
    class TListener;
    struct TConnection {
        QHostAddress Peer;
        bool Local = false;
        qint64 LastRecord = 0; // when it was opened or last sent a whole record
        qint64 IncompleteSince = -1; // the first byte of the record it holds; -1: none
        quint64 Serial = 0;      // the order of the openings
        bool SentRecord = false; // it has sent a whole record
        QTimer *Incomplete = nullptr;
    };
    struct TBucket {
        double Tokens = 0;
        qint64 At = 0;
    };

    qint64 now() const;
    void incoming(qintptr descriptor);
    void makeRoom(const QHostAddress &peer, bool local);
    void onReadyRead(QTcpSocket *socket);
    void drop(QTcpSocket *socket);
    void forget(QTcpSocket *socket);
    bool takeToken(const QHostAddress &peer, bool local);
    void deliver();

    TListener *server_ = nullptr;
    int port_ = 0;
    QString error_;
    QHash<QTcpSocket *, TConnection> connections_;
    TSenderTable<TBucket> buckets_;
    int bucketsFor_ = 0; // MaxSenders the table was made for
    QList<QByteArray> pending_;
    bool deliveryPosted_ = false;
    qint64 lastBeep_ = -1;
    int refused_ = 0;
    int closed_ = 0;
    int acceptErrors_ = 0;
    int lastAcceptError_ = -1;
    quint64 serial_ = 0;
};

} // namespace tw
