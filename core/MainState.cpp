/*
 * Turns the state that the window gathers into which controls are enabled, what the three
 * status-bar panels say, and which of the two layouts to use. Each function is pure: the caller
 * fills the input struct, calls once and applies the result. Node and recovery look-ups reach the
 * window's tables only through the callbacks in TStatusState, and an unset callback counts as
 * nothing found.
 */
#include "core/MainState.h"

#include "model/StringIds.h"

namespace tw {

TControlEnables ComputeControlEnables(const TControlState &s)
{
    TControlEnables e;
    const bool on = s.onLine;
    const int page = s.page;
    // Every page but the scheduler and the two recovery pages counts as a unit page, and Connect
    // and Quick need one.
    const bool unitPage = page != pgScheduler && page != pgRecovery && page != pgRecoveryKZB;
    // Every control gated by newer stays off in back-compatibility mode, whatever the feature bits
    // say.
    const bool newer = !s.backCompatibility;

    e.BtnNew = page == pgSite;
    e.BtnNewSession = page == pgSession && s.instanceNumber == 1;
    // Not on the sessions page: no node is chosen there (the status bar names the
    // session), and Connect would open the Sites Map's node unseen.
    e.BtnConnect = s.nodeRowSelected && !on && unitPage && page != pgSession;
    e.BtnQuick = !on && unitPage;
    e.BtnDisconnect = on && page != pgScheduler;
    // Exactly one selected row is needed, and only the first recovery page also needs the line
    // closed.
    e.BtnRecovery = (!on && s.recoverySelected == 1 && page == pgRecovery)
                    || (s.kzbRecoverySelected == 1 && page == pgRecoveryKZB);
    e.BtnScheduleNow = s.schedulerRowSelected && !on && page == pgScheduler;
    e.UnitCommands = on;
    e.BtnReboot = on && newer && FeaturePresent(s.featureBits, kFeatureRestart);
    e.applyCommPage = page == pgComm;
    e.BtnSetTCPIP = on && s.linkMode != 0 && newer && s.commFirstButtonSelected
                    && FeaturePresent(s.featureBits, kFeatureTcpip);
    e.BtnCalibrPassword = on && s.commFirstButtonSelected;
    e.Keypad = on;
    e.ReadPwh = on && (s.pwhChecked[0] || s.pwhChecked[1] || s.pwhChecked[2] || s.pwhChecked[3]);
    e.ReadTrs = on && (s.trsChecked[0] || s.trsChecked[1]);
    bool anyVqm = false;
    // Index 7 is skipped, so with only vqmChecked[7] set anyVqm stays false and ReadVqm is off.
    for (int i = 0; i < 10; ++i)
        if (i != 7) // the waveforms option of the events archive reads nothing by itself
            anyVqm = anyVqm || s.vqmChecked[i];
    e.ReadVqm = on && anyVqm;
    e.ReadFlk = on && s.flkChecked;
    e.BtnGSMTrend = on && newer && FeaturePresent(s.featureBits, kFeatureGsm)
                    && FeaturePresent(s.featureBits, kFeatureTrends);
    e.BtnGPSTrend = on && newer && FeaturePresent(s.featureBits, kFeatureGps)
                    && FeaturePresent(s.featureBits, kFeatureTrends);
    e.BtnReadCLI = on && newer && FeaturePresent(s.featureBits, kFeatureCli);
    e.hideGsmGps = s.backCompatibility;
    return e;
}

TStatusTexts ComputeStatusTexts(const TStatusState &s)
{
    TStatusTexts t;
    t.panel0 = LoadStr(s.onLine ? IDS_STATUS_ONLINE : IDS_STATUS_OFFLINE);
    // A quick connection fixes panels 1 and 2 whatever page is shown.
    if (s.quickConnected) {
        t.panel1 = LoadStr(IDS_STATUS_QUICK);
        t.panel2 = s.quickSummary;
        return t;
    }
    t.panel1 = LoadStr(IDS_STATUS_SELECTED_NODE);
    QString summary;
    switch (s.page) {
    case pgSite:
    case pgComm:
        // While a line is open, the node it is connected to (the line's own copy,
        // also after the node was renamed or deleted on the map).
        if (s.onLine && !s.currentNodeName.isEmpty()) {
            t.panel1 += s.currentNodeName;
            summary = s.currentNodeSummary;
        } else if (s.selectedNodeRow && s.nodeSummary) {
            if (const auto found = s.nodeSummary(*s.selectedNodeRow)) {
                t.panel1 += *s.selectedNodeRow;
                summary = *found;
            }
        }
        break;
    case pgSession:
        // A session caption is appended only when no node has that name.
        if (s.selectedSession && !(s.nodeSummary && s.nodeSummary(*s.selectedSession)))
            t.panel1 += *s.selectedSession;
        break;
    case pgScheduler:
        if (s.onLine) {
            t.panel1 += s.currentNodeName;
            summary = s.currentNodeSummary;
        }
        break;
    case pgRecovery:
    case pgRecoveryKZB:
        // Both recovery pages look up the same selectedRecoveryKey.
        if (s.selectedRecoveryKey && s.recoveryInfo) {
            if (const auto found = s.recoveryInfo(*s.selectedRecoveryKey)) {
                t.panel1 += found->first;
                summary = found->second;
            }
        }
        break;
    default:
        break;
    }
    t.panel2 = summary;
    return t;
}

bool ScreenWantsLargeLayout(int screenWidth, int screenHeight)
{
    // Both dimensions must reach their bounds: 1024x600 gives the small layout.
    return screenWidth >= 900 && screenHeight >= 700;
}

std::optional<bool> ResizeLayoutSwitch(int width, int height, bool largeScreen)
{
    // A switch needs both dimensions past their bounds. From small, 900x650 stays small. From
    // large, 800x650 goes small, but 800x750 stays large.
    if (!largeScreen && width >= 850 && height >= 700)
        return true;
    if (largeScreen && width < 850 && height < 700)
        return false;
    return std::nullopt;
}

} // namespace tw
