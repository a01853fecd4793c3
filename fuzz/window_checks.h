#pragma once
// The rules the window keeps after every handler, whatever the system
// answered and whatever the user did.

#include <cstddef>
#include <string>

#include "app/main_form.h"
#include "fuzz/findings.h"
#include "fuzz/seam_guard.h"

namespace qx::fuzz {

// The table and the list agree (one line per entry, or the one no-device
// line on a disabled list), entries past DeviceCount are zero, the table
// keeps its rules, and every status edit shows one of its texts in its colour.
Findings WindowProblems(const app::TForm1& form, const SeamGuard& guard);

// Of the commands sent from `firstCommand` on, during one handler: only Run
// writes the page, once, to `selectedPath`; after Run, "Run done." shows
// only when that write succeeded, "Run Fail!!" when it did not (an outcome
// that other handlers leave standing is not theirs to check).
Findings PageWriteProblems(const app::TForm1& form, const SeamGuard& guard, std::size_t firstCommand, bool runEvent,
                           const std::string& selectedPath);

}  // namespace qx::fuzz
