#pragma once
// A simulated Linux machine for whole runs of the tool: the sysfs tree and
// /dev of the machine a scenario's `linux` key describes, and the kernel's
// calls behind them, each sg node leading to the scenario's bridge (or to a
// device that is no bridge). The tool reaches it exactly as it reaches a real
// Linux machine: through sysfs, stat and SG_IO. A USB port reset on a
// device's usbfs node is answered as the kernel answers it: the firmware
// starts again (taking its saved page or not, as the scenario's `reset` key
// says); when the descriptors it shows then differ (the UAS setting offered,
// the speed), the device is enumerated anew: its sysfs entries, usbfs node
// and block names are replaced, the driver its interface asks for bound,
// and names given lowest free first; otherwise everything stays.

#include <string>
#include <vector>

#include "discovery/linux/linux_roots.h"
#include "sim/linux/sim_sg_calls.h"
#include "sim/linux/sysfs_tree.h"
#include "sim/sim_pc.h"

namespace qx::sim {

class LinuxDesk {
public:
    // The machine of `pc`'s scenario, which must describe one; `pc` holds its
    // bridges and outlives the desk.
    explicit LinuxDesk(SimPc& pc);

    [[nodiscard]] discovery::sysfs::LinuxRoots Roots() const { return tree_.Roots(); }
    [[nodiscard]] SimSgCalls& Calls() { return calls_; }

private:
    struct Plugged {
        LinuxUsbSpec described;  // the device as the scenario describes it
        UsbStorage storage;
    };
    void RouteUnits(const Plugged& device);
    // True when the device was enumerated anew.
    bool ResetPort(std::size_t index);
    void Reenumerate(Plugged& device, bool uasOffered, const std::string& speed);
    [[nodiscard]] bool UasKeptOff(const Plugged& device) const;

    SimPc& pc_;
    SysfsTree tree_;
    SimSgCalls calls_;
    OrdinaryDevice ordinary_;
    std::vector<Plugged> plugged_;
    std::vector<std::string> sataNames_;
    unsigned nextDevnum_ = 2;
};

// The built-in Linux desk: a SATA system disk; a bridge in UASP mode (its
// disk and enclosure units, bound by uas); a bridge in bulk-only mode with
// its virtual CD-ROM on (its disk, mounted, and the CD-ROM unit, bound by
// usb-storage, on a host that gives it no LPM); a USB disk of another maker;
// and a bridge with UASP on that the host keeps on usb-storage by a quirk,
// fallen back to 480 Mbit/s.
const std::string& LinuxDeskScenarioJson();

}  // namespace qx::sim
