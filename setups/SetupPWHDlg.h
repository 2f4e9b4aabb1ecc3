#pragma once
// TPWHSetupDlg: the PWH setup editor. The frame (files, change tracking, close
// questions, field checks) is TSetupEditor's; this class holds the record, the
// form, the exchange between the two, the range lists that follow the analyzer
// family, the alarm rows shown one at a time and the two quantity trees.
#include "setups/PwhSetup.h"
#include "setups/SetupControls.h"
#include "setups/SetupEditor.h"

#include <array>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QTabWidget;
class QTimeEdit;
class QWidget;

namespace tw {

class TRadioGroup;

class TPWHSetupDlg : public TSetupEditor {
    Q_OBJECT
public:
    TPWHSetupDlg(QWidget *owner, TSetupFolders &folders);
    ~TPWHSetupDlg() override;

    TPWHSetup Setup;
    // The row each alarm page shows (0..15).
    int ShownWRow = 0;
    int ShownHRow = 0;

    // --- Pages
    QTabWidget *Page = nullptr, *PageControlW = nullptr, *PageControlH = nullptr;
    QWidget *TabGeneral = nullptr, *TabPowerMeter = nullptr, *TabHarmonics = nullptr;
    QWidget *TabWGeneral = nullptr, *TabWAlarm = nullptr, *TabWRecorder = nullptr, *TabWEnergyPer = nullptr,
            *TabWTimedPrint = nullptr;
    QWidget *TabSheet5 = nullptr, *TabSheet6 = nullptr, *TabSheet7 = nullptr;

    // --- System parameters
    QComboBox *CBoxModel = nullptr, *CBoxSync = nullptr, *CBoxRTC = nullptr, *CBoxVInput = nullptr,
              *CBoxCInput = nullptr, *CBoxAInput = nullptr, *CBoxAIM = nullptr, *CBoxPrintout = nullptr;
    QLineEdit *EditPT = nullptr, *EditCT = nullptr, *EditAux = nullptr;
    TRadioGroup *RGAlarmComb = nullptr;

    // --- Wattmeter: general
    QComboBox *CBoxWM = nullptr, *CBoxPFM = nullptr, *CBoxEvSync = nullptr, *CBoxEP = nullptr;
    QLineEdit *EditAvgTime = nullptr, *EditPFD = nullptr, *EditKWh = nullptr, *EditKVARh = nullptr,
              *EditPulse = nullptr;
    TUpDown *UpDownAvgTime = nullptr, *UpDownPulse = nullptr;
    QCheckBox *CheckBoxResetPeak = nullptr;

    // --- Wattmeter: alarms
    QLineEdit *EditInsens = nullptr, *EditWAlarmNo = nullptr, *EditWThreshold = nullptr;
    TUpDown *UpDownInsens = nullptr, *UpDownAlarm = nullptr;
    QCheckBox *CheckBoxWAll = nullptr;
    QComboBox *CBoxPoA = nullptr, *CBoxWAlarm = nullptr, *CBoxWMode = nullptr, *CBoxWType = nullptr,
              *CBoxWOr = nullptr, *CBoxWAnd = nullptr;
    QGroupBox *GroupBox2 = nullptr;

    // --- Wattmeter: recorder
    QComboBox *CBoxWRecEn = nullptr, *CBoxWRecMode = nullptr, *CBoxWRecRate = nullptr, *CBoxWRecRateAll = nullptr;
    QCheckBox *CheckBoxWRec = nullptr;
    TDateRangeEdit *ODWCalendar = nullptr;
    QLineEdit *EditPreTrg = nullptr, *EditMinTime = nullptr;
    QLabel *LabelRecSel = nullptr;
    TCheckTree *DCTreeWRec = nullptr;

    // --- Wattmeter: energy periods and timed prints
    std::array<QTimeEdit *, 10> DateTimePickers{};
    std::array<QComboBox *, 10> CBoxDoW{};
    std::array<QComboBox *, 10> CBoxEPn{};
    QCheckBox *CheckBoxTP = nullptr;
    QLineEdit *EditTP = nullptr;
    TUpDown *UpDownTP = nullptr;
    QLabel *LabelTPSel = nullptr;
    TCheckTree *DCTreeTP = nullptr;

    // --- Harmonics
    QComboBox *CBoxHWiring = nullptr;
    QLineEdit *EditHW = nullptr;
    TUpDown *UpDownHW = nullptr;
    QCheckBox *CheckBoxHAll = nullptr;
    QLineEdit *EditHInsens = nullptr, *EditHAlarmNo = nullptr, *EditHThreshold = nullptr;
    TUpDown *UpDownHInsens = nullptr, *UpDownHAlarmNo = nullptr;
    QComboBox *CBoxHPoA = nullptr, *CBoxHAlarm = nullptr, *CBoxHMode = nullptr, *CBoxHCh = nullptr,
              *CBoxHOr = nullptr, *CBoxHAnd = nullptr;
    QGroupBox *GroupBox3 = nullptr;
    QComboBox *CBoxHRecEn = nullptr, *CBoxHRecMode = nullptr, *CBoxHRecType = nullptr, *CBoxWaveform = nullptr,
              *CBoxChannels = nullptr, *CBoxHRecRate = nullptr, *CBoxHRecRateAll = nullptr;
    QCheckBox *CheckBoxHRec = nullptr;
    TDateRangeEdit *ODHCalendar = nullptr;
    QLineEdit *EditHMinTime = nullptr, *EditMaxOrder = nullptr;
    TUpDown *UpDownMaxOrder = nullptr;

    // --- Operations
    void SetDefaults() override;
    void RecordToControls() override;
    bool ControlsToRecord() override;
    void CBoxModelChange();

    // Alarm rows: store the shown row, then show the row of the number edit.
    void ChangeWAlarmRow();
    void ChangeHAlarmRow();
    void EditWAlarmNoChange();
    void EditHAlarmNoChange();
    bool UpDownAlarmChanging();
    bool UpDownHAlarmNoChanging();

    // Quantity trees.
    void DCTreeWRecCheckClick();
    void DCTreeTPCheckClick();
    bool DCTreeWRecExit();
    bool DCTreeTPExit();
    void PopupMenuMTreePopup();
    void PopupMenuTPTreePopup();
    void UnselectallItemClick();
    void UnselectAllTPItemClick();
    void CheckBoxTPClick();
    void CheckBoxWRecClick();
    void CheckBoxHRecClick();

    // Field checks; the Sender is the field checked. True when it passed.
    bool EditWThresholdExit(QLineEdit *sender);
    bool EditAvgTimeChange(QLineEdit *sender);
    bool EditPreTrgExit();
    bool EditMinTimeExit(QLineEdit *sender);

protected:
    SetupRecord Record() const override { return Setup; }
    void SetRecord(const SetupRecord &record) override;
    QList<TSetupField> Fields() const override;
    void FormActivate() override;

private:
    void BuildGeneralPage();
    void BuildWattmeterPages();
    void BuildHarmonicPages();
    void ConnectChangeTracking();
    // The controls of an alarm page's group "Measures" and the row it shows.
    struct TAlarmGroup {
        QComboBox *Measure, *Mode, *TypeOrChannel;
        QLineEdit *Threshold;
        QComboBox *OutputOr, *OutputAnd;
        QLineEdit *Number;
        TUpDown *UpDown;
        int *Shown;
    };
    TAlarmGroup WGroup();
    TAlarmGroup HGroup();
    // The shown row of the table Rows between the record and the group's controls.
    template <typename Rows>
    void StoreRow(const TAlarmGroup &g);
    template <typename Rows>
    void ShowRow(const TAlarmGroup &g);
    template <typename Rows>
    void ChangeRow(const TAlarmGroup &g);
    template <typename Rows>
    void AlarmNoChange(const TAlarmGroup &g);
    // The up-downs of a group move only while its threshold converts.
    bool ThresholdAccepts(QLineEdit *threshold);
    // Leaving a group box runs its handler.
    void FocusChanged(QWidget *old, QWidget *now);
    template <typename Slots>
    void TreeToSlots(TCheckTree *tree);
    template <typename Slots>
    void SlotsToTree(TCheckTree *tree);

    bool rowChanging_ = false;
};

// The input ranges of an analyzer family (0, 1, 2): voltage, current, auxiliary.
QStringList PwhVoltageRanges(int family);
QStringList PwhCurrentRanges(int family);
QStringList PwhAuxRanges(int family);

} // namespace tw
