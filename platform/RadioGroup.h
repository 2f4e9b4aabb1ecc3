#pragma once
// TRadioGroup: a titled group of exclusive radio buttons with one item index, as
// the forms use them.
#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

namespace tw {

class TRadioGroup : public QGroupBox {
    Q_OBJECT
public:
    TRadioGroup(const QString &title, const QStringList &items, QWidget *parent = nullptr);
    int ItemIndex() const; // -1 when none is chosen
    // Checks the item and runs the click handler as a user's click does; an index
    // outside the items checks none.
    void SetItemIndex(int index);
    QRadioButton *Button(int index) const;
    int Count() const;

Q_SIGNALS:
    void clicked(int index);

private:
    QButtonGroup *group_;
};

} // namespace tw
