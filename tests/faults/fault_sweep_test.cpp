// Every single failure point of the window's refresh, selection and Run, and
// of the tool's set: one clean run counts the calls that can fail, then one
// run per call and failure kind fails exactly that call. Each run must end
// with the window consistent (or the tool's rules kept), nothing sent to a
// path the system did not list, the sets and the mutex given back, and
// "Run done." or exit 0 only when the bridge really holds what was written.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/widgets/headless_backend.h"
#include "platform/backend.h"
#include "platform/bridge_turn.h"
#include "platform/silent_path_channel.h"
#include "faults/fault_injector.h"
#include "cli/bridge/features.h"
#include "fuzz/device_workout.h"
#include "fuzz/seam_guard.h"
#include "fuzz/tool_run.h"
#include "fuzz/window_checks.h"
#include "sim/demo_pc.h"
#include "sim/sim_pc.h"
#include "support/sent_after_time_outs.h"

namespace qx::faults {
namespace {

using fuzz::Append;
using fuzz::Findings;

// A UASP two-bay optical bridge of chip code 18, whose flash needs its
// block protection released, with a drive and a drive letter on each port.
const char* TwoBayOpticalPc = R"json({
  "windowsDirectory": "C:\\Windows",
  "bridges": {
    "twoBay": {
      "vendor": "QX", "product": "TWO BAY OPTICAL", "revision": "0410", "chipId": "k742",
      "configPage": {"current": "03", "saved": "03", "default": "00", "changeable": "B3"},
      "flash": {"9F": "C2 20 16 00", "status": "9C", "writeEnableReads": 1, "writeStatusReads": 2},
      "ataPassThrough": true, "portStatus": "44", "readToc": true,
      "ports": [
        {"model": "QX BD-RE BR16", "serial": "QB16B0000001", "firmware": "1.02", "packet": true},
        {"model": "QX DVD-RW DW24", "serial": "QD24B0000002", "firmware": "2.10", "packet": true}
      ]
    }
  },
  "devices": [
    {"class": "cdrom",
     "path": "\\\\?\\scsi#cdrom&ven_qx&prod_two_bay_optical#6&2b3c4d5e&0&000000#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "SCSI\\CdRom&Ven_QX&Prod_TWO_BAY_OPTICAL\\6&2B3C4D5E&0&000000",
     "parentId": "USB\\VID_2F1A&PID_0742\\0B1C2D3E4F50",
     "storageNumber": [2, 1, 0], "bridge": "twoBay"}
  ],
  "drives": [
    {"letter": "C", "storageNumber": [7, 0, 1]},
    {"letter": "D", "type": "cdrom", "storageNumber": [2, 1, 0], "bridge": "twoBay", "port": 0},
    {"letter": "E", "type": "cdrom", "storageNumber": [2, 1, 0], "bridge": "twoBay", "port": 1}
  ]
})json";

struct SweptPc {
    const char* name;
    std::string scenario;
    int selectIndex;  // the entry selected before Run: one whose flash gets prepared
};

struct Outcome {
    Findings findings;
    std::vector<bool> callWasCommand;
    std::string reported;  // what the window's Run or the tool's exit said
};

// The bridge behind the last page write must hold the flag byte it carried.
Findings BridgeHoldsLastWrite(const fuzz::SeamGuard& guard, sim::SimPc& pc, const char* outcome) {
    for (auto command = guard.Sent().rbegin(); command != guard.Sent().rend(); ++command) {
        if (!fuzz::IsPageWrite(*command)) continue;
        for (const sim::DeviceSpec& device : pc.GetScenario().devices) {
            if (device.path != command->path || !device.bridge) continue;
            const auto& page = pc.FindBridge(*device.bridge)->Page();
            if (page && command->dataOut.size() > 8 && page->current == command->dataOut[8]) return {};
        }
        return {std::string(outcome) + " but the bridge does not hold the flags written"};
    }
    return {std::string(outcome) + " without a page write"};
}

// A path whose commands timed out twice in a row is sent nothing more in the
// same action: commands from `first` on make up one action.
Findings SentAfterTimeOut(const fuzz::SeamGuard& guard, std::size_t first) {
    std::vector<testing::SentToDevice> sent;
    for (std::size_t i = first; i < guard.Sent().size(); ++i) {
        const platform::PassThroughResult& result = guard.Sent()[i].result;
        sent.push_back({guard.Sent()[i].path, result.TimedOut ? testing::Ending::TimedOut
                                              : result.Opened ? testing::Ending::Answered
                                                              : testing::Ending::NotOpened});
    }
    if (const auto late = testing::FirstSentAfterTwoTimeOuts(sent)) {
        return {"a command reached " + sent[*late].device + " after two time-outs in a row in the same action"};
    }
    return {};
}

// The swept PC behind the fault injector and the guard, installed for one
// run; the window's entry point puts the channel that skips silent devices
// on top, as the tool does.
struct FaultyPc {
    FaultyPc(const SweptPc& swept, int failAt, Fault fault)
        : pc(sim::ParseScenario(swept.scenario)), injector(pc, pc, failAt, fault), guard(injector, injector),
          skipsSilentDevices(guard), installed(skipsSilentDevices, guard) {}
    sim::SimPc pc;
    FaultInjector injector;
    fuzz::SeamGuard guard;
    platform::SilentPathChannel skipsSilentDevices;
    platform::ScopedBackend installed;
};

Outcome RunWindow(const SweptPc& swept, int failAt, Fault fault) {
    FaultyPc faulty(swept, failAt, fault);
    auto& [pc, injector, guard, skipsSilentDevices, installed] = faulty;
    widgets::HeadlessBackend widgets;
    auto application = std::make_unique<widgets::TApplication>(widgets);
    app::TForm1* form = nullptr;
    application->CreateForm(form);

    Outcome outcome;
    const auto step = [&](bool run, const auto& action) {
        const std::size_t firstCommand = guard.Sent().size();
        const int index = form->DeviceList->ItemIndex();
        const std::string selected = index >= 0 ? form->Devices[index].DevicePath : "";
        application->DeliverEvent(action);
        Append(outcome.findings, fuzz::WindowProblems(*form, guard));
        Append(outcome.findings, fuzz::PageWriteProblems(*form, guard, firstCommand, run, selected));
        Append(outcome.findings, SentAfterTimeOut(guard, firstCommand));
    };
    step(false, [&] { form->Show(); });
    step(false, [&] {
        if (form->DeviceList->Enabled() && swept.selectIndex < static_cast<int>(form->DeviceList->Items().size())) {
            form->DeviceList->UserSelected(swept.selectIndex);
        }
    });
    step(true, [&] {
        form->DisUASPchk->UserToggled(!form->DisUASPchk->Checked());
        form->RunBtn->Click();
    });
    if (form->RunStatusedt->Text() == "Run done.") Append(outcome.findings, BridgeHoldsLastWrite(guard, pc, "\"Run done.\""));
    outcome.reported = form->RunStatusedt->Text();
    application.reset();
    Append(outcome.findings, guard.Problems(true));
    for (const auto& box : widgets.ErrorBoxes()) {
        // A mutex that cannot be opened or created is said so, and nothing is sent.
        const bool turnUnavailable = box.text == app::TurnUnavailableText(platform::GlobalTurnMutexName) ||
                                     box.text == app::TurnUnavailableText(platform::LocalTurnMutexName);
        if (!turnUnavailable) outcome.findings.push_back("an error box: " + box.text);
    }
    outcome.callWasCommand = injector.CallWasCommand();
    return outcome;
}

std::string Joined(const Findings& findings) {
    std::string text;
    for (const std::string& finding : findings) text += "\n  " + finding;
    return text;
}

// The tool's `set DEVICE uasp=off`, with the save-pages bit.
Outcome RunToolSet(const SweptPc& swept, int failAt, Fault fault) {
    FaultyPc faulty(swept, failAt, fault);
    auto& [pc, injector, guard, skipsSilentDevices, installed] = faulty;
    cli::Invocation set;
    set.json = true;
    set.command = cli::Command::Set;
    set.device = std::to_string(swept.selectIndex);
    set.changes = {{&cli::Features[2], false}};
    const fuzz::ToolRun run = fuzz::RunToolInProcess(set, guard);

    Outcome outcome;
    outcome.findings = fuzz::ToolProblems(set, run, guard);
    Append(outcome.findings, SentAfterTimeOut(guard, 0));
    if (run.exitCode == 0) Append(outcome.findings, BridgeHoldsLastWrite(guard, pc, "exit 0"));
    Append(outcome.findings, guard.Problems(true));
    outcome.callWasCommand = injector.CallWasCommand();
    outcome.reported = "exit " + std::to_string(run.exitCode);
    return outcome;
}

using Runner = Outcome (*)(const SweptPc& swept, int failAt, Fault fault);

const SweptPc SweptPcs[] = {{"demo PC", sim::DemoScenarioJson(), 2}, {"two-bay optical PC", TwoBayOpticalPc, 0}};

// One clean run counts the calls; then every call fails once, in every way
// it can. `done` and `failed` are the outcomes a run reports.
void Sweep(Runner run, const std::string& done, const std::string& failed) {
    for (const SweptPc& swept : SweptPcs) {
        SCOPED_TRACE(swept.name);
        const Outcome clean = run(swept, 0, Fault::CallFails);
        ASSERT_EQ(clean.findings, Findings{});
        ASSERT_EQ(clean.reported, done);
        int runs = 0;
        int runFails = 0;
        for (std::size_t k = 1; k <= clean.callWasCommand.size(); ++k) {
            std::vector<Fault> faults{Fault::CallFails};
            if (clean.callWasCommand[k - 1]) faults.assign(std::begin(CommandFaults), std::end(CommandFaults));
            for (const Fault fault : faults) {
                const Outcome faulty = run(swept, static_cast<int>(k), fault);
                ++runs;
                runFails += faulty.reported == failed ? 1 : 0;
                if (!faulty.findings.empty()) {
                    ADD_FAILURE() << "call " << k << " failing (" << FaultName(fault) << "):" << Joined(faulty.findings);
                }
            }
        }
        // Some failures must have reached the write; a sweep that never
        // failed it would prove nothing about the outcome reported.
        EXPECT_GT(runFails, 0);
        std::cout << swept.name << ": " << clean.callWasCommand.size() << " calls, " << runs << " runs, " << runFails
                  << " reporting \"" << failed << "\"\n";
    }
}

TEST(FaultSweep, EveryFailurePointOfRefreshSelectionAndRunInTheWindow) { Sweep(RunWindow, "Run done.", "Run Fail!!"); }

TEST(FaultSweep, EveryFailurePointOfTheToolsSet) { Sweep(RunToolSet, "exit 0", "exit 1"); }

}  // namespace
}  // namespace qx::faults
