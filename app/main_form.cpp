#include "app/main_form.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "app/widgets/convert.h"
#include "discovery/device_list_line.h"
#include "discovery/discovery_mutex.h"
#include "platform/backend.h"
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

}  // namespace

TForm1::TForm1(widgets::TApplication& Owner) : TForm(Owner, "TForm1", "Form1") {
    CreateControls();
    std::memset(Devices, 0, sizeof Devices);
    DeviceCount = 0;
}

TForm1::~TForm1() {
    const ActionScope action;
    for (int index = 0; index < DeviceCount; ++index) {
        if (Devices[index].IsPacketDevice != 0) transport::LeaveVendorMode(Devices[index]);
    }
    if (Form1 == this) Form1 = nullptr;
}

void TForm1::Dispatch(widgets::TMessage& Message) {
    if (Message.Msg == WmDeviceChange) {
        WMDeviceChange(Message);
        return;
    }
    TForm::Dispatch(Message);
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
    if (Message.WParam == DbtDeviceArrival || Message.WParam == DbtDeviceRemoveComplete) RefreshBtnClick(RefreshBtn);
}

void TForm1::RefreshBtnClick(widgets::TObject*) {
    const ActionScope action;
    RunStatusedt->Clear();
    DeviceCount = 0;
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
    for (int index = 0; index < DeviceCount; ++index) DeviceList->AddItem(discovery::DeviceListLine(Devices[index]));
    DeviceList->SetEnabled(true);
    DeviceList->SetItemIndex(0);
    ShowSelectedDevice();

    const selection::TPageRead page = selection::ReadPage(SelectedEntry(), PageControlValue());
    if (page.Ok) {
        ShowFeatureStatus(page.ModeData);
    } else {
        ShowCantDetect();
    }
}

void TForm1::ShowNoDevice() {
    DeviceList->ClearItems();
    DeviceList->AddItem(discovery::NoDeviceLine);
    DeviceList->SetItemIndex(0);
    DeviceList->SetEnabled(false);
    std::memset(Devices, 0, sizeof Devices);
    for (const FeatureControls& row : FeatureTable()) row.Status->Clear();
}

void TForm1::DeviceListChange(widgets::TObject*) {
    const ActionScope action;
    ShowSelectedDevice();
}

void TForm1::ShowSelectedDevice() {
    // The selection releases the flash and the Run writes the page: the tool
    // takes the same mutex for its whole run, so neither cuts the other's in two.
    const discovery::DiscoveryMutexHold turn;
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
    BoxesReadFrom = SelectedEntry().DevicePath;
}

void TForm1::RunBtnClick(widgets::TObject*) {
    const discovery::DiscoveryMutexHold turn;  // see ShowSelectedDevice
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

    const TDeviceEntry& entry = SelectedEntry();
    // The hidden boxes carry the flags of whichever device was last read.
    // After a failed read of this one they are another bridge's flags, and
    // writing them would put that bridge's configuration on this one; so
    // nothing is sent. Reading this bridge's page here and writing after it
    // would change flags the user was never shown.
    if (BoxesReadFrom != entry.DevicePath) {
        ShowRunOutcome(false);
        return;
    }
    const int written = config::WriteConfigPage(entry, parameterList, config::ConfigParameterListLength, savePages);
    const selection::TPageRead page = selection::ReadPage(entry, pageControl);
    if (page.Ok) ShowFeatureStatus(page.ModeData);
    ShowRunOutcome(written != 0);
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
