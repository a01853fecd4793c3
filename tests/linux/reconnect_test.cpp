// qxbridge reconnect on a simulated Linux machine reached as a real one: the
// refusal while any unit of the bridge is in use (nothing sent), and what a
// port reset brings, as the kernel and the bridge's firmware make it.

#include <fcntl.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tool_run.h"
#include "sim/bridge_state.h"
#include "sim/linux/linux_desk.h"
#include "sim/scenario.h"

namespace qx::cli {
namespace {

using Strings = std::vector<std::string>;

// One bridge (serial AB12 unless `serial` is empty) on port 2-1: its disk
// sda with partitions sda1 and sda2 (and, with `cdrom`, its CD-ROM unit
// sr0, which the tool does not list); UASP on and bound by
// uas, its saved page as `saved`. `machine` adds keys to the `linux` object,
// `reset` is the device's reset key.
std::string Desk(const std::string& saved, const std::string& machine = "", const std::string& reset = "{}",
                 const std::string& serial = "AB12", bool cdrom = false) {
    return R"({
  "bridges": {"b": {"vendor": "QX", "product": "USB BRIDGE", "revision": "0120", "chipId": "k753",
                    "configPage": {"current": "02", "saved": ")" + saved + R"(", "default": "00", "changeable": "B3"}}},
  "linux": {)" + machine + R"("usb": [
    {"port": "2-1", )" + (serial.empty() ? "" : R"("serial": ")" + serial + R"(", )") + R"("uas": true, "reset": )" + reset + R"(,
     "units": [{"lun": 0, "type": "disk", "sg": "sg0", "block": "sda", "partitions": ["sda1", "sda2"], "bridge": "b"})" +
           (cdrom ? R"(, {"lun": 1, "type": "cdrom", "sg": "sg1", "block": "sr0", "bridge": "b"})" : "") + R"(]}]}
})";
}

struct Reconnected {
    int exitCode = -1;
    nlohmann::json document;
    std::vector<std::string> resets;
    bool pagesChanged = false;            // a bridge's pages differ from before the run
    std::vector<std::string> exclusiveOpens;  // the block devices opened with O_EXCL
};

// qxbridge --json `words` on the desk of `scenario`.
Reconnected RunOnDesk(const std::string& scenario, const Strings& words) {
    sim::SimPc pc(sim::ParseScenario(scenario));
    sim::LinuxDesk desk(pc);
    const std::string pagesBefore = sim::ExportBridgeState(pc);
    ToolBackend backend(ToolBackend::LinuxMachine{desk.Roots(), &desk.Calls()});
    Strings line = {"qxbridge", "--json"};
    line.insert(line.end(), words.begin(), words.end());
    std::vector<const char*> argv;
    for (const std::string& word : line) argv.push_back(word.c_str());
    std::ostringstream out, err;
    Reconnected run;
    run.exitCode = RunTool(static_cast<int>(argv.size()), argv.data(), out, err, backend);
    run.document = nlohmann::json::parse(out.str());
    run.resets = desk.Calls().Resets();
    run.pagesChanged = sim::ExportBridgeState(pc) != pagesBefore;
    for (std::size_t open = 0; open < desk.Calls().OpenPaths().size(); ++open) {
        const std::string& node = desk.Calls().OpenPaths()[open];
        const std::string name = node.substr(node.rfind('/') + 1);
        const bool block = name.starts_with("sd") || name.starts_with("sr");
        if (block && (desk.Calls().OpenFlags()[open] & O_EXCL) != 0) run.exclusiveOpens.push_back(node);
    }
    return run;
}

Reconnected Reconnect(const std::string& scenario, Strings extra = {}) {
    Strings words = {"reconnect", "sg0"};
    words.insert(words.end(), extra.begin(), extra.end());
    return RunOnDesk(scenario, words);
}

// The commands that reset the port: reconnect, and each write asked to.
const Strings ResettingCommands[] = {
    {"reconnect", "sg0"},
    {"set", "sg0", "uasp=off", "--reconnect"},
    {"reset", "sg0", "--reconnect"},
};

TEST(Reconnect, AnyUseOfAnyUnitOfTheBridgeRefusesTheResetBeforeItIsSent) {
    const struct {
        const char* use;
        std::string machine;
        const char* reason;
    } cases[] = {
        {"a partition mounted", R"("mounts": [{"device": "sda2", "at": "/srv/data"}], )", "sda2 mounted at /srv/data"},
        {"the disk mounted whole", R"("mounts": [{"device": "sda", "at": "/mnt"}], )", "sda mounted at /mnt"},
        {"held by device-mapper (LUKS, LVM)", R"("holders": [{"device": "sda1", "holder": "dm-0"}], )", "dm-0"},
        {"held by md", R"("holders": [{"device": "sda", "holder": "md127"}], )", "md127"},
        {"swap", R"("swaps": ["sda2"], )", "sda2"},
        {"an exclusive open refused (EBUSY)", R"("busy": ["sda1"], )", "sda1"},
        // A unit no entry examined goes with the reset too: refused, used or not.
        {"a unit the tool does not list", "", "sr0"},
    };
    for (const auto& c : cases) {
        for (const Strings& command : ResettingCommands) {
            SCOPED_TRACE(std::string(c.use) + ": " + command[0]);
            for (const bool dryRun : {false, true}) {
                if (dryRun && command[0] == "reconnect") continue;
                Strings words = command;
                if (dryRun) words.push_back("--dry-run");
                const Reconnected run = RunOnDesk(Desk("12", c.machine, "{}", "AB12", c.machine.empty()), words);
                EXPECT_EQ(run.exitCode, 2);
                EXPECT_EQ(run.document["error_kind"], "refused_in_use");
                EXPECT_NE(run.document["error"].get<std::string>().find(c.reason), std::string::npos)
                    << run.document["error"];
                EXPECT_TRUE(run.resets.empty());
                EXPECT_FALSE(run.pagesChanged);
            }
        }
    }
}

TEST(Reconnect, OnlyTheBridgesOwnBlockDevicesAreOpenedToAskWhetherSomethingHoldsThem) {
    // The built-in desk: the bridge on 2-1 (sdb, sdb1) beside a SATA disk,
    // another maker's stick and two more bridges, one of them (sde) in use
    // by nothing, which an exclusive open would ask. A write without a
    // reset asks the same of the bridge it writes, whether named by serial
    // or by index, and of no other.
    const struct {
        Strings words;
        std::size_t resets;
    } cases[] = {
        {{"reconnect", "2A0B1C0D0E10"}, 1},
        {{"set", "2A0B1C0D0E10", "uasp=off", "--reconnect"}, 1},
        {{"set", "2A0B1C0D0E10", "uasp=off"}, 0},
        {{"reset", "2A0B1C0D0E10"}, 0},
        {{"set", "sdb", "u1u2=off"}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.words[0] + " " + c.words[1] + (c.words.size() > 3 ? " " + c.words[3] : ""));
        const Reconnected run = RunOnDesk(sim::LinuxDeskScenarioJson(), c.words);
        EXPECT_EQ(run.resets.size(), c.resets) << run.document.dump(1);
        ASSERT_FALSE(run.exclusiveOpens.empty());
        for (const std::string& node : run.exclusiveOpens) {
            EXPECT_TRUE(node.ends_with("/sdb") || node.ends_with("/sdb1")) << node;
        }
    }
}

TEST(Reconnect, AWriteAskedToReconnectSavesChecksThenResetsAndReportsAsReconnectDoes) {
    const Reconnected run =
        RunOnDesk(Desk("02", "", R"({"applies": "saved page"})"), {"set", "sg0", "uasp=off", "--reconnect", "--wait", "5"});
    EXPECT_EQ(run.exitCode, 0) << run.document.dump(1);
    EXPECT_TRUE(run.pagesChanged);
    EXPECT_EQ(run.document["saved_verified"], true);
    EXPECT_EQ(run.resets, std::vector<std::string>{"/dev/bus/usb/002/002"});
    const nlohmann::json& reconnect = run.document["reconnect"];
    EXPECT_EQ(reconnect["came_back"], true);
    EXPECT_EQ(reconnect["descriptors_changed"], true);
    EXPECT_EQ(reconnect["host"]["driver"], "usb-storage") << reconnect.dump(1);
    EXPECT_EQ(reconnect["host"]["features"]["uasp"]["verdict"], "in_effect");
    // Rehearsed: what would be written and reset, nothing sent.
    const Reconnected dry = RunOnDesk(Desk("02"), {"set", "sg0", "uasp=off", "--reconnect", "--dry-run"});
    EXPECT_EQ(dry.exitCode, 0) << dry.document.dump(1);
    EXPECT_FALSE(dry.pagesChanged);
    EXPECT_TRUE(dry.resets.empty());
    EXPECT_EQ(dry.document["reconnect"]["would_reset"], true);
    EXPECT_EQ(dry.document["reconnect"]["node"], "/dev/bus/usb/002/002");
}

TEST(Reconnect, ReportsWhatTheResetBroughtAndFailsWhenNothingChanged) {
    const struct {
        const char* bridge;
        std::string reset;
        const char* saved;
        int exitCode;
        bool changed;
        const char* driver;
        bool fellToUsb2;
        const char* uaspVerdict;
    } cases[] = {
        // Reloads its saved page with UASP off: comes back bulk-only, in effect.
        {"takes the saved page at a reset", R"({"applies": "saved page"})", "12", 0, true, "usb-storage", false, "in_effect"},
        // Takes it only at power-on: nothing changes, the change still waits.
        {"takes it only at power-on", R"({"applies": "nothing"})", "12", 1, false, "uas", false,
         "waiting_for_plug_in"},
        // Comes back at USB 2: a change all the same, said plainly.
        {"falls to USB 2", R"({"applies": "nothing", "speed": "480"})", "02", 0, true, "uas", true, "in_effect"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bridge);
        const Reconnected run = Reconnect(Desk(c.saved, "", c.reset));
        EXPECT_EQ(run.exitCode, c.exitCode) << run.document.dump(1);
        EXPECT_EQ(run.resets, std::vector<std::string>{"/dev/bus/usb/002/002"});
        const nlohmann::json& reconnect = run.document["reconnect"];
        EXPECT_EQ(reconnect["came_back"], true);
        EXPECT_EQ(reconnect["descriptors_changed"], c.changed && std::string(c.reset).find("480") == std::string::npos);
        EXPECT_EQ(reconnect["fell_to_usb2"], c.fellToUsb2);
        EXPECT_EQ(reconnect["host"]["driver"], c.driver) << reconnect["host"].dump();
        EXPECT_EQ(reconnect["host"]["features"]["uasp"]["verdict"], c.uaspVerdict);
        EXPECT_EQ(reconnect["block_devices"], (Strings{"/dev/sda", "/dev/sda1", "/dev/sda2"}));
        if (c.exitCode == 1) {
            EXPECT_NE(run.document["error"].get<std::string>().find("until it is powered off and on"), std::string::npos);
        }
    }
}

TEST(Reconnect, ABridgeWithoutASerialIsFoundAgainByItsPortAndSaysSo) {
    const Reconnected run = Reconnect(Desk("12", "", R"({"applies": "saved page"})", ""));
    EXPECT_EQ(run.exitCode, 0) << run.document.dump(1);
    EXPECT_EQ(run.document["reconnect"]["serial"], nullptr);
    EXPECT_EQ(run.document["reconnect"]["came_back"], true);
}

}  // namespace
}  // namespace qx::cli
