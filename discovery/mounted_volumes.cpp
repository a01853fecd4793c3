#include "discovery/mounted_volumes.h"

#include <algorithm>

#include "discovery/enumeration.h"
#include "platform/backend.h"

namespace qx::discovery {
namespace {

using platform::StorageDeviceNumber;
using platform::System;

// Room for a volume name ("\\?\Volume{GUID}\", 49 characters) with plenty to spare.
constexpr std::uint32_t VolumeNameSize = 261;
// More volumes than any machine mounts: a list that does not end is cut here.
constexpr int MaxVolumes = 4096;
// The most characters a volume's mount path list is given, however many it asks for.
constexpr std::uint32_t MaxPathListSize = 65536;

// The volume's mount paths; empty when they cannot be read.
std::vector<std::string> MountPaths(const std::string& volume) {
    std::vector<char> list(1024);
    std::uint32_t required = 0;
    if (!System().VolumePathNames(volume.c_str(), list.data(), static_cast<std::uint32_t>(list.size()), required)) {
        if (required <= list.size() || required > MaxPathListSize) return {};
        list.assign(required, '\0');
        if (!System().VolumePathNames(volume.c_str(), list.data(), required, required)) return {};
    }
    list.push_back('\0');  // ends the last string whatever the system left there
    std::vector<std::string> paths;
    for (std::size_t at = 0; at < list.size() && list[at] != '\0';) {
        paths.emplace_back(list.data() + at);
        at += paths.back().size() + 1;
    }
    return paths;
}

// A mount path that is a drive's root ("E:\") belongs to the letter passes.
bool IsFolder(const std::string& path) { return path.size() > 3; }

std::string MountReason(const std::string& path) {
    return IsFolder(path) ? "volume mounted at " + path : "volume " + path.substr(0, 2) + " mounted";
}

// The disks a volume lies on, by its device number or else by its extents;
// `byNumber` tells which. Empty when neither can be read.
std::vector<StorageDeviceNumber> DisksOf(const char* volume, bool& byNumber) {
    StorageDeviceNumber number{};
    byNumber = System().QueryDeviceNumber(volume, number);
    if (byNumber) return {number};
    std::vector<std::uint32_t> diskNumbers;
    if (!System().VolumeDiskNumbers(volume, diskNumbers)) return {};
    std::vector<StorageDeviceNumber> disks;
    for (std::uint32_t n : diskNumbers) disks.push_back({platform::FileDeviceDisk, n, 0});
    return disks;
}

std::string Listed(const std::vector<std::string>& paths) {
    std::string text;
    for (const std::string& path : paths) text += (text.empty() ? "" : ", ") + path;
    return text;
}

// The letter passes pass over the system drive, so its disk is named here.
void AddSystemDrive(MountedVolumes& found) {
    const char letter = SystemDriveLetter();
    if (letter < 'A' || letter > 'Z' || (System().QueryLogicalDrives() & (1u << (letter - 'A'))) == 0) return;
    const DriveNames names(letter);
    bool byNumber = false;
    const std::vector<StorageDeviceNumber> disks = DisksOf(names.volume, byNumber);
    const std::string drive = std::string(1, letter) + ":";
    if (disks.empty()) found.unplaced.push_back("the Windows volume " + drive);
    for (const StorageDeviceNumber& disk : disks) found.uses.push_back({disk, "Windows runs from volume " + drive});
}

}  // namespace

MountedVolumes FindMountedVolumes() {
    MountedVolumes found;
    AddSystemDrive(found);
    const char systemRoot[4] = {SystemDriveLetter(), ':', '\\', '\0'};
    char name[VolumeNameSize] = {};
    const platform::VolumeSearch search = System().FirstVolume(name, VolumeNameSize);
    if (search == platform::InvalidVolumeSearch) return found;
    int seen = 0;
    do {
        name[VolumeNameSize - 1] = '\0';
        const std::string volume = name;
        const std::vector<std::string> paths = MountPaths(volume);
        // The system volume's disk is named by AddSystemDrive, whatever else
        // the volume is mounted at. The queries open the volume by its name
        // without the closing backslash.
        if (paths.empty() || volume.size() < 2 || volume.back() != '\\' ||
            std::find(paths.begin(), paths.end(), systemRoot) != paths.end()) {
            continue;
        }
        bool byNumber = false;
        const std::vector<StorageDeviceNumber> disks = DisksOf(volume.substr(0, volume.size() - 1).c_str(), byNumber);
        if (disks.empty()) {
            found.unplaced.push_back("volume " + volume + " mounted at " + Listed(paths));
            continue;
        }
        for (const std::string& path : paths) {
            if (byNumber && !IsFolder(path)) continue;
            for (const StorageDeviceNumber& disk : disks) found.uses.push_back({disk, MountReason(path)});
        }
    } while (++seen < MaxVolumes && System().NextVolume(search, name, VolumeNameSize));
    System().EndVolumeSearch(search);
    return found;
}

}  // namespace qx::discovery
