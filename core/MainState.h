#pragma once
// What the main window shows, derived from the program's state in one place.
//
// TMainForm::UpdateControls and TMainForm::UpdateStatusBar gather the state of the
// program and of the window's lists into the plain structs below and apply what
// these pure functions return. Tests drive the functions as tables of cases.
#include "sitemap/SiteNavigation.h"

#include <QString>
#include <QtGlobal>
#include <functional>
#include <optional>

namespace tw {

// Image indexes of the rows of the nodes list.
constexpr int kGroupRowImage = 1;
constexpr int kNodeRowImage = 2;

// Bits of the unit's feature bit set that the window tests (a feature is present
// when its bit is 0).
constexpr int kFeatureRestart = 1;
constexpr int kFeatureGsm = 2;
constexpr int kFeatureGps = 3;
constexpr int kFeatureTrends = 4;
constexpr int kFeatureTcpip = 5;
constexpr int kFeatureCli = 8;

inline bool FeaturePresent(quint64 featureBits, int bit) { return ((featureBits >> bit) & 1u) == 0; }

struct TControlState {
    bool onLine = false;
    int page = pgSite;
    int instanceNumber = 1;
    bool backCompatibility = false;
    int linkMode = 0;                 // of the open line: 0 serial or modem, 1 LAN, 2 dial-up
    quint64 featureBits = ~quint64(0); // all ones: nothing present
    bool nodeRowSelected = false;      // the first selected row of ListNodes is a node
    int recoverySelected = 0;          // selected rows of ListRecovery
    int kzbRecoverySelected = 0;       // selected rows of ListRecoveryKZB
    bool schedulerRowSelected = false; // ListScheduler has a selected row
    bool commFirstButtonSelected = false; // first button of VertListViewComm is the selected one
    bool pwhChecked[4] = {};   // CBoxPwh1..4
    bool trsChecked[2] = {};   // CBoxTrs1..2
    bool vqmChecked[10] = {};  // CBoxVqm1..10 (index 7 is the waveforms option)
    bool flkChecked = false;   // CBoxFlk1
};

struct TControlEnables {
    bool BtnNew = false;
    bool BtnNewSession = false;
    bool BtnConnect = false;
    bool BtnQuick = false;
    bool BtnDisconnect = false;
    bool BtnRecovery = false;
    bool BtnScheduleNow = false;
    bool UnitCommands = false;  // BtnSetTime, BtnReceiveParam, BtnSendParam, BtnReadSetup, BtnSendSetup
    bool BtnReboot = false;     // and BtnReinit
    bool applyCommPage = false; // the next three are set only while the page is 3
    bool BtnSetTCPIP = false;
    bool BtnCalibrPassword = false;
    bool Keypad = false;        // SpeedBtn*, LabelDigit, BtnRefresh, CBoxAuto
    bool ReadPwh = false;       // BtnReadPwh, BtnResetPwh
    bool ReadTrs = false;
    bool ReadVqm = false;
    bool ReadFlk = false;
    bool BtnGSMTrend = false;
    bool BtnGPSTrend = false;
    bool BtnReadCLI = false;
    bool hideGsmGps = false;    // BackCompatibility: no GSM or GPS state is shown
};

TControlEnables ComputeControlEnables(const TControlState &s);

// Inputs of the status bar. The look-ups are the window's own (nodes table,
// recovery table, connection summary).
struct TStatusState {
    bool onLine = false;
    bool quickConnected = false;
    int page = pgSite;
    QString quickSummary;                   // summary of the quick connection settings
    std::optional<QString> selectedNodeRow; // caption of ListNodes' selected row when it is a node
    std::optional<QString> selectedSession; // caption of ListSessions' selected row
    QString currentNodeName;                // node of the open line (empty when none)
    QString currentNodeSummary;
    std::optional<QString> selectedRecoveryKey; // caption of ListRecovery's selected row
    // Node found by name: its summary; nullopt when no node has the name.
    std::function<std::optional<QString>(const QString &name)> nodeSummary;
    // Recovery entry found by key: its node name and summary.
    std::function<std::optional<std::pair<QString, QString>>(const QString &key)> recoveryInfo;
};

struct TStatusTexts {
    QString panel0;
    QString panel1;
    QString panel2;
};

TStatusTexts ComputeStatusTexts(const TStatusState &s);

// The window's two layouts. At activation the screen decides; on a resize the
// window switches only when it crosses both thresholds.
bool ScreenWantsLargeLayout(int screenWidth, int screenHeight);
// The new value of LargeScreen after a resize to width x height; nullopt when the
// layout stays.
std::optional<bool> ResizeLayoutSwitch(int width, int height, bool largeScreen);

} // namespace tw
