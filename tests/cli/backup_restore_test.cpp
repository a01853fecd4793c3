// backup, restore and reset run as processes on a simulated PC: the file,
// what reaches the bridge, and what is refused before anything is written.

#include <gtest/gtest.h>

#include <optional>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "edited_scenario.h"
#include "run_tool.h"
#include "sim/demo_pc.h"

namespace qx::testing {
namespace {

// Device 0 of this scenario starts with current and saved flags 0x10, default flags 0x02 and
// changeable mask 0xB3. A run without --state starts from these values again, so tests that need a
// change to last from one run to the next pass a state file.
const std::string Pages = "--simulate=" + Scenario("pages.json");

// Reads a file back as lines, each ended with a newline, so a file written as "kept\n" compares
// equal to that text.
std::string Text(const std::string& fileName) { return Joined(ReadLines(fileName)); }

// Looks for a traced line with a bracketed byte list that starts with the given bytes. The bracket
// keeps a 15 in the middle of a command or its data from counting as MODE SELECT(6). The callers'
// short starts are SCSI operation codes: "15 " for MODE SELECT(6), "1A " for MODE SENSE(6) and "03
// " for REQUEST SENSE; the space closes the byte.
bool Sent(const std::vector<std::string>& trace, const std::string& cdbStart) {
    return std::any_of(trace.begin(), trace.end(),
                       [&](const std::string& line) { return line.find("[" + cdbStart) != std::string::npos; });
}

TEST(Backup, WritesTheIdentityAndTheFourPages) {
    const std::string file = ScratchFile("backup");
    // A file left from an earlier run would make the backup refuse with exit code 2, as it is not
    // forced here.
    std::remove(file.c_str());
    const std::string trace = ScratchFile("trace");
    const ToolRun run = RunTool({Pages, "--trace", trace, "backup", "0", file});
    ASSERT_EQ(run.exitCode, 0) << Joined(run.errLines);
    const nlohmann::json backup = nlohmann::json::parse(Text(file));
    EXPECT_EQ(backup["format"], "qxbridge page backup");
    // Compares the whole object, so a key added to or dropped from the device's identity fails
    // here as well as a changed value.
    EXPECT_EQ(backup["device"], (nlohmann::json{{"instance_id", "usb\\vid_2f1a&pid_0753\\000000000001"},
                                                {"serial", "000000000001"},
                                                {"chip_code", 26},
                                                {"path", "\\\\?\\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#000000000001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"}}));
    // The flags are byte 8 of the mode data, counted from 0, and are stored a second time as a
    // number; restore refuses a file where the two disagree. The first byte, 0B, is the mode data
    // length: 11 bytes follow it, 12 in all.
    EXPECT_EQ(backup["pages"]["current"],
              (nlohmann::json{{"flags", 0x10}, {"mode_data", "0B 00 00 00 20 06 30 00 10 00 00 00"}}));
    EXPECT_EQ(backup["pages"]["changeable"]["flags"], 0xB3);
    EXPECT_EQ(backup["pages"]["default"]["flags"], 0x02);
    EXPECT_EQ(backup["pages"]["saved"]["flags"], 0x10);
    EXPECT_FALSE(Sent(ReadLines(trace), "15 ")) << "a backup writes nothing to the device";
}

// One file goes through four runs in turn. It must still hold its first text after the plain
// refusal and after the forced dry run, and only the last run, forced and not dry, may replace it.
TEST(Backup, AnExistingFileIsKeptUnlessForcedAndADryRunWritesNone) {
    const std::string file = ScratchFile("backup");
    WriteText(file, "kept\n");
    const std::string trace = ScratchFile("trace");
    const ToolRun refused = RunTool({Pages, "--trace", trace, "backup", "0", file});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(Joined(refused.errLines), "qxbridge: " + file + " exists; --force replaces it\n");
    EXPECT_EQ(Text(file), "kept\n");
    // No MODE SENSE(6) in the trace means that the file is checked before the pages are read, so a
    // refused backup costs the device nothing.
    EXPECT_FALSE(Sent(ReadLines(trace), "1A ")) << "refused before the device is asked";

    // The dry run meets the refusal the run would meet; with --force it shows what would replace the file.
    const ToolRun dryRun = RunTool({Pages, "backup", "--dry-run", "0", file});
    EXPECT_EQ(dryRun.exitCode, 2);
    EXPECT_EQ(Joined(dryRun.errLines), "qxbridge: " + file + " exists; --force replaces it\n");
    const ToolRun forcedDryRun = RunTool({Pages, "backup", "--dry-run", "--force", "0", file});
    EXPECT_EQ(forcedDryRun.exitCode, 0);
    EXPECT_EQ(Text(file), "kept\n");
    // A forced dry run prints the backup it would have written, which is why the serial is looked
    // for in standard output and not in the file.
    EXPECT_NE(forcedDryRun.out.find("\"serial\": \"000000000001\""), std::string::npos) << forcedDryRun.out;
    EXPECT_EQ(Joined(forcedDryRun.errLines), "qxbridge: forced: " + file +
                                                 " exists; a run without --dry-run replaces it, as --force asks\n");

    const ToolRun forced = RunTool({Pages, "backup", "--force", "0", file});
    EXPECT_EQ(forced.exitCode, 0);
    EXPECT_EQ(nlohmann::json::parse(Text(file))["device"]["serial"], "000000000001");
}

// "-" as FILE: the backup alone on standard output (the lines that tell of
// the run go to standard error), and restore reading it from standard input.
TEST(Backup, DashIsStandardOutputForBackupAndStandardInputForRestore) {
    // The state file carries the change made between backup and restore. Without it the restore
    // would meet the scenario's own flags, equal to the backup's, and have nothing to do.
    const std::string state = ScratchFile("state");
    std::remove(state.c_str());
    // A stray file named "-" from an earlier run would make the check for its absence below fail.
    std::remove("-");
    const ToolRun backup = RunTool({Pages, "backup", "0", "-"});
    ASSERT_EQ(backup.exitCode, 0) << Joined(backup.errLines);
    // Parsing the whole of standard output also proves that nothing else was printed there: a line
    // about the run next to the document would make the parse throw.
    EXPECT_EQ(nlohmann::json::parse(backup.out)["pages"]["current"]["flags"], 0x10) << backup.out;
    EXPECT_NE(Joined(backup.errLines).find("written: standard output"), std::string::npos) << Joined(backup.errLines);
    EXPECT_FALSE(std::filesystem::exists("-")) << "no file of that name was made";

    const std::string piped = ScratchFile("piped");
    WriteText(piped, backup.out);
    // Takes the flags from 0x10 to 0x00, so that the restore has the uasp bit to put back.
    ASSERT_EQ(RunTool({Pages, "--state", state, "set", "0", "uasp=on"}).exitCode, 0);
    // The second argument names the file that the tool gets as its standard input.
    const ToolRun restore = RunTool({Pages, "--state", state, "restore", "0", "-"}, piped);
    EXPECT_EQ(restore.exitCode, 0) << Joined(restore.errLines);
    EXPECT_TRUE(std::find(restore.outLines.begin(), restore.outLines.end(), "uasp: on -> off") != restore.outLines.end())
        << restore.out;

    // With --json the run's report would need standard output too, and two documents cannot share
    // it, so the combination is refused as a usage error.
    const ToolRun json = RunTool({Pages, "--json", "backup", "0", "-"});
    EXPECT_EQ(json.exitCode, 2);
    EXPECT_NE(Joined(json.errLines).find("backup to - (standard output) does not go with --json"), std::string::npos)
        << Joined(json.errLines);
}

// One run of the tool and all that is checked about it. Across these cases exit code 0 means done,
// 1 that a command or an open failed on the way, and 2 that the tool itself refused before writing
// anything.
struct WriteCase {
    const char* name;
    std::string scenario;
    // Follows --simulate and --trace on the command line, so a case may begin with further global
    // options such as --state.
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> out;  // whole lines, in this order
    std::string err;               // text standard error holds; empty: it stays empty
    bool written;                  // a MODE SELECT went on the wire
    bool requestSense = true;      // a REQUEST SENSE went on the wire
    ScenarioEdit edit = {};        // the scenario changed for this case alone
};

// The same bridges with their sense data given with the CHECK CONDITION.
const ScenarioEdit SenseWithStatus = [](nlohmann::json& scenario) { scenario["senseWithStatus"] = true; };

// Runs one case and checks its exit code, its output, its errors and the commands that the trace
// shows. The cases do not wait for each other: whether one starts from an earlier one's result
// depends on whether its arguments name a state file.
void CheckWrite(const WriteCase& c) {
    SCOPED_TRACE(c.name);
    const std::string trace = ScratchFile("trace");
    // A case with an edit runs on a changed copy of its scenario; the others use the file as it
    // stands.
    const std::string scenario = c.edit ? EditedScenario(c.scenario, c.edit) : Scenario(c.scenario);
    std::vector<std::string> arguments = {"--simulate=" + scenario, "--trace", trace};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << Joined(run.errLines);
    auto at = run.outLines.begin();
    for (const std::string& line : c.out) {
        // Each search starts where the last line was found, which enforces the order while letting
        // other lines stand in between. Once a line is missing, the position stays at the end and
        // the lines after it are reported as missing too.
        at = std::find(at, run.outLines.end(), line);
        EXPECT_NE(at, run.outLines.end()) << "missing or out of order: " << line << "\n" << run.out;
    }
    if (c.err.empty()) {
        // A case that names no error text demands silence, so an unexpected warning fails it even
        // when the exit code is right.
        EXPECT_TRUE(run.errLines.empty()) << Joined(run.errLines);
    } else {
        EXPECT_NE(Joined(run.errLines).find(c.err), std::string::npos) << Joined(run.errLines);
    }
    const std::vector<std::string> sent = ReadLines(trace);
    EXPECT_EQ(Sent(sent, "15 "), c.written) << Joined(sent);
    // Only false is checked against the trace; the default, true, makes no demand, so successful
    // runs that send no REQUEST SENSE can leave it alone.
    if (!c.requestSense) {
        EXPECT_FALSE(Sent(sent, "03 ")) << Joined(sent);
    }
}

// The firmware's changeable mask, features already as wanted, and failures
// in words: the same for set and reset, which share the write.
TEST(FeatureWrite, MaskUnchangedFeaturesAndFailuresInWords) {
    // A set flag bit turns its feature off: 0x10 is uasp, 0x02 cdrom and 0x01 ses. Device 0 starts
    // at 0x10, so uasp=off changes nothing, while cdrom=off gives 0x10 | 0x02 = 0x12, the ninth
    // byte of the parameter list. Its reset writes the default 0x02, which turns uasp on and cdrom
    // off. In the command, 11 carries the save-pages bit and 0C is the length of the list, 12
    // bytes.
    const WriteCase cases[] = {
        {"a feature the firmware does not let change", "pages.json", {"set", "2", "uasp=off"}, 2,
         {"uasp: on (off refused: the firmware does not let it change)"},
         "uasp cannot be changed on this bridge's firmware; nothing was written", false},
        {"one refused change keeps the others from being written", "pages.json",
         {"set", "2", "u1u2=off", "uasp=off"}, 2,
         {"u1u2: on (off not written: uasp is refused)", "uasp: on (off refused: the firmware does not let it change)"},
         "uasp cannot be changed on this bridge's firmware; nothing was written", false},
        {"forced, and the bridge refuses it", "pages.json", {"set", "--force", "2", "uasp=off"}, 1,
         {"uasp: on -> off (forced: the firmware marks it unchangeable)"},
         "writing the configuration page failed: MODE SELECT(6) ended with CHECK CONDITION: Illegal Request: "
         "Invalid field in parameter list",
         true},
        {"already as wanted: nothing written", "pages.json", {"set", "0", "uasp=off"}, 0,
         {"uasp: off (unchanged)", "nothing to change: nothing was written"}, "", false},
        {"one unchanged, one changed", "pages.json", {"set", "0", "uasp=off", "cdrom=off"}, 0,
         {"uasp: off (unchanged)", "cdrom: on -> off",
          "sent: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 12 00 00 00]",
          "saved flags: 0x12"},
         "", true},
        {"current as wanted, saved not: written to save it", "pages.json", {"set", "6", "uasp=off"}, 0,
         {"uasp: off (unchanged)", "the saved page differs: written again to save it", "saved flags: 0x10"}, "",
         true},
        {"current as wanted and not to be saved", "pages.json", {"set", "--no-save", "6", "uasp=off"}, 0,
         {"nothing to change: nothing was written"}, "", false},
        {"a bulk-only bridge's refusal with its sense", "pages.json", {"set", "3", "ses=on"}, 1, {},
         "writing the configuration page failed: MODE SELECT(6) ended with CHECK CONDITION: Illegal Request: "
         "Invalid command operation code",
         true},
        {"a UASP bridge is sent no REQUEST SENSE", "pages.json", {"set", "4", "ses=on"}, 1, {},
         "qxbridge: writing the configuration page failed: MODE SELECT(6) ended with CHECK CONDITION\n", true,
         false},
        {"a time-out", "pages.json", {"set", "5", "ses=on"}, 1, {},
         "writing the configuration page failed: MODE SELECT(6) timed out", true},
        {"sense that came with the status", "pages.json", {"set", "3", "ses=on"}, 1, {},
         "MODE SELECT(6) ended with CHECK CONDITION: Illegal Request: Invalid command operation code", true, true,
         SenseWithStatus},
        {"a path another program holds open", "bench.json", {"status", "2"}, 1, {},
         "could not open \\\\?\\scsi#enclosure&ven_qx&prod_ses#0003#{57edcd85-0281-4893-a224-6719f892b1a4}: The "
         "process cannot access the file because it is being used by another process. (32)",
         false},
        {"reset writes the defaults", "pages.json", {"reset", "0"}, 0,
         {"default flags: 0x02", "uasp: off -> on", "cdrom: on -> off", "flags: 0x02", "saved flags: 0x02"}, "",
         true},
        {"reset of a default the firmware does not let change", "pages.json", {"reset", "2"}, 2, {},
         "uasp cannot be changed on this bridge's firmware", false},
        {"reset as a dry run", "pages.json", {"reset", "--dry-run", "0"}, 0,
         {"would send: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 02 00 00 00]",
          "page: current values, unchanged (dry run)", "flags: 0x10"},
         "", false},
        {"a write the bridge reports as failed, though it took effect", "write_outcomes.json", {"set", "0", "uasp=off"},
         1,
         {"sent: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 10 00 00 00]",
          "the bridge reported a failure, but the page read back holds 0x10, the flags written",
          "page: current values, read back", "flags: 0x10", "uasp: off"},
         "writing the configuration page failed: MODE SELECT(6) ended with CHECK CONDITION", true},
        // One time-out stops nothing: the read-back still goes out and tells
        // what the page holds.
        {"a write that timed out", "write_outcomes.json", {"set", "1", "uasp=off"}, 1,
         {"the bridge did not answer in time; the page read back holds 0x00, not the 0x10 written",
          "page: current values, read back", "flags: 0x00"},
         "writing the configuration page failed: MODE SELECT(6) timed out", true},
        {"bits that carry no feature are cleared, and set says so first", "write_outcomes.json",
         {"set", "2", "uasp=off"}, 0,
         {"flags before: 0x4C", "uasp: on -> off",
          "flags before hold bits 0x4C, which carry no feature: the write clears them",
          "sent: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 10 00 00 00]",
          "saved flags: 0x10"},
         "", true},
        {"the dry run says the bits would be cleared", "write_outcomes.json", {"set", "--dry-run", "2", "uasp=off"}, 0,
         {"flags before hold bits 0x4C, which carry no feature: the write would clear them",
          "page: current values, unchanged (dry run)", "flags: 0x4C"},
         "", false},
        // The firmware would refuse to see them changed: kept as read.
        {"bits that carry no feature and may not change are kept", "write_outcomes.json", {"set", "4", "uasp=off"}, 0,
         {"flags before: 0x4C", "uasp: on -> off",
          "flags before hold bits 0x4C, which carry no feature and which the firmware does not let change: the "
          "write keeps them",
          "sent: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 5C 00 00 00]",
          "flags: 0x5C", "saved flags: 0x5C"},
         "", true},
    };
    // No row names a state file, so each starts from its scenario: the reset of device 0 still
    // meets 0x10 although an earlier row wrote 0x12. The rows with 0x4C start with uasp on:
    // uasp=off gives 0x10 where the other bits are cleared, and 0x4C | 0x10 = 0x5C where the
    // firmware wants them kept.
    for (const WriteCase& c : cases) CheckWrite(c);
}

// `written` tells whether a MODE SELECT went on the wire, whatever came of it.
TEST(FeatureWrite, JsonWrittenMeansSentAndWriteOkMeansAccepted) {
    // Sending and success are separate answers here: device 0 reports a failure although the page
    // took the new value, device 1 times out and keeps the old one, and both count as written.
    const struct {
        std::string scenario;
        std::string device;
        bool written;
        bool writeOk;
        std::optional<int> flagsReadBack;  // none: no read-back could be made
    } cases[] = {
        {"write_outcomes.json", "0", true, false, 0x10},  // failed after the data phase
        {"write_outcomes.json", "1", true, false, 0x00},  // timed out: the read-back still goes out
        {"write_outcomes.json", "2", true, true, 0x10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.device);
        const ToolRun run = RunTool({"--simulate=" + Scenario(c.scenario), "--json", "set", c.device, "uasp=off"});
        // The document is parsed whatever the exit code was, since a run whose write failed must
        // still print it in full.
        const nlohmann::json document = nlohmann::json::parse(run.out);
        EXPECT_EQ(document["written"], c.written);
        EXPECT_EQ(document["write_ok"], c.writeOk);
        EXPECT_EQ(document["read_back_ok"], c.flagsReadBack.has_value());
        if (c.flagsReadBack) {
            EXPECT_EQ(document["flags"], *c.flagsReadBack);
        }
    }
    const ToolRun dryRun =
        RunTool({"--simulate=" + Scenario("write_outcomes.json"), "--json", "set", "--dry-run", "2", "uasp=off"});
    const nlohmann::json dry = nlohmann::json::parse(dryRun.out);
    EXPECT_EQ(dry["written"], false);
    // The bits are named in a dry run too, as what a real write would clear: 0x4C is 0x40 | 0x08 |
    // 0x04, the complement of the mask 0xB3.
    EXPECT_EQ(dry["cleared_bits"], 0x4C);
    const ToolRun refused = RunTool({Pages, "--json", "set", "2", "u1u2=off", "uasp=off"});
    const nlohmann::json changes = nlohmann::json::parse(refused.out)["changes"];
    EXPECT_EQ(changes["uasp"]["refused"], true);
    // `refused` marks the feature that causes the refusal. u1u2 is not written either, but it
    // could have been changed on its own, so it must not be marked.
    EXPECT_EQ(changes["u1u2"]["refused"], false);
}

TEST(FeatureWrite, JsonCarriesTheFailureBytesAndWords) {
    const ToolRun run = RunTool({Pages, "--json", "set", "3", "ses=on"});
    EXPECT_EQ(run.exitCode, 1);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["failure"]["command"], "MODE SELECT(6)");
    // 15 is MODE SELECT(6), the 1 in the low digit of 11 is the save-pages bit, and 0C announces
    // 12 bytes of parameters.
    EXPECT_EQ(document["failure"]["cdb"], "15 11 00 00 0C 00");
    EXPECT_EQ(document["failure"]["kind"], "device_status");
    EXPECT_EQ(document["failure"]["scsi_status"], 2);
    // Fixed-format sense data: 70 is the response code, the 05 in byte 2 is the key Illegal
    // Request, 0A says that 10 more bytes follow the first 8, and the 20 in byte 12 is the code
    // for an invalid command operation code. The words in the next check come from these two
    // codes.
    EXPECT_EQ(document["failure"]["sense"], "70 00 05 00 00 00 00 0A 00 00 00 00 20 00 00 00 00 00");
    EXPECT_EQ(document["failure"]["sense_text"], "Illegal Request: Invalid command operation code");
    // `changes` tells what was asked for and not what came of it: `to` is true here although the
    // write failed.
    EXPECT_EQ(document["changes"]["ses"], (nlohmann::json{{"from", false}, {"to", true}, {"changeable", true}}));
    EXPECT_EQ(document["written"], true) << "the MODE SELECT went on the wire";
    EXPECT_EQ(document["write_ok"], false);
}

TEST(Restore, PutsTheBackedUpFlagsBackOnTheSameDevice) {
    const std::string file = ScratchFile("backup");
    const std::string state = ScratchFile("state");
    std::remove(file.c_str());
    std::remove(state.c_str());
    // Made without the state file, so the backup holds the scenario's own flags for device 0, 0x10
    // both current and saved.
    ASSERT_EQ(RunTool({Pages, "backup", "--force", "0", file}).exitCode, 0);
    // Turns 0x10 into 0x02 in the state file: uasp=on clears 0x10 and cdrom=off sets 0x02. The
    // restores below start from there.
    ASSERT_EQ(RunTool({Pages, "--state", state, "set", "0", "uasp=on", "cdrom=off"}).exitCode, 0);

    // These rows share one state file and depend on their order. The dry run and the refusal must
    // leave the flags at 0x02 for the third row to have something to restore, and the fourth finds
    // them back at 0x10. One write with the save-pages bit is enough, because the backup's current
    // and saved flags are equal.
    const WriteCase cases[] = {
        {"as a dry run", "pages.json", {"--state", state, "restore", "--dry-run", "0", file}, 0,
         {"backed-up flags: 0x10", "uasp: on -> off", "cdrom: off -> on",
          "would send: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 10 00 00 00]"},
         "", false},
        {"on another device", "pages.json", {"--state", state, "restore", "1", file}, 2, {},
         "was made from another device: the file was made from instance ID "
         "\"usb\\vid_2f1a&pid_0753\\000000000001\", serial \"000000000001\"; this device has instance ID "
         "\"usb\\vid_2f1a&pid_0753\\000000000002\", serial \"000000000002\"; nothing was written "
         "(--force-other-device restores it all the same)",
         false},
        {"on the device it came from", "pages.json", {"--state", state, "restore", "0", file}, 0,
         {"flags: 0x10", "saved flags: 0x10"}, "", true},
        {"again: nothing left to change", "pages.json", {"--state", state, "restore", "0", file}, 0,
         {"nothing to change: nothing was written"}, "", false},
    };
    for (const WriteCase& c : cases) CheckWrite(c);
}

// Device 6 of pages.json holds current flags 0x10 and saved flags 0x00: a
// restore brings back both, the saved ones first with the save-pages bit.
TEST(Restore, BringsBackTheSavedFlagsAndThenTheCurrentOnes) {
    const std::string file = ScratchFile("backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "6", file}).exitCode, 0);
    const std::string state = ScratchFile("state");
    // Reads the flags in a run of its own, so what it returns is what the state file kept. Page
    // control 0 asks for the current values and 3 for the saved ones.
    const auto flagsNow = [&](const char* pageControl) {
        const ToolRun run = RunTool({Pages, "--state", state, "--json", "status", "--page-control", pageControl, "6"});
        return nlohmann::json::parse(run.out)["flags"];
    };
    const struct {
        const char* name;
        std::vector<std::string> options;
        // Beginnings of traced lines: they end right after the flag byte, and the rest of the line
        // is left open.
        std::vector<std::string> sent;  // the MODE SELECTs, in order
        int current;                    // the flags after the restore
        int saved;
    } cases[] = {
        {"both", {}, {"[15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 00",
                      "[15 10 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 10"}, 0x10, 0x00},
        {"--no-save restores the current flags only", {"--no-save"},
         {"[15 10 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 10"}, 0x10, 0x03},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from the scenario's pages again, free of what the case before it
        // restored.
        std::remove(state.c_str());
        // Both pages changed away from the backup's.
        ASSERT_EQ(RunTool({Pages, "--state", state, "set", "6", "uasp=on", "cdrom=off", "ses=off"}).exitCode, 0);
        const std::string trace = ScratchFile("trace");
        std::vector<std::string> arguments = {Pages, "--state", state, "--trace", trace, "restore", "6", file};
        arguments.insert(arguments.end(), c.options.begin(), c.options.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.out << Joined(run.errLines);
        std::vector<std::string> selects;
        for (const std::string& line : ReadLines(trace)) {
            if (line.find("[15 ") != std::string::npos) selects.push_back(line);
        }
        // Stops the test when the counts differ, since the loop below uses one index for both
        // lists.
        ASSERT_EQ(selects.size(), c.sent.size()) << Joined(selects);
        for (std::size_t i = 0; i < selects.size(); ++i) EXPECT_NE(selects[i].find(c.sent[i]), std::string::npos) << selects[i];
        EXPECT_EQ(flagsNow("0"), c.current);
        EXPECT_EQ(flagsNow("3"), c.saved);
    }

    // The dry run and the JSON on both pages changed again.
    std::remove(state.c_str());
    // Brings both pages to 0x03 again. The dry run that follows leaves them there, so the JSON run
    // after it still has two steps to make.
    ASSERT_EQ(RunTool({Pages, "--state", state, "set", "6", "uasp=on", "cdrom=off", "ses=off"}).exitCode, 0);
    const ToolRun dryRun = RunTool({Pages, "--state", state, "restore", "--dry-run", "6", file});
    EXPECT_EQ(dryRun.exitCode, 0) << Joined(dryRun.errLines);
    const std::vector<std::string> lines = {
        "backed-up flags: 0x10", "backed-up saved flags: 0x00", "step 1: the saved flags 0x00, with the save-pages bit",
        "would send: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 00 00 00 00]",
        "step 2: the current flags 0x10, without the save-pages bit",
        "would send: MODE SELECT(6) [15 10 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 10 00 00 00]"};
    auto at = dryRun.outLines.begin();
    for (const std::string& line : lines) {
        // The same ordered search as in CheckWrite: other lines may stand between the expected
        // ones, but the steps must be told in the order they would be sent.
        at = std::find(at, dryRun.outLines.end(), line);
        EXPECT_NE(at, dryRun.outLines.end()) << "missing or out of order: " << line << "\n" << dryRun.out;
    }

    const ToolRun json = RunTool({Pages, "--state", state, "--json", "restore", "6", file});
    const nlohmann::json document = nlohmann::json::parse(json.out);
    // The size is asserted first, because the checks below index both steps.
    ASSERT_EQ(document["steps"].size(), 2u) << json.out;
    EXPECT_EQ(document["steps"][0]["restores"], "saved");
    EXPECT_EQ(document["steps"][0]["written_flags"], 0x00);
    EXPECT_EQ(document["steps"][0]["save_pages"], true);
    EXPECT_EQ(document["steps"][1]["restores"], "current");
    EXPECT_EQ(document["steps"][1]["written_flags"], 0x10);
    EXPECT_EQ(document["steps"][1]["save_pages"], false);
    EXPECT_EQ(document["saved_flags"], 0x00) << "the saved values are checked after the second write";
    EXPECT_EQ(document["written"], true);
}

// Each page of the backup is compared with the bridge's page of the same
// kind: device 6 of pages.json holds different saved and current flags, and
// a backup of it is already in place until something changes.
TEST(Restore, ComparesEachPageWithTheBridgesPageOfTheSameKind) {
    const std::string file = ScratchFile("backup");
    const std::string state = ScratchFile("state");
    std::remove(file.c_str());
    std::remove(state.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "6", file}).exitCode, 0);
    // Makes a change if one is given, restores the backup and returns the MODE SELECTs that the
    // restore sent. The state file lives through all the calls, so each call starts from the pages
    // the last one left.
    const auto selectsOf = [&](const std::vector<std::string>& change) {
        if (!change.empty()) {
            std::vector<std::string> arguments = {Pages, "--state", state, "set", "6"};
            arguments.insert(arguments.end(), change.begin(), change.end());
            EXPECT_EQ(RunTool(arguments).exitCode, 0);
        }
        const std::string trace = ScratchFile("trace");
        const ToolRun run = RunTool({Pages, "--state", state, "--trace", trace, "restore", "6", file});
        EXPECT_EQ(run.exitCode, 0) << run.out << Joined(run.errLines);
        std::vector<std::string> selects;
        for (const std::string& line : ReadLines(trace)) {
            // Nine characters, such as "[15 10 00", are enough to tell a write with the save-pages
            // bit (11) from one without it (10).
            if (line.find("[15 ") != std::string::npos) selects.push_back(line.substr(line.find("[15 "), 9));
        }
        return selects;
    };
    using Selects = std::vector<std::string>;
    // The saved page, 0x00, differs from the current one, 0x10, in the backup and in the bridge
    // alike. Comparing the saved flags with the bridge's current page would wrongly send a write
    // here.
    EXPECT_EQ(selectsOf({}), Selects{}) << "straight after the backup";
    // uasp=on with --no-save takes the current page from 0x10 to 0x00 and leaves the saved page at
    // 0x00, as in the backup, so one write without the save-pages bit puts things right.
    EXPECT_EQ(selectsOf({"uasp=on", "--no-save"}), Selects{"[15 10 00"}) << "only the current page changed";
    EXPECT_EQ(selectsOf({}), Selects{}) << "again after a restore";
    // cdrom=off now gives 0x12 in both pages. The saved page needs its write, and that write
    // overwrites the current page as well, so a second one must follow.
    EXPECT_EQ(selectsOf({"cdrom=off"}), (Selects{"[15 11 00", "[15 10 00"})) << "both pages changed";
    EXPECT_EQ(selectsOf({}), Selects{}) << "again after a restore of both";
}

// A backup whose flag bytes hold bits that carry no feature cannot be
// restored to the byte, and the run says so rather than only that nothing
// was to change.
TEST(Restore, NamesTheBitsThatCarryNoFeatureAsNotRestored) {
    const std::string file = ScratchFile("backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "1", file}).exitCode, 0);
    nlohmann::json backup = nlohmann::json::parse(Text(file));
    for (const char* page : {"current", "saved"}) {
        // Both forms of the flags are changed together, since a file whose number differs from
        // byte 8 of the mode data is refused before any comparison.
        backup["pages"][page] = {{"flags", 0x4C}, {"mode_data", "0B 00 00 00 20 06 30 00 4C 00 00 00"}};
    }
    WriteText(file, backup.dump(2));
    // Nothing is sent because 0x4C without the bits that carry no feature is 0x00, which is what
    // the device holds. The run succeeds, and the bits it leaves out are told on standard output,
    // so standard error must stay empty.
    CheckWrite({"the device's flags are 0x00", "pages.json", {"restore", "1", file}, 0,
                {"backed-up flags: 0x4C",
                 "backed-up flags hold bits 0x4C, which carry no feature: they cannot be restored (a write clears "
                 "such bits, or keeps them as the bridge holds them where its firmware does not let them change)",
                 "backed-up saved flags: 0x4C",
                 "backed-up saved flags hold bits 0x4C, which carry no feature: they cannot be restored (a write "
                 "clears such bits, or keeps them as the bridge holds them where its firmware does not let them "
                 "change)",
                 "flags before: 0x00"},
                "", false});
    // The JSON lists the bits page by page, so a script can tell which part of the backup was not
    // brought back.
    const ToolRun json = RunTool({Pages, "--json", "restore", "1", file});
    EXPECT_EQ(nlohmann::json::parse(json.out)["unrestorable_bits"], (nlohmann::json{{"current", 0x4C}, {"saved", 0x4C}}))
        << json.out;
}

// Device 3 of write_outcomes.json refuses to report its saved page: not known
// to differ, it is written with the save-pages bit as asked, the save left
// unverified, and the run succeeds on a current page read back right, every
// time alike.
TEST(FeatureWrite, ASavedPageTheBridgeDoesNotReportIsUnknownNotDifferent) {
    const std::string unverified = "the bridge did not report its saved page: the saved page could not be verified";
    for (int run = 0; run < 2; ++run) {
        // The current page is already right, so the write goes out for the sake of the saved page
        // alone. The doubt about the save appears on standard error while the exit code stays 0.
        CheckWrite({"set as the page already is", "write_outcomes.json", {"set", "3", "uasp=off"}, 0,
                    {"uasp: off (unchanged)", "the bridge did not report its saved page: written again to save it",
                     "sent: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 10 00 00 00]",
                     "flags: 0x10"},
                    unverified, true});
    }
    CheckWrite({"set that changes the page", "write_outcomes.json", {"set", "3", "uasp=on"}, 0, {"uasp: off -> on"},
                unverified, true});
    const ToolRun json = RunTool({"--simulate=" + Scenario("write_outcomes.json"), "--json", "set", "3", "uasp=off"});
    EXPECT_EQ(json.exitCode, 0);
    // False stands for not confirmed, and it does not turn the run into a failure.
    EXPECT_EQ(nlohmann::json::parse(json.out)["saved_verified"], false) << json.out;
    // The counterpart: this bridge reports its saved page, so the same field comes out true.
    const ToolRun verified = RunTool({Pages, "--json", "set", "0", "cdrom=off"});
    EXPECT_EQ(nlohmann::json::parse(verified.out)["saved_verified"], true) << verified.out;

    // A restore of both pages: neither write nor the check after them fails
    // on the saved page the bridge keeps to itself.
    const std::string file = ScratchFile("backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({"--simulate=" + Scenario("write_outcomes.json"), "backup", "3", file}).exitCode, 0);
    nlohmann::json backup = nlohmann::json::parse(Text(file));
    // The saved page is filled in by hand, as this bridge does not report one for the backup to
    // hold. Its 0x00 differs from the current 0x10, which forces the restore into two steps.
    backup["pages"]["saved"] = {{"flags", 0x00}, {"mode_data", "0B 00 00 00 20 06 30 00 00 00 00 00"}};
    WriteText(file, backup.dump(2));
    const ToolRun restore =
        RunTool({"--simulate=" + Scenario("write_outcomes.json"), "--json", "restore", "3", file});
    EXPECT_EQ(restore.exitCode, 0) << restore.out;
    const nlohmann::json restored = nlohmann::json::parse(restore.out);
    EXPECT_EQ(restored["steps"].size(), 2u) << restore.out;
    EXPECT_EQ(restored["saved_verified"], false) << restore.out;
    // The doubt is told for the saved flags that were restored, after both writes were made.
    EXPECT_NE(Joined(restore.errLines).find("the saved flags restored could not be verified"), std::string::npos)
        << Joined(restore.errLines);
}

// On Windows a drive letter is a mounted volume of its disk, and so is a
// volume mounted in a folder: the demo PC's device 1 holds F: and G:, device
// 0 E:; pages.json's disks hold none. With the volume list below, device 1's
// F: is mounted in a folder too, and device 0 has a volume with no letter,
// mounted in a folder alone; a volume spanned over both their disks, which
// has no device number, lies on each by its extents.
TEST(FeatureWrite, ADiskWithAMountedVolumeIsInUseAndTheWriteWarns) {
    std::string folders = sim::DemoScenarioJson();
    // Puts the volume list in as the first member of the demo scenario; the comma at its end joins
    // it to the members that follow. A storage number is read as type, disk, partition. The disk
    // numbers are not the device indexes: disk 2 is device 1 and disk 1 is device 0, so the
    // extents [2, 1] put the spanned volume on both devices.
    folders.insert(folders.find('{') + 1, R"(
  "volumes": [
    {"name": "\\\\?\\Volume{0c9d8e7f-0000-0000-0000-100000000000}\\", "storageNumber": [7, 0, 3], "mountPoints": ["C:\\"]},
    {"name": "\\\\?\\Volume{0c9d8e7f-0000-0000-0000-200000000000}\\", "storageNumber": [7, 2, 1],
     "mountPoints": ["F:\\", "C:\\Mounts\\Backup\\"]},
    {"name": "\\\\?\\Volume{0c9d8e7f-0000-0000-0000-300000000000}\\", "storageNumber": [7, 1, 1],
     "mountPoints": ["C:\\Users\\Public\\Photos\\"]},
    {"name": "\\\\?\\Volume{0c9d8e7f-0000-0000-0000-400000000000}\\", "mountPoints": ["C:\\Spanned\\"],
     "diskExtents": [2, 1]}
  ],)");
    const std::string folderFile = ScratchFile("folders");
    WriteText(folderFile, folders);
    const std::string withFolders = "--simulate=" + folderFile;
    const struct {
        std::vector<std::string> arguments;
        // The whole of standard error, compared as one text, so a volume named twice or in another
        // order fails. F: has a letter and an entry in the volume list, and must still appear
        // once.
        std::string warning;  // empty: none
    } cases[] = {
        {{"--simulate", "set", "1", "uasp=on"},
         "qxbridge: the device is in use (volume F: mounted; volume G: mounted); writing its bridge's page all the "
         "same\n"},
        {{"--simulate", "set", "0", "uasp=off", "--dry-run"},
         "qxbridge: the device is in use (volume E: mounted); a run without --dry-run would write its bridge's page "
         "all the same\n"},
        {{Pages, "set", "0", "uasp=on"}, ""},
        {{withFolders, "set", "1", "uasp=on"},
         "qxbridge: the device is in use (volume F: mounted; volume G: mounted; volume mounted at C:\\Mounts\\Backup\\; "
         "volume mounted at C:\\Spanned\\); writing its bridge's page all the same\n"},
        {{withFolders, "set", "0", "uasp=off"},
         "qxbridge: the device is in use (volume E: mounted; volume mounted at C:\\Users\\Public\\Photos\\; volume "
         "mounted at C:\\Spanned\\); writing its bridge's page all the same\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const std::string state = ScratchFile("state");
        // A fresh state for each case, so that a uasp change made by one does not turn the next
        // into a run with nothing to write.
        std::remove(state.c_str());
        std::vector<std::string> arguments = {"--state", state};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        // Being in use is a warning and no refusal: the runs end with 0, the dry run included.
        EXPECT_EQ(run.exitCode, 0) << run.out << Joined(run.errLines);
        EXPECT_EQ(Joined(run.errLines), c.warning);
    }
    // Here status gives the same finding as a line of its ordinary output, where set puts it on
    // standard error as a warning.
    const ToolRun status = RunTool({"--simulate", "status", "1"});
    EXPECT_TRUE(std::find(status.outLines.begin(), status.outLines.end(),
                          "in use: volume F: mounted; volume G: mounted") != status.outLines.end())
        << status.out;
}

// Windows runs from E: on the demo PC's device 0, the letter passes pass over
// the system drive, so only the volume list names that disk; a volume mounted
// at a letter whose device number fails lies by its extents on device 1; a
// volume that neither query places may be on any device, which every run
// says.
TEST(FeatureWrite, TheWindowsDiskIsInUseAndAnUnplacedVolumeIsAWarning) {
    std::string pc = sim::DemoScenarioJson();
    // The text searched for is 11 characters long: the drive letter, the colon, two backslashes as
    // JSON escapes them, and the seven letters of the folder's name.
    pc.replace(pc.find("C:\\\\Windows"), 11, "E:\\\\Windows");
    // K: has no storage number, and its extents put it on disk 2, which is device 1. The second
    // volume has neither, so it can be placed nowhere. The third is mounted nowhere and must not
    // be mentioned at all.
    pc.insert(pc.find('{') + 1, R"(
  "volumes": [
    {"name": "\\\\?\\Volume{0c9d8e7f-0000-0000-0000-500000000000}\\", "mountPoints": ["K:\\"], "diskExtents": [2]},
    {"name": "\\\\?\\Volume{0c9d8e7f-0000-0000-0000-600000000000}\\", "mountPoints": ["C:\\Pool\\", "L:\\"]},
    {"name": "\\\\?\\Volume{0c9d8e7f-0000-0000-0000-700000000000}\\", "mountPoints": []}
  ],)");
    const std::string file = ScratchFile("windows-disk");
    WriteText(file, pc);
    // Names the volume with both its mount points, as the user has no other way to find out which
    // disk it lies on.
    const std::string unplaced = "qxbridge: volume \\\\?\\Volume{0c9d8e7f-0000-0000-0000-600000000000}\\ mounted at "
                                 "C:\\Pool\\, L:\\ lies on no disk the system names: any device listed may hold it\n";
    // Every case expects the unplaced volume, even `list`, which writes nothing: the warning
    // belongs to the machine and not to the device chosen. Device 0 is said to run Windows from E:
    // where the test before this one called E: mounted.
    const struct {
        std::vector<std::string> arguments;
        std::string err;
    } cases[] = {
        {{"set", "0", "uasp=off"},
         unplaced + "qxbridge: the device is in use (Windows runs from volume E:); writing its bridge's page all "
                    "the same\n"},
        {{"set", "1", "uasp=on"},
         unplaced + "qxbridge: the device is in use (volume F: mounted; volume G: mounted; volume K: mounted); "
                    "writing its bridge's page all the same\n"},
        {{"list"}, unplaced},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const std::string state = ScratchFile("state");
        std::remove(state.c_str());
        std::vector<std::string> arguments = {"--state", state, "--simulate=" + file};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << run.out << Joined(run.errLines);
        EXPECT_EQ(Joined(run.errLines), c.err);
    }
    // The same warning in the JSON of a run that only reads, marked with a kind that a script can
    // test for.
    const ToolRun json = RunTool({"--simulate=" + file, "--json", "status", "0"});
    const nlohmann::json document = nlohmann::json::parse(json.out);
    EXPECT_EQ(document["warnings"][0]["kind"], "volume_unplaced") << json.out;
}

// A chip-4 bridge is found only through its virtual CD-ROM: whatever would
// turn that off is refused before any write, unless forced.
TEST(FeatureWrite, TurningOffTheCdromABridgeIsFoundThroughIsRefused) {
    const std::string refusal = "turning cdrom off would take this bridge out of reach: a bridge of chip 4 is found "
                                "only through its virtual CD-ROM, so after the next plug-in neither this tool nor "
                                "the window would find it to turn the CD-ROM back on; nothing was written "
                                "(--force-out-of-reach writes all the same)";
    const std::string file = ScratchFile("backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({"--simulate=" + Scenario("cdrom_only_bridge.json"), "backup", "0", file}).exitCode, 0);
    nlohmann::json backup = nlohmann::json::parse(Text(file));
    // 0x03 is cdrom off (0x02) and ses off (0x01), with uasp on. The saved page stays as it was
    // backed up, so this first file turns the CD-ROM off in its current page alone.
    backup["pages"]["current"] = {{"flags", 0x03}, {"mode_data", "0B 00 00 00 20 06 30 00 03 00 00 00"}};
    const std::string currentOff = ScratchFile("backup-current-off");
    WriteText(currentOff, backup.dump(2));
    // The second file turns it off in both pages, so that restoring it would also save the CD-ROM
    // as off.
    backup["pages"]["saved"] = backup["pages"]["current"];
    const std::string bothOff = ScratchFile("backup-both-off");
    WriteText(bothOff, backup.dump(2));

    // The refusal goes by what the bridge is found through and by what the write would do: another
    // feature of the same bridge may be written, and so may cdrom=off on a bridge found as its
    // disk. With the current-off backup it is the second write that would do harm, yet the first
    // must not go out either.
    const WriteCase cases[] = {
        {"set", "cdrom_only_bridge.json", {"set", "0", "cdrom=off"}, 2, {"cdrom: on -> off"}, refusal, false},
        {"set as a dry run", "cdrom_only_bridge.json", {"set", "--dry-run", "0", "cdrom=off"}, 2, {}, refusal, false},
        {"reset to defaults with the CD-ROM off", "cdrom_only_bridge.json", {"reset", "0"}, 2, {}, refusal, false},
        {"restore of a backup that turns it off", "cdrom_only_bridge.json", {"restore", "0", bothOff}, 2, {},
         refusal, false},
        {"restore whose second write would turn it off", "cdrom_only_bridge.json", {"restore", "0", currentOff}, 2,
         {}, refusal, false},
        {"another feature", "cdrom_only_bridge.json", {"set", "0", "uasp=off"}, 0, {"uasp: on -> off"}, "", true},
        {"a bridge found as its disk", "pages.json", {"set", "0", "cdrom=off"}, 0, {"cdrom: on -> off"}, "", true},
    };
    for (const WriteCase& c : cases) CheckWrite(c);
    const ToolRun json = RunTool({"--simulate=" + Scenario("cdrom_only_bridge.json"), "--json", "set", "0", "cdrom=off"});
    // Scripts get a kind of their own for this refusal, apart from the one for a feature the
    // firmware does not let change.
    EXPECT_EQ(nlohmann::json::parse(json.out)["error_kind"], "refused_out_of_reach") << json.out;
    // The demo PC's chip-4 two-bay bridge, as a user first meets it.
    const ToolRun forced = RunTool({"--simulate", "set", "00a1b2c3d4e5", "cdrom=off", "--force"});
    EXPECT_EQ(forced.exitCode, 0) << Joined(forced.errLines);
    // No state file is named, so the forced write before this run has left no trace, and the
    // CD-ROM is on again for the refusal to apply.
    EXPECT_EQ(RunTool({"--simulate", "set", "00a1b2c3d4e5", "cdrom=off"}).exitCode, 2);
}

// The CD-ROM of saved_page_differs.json's chip-4 bridge is off in its current
// page and on in its saved one, which it starts with at the next plug-in: a
// write with the save-pages bit carries the current values into the saved
// page, so it would take the bridge out of reach whatever feature it names.
TEST(FeatureWrite, ASaveThatLeavesTheCdromOffInTheSavedPageIsRefused) {
    const std::string saved = "saving the page with cdrom off (its current value, which the save-pages bit carries "
                              "into the saved page) would take this bridge out of reach: a bridge of chip 4 is found "
                              "only through its virtual CD-ROM, so after the next plug-in, when the bridge starts "
                              "with its saved page, neither this tool nor the window would find it to turn the "
                              "CD-ROM back on; nothing was written (cdrom=on with the change keeps it in reach; "
                              "--force-out-of-reach writes all the same)";
    const std::string scenario = "saved_page_differs.json";
    // The line for a saved bit that changes without having been asked for: it differs from the
    // current page, and the save-pages bit takes the current value along.
    const std::string carried = "saved page: cdrom on -> off, carried over from the current values";
    // What decides is the cdrom bit the saved page would end up with. ses=on and u1u2=off would
    // both carry the current "off" into it; cdrom=off is refused even though the current page
    // stays the same. cdrom=on saves the bit as on, and --no-save leaves the saved page alone, so
    // both go through. SAVED01 is found as its disk, so its carried bit is told and not refused.
    const WriteCase cases[] = {
        {"another feature", scenario, {"set", "CD0000000001", "ses=on"}, 2, {"ses: off -> on"}, saved, false},
        {"another feature as a dry run", scenario, {"set", "--dry-run", "CD0000000001", "ses=on"}, 2, {}, saved, false},
        {"a third feature", scenario, {"set", "CD0000000001", "u1u2=off"}, 2, {}, saved, false},
        {"cdrom=off, already off in the current page", scenario, {"set", "CD0000000001", "cdrom=off"}, 2,
         {"cdrom: off (unchanged)"}, saved, false},
        {"cdrom=off as a dry run", scenario, {"set", "--dry-run", "CD0000000001", "cdrom=off"}, 2, {}, saved, false},
        {"turning it back on", scenario, {"set", "CD0000000001", "cdrom=on"}, 0, {"cdrom: off -> on"}, "", true},
        {"without the save-pages bit", scenario, {"set", "--no-save", "CD0000000001", "ses=on"}, 0,
         {"ses: off -> on"}, "", true},
        {"forced: the carried bit is named", scenario, {"set", "--force", "CD0000000001", "ses=on"}, 0,
         {"ses: off -> on", carried}, "qxbridge: forced: saving the page with cdrom off", true},
        {"a bridge found as its disk: carried and said so", scenario, {"set", "SAVED01", "ses=off"}, 0,
         {"ses: on -> off", "saved page: u1u2 on -> off, carried over from the current values"}, "", true},
        {"a bridge found as its disk: named, only the saved page differs", scenario, {"set", "SAVED01", "u1u2=off"},
         0, {"u1u2: off (unchanged)", "the saved page differs: written again to save it", "saved page: u1u2 on -> off"},
         "", true},
    };
    for (const WriteCase& c : cases) CheckWrite(c);
    const nlohmann::json forced = nlohmann::json::parse(
        RunTool({"--simulate=" + Scenario(scenario), "--json", "set", "--force", "CD0000000001", "ses=on"}).out);
    // The comparison covers the whole object: ses, the feature that was asked for, must not be
    // listed here beside the carried cdrom.
    EXPECT_EQ(forced["saved_changes"],
              nlohmann::json::parse(R"({"cdrom": {"from": true, "to": false, "carried_over": true}})"));
}

// Both pages are read, and a difference is told before anyone writes.
TEST(PageDifference, StatusAndInfoWarnWhenTheSavedPageDiffers) {
    struct Case {
        std::string scenario;
        std::vector<std::string> arguments;
        std::string warning;  // empty: none
    };
    const std::string differs = "saved_page_differs.json";
    // The warning names the feature with its value in each page, and both consequences of the
    // difference: what the next plug-in brings and what a saving write would do.
    const std::string cdrom = "qxbridge: the current and saved pages differ in cdrom (current off, saved on): the "
                              "bridge starts with the saved page when it is next plugged in, and a write with the "
                              "save-pages bit carries the current values into it";
    const std::string u1u2 = "qxbridge: the current and saved pages differ in u1u2 (current off, saved on): the "
                             "bridge starts with the saved page when it is next plugged in, and a write with the "
                             "save-pages bit carries the current values into it";
    // Asking status for the saved page with --page-control 3 must give the same warning as asking
    // for the current one, so the comparison does not hang on which page is shown. The last row
    // has equal pages and expects silence.
    const Case cases[] = {
        {differs, {"status", "CD0000000001"}, cdrom},
        {differs, {"status", "--page-control", "3", "CD0000000001"}, cdrom},
        {differs, {"info", "CD0000000001"}, cdrom},
        {differs, {"status", "SAVED01"}, u1u2},
        {"pages.json", {"status", "0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        std::vector<std::string> arguments = {"--simulate=" + Scenario(c.scenario)};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << Joined(run.errLines);
        // One warning makes exactly one line, and the exit code stays 0, since a difference
        // between the pages is no failure.
        EXPECT_EQ(run.errLines, c.warning.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.warning});
        // Goes in right after --simulate and before the command, where the global options stand.
        arguments.insert(arguments.begin() + 1, "--json");
        const nlohmann::json document = nlohmann::json::parse(RunTool(arguments).out);
        // Each of the two bridges differs in one feature, so one entry is expected; with equal
        // pages the list is empty.
        EXPECT_EQ(document["pages_differ"].size(), c.warning.empty() ? 0u : 1u) << document.dump(2);
    }
}

// Device 2 of pages.json does not let uasp change: a backup whose saved and
// current pages differ in it could be restored only halfway.
TEST(Restore, RefusesBeforeTheFirstWriteWhatTheSecondCouldNotDo) {
    const std::string file = ScratchFile("backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "2", file}).exitCode, 0);
    nlohmann::json backup = nlohmann::json::parse(Text(file));
    // Sets the uasp bit, 0x10, in the saved page, while the backup's current page has uasp on.
    // Restoring both would need a write with the bit set and then one without it, and this
    // firmware refuses to see it change.
    backup["pages"]["saved"] = {{"flags", 0x10}, {"mode_data", "0B 00 00 00 20 06 30 00 10 00 00 00"}};
    WriteText(file, backup.dump(2));
    const std::string trace = ScratchFile("trace");
    const ToolRun run = RunTool({Pages, "--trace", trace, "restore", "2", file});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_NE(Joined(run.errLines).find("the backup's saved and current flags differ in uasp, which this bridge's "
                                        "firmware does not let change; nothing was written"),
              std::string::npos)
        << Joined(run.errLines);
    // Not even the first of the two writes may go out, as it could not be followed by the second.
    EXPECT_FALSE(Sent(ReadLines(trace), "15 "));
    // The refusal is of the kind `set` gives such a feature.
    const ToolRun json = RunTool({Pages, "--json", "restore", "2", file});
    EXPECT_EQ(json.exitCode, 2);
    EXPECT_EQ(nlohmann::json::parse(json.out)["error_kind"], "refused_unchangeable") << json.out;
}

// A backup made when the saved values could not be read keeps only the
// current page: it is saved in the saved page's place, and the run says so.
TEST(Restore, ABackupWithoutASavedPageSavesTheCurrentFlags) {
    const std::string file = ScratchFile("backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "6", file}).exitCode, 0);
    nlohmann::json backup = nlohmann::json::parse(Text(file));
    // The null that stands for a saved page nobody could read. The backup's current flags are
    // 0x10, while the bridge's saved page still holds 0x00.
    backup["pages"]["saved"] = nullptr;
    WriteText(file, backup.dump(2));
    const std::string trace = ScratchFile("trace");
    const ToolRun run = RunTool({Pages, "--trace", trace, "restore", "6", file});
    EXPECT_EQ(run.exitCode, 0) << Joined(run.errLines);
    // The replacement is told as a notice on standard error, and the run still ends with 0.
    EXPECT_EQ(Joined(run.errLines),
              "qxbridge: " + file + " holds no saved page: the current flags are saved in its place\n");
    // The current page already holds 0x10, so this write is made for the saved page: 11 carries
    // the save-pages bit and 10, the ninth byte, the flags.
    EXPECT_TRUE(Sent(ReadLines(trace), "15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 10"));
    // With the same flags wanted in both pages one saving write does it all, and a second without
    // the save-pages bit would be needless.
    EXPECT_FALSE(Sent(ReadLines(trace), "15 10 "));
}

TEST(Restore, AFileThatIsNoBackupIsRefusedNamingThePlace) {
    const std::string good = ScratchFile("backup");
    std::remove(good.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "0", good}).exitCode, 0);
    const std::string text = Text(good);
    // Replaces the first place where the text stands. Should the backup's layout change so that it
    // is no longer found, replace throws and the test fails, rather than trying an unchanged file.
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file at all
        // The message as it stands after the file's name: a colon, mostly the JSON path of the
        // faulty member, and what is wrong with it.
        std::string message;
    };
    // The cut-off document is 11 characters long, so the parser stops at byte 12. Changing 16 to 0
    // leaves byte 8 of the mode data at 10, which no longer matches. The row without a current
    // page moves the old object under "x", so the text stays valid JSON and the missing page is
    // what gets reported.
    const Case cases[] = {
        {"missing", std::nullopt, ": cannot be read"},
        {"not JSON", std::string("{\"format\": "), ": not a JSON document (byte 12)"},
        {"another format", edited("qxbridge page backup", "something else"), ": $.format: expected \"qxbridge page backup\""},
        {"flags edited alone", edited("\"flags\": 16", "\"flags\": 0"), ": $.pages.current.flags: differs from byte 8 of mode_data"},
        {"bad hex", edited("0B 00 00 00 20 06 30 00 10", "0B 00 00 00 20 06 30 00 1G"), ": $.pages.current.mode_data: bad hex"},
        {"no current page", edited("\"current\": {", "\"current\": null, \"x\": {"), ": $.pages.current: expected an object"},
        {"no serial", edited("\"serial\"", "\"serialNumber\""), ": $.device: \"serial\" is missing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = ScratchFile("bad-backup");
        std::remove(file.c_str());
        // The first case has no text: the file removed above stays away, and the restore must
        // report that it cannot be read.
        if (c.text) WriteText(file, *c.text);
        const std::string trace = ScratchFile("trace");
        std::remove(trace.c_str());  // a run refused before tracing leaves none
        const ToolRun run = RunTool({Pages, "--trace", trace, "restore", "0", file});
        EXPECT_EQ(run.exitCode, 2);
        // The message is looked for with the file's full name in front, so the user learns which
        // file is meant and where in it the fault lies.
        EXPECT_NE(Joined(run.errLines).find("bad backup file " + file + c.message), std::string::npos)
            << Joined(run.errLines);
        EXPECT_TRUE(ReadLines(trace).empty()) << "refused before anything is sent";
    }
}

}  // namespace
}  // namespace qx::testing
