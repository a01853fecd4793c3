// Selecting a device: identification, flash preparation for two chips, and
// the page read shown in the status edits, or "Can't detect!!".

#include <gtest/gtest.h>

#include <algorithm>

#include "form_fixture.h"

namespace qx::app {
namespace {

// MODE SENSE(6) for page 0x20. The top two bits of byte 2 are the page control, 0 here for the
// current values, and 0x40 is the allocation length.
constexpr const char* ModeSense = "1A 08 20 00 40 00";

// Commands of the serial-flash family (vendor functions 0x12 to 0x25).
int FlashCommands(const std::vector<std::string>& cdbs) {
    // Counts by the first three CDB bytes. The prefixes differ and are equally long, so a command
    // counts at most once; functions inside the range but absent from the list are not counted.
    int count = 0;
    for (const std::string& cdb : cdbs) {
        for (const char* function : {"FF 04 12", "FF 04 15", "FF 04 20", "FF 04 21", "FF 04 24", "FF 04 25"}) {
            if (cdb.rfind(function, 0) == 0) ++count;
        }
    }
    return count;
}

// The third case reports the same chipId as the second, but its revision turns code 4 into 19 and
// no flash command may follow. The page is 0x12 in each case, so only the preparation differs.
TEST(DeviceListChange, IdentifiesPreparesTheFlashOfChips4And18AndShowsThePage) {
    const struct {
        std::string chip;
        ident::TChipCode code;
        bool flashPrepared;
    } cases[] = {
        {R"("chipId": "k753")", 26, false},
        {R"("chipId": "k713")", 4, true},
        {R"("chipId": "k713", "chipRevision": "k713S")", 19, false},
        {R"("chipId": "k742")", 18, true},
        {R"("chipId": "none")", 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chip);
        FormOnPc window(DisksScenario({"{" + c.chip + R"(, "configPage": {"current": "12"}})"}));
        window.ListEntries({EntryAt(DiskPath(0))});
        window.form->DeviceList->UserSelected(0);

        const auto cdbs = window.CdbsTo(DiskPath(0));
        EXPECT_EQ(window.form->SelectedChipCode, c.code);
        // Compares only whether flash commands were sent, not how many.
        EXPECT_EQ(FlashCommands(cdbs) > 0, c.flashPrepared);
        ASSERT_FALSE(cdbs.empty());
        EXPECT_EQ(cdbs.front().substr(0, 2), "12") << "identification comes first";
        EXPECT_EQ(cdbs.back(), ModeSense) << "the page read comes last, once";
        // Together with the check on the last command, a count of one rules out an earlier page
        // read, for example one made before the flash was prepared.
        EXPECT_EQ(std::count(cdbs.begin(), cdbs.end(), ModeSense), 1);
        EXPECT_EQ(window.StatusEdits(), StatusFor(0x12));
        EXPECT_EQ(window.BoxFlags(), 0x12);
    }
}

// The boxes keep the first bridge's flags after the second one's read
// failed; a Run then must not put them on the second bridge (its MODE
// SELECT would be accepted).
TEST(DeviceListChange, FailedReadShowsCantDetectKeepsTheBoxesAndRunSendsNoOtherBridgesFlags) {
    // The second bridge refuses only opcode 1A, so its page read fails while a write would still
    // succeed. An unchanged 0x00 at the end therefore means that Run held the write back.
    FormOnPc window(DisksScenario({R"({"configPage": {"current": "91"}})",
                                   R"({"configPage": {"current": "00"}, "reject": ["1A"]})"}));
    window.ListEntries({EntryAt(DiskPath(0)), EntryAt(DiskPath(1))});
    window.form->DeviceList->UserSelected(0);
    ASSERT_EQ(window.BoxFlags(), 0x91);

    window.form->DeviceList->UserSelected(1);
    EXPECT_EQ(window.StatusEdits(), std::vector<Shown>(5, CantDetect));
    EXPECT_EQ(window.BoxFlags(), 0x91);

    // Drops the commands of the two selections, so that an empty log afterwards speaks for Run
    // alone.
    window.pc->ClearLog();
    window.form->DisUASPchk->UserToggled(true);
    window.form->RunBtn->Click();
    EXPECT_TRUE(window.pc->Log().empty()) << "nothing sent: no MODE SELECT with the first bridge's flags";
    EXPECT_EQ(ShownIn(*window.form->RunStatusedt), (Shown{"Run Fail!!", widgets::clRed}));
    EXPECT_EQ(window.pc->FindBridge("b1")->Page()->current, 0x00);

    // Back on the first bridge, whose flags the boxes hold, Run writes again.
    window.form->DeviceList->UserSelected(0);
    // This box stands for bit 0x10, which 0x91 already contains, so ticking it leaves the flags to
    // be written at 0x91.
    window.form->DisUASPchk->UserToggled(true);
    window.form->RunBtn->Click();
    EXPECT_EQ(window.form->RunStatusedt->Text(), "Run done.");
    EXPECT_EQ(window.pc->FindBridge("b0")->Page()->current, 0x91 | 0x10);
}

// UserSelected(-1) must neither reach a device nor leave the status edits untouched: all five show
// the same text as after a failed read.
TEST(DeviceListChange, AnIndexOutsideTheTableSendsNothing) {
    FormOnPc window(DisksScenario({"{}"}));
    window.ListEntries({EntryAt(DiskPath(0))});
    window.form->DeviceList->UserSelected(-1);
    EXPECT_TRUE(window.pc->Log().empty());
    EXPECT_EQ(window.StatusEdits(), std::vector<Shown>(5, CantDetect));
}

TEST(DeviceListChange, PageControlFieldChoosesWhichValuesAreRead) {
    // Three different values, so the boxes tell which set was read: 00 current, B3 default, 10
    // saved.
    FormOnPc window(DisksScenario({R"({"configPage": {"current": "00", "default": "B3", "saved": "10"}})"}));
    window.ListEntries({EntryAt(DiskPath(0))});
    const struct {
        const char* field;
        // Byte 2 is the field's number shifted left by six, plus page 0x20: 2 gives 0x80 + 0x20 =
        // A0, and 3 gives 0xC0 + 0x20 = E0. An empty field gives the same command as 0.
        const char* cdb;
        int shown;
    } cases[] = {{"", ModeSense, 0x00}, {"0", ModeSense, 0x00}, {"2", "1A 08 A0 00 40 00", 0xB3},
                 {"3", "1A 08 E0 00 40 00", 0x10}};
    for (const auto& c : cases) {
        window.form->PCfieldlbledt->UserEdited(c.field);
        // The window is shared by all rounds, so the log is emptied to keep the last command that
        // of this round's selection.
        window.pc->ClearLog();
        window.form->DeviceList->UserSelected(0);
        EXPECT_EQ(window.CdbsTo(DiskPath(0)).back(), c.cdb) << c.field;
        EXPECT_EQ(window.BoxFlags(), c.shown) << c.field;
    }
}

TEST(DeviceListChange, TextThatIsNoNumberStopsAfterFlashPreparationBeforeTheRead) {
    // k713 is a chip whose flash gets prepared, which makes visible how far the selection got
    // before the field's text stopped it.
    FormOnPc window(DisksScenario({R"({"chipId": "k713", "configPage": {"current": "B3"}})"}));
    window.ListEntries({EntryAt(DiskPath(0))});
    std::uint8_t shown[config::ConfigReadLength] = {};
    // Byte 8 of the read data carries the flags. 0x20 differs from the bridge's own B3, so a
    // status still matching 0x20 shows that no page read replaced it.
    shown[8] = 0x20;
    window.form->ShowFeatureStatus(shown);
    window.form->PCfieldlbledt->UserEdited("x");

    // Delivered through the application, so the conversion error raised in the handler ends up in
    // an error box instead of leaving the test.
    window.application->DeliverEvent([&] { window.form->DeviceList->UserSelected(0); });

    ASSERT_EQ(window.backend.ErrorBoxes().size(), 1u);
    EXPECT_EQ(window.backend.ErrorBoxes()[0].text, "'x' is not a valid integer value");
    const auto cdbs = window.CdbsTo(DiskPath(0));
    EXPECT_GT(FlashCommands(cdbs), 0);
    EXPECT_EQ(std::count(cdbs.begin(), cdbs.end(), ModeSense), 0);
    // The status keeps the earlier flags rather than turning to "Can't detect!!": the error leaves
    // the handler before the status is updated.
    EXPECT_EQ(window.StatusEdits(), StatusFor(0x20));
}

}  // namespace
}  // namespace qx::app
