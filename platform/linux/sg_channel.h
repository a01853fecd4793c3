#pragma once
// The command channel on Linux: SG_IO requests on /dev/sg nodes. Each node
// is opened once per action, exclusively, and checked once right after the
// open against what discovery found there; every command of the action goes
// through that descriptor, and the action's end closes it. While the
// descriptor is open the kernel cannot give the node's number to another
// device, so the check and every command see the same device.

#include <functional>
#include <map>
#include <set>
#include <string>

#include "platform/command_channel.h"
#include "platform/linux/sg_device_calls.h"
#include "platform/linux/sg_node_identity.h"

namespace qx::platform::linux_sg {

class SgChannel final : public CommandChannel, public SgNodeExpectations {
public:
    using Tell = std::function<void(const std::string&)>;

    // `sysRoot` is where sysfs is mounted ("/sys"). `tell` hears what went
    // wrong at the system level (a node that would not open, a request the
    // kernel refused, a device that went away) as a message for the user,
    // each message once, as it happens.
    SgChannel(SgDeviceCalls& calls, std::string sysRoot, Tell tell)
        : calls_(calls), sysRoot_(std::move(sysRoot)), tell_(std::move(tell)) {}
    ~SgChannel() override { CloseAll(); }
    SgChannel(const SgChannel&) = delete;
    SgChannel& operator=(const SgChannel&) = delete;

    // Sends nothing to a path discovery did not hand over, nor to one whose
    // node no longer leads to the device discovery found there (Opened false,
    // WhyNotSent WrongDevice).
    PassThroughResult Execute(const char* devicePath, const PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override;
    void EndAction() override;
    bool WillSend(const char* devicePath) override { return wrong_.count(devicePath) == 0; }
    // The USB device (bus and port path) discovery found behind the node:
    // the nodes of one bridge share it. The path itself for a node discovery
    // did not hand over.
    std::string DeviceKey(const char* devicePath) override;
    // Held descriptors are closed: the next command checks its node against
    // the new record.
    void ExpectOnly(std::map<std::string, SgNodeIdentity> nodes) override;

private:
    // The node's descriptor for this action, opened and checked at its first
    // command; -1 with `result` saying why nothing can be sent.
    int NodeFor(const std::string& path, PassThroughResult& result);
    [[nodiscard]] bool LeadsToExpected(int fd, const std::string& path) const;
    void CloseAll();
    void Report(const std::string& problem);

    SgDeviceCalls& calls_;
    std::string sysRoot_;
    Tell tell_;
    std::set<std::string> told_;
    std::map<std::string, SgNodeIdentity> expected_;
    std::map<std::string, int> held_;    // path -> descriptor, for the action
    std::set<std::string> wrong_;        // paths found leading elsewhere, for the action
};

}  // namespace qx::platform::linux_sg
