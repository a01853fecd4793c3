// restore failed at each of its steps, on a bridge whose flash is released
// for the writes: the saved page's write, the current page's write, and the
// reads that check each. Whatever fails, nothing is written after it, the
// flash's protection goes back when the bridge still answers, and the exit
// status and error kind say what happened.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <nlohmann/json.hpp>

#include "edited_scenario.h"
#include "run_tool.h"

namespace qx::testing {
namespace {

// Each of these is the start of a trace line. StatusWrite stops just before the second data byte,
// because that byte tells releasing the flash from protecting it again: the expected lists below
// add 00 or 1C to it.
const std::string StatusWrite = "out [FF 04 20 02 00 01 00 00 00 00 00 00] len=2 data=[01 ";
const std::string SavedWrite = "out [15 11 ";
const std::string CurrentWrite = "out [15 10 ";
const std::string PageRead = "in [1A ";

// Gives npos when no line matches, and also when `from` is itself npos, since the loop then has no
// turn.
std::size_t FirstOf(const std::vector<std::string>& lines, const std::string& start, std::size_t from = 0) {
    for (std::size_t i = from; i < lines.size(); ++i) {
        if (lines[i].rfind(start, 0) == 0) return i;
    }
    return std::string::npos;
}

// The starts of the lines that start with one of `starts`, in order.
std::vector<std::string> Writes(const std::vector<std::string>& sent) {
    std::vector<std::string> writes;
    for (const std::string& line : sent) {
        for (const std::string& start : {SavedWrite, CurrentWrite, StatusWrite}) {
            // A status write keeps two more characters, the digits of its second data byte: a line
            // going on with `1C` is stored as StatusWrite + "1C". Page writes are cut at the
            // prefix, so the page's bytes play no part in the comparison.
            if (line.rfind(start, 0) == 0) writes.push_back(line.substr(0, start.size() + (start == StatusWrite ? 2 : 0)));
        }
    }
    return writes;
}

// A restore without a fault is traced first: it gives the positions at which the bridge is made to
// go quiet, and confirms the order of writes the table is built on. Each case then repeats the
// restore with one fault.
TEST(RestoreFailure, EachStepThatFailsEndsTheRunThere) {
    const std::string plain = ChipFourBridgeAlone([](nlohmann::json&) {});
    const std::string backup = ScratchFile("backup");
    std::remove(backup.c_str());
    ASSERT_EQ(RunTool({"--simulate=" + plain, "backup", "0", backup}).exitCode, 0);
    // Both pages changed away from the backup's, so the restore writes both.
    const auto changedState = [&] {
        // Each restore gets a fresh state, so pages written in one case cannot leave the next with
        // nothing to write. The check is an EXPECT because an ASSERT returns without a value,
        // which a lambda returning a string does not allow.
        const std::string state = ScratchFile("state");
        std::remove(state.c_str());
        EXPECT_EQ(RunTool({"--simulate=" + plain, "--state", state, "set", "0", "u1u2=off"}).exitCode, 0);
        return state;
    };
    const std::string cleanTrace = ScratchFile("trace");
    ASSERT_EQ(RunTool({"--simulate=" + plain, "--state", changedState(), "--trace", cleanTrace, "restore", "0", backup})
                  .exitCode,
              0);
    const std::vector<std::string> clean = SentCommands(ReadLines(cleanTrace));
    const std::size_t saved = FirstOf(clean, SavedWrite);
    const std::size_t current = FirstOf(clean, CurrentWrite);
    ASSERT_NE(saved, std::string::npos);
    ASSERT_NE(current, std::string::npos);
    ASSERT_LT(saved, current);
    // A line's index equals the number of commands listed before it, and is handed to hangAfter
    // below. Only the later index is checked against npos: the search from `saved` also covers
    // everything after `current`, so it finds a line whenever the other does.
    const std::size_t savedReadBack = FirstOf(clean, PageRead, saved);
    const std::size_t currentReadBack = FirstOf(clean, PageRead, current);
    ASSERT_NE(currentReadBack, std::string::npos);
    const std::vector<std::string> release = {StatusWrite + "00"};
    const std::vector<std::string> putBack = {StatusWrite + "1C"};
    const auto join = [](std::initializer_list<std::vector<std::string>> parts) {
        std::vector<std::string> all;
        for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    // If the order of a faultless restore changes, the test stops here with one message instead of
    // failing in each case below.
    ASSERT_EQ(Writes(clean), join({release, {SavedWrite}, putBack, release, {CurrentWrite}, putBack}))
        << "the restore this table is made for";

    const struct {
        const char* name;
        std::function<void(nlohmann::json&)> fault;
        int exitCode;
        // device_failed goes with the lists that end in putBack, flash_unprotected with those that
        // end in a page write, where the bridge went quiet before the protection could go back.
        const char* errorKind;
        std::vector<std::string> writes;  // the MODE SELECTs and flash status writes, in order
    } cases[] = {
        {"the saved page's write refused",
         [](nlohmann::json& s) { s["bridges"]["twoBay"]["rejectFirst"] = {{"15 11", 1}}; }, 1, "device_failed",
         join({release, {SavedWrite}, putBack})},
        {"the saved page's write failing after its data",
         [](nlohmann::json& s) { s["bridges"]["twoBay"]["failAfterData"] = {"15 11"}; }, 1, "device_failed",
         join({release, {SavedWrite}, putBack})},
        {"the current page's write refused",
         [](nlohmann::json& s) { s["bridges"]["twoBay"]["rejectFirst"] = {{"15 10", 1}}; }, 1, "device_failed",
         join({release, {SavedWrite}, putBack, release, {CurrentWrite}, putBack})},
        {"the bridge quiet from the saved page's read-back on",
         [&](nlohmann::json& s) { s["bridges"]["twoBay"]["hangAfter"] = savedReadBack; }, 1, "flash_unprotected",
         join({release, {SavedWrite}})},
        {"the bridge quiet from the current page's read-back on",
         [&](nlohmann::json& s) { s["bridges"]["twoBay"]["hangAfter"] = currentReadBack; }, 1, "flash_unprotected",
         join({release, {SavedWrite}, putBack, release, {CurrentWrite}})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string scenario = ChipFourBridgeAlone(c.fault);
        const std::string trace = ScratchFile("trace");
        const ToolRun run = RunTool(
            {"--simulate=" + scenario, "--state", changedState(), "--trace", trace, "--json", "restore", "0", backup});
        EXPECT_EQ(run.exitCode, c.exitCode) << Joined(run.errLines);
        // With exceptions off, output that is no JSON gives a discarded value, so the next check
        // can print what the tool wrote.
        const nlohmann::json document = nlohmann::json::parse(run.out, nullptr, false);
        ASSERT_FALSE(document.is_discarded()) << run.out;
        EXPECT_EQ(document.value("error_kind", ""), c.errorKind) << Joined(run.errLines);
        EXPECT_EQ(Writes(SentCommands(ReadLines(trace))), c.writes);
    }
}

}  // namespace
}  // namespace qx::testing
