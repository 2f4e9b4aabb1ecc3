#pragma once
// TTRSSetupDlg: the TRS setup editor. The frame (files, change tracking, close
// questions, field checks) is TSetupEditor's; this class holds the record, the six
// pages, the one internal trigger shown at a time and the masks of the two trigger
// groups.
#include "setups/SetupControls.h"
#include "setups/SetupEditor.h"
#include "setups/TrsSetup.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace tw {

class TRadioGroup;

// Seconds typed in a field as hundredths of a second, for 16-bit fields: the text's
// value times 100 must be a whole number ("0.29" gives 29, "0.125" does not
// convert: "'12.5' is not a valid integer value"). A text that is no number has
// shown "Invalid float conversion" and counts as 0. False (its message shown) when
// the hundredths are not whole.
bool SecondsToHundredths(const QString &text, quint16 &hundredths);

class TTRSSetupDlg : public TSetupEditor {
    Q_OBJECT
public:
    TTRSSetupDlg(QWidget *owner, TSetupFolders &folders);
    ~TTRSSetupDlg() override;

    // The trigger the Internal Triggers page shows (0..15).
    int CurrentTrigger = 0;
    TTRSSetup SetupRecord;

    QTabWidget *Page = nullptr;
    QWidget *TabGeneral = nullptr, *TabInternalTrg = nullptr, *TabExternalTrg = nullptr, *TabTrgMode = nullptr,
            *TabTrgLogic = nullptr, *TabRecorder = nullptr;
    // General.
    TRadioGroup *RadioPrnType = nullptr, *GBoxRec = nullptr, *GBoxPer = nullptr;
    QCheckBox *CBoxTrg = nullptr;
    QComboBox *CBVMode = nullptr;
    // Internal triggers.
    QComboBox *ComboTrgInt = nullptr;
    QPushButton *BtnClearAll = nullptr;
    TRadioGroup *RadioType = nullptr, *RadioChannel = nullptr, *RadioOutput = nullptr;
    QLineEdit *EditLevel = nullptr, *EditInsens = nullptr;
    // External triggers, trigger mode.
    TRadioGroup *RadioTrgExt = nullptr, *RadioTrgMode = nullptr;
    // Trigger logic: "Int. 1" to "Int. 16", "Ext. 1", "Ext. 2" of each group.
    std::array<QCheckBox *, 18> CBoxOR{};
    std::array<QCheckBox *, 18> CBoxAND{};
    TRadioGroup *RadioGroups = nullptr;
    QPushButton *BtnDefault = nullptr;
    // Recorder.
    TRadioGroup *RadioRec = nullptr;
    QLineEdit *EditPreTrigger = nullptr, *EditPostTrigger = nullptr;
    QCheckBox *CBoxStartStop = nullptr;
    QLabel *LabelCalendar = nullptr;
    TDateRangeEdit *CalendarStartStop = nullptr;

    void SetDefaults() override;
    void RecordToControls() override;
    bool ControlsToRecord() override;

    void RadioTypeClick();
    void ComboTrgIntChange();
    bool EditInsensExit();
    bool EditPreTriggerExit();
    bool EditPostTriggerExit();
    void BtnClearAllClick();
    void BtnDefaultClick();
    void CBoxStartStopClick();
    void CalendarStartStopPopup();
    void CBVModeChange();

protected:
    tw::SetupRecord Record() const override { return SetupRecord; }
    void SetRecord(const tw::SetupRecord &record) override;
    QList<TSetupField> Fields() const override;
    void FormActivate() override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void BuildPages();
    void ConnectChangeTracking();
    void ShowTrigger();
    bool StoreTrigger();
    void ShowMasks();
    bool CheckSeconds(QLineEdit *edit, double min, double max, int messageId);
};

} // namespace tw
