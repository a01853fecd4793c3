#pragma once
// Which devices a run put into vendor mode, so that every one of them is
// taken out again before the run ends: the window's own rule (only the
// entries whose ports hold a packet device) leaves a bridge that answered
// no packet probe, or that discovery went on to drop, in vendor mode, and a
// bridge left so is a changed device.

#include <string>
#include <vector>

#include "platform/command_channel.h"

namespace qx::transport {

// A channel that passes every command on and notes the paths a vendor-mode
// entry went to and no exit went to since. An entry the device refused
// (a status other than GOOD: a device of another maker) entered nothing; one
// that timed out or that the system failed may have, and a device that is
// recovering answers the exit, so it is noted too. One that was not sent at
// all is not.
class VendorModeLedger final : public platform::CommandChannel {
public:
    explicit VendorModeLedger(platform::CommandChannel& inner) : inner_(inner) {}
    platform::PassThroughResult Execute(const char* devicePath, const platform::PassThroughRequest& request) override;
    std::string ErrorText(std::uint32_t code) override { return inner_.ErrorText(code); }
    void EndAction() override { inner_.EndAction(); }
    bool WillSend(const char* devicePath) override { return inner_.WillSend(devicePath); }
    std::string DeviceKey(const char* devicePath) override { return inner_.DeviceKey(devicePath); }
    void Hold(const char* devicePath) override { inner_.Hold(devicePath); }
    void LetGo(const char* devicePath) override { inner_.LetGo(devicePath); }

    // The paths in vendor mode, as far as the commands sent tell, in the
    // order they were entered.
    [[nodiscard]] const std::vector<std::string>& Entered() const { return entered_; }
    // Sends the vendor-mode exit through this channel to every path Entered
    // names, in that order; its result is not examined (a device that does not
    // answer it has nothing more to be asked).
    void LeaveAll();

private:
    platform::CommandChannel& inner_;
    std::vector<std::string> entered_;
};

}  // namespace qx::transport
