#pragma once
// Which device a /dev/sg node leads to, as sysfs tells it: the SCSI address
// and the USB device behind it. Discovery records it for every node it may
// send to; the channel reads it again for the node it has just opened, and
// sends nothing when the two differ.

#include <map>
#include <optional>
#include <string>

namespace qx::platform::linux_sg {

inline constexpr unsigned SgMajor = 21;

struct SgNodeIdentity {
    std::string scsiAddress;            // "host:channel:target:lun"
    std::string idVendor;               // as sysfs writes them
    std::string idProduct;
    std::optional<std::string> serial;  // none when the device has no serial attribute
    std::string usbDevice;              // bus and port path, "2-1.3": the location a serial-less device is known by

    bool operator==(const SgNodeIdentity&) const = default;
};

// What discovery found at each node path; the channel takes it.
class SgNodeExpectations {
public:
    virtual ~SgNodeExpectations() = default;
    // From now on a command goes only to the paths of `nodes`, and only
    // while each still leads to its identity; what was expected before is
    // forgotten.
    virtual void ExpectOnly(std::map<std::string, SgNodeIdentity> nodes) = 0;
};

// The identity of the sg device `minor` (char 21:minor) from the sysfs tree
// at `sysRoot`: /sys/dev/char/21:minor/device is the SCSI device, the USB
// device sits above it. None when the number leads to no SCSI device behind
// USB, or when `nodeName` ("sg2") is not the name sysfs gives that number
// (a stale or foreign /dev node).
std::optional<SgNodeIdentity> ReadSgNodeIdentity(const std::string& sysRoot, const std::string& nodeName,
                                                 unsigned minor);

}  // namespace qx::platform::linux_sg
