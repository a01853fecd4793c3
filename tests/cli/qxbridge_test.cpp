// qxbridge run as a process on scenario files: what it prints, how it ends,
// and what its trace shows it sent.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

// Starts the tool with chosen command lines and compares its exit code, output lines and traced
// commands with what each case expects. Device commands go mostly as rows of one table through
// Check, which adds the scenario and trace options and matches the lists with InOrder. The later
// tests call RunTool themselves, since they read JSON, pass state files or expect a refusal of the
// options. The three paths are entries 0, 1 and 2 of bench.json and serve both as arguments and as
// endings of expected trace lines. Nothing carries over between runs except files, so tests that
// depend on a file's presence or content set it up first.
const std::string Disk = R"(\\?\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#0001&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})";
const std::string Cdrom = R"(\\?\usbstor#cdrom&ven_qx&prod_two_bay&rev_0100#0002&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b})";
// Listed in bench.json but impossible to open there: its INQUIRY is traced as "unopened", and
// status or set on it ends with exit code 1.
const std::string Enclosure = R"(\\?\scsi#enclosure&ven_qx&prod_ses#0003#{57edcd85-0281-4893-a224-6719f892b1a4})";

// The expectations differ in strictness: `out` must equal whole lines, while `err`, `sent` and
// `neverSent` are looked for as parts of the text. An empty `out` or `sent` checks nothing, but an
// empty `err` is a claim of its own, so a row that produces a warning has to state it.
struct Case {
    const char* name;
    const char* scenario;
    // Follows the --simulate and --trace options that Check puts in front, so a row gives just the
    // command and its own options.
    std::vector<std::string> arguments;
    // In the rows below, 0 is a finished command, 1 a device that failed or did not hold what was
    // written, 2 a request refused or ambiguous, and 3 no matching device or none at all.
    int exitCode;
    std::vector<std::string> out;         // lines of standard output, in this order, others may lie between
    std::string err;                      // text standard error holds; empty: standard error stays empty
    // The order carries meaning: in the row that sets a code-4 chip, status data [01 00] must go
    // out before MODE SELECT and [01 0C] after it, which shows the protection lifted for the write
    // and put back afterwards.
    std::vector<std::string> sent;        // texts of trace lines, in this order
    // The opening bracket in a text such as "[15 " ties it to the first byte of a group. Without
    // it, the harmless read [FF 04 15 03 15 ...] would count as a MODE SELECT.
    std::vector<std::string> neverSent;   // texts no trace line holds
};

// `wanted` occur in `lines` in order, each within a line of its own.
::testing::AssertionResult InOrder(const std::vector<std::string>& lines, const std::vector<std::string>& wanted,
                                   bool wholeLines) {
    auto at = lines.begin();
    for (const std::string& text : wanted) {
        // The search starts where the last match ended and takes the earliest line that fits.
        // Taking the earliest leaves the most lines for the texts still to come, so an order that
        // exists is always found.
        at = std::find_if(at, lines.end(), [&](const std::string& line) {
            return wholeLines ? line == text : line.find(text) != std::string::npos;
        });
        // Has to come before the step below, since the end iterator must not be advanced.
        if (at == lines.end()) return ::testing::AssertionFailure() << "missing, or out of order: " << text;
        // One line may not serve two wanted texts. The set row for device 0 asks for the same MODE
        // SENSE line before and after the write; without this step a single read would satisfy
        // both.
        ++at;
    }
    return ::testing::AssertionSuccess();
}

// Uses EXPECT throughout, so one run reports all its mismatches and the rows after a failing one
// still run.
void Check(const Case& c) {
    // Puts the row's name into each failure message; the line numbers alone would be the same for
    // all rows.
    SCOPED_TRACE(c.name);
    const std::string trace = ScratchFile("trace");
    std::remove(trace.c_str());  // a run that ends before tracing leaves none, not an earlier run's
    std::vector<std::string> arguments = {"--simulate=" + Scenario(c.scenario), "--trace", trace};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ToolRun run = RunTool(arguments);
    const std::vector<std::string> sent = ReadLines(trace);

    // The tool's output and errors are printed with a wrong exit code, because the process is gone
    // by then and its own words are the best hint at the cause.
    EXPECT_EQ(run.exitCode, c.exitCode) << run.out << Joined(run.errLines);
    EXPECT_TRUE(InOrder(run.outLines, c.out, true)) << run.out;
    if (c.err.empty()) {
        EXPECT_TRUE(run.errLines.empty()) << Joined(run.errLines);
    } else {
        EXPECT_NE(Joined(run.errLines).find(c.err), std::string::npos) << Joined(run.errLines);
    }
    EXPECT_TRUE(InOrder(sent, c.sent, false)) << Joined(sent);
    // A trace without lines passes this loop, so a row that must also prove that the tool reached
    // the device names a line in `sent`.
    for (const std::string& text : c.neverSent) {
        for (const std::string& line : sent) EXPECT_EQ(line.find(text), std::string::npos) << line;
    }
}

// Command lines refused before anything is sent are checked with the tool's
// other words, in command_line_test.cpp.
TEST(Qxbridge, CommandsOnScenarioFiles) {
    // The third byte holds the page control in its top two bits and the page code in the low six:
    // 0x20 reads the current values of page 0x20, and the 0xE0 seen in other rows is page control
    // 3, the saved values of the same page. The blank at the end lets a device path be appended.
    const std::string modeSense = "in [1A 08 20 00 40 00] len=40 ok ";
    // A set bit in the flag byte means the feature is off. From 0xA1, uasp=off sets 0x10 and
    // ses=on clears 0x01, giving 0xB0; for cdrom the bit is 0x02. The byte stands ninth in the
    // parameter list: four header bytes, page code 20, length 06, then 30 00 and the flags, 12
    // bytes in all, which is the 0C in the command. The command's second byte is 11 when the page
    // is to be saved and 10 with --no-save.
    const Case cases[] = {
        {"list prints each entry's line after its index", "bench.json", {"list"}, 0,
         {"0 usb\\vid_2f1a&pid_0753\\0001<< E: >>", "1 <CD-ROM>usb\\vid_2f1a&pid_0713\\0002<< >>",
          "2 <SES device><<" + Enclosure + ">>"},
         "",
         {"in [12 00 00 00 28 00 00 00 00 00 00 00] len=40 ok " + Disk,
          "out [FF 04 51 58 55 00 00 00 00 00 00 00] len=0 ok " + Cdrom,
          // the run ends as the window ends: the packet-device bridge leaves vendor mode
          "out [FF 04 51 58 AA 00 00 00 00 00 00 00] len=0 ok " + Cdrom},
         {"[1A ", "[15 "}},
        {"status of the first device", "bench.json", {"status", "0"}, 0,
         {"device: 0 usb\\vid_2f1a&pid_0753\\0001<< E: >>", "path: " + Disk, "chip: 26 (k753)", "flags: 0xA1",
          "auto-power: off", "u1u2: off", "uasp: on", "cdrom: on", "ses: off"},
         "",
         {modeSense + Disk},
         {"[15 "}},
        {"status of a code-4 chip only reads: no flash preparation", "bench.json", {"status", "1"}, 0,
         {"chip: 4 (k713)", "flash: not prepared (status only reads; --prepare-flash prepares it)", "flags: 0x02"},
         "the current and saved pages differ in uasp (current on, saved off)",
         {"in [FF 04 30 08 00 00 00 00 00 00 00 00] len=40", modeSense + Cdrom},
         {"[15 ", "[FF 04 12", "[FF 04 15", "[FF 04 20", "[FF 04 21", "[FF 04 24", "[FF 04 25", "[FF 04 A0"}},
        {"status --prepare-flash by path with saved values runs the window's selection", "bench.json",
         {"status", Cdrom, "--page-control", "3", "--prepare-flash"}, 0,
         {"device: <CD-ROM>usb\\vid_2f1a&pid_0713\\0002<< >>", "chip: 4 (k713)", "flash type: 7",
          "flash opcodes: handed to the bridge", "flash protection: released", "flags: 0x12", "uasp: off",
          "cdrom: off"},
         "the current and saved pages differ in uasp (current on, saved off)",
         {"in [FF 04 30 08 00 00 00 00 00 00 00 00] len=40", "in [FF 04 24 02 C7 D8 02 07 01 00 00 00] len=2 ok",
          "out [FF 04 20 01 00 06 00 00 00 00 00 00] len=0 ok", "in [1A 08 E0 00 40 00] len=40 ok " + Cdrom},
         {"[15 "}},
        // Named otherwise than by index, only the device named is probed, so its list position is not known.
        {"status by instance ID, letter case ignored, sends nothing to another device", "bench.json",
         {"status", "USB\\VID_2F1A&PID_0753\\0001"}, 0,
         {"device: usb\\vid_2f1a&pid_0753\\0001<< E: >>"}, "", {modeSense + Disk}, {Cdrom, Enclosure}},
        {"status without DEVICE among several lists the candidates", "bench.json", {"status"}, 2,
         {}, "several devices are listed, so DEVICE must name one; name it by index, path, instance ID or serial:",
         {}, {"[1A "}},
        {"set writes the current flags with the changes, saved, and checks the current and saved values",
         "bench.json", {"set", "0", "uasp=off", "ses=on"}, 0,
         {"chip: 26 (k753)", "flags before: 0xA1",
          "sent: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 B0 00 00 00]",
          "flags: 0xB0", "auto-power: off", "u1u2: off", "uasp: off", "cdrom: on", "ses: on", "saved flags: 0xB0"},
         "the device is in use (volume E: mounted); writing its bridge's page all the same",
         {modeSense + Disk, "out [15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 B0 00 00 00] ok " + Disk,
          modeSense + Disk, "in [1A 08 E0 00 40 00] len=40 ok " + Disk},
         {}},
        {"set prepares the flash of a code-4 chip before it writes, and puts its protection back after",
         "bench.json", {"set", "1", "uasp=off"}, 0,
         {"chip: 4 (k713)", "flash type: 7", "flags: 0x12", "flash protection: released, restored"},
         "",
         {"in [FF 04 24 02 C7 D8 02 07 01 00 00 00] len=2 ok", "in [FF 04 12 ", "out [FF 04 20 02 00 01 00 00 00 00 00 00] len=2 data=[01 00] ok",
          modeSense + Cdrom, "out [15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 12 00 00 00] ok " + Cdrom,
          "out [FF 04 20 02 00 01 00 00 00 00 00 00] len=2 data=[01 0C] ok", "in [FF 04 12 "},
         {}},
        {"set --no-save clears the save-pages bit", "bench.json", {"set", "--no-save", "1", "cdrom=on"}, 0,
         {"flags: 0x00", "cdrom: on"},
         "",
         {"out [FF 04 20 01 00 06", "out [15 10 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 00 00 00 00] ok " + Cdrom,
          modeSense + Cdrom},
         {}},
        {"dry run reads but neither prepares the flash nor writes", "bench.json",
         {"set", "--dry-run", Cdrom, "uasp=off"}, 0,
         {"chip: 4 (k713)", "flash: not prepared (dry run)",
          "would send: MODE SELECT(6) [15 11 00 00 0C 00] parameter list [00 00 00 00 20 06 30 00 12 00 00 00]",
          "flags: 0x02", "uasp: on"},
         "",
         {"in [FF 04 30 08", modeSense + Cdrom},
         {"[15 ", "[FF 04 12", "[FF 04 15", "[FF 04 20", "[FF 04 21", "[FF 04 24", "[FF 04 25", "[FF 04 A0"}},
        {"a failing read stops set before any write", "faulty_bridges.json", {"set", "0", "uasp=off"}, 1,
         {},
         "reading the configuration page failed: MODE SENSE(6) ended with CHECK CONDITION: Illegal Request: Invalid "
         "command operation code; nothing was written",
         {"in [1A 08 20 00 40 00] len=40 fail", "in [03 00 00 00 12 00"},
         {"[15 "}},
        {"a failing write still reads back and fails", "faulty_bridges.json", {"set", "1", "uasp=off"}, 1,
         {"flags: 0x01", "uasp: on"}, "writing the configuration page failed",
         {"out [15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 11 00 00 00] fail", "in [03 ",
          "in [1A 08 20 00 40 00] len=40 ok"},
         {}},
        {"a read-back that differs from the write fails", "faulty_bridges.json", {"set", "--force", "2", "uasp=off"}, 1,
         {"flags: 0x00", "uasp: on"}, "the bridge holds flags 0x00 after 0x10 was written",
         {"out [15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 10 00 00 00] ok",
          "in [1A 08 20 00 40 00] len=40 ok"},
         {}},
        {"a listed device that cannot be opened any more", "bench.json", {"status", "2"}, 1,
         {"device: 2 <SES device><<" + Enclosure + ">>"}, "could not open " + Enclosure,
         {"in [12 00 00 00 28 00 00 00 00 00 00 00] len=40 unopened " + Enclosure}, {"[1A "}},
        {"set --force on a device that cannot be opened asks nothing more", "bench.json",
         {"set", "--force", Enclosure, "ses=off"}, 1,
         {}, "could not open " + Enclosure, {"in [12 00 00 00 28 00 00 00 00 00 00 00] len=40 unopened"},
         {"[1A ", "[15 "}},
        {"set on a chip-0 bridge sends no MODE SELECT", "careful_set.json", {"set", "ab12cd34ef03", "uasp=off"}, 2,
         {"chip: 0 (not identified)"}, "--force-unidentified writes all the same", {"in [12 00 00 00 28"}, {"[1A ", "[15 "}},
        {"set on a malformed page read writes nothing", "careful_set.json", {"set", "0", "uasp=off"}, 1,
         {"chip: 26 (k753)"},
         "the page read is no well-formed configuration page (page code byte 0x21, not page 0x20); nothing was "
         "written",
         {"in [1A 08 20 00 40 00] len=40 ok"}, {"[15 "}},
        {"a save that did not take fails set", "careful_set.json", {"set", "AB12CD34EF02", "uasp=off"}, 1,
         {"flags: 0x11", "saved flags: 0x01"},
         "the bridge saved flags 0x01 after 0x11 was written with the save-pages bit",
         {"out [15 11 00 00 0C 00] len=12 data=[00 00 00 00 20 06 30 00 11 00 00 00] ok",
          "in [1A 08 20 00 40 00] len=40 ok", "in [1A 08 E0 00 40 00] len=40 ok"},
         {}},
        {"a probe that fails after its data is passed over", "careful_set.json", {"status", "--prepare-flash", "3"}, 0,
         {"chip: 18 (k742)", "flash type: 5", "flash opcodes: handed to the bridge", "flash protection: none to release"},
         "",
         {"in [FF 04 15 03 15 00 00 00 00 00 00 00] len=3 fail", "in [FF 04 15 03 AB 03 00 00 00 00 00 00] len=3 ok",
          "in [FF 04 24 02 C7 D8 02 05 01 00 00 00] len=2 ok"},
         {"[FF 04 24 02 62 52 02 06"}},
        {"digits that are one device's index and another's serial", "bench.json", {"status", "0002"}, 2,
         {}, "\"0002\" fits several devices", {}, {"[1A "}},
        {"an index past the list", "bench.json", {"status", "3"}, 3,
         {}, "no device \"3\": `list` shows devices 0 to 2", {}, {"[1A ", "[15 "}},
        {"a path no entry has", "bench.json", {"set", "\\\\?\\usbstor#disk&ven_other#9", "uasp=off"}, 3,
         {}, "no device", {}, {"ven_other", "[1A ", "[15 "}},
        {"a PC without devices lists none", "empty_pc.json", {"list"}, 3, {}, "no device found (No available device!!!)", {}, {}},
        {"a PC without devices has no device 0", "empty_pc.json", {"status"}, 3, {}, "no device found", {}, {}},
    };
    // No row passes --state, so each run starts from the scenario file as it stands. That is why
    // the dry run on the code-4 bridge still expects flags 0x02 although an earlier row wrote 0x12
    // to it.
    for (const Case& c : cases) Check(c);
}

TEST(Qxbridge, BadScenarioNamesTheKey) {
    const ToolRun run = RunTool({"--simulate=" + Scenario("bad_key.json"), "list"});
    EXPECT_EQ(run.exitCode, 2);
    // ASSERT rather than EXPECT, because the next line indexes the first element. It also requires
    // that the mistake is reported in exactly one line.
    ASSERT_EQ(run.errLines.size(), 1u);
    EXPECT_NE(run.errLines[0].find("$.bridges.b.chipID: unknown key"), std::string::npos) << run.errLines[0];
}

// "-" in place of a file name sends the trace to standard error. The line is compared whole, so
// the trace must carry no prefix there and must end with the device path.
TEST(Qxbridge, TraceToStandardError) {
    const ToolRun run = RunTool({"--simulate=" + Scenario("bench.json"), "--trace", "-", "status", "0"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(InOrder(run.errLines, {"in [1A 08 20 00 40 00] len=40 ok " + Disk}, true));
}

TEST(Qxbridge, JsonListHoldsEveryFieldOfEachEntry) {
    const ToolRun run = RunTool({"--simulate=" + Scenario("bench.json"), "--json", "list"});
    // Stops the test here when the run failed; parsing output that is not JSON would throw and
    // hide the exit code.
    ASSERT_EQ(run.exitCode, 0);
    const auto document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["json_format_version"], 2);
    EXPECT_EQ(document["command"], "list");
    EXPECT_EQ(document["exit_status"], 0);
    // Guards the indexing below: on a const document, reading an element that is not there is
    // undefined behaviour, not a null value.
    ASSERT_EQ(document["devices"].size(), 3u);
    const auto& disk = document["devices"][0];
    EXPECT_EQ(disk["kind"], "disk");
    EXPECT_EQ(disk["path"], Disk);
    EXPECT_EQ(disk["parent_id"], "usb\\vid_2f1a&pid_0753\\0001");
    // Not the feature from the flag byte: status prints "uasp: on" for this same device.
    EXPECT_EQ(disk["uasp"], false);
    EXPECT_EQ(disk["drive_letters"]["port0"], nlohmann::json::array({"E"}));
    EXPECT_EQ(disk["storage_number"]["device_type"], 7);
    EXPECT_EQ(disk["storage_number"]["device_number"], 1);
    const auto& cdrom = document["devices"][1];
    EXPECT_EQ(cdrom["kind"], "cdrom");
    // The same text as in the plain list, but without the leading index.
    EXPECT_EQ(cdrom["line"], "<CD-ROM>usb\\vid_2f1a&pid_0713\\0002<< >>");
    EXPECT_EQ(cdrom["packet_device"], true);
    EXPECT_EQ(cdrom["ports"][0]["present"], true);
    EXPECT_EQ(cdrom["ports"][0]["model"], "QX DVD");
    EXPECT_EQ(cdrom["ports"][0]["serial"], "S1");
    // An absent port keeps its entry in the array, so the position in `ports` stays the port's
    // number.
    EXPECT_EQ(cdrom["ports"][1]["present"], false);
    EXPECT_EQ(document["devices"][2]["kind"], "enclosure");
}

TEST(Qxbridge, JsonStatusAndSetDocuments) {
    const ToolRun query = RunTool({"--simulate=" + Scenario("bench.json"), "--json", "status", "1"});
    ASSERT_EQ(query.exitCode, 0);
    const auto queried = nlohmann::json::parse(query.out);
    EXPECT_EQ(queried["flash_prepared"], false);
    EXPECT_EQ(queried["flash_preparation"], "skipped");
    // The key must be missing altogether; a null value would still count as contained.
    EXPECT_FALSE(queried.contains("flash"));

    const ToolRun status =
        RunTool({"--simulate=" + Scenario("bench.json"), "--json", "status", "--prepare-flash", "1"});
    ASSERT_EQ(status.exitCode, 0);
    const auto shown = nlohmann::json::parse(status.out);
    EXPECT_EQ(shown["chip_code"], 4);
    EXPECT_EQ(shown["flash_prepared"], true);
    EXPECT_EQ(shown["flash_preparation"], "ran");
    // Compares the whole object, so a key added to the tool's flash report fails here until it is
    // listed.
    EXPECT_EQ(shown["flash"],
              nlohmann::json({{"flash_type", 7}, {"opcodes", "accepted"}, {"protection", "released"},
                              {"parameter", "not_sent"}}));
    // 0x02 has the cdrom bit set and the uasp bit 0x10 clear, hence cdrom false and uasp true in
    // the features below.
    EXPECT_EQ(shown["flags"], 0x02);
    EXPECT_EQ(shown["features"]["cdrom"], false);
    EXPECT_EQ(shown["features"]["uasp"], true);
    EXPECT_EQ(shown["device"]["index"], 1);

    // The bridge accepts the write but keeps its old value: 0x00 with uasp=off gives 0x10 to
    // write, and the read-back still shows 0x00. So write_ok is true while the exit status is 1,
    // and a caller must not take write_ok for success.
    const ToolRun set =
        RunTool({"--simulate=" + Scenario("faulty_bridges.json"), "--json", "set", "--force", "2", "uasp=off"});
    EXPECT_EQ(set.exitCode, 1);
    const auto written = nlohmann::json::parse(set.out);
    EXPECT_EQ(written["exit_status"], 1);
    EXPECT_EQ(written["written_flags"], 0x10);
    EXPECT_EQ(written["write_ok"], true);
    EXPECT_EQ(written["flags"], 0x00);
    EXPECT_EQ(written["mode_select_cdb"], "15 11 00 00 0C 00");
    EXPECT_EQ(written["error"], "the bridge holds flags 0x00 after 0x10 was written");
    // With --json the error is not moved into the document alone; standard error has to hold
    // something as well.
    EXPECT_FALSE(set.errLines.empty());

    // Both reads after the write succeed, so the failure comes from comparing values: the saved
    // page still holds 0x01, without the uasp bit.
    const ToolRun saved = RunTool({"--simulate=" + Scenario("careful_set.json"), "--json", "set", "1", "uasp=off"});
    EXPECT_EQ(saved.exitCode, 1);
    const auto unsaved = nlohmann::json::parse(saved.out);
    EXPECT_EQ(unsaved["read_back_ok"], true);
    EXPECT_EQ(unsaved["saved_read_ok"], true);
    EXPECT_EQ(unsaved["saved_flags"], 0x01);
    EXPECT_EQ(unsaved["flash_preparation"], "not_needed");

    // No device is named, so the first word after the command is already a change. The document
    // then gives the candidates as list indexes, which a caller can pass back as DEVICE.
    const ToolRun ambiguous = RunTool({"--simulate=" + Scenario("bench.json"), "--json", "set", "uasp=off"});
    EXPECT_EQ(ambiguous.exitCode, 2);
    EXPECT_EQ(nlohmann::json::parse(ambiguous.out)["candidates"], nlohmann::json::array({0, 1, 2}));
}

// The output must be a parsable document even when the command line itself is refused, so a script
// can read exit_status from it in both cases.
TEST(Qxbridge, JsonDocumentAlsoForUsageErrors) {
    const ToolRun run = RunTool({"--simulate", "--json", "set", "uasp=maybe"});
    EXPECT_EQ(run.exitCode, 2);
    const auto document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["exit_status"], 2);
    EXPECT_EQ(document["json_format_version"], 2);
    EXPECT_FALSE(run.errLines.empty());
}

TEST(Qxbridge, HelpAndVersion) {
    const ToolRun help = RunTool({"--help"});
    EXPECT_EQ(help.exitCode, 0);
    // Fragments instead of the full help text, so it can be reworded elsewhere without touching
    // this test. The flag byte sentence is the rule by which the expected values in the other
    // tests are worked out.
    for (const char* topic : {"--simulate", "never write", "--prepare-flash", "--force", "Each bit of the flag byte switches its feature off",
                              "by the serial", "Exit status: 0 done; 1"}) {
        EXPECT_NE(help.out.find(topic), std::string::npos) << topic;
    }
    const ToolRun version = RunTool({"--version"});
    EXPECT_EQ(version.exitCode, 0);
    // Equality with a one-element vector also demands that nothing else is printed. A change of
    // the tool's version has to be made here too.
    EXPECT_EQ(version.outLines, std::vector<std::string>{"qxbridge 0.0.0.1"});
}

TEST(Qxbridge, BareSimulateRunsTheDemoPcAndTakesNoFileName) {
    const ToolRun list = RunTool({"--simulate", "list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.outLines.size(), 4u) << list.out;

    // The option stands between the command and DEVICE on purpose: "2" must be taken as the device
    // and not as the scenario's file name.
    const ToolRun status = RunTool({"status", "--simulate", "2"});
    EXPECT_EQ(status.exitCode, 0);
    EXPECT_TRUE(InOrder(status.outLines, {"chip: 4 (k713)", "ses: off"}, true)) << status.out;

    // Only the form with "=" takes a file. Written with a space, the path becomes a word of its
    // own, and the refusal has to point to the right form.
    const ToolRun spaced = RunTool({"--simulate", Scenario("bench.json"), "list"});
    EXPECT_EQ(spaced.exitCode, 2);
    EXPECT_NE(Joined(spaced.errLines).find("--simulate=FILE"), std::string::npos) << Joined(spaced.errLines);
}

TEST(Qxbridge, StateFileCarriesAChangeIntoTheNextRun) {
    const std::string state = ScratchFile("state");
    // A state left by an earlier run would already hold uasp=off, and the test would then pass
    // without any change being carried over.
    std::remove(state.c_str());
    const ToolRun set = RunTool({"--simulate", "--state", state, "set", "2a0b1c0d0e10", "uasp=off"});
    ASSERT_EQ(set.exitCode, 0) << set.out << Joined(set.errLines);
    // The bridge was named by serial when it was set and is named by index here. The scenario
    // starts it at 0x00, so 0x10 can only come from the state file.
    const ToolRun again = RunTool({"--simulate", "--state", state, "status", "0"});
    EXPECT_EQ(again.exitCode, 0);
    EXPECT_TRUE(InOrder(again.outLines, {"flags: 0x10", "uasp: off"}, true)) << again.out;
    // Without --state the demo PC shows its own 0x00 again, so the change lives in the state file
    // and not in the scenario.
    const ToolRun fresh = RunTool({"--simulate", "status", "0"});
    EXPECT_TRUE(InOrder(fresh.outLines, {"flags: 0x00", "uasp: on"}, true)) << fresh.out;

    // A state that names a bridge the PC does not have is refused before anything is sent.
    const ToolRun foreign = RunTool({"--simulate=" + Scenario("empty_pc.json"), "--state", state, "list"});
    EXPECT_EQ(foreign.exitCode, 2);
    EXPECT_NE(Joined(foreign.errLines).find("no such bridge"), std::string::npos) << Joined(foreign.errLines);
    EXPECT_EQ(RunTool({"--state", state, "list"}).exitCode, 2) << "--state needs --simulate";
}

// Reads in binary mode so that contents are compared byte for byte, with no line-end translation.
// A file that cannot be opened gives an empty string, which still fails the comparisons here,
// since they all expect text.
std::string FileText(const std::string& name) {
    std::ifstream file(name, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

// A state file is read when it is there and replaced whole at the end; one
// that is there but cannot be used stops the run and stays as it was.
TEST(Qxbridge, StateFileIsNeverTakenAsAbsentAndOnlyWhatItNamesChanges) {
    const std::string state = ScratchFile("state");
    // One text is cut off in the middle of the JSON; the other is well formed but names an unknown
    // bridge. The command is a set, which on success would replace the state, so an unchanged file
    // shows that the run stopped before that.
    for (const std::string& bad : {std::string("{\"bridges\": "), std::string("{\"bridges\": {\"nope\": {}}}")}) {
        WriteText(state, bad);
        const ToolRun run = RunTool({"--simulate", "--state", state, "set", "0", "uasp=off"});
        EXPECT_EQ(run.exitCode, 2) << bad;
        EXPECT_EQ(FileText(state), bad) << "left as it was";
    }
    // A directory in the file's place exists but cannot be read as a state. Taking it for an
    // absent state would let the run go on from the scenario's values.
    const std::string folder = ScratchFile("state-folder");
    std::filesystem::create_directories(folder);
    const ToolRun unreadable = RunTool({"--simulate", "--state", folder, "list"});
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_NE(Joined(unreadable.errLines).find("cannot read the state file"), std::string::npos);

    // A bridge without a page in the state, or a value left out, keeps the scenario's.
    WriteText(state, R"({"bridges": {"massStorageBridge": {}, "twoBayBridge": {"configPage": {"current": "03"}}}})");
    const ToolRun kept = RunTool({"--simulate", "--state", state, "status", "1"});
    EXPECT_TRUE(InOrder(kept.outLines, {"flags: 0x10"}, true)) << kept.out;
    // The state gives this bridge only a current value, 03. The saved value must therefore still
    // be the scenario's 0x01, while the next run reads 0x03 as current.
    const ToolRun saved = RunTool({"--simulate", "--state", state, "status", "--page-control", "3", "2"});
    EXPECT_TRUE(InOrder(saved.outLines, {"flags: 0x01"}, true)) << saved.out;
    const ToolRun current = RunTool({"--simulate", "--state", state, "status", "2"});
    EXPECT_TRUE(InOrder(current.outLines, {"flags: 0x03"}, true)) << current.out;
    // No file with this suffix may be left beside the state once the runs are over.
    EXPECT_FALSE(std::filesystem::exists(state + ".new"));
}

TEST(Qxbridge, TraceAndStateNeverOverwriteTheScenarioOrEachOther) {
    const std::string scenario = ScratchFile("scenario");
    // Works on a copy, so that a tool that does overwrite its scenario spoils a scratch file and
    // not the bench.json the other tests use.
    WriteText(scenario, FileText(Scenario("bench.json")));
    const std::string state = ScratchFile("state");
    WriteText(state, R"({"bridges": {}})");
    const std::string backup = ScratchFile("backup");
    WriteText(backup, "a backup");
    // Each row gives one file two roles in the same run. The backup rows also pass --force, so
    // that option must not lift the refusal.
    const struct {
        std::vector<std::string> arguments;
        const char* message;
    } cases[] = {
        {{"--simulate=" + scenario, "--trace", scenario, "list"}, "--trace names the scenario file"},
        {{"--simulate=" + scenario, "--state", state, "--trace", state, "list"}, "--trace names the state file"},
        {{"--simulate=" + scenario, "--state", scenario, "list"}, "--state names the scenario file"},
        {{"--simulate=" + scenario, "backup", "--force", "0", scenario}, "FILE names the scenario file"},
        {{"--simulate=" + scenario, "--state", state, "backup", "--force", "0", state}, "FILE names the state file"},
        {{"--simulate=" + scenario, "--state", state, "restore", "0", state}, "FILE names the state file"},
        {{"--simulate=" + scenario, "--trace", backup, "restore", "0", backup}, "--trace names FILE"},
    };
    for (const auto& c : cases) {
        const ToolRun run = RunTool(c.arguments);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(Joined(run.errLines).find(c.message), std::string::npos) << Joined(run.errLines);
    }
    // Compared after all the runs: a tool that emptied a file on opening it and only then refused
    // would still give the right exit code and message.
    EXPECT_EQ(FileText(scenario), FileText(Scenario("bench.json")));
    EXPECT_EQ(FileText(state), R"({"bridges": {}})");
    EXPECT_EQ(FileText(backup), "a backup");
}

TEST(Qxbridge, ADryRunWritesNoStateFile) {
    const std::string state = ScratchFile("state");
    // The file must be absent beforehand, or the check for its existence below would say nothing
    // about these runs.
    std::remove(state.c_str());
    // The vectors name their type because a range-for over nested braces alone gives the compiler
    // no element type to deduce.
    for (const std::vector<std::string>& command : {std::vector<std::string>{"set", "0", "uasp=off"},
                                                    std::vector<std::string>{"reset", "1"}}) {
        std::vector<std::string> arguments = {"--simulate", "--state", state};
        arguments.insert(arguments.end(), command.begin(), command.end());
        arguments.push_back("--dry-run");
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 0) << Joined(run.errLines);
        EXPECT_FALSE(std::filesystem::exists(state)) << command[0];
    }
}

// A pass whose device set the system does not give is named on standard
// error, beside the window's line for an empty list.
TEST(Qxbridge, AnUnavailableDiscoveryPassIsNamed) {
    // The disk pass differs from the other two: without it nothing is listed and the exit code is
    // 3, while a missing CD-ROM or enclosure pass leaves a successful list with a warning.
    const struct {
        const char* unavailable;
        int exitCode;
        const char* message;
    } cases[] = {
        {"disk", 3, "the disk pass of discovery could not run: the system gave no list of disk devices, so no "
                    "device is listed"},
        {"cdrom", 0, "the CD-ROM pass of discovery could not run: the system gave no list of CD-ROM devices; its "
                     "devices are missing"},
        {"ses", 0, "the enclosure pass of discovery could not run"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.unavailable);
        nlohmann::json scenario = nlohmann::json::parse(FileText(Scenario("bench.json")));
        // The braces make an array with one element, such as ["disk"], not a plain string. The
        // rest of the scenario stays that of bench.json, so its devices are still there to be
        // found.
        scenario["unavailable"] = {c.unavailable};
        const std::string file = ScratchFile("unavailable");
        WriteText(file, scenario.dump());
        const ToolRun run = RunTool({"--simulate=" + file, "list"});
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(Joined(run.errLines).find(c.message), std::string::npos) << Joined(run.errLines);
        // bench.json also holds a CD-ROM and an enclosure; the empty output shows that they are
        // not listed either when the disk pass fails.
        if (c.exitCode == 3) {
            EXPECT_TRUE(run.outLines.empty()) << run.out;
        }
    }
}

}  // namespace
}  // namespace qx::testing
