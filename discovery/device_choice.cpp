/*
 * Resolves a typed name to a position in the entry table by testing it against every entry before
 * deciding, so a second match makes the name ambiguous instead of losing to the first. The text
 * tests all end in one comparison that ignores letter case, while an all-digit name is also tried
 * as a list index. Volume names come from the caller, and `LetterVolumeNames` can build them once
 * the entry's letter fields are filled.
 */
#include "discovery/device_choice.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "discovery/device_list_line.h"

namespace qx::discovery {

using device::FieldText;
using device::TDeviceEntry;
namespace {

bool SameTextNoCase(const std::string& a, const std::string& b) {
    // The sizes are compared first because `std::equal` reads as many characters of `b` as `a`
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

std::optional<int> AsIndex(const std::string& name) {
    // The digit test refuses "-1", which `from_chars` would accept. A number too large for int is
    // no index either, yet can still match as a serial.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return std::nullopt;
    }
    int index = 0;
    const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), index);
    if (error != std::errc() || end != name.data() + name.size()) return std::nullopt;
    return index;
}

}  // namespace

bool NamesVolume(std::span<const std::string> volumes, const std::string& name) {
    // Empty listed names are skipped, so an empty `name` cannot match an entry that lacks a parent
    // ID or serial.
    return std::any_of(volumes.begin(), volumes.end(),
                       [&](const std::string& listed) { return !listed.empty() && SameTextNoCase(name, listed); });
}

bool IsIndexName(const std::string& name) { return AsIndex(name).has_value(); }

bool NamesPath(const std::string& path, const std::string& name) { return SameTextNoCase(name, path); }

bool NamesParentId(const std::string& parentId, const std::string& name) {
    const std::string listed[] = {parentId, SerialOfParentId(parentId)};
    return NamesVolume(listed, name);
}

bool NamesEntry(const TDeviceEntry& entry, const std::string& name) {
    // `NamesPath` has no such guard of its own: without the test for an empty path, an empty name
    // would fit an entry without one.
    return (entry.DevicePath[0] != '\0' && NamesPath(FieldText(entry.DevicePath), name)) ||
           NamesParentId(FieldText(entry.ParentId), name);
}

std::optional<char> DriveLetterName(const std::string& name) {
    const bool shape = (name.size() == 2 || (name.size() == 3 && name[2] == '\\')) && name[1] == ':' &&
                       std::isalpha(static_cast<unsigned char>(name[0])) != 0;
    if (!shape) return std::nullopt;
    return static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
}

std::vector<std::string> LetterVolumeNames(const TDeviceEntry& entry) {
    std::vector<std::string> names;
    for (char letter : EntryLetters(entry)) {
        names.push_back(std::string(1, letter) + ":");
        names.push_back(std::string(1, letter) + ":\\");
    }
    return names;
}

TDeviceChoice ChooseDevice(const TDeviceEntry* entries, int count, const std::optional<std::string>& name,
                           std::span<const std::vector<std::string>> volumes, std::span<const int> indexes) {
    TDeviceChoice choice;
    if (count <= 0) {
        choice.Result = TDeviceChoice::Outcome::NoDevices;
        return choice;
    }
    const std::optional<int> index = name ? AsIndex(*name) : std::nullopt;
    for (int i = 0; i < count; ++i) {
        const bool byVolume = name && static_cast<std::size_t>(i) < volumes.size() &&
                              NamesVolume(volumes[static_cast<std::size_t>(i)], *name);
        // With `indexes` {0, 2}, the name "2" selects position 1. Positions past the end of
        // `indexes` are listed under their own number.
        const int listedAs = static_cast<std::size_t>(i) < indexes.size() ? indexes[static_cast<std::size_t>(i)] : i;
        if (!name || listedAs == index || NamesEntry(entries[i], *name) || byVolume) choice.Candidates.push_back(i);
    }
    if (choice.Candidates.size() == 1) {
        choice.Result = TDeviceChoice::Outcome::Chosen;
        choice.Index = choice.Candidates.front();
    } else {
        choice.Result = choice.Candidates.empty() ? TDeviceChoice::Outcome::NotFound : TDeviceChoice::Outcome::Ambiguous;
    }
    return choice;
}

}  // namespace qx::discovery
