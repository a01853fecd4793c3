// How the words of a command line are taken: "--" ends the options wherever
// it stands, and an option's value is given once and is never empty.

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

// Runs the command-line tool with tables of argument lists and compares its exit code and standard
// error with what each row expects. The first test is about where operands begin, the second about
// values that are repeated or empty and flags that are repeated. A row's words are joined with a
// common option and passed to RunTool, and the lines of standard error are then searched for the
// message. It may be any part of a line, so a row can leave out the tail of a long message.
// SCOPED_TRACE names the argument list that a failure belongs to.
bool HasLine(const std::vector<std::string>& lines, const std::string& text) {
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
}

// On the demo PC; device 1 is the bridge of serial 3c4d5e6f7a8b.
TEST(OptionWords, EveryWordAfterDoubleDashIsAnOperandWhereverItStands) {
    // Exit code 3 shows that a word was looked up as a device, 2 that the words themselves were
    // refused. With "-- status --hex" the word --hex is the device looked for, while "status 1 --
    // --hex" has its device already, so --hex is one argument too many. In "status -- --" only the
    // first "--" ends the options; the second is an operand.
    const struct {
        std::vector<std::string> arguments;  // after --simulate
        int exitCode;
        std::string message;  // on standard error; empty: none wanted
    } cases[] = {
        {{"status", "--", "3c4d5e6f7a8b"}, 0, ""},
        {{"status", "--", "-name"}, 3, "no device \"-name\""},
        {{"status", "--hex", "--", "-name"}, 3, "no device \"-name\""},
        {{"--", "status", "-name"}, 3, "no device \"-name\""},
        {{"--", "status", "--hex"}, 3, "no device \"--hex\""},
        {{"status", "--", "--"}, 3, "no device \"--\""},
        {{"get", "--", "-name", "uasp"}, 3, "no device \"-name\""},
        {{"get", "1", "--", "uasp"}, 0, ""},
        {{"set", "--dry-run", "1", "--", "uasp=off"}, 0, ""},
        {{"set", "--dry-run", "--", "1", "uasp=off"}, 0, ""},
        {{"backup", "--dry-run", "1", "--", "-"}, 0, ""},
        {{"status", "1", "--", "--hex"}, 2, "unexpected argument '--hex' for status"},
        {{"list", "--", "x"}, 2, "unexpected argument 'x' for list"},
        {{"--", "--json", "list"}, 2, "unknown command '--json'; the commands are"},
        {{"--json", "--"}, 2, "no COMMAND given"},
    };
    for (const auto& c : cases) {
        // --simulate has to stand first: behind a row's own "--" it would be taken as an operand.
        std::vector<std::string> arguments = {"--simulate"};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        SCOPED_TRACE(Joined(arguments));
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << Joined(run.errLines);
        // An empty text is found in whatever line there is, and not at all when there are no
        // lines, so a row without a message is checked by its exit code alone.
        if (!c.message.empty()) {
            EXPECT_TRUE(HasLine(run.errLines, c.message)) << Joined(run.errLines);
        }
    }
}

TEST(OptionWords, AnOptionsValueGivenTwiceOrEmptyIsAUsageErrorNamingIt) {
    // The --state and --trace rows give the same path both times, so a repeat is refused even when
    // the two values agree; --wait and --apply-record are repeated with different ones.
    const std::string state = ScratchFile("twice-state");
    const std::string trace = ScratchFile("twice-trace");
    const struct {
        std::vector<std::string> arguments;
        std::string message;
    } cases[] = {
        {{"--simulate", "--state", state, "--state", state, "list"}, "--state is given more than once"},
        {{"--simulate", "--state=", "list"}, "--state needs a value, not an empty one: --state FILE"},
        {{"--simulate", "--state", "", "list"}, "--state needs a value, not an empty one: --state FILE"},
        {{"--simulate", "--trace", trace, "list", "--trace=" + trace}, "--trace is given more than once"},
        {{"--simulate", "--trace=", "list"}, "--trace needs a value, not an empty one: --trace FILE"},
        {{"--simulate", "--trace", "", "list"}, "--trace needs a value, not an empty one: --trace FILE"},
        {{"--simulate=", "list"}, "--simulate= names no FILE"},
        {{"--simulate", "--simulate=" + Scenario("bench.json"), "list"}, "--simulate is given more than once"},
        {{"--simulate=" + Scenario("bench.json"), "--simulate=" + Scenario("bench.json"), "list"},
         "--simulate is given more than once"},
        {{"--simulate", "status", "--page-control", "1", "--page-control=1"}, "--page-control is given more than once"},
        {{"--simulate", "status", "--page-control="}, "--page-control needs a value, not an empty one"},
        {{"--simulate", "reset", "--apply-record", "a", "--apply-record", "b"}, "--apply-record is given more than once"},
        {{"--simulate", "reset", "--apply-record", ""}, "--apply-record needs a value, not an empty one: --apply-record FILE"},
        {{"--simulate=linux", "reconnect", "--wait", "5", "--wait", "6"}, "--wait is given more than once"},
        {{"--simulate=linux", "reconnect", "--wait", ""}, "--wait needs a value, not an empty one: --wait SECONDS"},
        {{"--simulate=linux", "reconnect", "--wait="}, "--wait needs a value, not an empty one: --wait SECONDS"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        // The row is const, so a copy takes the extra --json; with it the same run is checked for
        // the line on standard error and for the JSON document on standard output.
        std::vector<std::string> arguments = c.arguments;
        arguments.insert(arguments.begin(), "--json");
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_TRUE(HasLine(run.errLines, "qxbridge: " + c.message)) << Joined(run.errLines);
        // Where the document has no error_kind, value gives the empty string, which fails against
        // "usage".
        EXPECT_EQ(nlohmann::json::parse(run.out, nullptr, false).value("error_kind", ""), "usage") << run.out;
    }
    // A flag given twice asks for the same thing twice, and is taken once.
    for (const std::vector<std::string>& flags : {std::vector<std::string>{"--json", "--json", "features"},
                                                  std::vector<std::string>{"-q", "--quiet", "features"},
                                                  std::vector<std::string>{"status", "--hex", "--hex", "1"}}) {
        // The rows repeat a flag in one spelling, in its short and its long one, and behind the
        // command.
        std::vector<std::string> arguments = {"--simulate"};
        arguments.insert(arguments.end(), flags.begin(), flags.end());
        SCOPED_TRACE(Joined(arguments));
        EXPECT_EQ(RunTool(arguments).exitCode, 0);
    }
}

}  // namespace
}  // namespace qx::testing
