#include "platform/silent_path_channel.h"

namespace qx::platform {

PassThroughResult SilentPathChannel::Execute(const char* devicePath, const PassThroughRequest& request) {
    if (silent_.count(devicePath) != 0) {
        PassThroughResult skipped;
        skipped.WhyNotSent = NotSent::Skipped;
        return skipped;
    }
    const PassThroughResult result = inner_.Execute(devicePath, request);
    if (result.TimedOut) silent_.insert(devicePath);
    return result;
}

void SilentPathChannel::EndAction() {
    silent_.clear();
    inner_.EndAction();
}

bool SilentPathChannel::WillSend(const char* devicePath) {
    return silent_.count(devicePath) == 0 && inner_.WillSend(devicePath);
}

}  // namespace qx::platform
