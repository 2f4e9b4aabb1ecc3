#include "platform/PlainText.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QEvent>
#include <QFontMetrics>
#include <QHelpEvent>
#include <QLabel>
#include <QLayout>
#include <QPointer>
#include <QScreen>
#include <QTabBar>
#include <QTabWidget>
#include <QTextDocument>
#include <QToolTip>
#include <QTreeWidget>

namespace tw {

namespace {
const char *const kRichTextProperty = "twRichText";
// Room the title bar takes besides the text: the window's icon, the minimise,
// maximise and close buttons and the margins between them.
constexpr int kTitleBarChrome = 130;

class TPlainTextGuard : public QObject {
public:
    explicit TPlainTextGuard(QObject *parent) : QObject(parent) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        switch (event->type()) {
        case QEvent::Polish:
            if (auto *label = qobject_cast<QLabel *>(watched); label && !RichTextAllowed(label))
                label->setTextFormat(Qt::PlainText);
            break;
        case QEvent::ToolTip:
            if (watched->isWidgetType())
                return showToolTip(static_cast<QWidget *>(watched), static_cast<QHelpEvent *>(event));
            break;
        case QEvent::Show:
        case QEvent::WindowTitleChange:
            if (watched->isWidgetType()) {
                auto *w = static_cast<QWidget *>(watched);
                const Qt::WindowType type = w->windowType();
                if (w->isWindow() && (type == Qt::Dialog || type == Qt::Window) && !w->windowTitle().isEmpty())
                    FitWindowToTitle(w);
            }
            break;
        default:
            break;
        }
        return false;
    }

private:
    // Shows a tooltip that would be read as markup as written instead; false leaves
    // every other tooltip to its widget.
    static bool showToolTip(QWidget *w, QHelpEvent *help)
    {
        QString tip;
        QRect area;
        QWidget *owner = w;
        if (auto *view = qobject_cast<QAbstractItemView *>(w->parentWidget()); view && view->viewport() == w) {
            const QModelIndex index = view->indexAt(help->pos());
            if (!index.isValid())
                return false;
            tip = index.data(Qt::ToolTipRole).toString();
            area = view->visualRect(index);
            owner = view;
            // A cell that its column cuts and that has no tooltip of its own reads
            // whole in one.
            if (tip.isEmpty()) {
                const QString text = index.data(Qt::DisplayRole).toString();
                if (text.isEmpty() || view->sizeHintForIndex(index).width() <= area.width())
                    return false;
                QToolTip::showText(help->globalPos(), PlainToolTip(text), w, area);
                return true;
            }
        } else {
            tip = w->toolTip();
        }
        if (tip.isEmpty() || RichTextAllowed(owner) || !Qt::mightBeRichText(tip))
            return false;
        QToolTip::showText(help->globalPos(), PlainToolTip(tip), w, area);
        return true;
    }
};

QPointer<TPlainTextGuard> g_guard;

void installGuard()
{
    if (qobject_cast<QApplication *>(QCoreApplication::instance()) && !g_guard)
        g_guard = new TPlainTextGuard(QCoreApplication::instance());
    if (g_guard)
        QCoreApplication::instance()->installEventFilter(g_guard);
}
} // namespace

// Every program and test that shows a window gets the guard with its application.
Q_COREAPP_STARTUP_FUNCTION(installGuard)

bool PlainTextGuardInstalled() { return !g_guard.isNull(); }

void AllowRichText(QWidget *widget)
{
    widget->setProperty(kRichTextProperty, true);
    if (auto *label = qobject_cast<QLabel *>(widget))
        label->setTextFormat(Qt::AutoText);
}

bool RichTextAllowed(const QWidget *widget) { return widget && widget->property(kRichTextProperty).toBool(); }

void SetCellTips(QTreeWidgetItem *item)
{
    for (int column = 0; column < item->columnCount(); ++column)
        item->setToolTip(column, item->text(column));
}

void ShowColumnWhole(QTreeWidget *list, int column)
{
    int widest = list->columnWidth(column);
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        widest = qMax(widest, list->sizeHintForIndex(list->model()->index(row, column)).width());
    list->setColumnWidth(column, widest);
}

QString PlainToolTip(const QString &text)
{
    return Qt::mightBeRichText(text) ? Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal) : text;
}

QString ShownWindowTitle(const QWidget *window)
{
    QString title = window->windowTitle();
    title.replace(QLatin1String("[*]"), QString());
    // As the platform window does: the display name after the title, unless the
    // title already ends with it.
    const QString name = QGuiApplication::applicationDisplayName();
    if (title.isEmpty())
        return name;
    if (!name.isEmpty() && !title.endsWith(name))
        title += QStringLiteral(" \u2014 ") + name;
    return title;
}

int TitleBarWidth(const QWidget *window)
{
    QFont font = QApplication::font("QMdiSubWindowTitleBar");
    font.setBold(true);
    return QFontMetrics(font).horizontalAdvance(ShownWindowTitle(window)) + kTitleBarChrome;
}

void FitTabsToScreen(QWidget *window)
{
    QLayout *layout = window->layout();
    const QScreen *screen = window->screen();
    if (!layout || !screen)
        return;
    const int room = screen->availableGeometry().width() - (window->frameGeometry().width() - window->width());
    // The sizes the layouts keep of the tab widget and of each widget around it
    // are computed again.
    const auto changed = [window, layout](QWidget *w) {
        for (; w && w != window; w = w->parentWidget())
            w->updateGeometry();
        layout->invalidate();
    };
    const QList<QTabWidget *> tabWidgets = window->findChildren<QTabWidget *>();
    for (QTabWidget *tabs : tabWidgets) {
        QTabBar *bar = tabs->tabBar();
        if (!bar->usesScrollButtons())
            continue;
        bar->setUsesScrollButtons(false);
        changed(tabs);
        if (layout->totalMinimumSize().width() > room) {
            bar->setUsesScrollButtons(true);
            changed(tabs);
        }
    }
}

int FrameWidthOf(const QWidget *window)
{
    constexpr int kBorders = 8;
    const int frame = window->frameGeometry().width() - window->width();
    return frame > 0 ? frame : kBorders;
}

void FitWindowToTitle(QWidget *window)
{
    // A minimum width set here replaces the one the layout would give: keep the
    // larger one.
    // A long title (a setup file's path) makes the window no wider than its
    // screen, and a window it widens stays on the screen.
    int need = TitleBarWidth(window);
    const QScreen *screen = window->screen();
    if (screen)
        need = qMin(need, screen->availableGeometry().width() - FrameWidthOf(window));
    if (const QLayout *layout = window->layout())
        need = qMax(need, layout->totalMinimumSize().width());
    if (window->maximumWidth() < need)
        window->setMaximumWidth(need);
    if (window->minimumWidth() < need)
        window->setMinimumWidth(need);
    if (screen && window->isVisible()) {
        const QRect room = screen->availableGeometry();
        const QRect outer = window->frameGeometry();
        if (outer.right() > room.right() && outer.width() <= room.width())
            window->move(window->pos() - QPoint(outer.right() - room.right(), 0));
    }
}

} // namespace tw
