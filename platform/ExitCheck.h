#pragma once
// A check that runs when the user leaves a field (the focus goes to another
// control of the same window). The check shows its own message and returns false
// to keep the focus in the field. The focus lost to the message box itself, to a
// popup or to another window does not run it, so a check never loops.
#include <functional>

class QWidget;

namespace tw {

void InstallExitCheck(QWidget *field, std::function<bool()> check);

} // namespace tw
