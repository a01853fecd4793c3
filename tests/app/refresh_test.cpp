// The refresh: three discovery passes, one list line per entry, the first
// selected and its page read; or the one "No available device!!!" line.

#include <gtest/gtest.h>

#include <algorithm>

#include "form_fixture.h"

namespace qx::app {
namespace {

// The page read expected while the page-control field is left as the window starts with it.
constexpr const char* ModeSense = "1A 08 20 00 40 00";

// A PC with one device of every kind the list tells apart: a UASP disk, a
// mass-storage disk with two volumes, a virtual CD-ROM of a two-port bridge
// with a drive letter per port, an enclosure, and a system disk of no bridge.
const std::string EveryKindPc = R"json({
  "bridges": {
    "uasp": {"configPage": {"current": "01"}},
    "stor": {"configPage": {"current": "10"}},
    "twoPort": {"chipId": "k713", "ataPassThrough": true, "portStatus": "44",
                "ports": [{"model": "DRIVE A", "packet": true}, {"model": "DRIVE B", "packet": true}]}
  },
  "devices": [
    {"class": "disk", "path": "\\\\?\\scsi#disk&ven_nvme&prod_sys#4&1&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "SCSI\\Disk&Ven_NVMe\\4&1&0", "parentId": "PCI\\VEN_1\\3", "storageNumber": [7, 0, 0]},
    {"class": "disk", "path": "\\\\?\\scsi#disk&ven_qx&prod_usb_bridge#5&2&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "SCSI\\Disk&Ven_QX&Prod_USB_BRIDGE\\5&2&0", "parentId": "USB\\VID_2F1A&PID_0753\\UASP01",
     "storageNumber": [7, 1, 0], "bridge": "uasp"},
    {"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx&prod_usb_bridge#stor01&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\Disk&Ven_QX&Prod_USB_BRIDGE\\STOR01&0", "parentId": "USB\\VID_2F1A&PID_0753\\STOR01",
     "storageNumber": [7, 2, 0], "bridge": "stor"},
    {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_two_port#two01&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\CdRom&Ven_QX&Prod_TWO_PORT\\TWO01&0", "parentId": "USB\\VID_2F1A&PID_0713\\TWO01",
     "storageNumber": [2, 0, 0], "bridge": "twoPort"},
    {"class": "ses", "path": "\\\\?\\scsi#enclosure&ven_qx&prod_ses_device#5&2&1#{1790c9ec-47d5-4df3-b5af-9adf3cf23e48}",
     "bridge": "uasp"}
  ],
  "drives": [
    {"letter": "C", "storageNumber": [7, 0, 1]},
    {"letter": "E", "storageNumber": [7, 1, 1], "bridge": "uasp"},
    {"letter": "F", "storageNumber": [7, 2, 1], "bridge": "stor"},
    {"letter": "G", "storageNumber": [7, 2, 2], "bridge": "stor"},
    {"letter": "H", "type": "cdrom", "storageNumber": [2, 0, 0], "bridge": "twoPort", "port": 0},
    {"letter": "I", "type": "cdrom", "storageNumber": [2, 0, 0], "bridge": "twoPort", "port": 1}
  ]
})json";

// The system disk has no bridge and gets no line. Drive letters are matched to a device by the
// first two storage numbers: F with 7, 2, 1 and G with 7, 2, 2 both belong to the disk with 7, 2,
// 0, hence "F: G:". The enclosure has no parent id in the scenario, so its own path is shown
// between the brackets.
const std::vector<std::string> EveryKindLines = {
    "<UASP device>usb\\vid_2f1a&pid_0753\\uasp01<< E: >>",
    "usb\\vid_2f1a&pid_0753\\stor01<< F: G: >>",
    "<CD-ROM>usb\\vid_2f1a&pid_0713\\two01<< H: I: >>",
    "<SES device><<\\\\?\\scsi#enclosure&ven_qx&prod_ses_device#5&2&1#{1790c9ec-47d5-4df3-b5af-9adf3cf23e48}>>",
};

// Counts exact matches only, so a read with another page-control value is not included.
int Count(const std::vector<std::string>& cdbs, const std::string& cdb) {
    return static_cast<int>(std::count(cdbs.begin(), cdbs.end(), cdb));
}

// Refreshes twice on one window. The first run checks the list, the selection and the flags read
// from the first device; the second shows that a refresh replaces the lines instead of adding to
// them and goes back to the first entry.
TEST(RefreshBtnClick, ListsEveryEntryAndShowsTheFirstOnesPage) {
    FormOnPc window(EveryKindPc);
    window.form->RunStatusedt->SetText("Run done.");
    window.form->RefreshBtn->Click();

    EXPECT_EQ(window.form->DeviceList->Items(), EveryKindLines);
    EXPECT_TRUE(window.form->DeviceList->Enabled());
    EXPECT_EQ(window.form->DeviceList->ItemIndex(), 0);
    EXPECT_EQ(window.form->DeviceCount, 4);
    EXPECT_EQ(window.form->SelectedChipCode, 26);
    EXPECT_EQ(window.form->RunStatusedt->Text(), "");
    const std::string first = window.form->Devices[0].DevicePath;
    EXPECT_EQ(Count(window.CdbsTo(first), ModeSense), 2) << "once on selection, once more by the refresh";
    // The first line is the UASP bridge, whose current page value is 01, so only the lowest flag
    // is shown as enabled.
    EXPECT_EQ(window.StatusEdits(), StatusFor(0x01));
    EXPECT_EQ(window.BoxFlags(), 0x01);
    const TDeviceEntry zero{};
    // Four entries fill indexes 0 to 3, so index 4 is the first unused one and has to be all zero.
    EXPECT_EQ(std::memcmp(&window.form->Devices[4], &zero, sizeof zero), 0);

    // Unchanged devices: the same lines, the first selected and read again.
    window.form->DeviceList->UserSelected(1);
    // The selection was moved to the second line just before, so index 0 below is the work of this
    // refresh. The log is not cleared in between, which is why the count for the first device goes
    // from 2 to 4.
    window.form->RefreshBtn->Click();
    EXPECT_EQ(window.form->DeviceList->Items(), EveryKindLines);
    EXPECT_EQ(window.form->DeviceList->ItemIndex(), 0);
    EXPECT_EQ(Count(window.CdbsTo(first), ModeSense), 4);
    EXPECT_EQ(window.BoxFlags(), 0x01);
}

// The field's 2 goes into the top two bits of the third command byte: 2 shifted left by 6 is 0x80,
// and with 0x20 that makes A0. The bridge then answers with its default page, 22, and not its
// current one, 00, so the boxes tell which page was shown.
TEST(RefreshBtnClick, PageControlFieldAppliesToBothReads) {
    FormOnPc window(DisksScenario({R"({"configPage": {"current": "00", "default": "22"}})"}));
    window.form->PCfieldlbledt->UserEdited("2");
    window.form->RefreshBtn->Click();
    EXPECT_EQ(Count(window.CdbsTo(DiskPath(0)), "1A 08 A0 00 40 00"), 2);
    EXPECT_EQ(Count(window.CdbsTo(DiskPath(0)), ModeSense), 0);
    EXPECT_EQ(window.BoxFlags(), 0x22);
}

// Starts from the leftovers of an earlier refresh and checks which of them a refresh without
// usable devices clears. The table, count, edit texts and run status are emptied; the edit
// colours, the boxes and SelectedChipCode stay.
TEST(RefreshBtnClick, WithNothingUsableShowsTheNoDeviceLineAndKeepsTheRest) {
    // In the third row a CD-ROM can be found, yet the missing disk interfaces still lead to the
    // no-device line. Where foundButDropped is set, commands must have reached that path, so the
    // device was examined before it was left out.
    const struct {
        const char* name;
        std::string pc;
        std::string foundButDropped;  // a path the passes reached all the same
    } cases[] = {
        {"empty PC", "{}", ""},
        {"only a USB disk of no bridge",
         R"({"devices": [{"class": "disk", "path": "\\\\?\\usbstor#disk&ven_other&prod_stick#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"}]})",
         "\\\\?\\usbstor#disk&ven_other&prod_stick#1#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}"},
        {"disk interfaces unavailable, a UASP CD-ROM found", R"({"unavailable": ["disk"], "bridges": {"b": {}},
            "devices": [{"class": "cdrom", "path": "\\\\?\\scsi#cdrom&ven_qx&prod_usb_bridge#1#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
                         "instanceId": "SCSI\\CdRom&Ven_QX&Prod_USB_BRIDGE\\1", "parentId": "USB\\VID_2F1A&PID_0753\\1", "bridge": "b"}]})",
         "\\\\?\\scsi#cdrom&ven_qx&prod_usb_bridge#1#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // None of the rows' PCs has a device at this path. The entry exists only to be wiped from
        // the table by the refresh.
        FormOnPc window(c.pc);
        // What an earlier refresh and Run left.
        window.ListEntries({EntryAt(DiskPath(0))});
        std::uint8_t earlier[config::ConfigReadLength] = {};
        // 0x30 is 0x20 plus 0x10, so the second and third edits turn red and the others green. The
        // colours and the box value expected after the refresh come from this byte.
        earlier[8] = 0x30;
        window.form->ShowFeatureStatus(earlier);
        window.form->SelectedChipCode = 26;
        window.form->RunStatusedt->SetText("Run done.");

        window.form->RefreshBtn->Click();

        EXPECT_EQ(window.form->DeviceList->Items(), std::vector<std::string>{"No available device!!!"});
        EXPECT_EQ(window.form->DeviceList->ItemIndex(), 0);
        // The message takes up a line of the list and is selected like a device, so the list is
        // disabled to keep it from being picked.
        EXPECT_FALSE(window.form->DeviceList->Enabled());
        EXPECT_EQ(window.form->DeviceCount, 0);
        const TDeviceEntry zero{};
        EXPECT_EQ(std::memcmp(&window.form->Devices[0], &zero, sizeof zero), 0);
        EXPECT_EQ(window.StatusEdits(), (std::vector<Shown>{{"", widgets::clGreen},
                                                            {"", widgets::clRed},
                                                            {"", widgets::clRed},
                                                            {"", widgets::clGreen},
                                                            {"", widgets::clGreen}}))
            << "texts emptied, colours kept";
        EXPECT_EQ(window.BoxFlags(), 0x30);
        EXPECT_EQ(window.form->SelectedChipCode, 26);
        EXPECT_EQ(window.form->RunStatusedt->Text(), "");
        // Looking for devices may itself send commands, so the log need not be empty. Only 0x1A,
        // the first byte of ModeSense, is ruled out.
        for (const auto& command : window.pc->Log()) EXPECT_NE(command.cdb[0], 0x1A) << "no page read";
        if (!c.foundButDropped.empty()) {
            EXPECT_FALSE(window.CdbsTo(c.foundButDropped).empty());
        }
    }
}

// Offers one disk more than the table holds. The surplus disk must be dropped, and the last line
// must still lead to the last table entry, index MaxDevices - 1.
TEST(RefreshBtnClick, FullTableGivesEverySelectableLine) {
    FormOnPc window(DisksScenario(std::vector<std::string>(MaxDevices + 1, "{}")));
    window.form->RefreshBtn->Click();
    ASSERT_EQ(window.form->DeviceCount, MaxDevices);
    ASSERT_EQ(window.form->DeviceList->Items().size(), static_cast<std::size_t>(MaxDevices));
    // Removes the refresh's own commands, so the last command found below can only come from the
    // selection.
    window.pc->ClearLog();
    window.form->DeviceList->UserSelected(MaxDevices - 1);
    EXPECT_EQ(window.CdbsTo(window.form->Devices[MaxDevices - 1].DevicePath).back(), ModeSense);
    EXPECT_EQ(window.pc->Log().back().path, window.form->Devices[MaxDevices - 1].DevicePath);
}

// A broadcast only starts the settling timer: the refresh runs from the
// timer, after the broadcast's handler has returned.
TEST(WMDeviceChange, ArrivalAndRemovalStartTheRefreshTimerAndNothingElse) {
    // Only 0x8000 and 0x8004 start the timer. The other values are further events of the same
    // message and must leave it stopped.
    const struct {
        std::uintptr_t wParam;
        bool startsTimer;
    } cases[] = {{0x8000, true}, {0x8004, true}, {0x0007, false}, {0x8001, false}, {0x8003, false}, {0x8006, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.wParam);
        FormOnPc window(DisksScenario({"{}", "{}"}));
        window.form->RefreshBtn->Click();
        window.form->DeviceList->UserSelected(1);
        window.form->RunStatusedt->SetText("Run done.");
        window.pc->ClearLog();

        widgets::TMessage message{WmDeviceChange, c.wParam, 0x1234, 0};
        window.form->Dispatch(message);

        EXPECT_EQ(message.Result, 0);
        EXPECT_EQ(window.form->TimerRunning(RefreshTimerId), c.startsTimer);
        EXPECT_TRUE(window.pc->Log().empty()) << "nothing is sent inside the broadcast";
        EXPECT_EQ(window.form->DeviceList->ItemIndex(), 1);
        EXPECT_EQ(window.form->RunStatusedt->Text(), "Run done.");
    }
}

// Sends three broadcasts and then one timer tick. A refresh reads the first page twice, so 2 reads
// in all mean one refresh, where one per broadcast would give 6.
TEST(WMDeviceChange, ABurstOfBroadcastsRunsOneRefreshWhenTheTimerFires) {
    FormOnPc window(DisksScenario({"{}"}));
    for (std::uintptr_t broadcast : {DbtDeviceArrival, DbtDeviceArrival, DbtDeviceRemoveComplete}) {
        widgets::TMessage message{WmDeviceChange, broadcast, 0, 0};
        window.form->Dispatch(message);
    }
    EXPECT_TRUE(window.pc->Log().empty());

    // The tick is dispatched by hand, so the test doesn't wait for the settling time. It must
    // carry RefreshTimerId, the timer the broadcasts started.
    widgets::TMessage tick{widgets::WmTimer, RefreshTimerId, 0, 0};
    window.form->Dispatch(tick);

    EXPECT_EQ(Count(window.CdbsTo(DiskPath(0)), ModeSense), 2) << "one refresh: the selection's read and its own";
    EXPECT_FALSE(window.form->TimerRunning(RefreshTimerId)) << "the timer fires once per burst";
    EXPECT_EQ(window.form->DeviceList->Items().size(), 1u);
}

}  // namespace
}  // namespace qx::app
