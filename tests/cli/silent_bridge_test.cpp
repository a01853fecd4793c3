// Time-outs in the tool's writing commands. A bridge that hangs on one
// command and answers the next costs that one command: the tool sends what it
// would after a refused command (the fallback, the read-back, the flash
// protection's put-back). A bridge that stops answering for good costs at
// most two time-outs in a run; everything after them is skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>

#include "run_tool.h"
#include "support/hung_once_pc.h"
#include "support/sent_after_time_outs.h"

namespace qx::testing {
namespace {

const char* const ChipFourSerial = "00a1b2c3d4e5";
const char* const ChipEighteenSerial = "0b1c2d3e4f50";

struct Traced {
    int exitCode = -1;
    std::vector<std::string> trace;
    std::string out;
};

Traced RunTraced(const std::string& scenarioJson, std::vector<std::string> command) {
    const std::string scenario = ScratchFile("silent-scenario");
    WriteText(scenario, scenarioJson);
    const std::string trace = ScratchFile("silent-trace");
    std::vector<std::string> arguments{"--simulate=" + scenario, "--trace", trace, "--json"};
    arguments.insert(arguments.end(), command.begin(), command.end());
    const ToolRun run = RunTool(arguments);
    return {run.exitCode, ReadLines(trace), run.out};
}

// The scenario with `key` (a JSON member) added to one bridge.
std::string WithKey(const std::string& bridge, const std::string& key) {
    return bridge == "chip4" ? HungOncePc(", " + key, "") : HungOncePc("", ", " + key);
}

bool SendsCdb(const std::string& line, const std::string& prefix) {
    const std::size_t open = line.find('[');
    return open != std::string::npos && line.compare(open + 1, prefix.size(), prefix) == 0;
}

bool Skipped(const std::string& line) { return line.find(" skipped ") != std::string::npos; }

TEST(SilentBridge, OneTimeOutCostsOnlyItsCommandInSet) {
    for (const HungOnceCase& c : HungOnceCases) {
        SCOPED_TRACE(c.name);
        const std::string serial = std::string(c.bridge) == "chip4" ? ChipFourSerial : ChipEighteenSerial;
        const std::string once = std::string("{\"") + c.prefix + "\": 1}";
        const Traced hung = RunTraced(WithKey(c.bridge, "\"timeoutFirst\": " + once), {"set", serial, "uasp=off"});
        const Traced refused = RunTraced(WithKey(c.bridge, "\"rejectFirst\": " + once), {"set", serial, "uasp=off"});

        // A refused entry put the bridge into no vendor mode; one that timed
        // out may have, and the bridge answers again, so the run ends with
        // its exit.
        std::vector<std::string> expected = refused.trace;
        if (std::string(c.prefix) == "FF 04 51") {
            const std::string& entry = refused.trace.front();
            ASSERT_TRUE(SendsCdb(entry, "FF 04 51 58 55")) << entry;
            expected.push_back("out [FF 04 51 58 AA 00 00 00 00 00 00 00] len=0 ok " + entry.substr(entry.rfind(' ') + 1));
        }
        EXPECT_EQ(hung.trace, expected) << "the same commands as when the bridge refuses that one";
        EXPECT_EQ(hung.exitCode, refused.exitCode) << hung.out;
        EXPECT_TRUE(std::none_of(hung.trace.begin(), hung.trace.end(), Skipped));
        const auto timedOut = std::find_if(hung.trace.begin(), hung.trace.end(),
                                           [&](const std::string& line) { return SendsCdb(line, c.prefix); });
        ASSERT_NE(timedOut, hung.trace.end());
        EXPECT_NE(timedOut->find(" fail "), std::string::npos);
        std::vector<std::string> followers = {c.fallback};
        // The tool also puts back the flash protection it released, after a
        // page write as after any failure.
        if (std::string(c.prefix) == "15") followers.push_back("FF 04 20 02");
        for (const std::string& follower : followers) {
            EXPECT_TRUE(std::any_of(timedOut + 1, hung.trace.end(),
                                    [&](const std::string& line) { return SendsCdb(line, follower); }))
                << follower << " did not follow:\n" << Joined(hung.trace);
        }
    }
}

// The path at the end of a trace line.
std::string PathOf(const std::string& line) { return line.substr(line.rfind(' ') + 1); }

// What the trace shows reaching the chip-18 bridge (its CD-ROM path and its
// drive letters): the commands sent in order, each path's commands as its
// device saw them (all it was sent after its first `answered` ones timed
// out), and whether a command followed a skipped one on its path.
struct ToBridge {
    std::vector<std::string> sent;
    std::vector<SentToDevice> seen;
    bool sentAfterSkipped = false;
};

ToBridge LinesToChipEighteen(const std::vector<std::string>& trace, std::size_t answered) {
    const std::set<std::string> paths{ChipEighteenCdromPath, "\\\\.\\F:", "\\\\.\\G:"};
    ToBridge lines;
    std::set<std::string> skippedOn;
    for (const std::string& line : trace) {
        const std::string path = PathOf(line);
        if (paths.count(path) == 0) continue;
        if (Skipped(line)) {
            skippedOn.insert(path);
            continue;
        }
        lines.sentAfterSkipped = lines.sentAfterSkipped || skippedOn.count(path) != 0;
        lines.seen.push_back({path, lines.sent.size() >= answered ? Ending::TimedOut : Ending::Answered});
        lines.sent.push_back(line);
    }
    return lines;
}

// A bridge that stops answering for good at each command a clean run of
// set, restore and reset sends it: on each of its paths two time-outs, then
// nothing more.
TEST(SilentBridge, ABridgeThatStopsAnsweringCostsAtMostTwoTimeOutsPerPathInEachWritingCommand) {
    const std::string backup = ScratchFile("silent-backup.json");
    std::remove(backup.c_str());
    const Traced taken = RunTraced(HungOncePc("", R"(, "configPage": {"current": "13", "saved": "13"})"),
                                   {"backup", ChipEighteenSerial, backup});
    ASSERT_EQ(taken.exitCode, 0) << taken.out;
    const std::vector<std::vector<std::string>> commands = {
        {"set", ChipEighteenSerial, "uasp=off"}, {"restore", ChipEighteenSerial, backup}, {"reset", ChipEighteenSerial}};
    for (const auto& command : commands) {
        SCOPED_TRACE(command[0]);
        const Traced clean = RunTraced(HungOncePc("", ""), command);
        ASSERT_EQ(clean.exitCode, 0) << clean.out;
        const ToBridge cleanLines = LinesToChipEighteen(clean.trace, 0);
        ASSERT_TRUE(std::any_of(cleanLines.sent.begin(), cleanLines.sent.end(),
                                [](const std::string& line) { return SendsCdb(line, "15"); }))
            << "a clean run writes the page";
        std::set<std::string> tried;
        for (std::size_t answered = 0; answered < cleanLines.sent.size(); ++answered) {
            // Each step once: a command the clean run sent before (a poll's
            // re-read, the port probe through a drive letter) hangs as its
            // first sending did.
            const std::string& line = cleanLines.sent[answered];
            if (!tried.insert(line.substr(0, line.rfind(' '))).second) continue;
            SCOPED_TRACE("hangs after " + std::to_string(answered) + " commands");
            const Traced run = RunTraced(WithKey("chip18", "\"hangAfter\": " + std::to_string(answered)), command);
            const ToBridge lines = LinesToChipEighteen(run.trace, answered);

            // The run's end takes the bridge out of vendor mode, whose outcome
            // the run does not judge: a hang there is the only one that passes.
            if (answered + 1 < cleanLines.sent.size()) {
                EXPECT_NE(run.exitCode, 0);
                EXPECT_NE(run.out.find("\"error\": "), std::string::npos) << run.out;
            }
            ASSERT_GT(lines.sent.size(), answered);
            EXPECT_TRUE(std::equal(lines.sent.begin(), lines.sent.begin() + static_cast<std::ptrdiff_t>(answered),
                                   cleanLines.sent.begin()))
                << "as a clean run up to the hang";
            EXPECT_EQ(FirstSentAfterTwoTimeOuts(lines.seen), std::nullopt) << Joined(run.trace);
            EXPECT_FALSE(lines.sentAfterSkipped);
        }
    }
}

}  // namespace
}  // namespace qx::testing
