// The command trace: one line per command in the documented form.

#include <gtest/gtest.h>

#include <sstream>

#include "platform/backend.h"
#include "platform/tracing_channel.h"
#include "support/sim_fixture.h"
#include "transport/pass_through.h"

namespace qx::platform {
namespace {

// Sends one command for each form a line can take: data sent, data read, a refused command and a
// path that does not open.
TEST(TracingChannel, WritesOneLinePerCommandWithResult) {
    qx::testing::SimulatedPc pc(R"({
        "bridges": {"b": {}},
        "devices": [
            {"class": "disk", "path": "\\\\?\\usbstor#disk#1", "bridge": "b"},
            {"class": "disk", "path": "\\\\?\\usbstor#disk#2", "unopenable": true}
        ]})");
    std::ostringstream trace;
    TracingChannel tracing(*pc, trace);
    // The fixture has already installed the simulated PC as backend. This second guard puts the
    // tracing channel in front of it, and being declared last it goes first, before the channel
    // and stream it depends on.
    ScopedBackend guard(tracing, *pc);

    std::uint8_t page[12] = {0, 0, 0, 0, 0x20, 0x06, 0x30, 0, 0x10, 0, 0, 0};
    std::uint8_t buffer[40] = {};
    std::uint32_t transferred = 0;
    const std::uint8_t select[6] = {0x15, 0x11, 0, 0, 0x0C, 0};
    const std::uint8_t sense[6] = {0x1A, 0x08, 0x20, 0, 0x40, 0};
    // Differs from the command above in the page byte, 21 for 20, which the simulated bridge
    // refuses.
    const std::uint8_t bad[6] = {0x1A, 0x08, 0x21, 0, 0x40, 0};
    transport::ScsiCommandOut("\\\\?\\usbstor#disk#1", select, 6, page, 12, transferred);
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", sense, 6, buffer, 40, transferred);
    // Asks for one byte, yet the trace shows len=2: it sits below the transport and sees the
    // widened request.
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", bad, 6, buffer, 1, transferred);
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#2", sense, 6, buffer, 40, transferred);

    // The length shown is that of the transfer, not the one inside the CDB: the reads carry 0x40,
    // or 64, in byte 4 but are listed with len=40. Sent bytes are listed; for reads no data
    // appears.
    EXPECT_EQ(trace.str(),
              "out [15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 10 00 00 00] ok \\\\?\\usbstor#disk#1\n"
              "in [1A 08 20 00 40 00] len=40 ok \\\\?\\usbstor#disk#1\n"
              "in [1A 08 21 00 40 00] len=2 fail \\\\?\\usbstor#disk#1\n"
              "in [1A 08 20 00 40 00] len=40 unopened \\\\?\\usbstor#disk#2\n");
}

// Timed by the simulated PC's own clock, a command takes the time the
// firmware keeps it, and one that times out the whole time-out; the line
// before the tab is the line the trace writes without durations.
TEST(TracingChannel, EndsEachLineWithTheCommandsDurationWhenGivenAClock) {
    // Both lists match on the leading bytes of a CDB: 1A 08 20 takes 1250 ms, and commands that
    // begin with 12 run into their time-out.
    qx::testing::SimulatedPc pc(R"({
        "bridges": {"b": {"slow": {"1A 08 20": 1250}, "timeout": ["12"]}},
        "devices": [{"class": "disk", "path": "\\\\?\\usbstor#disk#1", "bridge": "b"}]})");
    std::ostringstream trace;
    // The simulated PC is both the device and the clock, so the times are exact and the test need
    // not wait for real.
    TracingChannel tracing(*pc, trace, TraceDetail::Sent, &*pc);
    ScopedBackend guard(tracing, *pc);

    std::uint8_t buffer[40] = {};
    std::uint32_t transferred = 0;
    const std::uint8_t sense[6] = {0x1A, 0x08, 0x20, 0, 0x40, 0};
    const std::uint8_t inquiry[6] = {0x12, 0, 0, 0, 40, 0};
    const std::uint8_t unitReady[6] = {0x00, 0, 0, 0, 0, 0};
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", sense, 6, buffer, 40, transferred);
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", inquiry, 6, buffer, 40, transferred);
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", unitReady, 6, buffer, 0, transferred);

    // The timed-out command shows 10000 ms, which is the transport's time-out value of 10 in
    // seconds, and counts as fail. The unlisted third command takes no simulated time.
    EXPECT_EQ(trace.str(),
              "in [1A 08 20 00 40 00] len=40 ok \\\\?\\usbstor#disk#1\ttime=1250.000ms\n"
              "in [12 00 00 00 28 00] len=40 fail \\\\?\\usbstor#disk#1\ttime=10000.000ms\n"
              "in [00 00 00 00 00 00] len=0 ok \\\\?\\usbstor#disk#1\ttime=0.000ms\n");
}

// Readings taken around each command, in order.
class ScriptedClock final : public MonotonicClock {
public:
    explicit ScriptedClock(std::vector<std::uint64_t> readings) : readings_(std::move(readings)) {}
    // Bounds are checked, so reading the clock more often than scripted throws and fails the test
    // instead of returning a stray value.
    std::uint64_t NowMicroseconds() override { return readings_.at(next_++); }

private:
    std::vector<std::uint64_t> readings_;
    std::size_t next_ = 0;
};

TEST(TracingChannel, DurationsAreMillisecondsWithThreeDecimals) {
    struct Case {
        std::uint64_t start, end;
        const char* field;
    };
    // Readings are in microseconds: 12345678 after 0 gives 12345.678 ms, and 7 to 1007 gives 1.000
    // ms. The start value 0 also shows that a zero reading is a valid one. In the last row the
    // unsigned difference 1000 - 2000 would wrap to a huge number, so it has to be reported as 0.
    const Case cases[] = {
        {1000, 1001, "\ttime=0.001ms"},         {5, 5, "\ttime=0.000ms"},
        {0, 12345678, "\ttime=12345.678ms"},   {7, 1007, "\ttime=1.000ms"},
        {2000, 1000, "\ttime=0.000ms"},        // a clock that went back says nothing false
    };
    qx::testing::SimulatedPc pc(qx::testing::OneBridgeScenario("{}", "\\\\?\\usbstor#disk#1"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.field);
        // Holds exactly two readings, one from before the command and one from after it, so each
        // row needs a fresh clock.
        ScriptedClock clock({c.start, c.end});
        std::ostringstream trace;
        TracingChannel tracing(*pc, trace, TraceDetail::Sent, &clock);
        ScopedBackend guard(tracing, *pc);
        std::uint32_t transferred = 0;
        const std::uint8_t unitReady[6] = {};
        transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", unitReady, 6, nullptr, 0, transferred);
        EXPECT_EQ(trace.str(), std::string("in [00 00 00 00 00 00] len=0 ok \\\\?\\usbstor#disk#1") + c.field + "\n");
    }
}

}  // namespace
}  // namespace qx::platform
