// unitsim: plays one instrument on the other end of the program's line, over TCP,
// a pseudo-terminal or a serial device. See README.md beside this file.
#include "Faults.h"
#include "Json.h"
#include "Simulator.h"
#include "Unit.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

namespace {

int g_signalPipe[2] = {-1, -1};

// Handler for SIGTERM and SIGINT. It only writes one byte to the signal pair, because write may be
// called inside a signal handler while Qt calls may not; the notifier on the other end then quits
// the event loop from normal code. The result of write is deliberately discarded.
void onSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(g_signalPipe[1], &byte, 1);
}

// Prints the text on stderr behind the program name and returns 1, so each check in main can end
// the program with status 1 by writing return fail(...).
int fail(const QString &text)
{
    std::fprintf(stderr, "unitsim: %s\n", qPrintable(text));
    return 1;
}

} // namespace

// Parses and checks the options, loads the unit description and its faults, sets up signal
// handling, then starts the simulator and runs the event loop. Every failure before the loop
// returns 1 without printing READY, so a caller waiting for the READY line sees either that line
// or the process ending.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("unitsim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays one instrument (unit) on the other end of the program's line.\n"
                       "Prints one line \"READY tcp <addr>:<port>\", \"READY pty <device>\" or\n"
                       "\"READY serial <device>\" when it is ready; ends on SIGTERM or SIGINT.\n\n")
        + unitsim::faultHelp());
    parser.addHelpOption();
    const QCommandLineOption tcpOption(QStringLiteral("tcp"),
                                       QStringLiteral("Listen for the program's TCP connection on ADDR:PORT (default "
                                                      "127.0.0.1:12000; port 0 picks a free one). The default line."),
                                       QStringLiteral("ADDR:PORT"));
    const QCommandLineOption alsoTcpOption(QStringLiteral("also-tcp"),
                                           QStringLiteral("With --tcp: the unit is also reached at ADDR, on the same "
                                                          "port (one unit at two addresses)."),
                                           QStringLiteral("ADDR"));
    const QCommandLineOption ptyOption(QStringLiteral("pty"),
                                       QStringLiteral("Make a pseudo-terminal, link its device at LINKPATH and play the "
                                                      "serial frame protocol on it."),
                                       QStringLiteral("LINKPATH"));
    const QCommandLineOption serialOption(QStringLiteral("serial"),
                                          QStringLiteral("Play the serial frame protocol on a real serial DEVICE."),
                                          QStringLiteral("DEVICE"));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
                                        QStringLiteral("Baud rate of --serial (1200 to 230400, default 9600)."),
                                        QStringLiteral("N"), QStringLiteral("9600"));
    const QCommandLineOption configOption(QStringLiteral("config"),
                                          QStringLiteral("The unit description (JSON); without it a power meter."),
                                          QStringLiteral("unit.json"));
    const QCommandLineOption logOption(QStringLiteral("log"),
                                       QStringLiteral("Write one JSON line per request received (and per connection "
                                                      "event) to FILE."),
                                       QStringLiteral("FILE"));
    const QCommandLineOption paceOption(QStringLiteral("pace-baud"),
                                        QStringLiteral("Play a line of N baud (8N1, 10 bit times a byte): answers go out at N/10 "
                                                      "bytes a second, once the request has crossed the line."),
                                        QStringLiteral("N"));
    const QCommandLineOption faultOption(QStringLiteral("fault"),
                                         QStringLiteral("Add a fault (see the list above); may be given several times."),
                                         QStringLiteral("KIND[:key=value,...]"));
    const QCommandLineOption modemOption(QStringLiteral("modem"),
                                         QStringLiteral("With --pty or --serial: a Hayes modem in front of the unit (AT "
                                                        "commands, the unit after CONNECT)."));
    const QCommandLineOption modemResultOption(
        QStringLiteral("modem-result"),
        QStringLiteral("The result of dialling NUMBER: CONNECT (the default), BUSY, NO ANSWER, NO CARRIER, NO DIALTONE, "
                       "ERROR or SILENT; repeatable."),
        QStringLiteral("NUMBER=RESULT"));
    const QCommandLineOption modemRateOption(QStringLiteral("modem-rate"),
                                             QStringLiteral("The rate reported with CONNECT (default 9600)."),
                                             QStringLiteral("N"), QStringLiteral("9600"));
    const QCommandLineOption modemGuardOption(QStringLiteral("modem-guard-ms"),
                                              QStringLiteral("The escape sequence's guard time (default 1000 ms)."),
                                              QStringLiteral("MS"), QStringLiteral("1000"));
    parser.addOptions({tcpOption, alsoTcpOption, ptyOption, serialOption, baudOption, configOption, logOption, paceOption, faultOption,
                       modemOption, modemResultOption, modemRateOption, modemGuardOption});
    // process handles --help and unknown options itself and ends the program there, so the checks
    // below only see accepted options.
    parser.process(app);
    if (!parser.positionalArguments().isEmpty())
        return fail(QStringLiteral("unexpected argument \"%1\" (see --help)").arg(parser.positionalArguments().first()));

    unitsim::Options options;
    // At most one line option may be given; with none set, options.line keeps the default it has
    // in Options.
    const int lines = int(parser.isSet(tcpOption)) + int(parser.isSet(ptyOption)) + int(parser.isSet(serialOption));
    if (lines > 1)
        return fail(QStringLiteral("give one of --tcp, --pty and --serial"));
    if (parser.isSet(ptyOption)) {
        options.line = unitsim::Options::Pty;
        options.ptyLink = parser.value(ptyOption);
    } else if (parser.isSet(serialOption)) {
        options.line = unitsim::Options::Serial;
        options.serialDevice = parser.value(serialOption);
        bool ok = false;
        options.baud = parser.value(baudOption).toInt(&ok);
        if (!ok || options.baud <= 0)
            return fail(QStringLiteral("--baud takes a baud rate"));
    } else if (parser.isSet(tcpOption)) {
        const QString value = parser.value(tcpOption);
        // The port is taken after the last colon so an IPv6 host keeps its own colons: "::1:12000"
        // gives host "::1" and port 12000. Without any colon the whole value is the host and
        // options.port keeps its default; an empty host, as in ":5000", keeps the default address.
        const int colon = value.lastIndexOf(QLatin1Char(':'));
        const QString host = colon < 0 ? value : value.left(colon);
        if (colon >= 0) {
            bool ok = false;
            const uint port = value.mid(colon + 1).toUInt(&ok);
            // toUInt already rejects signs and non-digits; the upper bound is needed because the
            // cast to quint16 would wrap, turning 70000 into 4464.
            if (!ok || port > 65535)
                return fail(QStringLiteral("--tcp takes ADDR:PORT, port 0 to 65535"));
            options.port = quint16(port);
        }
        if (!host.isEmpty() && !options.address.setAddress(host))
            return fail(QStringLiteral("--tcp: \"%1\" is not an IP address").arg(host));
    }
    // Checked after the line is chosen, so options.line already tells whether the unit is on TCP.
    if (parser.isSet(alsoTcpOption)) {
        if (options.line != unitsim::Options::Tcp)
            return fail(QStringLiteral("--also-tcp goes with --tcp"));
        if (!options.alsoAddress.setAddress(parser.value(alsoTcpOption)))
            return fail(QStringLiteral("--also-tcp: \"%1\" is not an IP address").arg(parser.value(alsoTcpOption)));
    }
    // Only a positive whole number is required here; per the help text, N baud at 10 bit times a
    // byte paces answers at N/10 bytes a second, so 9600 gives 960.
    if (parser.isSet(paceOption)) {
        bool ok = false;
        options.paceBaud = parser.value(paceOption).toInt(&ok);
        if (!ok || options.paceBaud <= 0)
            return fail(QStringLiteral("--pace-baud takes a baud rate"));
    }
    options.logFile = parser.value(logOption);
    if (parser.isSet(modemOption)) {
        // The modem sits on a serial-style line only, so it is refused when the line is TCP,
        // including when no line option was given and TCP is the default.
        if (options.line == unitsim::Options::Tcp)
            return fail(QStringLiteral("--modem needs --pty or --serial"));
        options.modem = true;
        static const QStringList results = {QStringLiteral("CONNECT"),    QStringLiteral("BUSY"),
                                            QStringLiteral("NO ANSWER"),  QStringLiteral("NO CARRIER"),
                                            QStringLiteral("NO DIALTONE"), QStringLiteral("ERROR"),
                                            QStringLiteral("SILENT")};
        // Example: "555 1234 = no answer" has its '=' at index 9, so the result is "NO ANSWER" and
        // the number is stored as "5551234" with its spaces removed. eq <= 0 rejects an item with
        // no '=' (eq is -1, and mid(0) would be the whole item, which could itself read as a valid
        // result such as "BUSY") and an item with an empty number.
        for (const QString &item : parser.values(modemResultOption)) {
            const int eq = item.indexOf(QLatin1Char('='));
            const QString result = item.mid(eq + 1).trimmed().toUpper();
            if (eq <= 0 || !results.contains(result))
                return fail(QStringLiteral("--modem-result takes NUMBER=RESULT, RESULT one of %1")
                                .arg(results.join(QStringLiteral(", "))));
            options.modemOptions.results.insert(item.left(eq).remove(QLatin1Char(' ')), result);
        }
        bool ok = false;
        options.modemOptions.rate = parser.value(modemRateOption).toInt(&ok);
        if (!ok || options.modemOptions.rate <= 0)
            return fail(QStringLiteral("--modem-rate takes a rate"));
        // A guard time of 0 passes, only negative values fail, while the rate must be above 0; ok
        // is reused, so each toInt call sets it afresh.
        options.modemOptions.guardMs = parser.value(modemGuardOption).toInt(&ok);
        if (!ok || options.modemOptions.guardMs < 0)
            return fail(QStringLiteral("--modem-guard-ms takes milliseconds"));
    }

    // Without --config the description stays empty and baseDir stays "."; with it, baseDir becomes
    // the config file's absolute directory and is handed to Unit::load.
    QJsonObject description;
    QString baseDir = QStringLiteral(".");
    if (parser.isSet(configOption)) {
        QFile file(parser.value(configOption));
        if (!file.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read %1: %2").arg(file.fileName(), file.errorString()));
        QJsonParseError parseError;
        const QJsonDocument doc = QJsonDocument::fromJson(file.readAll(), &parseError);
        // fromJson gives a non-object document both on a syntax error and on valid JSON that is
        // not an object, such as an array; in the second case parseError reports no error.
        if (!doc.isObject())
            return fail(QStringLiteral("%1 is not a JSON object: %2").arg(file.fileName(), parseError.errorString()));
        description = doc.object();
        baseDir = QFileInfo(file.fileName()).absolutePath();
    }

    unitsim::Unit unit;
    QString error;
    QStringList warnings;
    if (!unit.load(description, baseDir, &error, &warnings))
        return fail(error);
    // Warnings are printed only once the load has succeeded; a failed load prints just its error.
    for (const QString &w : warnings)
        std::fprintf(stderr, "unitsim: warning: %s\n", qPrintable(w));

    // Faults from the description's "faults" array come first, then those from --fault in
    // command-line order. A missing key gives an empty array, and a non-object entry becomes an
    // empty object for faultFromJson to judge.
    QList<unitsim::Fault> faults;
    for (const QJsonValue &v : description.value(QStringLiteral("faults")).toArray()) {
        unitsim::Fault f;
        if (!unitsim::faultFromJson(v.toObject(), &f, &error))
            return fail(error);
        faults.append(f);
    }
    for (const QString &spec : parser.values(faultOption)) {
        unitsim::Fault f;
        if (!unitsim::faultFromSpec(spec, &f, &error))
            return fail(QStringLiteral("--fault %1: %2").arg(spec, error));
        faults.append(f);
    }

    // The pair is created before the handlers are installed, so onSignal never writes to the
    // initial -1.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    // The notifier lives on main's stack and stays active until app.exec returns.
    QSocketNotifier signalNotifier(g_signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);
    // With SIGPIPE ignored, writing to a peer that has closed the connection fails with an error
    // instead of ending the process.
    std::signal(SIGPIPE, SIG_IGN);

    unitsim::Simulator simulator(unit, faults, options);
    QString ready;
    // start fills ready with the line's text, such as "tcp <addr>:<port>", which becomes the READY
    // line.
    if (!simulator.start(&ready, &error))
        return fail(error);
    std::printf("READY %s\n", qPrintable(ready));
    // The flush is needed because stdout is fully buffered when it is a pipe, as it is for a test
    // reading READY; without it the line could wait until exit.
    std::fflush(stdout);
    return app.exec();
}
