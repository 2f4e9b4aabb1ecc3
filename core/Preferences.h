#pragma once
// TPreferenceForm: the preferences dialog ("Tarnwell Preferences"). It works on a
// copy of the values (its fields); the main window copies them in before and out
// after an OK. Only instance 1 may change the controls; every instance keeps
// "Backward compatibility", "&Default" and "&OK".
#include <QDialog>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QPushButton;
class QSpinBox;

namespace tw {

class TPreferenceForm : public QDialog {
    Q_OBJECT
public:
    explicit TPreferenceForm(QWidget *parent = nullptr);

    // Fields.
    quint8 Detailed = 0;
    quint8 BackCompatibility = 0;
    quint8 StartMode = 0;
    quint8 ActivateInstances = 0;
    quint8 Hide = 0;
    quint8 SyncKZBLoader = 0;
    qint32 MaxLogfile = 0;
    qint32 LogPageTab = 0;
    qint32 TimeOutKZBLoader = 0;
    quint8 CheckDuplicates = 0;
    quint8 ModemAuto = 0;
    qint32 ColorErrLog = 0;
    qint32 Result = 0;
    qint32 InstanceNumber = 0;
    qint32 LocaleID = 0;

    // Controls.
    QCheckBox *CBoxDetailedLog = nullptr;
    QCheckBox *CBoxBackwardCompatibilty = nullptr;
    QCheckBox *CBoxStartScheduler = nullptr;
    QCheckBox *CBoxActivateInstance = nullptr;
    QCheckBox *CBoxStartHiddenTray = nullptr;
    QSpinBox *CSpinMaxLogFile = nullptr;
    QSpinBox *CSpinPageTab = nullptr;
    QCheckBox *CBoxModemAuto = nullptr;
    QCheckBox *CBoxSyncKzbLoader = nullptr;
    QSpinBox *CSpinTimeOutKZB = nullptr;
    QCheckBox *CBoxCheckDuplicates = nullptr;
    QFrame *PanelErrColorLog = nullptr;
    QLabel *LabelErrColorLog = nullptr;
    QComboBox *ComboBoxLanguage = nullptr;
    QPushButton *BtnOk = nullptr;
    QPushButton *BtnCancel = nullptr;
    QPushButton *BtnDefault = nullptr;

    // Sets the controls from the fields and enables them by instance (run when the
    // dialog is shown).
    void FormActivate();
    void BtnOkClick();
    void BtnDefaultClick();
    void PanelErrColorLogClick();

    // The colour the panel shows (0x00BBGGRR).
    int PanelColor() const { return panelColor_; }
    void SetPanelColor(int colorRef);

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void BuildLayout();
    int panelColor_ = 0;
};

} // namespace tw
