/*
 * Two sysfs lookups must agree before an identity comes back: the node's name must carry the
 * expected number, and that number must resolve to a SCSI device with a USB ancestor.
 */
#include "platform/linux/sg_node_identity.h"

#include <filesystem>

#include "platform/linux/sysfs_attributes.h"

namespace qx::platform::linux_sg {

std::optional<SgNodeIdentity> ReadSgNodeIdentity(const std::string& sysRoot, const std::string& nodeName,
                                                 unsigned minor) {
    namespace fs = std::filesystem;
    const std::string number = std::to_string(SgMajor) + ":" + std::to_string(minor);
    // An unreadable attribute yields no value, which compares unequal too; minor 2 passes only on
    // "21:2".
    if (ReadSysfsAttribute(fs::path(sysRoot) / "class/scsi_generic" / nodeName / "dev") != number) {
        return std::nullopt;
    }
    std::error_code error;
    // Made canonical because UsbAncestorOf compares paths lexically: a symlink in `sysRoot` would
    // otherwise put the resolved device outside the root.
    const fs::path root = fs::canonical(sysRoot, error);
    if (error) return std::nullopt;
    const fs::path scsiDevice = fs::canonical(root / "dev/char" / number / "device", error);
    if (error) return std::nullopt;
    const std::optional<UsbAncestor> usb = UsbAncestorOf(scsiDevice, root / "devices");
    if (!usb) return std::nullopt;
    return SgNodeIdentity{scsiDevice.filename().string(), ReadSysfsAttribute(usb->device / "idVendor").value_or(""),
                          ReadSysfsAttribute(usb->device / "idProduct").value_or(""),
                          ReadSysfsAttribute(usb->device / "serial"), usb->device.filename().string()};
}

}  // namespace qx::platform::linux_sg
