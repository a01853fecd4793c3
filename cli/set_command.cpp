#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/features.h"
#include "discovery/platform/hex_text.h"
#include "selection/page_write.h"

namespace qx::cli {
namespace {

std::string Hex(const auto& bytes) { return platform::HexBytes(bytes.data(), bytes.size()); }

// What the careful write read, sent and read back, as far as it got.
void ShowWrite(const selection::TPageWrite& write, bool dryRun, Report& report) {
    nlohmann::json& document = report.Document();
    if (!write.Current.Ok) return;
    report.Line("flags before: " + FlagByteText(write.Current.Flags()));
    document["flags_before"] = write.Current.Flags();
    if (!write.Built()) return;
    report.Line(std::string(dryRun ? "would send" : "sent") + ": MODE SELECT(6) [" + Hex(write.Cdb) +
                "] parameter list [" + Hex(write.ParameterList) + "]");
    document["written_flags"] = write.WrittenFlags;
    document["mode_select_cdb"] = Hex(write.Cdb);
    document["parameter_list"] = Hex(write.ParameterList);
    if (dryRun) {
        ShowFlags(write.Current.Flags(), report);
        return;
    }
    document["write_ok"] = write.WriteOk;
    document["read_back_ok"] = write.ReadBack->Ok;
    if (write.ReadBack->Ok) ShowFlags(write.ReadBack->Flags(), report);
    if (write.Saved) {
        document["saved_read_ok"] = write.Saved->Ok;
        if (write.Saved->Ok) {
            report.Line("saved flags: " + FlagByteText(write.Saved->Flags()));
            document["saved_flags"] = write.Saved->Flags();
        }
    }
}

}  // namespace

ExitStatus RunSet(const DeviceTable& devices, const Invocation& invocation, Report& report) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = ChooseListedDevice(devices, invocation.device, report, status);
    if (!index) return status;
    const discovery::TDeviceEntry& entry = devices.Entry(*index);
    ShowDevice(devices, *index, report);
    nlohmann::json& document = report.Document();
    document["dry_run"] = invocation.dryRun;
    document["save_pages"] = !invocation.noSave;

    // The window has prepared the flash by the time Run is pressed; the page
    // is read by the careful write below, on top of the current values.
    const selection::TSelection selected = selection::SelectDevice(
        entry, invocation.dryRun ? selection::FlashPolicy::Skip : selection::FlashPolicy::Prepare,
        [](const auto&) { return std::optional<std::int32_t>(); });
    ShowChipAndFlash(selected, "dry run", report);
    if (selected.ChipCode == 0 && !invocation.force) {
        return report.Fail(ExitStatus::Usage,
                           "the chip of device " + std::to_string(*index) +
                               " was not identified (chip code 0): it may be no bridge of the family, or one that "
                               "does not answer as one, and its page 0x20 may mean something else; nothing was "
                               "written (--force writes all the same)");
    }

    const selection::TPageWrite write = selection::WriteFeaturesCarefully(
        entry, FlagChangeOf(invocation.changes), !invocation.noSave, invocation.dryRun);
    ShowWrite(write, invocation.dryRun, report);
    const std::string failure = write.Failure();
    if (!failure.empty()) return report.Fail(ExitStatus::DeviceFailed, failure);
    return ExitStatus::Done;
}

}  // namespace qx::cli
