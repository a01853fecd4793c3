#pragma once
// A simulated Windows PC as a scenario file describes it. Every field here is
// what the file said, or the documented default.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace qx::sim {

using Bytes = std::vector<std::uint8_t>;
using StorageNumberSpec = std::array<std::uint32_t, 3>;

struct PortDriveSpec {
    std::string model;
    std::string serial;
    std::string firmware;
    bool packet = false;
    std::string smart = "C2";  // "C2", "2C" or "reject"
};

struct ChipIdReplySpec {
    bool reject = true;
    std::array<std::uint8_t, 2> signature{0xF4, 0xE7};
    std::string number;  // three characters, as given
};

struct ConfigPageSpec {
    std::uint8_t current = 0x00;
    std::uint8_t saved = 0x00;
    std::uint8_t defaults = 0x00;
    std::uint8_t changeable = 0xB3;
    std::array<std::uint8_t, 5> parameters{0x30, 0x00, 0x00, 0x00, 0x00};
    // A write that changes bits outside `changeable`: false rejects it whole,
    // true accepts it and keeps those bits as they were.
    bool keepLockedBits = false;
    // Bytes 0-5 of every MODE SENSE reply: the header and the page's code and
    // length bytes, so a scenario can model firmware that answers a malformed page.
    std::array<std::uint8_t, 6> replyHead{0x0B, 0x00, 0x00, 0x00, 0x20, 0x06};
    // True: the SP bit is accepted and the saved values stay as they were.
    bool ignoreSave = false;
};

struct FlashSpec {
    std::map<std::uint8_t, Bytes> readReplies;    // read command per opcode, 4 bytes
    std::map<std::uint8_t, Bytes> readIdReplies;  // read-ID command per opcode, 3 bytes
    std::uint8_t status = 0x00;
    int writeEnableReads = 0;
    int writeStatusReads = 0;
    // The flash takes this many status writes and ignores the later ones, as
    // a part whose status register locks until it is next powered up; none: every one.
    std::optional<int> statusWritesTaken;
};

// How the bridge shows itself on USB when the USB/IP device server serves it.
struct UsbIdentitySpec {
    std::uint16_t vendorId = 0x2F1A;
    std::uint16_t productId = 0x0753;
    std::string serial;  // empty: the server makes one from the bridge's position
    bool uas = false;    // also offers the UAS alternate setting
    bool cdrom = false;  // shows itself as the bridge's virtual CD-ROM rather than a disk
    // Whether a port reset restarts the firmware from its saved page, as a
    // power-on does (false: only a power-on does; a reset keeps it running).
    bool resetAppliesSavedPage = true;
};

// What Windows tells of a bridge's USB device (the `host` key of a bridge):
// the service its device node runs under and what the hub it is plugged
// into says of the port.
struct WindowsHostSpec {
    std::optional<std::string> service;  // none: the node names no service
    // "low", "full", "high", "super", "superPlus"; none: the hub's requests fail.
    std::optional<std::string> speed = "super";
    bool hubSupportsSuperSpeed = true;   // the port supports USB 3
    bool connectionV2 = true;            // the hub answers the _V2 request too
};

// A CDB prefix with how many of the commands that start with it are meant.
struct CountedPrefix {
    Bytes prefix;
    int count = 0;
};

struct BridgeSpec {
    std::string vendor = "QX";
    std::string product = "USB BRIDGE";
    std::string revision = "0100";
    std::string chipId = "k753";
    ChipIdReplySpec chipIdFE;
    ChipIdReplySpec chipIdE0;
    std::optional<std::string> chipRevision;   // none: rejected
    std::optional<std::uint8_t> bridgeInfo;    // none: rejected
    bool vendorModeAccept = true;
    std::optional<ConfigPageSpec> configPage = ConfigPageSpec{};  // none: rejected
    std::optional<FlashSpec> flash = FlashSpec{};                 // none: rejected
    bool ataPassThrough = false;
    std::optional<std::uint8_t> portStatus;    // none: rejected
    std::array<std::optional<PortDriveSpec>, 2> ports;
    bool readToc = false;
    std::vector<Bytes> reject;   // CDB prefixes ending in CHECK CONDITION
    std::vector<Bytes> timeout;  // CDB prefixes that time out
    std::vector<CountedPrefix> timeoutFirst;  // CDB prefixes whose first `count` commands time out
    std::vector<CountedPrefix> rejectFirst;   // CDB prefixes whose first `count` commands end in CHECK CONDITION
    std::optional<int> hangAfter;  // commands answered before every later one times out; none: never hangs
    std::vector<Bytes> failAfterData;  // CDB prefixes that run, move their data, then end in CHECK CONDITION
    std::vector<std::pair<Bytes, std::uint32_t>> slow;  // CDB prefixes answered only after that many milliseconds
    UsbIdentitySpec usb;
    // None: every question about the bridge's USB device fails, as under Wine.
    std::optional<WindowsHostSpec> host;
};

enum class InterfaceClass { Disk, Cdrom, Enclosure, Ses };
enum class SetupClass { DiskDrive, CdromDrive };

struct DeviceSpec {
    InterfaceClass interfaceClass = InterfaceClass::Disk;
    std::string path;
    std::optional<std::string> instanceId;
    std::optional<std::string> parentId;
    std::optional<StorageNumberSpec> storageNumber;
    std::optional<std::string> bridge;
    bool detailFails = false;
    bool unopenable = false;
};

struct DevnodeSpec {
    SetupClass setupClass = SetupClass::DiskDrive;
    std::string instanceId;
    std::optional<std::string> parentId;
};

struct DriveSpec {
    char letter = 'C';
    std::uint32_t type = 3;  // DRIVE_FIXED
    std::optional<StorageNumberSpec> storageNumber;
    std::optional<std::string> bridge;
    int port = 0;
    int appearsAfterMaskReads = 0;
};

// A volume as the volume list gives it: its name, the disk it lies on, and
// where it is mounted (drive letters and folders).
struct VolumeSpec {
    std::string name;  // "\\?\Volume{GUID}\"
    std::optional<StorageNumberSpec> storageNumber;  // none: the device-number query on it fails
    std::vector<std::string> mountPoints;            // "E:\", "C:\Mounts\Backup\"
    // The disk numbers of its extents; none: the extents query on it fails.
    std::optional<std::vector<std::uint32_t>> diskExtents;
};

// A Linux machine instead of a Windows PC (the top-level `linux` key): its
// USB storage devices with their SCSI units, its other disks, and what uses
// their block devices. Names are checked to be kernel-like names, since they
// become file names in the simulated machine's tree.
struct LinuxUnitSpec {
    unsigned lun = 0;
    int type = 0x00;  // peripheral device type: 0x00 disk, 0x05 CD-ROM, 0x0D enclosure
    std::string vendor = "QX";
    std::string sg;     // "sg1"; empty: no sg device
    std::string block;  // "sdb", "sr0"; empty: no block device
    std::vector<std::string> partitions;
    std::optional<std::string> bridge;  // none: a device that is no bridge
    std::optional<int> bridgePort;      // a CD-ROM unit that reaches only the drive on that port
    bool unopenable = false;            // opening its sg node fails (another program holds it)
};

// What the host makes of a USB storage device, as its sysfs shows it (the
// `host` key of a USB device).
struct LinuxHostSpec {
    std::string speed = "5000";       // Mbit/s as sysfs writes it: "1.5", "12", "480", "5000", "10000", "20000"
    bool superSpeedPeer = true;       // the port has a SuperSpeed peer
    std::optional<bool> uasOffered;   // a UAS alternate setting; none: offered when uas has the device
    bool lpm = true;                  // false: power/usb3_hardware_lpm_u1 and _u2 are absent
    bool u1 = true;                   // enabled by the host
    bool u2 = true;
    std::string lpmPermit = "u1_u2";  // the port's usb3_lpm_permit: "0", "u1", "u2", "u1_u2"
    bool noLpmQuirk = false;          // usbcore's NO_LPM bit in the device's quirks
    std::string control = "auto";     // power/control: "auto" or "on"
    std::string runtimeStatus = "active";
    bool autosuspend = true;          // the interface's supports_autosuspend
};

struct LinuxUsbSpec {
    std::string port;  // "2-1", behind hubs "2-1.4"
    std::string vendorId = "2f1a";
    std::string productId = "0753";
    std::optional<std::string> serial;
    bool uas = false;  // bound by the uas driver; otherwise by usb-storage
    std::vector<LinuxUnitSpec> units;
    LinuxHostSpec host;
    // What a USB port reset does (the `reset` key): whether the bridge's
    // firmware takes its saved page as it starts again (false: only at
    // power-on), and the speed it comes back at (none: the one it had).
    bool resetAppliesSavedPage = true;
    std::optional<std::string> speedAfterReset;
};

struct LinuxMachineSpec {
    std::vector<LinuxUsbSpec> usb;
    std::vector<std::pair<std::string, std::string>> sata;  // sg, block: disks on the SATA controller
    std::vector<std::string> nvme;                          // NVMe namespaces ("nvme0n1")
    std::vector<std::pair<std::string, std::string>> mounts;   // block device or partition, mount point
    std::vector<std::pair<std::string, std::string>> holders;  // block device or partition, holder ("dm-0")
    std::vector<std::string> swaps;
    std::vector<std::string> busy;  // held open exclusively by something the tables do not name
    std::string usbStorageQuirks;   // /sys/module/usb_storage/parameters/quirks
    std::string kernelCommandLine = "BOOT_IMAGE=/boot/vmlinuz root=/dev/sda1 ro quiet";  // /proc/cmdline
};

struct Scenario {
    std::optional<LinuxMachineSpec> linuxMachine;  // set: the scenario is a Linux machine
    std::string windowsDirectory = "C:\\WINDOWS";
    std::map<std::string, BridgeSpec> bridges;
    std::vector<DeviceSpec> devices;
    std::vector<DriveSpec> drives;
    std::vector<DevnodeSpec> devnodes;
    std::vector<VolumeSpec> volumes;
    std::set<std::string> unavailable;  // class names
    // The channel hands back the sense data of a CHECK CONDITION with the
    // status, as Linux's SG_IO does; false: none comes back, as on Windows.
    bool senseWithStatus = false;
    // The user interrupts the run: the signal (its POSIX number) is raised in
    // the process when the simulated devices receive their Nth command
    // (counted from 1), before it is answered. 0: never.
    int interruptAtCommand = 0;
    int interruptSignal = 0;
};

// A scenario that does not mean what it says; what() names the JSON path.
class ScenarioError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Parses and validates a scenario document; throws ScenarioError.
Scenario ParseScenario(const std::string& jsonText);
// Reads and parses a scenario file; throws ScenarioError (also when unreadable).
Scenario LoadScenarioFile(const std::string& fileName);

}  // namespace qx::sim
