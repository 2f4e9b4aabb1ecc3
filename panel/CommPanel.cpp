/*
 * Builds the communication page and its helper objects, then connects every widget signal to them.
 * The page, the command queue and the unit requests are created first because the helpers take
 * references to them. TLiveReading is created last because it takes references to all the other
 * parts. Clicks that talk to the unit go through Post and the queue, while display-only actions
 * call their helper directly. ClearOnDisconnect resets what the page shows once the line has
 * closed.
 */
#include "panel/CommPanel.h"

#include "panel/CommHost.h"
#include "model/Utils.h"
#include "panel/CommPage.h"
#include "panel/UnitRequests.h"
#include "platform/ExitCheck.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>

namespace tw {

// State and Recorder refer to the owner's storage when TCommStorage supplies it, otherwise to
// ownState_ and ownRecorder_; ReadStep, DisplayRefreshPending and ActiveModuleIndex then alias
// fields of whichever State was chosen.
TCommPanel::TCommPanel(TUnitLink &link, TCommHost &host, QTimer *timerReadMeas, QTimer *timerReadDisplay,
                       bool &timerBusy, QWidget *pageParent, std::unique_ptr<TUnitRequests> requests,
                       TCommStorage storage)
    : State(storage.State ? *storage.State : ownState_),
      Recorder(storage.Recorder ? *storage.Recorder : ownRecorder_), link_(link), page_(new TCommPage(pageParent)), context_(std::make_unique<QObject>()),
      queue_(std::make_unique<TCommandQueue>(link, timerBusy)), requests_(std::move(requests))
{
    // A null requests argument gets a TUnitRequests on the same link; it must exist before
    // display_, commands_, calibration_ and live_, which hold it by reference.
    if (!requests_)
        requests_ = std::make_unique<TUnitRequests>(link);
    info_ = std::make_unique<TUnitInfo>(link, *page_);
    archives_ = std::make_unique<TArchivePanel>(link, *page_, Recorder);
    grid_ = std::make_unique<TMeasuresGrid>(link, page_->HGrid);
    display_ = std::make_unique<TRemoteDisplay>(link, *requests_, *page_, State.DisplayRefreshPending);
    boxes_ = std::make_unique<TGsmGpsBoxes>(*page_);
    commands_ = std::make_unique<TUnitCommands>(*this, link, *requests_, host, *page_);
    calibration_ = std::make_unique<TCalibration>(*this, link, *requests_, host, *page_);
    // live_ receives the other six helpers, the owner's timers, the shared timerBusy flag, the
    // chosen State and the queue, so it must be constructed after all of them.
    live_ = std::make_unique<TLiveReading>(link, *requests_, host, *page_,
                                           TLiveReading::Parts{*info_, *archives_, *grid_, *display_, *commands_, *boxes_},
                                           timerReadMeas, timerReadDisplay, timerBusy, State, *queue_);

    TCommPage *p = page_;
    // Every connection goes through context_, so none outlives this object.
    QObject *c = context_.get();
    QObject::connect(p->PageControl, &QTabWidget::currentChanged, c, [this] { PageControlChange(); });

    // Archive panel.
    for (int m = 0; m < 4; ++m) {
        TArchivePageWidgets &pw = p->ArchivePages[m];
        // Rows is indexed n - 1, so n runs from 1 to RowCount; each box passes its page index,
        // e.g. a box on page 2 calls ModuleBoxClick(2).
        for (int n = 1; n <= pw.RowCount; ++n) {
            // On the VQM page only Rows[7] is skipped; its other rows still connect.
            if (m == tw::mtVQM && n == 8)
                continue; // the waveform box has no click handler
            QObject::connect(pw.Rows[n - 1].Box, &QCheckBox::toggled, c, [this, m] { archives_->ModuleBoxClick(m); });
        }
    }
    QObject::connect(p, &TCommPage::ArchiveLabelClicked, c, [this](QLabel *l) { LabelArchivesClick(l); });
    QObject::connect(p->SetAllItem, &QAction::triggered, c, [this] { SetAllItemClick(); });
    QObject::connect(p->DeselectAllItem, &QAction::triggered, c, [this] { DeselectAllItemClick(); });

    // Remote display and keypad.
    TRemoteDisplay *d = display_.get();
    // Refresh, the display check box and the display menu call TRemoteDisplay directly rather than
    // through the queue.
    QObject::connect(p->BtnRefresh, &QPushButton::clicked, c, [d] { d->BtnRefreshClick(); });
    QObject::connect(p->ItemRefresh, &QAction::triggered, c, [d] { d->BtnRefreshClick(); });
    QObject::connect(p->CBoxDisplay, &QCheckBox::toggled, c, [d] { d->CBoxDisplayClick(); });
    QObject::connect(p->PopupMenuDisplay, &QMenu::aboutToShow, c, [d] { d->PopupMenuDisplayPopup(); });
    QObject::connect(p->ItemAutoRefresh, &QAction::triggered, c, [d] { d->ItemAutoRefreshClick(); });
    QObject::connect(p->ItemReverseColors, &QAction::triggered, c, [d] { d->ItemReverseColorsClick(); });
    // The keys and the commands talk to the unit: each waits for its turn
    // (a key pressed while a live request waits is sent right after it).
    // The same command clicked again while it waits is taken once; each key of
    // the keypad counts (two Downs move two lines).
    const auto post = [this, c](QAbstractButton *button, auto command) {
        // Command buttons are posted with needsLine true and the button as source, so a command
        // still waiting when the line closes is dropped.
        QObject::connect(button, &QAbstractButton::clicked, c, [this, button, command] { Post(command, true, button); });
    };
    // Wraps a key action so it is posted with the defaults: needsLine true and no source.
    const auto key = [this](auto command) { return [this, command] { Post(command); }; };
    QObject::connect(p->SpeedBtnEnter, &QToolButton::clicked, c, key([d] { d->SpeedBtnEnterClick(); }));
    QObject::connect(p->SpeedBtnEsc, &QToolButton::clicked, c, key([d] { d->SpeedBtnEscClick(); }));
    QObject::connect(p->SpeedBtnDown, &QToolButton::clicked, c, key([d] { d->SpeedBtnDownClick(); }));
    QObject::connect(p->SpeedBtnUp, &QToolButton::clicked, c, key([d] { d->SpeedBtnUpClick(); }));
    QObject::connect(p->SpeedBtnLeft, &QToolButton::clicked, c, key([d] { d->SpeedBtnLeftClick(); }));
    QObject::connect(p->SpeedBtnRight, &QToolButton::clicked, c, key([d] { d->SpeedBtnRightClick(); }));
    QObject::connect(p->SpeedBtnSetup, &QToolButton::clicked, c, key([d] { d->SpeedBtnSetupClick(); }));
    QObject::connect(p->SpeedBtnDigit, &QToolButton::clicked, c, key([d] { d->SpeedBtnDigitClick(); }));
    // The digit menu items call the display directly; from the item order, index 9 is "Key 0".
    for (int i = 0; i < 10; ++i)
        QObject::connect(p->DigitItems[i], &QAction::triggered, c, [d, i] { d->K1Click(i); });

    // Unit commands.
    TUnitCommands *u = commands_.get();
    post(p->BtnSetTime, [u] { u->BtnSetTimeClick(); });
    post(p->BtnReceiveParam, [u] { u->BtnReceiveParamClick(); });
    post(p->BtnSendParam, [u] { u->BtnSendParamClick(); });
    // Each of the three scale-factor edits gets its own check, bound to that edit.
    for (QLineEdit *edit : {p->EditPt, p->EditCt, p->EditXt})
        InstallExitCheck(edit, [u, edit] { return u->CheckScaleFactor(edit); });
    // The page index m is the module index (0 PWH, 1 TRS, 2 VQM, 3 FLK), so BtnResetClick(1) acts
    // on the TRS page.
    for (int m = 0; m < 4; ++m)
        post(p->ArchivePages[m].BtnReset, [u, m] { u->BtnResetClick(m); });
    for (int m = 0; m < 4; ++m)
        post(p->ArchivePages[m].BtnRead, [u, m] { u->BtnReadClick(m); });
    post(p->BtnReinit, [u] { u->BtnReinitClick(); });
    post(p->BtnReboot, [u] { u->BtnRebootClick(); });
    post(p->BtnSetTCPIP, [u] { u->BtnSetTCPIPClick(); });
    post(p->BtnReadCLI, [u] { u->BtnReadCLIClick(); });
    post(p->BtnGSMTrend, [u] { u->BtnGSMTrendClick(); });
    post(p->BtnGPSTrend, [u] { u->BtnGPSTrendClick(); });

    // Gain calibration.
    TCalibration *cal = calibration_.get();
    post(p->BtnCalibrPassword, [cal] { cal->BtnCalibrPasswordClick(); });
    post(p->BtnCalibrSend, [cal] { cal->BtnCalibrSendClick(); });
    // The calibration combo and the gain edit's exit check run directly, not through the queue.
    QObject::connect(p->ComboCalibr, &QComboBox::currentIndexChanged, c, [cal] { cal->ComboCalibrChange(); });
    InstallExitCheck(p->EditCalibrGain, [cal] { return cal->EditCalibrGainExit(); });

    // Runs once display_ exists, so the page starts with an empty display.
    ClearDisplay();
}

void TCommPanel::AfterParamsSent()
{
    // The ranges are redrawn only while the calibration controls are visible; otherwise nothing
    // happens.
    if (calibration_->ControlsShown())
        ShowCalibrationRanges();
}

TCommPanel::~TCommPanel()
{
    // Destroying the context object first disconnects every lambda connected through it, so no
    // signal emitted while the page and helpers are torn down reaches a destroyed helper.
    context_.reset();
    // The page goes with its parent; one without a parent goes here.
    if (page_ && !page_->parent())
        delete page_;
}

void TCommPanel::ClearOnDisconnect()
{
    ShowModelPanel();
    ClearDisplay();
    // The link's texts and serial number are emptied before ShowUnitIdentity so that it shows the
    // empty values; in the same way UnitStatus is cleared before the clock and the archive panel
    // are redrawn.
    link_.UnitTexts.Clear();
    link_.FullSerialNumber.clear();
    ShowUnitIdentity();
    grid_->Clear();
    link_.UnitStatus.Clear();
    link_.PrevUnitStatus.Fill(0xFF);
    ShowUnitClock();
    ShowArchiveStatus();
    boxes_->ShowGsmPanel(false);
    boxes_->ClearGpsTexts();
}

} // namespace tw
