/*
 * Passes commands to the inner channel and keeps `entered_` in step with the vendor-mode switches
 * among them. LeaveAll later works through that list.
 */
#include "transport/vendor_mode_ledger.h"

#include <algorithm>

#include "device/device_entry.h"
#include "transport/vendor_commands.h"

namespace qx::transport {

platform::PassThroughResult VendorModeLedger::Execute(const char* devicePath,
                                                      const platform::PassThroughRequest& request) {
    const platform::PassThroughResult result = inner_.Execute(devicePath, request);
    const VendorModeSwitch command = VendorModeSwitchOf(request.Cdb.data(), request.CdbLength);
    if (command == VendorModeSwitch::None || !result.Opened) return result;
    const auto noted = std::find(entered_.begin(), entered_.end(), devicePath);
    // An exit that was sent removes the path even if the device failed it.
    if (command == VendorModeSwitch::Leave) {
        if (noted != entered_.end()) entered_.erase(noted);
        return result;
    }
    // The status counts as a refusal only when the system itself reported no error.
    const bool refused = result.RequestOk && result.LastError == 0 && result.ScsiStatus != 0;
    if (!refused && noted == entered_.end()) entered_.emplace_back(devicePath);
    return result;
}

void VendorModeLedger::LeaveAll() {
    // Iterates over a copy, because an exit sent through this channel makes Execute erase from
    // `entered_` during the loop.
    const std::vector<std::string> entered = entered_;
    for (const std::string& path : entered) {
        TDeviceEntry entry;
        if (!device::CopyTextField(entry.DevicePath, device::DevicePathSize, path.c_str())) continue;
        LeaveVendorMode(entry);
    }
    entered_.clear();
}

}  // namespace qx::transport
