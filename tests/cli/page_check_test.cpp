// The configuration page as status shows it under each page control, and the
// one page check that every command reading or loading a page makes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

// Device 2 of pages.json: current 0x00, changeable 0xA3 (uasp locked), default 0x10, saved 0x00.
TEST(Status, LabelsEachPageControlAndShowsTheMaskAsWhatMayChange) {
    // A set bit in the flags means a feature is off, but in the changeable mask it means the
    // feature may change. So 0x10 prints "uasp: off" with the rest on, and 0xA3, in which the bit
    // 0x10 is clear, prints "no" for uasp and "yes" for the others.
    const struct {
        const char* pageControl;
        std::vector<std::string> lines;  // after the chip line
    } cases[] = {
        {"0", {"page: current values", "flags: 0x00", "auto-power: on", "u1u2: on", "uasp: on", "cdrom: on", "ses: on"}},
        {"1",
         {"page: changeable values", "flags: 0xA3", "auto-power: can change: yes", "u1u2: can change: yes",
          "uasp: can change: no", "cdrom: can change: yes", "ses: can change: yes"}},
        {"2", {"page: default values", "flags: 0x10", "auto-power: on", "u1u2: on", "uasp: off", "cdrom: on", "ses: on"}},
        {"3", {"page: saved values", "flags: 0x00", "auto-power: on", "u1u2: on", "uasp: on", "cdrom: on", "ses: on"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pageControl);
        const ToolRun run =
            RunTool({"--simulate=" + Scenario("pages.json"), "status", "--page-control", c.pageControl, "2"});
        EXPECT_EQ(run.exitCode, 0);
        // The whole line has to match. The ASSERT below is needed because chip + 1 would step past
        // the end if the line were absent.
        const auto chip = std::find(run.outLines.begin(), run.outLines.end(), "chip: 26 (k753)");
        ASSERT_NE(chip, run.outLines.end()) << run.out;
        // The page's lines; the host view's lines follow them.
        const auto host = std::find_if(chip, run.outLines.end(),
                                       [](const std::string& line) { return line.rfind("host: ", 0) == 0; });
        // The slice is compared as a whole, so an extra line, a lacking one or another order fails
        // too. Without a host line it would run to the end of the output.
        EXPECT_EQ(std::vector<std::string>(chip + 1, host), c.lines);
    }

    const auto document = [](const char* pageControl) {
        return nlohmann::json::parse(
            RunTool({"--simulate=" + Scenario("pages.json"), "--json", "status", "--page-control", pageControl, "2"}).out);
    };
    // The mask has a key of its own, in which a set bit gives true; under features a set bit gives
    // false, as uasp does for the default flags 0x10.
    const nlohmann::json mask = document("1");
    EXPECT_EQ(mask["page"], "changeable");
    EXPECT_EQ(mask["changeable"], (nlohmann::json{{"auto_power", true}, {"u1u2", true}, {"uasp", false},
                                                  {"cdrom", true}, {"ses", true}}));
    EXPECT_FALSE(mask.contains("features")) << "a mask bit is no feature switched off";
    const nlohmann::json defaults = document("2");
    EXPECT_EQ(defaults["page"], "default");
    EXPECT_EQ(defaults["features"]["uasp"], false);
    EXPECT_FALSE(defaults.contains("changeable"));
}

// Device 0 of careful_set.json answers every MODE SENSE with page code 0x21.
TEST(PageCheck, EveryCommandThatReadsAPageRefusesAMalformedOne) {
    // Used twice: the first line on standard error has to begin with these words after the tool's
    // name, and the error in the JSON document has to equal them.
    const std::string words = "the page read is no well-formed configuration page (page code byte 0x21, not page 0x20)";
    // Removed before the runs, so that a file found after them can only come from the backup row.
    const std::string file = ScratchFile("malformed-backup");
    std::remove(file.c_str());
    // info is expected to print its table even so, with "malformed" in the flags row and a dash
    // for a feature, and to fail all the same.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> out;  // lines standard output holds
    } cases[] = {
        {{"status", "0"}, {}},
        {{"status", "--page-control", "1", "0"}, {}},
        {{"info", "0"}, {"flags       malformed malformed   malformed malformed", "uasp        -         -           -         -"}},
        {{"backup", "0", file}, {}},
        {{"set", "0", "uasp=off"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.front());
        std::vector<std::string> arguments = {"--simulate=" + Scenario("careful_set.json")};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 1) << run.out;
        // errLines[0] is read next, so an empty list has to end the test here.
        ASSERT_FALSE(run.errLines.empty());
        EXPECT_EQ(run.errLines[0].find("qxbridge: " + words), 0u) << run.errLines[0];
        // Whole lines are looked for, so the padding between the columns counts.
        for (const std::string& line : c.out) {
            EXPECT_NE(std::find(run.outLines.begin(), run.outLines.end(), line), run.outLines.end()) << line << "\n"
                                                                                                      << run.out;
        }
        // rfind from position 0 looks only at the start of a line. The colon matters: the row
        // "flags       malformed" that info has to print does not begin with "flags:".
        for (const std::string& line : run.outLines) {
            EXPECT_NE(line.rfind("flags:", 0), 0u) << "no flags of a malformed page are shown: " << line;
            EXPECT_NE(line.rfind("flags before:", 0), 0u) << "no flags of a malformed page are shown: " << line;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(file)) << "no backup of a malformed page";

    const nlohmann::json info =
        nlohmann::json::parse(RunTool({"--simulate=" + Scenario("careful_set.json"), "--json", "info", "0"}).out);
    // The page stays in the document as null, and page_problems gives the reason under the same
    // name, without the sentence that error puts around it.
    EXPECT_EQ(info["pages"]["current"], nullptr);
    EXPECT_EQ(info["page_problems"]["current"], "page code byte 0x21, not page 0x20");
    EXPECT_EQ(info["error"], words);
}

// Makes a good backup of device 0, spoils one page in a copy of it and restores that onto the same
// device, so the page is the only thing to refuse.
TEST(PageCheck, RestoreRefusesABackupWhosePageIsMalformed) {
    const std::string pages = "--simulate=" + Scenario("pages.json");
    const std::string good = ScratchFile("backup");
    std::remove(good.c_str());
    ASSERT_EQ(RunTool({pages, "backup", "0", good}).exitCode, 0);
    for (const char* page : {"current", "saved"}) {
        SCOPED_TRACE(page);
        std::ifstream in(good);
        // The good backup is read anew in each round, so one page is malformed at a time and a
        // check that looked at only one of them would fail a round.
        nlohmann::json backup = nlohmann::json::parse(in);
        std::string modeData = backup["pages"][page]["mode_data"];
        // Turns the byte 20 into 21 and keeps the 06 behind it. Searching for both bytes avoids
        // stopping at another 20, and if they are not there find gives npos and replace throws.
        modeData.replace(modeData.find("20 06"), 2, "21");
        backup["pages"][page]["mode_data"] = modeData;
        const std::string file = ScratchFile("page-21-backup");
        // The unnamed stream is destroyed at the end of this statement, so the file is flushed and
        // closed before the tool reads it.
        std::ofstream(file, std::ios::binary) << backup.dump(2);

        const std::string trace = ScratchFile("trace");
        std::remove(trace.c_str());  // a run refused before tracing leaves none
        const ToolRun run = RunTool({pages, "--trace", trace, "restore", "0", file});
        // A bad file, found before anything is sent.
        EXPECT_EQ(run.exitCode, 2);
        // Compares all of standard error, so a second line would fail; the message has to name the
        // place in the file, such as $.pages.saved.mode_data.
        EXPECT_EQ(Joined(run.errLines), "qxbridge: bad backup file " + file + ": $.pages." + page +
                                            ".mode_data: the page read is no well-formed configuration page (page "
                                            "code byte 0x21, not page 0x20); nothing was sent\n");
        EXPECT_TRUE(ReadLines(trace).empty());
    }
}

}  // namespace
}  // namespace qx::testing
