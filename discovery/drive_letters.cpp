// Which drive letters belong to which device entry: a volume belongs to an
// entry when the storage stack gives both the same device type and number.

#include <cstring>

#include "discovery/enumeration.h"
#include "platform/backend.h"
#include "transport/ata_pass_through.h"

namespace qx::discovery {

using device::GetDeviceNumber;
using device::LetterFieldSize;
using platform::StorageDeviceNumber;
namespace {

using platform::System;

constexpr std::uint32_t WindowsDirectorySize = 512;
using transport::Port0Device;
using transport::Port1Device;

// Writes the letter at the field's first NUL. A field that already holds its
// eight letters has no room: the ninth letter is dropped rather than written
// over a neighbouring field.
void AppendLetter(char (&field)[LetterFieldSize], char letter) {
    if (auto* free = static_cast<char*>(std::memchr(field, '\0', LetterFieldSize))) *free = letter;
}

void ClearLetters(TDeviceEntry* entries, int count) {
    for (int i = 0; i < count; ++i) {
        std::memset(entries[i].Port0Letters, 0, LetterFieldSize);
        std::memset(entries[i].Port1Letters, 0, LetterFieldSize);
        std::memset(entries[i].UnknownPortLetters, 0, LetterFieldSize);
    }
}

// Scans the drive set until it is the same at the end of a scan as at its
// start; a drive that comes or goes meanwhile clears the entries' letters and
// starts the scan again. `assign` handles one drive letter.
template <typename AssignDrive>
void ScanDrives(TDeviceEntry* entries, int count, AssignDrive assign) {
    const char systemLetter = SystemDriveLetter();
    std::uint32_t startMask = System().QueryLogicalDrives();
    for (;;) {
        for (int bit = 0; bit < 26; ++bit) {
            const char letter = static_cast<char>('A' + bit);
            if ((startMask & (1u << bit)) == 0 || letter == systemLetter) continue;
            assign(letter);
        }
        if (System().QueryLogicalDrives() == startMask) return;
        ClearLetters(entries, count);
        startMask = System().QueryLogicalDrives();
    }
}

// True when the drive behind `volumePath` answers IDENTIFY on `device` with
// `expected` and reports its SMART thresholds as not exceeded.
bool VolumeIsPort(const char* volumePath, const TDeviceEntry& entry, std::uint8_t device,
                  const std::uint8_t (&expected)[512]) {
    const transport::TAtaTaskfile identify = transport::IdentifyTaskfile(device, entry.IsPacketDevice != 0);
    std::uint8_t data[sizeof expected] = {};
    return transport::AtaTaskfileCommand(volumePath, identify, data, sizeof data) != 0 &&
           transport::CheckSmartStatus(volumePath) != 0 && std::memcmp(data, expected, sizeof data) == 0;
}

}  // namespace

char SystemDriveLetter() {
    char directory[WindowsDirectorySize] = {};
    System().QueryWindowsDirectory(directory, WindowsDirectorySize);
    return directory[0];
}

bool SameDevice(const StorageDeviceNumber& a, const StorageDeviceNumber& b) {
    return a.DeviceType == b.DeviceType && a.DeviceNumber == b.DeviceNumber;
}

std::optional<int> FindVolumePort(const char* volumePath, const TDeviceEntry& entry) {
    if (entry.Port0Present != 0 && entry.Port1Present != 0) {
        if (VolumeIsPort(volumePath, entry, Port0Device, entry.Port0Identify)) return 0;
        if (VolumeIsPort(volumePath, entry, Port1Device, entry.Port1Identify)) return 1;
        return std::nullopt;
    }
    if (entry.Port0Present != 0) return 0;
    if (entry.Port1Present != 0) return 1;
    return std::nullopt;
}

int VolumePort(const char* volumePath, const TDeviceEntry& entry) {
    return FindVolumePort(volumePath, entry).value_or(0);
}

void AssignDriveLetters(TDeviceEntry* table, int count) {
    if (count <= 0) return;
    ScanDrives(table, count, [&](char letter) {
        const DriveNames names(letter);
        // A network drive belongs to no local device; it is passed over
        // without opening it.
        if (System().QueryDriveType(names.root) == platform::DriveRemote) return;
        StorageDeviceNumber number{};
        if (GetDeviceNumber(names.volume, number) == 0) return;
        for (int i = 0; i < count; ++i) {
            if (SameDevice(table[i].StorageNumber, number)) AppendLetter(table[i].Port0Letters, letter);
        }
    });
}

void AssignPortDriveLetters(TDeviceEntry* table, int count, int start) {
    if (count <= 0) return;
    TDeviceEntry* entries = table + start;
    ScanDrives(entries, count, [&](char letter) {
        const DriveNames names(letter);
        StorageDeviceNumber number{};
        if (GetDeviceNumber(names.volume, number) == 0) return;
        for (int i = 0; i < count; ++i) {
            if (!SameDevice(entries[i].StorageNumber, number)) continue;
            TDeviceEntry& entry = entries[i];
            // A letter whose port the bridge does not tell is kept apart
            // rather than put on port 0, where it would name the wrong drive.
            const std::optional<int> port = FindVolumePort(names.volume, entry);
            AppendLetter(!port ? entry.UnknownPortLetters : *port == 0 ? entry.Port0Letters : entry.Port1Letters,
                         letter);
        }
    });
}

}  // namespace qx::discovery
