#include "platform/linux/sysfs_attributes.h"

#include <fstream>

namespace qx::platform::linux_sg {
namespace {

namespace fs = std::filesystem;

// Attribute files are a line of text; more than a page is no attribute.
constexpr std::size_t MaxAttributeSize = 4096;

}  // namespace

std::optional<std::string> ReadSysfsBytes(const fs::path& file, std::size_t limit) {
    std::error_code error;
    if (!fs::is_regular_file(file, error)) return std::nullopt;
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes(limit, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    return bytes;
}

std::optional<std::string> ReadSysfsAttribute(const fs::path& file) {
    std::optional<std::string> text = ReadSysfsBytes(file, MaxAttributeSize);
    if (text && !text->empty() && text->back() == '\n') text->pop_back();
    return text;
}

std::optional<UsbAncestor> UsbAncestorOf(const fs::path& scsiDevice, const fs::path& devicesRoot) {
    const fs::path below = scsiDevice.lexically_relative(devicesRoot);
    if (below.empty() || *below.begin() == "..") return std::nullopt;
    for (fs::path at = scsiDevice.parent_path(); at != devicesRoot; at = at.parent_path()) {
        std::error_code error;
        if (fs::exists(at / "bInterfaceClass", error)) return UsbAncestor{at, at.parent_path()};
    }
    return std::nullopt;
}

}  // namespace qx::platform::linux_sg
