/*
 * Holds the navigation bar's button tables and decides, for each group change or button click,
 * whether the change may go ahead and which page, header and selected button follow. Every effect
 * on the window goes through Hooks. A hook left empty is skipped, and an empty confirmation counts
 * as yes. Each accepted change ends in Refresh.
 */
#include "sitemap/SiteNavigation.h"

#include "sitemap/SiteNavigation.h"
#include "model/Utils.h"
#include "sitemap/StringIds.h"

namespace tw {

namespace {
struct Button {
    const char *caption;
    int image;
};
const Button kSiteButtons[] = {{"Sites Map", 0}, {"Sessions", 1}, {"Scheduler", 14}};
const Button kCommButtons[] = {
    {"PowerMeter", 3}, {"Transient Analyzer", 4}, {"Voltage Quality Meter", 5}, {"Flicker Analyzer", 6}};
const Button kRecoveryButtons[] = {{"Communication", 16}, {"Transfer to KZB", 15}};

// An out-of-range button or an unknown group gives null, which the getters turn into empty text
// and -1.
const Button *ButtonOf(int group, int button)
{
    if (button < 0 || button >= TSiteNavigation::ButtonCount(group))
        return nullptr;
    switch (group) {
    case bgSiteManager: return &kSiteButtons[button];
    case bgCommunication: return &kCommButtons[button];
    case bgRecovery: return &kRecoveryButtons[button];
    default: return nullptr;
    }
}

// The Scheduler button's index in kSiteButtons, equal to pgScheduler.
constexpr int kSchedulerButton = 2;
} // namespace

int TSiteNavigation::ButtonCount(int group)
{
    switch (group) {
    case bgSiteManager: return int(std::size(kSiteButtons));
    case bgCommunication: return int(std::size(kCommButtons));
    case bgRecovery: return int(std::size(kRecoveryButtons));
    default: return 0;
    }
}

QString TSiteNavigation::ButtonCaption(int group, int button)
{
    const Button *b = ButtonOf(group, button);
    return b ? QString::fromLatin1(b->caption) : QString();
}

int TSiteNavigation::ButtonImage(int group, int button)
{
    const Button *b = ButtonOf(group, button);
    return b ? b->image : -1;
}

void TSiteNavigation::Refresh(bool readTimers)
{
    if (Hooks.SetReadTimers)
        Hooks.SetReadTimers(readTimers);
    if (Hooks.UpdateStatusBar)
        Hooks.UpdateStatusBar();
    if (Hooks.UpdateControls)
        Hooks.UpdateControls();
}

// Before any group opens, a running session must be confirmed stopped, and the recovery group must
// also be confirmed disconnected. A refusal changes nothing.
bool TSiteNavigation::DCOutBarChanging(int group)
{
    if (Hooks.ConfirmStopRunningSession && !Hooks.ConfirmStopRunningSession())
        return false;
    if (group == bgRecovery && Hooks.ConfirmDisconnect && !Hooks.ConfirmDisconnect(LoadStr(IDS_SITE_ENABLE_RECOVERY)))
        return false;
    // Each group opens on its first page. For Site Manager the shown button is also reset to 0
    // below.
    const int page = group == bgCommunication ? pgComm : group == bgRecovery ? pgRecovery : pgSite;
    if (Hooks.ShowPage)
        Hooks.ShowPage(page);
    int button = 0;
    // While online, the Communication group starts on the button that ModeToSetupType gives for
    // the connected unit's model; otherwise it starts on button 0.
    if (group == bgCommunication && Hooks.OnLine && Hooks.OnLine() && Hooks.UnitModel)
        button = ModeToSetupType(Hooks.UnitModel());
    if (group == bgSiteManager)
        SiteButtonIndex = 0;
    if (Hooks.SelectButton)
        Hooks.SelectButton(group, button);
    if (Hooks.SetHeader)
        Hooks.SetHeader(group, ButtonCaption(group, button), ButtonImage(group, button));
    // page is pgSite, pgComm or pgRecovery here, so this always switches the scheduler timer off.
    if (Hooks.EnableSchedulerTimer)
        Hooks.EnableSchedulerTimer(page == pgScheduler);
    // Only a group change turns the read timers on; button clicks turn them off.
    Refresh(true);
    return true;
}

void TSiteNavigation::VertListViewSiteButtonClick(int button)
{
    if (button == SiteButtonIndex)
        return;
    // The Scheduler page asks to disconnect and then restarts the scheduler, while every other
    // Site Manager button asks to stop a running session. A refusal puts the bar's selection back
    // on the shown button.
    if (button == kSchedulerButton) {
        if (Hooks.ConfirmDisconnect && !Hooks.ConfirmDisconnect(LoadStr(IDS_SITE_ENABLE_SCHEDULER))) {
            if (Hooks.SelectButton)
                Hooks.SelectButton(bgSiteManager, SiteButtonIndex);
            return;
        }
        if (Hooks.RestartScheduler)
            Hooks.RestartScheduler();
    } else if (Hooks.ConfirmStopRunningSession && !Hooks.ConfirmStopRunningSession()) {
        if (Hooks.SelectButton)
            Hooks.SelectButton(bgSiteManager, SiteButtonIndex);
        return;
    }
    SiteButtonIndex = button;
    if (Hooks.SetHeader)
        Hooks.SetHeader(bgSiteManager, ButtonCaption(bgSiteManager, button), ButtonImage(bgSiteManager, button));
    if (Hooks.ShowPage)
        Hooks.ShowPage(button); // 0 PageSite, 1 PageSession, 2 PageScheduler
    if (Hooks.EnableSchedulerTimer)
        Hooks.EnableSchedulerTimer(button == pgScheduler);
    Refresh(false);
}

void TSiteNavigation::VertListViewRecoveryButtonClick(int button)
{
    if (Hooks.SetHeader)
        Hooks.SetHeader(bgRecovery, ButtonCaption(bgRecovery, button), ButtonImage(bgRecovery, button));
    // Recovery buttons map onto consecutive pages: button 0 to pgRecovery (4) and button 1 to
    // pgRecoveryKZB (5).
    if (Hooks.ShowPage)
        Hooks.ShowPage(pgRecovery + button);
    Refresh(false);
}

} // namespace tw
