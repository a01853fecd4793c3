// Run: the write built from all five boxes and the hidden options, the
// read-back, and the outcome text.

#include <gtest/gtest.h>

#include "form_fixture.h"

namespace qx::app {
namespace {

constexpr const char* RequestSenseCdb = "03 00 00 00 12 00 00 00 00 00 00 00";

struct RunCase {
    const char* name;
    std::string bridge;          // firmware of "b"; its current flag byte is what the last read showed
    std::uint8_t shownFlags;     // flags the last page read put into the boxes
    bool savePages;              // the hidden SP Bit box
    std::string pageControlText; // the hidden PC Field
    std::vector<std::string> wire;
    std::string parameterList;
    Shown outcome;
    int boxesAfter;
    std::vector<Shown> statusAfter;
    std::uint8_t currentAfter, savedAfter;
};

TEST(RunBtnClick, WritesTheBoxesReadsBackAndShowsTheWriteOutcome) {
    const RunCase cases[] = {
        {"hidden boxes as read, Patch FW toggled, saved",
         R"({"configPage": {"current": "03", "saved": "03"}})", 0x03, true, "",
         {"15 11 00 00 0C 00", "1A 08 20 00 40 00"}, "00 00 00 00 20 06 30 00 13 00 00 00",
         {"Run done.", widgets::clGreen}, 0x13, StatusFor(0x13), 0x13, 0x13},
        {"without SP bit, read-back of the defaults",
         R"({"configPage": {"current": "A0", "saved": "A0", "default": "81"}})", 0xA0, false, "2",
         {"15 10 00 00 0C 00", "1A 08 A0 00 40 00"}, "00 00 00 00 20 06 30 00 B0 00 00 00",
         {"Run done.", widgets::clGreen}, 0x81, StatusFor(0x81), 0xB0, 0xA0},
        {"write fails, read-back shows what the bridge holds",
         R"({"configPage": {"current": "03"}, "reject": ["15"]})", 0x03, true, "",
         {"15 11 00 00 0C 00", RequestSenseCdb, "1A 08 20 00 40 00"}, "00 00 00 00 20 06 30 00 13 00 00 00",
         {"Run Fail!!", widgets::clRed}, 0x03, StatusFor(0x03), 0x03, 0x00},
        {"write succeeds, read-back fails: status stays",
         R"({"configPage": {"current": "03"}, "reject": ["1A"]})", 0x03, true, "",
         {"15 11 00 00 0C 00", "1A 08 20 00 40 00", RequestSenseCdb}, "00 00 00 00 20 06 30 00 13 00 00 00",
         {"Run done.", widgets::clGreen}, 0x13, StatusFor(0x03), 0x13, 0x13},
    };
    for (const RunCase& c : cases) {
        SCOPED_TRACE(c.name);
        FormOnPc window(DisksScenario({c.bridge}));
        window.ListEntries({EntryAt(DiskPath(0))});
        std::uint8_t lastRead[config::ConfigReadLength] = {};
        lastRead[8] = c.shownFlags;
        window.form->ShowFeatureStatus(lastRead);
        window.form->DisUASPchk->UserToggled(!window.form->DisUASPchk->Checked());
        window.form->SPbitchk->SetChecked(c.savePages);
        window.form->PCfieldlbledt->UserEdited(c.pageControlText);
        window.form->RunStatusedt->SetText("old");

        window.form->RunBtn->Click();

        EXPECT_EQ(window.CdbsTo(DiskPath(0)), c.wire);
        ASSERT_FALSE(window.pc->Log().empty());
        EXPECT_EQ(testing::SimulatedPc::Hex(window.pc->Log()[0].dataOut), c.parameterList);
        EXPECT_EQ(ShownIn(*window.form->RunStatusedt), c.outcome);
        EXPECT_EQ(window.BoxFlags(), c.boxesAfter);
        EXPECT_EQ(window.StatusEdits(), c.statusAfter);
        const auto& page = *window.pc->FindBridge("b0")->Page();
        EXPECT_EQ(page.current, c.currentAfter);
        EXPECT_EQ(page.saved, c.savedAfter);
    }
}

TEST(RunBtnClick, WorksOnTheSelectedEntry) {
    FormOnPc window(DisksScenario({"{}", R"({"configPage": {"current": "02"}})"}));
    window.ListEntries({EntryAt(DiskPath(0)), EntryAt(DiskPath(1))});
    window.form->DeviceList->UserSelected(1);
    window.pc->ClearLog();
    window.form->DisCDROMchk->SetChecked(false);
    window.form->RunBtn->Click();
    EXPECT_TRUE(window.CdbsTo(DiskPath(0)).empty());
    EXPECT_EQ(window.CdbsTo(DiskPath(1)), (std::vector<std::string>{"15 11 00 00 0C 00", "1A 08 20 00 40 00"}));
    EXPECT_EQ(window.pc->FindBridge("b1")->Page()->current, 0x00) << "all boxes clear: the write clears the page";
}

// Boxes that no page read of the selected entry set (none was made yet)
// are nobody's flags: nothing is written.
TEST(RunBtnClick, BeforeAnyReadOfTheSelectedEntrySendsNothing) {
    FormOnPc window(DisksScenario({R"({"configPage": {"current": "02"}})"}));
    window.ListEntries({EntryAt(DiskPath(0))});
    window.form->DisUASPchk->UserToggled(true);
    window.form->RunBtn->Click();
    EXPECT_TRUE(window.pc->Log().empty());
    EXPECT_EQ(ShownIn(*window.form->RunStatusedt), (Shown{"Run Fail!!", widgets::clRed}));
    EXPECT_EQ(window.pc->FindBridge("b0")->Page()->current, 0x02);
}

// The tool holds the same mutex for its whole run: the window's selection and
// Run send nothing while the tool is between its flash release and its read-back.
TEST(RunBtnClick, SelectionAndRunSendOnlyUnderTheNamedMutex) {
    FormOnPc window(DisksScenario({R"({"chipId": "k713", "flash": {"9F": "C2 20 15 00"}})"}));
    window.ListEntries({EntryAt(DiskPath(0))});
    window.form->DeviceList->SetItemIndex(0);
    window.form->DeviceList->UserSelected(0);
    window.form->RunBtn->Click();
    ASSERT_FALSE(window.pc->Log().empty());
    for (const auto& command : window.pc->Log()) EXPECT_TRUE(command.mutexHeld) << testing::SimulatedPc::Hex(command.cdb);
    EXPECT_FALSE(window.pc->AnyMutexOwned());
}

// One bridge is unplugged and another of the same model, without a serial
// number, is plugged into the same port: Windows gives it the same instance
// ID and the same path. Its page cannot be read, so the boxes still hold the
// first bridge's flags, which must not be written to it.
TEST(RunBtnClick, AfterARefreshWritesNothingReadFromTheBridgeBefore) {
    const std::string path = "\\\\?\\usbstor#disk&ven_qx&prod_usb_bridge#6&2b&0&3&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}";
    const auto pcWith = [&](const std::string& bridge) {
        std::string escaped;
        for (char c : path) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return R"({"bridges": {"b": )" + bridge + R"(}, "devices": [{"class": "disk", "path": ")" + escaped +
               R"(", "instanceId": "USBSTOR\\Disk&Ven_QX\\6&2B&0&3&0", "parentId": "USB\\VID_2F1A&PID_0753\\5&1A2B&0&3",
               "bridge": "b"}]})";
    };
    FormOnPc window(pcWith(R"({"configPage": {"current": "91"}})"));
    window.form->RefreshBtn->Click();
    ASSERT_EQ(window.BoxFlags(), 0x91);

    testing::SimulatedPc replugged(pcWith(R"({"configPage": {"current": "00"}, "reject": ["1A"]})"));
    window.form->RefreshBtn->Click();
    ASSERT_EQ(window.StatusEdits(), std::vector<Shown>(5, CantDetect));
    ASSERT_EQ(window.form->Devices[0].DevicePath, path) << "the same path as before";
    window.form->RunBtn->Click();

    for (const auto& command : replugged->Log()) EXPECT_NE(testing::SimulatedPc::Hex(command.cdb), "15 11 00 00 0C 00");
    EXPECT_EQ(ShownIn(*window.form->RunStatusedt), (Shown{"Run Fail!!", widgets::clRed}));
    EXPECT_EQ(replugged->FindBridge("b")->Page()->current, 0x00);
}

// Two entries may share a path (a bridge's disk found by two passes): the
// boxes belong to the bridge they were read from, told by its instance ID.
TEST(RunBtnClick, WritesNothingToAnotherBridgeAtTheSamePath) {
    FormOnPc window(DisksScenario({R"({"configPage": {"current": "02"}, "reject": ["1A"]})"}));
    TDeviceEntry first = EntryAt(DiskPath(0)), second = EntryAt(DiskPath(0));
    std::strcpy(first.ParentId, "usb\\vid_2f1a&pid_0753\\first");
    std::strcpy(second.ParentId, "usb\\vid_2f1a&pid_0753\\second");
    window.ListEntries({first, second});
    std::uint8_t readFromFirst[config::ConfigReadLength] = {};
    readFromFirst[8] = 0x91;
    window.form->ShowFeatureStatus(readFromFirst);
    window.form->DeviceList->UserSelected(1);
    window.pc->ClearLog();

    window.form->RunBtn->Click();

    EXPECT_TRUE(window.pc->Log().empty());
    EXPECT_EQ(ShownIn(*window.form->RunStatusedt), (Shown{"Run Fail!!", widgets::clRed}));
}

TEST(RunBtnClick, WithNoDeviceListedFailsWithoutSendingAnything) {
    FormOnPc window(DisksScenario({"{}"}));
    window.ListEntries({});
    window.form->DeviceList->AddItem("No available device!!!");
    window.form->DeviceList->SetItemIndex(0);
    window.form->RunBtn->Click();
    EXPECT_EQ(ShownIn(*window.form->RunStatusedt), (Shown{"Run Fail!!", widgets::clRed}));
    EXPECT_TRUE(window.pc->Log().empty());
}

}  // namespace
}  // namespace qx::app
