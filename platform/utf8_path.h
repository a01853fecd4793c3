#pragma once
// File names as the tool takes and makes them: UTF-8 text. A path built from
// a narrow string reads each byte as a character of the ANSI code page on
// Windows, so every file name goes through here, and the Windows calls that
// take names get the wide form (path.c_str() is wchar_t there).

#include <filesystem>
#include <string>
#include <string_view>

namespace qx::platform {

// The path `utf8` names; text that is no UTF-8 is taken as the system takes
// a narrow name.
std::filesystem::path Utf8Path(std::string_view utf8);

// The path's name as UTF-8 text, for messages and records.
std::string Utf8Name(const std::filesystem::path& path);

}  // namespace qx::platform
