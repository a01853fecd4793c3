// Time-outs in the window, with the channel its entry point installs. A
// bridge that hangs on one command and answers the next (the system's reset
// brings it back) costs that one command and nothing else: the window sends
// and shows what it would after a refused command. A bridge that stops
// answering costs at most two time-outs per refresh, selection or Run.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "form_fixture.h"
#include "platform/silent_path_channel.h"
#include "support/hung_once_pc.h"
#include "support/sent_after_time_outs.h"

namespace qx::app {
namespace {

using testing::ChipEighteenCdromPath;
using testing::ChipFourCdromPath;
using testing::HungOncePc;

// What the window sent and showed over one session.
struct Session {
    std::vector<sim::LoggedCommand> log;
    std::vector<std::size_t> actionStarts;  // log index where each action began
    std::vector<std::string> lines;
    std::vector<Shown> status;
    Shown run;
    std::uint8_t chip4Current = 0, chip18Current = 0;
};

// Start-up (a refresh selecting the first entry), a selection of `entry`,
// "Patch FW" toggled and Run.
Session RunSession(const std::string& scenario, int entry) {
    FormOnPc window(scenario);
    platform::SilentPathChannel skipsSilentDevices(*window.pc);
    const platform::ScopedBackend installed(skipsSilentDevices, *window.pc);
    Session session;
    const auto action = [&](const auto& act) {
        session.actionStarts.push_back(window.pc->Log().size());
        act();
    };
    action([&] { window.form->Show(); });
    action([&] { window.form->DeviceList->UserSelected(entry); });
    window.form->DisUASPchk->UserToggled(!window.form->DisUASPchk->Checked());
    action([&] { window.form->RunBtn->Click(); });
    session.log = window.pc->Log();
    session.lines = window.form->DeviceList->Items();
    session.status = window.StatusEdits();
    session.run = ShownIn(*window.form->RunStatusedt);
    session.chip4Current = window.pc->FindBridge("chip4")->Page()->current;
    session.chip18Current = window.pc->FindBridge("chip18")->Page()->current;
    return session;
}

std::string Described(const sim::LoggedCommand& command) {
    return command.path + " " + testing::SimulatedPc::Hex(command.cdb) + " " +
           testing::SimulatedPc::Hex(command.dataOut);
}

TEST(SilentBridge, OneTimeOutCostsOnlyItsCommandInRefreshSelectionAndRun) {
    for (const testing::HungOnceCase& c : testing::HungOnceCases) {
        SCOPED_TRACE(c.name);
        const int entry = std::string(c.bridge) == "chip4" ? 0 : 1;  // the list entry selected and run
        const auto scenario = [&](const std::string& key) {
            const std::string extra = std::string(", \"") + key + "\": {\"" + c.prefix + "\": 1}";
            return std::string(c.bridge) == "chip4" ? HungOncePc(extra, "") : HungOncePc("", extra);
        };
        const Session hung = RunSession(scenario("timeoutFirst"), entry);
        const Session refused = RunSession(scenario("rejectFirst"), entry);

        // The same commands as when the bridge refuses that one command.
        ASSERT_EQ(hung.log.size(), refused.log.size());
        int timeOuts = 0;
        for (std::size_t i = 0; i < hung.log.size(); ++i) {
            ASSERT_EQ(Described(hung.log[i]), Described(refused.log[i])) << "command " << i;
            if (hung.log[i].status != sim::CommandStatus::Timeout) continue;
            ++timeOuts;
            EXPECT_EQ(refused.log[i].status, sim::CommandStatus::CheckCondition);
            EXPECT_TRUE(std::any_of(hung.log.begin() + static_cast<std::ptrdiff_t>(i) + 1, hung.log.end(),
                                    [&](const auto& later) {
                                        return later.path == hung.log[i].path &&
                                               testing::SimulatedPc::Hex(later.cdb).rfind(c.fallback, 0) == 0;
                                    }))
                << c.fallback << " did not follow the time-out";
        }
        EXPECT_EQ(timeOuts, 1);
        // And the same shown.
        EXPECT_EQ(hung.lines, refused.lines);
        EXPECT_EQ(hung.lines.size(), 2u) << "both bridges stay listed";
        EXPECT_EQ(hung.status, refused.status);
        EXPECT_EQ(hung.run, refused.run);
        EXPECT_EQ(hung.chip4Current, refused.chip4Current);
        EXPECT_EQ(hung.chip18Current, refused.chip18Current);
    }
}

// Time-outs in one action, by path.
std::map<std::string, int> TimeOutsIn(const std::vector<sim::LoggedCommand>& log, std::size_t first, std::size_t end) {
    std::map<std::string, int> count;
    for (std::size_t i = first; i < end; ++i) {
        if (log[i].status == sim::CommandStatus::Timeout) ++count[log[i].path];
    }
    return count;
}

// One action's commands as the devices saw them; each reached its device,
// since the simulated PC logs only what opened.
std::vector<testing::SentToDevice> SentIn(const std::vector<sim::LoggedCommand>& log, std::size_t first, std::size_t end) {
    std::vector<testing::SentToDevice> sent;
    for (std::size_t i = first; i < end; ++i) {
        sent.push_back({log[i].path, log[i].status == sim::CommandStatus::Timeout ? testing::Ending::TimedOut
                                                                                   : testing::Ending::Answered});
    }
    return sent;
}

// A bridge that stops answering for good at each command a clean session
// sends it.
TEST(SilentBridge, ABridgeThatStopsAnsweringCostsAtMostTwoTimeOutsPerAction) {
    const Session clean = RunSession(HungOncePc("", ""), 1);
    ASSERT_EQ(clean.run.text, "Run done.");
    const auto toChip18 = std::count_if(clean.log.begin(), clean.log.end(),
                                        [](const auto& command) { return command.path == ChipEighteenCdromPath; });
    const auto toChip4 = [](const Session& session) {
        return std::count_if(session.log.begin(), session.log.end(),
                             [](const auto& command) { return command.path == ChipFourCdromPath; });
    };
    ASSERT_GT(toChip18, 0);
    for (long answered = 0; answered < toChip18; ++answered) {
        SCOPED_TRACE("hangs after " + std::to_string(answered) + " commands");
        const Session session =
            RunSession(HungOncePc("", ", \"hangAfter\": " + std::to_string(answered)), 1);

        bool timedOut = false;
        for (std::size_t a = 0; a < session.actionStarts.size(); ++a) {
            const std::size_t end = a + 1 < session.actionStarts.size() ? session.actionStarts[a + 1] : session.log.size();
            for (const auto& [path, count] : TimeOutsIn(session.log, session.actionStarts[a], end)) {
                EXPECT_LE(count, platform::TimeOutsBeforeSilence) << "action " << a << " on " << path;
                timedOut = true;
            }
            EXPECT_EQ(testing::FirstSentAfterTwoTimeOuts(SentIn(session.log, session.actionStarts[a], end)), std::nullopt)
                << "action " << a;
        }
        EXPECT_TRUE(timedOut);
        EXPECT_EQ(toChip4(session), toChip4(clean)) << "the other bridge is not held up";
    }
}

}  // namespace
}  // namespace qx::app
