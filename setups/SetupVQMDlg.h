#pragma once
// TVQMSetupDlg: the VQM setup editor. The frame (files, change tracking, close
// questions, field checks) is TSetupEditor's; this class holds the record, the
// twelve pages, the harmonic order navigation, the System Events and SMS rules,
// the presets and the buttons of the sub-dialogs.
#include "setups/SetupControls.h"
#include "setups/SetupEditor.h"
#include "setups/VqmPresets.h"
#include "setups/VqmSetup.h"

#include <array>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpacerItem;
class QSpinBox;
class QTabWidget;
class QTimeEdit;
class QToolButton;

namespace tw {

class TIPEdit;
class TRadioGroup;

class TVQMSetupDlg : public TSetupEditor {
    Q_OBJECT
public:
    TVQMSetupDlg(QWidget *owner, TSetupFolders &folders);
    ~TVQMSetupDlg() override;

    TVQMSetup SetupRecord;
    // Entries of the harmonic tables shown on the two harmonic pages.
    int OrderLim = 0, OrderFlag = 0, OrderLimCurr = 0, OrderFlagCurr = 0;
    // Transients record voltage and current samples (RTU model).
    bool WaveFormVoltage = true, WaveFormCurrent = true;

    QTabWidget *PageControl = nullptr, *PageControlPhone = nullptr;
    QWidget *TabGeneral = nullptr, *TabVoltage = nullptr, *TabFrequency = nullptr, *TabUnbalance = nullptr,
            *TabHarmonics = nullptr, *TabCurrHarmonics = nullptr, *TabInterHarmonics = nullptr,
            *TabFlicker = nullptr, *TabPower = nullptr, *TabEnergy = nullptr, *TabRecorder = nullptr,
            *TabSystem = nullptr;
    QWidget *Phone1 = nullptr, *Phone2 = nullptr, *Phone3 = nullptr, *IPAddress = nullptr;

    // General.
    QLineEdit *EditVNom = nullptr;
    TRadioGroup *GroupWiring = nullptr, *GroupPhase = nullptr, *GroupPrinter = nullptr, *GroupFrequency = nullptr;
    QCheckBox *CBoxGPSEnabled = nullptr, *CBoxModelRTU = nullptr;
    QSpinBox *CSpinGPSOffset = nullptr;
    // Voltage.
    QLineEdit *EditVLow = nullptr, *EditVHigh = nullptr, *EditVDelta = nullptr;
    TRadioGroup *GroupVPeriod = nullptr, *GroupVSamples = nullptr;
    std::array<QCheckBox *, 9> CBoxV{}; // CBoxV1 .. CBoxV9 ("Transients")
    QPushButton *BtnTransientsAdv = nullptr;
    // Frequency, unbalance.
    QLineEdit *EditHzLow = nullptr, *EditHzHigh = nullptr, *EditUnbHigh = nullptr;
    TRadioGroup *GroupHzPeriod = nullptr, *GroupUnbPeriod = nullptr;
    std::array<QCheckBox *, 7> CBoxHz{}, CBoxUnb{};
    // Voltage harmonics.
    TRadioGroup *GroupHPeriod = nullptr, *GroupHMode = nullptr;
    QLineEdit *EditOrderLim = nullptr, *EditHHigh = nullptr, *EditOrderFlag = nullptr;
    QToolButton *SpinOrderLimUp = nullptr, *SpinOrderLimDown = nullptr, *SpinOrderFlagUp = nullptr,
                *SpinOrderFlagDown = nullptr;
    std::array<QCheckBox *, 7> CBoxH{};
    QCheckBox *CBoxHGlobal = nullptr;
    QToolButton *BtnLinkArm = nullptr, *BtnCancelArm = nullptr;
    // Current harmonics.
    TRadioGroup *GroupHiPeriod = nullptr;
    QLineEdit *EditHiSoglia = nullptr, *EditOrderLimCurr = nullptr, *EditHiHigh = nullptr, *EditOrderFlagCurr = nullptr;
    QToolButton *SpinOrderLimHiUp = nullptr, *SpinOrderLimHiDown = nullptr, *SpinOrderFlagHiUp = nullptr,
                *SpinOrderFlagHiDown = nullptr;
    std::array<QCheckBox *, 3> CBoxHi{};
    QCheckBox *CBoxHiGlobal = nullptr;
    QToolButton *BtnLinkArmCurr = nullptr, *BtnCancelArmCurr = nullptr;
    // Interharmonics, flicker.
    QCheckBox *CBoxInterHrm1 = nullptr;
    QLineEdit *EditIHHigh = nullptr, *EditFlkHigh = nullptr, *EditFlkPlt = nullptr;
    TRadioGroup *GroupFlkPeriod = nullptr;
    std::array<QCheckBox *, 5> CBoxFlk{}; // bits 0..4: CBoxFlk1, 2, 3, 5, 4
    // Power and current, energy.
    TRadioGroup *GroupWCurrent = nullptr, *GroupWPeriod = nullptr, *GroupEnergyPeriod = nullptr;
    QLineEdit *EditWHighP = nullptr, *EditWHighQ = nullptr, *EditWHighA = nullptr, *EditWHighC = nullptr;
    std::array<QCheckBox *, 9> CBoxW{};
    QCheckBox *CBoxEnergy1 = nullptr;
    // Recorder mode.
    QCheckBox *CBoxStartStop = nullptr;
    QLabel *LabelCalendar = nullptr;
    TDateRangeEdit *CalendarStartStop = nullptr;
    TRadioGroup *RadioSmartSweep = nullptr;
    // System events: the event boxes by bit (CBoxS1, S2, S9, S4 .. S8, S3), and per
    // target page (Phone 1, 2, 3, IP Addr.) the ten "Send SMS" boxes by bit - 1
    // (CBoxSMS2, 9, 4 .. 8, 3, 10, 11 with the page's suffix).
    std::array<QCheckBox *, 9> CBoxS{};
    std::array<std::array<QCheckBox *, 10>, 4> CBoxSMS{};
    QLineEdit *EditPhoneNo = nullptr, *EditPhoneNo_2 = nullptr, *EditPhoneNo_3 = nullptr;
    TIPEdit *EditIP = nullptr;
    QLabel *LabelPhoneNo = nullptr, *LabelServerIP = nullptr;
    QSpinBox *CSpinInterrSec = nullptr, *CSpinInterrMsec = nullptr;
    QTimeEdit *DataTimeSMS = nullptr;
    QPushButton *BtnThresholds = nullptr;
    // Presets.
    QMenu *PopupMenuVQMSetup = nullptr;
    QAction *ItemVQMEnableMedium = nullptr, *ItemVQMDisableAll = nullptr, *ItemVQMEnableFull = nullptr,
            *ItemVQMDefault = nullptr;

    void SetDefaults() override;
    void RecordToControls() override;
    bool ControlsToRecord() override;
    void SetupChanged() override;
    void ResetCurrentHarmonics() { SetupRecord.resetCurrentHarmonics(); }

    // Order navigation (Up +1, Down -1).
    void SpinOrderLimClick(int step);
    void SpinOrderFlagClick(int step);
    void SpinOrderLimHiClick(int step);
    void SpinOrderFlagHiClick(int step);

    // Exit checks; true when the field may be left.
    bool CheckFloatRange(QLineEdit *edit, double min, double max, int messageId);
    bool EditHHighExit();
    bool EditHiHighExit();
    bool EditFlkPltExit();
    bool EditPhoneNoExit(QLineEdit *edit);
    // Leaving a "Send SMS" box of a target page (0..3).
    bool CBoxSMSExit(int page);

    void CBoxSClick(int bit);
    void CBoxStartStopClick();
    void CalendarStartStopPopup();
    void PageControlPhoneChange();
    void CBoxModelRTUClick();
    void ApplyPreset(VqmPreset preset);
    void BtnTransientsAdvClick();
    void BtnThresholdsClick();
    // Copy (true) or cancel the flags of the order shown on the chosen orders.
    void BtnLinkArmClick(bool copy);
    void BtnLinkArmCurrClick(bool copy);

    // The text a target page holds its number or address in.
    QString TargetText(int page) const;

protected:
    tw::SetupRecord Record() const override { return SetupRecord; }
    void SetRecord(const tw::SetupRecord &record) override;
    QList<TSetupField> Fields() const override;
    void FormActivate() override;
    int HeaderBytes() const override { return 60; }
    void contextMenuEvent(QContextMenuEvent *event) override;

private:
    void BuildPages();
    void BuildSystemPage();
    // The SMS boxes of every target page level with their event rows.
    void ScheduleSmsAlignment();
    void AlignSmsRows();
    void ConnectChangeTracking();
    void UpdateSmsEnabling();
    void StepLimit(bool voltage, int step);
    void StepFlag(bool voltage, int step);
    void ShowVoltageFlags();
    void ShowCurrentFlags();
    quint16 VoltageFlagWord(quint16 word) const;
    quint16 CurrentFlagWord(quint16 word) const;

    std::array<QWidget *, 11> eventRows_{}; // "Global Enable", the events, interruption, summary
    std::array<QSpacerItem *, 4> smsTop_{};
    bool smsAlignPending_ = false;
};

} // namespace tw
