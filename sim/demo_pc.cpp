// The built-in demo PC. A desk PC with an NVMe system disk (reached through a
// SCSI path but no bridge), a QX target-chip enclosure in USB mass-storage
// mode and another in UASP mode (with its enclosure-services interface), an
// older two-bay QX bridge with a virtual CD-ROM and an optical drive on each
// port, and a mapped network share. Windows has the UASP enclosure under
// UASPStor at SuperSpeed, the other one under USBSTOR as its saved page asks,
// and the two-bay bridge under USBSTOR at 480 Mbit/s on a SuperSpeed port,
// though its saved page leaves UAS on: that waits for the next plug-in.

#include "sim/demo_pc.h"

namespace qx::sim {

const std::string& DemoScenarioJson() {
    static const std::string json = R"json({
  "windowsDirectory": "C:\\Windows",
  "bridges": {
    "uaspBridge": {
      "vendor": "QX", "product": "USB BRIDGE", "revision": "0120", "chipId": "k753",
      "configPage": {"current": "00", "saved": "00", "default": "00", "changeable": "B3"},
      "host": {"service": "UASPStor", "speed": "super"}
    },
    "massStorageBridge": {
      "vendor": "QX", "product": "USB BRIDGE", "revision": "0120", "chipId": "k753",
      "configPage": {"current": "10", "saved": "10", "default": "00", "changeable": "B3"},
      "host": {"service": "USBSTOR", "speed": "super"}
    },
    "twoBayBridge": {
      "vendor": "QX", "product": "TWO BAY", "revision": "0305", "chipId": "k713",
      "chipRevision": "k713A", "bridgeInfo": 228,
      "configPage": {"current": "01", "saved": "01", "default": "00", "changeable": "B3"},
      "flash": {"9F": "C2 22 11 00", "status": "1C", "writeEnableReads": 2, "writeStatusReads": 3},
      "ataPassThrough": true, "portStatus": "44", "readToc": true,
      "host": {"service": "USBSTOR", "speed": "high"},
      "ports": [
        {"model": "QX BD-RE BR16", "serial": "QB16A0012345", "firmware": "1.02", "packet": true},
        {"model": "QX DVD-RW DW24", "serial": "QD24C0067890", "firmware": "2.10", "packet": true}
      ]
    }
  },
  "devices": [
    {"class": "disk",
     "path": "\\\\?\\scsi#disk&ven_nvme&prod_px1000_1tb#4&2a3b1c2d&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "SCSI\\Disk&Ven_NVMe&Prod_PX1000_1TB\\4&2A3B1C2D&0&000000",
     "parentId": "PCI\\VEN_1D0F&DEV_5A21&SUBSYS_5A211D0F&REV_01\\4&1B5A6C3D&0&0038",
     "storageNumber": [7, 0, 0]},
    {"class": "disk",
     "path": "\\\\?\\scsi#disk&ven_qx&prod_usb_bridge#5&1f2e3d4c&0&000000#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "SCSI\\Disk&Ven_QX&Prod_USB_BRIDGE\\5&1F2E3D4C&0&000000",
     "parentId": "USB\\VID_2F1A&PID_0753\\2A0B1C0D0E10",
     "storageNumber": [7, 1, 0], "bridge": "uaspBridge"},
    {"class": "disk",
     "path": "\\\\?\\usbstor#disk&ven_qx&prod_usb_bridge&rev_0120#3c4d5e6f7a8b&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\Disk&Ven_QX&Prod_USB_BRIDGE&Rev_0120\\3C4D5E6F7A8B&0",
     "parentId": "USB\\VID_2F1A&PID_0753\\3C4D5E6F7A8B",
     "storageNumber": [7, 2, 0], "bridge": "massStorageBridge"},
    {"class": "cdrom",
     "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_two_bay&rev_0305#00a1b2c3d4e5&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\CdRom&Ven_QX&Prod_TWO_BAY&Rev_0305\\00A1B2C3D4E5&0",
     "parentId": "USB\\VID_2F1A&PID_0713\\00A1B2C3D4E5",
     "storageNumber": [2, 0, 0], "bridge": "twoBayBridge"},
    {"class": "ses",
     "path": "\\\\?\\scsi#enclosure&ven_qx&prod_ses_device#5&1f2e3d4c&0&000100#{1790c9ec-47d5-4df3-b5af-9adf3cf23e48}",
     "instanceId": "SCSI\\Enclosure&Ven_QX&Prod_SES_DEVICE\\5&1F2E3D4C&0&000100",
     "parentId": "USB\\VID_2F1A&PID_0753\\2A0B1C0D0E10",
     "bridge": "uaspBridge"}
  ],
  "drives": [
    {"letter": "C", "type": "fixed", "storageNumber": [7, 0, 3]},
    {"letter": "E", "type": "fixed", "storageNumber": [7, 1, 2], "bridge": "uaspBridge"},
    {"letter": "F", "type": "fixed", "storageNumber": [7, 2, 1], "bridge": "massStorageBridge"},
    {"letter": "G", "type": "fixed", "storageNumber": [7, 2, 2], "bridge": "massStorageBridge"},
    {"letter": "H", "type": "cdrom", "storageNumber": [2, 0, 0], "bridge": "twoBayBridge", "port": 0},
    {"letter": "I", "type": "cdrom", "storageNumber": [2, 0, 0], "bridge": "twoBayBridge", "port": 1},
    {"letter": "Z", "type": "remote"}
  ]
})json";
    return json;
}

}  // namespace qx::sim
