#pragma once
// A bridge's USB vendor and product IDs, as discovery already knows them:
// they open the instance ID of the bridge's USB device, which Windows gives
// as the parent of its disk or CD-ROM node and the Linux discovery forms
// from sysfs the same way (usb\vid_xxxx&pid_xxxx\...).

#include <optional>
#include <string>
#include <string_view>

namespace qx::cli {

struct UsbIds {
    std::string vendorId;   // four lower-case hex digits
    std::string productId;
};

// None for an ID of no USB device (an SBP-2 bridge, an enclosure whose
// parent is not known, an empty ID) or one not in that form.
std::optional<UsbIds> UsbIdsOfInstanceId(std::string_view instanceId);

}  // namespace qx::cli
