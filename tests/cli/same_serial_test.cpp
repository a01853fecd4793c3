// Two bridges with the same serial: only the index or the path tells them
// apart, and a backup of one restored onto the other does not go unsaid.

#include <gtest/gtest.h>

#include <cstdio>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string First = R"(\\?\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#1&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})";
const std::string Second = R"(\\?\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#2&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})";
const std::string SameSerial = "--simulate=" + Scenario("same_serial.json");

TEST(SameSerial, TheAmbiguityAdviceNamesOnlyWhatTellsThemApart) {
    struct Case {
        std::vector<std::string> arguments;
        std::string scenario;
        std::string advice;
    };
    const Case cases[] = {
        // Named otherwise than by index, only the named devices were probed:
        // their paths tell them apart (an index needs the whole list).
        {{"status", "SAME01"}, SameSerial,
         "\"SAME01\" fits several devices; name it by path (an index probes every device):"},
        {{"status", "usb\\vid_2f1a&pid_0753\\same01"}, SameSerial,
         "fits several devices; name it by path (an index probes every device):"},
        {{"status"}, SameSerial, "several devices are listed, so DEVICE must name one; name it by index or path:"},
        // Names that differ still serve.
        {{"status", "0002"}, "--simulate=" + Scenario("bench.json"),
         "\"0002\" fits several devices; name it by index, path, instance ID or serial:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.advice);
        std::vector<std::string> arguments = {c.scenario};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        ASSERT_FALSE(run.errLines.empty());
        EXPECT_NE(run.errLines.front().find(c.advice), std::string::npos) << run.errLines.front();
    }
}

TEST(SameSerial, RestoreWarnsWhenTheBackupCameFromAnotherPath) {
    const std::string file = ScratchFile("same-serial-backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({SameSerial, "backup", "0", file}).exitCode, 0);

    const ToolRun other = RunTool({SameSerial, "restore", "1", file});
    EXPECT_EQ(other.exitCode, 0);
    EXPECT_EQ(other.errLines, std::vector<std::string>{"qxbridge: " + file + " was made from the device at " + First +
                                                       ", not " + Second +
                                                       ": where two bridges share a serial it may be the other one"});
    const ToolRun json = RunTool({SameSerial, "--json", "restore", "--dry-run", "1", file});
    EXPECT_EQ(nlohmann::json::parse(json.out)["same_path"], false);

    const ToolRun same = RunTool({SameSerial, "--json", "restore", "0", file});
    EXPECT_EQ(same.exitCode, 0);
    EXPECT_TRUE(same.errLines.empty());
    EXPECT_EQ(nlohmann::json::parse(same.out)["same_path"], true);
}

}  // namespace
}  // namespace qx::testing
