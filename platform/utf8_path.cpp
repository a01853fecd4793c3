#include "platform/utf8_path.h"

#include <system_error>

namespace qx::platform {

std::filesystem::path Utf8Path(std::string_view utf8) {
    try {
        return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
    } catch (const std::system_error&) {
        // Not UTF-8: the bytes as the system reads a narrow name.
        return std::filesystem::path(std::string(utf8));
    }
}

std::string Utf8Name(const std::filesystem::path& path) {
    try {
        const std::u8string name = path.u8string();
        return std::string(name.begin(), name.end());
    } catch (const std::system_error&) {
        return path.string();
    }
}

}  // namespace qx::platform
