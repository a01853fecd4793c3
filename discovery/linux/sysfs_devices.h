#pragma once
// The SCSI devices that sysfs lists, with what discovery needs of each: its
// address, peripheral type and INQUIRY vendor, its sg and block device, and
// for a device behind a USB interface that interface's driver and the USB
// device's IDs. Reading only: nothing here opens a device node.

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace qx::discovery::sysfs {

inline constexpr int PeripheralDisk = 0x00;
inline constexpr int PeripheralCdrom = 0x05;
inline constexpr int PeripheralEnclosure = 0x0D;

// The USB interface driver: the bulk-only transport, UASP, or another one
// (which the tool leaves alone).
enum class UsbDriver { MassStorage, Uas, Other };

struct UsbFacts {
    UsbDriver driver = UsbDriver::Other;
    std::string interfacePath;  // the interface's sysfs directory
    std::string deviceName;     // the USB device's sysfs name: bus and port path, e.g. "2-1.3"
    std::string idVendor;       // four hex digits, as sysfs gives them
    std::string idProduct;
    std::optional<std::string> serial;  // none when the device reports no serial number
};

struct PartitionFacts {
    std::string name;  // "sdb1"
    std::string dev;   // "major:minor"
    std::vector<std::string> holders;  // devices stacked on it ("dm-0", "md127"), in name order
};

struct BlockFacts {
    std::string name;  // "sdb", "sr0"
    std::string dev;
    std::vector<PartitionFacts> partitions;  // in name order
    std::vector<std::string> holders;
};

struct ScsiDeviceFacts {
    std::string name;                   // "host:channel:target:lun"
    std::array<unsigned, 4> address{};  // the same, as numbers
    int type = -1;                      // peripheral device type; -1 unreadable
    std::string vendor;                 // INQUIRY vendor, trailing blanks removed
    std::optional<std::string> sgName;  // "sg2"; none without an sg device
    std::optional<BlockFacts> block;
    std::optional<UsbFacts> usb;        // none: not behind a USB interface
};

struct SysfsScan {
    // False when `<sys>/bus` cannot be read: sysfs is not mounted there.
    bool sysfsPresent = false;
    std::vector<ScsiDeviceFacts> devices;  // in address order
};

// Reads `<sysRoot>/bus/scsi/devices`. A device that vanishes while it is
// read is left out or read in part; nothing fails.
SysfsScan ScanScsiDevices(const std::string& sysRoot);

}  // namespace qx::discovery::sysfs
