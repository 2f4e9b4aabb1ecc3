#pragma once

namespace tw {

// The site views of a main window (made on first use, a child of the window).
class TMainForm;
class TSiteViews;

TSiteViews *SiteViewsOf(TMainForm *form);

} // namespace tw
