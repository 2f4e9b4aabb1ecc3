/*
 * Places the main windows of the running copies and carries the commands between them. Each copy's
 * TInstanceLink listens on its own local socket once Listen has run, and answers one line for each
 * line it is sent. It acts on its own window only through the TWindowControl callbacks, and any of
 * these may be empty. Cascade, in the copy that asks, takes the running numbers from the shared
 * table, restores and lays out the visible windows, then raises them: its own window through the
 * callbacks and the others through Send.
 */
#include "core/InstanceWindows.h"

#include "model/InstanceTable.h"
#include "model/Utils.h"

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QWidget>

#include <algorithm>

namespace tw {

// Example: a 1000 x 800 desktop, m = 3, no least size: w = 800, h = 480, dx = 100, dy = 160,
// giving top-left corners (0,0), (100,160) and (200,320). The last one ends exactly at (1000,800).
// When m <= 0 the list is empty.
QList<QRect> CascadeLayout(const QRect &desktop, int m, const QSize &least)
{
    QList<QRect> out;
    if (m <= 0)
        return out;
    // A least size above 0.8 of the desktop wins, but the desktop caps it, so dx and dy never go
    // negative.
    const int w = std::min(desktop.width(), std::max(static_cast<int>(desktop.width() * 0.8), least.width()));
    const int h = std::min(desktop.height(), std::max(static_cast<int>(desktop.height() * 0.6), least.height()));
    const int dx = m > 1 ? (desktop.width() - w) / (m - 1) : 0;
    const int dy = m > 1 ? (desktop.height() - h) / (m - 1) : 0;
    for (int j = 0; j < m; ++j)
        out << QRect(desktop.left() + j * dx, desktop.top() + j * dy, w, h);
    return out;
}

TInstanceLink::TInstanceLink(const TInstanceTable &table, TWindowControl control, QObject *parent)
    : QObject(parent), table_(table), control_(std::move(control))
{
}

TInstanceLink::~TInstanceLink()
{
    if (server_)
        server_->close();
}

bool TInstanceLink::Listen()
{
    // With a table number of 0 or below there is no socket of ours, so nothing listens.
    if (table_.Number() <= 0)
        return false;
    const QString path = table_.SocketPath(table_.Number());
    // The number is ours (its lock is held), so a socket file left there is stale.
    QLocalServer::removeServer(path);
    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    connect(server_, &QLocalServer::newConnection, this, &TInstanceLink::onConnection);
    return server_->listen(path);
}

void TInstanceLink::onConnection()
{
    // Each pending connection is taken in this one call. A connection may carry several commands
    // and gets one answer line for each complete line.
    while (QLocalSocket *socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, socket, [this, socket] {
            while (socket->canReadLine()) {
                const QString command = QString::fromUtf8(socket->readLine(256)).trimmed();
                socket->write(Execute(command).toUtf8() + '\n');
            }
            // What is left after the full lines has no line end yet; beyond 256 bytes the
            // connection is dropped instead of being buffered further.
            if (socket->bytesAvailable() > 256) // no command is that long
                socket->abort();
        });
    }
}

QString TInstanceLink::Execute(const QString &command)
{
    const QStringList words = command.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const auto state = [this] {
        // A window with no isHidden callback counts as visible.
        return QString::fromLatin1(control_.isHidden && control_.isHidden() ? "HIDDEN" : "VISIBLE");
    };
    if (words.isEmpty())
        return QStringLiteral("ERROR");
    if (words[0] == QLatin1String("STATE"))
        return state();
    if (words[0] == QLatin1String("RESTORE")) {
        // A window hidden in the tray stays hidden, and RESTORE then only reports HIDDEN.
        if (control_.restore && !(control_.isHidden && control_.isHidden()))
            control_.restore();
        return state();
    }
    // Exactly four integers must follow. Any other count, or a word that is not a number, answers
    // ERROR and leaves the window where it is.
    if (words[0] == QLatin1String("GEOMETRY") && words.size() == 5) {
        int v[4];
        for (int i = 0; i < 4; ++i) {
            bool ok = false;
            v[i] = words[i + 1].toInt(&ok);
            if (!ok)
                return QStringLiteral("ERROR");
        }
        if (control_.setGeometry)
            control_.setGeometry(QRect(v[0], v[1], v[2], v[3]));
        return QStringLiteral("OK");
    }
    if (words[0] == QLatin1String("RAISE")) {
        if (control_.raise)
            control_.raise();
        return QStringLiteral("OK");
    }
    return QStringLiteral("ERROR");
}

QString TInstanceLink::Send(int n, const QString &command, int timeoutMs) const
{
    // Each wait may take up to timeoutMs on its own, so a slow copy can hold the caller for
    // several time-outs. Any failure gives an empty answer.
    QLocalSocket socket;
    socket.connectToServer(table_.SocketPath(n));
    if (!socket.waitForConnected(timeoutMs))
        return QString();
    socket.write(command.toUtf8() + '\n');
    if (!socket.waitForBytesWritten(timeoutMs))
        return QString();
    while (!socket.canReadLine())
        if (!socket.waitForReadyRead(timeoutMs))
            return QString();
    return QString::fromUtf8(socket.readLine(256)).trimmed();
}

void TInstanceLink::Cascade(int self, QWidget *own, const QRect &desktop)
{
    // The scan stops once it has as many numbers as the table counts running. Self is taken
    // whether or not the table marks it.
    const int n = table_.CountRunning();
    QList<int> entries;
    for (int k = 1; k <= kOverflowInstance && entries.size() < n; ++k)
        if (k == self || table_.IsRunning(k))
            entries << k;

    // The copies' windows are alike: none is made smaller than this one can be
    // laid out, its frame included, nor larger than the desktop.
    const QSize frame = own->frameGeometry().size() - own->geometry().size();
    const QSize least = own->minimumSizeHint().expandedTo(own->minimumSize()) + frame;
    const auto place = [&](int k, const QRect &r) {
        if (k == self) {
            if (control_.setGeometry)
                control_.setGeometry(r);
        } else {
            Send(k, QStringLiteral("GEOMETRY %1 %2 %3 %4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()));
        }
    };
    if (n <= 1) {
        // A maximised window is restored first, as for several copies, and the
        // window manager is given the moment it takes to do so: placed before that,
        // the restore puts back the old normal size over the place.
        if (!(control_.isHidden && control_.isHidden()) && control_.restore) {
            control_.restore();
            WaitSeconds(0, 100);
        }
        // The window at its normal size in the top-left corner, whole on the desktop.
        const QSize normal = own->normalGeometry().isValid() ? own->normalGeometry().size() : own->size();
        const QSize size = (normal + frame).expandedTo(least).boundedTo(desktop.size());
        place(self, QRect(desktop.topLeft(), size));
    } else {
        QList<int> shown;
        for (int k : entries) {
            bool hidden;
            if (k == self) {
                hidden = control_.isHidden && control_.isHidden();
                if (!hidden && control_.restore)
                    control_.restore();
            } else {
                // An empty answer counts as hidden, so a copy that does not answer is left out of
                // both the layout and the raising.
                hidden = Send(k, QStringLiteral("RESTORE")) != QLatin1String("VISIBLE");
            }
            if (!hidden)
                shown << k;
        }
        entries = shown;
        // With fewer than two visible windows nothing is moved, but the windows are still raised
        // below.
        if (entries.size() >= 2) {
            const QList<QRect> places = CascadeLayout(desktop, int(entries.size()), least);
            for (int j = 0; j < entries.size(); ++j)
                place(entries[j], places[j]);
        }
    }
    // Windows are raised from the last entry to the first, so the lowest number, which was placed
    // top-left, ends in front.
    for (int j = int(entries.size()) - 1; j >= 0; --j) {
        if (entries[j] == self) {
            if (control_.raise)
                control_.raise();
        } else {
            Send(entries[j], QStringLiteral("RAISE"));
        }
        WaitSeconds(0, 50);
    }
}

} // namespace tw
