#include "discovery/folder_mounts.h"

#include "platform/backend.h"

namespace qx::discovery {
namespace {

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

// A mount path that is a drive's root ("E:\") belongs to the letter pass.
bool IsFolder(const std::string& path) { return path.size() > 3; }

}  // namespace

std::vector<FolderMount> FolderMounts() {
    std::vector<FolderMount> mounts;
    char name[VolumeNameSize] = {};
    const platform::VolumeSearch search = System().FirstVolume(name, VolumeNameSize);
    if (search == platform::InvalidVolumeSearch) return mounts;
    int seen = 0;
    do {
        name[VolumeNameSize - 1] = '\0';
        const std::string volume = name;
        std::vector<std::string> folders;
        for (const std::string& path : MountPaths(volume)) {
            if (IsFolder(path)) folders.push_back(path);
        }
        // The device-number query opens the volume by its name without the closing backslash.
        platform::StorageDeviceNumber disk{};
        if (folders.empty() || volume.size() < 2 || volume.back() != '\\' ||
            !System().QueryDeviceNumber(volume.substr(0, volume.size() - 1).c_str(), disk)) {
            continue;
        }
        for (const std::string& path : folders) mounts.push_back({disk, path});
    } while (++seen < MaxVolumes && System().NextVolume(search, name, VolumeNameSize));
    System().EndVolumeSearch(search);
    return mounts;
}

}  // namespace qx::discovery
