/*
 * Shows a titled box of radio buttons, one per item, stacked vertically. Each button's id in the
 * button group is its item index, which clicked, ItemIndex and SetItemIndex all share.
 */
#include "platform/RadioGroup.h"

#include <QButtonGroup>
#include <QRadioButton>
#include <QVBoxLayout>

namespace tw {

TRadioGroup::TRadioGroup(const QString &title, const QStringList &items, QWidget *parent)
    : QGroupBox(title, parent), group_(new QButtonGroup(this))
{
    auto *layout = new QVBoxLayout(this);
    for (int i = 0; i < items.size(); ++i) {
        auto *b = new QRadioButton(items.at(i), this);
        group_->addButton(b, i);
        layout->addWidget(b);
        connect(b, &QRadioButton::clicked, this, [this, i] { Q_EMIT clicked(i); });
    }
}

// Gives -1 while no button is checked.
int TRadioGroup::ItemIndex() const { return group_->checkedId(); }

void TRadioGroup::SetItemIndex(int index)
{
    // A valid index also emits clicked, as a click would, even when that button was already
    // checked.
    if (QAbstractButton *b = group_->button(index)) {
        b->setChecked(true);
        Q_EMIT clicked(index);
        return;
    }
    // An index with no button unchecks them all. Exclusivity is turned off first, since an
    // exclusive group keeps its checked button checked.
    group_->setExclusive(false);
    for (QAbstractButton *b : group_->buttons())
        b->setChecked(false);
    group_->setExclusive(true);
}

QRadioButton *TRadioGroup::Button(int index) const { return qobject_cast<QRadioButton *>(group_->button(index)); }

int TRadioGroup::Count() const { return int(group_->buttons().size()); }

} // namespace tw
