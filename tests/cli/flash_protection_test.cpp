// A write to a bridge whose flash is prepared leaves the flash's block
// protection as it was found: the status register is read before the
// release and written back after the page, and checked.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

// Matched as the start of a trace line. It runs on through "ok", so a status read that failed does
// not count as the check after a restore.
const std::string StatusRead = "in [FF 04 12 00 00 00 00 00 00 00 00 00] len=2 ok";
// Stops right before the data, so one prefix finds a status write whatever bytes it carries; Steps
// adds the data back.
const std::string StatusWrite = "out [FF 04 20 02 00 01 00 00 00 00 00 00] len=2 data=";
// The start of a MODE SELECT(6), opcode 0x15, with a 12-byte (0x0C) parameter list.
const std::string PageWrite = "out [15 11 00 00 0C 00]";

// The status writes (with their data) and page writes of a trace, in order.
std::vector<std::string> Steps(const std::vector<std::string>& trace) {
    std::vector<std::string> steps;
    for (const std::string& line : trace) {
        // "[01 9C]" is seven characters, so the cut keeps the two data bytes and drops the rest of
        // the line.
        if (line.rfind(StatusWrite, 0) == 0) steps.push_back(line.substr(0, StatusWrite.size() + 7));
        // The bare prefix stands for the page write: its data is not compared, and the page write
        // that fails on device 3 still counts as a step.
        if (line.rfind(PageWrite, 0) == 0) steps.push_back(PageWrite);
    }
    return steps;
}

TEST(FlashProtection, AWriteLeavesTheFlashAsItWasFound) {
    struct Case {
        const char* name;
        const char* device;
        int exitCode;
        std::string protectionLine;
        std::string err;                 // standard error, whole; empty: none
        std::vector<std::string> steps;  // status and page writes, in order
        // Compared key by key: the keys named here must match, and others in the JSON are not
        // looked at.
        nlohmann::json flash;            // the JSON's restore keys
        const char* errorKind;           // none: the run succeeds
    };
    // The second data byte is the value meant for the status register: 0x00 releases it, the value
    // found restores it. With 0x9C found, the steps are [01 00], the page, [01 9C]. On device 1
    // the page is written but the register still reads 0x00 instead of 0x1C, so the run ends with
    // 1. Device 2 has no steps because the register read fails before the release.
    const Case cases[] = {
        {"released, written and restored, every bit as found", "0", 0, "flash protection: released, restored", "",
         {StatusWrite + "[01 00]", PageWrite, StatusWrite + "[01 9C]"},
         {{"protection", "released"}, {"restore", "restored"}, {"status_found", 0x9C}, {"status_after", 0x9C}},
         nullptr},
        {"a flash that takes no second status write is left unprotected", "1", 1,
         "flash protection: released, not restored (its status register reads 0x00, found 0x1C)",
         "qxbridge: the flash's block protection could not be put back: the flash is left unprotected (its status "
         "register reads 0x00, found 0x1C)",
         {StatusWrite + "[01 00]", PageWrite, StatusWrite + "[01 1C]"},
         {{"protection", "released"}, {"restore", "failed"}, {"status_found", 0x1C}, {"status_after", 0x00}},
         "flash_unprotected"},
        {"a status register that cannot be read is not released, and nothing is written", "2", 1,
         "flash protection: not released (the status register read failed)",
         "qxbridge: reading the flash's status register failed, so its block protection could not be put back after "
         "the write: it was not released, and nothing was written: vendor command: read flash status ended with CHECK "
         "CONDITION",
         {}, {{"protection", "not_released"}}, "device_failed"},
        {"a failed page write still puts the protection back, and says both", "3", 1,
         "flash protection: released, not restored (its status register reads 0x00, found 0x1C)",
         "qxbridge: writing the configuration page failed: MODE SELECT(6) ended with CHECK CONDITION: Illegal Request: "
         "Invalid command operation code; the flash's block protection could not be put back: the flash is left "
         "unprotected (its status register reads 0x00, found 0x1C)",
         {StatusWrite + "[01 00]", PageWrite, StatusWrite + "[01 1C]"},
         {{"protection", "released"}, {"restore", "failed"}}, "flash_unprotected"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scenario = "--simulate=" + Scenario("flash_protection.json");
        const std::string trace = ScratchFile("trace");
        const ToolRun run = RunTool({scenario, "--trace", trace, "set", c.device, "uasp=off"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(std::find(run.outLines.begin(), run.outLines.end(), c.protectionLine), run.outLines.end()) << run.out;
        EXPECT_EQ(run.errLines, c.err.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.err});
        const std::vector<std::string> sent = ReadLines(trace);
        // Equality covers order and number, so an extra write, or a restore sent ahead of the
        // page, fails here too.
        EXPECT_EQ(Steps(sent), c.steps);
        // A status read checks the last status write.
        const auto startsWith = [](const std::string& start) {
            return [start](const std::string& line) { return line.rfind(start, 0) == 0; };
        };
        // Searched from the end, so the range from rbegin up to lastWrite holds the lines sent
        // after the last status write. A read made before the restore cannot pass for the check.
        const auto lastWrite = std::find_if(sent.rbegin(), sent.rend(), startsWith(StatusWrite));
        // Without a status write lastWrite is rend, the range would be the whole trace, and there
        // is no restore to check.
        if (!c.steps.empty()) {
            EXPECT_TRUE(std::any_of(sent.rbegin(), lastWrite, startsWith(StatusRead)));
        }

        // This run repeats the write from the same scenario and expects the same status_found, so
        // nothing the first run changed may carry over.
        const ToolRun json = RunTool({scenario, "--json", "set", c.device, "uasp=off"});
        const nlohmann::json document = nlohmann::json::parse(json.out);
        for (const auto& [key, value] : c.flash.items()) EXPECT_EQ(document["flash"][key], value) << key;
        // A missing error_kind reads as null here, which is what a case without an errorKind
        // expects.
        EXPECT_EQ(document.value("error_kind", nlohmann::json()), c.errorKind != nullptr ? nlohmann::json(c.errorKind) : nlohmann::json());
    }
}

}  // namespace
}  // namespace qx::testing
