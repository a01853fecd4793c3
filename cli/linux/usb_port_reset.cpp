#include "cli/linux/usb_port_reset.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/linux/sysfs_attributes.h"

namespace qx::cli {
namespace {

namespace fs = std::filesystem;

// Ports are digits, '-' and '.' alone: a name that is anything else is no
// port and never becomes part of a path.
bool IsPortPath(const std::string& port) {
    return !port.empty() && port.find_first_not_of("0123456789-.") == std::string::npos && port.find("..") == std::string::npos;
}

std::optional<unsigned> Number(const std::optional<std::string>& text) {
    if (!text || text->empty() || text->size() > 4 || text->find_first_not_of("0123456789") != std::string::npos) {
        return std::nullopt;
    }
    return static_cast<unsigned>(std::stoul(*text));
}

}  // namespace

std::optional<UsbDeviceState> ReadUsbDevice(const discovery::sysfs::LinuxRoots& roots, const std::string& port) {
    if (!IsPortPath(port)) return std::nullopt;
    using platform::linux_sg::ReadSysfsAttribute;
    const fs::path device = fs::path(roots.sys) / "bus/usb/devices" / port;
    const std::optional<unsigned> bus = Number(ReadSysfsAttribute(device / "busnum"));
    const std::optional<unsigned> address = Number(ReadSysfsAttribute(device / "devnum"));
    const std::optional<std::string> dev = ReadSysfsAttribute(device / "dev");
    if (!bus || !address || !dev) return std::nullopt;
    UsbDeviceState state;
    state.port = port;
    state.vendorId = ReadSysfsAttribute(device / "idVendor").value_or("");
    state.productId = ReadSysfsAttribute(device / "idProduct").value_or("");
    state.serial = ReadSysfsAttribute(device / "serial");
    // A device's descriptors are a few hundred bytes; 64 KiB is the most
    // a configuration's total length can say.
    state.descriptors = platform::linux_sg::ReadSysfsBytes(device / "descriptors", 65536).value_or("");
    state.speed = ReadSysfsAttribute(device / "speed").value_or("");
    char node[32];
    std::snprintf(node, sizeof node, "/bus/usb/%03u/%03u", *bus, *address);
    state.node = roots.dev + node;
    state.dev = *dev;
    return state;
}

std::vector<std::string> BlockDevicesOn(const discovery::sysfs::LinuxRoots& roots, const std::string& port) {
    std::vector<std::string> names;
    if (!IsPortPath(port)) return names;
    std::error_code failed;
    const fs::path device = fs::canonical(fs::path(roots.sys) / "bus/usb/devices" / port, failed);
    if (failed) return names;
    // sysfs links lead upwards and sideways; the walk follows none of them.
    for (auto entry = fs::recursive_directory_iterator(device, failed);
         !failed && entry != fs::recursive_directory_iterator(); entry.increment(failed)) {
        if (entry->path().parent_path().filename() == "block" && !entry->is_symlink()) {
            names.push_back(entry->path().filename().string());
            entry.disable_recursion_pending();
        }
    }
    return names;
}

std::string ResetUsbPort(const UsbDeviceState& device, platform::linux_sg::SgDeviceCalls& calls) {
    int error = 0;
    const int fd = calls.Open(device.node.c_str(), O_RDWR | O_CLOEXEC, error);
    if (fd < 0) return "could not open " + device.node + ": " + std::strerror(error);
    struct stat status {};
    unsigned major = 0, minor = 0;
    const bool numbered = std::sscanf(device.dev.c_str(), "%u:%u", &major, &minor) == 2;
    std::string problem;
    if (calls.Fstat(fd, status, error) != 0) {
        problem = "could not check " + device.node + ": " + std::strerror(error);
    } else if (!numbered || !S_ISCHR(status.st_mode) || status.st_rdev != makedev(major, minor)) {
        // Another device took the address meanwhile, or the node is not the
        // kernel's: nothing is sent.
        problem = device.node + " is not the node of the USB device on port " + device.port;
    } else if (calls.UsbReset(fd, error) != 0 && error != ENODEV) {
        // ENODEV is the kernel's answer to a reset after which the
        // descriptors differ: the device is being enumerated anew, as asked.
        problem = "the port reset of " + device.node + " failed: " + std::strerror(error);
    }
    calls.Close(fd);
    return problem;
}

}  // namespace qx::cli
