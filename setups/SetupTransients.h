#pragma once
// TSetupTransientDlg: "Transients Setup" of the VQM editor's RTU model: the transient
// threshold, how the disturbance peak is expressed and which waveform samples are
// recorded. The caller reads the four results after the run; only OK changes them.
#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;
class QSpinBox;

namespace tw {

class TRadioGroup;

class TSetupTransientDlg : public QDialog {
    Q_OBJECT
public:
    explicit TSetupTransientDlg(QWidget *owner);

    // Threshold (% of the nominal voltage), peak choice, the voltage recorder flags
    // (bits 0x2000 voltage and 0x1000 current samples) and the nominal voltage.
    void Init(quint16 threshold, quint16 peak, quint16 voltageFlags, float nominalVoltage);
    // Fills the controls from the members, as the dialog is shown.
    void FormActivate();
    void CSpinTresholdChange();
    void BtnOkClick();

    quint16 Threshold = 30;
    quint16 Peak = 1;
    float NominalVoltage = 0;
    bool VoltageWaveform = true;
    bool CurrentWaveform = true;

    QSpinBox *CSpinTreshold = nullptr;
    QLineEdit *panelTrsVolt = nullptr;
    TRadioGroup *GroupPeak = nullptr;
    QCheckBox *CBoxWaveForm = nullptr, *CBoxWaveFormCurrent = nullptr;
    QPushButton *BtnOk = nullptr, *BtnCancel = nullptr;
};

} // namespace tw
