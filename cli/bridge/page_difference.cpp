/*
 * Compares the two flag values feature by feature and builds the warning text and the JSON list in
 * one pass.
 */
#include "cli/bridge/page_difference.h"

#include "cli/bridge/features.h"

namespace qx::cli {

void WarnPagesDiffer(config::TFeatureFlags current, config::TFeatureFlags saved, Report& report) {
    nlohmann::json differing = nlohmann::json::array();
    std::string text;
    for (const Feature& feature : Features) {
        // XOR leaves the bits that differ; a set bit means off. As the two values differ here, the
        // saved state is the opposite of onNow.
        if (((current ^ saved) & feature.disableFlag) == 0) continue;
        const bool onNow = (current & feature.disableFlag) == 0;
        text += std::string(text.empty() ? "" : ", ") + feature.name + " (current " + (onNow ? "on" : "off") +
                ", saved " + (onNow ? "off" : "on") + ")";
        differing.push_back(feature.jsonName);
    }
    // Stored ahead of the early return, so that agreeing pages still get their empty list.
    report.Document()["pages_differ"] = differing;
    if (text.empty()) return;
    report.Warn("pages_differ", "the current and saved pages differ in " + text +
                                    ": the bridge starts with the saved page when it is next plugged in, and a write "
                                    "with the save-pages bit carries the current values into it");
}

}  // namespace qx::cli
