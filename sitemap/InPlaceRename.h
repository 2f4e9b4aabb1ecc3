#pragma once
// In-place renames of the site views and the sessions list: the editor keeps to the
// length limit of the name it edits, the view hears of a rename only when the text
// changed, and an edit starts with F2 or a slow second click, not with the first
// click on an item that happens to be selected.
#include <QElapsedTimer>
#include <QObject>
#include <QPersistentModelIndex>
#include <QStyledItemDelegate>

#include <functional>

class QAbstractItemView;
class QTimer;

namespace tw {

class TRenameDelegate : public QStyledItemDelegate {
public:
    // The new text of the item at the index, when it differs from the old one.
    using Handler = std::function<void(const QPersistentModelIndex &, const QString &)>;
    // The most characters a name of the item at the index may have; 0 for no limit.
    using Limit = std::function<int(const QModelIndex &)>;
    TRenameDelegate(QObject *parent, Handler handler, Limit limit = {});

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override;

private:
    Handler handler_;
    Limit limit_;
};

// Starts the view's in-place edit on F2 and on a second click on the item that the
// last click of this view chose, when that click came later than a double click
// would (and no double click follows). A click on an item that was selected some
// other way (keys, a find, the program) only chooses it. Owned by the view.
class TSlowClickRename : public QObject {
public:
    explicit TSlowClickRename(QAbstractItemView *view);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QAbstractItemView *view_;
    QTimer *timer_;
    QPersistentModelIndex lastClick_;
    QElapsedTimer sinceLastClick_;
    QPersistentModelIndex pending_;
};

} // namespace tw
