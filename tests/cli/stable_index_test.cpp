// An index is a place in `list`: a candidate discovery could not examine
// keeps its place, so the devices after it keep theirs, and a write by index
// waits until every candidate answers, since the user may have read the
// index from a list in which it answered.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "run_tool.h"

namespace qx::testing {
namespace {

const std::string Stable = "--simulate=" + Scenario("stable_index.json");
const std::string ShutPath =
    R"(\\?\usbstor#disk&ven_qx&prod_usb_bridge&rev_0100#shut01&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b})";
const std::string HeldOpen = "The process cannot access the file because it is being used by another process. (32)";
const std::string NotExamined =
    "not examined: " + ShutPath + ": could not open the device for INQUIRY: " + HeldOpen;

bool WroteThePage(const std::vector<std::string>& trace) {
    return std::any_of(trace.begin(), trace.end(),
                       [](const std::string& line) { return line.find("[15 ") != std::string::npos; });
}

TEST(StableIndex, ACandidateLeftOutKeepsItsPlaceInTheList) {
    const ToolRun text = RunTool({Stable, "list"});
    EXPECT_EQ(text.exitCode, 0);
    EXPECT_EQ(text.outLines, (std::vector<std::string>{"0 usb\\vid_2f1a&pid_0753\\first01<< >>", "1 " + NotExamined,
                                                       "2 usb\\vid_2f1a&pid_0753\\third01<< >>"}));
    EXPECT_EQ(text.errLines, std::vector<std::string>{"qxbridge: " + NotExamined});
    const nlohmann::json listed = nlohmann::json::parse(RunTool({Stable, "--json", "list"}).out);
    ASSERT_EQ(listed["devices"].size(), 2u);
    EXPECT_EQ(listed["devices"][1]["index"], 2);
    EXPECT_EQ(listed["unavailable"][0]["index"], 1);
}

// The bridge normally at index 1 cannot be opened: neither the query nor the
// write by index may reach the bridge after it, and a write by any index
// waits for the serial, which never moves.
TEST(StableIndex, NoCommandByIndexReachesAnotherBridgeWhileACandidateIsLeftOut) {
    const std::string file = ScratchFile("third-backup");
    std::remove(file.c_str());
    ASSERT_EQ(RunTool({Stable, "backup", "THIRD01", file}).exitCode, 0);
    struct Case {
        std::vector<std::string> arguments;
        int exitCode;
        std::string kind;
        std::string err;  // a line standard error holds
    };
    const std::string refusedThird =
        "qxbridge: index 2 is usb\\vid_2f1a&pid_0753\\third01<< >>, but discovery could not examine 1 candidate (" +
        ShutPath + "), so it may not be the bridge meant; nothing was written: name it by its serial, third01, instead";
    const Case cases[] = {
        {{"set", "1", "u1u2=off"}, 1, "not_opened", "qxbridge: could not open " + ShutPath + ": " + HeldOpen},
        {{"status", "1"}, 1, "not_opened", "qxbridge: could not open " + ShutPath + ": " + HeldOpen},
        {{"set", "2", "u1u2=off"}, 2, "refused_index", refusedThird},
        {{"set", "--dry-run", "2", "u1u2=off"}, 2, "refused_index", refusedThird},
        {{"reset", "2"}, 2, "refused_index", refusedThird},
        {{"restore", "2", file}, 2, "refused_index", refusedThird},
        {{"set", "0", "u1u2=off"}, 2, "refused_index", ""},
        {{"status", "2"}, 0, "", "qxbridge: " + NotExamined},
        {{"set", "THIRD01", "u1u2=off"}, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Joined(c.arguments));
        const std::string trace = ScratchFile("trace");
        std::remove(trace.c_str());
        std::vector<std::string> arguments = {Stable, "--trace", trace};
        arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
        const ToolRun run = RunTool(arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << run.out << Joined(run.errLines);
        if (!c.err.empty()) {
            EXPECT_NE(std::find(run.errLines.begin(), run.errLines.end(), c.err), run.errLines.end())
                << Joined(run.errLines);
        }
        EXPECT_EQ(WroteThePage(ReadLines(trace)), c.exitCode == 0 && c.arguments[0] == "set");

        arguments.insert(arguments.begin() + 1, "--json");
        const nlohmann::json document = nlohmann::json::parse(RunTool(arguments).out);
        if (c.kind.empty()) {
            EXPECT_FALSE(document.contains("error_kind"));
        } else {
            EXPECT_EQ(document["error_kind"], c.kind);
        }
        // Every run on the whole list names what it left out.
        const bool wholeList = c.arguments[1] != "THIRD01";
        const nlohmann::json warnings = document.value("warnings", nlohmann::json::array());
        EXPECT_EQ(std::any_of(warnings.begin(), warnings.end(),
                              [](const nlohmann::json& warning) { return warning["kind"] == "not_examined"; }),
                  wholeList)
            << document.dump(2);
        if (c.err == refusedThird) {
            EXPECT_EQ(document["use_instead"], "third01");
        }
    }
}

}  // namespace
}  // namespace qx::testing
