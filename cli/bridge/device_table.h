#pragma once
// The devices one run works on: a discovery run as the window's refresh does
// it (or its steps on the devices a name may mean), how each device is
// listed.

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "cli/output/command_failure.h"
#include "device/device_entry.h"
#include "discovery/device_list_line.h"
#include "discovery/host_facts.h"

namespace qx::cli {

// Which pass listed an interface: the disk, optical or enclosure pass.
enum class InterfaceClass { Disk, Cdrom, Enclosure };

// One disk's nodes an exclusive open asks ("/dev/sdb1", "/dev/sdb"): its
// partitions, then the disk itself (none when a partition is named in use),
// which is held while a partition is and so asked only when none was.
struct ExclusiveOpenAsk {
    std::vector<std::string> partitions;
    std::optional<std::string> disk;
};

// How one entry is listed: its line, the kind the line marks, keys its JSON
// object carries beyond the entry's own fields (null: none), the instance ID
// that names the device in words (empty: none known), and why the device is
// in use ("sdb1 mounted at /media/data"; on Windows "volume E: mounted" for
// each drive letter; empty: not in use, or not known).
struct ListedDevice {
    std::string line;
    discovery::DeviceKind kind = discovery::DeviceKind::Disk;
    nlohmann::json extra;
    std::string instanceId;
    std::vector<std::string> inUse;
    // The names of the volumes it holds, which name it as DEVICE: "E:" and
    // "E:\" for each drive letter; on Linux each block device and partition.
    std::vector<std::string> volumes;
    InterfaceClass interfaceClass = InterfaceClass::Disk;
    // The USB port path of the bridge ("2-1.3"), which a record of its flash
    // names; empty where discovery keeps none (Windows: there the instance ID
    // of a bridge without a serial is made by the system from its hub and
    // port, so it names the port already).
    std::string usbPort = {};
    // What the host does with the bridge now; none where the system tells
    // nothing of it.
    std::optional<discovery::host::HostFacts> host = std::nullopt;
    // The block device nodes nothing names in use, which only an exclusive
    // open would show held (Linux): the open is made only for the device a
    // run is to write or reset, never for the others listed.
    std::vector<ExclusiveOpenAsk> exclusiveOpenAsks = {};
};

class DeviceTable {
public:
    // Runs the three discovery passes (Windows, or the simulated PC); returns
    // the passes whose device set the system did not give, by name.
    std::vector<std::string> Discover();
    // Runs the passes' steps on the devices `name` may mean alone (Windows,
    // or the simulated PC): the table then holds no device's list position.
    void DiscoverNamed(const std::string& name);
    // DiscoverNamed for a name that needs no whole list (NeedsWholeList),
    // else Discover, whose unavailable passes it returns.
    std::vector<std::string> DiscoverFor(const std::optional<std::string>& name);
    // Takes the entries and listings of a discovery run elsewhere (Linux):
    // `listed` holds one listing per entry of `entries[0..count)`;
    // `wholeList` false when only the devices a name may mean were probed.
    void Adopt(const std::vector<device::TDeviceEntry>& entries, int count, std::vector<ListedDevice> listed,
               bool wholeList = true);

    // Whether the table is the whole list, so that a device's index is its
    // position in `list`.
    [[nodiscard]] bool WholeList() const { return wholeList_; }

    [[nodiscard]] int Count() const { return count_; }
    [[nodiscard]] const device::TDeviceEntry& Entry(int index) const { return entries_.at(index); }
    [[nodiscard]] const device::TDeviceEntry* Entries() const { return entries_.data(); }
    [[nodiscard]] const ListedDevice& Listed(int index) const { return listed_.at(index); }
    // The instance ID of the device found at each path, where one is known.
    [[nodiscard]] std::map<std::string, std::string> InstanceIds() const;

    // The candidates discovery met but could not examine (Unexamined), which
    // the table leaves out. In a whole list each keeps its place in the
    // numbering, after the devices `watch` saw met before it, so that the
    // devices after it keep the indexes they have when it answers.
    void NoteUnexamined(std::vector<CommandFailure> unexamined, const FailureWatch& watch);
    [[nodiscard]] const std::vector<CommandFailure>& UnexaminedCandidates() const { return unexamined_; }

    // The index `list` shows for entry `index`, and for candidate `k` of
    // UnexaminedCandidates; how many indexes there are, candidates included.
    [[nodiscard]] int IndexOf(int index) const {
        return static_cast<std::size_t>(index) < entryIndexes_.size() ? entryIndexes_[static_cast<std::size_t>(index)]
                                                                      : index;
    }
    [[nodiscard]] int UnexaminedIndex(std::size_t k) const { return unexaminedIndexes_.at(k); }
    [[nodiscard]] int IndexCount() const { return count_ + static_cast<int>(unexamined_.size()); }
    // IndexOf for every entry, in table order (empty: each entry's own).
    [[nodiscard]] const std::vector<int>& EntryIndexes() const { return entryIndexes_; }

    // Mounted volumes that lie on no disk the system names, in words
    // (Windows): any device may hold one, so none is known not to be in use.
    [[nodiscard]] const std::vector<std::string>& UnplacedVolumes() const { return unplacedVolumes_; }

private:
    void List(int count, bool wholeList);
    void ForgetUnexamined();

    std::vector<device::TDeviceEntry> entries_ = std::vector<device::TDeviceEntry>(device::MaxDevices);
    int count_ = 0;
    std::vector<ListedDevice> listed_;
    bool wholeList_ = true;
    std::vector<CommandFailure> unexamined_;
    std::vector<int> entryIndexes_;
    std::vector<int> unexaminedIndexes_;
    std::vector<std::string> unplacedVolumes_;
};

// Whether a run on `name` needs the whole list: a list index, or no name,
// means a position in it; any other name is resolved without probing the
// devices it cannot mean.
bool NeedsWholeList(const std::optional<std::string>& name);

}  // namespace qx::cli
