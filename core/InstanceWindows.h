#pragma once
// Arranging the main windows of the running copies (Window > Cascade).
//
// Each copy listens on a local socket of its own in the runtime folder (SocketPath)
// and obeys a few one-line commands on its main window; the copy that cascades
// sends them. Everything is best effort: a copy that does not answer in time is
// left out.
//
//   "STATE"              -> "VISIBLE" or "HIDDEN"
//   "RESTORE"            -> shows the window at normal size unless it is hidden in
//                           the tray; answers the state after it
//   "GEOMETRY x y w h"   -> moves and sizes the window; "OK"
//   "RAISE"              -> brings the window to the front; "OK"
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>

class QLocalServer;
class QWidget;

namespace tw {

class TInstanceTable;

// The places of m windows cascaded over a desktop: each 0.8 x 0.6 of it, but no
// smaller than `least` (nor larger than the desktop), stepped evenly from the
// top-left corner to the bottom-right one, so that each lies whole on it.
QList<QRect> CascadeLayout(const QRect &desktop, int m, const QSize &least = QSize());

// What a copy's window does when another copy asks.
struct TWindowControl {
    std::function<bool()> isHidden;        // hidden in the tray
    std::function<void()> restore;         // normal size, shown (not when hidden)
    std::function<void(const QRect &)> setGeometry;
    std::function<void()> raise;
};

class TInstanceLink : public QObject {
    Q_OBJECT
public:
    TInstanceLink(const TInstanceTable &table, TWindowControl control, QObject *parent = nullptr);
    ~TInstanceLink() override;

    // Listens on this copy's socket; false when it cannot.
    bool Listen();

    // Sends one command to copy n and returns its answer; empty when the copy
    // does not answer within the time-out.
    QString Send(int n, const QString &command, int timeoutMs = 1000) const;

    // Window > Cascade for the copy numbered `self` (the window `own`).
    void Cascade(int self, QWidget *own, const QRect &desktop);

private:
    void onConnection();
    QString Execute(const QString &command);

    const TInstanceTable &table_;
    TWindowControl control_;
    QLocalServer *server_ = nullptr;
};

} // namespace tw
