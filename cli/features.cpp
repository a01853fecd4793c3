/*
 * Turns the words a user types, such as "uasp=off", into flag bits to set and clear.
 * ParseFeatureChanges checks each word against the Features table and stops at the first bad one;
 * FlagChangeOf then folds the accepted list into one change.
 */
#include "cli/features.h"

namespace qx::cli {
namespace {

// Gives "auto-power, u1u2, uasp, cdrom or ses" for the error text, built from the table so the two
// cannot drift apart.
std::string FeatureNames() {
    std::string names;
    for (std::size_t i = 0; i < Features.size(); ++i) {
        if (i > 0) names += i + 1 == Features.size() ? " or " : ", ";
        names += Features[i].name;
    }
    return names;
}

// The match is exact, case included. The pointer leads into the constant table, so it stays valid
// and can be compared by address.
const Feature* FindFeature(const std::string& name) {
    for (const Feature& feature : Features) {
        if (name == feature.name) return &feature;
    }
    return nullptr;
}

}  // namespace

std::optional<std::vector<FeatureChange>> ParseFeatureChanges(const std::vector<std::string>& words,
                                                               std::string& error) {
    std::vector<FeatureChange> changes;
    for (const std::string& word : words) {
        // Splits at the first equals sign: "uasp=on=off" has the value "on=off" and is refused
        // below.
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            error = "expected FEATURE=on or FEATURE=off, got \"" + word + "\"";
            return std::nullopt;
        }
        const std::string name = word.substr(0, equals);
        const std::string value = word.substr(equals + 1);
        const Feature* feature = FindFeature(name);
        if (feature == nullptr) {
            error = "unknown feature \"" + name + "\" in \"" + word + "\": expected " + FeatureNames();
            return std::nullopt;
        }
        if (value != "on" && value != "off") {
            error = "bad value \"" + value + "\" in \"" + word + "\": expected on or off";
            return std::nullopt;
        }
        // Even a repeat with the same value is refused, so no flag can land in both Set and Clear.
        for (const FeatureChange& earlier : changes) {
            if (earlier.feature == feature) {
                error = "feature " + name + " is given more than once";
                return std::nullopt;
            }
        }
        changes.push_back({feature, value == "on"});
    }
    // No words at all give an empty list, which is a success and not the error result.
    return changes;
}

selection::TFlagChange FlagChangeOf(const std::vector<FeatureChange>& changes) {
    selection::TFlagChange change;
    for (const FeatureChange& feature : changes) {
        (feature.on ? change.Clear : change.Set) |= feature.feature->disableFlag;
    }
    return change;
}

}  // namespace qx::cli
