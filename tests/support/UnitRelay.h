#pragma once
// A relay between the program and simulated units on loopback TCP, in the test's
// own event loop (the program's waits run it). Each connection the program makes
// goes to the relay's current target. A cut plays an address taken over by
// another instrument: at the n-th request of a code the connection is closed
// instead of passing it on, and later connections reach another unit.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QTcpServer>

class QTcpSocket;

namespace twtest {

class UnitRelay : public QObject {
public:
    UnitRelay();
    ~UnitRelay() override;

    // Listens on address:port (port 0: any free one).
    bool listen(const QString &address, quint16 port);
    quint16 port() const { return server_.serverPort(); }

    void setTarget(const QString &address, quint16 port);
    // The `nth` request (from 1, counted over all connections) with this code
    // closes its connection unanswered; from then on connections go to the next
    // target.
    void cutAt(quint8 code, int nth, const QString &nextAddress, quint16 nextPort);

    // A stray answer: the answer to the `nth` request with this code (from 1) is
    // passed on, and once `later` more answers have been passed on, a copy of it
    // follows them, as a line that delivers an old frame late.
    void strayAt(quint8 code, int nth, int later);
    bool strayed() const { return strayed_; }

    int connections() const { return connections_; }
    bool cut() const { return cutDone_; }

private:
    struct Pair {
        QTcpSocket *program = nullptr;
        QTcpSocket *unit = nullptr;
        QByteArray fromProgram; // not yet passed on (a message not whole, or the unit not connected)
        QByteArray fromUnit;    // a message of the unit not whole yet
        QList<quint8> asked;    // the codes of the requests passed on, not yet answered
    };
    void answer(Pair *pair);
    void accept();
    void forward(Pair *pair);
    void drop(Pair *pair);

    QTcpServer server_;
    QList<Pair *> pairs_;
    QString address_;
    quint16 port_ = 0;
    quint8 cutCode_ = 0;
    int cutNth_ = 0;
    int seen_ = 0;
    QString nextAddress_;
    quint16 nextPort_ = 0;
    bool cutDone_ = false;
    int connections_ = 0;
    quint8 strayCode_ = 0;
    int strayNth_ = 0;
    int strayLater_ = 0;
    int strayAsked_ = 0;
    QByteArray stray_;
    bool strayed_ = false;
};

} // namespace twtest
