// The five feature flags shown in the status edits and check boxes.

#include <gtest/gtest.h>

#include "form_fixture.h"

namespace qx::app {
namespace {

// Drives ShowFeatureStatus directly with hand-made page data, so no device is read and the
// simulated PC's log must stay empty.
TEST(ShowFeatureStatus, ShowsEachFlagInItsEditAndBox) {
    FormOnPc window(DisksScenario({"{}"}));
    int handlerRuns = 0;
    for (widgets::TCheckBox* box : {window.form->DisAPchk, window.form->DisU1U2chk, window.form->DisUASPchk,
                                    window.form->DisCDROMchk, window.form->DisSESchk}) {
        box->OnClick = [&](widgets::TObject*) { ++handlerRuns; };
    }
    // The shown column follows the order of StatusEdits, which is bits 0x80, 0x20, 0x10, 0x02 and
    // 0x01. 0x4C holds only 0x40, 0x08 and 0x04, none of them a flag, so its boxes value is 0x00.
    const struct {
        std::uint8_t flagByte;
        std::vector<Shown> shown;
        int boxes;
    } cases[] = {
        {0x10, {Disabled, Disabled, Enabled, Disabled, Disabled}, 0x10},
        {0xB3, {Enabled, Enabled, Enabled, Enabled, Enabled}, 0xB3},
        {0x4C, {Disabled, Disabled, Disabled, Disabled, Disabled}, 0x00},
        {0x81, {Enabled, Disabled, Disabled, Disabled, Enabled}, 0x81},
        {0x22, {Disabled, Enabled, Disabled, Enabled, Disabled}, 0x22},
    };
    // One window serves all rows, so a call must also undo the row before it: 0x4C after 0xB3 has
    // to uncheck five boxes.
    for (const auto& c : cases) {
        std::uint8_t modeData[config::ConfigReadLength] = {};
        modeData[8] = c.flagByte;
        window.form->ShowFeatureStatus(modeData);
        EXPECT_EQ(window.StatusEdits(), c.shown) << int(c.flagByte);
        EXPECT_EQ(window.BoxFlags(), c.boxes) << int(c.flagByte);
    }
    EXPECT_EQ(handlerRuns, 0) << "setting a box from code starts no handler";
    EXPECT_TRUE(window.pc->Log().empty());
}

}  // namespace
}  // namespace qx::app
