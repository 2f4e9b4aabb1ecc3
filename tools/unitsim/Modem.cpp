/*
 * Plays a modem that takes AT commands in front of an FdChannel. In command mode, bytes passed to
 * feed collect into lines that commandLine parses, and a dial starts a timer whose dialResult
 * picks the configured answer. In online mode, data passes on to the channel's deliver while a
 * guarded "+++" escape is watched for. Replies go out through the channel's send queue, and each
 * step is logged as a JSON event.
 */
#include "Modem.h"

#include "Channel.h"

namespace unitsim {

Modem::Modem(const ModemOptions &options, FdChannel *channel, std::function<void(QJsonObject)> log, QObject *parent)
    : QObject(parent), options_(options), channel_(channel), log_(std::move(log))
{
    dialTimer_.setSingleShot(true);
    connect(&dialTimer_, &QTimer::timeout, this, &Modem::dialResult);
    escapeTimer_.setSingleShot(true);
    connect(&escapeTimer_, &QTimer::timeout, this, &Modem::escapeComplete);
    lastByte_.start();
}

void Modem::reply(const QByteArray &text)
{
    channel_->send("\r\n" + text + "\r\n");
}

void Modem::feed(const QByteArray &input)
{
    QByteArray bytes = input;
    // Silence is measured between calls, that is, between chunks read, not between single bytes.
    const qint64 silence = lastByte_.elapsed();
    lastByte_.restart();
    if (mode_ == Mode::Online) {
        // "+++" after a guard time of silence, and nothing for a guard time after it.
        const bool onlyPluses = bytes.count('+') == bytes.size();
        // A chunk of pluses is held only when it continues an escape or follows a guard time of
        // silence, and only up to three pluses in all. For example, "++" after a second of silence
        // and then "+" make three and start the guard timer; if "x" arrives before the timer
        // fires, the timer stops and "+++x" goes to the unit.
        if (onlyPluses && (pluses_ > 0 || silence >= options_.guardMs) && pluses_ + bytes.size() <= 3) {
            pluses_ += int(bytes.size());
            if (pluses_ == 3)
                escapeTimer_.start(options_.guardMs);
            return;
        }
        escapeTimer_.stop();
        const QByteArray held(pluses_, '+');
        pluses_ = 0;
        channel_->deliver(held + bytes);
        return;
    }
    if (mode_ == Mode::Dialing) {
        // Any character ends the dialling.
        dialTimer_.stop();
        mode_ = Mode::Command;
        log_(QJsonObject{{QStringLiteral("event"), QStringLiteral("dial_aborted")}});
        reply("NO CARRIER");
        // The character that ended the dialling is used up; anything read with it
        // (a slow reader can get the next command in the same chunk) is a command.
        bytes.remove(0, 1);
        if (bytes.isEmpty())
            return;
    }
    // Each character is echoed when echo is on, and characters past the first 256 of a line are
    // dropped. CR and LF both end a line, so CRLF yields a line and then an empty line, which is
    // skipped.
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const char c = bytes.at(i);
        if (echo_)
            channel_->send(QByteArray(1, c));
        if (c == '\r' || c == '\n') {
            const QByteArray line = line_.trimmed();
            line_.clear();
            if (!line.isEmpty())
                commandLine(line);
            if (mode_ == Mode::Dialing) {
                // A line feed ends the dial command's line; any other character
                // read with it ends the dialling, as it would a moment later.
                qsizetype next = i + 1;
                if (c == '\r' && next < bytes.size() && bytes.at(next) == '\n')
                    ++next;
                if (next < bytes.size())
                    feed(bytes.mid(next));
                return;
            }
            if (mode_ != Mode::Command)
                return; // online: what follows belongs to the unit
        } else if (line_.size() < 256) {
            line_.append(c);
        }
    }
}

// Each letter after AT is one command with an optional number read by digit(). digit() advances i
// past the digits and gives 0 when there are none, so a bare ATE turns echo off. D and O end the
// line with their own result; a character that is not a letter, '&' or a space answers ERROR;
// otherwise OK follows.
void Modem::commandLine(const QByteArray &line)
{
    const QByteArray upper = line.toUpper();
    if (!upper.startsWith("AT"))
        return; // not a command
    log_(QJsonObject{{QStringLiteral("event"), QStringLiteral("command")}, {QStringLiteral("text"), QString::fromLatin1(line)}});
    const QByteArray body = upper.mid(2);
    for (int i = 0; i < body.size(); ++i) {
        const char c = body.at(i);
        auto digit = [&] {
            int v = 0;
            while (i + 1 < body.size() && body.at(i + 1) >= '0' && body.at(i + 1) <= '9')
                v = v * 10 + (body.at(++i) - '0');
            return v;
        };
        switch (c) {
        case 'D': {
            // The number is the rest of the original-case line after D: "ATDT 123" gives "T 123",
            // and then "123" once the T or P and the spaces are removed.
            QString number = QString::fromLatin1(line.mid(2 + i + 1)).trimmed();
            if (!number.isEmpty() && (number.at(0) == QLatin1Char('T') || number.at(0) == QLatin1Char('P')
                                      || number.at(0) == QLatin1Char('t') || number.at(0) == QLatin1Char('p')))
                number = number.mid(1);
            number.remove(QLatin1Char(' '));
            dialled_ = number;
            mode_ = Mode::Dialing;
            dialTimer_.start(options_.dialMs);
            return;
        }
        case 'E': echo_ = digit() != 0; break;
        case 'Z':
            digit();
            echo_ = true;
            call_ = false;
            break;
        case 'H':
            digit();
            if (call_)
                log_(QJsonObject{{QStringLiteral("event"), QStringLiteral("hangup")}});
            call_ = false;
            break;
        case 'O':
            digit();
            if (!call_) {
                reply("NO CARRIER");
                return;
            }
            mode_ = Mode::Online;
            log_(QJsonObject{{QStringLiteral("event"), QStringLiteral("online")}});
            reply("CONNECT " + QByteArray::number(options_.rate));
            return;
        case '&':
            if (i + 1 < body.size())
                ++i;
            digit();
            break;
        case 'S':
            digit();
            if (i + 1 < body.size() && (body.at(i + 1) == '=' || body.at(i + 1) == '?')) {
                ++i;
                digit();
            }
            break;
        case ' ': break;
        default:
            if (c >= 'A' && c <= 'Z') {
                digit();
                break;
            }
            reply("ERROR");
            return;
        }
    }
    reply("OK");
}

// The configured results map the dialled number to a result text, with CONNECT when the number is
// not listed. SILENT leaves the modem dialling until feed receives a character; any other text is
// sent as it is, back in command mode.
void Modem::dialResult()
{
    const QString result = options_.results.value(dialled_, QStringLiteral("CONNECT"));
    log_(QJsonObject{{QStringLiteral("event"), QStringLiteral("dial")},
                     {QStringLiteral("number"), dialled_},
                     {QStringLiteral("result"), result}});
    if (result == QLatin1String("SILENT"))
        return; // stays dialling until a character ends it
    mode_ = Mode::Command;
    if (result == QLatin1String("CONNECT")) {
        call_ = true;
        mode_ = Mode::Online;
        pluses_ = 0;
        reply("CONNECT " + QByteArray::number(options_.rate));
        return;
    }
    reply(result.toLatin1());
}

// Runs when the guard time after "+++" has passed with no input. The call stays up, so ATO can go
// back online.
void Modem::escapeComplete()
{
    if (mode_ != Mode::Online || pluses_ != 3)
        return;
    pluses_ = 0;
    mode_ = Mode::Command;
    log_(QJsonObject{{QStringLiteral("event"), QStringLiteral("escape")}});
    reply("OK");
}

// Stops both timers and clears the call from any mode, so a pending dial or escape cannot fire
// afterwards.
void Modem::remoteHangUp()
{
    dialTimer_.stop();
    escapeTimer_.stop();
    pluses_ = 0;
    call_ = false;
    mode_ = Mode::Command;
    log_(QJsonObject{{QStringLiteral("event"), QStringLiteral("remote_hangup")}});
    reply("NO CARRIER");
}

} // namespace unitsim
