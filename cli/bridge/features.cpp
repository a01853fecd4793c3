/*
 * Translates between the feature words a user types and the disable flags of the configuration
 * page. Both parsers look each word up with FindFeature and stop at the first bad one, setting the
 * error text and returning nothing; on success the error is left untouched. FlagChangeOf then
 * turns the parsed changes into two bit masks, one to set and one to clear.
 */
#include "cli/bridge/features.h"

#include <algorithm>
#include <cctype>

#include "cli/output/printable_text.h"

namespace qx::cli {
namespace {

// The last name is joined with "or", the others with commas: "auto-power, u1u2, uasp, cdrom or
// ses".
std::string FeatureNames() {
    std::string names;
    for (std::size_t i = 0; i < Features.size(); ++i) {
        if (i > 0) names += i + 1 == Features.size() ? " or " : ", ";
        names += Features[i].name;
    }
    return names;
}

std::string Lower(std::string text) {
    // tolower is undefined for negative values, which a plain char can hold for non-ASCII bytes;
    // hence the unsigned cast.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

}  // namespace

const Feature* FindFeature(const std::string& name) {
    // Only the typed word is normalised, so a name in Features must itself be lower case with
    // hyphens or it can never match.
    std::string typed = Lower(name);
    std::replace(typed.begin(), typed.end(), '_', '-');
    for (const Feature& feature : Features) {
        if (typed == feature.name) return &feature;
    }
    return nullptr;
}

std::optional<std::vector<const Feature*>> ParseFeatureNames(const std::vector<std::string>& words,
                                                             std::string& error) {
    std::vector<const Feature*> named;
    for (const std::string& word : words) {
        const Feature* feature = FindFeature(word);
        if (feature == nullptr) {
            error = "unknown feature \"" + EchoedArgument(word) + "\": expected " + FeatureNames();
            return std::nullopt;
        }
        // FindFeature returns pointers into the one Features table, so comparing pointers catches
        // a repeat in another spelling, such as "uasp" and "UASP".
        if (std::find(named.begin(), named.end(), feature) != named.end()) {
            error = std::string("feature ") + feature->name + " is given more than once";
            return std::nullopt;
        }
        named.push_back(feature);
    }
    return named;
}

std::optional<std::vector<FeatureChange>> ParseFeatureChanges(const std::vector<std::string>& words,
                                                               std::string& error) {
    std::vector<FeatureChange> changes;
    for (const std::string& word : words) {
        // The split is at the first '=': "uasp=on=off" gives the value "on=off", which is refused
        // below.
        const std::size_t equals = word.find('=');
        if (equals == std::string::npos) {
            error = "expected FEATURE=on or FEATURE=off, got \"" + EchoedArgument(word) + "\"";
            return std::nullopt;
        }
        const std::string name = word.substr(0, equals);
        const std::string value = Lower(word.substr(equals + 1));
        const Feature* feature = FindFeature(name);
        if (feature == nullptr) {
            error = "unknown feature \"" + EchoedArgument(name) + "\" in \"" + EchoedArgument(word) +
                    "\": expected " + FeatureNames();
            return std::nullopt;
        }
        if (value != "on" && value != "off") {
            // The value is cut from the word again because the message shows it as typed, not
            // lowered.
            error = "bad value \"" + EchoedArgument(word.substr(equals + 1)) + "\" in \"" + EchoedArgument(word) +
                    "\": expected on or off";
            return std::nullopt;
        }
        for (const FeatureChange& earlier : changes) {
            if (earlier.feature == feature) {
                error = std::string("feature ") + feature->name + " is given more than once";
                return std::nullopt;
            }
        }
        changes.push_back({feature, value == "on"});
    }
    return changes;
}

// For uasp=on and ses=off, Clear gets FlagDisableUasp and Set gets FlagDisableSes. Features not
// named add no bit. The parser's refusal of repeats keeps a flag from landing in both masks.
selection::TFlagChange FlagChangeOf(const std::vector<FeatureChange>& changes) {
    selection::TFlagChange change;
    for (const FeatureChange& feature : changes) {
        (feature.on ? change.Clear : change.Set) |= feature.feature->disableFlag;
    }
    return change;
}

}  // namespace qx::cli
