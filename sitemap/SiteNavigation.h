#pragma once
// The navigation bar of the main window: its three groups ("Site Manager",
// "Communication Manager", "Recovery List") and their buttons switch the pages of
// the notebook. The main window owns one TSiteNavigation, fills its hooks, and
// forwards DCOutBarChanging, VertListViewSiteButtonClick and
// VertListViewRecoveryButtonClick here.
#include <QString>
#include <functional>

namespace tw {

// Pages of the main window's notebook, by index.
enum MainPage : int {
    pgSite = 0,
    pgSession = 1,
    pgScheduler = 2,
    pgComm = 3,
    pgRecovery = 4,
    pgRecoveryKZB = 5,
};
constexpr int kMainPageCount = 6;

// Tags of the bar's groups.
enum TBarGroup : int { bgSiteManager = 1, bgCommunication = 2, bgRecovery = 3 };

struct TNavigationHooks {
    std::function<bool()> ConfirmStopRunningSession;             // empty: true
    std::function<bool(const QString &question)> ConfirmDisconnect; // empty: true
    std::function<void(bool on)> SetReadTimers;
    std::function<void()> UpdateStatusBar;
    std::function<void()> UpdateControls;
    // The scheduler: SchedulerLastMinute := 0xFFFF and InstanceStartPending := 1,
    // then BuildScheduledList and UpdateCountdown.
    std::function<void()> RestartScheduler;
    std::function<void(bool on)> EnableSchedulerTimer;
    // The notebook shows a page and is redrawn.
    std::function<void(int page)> ShowPage;
    // The header above the notebook: caption and image of the current button, and
    // the colours of the group's button list.
    std::function<void(int group, const QString &caption, int image)> SetHeader;
    // Makes a button of a group the current one in the bar (no click follows).
    std::function<void(int group, int button)> SelectButton;
    std::function<bool()> OnLine;
    std::function<int()> UnitModel; // the connected unit's model code
};

class TSiteNavigation {
public:
    static constexpr int GroupCount = 3;
    TNavigationHooks Hooks;
    // The "Site Manager" button whose page is shown.
    int SiteButtonIndex = 0;

    // A group of the bar is being opened; false refuses the change.
    bool DCOutBarChanging(int group);
    void VertListViewSiteButtonClick(int button);
    void VertListViewRecoveryButtonClick(int button);

    // Captions and images of the bar's buttons (empty text and -1 out of range).
    static QString ButtonCaption(int group, int button);
    static int ButtonImage(int group, int button);
    static int ButtonCount(int group);

private:
    void Refresh(bool readTimers);
};

} // namespace tw
