/*
 * A dialog that picks harmonic orders by moving their labels between two lists. Setup fills the
 * source list, moves orders already chosen into the destination, and records the action and the
 * cap. The arrow buttons call Move, and GetResult turns the destination labels back into order
 * indexes. Labels are the only link between list items and orders, so Setup and GetResult must
 * pick the same naming (plain or DC-shifted), which both derive from the action. UpdateButtons
 * runs after each change to keep the buttons consistent with the list contents.
 */
#include "setups/ExpHarm.h"

#include "platform/StringTable.h"
#include "setups/HarmonicOrders.h"
#include "setups/StringIds.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace tw {

THarmListDlg::THarmListDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("HarmListDlg"));
    setWindowTitle(QStringLiteral("Harmonics group action"));
    auto *grid = new QGridLayout(this);
    // Each helper parents its widget to the dialog, so the dialog deletes it, and gives it an
    // object name.
    const auto label = [this](const char *name, const QString &text) {
        auto *l = new QLabel(text, this);
        l->setObjectName(QString::fromLatin1(name));
        return l;
    };
    const auto list = [this](const char *name) {
        auto *l = new QListWidget(this);
        l->setObjectName(QString::fromLatin1(name));
        // Extended selection lets several orders be picked with Shift or Ctrl and moved by one
        // click.
        l->setSelectionMode(QAbstractItemView::ExtendedSelection);
        return l;
    };
    const auto button = [this](const char *name, const char *text) {
        auto *b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(name));
        b->setText(QString::fromLatin1(text));
        return b;
    };
    SrcLabel = label("SrcLabel", QStringLiteral("Source List:"));
    DstLabel = label("DstLabel", QStringLiteral("Destination List:"));
    Label1 = label("Label1", LoadStr(IDS_HARM_MAX_ITEMS));
    SrcList = list("SrcList");
    DstList = list("DstList");
    IncludeBtn = button("IncludeBtn", ">");
    IncAllBtn = button("IncAllBtn", ">>");
    ExcludeBtn = button("ExcludeBtn", "<");
    ExAllBtn = button("ExAllBtn", "<<");
    // The destination starts empty; Setup later recomputes every button through UpdateButtons.
    ExcludeBtn->setEnabled(false);
    ExAllBtn->setEnabled(false);
    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    // Enter triggers OK, but only while UpdateButtons leaves it enabled.
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));

    auto *buttons = new QVBoxLayout;
    for (QToolButton *b : {IncludeBtn, IncAllBtn, ExcludeBtn, ExAllBtn})
        buttons->addWidget(b);
    grid->addWidget(SrcLabel, 0, 0);
    grid->addWidget(DstLabel, 0, 2);
    grid->addWidget(SrcList, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(DstList, 1, 2);
    grid->addWidget(Label1, 2, 2);
    grid->addWidget(BtnOk, 3, 1);
    grid->addWidget(BtnCancel, 3, 2);

    connect(IncludeBtn, &QToolButton::clicked, this, &THarmListDlg::IncludeBtnClick);
    connect(ExcludeBtn, &QToolButton::clicked, this, &THarmListDlg::ExcludeBtnClick);
    connect(IncAllBtn, &QToolButton::clicked, this, &THarmListDlg::IncAllBtnClick);
    connect(ExAllBtn, &QToolButton::clicked, this, &THarmListDlg::ExcAllBtnClick);
    connect(BtnOk, &QPushButton::clicked, this, &QDialog::accept);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void THarmListDlg::Setup(const QVector<qint16> &source, const QVector<qint16> &destination, int action)
{
    action_ = action;
    // Any action other than the two copy values gets the cancel caption, and any value other than
    // the two current values uses voltage labels.
    const bool copy = action == CopyVoltage || action == CopyCurrent;
    setWindowTitle(LoadStr(copy ? IDS_HARM_COPY_CAPTION : IDS_HARM_CANCEL_CAPTION));
    // The cap is the size of the source vector as passed, before destination orders are taken out
    // of it. With 10 source orders, OK accepts up to 10 destination items.
    maximum_ = int(source.size());
    const bool current = action == CopyCurrent || action == CancelCurrent;
    const auto name = [current](int order) { return current ? HarmonicOrderNameDC(order) : HarmonicOrderName(order); };
    SrcList->clear();
    DstList->clear();
    for (qint16 order : source)
        SrcList->addItem(name(order));
    for (qint16 order : destination) {
        const QString text = name(order);
        DstList->addItem(text);
        // A destination order is removed from the source only by exact label match, first match
        // only. A destination order missing from the source appears in the destination list alone.
        const auto found = SrcList->findItems(text, Qt::MatchExactly);
        if (!found.isEmpty())
            delete SrcList->takeItem(SrcList->row(found.first()));
    }
    Label1->setText(Format(IDS_HARM_MAX_ITEMS, {maximum_}));
    UpdateButtons();
}

QVector<qint16> THarmListDlg::GetResult() const
{
    const bool current = action_ == CopyCurrent || action_ == CancelCurrent;
    QVector<qint16> out;
    for (int i = 0; i < DstList->count(); ++i) {
        const QString text = DstList->item(i)->text();
        // The label is parsed back with the naming chosen by the action. For a current action,
        // "DC" gives 1 and "2nd" gives 3.
        out << qint16(current ? HarmonicLabelToOrderDC(text) : HarmonicLabelToOrder(text));
    }
    return out;
}

void THarmListDlg::Move(QListWidget *from, QListWidget *to, bool all)
{
    // Row of the first selected item, used after the move to put the selection back near where it
    // was; it stays -1 when nothing is selected.
    int first = -1;
    if (all) {
        while (from->count() > 0)
            to->addItem(from->takeItem(0));
        first = 0;
    } else {
        for (int i = 0; i < from->count(); ++i)
            if (from->item(i)->isSelected()) {
                first = i;
                break;
            }
        // From the last item up: several items arrive in reverse order.
        for (int i = from->count() - 1; i >= 0; --i)
            if (from->item(i)->isSelected())
                to->addItem(from->takeItem(i));
    }
    // Focus and selection return to the source list so repeated clicks keep moving items. Example:
    // rows 2 and 3 of five are moved, three rows remain, and row min(2, 2) = 2 is selected. After
    // a move-all the list is empty and nothing is selected.
    from->setFocus(Qt::OtherFocusReason);
    from->clearSelection();
    if (from->count() > 0) {
        const int row = first < 0 ? 0 : std::min(first, from->count() - 1);
        from->setCurrentRow(row);
        from->item(row)->setSelected(true);
    }
    UpdateButtons();
}

void THarmListDlg::IncludeBtnClick() { Move(SrcList, DstList, false); }
void THarmListDlg::ExcludeBtnClick() { Move(DstList, SrcList, false); }
void THarmListDlg::IncAllBtnClick() { Move(SrcList, DstList, true); }
void THarmListDlg::ExcAllBtnClick() { Move(DstList, SrcList, true); }

void THarmListDlg::UpdateButtons()
{
    // Buttons follow list contents only, not selection, so a move with nothing selected just moves
    // nothing.
    IncludeBtn->setEnabled(SrcList->count() > 0);
    IncAllBtn->setEnabled(SrcList->count() > 0);
    ExcludeBtn->setEnabled(DstList->count() > 0);
    ExAllBtn->setEnabled(DstList->count() > 0);
    // OK needs between 1 and the cap of destination items.
    BtnOk->setEnabled(DstList->count() >= 1 && DstList->count() <= maximum_);
}

} // namespace tw
