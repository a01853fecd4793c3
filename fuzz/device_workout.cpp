/*
 * Puts every entry of a device table through selection, a page write with one flag changed, a
 * read-back and, at the end, the closing step, and returns the broken rules as text.
 * DiscoverAndWorkOut installs a SeamGuard as both parts of the backend, so that the guard's list
 * of sent commands can be set against what the page write reports. Entries are worked only when
 * the table check found nothing.
 */
#include "fuzz/device_workout.h"

#include <vector>

#include "config/config_page.h"
#include "platform/backend.h"
#include "discovery/refresh.h"
#include "fuzz/table_checks.h"
#include "selection/select_device.h"
#include "transport/vendor_commands.h"

namespace qx::fuzz {
namespace {

Findings WriteAndReadBack(const device::TDeviceEntry& entry, config::TFeatureFlags flags, const SeamGuard& guard) {
    std::uint8_t list[config::ConfigParameterListLength];
    config::BuildConfigParameterList(flags, list);
    // The list's length before the write is the index at which the write's first command will
    // appear.
    const std::size_t before = guard.Sent().size();
    const int written = config::WriteConfigPage(entry, list, config::ConfigParameterListLength, 1);
    Findings findings;
    const auto& sent = guard.Sent();
    // The size test comes first, since a write that sent nothing leaves no element at this index;
    // the path below is likewise read only when sentWrite holds.
    const bool sentWrite = sent.size() > before && IsPageWrite(sent[before]);
    if (!sentWrite || sent[before].path != entry.DevicePath) {
        findings.push_back("the page write did not go to the entry's path as one MODE SELECT");
    } else if (written != 0 && !sent[before].result.Succeeded()) {
        findings.push_back("a page write reported as done although its MODE SELECT failed");
    }
    std::uint8_t page[config::ConfigReadLength] = {};
    config::ReadConfigPage(entry, page, config::ConfigReadLength, 0);
    return findings;
}

}  // namespace

bool IsPageWrite(const SentCommand& command) { return !command.cdb.empty() && command.cdb[0] == 0x15; }

Findings WorkOutDevices(const device::TDeviceEntry* table, int count, const SeamGuard& guard) {
    Findings findings;
    for (int index = 0; index < count; ++index) {
        const selection::TSelection selected = selection::SelectDevice(
            table[index], selection::FlashPolicy::Prepare, [](const auto&) { return std::optional<std::int32_t>(0); });
        const config::TFeatureFlags flags = selected.Page && selected.Page->Ok ? selected.Page->Flags() : 0;
        // The XOR flips one flag, so the flags written differ from those read; without a good page
        // they are FlagDisableUasp alone.
        Append(findings, WriteAndReadBack(table[index], static_cast<config::TFeatureFlags>(flags ^ config::FlagDisableUasp), guard));
    }
    for (int index = 0; index < count; ++index) {
        if (table[index].IsPacketDevice != 0) transport::LeaveVendorMode(table[index]);
    }
    return findings;
}

Findings DiscoverAndWorkOut(platform::CommandChannel& channel, platform::WindowsSystem& system) {
    SeamGuard guard(channel, system);
    const platform::ScopedBackend installed(guard, guard);
    std::vector<device::TDeviceEntry> table(device::MaxDevices);
    const int count = discovery::DiscoverDevices(table.data());
    Findings findings = TableProblems(table.data(), count, guard);
    if (findings.empty()) Append(findings, WorkOutDevices(table.data(), count, guard));
    Append(findings, guard.Problems(true));
    return findings;
}

}  // namespace qx::fuzz
