#pragma once
// Where the process takes the DLLs it loads after start-up from. An elevated
// program started from a folder that others can write to (a Downloads
// folder) must not load a DLL placed beside it.

namespace qx::platform::win32 {

// Makes every later DLL load search the system folder only. True when done;
// false on a system that lacks the setting (Windows 7 without its update),
// where the program runs on as before.
bool LoadDllsFromSystemFolderOnly();

}  // namespace qx::platform::win32
