// The window's turn on the bridges: every command of a session goes out
// holding both named mutexes; while another program holds them the window
// waits with its controls disabled and says so, and gives up after a bound
// with the action's own failure text.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "form_fixture.h"
#include "platform/bridge_turn.h"

namespace qx::app {
namespace {

using platform::GlobalTurnMutexName;
using platform::LocalTurnMutexName;

constexpr const char* LeaveVendorMode = "FF 04 51 58 AA 00 00 00 00 00 00 00";
constexpr const char* ModeSelect = "15 11 00 00 0C 00";

// A disk bridge and the virtual CD-ROM of a two-port bridge, which the
// refresh puts into vendor mode and the window's end takes out of it.
const std::string DiskAndCdromPc = R"json({
  "bridges": {
    "stor": {"configPage": {"current": "10"}},
    "twoPort": {"chipId": "k713", "ataPassThrough": true, "portStatus": "44",
                "ports": [{"model": "DRIVE A", "packet": true}, null]}
  },
  "devices": [
    {"class": "disk", "path": "\\\\?\\usbstor#disk&ven_qx&prod_usb_bridge#stor01&0#{53f56307-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\Disk&Ven_QX&Prod_USB_BRIDGE\\STOR01&0", "parentId": "USB\\VID_2F1A&PID_0753\\STOR01",
     "storageNumber": [7, 2, 0], "bridge": "stor"},
    {"class": "cdrom", "path": "\\\\?\\usbstor#cdrom&ven_qx&prod_two_port#two01&0#{53f56308-b6bf-11d0-94f2-00a0c91efb8b}",
     "instanceId": "USBSTOR\\CdRom&Ven_QX&Prod_TWO_PORT\\TWO01&0", "parentId": "USB\\VID_2F1A&PID_0713\\TWO01",
     "storageNumber": [2, 0, 0], "bridge": "twoPort"}
  ],
  "drives": [
    {"letter": "F", "storageNumber": [7, 2, 1], "bridge": "stor"},
    {"letter": "H", "type": "cdrom", "storageNumber": [2, 0, 0], "bridge": "twoPort", "port": 0}
  ]
})json";

bool Contains(const std::vector<std::string>& cdbs, const std::string& cdb) {
    return std::find(cdbs.begin(), cdbs.end(), cdb) != cdbs.end();
}

// The whole session: first show (the refresh with its disk and optical
// passes and both page reads), a selection, Run and the window's end.
void RunSession(FormOnPc& window) {
    window.form->FormShow(window.form);
    window.form->DeviceList->UserSelected(1);
    window.form->DeviceList->UserSelected(0);
    window.form->DisUASPchk->UserToggled(!window.form->DisUASPchk->Checked());
    window.form->RunBtn->Click();
    window.DestroyWindow();
}

TEST(WindowTurn, EveryCommandOfASessionGoesOutHoldingBothNames) {
    FormOnPc window(DiskAndCdromPc);
    RunSession(window);

    const std::vector<std::string> cdbs = [&] {
        std::vector<std::string> all;
        for (const auto& command : window.pc->Log()) all.push_back(testing::SimulatedPc::Hex(command.cdb));
        return all;
    }();
    ASSERT_TRUE(Contains(cdbs, ModeSelect)) << "the session ran its Run";
    ASSERT_TRUE(Contains(cdbs, LeaveVendorMode)) << "the session ended with a vendor-mode exit";
    for (const auto& command : window.pc->Log()) {
        EXPECT_EQ(command.mutexesOwned, (std::vector<std::string>{GlobalTurnMutexName, LocalTurnMutexName}))
            << testing::SimulatedPc::Hex(command.cdb) << " to " << command.path;
    }
    EXPECT_FALSE(window.pc->AnyMutexOwned()) << "every turn was given back";
}

// Another program holds one of the names for good: each action waits for
// the bound, sends nothing and ends as that action ends when it fails.
TEST(WindowTurn, AnActionGivesUpAfterTheBoundWithItsFailureText) {
    enum class Action { Refresh, Selection, Run, End };
    const struct {
        const char* name;
        Action action;
        const char* heldName;
    } cases[] = {
        {"refresh, global name held", Action::Refresh, GlobalTurnMutexName},
        {"refresh, local name held", Action::Refresh, LocalTurnMutexName},
        {"selection", Action::Selection, GlobalTurnMutexName},
        {"run", Action::Run, LocalTurnMutexName},
        {"window's end", Action::End, GlobalTurnMutexName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FormOnPc window(DiskAndCdromPc);
        window.form->FormShow(window.form);
        ASSERT_EQ(window.form->DeviceCount, 2);
        window.form->RunStatusedt->SetText("Run done.");
        window.pc->ClearLog();
        window.pc->HoldMutexElsewhere(c.heldName, sim::SimPc::HeldForGood);
        const std::uint64_t start = window.pc->ClockMs();

        switch (c.action) {
            case Action::Refresh:
                window.form->RefreshBtn->Click();
                EXPECT_EQ(window.form->DeviceList->Items(), std::vector<std::string>{"No available device!!!"});
                EXPECT_FALSE(window.form->DeviceList->Enabled());
                EXPECT_EQ(window.form->DeviceCount, 0);
                break;
            case Action::Selection:
                window.form->DeviceList->UserSelected(1);
                EXPECT_EQ(window.StatusEdits(), std::vector<Shown>(5, CantDetect));
                EXPECT_EQ(window.form->RunStatusedt->Text(), "Run done.") << "put back after the wait";
                break;
            case Action::Run:
                window.form->RunBtn->Click();
                EXPECT_EQ(ShownIn(*window.form->RunStatusedt), (Shown{"Run Fail!!", widgets::clRed}));
                break;
            case Action::End:
                window.DestroyWindow();
                break;
        }
        EXPECT_TRUE(window.pc->Log().empty()) << "nothing is sent without the turn";
        EXPECT_EQ(window.pc->ClockMs() - start, TurnWaitMs) << "the wait is bounded";
        EXPECT_FALSE(window.pc->AnyMutexOwned()) << "a name taken before the other is given back";
        if (window.form != nullptr) {
            EXPECT_TRUE(window.form->RunBtn->Enabled());
            EXPECT_TRUE(window.form->RefreshBtn->Enabled());
        }
        EXPECT_TRUE(window.backend.ErrorBoxes().empty());
    }
}

// While the tool runs, the window handles its messages: it shows that it
// waits, its controls start nothing, a broadcast only starts the timer, and
// the timer's refresh waits for the action under way.
TEST(WindowTurn, WhileWaitingTheWindowSaysSoAndStartsNothingElse) {
    FormOnPc window(DiskAndCdromPc);
    window.form->FormShow(window.form);
    const std::string caption = window.form->Caption();
    window.form->DisUASPchk->UserToggled(!window.form->DisUASPchk->Checked());
    window.pc->ClearLog();
    window.pc->HoldMutexElsewhere(GlobalTurnMutexName, 2000);

    // The first wait step is short enough to show nothing; the window says
    // it waits from the second on.
    int pumped = 0;
    window.pc->SetMessagePump([&] {
        if (pumped++ > 0) {
            EXPECT_EQ(window.form->RunStatusedt->Text(), WaitingText);
            EXPECT_EQ(window.form->Caption(), caption + WaitingCaptionSuffix);
            for (const widgets::TControl* control :
                 std::initializer_list<const widgets::TControl*>{window.form->RunBtn, window.form->RefreshBtn,
                                                                 window.form->DeviceList, window.form->DisUASPchk}) {
                EXPECT_FALSE(control->Enabled()) << control->Name();
            }
        }
        // What another program could still send the window.
        window.form->RefreshBtnClick(window.form->RefreshBtn);
        window.form->DeviceListChange(window.form->DeviceList);
        widgets::TMessage broadcast{WmDeviceChange, DbtDeviceArrival, 0, 0};
        window.form->Dispatch(broadcast);
        widgets::TMessage tick{widgets::WmTimer, RefreshTimerId, 0, 0};
        window.form->Dispatch(tick);
        EXPECT_TRUE(window.pc->Log().empty()) << "nothing starts inside the wait";
    });

    window.form->RunBtn->Click();

    EXPECT_GT(pumped, 1);
    EXPECT_GE(window.pc->ClockMs(), 2000u);
    EXPECT_EQ(window.CdbsTo(window.form->Devices[0].DevicePath),
              (std::vector<std::string>{ModeSelect, "1A 08 20 00 40 00"}))
        << "the Run went out once the other program let go, and only it";
    EXPECT_EQ(ShownIn(*window.form->RunStatusedt), (Shown{"Run done.", widgets::clGreen}));
    EXPECT_EQ(window.form->Caption(), caption);
    EXPECT_TRUE(window.form->RunBtn->Enabled());
    EXPECT_TRUE(window.form->DeviceList->Enabled());
    EXPECT_TRUE(window.form->TimerRunning(RefreshTimerId)) << "the broadcast's refresh is still to come";

    window.pc->SetMessagePump({});
    window.pc->ClearLog();
    widgets::TMessage tick{widgets::WmTimer, RefreshTimerId, 0, 0};
    window.form->Dispatch(tick);
    EXPECT_FALSE(window.pc->Log().empty()) << "the refresh runs once the action is over";
    EXPECT_FALSE(window.form->TimerRunning(RefreshTimerId));
}

TEST(WindowTurn, AnAbandonedNameIsAWarningAndTheActionGoesOn) {
    FormOnPc window(DiskAndCdromPc);
    window.pc->HoldMutexElsewhere(LocalTurnMutexName, 300, /*abandoned=*/true);
    window.form->FormShow(window.form);
    EXPECT_EQ(window.form->DeviceCount, 2);
    ASSERT_EQ(window.backend.WarningBoxes().size(), 1u);
    EXPECT_EQ(window.backend.WarningBoxes()[0].caption, "QX Transfer Control");
    EXPECT_NE(window.backend.WarningBoxes()[0].text.find("vendor mode"), std::string::npos);

    window.form->RefreshBtn->Click();
    EXPECT_EQ(window.backend.WarningBoxes().size(), 1u) << "told once: the next owner finds it released";
}

TEST(WindowTurn, ANameThatCannotBeHadIsSaidAndNothingIsSent) {
    for (const char* refused : {GlobalTurnMutexName, LocalTurnMutexName}) {
        SCOPED_TRACE(refused);
        FormOnPc window(DiskAndCdromPc);
        window.pc->RefuseMutex(refused);
        window.form->FormShow(window.form);
        EXPECT_TRUE(window.pc->Log().empty());
        EXPECT_EQ(window.form->DeviceList->Items(), std::vector<std::string>{"No available device!!!"});
        ASSERT_EQ(window.backend.ErrorBoxes().size(), 1u);
        EXPECT_NE(window.backend.ErrorBoxes()[0].text.find(refused), std::string::npos);
        EXPECT_FALSE(window.pc->AnyMutexOwned());
    }
}

}  // namespace
}  // namespace qx::app
