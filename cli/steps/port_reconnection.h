#pragma once
// A bridge made to present itself to the host again without unplugging it:
// a USB port reset, then the bridge found again and what the host now makes
// of it. Only the system's own USB devices can be reset; the system side
// (PortSystem) is the run's to give.

#include <cstdint>
#include <optional>
#include <string>

#include "cli/bridge/device_table.h"
#include "cli/output/exit_status.h"
#include "cli/output/report.h"

namespace qx::cli {

// The USB device a bridge is, as the host cached it at enumeration.
struct UsbPortDevice {
    std::string port;  // "2-1.3"
    std::string vendorId;
    std::string productId;
    std::optional<std::string> serial;
    std::string descriptors;
    std::string speed;  // Mbit/s
    std::string node;   // what the reset goes to
};

class PortSystem {
public:
    virtual ~PortSystem() = default;
    // The USB device on `port` now; none when none is there.
    virtual std::optional<UsbPortDevice> DeviceOn(const std::string& port) = 0;
    // The block devices of every unit of the USB device on `port` ("sdb", "sr0").
    virtual std::vector<std::string> BlockDevicesOn(const std::string& port) = 0;
    // Which nodes of `asks` an exclusive open finds held, as in-use reasons;
    // the only nodes it opens are those.
    virtual std::vector<std::string> ExclusiveHolds(const std::vector<ExclusiveOpenAsk>& asks) = 0;
    // Sends the port reset to `device`, and nothing else: empty when the
    // system took it, else why not.
    virtual std::string ResetPort(const UsbPortDevice& device) = 0;
    // A fresh discovery of every device into `devices`, with what holds them.
    virtual void Rediscover(DeviceTable& devices, Report& report) = 0;
    // Pauses `milliseconds`: false when the run was asked to stop, before or
    // during the pause.
    virtual bool Pause(std::uint32_t milliseconds) = 0;
};

// Why a port reset of the bridge listed at `index` would be refused, told
// before anything is written or sent; none when it would go. `system` null:
// this system resets no port (`simulatedPc`: the simulated PC, else
// Windows). Refused too: a device that hangs on no USB port the system
// shows, a run without the rights a reset needs, and a bridge in use: every
// unit of its USB device (its disk, its CD-ROM, its enclosure) goes with the
// reset, so any of them in use refuses it (exit status 2), and so does a
// block device of the bridge that no listed entry examined (a unit the tool
// does not list, whose use it does not know). Only the bridge's own block
// devices are opened to ask whether something holds them.
std::optional<ExitStatus> RefuseReconnect(const DeviceTable& devices, int index, PortSystem* system, bool simulatedPc,
                                          Report& report);

// The refusal where this system resets no port, before a device is chosen.
ExitStatus RefuseReconnectHere(bool simulatedPc, Report& report);

// Resets the port of the bridge listed at `index` and waits, at most
// `waitSeconds`, for it to come back; reports what changed. Done when its
// descriptors changed; DeviceFailed when nothing changed (its firmware
// takes the saved page only at power-on), when it did not come back, or the
// reset was refused.
ExitStatus ReconnectBridge(const DeviceTable& devices, int index, unsigned waitSeconds, PortSystem& system,
                           Report& report, FailureWatch& watch);

}  // namespace qx::cli
