#include "app/main_form.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

#include "app/widgets/convert.h"
#include "discovery/device_list_line.h"
#include "platform/backend.h"
#include "platform/bridge_turn.h"
#include "discovery/refresh.h"
#include "selection/select_device.h"
#include "transport/vendor_commands.h"

namespace qx::app {

using widgets::clGreen;
using widgets::clRed;

TForm1* Form1 = nullptr;

namespace {

constexpr const char* CaptionFormat = "QVA-M731Z8-RX__Firmware__Patch_ v%d.%d.%d.%d";

// Each refresh, selection and Run is one action of the channel: a device
// that timed out twice in a row in it is sent nothing more until the handler
// leaves, also when it leaves through an exception (a page-control text that
// is no number).
class ActionScope {
public:
    ActionScope() = default;
    ~ActionScope() { platform::Channel().EndAction(); }
    ActionScope(const ActionScope&) = delete;
    ActionScope& operator=(const ActionScope&) = delete;
};

// While another program holds the turn: the controls that start an action
// are disabled, so that no click starts one inside the wait, and the window
// says what it waits for. Everything is put back as it was when it ends.
class WaitingDisplay {
public:
    explicit WaitingDisplay(TForm1& form) : form_(form) {}
    ~WaitingDisplay() { End(); }
    WaitingDisplay(const WaitingDisplay&) = delete;
    WaitingDisplay& operator=(const WaitingDisplay&) = delete;

    void Begin() {
        if (shown_) return;
        shown_ = true;
        for (widgets::TControl* control : Controls()) {
            wasEnabled_.push_back(control->Enabled());
            control->SetEnabled(false);
        }
        runText_ = form_.RunStatusedt->Text();
        runColor_ = form_.RunStatusedt->Font().Color;
        caption_ = form_.Caption();
        form_.RunStatusedt->SetFontColor(widgets::clWindowText);
        form_.RunStatusedt->SetText(WaitingText);
        form_.SetCaption(caption_ + WaitingCaptionSuffix);
    }
    void End() {
        if (!shown_) return;
        shown_ = false;
        const std::vector<widgets::TControl*> controls = Controls();
        for (std::size_t index = 0; index < controls.size(); ++index) controls[index]->SetEnabled(wasEnabled_[index]);
        form_.RunStatusedt->SetFontColor(runColor_);
        form_.RunStatusedt->SetText(runText_);
        form_.SetCaption(caption_);
    }

private:
    [[nodiscard]] std::vector<widgets::TControl*> Controls() const {
        return {form_.RefreshBtn, form_.DeviceList, form_.RunBtn, form_.DisUASPchk, form_.DisAPchk,
                form_.DisU1U2chk, form_.DisCDROMchk, form_.DisSESchk, form_.SPbitchk, form_.PCfieldlbledt};
    }

    TForm1& form_;
    bool shown_ = false;
    std::vector<bool> wasEnabled_;
    std::string runText_;
    widgets::TColor runColor_ = widgets::clWindowText;
    std::string caption_;
};

}  // namespace

std::string TurnUnavailableText(const std::string& name) {
    return "The named mutex " + name +
           " cannot be opened or created, so the window cannot take turns with other programs on the bridges. "
           "Nothing was sent.";
}

TForm1::TForm1(widgets::TApplication& Owner) : TForm(Owner, "TForm1", "Form1") {
    CreateControls();
    DeviceNotifications = {platform::GuidDevinterfaceDisk, platform::GuidDevinterfaceCdrom};
    std::memset(Devices, 0, sizeof Devices);
    DeviceCount = 0;
}

// The bridges still in vendor mode leave it under the turn, as every other
// command of the window goes out: a tool that starts as the window closes
// waits for these too.
TForm1::~TForm1() {
    const ActionScope action;
    OnTurn(
        [this] {
            for (int index = 0; index < DeviceCount; ++index) {
                if (Devices[index].IsPacketDevice != 0) transport::LeaveVendorMode(Devices[index]);
            }
        },
        [] {});
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::Dispatch(widgets::TMessage& Message) {
    if (Message.Msg == WmDeviceChange) {
        WMDeviceChange(Message);
        return;
    }
    if (Message.Msg == widgets::WmTimer && Message.WParam == RefreshTimerId) {
        RefreshTimerTick();
        return;
    }
    TForm::Dispatch(Message);
}

void TForm1::OnTurn(const std::function<void()>& work, const std::function<void()>& refused) {
    if (busy_) return;
    busy_ = true;
    std::exception_ptr failed;
    platform::TurnOutcome outcome = platform::TurnOutcome::Held;
    bool tookAbandoned = false;
    std::string nameNotHeld;
    try {
        WaitingDisplay waiting(*this);
        const platform::BridgeTurn turn(TurnWaitMs, {[&waiting] { waiting.Begin(); }, {}});
        waiting.End();
        outcome = turn.Outcome();
        tookAbandoned = turn.TookAbandoned();
        nameNotHeld = turn.NameNotHeld();
        if (turn.Held()) {
            work();
        } else {
            refused();
        }
    } catch (...) {
        failed = std::current_exception();
    }
    busy_ = false;
    // Told once the turn is given back: a box the user has not yet read
    // would otherwise keep the other program waiting.
    widgets::WidgetBackend& boxes = Owner().Backend();
    if (tookAbandoned) {
        boxes.ShowWarningBox(Owner().Title(),
                             "A program ended while it was working on the bridges. A bridge may have been left in "
                             "vendor mode or with its firmware flash unprotected: if one misbehaves, unplug it and "
                             "plug it in again.");
    }
    if (outcome == platform::TurnOutcome::Unavailable) boxes.ShowErrorBox(Owner().Title(), TurnUnavailableText(nameNotHeld));
    if (failed) std::rethrow_exception(failed);
}

void TForm1::FormShow(widgets::TObject*) {
    // Numbers stay 0 when the executable carries no readable version.
    std::uint16_t version[4] = {0, 0, 0, 0};
    if (!platform::System().ExecutableFileVersion(version)) std::fill(std::begin(version), std::end(version), 0);
    char caption[64];
    std::snprintf(caption, sizeof caption, CaptionFormat, version[0], version[1], version[2], version[3]);
    SetCaption(caption);
    RefreshBtnClick(RefreshBtn);
}

void TForm1::WMDeviceChange(widgets::TMessage& Message) {
    if (Message.WParam == DbtDeviceArrival || Message.WParam == DbtDeviceRemoveComplete) {
        SetTimer(RefreshTimerId, RefreshSettleMs);
    }
}

void TForm1::RefreshTimerTick() {
    if (busy_) return;
    KillTimer(RefreshTimerId);
    RefreshBtnClick(RefreshBtn);
}

// Discovery's passes and the page reads all run under one turn: the optical
// pass puts bridges into vendor mode and probes their ports, which a tool
// starting in between would probe at the same time.
void TForm1::RefreshBtnClick(widgets::TObject*) {
    if (busy_) return;
    const ActionScope action;
    RunStatusedt->Clear();
    DeviceCount = 0;
    // Flags read before this refresh may be another bridge's that now sits
    // at the same path (one of the same model, without a serial number, on
    // the same port): Run writes only what is read from here on.
    BoxesReadFrom.reset();
    OnTurn(
        [this] {
            // Broadcasts that came while the refresh waited are covered by it.
            KillTimer(RefreshTimerId);
            // On the heap: 256 entries are too large for a thread's stack to carry safely.
            std::vector<TDeviceEntry> scratch(MaxDevices);
            const int count = discovery::DiscoverDevices(scratch.data());
            if (count == 0) {
                ShowNoDevice();
                return;
            }
            DeviceCount = count;
            std::memset(Devices, 0, sizeof Devices);
            std::copy_n(scratch.begin(), count, Devices);

            DeviceList->ClearItems();
            for (int index = 0; index < DeviceCount; ++index) {
                DeviceList->AddItem(discovery::DeviceListLine(Devices[index]));
            }
            DeviceList->SetEnabled(true);
            DeviceList->SetItemIndex(0);
            ShowSelectedDevice();

            const selection::TPageRead page = selection::ReadPage(SelectedEntry(), PageControlValue());
            if (page.Ok) {
                ShowFeatureStatus(page.ModeData);
            } else {
                ShowCantDetect();
            }
        },
        // The list of before may no longer be true; a refresh that could not
        // look ends as one that found nothing.
        [this] { ShowNoDevice(); });
}

void TForm1::ShowNoDevice() {
    DeviceList->ClearItems();
    DeviceList->AddItem(discovery::NoDeviceLine);
    DeviceList->SetItemIndex(0);
    DeviceList->SetEnabled(false);
    std::memset(Devices, 0, sizeof Devices);
    for (const FeatureControls& row : FeatureTable()) row.Status->Clear();
}

// The selection releases the flash and the Run writes the page: the tool
// holds the turn for its whole run, so neither cuts the other's in two.
void TForm1::DeviceListChange(widgets::TObject*) {
    if (busy_) return;
    const ActionScope action;
    OnTurn([this] { ShowSelectedDevice(); }, [this] { ShowCantDetect(); });
}

void TForm1::ShowSelectedDevice() {
    const selection::TSelection selected =
        selection::SelectDevice(SelectedEntry(), selection::FlashPolicy::Prepare, [this](const auto& soFar) {
            // The chip code stands even when the page-control text is no
            // number and the conversion ends the handler here.
            SelectedChipCode = soFar.ChipCode;
            return std::optional<std::int32_t>(PageControlValue());
        });
    if (selected.Page->Ok) {
        ShowFeatureStatus(selected.Page->ModeData);
    } else {
        ShowCantDetect();
    }
}

void TForm1::ShowFeatureStatus(const std::uint8_t* modeData) {
    const config::TFeatureFlags flags = config::ExtractFeatureFlags(modeData);
    for (const FeatureControls& row : FeatureTable()) {
        const bool set = (flags & row.Flag) != 0;
        row.Status->SetFontColor(set ? clRed : clGreen);
        row.Status->SetText(set ? "Enabled!! " : "Disabled!");
        row.Box->SetChecked(set);
    }
    BoxesReadFrom = IdentityOf(SelectedEntry());
}

TForm1::BridgeIdentity TForm1::IdentityOf(const TDeviceEntry& entry) {
    return {device::FieldText(entry.ParentId), device::FieldText(entry.DevicePath)};
}

void TForm1::RunBtnClick(widgets::TObject*) {
    if (busy_) return;
    const ActionScope action;
    RunStatusedt->Clear();
    config::TFeatureFlags flags = 0;
    for (const FeatureControls& row : FeatureTable()) {
        if (row.Box->Checked()) flags |= row.Flag;
    }
    std::uint8_t parameterList[config::ConfigParameterListLength];
    config::BuildConfigParameterList(flags, parameterList);
    const std::uint8_t savePages = SPbitchk->Checked() ? 1 : 0;
    const std::int32_t pageControl = PageControlValue();

    OnTurn(
        [&] {
            const TDeviceEntry& entry = SelectedEntry();
            // The hidden boxes carry the flags of whichever bridge was last
            // read. After a failed read of this one they are another bridge's
            // flags, and writing them would put that bridge's configuration on
            // this one; so nothing is sent. Reading this bridge's page here
            // and writing after it would change flags the user was never shown.
            if (BoxesReadFrom != IdentityOf(entry)) {
                ShowRunOutcome(false);
                return;
            }
            const int written =
                config::WriteConfigPage(entry, parameterList, config::ConfigParameterListLength, savePages);
            const selection::TPageRead page = selection::ReadPage(entry, pageControl);
            if (page.Ok) ShowFeatureStatus(page.ModeData);
            ShowRunOutcome(written != 0);
        },
        [this] { ShowRunOutcome(false); });
}

void TForm1::ShowRunOutcome(bool written) {
    RunStatusedt->SetFontColor(written ? clGreen : clRed);
    RunStatusedt->SetText(written ? "Run done." : "Run Fail!!");
}

void TForm1::PCFieldKeyPress(widgets::TObject*, char& Key) {
    if (Key < '0' || Key > '3') Key = '\0';
}

std::array<TForm1::FeatureControls, 5> TForm1::FeatureTable() const {
    return {{{config::FlagDisableAutoPower, APStatusedt, DisAPchk},
             {config::FlagDisableU1U2, U1U2Statusedt, DisU1U2chk},
             {config::FlagDisableUasp, UASStatusedt, DisUASPchk},
             {config::FlagDisableCdrom, CDROMStatusedt, DisCDROMchk},
             {config::FlagDisableSes, SESStatusedt, DisSESchk}}};
}

std::int32_t TForm1::PageControlValue() const {
    const std::string& text = PCfieldlbledt->Text();
    return text.empty() ? 0 : widgets::StrToInt(text);
}

const TDeviceEntry& TForm1::SelectedEntry() const {
    // The list always holds one line per table entry; an index from outside
    // (another program can set it through the window) falls back to an empty
    // entry, on which every command fails, rather than reading past the table.
    static const TDeviceEntry empty{};
    const int index = DeviceList->ItemIndex();
    return index >= 0 && index < MaxDevices ? Devices[index] : empty;
}

void TForm1::ShowCantDetect() {
    for (const FeatureControls& row : FeatureTable()) {
        row.Status->SetFontColor(clRed);
        row.Status->SetText("Can't detect!!");
    }
}

}  // namespace qx::app
