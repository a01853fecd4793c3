#pragma once
// The five features by the names users type, and the changes a `set` asks for.
// A feature is "on" when its disable flag is clear.

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "config/config_page.h"
#include "selection/page_write.h"

namespace qx::cli {

// When a changed feature shows in how the bridge behaves.
enum class FeatureTakesEffect {
    // Once the bridge is next plugged in: the feature decides what the bridge
    // presents to the host, and the host learns that only when it enumerates
    // the bridge again.
    NextPlugIn,
    // The bridge's own behaviour: when its firmware applies a new page is its
    // own affair, so nothing is promised beyond the write (a replug applies
    // it in any case).
    BridgeApplies,
};

struct Feature {
    const char* name;      // as typed and printed: "auto-power"
    const char* jsonName;  // snake_case key: "auto_power"
    config::TFeatureFlags disableFlag;
    const char* description;
    FeatureTakesEffect takesEffect;
};

// In the order the status lines show them.
inline constexpr std::array<Feature, 5> Features{{
    {"auto-power", "auto_power", config::FlagDisableAutoPower, "automatic power-down of the drive",
     FeatureTakesEffect::BridgeApplies},
    {"u1u2", "u1u2", config::FlagDisableU1U2, "the USB link power states U1 and U2",
     FeatureTakesEffect::BridgeApplies},
    {"uasp", "uasp", config::FlagDisableUasp, "USB Attached SCSI (without it the bridge runs bulk-only)",
     FeatureTakesEffect::NextPlugIn},
    {"cdrom", "cdrom", config::FlagDisableCdrom, "the bridge's virtual CD-ROM", FeatureTakesEffect::NextPlugIn},
    {"ses", "ses", config::FlagDisableSes, "the bridge's enclosure-services device", FeatureTakesEffect::NextPlugIn},
}};

// The feature `name` means: letter case is ignored and '_' stands for '-'
// ("AUTO_POWER"); null when none does.
const Feature* FindFeature(const std::string& name);

struct FeatureChange {
    const Feature* feature;
    bool on;
};

// Parses "FEATURE=on|off" words, letter case ignored in names and values.
// Returns nothing and sets `error` for an unknown feature, a value other than
// on or off, or a feature named twice.
std::optional<std::vector<FeatureChange>> ParseFeatureChanges(const std::vector<std::string>& words,
                                                               std::string& error);

// Parses the FEATURE words of a query, letter case ignored; nothing, with
// `error` set, for an unknown feature or one named twice.
std::optional<std::vector<const Feature*>> ParseFeatureNames(const std::vector<std::string>& words,
                                                             std::string& error);

// The changes as bits: "on" clears the feature's disable flag, "off" sets it.
selection::TFlagChange FlagChangeOf(const std::vector<FeatureChange>& changes);

}  // namespace qx::cli
