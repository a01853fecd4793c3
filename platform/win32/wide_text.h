#pragma once
// The tool's text is UTF-8; Windows hands out UTF-16 (arguments, the
// system's messages). Converted here, never through the ANSI code page.

#include <string>
#include <string_view>

namespace qx::platform::win32 {

// `wide` as UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view wide);

}  // namespace qx::platform::win32
