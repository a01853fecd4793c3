/*
 * Prints the feature table as text and as JSON without touching a device. Each feature gives two
 * lines and one object, the object carrying a stable key where the line carries a sentence.
 */
#include <cstdio>

#include "cli/steps/command_support.h"
#include "cli/commands/commands.h"
#include "cli/bridge/features.h"

namespace qx::cli {
namespace {

// There is no default label, so a compiler can warn about an enumerator without a case; the empty
// string is left for values outside the enumeration.
const char* TakesEffectText(FeatureTakesEffect when) {
    switch (when) {
        case FeatureTakesEffect::NextPlugIn: return "when the bridge is next plugged in";
        case FeatureTakesEffect::BridgeApplies: return "as the bridge applies it (a replug applies it in any case)";
    }
    return "";
}

const char* TakesEffectKey(FeatureTakesEffect when) {
    switch (when) {
        case FeatureTakesEffect::NextPlugIn: return "next_plug_in";
        case FeatureTakesEffect::BridgeApplies: return "bridge_applies";
    }
    return "";
}

}  // namespace

ExitStatus RunFeatures(Report& report) {
    report.Line("Each bit of the flag byte switches its feature off: a feature whose bit is set is off.");
    nlohmann::json list = nlohmann::json::array();
    for (const Feature& feature : Features) {
        // A line holds at most 159 characters: snprintf cuts a longer description here, while the
        // JSON object keeps it whole.
        char line[160];
        std::snprintf(line, sizeof line, "%-11s bit %s  %s", feature.name, FlagByteText(feature.disableFlag).c_str(),
                      feature.description);
        report.Line(line);
        // The indent equals the name column of 11 and its space, which puts this text under "bit".
        report.Line(std::string("            a change takes effect ") + TakesEffectText(feature.takesEffect));
        list.push_back({{"name", feature.name},
                        {"json_name", feature.jsonName},
                        {"bit", feature.disableFlag},
                        {"description", feature.description},
                        {"takes_effect", TakesEffectKey(feature.takesEffect)}});
    }
    report.Document()["features"] = list;
    return ExitStatus::Done;
}

}  // namespace qx::cli
