#include "cli/command_support.h"
#include "cli/commands.h"

namespace qx::cli {

ExitStatus RunStatus(const DeviceTable& devices, const Invocation& invocation, Report& report) {
    ExitStatus status = ExitStatus::Done;
    const std::optional<int> index = FindDevice(devices, invocation.device, report, status);
    if (!index) return status;
    ShowDevice(devices, *index, report);

    const Selection selection = SelectDevice(devices.Entry(*index), invocation.pageControl, true);
    report.Document()["chip_code"] = selection.chip;
    report.Document()["flash_prepared"] = selection.flashPrepared;
    report.Document()["page_control"] = invocation.pageControl;
    if (!selection.flags) return report.Fail(ExitStatus::DeviceFailed, "reading the configuration page failed");
    ShowStatus(selection.chip, *selection.flags, report);
    return ExitStatus::Done;
}

}  // namespace qx::cli
