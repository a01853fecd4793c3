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

struct Feature {
    const char* name;      // as typed and printed: "auto-power"
    const char* jsonName;  // snake_case key: "auto_power"
    config::TFeatureFlags disableFlag;
};

// In the order the status lines show them.
inline constexpr std::array<Feature, 5> Features{{
    {"auto-power", "auto_power", config::FlagDisableAutoPower},
    {"u1u2", "u1u2", config::FlagDisableU1U2},
    {"uasp", "uasp", config::FlagDisableUasp},
    {"cdrom", "cdrom", config::FlagDisableCdrom},
    {"ses", "ses", config::FlagDisableSes},
}};

struct FeatureChange {
    const Feature* feature;
    bool on;
};

// Parses "FEATURE=on|off" words. Returns nothing and sets `error` for an
// unknown feature, a value other than on or off, or a feature named twice.
std::optional<std::vector<FeatureChange>> ParseFeatureChanges(const std::vector<std::string>& words,
                                                               std::string& error);

// The changes as bits: "on" clears the feature's disable flag, "off" sets it.
selection::TFlagChange FlagChangeOf(const std::vector<FeatureChange>& changes);

}  // namespace qx::cli
