#pragma once
// Plays one unit on its lines: takes requests from the channels, applies the
// faults, answers and writes the request log.
#include "Channel.h"
#include "Faults.h"
#include "Modem.h"
#include "Unit.h"

#include <QElapsedTimer>
#include <QHash>
#include <QFile>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

namespace unitsim {

struct Options {
    enum Line { Tcp, Pty, Serial } line = Tcp;
    QHostAddress address = QHostAddress(QHostAddress::LocalHost);
    quint16 port = 12000;
    // Tcp: a second address the unit is reached at, on the same port (null: none).
    QHostAddress alsoAddress;
    QString ptyLink;
    QString serialDevice;
    int baud = 9600;
    int paceBaud = 0;
    QString logFile;
    bool modem = false; // a Hayes modem in front of the unit (pty or serial)
    ModemOptions modemOptions;
};

class Simulator : public QObject {
    Q_OBJECT
public:
    Simulator(Unit &unit, QList<Fault> faults, const Options &options, QObject *parent = nullptr);
    ~Simulator() override;

    // Opens the line; on success `ready` is the text after "READY ".
    bool start(QString *ready, QString *error);

private:
    void acceptConnections();
    void accept(QTcpSocket *socket);
    void onRequest(Channel *channel, const Received &frame);
    void addChannel(Channel *channel);
    void restart(int ms, int refuseConnections);
    void relisten();
    // Listens on the address and the second one, on one port; false with the reason.
    bool listen(QString *error);
    void closeServers();
    void log(QJsonObject entry);
    QList<Fault *> takeFaults(const RequestInfo &info);

    Unit &unit_;
    QList<Fault> faults_;
    Options options_;
    QFile logFile_;
    QElapsedTimer started_;

    QTcpServer server_;
    QTcpServer alsoServer_; // on options_.alsoAddress
    QList<Channel *> channels_;
    // The bytes of each line's last answer (by channel id), for the previous fault.
    QHash<int, QByteArray> lastAnswers_;
    int nextChannelId_ = 1;
    int refuseConnections_ = 0;
    bool away_ = false; // restarting: no line is served
    FdChannel *fdChannel_ = nullptr;
    Modem *modem_ = nullptr;
    int ptySlave_ = -1;
    QString ptyName_;
};

} // namespace unitsim
