/*
 * Implements three controls the setup editors share. TUpDown steps from the number typed in its
 * edit and writes the clamped result back, and CheckWholeRange and CheckUpDownRange refuse a
 * field's text with a range message. TDateRangeEdit pairs two date-time edits whose lowest value
 * is shown blank as "no date". An event filter on each edit, its inner line edit and its calendar
 * sends digit keys to one TSectionTyping per side, ends the typing on focus changes or clicks, and
 * announces the calendar. TCheckTree is a flat list of checkable items whose changes are reported
 * by row index.
 */
#include "setups/SetupControls.h"

#include "platform/Dialogs.h"
#include "platform/StringTable.h"
#include "platform/TimeOfDayEdit.h"
#include "setups/SetupParse.h"
#include "setups/StringIds.h"

#include <QAction>
#include <QApplication>
#include <QCalendarWidget>
#include <QDateTimeEdit>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

// ---- TUpDown ---------------------------------------------------------------------

TUpDown::TUpDown(QLineEdit *associate, int min, int max, QWidget *parent)
    : QWidget(parent), edit_(associate), min_(min), max_(max), position_(min)
{
    // Zero margins and spacing stack the two arrows tightly. NoFocus keeps the keyboard focus in
    // the edit, so typing is not interrupted.
    auto *box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->setSpacing(0);
    up_ = new QToolButton(this);
    up_->setArrowType(Qt::UpArrow);
    down_ = new QToolButton(this);
    down_->setArrowType(Qt::DownArrow);
    for (QToolButton *b : {up_, down_}) {
        b->setFocusPolicy(Qt::NoFocus);
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        box->addWidget(b);
    }
    connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
    connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
}

void TUpDown::SetPosition(int position)
{
    // Worked example: with range 0..10, SetPosition(12) stores 10 and writes "10" into the edit.
    position_ = std::clamp(position, min_, max_);
    if (edit_)
        edit_->setText(QString::number(position_));
}

bool TUpDown::Step(int delta)
{
    // An empty OnChanging allows every step.
    if (OnChanging && !OnChanging())
        return false;
    // The step starts from the edit's number when it parses, otherwise from the stored position.
    // Example: range 1..5, edit "9", up arrow: 9 clamps to 5, plus 1 makes 6, and SetPosition
    // clamps it to 5. Clicked is emitted even when the position did not move.
    int from = position_;
    if (edit_)
        if (const auto typed = TextToInt32(edit_->text()))
            from = std::clamp(*typed, min_, max_);
    SetPosition(from + delta);
    emit Clicked(position_);
    return true;
}

bool CheckWholeRange(const QString &text, const QString &caption, int min, int max)
{
    const std::optional<qint32> typed = TextToInt32(text);
    // No number at all (nullopt) fails the same way as a number outside min..max.
    if (typed && *typed >= min && *typed <= max)
        return true;
    ShowError(Format(IDS_SETUP_VALUE_RANGE, {caption.trimmed(), min, max}));
    return false;
}

bool CheckUpDownRange(const TUpDown &upDown)
{
    // An up-down without an edit checks empty text, which never parses, so the check shows the
    // message.
    return CheckWholeRange(upDown.Associate() ? upDown.Associate()->text() : QString(), upDown.Caption, upDown.Min(),
                           upDown.Max());
}

// ---- TDateRangeEdit --------------------------------------------------------------

namespace {

// The lowest value of the date edits stands for "no date".
const QDateTime kNoDate(QDate(1899, 12, 30), QTime(0, 0));

QDateTimeEdit *dateEdit(QWidget *parent, const QString &name)
{
    auto *e = new QDateTimeEdit(parent);
    e->setObjectName(name);
    e->setDisplayFormat(QStringLiteral("dd/MM/yyyy hh:mm"));
    e->setCalendarPopup(true);
    // A QDateTimeEdit shows its special value text when it holds its minimum, so kNoDate appears
    // blank.
    e->setMinimumDateTime(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDateTime(kNoDate);
    return e;
}

QDateTime valueOf(const QDateTimeEdit *e)
{
    const QDateTime v = e->dateTime();
    // Any value at or below kNoDate comes back as an invalid QDateTime, meaning no date.
    return v <= kNoDate ? QDateTime() : v;
}

} // namespace

TDateRangeEdit::TDateRangeEdit(QWidget *parent) : QWidget(parent)
{
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    StartEdit = dateEdit(this, QStringLiteral("StartEdit"));
    FinishEdit = dateEdit(this, QStringLiteral("FinishEdit"));
    row->addWidget(StartEdit);
    row->addWidget(FinishEdit);
    connect(StartEdit, &QDateTimeEdit::dateTimeChanged, this, &TDateRangeEdit::Changed);
    connect(FinishEdit, &QDateTimeEdit::dateTimeChanged, this, &TDateRangeEdit::Changed);
    // One typing state per side: index 0 for the start, 1 for the finish.
    typed_[0] = TSectionTyping(StartEdit);
    typed_[1] = TSectionTyping(FinishEdit);
    for (QDateTimeEdit *e : {StartEdit, FinishEdit}) {
        e->installEventFilter(this);
        // A click on the text reaches the edit inside the field.
        if (auto *text = e->findChild<QLineEdit *>())
            text->installEventFilter(this);
        // The calendar's Show event is what emits AboutToPopup.
        if (QWidget *calendar = e->calendarWidget())
            calendar->installEventFilter(this);
    }
}

bool TDateRangeEdit::eventFilter(QObject *watched, QEvent *event)
{
    // Inner line edits and calendars get -1 and are handled apart from the two date edits.
    const int side = watched == StartEdit ? 0 : watched == FinishEdit ? 1 : -1;
    if (side < 0) {
        if (qobject_cast<QLineEdit *>(watched)) {
            // A click on a side's text ends what was typed there.
            if (event->type() == QEvent::MouseButtonPress)
                EndTyping(watched->parent() == StartEdit ? 0 : 1);
        } else if (event->type() == QEvent::Show) {
            emit AboutToPopup();
        }
        return QWidget::eventFilter(watched, event);
    }
    // A key taken by the typing returns true, so the date edit never handles it itself.
    if (event->type() == QEvent::KeyPress && TypeKey(side, static_cast<QKeyEvent *>(event)))
        return true;
    // Focus entering or leaving a side ends any typing there.
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn)
        EndTyping(side);
    return QWidget::eventFilter(watched, event);
}

bool TDateRangeEdit::TypeKey(int side, QKeyEvent *key)
{
    // Returning here, before EndTyping, lets Shift and the other modifiers pass without ending the
    // typing.
    if (IsModifierKey(key->key()))
        return false;
    QDateTimeEdit *e = side == 0 ? StartEdit : FinishEdit;
    TSectionTyping &t = typed_[side];
    const QString text = key->text();
    // Typing begins only with a single digit while no typing is active on that side.
    if (!t.Active() && text.size() == 1 && text.at(0).isDigit()) {
        const QDateTime before = valueOf(e);
        if (before.isValid()) {
            t.Begin(e->currentSectionIndex(), before);
        } else {
            // A side without a date shows a blank, which has no sections: the
            // digits start from the present, on the day.
            const QDateTime now = QDateTime::currentDateTime();
            // Seconds are dropped to match the minute-level display. The typing starts at section
            // 0 with the invalid value saved, so a refusal restores the blank.
            e->setDateTime(QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
            t.Begin(0, before);
        }
    }
    // A key the typing rejects ends the typing and goes on to the edit.
    if (t.Key(key))
        return true;
    EndTyping(side);
    return false;
}

void TDateRangeEdit::EndTyping(int side)
{
    TSectionTyping &t = typed_[side];
    // A false End means there is nothing to refuse.
    if (!t.End())
        return;
    // The typed text is read for the message before the side is reset to its earlier value.
    const QString typed = t.Text();
    if (side == 0)
        SetStart(t.Before());
    else
        SetFinish(t.Before());
    QApplication::beep();
    ShowError(Format(IDS_SETUP_DATE_NOT_VALID, {typed}));
}

QDateTime TDateRangeEdit::Start() const { return valueOf(StartEdit); }
QDateTime TDateRangeEdit::Finish() const { return valueOf(FinishEdit); }
// An invalid value is stored as kNoDate, which shows blank.
void TDateRangeEdit::SetStart(const QDateTime &value) { StartEdit->setDateTime(value.isValid() ? value : kNoDate); }
void TDateRangeEdit::SetFinish(const QDateTime &value) { FinishEdit->setDateTime(value.isValid() ? value : kNoDate); }

bool CheckIntervalOrder(const TDateRangeEdit &range)
{
    const QDateTime start = range.Start(), finish = range.Finish();
    // Equal sides pass. Example: start 05/03 08:30 with finish 05/03 08:00 is refused.
    if (!range.isEnabled() || !start.isValid() || !finish.isValid() || finish >= start)
        return true;
    ShowError(LoadStr(IDS_SETUP_INTERVAL_ORDER));
    return false;
}

// ---- TCheckTree ------------------------------------------------------------------

TCheckTree::TCheckTree(const QString &menuName, const QString &itemName, QWidget *parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(false);
    setColumnCount(1);
    PopupMenu = new QMenu(this);
    PopupMenu->setObjectName(menuName);
    UnselectAllItem = PopupMenu->addAction(LoadStr(IDS_PWH_UNSELECT_ALL));
    UnselectAllItem->setObjectName(itemName);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this, &TCheckTree::showPopup);
    // itemChanged fires for any change to an item, including checks made by the program. The row
    // index comes from indexOfTopLevelItem.
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        emit CheckClick(indexOfTopLevelItem(item));
    });
}

void TCheckTree::SetItems(const QStringList &texts)
{
    // With signals blocked while the items are rebuilt, clearing and adding them emits no
    // CheckClick.
    const QSignalBlocker quiet(this);
    clear();
    for (const QString &t : texts) {
        auto *item = new QTreeWidgetItem(this, QStringList{t});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
        item->setCheckState(0, Qt::Unchecked);
    }
}

bool TCheckTree::IsChecked(int index) const
{
    const QTreeWidgetItem *item = topLevelItem(index);
    // An index out of range gives a null item and so counts as unchecked.
    return item && item->checkState(0) == Qt::Checked;
}

void TCheckTree::SetChecked(int index, bool checked)
{
    if (QTreeWidgetItem *item = topLevelItem(index))
        item->setCheckState(0, checked ? Qt::Checked : Qt::Unchecked);
}

int TCheckTree::CheckedCount() const
{
    int n = 0;
    for (int i = 0; i < Count(); ++i)
        n += IsChecked(i) ? 1 : 0;
    return n;
}

void TCheckTree::UncheckAll()
{
    // Only items that are currently checked are touched, so CheckClick comes only from them.
    for (int i = 0; i < Count(); ++i)
        if (IsChecked(i))
            SetChecked(i, false);
}

// For a scroll area the request point is in viewport coordinates, so the viewport maps it to the
// screen.
void TCheckTree::showPopup(const QPoint &pos) { PopupMenu->popup(viewport()->mapToGlobal(pos)); }

} // namespace tw
