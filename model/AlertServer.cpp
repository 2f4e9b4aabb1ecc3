#include "model/AlertServer.h"

#include "platform/AnsiText.h"
#include "platform/Dialogs.h"
#include "platform/SteadyClock.h"

#include <QtEndian>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

namespace tw {

namespace {
// An IPv4-mapped IPv6 address as IPv4 (the server listens on both).
QHostAddress plain(const QHostAddress &address)
{
    bool ok = false;
    const quint32 v4 = address.toIPv4Address(&ok);
    return ok ? QHostAddress(v4) : address;
}

qint64 steadyMs() { return SteadyMs(); }
} // namespace

int AlertPortBase()
{
    bool ok = false;
    const int base = qEnvironmentVariableIntValue("TW_ALERT_PORT_BASE", &ok);
    return ok && base > 0 && base <= 65535 - 101 ? base : kAlertPortBase;
}

// Hands each new connection to the server before Qt makes a socket for it.
class TAlertServer::TListener : public QTcpServer {
public:
    explicit TListener(TAlertServer *owner) : QTcpServer(owner), owner_(owner) {}

protected:
    void incomingConnection(qintptr descriptor) override { owner_->incoming(descriptor); }

private:
    TAlertServer *owner_;
};

TAlertServer::TAlertServer(QObject *parent) : QObject(parent), server_(new TListener(this))
{
    // A failed accept (a peer gone before it, no descriptor left) pauses the
    // server: it takes connections again a moment later.
    connect(server_, &QTcpServer::acceptError, this, [this](QAbstractSocket::SocketError error) {
        ++acceptErrors_;
        lastAcceptError_ = error;
        QTimer::singleShot(50, server_, [this] {
            if (server_->isListening())
                server_->resumeAccepting();
        });
    });
}

TAlertServer::~TAlertServer() { Close(); }

bool TAlertServer::Open()
{
    Close();
    error_.clear();
    if (port_ <= 0 || port_ > 65535 || !server_->listen(QHostAddress::Any, static_cast<quint16>(port_))) {
        error_ = server_->errorString();
        return false;
    }
    return true;
}

void TAlertServer::Close()
{
    if (server_->isListening())
        server_->close();
}

bool TAlertServer::IsListening() const { return server_->isListening(); }

bool TAlertServer::IsLocal(const QHostAddress &address)
{
    const QHostAddress a = plain(address);
    return a == QHostAddress(QHostAddress::LocalHost) || a == QHostAddress(QHostAddress::LocalHostIPv6);
}

qint64 TAlertServer::now() const { return Clock ? Clock() : steadyMs(); }

void TAlertServer::incoming(qintptr descriptor)
{
    const int fd = int(descriptor);
    sockaddr_storage address{};
    socklen_t length = sizeof address;
    QHostAddress peer;
    if (::getpeername(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        peer = plain(QHostAddress(reinterpret_cast<const sockaddr *>(&address)));
    if (peer.isNull() || (AcceptPeer && !AcceptPeer(peer))) {
        ::close(fd);
        ++refused_;
        return;
    }
    const bool local = IsLocal(peer);
    makeRoom(peer, local);
    auto *socket = new QTcpSocket(this);
    if (!socket->setSocketDescriptor(descriptor)) {
        delete socket;
        ::close(fd);
        ++refused_;
        return;
    }
    TConnection c;
    c.Peer = peer;
    c.Local = local;
    c.LastRecord = now();
    c.Serial = ++serial_;
    c.Incomplete = new QTimer(socket);
    c.Incomplete->setSingleShot(true);
    connect(c.Incomplete, &QTimer::timeout, this, [this, socket] { drop(socket); });
    connections_.insert(socket, c);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Whole records that came with the close are still taken.
        if (connections_.contains(socket)) {
            onReadyRead(socket);
            forget(socket);
        }
        socket->deleteLater();
    });
}

void TAlertServer::makeRoom(const QHostAddress &peer, bool local)
{
    // The connection to close among those `pick` takes, or null. First one that
    // holds an incomplete record and never sent a whole one (the one that began it
    // first); then one that has sent nothing yet (the newest: a trickle that
    // reconnects at once is always the newest, and a unit's connection that waits
    // for its first record has held its place the longest); then one that sent
    // records and holds an incomplete one; last the one that sent records and holds
    // none, the one idle the longest first. A connection that has sent a whole
    // record, or holds no part of one, so outlasts any number of half-record ones.
    const auto rank = [](const TConnection &c) {
        const bool half = c.IncompleteSince >= 0;
        if (!c.SentRecord)
            return half ? 0 : 1;
        return half ? 2 : 3;
    };
    const auto before = [&rank](const TConnection &a, const TConnection &b) {
        const int ra = rank(a), rb = rank(b);
        if (ra != rb)
            return ra < rb;
        switch (ra) {
        case 1: return a.Serial > b.Serial;
        case 3: return a.LastRecord < b.LastRecord || (a.LastRecord == b.LastRecord && a.Serial < b.Serial);
        default:
            return a.IncompleteSince < b.IncompleteSince
                || (a.IncompleteSince == b.IncompleteSince && a.Serial < b.Serial);
        }
    };
    const auto victimAmong = [this, &before](const std::function<bool(const TConnection &)> &pick) {
        QTcpSocket *victim = nullptr;
        const TConnection *chosen = nullptr;
        for (auto it = connections_.cbegin(); it != connections_.cend(); ++it) {
            if (!pick(it.value()))
                continue;
            if (!chosen || before(it.value(), *chosen)) {
                victim = it.key();
                chosen = &it.value();
            }
        }
        return victim;
    };
    const auto samePeer = [&peer](const TConnection &c) { return c.Peer == peer; };
    while (std::count_if(connections_.cbegin(), connections_.cend(), samePeer) >= std::max(1, MaxPerPeer))
        drop(victimAmong(samePeer));
    // The last slot is kept for loopback: the others hold one less.
    const auto other = [](const TConnection &c) { return !c.Local; };
    const auto all = [](const TConnection &) { return true; };
    for (;;) {
        const auto others = std::count_if(connections_.cbegin(), connections_.cend(), other);
        if (connections_.size() < MaxConnections && (local || others < std::max(1, MaxConnections - 1)))
            break;
        QTcpSocket *victim = local ? nullptr : victimAmong(other);
        if (!victim)
            victim = victimAmong(all);
        if (!victim)
            break;
        drop(victim);
    }
}

int TAlertServer::IncompleteConnections() const
{
    return int(std::count_if(connections_.cbegin(), connections_.cend(),
                             [](const TConnection &c) { return c.IncompleteSince >= 0; }));
}

void TAlertServer::onReadyRead(QTcpSocket *socket)
{
    if (!connections_.contains(socket))
        return;
    const TConnection c = connections_.value(socket);
    while (socket->bytesAvailable() >= kEventsAlertSize) {
        const QByteArray record = socket->read(kEventsAlertSize);
        if (!takeToken(c.Peer, c.Local)) {
            if (RecordDropped)
                RecordDropped(c.Peer, (c.Local ? LoopbackBudget : SenderBudget).PerSecond);
            continue;
        }
        if (AcceptRecord && !AcceptRecord(record, c.Peer)) {
            drop(socket);
            return;
        }
        TConnection &sender = connections_[socket];
        sender.LastRecord = now();
        sender.SentRecord = true;
        pending_.append(record);
    }
    // An incomplete record gets a few seconds from its first byte.
    if (socket->bytesAvailable() == 0) {
        c.Incomplete->stop();
        connections_[socket].IncompleteSince = -1;
    } else if (!c.Incomplete->isActive()) {
        c.Incomplete->start(IncompleteTimeoutMs);
        connections_[socket].IncompleteSince = now();
    }
    if (!pending_.isEmpty() && !deliveryPosted_) {
        deliveryPosted_ = true;
        QMetaObject::invokeMethod(this, &TAlertServer::deliver, Qt::QueuedConnection);
    }
}

void TAlertServer::drop(QTcpSocket *socket)
{
    if (!socket)
        return;
    forget(socket);
    socket->abort();
    socket->deleteLater();
}

void TAlertServer::forget(QTcpSocket *socket)
{
    const auto it = connections_.find(socket);
    if (it == connections_.end())
        return;
    it->Incomplete->stop();
    connections_.erase(it);
    ++closed_;
}

bool TAlertServer::takeToken(const QHostAddress &peer, bool local)
{
    const qint64 t = now();
    const TBudget budget = local ? LoopbackBudget : SenderBudget;
    if (bucketsFor_ != MaxSenders) {
        buckets_.SetCapacity(MaxSenders);
        bucketsFor_ = MaxSenders;
    }
    bool fresh = false;
    TBucket &b = buckets_.Touch(SenderKeyOf(peer), &fresh);
    if (fresh)
        b.Tokens = budget.Burst;
    else
        b.Tokens = std::min(budget.Burst, b.Tokens + double(std::max<qint64>(0, t - b.At)) / 1000.0 * budget.PerSecond);
    b.At = t;
    if (b.Tokens < 1)
        return false;
    b.Tokens -= 1;
    return true;
}

void TAlertServer::deliver()
{
    deliveryPosted_ = false;
    const QList<QByteArray> records = std::exchange(pending_, {});
    for (const QByteArray &record : records) {
        const qint64 t = now();
        if (lastBeep_ < 0 || t - lastBeep_ >= BeepIntervalMs) {
            lastBeep_ = t;
            Beep();
        }
        Q_EMIT recordReceived(record);
    }
}

namespace {
constexpr int kNameBytes = 16;
}

bool TEventsAlert::Parse(const QByteArray &record, TEventsAlert &out)
{
    if (record.size() != kEventsAlertSize)
        return false;
    const auto *b = reinterpret_cast<const uchar *>(record.constData());
    const int nul = record.left(kNameBytes).indexOf('\0');
    // In the code page of the site file, so that a name matches its node's.
    out.NodeName = BlankControls(fromAnsi(record.constData(), nul < 0 ? kNameBytes : nul));
    out.Kind = qFromLittleEndian<quint16>(b + 16);
    out.Minute = b[22];
    out.Hour = b[23];
    out.Hundredths = b[24];
    out.Second = b[25];
    out.Year = qFromLittleEndian<quint16>(b + 26);
    out.Day = static_cast<qint8>(b[28]);
    out.Month = static_cast<qint8>(b[29]);
    out.Flags = qFromLittleEndian<quint16>(b + 30);
    out.Code = qFromLittleEndian<qint16>(b + 38);
    return true;
}

QString AlertNodeOf(const QByteArray &record)
{
    TEventsAlert a;
    return TEventsAlert::Parse(record, a) ? a.NodeName : QString();
}

} // namespace tw
