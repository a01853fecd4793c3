// What a script relies on: no bridge dropped without a word, one bridge one
// name, exit statuses that mean what they say, every failure and warning in
// the JSON document, and input files read within a bound and without waiting.

#include <gtest/gtest.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>
#endif

#include "run_tool.h"

namespace qx::testing {
namespace {

using nlohmann::json;

// The tests below expect three candidates here: a bridge that answers at index 0, one that cannot
// be opened at index 1 and one whose INQUIRY times out at index 2. UnexaminedOnly is expected to
// have just the two that fail.
const std::string Unexamined = "--simulate=" + Scenario("unexamined.json");
const std::string UnexaminedOnly = "--simulate=" + Scenario("unexamined_only.json");
const std::string ShutPath =
    R"(\\?\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#shut01&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})";
const std::string SlowPath =
    R"(\\?\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#slow01&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})";

// Output that is no JSON gives a discarded value instead of an exception from the parser.
json Document(const ToolRun& run) { return json::parse(run.out, nullptr, false); }

// Checks the same two failures in three places: as numbered rows of the list, as messages on
// standard error and in the JSON array `unavailable`. The exit status stays 0 as long as one
// bridge could be examined.
TEST(Scripting, ACandidateDiscoveryCouldNotExamineIsNamedNotDropped) {
    const ToolRun text = RunTool({Unexamined, "list"});
    EXPECT_EQ(text.exitCode, 0);
    const std::string shut = "not examined: " + ShutPath + ": could not open the device for INQUIRY: " +
                             "The process cannot access the file because it is being used by another process. (32)";
    const std::string slow =
        "not examined: " + SlowPath + ": INQUIRY timed out (no answer within the pass-through time-out)";
    // The candidates that failed take the indexes after the good bridge, so the rows run 0, 1, 2,
    // and the text after the number is the same one standard error carries.
    EXPECT_EQ(text.outLines,
              (std::vector<std::string>{"0 usb\\vid_2f1a&pid_0753\\good01<< >>", "1 " + shut, "2 " + slow}));
    EXPECT_EQ(text.errLines, (std::vector<std::string>{"qxbridge: " + shut, "qxbridge: " + slow}));

    const json listed = Document(RunTool({Unexamined, "--json", "list"}));
    // An ASSERT, because the lines below index both entries.
    ASSERT_EQ(listed["unavailable"].size(), 2u);
    EXPECT_EQ(listed["unavailable"][0]["path"], ShutPath);
    EXPECT_EQ(listed["unavailable"][0]["error_kind"], "not_opened");
    EXPECT_EQ(listed["unavailable"][1]["path"], SlowPath);
    EXPECT_EQ(listed["unavailable"][1]["error_kind"], "timed_out");
    EXPECT_NE(listed["unavailable"][1]["words"].get<std::string>().find("timed out"), std::string::npos);

    // Nothing listed, but not for want of bridges: the reasons, exit status 1.
    const ToolRun nothing = RunTool({UnexaminedOnly, "--json", "list"});
    EXPECT_EQ(nothing.exitCode, 1);
    // The document has one error_kind for two different failures: that of the candidate that could
    // not be opened. The time-out is still among the entries of `unavailable`.
    EXPECT_EQ(Document(nothing)["error_kind"], "not_opened");
    EXPECT_EQ(Document(nothing)["unavailable"].size(), 2u);
}

TEST(Scripting, ADeviceThatFitsOnlyAnUnexaminedCandidateGetsItsFailure) {
    struct Case {
        std::vector<std::string> arguments;
        std::string kind;
        std::string words;
    };
    // The cases name a candidate by its serial in either letter case, by its full path, and not at
    // all where there is no good bridge to choose. Each must give the candidate's own failure with
    // status 1, not "no device" with status 3.
    const Case cases[] = {
        {{Unexamined, "status", "shut01"}, "not_opened", "could not open " + ShutPath},
        {{Unexamined, "set", "SHUT01", "uasp=off"}, "not_opened", "could not open " + ShutPath},
        {{Unexamined, "status", SlowPath}, "timed_out", SlowPath + " could not be examined: INQUIRY timed out"},
        {{UnexaminedOnly, "status"}, "not_opened", "could not open " + ShutPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        std::vector<std::string> arguments = {"--json"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(Document(run)["error_kind"], c.kind);
        EXPECT_NE(Document(run)["error"].get<std::string>().find(c.words), std::string::npos) << run.out;
    }
    // A name nothing has stays "no device".
    EXPECT_EQ(RunTool({Unexamined, "status", "nosuch"}).exitCode, 3);
}

// In the desk scenario two interfaces belong to one bridge, so its serial is not ambiguous and the
// command goes to the disk. In the other scenario two bridges share a serial, and `set` must
// refuse with status 2 rather than choose one.
TEST(Scripting, OneBridgeIsOneNameAndTwoBridgesWithOneSerialStayAmbiguous) {
    const std::string desk = "--simulate=" + Scenario("desk_with_other_devices.json");
    const ToolRun text = RunTool({desk, "status", "QX0001"});
    EXPECT_EQ(text.exitCode, 0) << Joined(text.errLines);
    ASSERT_GE(text.outLines.size(), 2u);
    EXPECT_EQ(text.outLines[0], "bridge: usb\\vid_2f1a&pid_0753\\qx0001 (2 interfaces); the command goes to its disk");
    EXPECT_EQ(text.outLines[1], "device: usb\\vid_2f1a&pid_0753\\qx0001<< F: >>");

    // The write is reported for the disk, and both interfaces are listed beside it, so a script
    // can see what else belongs to the bridge.
    const json set = Document(RunTool({desk, "--json", "set", "usb\\vid_2f1a&pid_0753\\qx0001", "uasp=off"}));
    EXPECT_EQ(set["exit_status"], 0);
    EXPECT_EQ(set["device"]["kind"], "disk");
    EXPECT_EQ(set["bridge_interfaces"].size(), 2u);
    EXPECT_EQ(set["write_ok"], true);

    // The list still has a row for each interface. Both rows carry the same `bridge` value, by
    // which a script can group them.
    const json list = Document(RunTool({desk, "--json", "list"}));
    ASSERT_EQ(list["devices"].size(), 2u);
    EXPECT_EQ(list["devices"][0]["bridge"], "usb\\vid_2f1a&pid_0753\\qx0001");
    EXPECT_EQ(list["devices"][1]["bridge"], "usb\\vid_2f1a&pid_0753\\qx0001");

    const ToolRun twoBridges = RunTool({"--simulate=" + Scenario("same_serial.json"), "--json", "set", "SAME01", "uasp=off"});
    EXPECT_EQ(twoBridges.exitCode, 2);
    EXPECT_EQ(Document(twoBridges)["error_kind"], "ambiguous_device");
}

// The trace of the text run proves that nothing was written; the JSON runs after it cover a bridge
// with two interfaces and bridges that could not be examined.
TEST(Scripting, StatusAllShowsEveryBridgeOnceAndReadsOnly) {
    const std::string trace = ScratchFile("status-all-trace");
    const ToolRun text = RunTool({"--simulate", "--trace", trace, "status", "--all"});
    EXPECT_EQ(text.exitCode, 0);
    std::vector<std::string> devices;
    for (const std::string& line : text.outLines) {
        // "device: " has 8 characters, so this takes the index and the space after it. The space
        // makes the check exact: index 10 would give "10", not "1 ".
        if (line.starts_with("device: ")) devices.push_back(line.substr(8, 2));
    }
    EXPECT_EQ(devices, (std::vector<std::string>{"0 ", "1 ", "2 ", "3 "}));
    // Page writes start with byte 15 and flash preparation holds FF 04 24, so neither may turn up
    // anywhere in the trace.
    for (const std::string& line : ReadLines(trace)) {
        EXPECT_FALSE(line.starts_with("out [15 ")) << "no page write: " << line;
        EXPECT_EQ(line.find("[FF 04 24"), std::string::npos) << "no flash preparation: " << line;
    }

    const json all = Document(RunTool({"--simulate=" + Scenario("desk_with_other_devices.json"), "--json", "status", "--all"}));
    // One entry for two interfaces: `status --all` counts bridges, where `list` counts devices.
    ASSERT_EQ(all["bridges"].size(), 1u) << all.dump();
    EXPECT_EQ(all["bridges"][0]["device"]["kind"], "disk");
    EXPECT_EQ(all["bridges"][0]["features"]["uasp"], true);

    // Status 1 says the answer is incomplete, but the bridge that could be read is still reported,
    // next to the two that could not.
    const json partly = Document(RunTool({Unexamined, "--json", "status", "--all"}));
    EXPECT_EQ(partly["exit_status"], 1);
    EXPECT_EQ(partly["bridges"].size(), 1u);
    EXPECT_EQ(partly["unavailable"].size(), 2u);

    // Naming a device contradicts --all, and --prepare-flash would break the promise of only
    // reading, so both are usage errors with status 2.
    for (const std::vector<std::string>& refused : {std::vector<std::string>{"status", "--all", "0"},
                                                    std::vector<std::string>{"status", "--all", "--prepare-flash"}}) {
        std::vector<std::string> arguments = {"--simulate"};
        arguments.insert(arguments.end(), refused.begin(), refused.end());
        EXPECT_EQ(RunTool(arguments).exitCode, 2) << refused.back();
    }
}

// Goes through the ways a run can fail early, from an empty PC to an unreadable command line and a
// bad scenario, and checks that each still prints a JSON document with its error kind.
TEST(Scripting, EveryFailureAndWarningReachesTheJson) {
    const json none = Document(RunTool({"--simulate=" + Scenario("empty_pc.json"), "--json", "list"}));
    EXPECT_EQ(none["exit_status"], 3);
    EXPECT_EQ(none["error_kind"], "no_device");

    // The command word was read before the bad option, so the document names it. In the next run
    // no command was given, and the field is there but empty.
    const json unreadable = Document(RunTool({"--simulate", "--json", "status", "--bogus"}));
    EXPECT_EQ(unreadable["command"], "status");
    EXPECT_EQ(unreadable["error_kind"], "usage");
    EXPECT_EQ(Document(RunTool({"--simulate", "--json", "--bogus"}))["command"], "");

    const json scenario = Document(RunTool({"--simulate=" + Scenario("bad_key.json"), "--json", "list"}));
    EXPECT_EQ(scenario["error_kind"], "bad_scenario");

    // --quiet does not take warnings out of the document: both are still in `warnings`, the first
    // with its full wording.
    const json warned = Document(RunTool({Unexamined, "--json", "--quiet", "list"}));
    ASSERT_EQ(warned["warnings"].size(), 2u);
    EXPECT_EQ(warned["warnings"][0]["kind"], "not_examined");
    EXPECT_EQ(warned["warnings"][0]["words"], "not examined: " + ShutPath + ": could not open the device for INQUIRY: "
                                              "The process cannot access the file because it is being used by "
                                              "another process. (32)");
}

// A state file that cannot be used has to be found out before the first command goes to a bridge,
// so the trace must hold nothing.
TEST(Scripting, StatusTwoMeansNothingWasSent) {
    const std::string trace = ScratchFile("no-folder-trace");
    std::remove(trace.c_str());  // a run refused before tracing leaves none
    // ScratchFile only gives a name, so no folder exists under it and the state file has no place
    // to be made.
    const std::string state = ScratchFile("no-such-folder") + "/state.json";
    const ToolRun run = RunTool({"--simulate", "--state", state, "--trace", trace, "--json", "set", "0", "uasp=off"});
    EXPECT_EQ(run.exitCode, 2);
    EXPECT_EQ(Document(run)["error_kind"], "bad_state_file");
    // ReadLines gives no lines for a missing file as well as for an empty one, so either passes
    // here.
    EXPECT_TRUE(ReadLines(trace).empty()) << Joined(ReadLines(trace));
}

// A refused state is never saved over, so its lock file would only be left
// behind: the run removes the one it made, and never one that was there.
TEST(Scripting, ARefusedStateFileLeavesNoLockFileBehind) {
    // Two states that must be refused and one that is usable, each run with and without a lock
    // file already there, six runs in all.
    const struct {
        const char* name;
        std::string text;  // of the state file; empty: none
        int exitCode;
    } cases[] = {
        {"no JSON", "{\"bridges\": ", 2},
        {"a bridge the PC does not have", R"({"bridges": {"nowhere": {"configPage": {"current": "00"}}}})", 2},
        {"a usable state", "", 0},
    };
    for (const auto& c : cases) {
        for (const bool lockWasThere : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (lockWasThere ? ", lock file there before" : ""));
            const std::string state = ScratchFile("refused-state");
            const std::string lockFile = state + ".lock";
            std::remove(state.c_str());
            std::remove(lockFile.c_str());
            // With an empty text no state file is written at all: the third case starts from a
            // missing file, which the tool accepts.
            if (!c.text.empty()) WriteText(state, c.text);
            if (lockWasThere) WriteText(lockFile, "");
            const ToolRun run = RunTool({"--simulate", "--state", state, "--json", "set", "0", "uasp=off"});
            EXPECT_EQ(run.exitCode, c.exitCode) << Joined(run.errLines);
            if (c.exitCode == 2) {
                EXPECT_EQ(Document(run)["error_kind"], "bad_state_file");
            }
            // The lock file may remain for two reasons: it was there before, or the run succeeded.
            // For "no JSON" without an earlier lock file both are false, so it must be gone.
            EXPECT_EQ(std::filesystem::exists(lockFile), lockWasThere || c.exitCode == 0);
        }
    }
}

// Each way of handing the tool a file is tried with one that is too large, and two of them with
// one that is no JSON. All must end with status 2 and a message naming the source.
TEST(Scripting, InputFilesAreReadWithinABound) {
    const std::string big = ScratchFile("big.json");
    // 2 << 20 is 2,097,152 spaces, twice the 1 MiB bound. Between brackets they are still valid
    // JSON, so only the size can be the reason for refusing the file.
    WriteText(big, "[" + std::string(2 << 20, ' ') + "]");
    const std::string junk = ScratchFile("junk.json");
    // The closing bracket is the 16th character, counted from 1, and that is the byte the message
    // must name.
    WriteText(junk, "{\"bridges\": {} ]");
    struct Case {
        std::vector<std::string> arguments;
        std::string input;
        std::string message;
    };
    std::vector<Case> cases = {
        {{"--simulate=" + big, "list"}, "", big + ": larger than 1 MiB"},
        {{"--simulate=" + junk, "list"}, "", junk + ": not a JSON document (byte 16)"},
        {{"--simulate", "--state", big, "list"}, "", big + ": larger than 1 MiB"},
        {{"--simulate", "restore", "0", big}, "", big + ": larger than 1 MiB"},
        {{"--simulate", "restore", "0", "-"}, big, "standard input: larger than 1 MiB"},
        {{"--simulate", "restore", "0", junk}, "", junk + ": not a JSON document (byte 16)"},
    };
#ifndef _WIN32
    // /dev/zero has no end and reports no useful size, so this passes only if the bound is kept
    // while reading; a check of the file size beforehand would not be enough.
    cases.push_back({{"--simulate=/dev/zero", "list"}, "", "/dev/zero: larger than 1 MiB"});
    cases.push_back({{"--simulate", "restore", "0", "/dev/zero"}, "", "/dev/zero: larger than 1 MiB"});
#endif
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        // `input` is empty except in the case that reads "-"; the tool then gets the big file as
        // its standard input.
        const ToolRun run = RunTool(c.arguments, c.input);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(Joined(run.errLines).find(c.message), std::string::npos) << Joined(run.errLines);
    }
    // An argument of 5000 characters must not fill the terminal or a log: the first error line has
    // to stay under 400.
    const ToolRun echoed = RunTool({"--simulate", "status", std::string(5000, 'x')});
    ASSERT_FALSE(echoed.errLines.empty());
    EXPECT_LT(echoed.errLines.front().size(), 400u) << "an argument is echoed cut";
}

#ifndef _WIN32
// Tries four places a trace must not go: a fifo, a file with a second name, a device and a folder.
// Each must be refused with status 2 and the reason.
TEST(Scripting, TheTraceIsANewOrARegularFileWithOneName) {
    const std::string fifo = ScratchFile("trace-fifo");
    std::remove(fifo.c_str());
    // Nothing reads from this fifo, so an ordinary blocking open for writing would wait without
    // end and hang the test.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const std::string original = ScratchFile("trace-original");
    WriteText(original, "precious");
    const std::string linked = ScratchFile("trace-hard-link");
    std::remove(linked.c_str());
    // After this the content has two names, and writing through one would change what the other
    // shows.
    std::filesystem::create_hard_link(original, linked);
    struct Case {
        std::string file;
        std::string words;
    };
    for (const Case& c : {Case{fifo, "it is no regular file"}, Case{linked, "it has other names (hard links)"},
                          Case{"/dev/null", "it is no regular file"},
                          Case{std::filesystem::path(original).parent_path().string(), "it is no regular file"}}) {
        SCOPED_TRACE(c.file);
        const ToolRun run = RunTool({"--simulate", "--trace", c.file, "list"});
        EXPECT_EQ(run.exitCode, 2);
        ASSERT_FALSE(run.errLines.empty());
        EXPECT_NE(run.errLines.back().find("cannot write the trace file " + c.file + ": " + c.words), std::string::npos)
            << run.errLines.back();
    }
    // The refusal must come before the file is emptied: the text read through its other name is
    // still whole.
    EXPECT_EQ(ReadLines(original), std::vector<std::string>{"precious"});
    std::remove(fifo.c_str());
}

// Each line gets a line end, so a text that had none at the end gains one; the searches below do
// not depend on it.
std::string ReadText(const std::string& fileName) {
    std::string text;
    for (const std::string& line : ReadLines(fileName)) text += line + "\n";
    return text;
}

// The tool started as a process of its own, its output dropped and its
// errors kept in `errFile`; FinishTool waits for it.
pid_t StartTool(const std::vector<std::string>& arguments, const std::string& errFile) {
    std::vector<char*> argv{const_cast<char*>(QX_BRIDGE_EXE)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = -1;
    // The child's number is not to be relied on after a failed start, so it is set to -1 again,
    // which FinishTool recognizes.
    if (posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return child;
}

int FinishTool(pid_t child) {
    int status = 0;
    // The test for a negative number comes first for a reason: waitpid with -1 would wait for any
    // child and could take the status of another run. A start that failed, a failed wait and an
    // end by signal all give -1.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// Whether every one of `children` has `file` open, as their descriptors in
// /proc show; waits for it at most 20 seconds (the tool waits 30 for the lock).
bool AllHaveOpen(const std::vector<pid_t>& children, const std::string& file) {
    // The links in /proc show resolved paths, so the name is resolved too. The file must exist
    // already, as canonical throws otherwise.
    const std::filesystem::path wanted = std::filesystem::canonical(file);
    const auto hasOpen = [&](pid_t child) {
        std::error_code error;
        // For a child that has ended or was not started the folder cannot be listed; the error
        // code then makes the loop empty and the answer false, instead of an exception.
        for (const auto& fd : std::filesystem::directory_iterator("/proc/" + std::to_string(child) + "/fd", error)) {
            // A descriptor can be closed between the listing and this read. The link then reads as
            // an empty path, which matches nothing.
            std::error_code gone;
            if (std::filesystem::read_symlink(fd.path(), gone) == wanted) return true;
        }
        return false;
    };
    // Shorter than the tool's own 30 seconds, so the test gives up and releases the lock while the
    // runs are still waiting for it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!std::all_of(children.begin(), children.end(), hasOpen)) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Two runs change two bridges of one state. They are started while the
// test holds the state's lock, and it is let go only once both wait for it,
// so both have started before either reads the state: a run that saved over
// the other's would lose one change. Each says once what it waits for, the
// quiet one too.
TEST(Scripting, RunsThatShareAStateFileKeepEachOthersChanges) {
    const std::string state = ScratchFile("shared-state");
    const std::string lockFile = state + ".lock";
    // Not inherited: the runs must not hold the test's lock.
    const int held = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    // From here until the descriptor is closed, a run can open the lock file but cannot get the
    // lock.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    const std::string firstErr = ScratchFile("first-stderr"), secondErr = ScratchFile("second-stderr");
    // The two runs change different features of different bridges, so a lost change can be traced
    // to the run that made it.
    const pid_t first = StartTool({"--simulate", "--state", state, "set", "0", "uasp=off"}, firstErr);
    const pid_t second = StartTool({"--simulate", "--state", state, "-q", "set", "1", "cdrom=off"}, secondErr);
    const bool bothWaited = AllHaveOpen({first, second}, lockFile);
    ::close(held);
    // Both runs are waited for before the ASSERT below can leave the test, so no child is left
    // running when it fails.
    EXPECT_EQ(FinishTool(first), 0) << Joined(ReadLines(firstErr));
    EXPECT_EQ(FinishTool(second), 0) << Joined(ReadLines(secondErr));
    ASSERT_TRUE(bothWaited) << "the runs did not both open " << lockFile;
    const std::string waiting = "qxbridge: waiting for " + lockFile + ", held by another qxbridge run (up to 30 s)";
    for (const std::string& err : {firstErr, secondErr}) {
        const std::vector<std::string> lines = ReadLines(err);
        // Exactly one such line is allowed for each run, so a tool that repeated it at every try
        // would fail, and so would one kept silent by -q.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), waiting), 1) << Joined(lines);
    }

    const json after = Document(RunTool({"--simulate", "--state", state, "--json", "status", "--all"}));
    ASSERT_GE(after["bridges"].size(), 2u) << after.dump();
    // Both changes must be in the one state: had the second run saved what it read before the
    // first one's write, one of these would still be true.
    EXPECT_EQ(after["bridges"][0]["features"]["uasp"], false);
    EXPECT_EQ(after["bridges"][1]["features"]["cdrom"], false);
}

// A lock file removed by the run that held it guards nothing: a run that
// waited on it and then finds another file under the name waits for that one.
TEST(Scripting, ARunThatGetsALockFileNoLongerNamedWaitsForTheOneNamed) {
    const std::string state = ScratchFile("moved-lock-state");
    const std::string lockFile = state + ".lock";
    std::remove(lockFile.c_str());
    const int old = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(old, 0);
    ASSERT_EQ(::flock(old, LOCK_EX), 0);
    const std::string err = ScratchFile("moved-lock-stderr");
    const pid_t run = StartTool({"--simulate", "--state", state, "set", "0", "uasp=off"}, err);
    // The run must have the old file open before it is unlinked; otherwise it would just open the
    // new one and the case would not be tested.
    const bool waited = AllHaveOpen({run}, lockFile);
    ASSERT_EQ(::unlink(lockFile.c_str()), 0);
    // O_EXCL makes sure this is a new file and not the old one opened again. It is locked before
    // the old lock is let go, so there is no moment at which the run could find the named file
    // free.
    const int named = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    ASSERT_GE(named, 0);
    ASSERT_EQ(::flock(named, LOCK_EX), 0);
    ::close(old);
    // Time for the run to wake up with the old lock and, if it took that for enough, to finish and
    // be caught below.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    int status = 0;
    // With WNOHANG, 0 means the child is still running. Had it ended, this call would have
    // collected it and FinishTool could only return -1.
    EXPECT_EQ(::waitpid(run, &status, WNOHANG), 0) << "the run went on under a lock file no longer named";
    ::close(named);
    EXPECT_EQ(FinishTool(run), 0) << Joined(ReadLines(err));
    EXPECT_TRUE(waited);
}

// The fleet script of docs/cli.md, as written there, on the demo PC: run
// twice, the second run finds nothing to change on any bridge.
TEST(Scripting, TheFleetScriptOfTheDocsRunsTwice) {
    if (std::system("jq --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "the fleet script needs jq";
    const std::string md = ReadText(std::string(QX_SOURCE_DIR) + "docs/cli.md");
    // The search includes the opening fence and the script's first two lines, so another shell
    // example in the document is not taken for it.
    const std::size_t start = md.find("```sh\n#!/bin/sh\n# fleet:");
    ASSERT_NE(start, std::string::npos) << "docs/cli.md shows no fleet script";
    // Skips the fence line, so the script starts at its #! line; it ends just before the next
    // fence.
    const std::size_t body = md.find('\n', start) + 1;
    const std::string script = md.substr(body, md.find("```", body) - body);
    const std::filesystem::path folder = std::filesystem::path(ScratchFile("fleet")).concat("-dir");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    WriteText((folder / "fleet.sh").string(), script);
    // The tool's folder is put ahead of PATH so that the script finds the build under test before
    // an installed one. The && makes a failed cd fail the whole command.
    const std::string run = "cd '" + folder.string() + "' && PATH='" +
                            std::filesystem::path(QX_BRIDGE_EXE).parent_path().string() + "':\"$PATH\" sh fleet.sh";
    for (const char* pass : {"first", "second"}) {
        SCOPED_TRACE(pass);
        const std::string out = (folder / (std::string(pass) + ".out")).string();
        ASSERT_EQ(std::system((run + " >'" + out + "' 2>&1").c_str()), 0);
        const std::vector<std::string> lines = ReadLines(out);
        // Counts lines that hold the text, not occurrences, so a line with the text twice counts
        // once.
        const auto count = [&](const std::string& text) {
            return std::count_if(lines.begin(), lines.end(),
                                 [&](const std::string& line) { return line.find(text) != std::string::npos; });
        };
        EXPECT_EQ(count(": done"), 4) << Joined(lines);
        EXPECT_EQ(count("failed"), 0) << Joined(lines);
        // The first run writes where UASP is on; the second writes nowhere.
        EXPECT_EQ(count("nothing to change: nothing was written"), std::string(pass) == "first" ? 2 : 4)
            << Joined(lines);
    }
}
#endif

}  // namespace
}  // namespace qx::testing
