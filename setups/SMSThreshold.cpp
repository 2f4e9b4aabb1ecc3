/*
 * Edits which event types the summary reports, and a count of 0 to 99 for each, on the TVQMSetup
 * record it is given. There are eight rows, and row k is bit k of SummaryEventTypes and entry k of
 * SummaryCounts. FormActivate fills the rows from the record. Ticking a box enables its spin box
 * through CBoxClick. BtnOKClick writes the mask and the ticked counts back and then accepts.
 * Cancel and the all-on or all-off menu never write to the record, so nothing changes unless OK is
 * pressed.
 */
#include "setups/SMSThreshold.h"

#include "setups/SetupForm.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QPushButton>
#include <QSpinBox>

#include <algorithm>

namespace tw {

using namespace formkit;
using R = TVQMSetup;

TSMSThresholdForm::TSMSThresholdForm(QWidget *owner, TVQMSetup *record) : QDialog(owner), record_(record)
{
    setObjectName(QStringLiteral("SMSThresholdForm"));
    setWindowTitle(QStringLiteral("SMS Thresholds"));
    auto *box = new QVBoxLayout(this);
    auto *events = group(this, "GroupEvents", QStringLiteral("Events Type"));
    auto *grid = new QGridLayout(events);
    const QStringList captions = list({"Over Voltages", "Under Voltages", "Transients Voltages", "Frequency",
                                       "Unbalance", "Flicker", "Voltage Harmonics", "Voltage InterHarmonics"});
    // Each row gets a check box named CBox1..CBox8, numbered from 1, and a spin box limited to
    // 0..99. The spin box starts disabled until its box is ticked.
    for (int k = 0; k < 8; ++k) {
        auto *c = new QCheckBox(captions.at(k), events);
        c->setObjectName(QStringLiteral("CBox%1").arg(k + 1));
        auto *s = spin(events, qPrintable(QStringLiteral("CSpinEdit%1").arg(k + 1)), 0, 99, false);
        s->setEnabled(false);
        CBox[std::size_t(k)] = c;
        CSpinEdit[std::size_t(k)] = s;
        grid->addWidget(c, k, 0);
        grid->addWidget(s, k, 1);
        // k is captured by value, so each box reports its own row. toggled also fires when the
        // program calls setChecked, so the menu items keep the spin boxes in step.
        connect(c, &QCheckBox::toggled, this, [this, k] { CBoxClick(k); });
    }
    box->addWidget(events);
    auto *row = new QHBoxLayout;
    BtnOK = new QPushButton(QStringLiteral("&OK"), this);
    BtnOK->setObjectName(QStringLiteral("BtnOK"));
    BtnOK->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    row->addStretch();
    row->addWidget(BtnOK);
    row->addWidget(BtnCancel);
    box->addLayout(row);
    connect(BtnOK, &QPushButton::clicked, this, &TSMSThresholdForm::BtnOKClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);

    // The right-click menu ticks or unticks all eight boxes at once; the counts are kept as they
    // are.
    PopupMenuEventsThresolds = new QMenu(this);
    PopupMenuEventsThresolds->setObjectName(QStringLiteral("PopupMenuEventsThresolds"));
    ItemEnable = PopupMenuEventsThresolds->addAction(QStringLiteral("&Enable all events summary"));
    ItemEnable->setObjectName(QStringLiteral("ItemEnable"));
    ItemDisable = PopupMenuEventsThresolds->addAction(QStringLiteral("&Disable all events summary"));
    ItemDisable->setObjectName(QStringLiteral("ItemDisable"));
    connect(ItemEnable, &QAction::triggered, this, &TSMSThresholdForm::ItemEnableClick);
    connect(ItemDisable, &QAction::triggered, this, &TSMSThresholdForm::ItemDisableClick);
    // With a custom policy, a right-click anywhere on the dialog emits customContextMenuRequested.
    // The point arrives in dialog coordinates and is mapped to the screen for popup.
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenuEventsThresolds->popup(mapToGlobal(at)); });
}

void TSMSThresholdForm::FormActivate()
{
    // Worked example: a mask of 0x05 ticks rows 0 and 2 (Over Voltages, Transients Voltages) and
    // leaves the other six unticked.
    const quint16 types = record_->get<R::SummaryEventTypes>();
    for (std::size_t k = 0; k < 8; ++k) {
        CBox[k]->setChecked(types & (1u << k));
        // setChecked emits toggled only when the state actually changes. This explicit call sets
        // the spin box's enabled state even when the box already had that state. The stored count
        // is then clamped to the spin box's 99, so a stored 150 shows as 99.
        CBoxClick(int(k));
        // A row unticked at the start shows 0, whatever its count.
        CSpinEdit[k]->setValue(CBox[k]->isChecked() ? std::min<int>(record_->get<R::SummaryCounts>(k), 99) : 0);
    }
}

void TSMSThresholdForm::CBoxClick(int row)
{
    CSpinEdit[std::size_t(row)]->setEnabled(CBox[std::size_t(row)]->isChecked());
}

void TSMSThresholdForm::BtnOKClick()
{
    quint16 types = 0;
    // The mask is built from zero, so bits 8..15 are always written as 0. An unticked row clears
    // its bit but keeps its stored count. Example: rows 1 and 7 ticked gives 2 + 128 = 0x82.
    for (std::size_t k = 0; k < 8; ++k) {
        if (!CBox[k]->isChecked())
            continue;
        types |= quint16(1u << k);
        record_->set<R::SummaryCounts>(k, quint16(CSpinEdit[k]->value()));
    }
    record_->set<R::SummaryEventTypes>(types);
    accept();
}

void TSMSThresholdForm::ItemEnableClick()
{
    // Each setChecked fires toggled, which enables the row's spin box. The record is still only
    // written on OK.
    for (QCheckBox *c : CBox)
        c->setChecked(true);
}

void TSMSThresholdForm::ItemDisableClick()
{
    for (QCheckBox *c : CBox)
        c->setChecked(false);
}

} // namespace tw
