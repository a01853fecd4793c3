// The wait after a port reset: bounded by --wait, ended by a stop, and never
// a reason to send anything more.

#include <gtest/gtest.h>

#include <sstream>

#include "cli/steps/port_reconnection.h"
#include "platform/null_backend.h"

namespace qx::cli {
namespace {

// A bridge that never comes back after its reset; a stop comes after
// `stopAfterPauses` pauses (none: never).
class LostBridge final : public PortSystem {
public:
    // With a value n, the nth pause is the one that reports the stop; without a value the pauses
    // run on until the caller's own bound ends them.
    explicit LostBridge(std::optional<int> stopAfterPauses) : stopAfter_(stopAfterPauses) {}
    // Present until the reset and absent at each call after it, so the device is found before the
    // reset and the wait that follows can't succeed.
    std::optional<UsbPortDevice> DeviceOn(const std::string& port) override {
        if (reset) return std::nullopt;
        return UsbPortDevice{port, "2f1a", "0753", std::string("AB12"), "d", "5000", "/dev/bus/usb/002/002"};
    }
    std::vector<std::string> BlockDevicesOn(const std::string&) override { return {}; }
    std::vector<std::string> ExclusiveHolds(const std::vector<ExclusiveOpenAsk>&) override { return {}; }
    // The empty answer lets the run go on to its wait. The counter shows a second reset, which the
    // flag alone would hide.
    std::string ResetPort(const UsbPortDevice&) override {
        ++resets;
        reset = true;
        return "";
    }
    void Rediscover(DeviceTable&, Report&) override { ++lookups; }
    // Nothing sleeps here: the time asked for is only added up, so the case with a 30 s bound ends
    // at once. The pause that returns false is counted too: with a stop after 3, pauses of 250 ms
    // return true, true, false and leave 750.
    bool Pause(std::uint32_t milliseconds) override {
        pausedMs += milliseconds;
        ++pauses;
        return !stopAfter_ || pauses < *stopAfter_;
    }
    int resets = 0, lookups = 0, pauses = 0;
    std::uint64_t pausedMs = 0;
    bool reset = false;

private:
    std::optional<int> stopAfter_;
};

TEST(ReconnectWait, EndsAtItsBoundOrAtAStopAndSendsOneResetOnly) {
    const struct {
        const char* what;
        unsigned waitSeconds;
        std::optional<int> stopAfter;
        ErrorKind kind;
        std::uint64_t pausedMs;
    } cases[] = {
        {"the bound", 2, std::nullopt, ErrorKind::DeviceFailed, 2000},
        {"a stop", 30, 3, ErrorKind::Interrupted, 750},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceTable devices;
        ListedDevice listed;
        listed.usbPort = "2-1";
        // One blank entry is enough, since the port in its listing leads to the bridge; it is
        // entry 0, the index given to ReconnectBridge.
        devices.Adopt(std::vector<device::TDeviceEntry>(1), 1, {listed});
        LostBridge system(c.stopAfter);
        std::ostringstream out, err;
        Report report(true, out, err);
        platform::NullChannel channel;
        FailureWatch watch(channel);
        ReconnectBridge(devices, 0, c.waitSeconds, system, report, watch);
        EXPECT_EQ(report.Document()["reconnect"]["came_back"], false);
        EXPECT_EQ(system.resets, 1);
        EXPECT_EQ(system.pausedMs, c.pausedMs);
        report.Finish(StatusOf(c.kind));
        EXPECT_NE(out.str().find(c.kind == ErrorKind::Interrupted ? "ended by a stop" : "did not come back within"),
                  std::string::npos)
            << out.str();
    }
}

}  // namespace
}  // namespace qx::cli
