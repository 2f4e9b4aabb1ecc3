#include "platform/Icons.h"

#include <QFileInfo>
#include <QHash>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <cmath>
#include <functional>

namespace tw {

namespace {

struct TIconName {
    TIcon icon;
    const char *name; // freedesktop icon name; null: drawn
};

const TIconName kNames[] = {
    {TIcon::New, "document-new"},
    {TIcon::NewSession, "appointment-new"},
    {TIcon::Connect, "network-transmit-receive"},
    {TIcon::QuickConnect, "go-jump"},
    {TIcon::Disconnect, "network-offline"},
    {TIcon::Recovery, "view-refresh"},
    {TIcon::ScheduleNow, "media-playback-start"},
    {TIcon::SetupAnalyzer, "document-properties"},
    {TIcon::Exit, "application-exit"},
    {TIcon::SitesMap, "network-workgroup"},
    {TIcon::Sessions, "x-office-calendar"},
    {TIcon::Scheduler, "appointment-soon"},
    {TIcon::RecoveryComm, "network-error"},
    {TIcon::RecoveryKzb, "document-send"},
    {TIcon::Group, "folder"},
    {TIcon::Done, "emblem-default"},
    {TIcon::NotDone, "dialog-error"},
};

constexpr int kSizes[] = {16, 22, 24, 32, 48, 64};

// Draws on a 32 x 32 canvas at every size.
QIcon drawn(const std::function<void(QPainter &)> &paint)
{
    QIcon icon;
    for (const int size : kSizes) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(size / 32.0, size / 32.0);
        paint(p);
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// A wave across the tile: amplitude(x) in pixels, `cycles` periods over the width.
QPainterPath wave(double cycles, const std::function<double(double)> &amplitude)
{
    QPainterPath path;
    for (int i = 0; i <= 48; ++i) {
        const double t = i / 48.0;
        const double x = 6 + 20 * t;
        const double y = 16 - amplitude(t) * std::sin(2 * M_PI * cycles * t);
        if (i == 0)
            path.moveTo(x, y);
        else
            path.lineTo(x, y);
    }
    return path;
}

QPen glyphPen(const QColor &colour = Qt::white, double width = 2.4)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// A module type: a tile of its colour with its measure drawn on it.
void moduleTile(QPainter &p, const QColor &colour, const std::function<void(QPainter &)> &glyph)
{
    p.setPen(QPen(colour.darker(140), 1));
    p.setBrush(colour);
    p.drawRoundedRect(QRectF(2.5, 2.5, 27, 27), 6, 6);
    p.setBrush(Qt::NoBrush);
    p.setPen(glyphPen());
    glyph(p);
}

void paintPwh(QPainter &p)
{
    // A meter: its scale and its needle.
    moduleTile(p, QColor(0xE0, 0x7B, 0x20), [](QPainter &q) {
        q.drawArc(QRectF(6, 9, 20, 20), 20 * 16, 140 * 16);
        q.drawLine(QPointF(16, 19), QPointF(22, 11));
        q.setBrush(Qt::white);
        q.drawEllipse(QPointF(16, 19), 1.8, 1.8);
        q.drawLine(QPointF(8, 25), QPointF(24, 25));
    });
}

void paintTrs(QPainter &p)
{
    // A transient: a flat line and a sharp spike.
    moduleTile(p, QColor(0xC0, 0x39, 0x2B), [](QPainter &q) {
        QPainterPath path;
        path.moveTo(5, 19);
        path.lineTo(13, 19);
        path.lineTo(15.5, 6);
        path.lineTo(18, 26);
        path.lineTo(20, 19);
        path.lineTo(27, 19);
        q.drawPath(path);
    });
}

void paintVqm(QPainter &p)
{
    // Voltage quality: a clean sine.
    moduleTile(p, QColor(0x2E, 0x6F, 0xD0), [](QPainter &q) { q.drawPath(wave(1.5, [](double) { return 8.0; })); });
}

void paintFlk(QPainter &p)
{
    // Flicker: a fast wave whose amplitude swells and fades.
    moduleTile(p, QColor(0x8E, 0x44, 0xAD), [](QPainter &q) {
        q.setPen(glyphPen(Qt::white, 1.6));
        q.drawPath(wave(5, [](double t) { return 3.0 + 6.0 * std::sin(M_PI * t); }));
    });
}

// An instrument: its housing, a screen with a trace, two keys.
void paintNode(QPainter &p)
{
    p.setPen(QPen(QColor(0x50, 0x58, 0x60), 1.2));
    p.setBrush(QColor(0xD6, 0xDA, 0xDE));
    p.drawRoundedRect(QRectF(3.5, 5.5, 25, 21), 3, 3);
    p.setBrush(QColor(0x1D, 0x3B, 0x2F));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(6.5, 8.5, 19, 10));
    QPainterPath trace;
    for (int i = 0; i <= 24; ++i) {
        const double x = 7.5 + 17 * i / 24.0;
        const double y = 13.5 - 3 * std::sin(2 * M_PI * 1.5 * i / 24.0);
        if (i == 0)
            trace.moveTo(x, y);
        else
            trace.lineTo(x, y);
    }
    p.setPen(QPen(QColor(0x5C, 0xE0, 0x7A), 1.2));
    p.setBrush(Qt::NoBrush);
    p.drawPath(trace);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x50, 0x58, 0x60));
    p.drawEllipse(QPointF(10, 22.5), 1.8, 1.8);
    p.drawEllipse(QPointF(15, 22.5), 1.8, 1.8);
    p.setBrush(QColor(0x2E, 0xA0, 0x4F));
    p.drawRect(QRectF(19, 21.5, 6, 2));
}

void paintNodeAttached(QPainter &p)
{
    // The node, faded, with a link: it is already in the session.
    p.setOpacity(0.45);
    paintNode(p);
    p.setOpacity(1);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(15, 22, 8, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(20, 22, 8, 5), 2.5, 2.5);
}

// A calendar sheet; its badge tells whether the session runs on schedule.
void paintSession(QPainter &p, bool active)
{
    const QColor band = active ? QColor(0xC0, 0x39, 0x2B) : QColor(0x9A, 0x9A, 0x9A);
    p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1));
    p.setBrush(Qt::white);
    p.drawRoundedRect(QRectF(3.5, 4.5, 22, 22), 2, 2);
    p.setPen(Qt::NoPen);
    p.setBrush(band);
    p.drawRect(QRectF(4, 5, 21, 6));
    p.setBrush(QColor(0xA0, 0xA0, 0xA0));
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 4; ++col)
            p.drawRect(QRectF(6.5 + col * 4.5, 13.5 + row * 3.8, 2.4, 2.2));
    p.setBrush(active ? QColor(0x2E, 0xA0, 0x4F) : QColor(0x80, 0x80, 0x80));
    p.setPen(QPen(Qt::white, 1.2));
    p.drawEllipse(QPointF(24, 24), 6.5, 6.5);
    p.setPen(glyphPen(Qt::white, 2));
    if (active) {
        p.drawLine(QPointF(21, 24.2), QPointF(23.2, 26.5));
        p.drawLine(QPointF(23.2, 26.5), QPointF(27, 21.8));
    } else {
        p.drawLine(QPointF(21, 24), QPointF(27, 24));
    }
}

// The program: a wave measured at its peak, on the program's colour.
void paintProgram(QPainter &p, bool hidden)
{
    const QColor tile = hidden ? QColor(0x8A, 0x90, 0x94) : QColor(0x14, 0x6E, 0x78);
    p.setPen(QPen(tile.darker(140), 1));
    p.setBrush(tile);
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 7, 7);
    p.setPen(glyphPen(Qt::white, 2.6));
    p.setBrush(Qt::NoBrush);
    p.drawPath(wave(1, [](double) { return 8.5; }));
    p.setPen(Qt::NoPen);
    p.setBrush(hidden ? QColor(0xD0, 0xD0, 0xD0) : QColor(0xFF, 0xB3, 0x2E));
    p.drawEllipse(QPointF(11, 7.5), 3.2, 3.2);
}

// A themed image on a machine with no theme at all: a tile of its own colour with
// the name's first letter.
QIcon plainMark(const QString &name)
{
    const QColor colour = QColor::fromHsv(int(qHash(name) % 360), 150, 190);
    const QString letter = name.left(1).toUpper();
    return drawn([&](QPainter &p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(QRectF(3, 3, 26, 26), 5, 5);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setPixelSize(16);
        f.setBold(true);
        p.setFont(f);
        p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, letter);
    });
}

QIcon drawnIcon(TIcon icon)
{
    switch (icon) {
    case TIcon::ModulePwh: return drawn(paintPwh);
    case TIcon::ModuleTrs: return drawn(paintTrs);
    case TIcon::ModuleVqm: return drawn(paintVqm);
    case TIcon::ModuleFlk: return drawn(paintFlk);
    case TIcon::Node: return drawn(paintNode);
    case TIcon::NodeAttached: return drawn(paintNodeAttached);
    case TIcon::SessionActive: return drawn([](QPainter &p) { paintSession(p, true); });
    case TIcon::SessionInactive: return drawn([](QPainter &p) { paintSession(p, false); });
    case TIcon::Program: return drawn([](QPainter &p) { paintProgram(p, false); });
    case TIcon::ProgramHidden: return drawn([](QPainter &p) { paintProgram(p, true); });
    default: return QIcon();
    }
}

} // namespace

void InitIconTheme()
{
    // Where Debian keeps the themes, should the platform not say so.
    QStringList paths = QIcon::themeSearchPaths();
    for (const QString &dir : {QStringLiteral("/usr/share/icons"), QStringLiteral("/usr/local/share/icons")})
        if (!paths.contains(dir) && QFileInfo(dir).isDir())
            paths << dir;
    QIcon::setThemeSearchPaths(paths);
    // A bare machine (no desktop, or the offscreen platform) names no theme, or
    // only hicolor, which has none of these names.
    const QString theme = QIcon::themeName();
    if (theme.isEmpty() || theme == QLatin1String("hicolor"))
        QIcon::setThemeName(kFallbackIconTheme);
    QIcon::setFallbackThemeName(kFallbackIconTheme);
}

QString IconThemeName(TIcon icon)
{
    for (const TIconName &n : kNames)
        if (n.icon == icon)
            return QString::fromLatin1(n.name);
    return QString();
}

QIcon AppIcon(TIcon icon)
{
    // Drawn once; the theme's images Qt keeps itself.
    static QHash<int, QIcon> cache;
    const auto cached = cache.constFind(int(icon));
    if (cached != cache.constEnd())
        return *cached;
    QIcon result;
    const QString name = IconThemeName(icon);
    if (name.isEmpty()) {
        result = drawnIcon(icon);
    } else {
        result = QIcon::fromTheme(name);
        if (!result.isNull())
            return result; // Qt keeps the theme's images
        result = plainMark(name);
    }
    cache.insert(int(icon), result);
    return result;
}

} // namespace tw
