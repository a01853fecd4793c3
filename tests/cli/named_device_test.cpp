// A command on a device named by path, instance ID, serial or drive letter
// probes that device alone, and shows it as `list` does; an index still
// probes every device.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "edited_scenario.h"
#include "run_tool.h"

namespace qx::testing {
namespace {

using nlohmann::json;

struct Traced {
    ToolRun run;
    json document;
    std::vector<std::string> sent;  // trace lines
};

// `--simulate` alone is the demo PC.
Traced RunTraced(const std::string& simulate, std::vector<std::string> arguments) {
    const std::string trace = ScratchFile("named-trace");
    std::remove(trace.c_str());
    arguments.insert(arguments.begin(), {simulate, "--trace", trace, "--json"});
    Traced traced{RunTool(arguments), {}, {}};
    traced.document = json::parse(traced.run.out, nullptr, false);
    traced.sent = ReadLines(trace);
    return traced;
}

// The path a trace line's command went to: every path on the simulated PC
// begins with two backslashes, which no other part of a line holds.
std::string PathOf(const std::string& line) { return line.substr(line.find(" \\\\") + 1); }

// Where a device's commands may go: its own path and its own volumes.
std::vector<std::string> OwnPaths(const json& device) {
    std::vector<std::string> paths = {device["path"].get<std::string>()};
    for (const char* port : {"port0", "port1"}) {
        for (const json& letter : device["drive_letters"][port]) {
            paths.push_back("\\\\.\\" + letter.get<std::string>() + ":");
        }
    }
    return paths;
}

// The names a user may give a listed device: path, instance ID, serial and
// each drive letter in both forms.
std::vector<std::string> NamesOf(const json& device) {
    std::vector<std::string> names = {device["path"]};
    if (!device["serial"].get<std::string>().empty()) {
        names.push_back(device["parent_id"]);
        names.push_back(device["serial"]);
    }
    for (const char* port : {"port0", "port1"}) {
        for (const json& letter : device["drive_letters"][port]) {
            names.push_back(letter.get<std::string>() + ":");
            names.push_back(letter.get<std::string>() + ":\\");
        }
    }
    return names;
}

bool Names(const json& device, const std::string& name) {
    const std::vector<std::string> names = NamesOf(device);
    return std::any_of(names.begin(), names.end(), [&](const std::string& n) {
        return std::equal(n.begin(), n.end(), name.begin(), name.end(),
                          [](char a, char b) { return std::tolower(a) == std::tolower(b); });
    });
}

// The device as list shows it: status adds its place-free index and the
// host view's verdicts, which only it judges against the saved page.
json WithoutIndex(json device) {
    device.erase("index");
    if (device.contains("host")) device["host"].erase("verdicts");
    return device;
}

// Every name of every listed device, on PCs with two-bay bridges, a bridge
// whose disk and CD-ROM share a serial, and other makers' USB devices.
TEST(NamedDevice, ShowsTheDeviceAsTheListDoesAndSendsOnlyToIt) {
    for (const std::string& simulate : {std::string("--simulate"), "--simulate=" + Scenario("bench.json"),
                                        "--simulate=" + Scenario("info.json"),
                                        "--simulate=" + Scenario("desk_with_other_devices.json")}) {
        const Traced list = RunTraced(simulate, {"list"});
        ASSERT_EQ(list.run.exitCode, 0) << simulate;
        const json& listed = list.document["devices"];
        ASSERT_FALSE(listed.empty());
        for (const json& device : listed) {
            for (const std::string& name : NamesOf(device)) {
                // Digits alone may be an index, which keeps the whole discovery.
                if (std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) continue;
                SCOPED_TRACE(simulate + " status " + name);
                std::vector<std::string> fitting;
                for (const json& other : listed) {
                    if (Names(other, name)) fitting.push_back(other["path"]);
                }
                const Traced status = RunTraced(simulate, {"status", name});
                ASSERT_TRUE(status.document.is_object()) << status.run.out;
                // Interfaces of one bridge are that bridge: the first listed takes the command.
                if (fitting.size() > 1 && status.document.contains("bridge_interfaces")) {
                    EXPECT_EQ(status.run.exitCode, 0);
                    EXPECT_EQ(status.document["bridge_interfaces"], json(fitting));
                    EXPECT_EQ(status.document["device"]["path"], fitting.front());
                    continue;
                }
                if (fitting.size() > 1) {
                    EXPECT_EQ(status.run.exitCode, 2);
                    EXPECT_EQ(status.document["candidate_paths"], json(fitting));
                    EXPECT_FALSE(status.document.contains("candidates"));
                    continue;
                }
                ASSERT_TRUE(status.document.contains("device")) << status.run.out;
                EXPECT_EQ(WithoutIndex(status.document["device"]), WithoutIndex(device));
                EXPECT_TRUE(status.document["device"]["index"].is_null());
                const std::vector<std::string> own = OwnPaths(device);
                for (const std::string& line : status.sent) {
                    EXPECT_NE(std::find(own.begin(), own.end(), PathOf(line)), own.end()) << line;
                }
            }
        }
    }
}

TEST(NamedDevice, TheTextNamesTheDeviceByItsListLine) {
    const ToolRun run = RunTool({"--simulate", "status", "3c4d5e6f7a8b"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_FALSE(run.outLines.empty());
    EXPECT_EQ(run.outLines[0], "device: usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b<< F: G: >>");
}

const std::string TwoBayCdrom =
    R"(\\?\usbstor#cdrom&ven_qx&prod_two_bay&rev_0305#00a1b2c3d4e5&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b})";
const std::string VendorModeExit = "out [FF 04 51 58 AA 00 00 00 00 00 00 00]";

// The run's closing vendor-mode exit goes to the bridges this run put into
// vendor mode: by name, only the named one; by index, every listed one.
TEST(NamedDevice, OnlyTheBridgesThisRunProbedLeaveVendorMode) {
    struct Case {
        const char* device;
        int exitsToTwoBay;
    };
    for (const Case& c : {Case{"2a0b1c0d0e10", 0}, Case{"E:", 0}, Case{"00A1B2C3D4E5", 1}, Case{"i:\\", 1},
                          Case{"0", 1}}) {
        SCOPED_TRACE(c.device);
        const Traced run = RunTraced("--simulate", {"status", c.device});
        EXPECT_EQ(run.run.exitCode, 0);
        const auto exits = std::count_if(run.sent.begin(), run.sent.end(), [](const std::string& line) {
            return line.find(VendorModeExit) != std::string::npos;
        });
        const auto exitsToTwoBay =
            std::count(run.sent.begin(), run.sent.end(), VendorModeExit + " len=0 ok " + TwoBayCdrom);
        EXPECT_EQ(exits, c.exitsToTwoBay);
        EXPECT_EQ(exitsToTwoBay, c.exitsToTwoBay);
    }
}

// A name no interface the system lists has ends with 3 before any command;
// one that the system lists but that is no bridge of the family is asked as
// a whole discovery asks it, and nothing else is.
TEST(NamedDevice, ANameThatMeansNoBridgeEndsWith3) {
    const std::string stick =
        R"(\\?\usbstor#disk&ven_acme&prod_stick&rev_1100#stick01&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})";
    const std::string dvd =
        R"(\\?\usbstor#cdrom&ven_acme&prod_dvd_writer&rev_2000#dvd01&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b})";
    struct Case {
        const char* device;
        std::vector<std::string> reached;  // paths, in any order; empty: nothing at all is sent
    };
    const Case cases[] = {
        {"no-such-serial", {}},
        {"Q:", {}},                    // no such drive
        {"C:", {}},                    // the system drive is no device's letter
        {"usb\\vid_2f1a&pid_0753", {}},  // part of an instance ID names nothing
        {"stick01", {stick}},
        {"E:", {stick}},
        {"dvd01", {dvd}},
        {"g:", {dvd}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.device);
        for (const char* command : {"status", "set"}) {
            std::vector<std::string> arguments = {command, c.device};
            if (std::string(command) == "set") arguments.push_back("uasp=off");
            const Traced run = RunTraced("--simulate=" + Scenario("desk_with_other_devices.json"), arguments);
            EXPECT_EQ(run.run.exitCode, 3) << run.run.out;
            std::vector<std::string> reached;
            for (const std::string& line : run.sent) {
                if (std::find(reached.begin(), reached.end(), PathOf(line)) == reached.end()) {
                    reached.push_back(PathOf(line));
                }
            }
            EXPECT_EQ(reached, c.reached);
        }
    }
}

// A bridge that is there but cannot be opened (another program holds it)
// fails as one that cannot be opened whatever names it: the drive letter of
// its disk too, though the system cannot say which disk the letter is on
// without opening it.
TEST(NamedDevice, ABridgeThatCannotBeOpenedFailsAlikeHoweverItIsNamed) {
    const std::string shut = EditedScenario("unexamined.json", [](json& scenario) {
        scenario["drives"] = {{{"letter", "E"}, {"storageNumber", {7, 1, 1}}, {"bridge", "good"}},
                              {{"letter", "F"}, {"storageNumber", {7, 2, 1}}, {"bridge", "shut"}}};
    });
    const char* names[] = {
        "1", "SHUT01", "usb\\vid_2f1a&pid_0753\\shut01", "F:", "f:\\",
        "\\\\?\\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#shut01&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"};
    for (const char* name : names) {
        for (const char* command : {"status", "set"}) {
            SCOPED_TRACE(std::string(command) + " " + name);
            std::vector<std::string> arguments = {command, name};
            if (std::string(command) == "set") arguments.push_back("uasp=off");
            const Traced run = RunTraced("--simulate=" + shut, arguments);
            EXPECT_EQ(run.run.exitCode, 1) << run.run.out;
            EXPECT_EQ(run.document.value("error_kind", ""), "not_opened") << run.run.out;
        }
    }
    // The good bridge's letter still reaches it alone.
    const Traced good = RunTraced("--simulate=" + shut, {"status", "E:"});
    EXPECT_EQ(good.run.exitCode, 0) << good.run.out;
#ifdef __linux__
    // On a Linux machine, by index and by every path of the device.
    const std::string desk = ScratchFile("unopenable-desk.json");
    WriteText(desk, R"({"bridges": {"b": {}, "c": {}}, "linux": {"usb": [
        {"port": "2-1", "serial": "AAA111", "units": [{"sg": "sg1", "block": "sdb", "bridge": "b"}]},
        {"port": "2-2", "serial": "BBB222",
         "units": [{"sg": "sg2", "block": "sdc", "bridge": "c", "unopenable": true}]}]}})");
    for (const char* name : {"1", "/dev/sg2", "sg2", "/dev/sdc", "sdc", "BBB222", "/dev/disk/by-id/usb-QX_BBB222-0:0"}) {
        for (const char* command : {"status", "set"}) {
            SCOPED_TRACE(std::string("Linux: ") + command + " " + name);
            std::vector<std::string> arguments = {command, name};
            if (std::string(command) == "set") arguments.push_back("uasp=off");
            const Traced run = RunTraced("--simulate=" + desk, arguments);
            EXPECT_EQ(run.run.exitCode, 1) << run.run.out;
            EXPECT_EQ(run.document.value("error_kind", ""), "not_opened") << run.run.out;
        }
    }
#endif
}

}  // namespace
}  // namespace qx::testing
