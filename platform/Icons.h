#pragma once
// The program's images, each named for what it means. Commands and pages take the
// desktop's icon theme through the freedesktop icon names; where no theme has the
// meaning (the four module types, a node and its states, a session's states, the
// program itself) the program draws its own. A machine without a desktop theme
// falls back to Adwaita (Debian's adwaita-icon-theme, which ./dev.sh installs), so
// that it shows the same; without that either, a themed image is drawn as a plain
// mark of its own colour.
#include <QIcon>
#include <QString>

namespace tw {

enum class TIcon {
    // Commands of the tool bar.
    New,
    NewSession,
    Connect,
    QuickConnect,
    Disconnect,
    Recovery,
    ScheduleNow,
    SetupAnalyzer,
    Exit,
    // Pages of the navigation bar.
    SitesMap,
    Sessions,
    Scheduler,
    ModulePwh, // drawn: PowerMeter
    ModuleTrs, // drawn: Transient Analyzer
    ModuleVqm, // drawn: Voltage Quality Meter
    ModuleFlk, // drawn: Flicker Analyzer
    RecoveryComm,
    RecoveryKzb,
    // Rows of the trees and lists.
    Group,
    Node,            // drawn
    NodeAttached,    // drawn: a node already in the session
    SessionActive,   // drawn
    SessionInactive, // drawn
    Done,
    NotDone,
    // The program (window and tray): shown, and hidden in the tray.
    Program,       // drawn
    ProgramHidden, // drawn
};
constexpr int kIconCount = int(TIcon::ProgramHidden) + 1;

// The theme to fall back on.
inline const QString kFallbackIconTheme = QStringLiteral("Adwaita");

// Once, at start-up (after the application object): the desktop's theme stays the
// first choice; without one, or for a name it lacks, Adwaita.
void InitIconTheme();

// The image of a meaning; never null.
QIcon AppIcon(TIcon icon);
// Its freedesktop icon name; empty for the program's own drawn images.
QString IconThemeName(TIcon icon);

} // namespace tw
