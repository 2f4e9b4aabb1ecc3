#pragma once
// A Hayes modem in front of the unit on a serial line (--modem): AT commands in
// command mode, the unit's frame protocol once a dial has connected, the escape
// sequence ("+++" between two guard times of silence) back to command mode, and
// "NO CARRIER" when the far end hangs up.
#include <QElapsedTimer>
#include <QJsonObject>
#include <QMap>
#include <QObject>
#include <QTimer>

#include <functional>

namespace unitsim {

class FdChannel;

struct ModemOptions {
    // The result of a dial by the number dialled (blanks removed): CONNECT (the
    // default for every number), BUSY, NO ANSWER, NO CARRIER, NO DIALTONE, ERROR, or
    // SILENT (no result at all).
    QMap<QString, QString> results;
    int rate = 9600;      // reported as "CONNECT <rate>"
    int guardMs = 1000;   // silence needed before and after "+++"
    int dialMs = 100;     // from the dial command to its result
};

class Modem : public QObject {
    Q_OBJECT
public:
    Modem(const ModemOptions &options, FdChannel *channel, std::function<void(QJsonObject)> log,
          QObject *parent = nullptr);

    // Bytes from the line.
    void feed(const QByteArray &bytes);
    // The far end hangs up: "NO CARRIER", back to command mode.
    void remoteHangUp();
    bool online() const { return mode_ == Mode::Online; }

private:
    enum class Mode { Command, Dialing, Online };
    void commandLine(const QByteArray &line);
    void reply(const QByteArray &text);
    void dialResult();
    void escapeComplete();

    ModemOptions options_;
    FdChannel *channel_;
    std::function<void(QJsonObject)> log_;
    Mode mode_ = Mode::Command;
    bool call_ = false;   // a connection exists (also in command mode after an escape)
    bool echo_ = true;
    QByteArray line_;
    QString dialled_;
    QTimer dialTimer_;
    QTimer escapeTimer_;
    QElapsedTimer lastByte_;
    int pluses_ = 0;
};

} // namespace unitsim
