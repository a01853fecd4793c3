// The command trace: one line per command in the documented form.

#include <gtest/gtest.h>

#include <sstream>

#include "platform/backend.h"
#include "platform/tracing_channel.h"
#include "support/sim_fixture.h"
#include "transport/pass_through.h"

namespace qx::platform {
namespace {

TEST(TracingChannel, WritesOneLinePerCommandWithResult) {
    qx::testing::SimulatedPc pc(R"({
        "bridges": {"b": {}},
        "devices": [
            {"class": "disk", "path": "\\\\?\\usbstor#disk#1", "bridge": "b"},
            {"class": "disk", "path": "\\\\?\\usbstor#disk#2", "unopenable": true}
        ]})");
    std::ostringstream trace;
    TracingChannel tracing(*pc, trace);
    ScopedBackend guard(tracing, *pc);

    std::uint8_t page[12] = {0, 0, 0, 0, 0x20, 0x06, 0x30, 0, 0x10, 0, 0, 0};
    std::uint8_t buffer[40] = {};
    std::uint32_t transferred = 0;
    const std::uint8_t select[6] = {0x15, 0x11, 0, 0, 0x0C, 0};
    const std::uint8_t sense[6] = {0x1A, 0x08, 0x20, 0, 0x40, 0};
    const std::uint8_t bad[6] = {0x1A, 0x08, 0x21, 0, 0x40, 0};
    transport::ScsiCommandOut("\\\\?\\usbstor#disk#1", select, 6, page, 12, transferred);
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", sense, 6, buffer, 40, transferred);
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#1", bad, 6, buffer, 1, transferred);
    transport::ScsiCommandIn("\\\\?\\usbstor#disk#2", sense, 6, buffer, 40, transferred);

    EXPECT_EQ(trace.str(),
              "out [15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 10 00 00 00] ok \\\\?\\usbstor#disk#1\n"
              "in [1A 08 20 00 40 00] len=40 ok \\\\?\\usbstor#disk#1\n"
              "in [1A 08 21 00 40 00] len=2 fail \\\\?\\usbstor#disk#1\n"
              "in [1A 08 20 00 40 00] len=40 unopened \\\\?\\usbstor#disk#2\n");
}

}  // namespace
}  // namespace qx::platform
