#pragma once
// The command channel on Linux: one SG_IO request on a /dev/sg node per
// command, the node opened exclusively for it and closed after it.

#include <functional>
#include <set>
#include <string>

#include "platform/command_channel.h"
#include "platform/linux/sg_device_calls.h"

namespace qx::platform::linux_sg {

class SgChannel final : public CommandChannel {
public:
    using Tell = std::function<void(const std::string&)>;

    // `tell` hears what went wrong at the system level (a node that would
    // not open, a request the kernel refused, a device that went away) as a
    // message for the user, each message once, as it happens.
    SgChannel(SgDeviceCalls& calls, Tell tell) : calls_(calls), tell_(std::move(tell)) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;

private:
    void Report(const std::string& problem);

    SgDeviceCalls& calls_;
    Tell tell_;
    std::set<std::string> told_;
};

}  // namespace qx::platform::linux_sg
