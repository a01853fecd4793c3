// A run asked to stop (a signal, here raised by the simulated PC while a
// command is under way) finishes the stretch it is in and sends nothing
// after it; what no handler can catch leaves a record that the next run
// reports or puts right; output that cannot be written fails the run only
// once the device work is done.

#include <gtest/gtest.h>

#ifdef __linux__
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>

#include "edited_scenario.h"
#include "run_tool.h"

// Drives the command-line tool as a child process against simulated PCs and judges it by its exit
// status, its messages, the trace of commands sent and the files left in the record directory. A
// clean run comes first where a command's position is needed: its trace tells how many commands
// there are or where one of them falls. An edited copy of the scenario then raises a signal at
// that position, counted from 1, and the same command runs again. The trace of an interrupted run
// is searched by line prefixes, in order, so that a release, a write or a vendor-mode entry must
// have its counterpart after it. Each test declares its RecordDirectory before it starts the tool,
// since the tool finds the directory through the environment.
extern char** environ;

namespace qx::testing {
namespace {

const std::string TwoBayPath = "\\\\?\\usbstor#cdrom&ven_qx&prod_two_bay#1#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
const std::string OpticalPath = "\\\\?\\usbstor#cdrom&ven_qx&prod_dvd#2#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}";
// The prefix stops just before the status byte, so a caller completes it: adding "00]" finds the
// release, adding "1C]" finds a put-back of 0x1C, and the bare prefix finds either.
const std::string StatusWrite = "out [FF 04 20 02 00 01 00 00 00 00 00 00] len=2 data=[01 ";
const std::string StatusRead = "in [FF 04 12 00 00 00 00 00 00 00 00 00]";
const std::string ModeSelect = "out [15 ";
// Narrower than a search for "in [1A ", which takes any mode page read. In the third byte the two
// top bits choose the kind of values and the rest is the page, so 20 asks for the current values
// of page 0x20, the ones a write changes.
const std::string CurrentPageRead = "in [1A 08 20 ";
const std::string VendorModeEntry = "out [FF 04 51 58 55 ";
const std::string VendorModeExit = "out [FF 04 51 58 AA ";

// Records go to a directory of the test's own, never the system's.
class RecordDirectory {
public:
    // The variable is set in the test's own process, overwriting any value it had, and reaches the
    // tool because a child is started with a copy of this environment.
    RecordDirectory() : path_(ScratchFile("records")) {
        setenv("QXBRIDGE_RECORD_DIR", path_.c_str(), 1);
    }
    ~RecordDirectory() { unsetenv("QXBRIDGE_RECORD_DIR"); }
    [[nodiscard]] const std::string& Path() const { return path_; }
    // A directory that does not exist gives an empty list, because the error_code form of the
    // iterator does not throw. "No records" therefore holds whether the tool removed its files or
    // never made the directory. The order of the names is unspecified.
    [[nodiscard]] std::vector<std::string> Records() const {
        std::vector<std::string> names;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(path_, error)) names.push_back(entry.path());
        return names;
    }

private:
    std::string path_;
};

// The interrupted scenario, changed by `edit`, as a file of its own.
std::string ScenarioFile(const ScenarioEdit& edit) { return EditedScenario("interrupted.json", edit); }

// With 0 as the last position to try, rfind compares at the start of the line alone and does not
// scan the rest.
bool StartsWith(const std::string& line, const std::string& start) { return line.rfind(start, 0) == 0; }
bool EndsWith(const std::string& line, const std::string& end) {
    // The length is compared first: for a line shorter than the ending, the unsigned subtraction
    // would wrap round and compare would throw.
    return line.size() >= end.size() && line.compare(line.size() - end.size(), end.size(), end) == 0;
}

// The position of the last line that starts with `start` (on `path`, when
// given); npos: none.
std::size_t LastOf(const std::vector<std::string>& lines, const std::string& start, const std::string& path = "") {
    // The test comes before the decrement, so the body sees size-1 down to 0, and an empty list is
    // left at once without wrapping the unsigned index.
    for (std::size_t i = lines.size(); i-- > 0;) {
        if (StartsWith(lines[i], start) && (path.empty() || EndsWith(lines[i], path))) return i;
    }
    return std::string::npos;
}
// The search includes the line at `from`, so one result can be passed on as the start of the next
// search to prove an order. A start beyond the end gives npos.
std::size_t FirstOf(const std::vector<std::string>& lines, const std::string& start, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (StartsWith(lines[i], start)) return i;
    }
    return std::string::npos;
}

// A stretch begun is a stretch finished: whatever was released is put back
// and checked, whatever was written is read back, a bridge in vendor mode
// leaves it.
void ExpectNothingHalfDone(const std::vector<std::string>& sent, const std::string& found) {
    const std::size_t release = FirstOf(sent, StatusWrite + "00]");
    if (release != std::string::npos) {
        // Searching from the release onwards means that an earlier write of the same status does
        // not count as its put-back. The release line itself cannot match as long as `found` is
        // not "00".
        const std::size_t putBack = FirstOf(sent, StatusWrite + found + "]", release);
        // A fatal assertion leaves this function alone: the checks below are skipped, but the
        // calling test goes on with its next position.
        ASSERT_NE(putBack, std::string::npos) << "released, never put back";
        EXPECT_NE(FirstOf(sent, StatusRead, putBack), std::string::npos) << "put back, never checked";
    }
    const std::size_t write = FirstOf(sent, ModeSelect);
    if (write != std::string::npos) {
        EXPECT_NE(FirstOf(sent, CurrentPageRead, write), std::string::npos) << "written, never read back";
    }
    // The last entry is compared with the last exit, since a run may enter and leave more than
    // once. The path is part of the search so that an exit sent to another device cannot stand in
    // for this one's.
    const std::size_t entry = LastOf(sent, VendorModeEntry, OpticalPath);
    if (entry != std::string::npos) {
        const std::size_t exit = LastOf(sent, VendorModeExit, OpticalPath);
        // npos is the largest index value, so without the first condition a missing exit would
        // pass as one that came after the entry.
        EXPECT_TRUE(exit != std::string::npos && exit > entry) << "left in vendor mode";
    }
}

TEST(InterruptedRun, ASignalAtAnyCommandLeavesNothingHalfDone) {
    const RecordDirectory records;
    const std::string backup = ScratchFile("backup");
    std::filesystem::remove(backup);
    // Taken from the unchanged scenario before any case runs, so the restore case has known pages
    // to bring back.
    ASSERT_EQ(RunTool({"--simulate=" + Scenario("interrupted.json"), "backup", "0", backup}).exitCode, 0);
    struct Case {
        const char* name;
        std::vector<std::string> command;
        std::string found;  // the flash's status before the release, as the put-back writes it
        bool alone;         // the chip-4 bridge alone, without the chip-18 bridge and its packet device
    };
    const Case cases[] = {
        {"set on a chip-4 bridge", {"set", "0", "uasp=off"}, "1C", true},
        {"set on a chip-18 bridge beside a packet device", {"set", "1", "uasp=off"}, "9C", false},
        {"restore of both pages on a chip-4 bridge", {"restore", "0", backup}, "1C", true},
    };
    const std::pair<int, const char*> signals[] = {{SIGINT, "SIGINT"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"},
                                                   {SIGQUIT, "SIGQUIT"}};
    for (const Case& c : cases) {
        // A restore that changes something: the page is changed first.
        const auto prepared = [&](const std::string& scenario) {
            // The state file carries device changes from one run to the next. Removing it first
            // gives each run the same starting point, without which the command count of the clean
            // run would not fit the later ones.
            const std::string state = ScratchFile("state");
            std::filesystem::remove(state);
            if (c.command[0] == "restore") {
                EXPECT_EQ(RunTool({"--simulate=" + scenario, "--state", state, "set", "0", "uasp=off", "cdrom=off"})
                              .exitCode,
                          0);
            }
            return state;
        };
        const auto alone = [&](nlohmann::json& s) {
            if (c.alone) s["devices"].erase(1);
        };
        // This scenario holds no interrupt and also serves for the preparation of the interrupted
        // runs, so the preparing set is neither stopped nor counted among the commands.
        const std::string plain = ScenarioFile(alone);
        const std::string cleanTrace = ScratchFile("trace");
        std::vector<std::string> clean = {"--simulate=" + plain, "--state", prepared(plain), "--trace", cleanTrace};
        clean.insert(clean.end(), c.command.begin(), c.command.end());
        ASSERT_EQ(RunTool(clean).exitCode, 0) << c.name;
        const std::size_t commands = SentCommands(ReadLines(cleanTrace)).size();
        // Keeps the loop below from passing without testing much, as it would if the trace were
        // empty or very short.
        ASSERT_GT(commands, 20u);

        for (std::size_t at = 1; at <= commands; ++at) {
            // The signals take turns by position instead of being tried four times at each:
            // command 1 gets SIGTERM, 2 SIGHUP, 3 SIGQUIT, 4 SIGINT, 5 SIGTERM again.
            const auto& [signal, name] = signals[at % std::size(signals)];
            SCOPED_TRACE(std::string(c.name) + ", " + name + " at command " + std::to_string(at));
            // Inside the lambda `signal` is the name, such as "SIGTERM", which the scenario wants;
            // outside it is the number. The explicit capture is needed because C++17 does not let
            // a lambda capture a structured binding directly.
            const std::string scenario = ScenarioFile([&, signal = name](nlohmann::json& s) {
                // The same device must be removed as in the clean run, or position `at` would fall
                // on a different command.
                alone(s);
                s["interrupt"] = {{"atCommand", at}, {"signal", signal}};
            });
            const std::string trace = ScratchFile("trace");
            std::vector<std::string> arguments = {"--simulate=" + scenario, "--state", prepared(plain), "--trace",
                                                  trace};
            arguments.insert(arguments.end(), c.command.begin(), c.command.end());
            const ToolRun run = RunTool(arguments);
            // The shell's convention for a run ended by a signal: SIGTERM is 15, so 143 is
            // expected.
            EXPECT_EQ(run.exitCode, 128 + signal);
            ASSERT_FALSE(run.errLines.empty());
            EXPECT_TRUE(StartsWith(run.errLines.back(), std::string("qxbridge: interrupted by ") + name + ": "))
                << Joined(run.errLines);
            ExpectNothingHalfDone(SentCommands(ReadLines(trace)), c.found);
            EXPECT_EQ(records.Records(), std::vector<std::string>{}) << "a record outlived its put-back";
        }
    }
}

TEST(InterruptedRun, ASignalOutsideEveryStretchStopsTheRunBeforeItWrites) {
    const RecordDirectory records;
    const auto alone = [](nlohmann::json& s) { s["devices"].erase(1); };
    const std::string cleanTrace = ScratchFile("trace");
    ASSERT_EQ(RunTool({"--simulate=" + ScenarioFile(alone), "--trace", cleanTrace, "set", "0", "uasp=off"}).exitCode, 0);
    // During the first page read, between discovery and the flash release.
    const std::size_t pageRead = FirstOf(SentCommands(ReadLines(cleanTrace)), "in [1A ");
    ASSERT_NE(pageRead, std::string::npos);
    const std::string scenario = ScenarioFile([&](nlohmann::json& s) {
        alone(s);
        // FirstOf counts from 0 and atCommand from 1, so a page read at index 5 is command 6.
        s["interrupt"] = {{"atCommand", pageRead + 1}, {"signal", "SIGINT"}};
    });
    const std::string trace = ScratchFile("trace");
    const ToolRun run = RunTool({"--simulate=" + scenario, "--trace", trace, "set", "0", "uasp=off"});
    EXPECT_EQ(run.exitCode, 130);
    const std::vector<std::string> lines = ReadLines(trace);
    // The search covers the whole trace, with the held-back commands still in it, so a write must
    // not even have been attempted.
    EXPECT_EQ(FirstOf(lines, ModeSelect), std::string::npos);
    EXPECT_EQ(FirstOf(lines, StatusWrite), std::string::npos);
    // What was held back shows as such.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                            [](const std::string& line) { return line.find(" stopped \\") != std::string::npos; }));
    EXPECT_EQ(run.errLines.back(),
              "qxbridge: interrupted by SIGINT: nothing was sent to a device after it came (the lines above say what "
              "was done before)");
}

// The tool with standard output on `fd`, as a shell would start it; its
// exit status, and its standard error in `err`.
int RunWithOutput(int fd, const std::vector<std::string>& arguments, std::vector<std::string>& err) {
    const std::string errFile = ScratchFile("stderr");
    // posix_spawn takes pointers to non-const characters. The array borrows the strings of
    // `arguments`, which outlive the call, and must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(QX_BRIDGE_EXE)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A negative `fd` asks for a child with no standard output at all, which differs from one
    // whose output leads to a failing descriptor.
    if (fd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, fd, 1);
    } else {
        posix_spawn_file_actions_addclose(&actions, 1);
    }
    posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid_t child = 0;
    int status = 0;
    const bool started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // Gives `err` a value for the early return below. The child may still be writing at this
    // point, so the file is read again after the wait.
    err = ReadLines(errFile);
    // A child killed by a signal has no exit status and gives -1, which no real status (0 to 255)
    // can equal. A tool that died of SIGPIPE would thus be told apart from one that reported the
    // error and returned 1.
    if (!started || waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    err = ReadLines(errFile);
    return WEXITSTATUS(status);
}

TEST(InterruptedRun, OutputThatCannotBeWrittenFailsTheRunAfterTheDeviceWork) {
    const RecordDirectory records;
    int closedPipe[2];
    ASSERT_EQ(pipe(closedPipe), 0);
    // With the only read end closed before the tool starts, a write to the other end fails at once
    // instead of waiting in the pipe's buffer.
    close(closedPipe[0]);
    // The device opens normally but answers each write with "no space left", so the failure comes
    // at the write, as on a full disk.
    const int full = open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    const struct {
        const char* name;
        int fd;
        const char* words;
    } cases[] = {{"a pipe nobody reads (SIGPIPE)", closedPipe[1], "Broken pipe"},
                 {"a full disk", full, "No space left on device"},
                 {"a closed standard output", -1, "Bad file descriptor"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string trace = ScratchFile("trace");
        std::vector<std::string> err;
        const int code = RunWithOutput(
            c.fd, {"--simulate=" + Scenario("interrupted.json"), "--trace", trace, "set", "0", "uasp=off"}, err);
        EXPECT_EQ(code, 1);
        EXPECT_EQ(err, std::vector<std::string>{std::string("qxbridge: the output could not be written: ") + c.words});
        const std::vector<std::string> sent = SentCommands(ReadLines(trace));
        ExpectNothingHalfDone(sent, "1C");
        // Without this, a run that gave up before the device work would satisfy the check above,
        // which finds fault only with work begun.
        EXPECT_NE(FirstOf(sent, ModeSelect), std::string::npos) << "the write did not go";

        // Every command, in either mode, and also a run that failed
        // otherwise (its document is the output that was lost): one status.
        const std::vector<std::string> commands[] = {
            {"list"},         {"status", "1"},  {"status", "--all"},           {"get", "1", "uasp"},
            {"info", "1"},    {"features"},     {"set", "--dry-run", "1", "uasp=off"}, {"backup", "1", "-"},
            {"status", "9"},  {"bogus"}};
        for (const std::vector<std::string>& command : commands) {
            for (const bool json : {false, true}) {
                std::vector<std::string> arguments = {"--simulate"};
                if (json) arguments.push_back("--json");
                arguments.insert(arguments.end(), command.begin(), command.end());
                // In text, a failed run's message goes to standard error alone.
                const bool writesOutput = json || (command.front() != "bogus" && command.back() != "9");
                // A run with nothing to write cannot meet a broken pipe or a full disk, so those
                // pairs are skipped. With standard output closed it is still expected to fail, so
                // that case stays.
                if (!writesOutput && c.fd >= 0) continue;
                SCOPED_TRACE(Joined(arguments));
                std::vector<std::string> commandErr;
                EXPECT_EQ(RunWithOutput(c.fd, arguments, commandErr), 1);
                ASSERT_FALSE(commandErr.empty());
                // Only the last line is compared, as a command may have put messages of its own on
                // standard error before it.
                EXPECT_EQ(commandErr.back(), std::string("qxbridge: the output could not be written: ") + c.words);
            }
        }
    }
    close(closedPipe[1]);
    close(full);
}

TEST(InterruptedRun, ARecordLeftByAKilledRunIsReportedByStatusAndPutRightBySet) {
    const RecordDirectory records;
    const std::string cleanTrace = ScratchFile("trace");
    ASSERT_EQ(RunTool({"--simulate=" + Scenario("interrupted.json"), "--trace", cleanTrace, "set", "0", "uasp=off"})
                  .exitCode,
              0);
    const std::vector<std::string> clean = SentCommands(ReadLines(cleanTrace));
    const std::size_t release = FirstOf(clean, StatusWrite + "00]");
    ASSERT_NE(release, std::string::npos);

    // Killed as the release command goes out (before the bridge has it):
    // the record is on the disk already.
    const std::string killing = ScenarioFile([&](nlohmann::json& s) {
        // The index from the clean trace is counted from 0, hence the added 1. SIGKILL cannot be
        // handled, so the tool gets no chance to put the status back or to remove its record.
        s["interrupt"] = {{"atCommand", release + 1}, {"signal", "SIGKILL"}};
    });
    EXPECT_EQ(RunTool({"--simulate=" + killing, "set", "0", "uasp=off"}).exitCode, -1);
    ASSERT_EQ(records.Records().size(), 1u);
    const nlohmann::json record = nlohmann::json::parse(std::ifstream(records.Records()[0]));
    EXPECT_EQ(record["status_found"], 0x1C);
    EXPECT_EQ(record["instance_id"], "usb\\vid_2f1a&pid_0713\\ab12cd34ef01");
    EXPECT_EQ(record["jedec_id"], "C2 20 15");
    EXPECT_EQ(record["chip_code"], 4);

    // The bridge as the killed run left it: released.
    const std::string released = ScenarioFile([](nlohmann::json& s) { s["bridges"]["twoBay"]["flash"]["status"] = "00"; });
    const std::string statusTrace = ScratchFile("trace");
    const ToolRun status = RunTool({"--simulate=" + released, "--trace", statusTrace, "status", "0"});
    EXPECT_EQ(status.exitCode, 0);
    // The time is taken from the record itself, so the expected text does not depend on the clock.
    // Both the status and the set output below begin with it.
    const std::string said = "flash protection: left released by an interrupted run on " +
                             record["released_at"].get<std::string>() + ", which found status 0x1C";
    EXPECT_NE(std::find(status.outLines.begin(), status.outLines.end(),
                        said + " (JEDEC ID C2 20 15, flash type 7); put-back, set, restore or reset puts it back"),
              status.outLines.end())
        << status.out;
    // A status query may report the record but must leave the flash and the record as they are, so
    // that a later command can still do the put-back.
    EXPECT_EQ(FirstOf(ReadLines(statusTrace), StatusWrite), std::string::npos) << "a query wrote to the flash";
    EXPECT_EQ(records.Records().size(), 1u);

    const std::string setTrace = ScratchFile("trace");
    const ToolRun set = RunTool({"--simulate=" + released, "--trace", setTrace, "set", "0", "uasp=off"});
    EXPECT_EQ(set.exitCode, 0) << Joined(set.errLines);
    EXPECT_NE(std::find(set.outLines.begin(), set.outLines.end(), said + "; put back, status 0x1C"),
              set.outLines.end())
        << set.out;
    std::vector<std::string> writes;
    for (const std::string& line : SentCommands(ReadLines(setTrace))) {
        // The two characters after the prefix are the status byte: a line ending in "data=[01 1C]"
        // gives "1C".
        if (StartsWith(line, StatusWrite)) writes.push_back(line.substr(StatusWrite.size(), 2));
    }
    // The recorded status first, then the write's own release and put-back.
    EXPECT_EQ(writes, (std::vector<std::string>{"1C", "00", "1C"}));
    EXPECT_EQ(records.Records(), std::vector<std::string>{});
}

}  // namespace
}  // namespace qx::testing
#endif
