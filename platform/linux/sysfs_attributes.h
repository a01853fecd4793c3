#pragma once
// Reading sysfs as the kernel lays it out: one attribute, and the USB
// interface and device above a SCSI device. Shared by discovery and the
// channel's check of a node, so both read the same facts the same way.

#include <filesystem>
#include <optional>
#include <string>

namespace qx::platform::linux_sg {

// An attribute file's text without its closing newline; none when it is not
// a readable regular file.
std::optional<std::string> ReadSysfsAttribute(const std::filesystem::path& file);

// A binary attribute's bytes (a device's `descriptors`), at most `limit` of
// them; none when it is not a readable regular file.
std::optional<std::string> ReadSysfsBytes(const std::filesystem::path& file, std::size_t limit);

struct UsbAncestor {
    std::filesystem::path interface;  // the nearest directory with bInterfaceClass
    std::filesystem::path device;     // its parent: the USB device ("2-1.3")
};

// The USB interface and device above the canonical SCSI device directory
// `scsiDevice`, searched no higher than `devicesRoot`; none when the device
// does not sit behind USB (SATA, SAS, virtio sit under their own controllers).
std::optional<UsbAncestor> UsbAncestorOf(const std::filesystem::path& scsiDevice,
                                         const std::filesystem::path& devicesRoot);

}  // namespace qx::platform::linux_sg
