#include "TextChecks.h"

#include "platform/PlainText.h"

#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOption>
#include <QTableView>
#include <QTreeView>

namespace twtest {

namespace {
QString nameOf(const QWidget *w)
{
    return w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
}

QString withoutMnemonic(QString text)
{
    text.replace(QLatin1String("&&"), QStringLiteral("\x01"));
    text.remove(QLatin1Char('&'));
    text.replace(QStringLiteral("\x01"), QStringLiteral("&"));
    return text;
}

void check(QStringList &out, const QWidget *w, const QString &text, int need, int has)
{
    if (need > has)
        out << QStringLiteral("%1: \"%2\" needs %3 px, has %4").arg(nameOf(w), text).arg(need).arg(has);
}

void checkView(QStringList &out, QAbstractItemView *view)
{
    const QAbstractItemModel *model = view->model();
    if (!model)
        return;
    auto *tree = qobject_cast<QTreeView *>(view);
    auto *table = qobject_cast<QTableView *>(view);
    const QHeaderView *header = tree ? tree->header() : table ? table->horizontalHeader() : nullptr;
    if (!header)
        return;
    for (int column = 0; column < model->columnCount(); ++column) {
        if (header->isSectionHidden(column))
            continue;
        const int has = header->sectionSize(column);
        for (int row = 0; row < model->rowCount(); ++row) {
            const QModelIndex index = model->index(row, column);
            const QString text = index.data().toString();
            if (text.isEmpty())
                continue;
            check(out, view, text, view->sizeHintForIndex(index).width(), has);
        }
    }
}
} // namespace

QStringList cutTexts(QWidget *root)
{
    QStringList out;
    QList<QWidget *> widgets = root->findChildren<QWidget *>();
    widgets.prepend(root);
    for (QWidget *w : std::as_const(widgets)) {
        if (!w->isVisible())
            continue;
        const QFontMetrics fm = w->fontMetrics();
        if (auto *label = qobject_cast<QLabel *>(w)) {
            if (label->text().isEmpty())
                continue;
            if (label->wordWrap())
                check(out, w, label->text(), label->heightForWidth(label->width()), label->height());
            else
                check(out, w, label->text(), label->sizeHint().width(), label->width());
        } else if (qobject_cast<QCheckBox *>(w) || qobject_cast<QRadioButton *>(w)) {
            check(out, w, static_cast<QAbstractButton *>(w)->text(), w->sizeHint().width(), w->width());
        } else if (auto *button = qobject_cast<QPushButton *>(w)) {
            if (button->text().isEmpty())
                continue;
            // The text and the icon inside the area the style draws them in.
            QStyleOptionButton option;
            option.initFrom(button);
            option.text = button->text();
            const int area = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button).width();
            const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
            check(out, w, button->text(), fm.horizontalAdvance(withoutMnemonic(button->text())) + icon, area);
        } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
            // A field the user types in scrolls its text; one that only shows a
            // value must hold it. An edit inside a spin box or a combo box is
            // checked with its owner.
            if (!edit->isReadOnly() || qobject_cast<QAbstractSpinBox *>(w->parentWidget())
                || qobject_cast<QComboBox *>(w->parentWidget()))
                continue;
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
            const int frame = combo->width()
                - combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo).width();
            check(out, w, combo->currentText(), fm.horizontalAdvance(combo->currentText()) + frame, combo->width());
            const int listWidth = qMax(combo->width(), combo->view()->minimumWidth());
            for (int i = 0; i < combo->count(); ++i)
                check(out, w, combo->itemText(i), fm.horizontalAdvance(combo->itemText(i)) + 16, listWidth);
        } else if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
            checkView(out, view);
        }
    }
    return out;
}

QStringList markupLabels(QWidget *root)
{
    QStringList out;
    QList<QLabel *> labels = root->findChildren<QLabel *>();
    if (auto *self = qobject_cast<QLabel *>(root))
        labels.prepend(self);
    for (QLabel *label : std::as_const(labels)) {
        label->ensurePolished();
        if (label->textFormat() != Qt::PlainText && !tw::RichTextAllowed(label))
            out << QStringLiteral("%1: \"%2\"").arg(nameOf(label), label->text());
    }
    return out;
}

} // namespace twtest
