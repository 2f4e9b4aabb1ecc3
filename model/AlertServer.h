#pragma once
// The events-alert server of this copy: TCP port 12000 plus the instance number.
//
// Instruments connect and send 44-byte alert records, never answered; the server
// takes every whole record off a connection for as long as it stays open and hands
// each to the main window, which queues it (AlertQueue). The base port can be moved
// with the environment variable TW_ALERT_PORT_BASE (tests run copies side by side).
#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QString>
#include <functional>

class QTcpServer;
class QTcpSocket;

namespace tw {

constexpr int kEventsAlertSize = 44;
constexpr int kAlertPortBase = 12000;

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
    // closed at once; a record that AcceptRecord refuses closes its connection.
    // Unset, everything is taken.
    std::function<bool(const QHostAddress &peer)> AcceptPeer;
    std::function<bool(const QByteArray &record, const QHostAddress &peer)> AcceptRecord;
    // Limits: open connections (one more is closed at once) and the idle time
    // after which a connection is closed.
    int MaxConnections = 32;
    int IdleTimeoutMs = 5 * 60 * 1000;
    int OpenConnections() const { return open_; }

Q_SIGNALS:
    void recordReceived(const QByteArray &record);

private:
    void onConnection();
    void onReadyRead(QTcpSocket *socket);

    QTcpServer *server_ = nullptr;
    int port_ = 0;
    QString error_;
    int open_ = 0;
};

} // namespace tw
