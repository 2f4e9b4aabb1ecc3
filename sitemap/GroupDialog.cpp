/*
 * Edits the name and description of one group record. Setup binds the record and sets the caption,
 * and each program-started show loads the fields from the record. OK checks both fields, then
 * writes them back and accepts. In any instance but 1 the form is read-only: a notice is shown and
 * OK stays disabled.
 */
#include "sitemap/GroupDialog.h"

#include "platform/Dialogs.h"
#include "sitemap/SiteChecks.h"
#include "sitemap/StringIds.h"

#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

namespace tw {

TNewGroupDlg::TNewGroupDlg(QWidget *owner) : QDialog(owner)
{
    BuildLayout();
    connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { OkPressed(); });
    connect(BitBtn2, &QPushButton::clicked, this, &QDialog::reject);
}

void TNewGroupDlg::BuildLayout()
{
    setObjectName(QStringLiteral("NewGroupDlg"));
    resize(340, 190);
    auto *box = new QGroupBox(QStringLiteral("Group parameters"), this);
    auto *form = new QFormLayout(box);
    Edit1 = new QLineEdit(box);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit2 = new QLineEdit(box);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    form->addRow(QStringLiteral("Name:"), Edit1);
    form->addRow(QStringLiteral("Description:"), Edit2);

    BitBtn1 = new QPushButton(QStringLiteral("&OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setDefault(true);
    BitBtn2 = new QPushButton(QStringLiteral("&Cancel"), this);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(BitBtn1);
    buttons->addWidget(BitBtn2);

    auto *top = new QVBoxLayout(this);
    top->addWidget(box);
    top->addLayout(buttons);
}

void TNewGroupDlg::Setup(TGroupDescr *record, bool isNew, int instanceNumber)
{
    record_ = record;
    instanceNumber_ = instanceNumber;
    QString caption = LoadStr(isNew ? IDS_SITE_GROUP_CAPTION_NEW : IDS_SITE_GROUP_CAPTION_EDIT);
    if (instanceNumber != 1)
        caption += LoadStr(IDS_SITE_READ_ONLY_SUFFIX);
    setWindowTitle(caption);
}

void TNewGroupDlg::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormActivate();
}

void TNewGroupDlg::FormActivate()
{
    // With no bound record the fields keep their current text.
    if (record_) {
        Edit1->setText(record_->Name);
        Edit2->setText(record_->Description);
    }
    Edit1Change();
    if (instanceNumber_ != 1)
        ShowInfo(LoadStr(IDS_SITE_READ_ONLY_FORM));
}

void TNewGroupDlg::Edit1Change()
{
    // OK needs a name and instance 1; this runs on every edit and on each load, so the rule holds
    // from the first showing.
    BitBtn1->setEnabled(!Edit1->text().isEmpty() && instanceNumber_ == 1);
}

void TNewGroupDlg::OkPressed()
{
    if (!BitBtn1->isEnabled())
        return;
    // The name is checked before the description; on the first failure, focus goes to that field
    // and the dialog stays open with nothing written.
    if (!CheckGroupName(Edit1->text())) {
        Edit1->setFocus();
        return;
    }
    if (!CheckFieldText(Edit2->text(), IDS_SITE_FIELD_DESCRIPTION)) {
        Edit2->setFocus();
        return;
    }
    // The record is written only after both checks pass, so Cancel or a failed check leaves it
    // unchanged; with no record, OK still accepts.
    BitBtn1Click();
    accept();
}

void TNewGroupDlg::BitBtn1Click()
{
    if (!record_)
        return;
    record_->Name = Edit1->text();
    record_->Description = Edit2->text();
}

} // namespace tw
