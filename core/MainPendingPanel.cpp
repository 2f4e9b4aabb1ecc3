// Stand-ins for the instrument panel's part of the main window, so that every
// step of start-up and shut-down runs until the panel lands. Delete this file when
// the panel defines these methods.
#include "core/Main.h"

#include <QCheckBox>
#include <QLabel>
#include <QPixmap>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTimer>

void TMainForm::SetReadTimers(bool on)
{
    ReadStep = 0;
    const bool commShown = OnLine && Notebook->currentIndex() == tw::pgComm;
    TimerReadMeas->setInterval(500);
    if (on && commShown && PageControl->currentWidget() == TabSheetGrid)
        TimerReadMeas->start();
    else
        TimerReadMeas->stop();
    if (on && commShown && PageControl->currentWidget() == TabSheetDisplay)
        TimerReadDisplay->start();
    else
        TimerReadDisplay->stop();
}

// The display's background: navy with reversed colours, else cream.
void TMainForm::ClearDisplay()
{
    QPixmap background(ImageDisplay->size().isEmpty() ? QSize(160, 128) : ImageDisplay->size());
    background.fill(CBoxDisplay->isChecked() ? QColor(0, 0, 128) : QColor(255, 251, 240));
    ImageDisplay->setPixmap(background);
}

void TMainForm::ShowGsmPanel(bool) {}

void TMainForm::ClearGpsTexts() {}

void TMainForm::ShowCalibrationControls(bool) {}

void TMainForm::TimerReadMeasTimer() {}

void TMainForm::TimerReadDisplayTimer() {}

void TMainForm::VertListViewCommButtonClick(int index)
{
    CommButtonIndex = index;
}
