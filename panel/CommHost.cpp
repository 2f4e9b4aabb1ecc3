/*
 * Gives each communication item its caption by index; any index outside 0 to 3 gets an empty text.
 */
#include "panel/CommHost.h"

#include "panel/StringIds.h"

namespace tw {

QString TCommHost::CommItemCaption(int index) const
{
    static const int ids[4] = {IDS_PANEL_ITEM_PWH, IDS_PANEL_ITEM_TRS, IDS_PANEL_ITEM_VQM, IDS_PANEL_ITEM_FLK};
    return index >= 0 && index < 4 ? tw::LoadStr(ids[index]) : QString();
}

} // namespace tw
