// A bridge that stops answering at one step of a selection or of Run, with
// the channel the window's entry point installs: that step's command times
// out, nothing more reaches the bridge until the handler ends, and the next
// action tries it again.

#include <gtest/gtest.h>

#include "form_fixture.h"
#include "platform/silent_path_channel.h"

namespace qx::app {
namespace {

struct Step {
    const char* prefix;  // the CDB that never gets an answer
    const char* runOutcome;
};

// The time-outs among `log` entries [first, end), and whether a command
// reached a path after one on it.
struct ActionTimeOuts {
    int count = 0;
    bool sentAfter = false;
};

ActionTimeOuts TimeOutsIn(const std::vector<sim::LoggedCommand>& log, std::size_t first) {
    ActionTimeOuts found;
    std::vector<std::string> silent;
    for (std::size_t i = first; i < log.size(); ++i) {
        if (std::find(silent.begin(), silent.end(), log[i].path) != silent.end()) found.sentAfter = true;
        if (log[i].status != sim::CommandStatus::Timeout) continue;
        ++found.count;
        silent.push_back(log[i].path);
    }
    return found;
}

TEST(SilentBridge, SelectionAndRunSendNothingAfterATimeOutAndRunStartsAfresh) {
    const Step steps[] = {
        {"12", "Run done."},
        {"1A 08 20", "Run done."},
        {"FF 04 20 01 01 9F", "Run done."},
        {"FF 04 24", "Run done."},
        {"FF 04 20 01 00 06", "Run done."},
        {"FF 04 12", "Run done."},
        {"FF 04 20 02", "Run done."},
        {"15", "Run Fail!!"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.prefix);
        FormOnPc window(DisksScenario({std::string(R"({"chipId": "k742", "configPage": {"current": "03"},
            "flash": {"9F": "C2 20 16 00", "status": "9C", "writeEnableReads": 1, "writeStatusReads": 2},
            "timeout": [")") + step.prefix + "\"]}"}));
        platform::SilentPathChannel skipsSilentDevices(*window.pc);
        const platform::ScopedBackend installed(skipsSilentDevices, *window.pc);
        window.ListEntries({EntryAt(DiskPath(0))});
        const auto& log = window.pc->Log();

        bool timedOut = false;
        for (const bool run : {false, true}) {
            const std::size_t first = log.size();
            if (run) {
                window.form->DisUASPchk->UserToggled(!window.form->DisUASPchk->Checked());
                window.form->RunBtn->Click();
                ASSERT_GT(log.size(), first);
                EXPECT_EQ(testing::SimulatedPc::Hex(log[first].cdb), "15 11 00 00 0C 00") << "Run starts afresh";
            } else {
                window.form->DeviceList->UserSelected(0);
            }
            const ActionTimeOuts action = TimeOutsIn(log, first);
            EXPECT_LE(action.count, 1) << (run ? "Run" : "selection");
            EXPECT_FALSE(action.sentAfter) << (run ? "Run" : "selection");
            timedOut = timedOut || action.count == 1;
        }
        EXPECT_TRUE(timedOut);
        EXPECT_EQ(window.form->RunStatusedt->Text(), step.runOutcome);
    }
}

}  // namespace
}  // namespace qx::app
