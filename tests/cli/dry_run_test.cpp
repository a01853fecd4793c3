// A dry run is a rehearsal: it meets every refusal and every failure the
// real run would meet before its first write, with the same exit status and
// error kind, and it writes nothing, file or page.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace qx::testing {
namespace {

struct Outcome {
    int exitCode = -1;
    std::string kind;
};

Outcome JsonOutcome(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin() + 1, "--json");
    const ToolRun run = RunTool(arguments);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    return {run.exitCode, document.value("error_kind", "")};
}

// The built-in Linux desk in place of a scenario file.
constexpr const char* LinuxDesk = "linux";

TEST(DryRun, MeetsEveryRefusalAndFailureTheRunWouldMeetBeforeItsFirstWrite) {
    const std::string existing = ScratchFile("existing-backup");
    std::ofstream(existing) << "kept\n";
    const std::string link = ScratchFile("backup-link");
    // Where links cannot be made (Wine), the cases that name one are left out.
    std::error_code noLinks;
    std::filesystem::create_symlink(existing, link, noLinks);
    const bool linked = !noLinks && std::filesystem::is_symlink(std::filesystem::symlink_status(link));
    const std::string folder = ScratchFile("backup-folder");
    std::filesystem::create_directory(folder);
    const std::string nowhere = ScratchFile("missing-folder") + "/backup.json";
    const std::string missing = ScratchFile("missing-backup");
    const std::string otherDevice = ScratchFile("other-device-backup");
    ASSERT_EQ(RunTool({"--simulate=" + Scenario("pages.json"), "backup", "0", otherDevice}).exitCode, 0);

    struct Case {
        const char* scenario;
        std::vector<std::string> arguments;  // the command word first: --dry-run goes after it
        int exitCode;
        const char* kind;
    };
    const Case cases[] = {
        {"pages.json", {"set", "0", "uasp=maybe"}, 2, "usage"},
        {"bench.json", {"set", "uasp=off"}, 2, "ambiguous_device"},
        {"bench.json", {"set", "7", "uasp=off"}, 3, "no_device"},
        {"stable_index.json", {"set", "2", "u1u2=off"}, 2, "refused_index"},
        {"overrides.json", {"set", "CD0000000003", "uasp=off"}, 2, "refused_unidentified"},
        {"overrides.json", {"set", "D00000000002", "uasp=off"}, 2, "refused_unchangeable"},
        {"overrides.json", {"set", "CD0000000001", "cdrom=off"}, 2, "refused_out_of_reach"},
        {"overrides.json", {"reset", "CD0000000001"}, 2, "refused_out_of_reach"},
        {"pages.json", {"restore", "1", otherDevice}, 2, "refused_other_device"},
        {"pages.json", {"restore", "0", missing}, 2, "bad_file"},
        {"pages.json", {"backup", "0", existing}, 2, "file_exists"},
        {"pages.json", {"backup", "0", link}, 2, "file_exists"},
        {"pages.json", {"backup", "--force", "0", link}, 2, "usage"},
        {"pages.json", {"backup", "0", folder}, 2, "file_exists"},
        {"pages.json", {"backup", "--force", "0", folder}, 2, "usage"},
        {"pages.json", {"backup", "0", nowhere}, 2, "usage"},
        {"bench.json", {"set", "2", "ses=off"}, 1, "not_opened"},
        {"overrides.json", {"set", "D00000000004", "uasp=off"}, 1, "device_failed"},
        {"careful_set.json", {"set", "0", "uasp=off"}, 1, "device_failed"},
        // Bits that carry no feature and that the firmware does not let
        // change are kept, so the write goes through as its rehearsal did.
        {"write_outcomes.json", {"set", "4", "uasp=off"}, 0, ""},
        // A write asked to reset the port meets the reset's refusals first.
        {"pages.json", {"set", "0", "uasp=off", "--reconnect"}, 2, "usage"},
        {LinuxDesk, {"set", "3C4D5E6F7A8B", "u1u2=off", "--reconnect"}, 2, "refused_in_use"},
        {LinuxDesk, {"reset", "3C4D5E6F7A8B", "--reconnect"}, 2, "refused_in_use"},
        {LinuxDesk, {"set", "2A0B1C0D0E10", "uasp=off", "--reconnect"}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        if (!linked && std::find(c.arguments.begin(), c.arguments.end(), link) != c.arguments.end()) continue;
#ifndef __linux__
        if (std::string(c.scenario) == LinuxDesk) continue;  // the simulated Linux desk runs only on Linux
#endif
        std::vector<std::string> real = {std::string(c.scenario) == LinuxDesk ? "--simulate=linux" : "--simulate=" + Scenario(c.scenario)};
        real.insert(real.end(), c.arguments.begin(), c.arguments.end());
        std::vector<std::string> dry = real;
        dry.insert(dry.begin() + 2, "--dry-run");
        const Outcome dryOutcome = JsonOutcome(dry);
        EXPECT_EQ(dryOutcome.exitCode, c.exitCode);
        EXPECT_EQ(dryOutcome.kind, c.kind);
        const Outcome realOutcome = JsonOutcome(real);
        EXPECT_EQ(realOutcome.exitCode, c.exitCode);
        EXPECT_EQ(realOutcome.kind, c.kind);
    }
    EXPECT_EQ(ReadLines(existing), std::vector<std::string>{"kept"});
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(nowhere).parent_path()));
}

}  // namespace
}  // namespace qx::testing
