// What the tool says where a user looks for it: a failed bridge among many
// keeps its block, defaults that fail the page check are no flags, JSON
// tells saved changes from unsaved ones, "no device" is an error, and a
// quiet run still warns before it writes.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Enclosure = R"(\\?\scsi#enclosure&ven_qx&prod_ses#0003#{57edcd85-0281-4893-a224-6719f892b1a4})";
const std::string HeldOpen = "The process cannot access the file because it is being used by another process. (32)";

bool Holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// bench.json's enclosure device cannot be opened: its block says so, and
// the error names it among the bridges.
TEST(Messages, StatusAllKeepsAFailedBridgesBlockAndNamesIt) {
    const ToolRun run = RunTool({"--simulate=" + Scenario("bench.json"), "status", "--all"});
    EXPECT_EQ(run.exitCode, 1);
    const auto block = std::find(run.outLines.begin(), run.outLines.end(), "device: 2 <SES device><<" + Enclosure + ">>");
    ASSERT_NE(block, run.outLines.end()) << run.out;
    ASSERT_GE(run.outLines.end() - block, 3) << run.out;
    EXPECT_EQ(block[1], "path: " + Enclosure);
    EXPECT_EQ(block[2], "failed: could not open " + Enclosure + ": " + HeldOpen);
    ASSERT_FALSE(run.errLines.empty());
    EXPECT_EQ(run.errLines.back(), "qxbridge: status failed on 1 of 3 bridges (" + Enclosure + ")");
}

// careful_set.json's first bridge answers every page control with page 0x21.
TEST(Messages, ResetShowsNoDefaultFlagsFromAMalformedPage) {
    const ToolRun run = RunTool({"--simulate=" + Scenario("careful_set.json"), "reset", "0"});
    EXPECT_EQ(run.exitCode, 1);
    for (const std::string& line : run.outLines) EXPECT_NE(line.rfind("default flags", 0), 0u) << line;
    EXPECT_EQ(run.errLines, std::vector<std::string>{
                                "qxbridge: the page read is no well-formed configuration page (page code byte 0x21, "
                                "not page 0x20) when the default values were read; nothing was written"});
}

TEST(Messages, JsonTellsChangesThatOutlastAReplugFromThoseLostAtPowerOff) {
    const struct {
        std::vector<std::string> options;
        nlohmann::json replug;
        nlohmann::json lost;
    } cases[] = {
        {{}, {"uasp"}, nlohmann::json::array()},
        {{"--no-save"}, nlohmann::json::array(), {"u1u2", "uasp"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.options));
        std::vector<std::string> arguments = {"--simulate=" + Scenario("pages.json"), "--json", "set", "1",
                                              "uasp=off", "u1u2=off"};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const nlohmann::json document = nlohmann::json::parse(RunTool(arguments).out);
        EXPECT_EQ(document["takes_effect_on_replug"], c.replug) << document.dump(2);
        EXPECT_EQ(document["lost_at_power_off"], c.lost) << document.dump(2);
    }
}

TEST(Messages, NoDeviceIsAnErrorOnStandardErrorAlone) {
    for (const std::vector<std::string>& command : {std::vector<std::string>{"list"}, {"status", "--all"}}) {
        SCOPED_TRACE(command[0]);
        std::vector<std::string> arguments = {"--simulate=" + Scenario("empty_pc.json")};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 3);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.errLines, std::vector<std::string>{"qxbridge: no device found (No available device!!!)"});
    }
}

// bench.json's first bridge holds the mounted volume E:.
TEST(Messages, QuietKeepsTheWarningsBeforeAWrite) {
    const std::string inUse = "the device is in use (volume E: mounted); ";
    const ToolRun write = RunTool({"--simulate=" + Scenario("bench.json"), "-q", "set", "0", "uasp=off"});
    EXPECT_EQ(write.exitCode, 0);
    EXPECT_TRUE(write.outLines.empty()) << write.out;
    EXPECT_TRUE(Holds(write.errLines, "qxbridge: " + inUse + "writing its bridge's page all the same"))
        << Joined(write.errLines);
    const ToolRun dryRun = RunTool({"--simulate=" + Scenario("bench.json"), "-q", "set", "--dry-run", "0", "uasp=off"});
    EXPECT_TRUE(dryRun.errLines.empty()) << Joined(dryRun.errLines);
}

}  // namespace
}  // namespace qx::testing
