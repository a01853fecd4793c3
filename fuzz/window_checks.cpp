/*
 * Compares what the window shows with its device table and with the commands the guard recorded.
 * WindowProblems looks at the state as it stands and hands the entries in use to TableProblems.
 * PageWriteProblems looks at one handler's commands, so the caller must note the size of the
 * guard's list before the handler runs and pass it as firstCommand.
 */
#include "fuzz/window_checks.h"

#include <algorithm>
#include <cstring>

#include "discovery/device_list_line.h"
#include "fuzz/device_workout.h"
#include "fuzz/table_checks.h"

namespace qx::fuzz {
namespace {

using app::TForm1;

bool Shows(const widgets::TEdit& edit, const char* text, widgets::TColor color) {
    return edit.Text() == text && edit.Font().Color == color;
}

bool StatusWellFormed(const widgets::TEdit& edit) {
    // An empty edit passes in whatever colour; a text must come with its own colour.
    return edit.Text().empty() || Shows(edit, "Enabled!! ", widgets::clRed) ||
           Shows(edit, "Disabled!", widgets::clGreen) || Shows(edit, "Can't detect!!", widgets::clRed);
}

bool IsZero(const app::TDeviceEntry& entry) {
    static const app::TDeviceEntry zero{};
    // Compares the whole entry, so old characters left behind a terminator count as not zero.
    return std::memcmp(&entry, &zero, sizeof entry) == 0;
}

}  // namespace

Findings WindowProblems(const TForm1& form, const SeamGuard& guard) {
    // Must come first, because the count is used below as an offset into the table. A full table
    // leaves an empty range there, which passes.
    if (form.DeviceCount < 0 || form.DeviceCount > app::MaxDevices) return {"DeviceCount out of range"};
    Findings findings = TableProblems(form.Devices, form.DeviceCount, guard);
    if (!std::all_of(form.Devices + form.DeviceCount, form.Devices + app::MaxDevices, IsZero)) {
        findings.push_back("an entry past DeviceCount is not zero");
    }
    const auto& items = form.DeviceList->Items();
    const bool noDevice = items.size() == 1 && items[0] == discovery::NoDeviceLine && !form.DeviceList->Enabled();
    const bool listed = form.DeviceCount > 0 && static_cast<int>(items.size()) == form.DeviceCount &&
                        form.DeviceList->Enabled();
    // With no devices, a list without lines is accepted as well as the disabled one with the
    // no-device line. Otherwise the list must be enabled and have as many lines as the table has
    // entries.
    if (!(form.DeviceCount == 0 ? noDevice || items.empty() : listed)) {
        findings.push_back("the list does not show the table");
    }
    for (const widgets::TEdit* edit :
         {form.APStatusedt, form.U1U2Statusedt, form.UASStatusedt, form.CDROMStatusedt, form.SESStatusedt}) {
        if (!StatusWellFormed(*edit)) findings.push_back("a status edit shows \"" + edit->Text() + "\"");
    }
    const widgets::TEdit& run = *form.RunStatusedt;
    if (!(run.Text().empty() || Shows(run, "Run done.", widgets::clGreen) || Shows(run, "Run Fail!!", widgets::clRed))) {
        findings.push_back("Run's outcome shows \"" + run.Text() + "\"");
    }
    return findings;
}

Findings PageWriteProblems(const TForm1& form, const SeamGuard& guard, std::size_t firstCommand, bool runEvent,
                           const std::string& selectedPath) {
    int writes = 0;
    bool failed = false;
    for (std::size_t i = firstCommand; i < guard.Sent().size(); ++i) {
        const SentCommand& command = guard.Sent()[i];
        if (!IsPageWrite(command)) continue;
        ++writes;
        // Holds the outcome of the latest write, and is used only once more than one write has
        // been ruled out.
        failed = !command.result.Succeeded();
        if (command.path != selectedPath) return {"a page write to another path than the selected entry's"};
    }
    // Outside Run the outcome text is not looked at, since it may be left from an earlier Run.
    if (!runEvent) return writes > 0 ? Findings{"a page write outside Run"} : Findings{};
    if (writes > 1) return {"Run wrote the page more than once"};
    const std::string& outcome = form.RunStatusedt->Text();
    // "Run done." needs a write that succeeded, so showing it with no write is a finding. Run may
    // send no write if it shows anything else.
    if (outcome == "Run done." && (writes == 0 || failed)) return {"\"Run done.\" although the page write failed"};
    // After exactly one write the text must match its result; an empty outcome is a finding too.
    if (writes == 1 && outcome != (failed ? "Run Fail!!" : "Run done.")) return {"Run shows the wrong outcome"};
    return {};
}

}  // namespace qx::fuzz
