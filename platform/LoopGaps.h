#pragma once
// A diagnostic of the window's event loop, off unless the environment variable
// TW_LOOP_GAPS names a file: a timer asks to run every 5 ms and notes the longest
// time between two of its runs; once a second the line
// "<milliseconds since the epoch> <longest gap in ms> <own CPU in that gap in ms>"
// is appended to the file.
// tools/alertprobe.py reads it; users never see it.
class QObject;

namespace tw {

// Starts the log when TW_LOOP_GAPS is set; the timer belongs to `owner`.
void StartLoopGapLog(QObject *owner);

} // namespace tw
