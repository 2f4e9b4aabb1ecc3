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
#include "platform/DateTime.h"

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tw {

class TAlertServer;
class TScheduler;
class TSchedulerHooks;
class TSiteDatabase;
struct TSchedulerState;

struct TEventsAlert {
    QString NodeName;
    quint16 Kind = 0;
    quint8 Minute = 0, Hour = 0, Hundredths = 0, Second = 0;
    quint16 Year = 0;
    qint8 Day = 0, Month = 0;
    quint16 Flags = 0;
    qint16 Code = 0;

    // False unless the record is exactly 44 bytes. The name ends at the first NUL
    // within its 16 bytes, or is all 16 of them.
    static bool Parse(const QByteArray &record, TEventsAlert &out);
};
constexpr quint16 kEventsAlertKind = 16;

// The node name of a record (empty when it is not 44 bytes).
QString AlertNodeOf(const QByteArray &record);
// The summary lines of an alert: "Date: ..." and "System Event: ..."; none when
// the kind is not 16.
QStringList EventsAlertLines(const TEventsAlert &alert);

// Addresses and subnets ("10.1.2.3", "192.168.0.0/16", "::1"), blank- or
// comma-separated; entries that do not parse are left out.
QList<QPair<QHostAddress, int>> ParseAllowList(const QString &text);
// An IPv4-mapped IPv6 address as IPv4; others unchanged.
QHostAddress PlainAddress(const QHostAddress &address);

class TAlertPath {
public:
    static constexpr int kMaxQueued = 256;

    TAlertPath(TSiteDatabase &db, TSchedulerState &state, TScheduler &scheduler, TSchedulerHooks &hooks);

    int InstanceNumber = 1;
    // The port base of the copies' alert servers (12000 or TW_ALERT_PORT_BASE).
    int PortBase = 12000;
    // Further senders taken besides loopback and the nodes' addresses.
    void SetAllowFrom(const QString &text) { allowFrom_ = ParseAllowList(text); }
    // Wait for the bridge to another copy.
    int BridgeTimeoutMs = 1000;

    // Puts the sender check and this path on a server: records go to Received.
    void Attach(TAlertServer &server);

    // A connection may stay open: the sender is loopback, a node's address or
    // allowed. Attach has the server cut off any other at once, with a refusal line.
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
    // Makes the session of the newest alert that can start due, for its node.
    bool StartAlertSession();
    void LogEventsAlert(const TEventsAlert &alert);

private:
    bool forward(const QByteArray &record, int instance);
    // The refusal line: one per sender a minute.
    void refused(const QString &node, const QHostAddress &peer);
    // A box off the scheduler page, an error line on it (type: box type).
    void tell(const QString &text, int type, const QString &throttleKey);
    void errorLine(const QString &text, const QString &throttleKey);
    bool throttled(const QString &key);

    TSiteDatabase &db_;
    TSchedulerState &state_;
    TScheduler &scheduler_;
    TSchedulerHooks &hooks_;
    QList<QPair<QHostAddress, int>> allowFrom_;
    bool boxShown_ = false;
    QHash<QString, qint64> lastLine_; // throttle key -> minute of the last line
};

} // namespace tw
