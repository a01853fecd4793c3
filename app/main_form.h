#pragma once
// The main window: the device list, the "Patch FW" option with its status,
// Run with its outcome, and the hidden options laid out beyond the client
// area. It owns the device table of the last refresh for its whole life.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "app/widgets/application.h"
#include "app/widgets/controls.h"
#include "app/widgets/form.h"
#include "config/config_page.h"
#include "device/device_entry.h"
#include "ident/chip_identification.h"

namespace qx::app {

using device::MaxDevices;
using device::TDeviceEntry;

inline constexpr std::uint32_t WmDeviceChange = 0x0219;
inline constexpr std::uintptr_t DbtDeviceArrival = 0x8000;
inline constexpr std::uintptr_t DbtDeviceRemoveComplete = 0x8004;

// A burst of device broadcasts (one plug-in brings a disk, its volumes and a
// CD-ROM) runs one refresh, this long after the last of them.
inline constexpr std::uintptr_t RefreshTimerId = 1;
inline constexpr std::uint32_t RefreshSettleMs = 500;
// How long an action waits for another program to finish with the bridges
// before it gives up; the tool waits as long by default.
inline constexpr std::uint32_t TurnWaitMs = 30000;
// What the Run status shows while the window waits for that program.
inline constexpr const char* WaitingText = "Waiting...";
inline constexpr const char* WaitingCaptionSuffix = " - waiting for another program to finish with the bridges";
// The error box's text when the named mutex `name` can be neither opened nor
// created: the window then sends nothing.
std::string TurnUnavailableText(const std::string& name);

class TForm1 : public widgets::TForm {
public:
    // Builds the window and its controls, then empties the device table.
    explicit TForm1(widgets::TApplication& Owner);
    // Takes every flagged entry of the last table out of vendor mode.
    ~TForm1() override;

    // Device-change broadcasts go to WMDeviceChange and the refresh timer to
    // RefreshTimerTick; the rest to the inherited dispatch.
    void Dispatch(widgets::TMessage& Message) override;

    widgets::TButton* RefreshBtn = nullptr;
    widgets::TComboBox* DeviceList = nullptr;
    widgets::TGroupBox* GroupBox1 = nullptr;
    widgets::TCheckBox* DisAPchk = nullptr;
    widgets::TCheckBox* DisU1U2chk = nullptr;
    widgets::TCheckBox* DisCDROMchk = nullptr;
    widgets::TCheckBox* DisSESchk = nullptr;
    widgets::TEdit* APStatusedt = nullptr;
    widgets::TEdit* U1U2Statusedt = nullptr;
    widgets::TEdit* CDROMStatusedt = nullptr;
    widgets::TEdit* SESStatusedt = nullptr;
    widgets::TButton* RunBtn = nullptr;
    widgets::TEdit* RunStatusedt = nullptr;
    widgets::TGroupBox* GroupBox2 = nullptr;
    widgets::TCheckBox* SPbitchk = nullptr;
    widgets::TLabeledEdit* PCfieldlbledt = nullptr;
    widgets::TLabel* Label1 = nullptr;
    widgets::TCheckBox* DisUASPchk = nullptr;
    widgets::TEdit* UASStatusedt = nullptr;
    std::int32_t DeviceCount = 0;
    ident::TChipCode SelectedChipCode = 0;
    TDeviceEntry Devices[MaxDevices] = {};

    // Sets the caption from the executable's file version, then refreshes.
    void FormShow(widgets::TObject* Sender);
    // Rediscovers the devices, relists them and selects the first.
    void RefreshBtnClick(widgets::TObject* Sender);
    // Starts the refresh timer anew on a device arrival or removal; leaves
    // the result at 0. The refresh runs from the timer, outside the broadcast.
    void WMDeviceChange(widgets::TMessage& Message);
    // Refreshes once the broadcasts have settled, unless an action is under
    // way (its wait handles messages): then the timer fires again later.
    void RefreshTimerTick();
    // Identifies the selected device, prepares its flash if its chip needs
    // it, and shows its configuration page.
    void DeviceListChange(widgets::TObject* Sender);
    // Shows the five feature flags of `modeData`, a page read from the
    // selected entry, in the status edits and check boxes.
    void ShowFeatureStatus(const std::uint8_t* modeData);
    // Writes the page from the check boxes, reads it back, shows the outcome.
    // Sends nothing and shows "Run Fail!!" when the boxes do not hold flags
    // read from the selected bridge since the last refresh.
    void RunBtnClick(widgets::TObject* Sender);
    // Lets only '0' to '3' into the page-control field.
    void PCFieldKeyPress(widgets::TObject* Sender, char& Key);

private:
    struct FeatureControls {
        config::TFeatureFlags Flag;
        widgets::TEdit* Status;
        widgets::TCheckBox* Box;
    };

    // The window and its controls, as the form's design lays them out.
    void CreateControls();
    [[nodiscard]] std::array<FeatureControls, 5> FeatureTable() const;
    // Page control from the hidden field: 0 when empty; throws EConvertError
    // when the text is no decimal number.
    [[nodiscard]] std::int32_t PageControlValue() const;
    [[nodiscard]] const TDeviceEntry& SelectedEntry() const;
    // DeviceListChange's work, also run as part of a refresh.
    void ShowSelectedDevice();
    void ShowCantDetect();
    void ShowNoDevice();
    void ShowRunOutcome(bool written);
    // Runs `work` holding the turn on the bridges, or `refused` when the turn
    // cannot be had; nothing when another action is under way. While another
    // program holds the turn the controls are disabled and the window says
    // it waits. An exception from `work` leaves after the turn is released.
    void OnTurn(const std::function<void()>& work, const std::function<void()>& refused);

    // A bridge as the window tells two apart: its USB device's instance ID
    // and its interface path.
    struct BridgeIdentity {
        std::string ParentId;
        std::string DevicePath;
        friend bool operator==(const BridgeIdentity&, const BridgeIdentity&) = default;
    };
    [[nodiscard]] static BridgeIdentity IdentityOf(const TDeviceEntry& entry);
    // The bridge whose page the feature boxes show; none before the first
    // read after a refresh.
    std::optional<BridgeIdentity> BoxesReadFrom;
    // An action runs: its wait for the turn handles messages, and nothing
    // else may start inside it.
    bool busy_ = false;
};

// The one main window, stored by the application object when it creates it.
extern TForm1* Form1;

}  // namespace qx::app
