#include "platform/win32/dll_search.h"

#include <windows.h>

namespace qx::platform::win32 {

bool LoadDllsFromSystemFolderOnly() {
    // Looked up rather than imported, so that a system without the call
    // still starts the program.
    using SetDefaultDllDirectoriesFn = BOOL(WINAPI*)(DWORD);
    const FARPROC found = GetProcAddress(GetModuleHandleA("kernel32.dll"), "SetDefaultDllDirectories");
    if (found == nullptr) return false;
    const auto setDirectories =
        reinterpret_cast<SetDefaultDllDirectoriesFn>(reinterpret_cast<void (*)()>(found));
    return setDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32) != FALSE;
}

}  // namespace qx::platform::win32
