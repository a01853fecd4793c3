#include <vector>

#include "discovery/platform/backend.h"
#include "discovery/refresh.h"
#include "fuzz/device_workout.h"
#include "fuzz/harnesses.h"
#include "fuzz/random_reply_pc.h"
#include "fuzz/table_checks.h"

namespace qx::fuzz {

Findings RunRandomReplyPc(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    RandomReplyPc pc(input);
    SeamGuard guard(pc, pc);
    const platform::ScopedBackend installed(guard, guard);
    std::vector<discovery::TDeviceEntry> table(discovery::MaxDevices);
    const int count = discovery::DiscoverDevices(table.data());
    Findings findings = TableProblems(table.data(), count, guard);
    if (findings.empty()) Append(findings, WorkOutDevices(table.data(), count, guard));
    Append(findings, guard.Problems(true));
    return findings;
}

}  // namespace qx::fuzz
