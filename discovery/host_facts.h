#pragma once
// What the host does with a bridge now, as the system tells it without a
// command to the device: which driver has it, at which speed, what link and
// runtime power the host allows, which SCSI units it presents. Read on Linux
// from sysfs (discovery/linux/host_facts_reader.h), on Windows from the
// device node's service and the hub. A fact the system does not give, or
// gives in a form that means nothing, is none: never guessed.

#include <optional>
#include <string>

namespace qx::discovery::host {

enum class HostSystem { Linux, Windows };

// The driver bound to the bridge's mass-storage interface.
enum class StorageDriver { None, MassStorage, Uas, Other };

// Where a `u` (ignore UAS) entry for the bridge's IDs was found.
enum class UasQuirkPlace { None, ModuleParameter, KernelCommandLine };

struct LinkPowerFacts {
    // Whether the host exposes U1/U2 for the device at all
    // (power/usb3_hardware_lpm_u1 and _u2): the host controller and the
    // device's BOS must both give LPM.
    bool filesPresent = false;
    std::optional<bool> u1Enabled;
    std::optional<bool> u2Enabled;
    // The port's usb3_lpm_permit: whether it lets the host enable each state.
    std::optional<bool> permitU1;
    std::optional<bool> permitU2;
    // usbcore's NO_LPM quirk bit in the device's quirks.
    std::optional<bool> noLpmQuirk;
};

enum class PowerControl { Auto, On };
enum class RuntimeStatus { Active, Suspended, Suspending, Resuming, Error, Unsupported };

struct RuntimePowerFacts {
    std::optional<PowerControl> control;        // power/control
    std::optional<RuntimeStatus> status;        // power/runtime_status
    std::optional<bool> driverAutosuspend;      // the interface's supports_autosuspend
};

// The SCSI disk's start/stop management: whether the disk driver spins the
// drive down itself on system suspend and on runtime suspend.
struct StartStopFacts {
    std::optional<bool> systemSuspend;
    std::optional<bool> runtimeSuspend;
};

struct HostFacts {
    HostSystem system = HostSystem::Linux;
    std::string vendorId;   // four lower-case hex digits
    std::string productId;
    // Linux: the interface's driver; Windows: the device node's service.
    std::optional<StorageDriver> driver;
    std::string otherDriver;  // the name of another driver, cut and made printable by the reader
    std::string service;      // Windows: "UASPStor", "USBSTOR", or what the node names
    std::optional<int> interfaceProtocol;  // the current setting's: 0x50 bulk-only, 0x62 UAS
    std::optional<bool> offersUas;         // an alternate setting of the interface with protocol 0x62
    UasQuirkPlace uasQuirk = UasQuirkPlace::None;
    std::optional<double> speedMbps;       // 1.5, 12, 480, 5000, 10000, 20000
    std::optional<bool> superSpeedPeer;    // the port has a SuperSpeed peer
    LinkPowerFacts linkPower;
    RuntimePowerFacts runtimePower;
    StartStopFacts startStop;
    // SCSI units the host sees behind the interface; none when they cannot
    // be told (no driver bound, or the units cannot be read).
    std::optional<bool> cdromUnit;
    std::optional<bool> enclosureUnit;
};

// A SuperSpeed bridge at 480 Mbit/s on a port with a SuperSpeed peer: every
// bridge of the family speaks SuperSpeed, so it fell back to USB 2 (a cable,
// a hub or the port).
bool IsUsb2Fallback(const HostFacts& facts);

}  // namespace qx::discovery::host
