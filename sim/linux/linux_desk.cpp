/*
 * Builds a simulated Linux machine from a scenario and replays what a USB port reset does to it.
 * The constructor fills the sysfs tree and routes each sg and usbfs node in the call layer; a
 * reset then comes back through the callback RouteUnits registered. ResetPort compares what the
 * device offered before with what it offers now, and Reenumerate replaces its entries when they
 * differ. The list of plugged devices is the shared state: its scenario half stays as given, while
 * its storage half follows the current names, driver and device number.
 */
#include "sim/linux/linux_desk.h"

#include <cerrno>
#include <set>

#include "config/config_page.h"
#include "discovery/usb_storage_quirks.h"

namespace qx::sim {

LinuxDesk::LinuxDesk(SimPc& pc) : pc_(pc), tree_("/dev") {
    calls_.ServeTree(tree_.Root().string(), "/dev", tree_.Roots().devFiles);
    // The desk keeps the simulated PC's time: a slow answer or a time-out
    // takes its time there, as sleeps do.
    calls_.CountTime([this](std::uint32_t milliseconds) { pc_.SleepFor(milliseconds); });
    const LinuxMachineSpec& machine = *pc.GetScenario().linuxMachine;
    // One counter numbers all SCSI hosts, SATA first: with a single SATA disk, that disk is host 0
    // on ata1 and the first USB device becomes host 1.
    unsigned host = 0;
    for (const auto& [block, sg] : machine.sata) {
        tree_.AddControllerDisk("0000:00:17.0/ata" + std::to_string(host + 1), host, sg, block);
        calls_.Route(tree_.Node(sg), ordinary_, "ordinary");
        // Both names are remembered so that Reenumerate does not give them to a USB device.
        sataNames_.push_back(block);
        sataNames_.push_back(sg);
        ++host;
    }
    for (const std::string& nvme : machine.nvme) tree_.AddNvme(nvme);
    plugged_.reserve(machine.usb.size());
    for (const LinuxUsbSpec& usb : machine.usb) {
        UsbStorage storage;
        storage.port = usb.port;
        storage.vid = usb.vendorId;
        storage.pid = usb.productId;
        storage.serial = usb.serial;
        storage.driver = usb.uas ? "uas" : "usb-storage";
        storage.host = host++;
        storage.hostSide = usb.host;
        storage.devnum = nextDevnum_++;
        for (const LinuxUnitSpec& unit : usb.units) {
            storage.units.push_back(Unit{unit.lun, unit.type, unit.vendor, unit.sg, true, unit.block, unit.partitions});
        }
        tree_.Add(storage);
        plugged_.push_back(Plugged{usb, storage});
        // The element must already be in the vector, since RouteUnits works out its index from its
        // address there.
        RouteUnits(plugged_.back());
    }
    tree_.SetUsbStorageQuirks(machine.usbStorageQuirks);
    tree_.SetKernelCommandLine(machine.kernelCommandLine);
    for (const auto& [device, point] : machine.mounts) tree_.Mount(device, point);
    for (const auto& [device, holder] : machine.holders) tree_.Hold(device, holder);
    for (const std::string& device : machine.swaps) tree_.Swap(device);
    // Comes after the routing, because Route replaces a path's whole entry and would drop the open
    // error again.
    for (const std::string& device : machine.busy) calls_.FailOpen(tree_.Node(device), EBUSY);
}

void LinuxDesk::RouteUnits(const Plugged& device) {
    // The reset callback keeps this index and looks the device up again at each reset, so it sees
    // the storage as the latest enumeration left it.
    const std::size_t index = static_cast<std::size_t>(&device - plugged_.data());
    calls_.RouteUsb(tree_.UsbNode(device.storage), [this, index] { return ResetPort(index); });
    for (std::size_t i = 0; i < device.described.units.size(); ++i) {
        const LinuxUnitSpec& unit = device.described.units[i];
        // The two unit lists run in parallel, in the same order. The sg name is taken from the
        // storage, because after a re-enumeration the scenario's name may be out of date.
        const std::string& sg = device.storage.units[i].sg;
        if (sg.empty()) continue;
        if (unit.bridge) {
            calls_.Route(tree_.Node(sg), *pc_.FindBridge(*unit.bridge), *unit.bridge, unit.bridgePort);
        } else {
            calls_.Route(tree_.Node(sg), ordinary_, "ordinary");
        }
        if (unit.unopenable) calls_.FailOpen(tree_.Node(sg), EBUSY);
    }
}

bool LinuxDesk::UasKeptOff(const Plugged& device) const {
    const LinuxMachineSpec& machine = *pc_.GetScenario().linuxMachine;
    // A quirk list on the kernel command line replaces the machine's other list entirely; the two
    // are not merged.
    std::optional<std::string> flags = discovery::host::CommandLineQuirks(machine.kernelCommandLine);
    if (!flags) flags = machine.usbStorageQuirks;
    const std::optional<std::string> own = discovery::host::QuirkFlagsFor(*flags, device.described.vendorId, device.described.productId);
    return own && discovery::host::HasIgnoreUasFlag(*own);
}

bool LinuxDesk::ResetPort(std::size_t index) {
    Plugged& device = plugged_[index];
    Bridge* bridge = nullptr;
    for (const LinuxUnitSpec& unit : device.described.units) {
        // With several units on bridges, the last one decides.
        if (unit.bridge) bridge = pc_.FindBridge(*unit.bridge);
    }
    // Firmware that reloads at a reset starts from its saved page; other
    // firmware only leaves vendor mode and keeps what it was running.
    if (bridge != nullptr && device.described.resetAppliesSavedPage) bridge->Restart();
    // What was offered can differ from the driver bound: a device held on usb-storage by a quirk
    // may still offer UAS. The driver is the answer only when the scenario does not state the
    // offer.
    const bool wasOffered = device.storage.hostSide.uasOffered.value_or(device.storage.driver == "uas");
    bool offered = wasOffered;
    // Read after the restart above, so a saved page that was just reloaded already counts. A
    // device without a bridge or a page keeps its earlier offer.
    if (bridge != nullptr && bridge->Page()) offered = (bridge->Page()->current & config::FlagDisableUasp) == 0;
    const std::string speed = device.described.speedAfterReset.value_or(device.storage.hostSide.speed);
    if (offered == wasOffered && speed == device.storage.hostSide.speed) return false;
    Reenumerate(device, offered, speed);
    return true;
}

void LinuxDesk::Reenumerate(Plugged& device, bool uasOffered, const std::string& speed) {
    // Removal and unrouting need the storage as it was added, so they come before any name or
    // number in it changes.
    tree_.Remove(device.storage);
    calls_.Unroute(tree_.UsbNode(device.storage));
    // The names still taken once the old device is gone; the new one gets
    // the lowest free, as the sd and sg drivers number their devices.
    std::set<std::string> taken(sataNames_.begin(), sataNames_.end());
    for (const Plugged& other : plugged_) {
        if (&other == &device) continue;
        for (const Unit& unit : other.storage.units) {
            taken.insert(unit.sg);
            taken.insert(unit.block);
        }
    }
    // Each name handed out is marked as taken at once, so two units of one device cannot share it.
    // In the built-in desk, the device on port 2-1 gives up sg1, sg2 and sdb; as sg0, sda and the
    // other devices' names are still taken, it gets the same three back.
    const auto lowestFree = [&](const std::string& prefix, bool letters) {
        for (int n = 0;; ++n) {
            const std::string name = letters ? prefix + static_cast<char>('a' + n) : prefix + std::to_string(n);
            if (!taken.contains(name)) {
                taken.insert(name);
                return name;
            }
        }
    };
    for (Unit& unit : device.storage.units) {
        if (!unit.sg.empty()) {
            // The old node stops opening. If its name is handed out again, RouteUnits below routes
            // it anew, which clears this error and makes older descriptors stale.
            calls_.FailOpen(tree_.Node(unit.sg), ENOENT);
            unit.sg = lowestFree("sg", false);
        }
        if (unit.block.empty()) continue;
        const bool cdrom = unit.block.rfind("sr", 0) == 0;
        const std::string block = cdrom ? lowestFree("sr", false) : lowestFree("sd", true);
        // Keeps what follows the old block name: when sdc becomes sdb, sdc2 becomes sdb2. The old
        // name's length is needed here, so the block name is replaced only afterwards.
        for (std::string& partition : unit.partitions) partition = block + partition.substr(unit.block.size());
        unit.block = block;
    }
    device.storage.hostSide.uasOffered = uasOffered;
    device.storage.hostSide.speed = speed;
    // Offering UAS is not enough to bind uas, as a quirk on the host can still hold the device on
    // usb-storage.
    device.storage.driver = uasOffered && !UasKeptOff(device) ? "uas" : "usb-storage";
    device.storage.devnum = nextDevnum_++;
    tree_.Add(device.storage);
    RouteUnits(device);
}

const std::string& LinuxDeskScenarioJson() {
    // The device on port 2-3 states its UAS offer outright, so ResetPort takes it from there and
    // not from the bound driver.
    static const std::string json = R"json({
  "bridges": {
    "uaspBridge": {
      "vendor": "QX", "product": "USB BRIDGE", "revision": "0120", "chipId": "k753",
      "configPage": {"current": "02", "saved": "02", "default": "00", "changeable": "B3"}
    },
    "massStorageBridge": {
      "vendor": "QX", "product": "USB BRIDGE", "revision": "0120", "chipId": "k753",
      "configPage": {"current": "11", "saved": "11", "default": "00", "changeable": "B3"}
    },
    "quirkBridge": {
      "vendor": "QX", "product": "USB BRIDGE", "revision": "0120", "chipId": "k753",
      "configPage": {"current": "03", "saved": "03", "default": "00", "changeable": "B3"}
    }
  },
  "linux": {
    "sata": [{"block": "sda", "sg": "sg0"}],
    "usb": [
      {"port": "2-1", "vendorId": "2f1a", "productId": "0753", "serial": "2A0B1C0D0E10", "uas": true,
       "units": [{"lun": 0, "type": "disk", "sg": "sg1", "block": "sdb", "partitions": ["sdb1"], "bridge": "uaspBridge"},
                 {"lun": 1, "type": "enclosure", "sg": "sg2", "bridge": "uaspBridge"}]},
      {"port": "2-2", "vendorId": "2f1a", "productId": "0753", "serial": "3C4D5E6F7A8B",
       "host": {"lpm": "absent", "control": "on"},
       "units": [{"lun": 0, "type": "disk", "sg": "sg3", "block": "sdc", "partitions": ["sdc1", "sdc2"],
                  "bridge": "massStorageBridge"},
                 {"lun": 1, "type": "cdrom", "sg": "sg4", "block": "sr0", "bridge": "massStorageBridge"}]},
      {"port": "1-4", "vendorId": "abcd", "productId": "1234", "serial": "20261117000042",
       "units": [{"lun": 0, "type": "disk", "vendor": "Generic", "sg": "sg5", "block": "sdd", "partitions": ["sdd1"]}]},
      {"port": "2-3", "vendorId": "2f1a", "productId": "0755", "serial": "4E5F6A7B8C9D",
       "host": {"speed": "480", "uasOffered": true},
       "units": [{"lun": 0, "type": "disk", "sg": "sg6", "block": "sde", "bridge": "quirkBridge"}]}
    ],
    "usbStorageQuirks": "0bda:9210:u,2F1A:0755:u",
    "mounts": [{"device": "sda", "at": "/"}, {"device": "sdc1", "at": "/media/desk/BACKUP"},
               {"device": "sdd1", "at": "/media/desk/STICK"}]
  }
})json";
    return json;
}

}  // namespace qx::sim
