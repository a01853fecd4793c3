// backup, restore and reset run as processes on a simulated PC: the file,
// what reaches the bridge, and what is refused before anything is written.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Pages = "--simulate=" + Scenario("pages.json");

std::string Text(const std::string& fileName) {
    std::string text;
    for (const std::string& line : ReadLines(fileName)) text += line + "\n";
    return text;
}

void WriteText(const std::string& fileName, const std::string& text) { std::ofstream(fileName, std::ios::binary) << text; }

bool Sent(const std::vector<std::string>& trace, const std::string& cdbStart) {
    return std::any_of(trace.begin(), trace.end(),
                       [&](const std::string& line) { return line.find("[" + cdbStart) != std::string::npos; });
}

std::string Joined(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

TEST(Backup, WritesTheIdentityAndTheFourPages) {
    const std::string file = ScratchFile("backup");
    std::remove(file.c_str());
    const std::string trace = ScratchFile("trace");
    const ToolRun run = RunTool({Pages, "--trace", trace, "backup", "0", file});
    ASSERT_EQ(run.exitCode, 0) << Joined(run.errLines);
    const nlohmann::json backup = nlohmann::json::parse(Text(file));
    EXPECT_EQ(backup["format"], "qxbridge page backup");
    EXPECT_EQ(backup["device"], (nlohmann::json{{"instance_id", "usb\\vid_2f1a&pid_0753\\000000000001"},
                                                {"serial", "000000000001"},
                                                {"chip_code", 26}}));
    EXPECT_EQ(backup["pages"]["current"],
              (nlohmann::json{{"flags", 0x10}, {"mode_data", "0B 00 00 00 20 06 30 00 10 00 00 00"}}));
    EXPECT_EQ(backup["pages"]["changeable"]["flags"], 0xB3);
    EXPECT_EQ(backup["pages"]["default"]["flags"], 0x02);
    EXPECT_EQ(backup["pages"]["saved"]["flags"], 0x10);
    EXPECT_FALSE(Sent(ReadLines(trace), "15 ")) << "a backup writes nothing to the device";
}

TEST(Backup, AnExistingFileIsKeptUnlessForcedAndADryRunWritesNone) {
    const std::string file = ScratchFile("backup");
    WriteText(file, "kept\n");
    const std::string trace = ScratchFile("trace");
    const ToolRun refused = RunTool({Pages, "--trace", trace, "backup", "0", file});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(Joined(refused.errLines), "qxbridge: " + file + " exists; --force replaces it\n");
    EXPECT_EQ(Text(file), "kept\n");
    EXPECT_FALSE(Sent(ReadLines(trace), "1A ")) << "refused before the device is asked";

    const ToolRun dryRun = RunTool({Pages, "backup", "--dry-run", "0", file});
    EXPECT_EQ(dryRun.exitCode, 0);
    EXPECT_EQ(Text(file), "kept\n");
    EXPECT_NE(dryRun.out.find("\"serial\": \"000000000001\""), std::string::npos) << dryRun.out;

    const ToolRun forced = RunTool({Pages, "backup", "--force", "0", file});
    EXPECT_EQ(forced.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(Text(file))["device"]["serial"], "000000000001");
}

}  // namespace
}  // namespace qx::testing
