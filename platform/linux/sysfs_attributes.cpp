#include "platform/linux/sysfs_attributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace qx::platform::linux_sg {
namespace {

namespace fs = std::filesystem;

// Attribute files are a line of text; more than a page is no attribute.
constexpr std::size_t MaxAttributeSize = 4096;

}  // namespace

std::optional<std::string> ReadSysfsBytes(const fs::path& file, std::size_t limit) {
    // Opened without waiting (a FIFO in its place never holds the run), then
    // checked to be a regular file through the descriptor itself.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat found {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &found) == 0 && S_ISREG(found.st_mode)) {
        bytes.emplace(limit, '\0');
        std::size_t have = 0;
        while (have < limit) {
            const ssize_t got = ::read(fd, bytes->data() + have, limit - have);
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        bytes->resize(have);
    }
    ::close(fd);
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
