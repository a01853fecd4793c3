// `info` on bridges whose reads fail: a failure of what the output rests on
// (the chip identification, the current page) fails the run and names the
// step; any other read's failure shows in its own field.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

TEST(InfoFailure, TheStepsTheOutputRestsOnFailTheRun) {
    struct Case {
        const char* device;
        std::vector<std::string> err;  // standard error, whole
        const char* error;              // the JSON "error" begins so
        const char* chipLine;
        const char* flagsLine;
        nlohmann::json current;  // the current page's flags in JSON; null: failed
    };
    const Case cases[] = {
        {"1",
         {"qxbridge: identifying the chip failed: INQUIRY ended with CHECK CONDITION"},
         "identifying the chip failed: INQUIRY", "chip: 0 (not identified)",
         "flags       0x00      0xB3        0x00      0x00", 0x00},
        {"0",
         {"qxbridge: reading the current page failed: MODE SENSE(6) ended with CHECK CONDITION: Illegal Request: "
          "Invalid command operation code"},
         "reading the current page failed: MODE SENSE(6)", "chip: 26 (k753; INQUIRY identifier \"k753\")",
         "flags       failed    0xB3        0x00      0x00", nullptr},
        {"2",
         {"qxbridge: reading the current page failed: MODE SENSE(6) ended with CHECK CONDITION: Illegal Request: "
          "Invalid command operation code",
          "qxbridge: identifying the chip failed: INQUIRY ended with CHECK CONDITION"},
         "identifying the chip failed: INQUIRY", "chip: 0 (not identified)",
         "flags       failed    0xB3        0x00      0x00", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string scenario = "--simulate=" + Scenario("info_failures.json");
        const ToolRun run = RunTool({scenario, "info", c.device});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errLines, c.err);
        // What could be read is still shown, the failed column as failed.
        EXPECT_NE(std::find(run.outLines.begin(), run.outLines.end(), c.chipLine), run.outLines.end()) << run.out;
        EXPECT_NE(std::find(run.outLines.begin(), run.outLines.end(), c.flagsLine),
                  run.outLines.end())
            << run.out;

        const ToolRun json = RunTool({scenario, "--json", "info", c.device});
        EXPECT_EQ(json.exitCode, 1);
        const nlohmann::json document = nlohmann::json::parse(json.out);
        EXPECT_EQ(document["exit_status"], 1);
        EXPECT_EQ(document["error"].get<std::string>().rfind(c.error, 0), 0u) << document["error"];
        EXPECT_EQ(document["error_kind"], "device_failed");
        EXPECT_EQ(document["pages"], (nlohmann::json{{"current", c.current}, {"changeable", 0xB3}, {"default", 0x00},
                                                     {"saved", 0x00}}));
    }
}

// A bridge that answers the identification and the current page but not
// every other read is shown as it is, and the run succeeds.
TEST(InfoFailure, OtherReadsFailPerField) {
    const ToolRun run = RunTool({"--simulate=" + Scenario("info.json"), "--json", "info", "0"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errLines.empty());
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_FALSE(document.contains("error"));
    EXPECT_TRUE(document["pages"]["saved"].is_null());
    EXPECT_TRUE(document["chip_revision"].is_null());
}

}  // namespace
}  // namespace qx::testing
