#include "cli/linux/linux_devices.h"

#include "cli/linux/block_devices_json.h"
#include "discovery/linux/device_names.h"
#include "discovery/linux/linux_discovery.h"

namespace qx::cli {

void DiscoverLinuxDevices(DeviceTable& devices, const discovery::sysfs::LinuxRoots& roots,
                          const std::optional<std::string>& name,
                          const std::function<void(const std::string&)>& tell,
                          platform::linux_sg::SgNodeExpectations& channel) {
    const discovery::sysfs::LinuxDeviceTable found =
        discovery::sysfs::DiscoverLinuxDevices(roots, tell, channel, name);
    std::vector<ListedDevice> listed;
    for (int index = 0; index < found.count; ++index) {
        const discovery::sysfs::LinuxDevice& device = found.devices[static_cast<std::size_t>(index)];
        std::vector<std::string> inUse = discovery::sysfs::InUseReasons(device);
        nlohmann::json extra = {{"block_devices", BlockDevicesJson(device, roots.dev)},
                                {"scsi_address", device.scsiAddress},
                                {"in_use", !inUse.empty()},
                                {"in_use_reasons", inUse}};
        listed.push_back({discovery::sysfs::LinuxListLine(found.entries[static_cast<std::size_t>(index)], device),
                          device.kind, std::move(extra), device.instanceId, std::move(inUse),
                          discovery::sysfs::VolumeNames(device, roots.dev),
                          device.kind == discovery::DeviceKind::Enclosure ? InterfaceClass::Enclosure
                          : device.optical                                ? InterfaceClass::Cdrom
                                                                          : InterfaceClass::Disk});
    }
    devices.Adopt(found.entries, found.count, std::move(listed), !name.has_value());
}

}  // namespace qx::cli
