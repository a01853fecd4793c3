#include "discovery/linux/device_names.h"

#include "discovery/device_choice.h"
#include "discovery/linux/usb_instance_id.h"

namespace qx::discovery::sysfs {
namespace {

// Only the node's own path: every other name of it (a bare "sdb", a link,
// a partition) reaches the choice resolved to this one (device_path.h).
void AddForms(const std::string& block, const std::string& devRoot, std::vector<std::string>& names) {
    names.push_back(devRoot + "/" + block);
}

// A block device as sysfs gives it or as it is listed: both have a name and
// named partitions.
template <typename Block>
void AddBlockForms(const Block& block, const std::string& devRoot, std::vector<std::string>& names) {
    AddForms(block.name, devRoot, names);
    for (const auto& partition : block.partitions) AddForms(partition.name, devRoot, names);
}

}  // namespace

std::vector<std::string> VolumeNames(const LinuxDevice& device, const std::string& devRoot) {
    std::vector<std::string> names;
    for (const auto& port : device.ports) {
        for (const BlockDevice& block : port) AddBlockForms(block, devRoot, names);
    }
    return names;
}

bool MayName(const ScsiDeviceFacts& facts, const std::string& sgPath, const std::string& devRoot,
             const std::string& name) {
    TDeviceEntry listed{};
    CopyTextField(listed.DevicePath, DevicePathSize, sgPath.c_str());
    if (facts.usb) CopyTextField(listed.ParentId, ParentIdSize, UsbInstanceId(*facts.usb).c_str());
    if (NamesEntry(listed, name)) return true;
    if (!facts.block) return false;
    std::vector<std::string> volumes;
    AddBlockForms(*facts.block, devRoot, volumes);
    return NamesVolume(volumes, name);
}

}  // namespace qx::discovery::sysfs
