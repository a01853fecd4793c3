// `get`: the values alone on standard output, in the order asked, for
// scripts; a query that sends nothing that changes the bridge.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace qx::testing {
namespace {

// One bridge, found through its CD-ROM, whose current page has only ses off.
const std::string OneBridge = "--simulate=" + Scenario("cdrom_only_bridge.json");

TEST(GetCommand, PrintsTheValuesAloneOrFailsWithNothingOnStandardOutput) {
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string out;
        std::string error;  // a part of the first line on standard error; empty: none
    };
    const Case cases[] = {
        {{"get", "0", "ses", "CDROM", "auto_power"}, 0, "off\non\non\n", ""},
        // With one bridge listed DEVICE may be left out: a feature's name is a FEATURE.
        {{"get", "uasp"}, 0, "on\n", ""},
        {{"get", "0"}, 2, "", "get needs at least one FEATURE"},
        {{"get", "0", "cdrom", "turbo"}, 2, "", "unknown feature \"turbo\""},
        {{"get", "0", "cdrom", "CDROM"}, 2, "", "feature cdrom is given more than once"},
        {{"get", "0", "cdrom=off"}, 2, "", "unknown feature \"cdrom=off\""},
        {{"get", "5", "cdrom"}, 3, "", "no device \"5\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        std::vector<std::string> arguments = {OneBridge};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.out);
        if (c.error.empty()) {
            EXPECT_TRUE(run.errLines.empty()) << Joined(run.errLines);
        } else {
            ASSERT_FALSE(run.errLines.empty());
            EXPECT_NE(run.errLines.front().find(c.error), std::string::npos) << run.errLines.front();
        }
    }
}

TEST(GetCommand, TheJsonHoldsTheValuesAndTheRunChangesNothing) {
    const std::string trace = ScratchFile("get-trace");
    const ToolRun run = RunTool({OneBridge, "--trace", trace, "--json", "get", "cdrom", "ses"});
    ASSERT_EQ(run.exitCode, 0);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["command"], "get");
    EXPECT_EQ(document["values"], (nlohmann::json{{"cdrom", "on"}, {"ses", "off"}}));
    EXPECT_EQ(document["page"], "current");
    // Reads, and the vendor mode's entry and exit that discovery sends: no
    // page write, no flash command.
    for (const std::string& line : ReadLines(trace)) {
        const bool read = line.starts_with("in [");
        const bool vendorMode = line.starts_with("out [FF 04 51 58 55") || line.starts_with("out [FF 04 51 58 AA");
        EXPECT_TRUE(read || vendorMode) << line;
    }
}

}  // namespace
}  // namespace qx::testing
