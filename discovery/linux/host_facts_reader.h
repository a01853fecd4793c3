#pragma once
// The host's facts for one bridge, from sysfs alone: its USB interface and
// device, the port it hangs on, the SCSI units behind the interface, and
// usb-storage's quirks (the module parameter, the kernel command line).
// Nothing is sent to the device, and nothing is read that grows with the
// machine: only this bridge's own entries. Every value is the kernel's text
// or a device's bytes and is taken only in the forms the kernel writes;
// anything else is left as not known.

#include <string>

#include "discovery/host_facts.h"
#include "discovery/linux/linux_roots.h"

namespace qx::discovery::sysfs {

// `interfacePath`: the sysfs directory of the bridge's mass-storage
// interface ("/sys/devices/.../2-1/2-1:1.0"); its parent is the USB device.
host::HostFacts ReadHostFacts(const LinuxRoots& roots, const std::string& interfacePath);

}  // namespace qx::discovery::sysfs
