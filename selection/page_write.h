#pragma once
// A careful write of the configuration page: read the current values, check
// that they are a well-formed page, change only the feature bits asked for,
// write, read back, and with the save-pages bit read the saved values too, so
// that "saved" is checked rather than assumed.

#include <array>
#include <optional>
#include <string>

#include "config/config_page.h"
#include "selection/page_read.h"

namespace qx::selection {

// Feature bits to set and to clear; the other feature bits stay as read.
// The three bits that carry no feature are written as 0, as the window
// writes them, but for those in `Keep`, which stay as read (bits the
// firmware does not let change, which it would refuse to see cleared).
struct TFlagChange {
    config::TFeatureFlags Set = 0;
    config::TFeatureFlags Clear = 0;
    config::TFeatureFlags Keep = 0;
};

struct TPageWrite {
    enum class Outcome {
        Verified,         // written, and the page read back (and saved) holds what was written
        DryRun,           // read and checked; nothing written
        ReadFailed,       // the current values could not be read; nothing written
        MalformedPage,    // the current values are no well-formed page; nothing written
        WriteFailed,
        ReadBackFailed,
        ReadBackMalformed,  // the page read back is no well-formed page; PageProblem says why
        ReadBackDiffers,
        SavedReadFailed,  // written with the save-pages bit, but the saved values could not be read
        SavedMalformed,   // the saved values read are no well-formed page; PageProblem says why
        SavedDiffers,
    };
    Outcome Result = Outcome::ReadFailed;
    TPageRead Current;                     // the current values the write builds on
    std::string PageProblem;               // with the Malformed outcomes: what is wrong
    config::TFeatureFlags WrittenFlags = 0;  // the flag byte written, or that would be
    config::ModeCdb Cdb{};
    std::array<std::uint8_t, config::ConfigParameterListLength> ParameterList{};
    bool WriteOk = false;
    std::optional<TPageRead> ReadBack;     // current values after the write, read whatever its outcome
    std::optional<TPageRead> Saved;        // saved values, read after a successful write with the save-pages bit

    // Whether the CDB and list above are what went, or would go, on the wire.
    [[nodiscard]] bool Built() const { return Result != Outcome::ReadFailed && Result != Outcome::MalformedPage; }
    // What went wrong, for the user; empty for Verified and DryRun.
    [[nodiscard]] std::string Failure() const;
};

// Writes `change` on top of the page's current values (page control 0).
// With `dryRun` only the read is sent, and the outcome tells what the write
// would carry.
TPageWrite WriteFeaturesCarefully(const config::TDeviceEntry& entry, TFlagChange change, bool savePages, bool dryRun);

}  // namespace qx::selection
