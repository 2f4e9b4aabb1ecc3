#pragma once
// How the program's windows show texts: the system's own texts and the names users
// type are shown as written, never read as markup, and a window is at least as wide
// as the title its title bar shows.
//
// One guard, installed on the application when it starts, does this for every
// window: each label shows plain text (Qt would read "<S>" or "<B>x</B>" in a name
// as markup), a tooltip that looks like markup (a widget's own or an item's) is
// shown as written, and a window that is shown or retitled is widened to its title.
// A label that shows markup on purpose says so with AllowRichText.
#include <QString>

class QTreeWidget;
class QTreeWidgetItem;
class QWidget;

namespace tw {

// Each cell of the row has its whole text as its tooltip: a cell that its column
// cuts (it ends in "...") reads whole there.
void SetCellTips(QTreeWidgetItem *item);

// The column widens to its widest cell (never narrower than it was), so that its
// texts show whole: the list scrolls sideways rather than cut them.
void ShowColumnWhole(QTreeWidget *list, int column);

// The widget (a label, or a widget whose tooltips hold markup) shows markup.
void AllowRichText(QWidget *widget);
bool RichTextAllowed(const QWidget *widget);

// A tooltip text that shows `text` as written.
QString PlainToolTip(const QString &text);

// The title the window system shows for `window`: its own title, with the
// program's display name after it as Qt adds it.
QString ShownWindowTitle(const QWidget *window);
// The width the title bar needs to show that title whole, with the window's icon
// and its buttons.
int TitleBarWidth(const QWidget *window);
// Makes `window` at least that wide (its maximum too, when that is smaller).
void FitWindowToTitle(QWidget *window);

// Shows every tab of the window's tab widgets in one row, without scroll
// buttons, where the window's screen is wide enough for that; the tab widgets
// that do not fit keep scrolling their tabs. The window takes the width.
void FitTabsToScreen(QWidget *window);

// The height a window manager's title bar takes above a window.
constexpr int kTitleBarHeight = 30;
// The width of a window's frame: the one it has, or, before the window manager
// has framed it (at its first showing), what a frame's two borders may take.
int FrameWidthOf(const QWidget *window);

// Whether the guard runs (it is installed on every QApplication at its start).
bool PlainTextGuardInstalled();

} // namespace tw
