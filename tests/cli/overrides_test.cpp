// Each check of a write has an override of its own, so that passing over
// one (a backup of another device, say) does not pass over the others (the
// bridge's reach); every check passed over is told, in text and JSON.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Overrides = "--simulate=" + Scenario("overrides.json");
// Bridges of the scenario, by serial.
const std::string ThroughCdrom = "CD0000000001";  // chip 4, found only through its CD-ROM
const std::string LockedUasp = "D00000000002";    // the firmware does not let uasp change
const std::string Unidentified = "CD0000000003";  // chip code 0
const std::string MaskUnread = "D00000000004";    // refuses page control 1

bool WroteThePage(const std::vector<std::string>& trace) {
    return std::any_of(trace.begin(), trace.end(),
                       [](const std::string& line) { return line.rfind("out [15 ", 0) == 0; });
}

// A backup of another bridge (serial and instance ID differ) whose pages
// have the CD-ROM off: restored onto the chip-4 bridge it would take it out of reach.
std::string OtherDevicesBackupWithCdromOff() {
    const std::string file = ScratchFile("other-device-cdrom-off");
    std::remove(file.c_str());
    EXPECT_EQ(RunTool({Overrides, "backup", ThroughCdrom, file}).exitCode, 0);
    nlohmann::json backup;
    std::ifstream(file) >> backup;
    backup["device"]["serial"] = "cd0000000009";
    backup["device"]["instance_id"] = "usb\\vid_2f1a&pid_0713\\cd0000000009";
    for (const char* page : {"current", "saved"}) {
        backup["pages"][page] = {{"flags", 2}, {"mode_data", "0B 00 00 00 20 06 30 00 02 00 00 00"}};
    }
    WriteText(file, backup.dump());
    return file;
}

TEST(Overrides, EachOptionPassesOverItsOwnCheckAndNoOther) {
    const std::string otherBackup = OtherDevicesBackupWithCdromOff();
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string kind;                 // empty: none
        std::vector<std::string> forced;  // the checks passed over, in order
        bool writes;                      // a MODE SELECT went on the wire
    };
    const Case cases[] = {
        {{"set", ThroughCdrom, "cdrom=off"}, 2, "refused_out_of_reach", {}, false},
        {{"set", "--force-out-of-reach", ThroughCdrom, "cdrom=off"}, 0, "", {"out_of_reach"}, true},
        {{"set", "--force-unchangeable", ThroughCdrom, "cdrom=off"}, 2, "refused_out_of_reach", {}, false},
        {{"set", "--force", ThroughCdrom, "cdrom=off"}, 0, "", {"out_of_reach"}, true},
        // The firmware refuses what it marks unchangeable: forced, sent, and failed.
        {{"set", "--force-unchangeable", LockedUasp, "uasp=off"}, 1, "device_failed", {"unchangeable"}, true},
        {{"set", "--force-out-of-reach", LockedUasp, "uasp=off"}, 2, "refused_unchangeable", {}, false},
        {{"set", "--force-unidentified", Unidentified, "uasp=off"}, 0, "", {"unidentified"}, true},
        {{"set", "--force-unchangeable", Unidentified, "uasp=off"}, 2, "refused_unidentified", {}, false},
        {{"set", MaskUnread, "uasp=off"}, 1, "device_failed", {}, false},
        {{"set", "--force-unchecked-mask", MaskUnread, "uasp=off"}, 0, "", {"unchecked_mask"}, true},
        // Accepting another device's backup does not accept taking the bridge out of reach.
        {{"restore", ThroughCdrom, otherBackup}, 2, "refused_other_device", {}, false},
        {{"restore", "--force-other-device", ThroughCdrom, otherBackup}, 2, "refused_out_of_reach", {"other_device"},
         false},
        {{"restore", "--force", ThroughCdrom, otherBackup}, 0, "", {"other_device", "out_of_reach"}, true},
        {{"reset", ThroughCdrom}, 2, "refused_out_of_reach", {}, false},
        {{"reset", "--force-out-of-reach", ThroughCdrom}, 0, "", {"out_of_reach"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const std::string trace = ScratchFile("trace");
        std::remove(trace.c_str());
        std::vector<std::string> arguments = {Overrides, "--trace", trace};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun text = RunTool(arguments);
        EXPECT_EQ(text.exitCode, c.exitCode) << Joined(text.errLines);
        EXPECT_EQ(WroteThePage(ReadLines(trace)), c.writes);
        std::size_t told = 0;
        for (const std::string& line : text.errLines) told += line.rfind("qxbridge: forced: ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(told, c.forced.size()) << Joined(text.errLines);

        arguments.insert(arguments.begin() + 1, "--json");
        const nlohmann::json document = nlohmann::json::parse(RunTool(arguments).out);
        EXPECT_EQ(document.value("error_kind", ""), c.kind);
        std::vector<std::string> forced;
        for (const nlohmann::json& entry : document["forced"]) forced.push_back(entry["check"]);
        EXPECT_EQ(forced, c.forced) << document.dump(2);
    }
}

// What was passed over is said before the write in words a user can act on,
// also when the run is quiet; a quiet dry run, which writes nothing, stays quiet.
TEST(Overrides, ACheckPassedOverIsToldBeforeTheWriteEvenWhenQuiet) {
    const std::string forced =
        "qxbridge: forced: turning cdrom off would take this bridge out of reach: a bridge of chip 4 is found only "
        "through its virtual CD-ROM, so after the next plug-in neither this tool nor the window would find it to "
        "turn the CD-ROM back on; writing all the same, as --force or --force-out-of-reach asks";
    const ToolRun quiet = RunTool({Overrides, "-q", "set", "--force", ThroughCdrom, "cdrom=off"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.outLines.empty());
    EXPECT_EQ(quiet.errLines, std::vector<std::string>{forced});

    const ToolRun dryRun = RunTool({Overrides, "set", "--dry-run", "--force", ThroughCdrom, "cdrom=off"});
    EXPECT_EQ(dryRun.errLines,
              std::vector<std::string>{forced.substr(0, forced.find("; writing")) +
                                       "; a run without --dry-run writes all the same, as --force or "
                                       "--force-out-of-reach asks"});
    EXPECT_TRUE(RunTool({Overrides, "-q", "set", "--dry-run", "--force", ThroughCdrom, "cdrom=off"}).errLines.empty());
}

}  // namespace
}  // namespace qx::testing
