#pragma once
// The tool's console control handling on Windows: Ctrl+C, Ctrl+Break and the
// console's closing become stop requests (stop_requests.h), held inside a
// stretch that must finish and acted on before the next command outside one.
//
// Windows runs the handler on a thread of its own and ends the process as
// soon as a closing event's handler returns, with an exit status of its own,
// whatever main is doing. So that handler never returns: it waits until main
// has its exit status and ends the process with it. Windows keeps its own
// deadline (5 seconds after the console closes) and ends the process then
// all the same; what that cuts short is left to the record of a released
// flash. A log-off or a shut-down gives an interactive console program no
// event at all (Windows sends those to the services' session only): it ends
// as if killed. In the services' session (a scheduled task, a service's
// child) a shut-down is handled as the console's closing, and a log-off,
// which is some user's, is no reason to stop.

namespace qx::platform::win32 {

// Installs the handler for the rest of the process.
void HandleConsoleControl();

// Tells a waiting closing-event handler that main has its exit status: the
// state is saved, the locks are let go and the output is flushed, so the
// process may end now, with `exitStatus`.
void RunEnded(int exitStatus);

}  // namespace qx::platform::win32
