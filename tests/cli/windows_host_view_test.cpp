// The host view on a Windows PC: what Windows tells of a bridge's USB device
// (its service, its node's children, the hub's word on its port) reaches
// status and info as on Linux, and what it does not tell is said to be not
// known, never guessed.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "edited_scenario.h"
#include "run_tool.h"

namespace qx::testing {
namespace {

bool HasLine(const std::vector<std::string>& lines, const std::string& line) {
    for (const std::string& shown : lines) {
        if (shown == line) return true;
    }
    return false;
}

struct HostCase {
    const char* name;
    nlohmann::json host;  // the bridge's host key; null: none
    const char* saved;    // the bridge's saved page
    nlohmann::json driver;
    nlohmann::json speed;
    nlohmann::json superSpeedPort;
    bool fallback;
    const char* uaspVerdict;
    std::string uaspLine;  // status's line for uasp; empty: none (in effect)
};

TEST(WindowsHostView, TheServiceAndTheHubsAnswerGiveEachVerdict) {
    const std::string waiting = "host: uasp: waiting for the next plug-in: USBSTOR has the bridge: it offered no UAS "
                                "when it was plugged in";
    const HostCase cases[] = {
        {"UAS at SuperSpeed", {{"service", "UASPStor"}, {"speed", "super"}}, "00", "uas", 5000, true, false,
         "in_effect", ""},
        {"bulk-only as the saved page asks", {{"service", "USBSTOR"}, {"speed", "super"}}, "10", "usb-storage", 5000,
         true, false, "in_effect", ""},
        {"bulk-only at 480 on a SuperSpeed port, UAS on", {{"service", "USBSTOR"}, {"speed", "high"}}, "00",
         "usb-storage", 480, true, true, "waiting_for_plug_in", waiting},
        {"480 on a USB 2 port", {{"service", "USBSTOR"}, {"speed", "high"}, {"hubSupportsSuperSpeed", false}}, "00",
         "usb-storage", 480, false, false, "waiting_for_plug_in", waiting},
        {"a hub without the _V2 request", {{"service", "UASPStor"}, {"speed", "super"}, {"connectionV2", false}},
         "00", "uas", 5000, nullptr, false, "in_effect", ""},
        {"another driver", {{"service", "WinUSB"}, {"speed", "super"}}, "00", "WinUSB", 5000, true, false, "unknown",
         "host: uasp: not known: another driver has the interface: WinUSB"},
        {"no service, no hub", {{"speed", nullptr}}, "00", nullptr, nullptr, nullptr, false, "unknown",
         "host: uasp: not known: the service of the bridge's USB device is not known"},
        {"Windows answers nothing", nullptr, "00", nullptr, nullptr, nullptr, false, "unknown",
         "host: uasp: not known: the service of the bridge's USB device is not known"},
    };
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scenario = EditedScenario("info.json", [&](nlohmann::json& s) {
            nlohmann::json& bridge = s["bridges"]["revised"];
            bridge["configPage"] = {{"current", c.saved}, {"saved", c.saved}};
            if (!c.host.is_null()) bridge["host"] = c.host;
        });
        const ToolRun text = RunTool({"--simulate=" + scenario, "status", "1"});
        ASSERT_EQ(text.exitCode, 0) << text.out;
        EXPECT_TRUE(HasLine(text.outLines, "host: u1u2: not known: Windows does not tell whether it enables U1/U2"))
            << text.out;
        if (c.uaspLine.empty()) {
            for (const std::string& line : text.outLines) EXPECT_NE(line.rfind("host: uasp:", 0), 0u) << line;
        } else {
            EXPECT_TRUE(HasLine(text.outLines, c.uaspLine)) << text.out;
        }

        const ToolRun json = RunTool({"--simulate=" + scenario, "--json", "status", "1"});
        ASSERT_EQ(json.exitCode, 0) << json.out;
        const nlohmann::json host = nlohmann::json::parse(json.out)["device"]["host"];
        EXPECT_EQ(host["system"], "windows");
        EXPECT_EQ(host["driver"], c.driver);
        EXPECT_EQ(host["speed_mbps"], c.speed);
        EXPECT_EQ(host["superspeed_peer"], c.superSpeedPort);
        EXPECT_EQ(host["usb2_fallback"], c.fallback);
        EXPECT_EQ(host["verdicts"]["uasp"]["verdict"], c.uaspVerdict);
        EXPECT_EQ(host["verdicts"]["u1u2"]["verdict"], "unknown");
        // The units are the USB device node's children: the bridge's CD-ROM,
        // and no enclosure although the saved page has one.
        const bool unitsKnown = !c.host.is_null();
        EXPECT_EQ(host["verdicts"]["cdrom"]["verdict"], unitsKnown ? "in_effect" : "unknown");
        EXPECT_EQ(host["verdicts"]["ses"]["verdict"], unitsKnown ? "waiting_for_plug_in" : "unknown");
        EXPECT_EQ(host["lpm"]["files_present"], nullptr);
        EXPECT_EQ(host["lpm"]["u1"], nullptr);
        EXPECT_EQ(host["runtime_power"]["control"], nullptr);
    }
}

// The built-in PC shows the host view on every bridge it has a USB device
// for; the enclosure, whose path alone the system names, has none.
TEST(WindowsHostView, TheDemoPcShowsBridgesInEffectAndOneWaiting) {
    const ToolRun run = RunTool({"--simulate", "--json", "status", "--all"});
    const nlohmann::json document = nlohmann::json::parse(run.out);
    std::vector<std::string> uasp;
    for (const nlohmann::json& bridge : document["bridges"]) {
        const nlohmann::json& device = bridge["device"];
        uasp.push_back(device.contains("host") ? device["host"]["verdicts"]["uasp"]["verdict"].get<std::string>()
                                               : "no host view");
    }
    EXPECT_EQ(uasp, (std::vector<std::string>{"in_effect", "in_effect", "waiting_for_plug_in", "no host view"}))
        << run.out;
}

}  // namespace
}  // namespace qx::testing
