#pragma once
// The communication page of the main window (notebook page 3): the unit's identity
// and clock, the Measures and Display tabs, the model picture, the archive panel,
// the input and scale-factor groups, the GSM and GPS boxes and the unit-command
// buttons. Only the layout lives here; TCommPanel (CommPanel.h) drives it.
#include <QWidget>

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStackedWidget;
class QTabWidget;
class QTableWidget;
class QToolButton;

namespace tw {

// One row of the archive panel.
struct TArchiveRowWidgets {
    QCheckBox *Box = nullptr;        // CBoxPwh1 ...
    QLabel *Caption = nullptr;       // LabelPwh1 ... (clicking it toggles Box)
    QLabel *Records = nullptr;       // LabelRecPwh1 ...
    QLabel *Size = nullptr;          // LabelSizePwh1 ...
    QLabel *Recorder = nullptr;      // LabelRecorderPwh1 ...
};

// The page of one module in NotebookArchive.
struct TArchivePageWidgets {
    QWidget *Page = nullptr;
    QLabel *Title = nullptr;
    QPushButton *BtnRead = nullptr;  // BtnReadPwh ...
    QPushButton *BtnReset = nullptr; // BtnResetPwh ...
    // Indexed by the row number n - 1 (CBoxVqm8 is Rows[7]); layout order differs.
    TArchiveRowWidgets Rows[10];
    int RowCount = 0;
};

class TCommPage : public QWidget {
    Q_OBJECT
public:
    explicit TCommPage(QWidget *parent = nullptr);

    // The main window's large layout (screens of at least 900 x 700): display
    // 320 x 256 with the keys on its right, grid rows 30 high, title row 40,
    // columns 66 wide, title column 40.
    void SetLargeLayout(bool large);
    bool LargeLayout() const { return large_; }

    // Identity and clock.
    QLabel *LabelMatrVal = nullptr, *LabelCalDateVal = nullptr, *LabelCpuVal = nullptr, *LabelDspVal = nullptr,
           *LabelTimeVal = nullptr, *LabelDateVal = nullptr;
    QPushButton *BtnSetTime = nullptr;

    // Tabs.
    QTabWidget *PageControl = nullptr;
    QWidget *TabSheetGrid = nullptr;
    QWidget *TabSheetDisplay = nullptr;
    QTableWidget *HGrid = nullptr;

    // Remote display and keypad.
    QFrame *PanelDisplay = nullptr;
    QLabel *ImageDisplay = nullptr;
    QMenu *PopupMenuDisplay = nullptr;
    QAction *ItemRefresh = nullptr, *ItemAutoRefresh = nullptr, *ItemReverseColors = nullptr;
    QPushButton *BtnRefresh = nullptr;
    QCheckBox *CBoxAuto = nullptr, *CBoxDisplay = nullptr;
    QToolButton *SpeedBtnUp = nullptr, *SpeedBtnLeft = nullptr, *SpeedBtnRight = nullptr, *SpeedBtnDown = nullptr,
                *SpeedBtnEsc = nullptr, *SpeedBtnSetup = nullptr, *SpeedBtnEnter = nullptr, *SpeedBtnDigit = nullptr;
    QLabel *LabelDigit = nullptr;
    QMenu *PopupMenuDigit = nullptr;
    QAction *DigitItems[10] = {}; // "Key 1" ... "Key 9", "Key 0"

    // GSM and GPS boxes.
    QGroupBox *GroupGSM = nullptr, *GroupGPS = nullptr;
    QPushButton *BtnGSMTrend = nullptr, *BtnGPSTrend = nullptr;
    QProgressBar *PrgBarGSM = nullptr;
    QLabel *lblGSMPercQuality = nullptr, *panelGSMLow = nullptr, *panelGSMEnough = nullptr, *panelGSMGood = nullptr,
           *panelGSMmsg = nullptr;
    QLabel *StaticTextGPSEnabled = nullptr, *StaticTextGPSQuality = nullptr, *StaticTextGPSPos = nullptr;

    // Input selection, scale factors, parameters.
    QComboBox *ComboV = nullptr, *ComboA = nullptr, *ComboAux = nullptr;
    QLineEdit *EditPt = nullptr, *EditCt = nullptr, *EditXt = nullptr;
    QGroupBox *RadioAuxMode = nullptr;
    QRadioButton *RadioAuxCurrent = nullptr, *RadioAuxVoltage = nullptr;
    QPushButton *BtnSendParam = nullptr, *BtnReceiveParam = nullptr;

    // The frame of the parameter groups and the unit commands.
    QFrame *DCPanelComSetupParam = nullptr;

    // Unit commands.
    QPushButton *BtnReadSetup = nullptr, *BtnSendSetup = nullptr, *BtnReinit = nullptr, *BtnReboot = nullptr,
                *BtnSetTCPIP = nullptr, *BtnReadCLI = nullptr, *BtnCalibrPassword = nullptr;

    // Gain calibration (GroupCalibrGain, on the Measures tab): only
    // BtnCalibrPassword until the access code is typed, then the rest.
    QGroupBox *GroupCalibrGain = nullptr;
    QLabel *lblCalibrVolt = nullptr, *lblCalibrGain = nullptr, *lblCalibrGainVA = nullptr;
    QComboBox *ComboCalibr = nullptr; // "Voltage", "Current", "Aux"
    QLineEdit *EditCalibrGain = nullptr;
    QPushButton *BtnCalibrSend = nullptr;

    // Model picture.
    QFrame *PanelImages = nullptr;
    QFrame *PanelImage99 = nullptr, *PanelImagePemba = nullptr, *PanelImage2k = nullptr;
    QLabel *ProLabel1 = nullptr, *ProLabel2 = nullptr, *ProLabel3 = nullptr;
    QFrame *PanelWhite99 = nullptr, *PanelWhitePemba = nullptr, *PanelWhite2k = nullptr;
    QLabel *Image99 = nullptr, *Image99Color = nullptr;
    QLabel *ImagePemba = nullptr, *ImagePembaColor = nullptr, *ImagePembaIP = nullptr, *ImagePembaIPColor = nullptr,
           *ImagePembaA = nullptr, *ImagePembaAColor = nullptr, *ImageFieldUnit = nullptr,
           *ImageFieldUnitColor = nullptr;
    QLabel *Image2k = nullptr, *Image2kColor = nullptr;

    // Archive panel: one page per module type (0 PWH, 1 TRS, 2 VQM, 3 FLK).
    QStackedWidget *NotebookArchive = nullptr;
    TArchivePageWidgets ArchivePages[4];
    QMenu *PopupMenuArchives = nullptr;
    QAction *SetAllItem = nullptr, *DeselectAllItem = nullptr;

Q_SIGNALS:
    // An archive caption label was clicked.
    void ArchiveLabelClicked(QLabel *label);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *BuildIdentity();
    QWidget *BuildGridTab();
    QWidget *BuildCalibration(QWidget *parent);
    void PlaceCalibration();
    QWidget *BuildDisplayTab();
    QWidget *BuildModelPanel();
    QWidget *BuildArchivePanel();
    QWidget *BuildParameters();
    void PlaceKeys();

    bool large_ = false;
};

} // namespace tw
