#pragma once
// The mode data of a page read, byte for byte with offsets, so the bytes the
// feature view leaves out can be seen.

#include <nlohmann/json.hpp>
#include <string>

#include "cli/output/report.h"
#include "selection/page_read.h"

namespace qx::cli {

// "mode data (<label>; N of 40 bytes moved):" and lines of 16 bytes
// ("  0x10: 00 ..."); the JSON object `mode_data` (hex), `moved` (integer)
// goes to `into`. A failed read shows as failed, and null in JSON.
void ShowModeData(const std::string& label, const selection::TPageRead& page, Report& report, nlohmann::json& into);

}  // namespace qx::cli
