// dialer-standin: plays a dialer program for the dial-up layer's tests and for trying
// the program without a modem. It speaks the dialer's line protocol (see
// platform/Dialer.h in the program and README.md here) and "connects" to an address
// given in its description, where the instrument simulator listens.
//
//   dialer-standin --config FILE --list-entries | --list-devices | --list-connections
//   dialer-standin --config FILE [--entry E] [--phone P] [--user U] [--lock-dir D]
//   dialer-standin --config FILE --new-entry | --edit-entry E
//
// The description (JSON): "entries" (names), "devices" ([{"type", "name"}]),
// "connections" (connections made by others: [{"entry", "type", "device",
// "server"}]), "server" (the address reported with UP, 127.0.0.1), "user" and
// "password" (expected; a mismatch fails with 691), "outcome" by entry or telephone
// number ("connect", "in_use", "hardware", "hardware_unnamed", "silent", "drop"),
// "failing_devices" (devices that fail with 692; "hardware_unnamed" fails with 692
// before naming any device), "drop_ms" (how long a "drop" connection stays up,
// 500) or "drop_file" (it stays up until that file exists), "log" (a file: one line per start with the arguments and whether a password
// line came, never the password); to play a dialer that cannot be trusted:
// "port" (the device named on the PORT line in place of the one taken) and
// "noise_bytes" (that many bytes without a line end before the PORT line; the log
// then gets a line "noise_written" once they are out); "outlives_parent" (true: it
// keeps its connection up when the program that started it dies, as a dialer that
// puts itself in the background does). A dial holds the UUCP lock of its device in
// --lock-dir from the moment it takes it until it ends. The entry editor forms play
// the dialer's editor by "editor" ({"outcome": "save" (default), "cancel", "fail"
// or "hang" (open until it is ended), "error": the code of "fail" (624), "name":
// the new entry's name ("Entry<n>")}): a saved new entry is added to "entries" of
// the description, an edited one kept there (one that is not there fails with 623).
#include "../EndWithTest.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStringList>
#include <QThread>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

QString lockFile(const QString &device, const QString &dir)
{
    QString path = QFileInfo(device).canonicalFilePath();
    if (path.isEmpty())
        path = device;
    if (path.startsWith(QLatin1String("/dev/")))
        path = path.mid(5);
    path.replace(QLatin1Char('/'), QLatin1Char('_'));
    return QDir(dir).filePath(QStringLiteral("LCK..") + path);
}

bool locked(const QString &device, const QString &dir)
{
    QFile f(lockFile(device, dir));
    if (dir.isEmpty() || !f.open(QIODevice::ReadOnly))
        return false;
    const qint64 pid = f.readAll().trimmed().toLongLong();
    return pid > 0 && (::kill(pid_t(pid), 0) == 0 || errno == EPERM);
}

// The lock of the device this dial holds while it runs, as a real dialer holds its
// modem's: removed at every end, also when the dialer is told to hang up.
char g_heldLock[4096];

void dropLock()
{
    if (g_heldLock[0])
        ::unlink(g_heldLock);
    g_heldLock[0] = 0;
}

// Takes the device's lock (a stale one is replaced); false when another process
// holds it or took it first.
bool takeLock(const QString &device, const QString &dir)
{
    if (dir.isEmpty())
        return true;
    const QByteArray path = QFile::encodeName(lockFile(device, dir));
    if (locked(device, dir) || size_t(path.size()) >= sizeof g_heldLock)
        return false;
    ::unlink(path.constData()); // stale
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    const QByteArray text = QByteArray::number(qint64(::getpid())).rightJustified(10, ' ') + '\n';
    const bool written = ::write(fd, text.constData(), size_t(text.size())) == text.size();
    ::close(fd);
    std::memcpy(g_heldLock, path.constData(), size_t(path.size()) + 1);
    if (!written)
        dropLock();
    return written;
}

QString value(const QStringList &args, const QString &name)
{
    const int i = int(args.indexOf(name));
    return i >= 0 && i + 1 < args.size() ? args.at(i + 1) : QString();
}

void logStart(const QJsonObject &config, const QStringList &args)
{
    if (!config.contains(QStringLiteral("log")))
        return;
    QFile log(config.value(QStringLiteral("log")).toString());
    if (log.open(QIODevice::Append)) {
        QJsonObject line{{QStringLiteral("args"), QJsonArray::fromStringList(args)}};
        log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
    }
}

// The dialer's entry editor: saves (status 0), cancels (1) or fails (ERROR, 2).
int editEntry(const QString &path, QJsonObject config, const QStringList &args)
{
    logStart(config, args);
    const QJsonObject editor = config.value(QStringLiteral("editor")).toObject();
    const QString outcome = editor.value(QStringLiteral("outcome")).toString(QStringLiteral("save"));
    if (outcome == QLatin1String("hang")) {
        for (;;)
            QThread::sleep(1); // until it is ended
    }
    if (outcome == QLatin1String("cancel"))
        return 1;
    if (outcome == QLatin1String("fail")) {
        say(QStringLiteral("ERROR %1").arg(editor.value(QStringLiteral("error")).toInt(624)));
        return 2;
    }
    QJsonArray entries = config.value(QStringLiteral("entries")).toArray();
    if (args.contains(QStringLiteral("--edit-entry"))) {
        // Kept as it is: the name does not change.
        if (!entries.contains(QJsonValue(value(args, QStringLiteral("--edit-entry"))))) {
            say(QStringLiteral("ERROR 623"));
            return 2;
        }
        return 0;
    }
    entries.append(editor.value(QStringLiteral("name")).toString(QStringLiteral("Entry%1").arg(entries.size() + 1)));
    config.insert(QStringLiteral("entries"), entries);
    QFile out(path + QStringLiteral(".new"));
    if (!out.open(QIODevice::WriteOnly) || out.write(QJsonDocument(config).toJson()) < 0 || !out.flush()) {
        say(QStringLiteral("ERROR 624"));
        return 2;
    }
    out.close();
    if (::rename(qPrintable(out.fileName()), qPrintable(path)) != 0) {
        say(QStringLiteral("ERROR 624"));
        return 2;
    }
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    endWithTest();
    const QStringList args = app.arguments().mid(1);
    QFile file(value(args, QStringLiteral("--config")));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "dialer-standin: no --config\n");
        return 2;
    }
    const QJsonObject config = QJsonDocument::fromJson(file.readAll()).object();

    if (args.contains(QStringLiteral("--list-entries"))) {
        for (const QJsonValue &v : config.value(QStringLiteral("entries")).toArray())
            say(v.toString());
        return 0;
    }
    if (args.contains(QStringLiteral("--list-devices"))) {
        for (const QJsonValue &v : config.value(QStringLiteral("devices")).toArray())
            say(v[QStringLiteral("type")].toString() + QLatin1Char('\t') + v[QStringLiteral("name")].toString());
        return 0;
    }
    if (args.contains(QStringLiteral("--new-entry")) || args.contains(QStringLiteral("--edit-entry")))
        return editEntry(file.fileName(), config, args);
    if (args.contains(QStringLiteral("--list-connections"))) {
        for (const QJsonValue &v : config.value(QStringLiteral("connections")).toArray())
            say(QStringList{v[QStringLiteral("entry")].toString(), v[QStringLiteral("type")].toString(),
                            v[QStringLiteral("device")].toString(), v[QStringLiteral("server")].toString()}
                    .join(QLatin1Char('\t')));
        return 0;
    }

    // A dial: the password is the first line of the standard input.
    std::string password;
    const bool gotPassword = static_cast<bool>(std::getline(std::cin, password));
    const QString entry = value(args, QStringLiteral("--entry"));
    const QString phone = value(args, QStringLiteral("--phone"));
    const QString lockDir = value(args, QStringLiteral("--lock-dir"));
    if (config.contains(QStringLiteral("log"))) {
        QFile log(config.value(QStringLiteral("log")).toString());
        if (log.open(QIODevice::Append)) {
            QJsonObject line{{QStringLiteral("args"), QJsonArray::fromStringList(args)},
                             {QStringLiteral("password_line"), gotPassword}};
            log.write(QJsonDocument(line).toJson(QJsonDocument::Compact) + '\n');
        }
    }
    // A dialer that puts itself in the background goes on when the program that
    // started it dies: it does not keep the death signal the program asked for.
    if (config.value(QStringLiteral("outlives_parent")).toBool())
        ::prctl(PR_SET_PDEATHSIG, 0);
    std::atexit(dropLock);
    std::signal(SIGTERM, [](int) {
        dropLock();
        ::_exit(0);
    });
    // The device: the first one nobody holds, locked while the dial runs.
    QString device;
    for (const QJsonValue &v : config.value(QStringLiteral("devices")).toArray()) {
        const QString name = v[QStringLiteral("name")].toString();
        if (takeLock(name, lockDir)) {
            device = name;
            break;
        }
    }
    if (device.isEmpty()) {
        say(QStringLiteral("ERROR 797"));
        return 1;
    }
    const QJsonObject outcomes = config.value(QStringLiteral("outcome")).toObject();
    const QString outcome = outcomes.value(entry.isEmpty() ? phone : entry).toString(QStringLiteral("connect"));
    if (const int noise = config.value(QStringLiteral("noise_bytes")).toInt(); noise > 0) {
        const std::string bytes(size_t(noise), 'x');
        std::fwrite(bytes.data(), 1, bytes.size(), stdout);
        std::fflush(stdout);
        if (config.contains(QStringLiteral("log"))) {
            QFile log(config.value(QStringLiteral("log")).toString());
            if (log.open(QIODevice::Append))
                log.write("{\"noise_written\":true}\n");
        }
        if (outcome == QLatin1String("silent")) {
            for (;;)
                QThread::sleep(1); // until it is ended
        }
        say(QString());
    }
    if (outcome == QLatin1String("hardware_unnamed")) {
        // A failure before any device was named.
        say(QStringLiteral("ERROR 692"));
        return 1;
    }
    say(QStringLiteral("PORT ") + config.value(QStringLiteral("port")).toString(device));
    QThread::msleep(20);
    if (outcome == QLatin1String("in_use")) {
        say(QStringLiteral("ERROR 633"));
        return 1;
    }
    const QJsonArray failing = config.value(QStringLiteral("failing_devices")).toArray();
    if (outcome == QLatin1String("hardware") && failing.contains(QJsonValue(device))) {
        say(QStringLiteral("ERROR 692"));
        return 1;
    }
    if (outcome == QLatin1String("silent")) {
        for (;;)
            QThread::sleep(1); // until it is ended
    }
    say(QStringLiteral("CONNECTED"));
    say(QStringLiteral("AUTHENTICATE"));
    const QString user = value(args, QStringLiteral("--user"));
    if ((config.contains(QStringLiteral("user")) && config.value(QStringLiteral("user")).toString() != user)
        || (config.contains(QStringLiteral("password"))
            && config.value(QStringLiteral("password")).toString() != QString::fromStdString(password))) {
        say(QStringLiteral("ERROR 691"));
        return 1;
    }
    say(QStringLiteral("AUTHENTICATED"));
    say(QStringLiteral("UP ") + config.value(QStringLiteral("server")).toString(QStringLiteral("127.0.0.1")));
    if (outcome == QLatin1String("drop")) {
        const QString dropFile = config.value(QStringLiteral("drop_file")).toString();
        if (dropFile.isEmpty())
            QThread::msleep(ulong(config.value(QStringLiteral("drop_ms")).toInt(500)));
        else
            while (!QFileInfo::exists(dropFile))
                QThread::msleep(20);
        say(QStringLiteral("DOWN"));
        return 0;
    }
    for (;;)
        QThread::sleep(1); // the connection stays up until the dialer is ended
}
