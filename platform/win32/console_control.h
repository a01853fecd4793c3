#pragma once
// The tool's console control handling on Windows: Ctrl+C, Ctrl+Break and the
// console's closing (a log-off, a shut-down) become stop requests
// (stop_requests.h), held inside a stretch that must finish and acted on
// before the next command outside one. Windows runs the handler on a thread
// of its own and ends the process when a closing event's handler returns, so
// that handler waits for the run to end (RunEnded), within the few seconds
// Windows grants before it ends the process all the same.

namespace qx::platform::win32 {

// Installs the handler for the rest of the process.
void HandleConsoleControl();

// Tells a waiting closing-event handler that the run has ended: the lock is
// let go and the state saved, so the process may end now.
void RunEnded();

}  // namespace qx::platform::win32
