#pragma once
// A bridge starts with its saved page at the next plug-in: a saved page that
// differs from the current one is a change waiting to happen, which the user
// who reads only the current values would not see coming.

#include "cli/output/report.h"
#include "config/config_page.h"

namespace qx::cli {

// Warns ("pages_differ") naming each feature whose current and saved values
// differ, with both values; also lists those features as the document's
// `pages_differ` (an empty array when the pages agree).
void WarnPagesDiffer(config::TFeatureFlags current, config::TFeatureFlags saved, Report& report);

}  // namespace qx::cli
