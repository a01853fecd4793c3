/*
 * Drives the main form with events drawn from the fuzzer's bytes and collects whatever the checks
 * object to. The event choice and the simulated PC draw on the same input, so inserting a read
 * anywhere shifts the meaning of the bytes after it. WindowRun shows the form, then draws,
 * performs and checks one event at a time until something is found, the input ends or the cap is
 * reached. Closing the program comes last, before the final look at the guard's record and the
 * error boxes.
 */
#include <memory>
#include <string>

#include "app/main_form.h"
#include "app/widgets/headless_backend.h"
#include "platform/backend.h"
#include "platform/bridge_turn.h"
#include "platform/silent_path_channel.h"
#include "fuzz/harnesses.h"
#include "fuzz/random_reply_pc.h"
#include "fuzz/window_checks.h"

namespace qx::fuzz {
namespace {

using app::TForm1;

constexpr int MaxEvents = 16;

enum class Event { Refresh, Select, SetIndexFromOutside, TypeKey, Paste, Run, ToggleBox, DeviceChange, Count };

// Another program (or the user on the other side of a paste) set the text;
// the conversion error it may cause is one error box the window shows.
bool IsConversionError(const widgets::HeadlessBackend::ErrorBox& box) {
    return box.text.find("is not a valid integer value") != std::string::npos;
}

// The other: a named mutex the system would not give, after which nothing is sent.
bool IsTurnUnavailable(const widgets::HeadlessBackend::ErrorBox& box) {
    return box.text == app::TurnUnavailableText(platform::GlobalTurnMutexName) ||
           box.text == app::TurnUnavailableText(platform::LocalTurnMutexName);
}

class WindowRun {
public:
    explicit WindowRun(FuzzInput& input)
        : input_(input), pc_(input), guard_(pc_, pc_), skipsSilentDevices_(guard_),
          installed_(skipsSilentDevices_, guard_) {
        application_ = std::make_unique<widgets::TApplication>(widgets_);
        application_->SetTitle("QX Transfer Control");
        application_->CreateForm(form_);
    }

    Findings Run() {
        Findings findings = Deliver(Event::Refresh, [&] { form_->Show(); });
        // A finding ends the loop, but the closing steps below still run and may add more.
        for (int n = 0; n < MaxEvents && findings.empty() && !input_.Exhausted(); ++n) {
            const auto event = static_cast<Event>(input_.Below(static_cast<std::uint32_t>(Event::Count)));
            Append(findings, Deliver(event, [&] { Perform(event); }));
        }
        application_.reset();  // the program ends: flagged bridges leave vendor mode
        Append(findings, guard_.Problems(true));
        for (const auto& box : widgets_.ErrorBoxes()) {
            if (!IsConversionError(box) && !IsTurnUnavailable(box)) findings.push_back("an error box: \"" + box.text + "\"");
        }
        return findings;
    }

private:
    template <typename Action>
    Findings Deliver(Event event, Action action) {
        // This and the selection are taken before the action, which may change both: the write
        // check needs to know where this event's commands begin and which device was chosen when
        // it began.
        const std::size_t firstCommand = guard_.Sent().size();
        const int index = form_->DeviceList->ItemIndex();
        const std::string selected = index >= 0 && index < app::MaxDevices ? form_->Devices[index].DevicePath : "";
        application_->DeliverEvent(action);
        Findings findings = std::move(eventFindings_);
        // A moved-from container has no promised content; clearing it makes it empty for the next
        // event.
        eventFindings_.clear();
        Append(findings, WindowProblems(*form_, guard_));
        Append(findings, PageWriteProblems(*form_, guard_, firstCommand, event == Event::Run, selected));
        return findings;
    }

    void Perform(Event event) {
        switch (event) {
            case Event::Refresh: form_->RefreshBtn->Click(); break;
            case Event::Select:
                if (form_->DeviceList->Enabled()) {
                    const auto items = static_cast<std::uint32_t>(form_->DeviceList->Items().size());
                    // Below excludes its bound: with 3 items it gives 0 to 3, so the index runs
                    // from -1 (nothing selected) to 2.
                    form_->DeviceList->UserSelected(static_cast<int>(input_.Below(items + 1)) - 1);
                }
                break;
            case Event::SetIndexFromOutside:
                // Neither the Enabled test nor the item count limits this one: -1 to 65534, so
                // indexes far past the list's end occur too.
                form_->DeviceList->SetItemIndex(static_cast<int>(input_.U16()) - 1);
                break;
            case Event::TypeKey: {
                const char key = form_->PCfieldlbledt->KeyPress(static_cast<char>(input_.Byte()));
                // KeyPress hands back the key it let through, '\0' for none; it is entered only
                // into an empty field.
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
                // A choice of 0 to 4 takes that table entry, 2 giving 0x0007; 5 to 255 draws 32
                // more bits instead.
                message.WParam = choice < std::size(Common) ? Common[choice] : input_.U32();
                form_->Dispatch(message);
                if (message.Result != 0) eventFindings_.push_back("WM_DEVICECHANGE answered with a result other than 0");
                // The burst is over: the settling timer fires, if the broadcast started it.
                if (form_->TimerRunning(app::RefreshTimerId)) {
                    // Dispatched inside the same delivery, so the checks in Deliver cover what the
                    // tick does too.
                    widgets::TMessage tick{widgets::WmTimer, app::RefreshTimerId, 0, 0};
                    form_->Dispatch(tick);
                }
                break;
            }
            case Event::Count: break;
        }
    }

    // The order of these members matters: the guard is built on pc_, the silent-path channel on
    // the guard, and installed_ on both. Destruction runs backwards, so the application is gone
    // before the previous backend returns.
    FuzzInput& input_;
    RandomReplyPc pc_;
    SeamGuard guard_;
    platform::SilentPathChannel skipsSilentDevices_;  // as the window's entry point installs it
    platform::ScopedBackend installed_;
    widgets::HeadlessBackend widgets_;
    std::unique_ptr<widgets::TApplication> application_;
    TForm1* form_ = nullptr;
    // Filled by Perform, which returns nothing, and collected by Deliver after the action.
    Findings eventFindings_;
};

}  // namespace

Findings RunWindowEvents(const std::uint8_t* data, std::size_t size) {
    FuzzInput input(data, size);
    WindowRun run(input);
    return run.Run();
}

}  // namespace qx::fuzz
