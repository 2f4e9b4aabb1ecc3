/*
 * Provides in-place renaming for item views. TRenameDelegate caps the editor length for each item
 * and hands a changed name to a handler instead of writing the model. TSlowClickRename starts
 * editing when the current item is clicked again after more than the double-click interval. It
 * then waits one more interval after the release, so that a double click can still cancel the
 * edit.
 */
#include "sitemap/InPlaceRename.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyleHints>
#include <QTimer>

namespace tw {

TRenameDelegate::TRenameDelegate(QObject *parent, Handler handler, Limit limit)
    : QStyledItemDelegate(parent), handler_(std::move(handler)), limit_(std::move(limit))
{
}

QWidget *TRenameDelegate::createEditor(QWidget *parent, const QStyleOptionViewItem &option,
                                       const QModelIndex &index) const
{
    QWidget *editor = QStyledItemDelegate::createEditor(parent, option, index);
    auto *edit = qobject_cast<QLineEdit *>(editor);
    const int limit = limit_ ? limit_(index) : 0;
    // A stored name that is already longer is shown whole.
    if (edit && limit > 0)
        edit->setMaxLength(qMax(limit, int(index.data(Qt::DisplayRole).toString().size())));
    return editor;
}

void TRenameDelegate::setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const
{
    auto *edit = qobject_cast<QLineEdit *>(editor);
    // The model is not written here. Unchanged text calls nothing, and the handler gets a
    // persistent index that follows the row if the model changes.
    if (edit && handler_ && edit->text() != index.data(Qt::DisplayRole).toString())
        handler_(QPersistentModelIndex(index), edit->text());
}

TSlowClickRename::TSlowClickRename(QAbstractItemView *view) : QObject(view), view_(view), timer_(new QTimer(this))
{
    // Only the edit key starts editing through the view; mouse-started edits come from this
    // filter.
    view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    view->viewport()->installEventFilter(this);
    view->installEventFilter(this);
    timer_->setSingleShot(true);
    connect(timer_, &QTimer::timeout, this, [this] {
        // The selection may move during the wait, so editing starts only if the pending item is
        // still current.
        if (pending_.isValid() && view_->currentIndex() == QModelIndex(pending_))
            view_->edit(pending_);
        pending_ = QPersistentModelIndex();
    });
}

bool TSlowClickRename::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == view_) {
        // A view that loses the focus forgets its last click.
        if (event->type() == QEvent::FocusOut && !view_->isAncestorOf(QApplication::focusWidget()))
            lastClick_ = QPersistentModelIndex();
        return false;
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto *e = static_cast<QMouseEvent *>(event);
        const QModelIndex index = view_->indexAt(e->position().toPoint());
        const int doubleClick = QApplication::styleHints()->mouseDoubleClickInterval();
        // Example with a 400 ms interval: clicks at 0 and 300 ms on the current item do not count
        // as a second click; clicks at 0 and 900 ms do.
        const bool second = e->button() == Qt::LeftButton && e->modifiers() == Qt::NoModifier && index.isValid()
            && QModelIndex(lastClick_) == index && view_->currentIndex() == index
            && sinceLastClick_.isValid() && sinceLastClick_.elapsed() > doubleClick;
        timer_->stop();
        pending_ = second ? QPersistentModelIndex(index) : QPersistentModelIndex();
        // A second click clears the last click, so a third slow click starts a new pair instead of
        // editing again.
        lastClick_ = second ? QPersistentModelIndex() : QPersistentModelIndex(index);
        sinceLastClick_.start();
        break;
    }
    case QEvent::MouseButtonRelease:
        if (pending_.isValid())
            timer_->start(QApplication::styleHints()->mouseDoubleClickInterval());
        break;
    case QEvent::MouseButtonDblClick:
        timer_->stop();
        pending_ = QPersistentModelIndex();
        lastClick_ = QPersistentModelIndex();
        break;
    default:
        break;
    }
    return false;
}

} // namespace tw
