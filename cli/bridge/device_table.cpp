#include "cli/bridge/device_table.h"

#include <algorithm>
#include <cstdint>

#include "discovery/device_choice.h"
#include "discovery/enumeration.h"
#include "discovery/mounted_volumes.h"
#include "discovery/named_devices.h"
#include "discovery/refresh.h"
#include "discovery/windows_host_facts.h"

namespace qx::cli {
namespace {

// The passes take their interfaces by the path's words; an enclosure's is
// tested first, as the enclosure pass names no CD-ROM.
InterfaceClass ClassOfPath(const char* path) {
    if (discovery::IsEnclosurePath(path)) return InterfaceClass::Enclosure;
    return device::ContainsNoCase(path, "cdrom") != 0 ? InterfaceClass::Cdrom : InterfaceClass::Disk;
}

}  // namespace

std::vector<std::string> DeviceTable::Discover() {
    std::vector<std::string> unavailablePasses;
    List(discovery::DiscoverDevices(entries_.data(), unavailablePasses), true);
    return unavailablePasses;
}

void DeviceTable::DiscoverNamed(const std::string& name) {
    List(discovery::DiscoverNamedDevices(entries_.data(), name), false);
}

std::vector<std::string> DeviceTable::DiscoverFor(const std::optional<std::string>& name) {
    if (NeedsWholeList(name)) return Discover();
    DiscoverNamed(*name);
    return {};
}

namespace {

// A drive letter is a mounted volume of the disk it belongs to, and so is
// every other mounted volume that lies on its disk: writing the bridge's page
// under them is what set, restore and reset warn of.
std::vector<std::string> MountedVolumes(const device::TDeviceEntry& entry, const discovery::MountedVolumes& mounted) {
    std::vector<std::string> reasons;
    for (const std::string& name : discovery::LetterVolumeNames(entry)) {
        if (name.size() == 2) reasons.push_back("volume " + name + " mounted");
    }
    // A device whose number the system did not give has type 0, which no device has.
    if (entry.StorageNumber.DeviceType == 0) return reasons;
    for (const discovery::DiskUse& use : mounted.uses) {
        if (discovery::SameDevice(use.disk, entry.StorageNumber)) reasons.push_back(use.reason);
    }
    return reasons;
}

// The node a disk hangs from is the bridge's USB device itself, whether
// the bulk-only or the UAS driver has it; behind anything else (a hub's
// function, a controller) the host's word on the USB device is not its own.
bool IsUsbDeviceId(const std::string& instanceId) { return instanceId.rfind("usb\\", 0) == 0; }

}  // namespace

void DeviceTable::List(int count, bool wholeList) {
    count_ = count;
    wholeList_ = wholeList;
    listed_.clear();
    ForgetUnexamined();
    const discovery::MountedVolumes mounted = discovery::FindMountedVolumes();
    unplacedVolumes_ = mounted.unplaced;
    // A bridge's disk, CD-ROM and enclosure entries share its USB device:
    // its host facts are asked once.
    std::map<std::string, discovery::host::HostFacts> hostFacts;
    for (int index = 0; index < count_; ++index) {
        const device::TDeviceEntry& entry = entries_[index];
        listed_.push_back({discovery::DeviceListLine(entry), discovery::ListLineKind(entry), {}, entry.ParentId,
                           MountedVolumes(entry, mounted), discovery::LetterVolumeNames(entry),
                           ClassOfPath(entry.DevicePath)});
        const std::string usbDevice = device::FieldText(entry.ParentId);
        if (!IsUsbDeviceId(usbDevice)) continue;
        auto it = hostFacts.find(usbDevice);
        if (it == hostFacts.end()) {
            it = hostFacts.emplace(usbDevice, discovery::host::ReadWindowsHostFacts(usbDevice)).first;
        }
        listed_.back().host = it->second;
    }
}

void DeviceTable::Adopt(const std::vector<device::TDeviceEntry>& entries, int count,
                        std::vector<ListedDevice> listed, bool wholeList) {
    wholeList_ = wholeList;
    count_ = std::clamp(std::min(count, static_cast<int>(listed.size())), 0, device::MaxDevices);
    std::fill(entries_.begin(), entries_.end(), device::TDeviceEntry{});
    std::copy_n(entries.begin(), count_, entries_.begin());
    listed.resize(static_cast<std::size_t>(count_));
    listed_ = std::move(listed);
    ForgetUnexamined();
}

void DeviceTable::ForgetUnexamined() {
    unexamined_.clear();
    entryIndexes_.clear();
    unexaminedIndexes_.clear();
}

void DeviceTable::NoteUnexamined(std::vector<CommandFailure> unexamined, const FailureWatch& watch) {
    unexamined_ = std::move(unexamined);
    // The passes fill the table in the order they meet the devices; an
    // entry no command went to (an enclosure) was met after every probe.
    const auto met = [&](const std::string& path) { return watch.FirstMet(path).value_or(SIZE_MAX); };
    std::vector<std::size_t> byMeeting(unexamined_.size());
    for (std::size_t k = 0; k < byMeeting.size(); ++k) byMeeting[k] = k;
    std::stable_sort(byMeeting.begin(), byMeeting.end(), [&](std::size_t a, std::size_t b) {
        return met(unexamined_[a].path) < met(unexamined_[b].path);
    });
    entryIndexes_.assign(static_cast<std::size_t>(count_), 0);
    unexaminedIndexes_.assign(unexamined_.size(), 0);
    int next = 0;
    std::size_t waiting = 0;
    for (int index = 0; index < count_; ++index) {
        const std::size_t entryMet = met(device::FieldText(entries_[static_cast<std::size_t>(index)].DevicePath));
        while (wholeList_ && waiting < byMeeting.size() && met(unexamined_[byMeeting[waiting]].path) < entryMet) {
            unexaminedIndexes_[byMeeting[waiting++]] = next++;
        }
        entryIndexes_[static_cast<std::size_t>(index)] = next++;
    }
    while (waiting < byMeeting.size()) unexaminedIndexes_[byMeeting[waiting++]] = next++;
}

std::map<std::string, std::string> DeviceTable::InstanceIds() const {
    std::map<std::string, std::string> ids;
    for (int index = 0; index < count_; ++index) {
        if (!listed_[index].instanceId.empty()) ids.emplace(entries_[index].DevicePath, listed_[index].instanceId);
    }
    return ids;
}

bool NeedsWholeList(const std::optional<std::string>& name) { return !name || discovery::IsIndexName(*name); }

}  // namespace qx::cli
