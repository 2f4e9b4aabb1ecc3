/*
 * The Transients Setup sub-dialog edits four values: the transient threshold, the peak amplitude
 * choice and the voltage and current waveform flags. The caller sets them with Init, fills the
 * controls with FormActivate and then runs the dialog. The spin box keeps a read-only volts field
 * up to date. OK copies the controls back into the public members and accepts; Cancel rejects and
 * leaves the members as Init set them.
 */
#include "setups/SetupTransients.h"

#include "platform/RadioGroup.h"
#include "setups/SetupForm.h"

#include <QCheckBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

namespace tw {

using namespace formkit;

TSetupTransientDlg::TSetupTransientDlg(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("SetupTransientDlg"));
    setWindowTitle(QStringLiteral("Transients Setup"));
    auto *box = new QVBoxLayout(this);
    auto *threshold = group(this, "GroupThreshold", QStringLiteral("Threshold "));
    auto *form = new QFormLayout(threshold);
    // Threshold in percent of nominal, limited to 10..100, starting at 30.
    CSpinTreshold = spin(threshold, "CSpinTreshold", 10, 100, false);
    CSpinTreshold->setValue(30);
    // Read-only field showing the threshold in volts, filled by CSpinTresholdChange.
    panelTrsVolt = edit(threshold, "panelTrsVolt");
    panelTrsVolt->setReadOnly(true);
    form->addRow(QStringLiteral("% nominal voltage"), CSpinTreshold);
    form->addRow(QStringLiteral("Volt"), panelTrsVolt);
    box->addWidget(threshold);
    GroupPeak = radio(this, "GroupPeak", QStringLiteral("Disturbance peak amplitude "),
                      list({"Volt", "Normalized to nominal voltage (per-unit)"}));
    box->addWidget(GroupPeak);
    auto *waves = group(this, "GroupWaveform", QStringLiteral("Transients waveform"));
    auto *wv = new QVBoxLayout(waves);
    CBoxWaveForm = check(waves, "CBoxWaveForm", QStringLiteral("Voltage Samples"));
    CBoxWaveFormCurrent = check(waves, "CBoxWaveFormCurrent", QStringLiteral("Current Samples"));
    CBoxWaveForm->setChecked(true);
    CBoxWaveFormCurrent->setChecked(true);
    wv->addWidget(CBoxWaveForm);
    wv->addWidget(CBoxWaveFormCurrent);
    box->addWidget(waves);
    auto *row = new QHBoxLayout;
    BtnOk = new QPushButton(QStringLiteral("&OK"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("&Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    row->addStretch();
    row->addWidget(BtnOk);
    row->addWidget(BtnCancel);
    box->addLayout(row);
    // Each threshold change recomputes the volts field.
    connect(CSpinTreshold, &QSpinBox::valueChanged, this, &TSetupTransientDlg::CSpinTresholdChange);
    connect(BtnOk, &QPushButton::clicked, this, &TSetupTransientDlg::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &QDialog::reject);
}

void TSetupTransientDlg::Init(quint16 threshold, quint16 peak, quint16 voltageFlags, float nominalVoltage)
{
    Threshold = threshold;
    Peak = peak;
    NominalVoltage = nominalVoltage;
    // Bit 0x2000 turns into VoltageWaveform and bit 0x1000 into CurrentWaveform; all other bits
    // are ignored.
    VoltageWaveform = voltageFlags & 0x2000;
    CurrentWaveform = voltageFlags & 0x1000;
}

void TSetupTransientDlg::FormActivate()
{
    CSpinTreshold->setValue(Threshold); // the spin edit brings it into 10..100
    GroupPeak->SetItemIndex(Peak);
    CBoxWaveForm->setChecked(VoltageWaveform);
    CBoxWaveFormCurrent->setChecked(CurrentWaveform);
    // setValue emits no signal when the value is unchanged, so the volts field is refreshed here
    // for the new NominalVoltage.
    CSpinTresholdChange();
}

void TSetupTransientDlg::CSpinTresholdChange()
{
    // Volts = percent × nominal / 100: a threshold of 30 with a nominal of 230 shows "69.000  ".
    panelTrsVolt->setText(fmt("%-8.3f", CSpinTreshold->value() * double(NominalVoltage) * 0.01));
}

void TSetupTransientDlg::BtnOkClick()
{
    // The members change only here, on OK.
    Threshold = quint16(CSpinTreshold->value());
    Peak = quint16(GroupPeak->ItemIndex());
    VoltageWaveform = CBoxWaveForm->isChecked();
    CurrentWaveform = CBoxWaveFormCurrent->isChecked();
    accept();
}

} // namespace tw
