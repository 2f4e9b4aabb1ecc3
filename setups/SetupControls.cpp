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
#include <QSignalBlocker>
#include <QValidator>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tw {

// ---- TUpDown ---------------------------------------------------------------------

TUpDown::TUpDown(QLineEdit *associate, int min, int max, QWidget *parent)
    : QWidget(parent), edit_(associate), min_(min), max_(max), position_(min)
{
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
    position_ = std::clamp(position, min_, max_);
    if (edit_)
        edit_->setText(QString::number(position_));
}

bool TUpDown::Step(int delta)
{
    if (OnChanging && !OnChanging())
        return false;
    int from = position_;
    if (edit_)
        if (const auto typed = TextToInt32(edit_->text()))
            from = std::clamp(*typed, min_, max_);
    SetPosition(from + delta);
    emit Clicked(position_);
    return true;
}

bool CheckUpDownRange(const TUpDown &upDown)
{
    const std::optional<qint32> typed = upDown.Associate() ? TextToInt32(upDown.Associate()->text()) : std::nullopt;
    if (typed && *typed >= upDown.Min() && *typed <= upDown.Max())
        return true;
    ShowError(Format(IDS_SETUP_VALUE_RANGE, {upDown.Caption.trimmed(), upDown.Min(), upDown.Max()}));
    return false;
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
    e->setMinimumDateTime(kNoDate);
    e->setSpecialValueText(QStringLiteral(" "));
    e->setDateTime(kNoDate);
    return e;
}

QDateTime valueOf(const QDateTimeEdit *e)
{
    const QDateTime v = e->dateTime();
    return v <= kNoDate ? QDateTime() : v;
}

int sectionWidth(QDateTimeEdit::Section section) { return section == QDateTimeEdit::YearSection ? 4 : 2; }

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
    for (QDateTimeEdit *e : {StartEdit, FinishEdit}) {
        e->installEventFilter(this);
        // A click on the text reaches the edit inside the field.
        if (auto *text = e->findChild<QLineEdit *>())
            text->installEventFilter(this);
        if (QWidget *calendar = e->calendarWidget())
            calendar->installEventFilter(this);
    }
}

bool TDateRangeEdit::eventFilter(QObject *watched, QEvent *event)
{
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
    if (event->type() == QEvent::KeyPress && TypeKey(side, static_cast<QKeyEvent *>(event)))
        return true;
    if (event->type() == QEvent::FocusOut || event->type() == QEvent::FocusIn)
        EndTyping(side);
    return QWidget::eventFilter(watched, event);
}

bool TDateRangeEdit::TypeKey(int side, QKeyEvent *key)
{
    if (IsModifierKey(key->key()))
        return false;
    QDateTimeEdit *e = side == 0 ? StartEdit : FinishEdit;
    TTyped &t = typed_[side];
    const QString text = key->text();
    const bool digit = text.size() == 1 && text.at(0).isDigit();
    const bool separator = text == QLatin1String("/") || text == QLatin1String(":") || text == QLatin1String(" ")
        || text == QLatin1String(".");
    if (!digit && !(separator && t.Active)) {
        EndTyping(side);
        return false;
    }
    if (separator) {
        // A digit that filled its section has moved on already: the separator
        // after it ("15/06") is passed, not a second move.
        if (t.Advanced)
            t.Advanced = false;
        else if (t.Section < e->sectionCount() && !t.Digits[t.Section].isEmpty())
            ++t.Section;
        if (t.Section < e->sectionCount())
            ShowTyping(side);
        return true;
    }
    if (!t.Active) {
        t = TTyped();
        t.Active = true;
        t.Before = valueOf(e);
        if (!t.Before.isValid()) {
            // A side without a date shows a blank, which has no sections: the
            // digits start from the present, on the day.
            const QDateTime now = QDateTime::currentDateTime();
            e->setDateTime(QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())));
            t.Section = 0;
        } else {
            t.Section = qMax(0, e->currentSectionIndex());
        }
    }
    if (t.Section >= e->sectionCount()) {
        QApplication::beep();
        return true;
    }
    t.Digits[t.Section] += text;
    t.Advanced = t.Digits[t.Section].size() >= sectionWidth(e->sectionAt(t.Section));
    if (t.Advanced)
        ++t.Section;
    // The value the digits make with the sections not typed as they stand.
    const QDateTime base = e->dateTime();
    int day = base.date().day(), month = base.date().month(), year = base.date().year();
    int hour = base.time().hour(), minute = base.time().minute();
    bool whole = true;
    for (int i = 0; i < e->sectionCount() && i < 5; ++i) {
        if (t.Digits[i].isEmpty())
            continue;
        const int v = t.Digits[i].toInt();
        switch (e->sectionAt(i)) {
        case QDateTimeEdit::DaySection: day = v; break;
        case QDateTimeEdit::MonthSection: month = v; break;
        case QDateTimeEdit::YearSection:
            year = v;
            whole = whole && t.Digits[i].size() == 4;
            break;
        case QDateTimeEdit::HourSection: hour = v; break;
        case QDateTimeEdit::MinuteSection: minute = v; break;
        default: break;
        }
    }
    const QDate date(year, month, day);
    const QTime time(hour, minute);
    const QDateTime value(date, time);
    t.Pending = !whole || !date.isValid() || !time.isValid() || value <= kNoDate || value > e->maximumDateTime();
    if (!t.Pending)
        e->setDateTime(value);
    ShowTyping(side);
    return true;
}

void TDateRangeEdit::ShowTyping(int side)
{
    QDateTimeEdit *e = side == 0 ? StartEdit : FinishEdit;
    const TTyped &t = typed_[side];
    const int current = qMin(t.Section, e->sectionCount() - 1);
    auto *field = e->findChild<QLineEdit *>();
    if (!t.Pending || !field) {
        e->setSelectedSection(e->sectionAt(current));
        return;
    }
    // Digits that make no date yet are shown as typed, not over the last date
    // the field took; the field's value stays until they make one.
    std::array<int, 6> starts{};
    const QString shown = TypedText(side, &starts);
    const QSignalBlocker quiet(field);
    // The field's own check would mend the text into a date ("28/02"): it is
    // off while the typed text goes in.
    const QValidator *check = field->validator();
    field->setValidator(nullptr);
    field->setText(shown);
    field->setValidator(check);
    const int end = current + 1 < e->sectionCount() ? starts[size_t(current) + 1] - 1 : int(shown.size());
    field->setSelection(starts[size_t(current)], end - starts[size_t(current)]);
}

QString TDateRangeEdit::TypedText(int side, std::array<int, 6> *starts) const
{
    const QDateTimeEdit *e = side == 0 ? StartEdit : FinishEdit;
    const TTyped &t = typed_[side];
    const QDateTime shown = e->dateTime();
    QString out;
    for (int i = 0; i < e->sectionCount() && i < 5; ++i) {
        const QDateTimeEdit::Section section = e->sectionAt(i);
        QString part = t.Digits[i];
        if (part.isEmpty()) {
            switch (section) {
            case QDateTimeEdit::DaySection: part = shown.toString(QStringLiteral("dd")); break;
            case QDateTimeEdit::MonthSection: part = shown.toString(QStringLiteral("MM")); break;
            case QDateTimeEdit::YearSection: part = shown.toString(QStringLiteral("yyyy")); break;
            case QDateTimeEdit::HourSection: part = shown.toString(QStringLiteral("hh")); break;
            default: part = shown.toString(QStringLiteral("mm")); break;
            }
        }
        if (i > 0)
            out += section == QDateTimeEdit::HourSection ? QStringLiteral(" ")
                : section == QDateTimeEdit::MinuteSection ? QStringLiteral(":")
                                                         : QStringLiteral("/");
        if (starts)
            (*starts)[size_t(i)] = int(out.size());
        out += part;
    }
    return out;
}

void TDateRangeEdit::EndTyping(int side)
{
    TTyped &t = typed_[side];
    if (!t.Active)
        return;
    t.Active = false;
    if (!t.Pending)
        return;
    t.Pending = false;
    const QString typed = TypedText(side);
    if (side == 0)
        SetStart(t.Before);
    else
        SetFinish(t.Before);
    QApplication::beep();
    ShowError(Format(IDS_SETUP_DATE_NOT_VALID, {typed}));
}

QDateTime TDateRangeEdit::Start() const { return valueOf(StartEdit); }
QDateTime TDateRangeEdit::Finish() const { return valueOf(FinishEdit); }
void TDateRangeEdit::SetStart(const QDateTime &value) { StartEdit->setDateTime(value.isValid() ? value : kNoDate); }
void TDateRangeEdit::SetFinish(const QDateTime &value) { FinishEdit->setDateTime(value.isValid() ? value : kNoDate); }

bool CheckIntervalOrder(const TDateRangeEdit &range)
{
    const QDateTime start = range.Start(), finish = range.Finish();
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
    connect(this, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem *item, int) {
        emit CheckClick(indexOfTopLevelItem(item));
    });
}

void TCheckTree::SetItems(const QStringList &texts)
{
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
    for (int i = 0; i < Count(); ++i)
        if (IsChecked(i))
            SetChecked(i, false);
}

void TCheckTree::showPopup(const QPoint &pos) { PopupMenu->popup(viewport()->mapToGlobal(pos)); }

} // namespace tw
