// `info` run as a process: what it shows of a bridge, in text and JSON, and
// that it sends nothing that could change one.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <regex>

#include "edited_scenario.h"
#include "run_tool.h"

namespace qx::testing {
namespace {

// Every command `info` may send besides reads: discovery's vendor-mode entry
// and the closing exit.
const std::regex VendorModeSwitch(R"(^out \[FF 04 [0-9A-F]{2} [0-9A-F]{2} (55|AA) 00 00 00 00 00 00 00\] len=0 )");

// An empty trace would pass the loop below without checking a line, so it counts as a failure.
// ASSERT_FALSE leaves this helper alone; the calling test goes on.
void ExpectOnlyReads(const std::vector<std::string>& trace) {
    ASSERT_FALSE(trace.empty());
    for (const std::string& line : trace) {
        // Lines that send data or carry none must be the vendor-mode switch, whose pattern also
        // demands len=0. A page write or a flash status write starts with "out " as well and fails
        // the match.
        if (line.rfind("out ", 0) == 0) {
            EXPECT_TRUE(std::regex_search(line, VendorModeSwitch)) << line;
        }
        // The wake-up probes: the read command's first step and the read-ID command with opcode 0xAB.
        EXPECT_EQ(line.find("[FF 04 20 01 01 AB"), std::string::npos) << line;
        // Both probe checks look at every line, whatever its direction, since a probe that reads
        // data back would get past the "out " test above. The opening bracket ties the match to
        // the start of the command.
        EXPECT_EQ(line.find("[FF 04 15 03 AB"), std::string::npos) << line;
    }
}

// Compares the whole text output, so a line added, dropped or moved in `info` has to be changed
// here as well. The flags row and the feature rows show the same bytes: a set bit turns a feature
// off. Current 0x01 gives ses off and the other four on, and default 0x00 gives all five on.
TEST(Info, TheDemoPcsTwoBayBridge) {
    const std::string trace = ScratchFile("trace");
    const ToolRun run = RunTool({"--simulate", "--trace", trace, "info", "2"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.errLines.empty());
    EXPECT_EQ(run.outLines,
              (std::vector<std::string>{
                  "device: 2 <CD-ROM>usb\\vid_2f1a&pid_0713\\00a1b2c3d4e5<< H: I: >>",
                  "path: \\\\?\\usbstor#cdrom&ven_qx&prod_two_bay&rev_0305#00a1b2c3d4e5&0#"
                  "{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
                  "in use: volume H: mounted; volume I: mounted",
                  "inquiry: vendor \"QX\", product \"TWO BAY\", revision \"0305\"",
                  "USB IDs: 2f1a:0713",
                  "chip: 4 (k713; INQUIRY identifier \"k713\")",
                  "chip revision: \"k713A\"",
                  "bridge information: 0xE4 (extended bridge)",
                  "flash JEDEC ID: C2 22 11 00",
                  "flash type: 7 (probe 1, the JEDEC ID)",
                  "port 0: \"QX BD-RE BR16\", serial \"QB16A0012345\", firmware \"1.02\", SMART no threshold exceeded",
                  "port 1: \"QX DVD-RW DW24\", serial \"QD24C0067890\", firmware \"2.10\", SMART no threshold exceeded",
                  "page        current   changeable  default   saved",
                  "flags       0x01      0xB3        0x00      0x01",
                  "auto-power  on        yes         on        on",
                  "u1u2        on        yes         on        on",
                  "uasp        on        yes         on        on",
                  "cdrom       on        yes         on        on",
                  "ses         off       yes         on        off",
                  "host:",
                  "  driver: service USBSTOR (bulk-only)",
                  "  speed: 480 Mbit/s (USB 2 fallback: the port can do SuperSpeed)",
                  "  U1/U2: not known on Windows",
                  "  runtime power: not known on Windows",
                  "  units: CD-ROM present, enclosure absent",
                  "host: auto-power: in effect: the bridge powers the drive down on its own; whether Windows "
                  "suspends it is not known",
                  "host: u1u2: not known: Windows does not tell whether it enables U1/U2",
                  "host: uasp: waiting for the next plug-in: USBSTOR has the bridge: it offered no UAS when it was "
                  "plugged in",
                  "host: cdrom: in effect: the host sees the CD-ROM unit",
                  "host: ses: in effect: the host sees no enclosure unit",
              }));
    // The output alone could not show a stray write, so the trace of the same run is checked.
    ExpectOnlyReads(ReadLines(trace));
}

TEST(Info, WhatEachBridgeTellsAndWhatItLeavesOpen) {
    struct Case {
        const char* device;
        // Other lines may stand between these, so a case names just what sets its bridge apart.
        std::vector<std::string> lines;  // whole lines of the output, in this order
    };
    // Device 0 ties the flags to a feature row: current 0x10 has the uasp bit set, so uasp is off;
    // changeable 0xA3 lacks that bit, so it reads "no"; the saved page failed, so its column shows
    // "-". Device 1 has chip 19, whose flash is not asked at all, while device 2 is asked but its
    // flash type stays undecided.
    const Case cases[] = {
        {"0",
         {"chip: 18 (k742; chip-ID query 0xE0, chip number \"742\")", "chip revision: not answered",
          "bridge information: 0x10 (not extended)", "flash JEDEC ID: 00 00 00 00",
          "flash type: 6 (probe 4), unless an 0xAB probe, not sent, would match first",
          "port 0: \"QX HDD 2T\", serial \"H2T0001\", firmware \"A1\", SMART a threshold is exceeded",
          "port 1: \"QX HDD 4T\", serial \"H4T0002\", firmware \"B2\", SMART not answered",
          "flags       0x10      0xA3        0x00      failed", "uasp        off       no          on        -"}},
        {"1",
         {"chip: 19 (k713S; INQUIRY identifier \"k713\", revision text \"k713S-B2\")", "chip revision: \"k713S-B2\"",
          "bridge information: not answered", "flash: not asked (only chips 4 and 18 have their flash prepared)"}},
        {"2",
         {"chip: 18 (k742; INQUIRY identifier \"k742\")", "bridge information: 0x00 (not extended)",
          "flash type: undecided (only the 0xAB probes, which wake a flash from deep power-down and are not sent, "
          "could tell it)"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        const std::string trace = ScratchFile("trace");
        const ToolRun run = RunTool({"--simulate=" + Scenario("info.json"), "--trace", trace, "info", c.device});
        // Reads that go unanswered, such as the saved page of device 0, do not fail the run.
        EXPECT_EQ(run.exitCode, 0);
        // Each search starts at the line found before it, which is what enforces the order. After
        // a miss the position is the end of the output, so the lines that follow are reported too;
        // the first message is the one to go by.
        auto at = run.outLines.begin();
        for (const std::string& line : c.lines) {
            at = std::find(at, run.outLines.end(), line);
            EXPECT_NE(at, run.outLines.end()) << "missing or out of order: " << line << "\n" << run.out;
        }
        ExpectOnlyReads(ReadLines(trace));
    }
}

// Uses the bridge that the text test above shows as device 0, so the two can be compared. Bytes
// are JSON numbers (0x10 is 16), and a read that got no answer is null rather than left out.
TEST(Info, JsonCarriesTheFactsAndWhatWasNotAnswered) {
    const ToolRun run = RunTool({"--simulate=" + Scenario("info.json"), "--json", "info", "0"});
    EXPECT_EQ(run.exitCode, 0);
    const nlohmann::json document = nlohmann::json::parse(run.out);
    EXPECT_EQ(document["command"], "info");
    EXPECT_EQ(document["inquiry"], (nlohmann::json{{"vendor", "QX"}, {"product", "USB BRIDGE"}, {"revision", "0100"}}));
    EXPECT_EQ(document["usb"], (nlohmann::json{{"vendor_id", "2f1a"}, {"product_id", "0742"}}));
    EXPECT_EQ(document["chip_code"], 18);
    EXPECT_EQ(document["chip_source"], (nlohmann::json{{"table", "chip_id_query"}, {"row", "742"}, {"query_form", 0xE0}}));
    EXPECT_TRUE(document["chip_revision"].is_null());
    EXPECT_EQ(document["bridge_info"], 0x10);
    EXPECT_EQ(document["extended"], false);
    EXPECT_EQ(document["flash"]["jedec_id"], "00 00 00 00");
    EXPECT_EQ(document["flash"]["type"], 6);
    EXPECT_EQ(document["flash"]["probe"], 4);
    // The JSON form of the text's "unless an 0xAB probe, not sent, would match first": type 6 is
    // what probe 4 says, not a certainty.
    EXPECT_EQ(document["flash"]["unless_wake_probe"], true);
    EXPECT_EQ(document["flash"]["opcodes"], (nlohmann::json{{"chip_erase", 0x62}, {"block_erase", 0x52}, {"program", 0x02}}));
    EXPECT_EQ(document["ports"][0]["smart_status"], 0x2C);
    EXPECT_EQ(document["ports"][0]["smart_ok"], false);
    // No answer is null, kept apart from port 0, whose status 0x2C did arrive and means a
    // threshold is exceeded.
    EXPECT_TRUE(document["ports"][1]["smart_status"].is_null());
    EXPECT_EQ(document["pages"], (nlohmann::json{{"current", 0x10}, {"changeable", 0xA3}, {"default", 0x00},
                                                 {"saved", nullptr}}));
    // Derived from the page bytes above: 0x10 is set in current, so uasp is false; it is missing
    // from changeable 0xA3, so false; it is clear in default 0x00, so true; and the saved page was
    // not read, so null.
    EXPECT_EQ(document["features"]["uasp"],
              (nlohmann::json{{"current", false}, {"changeable", false}, {"default", true}, {"saved", nullptr}}));
}

// The names come as the device sent them: a terminal sees no control byte,
// and a device whose parent is no USB device has no IDs to show.
TEST(Info, DeviceChosenNamesAreShownSafely) {
    const std::string scenario = EditedScenario("info.json", [](nlohmann::json& edited) {
        // An escape sequence that sets a terminal's window title. ESC and BEL each become "?", and
        // the printable "]0;x" between them stays.
        edited["bridges"]["queried"]["vendor"] = "Q\u001b]0;x\u0007";
        edited["bridges"]["queried"]["product"] = "  TWO\u009bBAY";
        // The parent's ID begins with 1394 instead of USB, so there is no vendor and product ID to
        // take from it.
        edited["devices"][0]["parentId"] = "1394\\QX&BRIDGE\\0011";
    });
    const ToolRun text = RunTool({"--simulate=" + scenario, "info", "0"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_NE(std::find(text.outLines.begin(), text.outLines.end(),
                        "inquiry: vendor \"Q?]0;x?\", product \"TWO??BAY\", revision \"0100\""),
              text.outLines.end())
        << text.out;
    EXPECT_NE(std::find(text.outLines.begin(), text.outLines.end(),
                        "USB IDs: not known (the system names no USB device for it)"),
              text.outLines.end())
        << text.out;
    // JSON could carry control characters escaped, yet the same replaced text is expected, so a
    // script that prints the value sends none to a terminal.
    const nlohmann::json document = nlohmann::json::parse(RunTool({"--simulate=" + scenario, "--json", "info", "0"}).out);
    EXPECT_EQ(document["inquiry"]["vendor"], "Q?]0;x?");
    EXPECT_TRUE(document["usb"].is_null());
}

}  // namespace
}  // namespace qx::testing
