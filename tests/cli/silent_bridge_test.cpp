// A bridge that stops answering at one step of `set`: that step's command
// times out, nothing more reaches the bridge in the run (the trace shows the
// rest as skipped), and the run fails. The chip-18 bridge prepares its flash,
// whose status polls re-read 300 times on a bridge that answers.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <nlohmann/json.hpp>

#include "run_tool.h"

namespace qx::testing {
namespace {

// The bridge with `"timeout"` set to `prefixes` (a JSON array's inside).
std::string ChipEighteenScenario(const std::string& prefixes) {
    return R"({"bridges": {"b": {"chipId": "k742", "readToc": true,
      "configPage": {"current": "03", "saved": "03", "changeable": "B3"},
      "flash": {"9F": "C2 20 16 00", "status": "9C", "writeEnableReads": 1, "writeStatusReads": 2},
      "timeout": [)" + prefixes + R"(]}},
     "devices": [{"class": "cdrom",
       "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_d#4#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
       "instanceId": "USBSTOR\\CDROM&VEN_QX&PROD_D\\4", "parentId": "USB\\VID_2F1A&PID_0742\\AB12CD34EF04",
       "bridge": "b"}]})";
}

struct SetRun {
    int exitCode = -1;
    std::vector<std::string> trace;
    nlohmann::json report;
};

SetRun RunSet(const std::string& timeOutPrefixes) {
    const std::string scenario = ScratchFile("silent-scenario");
    std::ofstream(scenario, std::ios::binary) << ChipEighteenScenario(timeOutPrefixes);
    const std::string trace = ScratchFile("silent-trace");
    std::remove(trace.c_str());
    const ToolRun run = RunTool({"--simulate=" + scenario, "--trace", trace, "--json", "set", "0", "uasp=off"});
    return {run.exitCode, ReadLines(trace), nlohmann::json::parse(run.out, nullptr, false)};
}

bool SendsCdb(const std::string& line, const std::string& prefix) {
    const std::size_t open = line.find('[');
    return open != std::string::npos && line.compare(open + 1, prefix.size(), prefix) == 0 &&
           (line[open + 1 + prefix.size()] == ' ' || line[open + 1 + prefix.size()] == ']');
}

bool Skipped(const std::string& line) {
    return line.find("] len=") != std::string::npos && line.find(" skipped ") != std::string::npos;
}

struct Step {
    const char* name;
    const char* prefix;  // the CDB that never gets an answer
    int exitCode;
    const char* failureKind;  // the JSON failure's kind; empty: no failure object
};

TEST(SilentBridge, SetSendsNothingAfterTheFirstTimeOutAndFails) {
    const Step steps[] = {
        // Discovery could not examine the bridge: its failure, not "no device".
        {"vendor-mode entry in discovery", "FF 04 51", 1, "timed_out"},
        {"READ TOC in discovery", "43", 1, "timed_out"},
        {"chip identification", "12", 2, ""},
        {"current page read", "1A 08 20", 1, "timed_out"},
        {"changeable mask read", "1A 08 60", 1, "timed_out"},
        {"flash ID read", "FF 04 20 01 01 9F", 1, "skipped"},
        {"flash opcodes handed over", "FF 04 24", 1, "skipped"},
        {"flash write enable", "FF 04 20 01 00 06", 1, "skipped"},
        {"flash status read before the release", "FF 04 12", 1, "timed_out"},
        {"flash status write", "FF 04 20 02", 1, "skipped"},
        {"page write", "15", 1, "timed_out"},
        {"saved page read-back", "1A 08 E0", 1, "timed_out"},
    };
    const SetRun clean = RunSet("");
    ASSERT_EQ(clean.exitCode, 0);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        const auto stops = std::find_if(clean.trace.begin(), clean.trace.end(),
                                        [&](const std::string& line) { return SendsCdb(line, step.prefix); });
        ASSERT_NE(stops, clean.trace.end()) << "a clean run sends " << step.prefix;
        const auto sentBefore = static_cast<std::size_t>(stops - clean.trace.begin());

        const SetRun run = RunSet(std::string("\"") + step.prefix + "\"");

        // The same commands as a clean run up to the one that timed out, then nothing.
        ASSERT_GT(run.trace.size(), sentBefore);
        EXPECT_TRUE(std::equal(clean.trace.begin(), stops, run.trace.begin()));
        EXPECT_TRUE(SendsCdb(run.trace[sentBefore], step.prefix));
        EXPECT_NE(run.trace[sentBefore].find(" fail "), std::string::npos);
        const auto sent =
            std::count_if(run.trace.begin(), run.trace.end(), [](const std::string& line) { return !Skipped(line); });
        EXPECT_EQ(static_cast<std::size_t>(sent), sentBefore + 1);
        const auto afterTimeOut = run.trace.begin() + static_cast<std::ptrdiff_t>(sentBefore) + 1;
        EXPECT_TRUE(std::all_of(afterTimeOut, run.trace.end(), Skipped));

        EXPECT_EQ(run.exitCode, step.exitCode);
        ASSERT_FALSE(run.report.is_discarded());
        const std::string kind = run.report.contains("failure") ? run.report["failure"].value("kind", "") : "";
        EXPECT_EQ(kind, step.failureKind) << run.report.dump();
    }
}

}  // namespace
}  // namespace qx::testing
