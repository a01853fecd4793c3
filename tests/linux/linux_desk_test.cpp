// The simulated Linux desk: whole runs of qxbridge --simulate=linux by
// Linux names, reached through sysfs, stat and SG_IO as a real machine is,
// and scenario files that describe a Linux machine.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "cli/tool_run.h"

namespace qx::cli {
namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// Holds what one in-process run of the tool left behind: exit code, both output streams and the
// trace lines. The fixture builds a command line around the caller's words, passes it to RunTool
// and collects the results here. Runs within one test share a state file, so a setting changed by
// one run is seen by the next, while the trace file is removed after each run. The tests then
// compare the text or JSON for the user with the nodes and command bytes in the trace, which show
// what was really sent.
struct DeskRun {
    int exitCode = -1;
    std::string out;
    std::string err;
    Strings trace;
};

// A fixture object is made for each test, so the state file in its scratch directory carries
// changes between the runs of one test but not into another.
class LinuxDeskTest : public ::testing::Test {
protected:
    LinuxDeskTest() {
        std::string pattern = (fs::temp_directory_path() / "qx-desk-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the string itself, so pattern holds the finished path
        // only after this call and must be writable.
        if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no scratch directory");
        scratch_ = pattern;
    }
    ~LinuxDeskTest() override {
        // The overload with an error code keeps a failed removal from throwing out of the
        // destructor.
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    [[nodiscard]] std::string File(const std::string& name) const { return (scratch_ / name).string(); }

    // One run on the desk (or on the scenario FILE with `simulate`), its
    // bridges' pages kept in the state file between runs.
    DeskRun Run(Strings arguments, const std::string& simulate = "--simulate=linux") {
        const std::string trace = File("trace.txt");
        // Inserted at the front, so the program name becomes argv[0] and the shared options come
        // before the command and options of the caller.
        arguments.insert(arguments.begin(), {"qxbridge", simulate, "--state", File("state.json"), "--trace", trace});
        std::vector<const char*> argv;
        // These pointers lead into the strings of arguments, which must not be changed or moved
        // until RunTool returns.
        for (const std::string& word : arguments) argv.push_back(word.c_str());
        std::ostringstream out, err;
        // A new backend for each run leaves the state file as the way a change gets from one run
        // to the next.
        ToolBackend backend;
        DeskRun run;
        run.exitCode = RunTool(static_cast<int>(argv.size()), argv.data(), out, err, backend);
        run.out = out.str();
        run.err = err.str();
        // If a run made no trace file, the stream fails to open and the trace stays empty; the
        // tests of rejected scenarios accept that as nothing sent.
        std::ifstream lines(trace);
        for (std::string line; std::getline(lines, line);) run.trace.push_back(line);
        // Otherwise a later run that stops before it opens its trace would seem to have sent the
        // commands of this one.
        fs::remove(trace);
        return run;
    }

    // The nodes a run's trace lines went to, each once.
    static Strings NodesSent(const DeskRun& run) {
        Strings nodes;
        for (const std::string& line : run.trace) {
            // The node is taken as the text after the last blank. That holds for a plain trace
            // line; with --trace-durations a tab and the time follow the node and would be taken
            // along.
            const std::string node = line.substr(line.rfind(' ') + 1);
            // Nodes keep the order in which they were first reached, and the tests compare that
            // order too.
            if (std::find(nodes.begin(), nodes.end(), node) == nodes.end()) nodes.push_back(node);
        }
        return nodes;
    }

private:
    fs::path scratch_;
};

TEST_F(LinuxDeskTest, TheDeskListsItsThreeBridgesByLinuxNames) {
    const DeskRun list = Run({"--json", "list"});
    ASSERT_EQ(list.exitCode, 0) << list.err;
    const nlohmann::json devices = nlohmann::json::parse(list.out)["devices"];
    // The disks first, then the UASP bridge's enclosure unit.
    ASSERT_EQ(devices.size(), 4u) << list.out;
    // Entries are checked by position, so this also fixes the order of the list, which does not
    // follow the sg numbers: sg2 comes last.
    EXPECT_EQ(devices[0]["path"], "/dev/sg1");
    EXPECT_EQ(devices[0]["block_devices"]["port0"][0]["path"], "/dev/sdb");
    EXPECT_EQ(devices[1]["path"], "/dev/sg3");
    EXPECT_EQ(devices[1]["in_use_reasons"], nlohmann::json::array({"sdc1 mounted at /media/desk/BACKUP"}));
    EXPECT_EQ(devices[2]["path"], "/dev/sg6");
    EXPECT_EQ(devices[3]["path"], "/dev/sg2");
    // The host's side of each, without verdicts: list reads no page.
    EXPECT_EQ(devices[0]["host"]["driver"], "uas");
    EXPECT_EQ(devices[1]["host"]["lpm"]["files_present"], false);
    EXPECT_EQ(devices[2]["host"]["uas_quirk"], "module_parameter");
    EXPECT_EQ(devices[2]["host"]["usb2_fallback"], true);
    EXPECT_FALSE(devices[0]["host"].contains("verdicts"));
    // The SATA system disk is no USB device and is sent nothing; the other
    // maker's USB disk is left out once it has answered its identification;
    // the bulk-only bridge's CD-ROM unit is the same bridge as its disk.
    EXPECT_EQ(list.out.find("sda"), std::string::npos);
    EXPECT_EQ(list.out.find("sdd"), std::string::npos);
    // The order shows the passes: the disks first, then the CD-ROM unit sg4. The enclosure sg2 is
    // listed but was sent nothing.
    EXPECT_EQ(NodesSent(list), (Strings{"/dev/sg1", "/dev/sg3", "/dev/sg5", "/dev/sg6", "/dev/sg4"}));
}

// The verdict of each feature of each bridge, as status --json gives it.
std::map<std::string, std::string> Verdicts(const std::string& out) {
    std::map<std::string, std::string> verdicts;
    // The document needs a name of its own: items() refers to the parsed value, and a temporary
    // one would be gone before the loop body ran.
    const nlohmann::json document = nlohmann::json::parse(out);
    for (const auto& [feature, verdict] : document["device"]["host"]["verdicts"].items()) {
        verdicts[feature] = verdict["verdict"];
    }
    return verdicts;
}

TEST_F(LinuxDeskTest, TheHostViewShowsABridgeInEffectOneWaitingAfterASetAndOneKeptBulkOnlyByAQuirk) {
    using ByFeature = std::map<std::string, std::string>;
    const DeskRun before = Run({"--json", "status", "sdb"});
    ASSERT_EQ(before.exitCode, 0) << before.err;
    // The whole map is compared, so a missing or an additional feature fails as well as a wrong
    // verdict.
    EXPECT_EQ(Verdicts(before.out), (ByFeature{{"auto_power", "in_effect"}, {"u1u2", "in_effect"},
                                               {"uasp", "in_effect"}, {"cdrom", "in_effect"}, {"ses", "in_effect"}}));
    // The bridge's page changes and is kept in the state file, but the simulated host still has
    // uas bound, so the next status must report the change as waiting.
    ASSERT_EQ(Run({"set", "sdb", "uasp=off"}).exitCode, 0);
    const DeskRun after = Run({"status", "sdb"});
    ASSERT_EQ(after.exitCode, 0) << after.err;
    EXPECT_NE(after.out.find("host: uasp: waiting for the next plug-in: uas has the bridge"), std::string::npos)
        << after.out;
    EXPECT_NE(after.out.find("usb-storage.quirks=2f1a:0753:u"), std::string::npos) << after.out;
    // One line per feature not in effect: the others are not named.
    EXPECT_EQ(after.out.find("host: ses"), std::string::npos) << after.out;

    const DeskRun quirk = Run({"status", "sde"});
    ASSERT_EQ(quirk.exitCode, 0) << quirk.err;
    // The message has to name the cause, the IDs and the file, so that a user can find the entry
    // that keeps the bridge on usb-storage.
    EXPECT_NE(quirk.out.find("host: uasp: without effect on this host: usb-storage has the bridge because of a u quirk "
                             "for 2f1a:0755 in /sys/module/usb_storage/parameters/quirks"),
              std::string::npos)
        << quirk.out;
    EXPECT_NE(quirk.out.find("host: u1u2: without effect on this host: the link runs at 480 Mbit/s (USB 2 fallback)"),
              std::string::npos)
        << quirk.out;

    const DeskRun info = Run({"info", "sdc"});
    ASSERT_EQ(info.exitCode, 0) << info.err;
    // Each text is searched for with a line end added, so words added after it in the output would
    // fail the test.
    for (const char* line : {"  driver: usb-storage (interface protocol 0x50; UAS setting not offered)",
                             "  speed: 5000 Mbit/s",
                             "  U1/U2: the host gives no LPM (no power/usb3_hardware_lpm_u1, _u2)",
                             "host: uasp: in effect: usb-storage has the bridge (bulk-only)",
                             "host: auto-power: in effect: the bridge powers the drive down on its own; the host never "
                             "suspends it (power/control on)"}) {
        EXPECT_NE(info.out.find(std::string(line) + "\n"), std::string::npos) << line << "\n" << info.out;
    }
}

TEST_F(LinuxDeskTest, ACommandByLinuxNameReachesOnlyItsBridgeAndTheStateCarriesItsChange) {
    const DeskRun set = Run({"set", "sdb", "uasp=off"});
    ASSERT_EQ(set.exitCode, 0) << set.err;
    // The bridge is found from its Linux name through sysfs, so the other bridges are sent
    // nothing, not even an identification.
    EXPECT_EQ(NodesSent(set), Strings{"/dev/sg1"});

    const DeskRun byPath = Run({"--json", "status", "/dev/sdb"});
    ASSERT_EQ(byPath.exitCode, 0) << byPath.err;
    // This is a separate run with a backend of its own, so the value can only have come through
    // the state file; it also shows that sdb and /dev/sdb mean the same bridge.
    EXPECT_EQ(nlohmann::json::parse(byPath.out)["features"]["uasp"], false) << byPath.out;

    const DeskRun other = Run({"--json", "status", "sdc"});
    ASSERT_EQ(other.exitCode, 0) << other.err;
    EXPECT_EQ(NodesSent(other), Strings{"/dev/sg3"});
    EXPECT_EQ(nlohmann::json::parse(other.out)["device"]["in_use"], true);

    // Another maker's disk, by udev's name of its partition: identified through its own node alone, and refused.
    const DeskRun stick = Run({"status", "/dev/disk/by-id/usb-Generic_20261117000042-0:0-part1"});
    // Exit code 3 is what this refusal gives; the scenario files rejected further down end with 2.
    EXPECT_EQ(stick.exitCode, 3) << stick.out;
    EXPECT_EQ(NodesSent(stick), Strings{"/dev/sg5"});
}

TEST_F(LinuxDeskTest, ABackupRestoresOnTheDeskWithoutAWrite) {
    const std::string backup = File("sdc.json");
    // The backup names a partition and the restore names the disk, and both must lead to the same
    // bridge.
    const DeskRun taken = Run({"backup", "/dev/sdc1", backup});
    ASSERT_EQ(taken.exitCode, 0) << taken.err;
    const DeskRun restored = Run({"restore", "sdc", backup});
    EXPECT_EQ(restored.exitCode, 0) << restored.err;
    EXPECT_EQ(restored.err, "") << "the bridge is at the same node in every run";
    // 15 is the operation code of MODE SELECT(6), the command that writes a page. The bridge still
    // holds what the backup recorded, so none may be sent.
    for (const std::string& line : restored.trace) EXPECT_EQ(line.find("[15 "), std::string::npos) << line;
}

TEST_F(LinuxDeskTest, AScenarioOfALinuxMachineIsCheckedBeforeAnythingIsMade) {
    // The cases are put together from these two fragments, so each differs from a valid machine in
    // the one place its expected message names.
    const std::string bridges = R"("bridges": {"b": {"chipId": "k753"}})";
    const std::string usb = R"("usb": [{"port": "2-1", "units": [{"sg": "sg1", "block": "sdb", "bridge": "b"}]}])";
    // A null message marks a scenario that must load. The others give the part of the error that
    // says where the problem stands, for example usb[1].port when 2-1.4 lies behind 2-1, which is
    // a storage device itself and so cannot be a hub.
    const std::pair<std::string, const char*> cases[] = {
        {"{" + bridges + R"(, "linux": {)" + usb + "}}", nullptr},
        {"{" + bridges + R"(, "drives": [], "linux": {)" + usb + "}}", "$.drives: a Linux machine"},
        {"{" + bridges + R"(, "linux": {"usb": [{"port": "2-1", "units": [{"sg": "../sg1"}]}]}})",
         "$.linux.usb[0].units[0].sg: expected an sg device name"},
        {"{" + bridges + R"(, "linux": {"usb": [{"port": "2-1", "units": [{"block": "sd/b"}]}]}})",
         "$.linux.usb[0].units[0].block: expected a block device name"},
        {"{" + bridges + R"(, "linux": {"usb": [{"port": "2-01", "units": []}]}})", "$.linux.usb[0].port"},
        {"{" + bridges + R"(, "linux": {"usb": [{"port": "2-1", "units": []}, {"port": "2-1.4", "units": []}]}})",
         "$.linux.usb[1].port: \"2-1.4\" and \"2-1\": a port on the way to another device is a hub"},
        {"{" + bridges + R"(, "linux": {"nvme": ["nvme0n1"], "holders": [{"device": "nvme0n1", "holder": "md0"}], )" +
             usb + "}}",
         nullptr},
        {"{" + bridges + R"(, "linux": {"usb": [{"port": "2-1", "units": [{"sg": "sg1", "bridge": "c"}]}]}})",
         "$.linux.usb[0].units[0].bridge"},
        {"{" + bridges + R"(, "linux": {"sata": [{"block": "sdb", "sg": "sg0"}], )" + usb + "}}",
         "\"sdb\" is named twice"},
        {"{" + bridges + R"(, "linux": {)" + usb + R"(, "mounts": [{"device": "sdz", "at": "/"}]}})",
         "no block device or partition \"sdz\""},
    };
    for (const auto& [json, problem] : cases) {
        const std::string file = File("machine.json");
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the tool reads it.
        std::ofstream(file) << json;
        const DeskRun run = Run({"list"}, "--simulate=" + file);
        if (problem == nullptr) {
            EXPECT_EQ(run.exitCode, 0) << run.err;
            EXPECT_NE(run.out.find("<< sdb >>"), std::string::npos) << run.out;
            continue;
        }
        EXPECT_EQ(run.exitCode, 2) << json;
        EXPECT_NE(run.err.find(problem), std::string::npos) << run.err;
        // No command may have been sent before the scenario was rejected.
        EXPECT_TRUE(run.trace.empty());
    }
}

TEST_F(LinuxDeskTest, EveryCommandTakesTheCdromItPutIntoVendorModeOutOfItAgain) {
    // sr0 answers neither probe, so the bridge is listed by its disk alone;
    // its CD-ROM took the entry all the same.
    const Strings commands[] = {{"list"}, {"status", "1"}, {"status", "--all"}, {"get", "3C4D5E6F7A8B", "cdrom"},
                                {"info", "/dev/sr0"}, {"set", "1", "ses=off", "--dry-run"}};
    for (const Strings& command : commands) {
        SCOPED_TRACE(command.front() + " " + command.back());
        const DeskRun run = Run(command);
        Strings vendorMode;
        for (const std::string& line : run.trace) {
            if (line.find("[FF 04 51 58 ") != std::string::npos && line.ends_with(" /dev/sg4")) {
                // Cut after the closing bracket, leaving the direction and the command bytes; the
                // status and the node behind them are not compared.
                vendorMode.push_back(line.substr(0, line.find(']') + 1));
            }
        }
        // Exactly one entry (55) followed by one exit (AA) is accepted. A missing exit, a repeated
        // entry or the reverse order makes the lists differ.
        EXPECT_EQ(vendorMode, (Strings{"out [FF 04 51 58 55 00 00 00 00 00 00 00]",
                                       "out [FF 04 51 58 AA 00 00 00 00 00 00 00]"}))
            << run.err;
    }
}

TEST_F(LinuxDeskTest, TwoBridgesOfOneSerialLoadAndTheirLinksFollowUdev) {
    const std::string file = File("same-serial.json");
    // The bridges differ in their page, 00 against 10, which get shows as uasp on and off. The
    // answer therefore tells which of the two was reached.
    std::ofstream(file) << R"({"bridges": {"a": {"configPage": {"current": "00", "saved": "00"}},
                                           "b": {"configPage": {"current": "10", "saved": "10"}}},
      "linux": {"usb": [
        {"port": "2-1", "serial": "SAME01", "units": [{"sg": "sg1", "block": "sdb", "partitions": ["sdb1"], "bridge": "a"}]},
        {"port": "2-2", "serial": "SAME01", "units": [{"sg": "sg2", "block": "sdc", "partitions": ["sdc1"], "bridge": "b"}]}]}})";
    const std::string desk = "--simulate=" + file;
    // Two devices with one serial must not make the scenario itself invalid; only the use of that
    // serial as a name is refused below.
    ASSERT_EQ(Run({"list"}, desk).exitCode, 0);
    struct Case {
        Strings command;
        int exitCode;
        std::string out;  // standard output, or a part of standard error when the run fails
    };
    // The by-id names both claim lead to the bridge that came last, as udev's do.
    const Case cases[] = {
        {{"get", "0", "uasp"}, 0, "on\n"},
        {{"get", "/dev/sdc", "uasp"}, 0, "off\n"},
        {{"get", "/dev/disk/by-id/usb-QX_SAME01-0:0", "uasp"}, 0, "off\n"},
        {{"get", "/dev/disk/by-id/usb-QX_SAME01-0:0-part1", "uasp"}, 0, "off\n"},
        {{"get", "SAME01", "uasp"}, 2, "\"SAME01\" fits several devices; name it by path"},
    };
    for (const Case& c : cases) {
        // In each case the second word is the name under test.
        SCOPED_TRACE(c.command[1]);
        const DeskRun run = Run(c.command, desk);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        if (c.exitCode == 0) {
            EXPECT_EQ(run.out, c.out);
        } else {
            EXPECT_NE(run.err.find(c.out), std::string::npos) << run.err;
        }
    }
}

// Either way the command keeps the tool waiting 10 s of the desk's time,
// which the trace's duration shows.
TEST_F(LinuxDeskTest, AnAnswerSlowerThanTheTimeOutIsATimeOut) {
    // The two values lie on either side of the limit: an answer after exactly 10000 ms still
    // counts, and one a millisecond later does not.
    const std::pair<int, bool> cases[] = {{10000, false}, {10001, true}};
    for (const auto& [ms, timesOut] : cases) {
        SCOPED_TRACE(ms);
        const std::string file = File("slow.json");
        // The key 12 is the operation code of INQUIRY in hexadecimal, so that command is the one
        // delayed, by the given number of milliseconds.
        std::ofstream(file) << R"({"bridges": {"b": {"slow": {"12": )" + std::to_string(ms) + R"(}}},
          "linux": {"usb": [{"port": "2-1", "units": [{"sg": "sg1", "block": "sdb", "bridge": "b"}]}]}})";
        const DeskRun run = Run({"--trace-durations", "list"}, "--simulate=" + file);
        // ASSERT ends the test here if there is no trace, since front() on an empty vector is
        // undefined.
        ASSERT_FALSE(run.trace.empty());
        // The tab belongs to the pattern because --trace-durations puts the time after the node.
        EXPECT_EQ(run.trace.front().find(" fail /dev/sg1\t") != std::string::npos, timesOut) << run.trace.front();
        EXPECT_TRUE(run.trace.front().ends_with("\ttime=10000.000ms")) << run.trace.front();
        EXPECT_EQ(run.out.find("INQUIRY timed out") != std::string::npos, timesOut) << run.out;
    }
}

TEST_F(LinuxDeskTest, ABridgeIsNamedByAnyOfItsUnitsAlsoOneItIsNotListedThrough) {
    // sr0 answers no probe, so the bridge is listed through its disk alone.
    const std::pair<const char*, const char*> names[] = {
        {"/dev/sr0", "/dev/sr0"}, {"sr0", "/dev/sr0"}, {"/dev/sg4", "/dev/sg4"},
        {"/dev/disk/by-id/usb-QX_3C4D5E6F7A8B-0:1", "/dev/sr0"}, {"sg4", "/dev/sg4"}};
    for (const auto& [name, shown] : names) {
        SCOPED_TRACE(name);
        const DeskRun run = Run({"status", name});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_NE(run.out.find(std::string("named by its unit ") + shown +
                               ", which it is not reached through; the command goes to its disk /dev/sg3"),
                  std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("path: /dev/sg3"), std::string::npos) << run.out;
    }
    // The answer must not depend on which unit named the bridge, even for the setting that
    // concerns the CD-ROM itself.
    EXPECT_EQ(Run({"get", "/dev/sr0", "cdrom"}).out, Run({"get", "/dev/sdc", "cdrom"}).out);
}

}  // namespace
}  // namespace qx::cli
