// The selection sequence: identification, the flash preparation the policy
// allows, and the page read with the page control asked for afterwards.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "selection/select_device.h"
#include "support/sim_wire.h"

namespace qx::selection {
namespace {

using qx::testing::OneBridgeScenario;
using qx::testing::SimulatedPc;

// Checks the order and the effects of SelectDevice: it identifies the chip, prepares the flash if
// the policy allows, asks a callback for the page control, and reads the page with it. The
// callback sees the selection made so far, and can leave out the read by returning nothing or stop
// the sequence by throwing. What reached the bridge is judged by the CDBs logged and by the
// simulated flash's state.
const char* const BridgePath = "\\\\?\\usbstor#disk&ven_qx#1#{53f56307}";

config::TDeviceEntry BridgeEntry() {
    config::TDeviceEntry entry{};
    std::strcpy(entry.DevicePath, BridgePath);
    return entry;
}

// Commands that change the bridge: the flash family's writes and hand-overs.
int ChangingCommands(const std::vector<std::string>& cdbs) {
    return static_cast<int>(std::count_if(cdbs.begin(), cdbs.end(), [](const std::string& cdb) {
        // Matched as text at the start of the logged CDB. The last prefix, opcode 15, is MODE
        // SELECT, so a page write counts as a change too.
        for (const char* prefix : {"FF 04 20 01 00", "FF 04 20 02", "FF 04 24", "FF 04 25", "15 "}) {
            if (cdb.rfind(prefix, 0) == 0) return true;
        }
        return false;
    }));
}

// The current flags (12) and the saved ones (02) differ on purpose, so the flags read show which
// page control was used.
constexpr const char* ProtectedChip4 =
    R"({"chipId": "k713", "bridgeInfo": 224, "configPage": {"current": "12", "saved": "02"},
        "flash": {"9F": "C2 22 11 00", "status": "1C"}})";

TEST(SelectDevice, PreparesTheFlashOnlyWhenThePolicyAllows) {
    for (const FlashPolicy policy : {FlashPolicy::Prepare, FlashPolicy::Skip}) {
        SimulatedPc pc(OneBridgeScenario(ProtectedChip4));
        ident::TChipCode seen = 0;
        const TSelection selection = SelectDevice(BridgeEntry(), policy, [&](const TSelection& soFar) {
            seen = soFar.ChipCode;
            // Page control 3 asks for the saved values: 3 << 6 | 0x20 is the E0 in the CDB
            // expected below.
            return std::optional<std::int32_t>(3);
        });
        EXPECT_EQ(seen, 4);
        EXPECT_EQ(selection.ChipCode, 4);
        ASSERT_TRUE(selection.Page.has_value());
        EXPECT_TRUE(selection.Page->Ok);
        EXPECT_EQ(selection.Page->Flags(), 0x02) << "read with the page control asked for (saved values)";
        EXPECT_EQ(pc.Cdbs().back(), "1A 08 E0 00 40 00");
        if (policy == FlashPolicy::Prepare) {
            ASSERT_TRUE(selection.Flash.has_value());
            EXPECT_FALSE(selection.FlashSkipped);
            EXPECT_EQ(selection.Flash->FlashType, 7);
            EXPECT_TRUE(selection.Flash->Released);
            EXPECT_TRUE(selection.Flash->ParameterAccepted);
            EXPECT_GT(ChangingCommands(pc.Cdbs()), 0);
        } else {
            EXPECT_FALSE(selection.Flash.has_value());
            EXPECT_TRUE(selection.FlashSkipped);
            EXPECT_EQ(ChangingCommands(pc.Cdbs()), 0);
            // Beside the command count, the flash itself shows that nothing was done: its status
            // is still the scenario's 1C and no opcodes were handed over.
            EXPECT_EQ(pc->FindBridge("b")->Flash().status, 0x1C);
            EXPECT_FALSE(pc->FindBridge("b")->Flash().handedOpcodes.has_value());
        }
    }
}

TEST(SelectDevice, NoPageControlReadsNothingAndAThrowStopsBeforeTheRead) {
    SimulatedPc pc(OneBridgeScenario(R"({"chipId": "k742"})"));
    // An empty optional leaves out the page read; identification and flash preparation still take
    // place.
    const TSelection unread =
        SelectDevice(BridgeEntry(), FlashPolicy::Prepare, [](const TSelection&) { return std::optional<std::int32_t>(); });
    EXPECT_EQ(unread.ChipCode, 18);
    EXPECT_TRUE(unread.Flash.has_value());
    EXPECT_FALSE(unread.Page.has_value());
    const auto cdbs = pc.Cdbs();
    EXPECT_TRUE(std::none_of(cdbs.begin(), cdbs.end(), [](const std::string& cdb) { return cdb.rfind("1A", 0) == 0; }));

    // Drops the first selection's commands, so the checks below see those of the throwing run
    // alone.
    pc->ClearLog();
    EXPECT_THROW(SelectDevice(BridgeEntry(), FlashPolicy::Skip,
                              [](const TSelection&) -> std::optional<std::int32_t> { throw std::runtime_error("x"); }),
                 std::runtime_error);
    // back() needs at least one entry, and an empty log would mean the callback ran before
    // identification.
    ASSERT_FALSE(pc.Cdbs().empty());
    EXPECT_EQ(pc.Cdbs().back().substr(0, 2), "12") << "identification only";
}

}  // namespace
}  // namespace qx::selection
