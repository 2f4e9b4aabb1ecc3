#pragma once
// TSMSThresholdForm: "SMS Thresholds", which event types the daily events-summary
// SMS reports and a threshold count for each. It edits the VQM editor's record in
// place, and only on OK.
#include "setups/VqmSetup.h"

#include <QDialog>

#include <array>

class QAction;
class QCheckBox;
class QMenu;
class QPushButton;
class QSpinBox;

namespace tw {

class TSMSThresholdForm : public QDialog {
    Q_OBJECT
public:
    TSMSThresholdForm(QWidget *owner, TVQMSetup *record);

    // Fills the rows from the record, as the dialog is shown.
    void FormActivate();
    void CBoxClick(int row);
    void BtnOKClick();
    void ItemEnableClick();
    void ItemDisableClick();

    std::array<QCheckBox *, 8> CBox{};
    std::array<QSpinBox *, 8> CSpinEdit{};
    QPushButton *BtnOK = nullptr, *BtnCancel = nullptr;
    QMenu *PopupMenuEventsThresolds = nullptr;
    QAction *ItemEnable = nullptr, *ItemDisable = nullptr;

private:
    TVQMSetup *record_;
};

} // namespace tw
