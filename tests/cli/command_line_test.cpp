// What a user types and reads: feature names in any spelling, the features
// list, the plug-in notice after a change, --hex, -v and -q, chip names, and
// messages and help in the tool's own words.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

// Looks for text inside a single line, so a message broken over two lines is not found. An empty
// list gives false.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// Puts the scenario before the command, where the global options belong. It is joined with "="
// because --simulate also works without a value, as the last test uses it. Each run starts from
// the scenario file again, so a change made by one run is not seen by the next.
ToolRun OnBench(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "--simulate=" + Scenario("bench.json"));
    return RunTool(arguments);
}

// Bench device 0 holds flags 0xA1: auto-power, u1u2 and ses off.
TEST(CommandLine, FeatureNamesAndValuesInAnyLetterCaseAndWithUnderscore) {
    // A set bit means that the feature is off, so switching on clears a bit and switching off sets
    // one. From 0xA1, auto-power on (0x80) gives 0x21, uasp off as well (0x10) gives 0x31, and
    // u1u2 on (0x20) alone gives 0x81. The refused rows show that a shortened value is not
    // completed, that a feature is recognised as a repeat across letter cases, and that a space
    // does not stand for the hyphen.
    const struct {
        std::vector<std::string> assignments;
        int exitCode;
        std::string wanted;  // the flag byte sent, or the message
    } cases[] = {
        {{"AUTO_POWER=On"}, 0, "30 00 21 00 00 00]"},
        {{"Auto-Power=ON", "uasp=OFF"}, 0, "30 00 31 00 00 00]"},
        {{"u1U2=oN"}, 0, "30 00 81 00 00 00]"},
        {{"uasp=Of"}, 2, "bad value \"Of\" in \"uasp=Of\": expected on or off"},
        {{"uasp=off", "UASP=on"}, 2, "feature uasp is given more than once"},
        {{"auto power=on"}, 2, "unknown feature \"auto power\""},
    };
    for (const auto& c : cases) {
        // With --dry-run the command that would be sent is printed, which lets the test read the
        // flag byte from the output.
        std::vector<std::string> arguments = {"set", "--dry-run", "0"};
        arguments.insert(arguments.end(), c.assignments.begin(), c.assignments.end());
        const ToolRun run = OnBench(arguments);
        SCOPED_TRACE(c.assignments.front());
        EXPECT_EQ(run.exitCode, c.exitCode) << Joined(run.errLines);
        // A planned command is looked for on standard output, a refusal on standard error, so a
        // message on the wrong stream fails too.
        EXPECT_TRUE(HasLine(c.exitCode == 0 ? run.outLines : run.errLines, c.wanted)) << run.out << Joined(run.errLines);
    }
}

TEST(CommandLine, FeaturesListsEachFeatureWithItsBitAndWhenAChangeTakesEffectAskingNoDevice) {
    // The trace records the commands sent to devices. No scenario is given here, so an empty trace
    // is what shows that the list comes from the tool's own table.
    const std::string trace = ScratchFile("features-trace");
    const ToolRun text = RunTool({"--trace", trace, "features"});
    EXPECT_EQ(text.exitCode, 0) << Joined(text.errLines);
    EXPECT_TRUE(text.errLines.empty()) << Joined(text.errLines);
    EXPECT_TRUE(ReadLines(trace).empty());
    // The run of spaces is part of the expected text: it pins the column in which the bit starts.
    const auto uasp = std::find_if(text.outLines.begin(), text.outLines.end(),
                                   [](const std::string& line) { return line.starts_with("uasp        bit 0x10"); });
    ASSERT_NE(uasp, text.outLines.end()) << text.out;
    // uasp[1] below is the line after the one found, so there has to be one.
    ASSERT_NE(uasp + 1, text.outLines.end());
    EXPECT_NE(uasp[1].find("when the bridge is next plugged in"), std::string::npos) << uasp[1];

    const ToolRun json = RunTool({"--json", "features"});
    const auto features = nlohmann::json::parse(json.out)["features"];
    // Must stop the test on a mismatch, because the loop below indexes bits by the same position.
    ASSERT_EQ(features.size(), 5u) << json.out;
    // Order matters: the features are listed from the highest bit to the lowest, which puts uasp
    // at index 2 for the check at the end.
    const std::pair<const char*, int> bits[] = {{"auto-power", 0x80}, {"u1u2", 0x20}, {"uasp", 0x10}, {"cdrom", 0x02}, {"ses", 0x01}};
    for (std::size_t i = 0; i < features.size(); ++i) {
        EXPECT_EQ(features[i]["name"], bits[i].first);
        EXPECT_EQ(features[i]["bit"], bits[i].second);
        EXPECT_FALSE(features[i]["description"].get<std::string>().empty());
    }
    EXPECT_EQ(features[2]["takes_effect"], "next_plug_in");
}

TEST(CommandLine, AWrittenChangeThatTheHostSeesOnlyAfterAReplugSaysSo) {
    // Neither text contains the other ("takes effect" against "would take effect"), so a notice of
    // the wrong sort cannot pass for the right one.
    const std::string saved = ": the change takes effect when the bridge is next plugged in";
    // Without the save, the next plug-in is no promise: a bus-powered bridge
    // loses the change at that same moment.
    const std::string unsaved =
        ": written without the save-pages bit, the change would take effect when the bridge is next plugged in, "
        "which on a bus-powered bridge is also when an unsaved change is lost, so there it never takes effect; the "
        "default (without --no-save) saves it";
    // Bench device 0 starts with uasp and cdrom on, and with u1u2 and ses off. Each assignment
    // here is therefore a real change, except uasp=on in the last row.
    const struct {
        std::vector<std::string> arguments;
        std::vector<std::string> told;  // the lines, whole after the feature's name
    } cases[] = {
        {{"set", "0", "uasp=off"}, {"uasp" + saved + "; until then the list shows it as before"}},
        {{"set", "0", "uasp=off", "--no-save"}, {"uasp" + unsaved}},
        {{"set", "0", "cdrom=off", "ses=on", "--no-save"}, {"cdrom" + unsaved, "ses" + unsaved}},
        {{"set", "0", "u1u2=on"}, {}},                // the bridge applies it
        {{"set", "0", "u1u2=on", "--no-save"}, {}},   // the bridge applies it
        {{"set", "--dry-run", "0", "uasp=off"}, {}},  // nothing was written
        {{"set", "0", "uasp=on"}, {}},                // already on: nothing to change
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const ToolRun run = OnBench(c.arguments);
        EXPECT_EQ(run.exitCode, 0) << Joined(run.errLines);
        std::vector<std::string> told;
        // Collects notices of both sorts for every row, so the rows with an empty list also fail
        // when a notice appears that should not.
        for (const std::string& line : run.outLines) {
            if (line.find(saved) != std::string::npos || line.find(unsaved) != std::string::npos) told.push_back(line);
        }
        // Compares whole lines and their order, so extra words after the notice fail as well. The
        // saved uasp row has a tail about the list, the unsaved ones have none.
        EXPECT_EQ(told, c.told) << run.out;
    }
    // The JSON carries the bare feature names in place of the sentences.
    const ToolRun json = OnBench({"--json", "set", "0", "uasp=off", "ses=on"});
    EXPECT_EQ(nlohmann::json::parse(json.out)["takes_effect_on_replug"], nlohmann::json::array({"uasp", "ses"}));
}

TEST(CommandLine, HexShowsTheWholeModeDataWithOffsets) {
    const ToolRun status = OnBench({"status", "0", "--hex"});
    EXPECT_EQ(status.exitCode, 0);
    // 12 bytes moved follows from the data: its first byte, 0x0B, counts the 11 bytes after
    // itself. The 40 is the size of the buffer, and the dump shows all of it.
    const auto dump = std::find(status.outLines.begin(), status.outLines.end(), "mode data (current; 12 of 40 bytes moved):");
    ASSERT_NE(dump, status.outLines.end()) << status.out;
    // The heading and three rows: 40 bytes at 16 a row make 16 + 16 + 8. The checks below index
    // these rows.
    ASSERT_GE(status.outLines.end() - dump, 4);
    // The mode page starts at offset 4, after the header, with its code 20 and length 06. The flag
    // byte A1 is at offset 8.
    EXPECT_EQ(dump[1], "  0x00: 0B 00 00 00 20 06 30 00 A1 00 00 00 00 00 00 00");
    EXPECT_EQ(dump[2], "  0x10: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00 00");
    EXPECT_EQ(dump[3], "  0x20: 00 00 00 00 00 00 00 00");
    EXPECT_FALSE(HasLine(OnBench({"status", "0"}).outLines, "mode data"));

    const auto saved = nlohmann::json::parse(OnBench({"--json", "status", "0", "--page-control", "3", "--hex"}).out);
    // Each byte takes two digits and a space, and the last has no space after it: 40 * 3 - 1 = 119
    // characters.
    EXPECT_EQ(saved["hex"]["mode_data"].get<std::string>().size(), 40u * 3 - 1);
    // Byte 8 starts at character 8 * 3 = 24. It is the flag byte again, this time from the saved
    // page.
    EXPECT_EQ(saved["hex"]["mode_data"].get<std::string>().substr(8 * 3, 2), "A1");
    EXPECT_EQ(saved["chip_name"], "k753");

    const ToolRun info = OnBench({"info", "1", "--hex"});
    // The semicolon in the wanted text follows the page's name directly, as in the heading "mode
    // data (current; 12 of 40 bytes moved):".
    for (const char* page : {"current", "changeable", "default", "saved"}) {
        EXPECT_TRUE(HasLine(info.outLines, std::string("mode data (") + page + ";")) << page << "\n" << info.out;
    }
}

TEST(CommandLine, VerboseShowsEveryCommandWithTheDataReadAndQuietOnlyErrors) {
    const std::string trace = ScratchFile("verbose-trace");
    // Durations are switched on as well, so whatever they add to a line has to agree between the
    // trace and the -v output.
    const ToolRun verbose = OnBench({"-v", "--trace", trace, "--trace-durations", "status", "0"});
    EXPECT_EQ(verbose.exitCode, 0);
    // The extra lines of -v go to standard error, so a script that reads standard output sees no
    // difference.
    EXPECT_EQ(verbose.out, OnBench({"status", "0"}).out);
    std::vector<std::string> traced;
    // The lines with the data read are left out because the trace does not have them. What remains
    // must equal the trace in content and order.
    std::copy_if(verbose.errLines.begin(), verbose.errLines.end(), std::back_inserter(traced),
                 [](const std::string& line) { return !line.starts_with("  read=["); });
    EXPECT_EQ(traced, ReadLines(trace)) << "the commands -v shows are the trace's, line for line";
    // 1A is MODE SENSE(6) and 20 the page. The top two bits of that byte are the page control,
    // here 0 for the current values.
    const auto modeSense = std::find_if(verbose.errLines.begin(), verbose.errLines.end(),
                                        [](const std::string& line) { return line.starts_with("in [1A 08 20 "); });
    ASSERT_NE(modeSense, verbose.errLines.end()) << Joined(verbose.errLines);
    ASSERT_NE(modeSense + 1, verbose.errLines.end());
    // Shows the 12 bytes that were moved, not the whole 40-byte buffer as --hex does.
    EXPECT_EQ(modeSense[1], "  read=[0B 00 00 00 20 06 30 00 A1 00 00 00]");

    // A run that writes keeps its warnings before the write (tested with the messages); a dry run does not write.
    const ToolRun quiet = OnBench({"-q", "set", "--dry-run", "0", "uasp=off"});
    EXPECT_EQ(quiet.exitCode, 0);
    EXPECT_TRUE(quiet.outLines.empty()) << quiet.out;
    EXPECT_TRUE(quiet.errLines.empty()) << Joined(quiet.errLines);
    // Exit status 3 is a device that was not found, against 2 for a bad command line. Quiet must
    // not swallow the reason.
    const ToolRun quietFailure = OnBench({"--quiet", "status", "9"});
    EXPECT_EQ(quietFailure.exitCode, 3);
    EXPECT_TRUE(quietFailure.outLines.empty());
    EXPECT_TRUE(HasLine(quietFailure.errLines, "no device \"9\""));
    // JSON is the result asked for, not chatter, so -q leaves it in place.
    EXPECT_EQ(nlohmann::json::parse(OnBench({"-q", "--json", "status", "0"}).out)["flags"], 0xA1);
    // The two options contradict each other, so giving both is a usage error.
    EXPECT_EQ(OnBench({"-v", "-q", "list"}).exitCode, 2);
}

// Phrases of the command-line library, which the user should never meet.
const char* const LibraryPhrases[] = {"is required", "(1x)", "not expected", "At Most", "required but received",
                                      "Could not convert", "not in range", "REQUIRED", "TEXT",
                                      "Subcommands", "SUBCOMMAND"};

// The search minds letter case: "REQUIRED" and "TEXT" are refused as the library's placeholders,
// while the tool may still write "text" in its own sentences.
void ExpectNoLibraryPhrase(const std::string& text) {
    for (const char* phrase : LibraryPhrases) EXPECT_EQ(text.find(phrase), std::string::npos) << phrase << " in\n" << text;
}

// Each bad command line ends with exit status 2 and the tool's own message on
// standard error, before anything is sent and with nothing on standard output.
TEST(CommandLine, BadCommandLinesAreRefusedInTheToolsOwnWordsBeforeAnythingIsSent) {
    const std::string trace = ScratchFile("refused-trace");
    const struct {
        std::vector<std::string> arguments;  // after --simulate=<scenario>, and after --trace unless they give it
        // Part of one line on standard error is enough, so a row can give just the start of a
        // message, as "bad scenario: " does.
        std::string message;
        // Rows that give two values run on the bench. The last two name another file to test a
        // scenario that is refused or cannot be read.
        const char* scenario = "bench.json";
    } cases[] = {
        {{}, "no COMMAND given: list, status, get, info, set, backup, restore, reset, features"},
        {{"bogus"}, "unknown command 'bogus'; the commands are list, status, get, info, set, backup, restore, reset, features, put-back, reconnect"},
        {{"flash"}, "unknown command 'flash'; the commands are list, status, get, info, set, backup, restore, reset, features, put-back, reconnect"},
        {{"--frobnicate", "list"}, "unknown option '--frobnicate'"},
        {{"set"}, "set needs at least one FEATURE=on|off"},
        {{"set", "1"}, "set needs at least one FEATURE=on|off"},
        {{"set", "floppy=on"}, "unknown feature \"floppy\" in \"floppy=on\": expected auto-power, u1u2, uasp, cdrom or ses"},
        {{"set", "0", "uasp=maybe"}, "bad value \"maybe\" in \"uasp=maybe\": expected on or off"},
        {{"set", "uasp=on", "uasp=off"}, "feature uasp is given more than once"},
        {{"set", "0", "--page-control", "1", "uasp=off"}, "set does not take --page-control"},
        {{"backup"}, "backup needs FILE: qxbridge backup [DEVICE] FILE"},
        {{"restore", "0", "a.json", "b.json"}, "unexpected argument 'b.json' for restore"},
        {{"status", "0", "1"}, "unexpected argument '1' for status"},
        {{"status", "--dry-run"}, "unknown option '--dry-run' for status"},
        {{"status", "--page-control", "x"}, "--page-control takes 0 (current), 1 (changeable), 2 (default) or 3 (saved), not 'x'"},
        {{"status", "--page-control", "4"}, "--page-control takes 0 (current), 1 (changeable), 2 (default) or 3 (saved), not '4'"},
        {{"list", "--json=maybe"}, "--json takes no value"},
        {{"reconnect", "--wait", "0"}, "--wait takes SECONDS from 1 to 600, not '0'"},
        {{"set", "0", "uasp=off", "--reconnect", "--wait", "601"}, "--wait takes SECONDS from 1 to 600, not '601'"},
        {{"set", "0", "uasp=off", "--wait", "5"}, "--wait goes with --reconnect"},
        {{"reset", "0", "--reconnect", "--no-save"}, "--reconnect does not go with --no-save"},
        // The simulated PC has no USB port to reset: refused before a device is chosen.
        {{"set", "uasp=off", "--reconnect"}, "the simulated PC has no USB port to reset"},
        {{"reconnect", "0"}, "the simulated PC has no USB port to reset"},
        {{"--trace"}, "--trace needs a value: --trace FILE"},
        {{"--trace", trace, "--trace=" + trace + "-other", "list"}, "--trace is given more than once"},
        {{"list"}, "bad scenario: ", "bad_key.json"},
        {{"list"}, "missing.json: cannot be read", "missing.json"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scenario + std::string(" ") + Joined(c.arguments));
        // Removes what an earlier row or run may have left, so that lines found in the trace
        // afterwards come from this run.
        std::remove(trace.c_str());
        std::vector<std::string> arguments = {"--simulate=" + Scenario(c.scenario)};
        // A row that tests --trace itself must not get a second one, or it would fail as given
        // more than once. The prefix also matches the --trace=FILE form.
        if (std::none_of(c.arguments.begin(), c.arguments.end(), [](const std::string& a) { return a.starts_with("--trace"); })) {
            arguments.insert(arguments.end(), {"--trace", trace});
        }
        // The row's own words come last, so its command follows the global options added above.
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(HasLine(run.errLines, c.message)) << Joined(run.errLines);
        ExpectNoLibraryPhrase(Joined(run.errLines));
        EXPECT_TRUE(run.out.empty()) << run.out;
        // The refusal has to come before the first command to a device, so the trace must hold
        // nothing.
        EXPECT_TRUE(ReadLines(trace).empty()) << Joined(ReadLines(trace));
    }
}

TEST(CommandLine, EachCommandsHelpShowsItsArgumentsAndPointsToTheGlobalOptions) {
    for (const char* command : {"list", "status", "info", "set", "backup", "restore", "reset", "features"}) {
        SCOPED_TRACE(command);
        // No scenario is given: help must work without looking for a device.
        const ToolRun help = RunTool({command, "--help"});
        EXPECT_EQ(help.exitCode, 0);
        EXPECT_TRUE(HasLine(help.outLines, std::string("Usage: qxbridge [GLOBAL OPTIONS] ") + command + " [OPTIONS]"))
            << help.out;
        EXPECT_FALSE(HasLine(help.outLines, "Global options:")) << "not repeated: " << help.out;
        // Checks the end of the whole output, so the pointer to the global options must be the
        // last thing printed, newline included.
        EXPECT_TRUE(help.out.ends_with("see qxbridge --help\n")) << help.out;
        // Not a terminal: 80 columns.
        for (const std::string& line : help.outLines) EXPECT_LE(line.size(), 80u) << line;
        EXPECT_EQ(RunTool({"help", command}).out, help.out) << "help COMMAND is COMMAND --help";
        ExpectNoLibraryPhrase(help.out);
    }
    // The brackets say that DEVICE may be left out and FILE may not, which matches the refusal of
    // a bare backup above.
    EXPECT_TRUE(HasLine(RunTool({"backup", "--help"}).outLines, "backup [OPTIONS] [DEVICE] FILE"));
    ExpectNoLibraryPhrase(RunTool({"--help"}).out);
    // As documented: text, also with --json.
    EXPECT_EQ(RunTool({"--json", "--version"}).outLines, std::vector<std::string>{"qxbridge 0.0.0.1"});
    EXPECT_TRUE(RunTool({"--json", "--help"}).out.starts_with("Lists the storage devices"));
}

TEST(CommandLine, HabitsOfOtherToolsServe) {
    EXPECT_EQ(RunTool({"help"}).out, RunTool({"--help"}).out);
    EXPECT_EQ(RunTool({"-V"}).outLines, std::vector<std::string>{"qxbridge 0.0.0.1"});
    const ToolRun built = RunTool({"-v", "--version"});
    // Stops here on a mismatch, because the next two lines index the output. They compare just the
    // beginnings, since the rest depends on the build.
    ASSERT_EQ(built.outLines.size(), 3u) << built.out;
    EXPECT_TRUE(built.outLines[1].starts_with("built from: ")) << built.out;
    EXPECT_TRUE(built.outLines[2].starts_with("compiler: ")) << built.out;

    const ToolRun unknown = RunTool({"help", "flash"});
    EXPECT_EQ(unknown.exitCode, 2);
    ASSERT_FALSE(unknown.errLines.empty());
    // Names help as the place of the mistake, which sets this apart from the message for an
    // unknown command typed on its own.
    EXPECT_EQ(unknown.errLines.front(), "qxbridge: unknown command 'flash' for help; the commands are list, status, "
                                        "get, info, set, backup, restore, reset, features, put-back, reconnect");
    // Every command has its help and is named in a usage error's JSON.
    for (const char* command : {"put-back", "reconnect"}) {
        const ToolRun help = RunTool({"help", command});
        EXPECT_EQ(help.exitCode, 0) << command;
        EXPECT_EQ(help.out, RunTool({command, "--help"}).out) << command;
        // With --json a usage error is reported as JSON on standard output. The option is unknown,
        // yet the object must still name the command it was given to.
        const ToolRun refused = RunTool({"--json", command, "--bogus"});
        EXPECT_EQ(refused.exitCode, 2) << command;
        // If the key is absent, value gives "?", so the check fails with the output shown and does
        // not end in an exception.
        EXPECT_EQ(nlohmann::json::parse(refused.out).value("command", "?"), command) << refused.out;
    }

    // After "--" a word that looks like an option is a DEVICE.
    const ToolRun named = RunTool({"--simulate", "status", "--", "-name"});
    // Status 3 rather than 2 proves that -name got as far as the search for a device and was not
    // refused as an unknown option.
    EXPECT_EQ(named.exitCode, 3);
    ASSERT_FALSE(named.errLines.empty());
    EXPECT_NE(named.errLines.front().find("no device \"-name\""), std::string::npos) << named.errLines.front();
    // An ordinary device name must work after "--" too, and this one is found on the simulated PC
    // that --simulate gives without a file.
    EXPECT_EQ(RunTool({"--simulate", "status", "--", "3c4d5e6f7a8b"}).exitCode, 0);
}

}  // namespace
}  // namespace qx::testing
