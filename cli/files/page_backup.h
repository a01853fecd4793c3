#pragma once
// The file that `backup` writes and `restore` reads: which device it came
// from, and its configuration page under the four page controls.

#include <array>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "device/device_entry.h"

namespace qx::cli {

inline constexpr int BackupFormatVersion = 1;
// The mode data a backup keeps of each read: the header and the 8-byte page.
inline constexpr std::size_t BackedUpModeDataLength = 12;
using BackedUpModeData = std::array<std::uint8_t, BackedUpModeDataLength>;

// What tells one bridge from another across runs and replugs.
struct DeviceIdentity {
    std::string instanceId;  // the USB device's instance ID, lower-case
    std::string serial;      // its serial number, the instance ID's last part
    int chipCode = 0;
    bool operator==(const DeviceIdentity&) const = default;
};

// The identity of the device of `entry` whose chip identification gave `chipCode`.
DeviceIdentity IdentityOf(const device::TDeviceEntry& entry, int chipCode);

struct PageBackup {
    DeviceIdentity identity;
    // The device path it was made from; empty: the file does not say. Two
    // bridges may share a serial, so only the path tells them apart.
    std::string devicePath;
    // By page control: current, changeable, default, saved. None: that read
    // failed when the backup was made.
    std::array<std::optional<BackedUpModeData>, 4> pages;
};

// A backup file that does not mean what it should; what() names the JSON path.
class BackupError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The file's text: one JSON document.
std::string BackupJson(const PageBackup& backup);

// Parses a backup file's text; throws BackupError naming the place of the
// first problem. The current page must be there, since restore writes it.
PageBackup ParseBackup(const std::string& text);
// Reads a backup file ("-": standard input) as far as the JSON syntax;
// throws BackupError naming the file, also when it is missing, unreadable
// or larger than the bound of BoundedText.
std::string ReadBackupFile(const std::string& fileName);
// Parses the text of the backup file `fileName`; throws BackupError naming
// the file and the place.
PageBackup ParseBackupFile(const std::string& fileName, const std::string& text);

// Empty when every page the backup holds is a well-formed configuration
// page; otherwise the place of the first that is not and what is wrong, in
// the words a page read gets ("$.pages.current.mode_data: the page read is
// no well-formed configuration page (...)").
std::string BackupPageProblem(const PageBackup& backup);

// How `found` (the device) differs from `expected` (the file's), in words
// ("the file was made from serial "2a0b"; this device has serial "00a1"");
// empty when they are the same device.
std::string IdentityDifference(const DeviceIdentity& expected, const DeviceIdentity& found);

// "current", "changeable", "default", "saved".
const char* PageControlName(int pageControl);

}  // namespace qx::cli
