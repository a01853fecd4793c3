/*
 * Changes feature bits of the configuration page as one chain of read, check, write and re-read,
 * and puts the result into words. WriteFeaturesCarefully() sends no write until the current values
 * have been read and found well formed. Its steps all fill one TPageWrite, whose Result names the
 * first check that failed; Failure() turns that into text, using the pages and the flag byte
 * stored beside it.
 */
#include "selection/page_write.h"

#include "platform/hex_text.h"
#include "platform/held_path.h"
#include "platform/stop_requests.h"

namespace qx::selection {
namespace {

constexpr std::int32_t CurrentValues = 0;
constexpr std::int32_t SavedValues = 3;

std::string FlagText(config::TFeatureFlags flags) { return "0x" + platform::HexByte(flags); }

// Clearing comes before setting, so a feature bit named in both Clear and Set ends up set. With
// bits 0 to 2 all feature bits, 0x03 read, Clear 0x01 and Set 0x04 give 0x06. The outer mask drops
// non-feature bits from Set, and Keep has no effect on feature bits.
config::TFeatureFlags Changed(config::TFeatureFlags flags, TFlagChange change) {
    const auto features = static_cast<config::TFeatureFlags>(flags & config::FeatureFlagMask);
    const auto kept = static_cast<config::TFeatureFlags>(flags & change.Keep & ~config::FeatureFlagMask);
    return static_cast<config::TFeatureFlags>((((features & ~change.Clear) | change.Set) & config::FeatureFlagMask) |
                                              kept);
}

}  // namespace

std::string TPageWrite::Failure() const {
    switch (Result) {
        case Outcome::Verified:
        case Outcome::DryRun: return {};
        case Outcome::ReadFailed: return "reading the configuration page failed; nothing was written";
        case Outcome::MalformedPage:
            return MalformedPageText(PageProblem) + "; nothing was written";
        case Outcome::WriteFailed: return "writing the configuration page failed";
        case Outcome::ReadBackFailed: return "reading the configuration page back failed";
        case Outcome::ReadBackMalformed: return MalformedPageText(PageProblem) + " when read back after the write";
        case Outcome::ReadBackDiffers:
            // Dereferencing ReadBack relies on this outcome being set only after the page was read
            // back; SavedDiffers relies on Saved in the same way.
            return "the bridge holds flags " + FlagText(ReadBack->Flags()) + " after " + FlagText(WrittenFlags) +
                   " was written";
        case Outcome::SavedReadFailed: return "reading the saved configuration page failed: the save is not confirmed";
        case Outcome::SavedMalformed:
            return MalformedPageText(PageProblem) + " when the saved values were read: the save is not confirmed";
        case Outcome::SavedDiffers:
            return "the bridge saved flags " + FlagText(Saved->Flags()) + " after " + FlagText(WrittenFlags) +
                   " was written with the save-pages bit";
    }
    return {};
}

TPageWrite WriteFeaturesCarefully(const config::TDeviceEntry& entry, TFlagChange change, bool savePages, bool dryRun) {
    TPageWrite write;
    write.Current = ReadPage(entry, CurrentValues);
    if (!write.Current.Ok) {
        write.Result = TPageWrite::Outcome::ReadFailed;
        return write;
    }
    write.PageProblem = write.Current.Problem();
    if (!write.PageProblem.empty()) {
        write.Result = TPageWrite::Outcome::MalformedPage;
        return write;
    }

    const std::uint8_t save = savePages ? 1 : 0;
    // Flags, CDB and list are built before the dry-run test, so a dry run reports the same bytes a
    // real write would send.
    write.WrittenFlags = Changed(write.Current.Flags(), change);
    write.Cdb = config::BuildModeSelectCdb(save);
    config::BuildConfigParameterList(write.WrittenFlags, write.ParameterList.data());
    if (dryRun) {
        write.Result = TPageWrite::Outcome::DryRun;
        return write;
    }

    {
        // A write whose outcome was never read back leaves the user not
        // knowing what the bridge holds.
        const platform::Stretch writeAndCheck;
        // Lives to the end of the block, so it spans the write and the reads that check it.
        const platform::HeldPath oneOpen(entry.DevicePath);
        write.WriteOk =
            config::WriteConfigPage(entry, write.ParameterList.data(), config::ConfigParameterListLength, save) != 0;
        write.ReadBack = ReadPage(entry, CurrentValues);
        // Without a successful saving write Saved stays empty, and the saved-page branches below
        // are passed over.
        if (write.WriteOk && savePages) write.Saved = ReadPage(entry, SavedValues);
    }

    using Outcome = TPageWrite::Outcome;
    // The order matters: each branch relies on the ones before it having ruled out a failed write,
    // a failed read or a malformed page, so flags are compared only on a page that passed its
    // check. The assignments inside the conditions leave PageProblem empty again when the page is
    // well formed.
    if (!write.WriteOk) {
        write.Result = Outcome::WriteFailed;
    } else if (!write.ReadBack->Ok) {
        write.Result = Outcome::ReadBackFailed;
    } else if (write.PageProblem = write.ReadBack->Problem(); !write.PageProblem.empty()) {
        write.Result = Outcome::ReadBackMalformed;
    } else if (write.ReadBack->Flags() != write.WrittenFlags) {
        write.Result = Outcome::ReadBackDiffers;
    } else if (write.Saved && !write.Saved->Ok) {
        write.Result = Outcome::SavedReadFailed;
    } else if (write.PageProblem = write.Saved ? write.Saved->Problem() : std::string(); !write.PageProblem.empty()) {
        write.Result = Outcome::SavedMalformed;
    } else if (write.Saved && write.Saved->Flags() != write.WrittenFlags) {
        write.Result = Outcome::SavedDiffers;
    } else {
        // Also reached when no save was asked for; the outcome then covers the current values
        // only.
        write.Result = Outcome::Verified;
    }
    return write;
}

}  // namespace qx::selection
