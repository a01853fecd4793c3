// The tool on a Linux machine: whole runs of qxbridge on a recorded sysfs
// tree, the simulated bridges answering SG_IO through the stand-in for the
// kernel, side by side with the same runs on the simulated Windows PC with
// the same bridges.

#include <gtest/gtest.h>

#include <cerrno>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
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
        for (const char* key : {"path", "line", "drive_letters", "storage_number", "block_devices", "scsi_address",
                                "in_use", "in_use_reasons", "host"}) {
            device.erase(key);
        }
        // Sysfs names an enclosure's USB device; the Windows enclosure pass keeps its path alone.
        if (device.value("kind", "") == "enclosure") device.erase("bridge");
    };
    if (document.contains("devices")) {
        for (nlohmann::json& device : document["devices"]) strip(device);
    }
    if (document.contains("device")) strip(document["device"]);
    // What uses a disk differs between the machines (drive letters here,
    // mounts there), and so does the warning about it.
    if (document.contains("warnings")) {
        nlohmann::json& warnings = document["warnings"];
        warnings.erase(std::remove_if(warnings.begin(), warnings.end(),
                                      [](const nlohmann::json& warning) { return warning["kind"] == "in_use"; }),
                       warnings.end());
        if (warnings.empty()) document.erase("warnings");
    }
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

bool Writes(const ToolRun& run) {
    return std::any_of(run.trace.begin(), run.trace.end(),
                       [](const std::string& line) { return line.rfind("out [15 ", 0) == 0; });
}

// A file system that shows under no device number of its own (btrfs, ZFS),
// or one mounted in another namespace, leaves no mount, holder or swap to
// name its disk: the kernel's refusal of an exclusive open does. That open
// collides with a mount, fsck or mkfs under way, so only a run that is to
// write makes it; a query or a dry run goes by mounts, holders and swaps.
TEST(QxbridgeOnLinux, ADiskTheKernelHoldsIsInUseBeforeAWriteThoughNothingElseNamesIt) {
    LinuxPc pc(sim::DemoScenarioJson());
    AddDemoBridges(pc);
    const std::string dev = pc.tree.Roots().dev;
    pc.calls.FailOpen(dev + "/sdb", EBUSY);
    pc.tree.Mount("sdc1", "/media/data");
    pc.calls.FailOpen(dev + "/sdc1", EBUSY);  // named by its mount already
    pc.calls.FailOpen(dev + "/sdc2", EBUSY);
    pc.calls.FailOpen(dev + "/sdc", EBUSY);  // held through its partitions

    const nlohmann::json devices = nlohmann::json::parse(OnLinux(pc, {"--json", "list"}).out)["devices"];
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0]["in_use"], false);
    EXPECT_EQ(devices[1]["in_use_reasons"], nlohmann::json::array({"sdc1 mounted at /media/data"}));
    for (int i : {2, 3}) EXPECT_EQ(devices[i]["in_use"], false);
    for (const Strings& query : {Strings{"status", "0"}, Strings{"info", "0"}, Strings{"backup", "0", "-"},
                                 Strings{"set", "--dry-run", "0", "u1u2=off"}}) {
        const ToolRun run = OnLinux(pc, query);
        EXPECT_EQ(run.exitCode, 0) << query[0] << run.err;
        EXPECT_EQ((run.out + run.err).find("held open exclusively"), std::string::npos) << query[0];
    }

    const ToolRun set = OnLinux(pc, {"set", "0", "u1u2=off"});
    EXPECT_EQ(set.exitCode, 0) << set.err;
    EXPECT_NE(set.err.find("qxbridge: the device is in use (sdb held open exclusively by the system); writing its "
                           "bridge's page all the same\n"),
              std::string::npos)
        << set.err;
    const ToolRun beside = OnLinux(pc, {"set", "1", "u1u2=off"});
    EXPECT_EQ(beside.exitCode, 0) << beside.err;
    EXPECT_NE(beside.err.find("(sdc1 mounted at /media/data; sdc2 held open exclusively by the system)"),
              std::string::npos)
        << beside.err;
}

TEST(QxbridgeOnLinux, SaysWhatUsesADiskAndWarnsBeforeWritingToIt) {
    LinuxPc pc(sim::DemoScenarioJson());
    AddDemoBridges(pc);
    pc.tree.Hold("sdb", "dm-0");
    pc.tree.Mount("sdc1", "/media/data");
    pc.tree.Swap("sdc2");

    const nlohmann::json devices = nlohmann::json::parse(OnLinux(pc, {"--json", "list"}).out)["devices"];
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[0]["in_use_reasons"], nlohmann::json::array({"sdb held by dm-0"}));
    EXPECT_EQ(devices[1]["in_use_reasons"], nlohmann::json::array({"sdc1 mounted at /media/data", "sdc2 used as swap"}));
    EXPECT_EQ(devices[0]["block_devices"]["port0"][0]["holders"], nlohmann::json::array({"dm-0"}));
    EXPECT_EQ(devices[1]["block_devices"]["port0"][0]["partitions"][1]["swap"], true);
    for (int i : {0, 1}) EXPECT_EQ(devices[i]["in_use"], true);
    for (int i : {2, 3}) EXPECT_EQ(devices[i]["in_use"], false);

    const ToolRun status = OnLinux(pc, {"status", "1"});
    EXPECT_NE(status.out.find("\nin use: sdc1 mounted at /media/data; sdc2 used as swap\n"), std::string::npos)
        << status.out;

    // Each writing command warns, names the reasons and writes all the same.
    const std::string warning = "qxbridge: the device is in use (sdb held by dm-0); ";
    struct Case {
        Strings command;
        std::string after;  // the warning's end; empty: no warning
        bool writes;
    };
    const Case cases[] = {
        {{"set", "0", "u1u2=off", "--dry-run"}, "a run without --dry-run would write its bridge's page all the same",
         false},
        {{"set", "0", "u1u2=off"}, "writing its bridge's page all the same", true},
        {{"reset", "0"}, "writing its bridge's page all the same", true},
        {{"set", "2", "u1u2=off"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command[0] + " " + c.command[1]);
        const ToolRun run = OnLinux(pc, c.command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        if (c.after.empty()) {
            EXPECT_EQ(run.err.find("in use"), std::string::npos) << run.err;
        } else {
            EXPECT_NE(run.err.find(warning + c.after + "\n"), std::string::npos) << run.err;
        }
        EXPECT_EQ(Writes(run), c.writes);
    }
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
// The two nodes of the two-bay bridge are one USB device: when it has
// stopped answering, the whole run costs two time-outs, not two per node, and
// the other bridges are listed as ever.
TEST(QxbridgeOnLinux, ADeadBridgeBehindTwoNodesCostsTwoTimeOutsInARun) {
    std::string scenario = sim::DemoScenarioJson();
    const std::string twoBay = R"("chipRevision": "k713A",)";
    scenario.replace(scenario.find(twoBay), twoBay.size(), twoBay + R"( "hangAfter": 0,)");
    LinuxPc pc(scenario);
    AddDemoBridges(pc);
    const ToolRun run = OnLinux(pc, {"list"});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    int timeOuts = 0, skipped = 0;
    for (const std::string& line : run.trace) {
        if (line.find(pc.tree.Node("sg5")) == std::string::npos && line.find(pc.tree.Node("sg6")) == std::string::npos) {
            continue;
        }
        timeOuts += line.find(" fail ") != std::string::npos ? 1 : 0;
        skipped += line.find(" skipped ") != std::string::npos ? 1 : 0;
    }
    std::string trace;
    for (const std::string& line : run.trace) trace += line + "\n";
    EXPECT_EQ(timeOuts, 2) << trace;
    EXPECT_GT(skipped, 0);
    EXPECT_NE(run.out.find("3c4d5e6f7a8b"), std::string::npos) << run.out;
}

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
            // Only status judges the host's side against the saved page.
            shown["host"].erase("verdicts");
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

// Any path of a device names it, through links and ../ as the file system
// follows them; names compare as the file system compares them. A path that
// leads to no bridge's node sends nothing and says why.
TEST(QxbridgeOnLinux, AnyPathOfADeviceNamesIt) {
    LinuxPc pc(sim::DemoScenarioJson());
    AddDemoBridges(pc);
    const std::string relative =
        std::filesystem::path(pc.tree.Node("sdb1")).lexically_relative(std::filesystem::current_path()).string();
    const std::pair<std::string, const char*> named[] = {
        {"/dev/disk/by-id/usb-QX_3C4D5E6F7A8B-0:0", "3c4d5e6f7a8b"},
        {"/dev/disk/by-path/pci-0000:00:14.0-usb-0:2:1.0-scsi-0:0:0:0-part2", "3c4d5e6f7a8b"},
        {"/dev/disk/by-id/../../sdc1", "3c4d5e6f7a8b"},
        {"/dev/sg4", "3c4d5e6f7a8b"},
        {"sdc1", "3c4d5e6f7a8b"},
        {relative, "2a0b1c0d0e10"},
        {"/dev/disk/by-path/pci-0000:00:14.0-usb-0:3:1.0-scsi-0:0:0:1", "00a1b2c3d4e5"},  // the second CD-ROM unit
    };
    for (const auto& [name, serial] : named) {
        const ToolRun run = OnLinux(pc, {"status", name});
        EXPECT_EQ(run.exitCode, 0) << name << ": " << run.err;
        EXPECT_NE(run.out.find(std::string("\\") + serial + "<<"), std::string::npos) << name << ": " << run.out;
    }
    const std::pair<std::string, const char*> refused[] = {
        {"/DEV/SDC", "No such file or directory"},
        {"SDC", "no device \"SDC\""},
        {"/dev/disk/by-id/usb-QX_NOSUCH-0:0", "No such file or directory"},
        {"/dev/nvme0n1", "none of this machine's SCSI devices"},
        {pc.tree.Roots().swaps, "it is no device node"},
    };
    for (const auto& [name, words] : refused) {
        const ToolRun run = OnLinux(pc, {"status", name});
        EXPECT_EQ(run.exitCode, 3) << name;
        EXPECT_NE(run.err.find(words), std::string::npos) << name << ": " << run.err;
        EXPECT_TRUE(run.trace.empty()) << name << ": " << run.trace.front();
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

// The same failure reads the same on both systems: the kind and the words of
// a MODE SELECT the mass-storage bridge refuses, and of one it never answers.
TEST(QxbridgeOnLinux, AFailedModeSelectHasTheSameKindAndWordsAsOnWindows) {
    const struct {
        const char* key;
        const char* kind;
        const char* words;
    } cases[] = {{"reject", "device_status", "MODE SELECT(6) ended with CHECK CONDITION: "},
                 {"timeout", "timed_out", "MODE SELECT(6) timed out"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        nlohmann::json scenario = nlohmann::json::parse(sim::DemoScenarioJson());
        scenario["bridges"]["massStorageBridge"][c.key] = {"15"};
        const std::string scenarioFile = ScratchTrace();
        std::ofstream(scenarioFile) << scenario.dump();
        const Strings command = {"--json", "set", "1", "uasp=on"};

        cli::ToolBackend windowsBackend;
        Strings onWindows = command;
        onWindows.insert(onWindows.begin(), "--simulate=" + scenarioFile);
        const ToolRun windows = testing::Run(windowsBackend, onWindows);
        std::filesystem::remove(scenarioFile);
        LinuxPc pc(scenario.dump());
        AddDemoBridges(pc);
        const ToolRun onLinux = OnLinux(pc, command);

        EXPECT_EQ(windows.exitCode, 1) << windows.err;
        EXPECT_EQ(onLinux.exitCode, windows.exitCode) << onLinux.err;
        const nlohmann::json windowsFailure = nlohmann::json::parse(windows.out)["failure"];
        const nlohmann::json linuxFailure = nlohmann::json::parse(onLinux.out)["failure"];
        EXPECT_EQ(linuxFailure["kind"], c.kind);
        EXPECT_EQ(linuxFailure["kind"], windowsFailure["kind"]);
        EXPECT_EQ(linuxFailure["message"], windowsFailure["message"]);
        EXPECT_EQ(linuxFailure["message"].get<std::string>().rfind(c.words, 0), 0u) << linuxFailure["message"];
    }
}

// The review's case: right after discovery, another device takes a bridge's
// node. A node that discovery left open cannot be given away, so its
// commands find the bridge gone; one it never opened is checked at its first
// command and found leading elsewhere. Nothing reaches the other device.
TEST(QxbridgeOnLinux, ADeviceThatTakesABridgesNodeAfterDiscoveryIsSentNothing) {
    LinuxPc probe(sim::DemoScenarioJson());
    AddDemoBridges(probe);
    probe.Discover();
    const std::size_t discoveryCommands = probe.calls.Log().size();

    const struct {
        Strings command;
        const UsbStorage* bridge;
        const char* sg;
        std::string said;
        std::string traced;  // the result word of the failed command's trace line
    } cases[] = {
        {{"status", "3"}, &DemoUaspBridge, "sg3", "is no longer usb\\vid_2f1a&pid_0753\\2a0b1c0d0e10", "wrong-device"},
        {{"set", "1", "uasp=off"}, &DemoMassStorageBridge, "sg4", "is gone", "fail"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sg);
        LinuxPc pc(sim::DemoScenarioJson());
        AddDemoBridges(pc);
        pc.calls.AfterCommands(discoveryCommands, [&] {
            pc.tree.Remove(*c.bridge);
            pc.tree.Add({"2-5", "0bc2", "2322", "NA8E1234", "uas", 9, {{0, PeripheralDisk, "ATA", c.sg, true, "sdx", {}}}});
            pc.RouteOrdinary(c.sg);
        });
        const ToolRun run = OnLinux(pc, c.command);

        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find(pc.tree.Node(c.sg)), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        const std::string tracedLine = " " + c.traced + " " + pc.tree.Node(c.sg);
        EXPECT_TRUE(std::any_of(run.trace.begin(), run.trace.end(), [&](const std::string& line) {
            return line.size() >= tracedLine.size() && line.compare(line.size() - tracedLine.size(), tracedLine.size(), tracedLine) == 0;
        }));
        for (const sim::SgLogged& command : pc.calls.Log()) EXPECT_NE(command.target, "ordinary");
    }
}

// Passes every call on, and notes for each command whether another process
// could have taken the run lock at that moment.
class LockWatchingCalls final : public platform::linux_sg::SgDeviceCalls {
public:
    LockWatchingCalls(SgDeviceCalls& inner, std::string lockFile) : inner_(inner), lockFile_(std::move(lockFile)) {}
    int Open(const char* path, int flags, int& error) override { return inner_.Open(path, flags, error); }
    int Fstat(int fd, struct stat& status, int& error) override { return inner_.Fstat(fd, status, error); }
    int Stat(const char* path, struct stat& status, int& error) override { return inner_.Stat(path, status, error); }
    int SgIo(int fd, sg_io_hdr& header, int& error) override {
        ++commands;
        const int probe = ::open(lockFile_.c_str(), O_RDONLY | O_CLOEXEC);
        if (probe < 0 || ::flock(probe, LOCK_EX | LOCK_NB) == 0) ++unguarded;
        if (probe >= 0) ::close(probe);
        return inner_.SgIo(fd, header, error);
    }
    int UsbReset(int fd, int& error) override { return inner_.UsbReset(fd, error); }
    void Close(int fd) override { inner_.Close(fd); }

    int commands = 0;
    int unguarded = 0;

private:
    SgDeviceCalls& inner_;
    std::string lockFile_;
};

TEST(QxbridgeOnLinux, EveryCommandOfARunIsSentUnderTheRunLock) {
    for (const Strings& command : {Strings{"set", "2", "uasp=off"}, Strings{"reset", "1"}}) {
        SCOPED_TRACE(command[0]);
        LinuxPc pc(sim::DemoScenarioJson());
        AddDemoBridges(pc);
        const LinuxRoots roots = pc.tree.Roots();
        LockWatchingCalls calls(pc.calls, roots.lockDirectory + "/qxbridge.lock");
        cli::ToolBackend backend(cli::ToolBackend::LinuxMachine{roots, &calls});
        const ToolRun run = testing::Run(backend, command);
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_GT(calls.commands, 10);
        EXPECT_EQ(calls.unguarded, 0) << "of " << calls.commands << " commands";
        EXPECT_NE(run.trace.back().find("[FF 04 51 58 AA"), std::string::npos) << "the closing vendor-mode exit: " << run.trace.back();
    }
}

TEST(QxbridgeOnLinux, ALockHeldByAnotherRunStopsTheRunBeforeAnyCommand) {
    LinuxPc pc(sim::DemoScenarioJson());
    AddDemoBridges(pc);
    LinuxRoots roots = pc.tree.Roots();
    roots.lockWait = std::chrono::milliseconds(100);
    std::filesystem::create_directory(roots.lockDirectory);
    const std::string lockFile = roots.lockDirectory + "/qxbridge.lock";
    const int holder = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    ASSERT_EQ(::write(holder, "4242\n", 5), 5);

    cli::ToolBackend backend(cli::ToolBackend::LinuxMachine{roots, &pc.calls});
    const ToolRun run = testing::Run(backend, {"--json", "set", "0", "uasp=off"});
    ::close(holder);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_TRUE(pc.calls.Log().empty());
    const std::string expected = "another qxbridge is running (PID 4242): it still held the lock file " + lockFile;
    EXPECT_NE(run.err.find(expected), std::string::npos) << run.err;
    EXPECT_NE(nlohmann::json::parse(run.out)["error"].get<std::string>().find(expected), std::string::npos);
}

}  // namespace
}  // namespace qx::discovery::sysfs::testing
