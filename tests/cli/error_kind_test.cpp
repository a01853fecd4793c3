// How a run that fails says why: the exit status scripts rely on, and the
// JSON error kind that tells apart what one exit status covers.

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

// The error line is compared in full with these two texts, so they must match what the simulated
// device reports to the letter.
const std::string Enclosure = R"(\\?\scsi#enclosure&ven_qx&prod_ses#0003#{57edcd85-0281-4893-a224-6719f892b1a4})";
const std::string HeldOpen = "The process cannot access the file because it is being used by another process. (32)";

// Puts the global options before the command word and hands the exit status back through
// `exitCode`. Output that is not JSON makes parse throw, which fails the calling test.
nlohmann::json JsonRun(const std::string& scenario, const std::vector<std::string>& arguments, int& exitCode) {
    std::vector<std::string> all = {"--simulate=" + Scenario(scenario), "--json"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const ToolRun run = RunTool(all);
    exitCode = run.exitCode;
    return nlohmann::json::parse(run.out);
}

// A device that cannot be opened is that, whatever the command: not a device
// without a chip code, and nothing --force could help with.
TEST(ErrorKind, ADeviceThatCannotBeOpenedIsSaidSoByEveryCommand) {
    const std::string file = ScratchFile("unopened-backup");
    // A file left by an earlier run would look like a backup written by this one.
    std::remove(file.c_str());
    const std::vector<std::vector<std::string>> commands = {
        {"status", "2"}, {"status", "--prepare-flash", "2"}, {"info", "2"}, {"set", "2", "ses=off"},
        {"set", "--force", "2", "ses=off"}, {"reset", "2"}, {"backup", "2", file},
    };
    for (const std::vector<std::string>& command : commands) {
        SCOPED_TRACE(command[0] + " " + command[1]);
        std::vector<std::string> arguments = {"--simulate=" + Scenario("bench.json")};
        arguments.insert(arguments.end(), command.begin(), command.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.errLines, std::vector<std::string>{"qxbridge: could not open " + Enclosure + ": " + HeldOpen});
        // rfind with position 0 looks only at the start of the line, so this says that no line
        // begins with "chip:".
        for (const std::string& line : run.outLines) EXPECT_NE(line.rfind("chip:", 0), 0u) << line;

        // Goes in behind --simulate and before the command word; the same command then runs a
        // second time, for its JSON document.
        arguments.insert(arguments.begin() + 1, "--json");
        const nlohmann::json document = nlohmann::json::parse(RunTool(arguments).out);
        EXPECT_EQ(document["error_kind"], "not_opened");
        EXPECT_FALSE(document.contains("chip_code"));
    }
    std::ifstream written(file);
    EXPECT_FALSE(written.good()) << "no backup of a device that could not be opened";
}

TEST(ErrorKind, EachFailureHasItsKindAndKeepsItsExitStatus) {
    const std::string existing = ScratchFile("existing");
    std::ofstream(existing) << "kept\n";
    const std::string missing = ScratchFile("missing-backup");
    std::remove(missing.c_str());
    const std::string other = ScratchFile("other-device-backup");
    // `backup` refuses a file that exists with exit status 2, so a leftover would stop the test at
    // the ASSERT below.
    std::remove(other.c_str());
    // The backup is of device 0; restoring it to device 1 is the refused_other_device case.
    ASSERT_EQ(RunTool({"--simulate=" + Scenario("pages.json"), "backup", "0", other}).exitCode, 0);

    struct Case {
        const char* scenario;
        std::vector<std::string> arguments;
        int exitCode;
        const char* kind;
    };
    // Exit status 2 covers kinds from "usage" to "file_exists", and status 1 covers "not_opened",
    // "timed_out" and "device_failed", so the kind has to be compared as well as the number.
    const Case cases[] = {
        {"bench.json", {"set", "0", "uasp=maybe"}, 2, "usage"},
        {"bench.json", {"status"}, 2, "ambiguous_device"},
        {"bench.json", {"status", "0002"}, 2, "ambiguous_device"},
        {"bench.json", {"status", "7"}, 3, "no_device"},
        {"empty_pc.json", {"status"}, 3, "no_device"},
        {"careful_set.json", {"set", "ab12cd34ef03", "uasp=off"}, 2, "refused_unidentified"},
        {"pages.json", {"set", "2", "uasp=off"}, 2, "refused_unchangeable"},
        {"pages.json", {"restore", "1", other}, 2, "refused_other_device"},
        {"cdrom_only_bridge.json", {"set", "0", "cdrom=off"}, 2, "refused_out_of_reach"},
        {"pages.json", {"restore", "0", missing}, 2, "bad_file"},
        {"pages.json", {"backup", "0", existing}, 2, "file_exists"},
        {"bench.json", {"status", "2"}, 1, "not_opened"},
        {"pages.json", {"set", "5", "ses=on"}, 1, "timed_out"},
        {"pages.json", {"set", "3", "ses=on"}, 1, "device_failed"},
        {"careful_set.json", {"set", "0", "uasp=off"}, 1, "device_failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        // No case expects -1, so a status that was never set cannot pass for a right one.
        int exitCode = -1;
        const nlohmann::json document = JsonRun(c.scenario, c.arguments, exitCode);
        EXPECT_EQ(exitCode, c.exitCode);
        // The document repeats the exit status, and it has to agree with the one the process
        // returned.
        EXPECT_EQ(document["exit_status"], c.exitCode);
        EXPECT_EQ(document["error_kind"], c.kind) << document.dump(2);
        EXPECT_TRUE(document["error"].is_string());
    }

    int exitCode = -1;
    const nlohmann::json done = JsonRun("pages.json", {"status", "0"}, exitCode);
    EXPECT_EQ(exitCode, 0);
    // After a success the key is absent, not empty, so a script may test for its presence.
    EXPECT_FALSE(done.contains("error_kind"));
}

}  // namespace
}  // namespace qx::testing
