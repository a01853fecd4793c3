#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/widgets/headless_backend.h"
#include "discovery/device_list_line.h"
#include "discovery/platform/backend.h"
#include "fuzz/device_workout.h"
#include "fuzz/harnesses.h"
#include "fuzz/random_reply_pc.h"
#include "fuzz/table_checks.h"

namespace qx::fuzz {
namespace {

using app::TForm1;

constexpr int MaxEvents = 16;

enum class Event { Refresh, Select, SetIndexFromOutside, TypeKey, Paste, Run, ToggleBox, DeviceChange, Count };

bool Shows(const widgets::TEdit& edit, const char* text, widgets::TColor color) {
    return edit.Text() == text && edit.Font().Color == color;
}

bool StatusWellFormed(const widgets::TEdit& edit) {
    return edit.Text().empty() || Shows(edit, "Enabled!! ", widgets::clRed) ||
           Shows(edit, "Disabled!", widgets::clGreen) || Shows(edit, "Can't detect!!", widgets::clRed);
}

bool IsZero(const app::TDeviceEntry& entry) {
    static const app::TDeviceEntry zero{};
    return std::memcmp(&entry, &zero, sizeof entry) == 0;
}

// The state every handler leaves: the table and the list agree, the status
// edits show one of their texts in its colour.
Findings WindowProblems(const TForm1& form, const SeamGuard& guard) {
    if (form.DeviceCount < 0 || form.DeviceCount > app::MaxDevices) return {"DeviceCount out of range"};
    Findings findings = TableProblems(form.Devices, form.DeviceCount, guard);
    if (!std::all_of(form.Devices + form.DeviceCount, form.Devices + app::MaxDevices, IsZero)) {
        findings.push_back("an entry past DeviceCount is not zero");
    }
    const auto& items = form.DeviceList->Items();
    const bool noDevice = items.size() == 1 && items[0] == discovery::NoDeviceLine && !form.DeviceList->Enabled();
    const bool listed = form.DeviceCount > 0 && static_cast<int>(items.size()) == form.DeviceCount &&
                        form.DeviceList->Enabled();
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

// Only Run writes the page: once, to the selected entry, and "Run done."
// only when that write succeeded.
Findings PageWriteProblems(const TForm1& form, const SeamGuard& guard, std::size_t firstCommand, Event event,
                           const std::string& selectedPath) {
    int writes = 0;
    bool failed = false;
    for (std::size_t i = firstCommand; i < guard.Sent().size(); ++i) {
        const SentCommand& command = guard.Sent()[i];
        if (!IsPageWrite(command)) continue;
        ++writes;
        failed = !command.result.Succeeded();
        if (command.path != selectedPath) return {"a page write to another path than the selected entry's"};
    }
    if (writes > 0 && event != Event::Run) return {"a page write outside Run"};
    if (writes > 1) return {"Run wrote the page more than once"};
    const std::string& outcome = form.RunStatusedt->Text();
    if (outcome == "Run done." && (writes == 0 || failed)) return {"\"Run done.\" although the page write failed"};
    if (writes == 1 && outcome != (failed ? "Run Fail!!" : "Run done.")) return {"Run shows the wrong outcome"};
    return {};
}

// Another program (or the user on the other side of a paste) set the text;
// the conversion error it may cause is the one error box the window shows.
bool IsConversionError(const widgets::HeadlessBackend::ErrorBox& box) {
    return box.text.find("is not a valid integer value") != std::string::npos;
}

class WindowRun {
public:
    explicit WindowRun(FuzzInput& input) : input_(input), pc_(input), guard_(pc_, pc_), installed_(guard_, guard_) {
        application_ = std::make_unique<widgets::TApplication>(widgets_);
        application_->SetTitle("QX Transfer Control");
        application_->CreateForm(form_);
    }

    Findings Run() {
        Findings findings = Deliver(Event::Refresh, [&] { form_->Show(); });
        for (int n = 0; n < MaxEvents && findings.empty() && !input_.Exhausted(); ++n) {
            const auto event = static_cast<Event>(input_.Below(static_cast<std::uint32_t>(Event::Count)));
            Append(findings, Deliver(event, [&] { Perform(event); }));
        }
        application_.reset();  // the program ends: flagged bridges leave vendor mode
        Append(findings, guard_.Problems(true));
        for (const auto& box : widgets_.ErrorBoxes()) {
            if (!IsConversionError(box)) findings.push_back("an error box: \"" + box.text + "\"");
        }
        return findings;
    }

private:
    template <typename Action>
    Findings Deliver(Event event, Action action) {
        const std::size_t firstCommand = guard_.Sent().size();
        const int index = form_->DeviceList->ItemIndex();
        const std::string selected = index >= 0 && index < app::MaxDevices ? form_->Devices[index].DevicePath : "";
        application_->DeliverEvent(action);
        Findings findings = std::move(eventFindings_);
        eventFindings_.clear();
        Append(findings, WindowProblems(*form_, guard_));
        Append(findings, PageWriteProblems(*form_, guard_, firstCommand, event, selected));
        return findings;
    }

    void Perform(Event event) {
        switch (event) {
            case Event::Refresh: form_->RefreshBtn->Click(); break;
            case Event::Select:
                if (form_->DeviceList->Enabled()) {
                    const auto items = static_cast<std::uint32_t>(form_->DeviceList->Items().size());
                    form_->DeviceList->UserSelected(static_cast<int>(input_.Below(items + 1)) - 1);
                }
                break;
            case Event::SetIndexFromOutside:
                form_->DeviceList->SetItemIndex(static_cast<int>(input_.U16()) - 1);
                break;
            case Event::TypeKey: {
                const char key = form_->PCfieldlbledt->KeyPress(static_cast<char>(input_.Byte()));
                if (key != '\0' && form_->PCfieldlbledt->Text().empty()) form_->PCfieldlbledt->UserEdited(std::string(1, key));
                break;
            }
            case Event::Paste: form_->PCfieldlbledt->UserEdited(input_.Text(1)); break;
            case Event::Run: form_->RunBtn->Click(); break;
            case Event::ToggleBox: {
                widgets::TCheckBox* boxes[] = {form_->DisAPchk,    form_->DisU1U2chk, form_->DisUASPchk,
                                               form_->DisCDROMchk, form_->DisSESchk,  form_->SPbitchk};
                widgets::TCheckBox* box = boxes[input_.Below(std::size(boxes))];
                box->UserToggled(!box->Checked());
                break;
            }
            case Event::DeviceChange: {
                constexpr std::uintptr_t Common[] = {0x8000, 0x8004, 0x0007, 0x8001, 0x8003};
                widgets::TMessage message{app::WmDeviceChange, 0, static_cast<std::intptr_t>(input_.U32()), 0};
                const std::uint8_t choice = input_.Byte();
                message.WParam = choice < std::size(Common) ? Common[choice] : input_.U32();
                form_->Dispatch(message);
                if (message.Result != 0) eventFindings_.push_back("WM_DEVICECHANGE answered with a result other than 0");
                break;
            }
            case Event::Count: break;
        }
    }

    FuzzInput& input_;
    RandomReplyPc pc_;
    SeamGuard guard_;
    platform::ScopedBackend installed_;
    widgets::HeadlessBackend widgets_;
    std::unique_ptr<widgets::TApplication> application_;
    TForm1* form_ = nullptr;
    Findings eventFindings_;
};

}  // namespace

Findings RunWindowEvents(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    WindowRun run(input);
    return run.Run();
}

}  // namespace qx::fuzz
