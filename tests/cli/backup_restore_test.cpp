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
                                                {"chip_code", 26},
                                                {"path", "\\\\?\\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#000000000001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"}}));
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

struct WriteCase {
    const char* name;
    std::string scenario;
    std::vector<std::string> arguments;
    int exitCode;
    std::vector<std::string> out;  // whole lines, in this order
    std::string err;               // text standard error holds; empty: it stays empty
    bool written;                  // a MODE SELECT went on the wire
    bool requestSense = true;      // a REQUEST SENSE went on the wire
};

void CheckWrite(const WriteCase& c) {
    SCOPED_TRACE(c.name);
    const std::string trace = ScratchFile("trace");
    std::vector<std::string> arguments = {"--simulate=" + Scenario(c.scenario), "--trace", trace};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << Joined(run.errLines);
    auto at = run.outLines.begin();
    for (const std::string& line : c.out) {
        at = std::find(at, run.outLines.end(), line);
        EXPECT_NE(at, run.outLines.end()) << "missing or out of order: " << line << "\n" << run.out;
    }
    if (c.err.empty()) {
        EXPECT_TRUE(run.errLines.empty()) << Joined(run.errLines);
    } else {
        EXPECT_NE(Joined(run.errLines).find(c.err), std::string::npos) << Joined(run.errLines);
    }
    const std::vector<std::string> sent = ReadLines(trace);
    EXPECT_EQ(Sent(sent, "15 "), c.written) << Joined(sent);
    if (!c.requestSense) {
        EXPECT_FALSE(Sent(sent, "03 ")) << Joined(sent);
    }
}

// The firmware's changeable mask, features already as wanted, and failures
// in words: the same for set and reset, which share the write.
TEST(FeatureWrite, MaskUnchangedFeaturesAndFailuresInWords) {
    const WriteCase cases[] = {
        {"a feature the firmware does not let change", "pages.json", {"set", "2", "uasp=off"}, 2,
         {"uasp: on -> off"}, "uasp cannot be changed on this bridge's firmware; nothing was written", false},
        {"forced, and the bridge refuses it", "pages.json", {"set", "--force", "2", "uasp=off"}, 1, {},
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
        {"sense that came with the status", "pages_sense_with_status.json", {"set", "3", "ses=on"}, 1, {},
         "MODE SELECT(6) ended with CHECK CONDITION: Illegal Request: Invalid command operation code", true},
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
         {"would send: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 02 00 00 00]"}, "",
         false},
    };
    for (const WriteCase& c : cases) CheckWrite(c);
}

TEST(FeatureWrite, JsonCarriesTheFailureBytesAndWords) {
    const ToolRun run = RunTool({Pages, "--json", "set", "3", "ses=on"});
    EXPECT_EQ(run.exitCode, 1);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["failure"]["command"], "MODE SELECT(6)");
    EXPECT_EQ(document["failure"]["cdb"], "15 11 00 00 0C 00");
    EXPECT_EQ(document["failure"]["kind"], "device_status");
    EXPECT_EQ(document["failure"]["scsi_status"], 2);
    EXPECT_EQ(document["failure"]["sense"], "70 00 05 00 00 00 00 0A 00 00 00 00 20 00 00 00 00 00");
    EXPECT_EQ(document["failure"]["sense_text"], "Illegal Request: Invalid command operation code");
    EXPECT_EQ(document["changes"]["ses"], (nlohmann::json{{"from", false}, {"to", true}, {"changeable", true}}));
    EXPECT_EQ(document["written"], false);
}

TEST(Restore, PutsTheBackedUpFlagsBackOnTheSameDevice) {
    const std::string file = ScratchFile("backup");
    const std::string state = ScratchFile("state");
    std::remove(file.c_str());
    std::remove(state.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "--force", "0", file}).exitCode, 0);
    ASSERT_EQ(RunTool({Pages, "--state", state, "set", "0", "uasp=on", "cdrom=off"}).exitCode, 0);

    const WriteCase cases[] = {
        {"as a dry run", "pages.json", {"--state", state, "restore", "--dry-run", "0", file}, 0,
         {"backed-up flags: 0x10", "uasp: on -> off", "cdrom: off -> on",
          "would send: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 10 00 00 00]"},
         "", false},
        {"on another device", "pages.json", {"--state", state, "restore", "1", file}, 2, {},
         "was made from another device (instance ID \"usb\\vid_2f1a&pid_0753\\000000000002\" instead of "
         "\"usb\\vid_2f1a&pid_0753\\000000000001\", serial \"000000000002\" instead of \"000000000001\"); nothing "
         "was written (--force restores it all the same)",
         false},
        {"on the device it came from", "pages.json", {"--state", state, "restore", "0", file}, 0,
         {"flags: 0x10", "saved flags: 0x10"}, "", true},
        {"again: nothing left to change", "pages.json", {"--state", state, "restore", "0", file}, 0,
         {"nothing to change: nothing was written"}, "", false},
    };
    for (const WriteCase& c : cases) CheckWrite(c);
}

TEST(Restore, AFileThatIsNoBackupIsRefusedNamingThePlace) {
    const std::string good = ScratchFile("backup");
    std::remove(good.c_str());
    ASSERT_EQ(RunTool({Pages, "backup", "0", good}).exitCode, 0);
    const std::string text = Text(good);
    const auto edited = [&](const std::string& from, const std::string& to) {
        std::string changed = text;
        changed.replace(changed.find(from), from.size(), to);
        return changed;
    };
    struct Case {
        const char* name;
        std::optional<std::string> text;  // none: no file at all
        std::string message;
    };
    const Case cases[] = {
        {"missing", std::nullopt, ": cannot be read"},
        {"not JSON", std::string("{\"format\": "), ": $: not JSON"},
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
        if (c.text) WriteText(file, *c.text);
        const std::string trace = ScratchFile("trace");
        const ToolRun run = RunTool({Pages, "--trace", trace, "restore", "0", file});
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(Joined(run.errLines).find("bad backup file " + file + c.message), std::string::npos)
            << Joined(run.errLines);
        EXPECT_FALSE(Sent(ReadLines(trace), "1A ")) << "refused before the device is asked";
    }
}

}  // namespace
}  // namespace qx::testing
