#pragma once
// Events alerts: the 44-byte records instruments send to this copy's alert server,
// the check of their sender, the queue, the passing-on from copy 1 to the copy that
// runs the alert's session, and the making due of that session for the alerting
// node alone.
//
// The queue holds one record per node (a newer one replaces it, at the end) and at
// most kMaxQueued; the oldest is dropped beyond that. A record that cannot be
// handled now (the target copy is down, its session has no row) is skipped and
// older ones are still looked at, newest first.
//
// A box of the alert path never runs inside a socket's signal (the server hands
// records on from the event loop) nor inside a wait for the line: while a wait is
// on the stack (a reading's block, a live request) the alert stays queued and is
// routed again as soon as that wait has returned to the event loop, so the step under the wait goes on and a box shown
// between two steps of a reading lets the reading go on underneath it.
#include "model/AlertServer.h"
#include "model/SenderTable.h"
#include "platform/DateTime.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class QTcpSocket;
class QTimer;

namespace tw {

class TAlertServer;
class TScheduler;
class TSchedulerHooks;
class TSiteDatabase;
struct TSchedulerState;

// The summary lines of an alert: "Date: ..." and "System Event: ..."; none when
// the kind is not 16.
QStringList EventsAlertLines(const TEventsAlert &alert);

// Addresses and subnets ("10.1.2.3", "192.168.0.0/16", "::1"), blank- or
// comma-separated; entries that do not parse are left out, and named in *unread
// (when given).
QList<QPair<QHostAddress, int>> ParseAllowList(const QString &text, QStringList *unread = nullptr);
// An IPv4-mapped IPv6 address as IPv4; others unchanged.
QHostAddress PlainAddress(const QHostAddress &address);

// The lines told of refused or dropped senders, bounded whatever the number of
// senders: a sender gets a line of its own at most once a minute, and only the
// first kLinesPerMinute senders of a minute get one; what comes past those in that
// minute is counted, and told in one summary line once the minute is over. The
// senders are remembered in a table of fixed size (an IPv6 sender is its /64).
class TSenderLines {
public:
    static constexpr int kLinesPerMinute = 5;
    static constexpr int kWindowSeconds = 60;
    explicit TSenderLines(int capacity = 4096) : senders_(capacity) {}

    struct TSummary {
        int Events = 0;  // events that got no line of their own
        int Senders = 0; // their senders
    };
    // Closes a minute that is over at `second` (clock seconds): true, with what it
    // counted, when a sender of it was left without its line.
    bool SummaryDue(qint64 second, TSummary &out);
    // An event of `peer` at `second`: true when it gets its own line. Call
    // SummaryDue first, so that a minute's summary comes before the next one's lines.
    bool Take(const QHostAddress &peer, qint64 second);
    // A summary will be due at WindowEnd().
    bool SummaryPending() const { return capped_; }
    qint64 WindowEnd() const { return windowStart_ + kWindowSeconds; }
    int KnownSenders() const { return senders_.Size(); }

private:
    struct TSender {
        qint64 LastLine = 0;
        bool HasLine = false;
        quint64 CountedIn = 0; // the minute in which it was counted (0: none)
    };
    TSenderTable<TSender> senders_;
    bool windowOpen_ = false;
    qint64 windowStart_ = 0;
    quint64 window_ = 0;
    int lines_ = 0;
    bool capped_ = false;
    TSummary counted_;
};

class TAlertPath {
public:
    static constexpr int kMaxQueued = 256;

    // A refusal or a dropped-records line: once per sender in this many seconds.
    static constexpr int kLineIntervalSeconds = TSenderLines::kWindowSeconds;

    TAlertPath(TSiteDatabase &db, TSchedulerState &state, TScheduler &scheduler, TSchedulerHooks &hooks);
    ~TAlertPath();

    int InstanceNumber = 1;
    // The port base of the copies' alert servers (12000 or TW_ALERT_PORT_BASE).
    int PortBase = 12000;
    // Further senders taken besides loopback and the nodes' addresses.
    // An item that is no address or subnet is named in a line: its senders are refused.
    void SetAllowFrom(const QString &text);
    // The time a record being passed on to another copy gets to reach it. The
    // passing-on never waits on the window's thread: each record goes on its own
    // connection, in the background, at most kForwardsPerCopy at a time to one copy
    // and kForwardsPerPass started by one routing pass; a record leaves the queue
    // once it has gone, and one that fails stays queued (with the error told).
    // One record at a time goes to a copy (a copy's server keeps two connections
    // of one sender): the next follows as soon as one has gone.
    int BridgeTimeoutMs = 1000;
    static constexpr int kForwardsPerCopy = 1;
    static constexpr int kForwardsPerPass = 16;
    // Records on their way to another copy now.
    int ForwardsInFlight() const { return int(forwarding_.size()); }

    // Puts the sender check and the lines of refused and dropped records on a
    // server (its records go to Received through the window).
    void Attach(TAlertServer &server);

    // A connection may be made: the sender is loopback, a node's address or
    // allowed. Attach has the server refuse any other before a socket is made, with
    // a refusal line. The nodes' addresses are indexed, again after each change of
    // the node table or save of the site map.
    bool PeerAllowed(const QHostAddress &peer) const;
    // A record from `peer`: false (with a refusal line) when the sender may not
    // speak for the node it names; the connection is then closed.
    bool RecordAllowed(const QByteArray &record, const QHostAddress &peer);
    // Queues a record (one per node) and routes the queue.
    void Received(const QByteArray &record);
    void Enqueue(const QByteArray &record);

    // Copy 1 passes on the alerts of other copies' sessions; boxes off the
    // scheduler page (one at a time), lines on it.
    void RouteEventsAlert();
    // Writes the summary lines of refused and dropped senders whose minute is over
    // (a timer calls it when that minute ends).
    void TellSenderSummaries();
    // Senders remembered for the refusal lines (bounded).
    int KnownRefusedSenders() const { return refusalLines_.KnownSenders(); }

    // Makes the session of the newest alert that can start due, for its node.
    bool StartAlertSession();
    void LogEventsAlert(const TEventsAlert &alert);

    // The look-ups of the nodes and their sessions, kept between passes.
    struct TLookups;

private:
    // A routing pass; forwardOnly: only the passing-on to other copies, no box.
    void route(bool forwardOnly);
    // Starts passing a record on to copy `instance`.
    void forward(const QByteArray &record, int instance);
    void forwardDone(QTcpSocket *bridge, const QByteArray &record, int instance, bool sent);
    // Tells a failed passing-on once the socket's signal has returned.
    void bridgeFailed(const QString &text, int type, const QString &throttleKey);
    bool allowedAlways(const QHostAddress &peer) const;
    // The refusal line: one per sender in kLineIntervalSeconds.
    void refused(const QString &node, const QHostAddress &peer);
    // True when the event of `peer` gets its own line in `lines`; a due summary of
    // `lines` is written first.
    bool senderLine(TSenderLines &lines, const QHostAddress &peer);
    void tellSummaries(qint64 now);
    void armSummaries(qint64 now);
    // A box off the scheduler page, an error line on it (type: box type). False
    // when the box must wait (a wait for the line is on the stack): routing is then
    // tried again once the wait has returned.
    bool tell(const QString &text, int type, const QString &throttleKey);
    void errorLine(const QString &text, const QString &throttleKey);
    bool throttled(const QString &key);

    TSiteDatabase &db_;
    TSchedulerState &state_;
    TScheduler &scheduler_;
    TSchedulerHooks &hooks_;
    QList<QPair<QHostAddress, int>> allowFrom_;
    bool boxShown_ = false;
    // The context of the routing asked for once the waits have returned.
    std::unique_ptr<QObject> boxRetry_;
    bool boxRetryPending_ = false;
    bool routeAfterBox_ = false; // an alert came while a box was up
    QHash<QString, qint64> lastLine_; // throttle key -> second of the last line
    TSenderLines refusalLines_, overBudgetLines_;
    std::unique_ptr<QTimer> summaryTimer_;
    mutable QSet<QHostAddress> nodeAddresses_;
    mutable quint64 nodeAddressesOf_ = 0;
    mutable bool nodeAddressesBuilt_ = false;
    std::unique_ptr<TLookups> lookups_;
    // The bridges in flight (their parent), the records on them and their count per
    // copy, and the failures posted to be told.
    std::unique_ptr<QObject> bridges_;
    QList<QByteArray> forwarding_;
    QHash<int, int> forwardsTo_;
    QSet<QString> failuresPosted_;
    bool forwardPassPosted_ = false;
};

} // namespace tw
