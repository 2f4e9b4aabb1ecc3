#pragma once
// SIGTERM and SIGINT close the main window as its close box does, so that the
// shut-down runs and every file is saved. The handler only writes a byte to a
// pipe; the main loop reads it and calls the action.
#include <functional>

namespace tw {

// Installs the handlers (once per process) and sets the action run on the main
// thread for each signal received. False when the pipe cannot be made.
bool InstallTermSignalHandler(std::function<void()> action);

} // namespace tw
