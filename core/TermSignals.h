#pragma once
// SIGTERM and SIGINT close the main window as its close box does, so that the
// shut-down runs and every file is saved, also while a message box or a modal
// dialog is shown. The handler only writes a byte to a pipe; the main loop (or
// the modal loop running) reads it and calls the action.
#include <functional>

namespace tw {

class TMainForm;

// Installs the handlers (once per process) and sets the action run on the main
// thread for each signal received (an empty one ignores them). False when the
// pipe cannot be made.
bool InstallTermSignalHandler(std::function<void()> action);

// What a termination signal does: every message box and modal dialog ends and
// none is shown from then on (their texts go to the log, see EndModalLoops),
// every wait for the line ends, and `window` closes as its close box does once
// the calls that ran the dialogs have returned, so that none of them finds the
// window's data gone under it. Without a window (it is still being made) only
// the boxes and dialogs end.
void CloseForTermSignal(TMainForm *window);

} // namespace tw
