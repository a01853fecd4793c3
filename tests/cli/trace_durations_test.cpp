// Command durations in the trace and in -v: timed on the simulated PC's own
// clock, so that they are the same on every run and can be compared whole.

#include <gtest/gtest.h>

#include <regex>

#include "edited_scenario.h"
#include "run_tool.h"

namespace qx::testing {
namespace {

TEST(TraceDurations, EachLineEndsWithItsCommandsTimeOnlyWhenAsked) {
    const std::string scenario = ChipFourBridgeAlone([](nlohmann::json& edited) {
        for (auto& [name, bridge] : edited["bridges"].items()) bridge["slow"] = {{"1A 08 20", 2500}};
    });
    const std::string plainTrace = ScratchFile("trace");
    ASSERT_EQ(RunTool({"--simulate=" + scenario, "--trace", plainTrace, "status", "0"}).exitCode, 0);
    const std::string timedTrace = ScratchFile("trace");
    const ToolRun timed =
        RunTool({"--simulate=" + scenario, "--trace", timedTrace, "--trace-durations", "-v", "status", "0"});
    ASSERT_EQ(timed.exitCode, 0);

    const std::vector<std::string> plain = ReadLines(plainTrace);
    const std::vector<std::string> lines = ReadLines(timedTrace);
    ASSERT_EQ(lines.size(), plain.size());
    ASSERT_FALSE(lines.empty());
    const std::regex duration(R"(\ttime=(\d+)\.(\d{3})ms$)");
    bool slowSeen = false;
    for (std::size_t at = 0; at < lines.size(); ++at) {
        SCOPED_TRACE(lines[at]);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(lines[at], match, duration));
        // Cut at the tab, the line is the one written without durations.
        EXPECT_EQ(lines[at].substr(0, static_cast<std::size_t>(match.position(0))), plain[at]);
        const bool slow = plain[at].starts_with("in [1A 08 20 ");
        slowSeen = slowSeen || slow;
        EXPECT_EQ(match[1].str() + "." + match[2].str(), slow ? "2500.000" : "0.000");
    }
    EXPECT_TRUE(slowSeen);

    std::vector<std::string> shown;
    std::copy_if(timed.errLines.begin(), timed.errLines.end(), std::back_inserter(shown),
                 [](const std::string& line) { return line.starts_with("in [") || line.starts_with("out ["); });
    EXPECT_EQ(shown, lines) << "-v shows each command with its duration, as the timed trace does";
}

}  // namespace
}  // namespace qx::testing
