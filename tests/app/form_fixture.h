#pragma once
// The main window on a simulated PC, headless: the form's logic runs on
// control state alone, and error boxes are recorded.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/widgets/headless_backend.h"
#include "support/sim_fixture.h"

namespace qx::app {

inline constexpr const char* DiskPath = "\\\\?\\usbstor#disk&ven_qx&prod_ssd#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
inline constexpr const char* OtherDiskPath = "\\\\?\\usbstor#disk&ven_qx&prod_ssd#2#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";

// The texts and colours a status edit can show.
struct Shown {
    std::string text;
    widgets::TColor color;
    friend bool operator==(const Shown&, const Shown&) = default;
};

inline const Shown Enabled{"Enabled!! ", widgets::clRed};
inline const Shown Disabled{"Disabled!", widgets::clGreen};
inline const Shown CantDetect{"Can't detect!!", widgets::clRed};

inline Shown ShownIn(const widgets::TEdit& edit) { return {edit.Text(), edit.Font().Color}; }

inline TDeviceEntry EntryAt(const char* path) {
    TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, path);
    return entry;
}

// A scenario whose disk paths DiskPath and OtherDiskPath lead to bridges
// "b" and "c".
inline std::string TwoDiskScenario(const std::string& bridgeB, const std::string& bridgeC = "{}") {
    return R"({"bridges": {"b": )" + bridgeB + R"(, "c": )" + bridgeC + R"(},
        "devices": [
          {"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx&prod_ssd#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", "bridge": "b"},
          {"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx&prod_ssd#2#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}", "bridge": "c"}]})";
}

class FormOnPc {
public:
    explicit FormOnPc(const std::string& scenarioJson) : pc(scenarioJson), application(backend) {
        application.SetTitle("QX Transfer Control");
        application.CreateForm(form);
    }

    // Puts `entries` into the device table and the list as a refresh leaves
    // them, with the first selected, without running discovery.
    void ListEntries(const std::vector<TDeviceEntry>& entries) {
        std::memset(form->Devices, 0, sizeof form->Devices);
        form->DeviceList->ClearItems();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            form->Devices[index] = entries[index];
            form->DeviceList->AddItem(entries[index].DevicePath);
        }
        form->DeviceCount = static_cast<int>(entries.size());
        form->DeviceList->SetItemIndex(0);
    }

    // Five status edits in the order the flags are processed.
    [[nodiscard]] std::vector<Shown> StatusEdits() const {
        return {ShownIn(*form->APStatusedt), ShownIn(*form->U1U2Statusedt), ShownIn(*form->UASStatusedt),
                ShownIn(*form->CDROMStatusedt), ShownIn(*form->SESStatusedt)};
    }
    // The five feature boxes as a flag byte.
    [[nodiscard]] int BoxFlags() const {
        return (form->DisAPchk->Checked() ? 0x80 : 0) | (form->DisU1U2chk->Checked() ? 0x20 : 0) |
               (form->DisUASPchk->Checked() ? 0x10 : 0) | (form->DisCDROMchk->Checked() ? 0x02 : 0) |
               (form->DisSESchk->Checked() ? 0x01 : 0);
    }
    // What the device at `path` received, CDBs as hex text.
    [[nodiscard]] std::vector<std::string> CdbsTo(const std::string& path) {
        std::vector<std::string> cdbs;
        for (const auto& command : pc->Log()) {
            if (command.path == path) cdbs.push_back(testing::SimulatedPc::Hex(command.cdb));
        }
        return cdbs;
    }

    testing::SimulatedPc pc;
    widgets::HeadlessBackend backend;
    widgets::TApplication application;
    TForm1* form = nullptr;
};

// The status a flag byte shows, row by row.
inline std::vector<Shown> StatusFor(int flags) {
    std::vector<Shown> shown;
    for (int bit : {0x80, 0x20, 0x10, 0x02, 0x01}) shown.push_back((flags & bit) ? Enabled : Disabled);
    return shown;
}

}  // namespace qx::app
