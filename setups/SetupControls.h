#pragma once
// Controls the setup editors share: an up-down bound to its edit, a date range
// whose sides may hold no date, and a flat tree of check boxes with "Unselect all".
// Their signals fire on changes the program makes as well as on the user's.
#include "platform/SectionTyping.h"

#include <QDateTime>
#include <QStringList>
#include <QTreeWidget>
#include <QWidget>

#include <functional>

class QAction;
class QDateTimeEdit;
class QLineEdit;
class QMenu;
class QToolButton;

namespace tw {

// An up-down bound to the edit in front of it: it keeps a position in [Min, Max]
// and writes it into the edit, so a value outside the range is shown as the
// nearest end. An arrow click starts from the number in the edit.
class TUpDown : public QWidget {
    Q_OBJECT
public:
    TUpDown(QLineEdit *associate, int min, int max, QWidget *parent = nullptr);

    int Min() const { return min_; }
    int Max() const { return max_; }
    int Position() const { return position_; }
    // Clamps the position into the range and writes it into the edit ("%d").
    void SetPosition(int position);
    // One arrow click (+1 up, -1 down); false when OnChanging refused it.
    bool Step(int delta);
    QLineEdit *Associate() const { return edit_; }
    // The field's caption, named by the range check.
    QString Caption;

    // Asked before an arrow click moves the position; false refuses the move.
    std::function<bool()> OnChanging;

signals:
    void Clicked(int position);

private:
    QLineEdit *edit_;
    QToolButton *up_;
    QToolButton *down_;
    int min_;
    int max_;
    int position_;
};

// The start and the finish of a recorder interval, each a date with its time
// ("dd/mm/yyyy hh:mm") or no date. Digits typed on a side fill the sections from
// the one under the cursor on, each up to its width or to a separator ("/", ":",
// " ", "."): "05/03/2024 08:30", "5/3/2024 8:30" and "050320240830" typed on the
// day give the same value. The value changes as soon as the digits make a date;
// while they make none, the side shows them as typed ("31/02/2025"), and digits
// that make none when the typing ends are refused with a message and the side
// keeps its value from before them. Shift and the other modifier keys
// pressed on their own (":" is a shifted key) do not end the typing.
class TDateRangeEdit : public QWidget {
    Q_OBJECT
public:
    explicit TDateRangeEdit(QWidget *parent = nullptr);

    // An invalid value is "no date".
    QDateTime Start() const;
    QDateTime Finish() const;
    void SetStart(const QDateTime &value);
    void SetFinish(const QDateTime &value);

    QDateTimeEdit *StartEdit = nullptr;
    QDateTimeEdit *FinishEdit = nullptr;

signals:
    void Changed();
    // Just before the calendar of either side opens.
    void AboutToPopup();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool TypeKey(int side, QKeyEvent *key);
    // The typing ends (another key, a click, the focus gone): a date that the
    // digits do not make is refused with a message and the value before it kept.
    void EndTyping(int side);
    TSectionTyping typed_[2];
};

// The checks when a field is left (see TSetupEditor::AddExitCheck); each shows its
// own message. A number typed outside the up-down's range (or no number) is
// refused with the range: nothing wraps it into 16 bits or brings it in silently.
bool CheckUpDownRange(const TUpDown &upDown);
// A whole number from min to max, or the message "<caption> must be from min to max".
bool CheckWholeRange(const QString &text, const QString &caption, int min, int max);
// A range whose finish is before its start is refused (a side without a date, or
// a disabled range, passes).
bool CheckIntervalOrder(const TDateRangeEdit &range);

// A flat tree of check-box items with a pop-up menu holding "Unselect all".
class TCheckTree : public QTreeWidget {
    Q_OBJECT
public:
    // menuName, itemName: the objectNames of the pop-up menu and its one item.
    TCheckTree(const QString &menuName, const QString &itemName, QWidget *parent = nullptr);

    void SetItems(const QStringList &texts);
    int Count() const { return topLevelItemCount(); }
    bool IsChecked(int index) const;
    void SetChecked(int index, bool checked);
    int CheckedCount() const;
    // Unchecks every item.
    void UncheckAll();

    QMenu *PopupMenu = nullptr;
    QAction *UnselectAllItem = nullptr;

signals:
    // An item's check box changed.
    void CheckClick(int index);

private:
    void showPopup(const QPoint &pos);
};

} // namespace tw
