/*
 * Relays TCP between the program and a unit, with faults on demand. Each accepted connection
 * becomes a Pair with its own socket to the current target. The program's bytes are split into
 * length-prefixed messages and sent on once that socket is connected, with each request code
 * remembered, and the unit's replies are split and passed back. cutAt drops a connection at the
 * nth request of a code and points later connections elsewhere; strayAt repeats one reply later,
 * out of turn. pairs_ owns each Pair and its two sockets until drop or destruction.
 */
#include "UnitRelay.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QtEndian>
#include <utility>

namespace twtest {

// One signal may stand for several pending connections; accept takes them all.
UnitRelay::UnitRelay() { QObject::connect(&server_, &QTcpServer::newConnection, this, [this] { accept(); }); }

UnitRelay::~UnitRelay()
{
    server_.close();
    // The list is emptied first, so nothing run from here still finds a pair in it.
    const QList<Pair *> pairs = std::exchange(pairs_, {});
    for (Pair *p : pairs) {
        // An abort tells its disconnection at once: nothing of the relay hears it.
        p->program->disconnect(this);
        p->unit->disconnect(this);
        p->program->abort();
        p->unit->abort();
        delete p->program;
        delete p->unit;
        delete p;
    }
}

bool UnitRelay::listen(const QString &address, quint16 port) { return server_.listen(QHostAddress(address), port); }

void UnitRelay::setTarget(const QString &address, quint16 port)
{
    address_ = address;
    port_ = port;
}

// Counting restarts with each call; nth of zero or less turns cutting off.
void UnitRelay::cutAt(quint8 code, int nth, const QString &nextAddress, quint16 nextPort)
{
    cutCode_ = code;
    cutNth_ = nth;
    seen_ = 0;
    nextAddress_ = nextAddress;
    nextPort_ = nextPort;
    cutDone_ = false;
}

void UnitRelay::accept()
{
    while (QTcpSocket *program = server_.nextPendingConnection()) {
        ++connections_;
        // Taken out of the server's ownership, so the pair deletes the socket itself.
        program->setParent(nullptr);
        auto *pair = new Pair;
        pair->program = program;
        pair->unit = new QTcpSocket;
        pairs_ << pair;
        QObject::connect(program, &QTcpSocket::readyRead, this, [this, pair] {
            pair->fromProgram += pair->program->readAll();
            forward(pair);
        });
        // The program may send before the unit's socket is connected; those bytes wait in
        // fromProgram and go out here.
        QObject::connect(pair->unit, &QTcpSocket::connected, this, [this, pair] { forward(pair); });
        QObject::connect(pair->unit, &QTcpSocket::readyRead, this, [this, pair] {
            pair->fromUnit += pair->unit->readAll();
            answer(pair);
        });
        QObject::connect(program, &QTcpSocket::disconnected, this, [this, pair] { drop(pair); });
        QObject::connect(pair->unit, &QTcpSocket::disconnected, this, [this, pair] { drop(pair); });
        // The target is read now, so a redirect made by a cut reaches only later connections.
        pair->unit->connectToHost(QHostAddress(address_), port_);
    }
}

void UnitRelay::strayAt(quint8 code, int nth, int later)
{
    strayCode_ = code;
    strayNth_ = nth;
    strayLater_ = later;
    // As with cutAt, counting restarts; nth of zero or less turns it off.
    strayAsked_ = 0;
    stray_.clear();
    strayed_ = false;
}

void UnitRelay::answer(Pair *pair)
{
    QByteArray &in = pair->fromUnit;
    while (in.size() >= 2) {
        const int length = qFromLittleEndian<quint16>(in.constData());
        // A partial message waits for more bytes.
        if (length < 2 || in.size() < length) {
            if (length < 2) { // not a message stream: passed on as it comes
                pair->program->write(in);
                in.clear();
            }
            break;
        }
        const QByteArray message = in.left(length);
        in.remove(0, length);
        pair->program->write(message);
        // Replies are matched to requests in order; a reply with no request left counts as code 0.
        const quint8 asked = pair->asked.isEmpty() ? 0 : pair->asked.takeFirst();
        if (strayNth_ <= 0 || strayed_)
            continue;
        // Once captured, each later reply counts down: with later = 1 the copy is written right
        // after the next reply, and only once.
        if (!stray_.isEmpty() && --strayLater_ <= 0) {
            pair->program->write(stray_);
            strayed_ = true;
        } else if (stray_.isEmpty() && asked == strayCode_ && ++strayAsked_ == strayNth_) {
            // The captured reply has already gone out in turn; this copy is sent again afterwards.
            stray_ = message;
        }
    }
}

void UnitRelay::forward(Pair *pair)
{
    // Without a connected unit the bytes stay buffered until the connected signal calls here
    // again.
    if (!pairs_.contains(pair) || pair->unit->state() != QAbstractSocket::ConnectedState)
        return;
    QByteArray &in = pair->fromProgram;
    // Socket messages: a 16-bit length (the payload and itself), then the payload,
    // whose first byte is the request code.
    while (in.size() >= 3) {
        const int length = qFromLittleEndian<quint16>(in.constData());
        if (length < 3 || in.size() < length)
            break;
        const QByteArray message = in.left(length);
        in.remove(0, length);
        // The nth request with the cut code is not sent on; the connection closes instead, and
        // later connections go to the next target.
        if (cutNth_ > 0 && !cutDone_ && quint8(message[2]) == cutCode_ && ++seen_ == cutNth_) {
            cutDone_ = true;
            address_ = nextAddress_;
            port_ = nextPort_;
            drop(pair);
            return;
        }
        pair->asked << quint8(message[2]);
        pair->unit->write(message);
    }
}

void UnitRelay::drop(Pair *pair)
{
    // Both sockets' disconnected signals lead here; the second finds the pair already gone.
    if (!pairs_.removeOne(pair))
        return;
    // Closed after the signal that got here has returned.
    pair->program->disconnect(this);
    // Disconnected before abort, so the disconnection abort reports does not lead back into drop.
    pair->unit->disconnect(this);
    pair->program->abort();
    pair->unit->abort();
    pair->program->deleteLater();
    pair->unit->deleteLater();
    delete pair;
}

} // namespace twtest
