#pragma once
// A bridge's USB device as sysfs shows it under its port path, and the port
// reset sent to its usbfs node: the one request that makes the kernel read
// the device's descriptors again and, when they changed, enumerate it anew.

#include <optional>
#include <string>
#include <vector>

#include "discovery/linux/linux_roots.h"
#include "platform/linux/sg_device_calls.h"

namespace qx::cli {

struct UsbDeviceState {
    std::string port;  // "2-1.3"
    std::string vendorId;
    std::string productId;
    std::optional<std::string> serial;
    std::string descriptors;  // the cached descriptors, as the kernel read them at enumeration
    std::string speed;        // Mbit/s as sysfs writes it
    std::string node;         // "/dev/bus/usb/002/003"
    std::string dev;          // "189:130": the node's device number
};

// The USB device on `port` now (<sys>/bus/usb/devices/<port>); none when no
// device is there or its address cannot be read.
std::optional<UsbDeviceState> ReadUsbDevice(const discovery::sysfs::LinuxRoots& roots, const std::string& port);

// The block devices of every SCSI unit of the USB device on `port` ("sdb",
// "sr0"), partitions left out; empty when none or no device is there.
std::vector<std::string> BlockDevicesOn(const discovery::sysfs::LinuxRoots& roots, const std::string& port);

// Sends USBDEVFS_RESET to `device`'s node, checked first to be the character
// device sysfs names; nothing else goes to the device. Empty when the kernel
// took it (also when it answers ENODEV: the descriptors changed and it
// enumerates the device anew), else why not, in words.
std::string ResetUsbPort(const UsbDeviceState& device, platform::linux_sg::SgDeviceCalls& calls);

}  // namespace qx::cli
