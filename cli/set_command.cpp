#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/dry_run_channel.h"
#include "cli/features.h"
#include "discovery/platform/backend.h"

namespace qx::cli {
namespace {

struct PageWrite {
    std::vector<std::uint8_t> cdb;
    std::vector<std::uint8_t> parameterList;
    bool ok = false;
};

// Writes the page, or with `dryRun` only learns what the write would send.
PageWrite WritePage(const discovery::TDeviceEntry& entry, config::TFeatureFlags flags, bool savePages, bool dryRun) {
    std::uint8_t list[config::ConfigParameterListLength];
    config::BuildConfigParameterList(flags, list);
    DryRunChannel held;
    {
        platform::ScopedBackend keep(held, platform::System());
        config::WriteConfigPage(entry, list, config::ConfigParameterListLength, savePages ? 1 : 0);
    }
    PageWrite write{held.Held().at(0).cdb, held.Held().at(0).dataOut, false};
    if (!dryRun) write.ok = config::WriteConfigPage(entry, list, config::ConfigParameterListLength, savePages ? 1 : 0) != 0;
    return write;
}

}  // namespace

ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = FindDevice(devices, invocation.device, report, status);
    if (!index) return status;
    const discovery::TDeviceEntry& entry = devices.Entry(*index);
    ShowDevice(devices, *index, report);
    nlohmann::json& document = report.Document();
    document["dry_run"] = invocation.dryRun;
    document["save_pages"] = !invocation.noSave;
    document["page_control"] = invocation.pageControl;

    const Selection selection = SelectDevice(entry, invocation.pageControl, !invocation.dryRun);
    document["chip_code"] = selection.chip;
    document["flash_prepared"] = selection.flashPrepared;
    if (!selection.flags) {
        return report.Fail(ExitStatus::DeviceFailed, "reading the configuration page failed; nothing was written");
    }
    // Only the five feature bits travel, as in the window's Run.
    const config::TFeatureFlags before = *selection.flags;
    const config::TFeatureFlags wanted =
        ApplyFeatureChanges(static_cast<config::TFeatureFlags>(before & AllFeatureFlags), invocation.changes);
    report.Line("flags before: " + FlagByteText(before));
    document["flags_before"] = before;
    document["written_flags"] = wanted;

    const PageWrite write = WritePage(entry, wanted, !invocation.noSave, invocation.dryRun);
    report.Line(std::string(invocation.dryRun ? "would send" : "sent") + ": MODE SELECT(6) [" + HexBytes(write.cdb) +
                "] parameter list [" + HexBytes(write.parameterList) + "]");
    document["mode_select_cdb"] = HexBytes(write.cdb);
    document["parameter_list"] = HexBytes(write.parameterList);
    if (invocation.dryRun) {
        ShowStatus(selection.chip, before, report);
        return ExitStatus::Done;
    }
    document["write_ok"] = write.ok;

    // Read back whatever the write's outcome, so the output shows what the bridge now holds.
    const std::optional<config::TFeatureFlags> after = ReadFeatureFlags(entry, 0);
    document["read_back_ok"] = after.has_value();
    if (after) ShowStatus(selection.chip, *after, report);
    if (!write.ok) return report.Fail(ExitStatus::DeviceFailed, "writing the configuration page failed");
    if (!after) return report.Fail(ExitStatus::DeviceFailed, "reading the configuration page back failed");
    if (*after != wanted) {
        return report.Fail(ExitStatus::DeviceFailed, "the bridge holds flags " + FlagByteText(*after) + " after " +
                                                         FlagByteText(wanted) + " was written");
    }
    return ExitStatus::Done;
}

}  // namespace qx::cli
