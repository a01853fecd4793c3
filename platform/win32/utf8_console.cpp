/*
 * Switches the console's output code page to UTF-8 for the object's lifetime.
 */
#include "platform/win32/utf8_console.h"

#include <windows.h>

namespace qx::platform::win32 {
namespace {

bool IsConsole(DWORD stream) {
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(stream), &mode) != 0;
}

}  // namespace

Utf8Console::Utf8Console() {
    if (!IsConsole(STD_OUTPUT_HANDLE) && !IsConsole(STD_ERROR_HANDLE)) return;
    const UINT page = GetConsoleOutputCP();
    // Only a successful switch reaches found_, so the destructor leaves a page alone that was not
    // changed here.
    if (page == 0 || page == CP_UTF8 || !SetConsoleOutputCP(CP_UTF8)) return;
    found_ = page;
}

Utf8Console::~Utf8Console() {
    if (found_ != 0) SetConsoleOutputCP(found_);
}

}  // namespace qx::platform::win32
