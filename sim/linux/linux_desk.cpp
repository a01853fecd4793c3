#include "sim/linux/linux_desk.h"

#include <cerrno>

namespace qx::sim {

LinuxDesk::LinuxDesk(SimPc& pc) : tree_("/dev") {
    calls_.ServeTree(tree_.Root().string(), "/dev", tree_.Roots().devFiles);
    const LinuxMachineSpec& machine = *pc.GetScenario().linuxMachine;
    unsigned host = 0;
    for (const auto& [block, sg] : machine.sata) {
        tree_.AddControllerDisk("0000:00:17.0/ata" + std::to_string(host + 1), host, sg, block);
        calls_.Route(tree_.Node(sg), ordinary_, "ordinary");
        ++host;
    }
    for (const std::string& nvme : machine.nvme) tree_.AddNvme(nvme);
    for (const LinuxUsbSpec& usb : machine.usb) {
        UsbStorage storage;
        storage.port = usb.port;
        storage.vid = usb.vendorId;
        storage.pid = usb.productId;
        storage.serial = usb.serial;
        storage.driver = usb.uas ? "uas" : "usb-storage";
        storage.host = host++;
        storage.hostSide = usb.host;
        for (const LinuxUnitSpec& unit : usb.units) {
            storage.units.push_back(Unit{unit.lun, unit.type, unit.vendor, unit.sg, true, unit.block, unit.partitions});
        }
        tree_.Add(storage);
        for (const LinuxUnitSpec& unit : usb.units) {
            if (unit.sg.empty()) continue;
            if (unit.bridge) {
                calls_.Route(tree_.Node(unit.sg), *pc.FindBridge(*unit.bridge), *unit.bridge, unit.bridgePort);
            } else {
                calls_.Route(tree_.Node(unit.sg), ordinary_, "ordinary");
            }
        }
    }
    tree_.SetUsbStorageQuirks(machine.usbStorageQuirks);
    tree_.SetKernelCommandLine(machine.kernelCommandLine);
    for (const auto& [device, point] : machine.mounts) tree_.Mount(device, point);
    for (const auto& [device, holder] : machine.holders) tree_.Hold(device, holder);
    for (const std::string& device : machine.swaps) tree_.Swap(device);
    for (const std::string& device : machine.busy) calls_.FailOpen(tree_.Node(device), EBUSY);
}

const std::string& LinuxDeskScenarioJson() {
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
