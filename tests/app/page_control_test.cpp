// The hidden page-control field: its key filter, and a text that is no
// number stopping the handler before anything is sent.

#include <gtest/gtest.h>

#include "form_fixture.h"

namespace qx::app {
namespace {

// KeyPress returns the character the handler lets through, with 0 for one it swallows. Backspace
// and the other control characters are swallowed as well as the wrong digits and letters.
TEST(PCFieldKeyPress, LetsOnlyZeroToThreeThrough) {
    FormOnPc window(DisksScenario({"{}"}));
    const struct {
        char typed;
        char passed;
    } cases[] = {{'0', '0'}, {'1', '1'}, {'2', '2'}, {'3', '3'}, {'4', 0},  {'9', 0},  {'a', 0},
                 {'-', 0},   {' ', 0},   {'\b', 0},  {0x16, 0},  {0x03, 0}, {'\r', 0}};
    for (const auto& c : cases) EXPECT_EQ(window.form->PCfieldlbledt->KeyPress(c.typed), c.passed) << int(c.typed);
}

// UserEdited puts in whole texts that the key filter would not let through, so the handler's own
// conversion has to refuse them. A lone sign and a digit after a space are refused like a letter.
TEST(PageControl, TextThatIsNoNumberStopsRunBeforeTheWrite) {
    for (const char* pasted : {"x", "+", " 1"}) {
        FormOnPc window(DisksScenario({"{}"}));
        // With a device listed and selected, the empty log below can't be put down to there being
        // nothing to send to.
        window.ListEntries({EntryAt(DiskPath(0))});
        window.form->RunStatusedt->SetText("Run done.");
        window.form->PCfieldlbledt->UserEdited(pasted);

        // DeliverEvent turns the exception leaving the click handler into the error box checked
        // below. The status text is already empty by then, so it is cleared before the conversion
        // fails.
        window.application->DeliverEvent([&] { window.form->RunBtn->Click(); });

        const std::string message = std::string("'") + pasted + "' is not a valid integer value";
        EXPECT_EQ(window.backend.ErrorBoxes(),
                  (std::vector<widgets::HeadlessBackend::ErrorBox>{{"QX Transfer Control", message}}));
        EXPECT_TRUE(window.pc->Log().empty()) << "nothing written";
        EXPECT_EQ(window.form->RunStatusedt->Text(), "");
    }
}

}  // namespace
}  // namespace qx::app
