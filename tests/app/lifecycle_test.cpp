// Start-up's exception guard and the window's end: flagged entries of the
// last table leave vendor mode.

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "app/simulated/simulated_pc.h"
#include "app/start_up.h"
#include "platform/null_backend.h"
#include "form_fixture.h"

namespace qx::app {
namespace {

// Spelled the way CdbsTo returns commands, as hex bytes parted by spaces, so the wire lists
// compare as plain strings.
constexpr const char* LeaveVendorMode = "FF 04 51 58 AA 00 00 00 00 00 00 00";
constexpr const char* RequestSense = "03 00 00 00 12 00 00 00 00 00 00 00";

// Destroys the window through its application and then reads what each path received. The
// destructor is expected to visit the entries below DeviceCount and to send LeaveVendorMode to
// those whose IsPacketDevice is set.
TEST(TForm1Destructor, TakesFlaggedEntriesOfTheTableOutOfVendorMode) {
    // In the third row entry 2 is flagged, but the count is 2, so only indexes 0 and 1 are visited
    // and path 2 receives nothing. In the last row the refused command is followed by RequestSense
    // on the same path, and the second entry still gets its own command.
    const struct {
        const char* name;
        std::vector<int> packetFlags;  // IsPacketDevice per table entry
        int deviceCount;
        std::vector<std::string> bridges;
        std::vector<std::vector<std::string>> wire;  // per path
    } cases[] = {
        {"empty table", {}, 0, {"{}"}, {{}}},
        {"only the third flagged", {0, 0, 1}, 3, {"{}", "{}", "{}"}, {{}, {}, {LeaveVendorMode}}},
        {"flagged entries past the count are not visited", {1, 0, 1}, 2, {"{}", "{}", "{}"},
         {{LeaveVendorMode}, {}, {}}},
        {"a refused command does not stop the others", {1, 1}, 2,
         {R"({"vendorMode": "reject"})", "{}"}, {{LeaveVendorMode, RequestSense}, {LeaveVendorMode}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormOnPc window(DisksScenario(c.bridges));
        std::vector<TDeviceEntry> entries;
        for (std::size_t n = 0; n < c.packetFlags.size(); ++n) {
            entries.push_back(EntryAt(DiskPath(static_cast<int>(n))));
            entries.back().IsPacketDevice = c.packetFlags[n];
        }
        window.ListEntries(entries);
        // Has to follow ListEntries, which sets the count to the number of entries. Without this
        // line the row with flags 1, 0, 1 would run with a count of 3 and its third path would be
        // sent a command.
        window.form->DeviceCount = c.deviceCount;

        // The log belongs to window.pc, which outlives the form, so it can still be read after
        // this.
        window.DestroyWindow();

        for (std::size_t n = 0; n < c.wire.size(); ++n) EXPECT_EQ(window.CdbsTo(DiskPath(static_cast<int>(n))), c.wire[n]);
        // The per-path checks can't notice a command sent to some other path, so the total is
        // compared too: the last row allows 2 + 1 = 3 commands.
        EXPECT_EQ(window.pc->Log().size(), [&] {
            std::size_t total = 0;
            for (const auto& commands : c.wire) total += commands.size();
            return total;
        }());
    }
}

// Passes RunMainWindow a callable that throws. Either way it returns 0 and records one error box:
// a widgets::Exception shows its own message, while another standard exception leaves the text
// empty.
TEST(RunMainWindow, AnErrorDuringStartUpIsShownCaptionedWithTheTitle) {
    const struct {
        std::function<void()> failure;
        std::string shown;
    } cases[] = {
        {[] { throw widgets::Exception("The simulated PC cannot be set up"); }, "The simulated PC cannot be set up"},
        {[] { throw std::runtime_error("not of the widget layer"); }, ""},
    };
    for (const auto& c : cases) {
        widgets::HeadlessBackend backend;
        widgets::TApplication application(backend);
        // Form1 is global and outlives a row, so it is cleared here to keep an older value from
        // deciding the check after the call.
        Form1 = nullptr;
        EXPECT_EQ(RunMainWindow(application, c.failure), 0);
        EXPECT_EQ(backend.ErrorBoxes(),
                  (std::vector<widgets::HeadlessBackend::ErrorBox>{{"QX Transfer Control", c.shown}}));
        EXPECT_EQ(Form1, nullptr) << "no window after a failed start-up";
        EXPECT_EQ(application.Title(), "QX Transfer Control");
    }
}

// Calls the handler directly and checks both of its effects: the caption built from the version
// numbers, and a list filled without any click on the refresh button.
TEST(FormShow, SetsTheCaptionFromTheFileVersionThenRefreshes) {
    // 65535 is the largest value a version part can hold, and the parts are printed without
    // padding. The row without a version expects the caption to fall back to four zeros.
    const struct {
        bool hasVersion;
        std::uint16_t version[4];
        const char* caption;
    } cases[] = {
        {true, {0, 0, 0, 1}, "QVA-M731Z8-RX__Firmware__Patch_ v0.0.0.1"},
        {true, {1, 20, 300, 65535}, "QVA-M731Z8-RX__Firmware__Patch_ v1.20.300.65535"},
        {false, {}, "QVA-M731Z8-RX__Firmware__Patch_ v0.0.0.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        FormOnPc window(DisksScenario({"{}"}));
        sim::SimPc versioned(sim::Scenario{});
        versioned.SetExecutableVersion(c.version[0], c.version[1], c.version[2], c.version[3]);
        platform::NullSystem unversioned;
        // The cast gives both branches of the conditional a common type, since SimPc and
        // NullSystem are different classes.
        simulated::VersionFromHost system(*window.pc, c.hasVersion ? static_cast<platform::WindowsSystem&>(versioned)
                                                                   : unversioned);
        // Declared last, so it is destroyed first, while the system and the window's PC that it
        // was given still exist.
        const platform::ScopedBackend backend(*window.pc, system);

        window.form->FormShow(window.form);

        EXPECT_EQ(window.form->Caption(), c.caption);
        // The scenario gives this disk neither a parent id nor a drive letter, so nothing stands
        // before or between the brackets.
        EXPECT_EQ(window.form->DeviceList->Items(), std::vector<std::string>{"<< >>"});
        EXPECT_EQ(window.form->DeviceCount, 1);
    }
}

// The successful counterpart of the guard test, run without a failure callable. The bridge's
// current page value of 10 must arrive as the checked UASP box, which shows that start-up went as
// far as reading the first device. The inner block ends the application's life before the last
// check, while the backend it refers to lives on.
TEST(RunMainWindow, CreatesShowsAndRefreshesTheMainWindow) {
    testing::SimulatedPc pc(DisksScenario({R"({"configPage": {"current": "10"}})"}));
    widgets::HeadlessBackend backend;
    {
        widgets::TApplication application(backend);
        EXPECT_EQ(RunMainWindow(application), 0);
        // Stops the test on a null pointer, because the lines below dereference Form1.
        ASSERT_NE(Form1, nullptr);
        EXPECT_EQ(application.MainForm(), Form1);
        EXPECT_TRUE(Form1->Showing());
        EXPECT_EQ(Form1->Caption(), "QVA-M731Z8-RX__Firmware__Patch_ v0.0.0.1");
        EXPECT_EQ(Form1->DeviceCount, 1);
        EXPECT_TRUE(Form1->DisUASPchk->Checked());
        EXPECT_TRUE(backend.ErrorBoxes().empty());
    }
    EXPECT_EQ(Form1, nullptr) << "the application destroyed its window";
}

}  // namespace
}  // namespace qx::app
