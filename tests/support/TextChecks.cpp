/*
 * Finds the texts a widget cannot show whole, and the labels that would read their text as markup.
 * cutTexts walks the root and all its descendants, skips hidden ones and picks a check by widget
 * type. Each check works out the pixels a text needs from font and style metrics, and the pixels
 * it has, mostly clipped by shownSize to the part its ancestors leave visible. check turns each
 * shortfall into one line of the result. markupLabels runs separately, over labels only, and asks
 * tw::RichTextAllowed about each label whose format is not plain text.
 */
#include "TextChecks.h"

#include "platform/PlainText.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include "platform/ElidedLabel.h"
#include "platform/WrapLabel.h"
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTabBar>
#include <QTableView>
#include <QTextLayout>

#include <cmath>
#include <QTreeView>

namespace twtest {

namespace {
// Falls back on the class name, so an unnamed widget still shows its kind in a report, e.g.
// "QLabel".
QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

// The text as drawn: a single ampersand marks the mnemonic and is not drawn, while a doubled one
// draws as one. Doubled ones are parked as a control character so the removal skips them, e.g.
// "Save && &Quit" becomes "Save & Quit".
QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

// Only a real shortfall is reported; need equal to has passes. Need 312 and has 280 give a line
// ending in "needs 312 px, has 280".
void check(QStringList &out, const QWidget *w, const QString &text, int need, int has)
{
    if (need > has)
        out << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(nameOf(w), text).arg(need).arg(has);
}

// The part of the widget its parents leave visible (the content of a scroll area
// counts whole: it scrolls into view).
QSize shownSize(const QWidget *w)
{
    // Works in the window's coordinates, so the rectangles of the widget and of each ancestor can
    // be intersected directly.
    QRect shown(w->mapTo(w->window(), QPoint(0, 0)), w->size());
    // A top-level widget is not clipped at all, and the walk ends at the window, since nothing
    // beyond it clips.
    for (const QWidget *p = w->parentWidget(); p && !w->isWindow(); p = p->parentWidget()) {
        // The content widget of a scroll area sits inside the area's viewport; stopping here keeps
        // the viewport, which shows only part of a scrolled content, from counting as a cut.
        if (auto *area = qobject_cast<const QAbstractScrollArea *>(p->parentWidget()); area && area->viewport() == p)
            break;
        shown &= QRect(p->mapTo(p->window(), QPoint(0, 0)), p->size());
        if (p->isWindow())
            break;
    }
    // An ancestor that hides the widget entirely leaves an empty rectangle of size 0 by 0, so any
    // text that needs room then fails.
    return shown.size();
}

// A word-wrapped label of plain text: the widest of its lines at its width. A
// word wider than the label (a path) stays whole on a line of its own and runs
// out of the label on both sides, unless the label breaks it (tw::TWrapLabel).
int widestWrappedLine(const QLabel *label, int width)
{
    // Rich text is not measured here: 0 never exceeds the room, so this check reports nothing for
    // it.
    if (label->textFormat() == Qt::RichText
        || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(label->text())))
        return 0;
    QTextOption option;
    // The wrapping label class may break inside a word, so a long path wraps instead of running
    // out of the label.
    option.setWrapMode(qobject_cast<const tw::TWrapLabel *>(label) ? QTextOption::WrapAtWordBoundaryOrAnywhere
                                                                  : QTextOption::WordWrap);
    // QTextLayout breaks lines at line separators, not at "\n", so hard breaks are turned into
    // line separators first.
    QTextLayout layout(QString(label->text()).replace(QLatin1Char('\n'), QChar::LineSeparator), label->font());
    layout.setTextOption(option);
    qreal widest = 0;
    layout.beginLayout();
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // Each line gets the label's width; a word that cannot be broken gives a natural width
        // beyond it, and the widest such width is returned.
        line.setLineWidth(width);
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    // Rounded up, so a fraction of a pixel over the room still counts as cut.
    return int(std::ceil(widest));
}

// A text of one or more lines, its height.
int linesHeight(const QFontMetrics &fm, const QString &text)
{
    // Counts hard breaks only, without wrapping: "a\nb" needs two font heights.
    return fm.height() * int(text.count(QLatin1Char('\n')) + 1);
}

void checkHeader(QStringList &out, const QHeaderView *header)
{
    const QAbstractItemModel *model = header->model();
    // Only a visible horizontal header with a model has column titles to check.
    if (!model || header->orientation() != Qt::Horizontal || !header->isVisible())
        return;
    const QFontMetrics fm = header->fontMetrics();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    for (int section = 0; section < header->count(); ++section) {
        if (header->isSectionHidden(section))
            continue;
        const QString text = model->headerData(section, Qt::Horizontal).toString();
        if (text.isEmpty())
            continue;
        // The title plus the style's header margin on both sides; on the sorted column the
        // indicator's size and one more margin are added.
        int need = fm.horizontalAdvance(text) + 2 * margin;
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == section)
            need += header->style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, header) + margin;
        check(out, header, text, need, header->sectionSize(section));
    }
}

void checkTabs(QStringList &out, const QTabBar *bar)
{
    const QFontMetrics fm = bar->fontMetrics();
    const int space = bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar);
    for (int i = 0; i < bar->count(); ++i) {
        if (!bar->isTabVisible(i) || bar->tabText(i).isEmpty())
            continue;
        const QRect tab = bar->tabRect(i);
        // Four pixels between icon and text, the same allowance the push button check uses.
        const int icon = bar->tabIcon(i).isNull() ? 0 : bar->iconSize().width() + 4;
        // Only half the style's horizontal tab space is added to the text as padding.
        check(out, bar, bar->tabText(i), fm.horizontalAdvance(withoutMnemonic(bar->tabText(i))) + icon + space / 2,
              tab.width());
        // A tab behind the bar's end, unless the bar scrolls its tabs into view.
        if (!bar->usesScrollButtons()) {
            // A tab reaching past the bar's end fails: a tab spanning 200 to 249 on a 240-px bar
            // needs 250.
            check(out, bar, bar->tabText(i), tab.right() + 1, bar->width());
            // A tab starting left of the bar fails too: a left edge of -5 needs 5 and has 0.
            check(out, bar, bar->tabText(i), -tab.left(), 0);
        }
    }
}

void checkGroupTitle(QStringList &out, const QGroupBox *box)
{
    if (box->title().isEmpty())
        return;
    // The option mirrors how the box is painted, so the style places the title as drawn, after the
    // check box of a checkable box and with a flat box's frame.
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.textAlignment = box->alignment();
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    if (box->isCheckable())
        option.subControls |= QStyle::SC_GroupBoxCheckBox;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    const QRect label = box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, box);
    const QFontMetrics fm = box->fontMetrics();
    const QSize shown = shownSize(box);
    // The title's left offset inside the box plus its width must fit in the box's visible width.
    check(out, box, box->title(), label.left() + fm.horizontalAdvance(withoutMnemonic(box->title())), shown.width());
}

void checkView(QStringList &out, QAbstractItemView *view)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    auto *tree = qobject_cast<QTreeView *>(view);
    auto *table = qobject_cast<QTableView *>(view);
    // Only trees and tables are checked; other item views have no horizontal header here and
    // return.
    const QHeaderView *header = tree ? tree->header() : table ? table->horizontalHeader() : nullptr;
    if (!header)
        return;
    // Only top-level rows are read, since each index is taken without a parent; hidden columns are
    // skipped.
    for (int column = 0; column < model->columnCount(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int has = header->sectionSize(column);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            // A cell that ends in "..." reads whole in its tooltip.
            if (text.isEmpty() || index.data(Qt::ToolTipRole).toString() == text)
                continue;
            // A tree's first column gives up its indentation.
            const QRect cell = view->visualRect(index);
            // When the view gives no valid rectangle for the index, the cell is measured against
            // the column's section size instead.
            check(out, view, text, view->sizeHintForIndex(index).width(), cell.isValid() ? cell.width() : has);
        }
    }
}
} // namespace

QStringList cutTexts(QWidget *root)
{
    QStringList out;
    // findChildren searches recursively, so nested widgets are included; the root is put first.
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        // isVisible is false also when an ancestor is hidden, so whole hidden subtrees are
        // skipped.
        if (!w->isVisible())
            continue;
        const QFontMetrics fm = w->fontMetrics();
        const QSize shown = shownSize(w);
        if (auto *label = qobject_cast<QLabel *>(w)) {
            // A label showing a pixmap draws no text.
            if (label->text().isEmpty() || !label->pixmap().isNull())
                continue;
            if (auto *elided = qobject_cast<tw::TElidedLabel *>(label)) {
                // Cut with an ellipsis in full view, and whole in its tooltip.
                if (elided->Elided() && elided->toolTip() != elided->text())
                    out << QStringLiteral("%1: \"%2\" is cut and its tooltip reads \"%3\"")
                               .arg(nameOf(w), elided->text(), elided->toolTip());
                // An elided label cuts only at its own width, so the label itself must not be
                // clipped by its ancestors.
                check(out, w, label->text(), label->width(), shown.width());
                check(out, w, label->text(), linesHeight(fm, label->text()), shown.height());
            } else if (label->wordWrap()) {
                // The height wrapping needs at the label's current width, against the smaller of
                // its own height and its visible height.
                check(out, w, label->text(), label->heightForWidth(label->width()), qMin(label->height(), shown.height()));
                // Wrapping lets the label be narrower than its size hint, so only the smaller of
                // both widths must be visible.
                check(out, w, label->text(), qMin(label->width(), label->sizeHint().width()), shown.width());
                // The room for lines: the contents rectangle minus the label's own margin on every
                // side.
                const QRect room = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(),
                                                                  -label->margin());
                check(out, w, label->text(), widestWrappedLine(label, room.width()), room.width());
            } else {
                // An unwrapped label needs its full size hint within both its own width and the
                // visible width.
                check(out, w, label->text(), label->sizeHint().width(), qMin(label->width(), shown.width()));
                check(out, w, label->text(), linesHeight(fm, label->text()), shown.height());
            }
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            // Both classes derive from QAbstractButton, so this cast holds for either.
            const QString text = static_cast<QAbstractButton *>(w)->text();
            if (text.isEmpty())
                continue;
            // The size hint includes the indicator, so indicator and text must fit together.
            check(out, w, text, w->sizeHint().width(), qMin(w->width(), shown.width()));
            check(out, w, text, fm.height(), shown.height());
        } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
            checkGroupTitle(out, box);
        } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
            checkTabs(out, bar);
        } else if (auto *header = qobject_cast<QHeaderView *>(w)) {
            checkHeader(out, header);
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            // The text and the icon inside the area the style draws them in.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            // The style's contents rectangle is the part inside the button's frame and padding.
            const int area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            // The area loses the part of the button its ancestors hide: a 100-px button shown over
            // 80 px with an 84-px contents area leaves 64.
            check(out, w, button->text(), fm.horizontalAdvance(withoutMnemonic(button->text())) + icon,
                  area - (button->width() - qMin(button->width(), shown.width())));
            check(out, w, button->text(), fm.height(), qMin(button->height(), shown.height()));
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // A field the user types in scrolls its text; one that only shows a
            // value must hold it. An edit inside a spin box or a combo box is
            // checked with its owner.
            if (!edit->isReadOnly() || qobject_cast<QAbstractSpinBox *>(w->parentWidget())
                || qobject_cast<QComboBox *>(w->parentWidget()))
                continue;
            // Two frame widths, one per side; the 4 added below are the edit's inner margins.
            const int frame = edit->hasFrame() ? 2 * edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
            const QMargins margins = edit->textMargins();
            check(out, w, edit->text(),
                  fm.horizontalAdvance(edit->text()) + 4 + frame + margins.left() + margins.right(), edit->width());
        } else if (auto *spin = qobject_cast<QAbstractSpinBox *>(w)) {
            // The text inside its edit field (beside the arrows or the calendar
            // button), with the field's two-pixel margins.
            if (auto *field = spin->findChild<QLineEdit *>())
                check(out, w, spin->text(), fm.horizontalAdvance(spin->text()) + 4, field->width());
        } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
            // The text shown in the box, and every item of its list when it opens.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            // Everything besides the edit field, such as the arrow and frame: a 150-px box with a
            // 120-px field gives 30.
            const int frame = combo->width()
                - combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
            // A text the box cuts reads whole in its tooltip.
            if (combo->toolTip() != combo->currentText())
                check(out, w, combo->currentText(), fm.horizontalAdvance(combo->currentText()) + frame, combo->width());
            // The popup list is at least as wide as the box; 16 px are added to each item's text.
            const int listWidth = qMax(combo->width(), combo->view()->minimumWidth());
            for (int i = 0; i < combo->count(); ++i)
                check(out, w, combo->itemText(i), fm.horizontalAdvance(combo->itemText(i)) + 16, listWidth);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            // QHeaderView also derives from QAbstractItemView; the earlier header branch catches
            // headers before this one.
            checkView(out, view);
        }
    }
    return out;
}

QStringList markupLabels(QWidget *root)
{
    QStringList out;
    // Searches recursively, and includes the root when it is a label itself.
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    if (auto *self = qobject_cast<QLabel *>(root))
        labels.prepend(self);
    for (QLabel *label : std::as_const(labels)) {
        // Polished first, so the label is checked as its style leaves it even if it was never
        // shown.
        label->ensurePolished();
        // Auto-detected text counts as markup here, not only rich text.
        if (label->textFormat() != Qt::PlainText && !tw::RichTextAllowed(label))
            out << QStringLiteral("%1: \"%2\"").arg(nameOf(label), label->text());
    }
    return out;
}

} // namespace twtest
