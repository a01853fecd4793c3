/*
 * Converts UTF-16 to UTF-8 in two calls, one to measure and one to fill.
 */
#include "platform/win32/wide_text.h"

#include <windows.h>

namespace qx::platform::win32 {

std::string Utf8FromWide(std::wstring_view wide) {
    // WideCharToMultiByte fails on a zero length, so empty input returns early.
    if (wide.empty()) return {};
    const int length = static_cast<int>(wide.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, nullptr, 0, nullptr, nullptr);
    std::string text(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), length, text.data(), size, nullptr, nullptr);
    return text;
}

}  // namespace qx::platform::win32
