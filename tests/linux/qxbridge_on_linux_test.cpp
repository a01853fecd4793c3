// The tool on a Linux machine: whole runs of qxbridge on a recorded sysfs
// tree, the simulated bridges answering SG_IO through the stand-in for the
// kernel, side by side with the same runs on the simulated Windows PC with
// the same bridges.

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "cli/tool_run.h"
#include "linux_fixture.h"
#include "sim/demo_pc.h"

namespace qx::discovery::sysfs::testing {
namespace {

using Strings = std::vector<std::string>;
using Wires = std::map<std::string, Strings>;

struct ToolRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    Strings trace;
};

std::string ScratchTrace() {
    static int serial = 0;
    return (std::filesystem::temp_directory_path() /
            ("qx-trace-" + std::to_string(::getpid()) + "-" + std::to_string(serial++) + ".txt"))
        .string();
}

ToolRun Run(cli::ToolBackend& backend, Strings arguments) {
    const std::string traceFile = ScratchTrace();
    arguments.insert(arguments.begin(), {"qxbridge", "--trace", traceFile});
    std::vector<const char*> argv;
    for (const std::string& word : arguments) argv.push_back(word.c_str());
    std::ostringstream out, err;
    ToolRun run;
    run.exitCode = cli::RunTool(static_cast<int>(argv.size()), argv.data(), out, err, backend);
    run.out = out.str();
    run.err = err.str();
    std::ifstream trace(traceFile);
    for (std::string line; std::getline(trace, line);) run.trace.push_back(line);
    std::filesystem::remove(traceFile);
    return run;
}

ToolRun OnWindows(Strings arguments) {
    cli::ToolBackend backend;
    arguments.insert(arguments.begin(), "--simulate");
    return Run(backend, std::move(arguments));
}

ToolRun OnLinux(LinuxPc& pc, Strings arguments) {
    cli::ToolBackend backend(cli::ToolBackend::LinuxMachine{pc.tree.Roots(), &pc.calls});
    return Run(backend, std::move(arguments));
}

// Each bridge's trace lines without their path, by the bridge behind the
// path (`bridgeOf` has the paths in lower case), in the order sent.
Wires ByBridge(const Strings& trace, const std::map<std::string, std::string>& bridgeOf) {
    Wires wires;
    for (const std::string& line : trace) {
        const std::size_t pathStart = line.find(' ', line.find("] len=") + 6);
        const std::size_t resultEnd = line.find(' ', pathStart + 1);
        const auto bridge = bridgeOf.find(LowerCase(line.substr(resultEnd + 1)));
        if (bridge != bridgeOf.end()) wires[bridge->second].push_back(line.substr(0, resultEnd));
    }
    return wires;
}

std::map<std::string, std::string> DemoLinuxPaths(const LinuxPc& pc) {
    std::map<std::string, std::string> bridgeOf;
    for (const auto& [sg, bridge] : {std::pair{"sg2", "uaspBridge"}, std::pair{"sg3", "uaspBridge"},
                                     std::pair{"sg4", "massStorageBridge"}, std::pair{"sg5", "twoBayBridge"},
                                     std::pair{"sg6", "twoBayBridge"}}) {
        bridgeOf[LowerCase(pc.tree.Node(sg))] = bridge;
    }
    return bridgeOf;
}

// What must agree between the systems: the outcome, and in the JSON
// document everything but the paths and the drive fields.
nlohmann::json Comparable(const ToolRun& run) {
    nlohmann::json document = nlohmann::json::parse(run.out);
    auto strip = [](nlohmann::json& device) {
        for (const char* key : {"path", "line", "drive_letters", "storage_number", "block_devices", "scsi_address"}) {
            device.erase(key);
        }
    };
    if (document.contains("devices")) {
        for (nlohmann::json& device : document["devices"]) strip(device);
    }
    if (document.contains("device")) strip(document["device"]);
    return document;
}

TEST(QxbridgeOnLinux, ListStatusAndSetMatchTheSimulatedWindowsPc) {
    const Strings commands[] = {
        {"list"},
        {"status", "0"},
        {"status", "1", "--page-control", "3"},
        {"status", "2"},
        {"status", "3"},
        {"set", "1", "uasp=off", "cdrom=off"},
        {"set", "0", "u1u2=off", "--dry-run"},
        {"set", "usb\\vid_2f1a&pid_0713\\00a1b2c3d4e5", "ses=off", "--no-save"},
    };
    for (const Strings& command : commands) {
        SCOPED_TRACE(command[0] + " " + (command.size() > 1 ? command[1] : ""));
        Strings json = command;
        json.insert(json.begin(), "--json");
        const ToolRun windows = OnWindows(json);
        LinuxPc pc(sim::DemoScenarioJson());
        AddDemoBridges(pc);
        const ToolRun onLinux = OnLinux(pc, json);

        EXPECT_EQ(onLinux.exitCode, windows.exitCode) << onLinux.err;
        EXPECT_EQ(Comparable(onLinux), Comparable(windows));
        EXPECT_EQ(ByBridge(onLinux.trace, DemoLinuxPaths(pc)), ByBridge(windows.trace, WindowsBridgePaths(sim::ParseScenario(sim::DemoScenarioJson()))));
        EXPECT_FALSE(ByBridge(onLinux.trace, DemoLinuxPaths(pc)).empty());
        EXPECT_TRUE(pc.told.empty()) << pc.told.front();
    }
}

TEST(QxbridgeOnLinux, ListsBlockDevicesWhereWindowsShowsLettersAndTracesTheSgNodes) {
    LinuxPc pc(sim::DemoScenarioJson());
    AddDemoBridges(pc);
    pc.tree.Mount("sdc2", "/media/backup disk");

    const ToolRun list = OnLinux(pc, {"list"});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(list.out, "0 <UASP device>usb\\vid_2f1a&pid_0753\\2a0b1c0d0e10<< sdb >>\n"
                        "1 usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b<< sdc >>\n"
                        "2 <CD-ROM>usb\\vid_2f1a&pid_0713\\00a1b2c3d4e5<< sr0 sr1 >>\n"
                        "3 <SES device><<" + pc.tree.Node("sg3") + ">>\n");
    ASSERT_FALSE(list.trace.empty());
    for (const std::string& line : list.trace) {
        EXPECT_EQ(line.rfind(pc.tree.Roots().dev + "/sg"), line.rfind(' ') + 1) << line;
    }

    const ToolRun json = OnLinux(pc, {"--json", "status", "1"});
    const nlohmann::json device = nlohmann::json::parse(json.out)["device"];
    EXPECT_EQ(device["path"], pc.tree.Node("sg4"));
    EXPECT_EQ(device["scsi_address"], "7:0:0:0");
    const nlohmann::json& blocks = device["block_devices"];
    ASSERT_EQ(blocks["port0"].size(), 1u);
    EXPECT_EQ(blocks["port0"][0]["name"], "sdc");
    EXPECT_EQ(blocks["port0"][0]["path"], pc.tree.Roots().dev + "/sdc");
    EXPECT_EQ(blocks["port0"][0]["partitions"][1]["mount_points"], nlohmann::json::array({"/media/backup disk"}));
    EXPECT_TRUE(blocks["port1"].empty());
}

// The names a listed device goes by on Linux: its node, instance ID and
// serial, and each block device and partition, bare and under /dev.
Strings LinuxNamesOf(const nlohmann::json& device) {
    Strings names = {device["path"]};
    if (!device["serial"].get<std::string>().empty()) {
        names.push_back(device["parent_id"]);
        names.push_back(device["serial"]);
    }
    for (const char* port : {"port0", "port1"}) {
        for (const nlohmann::json& block : device["block_devices"][port]) {
            names.push_back(block["name"]);
            names.push_back(block["path"]);
            names.push_back("/dev/" + block["name"].get<std::string>());
            for (const nlohmann::json& partition : block["partitions"]) {
                names.push_back(partition["name"]);
                names.push_back(partition["path"]);
            }
        }
    }
    return names;
}

// Named otherwise than by index, a device is found from sysfs alone, shown
// as `list` shows it, and no other bridge is sent a command.
TEST(QxbridgeOnLinux, ADeviceNamedBySysfsNamesIsTheOnlyOneProbed) {
    LinuxPc pc(sim::DemoScenarioJson());
    AddDemoBridges(pc);
    const nlohmann::json listed = nlohmann::json::parse(OnLinux(pc, {"--json", "list"}).out)["devices"];
    ASSERT_EQ(listed.size(), 4u);
    for (const nlohmann::json& device : listed) {
        for (const std::string& name : LinuxNamesOf(device)) {
            SCOPED_TRACE("status " + name);
            const ToolRun run = OnLinux(pc, {"--json", "status", name});
            const nlohmann::json document = nlohmann::json::parse(run.out);
            ASSERT_TRUE(document.contains("device")) << run.out;
            nlohmann::json shown = document["device"];
            EXPECT_TRUE(shown["index"].is_null());
            shown.erase("index");
            nlohmann::json expected = device;
            expected.erase("index");
            EXPECT_EQ(shown, expected);
            const std::map<std::string, std::string> bridgeOf = DemoLinuxPaths(pc);
            const std::string own = bridgeOf.at(LowerCase(device["path"].get<std::string>()));
            for (const auto& [bridge, lines] : ByBridge(run.trace, bridgeOf)) EXPECT_EQ(bridge, own);
        }
    }
    // A partition means the disk that holds it; a name sysfs does not have sends nothing.
    const ToolRun partition = OnLinux(pc, {"status", "/dev/sdc2"});
    EXPECT_EQ(partition.exitCode, 0) << partition.err;
    EXPECT_NE(partition.out.find("device: usb\\vid_2f1a&pid_0753\\3c4d5e6f7a8b<< sdc >>"), std::string::npos);
    for (const char* name : {"sdz", "/dev/nvme0n1", "nosuchserial"}) {
        const ToolRun none = OnLinux(pc, {"status", name});
        EXPECT_EQ(none.exitCode, 3) << name;
        EXPECT_TRUE(none.trace.empty()) << name << ": " << none.trace.front();
    }
}

TEST(QxbridgeOnLinux, ANodeThatCannotBeUsedIsNamedAndTheExitStatusesStay) {
    LinuxPc pc(sim::DemoScenarioJson());
    AddDemoBridges(pc);
    pc.calls.FailOpen(pc.tree.Node("sg4"), EACCES);
    // Discovery cannot identify the disk behind the node it may not open,
    // so it is not listed; the user learns why.
    const ToolRun list = OnLinux(pc, {"list"});
    EXPECT_EQ(list.exitCode, 0);
    EXPECT_EQ(list.out.find("3c4d5e6f7a8b"), std::string::npos);
    EXPECT_NE(list.err.find("no permission to open " + pc.tree.Node("sg4")), std::string::npos) << list.err;

    // A device that goes away after discovery ends its work with exit status 1.
    LinuxPc gone(sim::DemoScenarioJson());
    AddDemoBridges(gone);
    gone.calls.VanishAfter(gone.tree.Node("sg2"), 2);
    const ToolRun status = OnLinux(gone, {"status", "0"});
    EXPECT_EQ(status.exitCode, 1);
    EXPECT_NE(status.err.find(gone.tree.Node("sg2") + " is gone"), std::string::npos) << status.err;
}

}  // namespace
}  // namespace qx::discovery::sysfs::testing
