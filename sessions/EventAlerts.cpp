#include "sessions/EventAlerts.h"

#include "model/AlertServer.h"
#include "model/MainSite.h"
#include "platform/AnsiText.h"
#include "platform/Dialogs.h"
#include "platform/LineWait.h"
#include "sessions/Schedule.h"
#include "sessions/StringIds.h"

#include <QDate>
#include <QRegularExpression>
#include <QSet>
#include <QTcpSocket>
#include <QTimer>
#include <QTreeWidgetItem>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <limits>

namespace tw {

namespace {

// The names of the set bits, joined by ", " with a full stop after the last.
QString joinBits(quint16 flags, const QStringList &names)
{
    QStringList set;
    for (int bit = 0; bit < names.size(); ++bit)
        if (flags & (1u << bit))
            set << names[bit];
    return set.isEmpty() ? QString() : set.join(QStringLiteral(", ")) + QLatin1Char('.');
}

// A node's address as a sender, or null when it names none.
QHostAddress senderAddress(const QString &text)
{
    const QHostAddress node(text.trimmed());
    return node.isNull() || node == QHostAddress(QHostAddress::AnyIPv4) ? QHostAddress() : PlainAddress(node);
}

bool sameAddress(const QHostAddress &peer, const QString &text)
{
    const QHostAddress node = senderAddress(text);
    return !node.isNull() && node == peer;
}

// The address a node's alerts come from: its LAN address, or the address behind
// its dial-up connection.
QString nodeAddress(const TNodeDescr &node)
{
    if (node.Ras.tcpmode == 1)
        return node.Ras.tcpipeth;
    if (node.Ras.tcpmode == 2)
        return node.Ras.tcpipser;
    return QString();
}
} // namespace

// The nodes and, for each node, the first active session that holds it, in table
// order. Kept from alert to alert and built again after a change of either table
// (records edited in place count once they are saved); a session found is checked
// against its record before it is used, and built again when it no longer holds
// the node.
struct TAlertPath::TLookups {
    quint64 NodesOf = 0, SessionsOf = 0;
    bool Built = false;
    QSet<QString> Nodes;
    QHash<QString, int> Sessions;

    bool Current(const TSiteDatabase &db) const
    {
        return Built && NodesOf == db.Nodes().Generation() && SessionsOf == db.Sessions().Generation();
    }
    void Build(const TSiteDatabase &db)
    {
        Nodes.clear();
        Sessions.clear();
        const auto &nodes = db.Nodes();
        for (int i = 0; i < nodes.Count(); ++i)
            Nodes.insert(nodes[i]->Name.toUpper());
        const auto &sessions = db.Sessions();
        for (int i = 0; i < sessions.Count(); ++i) {
            if (!sessions[i]->Active)
                continue;
            for (const QString &node : sessions[i]->NodeNames) {
                const QString key = node.toUpper();
                if (!Sessions.contains(key)) // the first session, in table order
                    Sessions.insert(key, i);
            }
        }
        NodesOf = nodes.Generation();
        SessionsOf = sessions.Generation();
        Built = true;
    }
};

namespace {

// The look-ups of one pass over the queue.
class TPassIndex {
public:
    TPassIndex(const TSiteDatabase &db, TAlertPath::TLookups &lookups) : db_(db), lookups_(lookups)
    {
        if (!lookups_.Current(db_))
            rebuild();
    }
    bool nodeExists(const QString &name) const { return lookups_.Nodes.contains(name.toUpper()); }
    // The first active session that holds the node, or -1.
    int sessionOf(const QString &name)
    {
        const QString key = name.toUpper();
        const int index = lookups_.Sessions.value(key, -1);
        if (index < 0 || holds(index, key) || fresh_)
            return index;
        rebuild();
        return lookups_.Sessions.value(key, -1);
    }

private:
    void rebuild()
    {
        lookups_.Build(db_);
        fresh_ = true;
    }
    bool holds(int index, const QString &key) const
    {
        if (index < 0 || index >= db_.Sessions().Count() || !db_.Sessions()[index]->Active)
            return false;
        for (const QString &node : db_.Sessions()[index]->NodeNames)
            if (node.toUpper() == key)
                return true;
        return false;
    }
    const TSiteDatabase &db_;
    TAlertPath::TLookups &lookups_;
    bool fresh_ = false;
};

} // namespace

QStringList EventsAlertLines(const TEventsAlert &a)
{
    if (a.Kind != kEventsAlertKind)
        return {};
    // The record comes from outside: a date that is none is said so, with the
    // unit's values as they came (the day and month as the bytes they are).
    const bool valid = QDate::isValid(a.Year, a.Month, a.Day) && a.Hour < 24 && a.Minute < 60 && a.Second < 60
        && a.Hundredths < 100;
    const QString date = valid ? Format(QStringLiteral("%.2d/%.2d/%.4d %.2d:%.2d:%.2d.%.2d"),
                                        {a.Day, a.Month, a.Year, a.Hour, a.Minute, a.Second, a.Hundredths})
                               : Format(IDS_ALERT_DATE_INVALID, {quint8(a.Day), quint8(a.Month), a.Year, a.Hour,
                                                                 a.Minute, a.Second, a.Hundredths});
    QString event;
    if (a.Code == 10)
        event = LoadStr(IDS_ALERT_PHASES)
            + joinBits(a.Flags, {QStringLiteral("L1"), QStringLiteral("L2"), QStringLiteral("L3")});
    else if (a.Code == 11) {
        QStringList archives;
        for (int id = IDS_ALERT_ARCH0; id <= IDS_ALERT_ARCH8; ++id)
            archives << LoadStr(id);
        event = LoadStr(IDS_ALERT_ARCHIVES) + joinBits(a.Flags, archives);
    }
    else if (a.Code >= 0 && a.Code <= 9)
        event = LoadStr(IDS_ALERT_EV0 + a.Code);
    else
        event = Format(IDS_ALERT_UNKNOWN_EVENT, {a.Code});
    return {Format(IDS_ALERT_DATE, {date}), Format(IDS_ALERT_SYSTEM_EVENT, {event})};
}

QList<QPair<QHostAddress, int>> ParseAllowList(const QString &text, QStringList *unread)
{
    QList<QPair<QHostAddress, int>> out;
    const QStringList parts = text.split(QRegularExpression(QStringLiteral("[\\s,]+")), Qt::SkipEmptyParts);
    for (const QString &part : parts) {
        if (part.contains(QLatin1Char('/'))) {
            const auto subnet = QHostAddress::parseSubnet(part);
            if (!subnet.first.isNull())
                out.append({PlainAddress(subnet.first), subnet.second});
            else if (unread)
                unread->append(part);
        } else {
            const QHostAddress a(part);
            if (!a.isNull())
                out.append({PlainAddress(a), a.protocol() == QAbstractSocket::IPv6Protocol ? 128 : 32});
            else if (unread)
                unread->append(part);
        }
    }
    return out;
}

QHostAddress PlainAddress(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

// --- The lines of refused and dropped senders ----------------------------------------

bool TSenderLines::SummaryDue(qint64 second, TSummary &out)
{
    // A minute is over after its 60 seconds, or at once when the clock went back.
    if (!windowOpen_ || (second >= windowStart_ && second < WindowEnd()))
        return false;
    const bool due = capped_;
    out = counted_;
    windowOpen_ = false;
    capped_ = false;
    counted_ = {};
    lines_ = 0;
    return due;
}

bool TSenderLines::Take(const QHostAddress &peer, qint64 second)
{
    if (!windowOpen_) {
        windowOpen_ = true;
        windowStart_ = second;
        ++window_;
    }
    TSender &sender = senders_.Touch(SenderKeyOf(peer));
    const bool toldLately = sender.HasLine && second >= sender.LastLine && second - sender.LastLine < kWindowSeconds;
    if (!toldLately && lines_ < kLinesPerMinute) {
        sender.HasLine = true;
        sender.LastLine = second;
        ++lines_;
        return true;
    }
    if (!toldLately)
        capped_ = true;
    ++counted_.Events;
    if (sender.CountedIn != window_) {
        sender.CountedIn = window_;
        ++counted_.Senders;
    }
    return false;
}

// --- The path -----------------------------------------------------------------------

TAlertPath::TAlertPath(TSiteDatabase &db, TSchedulerState &state, TScheduler &scheduler, TSchedulerHooks &hooks)
    : db_(db), state_(state), scheduler_(scheduler), hooks_(hooks), lookups_(std::make_unique<TLookups>())
{
}

TAlertPath::~TAlertPath()
{
    // Bridges still in flight end here without reaching the path.
    if (bridges_) {
        for (QObject *bridge : bridges_->children()) {
            QObject::disconnect(bridge, nullptr, nullptr, nullptr);
            for (QObject *child : bridge->children())
                QObject::disconnect(child, nullptr, nullptr, nullptr);
        }
        bridges_.reset();
    }
}

void TAlertPath::SetAllowFrom(const QString &text)
{
    QStringList unread;
    allowFrom_ = ParseAllowList(text, &unread);
    for (const QString &item : unread)
        hooks_.AddLog(Format(IDS_ALERT_ALLOW_UNREAD, {item}), hooks_.ErrorColor(), false);
}

void TAlertPath::Attach(TAlertServer &server)
{
    server.AcceptPeer = [this](const QHostAddress &peer) {
        if (PeerAllowed(peer))
            return true;
        refused(QString(), peer); // no record yet: no node to name
        return false;
    };
    server.AcceptRecord = [this](const QByteArray &record, const QHostAddress &peer) {
        return RecordAllowed(record, peer);
    };
    server.RecordDropped = [this](const QHostAddress &peer, double perSecond) {
        if (!senderLine(overBudgetLines_, PlainAddress(peer)))
            return;
        const QString rate = perSecond == 1 ? QStringLiteral("one") : QString::number(perSecond);
        hooks_.AddLog(Format(IDS_ALERT_OVER_BUDGET, {PlainAddress(peer).toString(), rate}), hooks_.ErrorColor(),
                      false);
    };
}

bool TAlertPath::allowedAlways(const QHostAddress &peer) const
{
    if (TAlertServer::IsLocal(peer))
        return true;
    for (const auto &allowed : allowFrom_)
        if (peer.isInSubnet(allowed))
            return true;
    return false;
}

bool TAlertPath::PeerAllowed(const QHostAddress &address) const
{
    const QHostAddress peer = PlainAddress(address);
    if (allowedAlways(peer))
        return true;
    // The nodes' addresses, indexed again after each change of the site map.
    const auto &nodes = db_.Nodes();
    if (nodeAddressesOf_ != nodes.Generation() || !nodeAddressesBuilt_) {
        nodeAddresses_.clear();
        for (int i = 0; i < nodes.Count(); ++i) {
            const QHostAddress a = senderAddress(nodeAddress(*nodes[i]));
            if (!a.isNull())
                nodeAddresses_.insert(a);
        }
        nodeAddressesOf_ = nodes.Generation();
        nodeAddressesBuilt_ = true;
    }
    return nodeAddresses_.contains(peer);
}

bool TAlertPath::RecordAllowed(const QByteArray &record, const QHostAddress &address)
{
    const QHostAddress peer = PlainAddress(address);
    if (allowedAlways(peer))
        return true;
    const QString name = AlertNodeOf(record);
    int index = -1;
    if (db_.FindNode(name, index) && sameAddress(peer, nodeAddress(*db_.Nodes()[index])))
        return true;
    refused(name, peer);
    return false;
}

bool TAlertPath::senderLine(TSenderLines &lines, const QHostAddress &peer)
{
    const qint64 now = SecondsOf(WholeSecond(Now()));
    tellSummaries(now);
    const bool line = lines.Take(peer, now);
    if (!line)
        armSummaries(now);
    return line;
}

void TAlertPath::TellSenderSummaries() { tellSummaries(SecondsOf(WholeSecond(Now()))); }

void TAlertPath::tellSummaries(qint64 now)
{
    TSenderLines::TSummary summary;
    if (refusalLines_.SummaryDue(now, summary))
        hooks_.AddLog(Format(IDS_ALERT_REFUSED_SUMMARY, {summary.Events, summary.Senders}), hooks_.ErrorColor(),
                      false);
    if (overBudgetLines_.SummaryDue(now, summary))
        hooks_.AddLog(Format(IDS_ALERT_DROPPED_SUMMARY, {summary.Events, summary.Senders}), hooks_.ErrorColor(),
                      false);
    armSummaries(now);
}

void TAlertPath::armSummaries(qint64 now)
{
    if (!refusalLines_.SummaryPending() && !overBudgetLines_.SummaryPending())
        return;
    if (!summaryTimer_) {
        summaryTimer_ = std::make_unique<QTimer>();
        summaryTimer_->setSingleShot(true);
        QObject::connect(summaryTimer_.get(), &QTimer::timeout, [this] { TellSenderSummaries(); });
    }
    if (summaryTimer_->isActive())
        return;
    // At the end of the earlier minute (at least a second from now: the clock may
    // stand still or go back).
    qint64 end = std::numeric_limits<qint64>::max();
    for (const TSenderLines *lines : {&refusalLines_, &overBudgetLines_})
        if (lines->SummaryPending())
            end = std::min(end, lines->WindowEnd());
    summaryTimer_->start(int(std::clamp<qint64>(end - now, 1, TSenderLines::kWindowSeconds)) * 1000);
}

void TAlertPath::refused(const QString &node, const QHostAddress &address)
{
    const QHostAddress peer = PlainAddress(address);
    if (!senderLine(refusalLines_, peer))
        return;
    const QString sender = peer.toString();
    hooks_.AddLog(node.isEmpty() ? Format(IDS_ALERT_REFUSED_SENDER, {sender}) : Format(IDS_ALERT_REFUSED, {node, sender}),
                  hooks_.ErrorColor(), false);
}

void TAlertPath::Received(const QByteArray &record)
{
    if (record.size() == kEventsAlertSize)
        hooks_.AddLog(Format(IDS_ALERT_RECEIVED, {AlertNodeOf(record)}), 0, false);
    Enqueue(record);
    // Saved before anything is done with it: a kill from here on leaves it queued.
    scheduler_.SaveQueue();
    RouteEventsAlert();
}

void TAlertPath::Enqueue(const QByteArray &record)
{
    if (record.size() != kEventsAlertSize)
        return;
    const QString node = AlertNodeOf(record).toUpper();
    QList<QByteArray> &queue = state_.AlertQueue;
    for (int i = queue.size() - 1; i >= 0; --i)
        if (AlertNodeOf(queue[i]).toUpper() == node)
            queue.removeAt(i);
    queue.append(record);
    state_.AlertReceived.insert(record, SecondsOf(WholeSecond(Now())));
    while (queue.size() > kMaxQueued) {
        const QString dropped = AlertNodeOf(queue.takeFirst());
        errorLine(Format(IDS_ALERT_DROPPED_FULL, {dropped}), QStringLiteral("full"));
    }
}

bool TAlertPath::throttled(const QString &key)
{
    const qint64 now = SecondsOf(WholeSecond(Now()));
    const auto it = lastLine_.constFind(key);
    if (it != lastLine_.constEnd() && now >= *it && now - *it < kLineIntervalSeconds)
        return true;
    lastLine_.insert(key, now);
    return false;
}

void TAlertPath::errorLine(const QString &text, const QString &throttleKey)
{
    if (throttleKey.isEmpty() || !throttled(throttleKey))
        hooks_.AddLog(text, hooks_.ErrorColor(), false);
}

bool TAlertPath::tell(const QString &text, int type, const QString &throttleKey)
{
    if (hooks_.SchedulerPageShown()) {
        // A box would stop the clock: the text becomes an error line.
        errorLine(text, throttleKey);
        return true;
    }
    if (boxShown_) {
        // One box at a time: this one comes once the box that is up is answered.
        routeAfterBox_ = true;
        return true;
    }
    if (LineWaitDepth() > 0) {
        // A box now would hold the step that waits until it is answered.
        if (!boxRetry_)
            boxRetry_ = std::make_unique<QObject>();
        if (!boxRetryPending_) {
            boxRetryPending_ = true;
            AfterLineWaits(boxRetry_.get(), [this] {
                boxRetryPending_ = false;
                RouteEventsAlert();
            });
        }
        return false;
    }
    boxShown_ = true;
    MessageDlg(text, static_cast<MsgType>(type), mbOK);
    boxShown_ = false;
    if (routeAfterBox_) {
        // What came while the box was up is looked at again, after it.
        routeAfterBox_ = false;
        if (!boxRetry_)
            boxRetry_ = std::make_unique<QObject>();
        QTimer::singleShot(0, boxRetry_.get(), [this] { RouteEventsAlert(); });
    }
    return true;
}

void TAlertPath::forward(const QByteArray &record, int instance)
{
    if (!bridges_)
        bridges_ = std::make_unique<QObject>();
    auto *bridge = new QTcpSocket(bridges_.get());
    auto *timeout = new QTimer(bridge);
    timeout->setSingleShot(true);
    forwarding_.append(record);
    ++forwardsTo_[instance];
    QObject::connect(bridge, &QTcpSocket::connected, bridge, [bridge, record] { bridge->write(record); });
    QObject::connect(bridge, &QTcpSocket::bytesWritten, bridge, [this, bridge, record, instance] {
        if (bridge->bytesToWrite() == 0)
            forwardDone(bridge, record, instance, true);
    });
    QObject::connect(bridge, &QTcpSocket::errorOccurred, bridge,
                     [this, bridge, record, instance] { forwardDone(bridge, record, instance, false); });
    QObject::connect(timeout, &QTimer::timeout, bridge,
                     [this, bridge, record, instance] { forwardDone(bridge, record, instance, false); });
    timeout->start(BridgeTimeoutMs);
    bridge->connectToHost(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(PortBase + instance));
}

void TAlertPath::forwardDone(QTcpSocket *bridge, const QByteArray &record, int instance, bool sent)
{
    // Once per bridge: nothing of it reaches this path again.
    const bool connected = bridge->state() == QAbstractSocket::ConnectedState;
    QObject::disconnect(bridge, nullptr, nullptr, nullptr);
    for (QObject *child : bridge->children())
        QObject::disconnect(child, nullptr, nullptr, nullptr);
    forwarding_.removeOne(record);
    if (--forwardsTo_[instance] <= 0)
        forwardsTo_.remove(instance);
    if (sent) {
        state_.AlertQueue.removeOne(record);
        scheduler_.SaveQueue();
        bridge->disconnectFromHost();
        // The next records go on at once, not at the next tick (no box: only the
        // passing-on is done there).
        if (!forwardPassPosted_ && !state_.AlertQueue.isEmpty()) {
            forwardPassPosted_ = true;
            QTimer::singleShot(0, bridges_.get(), [this] {
                forwardPassPosted_ = false;
                route(true);
            });
        }
    } else {
        bridge->abort();
        if (connected)
            bridgeFailed(LoadStr(IDS_ALERT_WRITE_SOCKET), static_cast<int>(MsgType::Error),
                         QStringLiteral("write %1").arg(instance));
        else
            bridgeFailed(Format(IDS_ALERT_OPEN_SOCKET, {instance}), static_cast<int>(MsgType::Error),
                         QStringLiteral("bridge %1").arg(instance));
    }
    bridge->deleteLater();
}

void TAlertPath::bridgeFailed(const QString &text, int type, const QString &throttleKey)
{
    // One report per kind and copy waits at a time; the box or line comes from the
    // event loop, never inside the socket's signal.
    if (failuresPosted_.contains(throttleKey))
        return;
    failuresPosted_.insert(throttleKey);
    QTimer::singleShot(0, bridges_.get(), [this, text, type, throttleKey] {
        failuresPosted_.remove(throttleKey);
        tell(text, type, throttleKey);
    });
}

void TAlertPath::RouteEventsAlert() { route(false); }

void TAlertPath::route(bool forwardOnly)
{
    if (state_.AlertQueue.isEmpty() || state_.CountdownShown || hooks_.SessionActive())
        return;
    const bool onPage = forwardOnly || hooks_.SchedulerPageShown();
    // On the page only copy 1 has work here (passing alerts on).
    if (onPage && InstanceNumber != 1)
        return;
    // Newest first, over what is queued now; a record that cannot go on is skipped.
    const QList<QByteArray> snapshot = state_.AlertQueue;
    TPassIndex lookup(db_, *lookups_);
    int started = 0;
    for (int i = snapshot.size() - 1; i >= 0; --i) {
        const QByteArray &record = snapshot[i];
        const QString name = AlertNodeOf(record);
        if (!onPage && !lookup.nodeExists(name)) {
            tell(Format(IDS_ALERT_NO_NODE, {name, name}), static_cast<int>(MsgType::Warning), QString());
            return;
        }
        const int index = lookup.sessionOf(name);
        if (index < 0) {
            if (!onPage) {
                tell(Format(IDS_ALERT_NO_SESSION, {name, name}), static_cast<int>(MsgType::Warning), QString());
                return;
            }
            continue; // StartAlertSession drops it
        }
        const int n = db_.Sessions()[index]->Instance;
        if (InstanceNumber == 1 && n > 1) {
            // Passed on in the background; one already on its way is left to it.
            if (started < kForwardsPerPass && forwardsTo_.value(n) < kForwardsPerCopy
                && !forwarding_.contains(record)) {
                forward(record, n);
                ++started;
            }
            continue;
        }
        if (InstanceNumber == 1 && !onPage && n == 1 && !forwardOnly) {
            tell(Format(IDS_ALERT_RUN_SCHEDULER, {name, InstanceNumber}), static_cast<int>(MsgType::Confirmation),
                 QString());
            return;
        }
    }
}

bool TAlertPath::StartAlertSession()
{
    if (state_.CountdownShown || hooks_.SessionActive() || state_.AlertQueue.isEmpty())
        return false;
    QList<QByteArray> &queue = state_.AlertQueue;
    TPassIndex lookup(db_, *lookups_);
    for (int i = queue.size() - 1; i >= 0; --i) {
        const QByteArray record = queue[i];
        TEventsAlert alert;
        TEventsAlert::Parse(record, alert);
        const int index = lookup.sessionOf(alert.NodeName);
        if (index < 0) {
            queue.removeAt(i);
            continue;
        }
        const TSessionDescr &session = *db_.Sessions()[index];
        if (session.Instance != InstanceNumber) {
            if (InstanceNumber != 1 && session.Instance != 0) {
                errorLine(Format(IDS_ALERT_DROPPED_OTHER, {alert.NodeName, session.Name, session.Instance}),
                          QString());
                queue.removeAt(i);
                continue;
            }
            if (session.Instance == 0)
                errorLine(Format(IDS_ALERT_NOT_SCHEDULED, {alert.NodeName, session.Name}),
                          QStringLiteral("waits ") + alert.NodeName.toUpper());
            continue; // copy 1 passes it on; a session of no copy waits
        }
        if (scheduler_.List().topLevelItemCount() == 0)
            state_.AlertSessionPending = false;
        QTreeWidgetItem *row = scheduler_.FindRow(session.Name);
        if (!row) {
            errorLine(Format(IDS_ALERT_NOT_SCHEDULED, {alert.NodeName, session.Name}),
                      QStringLiteral("waits ") + alert.NodeName.toUpper());
            continue;
        }
        hooks_.CheckLogDayChange();
        hooks_.AddLog(QString(), 0, false);
        hooks_.AddLog(Format(IDS_ALERT_STARTED, {session.Name, alert.NodeName}), 0, true);
        LogEventsAlert(alert);
        scheduler_.List().setCurrentItem(row);
        scheduler_.SetRowDueAt(row, TScheduler::InstantAfterCountdown(), true, alert.NodeName);
        queue.removeAt(i);
        state_.StartDueNow = true;
        state_.AlertSessionPending = true;
        scheduler_.SaveQueue(); // the alert is now its session's row
        return true;
    }
    return false;
}

void TAlertPath::LogEventsAlert(const TEventsAlert &alert)
{
    for (const QString &line : EventsAlertLines(alert))
        hooks_.AddLog(line, 0, false);
}

} // namespace tw
