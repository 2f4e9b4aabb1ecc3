#pragma once
// Checks on what a window shows: texts cut by their widget, texts read as markup.
#include <QString>
#include <QStringList>

class QWidget;

namespace twtest {

// The texts inside `root` (itself included) that their widget does not show
// whole, one description each ("LabelStop1: <text> needs 312 px, has 280"): visible
// labels, buttons, check and radio boxes, group titles, tabs, column titles, line
// edits, spin, date and time fields, combo boxes and the cells of tree and table
// views, each in the part of it that its parents leave visible (the content of a
// scroll area counts whole: it scrolls into view; so do the tabs of a tab bar that
// scrolls them). A label that elides (tw::TElidedLabel) counts whole when its
// tooltip holds its text; so does a view's cell whose tooltip holds its whole text
// (it ends in "..." and reads whole there), and a combo box's text whose tooltip
// holds it. Empty when every text shows whole. The widgets must have been
// laid out (shown, offscreen is fine).
QStringList cutTexts(QWidget *root);

// The visible labels inside `root` that would read their text as markup (neither
// plain text nor marked as showing markup on purpose), one description each.
QStringList markupLabels(QWidget *root);

} // namespace twtest
