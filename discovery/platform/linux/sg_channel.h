#pragma once
// The command channel on Linux: one SG_IO request on a /dev/sg node per
// command, the node opened exclusively for it and closed after it.

#include <set>
#include <string>
#include <vector>

#include "discovery/platform/command_channel.h"
#include "discovery/platform/linux/sg_device_calls.h"

namespace qx::platform::linux_sg {

class SgChannel final : public CommandChannel {
public:
    explicit SgChannel(SgDeviceCalls& calls = SystemSgCalls()) : calls_(calls) {}
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;

    // What went wrong at the system level since the last call (a node that
    // would not open, a request the kernel refused, a device that went away),
    // as messages for the user, each told once, in the order they happened.
    std::vector<std::string> TakeProblems();

private:
    void Tell(std::string problem);

    SgDeviceCalls& calls_;
    std::vector<std::string> problems_;
    std::set<std::string> told_;
};

}  // namespace qx::platform::linux_sg
