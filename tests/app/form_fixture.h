#pragma once
// The main window on a simulated PC, headless: the form's logic runs on
// control state alone, and error boxes are recorded.

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/main_form.h"
#include "app/widgets/headless_backend.h"
#include "discovery/device_list_line.h"
#include "support/sim_fixture.h"

namespace qx::app {

// The disk interface path of simulated bridge number `n`.
inline std::string DiskPath(int n) {
    return "\\\\?\\usbstor#disk&ven_qx&prod_ssd#" + std::to_string(n) + "#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
}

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

inline TDeviceEntry EntryAt(const std::string& path) {
    TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, path.c_str());
    return entry;
}

// A scenario with one bridge "b<n>" behind DiskPath(n) per firmware given.
inline std::string DisksScenario(const std::vector<std::string>& bridges) {
    std::string names, devices;
    for (std::size_t n = 0; n < bridges.size(); ++n) {
        std::string escaped;
        for (char c : DiskPath(static_cast<int>(n))) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        names += (n ? ", " : "") + std::string("\"b") + std::to_string(n) + "\": " + bridges[n];
        devices += (n ? ", " : "") + std::string(R"({"class": "disk", "path": ")") + escaped + R"(", "bridge": "b)" +
                   std::to_string(n) + "\"}";
    }
    return "{\"bridges\": {" + names + "}, \"devices\": [" + devices + "]}";
}

class FormOnPc {
public:
    explicit FormOnPc(const std::string& scenarioJson)
        : pc(scenarioJson), application(std::make_unique<widgets::TApplication>(backend)) {
        application->SetTitle("QX Transfer Control");
        application->CreateForm(form);
    }

    // Program end: the application destroys the window.
    void DestroyWindow() {
        application.reset();
        form = nullptr;
    }

    // Puts `entries` into the device table and the list as a refresh leaves
    // them, with the first selected, without running discovery.
    void ListEntries(const std::vector<TDeviceEntry>& entries) {
        std::memset(form->Devices, 0, sizeof form->Devices);
        form->DeviceList->ClearItems();
        for (std::size_t index = 0; index < entries.size(); ++index) {
            form->Devices[index] = entries[index];
            form->DeviceList->AddItem(discovery::DeviceListLine(entries[index]));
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
    std::unique_ptr<widgets::TApplication> application;
    TForm1* form = nullptr;
};

// The status a flag byte shows, row by row.
inline std::vector<Shown> StatusFor(int flags) {
    std::vector<Shown> shown;
    for (int bit : {0x80, 0x20, 0x10, 0x02, 0x01}) shown.push_back((flags & bit) ? Enabled : Disabled);
    return shown;
}

}  // namespace qx::app
