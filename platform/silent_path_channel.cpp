#include "platform/silent_path_channel.h"

namespace qx::platform {

PassThroughResult SilentPathChannel::Execute(const char* devicePath, const PassThroughRequest& request) {
    const std::string device = inner_.DeviceKey(devicePath);
    if (IsSilent(device)) {
        PassThroughResult skipped;
        skipped.WhyNotSent = NotSent::Skipped;
        return skipped;
    }
    const PassThroughResult result = inner_.Execute(devicePath, request);
    // A path that did not open never reached the device: it neither adds
    // to the count nor shows that the device answers again.
    if (result.TimedOut) {
        ++timeOutsInARow_[device];
    } else if (result.Opened) {
        timeOutsInARow_.erase(device);
    }
    return result;
}

bool SilentPathChannel::IsSilent(const std::string& device) const {
    const auto found = timeOutsInARow_.find(device);
    return found != timeOutsInARow_.end() && found->second >= TimeOutsBeforeSilence;
}

void SilentPathChannel::EndAction() {
    timeOutsInARow_.clear();
    inner_.EndAction();
}

bool SilentPathChannel::WillSend(const char* devicePath) {
    return !IsSilent(inner_.DeviceKey(devicePath)) && inner_.WillSend(devicePath);
}

}  // namespace qx::platform
