#include <string>

#include "platform/backend.h"
#include "fuzz/device_workout.h"
#include "fuzz/harnesses.h"
#include "fuzz/random_reply_pc.h"
#include "fuzz/tool_run.h"

namespace qx::fuzz {
namespace {

// A status, set --dry-run or set run of the tool on the device of a list
// index, with options and changes from the bytes.
cli::Invocation ToolInvocation(FuzzInput& input, cli::Command command, bool dryRun) {
    cli::Invocation invocation;
    invocation.json = true;
    invocation.command = command;
    invocation.device = std::to_string(input.Below(4));
    invocation.dryRun = dryRun;
    if (command == cli::Command::Status) {
        invocation.pageControl = static_cast<int>(input.Below(4));
        invocation.prepareFlash = input.Byte() == 0xFF;
        return invocation;
    }
    for (const cli::Feature& feature : cli::Features) {
        const std::uint32_t choice = input.Below(3);
        if (choice != 0) invocation.changes.push_back({&feature, choice == 1});
    }
    if (invocation.changes.empty()) invocation.changes.push_back({&cli::Features[2], false});
    invocation.noSave = input.Bool();
    if (input.Bool()) invocation.forced = {cli::Check::Unidentified, cli::Check::Unchangeable, cli::Check::OutOfReach, cli::Check::UncheckedMask};
    return invocation;
}

// Each run of the tool is a process of its own on the same PC: a fresh
// discovery, answered from where the bytes stand.
Findings RunTool(FuzzInput& input, const cli::Invocation& invocation) {
    RandomReplyPc pc(input);
    SeamGuard guard(pc, pc);
    const platform::ScopedBackend installed(guard, guard);
    const ToolRun run = RunToolInProcess(invocation, guard);
    Findings findings = ToolProblems(invocation, run, guard);
    Append(findings, guard.Problems(true));
    return findings;
}

}  // namespace

Findings RunRandomReplyPc(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    Findings findings;
    {
        RandomReplyPc pc(input);
        findings = DiscoverAndWorkOut(pc, pc);
    }
    Append(findings, RunTool(input, ToolInvocation(input, cli::Command::Status, false)));
    Append(findings, RunTool(input, ToolInvocation(input, cli::Command::Set, true)));
    Append(findings, RunTool(input, ToolInvocation(input, cli::Command::Set, false)));
    return findings;
}

}  // namespace qx::fuzz
