#include "model/AlertServer.h"

#include "platform/Dialogs.h"

#include <QTcpServer>
#include <QTcpSocket>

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
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    }
}

void TAlertServer::onReadyRead(QTcpSocket *socket)
{
    while (socket->bytesAvailable() >= kEventsAlertSize) {
        const QByteArray record = socket->read(kEventsAlertSize);
        Beep();
        Q_EMIT recordReceived(record);
    }
}

} // namespace tw
