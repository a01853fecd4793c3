/*
 * Plays the part of the operating system from a scenario: it finds devices, volumes and drives,
 * carries SCSI commands to their targets and keeps named mutexes. The constructor turns the
 * scenario into lookup tables, and the queries then answer from those tables and the scenario.
 * Execute resolves a path to a target, runs the command there, logs it and shapes the reply as a
 * pass-through result. Time is a counter, clockMs_, moved by slow answers, time-outs, sleeps and
 * mutex waits, so nothing here really waits. Handles given out for sets and volume searches are
 * plain numbers used as map keys, not pointers to follow.
 */
#include "sim/sim_pc.h"

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>
#include <stdexcept>

namespace qx::sim {
namespace {

using platform::Guid;

// The system's error codes the simulated PC reports, with the system's words.
constexpr std::uint32_t ErrorFileNotFound = 2;
constexpr std::uint32_t ErrorSharingViolation = 32;
constexpr std::uint32_t ErrorSemTimeout = 121;
constexpr std::pair<std::uint32_t, const char*> ErrorTexts[] = {
    {ErrorFileNotFound, "The system cannot find the file specified."},
    {ErrorSharingViolation, "The process cannot access the file because it is being used by another process."},
    {ErrorSemTimeout, "The semaphore timeout period has expired."},
};
constexpr std::uint8_t CheckConditionStatus = 0x02;

// A GUID outside these four gives no class, which GetClassDevs answers with an invalid set.
std::optional<InterfaceClass> InterfaceClassOf(const Guid& guid) {
    if (guid == platform::GuidDevinterfaceDisk) return InterfaceClass::Disk;
    if (guid == platform::GuidDevinterfaceCdrom) return InterfaceClass::Cdrom;
    if (guid == platform::GuidDevinterfaceEnclosure) return InterfaceClass::Enclosure;
    if (guid == platform::GuidDevinterfaceSes) return InterfaceClass::Ses;
    return std::nullopt;
}

std::optional<SetupClass> SetupClassOf(const Guid& guid) {
    if (guid == platform::GuidDevclassDiskDrive) return SetupClass::DiskDrive;
    if (guid == platform::GuidDevclassCdrom) return SetupClass::CdromDrive;
    return std::nullopt;
}

// These words are also the keys looked up in the scenario's unavailable list, so changing one
// changes which classes a scenario can switch off.
const char* NameOf(InterfaceClass cls) {
    switch (cls) {
        case InterfaceClass::Disk: return "disk";
        case InterfaceClass::Cdrom: return "cdrom";
        case InterfaceClass::Enclosure: return "enclosure";
        case InterfaceClass::Ses: return "ses";
    }
    return "";
}

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

const char* NameOf(SetupClass cls) { return cls == SetupClass::DiskDrive ? "diskdrive" : "cdromdrive"; }

// "\\.\E:" names the volume of drive E.
std::optional<char> VolumeLetter(const std::string& path) {
    // The length must be exactly 6: four characters of prefix, the letter and the colon. With a
    // trailing backslash it is 7 and no longer names a volume here. A lower-case letter comes back
    // in upper case.
    if (path.size() == 6 && path.compare(0, 4, "\\\\.\\") == 0 && path[5] == ':' &&
        std::isalpha(static_cast<unsigned char>(path[4]))) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(path[4])));
    }
    return std::nullopt;
}

}  // namespace

// A set from GetClassDevs: device indices of an interface class, or node
// indices of a setup class, as they were when the set was taken.
struct SimPc::DeviceSet {
    // Tells how to read members: true means indices into scenario_.devices, false means indices
    // into nodes_. Each enumeration function refuses a set of the other kind.
    bool interfaces = true;
    std::vector<int> members;
};

// ordinaryDevices_ and deviceNode_ get one entry per scenario device, in the same order, so a
// device's index works in all three lists. Nodes come from instance IDs, and devices and extra
// devnodes with the same ID share one node.
SimPc::SimPc(Scenario scenario) : scenario_(std::move(scenario)), ordinaryVolume_(std::make_unique<OrdinaryDevice>()) {
    for (const auto& [name, described] : scenario_.bridges) bridges_[name] = std::make_unique<Bridge>(described);
    for (const DeviceSpec& device : scenario_.devices) {
        // Paths are found ignoring case; of two equal paths the first one answers.
        devicesByPath_.emplace(LowerCase(device.path), ordinaryDevices_.size());
        // A device answered by a bridge still takes a slot, a null one, to keep the indices
        // aligned with scenario_.devices.
        ordinaryDevices_.push_back(device.bridge ? nullptr : std::make_unique<OrdinaryDevice>());
        // Stays -1 for a device without an instance ID, which then gets no node and no setup class
        // entry.
        int node = -1;
        if (device.instanceId) {
            node = NodeFor(*device.instanceId);
            // NodeFor may append to nodes_. Since C++17 the right side of an assignment is
            // evaluated first, so the element is looked up after any growth.
            if (device.parentId) nodes_[node].parent = NodeFor(*device.parentId);
            if (device.interfaceClass == InterfaceClass::Disk) setupNodes_.emplace_back(SetupClass::DiskDrive, node);
            if (device.interfaceClass == InterfaceClass::Cdrom) setupNodes_.emplace_back(SetupClass::CdromDrive, node);
        }
        deviceNode_.push_back(node);
    }
    // Runs after the devices, so a parent given here replaces one that a device set for the same
    // instance ID.
    for (const DevnodeSpec& extra : scenario_.devnodes) {
        const int node = NodeFor(extra.instanceId);
        if (extra.parentId) nodes_[node].parent = NodeFor(*extra.parentId);
        setupNodes_.emplace_back(extra.setupClass, node);
    }
}

SimPc::~SimPc() = default;

// Returns the index of the node with this ID, ignoring case, and appends a parentless node if
// there is none. The size taken before the append is the new node's index, and emplace leaves a
// known ID's index alone. The first spelling seen is the one GetDeviceId reports.
int SimPc::NodeFor(const std::string& instanceId) {
    const auto [it, added] = nodesById_.emplace(LowerCase(instanceId), static_cast<int>(nodes_.size()));
    if (added) nodes_.push_back({instanceId, -1});
    return it->second;
}

// Names are matched exactly, case included; an unknown name gives null.
Bridge* SimPc::FindBridge(const std::string& name) {
    auto it = bridges_.find(name);
    return it == bridges_.end() ? nullptr : it->second.get();
}

void SimPc::SetExecutableVersion(std::uint16_t major, std::uint16_t minor, std::uint16_t release,
                                 std::uint16_t build) {
    version_[0] = major;
    version_[1] = minor;
    version_[2] = release;
    version_[3] = build;
}

// The pointer goes into scenario_.devices itself, not to a copy; TargetFor depends on that to work
// out the device's index.
const DeviceSpec* SimPc::DeviceAt(const std::string& path) const {
    const auto it = devicesByPath_.find(LowerCase(path));
    return it == devicesByPath_.end() ? nullptr : &scenario_.devices[it->second];
}

// With appearsAfterMaskReads at 2, mask reads 1 and 2 miss the drive and read 3 shows it, since 3
// > 2; 0 means present from the start. The letter must be in upper case, as callers pass it.
const DriveSpec* SimPc::PresentDrive(char letter) const {
    for (const DriveSpec& drive : scenario_.drives) {
        // A drive that appears later is missing from the first N mask reads
        // and unknown to every other query until then.
        const bool present = drive.appearsAfterMaskReads == 0 || maskReads_ > drive.appearsAfterMaskReads;
        if (drive.letter == letter && present) return &drive;
    }
    return nullptr;
}

// Finds who answers commands sent to a path, or null when it cannot be opened. A drive letter is
// settled among the drives alone and never falls back to device paths. volumePort is set only for
// a volume behind a bridge, which lets the bridge tell its volumes apart. A bridge name that is
// not in bridges_ makes at() throw.
ScsiTarget* SimPc::TargetFor(const std::string& path, std::optional<int>& volumePort) {
    if (const auto letter = VolumeLetter(path)) {
        const DriveSpec* drive = PresentDrive(*letter);
        if (drive == nullptr || drive->type == platform::DriveRemote) return nullptr;
        // Drives without a bridge share this one target, and with it one pending sense.
        if (!drive->bridge) return ordinaryVolume_.get();
        volumePort = drive->port;
        return bridges_.at(*drive->bridge).get();
    }
    const DeviceSpec* device = DeviceAt(path);
    if (device == nullptr || device->unopenable) return nullptr;
    if (device->bridge) return bridges_.at(*device->bridge).get();
    // The distance from the start of scenario_.devices is the index into ordinaryDevices_. The
    // slot is not null, because devices with a bridge have returned above.
    return ordinaryDevices_[static_cast<std::size_t>(device - scenario_.devices.data())].get();
}

// Counts only ownership taken through this object's waits; a mutex held elsewhere has no owners
// here.
bool SimPc::AnyMutexOwned() const {
    return std::any_of(mutexes_.begin(), mutexes_.end(), [](const auto& mutex) { return mutex->owners > 0; });
}

std::vector<std::string> SimPc::OwnedMutexNames() const {
    std::vector<std::string> names;
    for (const auto& mutex : mutexes_) {
        if (mutex->owners > 0) names.push_back(mutex->name);
    }
    return names;
}

// Holds nest per path, ignoring case: first counts them, and second records whether Execute has
// already noted an open for this hold.
void SimPc::Hold(const char* devicePath) { ++held_[LowerCase(devicePath)].first; }

// Dropping the entry at the last release also forgets its open mark, so the first command after a
// new Hold counts as a fresh open.
void SimPc::LetGo(const char* devicePath) {
    const auto it = held_.find(LowerCase(devicePath));
    if (it != held_.end() && --it->second.first <= 0) held_.erase(it);
}

// Sends one command through the whole path: find the target, note the open, copy the request, run
// it, move the clock, log it, then fill in the result. A path that cannot be opened returns early
// with Opened unset and leaves no trace in the log, the open list or the command count. A check
// condition still sets RequestOk, because the request itself went through and only the device
// refused; a time-out does not.
platform::PassThroughResult SimPc::Execute(const char* devicePath, const platform::PassThroughRequest& request) {
    platform::PassThroughResult result;
    Command command;
    ScsiTarget* target = TargetFor(devicePath, command.volumePort);
    if (target == nullptr) {
        // An unopenable path is one held open by another process; any other is gone.
        const DeviceSpec* device = DeviceAt(devicePath);
        result.LastError = device != nullptr && device->unopenable ? ErrorSharingViolation : ErrorFileNotFound;
        return result;
    }
    result.Opened = true;
    const auto held = held_.find(LowerCase(devicePath));
    // log_.size() is the index this command's entry will get. Three commands on a path that is not
    // held note opens at 0, 1 and 2; under one Hold only 0 is noted.
    if (held == held_.end() || !held->second.second) opens_.push_back(log_.size());
    if (held != held_.end()) held->second.second = true;

    // Cut to 16 bytes, the largest CDB taken from a request, even if CdbLength claims more.
    command.cdb.assign(request.Cdb.begin(), request.Cdb.begin() + std::min<std::size_t>(request.CdbLength, 16));
    command.direction = request.Direction;
    command.transferLength = request.DataTransferLength;
    const auto* data = static_cast<const std::uint8_t*>(request.DataBuffer);
    // The bytes are copied so that the log keeps what was sent after the caller reuses its buffer.
    if (request.Direction == platform::DataDirection::Out && data != nullptr) {
        command.dataOut.assign(data, data + request.DataTransferLength);
    }

    // As if the user pressed Ctrl-C (or the system sent the signal) while
    // the command is under way.
    if (++commandsReceived_ == scenario_.interruptAtCommand) std::raise(scenario_.interruptSignal);
    // An empty CDB is refused before it reaches the target, since a target may read byte 0 as
    // OrdinaryDevice does with at(), which would throw. No new sense is set for it.
    Reply reply = command.cdb.empty() ? Reply{CommandStatus::CheckCondition, {}} : target->Execute(command);
    // An answer slower than the request's time-out never reaches the host:
    // the command did what it did in the firmware, and the host saw a time-out.
    if (std::uint64_t{reply.answerDelayMs} > std::uint64_t{request.TimeOutValue} * 1000) {
        reply = Reply{CommandStatus::Timeout, {}};
    }
    // With a time-out of 5 s, an answer after 5000 ms still arrives and one after 5001 ms does
    // not. The reply that replaces a late one has no delay, so the clock then moves by the
    // time-out alone, below, and not by the firmware's time as well.
    clockMs_ += reply.answerDelayMs;
    // Logged before the status is handled, so commands that time out or fail are recorded too,
    // with the mutexes owned at that moment.
    log_.push_back({devicePath, command.cdb, command.direction, command.transferLength, command.dataOut, reply.status,
                    AnyMutexOwned(), OwnedMutexNames()});

    switch (reply.status) {
        case CommandStatus::Timeout:
            clockMs_ += std::uint64_t{request.TimeOutValue} * 1000;
            result.LastError = ErrorSemTimeout;
            result.TimedOut = true;
            return result;
        case CommandStatus::CheckCondition:
            result.RequestOk = true;
            result.ScsiStatus = CheckConditionStatus;
            // Handing the sense over with the status also clears it in the target, so a later
            // REQUEST SENSE finds none. Without this option it stays pending for that command to
            // fetch.
            if (scenario_.senseWithStatus) {
                const Bytes sense = target->TakeSenseData();
                result.SenseLength = static_cast<std::uint8_t>(std::min(sense.size(), result.Sense.size()));
                std::copy_n(sense.begin(), result.SenseLength, result.Sense.begin());
            }
            // What a firmware moved before it reported the error has moved.
            if (!reply.afterDataPhase) return result;
            break;
        case CommandStatus::Good:
            break;
    }
    result.RequestOk = true;
    if (request.Direction == platform::DataDirection::In) {
        // The smaller side limits the copy: 40 reply bytes into a 36-byte buffer move 36, and 18
        // bytes into 252 move 18. The caller learns the real count from DataTransferLength.
        const std::size_t moved = std::min<std::size_t>(reply.data.size(), request.DataTransferLength);
        if (moved > 0) std::memcpy(request.DataBuffer, reply.data.data(), moved);
        result.DataTransferLength = static_cast<std::uint32_t>(moved);
    } else {
        // Data-out counts as moved in full, whatever the target did with it.
        result.DataTransferLength = request.DataTransferLength;
    }
    return result;
}

// The codes reported by Execute have fixed texts here, so they read the same on any system; other
// codes go to the base class.
std::string SimPc::ErrorText(std::uint32_t code) {
    for (const auto& [known, text] : ErrorTexts) {
        if (known == code) return std::string(text) + " (" + std::to_string(code) + ")";
    }
    return CommandChannel::ErrorText(code);
}

// Takes a snapshot of the members of a class. Without the device interface flag, the GUID is read
// as a setup class. An unknown or unavailable class gives the invalid handle, while a known class
// with no members gives a valid, empty set. The caller ends a set with DestroyDeviceInfoList.
platform::DeviceInfoSet SimPc::GetClassDevs(const Guid& cls, std::uint32_t flags) {
    auto set = std::make_unique<DeviceSet>();
    set->interfaces = (flags & platform::DigcfDeviceInterface) != 0;
    if (set->interfaces) {
        const auto interfaceClass = InterfaceClassOf(cls);
        if (!interfaceClass || scenario_.unavailable.contains(NameOf(*interfaceClass))) {
            return platform::InvalidDeviceInfoSet;
        }
        for (std::size_t i = 0; i < scenario_.devices.size(); ++i) {
            if (scenario_.devices[i].interfaceClass == *interfaceClass) set->members.push_back(static_cast<int>(i));
        }
    } else {
        const auto setupClass = SetupClassOf(cls);
        if (!setupClass || scenario_.unavailable.contains(NameOf(*setupClass))) return platform::InvalidDeviceInfoSet;
        for (const auto& [nodeClass, node] : setupNodes_) {
            if (nodeClass == *setupClass) set->members.push_back(node);
        }
    }
    const std::uintptr_t handle = nextSet_++;
    sets_[handle] = std::move(set);
    return reinterpret_cast<platform::DeviceInfoSet>(handle);
}

void SimPc::DestroyDeviceInfoList(platform::DeviceInfoSet set) { sets_.erase(reinterpret_cast<std::uintptr_t>(set)); }

// Returns false once index reaches the member count, which ends the caller's loop. The interface
// data carries just the device index, which GetDeviceInterfaceDetail reads back from the same
// bytes.
bool SimPc::EnumDeviceInterfaces(platform::DeviceInfoSet set, const Guid&, std::uint32_t index,
                                 platform::DeviceInterfaceData& iface) {
    auto it = sets_.find(reinterpret_cast<std::uintptr_t>(set));
    if (it == sets_.end() || !it->second->interfaces || index >= it->second->members.size()) return false;
    const int device = it->second->members[index];
    std::memcpy(iface.Opaque, &device, sizeof device);
    return true;
}

// Meant to be called twice: first with no buffer to learn the size, then with one of at least that
// size. The set must still exist, and iface must come from EnumDeviceInterfaces, because its bytes
// are taken as a device index.
bool SimPc::GetDeviceInterfaceDetail(platform::DeviceInfoSet set, const platform::DeviceInterfaceData& iface,
                                     void* detail, std::uint32_t detailSize, std::uint32_t& requiredSize,
                                     std::uint32_t& lastError) {
    constexpr std::uint32_t ErrorInvalidParameter = 87;
    constexpr std::uint32_t ErrorNoSuchDevice = 433;
    if (!sets_.contains(reinterpret_cast<std::uintptr_t>(set))) {
        lastError = ErrorInvalidParameter;
        return false;
    }
    int deviceIndex = 0;
    std::memcpy(&deviceIndex, iface.Opaque, sizeof deviceIndex);
    const DeviceSpec& device = scenario_.devices.at(static_cast<std::size_t>(deviceIndex));
    // The path's offset in the structure, the path and its NUL: a path of 20 characters needs the
    // offset plus 21 bytes.
    const auto needed = static_cast<std::uint32_t>(platform::InterfaceDetailPathOffset + device.path.size() + 1);
    if (detail == nullptr || detailSize < needed) {
        requiredSize = needed;
        lastError = platform::ErrorInsufficientBuffer;
        return false;
    }
    // Checked after the size, so a device marked this way still answers the size query and fails
    // only when its path is asked for.
    if (device.detailFails) {
        lastError = ErrorNoSuchDevice;
        return false;
    }
    std::memcpy(static_cast<char*>(detail) + platform::InterfaceDetailPathOffset, device.path.c_str(),
                device.path.size() + 1);
    lastError = 0;
    return true;
}

bool SimPc::EnumDeviceInfo(platform::DeviceInfoSet set, std::uint32_t index, platform::DevInst& devInst) {
    auto it = sets_.find(reinterpret_cast<std::uintptr_t>(set));
    if (it == sets_.end() || it->second->interfaces || index >= it->second->members.size()) return false;
    // Instances are node indices plus one, so node 0 becomes 1 and 0 stays free to mean no device.
    // GetDeviceId and GetParent subtract the one again.
    devInst = static_cast<platform::DevInst>(it->second->members[index] + 1);
    return true;
}

bool SimPc::GetDeviceId(platform::DevInst devInst, char* buffer, std::uint32_t size) {
    if (devInst == 0 || devInst > nodes_.size()) return false;
    const std::string& id = nodes_[devInst - 1].instanceId;
    if (id.size() + 1 > size) return false;  // CR_BUFFER_SMALL
    std::memcpy(buffer, id.c_str(), id.size() + 1);
    return true;
}

// False at a node without a parent, stored as -1, so a caller climbing the tree stops there.
bool SimPc::GetParent(platform::DevInst devInst, platform::DevInst& parent) {
    if (devInst == 0 || devInst > nodes_.size() || nodes_[devInst - 1].parent < 0) return false;
    parent = static_cast<platform::DevInst>(nodes_[devInst - 1].parent + 1);
    return true;
}

namespace {

// Copies `text` with its NUL into `buffer` of `size` characters; false when it does not fit.
bool CopyName(const std::string& text, char* buffer, std::uint32_t size) {
    if (text.size() + 1 > size) return false;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return true;
}

}  // namespace

platform::VolumeSearch SimPc::FirstVolume(char* name, std::uint32_t size) {
    if (scenario_.volumes.empty() || !CopyName(scenario_.volumes[0].name, name, size)) {
        return platform::InvalidVolumeSearch;
    }
    // The stored number is the index of the volume to return next; volume 0 has just been given
    // out. A search is created only once that name has fitted the buffer.
    volumeSearches_[nextVolumeSearch_] = 1;
    return reinterpret_cast<platform::VolumeSearch>(nextVolumeSearch_++);
}

bool SimPc::NextVolume(platform::VolumeSearch search, char* name, std::uint32_t size) {
    const auto found = volumeSearches_.find(reinterpret_cast<std::uintptr_t>(search));
    // With three volumes, the calls after FirstVolume return volumes 1 and 2, then false at 3. An
    // ended or unknown search is false as well.
    if (found == volumeSearches_.end() || found->second >= scenario_.volumes.size()) return false;
    return CopyName(scenario_.volumes[found->second++].name, name, size);
}

void SimPc::EndVolumeSearch(platform::VolumeSearch search) {
    volumeSearches_.erase(reinterpret_cast<std::uintptr_t>(search));
}

// Writes the mount points as NUL-terminated strings with one more NUL at the end: "E:\" alone
// takes 4 + 1 = 5 bytes, and a volume without mount points takes 1. required is set on success
// too, so 0 tells an unknown volume from a buffer that is too small.
bool SimPc::VolumePathNames(const char* volume, char* buffer, std::uint32_t size, std::uint32_t& required) {
    for (const VolumeSpec& listed : scenario_.volumes) {
        if (LowerCase(listed.name) != LowerCase(volume)) continue;
        std::string list;
        for (const std::string& point : listed.mountPoints) list += point + '\0';
        list += '\0';
        required = static_cast<std::uint32_t>(list.size());
        if (list.size() > size) return false;
        std::memcpy(buffer, list.data(), list.size());
        return true;
    }
    required = 0;
    return false;
}

bool SimPc::VolumeDiskNumbers(const char* volume, std::vector<std::uint32_t>& disks) {
    const std::optional<char> letter = VolumeLetter(volume);
    for (const VolumeSpec& known : scenario_.volumes) {
        // The listed name loses its last character, the trailing backslash, because a volume is
        // opened by its name without it.
        const bool named = LowerCase(known.name.substr(0, known.name.size() - 1)) == LowerCase(volume);
        // Only a drive root such as "E:\", 3 characters long, ties a volume to a letter; longer
        // mount points are folders.
        const bool atLetter = letter && std::any_of(known.mountPoints.begin(), known.mountPoints.end(),
                                                    [&](const std::string& point) {
                                                        return point.size() == 3 && std::toupper(static_cast<unsigned char>(point[0])) == *letter;
                                                    });
        if (!named && !atLetter) continue;
        // The first matching volume decides, even when it has no extents to report.
        if (!known.diskExtents) return false;
        disks = *known.diskExtents;
        return true;
    }
    return false;
}

// Tries volume names first, then a drive letter, then device paths. A named volume without a
// storage number goes on to the later steps. On failure number is left untouched.
bool SimPc::QueryDeviceNumber(const char* path, platform::StorageDeviceNumber& number) {
    std::optional<StorageNumberSpec> stored;
    for (const VolumeSpec& volume : scenario_.volumes) {
        if (LowerCase(volume.name.substr(0, volume.name.size() - 1)) == LowerCase(path)) stored = volume.storageNumber;
    }
    if (stored) {
        number = {(*stored)[0], (*stored)[1], (*stored)[2]};
        return true;
    }
    if (const auto letter = VolumeLetter(path)) {
        if (const DriveSpec* drive = PresentDrive(*letter)) stored = drive->storageNumber;
    } else if (const DeviceSpec* device = DeviceAt(path); device != nullptr && !device->unopenable) {
        stored = device->storageNumber;
    }
    if (!stored) return false;
    number = {(*stored)[0], (*stored)[1], (*stored)[2]};
    return true;
}

// Counts this read before it looks at the drives, which is what makes late drives appear. Drive E
// sets bit 4, so A and E together give 17.
std::uint32_t SimPc::QueryLogicalDrives() {
    ++maskReads_;
    std::uint32_t mask = 0;
    for (const DriveSpec& drive : scenario_.drives) {
        if (PresentDrive(drive.letter) != nullptr) mask |= 1u << (drive.letter - 'A');
    }
    return mask;
}

// Accepts a root of exactly 3 characters such as "e:\", in either case. Anything else, or a drive
// not present yet, has no root directory.
std::uint32_t SimPc::QueryDriveType(const char* rootPath) {
    const std::string root = rootPath;
    if (root.size() != 3 || root.compare(1, 2, ":\\") != 0) return platform::DriveNoRootDir;
    const DriveSpec* drive = PresentDrive(static_cast<char>(std::toupper(static_cast<unsigned char>(root[0]))));
    return drive == nullptr ? platform::DriveNoRootDir : drive->type;
}

// The result has two meanings, as in the Windows call. For "C:\Windows", 10 characters, a buffer
// of 11 returns 10, the length without the NUL; a buffer of 10 returns 11, the size needed, and is
// not written.
std::uint32_t SimPc::QueryWindowsDirectory(char* buffer, std::uint32_t size) {
    const std::string& directory = scenario_.windowsDirectory;
    if (directory.size() + 1 > size) return static_cast<std::uint32_t>(directory.size() + 1);
    std::memcpy(buffer, directory.c_str(), directory.size() + 1);
    return static_cast<std::uint32_t>(directory.size());
}

// Refused names are checked first, so a refusal also covers a mutex that already exists. The
// handle points to the Mutex itself, which stays in place when mutexes_ grows because each one is
// allocated separately.
platform::MutexHandle SimPc::OpenNamedMutex(const char* name) {
    if (std::find(refusedMutexes_.begin(), refusedMutexes_.end(), name) != refusedMutexes_.end()) return nullptr;
    for (const auto& mutex : mutexes_) {
        if (mutex->name == name) return mutex.get();
    }
    return nullptr;
}

platform::MutexHandle SimPc::CreateNamedMutex(const char* name) {
    if (platform::MutexHandle existing = OpenNamedMutex(name)) return existing;
    // Null from OpenNamedMutex means either absent or refused; this check keeps a refused name
    // from being created.
    if (std::find(refusedMutexes_.begin(), refusedMutexes_.end(), name) != refusedMutexes_.end()) return nullptr;
    mutexes_.push_back(std::make_unique<Mutex>(Mutex{name, 0}));
    return mutexes_.back().get();
}

// Takes the mutex at once if this side already owns it or no other program holds it; owners counts
// nested waits. Otherwise the clock jumps to the release time: at 1000 with a hold until 4000, it
// becomes 4000.
void SimPc::WaitForMutex(platform::MutexHandle mutex) {
    if (mutex == nullptr) return;
    auto& owned = *static_cast<Mutex*>(mutex);
    if (owned.owners == 0 && owned.heldElsewhereUntilMs > clockMs_) {
        // A hold without end can never be waited out, so the wait throws instead of moving the
        // clock to a meaningless time.
        if (owned.heldElsewhereUntilMs == HeldForGood) {
            throw std::logic_error("a wait without bound for the mutex " + owned.name +
                                   ", which another program never releases");
        }
        clockMs_ = owned.heldElsewhereUntilMs;
    }
    owned.abandonedElsewhere = false;
    ++owned.owners;
}

platform::MutexWait SimPc::WaitForMutexPumping(platform::MutexHandle mutex, std::uint32_t milliseconds) {
    if (mutex == nullptr) return platform::MutexWait::Failed;
    auto& owned = *static_cast<Mutex*>(mutex);
    if (owned.owners == 0 && owned.heldElsewhereUntilMs > clockMs_) {
        // Pumps once and only when the wait would block, before the remaining time is measured, so
        // anything the pump does to the clock counts.
        if (messagePump_) messagePump_();
        // With 3000 ms left, a wait of 2000 times out and moves the clock by 2000, while a wait of
        // 3000 gets the mutex.
        if (owned.heldElsewhereUntilMs - clockMs_ > milliseconds) {
            clockMs_ += milliseconds;
            return platform::MutexWait::TimedOut;
        }
        clockMs_ = owned.heldElsewhereUntilMs;
    }
    ++owned.owners;
    // Read before it is cleared, so abandonment is reported to the first owner afterwards and not
    // again.
    const bool abandoned = owned.abandonedElsewhere;
    owned.abandonedElsewhere = false;
    return abandoned ? platform::MutexWait::Abandoned : platform::MutexWait::Owned;
}

// Simulates another program taking the mutex from now on, creating it if needed. forMs counts from
// the current clock.
void SimPc::HoldMutexElsewhere(const std::string& name, std::uint64_t forMs, bool abandoned) {
    auto* held = static_cast<Mutex*>(CreateNamedMutex(name.c_str()));
    if (held == nullptr) return;  // a refused name: the other program holds what this one cannot open
    // HeldForGood is stored unchanged, since WaitForMutex recognises it by equality and adding the
    // clock would spoil that.
    held->heldElsewhereUntilMs = forMs == HeldForGood ? HeldForGood : clockMs_ + forMs;
    held->abandonedElsewhere = abandoned;
}

// Undoes one wait, so nested waits need as many releases. Null and a mutex with no owner are
// ignored, which keeps the count from going below zero.
void SimPc::ReleaseNamedMutex(platform::MutexHandle mutex) {
    if (mutex != nullptr && static_cast<Mutex*>(mutex)->owners > 0) --static_cast<Mutex*>(mutex)->owners;
}

// Returns at once; just the simulated clock moves, which can also let a mutex hold elsewhere run
// out.
void SimPc::SleepFor(std::uint32_t milliseconds) { clockMs_ += milliseconds; }

// Reports the four numbers in the order SetExecutableVersion stores them: major, minor, release,
// build.
bool SimPc::ExecutableFileVersion(std::uint16_t (&version)[4]) {
    std::copy(std::begin(version_), std::end(version_), std::begin(version));
    return true;
}

}  // namespace qx::sim
