#include "model/AlertServer.h"

#include "platform/Dialogs.h"

#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace tw {

int AlertPortBase()
{
    bool ok = false;
    const int base = qEnvironmentVariableIntValue("TW_ALERT_PORT_BASE", &ok);
    return ok && base > 0 && base <= 65535 - 101 ? base : kAlertPortBase;
}

TAlertServer::TAlertServer(QObject *parent) : QObject(parent), server_(new QTcpServer(this))
{
    connect(server_, &QTcpServer::newConnection, this, &TAlertServer::onConnection);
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

void TAlertServer::onConnection()
{
    while (QTcpSocket *socket = server_->nextPendingConnection()) {
        if (open_ >= MaxConnections || (AcceptPeer && !AcceptPeer(socket->peerAddress()))) {
            socket->abort();
            socket->deleteLater();
            continue;
        }
        ++open_;
        auto *idle = new QTimer(socket);
        idle->setSingleShot(true);
        idle->setInterval(IdleTimeoutMs);
        connect(idle, &QTimer::timeout, socket, [socket] {
            socket->abort();
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QObject::destroyed, this, [this] { --open_; });
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, idle] {
            idle->start();
            onReadyRead(socket);
        });
        idle->start();
    }
}

void TAlertServer::onReadyRead(QTcpSocket *socket)
{
    const QPointer<QTcpSocket> guard(socket);
    while (guard && socket->state() == QAbstractSocket::ConnectedState
           && socket->bytesAvailable() >= kEventsAlertSize) {
        const QByteArray record = socket->read(kEventsAlertSize);
        if (AcceptRecord && !AcceptRecord(record, socket->peerAddress())) {
            socket->abort();
            socket->deleteLater();
            return;
        }
        Beep();
        Q_EMIT recordReceived(record);
    }
}

} // namespace tw
